// Two outages of a kind in a row, the first one's end never read: the
// alarm controller closed its row and opened the next one's between two
// reads of the sender, or while it was down. Every kind whose recovery is
// notified tells the two apart by their rows: the first one's OFF, with
// what it sent, then the second one's ON, with its own values; with a
// debounce too. A saved state written without the rows still loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.h"
#include "trapcast/descriptores.h"
#include "trapcast/persistencia.h"

namespace sucesivas {

using V = std::vector<std::string>;
const std::string P = norva::kPrefijoOID;

// Word `n` of each recorded run of the trap `oid` (word 11 is the first
// value, word 14 the second one's).
V palabra(const testsupport::RecordingStandin& s, const std::string& oid, size_t n) {
  V r;
  for (const std::string& l : s.runs()) {
    const V w = bancotrap::palabras(l);
    if (w.size() > n && w[8] == oid) r.push_back(w[n]);
  }
  return r;
}

// A kind, the texts of its two outages' rows, and the first values of the
// three traps expected: the first outage's ON, its OFF and the second
// one's ON (none for cam, whose first value is a reading of the unit: its
// three traps are counted).
struct Caso {
  const char* tipo;
  const char* oid;
  const char* primera;
  const char* segunda;
  V primerosValores;
};

const Caso kCasos[] = {
    {"nummodulos", ".3.1", "2", "2", {"ON", "OFF", "ON"}},
    {"tralunstats", ".3.2", "x", "x", {"ON", "OFF", "ON"}},
    {"temperatura", ".3.7", "55", "55", {"ON", "OFF", "ON"}},
    {"ber", ".3.11", "x", "x", {"ON", "OFF", "ON"}},
    {"cam", ".3.10", "x", "x", {}},
    // The lists show their bitmap; the same list again, or another one.
    {"syncadquired", ".3.3", "(3) 1 3", "(3) 1 3", {"101", "101", "101"}},
    {"nivelsalida", ".3.4", "(3) 1 3", "(3) 2", {"101", "101", "010"}},
    {"modulealarm", ".3.5", "(3) 21_4:1/1.0 21_4:3/1.0 ", "(3) 21_4:1/1.0 21_4:3/1.0 ", {"101", "101", "101"}},
    {"modulealarm", ".3.5", "(3) 21_4:1/1.0 ", "(3) 21_4:2/1.0 ", {"100", "100", "010"}},
};

TEST(AlarmasSucesivas, AnOutageEndedUnseenGetsItsOffBeforeTheNextOnesOn) {
  for (const Caso& c : kCasos) {
    for (const bool reinicio : {false, true}) {
      SCOPED_TRACE(std::string(c.tipo) + " " + c.primera + "-> " + c.segunda +
                   (reinicio ? ", across a restart" : ", within one run"));
      bancotrap::Banco b;
      auto& trap = b.snmptrapStandin();
      b.confBasica(std::string(c.tipo) + "\n");
      const long primera = b.alarma(c.tipo, c.primera);
      b.arranca();
      b.pasadas(2);
      ASSERT_EQ(bancotrap::envios(trap, P + c.oid), 1u);
      b.recupera(primera);
      b.alarma(c.tipo, c.segunda);
      if (reinicio) b.arranca();
      b.pasadas(3);
      if (c.primerosValores.empty()) {
        EXPECT_EQ(bancotrap::envios(trap, P + c.oid), 3u);
      } else {
        EXPECT_EQ(palabra(trap, P + c.oid, 11), c.primerosValores);
      }
    }
  }
}

// The OFF carries the temperature its outage sent, the next ON its own; a
// debounce holds each of them for its threshold and loses neither, even
// when the first row was read closed and the next one opened within it.
TEST(AlarmasSucesivas, EachTrapCarriesItsOwnOutagesTemperature) {
  const struct {
    const char* nombre;
    const char* umbral;
    bool reinicio;
    bool cierreLeido;  // a pass read the first row closed before the next one came
  } casos[] = {
      {"within one run", "0", false, false},
      {"across a restart", "0", true, false},
      {"threshold 5, within one run", "5", false, false},
      {"threshold 5, across a restart", "5", true, false},
      {"threshold 5, the close read, the next row within the threshold", "5", false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\n");
    b.conf("SNMP_threshold", c.umbral);
    const long primera = b.alarma("temperatura", "55");
    b.arranca();
    b.pasadas(3);
    ASSERT_EQ(bancotrap::envios(trap, P + ".3.7"), 1u);
    b.recupera(primera);
    if (c.cierreLeido) b.ciclo_->pasadaInterna();
    b.alarma("temperatura", "58");
    if (c.reinicio) b.arranca();
    b.pasadas(1);
    if (std::string(c.umbral) != "0") {
      EXPECT_EQ(palabra(trap, P + ".3.7", 11), V{"ON"}) << "held by the debounce";
    }
    b.pasadas(5);
    EXPECT_EQ(palabra(trap, P + ".3.7", 11), (V{"ON", "OFF", "ON"}));
    EXPECT_EQ(palabra(trap, P + ".3.7", 14), (V{"55C", "55C", "58C"}));
  }
}

// The same two outages when the report of the first one is no longer known
// as such: a re-read of the settings resets the descriptors, or the saved
// state is not taken up (a re-read asked, or another manager, while the
// sender was down). Its ON is known to have gone out, so its OFF goes out
// before the next one's ON, which the reset would have sent anyway.
TEST(AlarmasSucesivas, AReportResetSinceStillOwesTheFirstOutagesOff) {
  enum class Reinicio { Relectura, RelecturaMientrasCaido, OtroManager };
  const struct {
    const char* nombre;
    Reinicio reinicio;
  } casos[] = {
      {"a re-read of the settings", Reinicio::Relectura},
      {"a re-read asked while the sender was down", Reinicio::RelecturaMientrasCaido},
      {"another manager set while the sender was down", Reinicio::OtroManager},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\nnummodulos\n");
    const long temperatura = b.alarma("temperatura", "55");
    const long modulos = b.alarma("nummodulos", "2");
    b.arranca();
    b.pasadas(2);
    ASSERT_EQ(bancotrap::envios(trap, P + ".3.7"), 1u);
    ASSERT_EQ(bancotrap::envios(trap, P + ".3.1"), 1u);
    b.recupera(temperatura);
    b.recupera(modulos);
    b.alarma("temperatura", "58");
    b.alarma("nummodulos", "2");
    if (c.reinicio == Reinicio::OtroManager)
      b.conf("SNMP_IP_manager", "127.0.0.2:162");
    else
      b.conf("SNMP_actualizado", "1");
    if (c.reinicio != Reinicio::Relectura) b.arranca();
    b.pasadas(3);
    EXPECT_EQ(palabra(trap, P + ".3.7", 11), (V{"ON", "OFF", "ON"}));
    EXPECT_EQ(palabra(trap, P + ".3.7", 14), (V{"55C", "55C", "58C"}));
    EXPECT_EQ(palabra(trap, P + ".3.1", 11), (V{"ON", "OFF", "ON"}));
  }
}

// A saved state without the rows (written before they were saved, or its
// line damaged) is still taken up: the open alarm is not notified again,
// and the row it reads open is taken for the reported one, so the next
// outage is told apart from it.
TEST(AlarmasSucesivas, AStateWithoutItsRowsStillLoads) {
  const struct {
    const char* nombre;
    std::string (*cambia)(const std::string& linea);
  } estados[] = {
      {"no line of rows", [](const std::string&) { return std::string(); }},
      {"the line cut short", [](const std::string& l) { return l.substr(0, l.size() / 2) + "\n"; }},
      {"a field that is no text", [](const std::string& l) { return "alarmas zz" + l.substr(l.find(' ', 8)); }},
  };
  for (const auto& e : estados) {
    SCOPED_TRACE(e.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\n");
    const long primera = b.alarma("temperatura", "55");
    b.arranca();
    b.pasadas(2);
    ASSERT_EQ(bancotrap::envios(trap, P + ".3.7"), 1u);

    const std::string fichero = b.root_.path(norva::kFicheroEstado);
    std::string estado = testsupport::readFile(fichero);
    const size_t desde = estado.find("\nalarmas ");
    ASSERT_NE(desde, std::string::npos) << estado;
    const size_t hasta = estado.find('\n', desde + 1);
    ASSERT_NE(hasta, std::string::npos);
    estado = estado.substr(0, desde + 1) + e.cambia(estado.substr(desde + 1, hasta - desde)) +
             estado.substr(hasta + 1);
    testsupport::writeFile(fichero, estado);
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(palabra(trap, P + ".3.7", 11), V{"ON"}) << "taken up: the open alarm is not sent again";

    b.recupera(primera);
    b.alarma("temperatura", "58");
    b.pasadas(3);
    EXPECT_EQ(palabra(trap, P + ".3.7", 11), (V{"ON", "OFF", "ON"}));
  }
}

}  // namespace sucesivas
