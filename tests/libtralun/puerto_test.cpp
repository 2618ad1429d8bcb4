// Serial configuration of the bus port, byte reads with their timeout and
// whole-buffer writes.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bus_fixture.h"
#include "fake_clock.h"
#include "sys/clock.h"

namespace {

using bustest::esperaBytes;
using bustest::milisDesde;

// Each test gets a fresh rack and opens its slave path read/write with O_NOCTTY, so the line
// cannot become the process's controlling terminal; the library is then handed that descriptor
// through puerto_.fd.
class Puerto : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::resetLibrary();
    puerto_.fd = ::open(rack_.slavePath().c_str(), O_RDWR | O_NOCTTY);
    // A failed open stops the test here, before any library call receives the descriptor.
    ASSERT_GE(puerto_.fd, 0);
  }
  void TearDown() override { ::close(puerto_.fd); }

  // AbrirPuerto_tralun reports its progress on stdout, so the captured text is returned and tests
  // can compare the exact lines, "\r\n" endings included.
  std::string abre(unsigned int baudios) {
    testing::internal::CaptureStdout();
    AbrirPuerto_tralun(&puerto_, baudios);
    return testing::internal::GetCapturedStdout();
  }

  rack::SimRack rack_;
  tPuertoTralun puerto_;
};

// Only 19200, 38400 and 9600 keep their own speed; 4800, 0 and 57600 all fall back to B9600. Each
// case also checks raw 8N1 mode: receiver on, modem lines ignored, no parity, one stop bit, no
// hardware flow, IGNPAR alone on input, no output processing, and no canonical mode, echo or
// signals.
TEST_F(Puerto, SettingsSeenFromTheOtherSide) {
  const struct {
    unsigned int baudios;
    speed_t velocidad;
  } casos[] = {{19200, B19200}, {38400, B38400}, {9600, B9600}, {4800, B9600}, {0, B9600}, {57600, B9600}};
  for (const auto& c : casos) {
    // The line is put at B1200 before each open, so a speed left by the previous case cannot make
    // the check pass.
    rack_.setLineSpeed(B1200);
    EXPECT_EQ(abre(c.baudios), "Abriendo puerto TRALUN\r\n");
    const struct termios t = rack_.lineTermios();
    EXPECT_EQ(cfgetospeed(&t), c.velocidad) << c.baudios;
    EXPECT_EQ(cfgetispeed(&t), c.velocidad) << c.baudios;
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // With VMIN and VTIME both 0 a read returns at once with whatever is there, so any timeout has
    // to come from the library's own waits.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    CerrarPuerto_tralun(&puerto_);
  }
}

// Close puts back the settings found at open, here B2400 rather than the B38400 that open set, and
// returns 0.
TEST_F(Puerto, CloseRestoresTheSettingsFoundAndKeepsTheDescriptor) {
  rack_.setLineSpeed(B2400);
  const struct termios antes = rack_.lineTermios();
  abre(38400);
  ASSERT_EQ(rack_.lineSpeed(), speed_t(B38400));
  EXPECT_EQ(CerrarPuerto_tralun(&puerto_), 0);
  const struct termios despues = rack_.lineTermios();
  EXPECT_EQ(cfgetospeed(&despues), speed_t(B2400));
  EXPECT_EQ(despues.c_lflag, antes.c_lflag);
  EXPECT_EQ(despues.c_iflag, antes.c_iflag);
  EXPECT_EQ(despues.c_oflag, antes.c_oflag);
  // F_GETFD fails with -1 only on a descriptor that is not open, so this shows close leaves
  // puerto_.fd open for TearDown.
  EXPECT_NE(::fcntl(puerto_.fd, F_GETFD), -1) << "the caller closes the descriptor";
}

// A direccion of 7 is rewritten to 1, and open prints a second line saying so.
TEST_F(Puerto, SideAboveOneBecomesLeft) {
  puerto_.direccion = 7;
  EXPECT_EQ(abre(19200), "Abriendo puerto TRALUN\r\nAsignado direccion IZQDA a TRALUN\r\n");
  EXPECT_EQ(puerto_.direccion, 1u);
  CerrarPuerto_tralun(&puerto_);
}

