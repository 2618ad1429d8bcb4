// The service state machine: SOFT and HARD errors, attempts, unknown
// results, recoveries and flapping, seen through the calls it makes.
#include "vigil/servicio.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "checker_falso.h"
#include "log_capture.h"

namespace {

using namespace norva;
using vigiltest::Guion;
using vigiltest::Resultado;

// Records the calls as letters: s soft error, h hard error, e soft
// recovery, r hard recovery.
class Receptor : public tReceptorServicio {
 public:
  // Any type other than STATE_HARD is recorded as 's', so the letter string shows only the
  // soft/hard split and not the exact tipo value.
  void registraAlarma(tTipoEstado tipo, const char* nombre, const char* valor, const char*) override {
    llamadas += tipo == STATE_HARD ? 'h' : 's';
    ultimoNombre = nombre;
    ultimoValor = valor;
  }
  void eliminaAlarma(const char* nombre) override {
    llamadas += 'e';
    ultimoNombre = nombre;
  }
  void hardRecovery(const char* nombre, const char* valor, const char*) override {
    llamadas += 'r';
    ultimoNombre = nombre;
    ultimoValor = valor;
  }
  std::string llamadas;
  std::string ultimoNombre, ultimoValor;
};

// Maps each letter to a scripted result; any letter other than C, W or U becomes CHECK_OK. The
// value text is "v" plus the letter and the SNMP text is "snmp" plus the letter, so "C" gives
// {CHECK_CRITICAL, "vC", "snmpC"}.
std::vector<Resultado> codigos(const std::string& s) {
  // C critical, W warning, U unknown, O ok
  std::vector<Resultado> r;
  for (char c : s) {
    int codigo = c == 'C' ? CHECK_CRITICAL : c == 'W' ? CHECK_WARNING : c == 'U' ? CHECK_UNKNOWN : CHECK_OK;
    r.push_back({codigo, std::string("v") + c, std::string("snmp") + c});
  }
  return r;
}

struct CasoServicio {
  const char* nombre;
  std::string resultados;
  // Copied into the script's inmediato; the cases with 1 expect the first critical to go HARD at
  // once.
  int inmediato;
  std::string llamadas;  // expected calls, in order
  int tipoFinal;
  // Expected attempt() after the last result, e.g. 2 after eleven criticals plus one refresh.
  unsigned attemptFinal;
  size_t lineasHard;     // "service x: HARD error" lines
};

// Each case builds a fresh service with 10 as its attempt limit. Ten criticals therefore stay
// SOFT, and the eleventh turns HARD, restarting attempt at 1.
TEST(Servicio, ResultSequences) {
  const std::string c10(10, 'C'), u9(9, 'U'), w10(10, 'W');
  const CasoServicio casos[] = {
      {"first result OK is a soft recovery", "O", 0, "e", STATE_SOFT, 0, 0},
      {"two OK in a row call nothing more", "OO", 0, "e", STATE_SOFT, 0, 0},
      {"ten criticals stay soft", c10, 0, "ssssssssss", STATE_SOFT, 10, 0},
      {"the eleventh turns hard, later ones refresh it", c10 + "CC", 0, "sssssssssshh", STATE_HARD, 2, 1},
      {"hard then OK recovers once", c10 + "COO", 0, "ssssssssssh" "r", STATE_SOFT, 0, 1},
      {"soft error then OK", "CCO", 0, "sse", STATE_SOFT, 0, 0},
      {"immediate checker: first critical is hard", "C", 1, "h", STATE_HARD, 1, 1},
      {"immediate checker: a warning stays soft", "WC", 1, "sh", STATE_HARD, 1, 1},
      {"warnings alone stay soft", std::string(30, 'W'), 0, std::string(30, 's'), STATE_SOFT, 30, 0},
      {"a warning while hard is a hard refresh", c10 + "CW", 0, "sssssssssshh", STATE_HARD, 2, 1},
      {"ten warnings then a critical: hard at once", w10 + "C", 0, "ssssssssssh", STATE_HARD, 1, 1},
      {"nine unknowns change nothing", u9, 0, "", STATE_SOFT, 0, 0},
      {"the tenth unknown counts as a failure", u9 + "U", 0, "s", STATE_SOFT, 1, 0},
      {"another result restarts the unknown count", "UUUUUO" + u9, 0, "e", STATE_SOFT, 0, 0},
      {"the tenth unknown while hard refreshes it", c10 + "C" + u9 + "U", 0, "sssssssssshh", STATE_HARD, 2, 1},
  };
  for (const CasoServicio& c : casos) {
    SCOPED_TRACE(c.nombre);
    testsupport::LogCapture log;
    auto guion = std::make_shared<Guion>();
    guion->resultados = codigos(c.resultados);
    guion->inmediato = c.inmediato;
    vigiltest::CheckerGuionizado checker(guion);
    Receptor receptor;
    tServicio servicio(&receptor, "temperatura", &checker, 10, 10.0, 20.0, true);
    // doCheck is expected to return 1 after every result, whether it is OK, soft, hard or unknown.
    for (size_t i = 0; i < c.resultados.size(); ++i) EXPECT_EQ(servicio.doCheck(), 1);
    EXPECT_EQ(receptor.llamadas, c.llamadas);
    EXPECT_EQ(servicio.stateKind(), c.tipoFinal);
    EXPECT_EQ(servicio.attempt(), c.attemptFinal);
    // HARD refreshes add an 'h' call but no new log line: "the eleventh turns hard" expects "hh"
    // at the end but only one "HARD error" line.
    EXPECT_EQ(log.count("doCheck: service temperatura: HARD error"), c.lineasHard) << log.dump();
    // Each 's' call is expected to match exactly one "SOFT error" log line, so the log and the
    // receptor must agree on soft errors.
    EXPECT_EQ(log.count("SOFT error"), size_t(std::count(c.llamadas.begin(), c.llamadas.end(), 's')));
  }
}

TEST(Servicio, PassesNameAndCurrentTexts) {
  auto guion = std::make_shared<Guion>();
  // Each entry is {code, value text, SNMP text}; the receptor is expected to receive the value
  // text ("47 grados"), not the SNMP text ("47").
  guion->resultados = {{CHECK_CRITICAL, "47 grados", "47"}, {CHECK_OK, "20 grados", "20"}};
  guion->inmediato = 1;
  vigiltest::CheckerGuionizado checker(guion);
  Receptor receptor;
  tServicio servicio(&receptor, "temperatura", &checker, 10, 10.0, 20.0, true);
  servicio.doCheck();
  EXPECT_EQ(receptor.ultimoNombre, "temperatura");
  EXPECT_EQ(receptor.ultimoValor, "47 grados");
  servicio.doCheck();
  // The OK after an immediate HARD error gives a hard recovery 'r' carrying the new value text,
  // not a soft recovery 'e'.
  EXPECT_EQ(receptor.llamadas, "hr");
  EXPECT_EQ(receptor.ultimoValor, "20 grados");
}

TEST(Servicio, NullCheckerDoesNothing) {
  Receptor receptor;
  // With no checker, doCheck still returns 1, makes no receptor call, and leaves state() at
  // CHECK_NONE.
  tServicio servicio(&receptor, "cam", nullptr, 10, 10.0, 20.0, true);
  EXPECT_EQ(servicio.doCheck(), 1);
  EXPECT_EQ(receptor.llamadas, "");
  EXPECT_EQ(servicio.state(), CHECK_NONE);
}

// With maxAttempts 0 every critical turns HARD at once and is recorded, so
// alternating results add one change per step to the newest pairs.
TEST(Servicio, FlapPercentagesAndThresholds) {
  testsupport::LogCapture log;
  auto guion = std::make_shared<Guion>();
  guion->resultados = codigos("COCOCOOOOOOOOOOOOOOOOOOOO");
  vigiltest::CheckerGuionizado checker(guion);
  Receptor receptor;
  // The 0 here is the attempt limit the comment above relies on. The test checks flapping against
  // 20.0 when it starts and against 10.0 when it stops.
  tServicio servicio(&receptor, "ber", &checker, 0, 10.0, 20.0, true);
  // Expected percentage after each of the first four results, C, O, C, O. By the fourth it has
  // passed 20, so flapping is on.
  const double esperado[] = {6.25, 12.368, 18.355, 24.21};
  for (double e : esperado) {
    servicio.doCheck();
    EXPECT_NEAR(servicio.flapPercent(), e, 0.01);
  }
  EXPECT_TRUE(servicio.flapping);
  EXPECT_TRUE(log.has("checkForServiceFlapping: service started flapping")) << log.dump();
  // Steady OK results push the changes out: flapping stops only at 10 % or less.
  bool parado = false;
  // At most 21 further OK results are run, and the loop stops at the first check where flapping
  // drops. Every check before that must still read above 10.
  for (int i = 0; i < 21 && !parado; ++i) {
    servicio.doCheck();
    if (!servicio.flapping) {
      parado = true;
      EXPECT_LE(servicio.flapPercent(), 10.0);
    } else {
      EXPECT_GT(servicio.flapPercent(), 10.0);
    }
  }
  EXPECT_TRUE(parado);
  EXPECT_TRUE(log.has("checkForServiceFlapping: service stopped flapping"));
}

TEST(Servicio, FlapDetectionOffKeepsFlagDown) {
  auto guion = std::make_shared<Guion>();
  guion->resultados = codigos("COCOCOCO");
  vigiltest::CheckerGuionizado checker(guion);
  Receptor receptor;
  // The last argument turns flap detection off, while the percentage is still computed.
  tServicio servicio(&receptor, "ber", &checker, 0, 10.0, 20.0, false);
  for (int i = 0; i < 8; ++i) servicio.doCheck();
  // With detection off, the percentage is still expected to pass 20 while flapping stays false.
  EXPECT_GT(servicio.flapPercent(), 20.0);
  EXPECT_FALSE(servicio.flapping);
}

TEST(Servicio, SoftFailuresAreNotRecorded) {
  auto guion = std::make_shared<Guion>();
  guion->resultados = codigos("CWCWCWCWO");
  vigiltest::CheckerGuionizado checker(guion);
  Receptor receptor;
  // With an attempt limit of 10, these nine results never reach HARD. The percentage staying 0.0
  // shows that the soft errors and the soft recovery add no change.
  tServicio servicio(&receptor, "ber", &checker, 10, 10.0, 20.0, true);
  for (int i = 0; i < 9; ++i) servicio.doCheck();
  EXPECT_EQ(servicio.flapPercent(), 0.0);
  EXPECT_FALSE(servicio.flapping);
}

TEST(HexToBytes, Conversions) {
  unsigned char out[8] = {0};
  // Returns the number of bytes written: four digits give two bytes.
  EXPECT_EQ(hexToBytes("0A1F", out, 4), 2);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0x1F);
  // Lowercase digits are expected not to give their hex value.
  EXPECT_EQ(hexToBytes("0a", out, 2), 1);
  EXPECT_NE(out[0], 0x0A);
  out[0] = 0;
  EXPECT_EQ(hexToBytes("", out, 0), 0);
  EXPECT_EQ(out[0], 1);
  // An odd length takes the terminating NUL as the last low digit.
  EXPECT_EQ(hexToBytes("ABC", out, 3), 2);
  EXPECT_EQ(out[0], 0xAB);
  // 'C' gives 67 - 55 = 12 for the high nibble, and the NUL gives 0 - 55 for the low one: 192 - 55
  // = 137.
  EXPECT_EQ(out[1], static_cast<unsigned char>((12 * 16 + ('\0' - 55)) % 256));
}

}  // namespace
