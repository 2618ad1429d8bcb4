// The sender's reads of the newest alarma rows (and of the newest siglevel
// reading), and its closing of heartbeat and svc rows, with a fault at each
// of those statements: each way of failing alone, a hold or a table gone for
// a while (shorter and longer than a statement's attempts), a kill right
// there or right after each write (the sender dropped and started again on
// the same files), and a step of the system clock (back an hour, forward a
// day) right before it.
// The scenario steps the clock between its passes too: a second outage
// whose row reads older than the first one's, heartbeats raised after the
// step, rows purged after the step forward.
//
// Invariants: each temperatura outage the sender saw gives ON then OFF, never
// an OFF before its ON nor one twice, both outages when every fault was over
// within its attempts; every heartbeat and svc row the controller raised is
// closed, each with one notification.
//
// `make test` runs the first occurrence of each statement of the scenario in
// each way; with HEADEND_FAULTLOOP=full every step's first occurrence of
// each statement is run, in each way at both lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "banco.h"
#include "dbfixture/statement_faults.h"
#include "db/intentos.h"
#include "trapcast/descriptores.h"
#include "trapcast/persistencia.h"

namespace {

using testsupport::Fault;
using testsupport::StatementFaults;

const std::string P = norva::kPrefijoOID;

bool bucleCompleto() {
  const char* v = std::getenv("HEADEND_FAULTLOOP");
  return v != nullptr && std::string(v) == "full";
}

using bancotrap::palabras;

// The kill: thrown by the statement hook at the chosen statement, before it
// runs, it ends the sender's pass there; nothing after it happens (no state
// saved, no trap started, no later statement), as with a SIGKILL.
struct Muerte {};

// What the code under test had allocated on the stack frames a kill ends is
// not freed, as a killed process frees nothing: not a leak of the code.
class SinFugas {
 public:
  explicit SinFugas(bool activo) : activo_(activo) {
#if defined(__SANITIZE_ADDRESS__)
    if (activo_) __lsan_disable();
#endif
  }
  ~SinFugas() {
#if defined(__SANITIZE_ADDRESS__)
    if (activo_) __lsan_enable();
#endif
  }
  SinFugas(const SinFugas&) = delete;
  SinFugas& operator=(const SinFugas&) = delete;

 private:
  bool activo_;
};

// How a run is disturbed.
enum class Modo { Ninguno, Falla, Durante, Muerte, Paso };

struct Perturbacion {
  Modo modo = Modo::Ninguno;
  size_t indice = 0;            // the statement
  Fault falla = Fault::Held;    // Falla, Durante
  uint64_t segundos = 0;        // Durante: how long, on the monotonic clock
  int64_t paso = 0;             // Paso: the step of the wall clock
  std::string nombre() const {
    const std::string en = " at statement " + std::to_string(indice);
    switch (modo) {
      case Modo::Ninguno: return "no fault";
      case Modo::Falla: return std::string(testsupport::faultName(falla)) + en;
      case Modo::Durante:
        return std::string(testsupport::faultName(falla)) + " for " + std::to_string(segundos) + " s" + en;
      case Modo::Muerte: return "killed" + en;
      case Modo::Paso: return "clock stepped " + std::to_string(paso) + " s" + en;
    }
    return "";
  }
  // Over within the attempts of the statement it touched (1 and 2 s of
  // pauses between three): nothing it hides from the sender.
  bool breve() const { return modo != Modo::Durante || segundos < 3; }
};

struct Resultado {
  std::vector<std::string> temperatura;  // first values of the temperatura traps
  size_t latidos = 0, latidosFilas = 0, latidosAbiertos = 0;
  size_t svc = 0, svcFilas = 0, svcAbiertos = 0;
  std::vector<size_t> inicioPasos;  // index of the first statement of each step
};

// The scenario: temperatura, heartbeat and svc descriptors active.
//  0. outage A of temperatura open; heartbeat 1 raised;
//  1. A recovers;
//  2. the clock set back an hour: outage B opens (its row reads older than
//     A's), svc raised, heartbeat 2 raised (once 1 is closed, as the
//     controller waits for that);
//  3. B recovers; heartbeat 3;
//  4. the clock set a day forward: the rows recovered before it purged (as
//     the controller does a day after their recovery); heartbeat 4;
//  5. passes.
class Escenario {
 public:
  explicit Escenario(StatementFaults& faults) : faults_(faults) {}

