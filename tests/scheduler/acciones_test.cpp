// Start and end actions by schedule type, and the deletion of finished
// schedules, on test databases.
#include "scheduler/acciones.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "banco.h"
#include "dbfixture/statement_faults.h"
#include "standin/recording_standin.h"

namespace {

using schedtest::local;

class SchedulerAcciones : public schedtest::Banco {
 protected:
  bool inicio(int id) { return norva::procesaSchedule(bases(), *fila(id)); }
  bool fin(int id) { return norva::procesaScheduleFin(bases(), *fila(id)); }
  bool borra(int id, bool finProcesado) { return norva::borrarSchedule(bases(), *fila(id), finProcesado); }
  std::vector<std::string> cambios() {
    return filas(tralun_, "SELECT idTipoVariableModulo, dirTralun, valor, leidoControlTralun FROM variableModuloModif "
                          "ORDER BY idVariableModuloModif");
  }
  std::vector<std::string> ajustes() {
    return filas(config_, "SELECT nombre, valor FROM configuracion ORDER BY idConfiguracion");
  }
  const time_t t0_ = local(2024, 1, 8, 8, 30);
};

TEST_F(SchedulerAcciones, ParameterChanges) {
  modulo(7, 21);
  confTipo(3, 21, 1, {{"KAB_13", "474"}, {"KAB_2", "1"}});
  confTipo(4, 22, 1, {{"KAB_13", "500"}});
  confTipo(5, 21, 1, {});
  EXPECT_TRUE(inicio(schedule(3, 7, 0, t0_)));
  EXPECT_EQ(cambios(), (std::vector<std::string>{"KAB_13|7|474|0", "KAB_2|7|1|0"}));

  EXPECT_FALSE(inicio(schedule(4, 7, 0, t0_)));
  EXPECT_TRUE(log_.has("procesaSchedule: The model associated with confTipo (22) does not match the model of the "
                       "module schedule ( 21)"));
  EXPECT_TRUE(inicio(schedule(5, 7, 0, t0_)));
  EXPECT_EQ(cambios().size(), 2u);

  // A refused insert is logged; the next setting is still queued.
  tralun_.exec("CREATE TRIGGER sin_kab2 BEFORE INSERT ON variableModuloModif WHEN NEW.idTipoVariableModulo = 'KAB_2' "
               "BEGIN SELECT RAISE(FAIL, 'no'); END");
  reloj_.clearSleeps();
  EXPECT_FALSE(inicio(schedule(3, 7, 0, t0_)));
  EXPECT_TRUE(log_.has("procesaSchedule: Error creando modificacion para modulo 7 : KAB_2->1"));
  EXPECT_EQ(cambios().size(), 3u);
}

TEST_F(SchedulerAcciones, MissingConfTipoOrModule) {
  modulo(7, 21);
  EXPECT_FALSE(inicio(schedule(9, 7, 0, t0_)));
  EXPECT_TRUE(log_.has("procesaSchedule: Can not find confTipo 9 associated with the schedule"));
  confTipo(3, 21, 1, {{"KAB_13", "474"}});
  reloj_.clearSleeps();
  EXPECT_FALSE(inicio(schedule(3, 8, 0, t0_)));
  for (int n = 0; n < 3; ++n)
    EXPECT_TRUE(log_.has("procesaSchedule: Can not find module 8 associated with the schedule. Attempt " +
                         std::to_string(n)));
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{10, 10}));
  EXPECT_TRUE(cambios().empty());
}

TEST_F(SchedulerAcciones, OsdMessageSettingsAndTheirEnd) {
  modulo(7, 21);
  modulo(12, 21);
  confTipo(3, 99, 1, {{"msj_osd", "1"}, {"msj_osd_texto", "Hola"}});
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('msj_osd', '70/1')");
  const int s = schedule(3, 7, 1, t0_, t0_ + 3600);
  EXPECT_TRUE(inicio(s));
  EXPECT_TRUE(inicio(s));  // again: the same rows
  EXPECT_EQ(ajustes(), (std::vector<std::string>{"msj_osd|70/1", "msj_osd|7/1", "msj_osd_texto|7/Hola"}));
  EXPECT_TRUE(fin(s));
  EXPECT_TRUE(log_.lines().empty()) << log_.dump();
  EXPECT_EQ(ajustes(), (std::vector<std::string>{"msj_osd|70/1", "msj_osd|7/0", "msj_osd_texto|7/Hola"}));

  // A module in pay-per-view use gets nothing; identifier 0 is not in use.
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('ppv_d+', '12/0')");
  EXPECT_TRUE(inicio(schedule(3, 12, 1, t0_)));
  config_.exec("UPDATE configuracion SET valor = '12/44' WHERE nombre = 'ppv_d+'");
  config_.exec("DELETE FROM configuracion WHERE valor LIKE '12/%' AND nombre <> 'ppv_d+'");
  EXPECT_FALSE(inicio(schedule(3, 12, 1, t0_)));
  EXPECT_EQ(filas(config_, "SELECT count(*) FROM configuracion WHERE valor LIKE '12/%'"),
            (std::vector<std::string>{"1"}));
  EXPECT_TRUE(norva::moduloEnUsoPpv(config_.handle(), 12));
  EXPECT_FALSE(norva::moduloEnUsoPpv(config_.handle(), 7));
  config_.exec("UPDATE configuracion SET valor = '12/' WHERE nombre = 'ppv_d+'");
  EXPECT_FALSE(norva::moduloEnUsoPpv(config_.handle(), 12));
}

