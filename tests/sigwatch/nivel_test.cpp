// Level check and recording, the configuration and the pass, with the
// simulated detector, test databases and the fake clock.
#include <gtest/gtest.h>
#include <syslog.h>

#include "banco_detector.h"
#include "dbfixture/test_db.h"
#include "log_capture.h"
#include "sigwatch/configuracion.h"
#include "sigwatch/nivel.h"
#include "sigwatch/pasada.h"

namespace {

using namespace norva;

// Fixture for level checks: three test databases under the fixture's root path are handed to the
// tSigwatch state, and the simulated detector reports loop level 4500 and RF level 5500 unless a
// test changes niveles_.
class Nivel : public banco::Detector {
 protected:
  Nivel()
      : tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")),
        config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")) {
    sw_.tralunDb = tralun_.handle();
    sw_.configDb = config_.handle();
    sw_.statusDb = status_.handle();
    niveles_.loopLevel = 4500;
    niveles_.rfLevel = 5500;
    // Frequency 0 gets no levels from the simulated detector. Any other frequency gets niveles_ as
    // it is at call time, so a test that changes niveles_ changes the next reading.
    detector_->setLevelSource([this](uint32_t f, int, int) -> std::optional<rfdetector::Levels> {
      if (f == 0) return std::nullopt;
      return niveles_;
    });
  }
  void modulo(int dir, int tipo, int idModelo) {
    tralun_.exec("INSERT INTO modulo (idTralun, idTipoModuloTralun, idModelo) VALUES (" + std::to_string(dir) + ", " +
                 std::to_string(tipo) + ", " + std::to_string(idModelo) + ")");
  }
  void variable(int dir, const std::string& tipo, const std::string& valor, const std::string& alias) {
    tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES ('" + tipo + "', " +
                 std::to_string(dir) + ", '" + valor + "', '" + alias + "')");
  }
  void config(const std::string& nombre, const std::string& valor) {
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  // Returns "-" for no row, "several" for duplicates and "NULL" for a null value, so a test can
  // tell a missing key from a repeated or empty one.
  std::string configValor(const std::string& nombre) {
    auto r = config_.query("SELECT valor FROM configuracion WHERE nombre = '" + nombre + "'");
    return r.empty() ? "-" : r.size() > 1 ? "several" : r[0][0].value_or("NULL");
  }
  // Rows come back in insertion order, with the eleven columns in the order that the expected row
  // in the first test uses.
  std::vector<testsupport::DbRow> siglevel() {
    return status_.query("SELECT dirTralun, freq, digital, entrada, tensionLoop, tensionRF, nivelLoop, nivelRF, "
                         "temperatura, estado, alarmas FROM siglevel ORDER BY idSigLevel");
  }

  testsupport::TestDb tralun_, config_, status_;
  tSigwatch sw_;
  rfdetector::Levels niveles_;
};

TEST_F(Nivel, ReadingIsRecordedWithTheOffsetAndTheLevelVariable) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  // The configured offset is added to the RF level only: 5500 + 200 = 5700 in nivelRF, while
  // nivelLoop keeps 4500.
  sw_.ajustes.offsetRF = 200;
  modulo(7, 21, 9);
  EXPECT_TRUE(checkLevel(sw_, d, 125500, 7, 1, 1, 1));
  auto filas = siglevel();
  ASSERT_EQ(filas.size(), 1u);
  // Temperature 80 passes the 30..180 bounds checked below, and state 79 is 0x4F with no alarms, a
  // valid reading.
  const testsupport::DbRow esperada{"7", "125500", "1", "1", "1500", "1500", "4500", "5700", "80", "79", "0"};
  EXPECT_EQ(filas[0], esperada);
  auto v = tralun_.query("SELECT idTipoVariableModulo, valor FROM variableModulo WHERE alias = 'nivelrf'");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(*v[0][0], "QIN9_77");
  EXPECT_EQ(*v[0][1], "5700");
  // The frequency passed to checkLevel is the one the detector is tuned to.
  EXPECT_EQ(detector_->input().frequency, 125500u);
  // Next reading updates the variable in place.
  niveles_.rfLevel = 5600;
  EXPECT_TRUE(checkLevel(sw_, d, 125500, 7, 1, 1, 1));
  v = tralun_.query("SELECT valor FROM variableModulo WHERE alias = 'nivelrf'");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(*v[0][0], "5800");
}

