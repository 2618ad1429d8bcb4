// The change count of output-power orders kept in paramStatus
// ("atenuation_pasos_<address>") across orders, restarts, failed writes and
// the GSM controller's purge of old status rows: each order gets its own
// eleven changes, with step sizes from its own last difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "banco_sigwatch.h"
#include "cellwarden/estado_modem.h"
#include "log_capture.h"
#include "sigwatch/potencia.h"

namespace {

using namespace norva;

class PotenciaPasos : public banco::Sigwatch {
 protected:
  PotenciaPasos() {
    testing::internal::CaptureStderr();  // the failed writes' error lines
    reloj_.onSleep([] {});
  }
  ~PotenciaPasos() override { testing::internal::GetCapturedStderr(); }

  // No order, no count row, nothing kept in memory; attenuation 20 on the
  // module at address 3: each case of a table starts from this.
  void deNuevo() {
    tralun_.exec("DELETE FROM ordenCambiarPotSalida");
    status_.exec("DELETE FROM paramStatus");
    sw_.potencia.clear();
    atte(3, 20);
  }
  std::string orden(int objetivo) {
    tralun_.exec("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (3, '" + std::to_string(objetivo) + "')");
    return *tralun_.query("SELECT max(idOrdenCambiarPotSalida) FROM ordenCambiarPotSalida")[0][0];
  }
  std::vector<std::string> ordenes() {
    std::vector<std::string> v;
    for (const auto& r : tralun_.query("SELECT idOrdenCambiarPotSalida FROM ordenCambiarPotSalida ORDER BY 1"))
      v.push_back(*r[0]);
    return v;
  }
  // One reading at `nivel` 15 s after the last; the change it queued ("" for
  // none), then taken by the module without moving the level.
  std::string lectura(int nivel) {
    reloj_.advance(15);
    checkAttenuation(sw_, 3, nivel);
    const std::vector<std::string> c = cambios();
    tralun_.exec("DELETE FROM variableModuloModif");
    return c.empty() ? "" : c.back();
  }
  // Readings at `nivel` until the order ends: the changes queued.
  std::vector<std::string> hastaElFin(int nivel) {
    std::vector<std::string> v;
    for (int i = 0; i < 100 && (i == 0 || sw_.potencia[3].activo); ++i) {
      const std::string c = lectura(nivel);
      if (!c.empty()) v.push_back(c);
    }
    return v;
  }
  void noEscribePasos() {
    status_.exec("CREATE TRIGGER no_pasos_u BEFORE UPDATE ON paramStatus WHEN new.nombre LIKE 'atenuation_pasos%' "
                 "BEGIN SELECT RAISE(ABORT, 'busy'); END");
    status_.exec("CREATE TRIGGER no_pasos_i BEFORE INSERT ON paramStatus WHEN new.nombre LIKE 'atenuation_pasos%' "
                 "BEGIN SELECT RAISE(ABORT, 'busy'); END");
  }
  // The count row's writes fail as on a damaged table: the triggers run a
  // statement on a table that does not exist.
  void pasosIlegibles() {
    status_.exec("CREATE TRIGGER no_pasos_u BEFORE UPDATE ON paramStatus WHEN new.nombre LIKE 'atenuation_pasos%' "
                 "BEGIN DELETE FROM tablaQueNoEsta; END");
    status_.exec("CREATE TRIGGER no_pasos_i BEFORE INSERT ON paramStatus WHEN new.nombre LIKE 'atenuation_pasos%' "
                 "BEGIN DELETE FROM tablaQueNoEsta; END");
  }
  void escribePasos() {
    status_.exec("DROP TRIGGER no_pasos_u");
    status_.exec("DROP TRIGGER no_pasos_i");
  }
};

// Eleven changes from an attenuation of 20 at level 4000 toward 5000 (the
// module never moves): the first a full step down to 0 (no earlier
// difference), then 0 again.
const std::vector<std::string> kOnceBajando(11, "3:KOP_12=0");

// Order 1 makes five changes; order 2 replaces it and ends at once; the
// table is empty, so the next order gets row id 1 again. That order is
// another one: it gets its own eleven changes and its first step is sized
// from no earlier difference, within one run and after a restart.
TEST_F(PotenciaPasos, AnOrderThatGetsAnEndedOrdersRowIdStartsFromNothing) {
  for (const bool reinicio : {false, true}) {
    SCOPED_TRACE(reinicio ? "restart before the third order" : "one run");
    deNuevo();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lectura(6000), "3:KOP_12=46");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 5 1000 5000");
    orden(6000);
    EXPECT_EQ(lectura(6000), "") << "the replacing order ends at once";
    EXPECT_FALSE(sw_.potencia[3].activo);
    EXPECT_TRUE(ordenes().empty());
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
    if (reinicio) sw_.potencia.clear();
    ASSERT_EQ(orden(5000), "1");
    EXPECT_EQ(hastaElFin(4000), kOnceBajando);
    EXPECT_EQ(paramStatus("atenuation_status"), "0");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
  }
}

