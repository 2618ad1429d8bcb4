// Unit model, time zone and the clock pass over the modules.
#include "banco_cabecera.h"

#include "sys/clock.h"

using namespace norva_modules;

namespace coretest {
namespace {

// This fixture adds nothing to BancoCabecera.
class CabeceraHora : public BancoCabecera {};

// With no key the model reads as "KRO-XXX". A NULL value gives an empty string, not that default.
TEST_F(CabeceraHora, UnitModelFromTheConfiguration) {
  tCabecera& c = arranca();
  c.cargaModeloLector();
  EXPECT_EQ(c.getModeloLector(), "KRO-XXX");
  modeloUnidad("KRO-310");
  c.cargaModeloLector();
  EXPECT_EQ(c.getModeloLector(), "KRO-310");
  configDb_->exec("UPDATE configuracion SET valor = NULL WHERE nombre = 'siglevelctl_modelolector'");
  c.cargaModeloLector();
  EXPECT_EQ(c.getModeloLector(), "");
}

// Before its first cycle the loop waits for the unit model, reading it again
// every 5 s.
TEST_F(CabeceraHora, TheLoopWaitsForAKnownUnitModel) {
  for (const char* unidad : {"KRO-310", "KRO-200"}) {
    SCOPED_TRACE(unidad);
    configDb_->exec("DELETE FROM configuracion");
    tCabecera& c = arranca();
    std::vector<uint64_t> pausas;
    time_t ahora = 1700000000;
    // The time hook returns ahora. The sleep hook records each pause in microseconds, moves ahora
    // forward by it, and writes the model on the third pause, so exactly three 5 s waits are
    // expected.
    sys::setClockHooks({[&] {
                          struct timeval t{};
                          t.tv_sec = ahora;
                          return t;
                        },
                        [&](uint64_t micros) {
                          pausas.push_back(micros);
                          ahora += time_t(micros / 1000000);
                          if (pausas.size() == 3) modeloUnidad(unidad);
                        },
                        nullptr});
    tEstadoLoop e;
    c.iniciaLoop(e);
    // The hooks are cleared before the checks, so the code that follows uses the fixture clock
    // again.
    sys::clearClockHooks();
    EXPECT_EQ(pausas, (std::vector<uint64_t>{5000000, 5000000, 5000000}));
    EXPECT_EQ(c.getModeloLector(), unidad);
    // The SI period is 10 s on KRO-310 and 30 s on any other model.
    EXPECT_EQ(e.periodoSI, std::string(unidad) == "KRO-310" ? 10 : 30);
    EXPECT_FALSE(e.ultimoSI.marcado()) << "the first SI pass is due at once";
    EXPECT_TRUE(log_.has("loop: ************* SUPERVISE LOOP STARTS **************")) << log_.dump();
    testsupport::quietStdout([this] { cabecera_.reset(); });
  }
  // The fixture clock is set up again at 1700000000 once the hooks are gone.
  clock_.emplace(1700000000);
}

TEST_F(CabeceraHora, TimeZoneChangesAreTakenOnce) {
  tCabecera& c = arranca();
  // The zone file holds the minutes before the change, the minutes after it, and the change time:
  // 60 min before 1700000000 and 120 min from then on.
  testsupport::writeFile(root_.path("/etc/zeltimezone_CAN_3.zeltz"), "60\n120\n1700000000\n");
  // Start-up leaves the change flag set, and this pass clears it.
  c.sincronizaHora();
  EXPECT_FALSE(c.getZonaCambiada());

  // A null code or sub-zone leaves its key untouched. Because the headend already starts as ESP/1,
  // the first step reports no change.
  struct {
    const char* cod;
    const char* sub;
    std::string nombre;
    int indice;
    bool cambia;
  } pasos[] = {
      {nullptr, nullptr, "ESP", 1, false},
      {"CAN", "3", "CAN", 3, true},
      {"CAN", "3", "CAN", 3, false},
      {"CAN", "", "CAN", 3, false},    // an empty sub-zone keeps the index
      {"CAN", "2x", "CAN", 2, true},   // the first character counts
      {"POR", "2", "POR", 2, true},
  };
  // Each step writes the keys, reloads the zone, and checks it. sincronizaHora then clears the
  // flag, so the next step's flag reflects only its own change.
  for (const auto& p : pasos) {
    SCOPED_TRACE(std::string(p.cod ? p.cod : "-") + "/" + (p.sub ? p.sub : "-"));
    if (p.cod) clave("codtimezone", p.cod);
    if (p.sub) clave("subtimezone", p.sub);
    c.cargaZonaHoraria();
    EXPECT_EQ(c.getNombreZona(), p.nombre);
    EXPECT_EQ(c.getSubzona(), p.indice);
    EXPECT_EQ(c.getZonaCambiada(), p.cambia);
    // For CAN/3 the file written above applies: at 1700000000 the offset is 120 min, which is 7200
    // s.
    if (std::string(p.nombre) == "CAN" && p.indice == 3) {
      EXPECT_EQ(c.getZona().getOffsetTimezone(1700000000), 120 * 60);
    }
    c.sincronizaHora();
    EXPECT_FALSE(c.getZonaCambiada());
  }
}

// Every module with valid daylight-saving data is applied in turn, from the
// highest address down: the lowest one is written last.
TEST_F(CabeceraHora, ModuleClocksDriveTheZoneFile) {
  // The zone file can only be written once etc exists.
  testsupport::makeDirs(root_.dir() + "/etc");
  filaModulo("3", kTipoFalso, 3);
  filaModulo("2", kTipoFalso, 2);
  filaModulo("1", kTipoFalso, 1);
  tCabecera& c = arranca();
  modulo(3)->modoZona = 3;
  modulo(3)->antes = 60;
  modulo(3)->despues = 120;
  modulo(3)->cambio = 1700000000;
  // modoZona 2 is not accepted as valid daylight-saving data, so module 2 never writes the zone
  // file.
  modulo(2)->modoZona = 2;  // not valid
  modulo(2)->antes = 1;
  modulo(1)->modoZona = 3;
  modulo(1)->antes = 30;
  modulo(1)->despues = 90;
  modulo(1)->cambio = 1700000500;
  c.sincronizaHora();
  EXPECT_EQ(c.getActividad(), kActividadHora);
  // Every module has its clock set at least once, including module 2 with its invalid data.
  for (int d = 1; d <= 3; ++d) EXPECT_GE(modulo(d)->relojes, 1) << d;
  // Modules 3 and 1 both write the file for the current zone ESP_1, and module 1's data ends up
  // there because it is written last.
  EXPECT_EQ(testsupport::readFile(root_.dir() + "/etc/zeltimezone_ESP_1.zeltz"), "30\n90\n1700000500\n");
  EXPECT_EQ(c.getZona().getOffsetTimezone(1700000500), 90 * 60);
}

}  // namespace
}  // namespace coretest