// The level variable that could not be written is logged with its module;
// one written is not.
TEST_F(Nivel, AFailedWriteOfTheLevelVariableIsLogged) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  modulo(7, 21, 9);
  const std::string linea = "checkLevel: Error guardando el valor del nivel de señal a la salida para modulo 7";
  // The first round has no trigger, so the write succeeds and nothing is logged. The second adds a
  // trigger that aborts every insert into variableModulo.
  for (bool rechazada : {false, true}) {
    SCOPED_TRACE(rechazada ? "write refused" : "written");
    if (rechazada)
      tralun_.exec("CREATE TRIGGER sin_nivel BEFORE INSERT ON variableModulo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Emptying the table makes each round insert the variable again, so the trigger of the second
    // round fires.
    tralun_.exec("DELETE FROM variableModulo");
    testsupport::LogCapture log;
    // checkLevel still returns true when only the level variable could not be written.
    EXPECT_TRUE(checkLevel(sw_, d, 125500, 7, 1, 1, 1));
    EXPECT_EQ(log.has(linea), rechazada) << log.dump();
  }
}

// Only the type-21 module gets a level variable here. Its type is stored as NULL, while all three
// readings still get a siglevel row.
TEST_F(Nivel, LevelVariableOnlyForType21ByModel) {
  EXPECT_STREQ(nombreVariableNivel(4), "ZUB9_77");
  EXPECT_STREQ(nombreVariableNivel(13), "QIN9_77");
  EXPECT_STREQ(nombreVariableNivel(18), "ZOX9_77");
  EXPECT_EQ(nombreVariableNivel(5), nullptr);
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  modulo(5, 21, 5);
  modulo(6, 8, 9);
  EXPECT_TRUE(checkLevel(sw_, d, 1000, 5, 1, 0, 1));
  EXPECT_TRUE(checkLevel(sw_, d, 1000, 6, 1, 0, 1));
  EXPECT_TRUE(checkLevel(sw_, d, 1000, -99, 0, 0, 1));  // the unit's own output
  auto v = tralun_.query("SELECT dirTralun, idTipoVariableModulo FROM variableModulo WHERE alias = 'nivelrf'");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(*v[0][0], "5");
  EXPECT_FALSE(v[0][1].has_value());
  EXPECT_EQ(siglevel().size(), 3u);
}

TEST_F(Nivel, TemperatureBoundsDecideWhetherAnythingIsRecorded) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  testsupport::LogCapture log;
  struct {
    uint16_t t;
    bool ok;
  } casos[] = {{29, false}, {30, true}, {180, true}, {181, false}};
  size_t filas = 0;
  for (const auto& c : casos) {
    detector_->setTemperature(c.t);
    EXPECT_EQ(checkLevel(sw_, d, 1000, 3, 1, 0, 1), c.ok) << c.t;
    if (c.ok) ++filas;
    EXPECT_EQ(siglevel().size(), filas);
  }
  EXPECT_TRUE(log.has("checkLevel: Incorrect temperature reading: 29. Ignoring complete signal level record."));
  // A silent detector: no reply, temperature 0, nothing recorded.
  silencio(true);
  EXPECT_FALSE(checkLevel(sw_, d, 1000, 3, 1, 0, 1));
  EXPECT_EQ(siglevel().size(), filas);
}

