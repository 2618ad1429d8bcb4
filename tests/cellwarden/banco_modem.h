// The GSM modem controller in process against the simulated modem: a test
// root with the modem's line as "/dev/modemgsm" and the pin registers as a
// sparse "/dev/mem", the two databases, and a fake clock that lets the modem
// answer before every wait of the driver looks at the line.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cellwarden/ciclo.h"
#include "cellwarden/modem_gsm.h"
#include "db/errores.h"
#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "gsmmodem/sim_modem.h"
#include "log_capture.h"
#include "pinbank/pinbank.h"
#include "temp_root.h"

namespace cwtest {

class BancoModem : public ::testing::Test {
 protected:
  BancoModem() {
    // The daemon's table operations log to syslog.
    norvadb::setErrorStyle(norvadb::ErrorStyle::Syslog);
    modem_.setClock([this] { return reloj_.micros(); });
    reloj_.driveInputWaits([this] { asienta(); });
    reloj_.onSleep([this] { asienta(); });
    // In process no call is ever handed over: the hand-over would make the
    // test's own process the PPP daemon, or end it with status 0 as if it
    // had passed. Reaching it fails the test instead.
    gsm_.antesDePPP = [] { throw std::runtime_error("the modem's line handed over to the PPP daemon"); };
  }
  void SetUp() override {
    ASSERT_EQ(::symlink(modem_.slavePath().c_str(), root_.path("/dev/modemgsm").c_str()), 0);
    const int fd = ::open(root_.path("/dev/mem").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(AT91_SYS) + off_t(MAP_SIZE)), 0);
    ::close(fd);
    ASSERT_EQ(init_arm9_hard_pin(&pines_), 0);
    mem_ = ::open(root_.path("/dev/mem").c_str(), O_RDWR);
    c_.db = status_.handle();
    c_.dbWeb = config_.handle();
    c_.modem = &gsm_;
  }
  void TearDown() override {
    if (gsm_.fd >= 0) ::close(gsm_.fd);
    if (mem_ >= 0) ::close(mem_);
    finish_arm9_hard_pin(&pines_);
  }

  // The modem answers, and whatever the test hooked to the clock happens.
  void asienta() {
    modem_.settle();
    if (alAsentar_) alAsentar_();
  }
  bool abre(bool reset = false) { return gsm_.abreModem(&pines_, "/dev/modemgsm", config_.handle(), reset); }

  uint32_t registro(unsigned long offset) {
    uint32_t v = 0;
    EXPECT_EQ(::pread(mem_, &v, 4, off_t(AT91_SYS + offset)), 4);
    return v;
  }
  void ponRegistro(unsigned long offset, uint32_t v) {
    EXPECT_EQ(::pwrite(mem_, &v, 4, off_t(AT91_SYS + offset)), 4);
  }

  int orden(const std::string& telefono, const std::string& texto, const char* estado = "0",
            const char* intentos = "0") {
    status_.exec("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                 "numIntentosRealizados) VALUES ('" + telefono + "', '" + texto + "', 1700000000, 0, " + estado +
                 ", " + intentos + ")");
    return int(sqlite3_last_insert_rowid(status_.raw()));
  }
  // estado|numIntentosRealizados of an order.
  std::string estadoOrden(int id) {
    auto filas = status_.query("SELECT estado, numIntentosRealizados FROM ordenSms WHERE idOrdenSms = " +
                               std::to_string(id));
    return filas.empty() ? "gone" : filas[0][0].value_or("NULL") + "|" + filas[0][1].value_or("NULL");
  }
  // Commands the modem received, starting with `prefijo`.
  std::vector<std::string> comandos(const std::string& prefijo) {
    std::vector<std::string> r;
    for (const std::string& c : modem_.commands())
      if (c.compare(0, prefijo.size(), prefijo) == 0) r.push_back(c);
    return r;
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_;
  testsupport::LogCapture log_;
  gsmmodem::SimModem modem_;
  testsupport::TestDb status_{testsupport::Schema::Status, root_.path("/db/status.db")};
  testsupport::TestDb config_{testsupport::Schema::Config, root_.path("/db/config.db")};
  tArm9Hard pines_{-1, nullptr};
  int mem_ = -1;
  norva::tModemGsm gsm_;
  norva::tCellwarden c_;
  std::function<void()> alAsentar_;
};

}  // namespace cwtest