// A replacing order starts at 0 changes with the last difference of the
// order it replaces: after steps down, a level above the new target gets
// one step up at a time.
TEST_F(PotenciaPasos, AReplacingOrderStartsAtNoChangesAndKeepsTheLastDifference) {
  atte(3, 20);
  orden(5000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lectura(4000), "3:KOP_12=0");
  orden(3000);
  checkAttenuation(sw_, 3, 4000);  // taken between two steps
  EXPECT_EQ(sw_.potencia[3].pasos, 0);
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "2 0 -1000 3000")
      << "the replaced order's count gives way to the replacing order's";
  EXPECT_EQ(ordenes(), (std::vector<std::string>{"2"}));
  std::vector<std::string> esperados(11, "3:KOP_12=46");
  esperados[0] = "3:KOP_12=21";
  EXPECT_EQ(hastaElFin(4000), esperados);
}

// The order ends while its count row cannot be written: the order leaves
// the table first (a restart then has nothing to take up), and the row,
// which still names it, is cleared once it can be. The next order, with the
// same row id and target, is another one and gets its own eleven changes:
// in the same run while the row still names the ended one, or after a
// restart that finds the row naming an order no longer in the table.
TEST_F(PotenciaPasos, ACountRowNotClearedIsClearedLaterAndNeverTakenUpByAnotherOrder) {
  enum class Luego { Escribe, Reinicia, NuevaOrden };
  for (const Luego luego : {Luego::Escribe, Luego::Reinicia, Luego::NuevaOrden}) {
    SCOPED_TRACE(int(luego));
    deNuevo();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lectura(6000), "3:KOP_12=46");
    noEscribePasos();
    EXPECT_EQ(lectura(5000), "");
    EXPECT_FALSE(sw_.potencia[3].activo);
    EXPECT_EQ(paramStatus("atenuation_status"), "0");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 5 1000 5000");
    EXPECT_TRUE(ordenes().empty()) << "the order leaves before its count";
    EXPECT_EQ(lectura(5000), "");
    if (luego == Luego::NuevaOrden) {
      ASSERT_EQ(orden(5000), "1");
      EXPECT_EQ(hastaElFin(4000), kOnceBajando) << "with its steps not held back for good";
      EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 5 1000 5000");
    }
    escribePasos();
    if (luego == Luego::Reinicia) sw_.potencia.clear();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lectura(5000), "");  // a refused row is tried once a minute
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
    EXPECT_TRUE(ordenes().empty());
    ASSERT_EQ(orden(5000), "1");
    EXPECT_EQ(hastaElFin(4000), kOnceBajando);
  }
}

// The first order a (re)started controller takes goes on from the count
// row only when the row names that same order, by row id and target; a row
// of another order (one that left the table some other way, or an earlier
// form of the row) is cleared and the order gets its own eleven changes.
TEST_F(PotenciaPasos, ARestartTakesUpOnlyTheCountOfTheSameOrder) {
  struct {
    std::vector<const char*> filas;
    size_t cambios;
    const char* primero;
  } casos[] = {
      {{"1 5 1000 5000"}, 6, "3:KOP_12=19"},  // after a step up, one step down
      {{"1 5 -1000 5000"}, 6, "3:KOP_12=0"},
      {{"1 5 1000 6000"}, 11, "3:KOP_12=0"},
      {{"1 5 1000"}, 11, "3:KOP_12=0"},
      {{"2 5 1000 5000"}, 11, "3:KOP_12=0"},
      {{"1 x 1000 5000"}, 11, "3:KOP_12=0"},
      {{""}, 11, "3:KOP_12=0"},
      {{}, 11, "3:KOP_12=0"},
      {{"1 5 1000 5000", "1 7 1000 5000"}, 11, "3:KOP_12=0"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.filas.empty() ? "no row" : c.filas.back());
    deNuevo();
    for (const char* f : c.filas)
      status_.exec(std::string("INSERT INTO paramStatus (time, nombre, valor) VALUES (") +
                   std::to_string(reloj_.now()) + ", 'atenuation_pasos_3', '" + f + "')");
    ASSERT_EQ(orden(5000), "1");
    const std::vector<std::string> v = hastaElFin(4000);
    EXPECT_EQ(v.size(), c.cambios);
    if (!v.empty()) {
      EXPECT_EQ(v[0], c.primero);
    }
    for (const auto& r : status_.query("SELECT valor FROM paramStatus WHERE nombre = 'atenuation_pasos_3'"))
      EXPECT_EQ(r[0].value_or("NULL"), "");
  }
}

// A step waits for its count: while the row cannot be written the step is
// held back, and once it can, the step goes out with its count, so a restart
// after it goes on from the right count.
TEST_F(PotenciaPasos, AStepWaitsForItsCount) {
  atte(3, 20);
  orden(5000);
  EXPECT_EQ(lectura(6000), "3:KOP_12=46");
  noEscribePasos();
  EXPECT_EQ(lectura(6000), "");
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 1 1000 5000");
  escribePasos();
  EXPECT_EQ(lectura(6000), "3:KOP_12=46");
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 2 1000 5000");
  sw_.potencia.clear();
  EXPECT_EQ(hastaElFin(6000).size(), 9u);
}