// A detector reporting alarms gives no valid reading: the row is written
// with zeroed levels and the attenuation is left alone.
TEST_F(Nivel, InvalidReadingsAreRecordedZeroedButMoveNoAttenuation) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  sw_.ajustes.cagActivo = true;
  sw_.ajustes.cagEntrada = 1;
  // RF level 5500 lies below this window, so once readings are valid the gain control has
  // something to correct.
  sw_.ajustes.cagMinAna = 7000;
  sw_.ajustes.cagMaxAna = 8000;
  variable(3, "KOP_12", "10", "atte");
  // A pending output-power order. It must still be there after the invalid readings.
  tralun_.exec("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (3, '9000')");
  // Alarm byte 4 makes the state invalid by the rule the fuzz target checks: state 0x4F or 0x03
  // and alarms 0.
  detector_->setState(0x4F, 0x04);
  testsupport::LogCapture log;
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(checkLevel(sw_, d, 1000, 3, 1, 0, 1));
    // 20 s of the fake clock between checks.
    reloj_->advance(20);
  }
  // Eight checks at ten status reads each give 80.
  EXPECT_EQ(detector_->statusReads(), 80u) << "ten reads per check";
  auto filas = siglevel();
  ASSERT_EQ(filas.size(), 8u);
  EXPECT_EQ(*filas[0][6], "0");
  EXPECT_EQ(*filas[0][7], "0");
  EXPECT_EQ(*filas[0][10], "4");
  EXPECT_TRUE(log.has("checkLevel: Error leyendo salida modulo 3. No entra en lazo"));
  EXPECT_TRUE(tralun_.query("SELECT 1 FROM variableModuloModif").empty());
  EXPECT_EQ(tralun_.query("SELECT 1 FROM ordenCambiarPotSalida").size(), 1u) << "the order waits for real readings";
  // Valid again: the gain control acts on the RF level.
  detector_->setState(0x4F, 0);
  // Four valid readings 20 s apart are enough for the gain control to queue a change.
  for (int i = 0; i < 4; ++i) {
    checkLevel(sw_, d, 1000, 3, 1, 0, 1);
    reloj_->advance(20);
  }
  EXPECT_FALSE(tralun_.query("SELECT 1 FROM variableModuloModif").empty());
}

TEST_F(Nivel, ConfigurationKeysAndSwitchOrder) {
  // Stored values are scaled by 100 when read: "2" gives offsetRF 200, "50" gives 5000 and "55"
  // gives 5500.
  config("siglevelctl_offsetrf", "2");
  config("siglevelctl_cagmin_ana", "50");
  config("siglevelctl_cagmax_ana", "60");
  config("siglevelctl_cagmin_dig", "45");
  config("siglevelctl_cagmax_dig", "55");
  config("siglevelctl_input", "2");
  config("siglevelctl_cagactive", "1");
  config("siglevelctl_cagentrada", "0");
  // The trailing space of the model text is not stored, as the check of "KRO-320" shows.
  leeConfig(sw_, "01.02", "KRO-320 ", 1);
  EXPECT_EQ(sw_.ajustes.offsetRF, 200);
  EXPECT_EQ(sw_.ajustes.cagMinAna, 5000);
  EXPECT_EQ(sw_.ajustes.cagMaxDig, 5500);
  EXPECT_EQ(sw_.ajustes.entrada, 2);
  EXPECT_FALSE(sw_.ajustes.cagActivo) << "cagentrada 0 after cagactive 1 switches it off";
  EXPECT_EQ(configValor("siglevelctl_firmlector"), "01.02");
  EXPECT_EQ(configValor("siglevelctl_modelolector"), "KRO-320");
  // Opposite order: on. And not before a minute has passed.
  config_.exec("DELETE FROM configuracion WHERE nombre = 'siglevelctl_cagactive'");
  config("siglevelctl_cagactive", "1");
  leeConfig(sw_, "01.02", "KRO-320 ", 1);
  // A second read less than 60 s after the first leaves the settings as they were.
  EXPECT_FALSE(sw_.ajustes.cagActivo);
  reloj_->advance(60);
  // An empty firmware text keeps the stored firmware, while the new model replaces the stored one.
  leeConfig(sw_, "", "KRO-330 ", 2);
  EXPECT_TRUE(sw_.ajustes.cagActivo);
  EXPECT_EQ(configValor("siglevelctl_firmlector"), "01.02") << "an empty firmware text changes nothing";
  EXPECT_EQ(configValor("siglevelctl_modelolector"), "KRO-330");
  EXPECT_EQ(std::string(textoModeloUnidad(0)), "KRO-310");
  EXPECT_EQ(std::string(textoModeloUnidad(7)), "KRO-320");
  // Keys taken out of the table fall back to 0 at the next read: no offset
  // or window of an earlier setting is left in force.
  config_.exec("DELETE FROM configuracion WHERE nombre LIKE 'siglevelctl_cag%' OR nombre = 'siglevelctl_offsetrf'");
  reloj_->advance(60);
  // With the keys removed, this read resets every gain-control setting and the offset to 0.
  leeConfig(sw_, "", "ERR", 0);
  EXPECT_EQ(sw_.ajustes.offsetRF, 0);
  EXPECT_EQ(sw_.ajustes.cagMinAna, 0);
  EXPECT_EQ(sw_.ajustes.cagMaxAna, 0);
  EXPECT_EQ(sw_.ajustes.cagMinDig, 0);
  EXPECT_EQ(sw_.ajustes.cagMaxDig, 0);
  EXPECT_FALSE(sw_.ajustes.cagActivo);
}

