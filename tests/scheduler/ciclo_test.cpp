// The minute cycle: the wait, the order of end and start, the stamp and the
// deletion; a database locked for 5 s in the middle of a cycle, and a
// process killed in the middle of an output-service list.
#include "scheduler/ciclo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "banco.h"
#include "sys/clock.h"

namespace {

using schedtest::local;

class SchedulerCiclo : public schedtest::Banco {
 protected:
  SchedulerCiclo() : scheduler_(tralun_.path(), config_.path()) { EXPECT_TRUE(scheduler_.initDb()); }
  std::vector<std::string> cambios() {
    return filas(tralun_, "SELECT idTipoVariableModulo, dirTralun, valor FROM variableModuloModif "
                          "ORDER BY idVariableModuloModif");
  }
  norva::tScheduler scheduler_;
};

TEST_F(SchedulerCiclo, WaitsForTheNextMinute) {
  struct {
    time_t desde;
    std::vector<uint64_t> pausas;
  } casos[] = {{local(2024, 1, 8, 8, 29, 30), {30}}, {local(2024, 1, 8, 8, 29, 0), {60}},
               {local(2024, 1, 8, 8, 59, 59), {1}}};
  for (const auto& c : casos) {
    reloj_.set(c.desde);
    reloj_.clearSleeps();
    scheduler_.esperaSiguienteMinuto();
    EXPECT_EQ(reloj_.sleepSeconds(), c.pausas);
  }
}

TEST_F(SchedulerCiclo, EndBeforeStartStampAndDeletion) {
  const time_t t = local(2024, 1, 8, 8, 30);
  modulo(7, 21);
  confTipo(3, 21, 1, {{"KAB_13", "474"}});
  confTipo(4, 99, 1, {{"msj_osd", "1"}});
  const int unaVez = schedule(3, 7, 0, t);                       // one-shot, no end
  const int ambos = schedule(4, 7, 1, t - 86400, t, 1, 0, "1");  // daily: start and end due now
  const int otra = schedule(3, 7, 0, t + 60);                    // not yet
  config_.exec("INSERT INTO schedule (idConfTipo, idTralun, startTime, activa, idTipo) VALUES (3, 7, " +
               schedtest::txt(t) + ", 0, 0)");  // switched off
  scheduler_.procesaMinuto(t + 5);

  EXPECT_EQ(cambios(), (std::vector<std::string>{"KAB_13|7|474"}));
  EXPECT_EQ(filas(config_, "SELECT nombre, valor FROM configuracion"), (std::vector<std::string>{"msj_osd|7/0"}));
  EXPECT_EQ(filas(config_, "SELECT idSchedule, lastExecutionTime FROM schedule WHERE activa = 1"),
            (std::vector<std::string>{std::to_string(ambos) + "|" + schedtest::txt(t + 5),
                                      std::to_string(otra) + "|-"}));
  EXPECT_TRUE(fila(unaVez) == nullptr);
  EXPECT_TRUE(log_.has("loop: Process schedule " + std::to_string(unaVez))) << log_.dump();
}

TEST_F(SchedulerCiclo, FailedActionStillStampedAndDeleted) {
  const time_t t = local(2024, 1, 8, 8, 30);
  confTipo(3, 21, 1, {{"KAB_13", "474"}});  // no module 7
  const int s = schedule(3, 7, 0, t);
  scheduler_.procesaMinuto(t);
  EXPECT_TRUE(log_.has("loop: Error processing schedule " + std::to_string(s)));
  EXPECT_TRUE(fila(s) == nullptr);
}

// Another program holds one of the databases for 5 s from the first
// statement of the cycle: every action is done once.
TEST_F(SchedulerCiclo, DatabaseLockedForFiveSeconds) {
  const time_t t = local(2024, 1, 8, 8, 30);
  for (testsupport::TestDb* bloqueada : {&config_, &tralun_}) {
    SCOPED_TRACE(bloqueada == &config_ ? "configuration" : "modules");
    config_.exec("DELETE FROM schedule");
    config_.exec("DELETE FROM confTipo");
    config_.exec("DELETE FROM variableModuloConfTipo");
    config_.exec("DELETE FROM ServiciosSalidaConf");
    tralun_.exec("DELETE FROM variableModuloModif");
    tralun_.exec("DELETE FROM modulo");
    tralun_.exec("DELETE FROM ServiciosSalida");
    modulo(7, 21);
    confTipo(3, 21, 2, {{"KAB_13", "474"}, {"KAB_2", "1"}});
    config_.exec("INSERT INTO ServiciosSalidaConf (SID, LCN, fk_identificadorOSID, fk_idConfTipo) VALUES (101, 1, 11, 3)");
    const int repetido = schedule(3, 7, 5, t, 0, 1, 0, "1");
    schedule(3, 7, 0, t);  // one-shot: goes with its configuration type
    reloj_.set(t);
    const time_t hasta = t + 5;
    bloqueada->lock();
    bool bloqueo = true;
    reloj_.onSleep([&] {
      if (bloqueo && reloj_.now() >= hasta) bloqueada->unlock(), bloqueo = false;
    });
    scheduler_.procesaMinuto(t);
    reloj_.onSleep(nullptr);
    EXPECT_FALSE(bloqueo);
    EXPECT_EQ(cambios(), (std::vector<std::string>{"CHANNEL_MAPPING|7|1", "KAB_13|7|474", "KAB_2|7|1"}));
    EXPECT_EQ(filas(tralun_, "SELECT SID FROM ServiciosSalida"), (std::vector<std::string>{"101"}));
    EXPECT_EQ(filas(config_, "SELECT idSchedule, lastExecutionTime FROM schedule"),
              (std::vector<std::string>{std::to_string(repetido) + "|" + schedtest::txt(t)}));
    EXPECT_EQ(filas(config_, "SELECT count(*) FROM confTipo"), (std::vector<std::string>{"0"}));
  }
}

// The process is killed while it writes a new output-service list: the
// old list stays whole and nothing is queued; the next run writes it all.
TEST_F(SchedulerCiclo, KilledInTheMiddleOfAnOutputServiceList) {
  const time_t t = local(2024, 1, 8, 8, 30);
  modulo(7, 30);
  confTipo(3, 30, 1, {});
  config_.exec("INSERT INTO ServiciosSalidaConf (SID, LCN, fk_identificadorOSID, fk_idConfTipo) VALUES "
               "(101, 1, 11, 3), (102, 2, 12, 3)");
  tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, Status) VALUES (1, 1, 1), (2, 2, 1)");
  // The second insert fails, and the pause after it is where the process dies.
  tralun_.exec("CREATE TRIGGER sin_102 BEFORE INSERT ON ServiciosSalida WHEN NEW.SID = 102 "
               "BEGIN SELECT RAISE(FAIL, 'no'); END");
  const int s = schedule(3, 7, 5, t, 0, 1, 0, "1");
  ::fflush(nullptr);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    sys::ClockHooks muere;
    muere.sleep = [](uint64_t) { ::kill(::getpid(), SIGKILL); };
    sys::setClockHooks(muere);
    norva::tScheduler propio(tralun_.path(), config_.path());
    propio.initDb();
    propio.procesaMinuto(t);
    ::_exit(0);
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  ASSERT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL);

  norva::tScheduler despues(tralun_.path(), config_.path());
  ASSERT_TRUE(despues.initDb());
  EXPECT_EQ(filas(tralun_, "SELECT SID FROM ServiciosSalida ORDER BY SID"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(cambios().empty());
  tralun_.exec("DROP TRIGGER sin_102");
  EXPECT_TRUE(norva::procesaSchedule(despues.bases(), *fila(s)));
  EXPECT_EQ(filas(tralun_, "SELECT SID FROM ServiciosSalida ORDER BY SID"), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(cambios(), (std::vector<std::string>{"CHANNEL_MAPPING|7|1"}));
}

}  // namespace
