// The driver, the SMS orders and the status rows against the simulated
// modem: PIN, registration and signal into paramStatus, the text-mode
// set-up, orders sent, retried and failed with the hard reset, and the
// faults of the modem and of the status database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "banco_modem.h"
#include "cellwarden/estado_modem.h"
#include "cellwarden/sms.h"
#include "db/sqlite2_native.h"

namespace {

using cwtest::BancoModem;

class Modem : public BancoModem {
 protected:
  std::vector<std::string> estado() {
    std::vector<std::string> r;
    for (const auto& f : status_.query("SELECT nombre, valor FROM paramStatus ORDER BY idParamStatus"))
      r.push_back(f[0].value_or("NULL") + "=" + f[1].value_or("NULL"));
    return r;
  }
};

// A SIM that asks for its PIN: the PIN from the configuration, registration
// and signal; the six status rows of the first pass, and one more
// "gsm_rssi" row with the others updated in the second. The text-mode
// set-up follows the accepted PIN once per check, never per order.
TEST_F(Modem, PinRegistrationAndSignalGiveTheSixStatusRows) {
  modem_.setPin("4321");
  modem_.setSignal("21,3");
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('gsm_pin', '4321')");
  ASSERT_TRUE(abre());
  norva::pasada(c_);
  EXPECT_FALSE(modem_.locked());
  EXPECT_EQ(comandos("AT+CPIN=\""), (std::vector<std::string>{"AT+CPIN=\"4321\""}));
  EXPECT_TRUE(gsm_.preparado);
  EXPECT_EQ(estado(), (std::vector<std::string>{"gsm_pin_ok=1", "gsm_registro_red=1", "gsm_temperatura_en_rango=0",
                                                "gsm_temperatura=0", "gsm_rssi= 21", "gsm_ber=3"}));
  EXPECT_EQ(comandos("AT+CMGF"), (std::vector<std::string>{"AT+CMGF=1"}));
  EXPECT_EQ(comandos("AT+CSDH"), (std::vector<std::string>{"AT+CSDH=1"}));
  EXPECT_EQ(comandos("AT+CSMP"), (std::vector<std::string>{"AT+CSMP=17,167,0,0"}));

  orden("+34600111222", "one");
  orden("600333444", "two");
  reloj_.advance(10);
  modem_.setRegistration("0,5");
  norva::pasada(c_);
  EXPECT_EQ(estado(), (std::vector<std::string>{"gsm_pin_ok=1", "gsm_registro_red=5", "gsm_temperatura_en_rango=0",
                                                "gsm_temperatura=0", "gsm_rssi= 21", "gsm_ber=3", "gsm_rssi= 21"}));
  EXPECT_FALSE(gsm_.preparado) << "roaming is not ready";
  EXPECT_TRUE(comandos("AT+CMGS").empty()) << "no order is touched while the modem is not ready";
  EXPECT_EQ(comandos("AT+CMGF").size(), 2u);
  auto tiempos = status_.query("SELECT DISTINCT time FROM paramStatus WHERE nombre != 'gsm_rssi'");
  EXPECT_EQ(tiempos.size(), 1u) << "the one-row names carry the second pass's time";
}

// Orders go out as AT+CMGS with the quoted number and the text, each ends
// estado 1 after the modem's OK; after a "SIEMENS" answer the number goes
// without quotes.
TEST_F(Modem, OrdersAreSentAndMarkedSent) {
  ASSERT_TRUE(abre());
  const int a = orden("+34600111222", "ERROR. nivelsalida: (1) 5");
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(a), "1|1");
  EXPECT_EQ(comandos("AT+CMGS="), (std::vector<std::string>{"AT+CMGS=\"+34600111222\""}));
  ASSERT_EQ(modem_.messages().size(), 1u);
  EXPECT_EQ(modem_.messages()[0].number, "+34600111222");
  EXPECT_EQ(modem_.messages()[0].text, "ERROR. nivelsalida: (1) 5");

  modem_.setManufacturer("SIEMENS");
  const int b = orden("600333444", "second");
  norva::pasada(c_);
  EXPECT_EQ(gsm_.fabricante, 1);
  EXPECT_EQ(estadoOrden(b), "1|1");
  EXPECT_EQ(comandos("AT+CMGS=").back(), "AT+CMGS=600333444");
  EXPECT_EQ(modem_.messages().size(), 2u) << "a sent order is not sent again";
}