TEST_F(SchedulerAcciones, ModuleIdTextReachesTheStatementQuoted) {
  // The id of the module is the text of the schedule row: a quote or a '%'
  // in it is a value, never SQL or a format.
  const char* ids[] = {"7' OR nombre LIKE '%", "%s%n%d", "7/%"};
  confTipo(3, 99, 1, {{"msj_osd", "1"}});
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('msj_osd', '5/1')");
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    std::string escapado = id;
    for (size_t p = escapado.find('\''); p != std::string::npos; p = escapado.find('\'', p + 2))
      escapado.insert(p, "'");
    tralun_.exec("DELETE FROM modulo");
    tralun_.exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun) VALUES (1, '" + escapado + "', 21)");
    config_.exec("DELETE FROM schedule");
    config_.exec("INSERT INTO schedule (idSchedule, idConfTipo, idTralun, startTime, endTime, repetir, activa, idTipo) "
                 "VALUES (1, 3, '" + escapado + "', 0, 0, 0, 1, 1)");
    EXPECT_TRUE(inicio(1));
    EXPECT_TRUE(fin(1));
  }
  EXPECT_EQ(filas(config_, "SELECT valor FROM configuracion WHERE valor = '5/1'"), (std::vector<std::string>{"5/1"}));
}

TEST_F(SchedulerAcciones, FirmwareOrder) {
  modulo(7, 21);
  confTipo(3, 21, 1, {{"firmware_path", "/tmp/a.bin"}, {"otro", "x"}, {"firmware_path", "/tmp/b.bin"}});
  confTipo(4, 21, 1, {{"firmware_path", "/tmp/c.bin"}, {"firmware_version", "2.1"}});
  EXPECT_TRUE(inicio(schedule(3, 7, 2, t0_)));
  EXPECT_TRUE(inicio(schedule(4, 7, 2, t0_)));
  EXPECT_TRUE(log_.has("procesaSchedule: Not valid setting for Firmware: x"));
  EXPECT_EQ(filas(tralun_, "SELECT idTralun, pathFichero, version, status, avance FROM ordenActfirmware"),
            (std::vector<std::string>{"7|/tmp/b.bin|-|1|-", "7|/tmp/c.bin|2.1|1|-"}));
}