// An order that waits an hour for its next step (a change left pending),
// while the GSM controller purges status rows older than 600 s before every
// reading, and the controller restarts: the order still gets eleven changes
// in all.
TEST_F(PotenciaPasos, TheCountOfAWaitingOrderOutlivesThePurgeOfOldStatusRows) {
  atte(3, 20);
  orden(5000);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lectura(6000), "3:KOP_12=46");
  tralun_.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
               "VALUES ('KOP_12', 3, '25', '0')");
  for (int i = 0; i < 60; ++i) {
    reloj_.advance(60);
    ASSERT_TRUE(borraParamStatusAntiguos(status_.handle(), 600));
    checkAttenuation(sw_, 3, 6000);
  }
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 4 1000 5000");
  tralun_.exec("DELETE FROM variableModuloModif");
  sw_.potencia.clear();
  ASSERT_TRUE(borraParamStatusAntiguos(status_.handle(), 600));
  EXPECT_EQ(hastaElFin(6000).size(), 7u);
}

// Kills between any two statements of the controller: an order's changes
// are queued in the module database and counted in the status database,
// and no transaction joins the two files. Before every statement of either
// (where a kill leaves the files as they are) the count row holds at least
// the changes queued for the order while the order stands in the table for
// a restart to take up, and at most one more (a kill costs a change, never
// adds one). Also with the count row refused or the status database held at
// a reading, and with restarts.
class PotenciaMatada : public PotenciaPasos {
 protected:
  PotenciaMatada() {
    const auto mira = [this](const std::string& sentencia) { comprueba("before " + sentencia); };
    tralun_.onStatement(mira);
    status_.onStatement(mira);
  }
  ~PotenciaMatada() override {
    tralun_.onStatement(nullptr);
    status_.onStatement(nullptr);
    if (suelta_) suelta_();
  }
  // The count the row holds for order 1 toward 5000; 0 for anything else.
  size_t guardada() {
    const auto r = status_.query("SELECT valor FROM paramStatus WHERE nombre = 'atenuation_pasos_3'");
    if (r.size() != 1 || !r[0][0]) return 0;
    std::istringstream in(*r[0][0]);
    std::string id, objetivo;
    long pasos = 0, diferencia = 0;
    if (!(in >> id >> pasos >> diferencia >> objetivo) || id != "1" || objetivo != "5000") return 0;
    return size_t(pasos);
  }
  void comprueba(const std::string& donde) {
    ++puntos_;
    if (tralun_.query("SELECT 1 FROM ordenCambiarPotSalida WHERE idOrdenCambiarPotSalida = 1").empty()) return;
    const size_t enCola = tomados_ + tralun_.query("SELECT 1 FROM variableModuloModif").size();
    const size_t cuenta = guardada();
    if ((cuenta < enCola || cuenta > enCola + 1) && fallo_.empty())
      fallo_ = "count " + std::to_string(cuenta) + " with " + std::to_string(enCola) + " changes queued, " + donde;
  }
  // One reading at 4000 toward 5000, `paso` s after the last; the module
  // takes the change without moving the level.
  size_t lee(uint64_t paso = 15) {
    reloj_.advance(paso);
    suelta();
    checkAttenuation(sw_, 3, 4000);
    comprueba("after the reading");
    const size_t n = tralun_.query("SELECT 1 FROM variableModuloModif").size();
    tralun_.exec("DELETE FROM variableModuloModif");
    tomados_ += n;
    return n;
  }
  // A case starts from empty tables and no changes counted.
  void empiezaCaso() {
    deNuevo();
    tomados_ = 0;
    puntos_ = 0;
    fallo_.clear();
  }
  // A fault of the status database from now for `segundos` of the
  // monotonic clock: another program holds it, or triggers refuse every
  // write to paramStatus (a full disk, as the fault bench refuses them) while
  // reads pass. It ends at the first of the code's sleeps or readings past
  // that time.
  enum class Falla { Retenida, EscriturasRechazadas };
  static const char* nombre(Falla f) { return f == Falla::Retenida ? "held" : "writes refused"; }
  void falla(Falla f, uint64_t segundos) {
    if (f == Falla::Retenida) {
      status_.lock();
      suelta_ = [this] { status_.unlock(); };
    } else {
      for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        status_.exec(std::string("CREATE TRIGGER rechaza_") + op + " BEFORE " + op +
                     " ON paramStatus BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
      suelta_ = [this] {
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
          status_.exec(std::string("DROP TRIGGER rechaza_") + op);
      };
    }
    hasta_ = reloj_.monotonicMicros() + segundos * 1000000u;
    reloj_.onSleep([this] { suelta(); });
  }
  void retiene(uint64_t segundos) { falla(Falla::Retenida, segundos); }
  bool enFalla() const { return bool(suelta_); }
  void suelta() {
    if (!suelta_ || reloj_.monotonicMicros() < hasta_) return;
    suelta_();
    suelta_ = nullptr;
  }
  // Monotonic seconds since `desde` (microseconds).
  uint64_t segundosDesde(uint64_t desde) const { return (reloj_.monotonicMicros() - desde) / 1000000u; }
  size_t tomados_ = 0;
  size_t puntos_ = 0;
  std::string fallo_;
  std::function<void()> suelta_;  // ends the fault under way
  uint64_t hasta_ = 0;
};

TEST_F(PotenciaMatada, TheStoredCountIsNeverBehindTheChangesQueued) {
  enum class FallaDelCaso { Ninguna, CuentaRechazada, EstadoRetenido };
  struct {
    const char* nombre;
    FallaDelCaso falla;
    int reiniciaCada;  // a restart before every n-th reading (0: none)
  } casos[] = {
      {"writable", FallaDelCaso::Ninguna, 0},
      {"count row refused at one reading", FallaDelCaso::CuentaRechazada, 0},
      {"status database held for one reading", FallaDelCaso::EstadoRetenido, 0},
      {"restarts", FallaDelCaso::Ninguna, 3},
      {"count row refused, restarts", FallaDelCaso::CuentaRechazada, 2},
      {"status database held, restarts", FallaDelCaso::EstadoRetenido, 4},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    empiezaCaso();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 1; i <= 30; ++i) {
      if (c.reiniciaCada > 0 && i % c.reiniciaCada == 0) sw_.potencia.clear();
      const bool falla = i == 4 || i == 9;
      if (falla && c.falla == FallaDelCaso::CuentaRechazada) noEscribePasos();
      if (falla && c.falla == FallaDelCaso::EstadoRetenido) status_.lock();
      lee();
      if (falla && c.falla == FallaDelCaso::CuentaRechazada) escribePasos();
      if (falla && c.falla == FallaDelCaso::EstadoRetenido) status_.unlock();
    }
    EXPECT_EQ(fallo_, "");
    EXPECT_GT(puntos_, 100u);
    EXPECT_EQ(tomados_, 11u);
    EXPECT_TRUE(ordenes().empty());
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
  }
}

