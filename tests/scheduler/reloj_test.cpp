// The board's clock from the reference module, through a stand-in of
// "/bin/date", and once against the real one without the right to set the
// clock.
#include "scheduler/reloj.h"

#include <gtest/gtest.h>

#include <fstream>

#include "banco.h"
#include "standin/recording_standin.h"
#include "sys/paths.h"

namespace {

using schedtest::local;

// Adds helpers over the Banco databases. referencia sets the configuracion key idtralun_reloj, or
// removes it when given null. moduloReloj replaces a module's row with a clock reading hora taken
// at the moment lectura. paso runs one pass of the clock setting.
class SchedulerReloj : public schedtest::Banco {
 protected:
  void referencia(const char* id) {
    config_.exec("DELETE FROM configuracion");
    if (id != nullptr) config_.exec(std::string("INSERT INTO configuracion (nombre, valor) VALUES ('idtralun_reloj', '") + id + "')");
  }
  void moduloReloj(int id, long hora, long lectura) {
    tralun_.exec("DELETE FROM modulo WHERE idTralun = " + std::to_string(id));
    tralun_.exec("INSERT INTO modulo (idModulo, idTralun, horaModulo, horaLecturaHoraModulo) VALUES (" +
                 std::to_string(id) + ", " + std::to_string(id) + ", " + std::to_string(hora) + ", " +
                 std::to_string(lectura) + ")");
  }
  void paso() { reloj_unidad_.configuraHoraUnidadControl(bases()); }
  norva::tRelojUnidad reloj_unidad_;
};

TEST_F(SchedulerReloj, ArgumentIsLocalFieldsWithoutSeparators) {
  // Month, day, hour, minute and year of the local time, without separators and without the
  // seconds.
  EXPECT_EQ(norva::argumentoDate(local(2024, 3, 5, 7, 9, 59)), "030507092024");
  EXPECT_EQ(norva::argumentoDate(local(2031, 12, 31, 23, 59)), "123123592031");
}

TEST_F(SchedulerReloj, SetsTheClockOncePerReferenceModule) {
  testsupport::RecordingStandin date(root_, "/bin/date");
  reloj_.set(local(2024, 7, 1, 10, 0, 30));
  referencia("5");
  // The module read 5000 at 4000, so it runs 1000 s ahead. The board's 10:00:30 becomes 10:17:10,
  // which is written as "070110172024".
  moduloReloj(5, 5000, 4000);  // the module's clock 1000 s ahead
  paso();
  EXPECT_EQ(date.runs(), (std::vector<std::string>{"-u 070110172024"}));
  EXPECT_EQ(reloj_unidad_.referencia(), 5);
  EXPECT_TRUE(log_.has("configuraHoraUnidadControl: Change hour to: 7-1-2024 10:17")) << log_.dump();

  // Once a module has set the clock, its later readings do not run date again.
  moduloReloj(5, 9000, 4000);  // a later reading changes nothing
  paso();
  EXPECT_EQ(date.runs().size(), 1u);

  // Another module behind the board's clock sets it back.
  referencia("6");
  // 4000 - 14800 is -10800 s, three hours behind, so 10:00:30 becomes 07:00:30.
  moduloReloj(6, 4000, 4000 + 3 * 3600);
  paso();
  EXPECT_EQ(date.runs().back(), "-u 070107002024");

  // Removing the key forgets the module; restoring it sets the clock again.
  referencia(nullptr);
  // Without the key the remembered module is reset to 0. That is why restoring the same id makes
  // the third run below.
  paso();
  EXPECT_EQ(reloj_unidad_.referencia(), 0);
  EXPECT_TRUE(log_.has("configuraHoraUnidadControl: Unable to find configuration \"idtralun_reloj\""));
  referencia("6");
  paso();
  EXPECT_EQ(date.runs().size(), 3u);
}

TEST_F(SchedulerReloj, NothingWithoutAReading) {
  testsupport::RecordingStandin date(root_, "/bin/date");
  struct {
    const char* referencia;
    long hora, lectura;
    const char* linea;
  } casos[] = {
      {"0", 5000, 4000, nullptr},
      {"8", 5000, 4000, "configuraHoraUnidadControl: Unable to find clock reference module, idTralunReloj: 8"},
      {"5", 0, 4000, "configuraHoraUnidadControl: Clock reference module hour = 0, idTralunReloj: 5"},
      {"5", 5000, 0, "configuraHoraUnidadControl: Clock reference module hour = 0, idTralunReloj: 5"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.referencia);
    log_.clear();
    referencia(c.referencia);
    moduloReloj(5, c.hora, c.lectura);
    // Module 0 gets the same reading, so even reference "0", which finds such a row, must set
    // nothing.
    moduloReloj(0, c.hora, c.lectura);
    paso();
    EXPECT_EQ(reloj_unidad_.referencia(), 0);
    if (c.linea != nullptr) {
      EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
    }
  }
  EXPECT_TRUE(date.runs().empty());
}

TEST_F(SchedulerReloj, FailedCommandIsTriedAgain) {
  testsupport::RecordingStandin date(root_, "/bin/date", 1);
  reloj_.set(local(2024, 7, 1, 10, 0, 30));
  referencia("5");
  // Equal hora and lectura give no offset, so the argument is the board's own minute.
  moduloReloj(5, 5000, 5000);
  paso();
  EXPECT_TRUE(log_.has("configuraHoraUnidadControl: Error running /bin/date -u 070110002024"));
  // A failed command leaves no module remembered, so the next pass tries again.
  EXPECT_EQ(reloj_unidad_.referencia(), 0);
  date.setExitStatus(0);
  paso();
  EXPECT_EQ(date.runs().size(), 2u);
  EXPECT_EQ(reloj_unidad_.referencia(), 5);
}

// CAP_SYS_TIME in the effective set of this process.
bool puedeCambiarHora() {
  // CapEff is the hexadecimal mask of effective capabilities, and bit 25 is CAP_SYS_TIME. With no
  // such line the function answers true, so the test is skipped.
  std::ifstream in("/proc/self/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("CapEff:", 0) == 0) return (std::stoull(l.substr(7), nullptr, 16) >> 25) & 1u;
  return true;
}

TEST_F(SchedulerReloj, RealDateWithoutTheRightFails) {
  if (puedeCambiarHora()) GTEST_SKIP() << "the process may set the clock: run under make test";
  const std::string raiz = sys::root();
  // An empty root makes the program run the real /bin/date.
  sys::setRoot("");  // the real /bin/date
  referencia("5");
  moduloReloj(5, 5000, 5000);
  const time_t antes = ::time(nullptr);
  // The board's clock is the real time, so a command that did succeed would barely move the system
  // clock.
  reloj_.set(antes);
  paso();
  // The root is restored before any check, so a failing check cannot leave it changed.
  sys::setRoot(raiz);
  EXPECT_EQ(reloj_unidad_.referencia(), 0);
  EXPECT_TRUE(log_.contains("Error running /bin/date -u ")) << log_.dump();
  // The system clock moved by less than 5 s, so date changed nothing.
  EXPECT_LT(std::labs(long(::time(nullptr) - antes)), 5);
}

}  // namespace