// The timeout is waited in whole steps of 10 ms: 0 and 9 ms give no wait (9 / 10 = 0 steps), 25 ms
// waits 20 ms (two steps), 100 and 250 ms wait in full.
TEST_F(Puerto, ReadWaitsInTenMillisecondSteps) {
  abre(19200);
  const struct {
    int timeout;
    double minimo;
  } casos[] = {{0, 0}, {9, 0}, {25, 20}, {100, 100}, {250, 250}};
  for (const auto& c : casos) {
    unsigned char b = 0x33;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, c.timeout), 0);
    const double ms = milisDesde(t0);
    // One millisecond of slack covers the granularity of the clock reading.
    EXPECT_GE(ms, c.minimo - 1) << c.timeout;
    // Bounded, so a wait that never ends fails; loose, for loaded machines.
    EXPECT_LT(ms, c.minimo + 1500) << c.timeout;
    // When no byte comes the call returns 0 and leaves the output byte as it was.
    EXPECT_EQ(b, 0x33) << "no byte, nothing written";
  }
  CerrarPuerto_tralun(&puerto_);
}

// The byte arrives 60 ms into a 2000 ms timeout; the read must return it well before 1000 ms, so
// the wait ends on input and not at the end of the timeout.
TEST_F(Puerto, ByteArrivingDuringTheWaitIsTakenAtOnce) {
  abre(19200);
  std::thread envia([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    rack_.sendRaw({0x5A});
  });
  unsigned char b = 0;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, 2000), 1);
  EXPECT_LT(milisDesde(t0), 1000);
  EXPECT_EQ(b, 0x5A);
  // The sender uses rack_, so it is joined before the fixture is torn down.
  envia.join();
  CerrarPuerto_tralun(&puerto_);
}

// 512 bytes fill the receive index range exactly once. The counts seen match (write − read) mod
// 512: after the first read, (0 − 1 + 512) mod 512 = 511, and after all 512 reads both indexes are
// at 0 again.
TEST_F(Puerto, ReadIndexWrapsAfter512Bytes) {
  abre(19200);
  std::vector<uint8_t> bytes(512);
  // The values are i * 7 mod 256, so neighbouring bytes always differ and a skipped or repeated
  // byte shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  rack_.sendRaw(bytes);
  unsigned char b = 0;
  ASSERT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, 500), 1);
  EXPECT_EQ(b, bytes[0]);
  EXPECT_EQ(hay_bytes_tralun(unsigned(puerto_.fd)), 511);  // write index 0, read index 1
  for (size_t i = 1; i < bytes.size(); ++i) {
    ASSERT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, 500), 1) << i;
    ASSERT_EQ(b, bytes[i]) << i;
  }
  EXPECT_EQ(hay_bytes_tralun(unsigned(puerto_.fd)), 0) << "read index back at 0";
  rack_.sendRaw({1, 2, 3});
  ASSERT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, 500), 1);
  // A reset made after a partial read of three bytes also brings the count back to 0.
  reset_puerto_tralun(unsigned(puerto_.fd));
  EXPECT_EQ(hay_bytes_tralun(unsigned(puerto_.fd)), 0);
  CerrarPuerto_tralun(&puerto_);
}

TEST_F(Puerto, ResetDiscardsPendingInput) {
  abre(19200);
  rack_.sendRaw({1, 2, 3});
  // The bytes are confirmed pending first; otherwise the test would pass even if the reset did
  // nothing.
  ASSERT_TRUE(esperaBytes(puerto_.fd, 3)) << "the bytes are pending before the reset";
  reset_puerto_tralun(unsigned(puerto_.fd));
  int hay = -1;
  // FIONREAD reads the kernel's input count, so this checks that the reset also flushed the
  // descriptor and not only the library's indexes.
  ASSERT_EQ(::ioctl(puerto_.fd, FIONREAD, &hay), 0);
  EXPECT_EQ(hay, 0);
  unsigned char b = 0;
  EXPECT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, 0), 0);
  EXPECT_EQ(hay_bytes_tralun(unsigned(puerto_.fd)), 0);
  CerrarPuerto_tralun(&puerto_);
}

// With a fake clock driving the line, a byte timeout and the pause after an
// answer cost no real time: the clock moves on by the nominal waits.
TEST_F(Puerto, FakeClockRunsTheByteTimeoutWithoutWaiting) {
  abre(19200);
  testsupport::FakeClock reloj;
  // From here on, input waits go to the fake clock, which records each one and moves its time on
  // by the asked length instead of blocking.
  reloj.driveInputWaits();
  const uint64_t antes = reloj.micros();
  unsigned char b = 0x33;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, 5000), 0);
  EXPECT_LT(milisDesde(t0), 1000.0) << "no real wait for a 5 s timeout";
  EXPECT_EQ(reloj.inputWaits(), std::vector<uint64_t>{5000000u}) << "the 500 steps waited as one wait";
  EXPECT_EQ(reloj.micros() - antes, 5000000u);
  EXPECT_EQ(b, 0x33);
  // No sleeps are recorded, so the whole timeout went through the one input wait.
  EXPECT_TRUE(reloj.sleeps().empty());

  rack_.sendRaw({0x5A});  // a byte on the line is taken without a wait
  // The byte is confirmed on the line before the read, so it is taken without any wait and the
  // fake time stays where it was.
  ASSERT_TRUE(esperaBytes(puerto_.fd, 1));
  EXPECT_EQ(leer_byte_tralun(unsigned(puerto_.fd), &b, 5000), 1);
  EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(reloj.micros() - antes, 5000000u);
  CerrarPuerto_tralun(&puerto_);
}