// A count row whose writes fail as on a damaged table holds the order's
// steps back for two readings at most: at the third reading in a row
// without it the step is queued all the same (logged once), and the order
// makes its changes.
TEST_F(PotenciaPasos, ACountRowWhoseTableCannotBeReadHoldsTheStepsBackTwoReadingsAtMost) {
  testsupport::LogCapture log;
  atte(3, 20);
  orden(5000);
  pasosIlegibles();
  std::vector<std::string> v;
  for (int i = 0; i < 16; ++i) v.push_back(lectura(4000));
  std::vector<std::string> esperados(16, "3:KOP_12=0");
  esperados[0] = esperados[1] = "";
  esperados[13] = esperados[14] = esperados[15] = "";
  EXPECT_EQ(v, esperados);
  EXPECT_FALSE(sw_.potencia[3].activo);
  EXPECT_TRUE(ordenes().empty());
  EXPECT_EQ(log.count("change count of module 3 not written at 3 readings in a row: steps go on without it"), 1u)
      << log.dump();
  escribePasos();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lectura(4000), "");  // a refused row is tried once a minute
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
}

// A count row that cannot be read (the table renamed, damaged) does not
// keep the order from being carried out: after the reading it was first
// tried at and the next, it is taken as 0 (logged once) and the order makes
// its changes. A database held through the first reading delays the order
// by that reading and no more, and the count is taken up.
TEST_F(PotenciaPasos, AnOrderGoesOnWhenItsCountRowCannotBeRead) {
  for (const bool renombrada : {true, false}) {
    SCOPED_TRACE(renombrada ? "paramStatus renamed" : "status database held at the first reading");
    deNuevo();
    if (!renombrada)
      status_.exec("INSERT INTO paramStatus (time, nombre, valor) VALUES (" + std::to_string(reloj_.now()) +
                   ", 'atenuation_pasos_3', '1 5 -1000 5000')");
    testsupport::LogCapture log;
    ASSERT_EQ(orden(5000), "1");
    if (renombrada) status_.exec("ALTER TABLE paramStatus RENAME TO paramStatusViejo");
    if (!renombrada) status_.lock();
    std::vector<std::string> v;
    v.push_back(lectura(4000));
    if (!renombrada) status_.unlock();
    for (int i = 0; i < 19; ++i) v.push_back(lectura(4000));
    if (renombrada) status_.exec("ALTER TABLE paramStatusViejo RENAME TO paramStatus");
    size_t cambios = 0;
    size_t primero = 0;
    for (size_t i = 0; i < v.size(); ++i)
      if (!v[i].empty() && cambios++ == 0) primero = i + 1;
    EXPECT_EQ(cambios, renombrada ? 11u : 6u);
    EXPECT_EQ(primero, renombrada ? 4u : 2u) << "the reading of the first change";
    EXPECT_TRUE(ordenes().empty());
    EXPECT_EQ(log.count("change count of module 3 not read: taken as 0"), renombrada ? 1u : 0u) << log.dump();
  }
}