// Three failed sends end the order at estado 2 and hard-reset the modem: a
// pulse on PIO B pin 10 (high, low, 2 s, high), then AT and the echo-off
// command. Each attempt is counted and stamped.
TEST_F(Modem, ThirdFailureMarksFailedAndResetsTheModem) {
  modem_.setManufacturer("SIEMENS");
  ASSERT_TRUE(abre());
  gsmmodem::Faults f;
  f.noPrompt = true;
  modem_.setFaults(f);
  const int id = orden("+34600111222", "never");
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "0|1");
  reloj_.advance(100);
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "0|2");
  EXPECT_TRUE(comandos("ATE").empty());

  // The pulse as the register page sees it at each sleep of the reset.
  struct Paso {
    uint64_t us;
    uint32_t sodr, codr;
  };
  std::vector<Paso> pasos;
  reloj_.onSleep([&] {
    asienta();
    pasos.push_back({reloj_.sleeps().back(), registro(PIOB_OFFSET + PIO_SODR), registro(PIOB_OFFSET + PIO_CODR)});
    ponRegistro(PIOB_OFFSET + PIO_SODR, 0);
    ponRegistro(PIOB_OFFSET + PIO_CODR, 0);
  });
  reloj_.advance(100);
  const size_t antes = modem_.commands().size();
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "2|3");
  EXPECT_GT(std::stol(status_.query("SELECT timeModificacion FROM ordenSms")[0][0].value_or("0")), 1700000200);
  const uint32_t pin10 = 1u << 10;
  ASSERT_GE(pasos.size(), 4u);
  EXPECT_EQ(pasos[0].us, 2000000u);
  EXPECT_EQ(pasos[0].sodr, pin10);
  EXPECT_EQ(pasos[0].codr, pin10);
  EXPECT_EQ(pasos[1].us, 3000000u);
  EXPECT_EQ(pasos[1].sodr, pin10);
  EXPECT_EQ(pasos[1].codr, 0u);
  // Pin 11 low at once: no second look, 3 s and 5 s to the AT commands.
  EXPECT_EQ(pasos[2].us, 3000000u);
  EXPECT_EQ(pasos[3].us, 5000000u);
  EXPECT_EQ(registro(PIOB_OFFSET + PIO_OER), pin10);
  EXPECT_EQ(registro(PIOB_OFFSET + PIO_PER), pin10);
  // The free pins are released in their order (the page keeps each
  // register's last store): pin 25 last, none in multi-driver mode.
  EXPECT_EQ(registro(PIOB_OFFSET + PIO_ODR), 1u << 25);
  EXPECT_EQ(registro(PIOB_OFFSET + PIO_MDER), 0u);
  const std::vector<std::string> todos = modem_.commands();
  const std::vector<std::string> despues(todos.begin() + long(antes), todos.end());
  const auto at = std::find(despues.begin(), despues.end(), "AT");
  ASSERT_NE(at, despues.end());
  ASSERT_NE(at + 1, despues.end());
  EXPECT_EQ(*(at + 1), "ATE0");
  EXPECT_EQ(gsm_.intentosPin, 0);
}

// The modem takes the text and then stops answering: the order is not
// marked sent without its OK, and goes out again once the modem answers.
TEST_F(Modem, ModemSilentMidSendLosesNothing) {
  ASSERT_TRUE(abre());
  const int id = orden("+34600111222", "mid-send");
  gsmmodem::Faults f;
  f.silentAfterText = true;
  modem_.setFaults(f);
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "0|1");
  ASSERT_EQ(modem_.messages().size(), 1u);
  EXPECT_FALSE(modem_.messages()[0].confirmed);
  // Silent altogether for a whole pass: nothing is sent, nothing marked.
  f = {};
  f.silence = true;
  modem_.setFaults(f);
  reloj_.advance(100);
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "0|1");
  EXPECT_FALSE(gsm_.preparado);
  modem_.setFaults({});
  reloj_.advance(100);
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "1|2");
  ASSERT_EQ(modem_.messages().size(), 2u);
  EXPECT_TRUE(modem_.messages()[1].confirmed);
}