// A wake-up without input 10 ms into a byte timeout of 100 ms waits on for
// the 90 ms left, counted on the monotonic clock: the wall clock set forward a
// day or back an hour meanwhile neither ends the timeout there nor gives it
// its whole length again.
TEST(LecturaByte, ASteppedWallClockNeitherCutsNorStretchesTheTimeout) {
  for (int64_t paso : {int64_t(86400), int64_t(-3600)}) {
    SCOPED_TRACE(paso > 0 ? "wall clock set forward a day" : "wall clock set back an hour");
    testsupport::FakeClock reloj;
    int p[2];
    // Nothing is ever written to the pipe, so the read end never has data and every wait ends
    // without a byte.
    ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
    std::vector<uint64_t> esperas;
    sys::LineHooks l;
    // The first wait sleeps 10 ms, steps the wall clock and claims input that is not there; every
    // later wait sleeps the time it is asked for and reports nothing.
    l.waitInput = [&](int, uint64_t us) -> short {
      esperas.push_back(us);
      if (esperas.size() == 1) {
        sys::sleepMicros(10000);
        reloj.stepWall(paso);
        return POLLIN;  // woken, and nothing to read
      }
      sys::sleepMicros(us);
      return 0;
    };
    sys::setLineHooks(l);
    reset_puerto_tralun(unsigned(p[0]));
    unsigned char b = 0;
    EXPECT_EQ(leer_byte_tralun(unsigned(p[0]), &b, 100), 0);
    // The second wait asks 100000 − 10000 = 90000 µs, so the time left was taken from the
    // monotonic clock and not from the stepped wall clock.
    EXPECT_EQ(esperas, (std::vector<uint64_t>{100000u, 90000u}));
    ::close(p[0]);
    ::close(p[1]);
  }
}

// A 4096-byte non-blocking pipe makes the writes short while a reader thread drains it; the empty
// stderr shows that the short writes raised no error, and equal buffers show that no byte was lost
// or repeated.
TEST(EnviarBuffer, WritesEverythingThroughShortWrites) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::fcntl(p[1], F_SETPIPE_SZ, 4096);
  ::fcntl(p[1], F_SETFL, O_NONBLOCK);  // every full pipe gives a short write
  std::vector<unsigned char> enviado(200000);
  for (size_t i = 0; i < enviado.size(); ++i) enviado[i] = uint8_t(i * 13 + 1);
  std::vector<unsigned char> recibido;
  std::thread lector([&] {
    unsigned char buf[1000];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) recibido.insert(recibido.end(), buf, buf + n);
  });
  testing::internal::CaptureStderr();
  enviar_buffer_tralun(unsigned(p[1]), enviado.data(), unsigned(enviado.size()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::close(p[1]);
  // Closing the write end makes the reader's read return 0, which ends its loop, so the join
  // cannot hang.
  lector.join();
  ::close(p[0]);
  EXPECT_EQ(recibido, enviado);
}

TEST(EnviarBuffer, FailingDescriptorIsReported) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);  // nobody reads: the write fails
  // SIGPIPE is ignored so that writing to a pipe with no reader returns EPIPE instead of ending
  // the process; the previous handler is put back afterwards.
  struct sigaction ignora = {}, antes = {};
  ignora.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignora, &antes);
  unsigned char bytes[3] = {1, 2, 3};
  testing::internal::CaptureStderr();
  enviar_buffer_tralun(unsigned(p[1]), bytes, 3);
  // 9999 is not an open descriptor, so this write fails with EBADF.
  enviar_buffer_tralun(9999, bytes, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  ::sigaction(SIGPIPE, &antes, nullptr);
  ::close(p[1]);
  // Each failure is reported as the fixed prefix followed by the strerror text of the error.
  EXPECT_NE(err.find("[ERROR]enviar_buffer_tralun: Error escribiendo en el puerto: Broken pipe"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[ERROR]enviar_buffer_tralun: Error escribiendo en el puerto: Bad file descriptor"),
            std::string::npos)
      << err;
}

}  // namespace