// A database held from the start of a reading and let go after 5 s of the
// attempts' pauses (or held through the reading), with restarts between
// readings: the stored count is never behind the changes queued, and the
// order makes no more than eleven changes (one fewer when a restart takes
// up a count written for a change whose insert then failed).
TEST_F(PotenciaMatada, TheStoredCountHoldsWithADatabaseHeldFiveSecondsOrLonger) {
  enum class Cual { Estado, Modulos };
  struct {
    const char* nombre;
    Cual cual;
    uint64_t segundos;  // 0: through the reading
    int reiniciaCada;
  } casos[] = {
      {"status database held 5 s", Cual::Estado, 5, 0},
      {"status database held 5 s, restarts", Cual::Estado, 5, 2},
      {"status database held 2 s, restarts", Cual::Estado, 2, 3},
      {"module database held 5 s", Cual::Modulos, 5, 0},
      {"module database held 5 s, restarts", Cual::Modulos, 5, 2},
      {"module database held through the reading, restarts", Cual::Modulos, 0, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    empiezaCaso();
    testsupport::TestDb& db = c.cual == Cual::Estado ? status_ : tralun_;
    bool retenida = false;
    uint64_t dormido = 0;
    reloj_.onSleep([&] {
      dormido += reloj_.sleeps().back();
      if (retenida && c.segundos > 0 && dormido >= c.segundos * 1000000u) {
        db.unlock();
        retenida = false;
      }
    });
    ASSERT_EQ(orden(5000), "1");
    for (int i = 1; i <= 40; ++i) {
      if (c.reiniciaCada > 0 && i % c.reiniciaCada == 0) sw_.potencia.clear();
      if (i % 3 == 1) {
        db.lock();
        retenida = true;
        dormido = 0;
      }
      lee();
      if (retenida) db.unlock();
      retenida = false;
    }
    reloj_.onSleep([] {});
    EXPECT_EQ(fallo_, "");
    EXPECT_LE(tomados_, 11u);
    EXPECT_GE(tomados_, c.reiniciaCada > 0 && c.cual == Cual::Modulos ? 8u : 11u);
    EXPECT_TRUE(ordenes().empty());
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
  }
}

// A restart finds the order in progress still in the table (its count row
// names it) and beside it a newer order the main daemon queued just before
// the kill: the newer one replaces it, as it would have without the kill.
// Likewise within one run when the replaced order could not be deleted at
// the reading that took the newer one: the older row is not taken again.
TEST_F(PotenciaPasos, ANewerOrderIsNotLostToTheOrderItReplaces) {
  enum class Caso { Reinicio, BorradoFallido };
  for (const Caso caso : {Caso::Reinicio, Caso::BorradoFallido}) {
    SCOPED_TRACE(caso == Caso::Reinicio ? "restart" : "delete of the replaced order refused once");
    deNuevo();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lectura(4000), "3:KOP_12=0");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 3 -1000 5000");
    ASSERT_EQ(orden(3000), "2");
    if (caso == Caso::Reinicio) {
      sw_.potencia.clear();
    } else {
      tralun_.exec("CREATE TRIGGER no_borra BEFORE DELETE ON ordenCambiarPotSalida "
                   "BEGIN SELECT RAISE(ABORT, 'busy'); END");
      lectura(4000);
      EXPECT_EQ(sw_.potencia[3].objetivo, 3000);
      tralun_.exec("DROP TRIGGER no_borra");
    }
    lectura(4000);
    EXPECT_EQ(sw_.potencia[3].objetivo, 3000) << "the newer order is the one carried out";
    EXPECT_EQ(ordenes(), (std::vector<std::string>{"2"}));
    hastaElFin(4000);
    EXPECT_TRUE(ordenes().empty());
  }
}

// An order killed after six changes and restarted while another program
// holds the status database (readings every 5 s, each paying the attempts'
// pauses of its failed statements): the restarted controller waits for the
// count row, queues nothing while it cannot read it, and goes on from six,
// so the order makes eleven changes in all. A hold past the 600 s bound no
// longer holds the order: at the first reading past it the count is taken
// as 0 (logged once) and the order makes its eleven changes from there.
TEST_F(PotenciaMatada, ARestartWaitsForACountRowTheStatusDatabaseHolds) {
  struct {
    uint64_t segundos;
    size_t cambios;
  } casos[] = {{8, 11}, {80, 11}, {150, 11}, {700, 17}};
  for (const auto& c : casos) {
    SCOPED_TRACE("held " + std::to_string(c.segundos) + " s");
    const bool dentro = c.segundos < 600;
    empiezaCaso();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 6; ++i) lee();
    ASSERT_EQ(tomados_, 6u);
    testsupport::LogCapture log;
    sw_.potencia.clear();  // killed, and started again under the hold
    const uint64_t reinicio = reloj_.monotonicMicros();
    retiene(c.segundos);
    uint64_t primero = 0;  // seconds from the restart to its first change
    for (int i = 0; i < 1000 && !ordenes().empty(); ++i)
      if (lee(5) > 0 && primero == 0) primero = segundosDesde(reinicio);
    EXPECT_FALSE(enFalla());
    EXPECT_EQ(tomados_, c.cambios);
    EXPECT_TRUE(ordenes().empty());
    EXPECT_GE(primero, dentro ? c.segundos : 600u);
    if (dentro) {
      EXPECT_EQ(fallo_, "");
      // The wait logged when it begins (a hold of 8 s may end within the
      // attempts of the statements before the read).
      const size_t esperas = log.count(
          "change count of module 3 not read, the status database held: the order waits for it, 600 s at most");
      EXPECT_EQ(esperas, c.segundos > 60 ? 1u : esperas) << log.dump();
      EXPECT_LE(esperas, 1u) << log.dump();
      EXPECT_EQ(log.count("taken as 0"), 0u) << log.dump();
    } else {
      EXPECT_LT(primero, 660u) << "the order goes on at the first readings past the bound";
      EXPECT_EQ(log.count("change count of module 3 not read in 600 s, the status database held: taken as 0"), 1u)
          << log.dump();
    }
  }
}