// Another program holds the status database for 5 s, from the start of a
// pass or from the moment the modem took the text: the order is sent once
// and marked sent, and no status name gets a second row.
TEST_F(Modem, StatusDatabaseLockedForFiveSeconds) {
  ASSERT_TRUE(abre());
  norva::pasada(c_);  // the one-row names exist
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    SCOPED_TRACE(vuelta == 0 ? "locked at the start of the pass" : "locked when the order's outcome is written");
    const int id = orden("+34600111222", "locked " + std::to_string(vuelta));
    reloj_.advance(100);
    bool bloqueada = false;
    time_t hasta = 0;
    auto bloquea = [&] {
      status_.lock();
      bloqueada = true;
      hasta = reloj_.now() + 5;
    };
    alAsentar_ = [&] {
      if (bloqueada && reloj_.now() >= hasta) {
        status_.unlock();
        bloqueada = false;
      }
    };
    if (vuelta == 0) {
      bloquea();
    } else {
      // Locked once the modem has taken the text.
      const size_t antes = modem_.messages().size();
      auto previo = alAsentar_;
      alAsentar_ = [&, previo, antes] {
        if (!bloqueada && hasta == 0 && modem_.messages().size() > antes) bloquea();
        previo();
      };
    }
    for (int i = 0; i < 3 && estadoOrden(id) != "1|1" && estadoOrden(id) != "1|2"; ++i) {
      norva::pasada(c_);
      reloj_.advance(100);
    }
    alAsentar_ = nullptr;
    if (bloqueada) status_.unlock();
    EXPECT_NE(hasta, 0) << "the database was held";
    EXPECT_EQ(estadoOrden(id), "1|1");
    int enviados = 0;
    for (const auto& m : modem_.messages()) enviados += m.text == "locked " + std::to_string(vuelta);
    EXPECT_EQ(enviados, 1) << "the outcome outlasts the lock: no second send";
    if (vuelta == 1) {
      EXPECT_TRUE(log_.contains("Error updating register data in table ordenSms . Attempt: 2"));
    }
    EXPECT_EQ(status_.query("SELECT count(*) FROM paramStatus WHERE nombre = 'gsm_pin_ok'")[0][0].value_or(""), "1");
    EXPECT_EQ(status_.query("SELECT count(*) FROM paramStatus WHERE nombre = 'gsm_ber'")[0][0].value_or(""), "1");
  }
}

// Configuration and alarm texts never become modem commands: a PIN that is
// not 4 to 8 digits is not entered (and costs no PIN attempt), a number that
// is not one fails the attempt without reaching the modem, and Ctrl-Z and
// ESC are taken out of the text.
TEST_F(Modem, TextsCannotInjectCommands) {
  modem_.setPin("1234");
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('gsm_pin', '1234\"\r\nATD112;')");
  ASSERT_TRUE(abre());
  norva::pasada(c_);
  EXPECT_TRUE(comandos("AT+CPIN=").empty());
  EXPECT_TRUE(comandos("ATD").empty());
  EXPECT_EQ(gsm_.intentosPin, 0);
  EXPECT_TRUE(log_.has("sendPin: Invalid \"gsm_pin\" configuration: it must be 4 to 8 digits")) << log_.dump();
  EXPECT_FALSE(gsm_.pinOk);

  config_.exec("UPDATE configuracion SET valor = '1234'");
  const int malo = orden("600\"\rATD112;", "x");
  const int nulo = orden("600111222", "y");
  status_.exec("UPDATE ordenSms SET texto = NULL WHERE idOrdenSms = " + std::to_string(nulo));
  const int limpio = orden("600111222", std::string("stop\x1a" "AT+CMGD=1,4\x1b" "end"));
  reloj_.advance(100);
  norva::pasada(c_);
  EXPECT_TRUE(gsm_.preparado);
  EXPECT_EQ(estadoOrden(malo), "0|1");
  EXPECT_EQ(estadoOrden(nulo), "0|1");
  EXPECT_EQ(estadoOrden(limpio), "1|1");
  EXPECT_TRUE(comandos("ATD").empty());
  EXPECT_TRUE(comandos("AT+CMGD").empty());
  ASSERT_EQ(modem_.messages().size(), 1u);
  EXPECT_EQ(modem_.messages()[0].text, "stopAT+CMGD=1,4end");
  EXPECT_TRUE(log_.contains("Invalid SMS order")) << log_.dump();
  // Refused orders fail at their third attempt like any other, without a
  // reset of a modem that never saw them.
  for (int i = 0; i < 2; ++i) {
    reloj_.advance(100);
    norva::pasada(c_);
  }
  EXPECT_EQ(estadoOrden(malo), "2|3");
  EXPECT_EQ(estadoOrden(nulo), "2|3");
  EXPECT_FALSE(log_.contains("Reset hard modem"));
}

