// The hard reset of a modem that stops answering while in service: the
// queries reset it after every second unanswered try in a row, and the
// cycle's check resets it first when more than three commands in a row went
// unanswered. Each reset shows as its log lines and the reset's own "AT".
#include <gtest/gtest.h>
#include <syslog.h>

#include <functional>
#include <string>
#include <vector>

#include "banco_modem.h"

namespace {

using cwtest::BancoModem;

constexpr const char* kMensaje = "Maximun number of errors sending message to the modem. Resetting..";
constexpr const char* kMensajeFabricante =
    "Maximun number of errors sending manufacturer message to the modem. Resetting..";
constexpr const char* kInicioReset = "resetHard: Reset hard modem";

class ResetModem : public BancoModem {
 protected:
  // The log lines of the resets, in order: the query's error line (at error
  // level) and the reset's own first line.
  std::vector<std::string> lineasDeReset(const std::string& lineaConsulta) {
    std::vector<std::string> r;
    for (const auto& [prio, linea] : log_.lines()) {
      if (linea == lineaConsulta) r.push_back(prio == LOG_ERR ? "error" : "wrong level " + std::to_string(prio));
      if (linea == kInicioReset) r.push_back("reset");
    }
    return r;
  }
  static std::vector<std::string> resets(int n) {
    std::vector<std::string> r;
    for (int i = 0; i < n; ++i) {
      r.push_back("error");
      r.push_back("reset");
    }
    return r;
  }
  void silencia(const std::string& comando, int veces) {
    gsmmodem::Faults f;
    f.mute = comando;
    f.muteTimes = veces;
    modem_.setFaults(f);
  }
};

struct CasoConsulta {
  const char* nombre;
  const char* comando;
  std::string linea;  // function name and reset message
  std::function<void(norva::tModemGsm&)> consulta;
};

// The four queries, each with its command left unanswered 1, 2, 3, 4, 5
// times and always: a reset after the 2nd and the 4th unanswered try (the
// count starts again after a reset), never after an odd one alone; ten tries
// at most, the first answered one ending them.
TEST_F(ResetModem, QueriesResetAfterEverySecondUnansweredTry) {
  const std::vector<CasoConsulta> consultas = {
      {"manufacturer", "AT+CGMI", std::string("obtenManufacturer: ") + kMensajeFabricante,
       [](norva::tModemGsm& g) { g.obtenManufacturer(); }},
      {"signal", "AT+CSQ", std::string("obtenNivelSenyal: ") + kMensaje,
       [](norva::tModemGsm& g) { g.obtenNivelSenyal(); }},
      {"temperature", "AT*E2OTR?", std::string("obtenTemperatura: ") + kMensaje,
       [](norva::tModemGsm& g) { g.obtenTemperatura(); }},
      {"registration", "AT+CREG?", std::string("obtenRegistroRed: ") + kMensaje,
       [](norva::tModemGsm& g) {
         g.pinOk = true;
         g.obtenRegistroRed();
       }},
  };
  struct Veces {
    int sinRespuesta;  // -1: never answered
    size_t envios;
    int resets;
  };
  const std::vector<Veces> veces = {{1, 2, 0}, {2, 3, 1}, {3, 4, 1}, {4, 5, 2}, {5, 6, 2}, {-1, 10, 5}};
  ASSERT_TRUE(abre());
  for (const CasoConsulta& c : consultas) {
    for (const Veces& v : veces) {
      SCOPED_TRACE(std::string(c.nombre) + ", unanswered " + std::to_string(v.sinRespuesta));
      log_.clear();
      const size_t antes = comandos(c.comando).size();
      silencia(c.comando, v.sinRespuesta);
      c.consulta(gsm_);
      modem_.setFaults({});
      EXPECT_EQ(comandos(c.comando).size() - antes, v.envios);
      EXPECT_EQ(lineasDeReset(c.linea), resets(v.resets)) << log_.dump();
    }
  }
}

// The PIN query of the check: six tries, a reset after every second
// unanswered one (the reset's own query never resets); one try and no
// reset without the flag.
TEST_F(ResetModem, PinQueryResetsAfterEverySecondUnansweredTry) {
  ASSERT_TRUE(abre());
  const std::string linea = std::string("sendPin: ") + kMensaje;
  silencia("AT+CPIN?", -1);
  gsm_.sendPin(true);
  EXPECT_EQ(lineasDeReset(linea), resets(3)) << log_.dump();
  EXPECT_EQ(comandos("AT+CPIN?").size(), 6u + 3u) << "six tries and the PIN query of each reset";
  EXPECT_FALSE(gsm_.pinOk);

  log_.clear();
  gsm_.sendPin(false);
  EXPECT_EQ(comandos("AT+CPIN?").size(), 10u);
  EXPECT_TRUE(lineasDeReset(linea).empty());

  log_.clear();
  silencia("AT+CPIN?", 3);
  gsm_.sendPin(true);
  EXPECT_EQ(lineasDeReset(linea), resets(1)) << "two unanswered, a reset (its query the third), then an answer";
  EXPECT_TRUE(gsm_.pinOk);
}

// Commands left unanswered before a check: the check begins with a reset
// when more than three went unanswered in a row; an answered command starts
// the count again.
TEST_F(ResetModem, CheckResetsAfterMoreThanThreeUnansweredCommands) {
  struct Caso {
    const char* nombre;
    std::vector<bool> contestados;  // commands before the check, in order
    bool reset;
  };
  const std::vector<Caso> casos = {
      {"three unanswered", {false, false, false}, false},
      {"four unanswered", {false, false, false, false}, true},
      {"five unanswered", {false, false, false, false, false}, true},
      {"three, one answered, three", {false, false, false, true, false, false, false}, false},
      {"four, then one answered", {false, false, false, false, true}, false},
  };
  ASSERT_TRUE(abre());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string respuesta;
    for (bool contestado : c.contestados) {
      silencia("AT+CSQ", contestado ? 0 : 1);
      EXPECT_EQ(gsm_.enviaComandoAT("AT+CSQ", respuesta, norva::kTamRespuesta, 3, true, true), contestado);
    }
    modem_.setFaults({});
    log_.clear();
    const size_t antes = modem_.commands().size();
    gsm_.doCheck();
    const std::vector<std::string> todos = modem_.commands();
    ASSERT_GT(todos.size(), antes);
    EXPECT_EQ(todos[antes], c.reset ? "AT" : "AT+CGMI") << "the first command of the check";
    EXPECT_EQ(log_.count(kInicioReset), c.reset ? 1u : 0u) << log_.dump();
    EXPECT_EQ(log_.has("resetHard: End Reset hard modem"), c.reset);
    EXPECT_TRUE(gsm_.preparado);
    EXPECT_EQ(gsm_.erroresComando, 0);
  }
}

}  // namespace
