// The receiver's timers run on the monotonic clock: the configuration read,
// the program list and a conditional-access session keep their length when
// the wall clock is set back or forward right after they start.
#include "banco_rvz620.h"
#include "periodo_reloj.h"

using namespace norva_modules;

namespace rvztest {
namespace {

TEST_F(BancoRvz620, TimersKeepTheirLengthWhenTheWallClockSteps) {
  auto nuevo = [this] {
    objeto_ = std::make_unique<tRvz620Prueba>(&puerto_, kDireccion, kTipo);
    identifica();
  };
  const testsupport::PeriodoConPasos casos[] = {
      {"configuration read again after 180 s", 180, nuevo,
       [this] {
         objeto_->configuracionPendiente = false;
         objeto_->horaUltimaRespuestaConfiguracion.marca();
       },
       [this] { return objeto_->compruebaCaducidad(); }},
      {"program list read again after 300 s", 300, nuevo,
       [this] {
         objeto_->statusModulo = 1;
         objeto_->listaProgramas = {"uno"};
         objeto_->infoProgramaPendiente = false;
         objeto_->horaUltimaInfoPrograma.marca();
       },
       [this] { return objeto_->compruebaTemporizadorEstado(); }},
      {"a conditional-access session ends after 60 s", 60, nuevo,
       [this] { ASSERT_TRUE(objeto_->cargaOrden("ACC_COND", "1")); },
       [this] { return objeto_->puedeSalirEstadoEspecial(kEstadoEspecial); }},
  };
  for (const auto& c : casos) compruebaPeriodoConPasos(reloj_, c);
}

}  // namespace
}  // namespace rvztest