// The status database held, or every write to paramStatus refused (a
// trigger, a full disk), while an order runs: no change goes out while its
// count cannot be written. Killed during a 150 s fault (once, or three
// times), the restarted controller goes on from the count written before
// it, and the order makes eleven changes in all. A fault past the 600 s
// bound holds the steps until the bound (the wait logged when it begins and
// when it passes the bound), and the order then ends with its eleven
// changes.
TEST_F(PotenciaMatada, AStepWaitsForACountRowTheStatusDatabaseHoldsOrRefuses) {
  struct {
    Falla falla;
    uint64_t segundos;
    std::vector<uint64_t> muereA;  // seconds into the fault of each kill
  } casos[] = {
      {Falla::Retenida, 150, {100}},
      {Falla::Retenida, 700, {}},
      {Falla::EscriturasRechazadas, 150, {100}},
      {Falla::EscriturasRechazadas, 150, {5, 12, 140}},
      {Falla::EscriturasRechazadas, 700, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(nombre(c.falla)) + " " + std::to_string(c.segundos) + " s, " +
                 std::to_string(c.muereA.size()) + " kill(s)");
    const bool dentro = c.segundos < 600;
    empiezaCaso();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 3; ++i) lee();
    testsupport::LogCapture log;
    const uint64_t desde = reloj_.monotonicMicros();
    falla(c.falla, c.segundos);
    uint64_t primero = 0;  // seconds from the start of the fault to the next change
    size_t muertes = 0;
    for (int i = 0; i < 1000 && !ordenes().empty(); ++i) {
      if (muertes < c.muereA.size() && segundosDesde(desde) >= c.muereA[muertes]) {
        ASSERT_TRUE(enFalla());
        sw_.potencia.clear();
        ++muertes;
      }
      if (lee(5) > 0 && primero == 0) primero = segundosDesde(desde);
    }
    EXPECT_EQ(muertes, c.muereA.size());
    EXPECT_EQ(tomados_, 11u);
    EXPECT_TRUE(ordenes().empty());
    EXPECT_GE(primero, dentro ? c.segundos : 600u);
    const std::string causa =
        c.falla == Falla::Retenida ? "the status database held" : "the status database refusing it";
    // The wait is logged when it begins, once per run that met it (a
    // restarted controller meets it at its read of the count when the
    // database is held, else at its write).
    const size_t esperas = log.count("change count of module 3 not written, " + causa +
                                     ": the order waits for it, 600 s at most") +
                           log.count("change count of module 3 not read, " + causa +
                                     ": the order waits for it, 600 s at most");
    EXPECT_GE(esperas, 1u) << log.dump();
    EXPECT_LE(esperas, 1u + c.muereA.size()) << log.dump();
    if (dentro) {
      EXPECT_EQ(fallo_, "");
      EXPECT_EQ(log.count("steps go on without it"), 0u) << log.dump();
    } else {
      EXPECT_LT(primero, 660u);
      EXPECT_EQ(log.count("change count of module 3 not written in 600 s, " + causa + ": steps go on without it"), 1u)
          << log.dump();
    }
  }
}

// A second fault of the status database more than ten minutes after the
// first, while the same order runs: the 600 s run from the first failure of
// each fault, so the second is waited for as the first was, and the order
// makes eleven changes.
TEST_F(PotenciaMatada, ASecondFaultLongAfterTheFirstIsWaitedForAgain) {
  for (const Falla f : {Falla::Retenida, Falla::EscriturasRechazadas}) {
    SCOPED_TRACE(nombre(f));
    empiezaCaso();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 3; ++i) lee();
    for (int vez = 1; vez <= 2; ++vez) {
      SCOPED_TRACE("fault " + std::to_string(vez));
      // The second fault begins after a long pause of the readings.
      if (vez == 2) reloj_.advance(700);
      const uint64_t desde = reloj_.monotonicMicros();
      falla(f, 100);
      uint64_t primero = 0;  // seconds from the start of the fault to the next change
      for (int i = 0; i < 100 && primero == 0; ++i)
        if (lee(5) > 0) primero = segundosDesde(desde);
      EXPECT_GE(primero, 100u);
      EXPECT_LT(primero, 120u);
      EXPECT_FALSE(enFalla());
    }
    for (int i = 0; i < 100 && !ordenes().empty(); ++i) lee();
    EXPECT_EQ(fallo_, "");
    EXPECT_EQ(tomados_, 11u);
    EXPECT_TRUE(ordenes().empty());
  }
}