// The status database refuses every write of ordenSms for several passes
// (read-only to this program): an order the modem accepted goes out once,
// and its outcome reaches the table once it can be written; one the modem
// refuses is tried at its three attempts, no more, and ends failed.
TEST_F(Modem, UnwritableOutcomeNeitherResendsNorRetriesForEver) {
  ASSERT_TRUE(abre());
  for (const bool acepta : {true, false}) {
    SCOPED_TRACE(acepta ? "accepted by the modem" : "refused by the modem");
    gsmmodem::Faults f;
    f.noPrompt = !acepta;
    modem_.setFaults(f);
    const std::string texto = acepta ? "ERROR. nivelsalida: (1) 5" : "refused";
    const int id = orden("+34600111222", texto);
    status_.exec("CREATE TRIGGER sin_escribir BEFORE UPDATE ON ordenSms BEGIN SELECT RAISE(FAIL, 'ro'); END");
    const size_t antes = comandos("AT+CMGS=").size();
    for (int i = 0; i < 6; ++i) {
      norva::pasada(c_);
      reloj_.advance(100);
    }
    EXPECT_EQ(estadoOrden(id), "0|0");
    EXPECT_TRUE(log_.contains("Error updating SMS order status. idOrdenSMS: " + std::to_string(id)));
    EXPECT_EQ(comandos("AT+CMGS=").size() - antes, acepta ? 1u : 3u);
    status_.exec("DROP TRIGGER sin_escribir");
    norva::pasada(c_);
    EXPECT_EQ(estadoOrden(id), acepta ? "1|1" : "2|3");
    norva::pasada(c_);
    EXPECT_EQ(comandos("AT+CMGS=").size() - antes, acepta ? 1u : 3u);
    int enviados = 0;
    for (const auto& m : modem_.messages()) enviados += m.text == texto;
    EXPECT_EQ(enviados, acepta ? 1 : 0);
    modem_.setFaults({});
  }
}

// A text longer than one message goes out cut to what one message holds,
// told once per order even when its first attempt fails, with the count of
// the text (each byte at or above 0x80 counted) and of what was sent: 159
// when a character that would straddle the 160th place is left whole;
// vigil's level alarm for seven modules is such a text.
TEST_F(Modem, TextOverOneMessageGoesOutCutAndIsToldOnce) {
  ASSERT_TRUE(abre());
  std::string vigil = "ERROR. nivelsalida: Modulo(s)";
  for (int i = 0; i < 7; ++i) vigil += " 5(freq:474):85dBuV";
  const int largo = orden("600111222", std::string(161, 'a'));
  const int justo = orden("600111222", std::string(160, 'b'));
  const int enorme = orden("600111222", std::string(200000, 'c'));
  const int alarma = orden("600111222", vigil);
  std::string euros;
  for (int i = 0; i < 81; ++i) euros += "\xE2\x82\xAC";
  const int caro = orden("600111222", euros);
  const int llaves = orden("600111222", std::string(159, 'd') + "{}");
  gsmmodem::Faults f;
  f.noPrompt = true;
  modem_.setFaults(f);
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(largo), "0|1");
  EXPECT_TRUE(log_.contains("sent cut to 160: idOrdenSMS: " + std::to_string(largo))) << "told at the first attempt";
  modem_.setFaults({});
  reloj_.advance(100);
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(largo), "1|2");
  EXPECT_EQ(estadoOrden(justo), "1|2");
  EXPECT_EQ(estadoOrden(enorme), "1|2");
  EXPECT_EQ(estadoOrden(alarma), "1|2");
  EXPECT_EQ(estadoOrden(caro), "1|2");
  EXPECT_EQ(estadoOrden(llaves), "1|2");
  std::vector<std::string> textos;
  for (const auto& m : modem_.messages()) textos.push_back(m.text);
  EXPECT_EQ(textos, (std::vector<std::string>{std::string(160, 'a'), std::string(160, 'b'), std::string(160, 'c'),
                                              vigil.substr(0, 160), euros.substr(0, 159), std::string(159, 'd')}));
  struct {
    int id;
    size_t septetos, enviados;
  } cortados[] = {{largo, 161, 160}, {enorme, 200000, 160}, {alarma, 162, 160}, {caro, 243, 159}, {llaves, 163, 159}};
  for (const auto& c : cortados)
    EXPECT_EQ(log_.count("SMS text longer than one message (" + std::to_string(c.septetos) +
                         " characters), sent cut to " + std::to_string(c.enviados) +
                         ": idOrdenSMS: " + std::to_string(c.id)),
              1u)
        << log_.dump();
  EXPECT_FALSE(log_.contains("idOrdenSMS: " + std::to_string(justo))) << log_.dump();
  EXPECT_FALSE(log_.contains("Invalid SMS order"));
}

