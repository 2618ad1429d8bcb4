// Extreme values in the settings and variables the pay-per-view pass reads
// as numbers: no undefined arithmetic, '' / 'abc' / NULL read 0, a value
// outside the board's 32-bit long reads its fallback and is logged once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base_ppv.h"
#include "listas_hex.h"
#include "log_capture.h"
#include "ppv/ciclo.h"
#include "quiet_stdout.h"
#include "sys/setting_number.h"

using namespace norva;
using namespace ppvtest;

namespace {

const long kInicioDelPartido = 1711915200;  // 2024-03-31 20:00 UTC
const char* const kVideo = "7 RVZ_M_SINT=02002B044B0001/0";

class ExtremosPPV : public BasePPV {
 protected:
  ExtremosPPV() { sys::forgetSettingNotices(); }
  bool pasa(tServicioPagoPPV& s) {
    bool r = false;
    testsupport::quietStdout([&] { r = s.pasada(); });
    return r;
  }
  // Module 7 reports a list whose event 0 starts at kInicioDelPartido and has
  // the permit for it.
  void modulo7() {
    modulo(7, "XEV-K602");
    conf("ppv_d+", "7/3");
    variable(7, "PID_PPV_D+", "3");
    variable(7, "V_INFO_PPV_D+", "5");
    variable(7, "INFO_PPV_D+",
             hex(lista(5, {{{0x00, 0x2A, 0x04, 0x4B, 0x00, 0x01}}, {{0x00, 0x2B, 0x04, 0x4B, 0x00, 0x01}}},
                       {{1, 0, fecha(2024, 3, 31, 20, 0), fecha(2024, 3, 31, 21, 45)}},
                       {{{0x41, 0x06}, {0x35, 0xEB}, "FUTBOL"}})));
    variable(7, "PERM_PPV_D+", hex(permisos({{0x41, 0x06, 0x35, 0xEB}})));
  }
  bool enCola(const std::string& orden) {
    const auto c = cola();
    return std::find(c.begin(), c.end(), orden) != c.end();
  }
};

// The lead time is subtracted from the start times: '-99999999999999999999'
// overflowed that. The default lead (no row, or a value out of range) is
// 900 s: a minute beyond it the event is not in force yet, a minute within
// it it is (each pass waits a second per module, so the instants are
// minutes apart from the edge, not seconds).
TEST_F(ExtremosPPV, LeadTimeMissingOrOutOfRangeReadsTheDefault) {
  const char* const kSinFila = "(no row)";
  struct Caso {
    const char* texto;  // nullptr: NULL
    bool fuera, antes, enVigor;  // in force at 960 s and at 840 s before the start
  } casos[] = {{"99999999999999999999", true, false, true},
               {"-99999999999999999999", true, false, true},
               {kSinFila, false, false, true},
               {"", false, false, false},
               {"abc", false, false, false},
               {nullptr, false, false, false},
               {"2147483648", true, false, true},
               {"-2147483649", true, false, true},
               {"2147483647", false, true, true},
               {"-2147483648", false, false, false},
               {"300", false, false, false},
               {"1000", false, true, true},
               {"600", false, false, false},
               {"900", false, false, true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto ? c.texto : "NULL");
    config_.exec("DELETE FROM configuracion");
    tralun_.exec("DELETE FROM variableModulo");
    tralun_.exec("DELETE FROM variableModuloModif");
    tralun_.exec("DELETE FROM modulo");
    modulo7();
    if (c.texto != kSinFila)
      config_.exec(std::string("INSERT INTO configuracion (nombre, valor) VALUES ('ppv_d+_preview', ") +
                   (c.texto ? "'" + std::string(c.texto) + "'" : std::string("NULL")) + ")");
    reloj_.set(kInicioDelPartido - 960);
    sys::forgetSettingNotices();
    testsupport::LogCapture log;
    tServicioPagoPPV servicio(e_);
    ASSERT_TRUE(pasa(servicio));
    ASSERT_TRUE(pasa(servicio));
    EXPECT_EQ(enCola(kVideo), c.antes) << "960 s before: " << ::testing::PrintToString(cola());
    reloj_.set(kInicioDelPartido - 840);
    ASSERT_TRUE(pasa(servicio));
    EXPECT_EQ(enCola(kVideo), c.enVigor) << "840 s before: " << ::testing::PrintToString(cola());
    EXPECT_EQ(log.count("Value out of range for ppv_d+_preview"), c.fuera ? 1u : 0u) << log.dump();
  }
}

// Addresses and identifiers of the configuration and the module variables.
TEST_F(ExtremosPPV, IdentifiersAndAddressesOutOfRangeReadZeroOrLeaveTheRowOut) {
  struct Caso {
    const char* conf;      // the ppv_d+ row of module 7
    const char* variable;  // its PID_PPV_D+
    const char* orden;     // the first order queued
    const char* aviso;     // the log line expected once, or nullptr
  } casos[] = {
      {"7/99999999999999999999", "5", "7 PID_PPV_D+=0/0", "Value out of range in ppv_d+: '99999999999999999999'"},
      {"7/-99999999999999999999", "5", "7 PID_PPV_D+=0/0", "Value out of range in ppv_d+: '-99999999999999999999'"},
      {"7/2147483648", "5", "7 PID_PPV_D+=0/0", "Value out of range in ppv_d+: '2147483648'"},
      {"7/abc", "5", "7 PID_PPV_D+=0/0", nullptr},
      {"7/3", "99999999999999999999", "7 PID_PPV_D+=3/0", "Value out of range in PID_PPV_D+: '99999999999999999999'"},
      {"7/3", "-2147483649", "7 PID_PPV_D+=3/0", "Value out of range in PID_PPV_D+: '-2147483649'"},
      {"7/3", "abc", "7 PID_PPV_D+=3/0", nullptr},
      {"7/3", "", "7 PID_PPV_D+=3/0", nullptr},
      // The row of an address beyond 32 bits is left out: module 7 is not
      // configured, and its identifier 5 is set back to 0.
      {"99999999999999999999/3", "5", "7 PID_PPV_D+=0/0",
       "Value out of range in ppv_d+ address: '99999999999999999999', ignored"},
      {"4294967303/3", "5", "7 PID_PPV_D+=0/0", "Value out of range in ppv_d+ address: '4294967303', ignored"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.conf) + " " + c.variable);
    config_.exec("DELETE FROM configuracion");
    tralun_.exec("DELETE FROM variableModulo");
    tralun_.exec("DELETE FROM variableModuloModif");
    tralun_.exec("DELETE FROM modulo");
    modulo(7, "XEV-K602");
    conf("ppv_d+", c.conf);
    variable(7, "PID_PPV_D+", c.variable);
    sys::forgetSettingNotices();
    testsupport::LogCapture log;
    tServicioPagoPPV servicio(e_);
    ASSERT_TRUE(pasa(servicio));
    ASSERT_FALSE(cola().empty());
    EXPECT_EQ(cola()[0], c.orden) << ::testing::PrintToString(cola());
    ASSERT_TRUE(pasa(servicio));
    if (c.aviso) {
      EXPECT_EQ(log.count(c.aviso), 1u) << log.dump();
    } else {
      EXPECT_EQ(log.count("Value out of range"), 0u) << log.dump();
    }
  }
}

}  // namespace
