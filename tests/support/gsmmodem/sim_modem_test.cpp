// The simulated modem wired to the board's reset line: a low pulse on PIO B
// pin 10 power-cycles it, whatever it was doing, and each pulse counts once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "gsmmodem/sim_modem.h"
#include "temp_root.h"

namespace {

// The register page of the memory device and PIO B's output registers.
constexpr off_t kPagina = off_t(0xFFFFF000UL);
constexpr off_t kSodr = kPagina + 0x600 + 0x30;
constexpr off_t kCodr = kPagina + 0x600 + 0x34;
constexpr uint32_t kPinReset = uint32_t(1) << 10;

class ResetDelModem : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string mem = root_.path("/dev/mem");
    mem_ = ::open(mem.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(mem_, 0);
    ASSERT_EQ(::ftruncate(mem_, kPagina + 4096), 0);
    modem_.watchResetPin(mem);
    linea_ = ::open(modem_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(linea_, 0);
  }
  void TearDown() override {
    if (linea_ >= 0) ::close(linea_);
    if (mem_ >= 0) ::close(mem_);
  }

  // Writes to the modem's line and lets it take every byte (no thread runs:
  // the wait reads the line).
  void escribe(const std::string& bytes) {
    ASSERT_EQ(::write(linea_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ASSERT_TRUE(modem_.flush(10));
  }
  // What the modem answered until `esperado` arrived (up to 10 s).
  std::string leeHasta(const std::string& esperado) {
    std::string r;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.find(esperado) == std::string::npos && std::chrono::steady_clock::now() < limite) {
      modem_.settle();
      struct pollfd p = {linea_, POLLIN, 0};
      ::poll(&p, 1, 50);
      char b[256];
      const ssize_t n = ::read(linea_, b, sizeof b);
      if (n > 0) r.append(b, size_t(n));
    }
    return r;
  }
  // Drops what the modem answered so far.
  void vacia() {
    char b[256];
    while (::read(linea_, b, sizeof b) > 0) {
    }
  }
  void registro(off_t donde, uint32_t v) { ASSERT_EQ(::pwrite(mem_, &v, 4, donde), 4); }
  uint32_t registro(off_t donde) {
    uint32_t v = 0;
    EXPECT_EQ(::pread(mem_, &v, 4, donde), 4);
    return v;
  }

  testsupport::TempRoot root_;
  gsmmodem::SimModem modem_;
  int mem_ = -1;
  int linea_ = -1;
};

// Whatever the modem was in (a connected data call, an open message entry,
// half a command line), a pulse brings it back to command mode: the bytes
// written after the pulse are a command of their own again.
TEST_F(ResetDelModem, APulseEndsTheCallTheEntryAndTheHalfLine) {
  struct Caso {
    const char* nombre;
    std::function<void()> prepara;
    std::function<bool()> antes;  // the state the pulse must end
  };
  const Caso casos[] = {
      {"data call",
       [&] {
         modem_.call();
         EXPECT_NE(leeHasta("RING"), "");
         escribe("ATA\r");
         EXPECT_NE(leeHasta("CONNECT").find("CONNECT"), std::string::npos);
         escribe("AT\r");  // call data, not a command
       },
       [&] { return modem_.connected(); }},
      {"message entry",
       [&] {
         escribe("AT+CMGF=1\r");
         escribe("AT+CMGS=\"+34600111222\"\r");
         EXPECT_NE(leeHasta("> ").find("> "), std::string::npos);
         escribe("half a text");
       },
       [&] { return modem_.textEntry(); }},
      {"half a command line", [&] { escribe("AT+CG"); }, [] { return true; }},
  };
  int resets = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.prepara();
    ASSERT_TRUE(c.antes());
    vacia();
    const size_t comandos = modem_.commands().size();

    registro(kCodr, kPinReset);
    escribe("AT\r");
    EXPECT_EQ(modem_.resets(), ++resets);
    EXPECT_FALSE(modem_.connected());
    EXPECT_FALSE(modem_.textEntry());
    EXPECT_TRUE(modem_.messages().empty());
    const std::string r = leeHasta("OK\r\n");
    EXPECT_EQ(r, "\r\nOK\r\n");
    ASSERT_EQ(modem_.commands().size(), comandos + 1);
    EXPECT_EQ(modem_.commands().back(), "AT");
    EXPECT_EQ(registro(kCodr) & kPinReset, 0u) << "the pulse taken";
  }
}

// Each pulse counts once: a call placed after a reset stays connected while
// no pulse follows; the pin going high (the end of the pulse) and another
// pin's low level power-cycle nothing.
TEST_F(ResetDelModem, OnlyANewPulseResets) {
  registro(kCodr, kPinReset);
  escribe("AT\r");
  EXPECT_EQ(modem_.resets(), 1);
  modem_.call();
  leeHasta("RING");
  escribe("ATA\r");
  leeHasta("CONNECT");
  ASSERT_TRUE(modem_.connected());

  registro(kSodr, kPinReset);
  registro(kCodr, kPinReset >> 1);
  for (int i = 0; i < 3; ++i) escribe("~~");
  EXPECT_TRUE(modem_.connected());
  EXPECT_EQ(modem_.resets(), 1);
  EXPECT_EQ(modem_.dataReceived(), "~~~~~~");
  EXPECT_EQ(registro(kCodr), kPinReset >> 1) << "another pin's bit left as written";

  registro(kCodr, kPinReset | (kPinReset >> 1));
  escribe("AT\r");
  EXPECT_FALSE(modem_.connected());
  EXPECT_EQ(modem_.resets(), 2);
  EXPECT_EQ(registro(kCodr), kPinReset >> 1);
}

// Run as its own thread, the modem sees a pulse with nothing written after
// it: a call that nobody hangs up ends with the reset alone.
TEST_F(ResetDelModem, APulseIsSeenWithoutTraffic) {
  modem_.start();
  modem_.call();
  leeHasta("RING");
  escribe("ATA\r");
  leeHasta("CONNECT");
  ASSERT_TRUE(modem_.connected());
  registro(kCodr, kPinReset);
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (modem_.connected() && std::chrono::steady_clock::now() < limite) {
    struct pollfd p = {-1, 0, 0};
    ::poll(&p, 0, 10);
  }
  EXPECT_FALSE(modem_.connected());
  EXPECT_EQ(modem_.resets(), 1);
  modem_.stop();
}

}  // namespace
