// Bus statistics: period values, the bad-period rule and the statistics file
// with its lock.
#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/time.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "log_capture.h"
#include "sys/clock.h"
#include "temp_root.h"
#include "tralun/estadisticas_tralun.h"

using namespace norva_modules;

TEST(EstadisticasBus, FailurePercentageAndBadPeriods) {
  struct {
    const char* nombre;
    tTotalesBus previos, actuales;
    uint32_t envios, fallidos, porcentaje;
    bool malo;
  } casos[] = {
      {"no send in the period", {100, 10, 0}, {100, 10, 0}, 0, 0, 0, false},
      {"exactly 25 %", {0, 0, 0}, {100, 25, 0}, 100, 25, 25, false},
      {"26 %", {0, 0, 0}, {100, 26, 0}, 100, 26, 26, true},
      {"25.9 % rounds down", {1000, 0, 0}, {2000, 259, 0}, 1000, 259, 25, false},
      {"only the period counts", {1000, 900, 0}, {1100, 910, 0}, 100, 10, 10, false},
      {"all failed", {7, 3, 0}, {11, 7, 0}, 4, 4, 100, true},
      {"totals wrapped around 2^32", {0xFFFFFFF0u, 0xFFFFFFF0u, 0}, {0x10, 0x00, 0}, 0x20, 0x10, 50, true},
      {"large period without overflow", {0, 0, 0}, {100000000u, 50000000u, 0}, 100000000u, 50000000u, 50, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    tPeriodoBus p = calculaPeriodo(c.actuales, c.previos);
    EXPECT_EQ(p.periodo.envios, c.envios);
    EXPECT_EQ(p.periodo.fallidos, c.fallidos);
    EXPECT_EQ(p.porcentajeFallos, c.porcentaje);
    EXPECT_EQ(p.malo, c.malo);
    EXPECT_EQ(p.totales.envios, c.actuales.envios);
  }
  tPeriodoBus a = calculaPeriodo({10, 0, 7}, {5, 0, 4});
  EXPECT_EQ(a.periodo.autodir, 3u);
  EXPECT_EQ(a.totales.autodir, 7u);
}

// The period is counted on the monotonic clock from the last recorded one;
// the first is due whatever the reading (it may start at 0), and the system
// clock plays no part (set back, it would stop the statistics).
TEST(EstadisticasBus, PeriodRunsOnTheMonotonicClock) {
  uint64_t monotono = 0, fraccion = 0;
  time_t pared = 1700000000;
  sys::ClockHooks h;
  h.monotonic = [&] { return monotono * 1000000u + fraccion; };
  h.timeOfDay = [&] {
    struct timeval t {};
    t.tv_sec = pared;
    return t;
  };
  sys::setClockHooks(h);
  tInstante ultimo;
  EXPECT_TRUE(periodoCumplido(ultimo, 60)) << "first period at once, at reading 0";
  ultimo.marca();
  pared -= 3600;
  monotono = 59;
  EXPECT_FALSE(periodoCumplido(ultimo, 60));
  monotono = 60;
  EXPECT_TRUE(periodoCumplido(ultimo, 60)) << "a clock set back an hour does not hold it";
  ultimo.marca();
  pared += 86400;
  monotono = 61;
  EXPECT_FALSE(periodoCumplido(ultimo, 60)) << "nor does one set forward make it due";
  EXPECT_TRUE(periodoCumplido(ultimo, 0));
  // The period is the time between the two moments, not the difference of
  // their whole-second readings: 59.1 s is not yet a minute, so a row
  // written each period is never less than a period after the one before.
  fraccion = 900000;
  ultimo.marca();
  monotono = 121;
  fraccion = 0;
  EXPECT_FALSE(periodoCumplido(ultimo, 60));
  fraccion = 900000;
  EXPECT_TRUE(periodoCumplido(ultimo, 60));
  sys::clearClockHooks();
}

TEST(EstadisticasBus, FileLineHasFiveTabSeparatedFields) {
  tPeriodoBus p = calculaPeriodo({4000000000u, 12, 3}, {3999999000u, 2, 0});
  EXPECT_EQ(lineaFicheroEstadisticas(1700000000, p), "1700000000\t4000000000\t12\t1000\t10\n");
}

TEST(EstadisticasFichero, AppendsUnderTheLockAndRemovesIt) {
  testsupport::TempRoot root;
  const std::string f = root.path("/tmp/stats.txt");
  testsupport::LogCapture log;
  EXPECT_TRUE(anyadeAFicheroEstadisticas(f, "1\t2\t3\t4\t5\n"));
  EXPECT_TRUE(anyadeAFicheroEstadisticas(f, "6\t7\t8\t9\t10\n"));
  EXPECT_EQ(testsupport::readFile(f), "1\t2\t3\t4\t5\n6\t7\t8\t9\t10\n");
  EXPECT_NE(::access((f + ".lck").c_str(), F_OK), 0);
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(EstadisticasFichero, LockFileIsCreatedWithMode0644) {
  testsupport::TempRoot root;
  const std::string lck = rutaBloqueo(root.path("/tmp/stats.txt"));
  EXPECT_EQ(lck, root.dir() + "/tmp/stats.txt.lck");
  mode_t antes = ::umask(0);
  int fd = -1;
  ASSERT_EQ(tomaBloqueo(lck, fd), tBloqueo::tomado);
  ::umask(antes);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  int otro = -1;
  EXPECT_EQ(tomaBloqueo(lck, otro), tBloqueo::ocupado);
  sueltaBloqueo(lck, fd);
  EXPECT_NE(::access(lck.c_str(), F_OK), 0);
}

// A lock in use (just created, its writer still to record itself) stops
// the output of every period while it stands.
TEST(EstadisticasFichero, ALockInUseStopsFileOutputEveryPeriod) {
  testsupport::TempRoot root;
  const std::string f = root.path("/tmp/stats.txt");
  testsupport::writeFile(f + ".lck", "");
  testsupport::LogCapture log;
  EXPECT_FALSE(anyadeAFicheroEstadisticas(f, "x\n"));
  EXPECT_FALSE(anyadeAFicheroEstadisticas(f, "y\n"));
  EXPECT_EQ(log.count("grabaEstadisticasEnviosTralun: The " + f + ".lck file is blocked"), 2u) << log.dump();
  EXPECT_EQ(log.lines()[0].first, LOG_WARNING);
  EXPECT_NE(::access(f.c_str(), F_OK), 0);  // never written
  EXPECT_EQ(::access((f + ".lck").c_str(), F_OK), 0);  // somebody else's lock is left alone
}

TEST(EstadisticasFichero, FailuresToLockOrOpenAreLoggedAndReleaseTheLock) {
  testsupport::TempRoot root;
  {
    // No folder for the lock file.
    const std::string f = root.dir() + "/missing/stats.txt";
    testsupport::LogCapture log;
    EXPECT_FALSE(anyadeAFicheroEstadisticas(f, "x\n"));
    EXPECT_TRUE(log.has("grabaEstadisticasEnviosTralun: Warning, impossible to block the " + f + ".lck file"))
        << log.dump();
  }
  {
    // The statistics "file" is a folder: it cannot be opened for appending.
    const std::string f = root.dir() + "/tmp/dir";
    testsupport::makeDirs(f);
    testsupport::LogCapture log;
    EXPECT_FALSE(anyadeAFicheroEstadisticas(f, "x\n"));
    EXPECT_TRUE(log.has("grabaEstadisticasEnviosTralun: Error opening " + f)) << log.dump();
    EXPECT_EQ(log.lines()[0].first, LOG_ERR);
    EXPECT_NE(::access((f + ".lck").c_str(), F_OK), 0);
  }
}

// The lock records its owner; a lock whose owner is gone, or an empty lock
// left long ago, is taken over, while the lock of a live process is not.
TEST(EstadisticasFichero, ALockLeftByAProcessThatIsGoneIsTakenOver) {
  testsupport::TempRoot root;
  const std::string f = root.path("/tmp/stats.txt");
  const std::string lck = f + ".lck";
  {
    int fd = -1;
    ASSERT_EQ(tomaBloqueo(lck, fd), tBloqueo::tomado);
    EXPECT_EQ(testsupport::readFile(lck), std::to_string(::getpid()) + "\n");
    sueltaBloqueo(lck, fd);
  }
  const pid_t muerto = ::fork();
  if (muerto == 0) ::_exit(0);
  ::waitpid(muerto, nullptr, 0);
  struct Case {
    const char* what;
    std::string contenido;
    time_t edad;  // seconds since the lock was last written
    bool tomado;
  } cases[] = {
      {"owner gone", std::to_string(muerto) + "\n", 0, true},
      {"owner alive", std::to_string(::getpid()) + "\n", 3600, false},
      {"empty, two minutes old", "", 120, true},
      {"empty, just written", "", 0, false},
      {"not a process id", "garbage", 3600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(f.c_str());
    testsupport::writeFile(lck, c.contenido);
    const time_t t = ::time(nullptr) - c.edad;
    const struct timeval tiempos[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(lck.c_str(), tiempos), 0);
    testsupport::LogCapture log;
    EXPECT_EQ(anyadeAFicheroEstadisticas(f, "x\n"), c.tomado) << log.dump();
    EXPECT_EQ(::access(f.c_str(), F_OK) == 0, c.tomado);
    EXPECT_EQ(::access(lck.c_str(), F_OK) == 0, !c.tomado);
    ::unlink(lck.c_str());
  }
}

// A FIFO planted at the lock path or at the statistics file's own path (its
// folder may be shared) blocks nothing: the lock counts as somebody else's,
// the file cannot be opened, and the period's output is skipped. The write
// is made in a child; should it block, opening the FIFO's other end frees it.
TEST(EstadisticasFichero, AFifoAtTheLockOrTheFileDoesNotBlock) {
  for (const char* donde : {".lck", ""}) {
    SCOPED_TRACE(donde);
    testsupport::TempRoot root;
    const std::string f = root.path("/tmp/stats.txt");
    const std::string fifo = f + donde;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) ::_exit(anyadeAFicheroEstadisticas(f, "x\n") ? 1 : 0);
    int estado = 0;
    bool acabado = false;
    for (int i = 0; i < 200 && !acabado; ++i) {  // up to 10 s: a blocked open never ends by itself
      acabado = ::waitpid(hijo, &estado, WNOHANG) == hijo;
      if (!acabado) ::usleep(50 * 1000);
    }
    if (!acabado) {
      const int otroExtremo = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (otroExtremo >= 0) ::close(otroExtremo);
      ::waitpid(hijo, &estado, 0);
    }
    EXPECT_TRUE(acabado) << "blocked opening the FIFO at " << fifo;
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    // A lock taken is released; a FIFO at the lock path is left alone.
    EXPECT_EQ(::access((f + ".lck").c_str(), F_OK) == 0, *donde != '\0');
  }
}

// The operator's statistics file may be a link (put on another disk): the
// line is appended to its target, which a dangling link creates.
TEST(EstadisticasFichero, ALinkAtThePathIsFollowed) {
  testsupport::TempRoot root;
  const std::string f = root.path("/tmp/stats.txt");
  const std::string existente = root.path("/data/stats-a.txt");
  testsupport::writeFile(existente, "earlier\n");
  const std::string nuevo = root.path("/data/stats-b.txt");
  for (const std::string& destino : {existente, nuevo}) {
    SCOPED_TRACE(destino);
    ::unlink(f.c_str());
    ASSERT_EQ(::symlink(destino.c_str(), f.c_str()), 0);
    testsupport::LogCapture log;
    EXPECT_TRUE(anyadeAFicheroEstadisticas(f, "x\n")) << log.dump();
    EXPECT_NE(::access((f + ".lck").c_str(), F_OK), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(f.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(testsupport::readFile(existente), "earlier\nx\n");
  EXPECT_EQ(testsupport::readFile(nuevo), "x\n");
}