TEST_F(SchedulerAcciones, PlaylistsOnAndOff) {
  for (int i = 1; i <= 3; ++i)
    config_.exec("INSERT INTO playlistCanalInfo (idPlaylist, nombre, activo) VALUES (" + std::to_string(i) + ", 'p', " +
                 (i == 1 ? "1" : "0") + ")");
  auto activas = [&] { return filas(config_, "SELECT idPlaylist FROM playlistCanalInfo WHERE activo = 1"); };
  const int s = schedule(2, 555, 3, t0_, t0_ + 60);
  EXPECT_TRUE(inicio(s));
  EXPECT_EQ(activas(), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(fin(s));
  EXPECT_TRUE(activas().empty());
  config_.exec("UPDATE playlistCanalInfo SET activo = 1 WHERE idPlaylist = 3");
  EXPECT_TRUE(inicio(schedule(9, 555, 3, t0_)));  // no such playlist: every one off
  EXPECT_TRUE(activas().empty());
  EXPECT_TRUE(log_.lines().empty()) << log_.dump();
  // The active one cannot be switched off: no other is switched on.
  config_.exec("UPDATE playlistCanalInfo SET activo = 1 WHERE idPlaylist = 3");
  config_.exec("CREATE TRIGGER sigue BEFORE UPDATE ON playlistCanalInfo WHEN NEW.activo = 0 "
               "BEGIN SELECT RAISE(FAIL, 'no'); END");
  EXPECT_FALSE(inicio(schedule(1, 555, 3, t0_)));
  EXPECT_TRUE(log_.has("procesaSchedule: Error disabling playlist 3"));
  EXPECT_EQ(activas(), (std::vector<std::string>{"3"}));
}

TEST_F(SchedulerAcciones, RebootReachesTheStandIn) {
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  testsupport::RecordingStandin reboot(root_, "/sbin/reboot");
  const int s = schedule(0, 555, 4, t0_);
  EXPECT_TRUE(inicio(s));
  EXPECT_EQ(reboot.runs(), (std::vector<std::string>{""}));
  reboot.setExitStatus(1);
  EXPECT_TRUE(inicio(s));
  EXPECT_TRUE(log_.has("procesaSchedule: Error rebooting the KRO"));
  EXPECT_EQ(reboot.runs().size(), 2u);
}

TEST_F(SchedulerAcciones, OutputServicesReplacedInOneTransaction) {
  modulo(7, 30);
  confTipo(3, 30, 1, {});
  confTipo(4, 30, 1, {});
  config_.exec("INSERT INTO ServiciosSalidaConf (SID, LCN, fk_identificadorOSID, fk_idConfTipo) VALUES "
               "(101, 1, 11, 3), (102, 2, 12, 3), (999, 9, 99, 8)");
  tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, Status) VALUES (1, 1, 1)");
  auto servicios = [&] { return filas(tralun_, "SELECT SID, LCN, fk_identificadorOSID, Status FROM ServiciosSalida"); };
  EXPECT_TRUE(inicio(schedule(3, 7, 5, t0_)));
  EXPECT_EQ(servicios(), (std::vector<std::string>{"101|1|11|0", "102|2|12|0"}));
  EXPECT_EQ(cambios(), (std::vector<std::string>{"CHANNEL_MAPPING|7|1|0"}));
  EXPECT_EQ(tralun_.statements().at(1), "BEGIN TRANSACTION");  // after the module lookup
  EXPECT_EQ(tralun_.statements().back(), "COMMIT");
  // Five columns written; the table gives the others their defaults.
  const std::vector<std::string>& st = tralun_.statements();
  EXPECT_NE(std::find(st.begin(), st.end(),
                      "INSERT INTO ServiciosSalida (idServicio, SID, LCN, fk_identificadorOSID, Status)  "
                      "VALUES (NULL, '101', '1', '11', '0' )"),
            st.end());

  // No services: the list is emptied and the change still queued.
  EXPECT_TRUE(inicio(schedule(4, 7, 5, t0_)));
  EXPECT_TRUE(servicios().empty());
  EXPECT_EQ(cambios().size(), 2u);

  // The emptying refused: the list is kept whole, nothing is queued.
  tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, Status) VALUES (1, 1, 1)");
  tralun_.exec("CREATE TRIGGER fijo BEFORE DELETE ON ServiciosSalida BEGIN SELECT RAISE(ABORT, 'fixed'); END");
  EXPECT_FALSE(inicio(schedule(3, 7, 5, t0_)));
  EXPECT_EQ(servicios(), (std::vector<std::string>{"1|1|-|1"}));
  EXPECT_EQ(cambios().size(), 2u);
  tralun_.exec("DROP TRIGGER fijo");

  // The change refused: the list is kept whole, nothing is queued.
  tralun_.exec("CREATE TRIGGER sin_aviso BEFORE INSERT ON variableModuloModif BEGIN SELECT RAISE(FAIL, 'no'); END");
  EXPECT_FALSE(inicio(schedule(3, 7, 5, t0_)));
  EXPECT_TRUE(log_.has("procesaSchedule: Error activating variable to signal Channel Mappping update to the module 7"));
  EXPECT_EQ(servicios(), (std::vector<std::string>{"1|1|-|1"}));
  EXPECT_EQ(cambios().size(), 2u);
  tralun_.exec("DROP TRIGGER sin_aviso");

  // A refused service is logged; the others and the change go in.
  tralun_.exec("CREATE TRIGGER sin_102 BEFORE INSERT ON ServiciosSalida WHEN NEW.SID = 102 "
               "BEGIN SELECT RAISE(FAIL, 'no'); END");
  EXPECT_FALSE(inicio(schedule(3, 7, 5, t0_)));
  EXPECT_TRUE(log_.has("procesaSchedule: Error creating module modification 7 : Output Service ->102"));
  EXPECT_EQ(servicios(), (std::vector<std::string>{"101|1|11|0"}));
  EXPECT_EQ(cambios().size(), 3u);
}