  Resultado corre(const Perturbacion& p) {
    const SinFugas sinFugas(p.modo == Modo::Muerte);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\nheartbeat\nsvc\n");
    b.modulos_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('ZOX9_24', 5, '41')");
    b.status_.exec("INSERT INTO siglevel (time, temperatura) VALUES (1700000000, 61)");
    b.status_.handle();
    b.config_.handle();
    b.modulos_.handle();
    Resultado r;
    arma(b, p);
    auto pasadas = [&](int n) {
      for (int i = 0; i < n; ++i) {
        try {
          b.pasadas(1);
        } catch (const Muerte&) {
          // What the kill left on disk; a new run on the same files, which
          // takes a pass of its own before the step's rows change (a row that
          // lasts no longer than a restart is no alarm the sender can see).
          faults_.clear();
          b.arranca();
          b.pasadas(1);
        }
      }
    };
    auto latido = [&] {
      if (ultimoLatido_ == 0 || cerrada(b, ultimoLatido_)) {
        ultimoLatido_ = b.alarma("heartbeat", "", "0", long(b.reloj_.now()));
        ++r.latidosFilas;
      }
    };
    const auto paso = [&] { r.inicioPasos.push_back(faults_.count()); };

    paso();
    const long a = b.alarma("temperatura", "55", "0", long(b.reloj_.now()));
    latido();
    b.arranca();
    pasadas(1);

    paso();
    b.recupera(a, long(b.reloj_.now()));
    pasadas(1);

    paso();
    b.reloj_.stepWall(-3600);
    const long bb = b.alarma("temperatura", "56", "0", long(b.reloj_.now()));
    b.alarma("svc", "(1) 3:1:101:1 ", "0", long(b.reloj_.now()));
    ++r.svcFilas;
    latido();
    pasadas(1);

    paso();
    b.recupera(bb, long(b.reloj_.now()));
    latido();
    pasadas(1);

    paso();
    b.reloj_.stepWall(86400 + 3600);
    b.status_.exec("DELETE FROM alarma WHERE timeRecover > 0 AND timeRecover < " +
                   std::to_string(long(b.reloj_.now()) - 86400));
    latido();
    pasadas(1);

    paso();
    pasadas(2);
    faults_.clear();

    for (const std::string& l : trap.runs()) {
      const std::vector<std::string> w = palabras(l);
      if (w.size() <= 11) continue;
      if (w[8] == P + ".3.7") r.temperatura.push_back(w[11]);
      if (w[8] == P + ".3.8") ++r.latidos;
      if (w[8] == P + ".3.9") ++r.svc;
    }
    r.latidosAbiertos = abiertas(b, "heartbeat");
    r.svcAbiertos = abiertas(b, "svc");
    return r;
  }

 private:
  void arma(bancotrap::Banco& b, const Perturbacion& p) {
    ultimoLatido_ = 0;
    testsupport::FakeClock& reloj = b.reloj_;
    switch (p.modo) {
      case Modo::Ninguno:
        faults_.record();
        break;
      case Modo::Falla:
        faults_.failAt(p.indice, p.falla);
        break;
      case Modo::Durante: {
        // From the statement on, for `segundos` of the monotonic clock.
        auto desde = std::make_shared<uint64_t>(0);
        const uint64_t limite = p.segundos * 1000000u;
        faults_.failWhile(
            p.indice, p.falla,
            [&reloj, desde, limite] {
              if (*desde == 0) *desde = reloj.monotonicMicros();
              return reloj.monotonicMicros() - *desde < limite;
            },
            "status.db");
        break;
      }
      case Modo::Muerte: {
        const size_t n = p.indice;
        faults_.rule([n](size_t i, const testsupport::SeenStatement&) -> tFalloSentencia {
          if (i == n) throw Muerte{};
          return {};
        });
        break;
      }
      case Modo::Paso: {
        const size_t n = p.indice;
        const int64_t s = p.paso;
        faults_.rule([&reloj, n, s](size_t i, const testsupport::SeenStatement&) {
          if (i == n) reloj.stepWall(s);
          return tFalloSentencia{};
        });
        break;
      }
    }
  }
  static bool cerrada(bancotrap::Banco& b, long id) {
    const auto filas = b.status_.query("SELECT timeRecover FROM alarma WHERE idAlarma = " + std::to_string(id));
    return filas.empty() || (filas[0][0] && *filas[0][0] != "0");
  }
  static size_t abiertas(bancotrap::Banco& b, const std::string& tipo) {
    return size_t(std::stoul(
        *b.status_.query("SELECT count(*) FROM alarma WHERE tipo = '" + tipo + "' AND timeRecover = 0")[0][0]));
  }