// An order that ends, or is replaced, while writes to paramStatus are
// refused leaves no wait behind, nor do the refused writes of its count row
// while no order is in progress: the next order of the module starts its own
// wait (logged), and none of its changes goes out before 600 s of it while
// the refusal lasts.
TEST_F(PotenciaMatada, AnOrderEndedOrReplacedDuringAFaultLeavesNoWaitToTheNext) {
  struct {
    bool termina;
    uint64_t sinOrden;  // seconds of readings with no order before the next
  } casos[] = {{true, 0}, {true, 200}, {false, 0}};
  for (const auto& c : casos) {
    const bool termina = c.termina;
    SCOPED_TRACE(std::string(termina ? "ended" : "replaced") + ", " + std::to_string(c.sinOrden) + " s without");
    empiezaCaso();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 3; ++i) lee();
    testsupport::LogCapture log;
    const uint64_t inicio = reloj_.monotonicMicros();
    falla(Falla::EscriturasRechazadas, 3000);
    while (segundosDesde(inicio) < 450) ASSERT_EQ(lee(), 0u);
    if (termina) {
      reloj_.advance(15);
      checkAttenuation(sw_, 3, 5000);  // the level at its target: the order ends
      ASSERT_TRUE(ordenes().empty());
      const uint64_t fin = reloj_.monotonicMicros();
      while (segundosDesde(fin) < c.sinOrden) lee();
    }
    orden(4500);
    const uint64_t desde = reloj_.monotonicMicros();
    uint64_t primero = 0;  // seconds from the new order to its first change
    for (int i = 0; i < 100 && primero == 0; ++i)
      if (lee() > 0) primero = segundosDesde(desde);
    EXPECT_TRUE(enFalla());
    EXPECT_EQ(ordenes().size(), 1u);
    EXPECT_GE(primero, 600u);
    EXPECT_LT(primero, 660u);
    EXPECT_EQ(log.count("change count of module 3 not written, the status database refusing it: the order waits "
                        "for it, 600 s at most"),
              2u)
        << log.dump();
    suelta_();
    suelta_ = nullptr;
  }
}

// paramStatus renamed away and no order waiting: each try of the count
// row costs the select's attempts (6 s of pauses), and it is tried once a
// minute at most (on the monotonic clock, also when the wall clock is set
// back), so the readings keep their 5 s period. An order that appears just
// after a try has it tried at once: taken as 0 at its second reading, and
// the order makes its eleven changes.
TEST_F(PotenciaPasos, WithParamStatusMissingAndNoOrderTheCountRowIsTriedOnceAMinute) {
  for (const bool atras : {false, true}) {
    SCOPED_TRACE(atras ? "wall clock set back an hour" : "wall clock steady");
    deNuevo();
    status_.exec("ALTER TABLE paramStatus RENAME TO paramStatusViejo");
    checkAttenuation(sw_, 3, 4000);  // the module's state made
    std::vector<uint64_t> lentas;    // monotonic seconds of the readings that paused
    for (int i = 0; i < 120; ++i) {
      if (atras && i == 30) reloj_.stepWall(-3600);
      reloj_.advance(5);
      const uint64_t antes = reloj_.monotonicMicros();
      checkAttenuation(sw_, 3, 4000);
      if (reloj_.monotonicMicros() != antes) lentas.push_back(antes / 1000000u);
    }
    EXPECT_GE(lentas.size(), 8u);
    EXPECT_LE(lentas.size(), 10u);
    uint64_t menor = UINT64_MAX;  // the shortest time between two tries
    for (size_t i = 1; i < lentas.size(); ++i) menor = std::min(menor, lentas[i] - lentas[i - 1]);
    EXPECT_GE(menor, 60u);
    for (bool lenta = false; !lenta;) {
      reloj_.advance(5);
      const uint64_t antes = reloj_.monotonicMicros();
      checkAttenuation(sw_, 3, 4000);
      lenta = reloj_.monotonicMicros() != antes;
    }
    testsupport::LogCapture log;
    orden(5000);
    for (int i = 0; i < 2; ++i) {
      reloj_.advance(5);
      checkAttenuation(sw_, 3, 4000);
    }
    EXPECT_EQ(log.count("change count of module 3 not read: taken as 0"), 1u) << log.dump();
    EXPECT_EQ(hastaElFin(4000).size(), 11u);
    status_.exec("ALTER TABLE paramStatusViejo RENAME TO paramStatus");
  }
}