// A detector that never identified itself has model id 0 but no model: the
// unit model the other programs read stays as it is.
TEST_F(Nivel, FailedIdentificationKeepsTheStoredUnitModel) {
  config("siglevelctl_modelolector", "KRO-330");
  silencio(true);
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  silencio(false);
  leeConfig(sw_, d.firmware(), d.modelo(), d.idModelo());
  EXPECT_EQ(configValor("siglevelctl_modelolector"), "KRO-330");
  // The firmware key is still written, as "ERR", even though the model key is kept.
  EXPECT_EQ(configValor("siglevelctl_firmlector"), "ERR");
}

TEST_F(Nivel, PassMeasuresEveryOutputAndSendsTheUnitsOutputSettings) {
  // Model id 2 with model text "KRO-330", the one the mute check below depends on.
  detector_->setIdentification(2, 0x0102, "KRO-330");
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  config("canalinfo_frecuencia", "55250");
  config("canalinfo_sal_modulada", "15");
  config("canalinfo_mute", "3");
  // KOP_10's 12550 is recorded as frequency 125500, while ZUB9_12's 474000 below is recorded
  // unchanged.
  variable(3, "KOP_10", "12550", "fout");
  variable(4, "ZUB9_12", "474000", "fout");
  // An output with no module address gets a siglevel row with dirTralun 0.
  tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES ('KAB_26', NULL, '100', 'fout')");
  // The counter is reset to 0 by the first pass that measured outputs.
  sw_.contadorVacuum = 100;
  testsupport::LogCapture log;
  pasada(sw_, d, 1);
  EXPECT_TRUE(log.has("main: Parametros de salida actualizamos correctamente")) << log.dump();
  auto filas = status_.query("SELECT dirTralun, freq FROM siglevel ORDER BY idSigLevel");
  ASSERT_EQ(filas.size(), 4u);
  EXPECT_EQ(*filas[0][1], "125500");
  EXPECT_EQ(*filas[1][1], "474000");
  EXPECT_EQ(*filas[2][0], "0");
  EXPECT_EQ(*filas[3][0], "-99");
  // The unit's own output, address -99, is measured at canalinfo_frecuencia 55250 × 10 = 552500.
  EXPECT_EQ(*filas[3][1], "552500");
  // The unit's own output, measured last: on the loop-through input and as
  // an analog channel, whatever input the modules are measured on.
  EXPECT_EQ(detector_->input().frequency, 552500u);
  EXPECT_EQ(detector_->input().input, 0);
  EXPECT_EQ(detector_->input().kind, 0);
  EXPECT_EQ(detector_->outputSettings()[4], 112);
  EXPECT_TRUE(log.has("main: Parametros de salida actualizamos correctamente")) << log.dump();
  EXPECT_EQ(sw_.contadorVacuum, 0) << "vacuum after the first full pass";
  // A mute value other than 0 and 1 counts as a change at every read.
  reloj_->advance(60);
  // Mute 3 counts as a change, so two reads 60 s apart both return true.
  EXPECT_TRUE(leeConfigCanalInfo(sw_, "KRO-330"));
  reloj_->advance(60);
  EXPECT_TRUE(leeConfigCanalInfo(sw_, "KRO-330"));
  config_.exec("UPDATE configuracion SET valor = '1' WHERE nombre = 'canalinfo_mute'");
  reloj_->advance(60);
  // With mute 1 and nothing else changed, the read returns false, also for another model text.
  EXPECT_FALSE(leeConfigCanalInfo(sw_, "KRO-330"));
  EXPECT_FALSE(leeConfigCanalInfo(sw_, "KRO-320"));
}

