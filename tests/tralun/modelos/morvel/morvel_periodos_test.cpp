// The transmodulator's timers run on the monotonic clock: each keeps its
// length when the wall clock is set back or forward right after it starts
// (a channel map sent under the old protocol is read back 7 s later, not an
// hour).
#include "banco_morvel.h"
#include "periodo_reloj.h"

using namespace norva_modules;

namespace morveltest {
namespace {

using Modulo = rack::models::MorvelModule;

// A ZOX9 whose configuration and channel-map moments a test can start.
class tZOX9Relojes : public tZOX9 {
 public:
  using tZOX9::tZOX9;
  using tZOX9::canalesPendientes;
  using tZOX9::configuracionPendiente;
  using tZOX9::horaUltimaRespuestaConfiguracion;
  using tZOX9::horaUltimoMapeoCanales;
};

class PeriodosMorvel : public BancoMorvel {
 protected:
  // A ZOX9 of firmware `fw`, identified.
  tZOX9Relojes& zox9(uint16_t fw) {
    crea<tZOX9Relojes>();
    const Bytes id = Modulo::identification(21, 14, fw, 0, "ZOX9");
    modulo_->setIdentification(id);
    identificacion(id);
    return static_cast<tZOX9Relojes&>(*objeto_);
  }
  tZOX9Relojes& o() { return static_cast<tZOX9Relojes&>(*objeto_); }
  // A status answer of class 1, kind 2, with the detailed word at 16-19.
  void estadoDetallado(uint8_t flags, uint32_t detallado) {
    Bytes d(14, 0);
    d[0] = 0x01;
    d[15 - 6] = flags;
    d[16 - 6] = uint8_t(detallado >> 24), d[17 - 6] = uint8_t(detallado >> 16);
    d[18 - 6] = uint8_t(detallado >> 8), d[19 - 6] = uint8_t(detallado);
    estado(d);
  }
};

TEST_F(PeriodosMorvel, TimersKeepTheirLengthWhenTheWallClockSteps) {
  modeloUnidad("KRO-310");
  const testsupport::PeriodoConPasos casos[] = {
      {"the map sent under the old protocol is read back after 7 s", 6, [this] { zox9(0x0144); },
       [this] { objeto_->channel_mapping_sky(nullptr, moduloDb_->handle(), 1); },
       [this] { return objeto_->channel_mapping_sky(nullptr, moduloDb_->handle(), 0) != 2; }},
      {"configuration read again after 180 s", 180, [this] { zox9(0x0152); },
       [this] {
         o().configuracionPendiente = false;
         o().horaUltimaRespuestaConfiguracion.marca();
       },
       [this] { return objeto_->compruebaCaducidad(); }},
      {"channel map read again after 121 s", 120, [this] { zox9(0x0152); },
       [this] {
         o().canalesPendientes = false;
         o().horaUltimoMapeoCanales.marca();
       },
       [this] { return objeto_->compruebaMapeoCanales(); }},
      {"service list reloaded after 300 s", 300, [this] { zox9(0x0152); },
       [this] { ASSERT_EQ(objeto_->needsCargaServicios(nullptr, nullptr, nullptr), 1); },
       [this] { return objeto_->needsCargaServicios(nullptr, nullptr, nullptr) == 1; }},
      {"a conditional-access order holds the special state 60 s", 60, [this] { zox9(0x0152); },
       [this] { ASSERT_EQ(objeto_->recibidaOrdenAccesoCondicional("1", 1), 1); },
       [this] { return objeto_->puedeSalirEstadoEspecial(kEstadoEspecial); }},
      {"a critical error is given 120 s before a soft reset", 120, [this] { zox9(0x0100); },
       [this] { estadoDetallado(0x01, 0x80); },
       [this] {
         estadoDetallado(0, 0x00010000);
         return objeto_->hayResetSoftPendiente();
       }},
  };
  for (const auto& c : casos) compruebaPeriodoConPasos(reloj_, c);
}

}  // namespace
}  // namespace morveltest