// An ended order whose own steps cannot be done for a cause other than a
// lock (a trigger refusing the delete of the order, or the write of its
// count; paramStatus renamed away), with no order waiting: each try costs
// the statement's attempts (6 s of pauses and their error lines), so it is
// tried once a minute at most and the readings keep their 5 s period. Once
// it can be done it is done within a minute, the order never taken again,
// and the next order gets its eleven changes.
TEST_F(PotenciaPasos, AnEndedOrdersStepRefusedForGoodIsTriedOnceAMinute) {
  enum class Rechazo { BorradoDeLaOrden, CuentaRefusada, ParamStatusRenombrada };
  for (const Rechazo rechazo : {Rechazo::BorradoDeLaOrden, Rechazo::CuentaRefusada, Rechazo::ParamStatusRenombrada}) {
    SCOPED_TRACE(int(rechazo));
    deNuevo();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lectura(6000), "3:KOP_12=46");
    if (rechazo == Rechazo::BorradoDeLaOrden)
      tralun_.exec("CREATE TRIGGER no_borra BEFORE DELETE ON ordenCambiarPotSalida "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    if (rechazo == Rechazo::CuentaRefusada) noEscribePasos();
    if (rechazo == Rechazo::ParamStatusRenombrada) status_.exec("ALTER TABLE paramStatus RENAME TO paramStatusViejo");
    EXPECT_EQ(lectura(5000), "") << "the order ends";
    EXPECT_FALSE(sw_.potencia[3].activo);
    std::vector<uint64_t> lentas;  // monotonic seconds of the readings that paused
    for (int i = 0; i < 120; ++i) {
      reloj_.advance(5);
      const uint64_t antes = reloj_.monotonicMicros();
      checkAttenuation(sw_, 3, 5000);
      if (reloj_.monotonicMicros() != antes) lentas.push_back(antes / 1000000u);
    }
    EXPECT_LE(lentas.size(), 12u) << "of 120 readings";
    uint64_t menor = UINT64_MAX;  // the shortest time between two tries
    for (size_t i = 1; i < lentas.size(); ++i) menor = std::min(menor, lentas[i] - lentas[i - 1]);
    EXPECT_GE(menor, 60u);
    if (rechazo == Rechazo::BorradoDeLaOrden) tralun_.exec("DROP TRIGGER no_borra");
    if (rechazo == Rechazo::CuentaRefusada) escribePasos();
    if (rechazo == Rechazo::ParamStatusRenombrada) status_.exec("ALTER TABLE paramStatusViejo RENAME TO paramStatus");
    for (int i = 0; i < 13; ++i) {
      reloj_.advance(5);
      checkAttenuation(sw_, 3, 5000);
    }
    EXPECT_TRUE(ordenes().empty());
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
    EXPECT_TRUE(cambios().empty()) << "the ended order is not taken again";
    ASSERT_EQ(orden(5000), "1");
    EXPECT_EQ(hastaElFin(4000), kOnceBajando);
  }
}

// An order taken whose first change cannot go out yet (a change of the
// module still pending), then a kill, and before the restart the main
// daemon queues a newer order for the module: the restart carries out the
// newer order, as the killed controller would have, and the order it
// replaces leaves the table.
TEST_F(PotenciaPasos, ANewerOrderQueuedWhileKilledReplacesAnOrderTakenWithNoChangeYet) {
  for (const bool primera : {true, false}) {
    SCOPED_TRACE(primera ? "the first order of the run" : "after an order that ended");
    deNuevo();
    tralun_.exec("DELETE FROM variableModuloModif");
    if (!primera) {
      ASSERT_EQ(orden(6000), "1");
      EXPECT_EQ(lectura(6000), "") << "ends at once";
    }
    tralun_.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                 "VALUES ('KOP_12', 3, '25', '0')");
    const std::string taken = orden(5000);
    reloj_.advance(15);
    checkAttenuation(sw_, 3, 4000);
    EXPECT_TRUE(sw_.potencia[3].activo);
    EXPECT_EQ(sw_.potencia[3].objetivo, 5000);
    tralun_.exec("DELETE FROM variableModuloModif");
    sw_.potencia.clear();  // killed
    const std::string newer = orden(3000);
    reloj_.advance(15);
    checkAttenuation(sw_, 3, 4000);
    EXPECT_EQ(sw_.potencia[3].objetivo, 3000) << "the newer order is the one carried out";
    EXPECT_EQ(ordenes(), (std::vector<std::string>{newer}));
  }
}

// The wall clock set back or forward an hour while an order runs (the
// scheduler sets it from a module): the 15 s between two changes are kept
// on the monotonic clock, so the order neither stops for the hour nor makes
// its next change sooner, and it ends with its eleven changes.
TEST_F(PotenciaPasos, TheFifteenSecondsBetweenTwoChangesHoldWhenTheWallClockIsSet) {
  for (const int64_t salto : {int64_t{-3600}, int64_t{3600}}) {
    SCOPED_TRACE("wall clock set by " + std::to_string(salto) + " s");
    deNuevo();
    tralun_.exec("DELETE FROM variableModuloModif");
    ASSERT_EQ(orden(5000), "1");
    EXPECT_EQ(lectura(4000), "3:KOP_12=0");
    std::vector<uint64_t> pasos{reloj_.monotonicMicros() / 1000000u};  // monotonic seconds of each change
    reloj_.stepWall(salto);
    for (int i = 0; i < 100 && sw_.potencia[3].activo; ++i) {
      reloj_.advance(5);
      checkAttenuation(sw_, 3, 4000);
      if (!cambios().empty()) pasos.push_back(reloj_.monotonicMicros() / 1000000u);
      tralun_.exec("DELETE FROM variableModuloModif");
    }
    EXPECT_EQ(pasos.size(), 11u);
    EXPECT_FALSE(sw_.potencia[3].activo);
    for (size_t i = 1; i < pasos.size(); ++i) {
      EXPECT_GE(pasos[i] - pasos[i - 1], 15u) << "change " << i;
      EXPECT_LE(pasos[i] - pasos[i - 1], 20u) << "change " << i;
    }
  }
}

}  // namespace