// Each statement of the output-services transaction failing once so that
// SQLite takes the transaction back (a disk error): the action ends there.
// A further round of that statement, or the statements after it, would run
// outside the transaction and each commit alone: the table emptied, or the
// old list with a part of the new one, beside a queued change.
TEST_F(SchedulerAcciones, OutputServicesTransactionTakenBackLeavesNothingWritten) {
  modulo(7, 30);
  confTipo(3, 30, 1, {});
  config_.exec("INSERT INTO ServiciosSalidaConf (SID, LCN, fk_identificadorOSID, fk_idConfTipo) VALUES "
               "(101, 1, 11, 3), (102, 2, 12, 3)");
  const std::unique_ptr<norvadb::tSchedule> s = fila(schedule(3, 7, 5, t0_));
  auto servicios = [&] { return filas(tralun_, "SELECT SID FROM ServiciosSalida ORDER BY SID"); };
  auto deNuevo = [&] {
    tralun_.exec("DELETE FROM ServiciosSalida");
    tralun_.exec("DELETE FROM variableModuloModif");
    tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, Status) VALUES (1, 1, 1)");
  };
  const std::vector<std::string> viejo{"1"}, nuevo{"101", "102"};
  testsupport::StatementFaults faults;
  // The statements as a run under a fault sees them (the first run of all
  // sees an open of its own before them).
  for (int vez = 0; vez < 2; ++vez) {
    deNuevo();
    faults.record();
    ASSERT_TRUE(norva::procesaSchedule(bases(), *s));
  }
  const std::vector<testsupport::SeenStatement> vistas = faults.seen();
  size_t enTransaccion = 0;
  for (size_t n = 0; n < vistas.size(); ++n) {
    if (!vistas[n].inTransaction && vistas[n].sql != "BEGIN TRANSACTION") continue;
    ++enTransaccion;
    SCOPED_TRACE(vistas[n].sql);
    deNuevo();
    faults.failAt(n, testsupport::Fault::IoError);
    const bool hecho = norva::procesaSchedule(bases(), *s);
    EXPECT_GT(faults.failed(), 0u);
    // Whole or not at all (a BEGIN that failed is begun again).
    EXPECT_EQ(servicios(), hecho ? nuevo : viejo);
    EXPECT_EQ(cambios().size(), hecho ? 1u : 0u);
    EXPECT_EQ(hecho, vistas[n].sql == "BEGIN TRANSACTION");
  }
  EXPECT_EQ(enTransaccion, 6u);  // BEGIN, the emptying, two services, the change, the COMMIT
}

TEST_F(SchedulerAcciones, EndOfOtherTypesUndoesNothing) {
  modulo(7, 21);
  confTipo(3, 21, 1, {{"KAB_13", "474"}});
  EXPECT_TRUE(fin(schedule(3, 7, 0, t0_, t0_ + 60)));
  EXPECT_TRUE(log_.has("procesaScheduleFin: Unknown or end date not supported scheduler type. The scheduler is 1"));
  EXPECT_TRUE(cambios().empty());
  EXPECT_FALSE(fin(schedule(8, 7, 0, t0_, t0_ + 60)));
  EXPECT_TRUE(log_.has("procesaScheduleFin: Can not find confTipo 8 associated with the schedule"));
}

TEST_F(SchedulerAcciones, Deletion) {
  confTipo(3, 21, 2, {{"a", "1"}});  // made for one schedule
  confTipo(4, 21, 1, {{"b", "1"}});  // shared
  auto quedan = [&](const char* tabla) {
    return filas(config_, std::string("SELECT count(*) FROM ") + tabla).front();
  };
  struct {
    const char* nombre;
    int confTipo, tipo, repetir;
    time_t fin;
    bool finProcesado;
    bool borrada;
  } casos[] = {
      {"one-shot with end, after its start", 3, 0, 0, t0_ + 60, false, false},
      {"repeating, after its end", 3, 0, 1, t0_ + 60, true, false},
      {"repeating without end", 3, 0, 1, 0, false, false},
      {"one-shot without end, shared type", 4, 0, 0, 0, false, true},
      {"one-shot playlist after its end", 77, 3, 0, t0_ + 60, true, true},
      {"one-shot reboot", 77, 4, 0, 0, false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    config_.exec("DELETE FROM schedule");
    const int s = schedule(c.confTipo, 7, c.tipo, t0_, c.fin, c.repetir);
    EXPECT_TRUE(borra(s, c.finProcesado));
    EXPECT_EQ(quedan("schedule"), c.borrada ? "0" : "1");
  }
  EXPECT_EQ(quedan("confTipo"), "2");
  EXPECT_EQ(quedan("variableModuloConfTipo"), "2");

  // A kind-2 type goes with its one-shot schedule, settings included.
  EXPECT_TRUE(borra(schedule(3, 7, 1, t0_, t0_ + 60), true));
  EXPECT_EQ(quedan("confTipo"), "1");
  EXPECT_EQ(filas(config_, "SELECT idTipoVariableModulo FROM variableModuloConfTipo"), (std::vector<std::string>{"b"}));

  // Without its confTipo the schedule stays.
  config_.exec("DELETE FROM schedule");
  EXPECT_FALSE(borra(schedule(3, 7, 0, t0_), false));
  EXPECT_EQ(quedan("schedule"), "1");
  EXPECT_EQ(config_.statements().back().rfind("SELECT * FROM confTipo ", 0), 0u);
}

}  // namespace