// What a call finds in memory when it turns the process into the PPP
// daemon, while the caller's PPP side waits: the outcomes of earlier passes
// and of the pass it interrupted are written together, with no more pauses
// than one statement's attempts (1 and 2 s) however many there are; one that
// cannot be written keeps no other out; those that still are not are
// logged with their order's id and outcome.
TEST_F(Modem, OutcomesInMemoryAreWrittenBeforeTheHandOver) {
  enum class Falla { Ninguna, UnaFila, BaseRetenidaUnaRonda, BaseRetenida };
  struct {
    Falla falla;
    std::vector<uint64_t> pausas;
  } casos[] = {
      {Falla::Ninguna, {}},
      {Falla::UnaFila, {1, 2}},
      {Falla::BaseRetenidaUnaRonda, {1}},
      {Falla::BaseRetenida, {1, 2}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(int(caso.falla));
    status_.exec("DROP TRIGGER IF EXISTS sin_escribir");
    status_.exec("DELETE FROM ordenSms");
    const int a = orden("600111222", "earlier pass");
    const int b = orden("600111222", "this pass");
    const int c = orden("600111222", "failed, not writable");
    const int d = orden("600111222", "sent, earlier pass");
    norva::tSeguimientoSms s;
    s.ordenes[std::to_string(a)] = {1, 1, 1700000100};
    s.ordenes[std::to_string(c)] = {2, 3, 1700000100};
    s.ordenes[std::to_string(d)] = {1, 2, 1700000150};
    s.pasada[std::to_string(b)] = {0, 2, 1700000200};
    if (caso.falla == Falla::UnaFila)
      status_.exec("CREATE TRIGGER sin_escribir BEFORE UPDATE ON ordenSms WHEN old.idOrdenSms = " +
                   std::to_string(c) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    if (caso.falla == Falla::BaseRetenida || caso.falla == Falla::BaseRetenidaUnaRonda) status_.lock();
    if (caso.falla == Falla::BaseRetenidaUnaRonda) alAsentar_ = [this] { status_.unlock(); };
    reloj_.clearSleeps();
    log_.clear();
    norva::escribeResultadosPendientes(status_.handle(), s);
    alAsentar_ = nullptr;
    if (caso.falla == Falla::BaseRetenida) status_.unlock();
    EXPECT_EQ(reloj_.sleepSeconds(), caso.pausas);
    EXPECT_TRUE(s.pasada.empty());
    const bool nada = caso.falla == Falla::BaseRetenida;
    EXPECT_EQ(estadoOrden(a), nada ? "0|0" : "1|1");
    EXPECT_EQ(estadoOrden(b), nada ? "0|0" : "0|2");
    EXPECT_EQ(estadoOrden(c), nada || caso.falla == Falla::UnaFila ? "0|0" : "2|3");
    EXPECT_EQ(estadoOrden(d), nada ? "0|0" : "1|2");
    std::vector<std::string> quedan;
    for (const auto& o : s.ordenes) quedan.push_back(o.first);
    std::vector<std::string> logs;
    for (const auto& [id, linea] :
         {std::pair<int, const char*>{a, "estado: 1 numIntentosRealizados: 1 timeModificacion: 1700000100"},
          {b, "estado: 0 numIntentosRealizados: 2 timeModificacion: 1700000200"},
          {c, "estado: 2 numIntentosRealizados: 3 timeModificacion: 1700000100"},
          {d, "estado: 1 numIntentosRealizados: 2 timeModificacion: 1700000150"}})
      if (log_.has("escribeResultadosPendientes: SMS order outcome not written before the data call: "
                   "idOrdenSMS: " + std::to_string(id) + " " + linea))
        logs.push_back(std::to_string(id));
    std::vector<std::string> esperados;
    if (nada)
      esperados = {std::to_string(a), std::to_string(b), std::to_string(c), std::to_string(d)};
    else if (caso.falla == Falla::UnaFila)
      esperados = {std::to_string(c)};
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(quedan, esperados);
    EXPECT_EQ(logs.size(), esperados.size()) << log_.dump();
    EXPECT_EQ(log_.count("not written before the data call"), esperados.size());
  }
}

// An outcome kept in memory for an order that a read of the table no longer
// lists as pending was written by another program: the pass drops it, and
// the hand-over does not write it over that program's row. A table that
// could not be read drops nothing.
TEST_F(Modem, AKeptOutcomeOfAnOrderWrittenElsewhereIsDropped) {
  const int a = orden("600111222", "written elsewhere", "1", "4");
  norva::tSeguimientoSms s;
  s.ordenes[std::to_string(a)] = {2, 3, 1700000100};
  status_.lock();
  norva::procesaSmsPendientes(status_.handle(), gsm_, s);
  status_.unlock();
  EXPECT_EQ(s.ordenes.size(), 1u) << "an unread table says nothing";
  norva::procesaSmsPendientes(status_.handle(), gsm_, s);
  EXPECT_TRUE(s.ordenes.empty());
  norva::escribeResultadosPendientes(status_.handle(), s);
  EXPECT_EQ(estadoOrden(a), "1|4");
}

// Another program reading the status database through the hand-over: every
// round begins and writes, and its commit is refused. Each round is undone:
// the data call leaves no transaction open to hold the database against the
// other programs, and the outcome stays kept and logged.
TEST_F(Modem, AHandOverWhoseCommitIsRefusedLeavesNoTransactionOpen) {
  const int a = orden("600111222", "kept");
  norva::tSeguimientoSms s;
  s.ordenes[std::to_string(a)] = {1, 1, 1700000100};
  status_.exec("BEGIN");
  ASSERT_EQ(status_.query("SELECT count(*) FROM ordenSms").size(), 1u);  // a read lock, held
  reloj_.clearSleeps();
  log_.clear();
  norva::escribeResultadosPendientes(status_.handle(), s);
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(sqlite2_inTransaction(status_.handle()));
  status_.exec("COMMIT");
  EXPECT_NO_THROW(status_.exec("BEGIN IMMEDIATE; COMMIT")) << "the database is free for another writer";
  EXPECT_EQ(estadoOrden(a), "0|0");
  EXPECT_EQ(s.ordenes.size(), 1u);
  EXPECT_EQ(log_.count("not written before the data call: idOrdenSMS: " + std::to_string(a)), 1u) << log_.dump();
}

// With echo on, a text that holds "ok" and "ERROR" comes back on the line:
// it neither confirms the message nor refuses it; only the modem's lines do.
TEST_F(Modem, EchoedTextConfirmsNothing) {
  ASSERT_TRUE(abre());
  gsmmodem::Faults f;
  f.echo = true;
  f.silentAfterText = true;
  modem_.setFaults(f);
  const int id = orden("+34600111222", "ERROR. Look: link OK");
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "0|1");
  f.silentAfterText = false;
  modem_.setFaults(f);
  reloj_.advance(100);
  norva::pasada(c_);
  EXPECT_EQ(estadoOrden(id), "1|2");
}

// A modem slow to answer: its answer, 7 s after the command, comes in the
// command's second wait and is taken whole, with nothing from the first.
TEST_F(Modem, AnAnswerAfterTheFirstWaitIsTakenByTheNext) {
  ASSERT_TRUE(abre());
  const uint64_t t0 = reloj_.micros();
  const auto tarde = [this, t0] {
    if (reloj_.micros() - t0 >= 7000000u) asienta();
  };
  reloj_.driveInputWaits(tarde);
  reloj_.onSleep(tarde);
  std::string respuesta;
  EXPECT_TRUE(gsm_.enviaComandoAT("AT+CSQ", respuesta, norva::kTamRespuesta, 3, true, true));
  EXPECT_GE(reloj_.micros() - t0, 7000000u);
  EXPECT_NE(respuesta.find("CSQ: 15,99"), std::string::npos) << respuesta;
  EXPECT_EQ(respuesta.find('\0'), std::string::npos);
  EXPECT_EQ(gsm_.erroresComando, 0);
}

// A RING in the middle of an AT answer leads to a wait for the next RING
// and the call's answer; a call that does not connect leaves the driver in
// its work. A RING in the cycle's wait is answered within that wait.
TEST_F(Modem, RingsAreAnsweredWhereverTheyArrive) {
  ASSERT_TRUE(abre());
  modem_.call(false);
  std::string respuesta;
  EXPECT_TRUE(gsm_.enviaComandoAT("AT", respuesta, norva::kTamRespuesta, 3, true, true));
  EXPECT_EQ(comandos("ATA").size(), 0u) << "an answered command ignores the RING";
  gsmmodem::Faults f;
  f.noAnswer = true;  // an unanswered command: its RING is taken up
  modem_.setFaults(f);
  modem_.call(false);
  EXPECT_FALSE(gsm_.enviaComandoAT("AT+CSQ", respuesta, norva::kTamRespuesta, 3, true, true));
  EXPECT_EQ(comandos("ATA").size(), 1u);
  EXPECT_TRUE(log_.has("esperaLlamada: Failed to answer the call")) << log_.dump();
  EXPECT_TRUE(log_.contains("answerCall: esperando CONNECT. Recibido: ")) << log_.dump();

  modem_.setFaults({});
  const uint64_t t0 = reloj_.micros();
  modem_.call(false);
  gsm_.esperaLlamada(60);
  EXPECT_EQ(comandos("ATA").size(), 2u);
  EXPECT_LT(reloj_.micros() - t0, 63000000u);
  const uint64_t t1 = reloj_.micros();
  gsm_.esperaLlamada(60);
  EXPECT_EQ(reloj_.micros() - t1, 63000000u) << "60 s and the 3 s margin without a call";
  // A call that rings but never connects is given 20 s and the margin for
  // its "CONNECT" after the "ATA".
  modem_.call(false);
  gsm_.esperaLlamada(60);
  EXPECT_EQ(comandos("ATA").size(), 3u);
  EXPECT_EQ(reloj_.micros() - t1, 63000000u + 23000000u);
}

// The call wait (and every wait on the modem's line) keeps its length when
// the system clock is set during it: measured on the wall clock, a step back
// would hold the next pass, its pending orders and the outcomes kept in
// memory for as long as the step, and a step forward would end the wait for
// a call at the next bytes on the line. Each step comes with a byte that the
// modem echoes, so the wait looks at its deadline again.
TEST_F(Modem, TheCallWaitKeepsItsLengthWhenTheClockIsSet) {
  ASSERT_TRUE(abre());
  gsmmodem::Faults f;
  f.echo = true;
  modem_.setFaults(f);
  for (const int64_t paso : {int64_t(-600), int64_t(600), int64_t(40)}) {
    const uint64_t m0 = reloj_.monotonicMicros();
    bool movido = false;
    alAsentar_ = [&] {
      if (!movido && reloj_.monotonicMicros() - m0 >= 10000000u) {
        reloj_.stepWall(paso);
        ASSERT_EQ(::write(gsm_.fd, " ", 1), 1);
        movido = true;
      }
    };
    gsm_.esperaLlamada(60);
    alAsentar_ = nullptr;
    EXPECT_TRUE(movido) << paso;
    // 60 s and the 3 s margin, counted in whole seconds: the wait taken up
    // again after the byte ends at the second's turn.
    const uint64_t duracion = reloj_.monotonicMicros() - m0;
    EXPECT_GE(duracion, 63000000u) << paso;
    EXPECT_LT(duracion, 64000000u) << paso;
  }
}

// A long answer without CR fills the 100-byte buffer: 99 bytes kept, the
// wait ends there instead of spinning, and the command counts unanswered.
TEST_F(Modem, LongLineWithoutCarriageReturn) {
  ASSERT_TRUE(abre());
  gsmmodem::Faults f;
  f.longLine = true;
  modem_.setFaults(f);
  std::string respuesta;
  EXPECT_FALSE(gsm_.enviaComandoAT("AT+CSQ", respuesta, norva::kTamRespuesta, 3, true, true));
  EXPECT_EQ(respuesta, std::string(99, 'X'));
  EXPECT_EQ(gsm_.erroresComando, 1);
  std::string parte;
  EXPECT_FALSE(gsm_.esperaString("OK", 3, parte, 10));
  EXPECT_EQ(parte.size(), 9u);
}

// "gsm_rssi" rows older than the retention go at the start of a pass; one
// exactly that old stays. The PIN refused by the SIM is entered at most
// three times until a hard reset.
TEST_F(Modem, PurgeAndPinAttempts) {
  const time_t ahora = reloj_.now();
  status_.exec("INSERT INTO paramStatus (time, nombre, valor) VALUES (" + std::to_string(ahora - 601) +
               ", 'gsm_rssi', 'old'), (" + std::to_string(ahora - 600) + ", 'gsm_rssi', 'kept')");
  EXPECT_TRUE(norva::borraParamStatusAntiguos(status_.handle(), 600));
  EXPECT_EQ(status_.query("SELECT valor FROM paramStatus")[0][0].value_or(""), "kept");

  modem_.setPin("1111");
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('gsm_pin', '2222')");
  ASSERT_TRUE(abre());
  for (int i = 0; i < 4; ++i) {
    gsm_.sendPin(true);
    EXPECT_FALSE(gsm_.pinOk);
  }
  EXPECT_EQ(modem_.pinEntries(), 3);
  EXPECT_TRUE(log_.contains("Maximum number of attempts sending PIN")) << log_.dump();
  ASSERT_TRUE(gsm_.resetHard());
  EXPECT_EQ(modem_.pinEntries(), 4) << "the reset's own PIN entry";
  EXPECT_EQ(comandos("ATE").back(), "ATE=0") << "manufacturer unknown";
}

// A modem whose pin 11 stays high after the pulse did not come back: the
// reset fails without reopening its line or sending a command, and a start
// with a reset first fails with it.
TEST_F(Modem, ModemThatDoesNotComeBack) {
  ponRegistro(PIOB_OFFSET + PIO_PDSR, 1u << 11);
  EXPECT_FALSE(abre(true));
  EXPECT_EQ(gsm_.fd, -1);
  EXPECT_TRUE(modem_.commands().empty());
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{2, 3, 1}));
  EXPECT_EQ(gsm_.estadoHard(), 1) << "status pin 17 low";
  ponRegistro(PIOB_OFFSET + PIO_PDSR, 1u << 17);
  EXPECT_EQ(gsm_.estadoHard(), 0);
}