  StatementFaults& faults_;
  long ultimoLatido_ = 0;
};

void compruebaInvariantes(const Perturbacion& p, const Resultado& r) {
  SCOPED_TRACE(p.nombre());
  // ON and OFF in turn, from an ON, ending with an OFF.
  for (size_t i = 0; i < r.temperatura.size(); ++i)
    EXPECT_EQ(r.temperatura[i], i % 2 == 0 ? "ON" : "OFF") << "trap " << i;
  EXPECT_EQ(r.temperatura.size() % 2, 0u);
  EXPECT_LE(r.temperatura.size(), 4u);
  if (p.breve()) {
    EXPECT_EQ(r.temperatura, (std::vector<std::string>{"ON", "OFF", "ON", "OFF"}));
  }
  EXPECT_EQ(r.latidosAbiertos, 0u);
  EXPECT_EQ(r.latidos, r.latidosFilas);
  EXPECT_EQ(r.svcAbiertos, 0u);
  EXPECT_EQ(r.svc, r.svcFilas);
}

// The statements of the status database the scenario makes: for each, the
// index of its first occurrence (in each step, for the full loop). A
// statement is known by its text with its numbers left out.
std::vector<size_t> sitios(const std::vector<testsupport::SeenStatement>& vistas, const std::vector<size_t>& pasos,
                           bool porPaso) {
  std::vector<size_t> indices;
  std::map<std::string, size_t> vistos;
  size_t paso = 0;
  for (size_t i = 0; i < vistas.size(); ++i) {
    while (paso + 1 < pasos.size() && i >= pasos[paso + 1]) {
      ++paso;
      if (porPaso) vistos.clear();
    }
    const testsupport::SeenStatement& s = vistas[i];
    if (s.sql.empty() || s.file.find("status.db") == std::string::npos) continue;
    std::string clave;
    for (char c : s.sql) clave += (c >= '0' && c <= '9') ? '#' : c;
    if (vistos.emplace(clave, i).second) indices.push_back(i);
  }
  return indices;
}

// A heartbeat or svc row raised right after the sender closed the one
// before, ahead of the pass that would read that one closed (a close held
// back by a refused write ends the same way): its own notification, and
// closed; not one notification for the two rows. Each kind keeps its own
// row in mind when both raise rows together.
TEST(TrapCierres, ARowRaisedRightAfterTheLastOnesCloseIsNotifiedToo) {
  const struct {
    const char* tipo;
    const char* valorSNMP;
    const char* oid;
  } tipos[] = {{"heartbeat", "", ".3.8"}, {"svc", "(1) 3:1:101:1 ", ".3.9"}};
  const std::vector<std::vector<size_t>> casos = {{0}, {1}, {0, 1}};
  for (const auto& caso : casos) {
    std::string lista;
    for (const size_t k : caso) lista += std::string(tipos[k].tipo) + "\n";
    SCOPED_TRACE(lista);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica(lista);
    auto abiertas = [&] {
      return *b.status_.query(std::string("SELECT count(*) FROM alarma WHERE timeRecover = 0"))[0][0];
    };
    auto alza = [&] {
      for (const size_t k : caso) b.alarma(tipos[k].tipo, tipos[k].valorSNMP);
    };
    b.arranca();
    b.pasadas(1);
    alza();
    b.ciclo_->pasadaInterna();
    for (const size_t k : caso) ASSERT_EQ(bancotrap::envios(trap, P + tipos[k].oid), 1u) << tipos[k].tipo;
    EXPECT_EQ(abiertas(), "0");
    alza();
    for (int i = 0; i < 3; ++i) b.ciclo_->pasadaInterna();
    for (const size_t k : caso) EXPECT_EQ(bancotrap::envios(trap, P + tipos[k].oid), 2u) << tipos[k].tipo;
    EXPECT_EQ(abiertas(), "0");
  }
}

// While the saved state cannot be written (something else at its name, a
// full /tmp), a heartbeat or svc row is closed only once its trap program
// has started: a kill right after the close then leaves the notification
// sent, where a close before the start would leave it closed and unsent
// for a next run that knows nothing of it. The program started, the next
// run sends it no second time.
// The same while an asked re-read of the settings waits (its read held past
// the attempts): nothing is saved until it went through.
TEST(TrapCierres, WhileTheStateCannotBeSavedARowIsClosedOnlyOnceItsTrapStarted) {
  const struct {
    const char* tipo;
    const char* valorSNMP;
    const char* oid;
    int indice;
  } tipos[] = {{"heartbeat", "", ".3.8", norva::kHeartbeat}, {"svc", "(1) 3:1:101:1 ", ".3.9", norva::kSvc}};
  for (const bool relectura : {false, true}) {
    for (const auto& k : tipos) {
      SCOPED_TRACE(std::string(k.tipo) + (relectura ? ", an asked re-read waiting" : ", a folder at the state's name"));
      bancotrap::Banco b;
      auto& trap = b.snmptrapStandin();
      b.confBasica(std::string(k.tipo) + "\n");
      b.arranca();
      b.pasadas(1);
      if (relectura) {
        b.conf("SNMP_actualizado", "1");
      } else {
        const std::string fichero = b.root_.path(norva::kFicheroEstado);
        std::remove(fichero.c_str());
        ASSERT_EQ(::mkdir(fichero.c_str(), 0755), 0);
      }
      b.alarma(k.tipo, k.valorSNMP);
      int cierres = 0;
      bool lanzadoAlCierre = false;
      bool retenida = false;
      b.config_.onStatement([&](const std::string& s) {
        if (s != "SELECT * FROM configuracion " || retenida) return;
        retenida = true;
        b.config_.lock();
      });
      b.status_.onStatement([&](const std::string& s) {
        if (s.rfind("UPDATE alarma", 0) != 0) return;
        ++cierres;
        lanzadoAlCierre = b.traps().d[size_t(k.indice)].pid > 0;
      });
      if (relectura) {
        b.pasadas(1);
        b.config_.unlock();
        ASSERT_TRUE(retenida);
      } else {
        b.ciclo_->pasadaInterna();
      }
      b.config_.onStatement(nullptr);
      b.status_.onStatement(nullptr);
      EXPECT_EQ(cierres, 1);
      EXPECT_TRUE(lanzadoAlCierre) << "closed before its trap program started";
      EXPECT_EQ(*b.status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
      b.arranca();
      b.pasadas(2);
      EXPECT_EQ(bancotrap::envios(trap, P + k.oid), 1u);
    }
  }
}

// While the state cannot be saved, each kind's row waits for its own
// notification only. Heartbeat and svc rows raised together, one kind sent
// as a plain trap, the other as an inform: the plain trap's row is closed in
// the pass its program started, the inform's once the inform was answered
// (a running inform counts as not sent, and is sent again, after a kill).
TEST(TrapCierres, WhileTheStateCannotBeSavedEachKindsRowWaitsForItsOwnTrap) {
  const struct {
    const char* traps;
    const char* informa;  // the kind sent as an inform
    int indiceInforma;
  } casos[] = {{"svc\nheartbeat ACK\n", "heartbeat", norva::kHeartbeat},
               {"heartbeat\nsvc ACK\n", "svc", norva::kSvc}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string("an inform for ") + c.informa);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica(c.traps);
    b.arranca();
    b.pasadas(1);
    const std::string fichero = b.root_.path(norva::kFicheroEstado);
    std::remove(fichero.c_str());
    ASSERT_EQ(::mkdir(fichero.c_str(), 0755), 0);
    b.alarma("heartbeat", "");
    b.alarma("svc", "(1) 3:1:101:1 ");
    const std::string informa = std::string("tipo LIKE '") + c.informa + "'";
    int cierresInforme = 0;
    bool respondidoAlCierre = false;
    b.status_.onStatement([&](const std::string& s) {
      if (s.rfind("UPDATE alarma", 0) != 0 || s.find(informa) == std::string::npos) return;
      ++cierresInforme;
      respondidoAlCierre = b.traps().d[size_t(c.indiceInforma)].estadoLanzamiento == norva::kLanzadoBien;
    });
    auto abierta = [&](const char* tipo) {
      return *b.status_.query(std::string("SELECT count(*) FROM alarma WHERE timeRecover = 0 AND tipo = '") + tipo +
                              "'")[0][0] == "1";
    };
    b.ciclo_->pasadaInterna();
    ASSERT_EQ(trap.runs().size(), 2u) << "both notifications started";
    EXPECT_FALSE(abierta(std::string(c.informa) == "svc" ? "heartbeat" : "svc")) << "the plain trap's row";
    EXPECT_TRUE(abierta(c.informa)) << "the inform's row, its answer not yet collected";
    for (int i = 0; i < 3 && abierta(c.informa); ++i) b.ciclo_->pasadaInterna();
    b.status_.onStatement(nullptr);
    EXPECT_FALSE(abierta(c.informa));
    EXPECT_EQ(cierresInforme, 1);
    EXPECT_TRUE(respondidoAlCierre) << "closed before its inform was answered";
    EXPECT_EQ(trap.runs().size(), 2u);
  }
}

// What the table holds by the time the sender writes a heartbeat or svc
// row's close: the row deleted and its id taken by another kind's row (the
// controller's switching off of the service deletes its open row, and the
// table gives the last row's id to the next row of any kind), before the
// close or after one held back by a lock; or a newer row of its kind raised
// after a held close. The close writes its own row only, and a close held
// back is tried again until it is written or matches no row.
TEST(TrapCierres, ACloseWritesItsOwnRowOnlyAndOutlastsALock) {
  enum class Antes { IdTomado, RetenidoIdTomado, RetenidoFilaNueva };
  const struct {
    const char* nombre;
    Antes antes;
  } momentos[] = {{"its id taken by another kind before the close", Antes::IdTomado},
                  {"held back, then its id taken by another kind", Antes::RetenidoIdTomado},
                  {"held back, then a newer row of its kind", Antes::RetenidoFilaNueva}};
  const struct {
    const char* tipo;
    const char* valorSNMP;
  } tipos[] = {{"heartbeat", ""}, {"svc", "(1) 3:1:101:1 "}};
  for (const auto& m : momentos) {
    for (const auto& c : tipos) {
      SCOPED_TRACE(std::string(c.tipo) + ", " + m.nombre);
      bancotrap::Banco b;
      b.snmptrapStandin();
      b.confBasica(std::string(c.tipo) + "\n");
      b.arranca();
      b.pasadas(1);
      const long id = b.alarma(c.tipo, c.valorSNMP);
      auto idTomado = [&] {
        b.status_.exec("DELETE FROM alarma WHERE idAlarma = " + std::to_string(id));
        ASSERT_EQ(b.alarma("temperatura", "55"), id);
      };
      bool hecho = false;
      b.status_.onStatement([&](const std::string& s) {
        if (hecho || s.compare(0, 13, "UPDATE alarma") != 0) return;
        hecho = true;
        if (m.antes == Antes::IdTomado)
          idTomado();
        else
          b.status_.lock();
      });
      b.ciclo_->pasadaInterna();
      b.status_.onStatement(nullptr);
      ASSERT_TRUE(hecho);
      if (m.antes != Antes::IdTomado) {
        b.status_.unlock();
        if (m.antes == Antes::RetenidoIdTomado)
          idTomado();
        else
          b.alarma(c.tipo, c.valorSNMP);
      }
      b.pasadas(2);
      const auto abiertas = b.status_.query("SELECT tipo FROM alarma WHERE timeRecover = 0");
      if (m.antes == Antes::RetenidoFilaNueva) {
        EXPECT_TRUE(abiertas.empty());
      } else {
        EXPECT_EQ(abiertas.size(), 1u);
        if (!abiertas.empty()) {
          EXPECT_EQ(*abiertas[0][0], "temperatura");
        }
      }
      EXPECT_TRUE(b.traps().cierresPendientes.empty());
    }
  }
}

// A heartbeat or svc row's close refused once (a full disk): tried once in
// that pass, then again at the next pass, which reads the row open again.
// That pass writes the close once, even when its state is the one saved
// already (a heartbeat notification waiting out the threshold), and a row
// it reads that differs from the refused one in its id, kind, creation time
// or a text is another row, closed in that same pass. Rows of a kind its
// notification waits for (a heartbeat) or sends nothing for (an svc row
// whose services are not whole).
TEST(TrapCierres, ACloseRefusedOnceIsWrittenOnceAndAnotherRowInTheSamePass) {
  const struct {
    const char* que;
    const char* fila;     // idAlarma 7, refused: (timeCreacion, tipo, valor, valorSNMP)
    const char* despues;  // then: "" the same row; else (idAlarma, timeCreacion, tipo, valor, valorSNMP)
    bool borrada;         // row 7 deleted before `despues` is raised
  } casos[] = {
      {"the same heartbeat row, its notification waiting", "100, 'heartbeat', 'v', ''", "", false},
      {"the same svc row", "100, 'svc', 'v', '(5) 1:2:3:4 '", "", false},
      {"a newer svc row, the same creation time and texts", "100, 'svc', 'v', '(5) 1:2:3:4 '",
       "8, 100, 'svc', 'v', '(5) 1:2:3:4 '", false},
      {"its id given to an svc row, another creation time", "100, 'svc', 'v', '(5) 1:2:3:4 '",
       "7, 101, 'svc', 'v', '(5) 1:2:3:4 '", true},
      {"its id given to an svc row, another text", "100, 'svc', 'v', '(5) 1:2:3:4 '",
       "7, 100, 'svc', 'w', '(5) 1:2:3:4 '", true},
      {"its id given to an svc row, another SNMP text", "100, 'svc', 'v', '(5) 1:2:3:4 '",
       "7, 100, 'svc', 'v', '(5) 1:2:3:5 '", true},
      {"its id given to an svc row, the same creation time and texts", "100, 'heartbeat', 'v', '(5) 1:2:3:4 '",
       "7, 100, 'svc', 'v', '(5) 1:2:3:4 '", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("heartbeat\nsvc\n");
    b.conf("SNMP_threshold", "30");
    b.arranca();
    b.pasadas(1);
    b.status_.exec("INSERT INTO alarma (idAlarma, timeCreacion, tipo, valor, valorSNMP, timeRecover) VALUES (7, " +
                   std::string(c.fila) + ", 0)");
    b.status_.exec("CREATE TRIGGER lleno BEFORE UPDATE ON alarma "
                   "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    int intentos = 0;
    b.status_.onStatement([&](const std::string& s) { intentos += s.rfind("UPDATE alarma", 0) == 0; });
    b.ciclo_->pasadaInterna();
    EXPECT_EQ(intentos, norvadb::kIntentos) << "one close, with its attempts";
    ASSERT_EQ(b.traps().cierresPendientes.size(), 1u);
    b.status_.exec("DROP TRIGGER lleno");
    if (c.borrada) b.status_.exec("DELETE FROM alarma WHERE idAlarma = 7");
    if (*c.despues != '\0')
      b.status_.exec("INSERT INTO alarma (idAlarma, timeCreacion, tipo, valor, valorSNMP, timeRecover) VALUES (" +
                     std::string(c.despues) + ", 0)");
    intentos = 0;
    b.ciclo_->pasadaInterna();
    b.status_.onStatement(nullptr);
    EXPECT_EQ(*b.status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
    if (*c.despues == '\0') {
      EXPECT_EQ(intentos, 1) << "the close written once";
    }
    EXPECT_TRUE(b.traps().cierresPendientes.empty());
    EXPECT_TRUE(trap.runs().empty()) << "nothing sent within the threshold";
  }
}

// The loop over the cases of the modes `modos` (one test each, so that a
// parallel run spreads them): the scenario run once to list its statements,
// then once per case, its invariants checked after each.
void bucle(std::initializer_list<Modo> modos, const char* nombre) {
  const auto inicio = std::chrono::steady_clock::now();
  StatementFaults faults;
  Escenario escenario(faults);
  const Resultado base = escenario.corre(Perturbacion{});
  compruebaInvariantes(Perturbacion{}, base);
  ASSERT_EQ(base.latidosFilas, 4u);
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the scenario fails without faults";
  const std::vector<testsupport::SeenStatement> vistas = faults.seen();

  const bool completo = bucleCompleto();
  const std::vector<size_t> indices = sitios(vistas, base.inicioPasos, completo);
  ASSERT_FALSE(indices.empty());
  // The closes of heartbeat and svc rows, each matched by id and kind, are
  // among the statements faulted.
  for (const char* tipo : {"'heartbeat'", "'svc'"})
    EXPECT_TRUE(std::any_of(indices.begin(), indices.end(), [&](size_t n) {
      const std::string& sql = vistas[n].sql;
      return sql.compare(0, 13, "UPDATE alarma") == 0 && sql.find(std::string("tipo LIKE ") + tipo) != std::string::npos;
    })) << tipo;
  std::vector<Perturbacion> casos;
  for (const size_t n : indices) {
    for (const Fault f : testsupport::kFaults)
      if (testsupport::resultUnder(f, vistas[n]).codigo != 0) casos.push_back({Modo::Falla, n, f});
    for (const Fault f : testsupport::kFaults) {
      if (!completo && f != Fault::Held && f != Fault::TableAway) continue;
      for (const uint64_t s : {uint64_t(2), uint64_t(40)}) {
        if (!completo && f == Fault::TableAway && s == 2) continue;
        casos.push_back({Modo::Durante, n, f, s});
      }
    }
    casos.push_back({Modo::Muerte, n});
    for (const int64_t s : {int64_t(-3600), int64_t(86400)}) casos.push_back({Modo::Paso, n, Fault::Held, 0, s});
  }
  // A kill right after each write of the status database went through
  // (each row's close), before what follows it.
  for (size_t n = 0; n + 1 < vistas.size(); ++n)
    if (vistas[n].file.find("status.db") != std::string::npos && testsupport::writes(vistas[n].sql))
      casos.push_back({Modo::Muerte, n + 1});
  size_t corridas = 1;
  for (const Perturbacion& p : casos) {
    if (std::find(modos.begin(), modos.end(), p.modo) == modos.end()) continue;
    compruebaInvariantes(p, escenario.corre(p));
    ++corridas;
    if (::testing::Test::HasFailure()) break;  // the first failing case tells it
  }
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  std::printf("trap fault loop, %s: %zu statements, %zu runs, %.1f s\n", nombre, indices.size(), corridas, segundos);
}

TEST(TrapFaultLoop, EachStatementFailingEachWay) { bucle({Modo::Falla}, "each way"); }
TEST(TrapFaultLoop, EachStatementHeldOrGoneForAWhile) { bucle({Modo::Durante}, "for a while"); }
TEST(TrapFaultLoop, AKillAtEachStatementAndAfterEachWrite) { bucle({Modo::Muerte}, "kills"); }
TEST(TrapFaultLoop, AClockStepBeforeEachStatement) { bucle({Modo::Paso}, "clock steps"); }

}  // namespace