// A select that fails in both rounds (its table held, say, until right after
// its last attempt) is no empty table: the action writes nothing it would
// have decided from the rows it could not read, and reports its failure.
struct LecturaFallida {
  const char* nombre;
  int tipo;             // the schedule's action
  bool fin;             // its end rather than its start
  const char* lectura;  // a select whose text holds this fails
  bool apagadas;        // the active playlists were switched off before it (a failed step undoes none before it)
};

void PrintTo(const LecturaFallida& c, std::ostream* os) { *os << c.nombre; }

class SchedulerLecturaFallida : public SchedulerAcciones, public ::testing::WithParamInterface<LecturaFallida> {};

TEST_P(SchedulerLecturaFallida, AnUnreadTableIsNotAnEmptyOne) {
  const LecturaFallida& c = GetParam();
  modulo(7, 30);
  if (c.tipo == 1) confTipo(3, 30, 1, {{"msj_osd", "1"}});
  else confTipo(3, 30, 1, {{"KAB_13", "474"}});
  config_.exec("INSERT INTO ServiciosSalidaConf (SID, LCN, fk_identificadorOSID, fk_idConfTipo) VALUES (101, 1, 11, 3)");
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('msj_osd', '7/0')");
  config_.exec("INSERT INTO playlistCanalInfo (idPlaylist, nombre, activo) VALUES (1, 'p', 1), (3, 'q', 0)");
  tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, Status) VALUES (1, 1, 1)");
  auto estado = [&] {
    std::vector<std::string> e = filas(tralun_, "SELECT SID, LCN, Status FROM ServiciosSalida");
    for (const auto& t : {filas(tralun_, "SELECT idTipoVariableModulo, valor FROM variableModuloModif"),
                          filas(config_, "SELECT nombre, valor FROM configuracion ORDER BY idConfiguracion"),
                          filas(config_, "SELECT idPlaylist, activo FROM playlistCanalInfo ORDER BY idPlaylist")})
      e.insert(e.end(), t.begin(), t.end());
    return e;
  };
  const std::unique_ptr<norvadb::tSchedule> s = fila(schedule(3, 7, c.tipo, t0_, c.fin ? t0_ + 60 : 0));
  const std::vector<std::string> antes = estado();
  bool hecho;
  {
    testsupport::StatementFaults faults;
    const std::string lectura = c.lectura;
    faults.rule([lectura](size_t, const testsupport::SeenStatement& v) {
      tFalloSentencia f;
      if (v.sql.compare(0, 6, "SELECT") == 0 && v.sql.find(lectura) != std::string::npos) f.codigo = 5;  // locked
      return f;
    });
    hecho = c.fin ? norva::procesaScheduleFin(bases(), *s) : norva::procesaSchedule(bases(), *s);
    EXPECT_GT(faults.failed(), 0u);
  }
  EXPECT_FALSE(hecho);
  std::vector<std::string> esperado = antes;
  if (c.apagadas) std::replace(esperado.begin(), esperado.end(), std::string("1|1"), std::string("1|0"));
  EXPECT_EQ(estado(), esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Lecturas, SchedulerLecturaFallida,
    ::testing::Values(LecturaFallida{"OutputServices", 5, false, "FROM ServiciosSalidaConf", false},
                      LecturaFallida{"Settings", 0, false, "FROM variableModuloConfTipo", false},
                      LecturaFallida{"PayPerViewUse", 1, false, "'ppv_d+'", false},
                      LecturaFallida{"TheMessagesOwnRow", 1, false, "'msj_osd'", false},
                      LecturaFallida{"ActivePlaylists", 3, false, "activo LIKE", false},
                      LecturaFallida{"ThePlaylist", 3, false, "idPlaylist LIKE", true},
                      LecturaFallida{"ThePlaylistAtItsEnd", 3, true, "idPlaylist LIKE", false}),
    [](const ::testing::TestParamInfo<LecturaFallida>& i) { return std::string(i.param.nombre); });
