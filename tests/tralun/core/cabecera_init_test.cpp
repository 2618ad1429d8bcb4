// Start-up of the headend: databases, bus device, the modules known from
// table modulo, and the end of the headend.
#include "banco_cabecera.h"

#include <syslog.h>

#include "db/tModulo.h"
#include "sys/log.h"
#include "tralun/tralun_main.h"

using namespace norva_modules;

namespace coretest {
namespace {

// This fixture adds nothing to BancoCabecera.
class CabeceraInit : public BancoCabecera {};

// With "-v" the program prints its version and returns 0. Afterwards the log option is LOG_CONS in
// place of the 0 passed to logOpen.
TEST(ArranqueTralun, TheLogIsOpenedToReachTheConsoleWhenTheLoggerIsDown) {
  sys::logOpen("prueba", 0);
  std::string programa = "tralun", version = "-v";
  char* argv[] = {programa.data(), version.data(), nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(ejecutaTralun(2, argv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tralun version 0.1\n");
  EXPECT_EQ(sys::logOption(), LOG_CONS);
}

// In each case one path points at something init cannot open. A database that fails logs a
// critical line, and a missing device is reported on stderr.
TEST_F(CabeceraInit, DatabasesOrDeviceThatDoNotOpenFailTheStart) {
  struct {
    const char* nombre;
    std::string modulo, config, dispositivo, linea;
  } casos[] = {
      {"module database", root_.dir() + "/db", "", "", "init: Error abriendo base de datos: " + root_.dir() + "/db"},
      {"configuration database", "", root_.dir() + "/db", "", "init: Error abriendo base de datos: " + root_.dir() + "/db"},
      {"bus device", "", "", root_.dir() + "/dev/none", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    log_.clear();
    tCabecera cab(fabricasFalsas);
    testing::internal::CaptureStderr();
    // An empty field in the case keeps the fixture's working path for that argument.
    bool ok = cab.init(c.dispositivo.empty() ? rack_->slavePath() : c.dispositivo,
                       c.modulo.empty() ? moduloDb_->path() : c.modulo,
                       c.config.empty() ? configDb_->path() : c.config, 60, "", 7200, 200, false, "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    if (!c.linea.empty()) {
      EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
      // The critical line must be the first one logged.
      EXPECT_EQ(log_.lines()[0].first, LOG_CRIT);
    } else {
      EXPECT_NE(err.find(c.dispositivo + ": No such file or directory"), std::string::npos) << err;
    }
  }
}

// An empty table gives no modules and a pending identification. The zone is ESP with sub-zone 1
// and the change flag set, the port uses hard pin 1 at address 1, and the line runs at 9600 baud.
TEST_F(CabeceraInit, EmptyModuleTableStartsWithNoModules) {
  tCabecera& c = arranca();
  EXPECT_EQ(c.getNumModulos(), 0);
  EXPECT_TRUE(c.getModulos().empty());
  EXPECT_TRUE(c.getReidentificar());
  EXPECT_EQ(c.getNombreZona(), "ESP");
  EXPECT_EQ(c.getSubzona(), 1);
  EXPECT_TRUE(c.getZonaCambiada());
  EXPECT_EQ(c.getPuerto()->usaHardPin, 1u);
  EXPECT_EQ(c.getPuerto()->direccion, 1u);
  EXPECT_EQ(rack_->lineSpeed(), B9600);
}

// Rows with an address no bus can have must neither size the module map nor
// make objects; the others make one object each, loaded with their row.
TEST_F(CabeceraInit, KnownModulesAreLoadedAndRowsOutsideTheAddressRangeSkipped) {
  // Addresses 99999999999 and 1025 are beyond the range, and 0 and -4 are below it.
  filaModulo("99999999999", kTipoFalso, 1);
  filaModulo("1025", kTipoFalso, 1);
  filaModulo("5", kTipoFalso, 55);
  filaModulo("5", kTipoOtroFalso, 56);  // same address again: skipped
  filaModulo("3", 42, 33);               // no factory for 42
  filaModulo("1", kTipoOtroFalso, 11);
  filaModulo("0", kTipoFalso, 1);
  filaModulo("-4", kTipoFalso, 1);
  moduloDb_->exec("INSERT INTO modulo (idTralun, idTipoModuloTralun) VALUES (NULL, 90)");

  tCabecera& c = arranca();
  // The count and the map size come from the highest accepted address, 5: slots 2 to 4 stay empty.
  EXPECT_EQ(c.getNumModulos(), 5);
  EXPECT_EQ(c.getModulos().size(), 5u);
  ASSERT_NE(modulo(5), nullptr);
  // The first row for address 5 wins, giving the kTipoFalso object with identity 55, loaded from
  // its row once.
  EXPECT_EQ(dynamic_cast<tOtroModeloFalso*>(modulo(5)), nullptr);
  EXPECT_EQ(modulo(5)->identidad, 55);
  EXPECT_EQ(modulo(5)->cargasBD, 1);
  ASSERT_NE(dynamic_cast<tOtroModeloFalso*>(modulo(1)), nullptr);
  EXPECT_EQ(modulo(1)->identidad, 11);
  for (int d : {2, 3, 4}) EXPECT_EQ(c.getModulo(d), nullptr) << d;

  for (const char* d : {"99999999999", "1025", "3", "0", "-4"})
    EXPECT_TRUE(log_.has(std::string("cargaModulosBaseDatos: Error loading in the module map the module") + d))
        << d << "\n" << log_.dump();
  // Type 42 logs both this line and a map error for address 3.
  EXPECT_TRUE(log_.has("anyadeModulo: There isn't a plugin for module type 42")) << log_.dump();
  // The six errors are for the five listed addresses and the NULL row. The repeated 5 adds none.
  EXPECT_EQ(log_.count("Error loading in the module map the module"), 6u) << log_.dump();  // NULL reads 0
}

// The headend's own end deletes nothing, as a kill: the next start's
// identification decides on the rows and the work queued for them. Its
// module count goes to 0, and the bus library's counters with it.
TEST_F(CabeceraInit, DestructorKeepsEveryRowForTheNextStart) {
  filaModulo("2", kTipoFalso, 7);
  filaModulo("1", kTipoFalso, 8);
  // The queued change leaves a row in variableModuloModif, next to the firmware order and the
  // variable row inserted below.
  encola(2, "X_1", "5");
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (1, '/tmp/fw', 1)");
  moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('X_2', 1, 'a')");
  falso(1, kTipoFalso, 8);
  falso(2, kTipoFalso, 7);
  identifica(arranca());
  // The counter must be above 0 first, so that its drop to 0 shows the destructor reset it.
  ASSERT_GT(getNumIntentosEnvioRealizadosModulo_tralun(1), 0);
  testsupport::quietStdout([this] { cabecera_.reset(); });
  EXPECT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(1), 0);
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 2u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModulo"), 1u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 1u);
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware"), 1u);
}

// With sub-zone "2x" only the first character counts, so index 2 selects the file CAN_2 at
// start-up: 60 min before 1700000000 and 120 min from it.
TEST_F(CabeceraInit, TimeZoneComesFromTheConfiguration) {
  clave("codtimezone", "CAN");
  clave("subtimezone", "2x");
  testsupport::writeFile(root_.path("/etc/zeltimezone_CAN_2.zeltz"), "60\n120\n1700000000\n");
  tCabecera& c = arranca();
  EXPECT_EQ(c.getNombreZona(), "CAN");
  EXPECT_EQ(c.getSubzona(), 2);
  EXPECT_TRUE(c.getZonaCambiada());
  EXPECT_EQ(c.getZona().getOffsetTimezone(1700000000), 120 * 60);
  EXPECT_EQ(c.getZona().getOffsetTimezone(1699999999), 60 * 60);
}

}  // namespace
}  // namespace coretest