TEST_F(Nivel, PassWithoutOutputsOnlyLogsAndOldReadingsArePurged) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  // A row 8000 s old. It survives a pass with no outputs and is purged by a pass that measures
  // one.
  status_.exec("INSERT INTO siglevel (time, dirTralun) VALUES (" + std::to_string(reloj_->now() - 8000) + ", 1)");
  testsupport::LogCapture log;
  pasada(sw_, d, 1);
  // The pass is the main loop's: its lines carry "main".
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), (std::pair<int, std::string>{
                                    LOG_INFO, "main: No se encuentran modulos con frecuencia de salida en sus parametros."}))
      << log.dump();
  EXPECT_EQ(status_.query("SELECT 1 FROM siglevel").size(), 1u);
  // A pass without outputs leaves the counter untouched.
  EXPECT_EQ(sw_.contadorVacuum, 100);
  variable(3, "WUD_14", "12550", "fout");
  variable(3, "WUD_10", "0", "");
  pasada(sw_, d, 1);
  auto filas = status_.query("SELECT digital FROM siglevel");
  ASSERT_EQ(filas.size(), 1u) << "the old row is purged, the new one stays";
  EXPECT_EQ(*filas[0][0], "0");
}

TEST_F(Nivel, AFailedPurgeIsReportedAsMains) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  variable(3, "KOP_10", "12550", "fout");
  // With the status database locked, the purge fails, and its error line goes to stderr under the
  // main loop's name.
  status_.lock();
  testing::internal::CaptureStderr();
  pasada(sw_, d, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  status_.unlock();
  EXPECT_NE(err.find("[ERROR_DB]main: Error deleting old readings from table siglevel\n"), std::string::npos) << err;
}

// The gain control follows the RF level when siglevelctl_cagentrada is 1 and
// the loop-through level otherwise: here the RF level lies in the window and
// the loop level below it, so only the loop level queues an attenuation.
TEST_F(Nivel, GainControlFollowsTheLevelOfTheConfiguredInput) {
  struct {
    int cagEntrada;
    bool cambio;
  } casos[] = {{1, false}, {0, true}, {2, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cagEntrada);
    tralun_.exec("DELETE FROM variableModulo");
    tralun_.exec("DELETE FROM variableModuloModif");
    // Gain-control state from the previous case is cleared so that each case starts fresh.
    sw_.cag.clear();
    tDetectorRF d;
    // A new detector is opened for each case.
    ASSERT_TRUE(abre(d));
    sw_.ajustes.cagActivo = true;
    sw_.ajustes.cagEntrada = c.cagEntrada;
    sw_.ajustes.cagMinAna = 5000;
    sw_.ajustes.cagMaxAna = 6000;
    variable(3, "KOP_12", "10", "atte");
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(checkLevel(sw_, d, 1000, 3, 1, 0, 1));
      reloj_->advance(20);
    }
    EXPECT_EQ(!tralun_.query("SELECT 1 FROM variableModuloModif").empty(), c.cambio);
  }
}

}  // namespace