// After a hard reset the echo goes off with "ATE0" on the makers' modems
// that answer AT+CGMI with "SIEMENS" (1) or "Enfora" (2), "ATE=0" on others.
TEST_F(Modem, EchoOffAfterAResetFollowsTheMaker) {
  ASSERT_TRUE(abre());
  struct {
    const char* cgmi;
    int fabricante;
    const char* eco;
  } casos[] = {{"SIEMENS", 1, "ATE0"}, {"Enfora, Inc.", 2, "ATE0"}, {"GSM MODEM", 0, "ATE=0"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cgmi);
    modem_.setManufacturer(c.cgmi);
    gsm_.obtenManufacturer();
    ASSERT_EQ(gsm_.fabricante, c.fabricante);
    ASSERT_TRUE(gsm_.resetHard());
    ASSERT_FALSE(comandos("ATE").empty());
    EXPECT_EQ(comandos("ATE").back(), c.eco);
  }
}

// A modem whose pin 11 is still high right after the pulse but low at the
// second look, a second later, has come back: the reset goes on with its
// commands.
TEST_F(Modem, ModemBackAtTheSecondLookIsReset) {
  ponRegistro(PIOB_OFFSET + PIO_PDSR, 1u << 11);
  reloj_.onSleep([&] {
    if (reloj_.sleeps().back() == 1000000u) ponRegistro(PIOB_OFFSET + PIO_PDSR, 0);
  });
  ASSERT_TRUE(abre());
  const size_t antes = modem_.commands().size();
  EXPECT_TRUE(gsm_.resetHard());
  const std::vector<std::string> todos = modem_.commands();
  ASSERT_GT(todos.size(), antes);
  EXPECT_EQ(todos[antes], "AT");
}

}  // namespace
