// Firmware orders: status values, the pause after an update, the retry on the
// single-module unit.
#include "banco_cabecera.h"

#include <syslog.h>

#include "db/tOrdenActfirmware.h"

using namespace norva_modules;

namespace coretest {
namespace {

// Adds two helpers for the module database's ordenActfirmware table. The tests treat its status
// values as 1 pending, 2 in progress, 3 done and 4 failed.
class CabeceraFirmware : public BancoCabecera {
 protected:
  // Inserts one order for address dir with version '2.0' and progress 0. The status defaults to 1,
  // so the order is pending unless a test passes another value. The path is quoted into the SQL
  // exactly as given.
  void orden(int dir, const std::string& path, int status = 1) {
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (" +
                    std::to_string(dir) + ", '" + path + "', '2.0', " + std::to_string(status) + ", 0)");
  }
  std::string estado(int dir) {
    auto f = moduloDb_->query("SELECT status FROM ordenActfirmware WHERE idTralun = " + std::to_string(dir));
    return f.empty() ? "<none>" : f[0][0].value_or("NULL");
  }
};

// Both fake modules take their order and end at 3, while the order with status 2 is left alone.
// Each success is followed by one 30 s pause, and afterwards the headend asks for a new
// identification.
TEST_F(CabeceraFirmware, OrdersAreCarriedOutInAddressOrderWithAPauseAfterEachSuccess) {
  filaModulo("3", kTipoFalso, 3);
  filaModulo("2", kTipoFalso, 2);
  const std::string imagen = root_.path("/tmp/fw.bin");
  // Four lines and then the body: module 2 receives only "BODY", so the text after the fourth line
  // is what gets transferred.
  testsupport::writeFile(imagen, "a\nb\nc\nd\nBODY");
  orden(3, imagen);
  orden(2, imagen);
  orden(1, imagen, 2);  // not pending: never taken
  falso(3, kTipoFalso, 3);
  falso(2, kTipoFalso, 2);
  tCabecera& c = arranca();
  identifica(c);
  // The flag and the sleep record are both reset here, so the checks below see only what the
  // firmware pass did.
  c.setReidentificar(false);
  clock_->clearSleeps();
  EXPECT_TRUE(c.loopEnvioFirmwareModulos());
  EXPECT_EQ(estado(2), "3");
  EXPECT_EQ(estado(3), "3");
  EXPECT_EQ(estado(1), "2");
  ASSERT_EQ(modulo(2)->firmwares.size(), 1u);
  EXPECT_EQ(modulo(2)->firmwares[0].payload, "BODY");
  EXPECT_EQ(modulo(3)->firmwares.size(), 1u);
  EXPECT_EQ(clock_->sleepSeconds(), (std::vector<uint64_t>{30, 30}));
  EXPECT_TRUE(c.getReidentificar());
}

// There are three ways to fail: no module at 7, no image for 2, and a transfer that returns 0 at
// 1. Each way logs one error line for its address and causes no pause. On KRO-200 the orders end
// at 4, and on KRO-310 they go back to pending.
TEST_F(CabeceraFirmware, FailedOrdersEndAt4AndOnTheSingleModuleUnitArePutBack) {
  for (const char* unidad : {"KRO-200", "KRO-310"}) {
    SCOPED_TRACE(unidad);
    // Both units run in one fixture, so the tables are emptied at the start of each round.
    moduloDb_->exec("DELETE FROM modulo");
    moduloDb_->exec("DELETE FROM ordenActfirmware");
    filaModulo("2", kTipoFalso, 2);
    filaModulo("1", kTipoFalso, 1);
    orden(7, "/tmp/x");                           // no module there
    orden(2, root_.dir() + "/tmp/missing.bin");   // no image
    const std::string imagen = root_.path("/tmp/fw.bin");
    testsupport::writeFile(imagen, "a\nb\nc\nd\nBODY");
    orden(1, imagen);
    falso(2, kTipoFalso, 2);
    falso(1, kTipoFalso, 1);
    modeloUnidad(unidad);
    log_.clear();
    tCabecera& c = arranca();
    // The headend reads the unit model written by modeloUnidad only through this call.
    c.cargaModeloLector();
    identifica(c);
    c.setReidentificar(false);
    modulo(1)->resultadoFirmware = 0;  // the transfer fails
    clock_->clearSleeps();
    c.loopEnvioFirmwareModulos();
    const bool reintenta = std::string(unidad) == "KRO-310";
    for (int d : {7, 2, 1}) {
      EXPECT_EQ(estado(d), reintenta ? "1" : "4") << d;
      EXPECT_TRUE(log_.has("loopEnvioFirmwareModulos: Error enviando firmware al modulo" + std::to_string(d)))
          << log_.dump();
    }
    EXPECT_EQ(log_.count("Error enviando firmware al modulo"), 3u);
    EXPECT_TRUE(clock_->sleepSeconds().empty());
    EXPECT_FALSE(c.getReidentificar());
    // The headend is destroyed with stdout silenced, so the next round's arranca builds a fresh
    // one.
    testsupport::quietStdout([this] { cabecera_.reset(); });
  }
}

// While the stored modules are unknown no order is taken (it may be for the
// module that left the address), and the pass ends as any other.
TEST_F(CabeceraFirmware, OrdersWaitUntilTheStoredModulesAreKnown) {
  filaModulo("1", kTipoFalso, 1);
  const std::string imagen = root_.path("/tmp/fw.bin");
  testsupport::writeFile(imagen, "a\nb\nc\nd\nBODY");
  orden(1, imagen);
  // With the table renamed, the headend cannot read its stored modules, so the census reports them
  // as unknown.
  moduloDb_->exec("ALTER TABLE modulo RENAME TO moduloAparte");
  tCabecera& c = arranca();
  ASSERT_FALSE(c.getCenso().filasConocidas());
  clock_->clearSleeps();
  EXPECT_TRUE(c.loopEnvioFirmwareModulos());
  EXPECT_EQ(estado(1), "1") << log_.dump();
  EXPECT_TRUE(clock_->sleepSeconds().empty());
}

// Calls procesaOrdenFirmware directly: the hook reads status 2 during the transfer, and both the
// database row and the in-memory row read 3 afterwards. An image of exactly four lines sends an
// empty payload.
TEST_F(CabeceraFirmware, TheOrderIsInProgressWhileTheModuleTransfers) {
  filaModulo("1", kTipoFalso, 1);
  const std::string imagen = root_.path("/tmp/fw.bin");
  testsupport::writeFile(imagen, "a\nb\nc\nd\n");
  orden(1, imagen);
  tCabecera& c = arranca();
  // doSelect returns a heap vector of heap rows, which this test deletes at the end.
  auto filas = norvadb::tOrdenActfirmware::doSelect(c.getModuloDb(), "WHERE idTralun = 1");
  ASSERT_EQ(filas->size(), 1u);
  norvadb::tOrdenActfirmware* o = (*filas)[0];
  modulo(1)->resultadoFirmware = 1;
  std::string durante;
  modulo(1)->duranteFirmware = [&] { durante = estado(1); };
  EXPECT_TRUE(c.procesaOrdenFirmware(o));
  EXPECT_EQ(durante, "2");
  EXPECT_EQ(estado(1), "3");
  EXPECT_EQ(o->status->getString(), "3");
  EXPECT_EQ(modulo(1)->firmwares[0].payload, "");
  for (auto* f : *filas) delete f;
  delete filas;
}

}  // namespace
}  // namespace coretest
