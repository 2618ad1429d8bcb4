// The census of the modules when table `modulo` cannot be read as the daemon
// starts: the rows a killed run left are read once the table answers, the
// module that left the bus meanwhile is removed with its rows, and no module
// identified before takes work queued for another or saves over a row it
// does not know. And a hold of the module database that never ends does not
// stop supervision for good.
#include "banco_cabecera.h"

#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "rack/rack_clock.h"
#include "sys/clock.h"
#include "tralun/censo_modulos.h"
#include "tralun/modulos/borrado_modulo.h"

using namespace norva_modules;

namespace coretest {
namespace {

using Cambio = std::pair<std::string, std::string>;

// The table operations' error lines written while it lives (released also
// when a fatal failure ends the test early).
class CapturaErrores {
 public:
  CapturaErrores() { testing::internal::CaptureStderr(); }
  ~CapturaErrores() { texto(); }
  const std::string& texto() {
    if (!leido_) texto_ = testing::internal::GetCapturedStderr();
    leido_ = true;
    return texto_;
  }

 private:
  bool leido_ = false;
  std::string texto_;
};

class Censo : public BancoEnMarcha {
 protected:
  // What a run killed after module 3 left the rack leaves: the rows of
  // modules 1, 2 and 3, a variable of module 3 and work queued for it.
  // Modules 1 and 2 are on the rack.
  void filasDeUnaEjecucionMatada() {
    for (int d = 1; d <= 3; ++d) filaModulo(std::to_string(d), kTipoFalso, d);
    moduloDb_->exec("UPDATE modulo SET idModulo = idTralun");
    moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('VIEJA', 3, 'v')");
    encola(3, "X_9", "1");
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (3, '/tmp/fw', 1)");
    falso(1, kTipoFalso, 1);
    falso(2, kTipoFalso, 2);
  }
  // The rows module 3 left: its `modulo` row of identity 3, its variable,
  // its queued work.
  size_t filasDelQueSeFue() {
    return cuenta("SELECT * FROM modulo WHERE idTralun = 3 AND versionFirmware = 3") +
           cuenta("SELECT * FROM variableModulo WHERE dirTralun = 3 AND idTipoVariableModulo = 'VIEJA'") +
           cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 3") +
           cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 3");
  }
  // The identities in the `modulo` rows of address 3.
  std::vector<std::string> columnaDe3() {
    std::vector<std::string> r;
    for (const testsupport::DbRow& f : moduloDb_->query("SELECT versionFirmware FROM modulo WHERE idTralun = 3"))
      r.push_back(f[0].value_or("NULL"));
    return r;
  }
  // Nothing of module 3's queued work reached the module at address 3.
  void nadaEntregadoA3() {
    ASSERT_NE(modulo(3), nullptr) << log_.dump();
    EXPECT_EQ(modulo(3)->cambiosRecibidos, std::vector<Cambio>{}) << log_.dump();
    EXPECT_TRUE(modulo(3)->firmwares.empty()) << log_.dump();
  }

};

// ---- `modulo` unreadable at start for another cause than a lock -----------

// What stands in the way of `modulo` as the daemon starts, and how it ends.
struct CasoIlegible {
  const char* nombre;
  void (*empieza)(testsupport::TestDb& db);
  void (*termina)(testsupport::TestDb& db);
  uint64_t segundos;  // how long after the start it ends
  // The longest wait, once the file answers, for the rows of the module that
  // left: a table renamed back is read again within the minute, a file
  // renamed back as it is taken up.
  uint64_t cota;
};

void PrintTo(const CasoIlegible& c, std::ostream* os) { *os << c.nombre; }

void apartaTabla(testsupport::TestDb& db) { db.exec("ALTER TABLE modulo RENAME TO moduloAparte"); }
void devuelveTabla(testsupport::TestDb& db) { db.exec("ALTER TABLE moduloAparte RENAME TO modulo"); }
std::string aparte(testsupport::TestDb& db) { return db.path() + ".aparte"; }
void apartaFichero(testsupport::TestDb& db) { ASSERT_EQ(std::rename(db.path().c_str(), aparte(db).c_str()), 0); }
void devuelveFichero(testsupport::TestDb& db) { ASSERT_EQ(std::rename(aparte(db).c_str(), db.path().c_str()), 0); }

const CasoIlegible kIlegibles[] = {
    // Back well before the read's retry: a module identified meanwhile that
    // saved over the row it does not know would be taken for the one that
    // left once the row is read.
    {"TableBackBeforeItsRetry", apartaTabla, devuelveTabla, 5, tCensoModulos::kPeriodoReintento + 15},
    {"TableRenamedFor30s", apartaTabla, devuelveTabla, 30, tCensoModulos::kPeriodoReintento + 15},
    {"TableRenamedFor90s", apartaTabla, devuelveTabla, 90, tCensoModulos::kPeriodoReintento + 15},
};

class ModuloIlegible : public Censo, public ::testing::WithParamInterface<CasoIlegible> {};

// Module 3 left the rack before the restart: once `modulo` answers its rows
// leave within the bound, modules 1 and 2 keep their rows (updated, never
// inserted over), and a module later put at address 3 receives none of the
// work queued for the one that left.
TEST_P(ModuloIlegible, TheModuleThatLeftIsRemovedOnceTheTableAnswers) {
  const CasoIlegible caso = GetParam();
  filasDeUnaEjecucionMatada();
  ASSERT_EQ(filasDelQueSeFue(), 4u);
  caso.empieza(*moduloDb_);
  CapturaErrores errores;
  tCabecera& c = enMarcha();
  const uint64_t inicio = sys::monotonicSeconds();
  // Not waited for: the modules on the rack are identified meanwhile.
  EXPECT_TRUE(hasta(c, 20, [&] { return modulo(1) != nullptr && modulo(2) != nullptr; })) << log_.dump();
  hastaPasados(c, inicio, caso.segundos);
  caso.termina(*moduloDb_);
  const uint64_t fin = sys::monotonicSeconds();
  const bool hecho = hasta(c, 500, [&] { return filasDelQueSeFue() == 0; });
  const uint64_t tardanza = sys::monotonicSeconds() - fin;
  EXPECT_TRUE(hecho) << log_.dump();
  EXPECT_LE(tardanza, caso.cota) << log_.dump();
  ASSERT_TRUE(hasta(c, 20, [&] { return cuenta("SELECT * FROM modulo") == 2 && modulo(1) && modulo(2); }));
  EXPECT_EQ(modulo(1)->cargasBD, 1) << "not the object made from its row";

  // A module put at address 3 now: its own row, nothing of the other's work.
  falso(3, kTipoFalso, 9);
  // (A module whose reads change nothing is saved with the next statistics.)
  EXPECT_TRUE(hasta(c, 200, [&] { return cuenta("SELECT * FROM modulo WHERE idTralun = 3") == 1; })) << log_.dump();
  hasta(c, 5, [] { return false; });
  nadaEntregadoA3();
  EXPECT_EQ(errores.texto().find("inserting register in table modulo"), std::string::npos) << errores.texto();
}

// Another module is put at address 3 while `modulo` cannot be read: it is
// identified and stepped, but takes none of the work queued for the module
// that left and saves nothing before the address's row is known. Once it
// is, the row tells it is not that module: the old rows leave, and it gets a
// row of its own.
TEST_P(ModuloIlegible, AModulePutAtTheAddressMeanwhileTakesNothingOfTheOneThatLeft) {
  const CasoIlegible caso = GetParam();
  filasDeUnaEjecucionMatada();
  caso.empieza(*moduloDb_);
  tCabecera& c = enMarcha();
  const uint64_t inicio = sys::monotonicSeconds();
  falso(3, kTipoFalso, 9);
  ASSERT_TRUE(hasta(c, 30, [&] { return modulo(3) != nullptr; })) << log_.dump();
  hastaPasados(c, inicio, caso.segundos);
  nadaEntregadoA3();
  caso.termina(*moduloDb_);
  EXPECT_TRUE(hasta(c, 500, [&] {
    return filasDelQueSeFue() == 0 && columnaDe3() == std::vector<std::string>{"9"};
  })) << log_.dump();
  hasta(c, 5, [] { return false; });
  nadaEntregadoA3();
}

// Modules 3 and 4 leave the rack while `modulo` cannot be read, their
// removals stopped by a refused delete of their variables, and module 4 is
// put back. The rows read once the table is back do not settle the removals
// owed: once the delete passes, every row of address 3, silent below module
// 4, leaves for good (and module 4's, saved again).
TEST_F(Censo, RemovalsOwedWhenTheRowsAreReadStayOwed) {
  // The byte timeouts of the silent address and the rack run on one fake
  // clock: they cost no real time.
  clock_.reset();
  rack::RackClock reloj(*rack_);
  for (int d = 1; d <= 4; ++d) {
    filaModulo(std::to_string(d), kTipoFalso, d);
    falso(uint32_t(d), kTipoFalso, uint8_t(d));
  }
  moduloDb_->exec("UPDATE modulo SET idModulo = idTralun");
  moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('VIEJA', 3, 'v')");
  apartaTabla(*moduloDb_);
  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON variableModulo BEGIN SELECT RAISE(ABORT, 'refused'); END");
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 30, [&] { return modulo(3) != nullptr && modulo(4) != nullptr; })) << log_.dump();
  rack_->removeModule(3);
  rack_->pullModule(4);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getNumModulos() == 2; })) << log_.dump();
  ASSERT_TRUE(c.getCenso().retiradaPendiente(3) && c.getCenso().retiradaPendiente(4));
  rack_->putBackAll();
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getModulo(4) != nullptr; })) << log_.dump();
  devuelveTabla(*moduloDb_);
  ASSERT_TRUE(hasta(c, 200, [&] { return c.getCenso().filasConocidas(); })) << log_.dump();
  hasta(c, 5, [] { return false; });
  EXPECT_TRUE(c.getCenso().retiradaPendiente(3));
  moduloDb_->exec("DROP TRIGGER rechaza");
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 300, [&] {
    return columnaDe3().empty() && cuenta("SELECT * FROM variableModulo WHERE dirTralun = 3") == 0;
  })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, tCensoModulos::kPeriodoReintento + 15);
  EXPECT_TRUE(hasta(c, 200, [&] { return cuenta("SELECT * FROM modulo WHERE idTralun = 4") == 1; })) << log_.dump();
  // The object made from address 3's stored row never answered: it is not
  // known to be a module on the rack, and writes no row of the module that
  // left back into the table.
  hastaPasados(c, sys::monotonicSeconds(), 300);
  EXPECT_EQ(columnaDe3(), std::vector<std::string>{}) << log_.dump();
}

INSTANTIATE_TEST_SUITE_P(, ModuloIlegible, ::testing::ValuesIn(kIlegibles),
                         [](const ::testing::TestParamInfo<CasoIlegible>& i) { return std::string(i.param.nombre); });

// Requests to module addresses (not broadcasts) the rack received.
size_t peticionesAModulos(const rack::SimRack& rack) {
  size_t n = 0;
  for (const auto& d : rack.received()) n += d.frame.address != rack::kBroadcast;
  return n;
}

// ---- A start into a file with none of the daemon's tables -----------------

std::string bytesDe(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void escribe(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
bool existe(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The first column of the rows of `sql` on the database at `path`, read with
// a connection of its own.
std::vector<std::string> primeraColumna(const std::string& path, const char* sql) {
  std::vector<std::string> r;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    sqlite3_exec(
        db, sql,
        [](void* arg, int, char** v, char**) {
          static_cast<std::vector<std::string>*>(arg)->push_back(v[0] != nullptr ? v[0] : "NULL");
          return 0;
        },
        &r, nullptr);
  sqlite3_close(db);
  return r;
}

// The names of the files created in a folder while it lives.
class Creaciones {
 public:
  explicit Creaciones(const std::string& carpeta) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, carpeta.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  }
  ~Creaciones() { ::close(fd_); }
  std::vector<std::string> nombres() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        if (ev->len > 0) nombres_.emplace_back(ev->name);
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return nombres_;
  }

 private:
  int fd_;
  std::vector<std::string> nombres_;
};

// What stands at the module database path as the daemon starts.
struct CasoAjeno {
  const char* nombre;
  void (*pon)(const std::string& path);
};
void PrintTo(const CasoAjeno& c, std::ostream* os) { *os << c.nombre; }

const CasoAjeno kAjenos[] = {
    {"EmptyFile", [](const std::string& p) { escribe(p, ""); }},
    {"OtherDatabase", [](const std::string& p) { testsupport::TestDb(testsupport::Schema::Config, p); }},
};

class FicheroAjeno : public Censo, public ::testing::WithParamInterface<CasoAjeno> {
 protected:
  // Runs the daemon past a vacuum and a statistics period (the writes a
  // cycle makes) while the foreign file stands at the path.
  void ciclosConElAjeno(tCabecera& c) {
    const uint64_t inicio = sys::monotonicSeconds();
    for (int i = 0; i < 40; ++i) ciclo(c);
    hastaPasados(c, inicio, 130);
  }
};

// A restart into a file with none of the daemon's tables at the module
// database path (the real one renamed away): nothing is written to it, so no
// journal of the daemon's is ever left beside it (a run killed inside such a
// write would leave one, which SQLite would roll into the real file once
// renamed back). Only the supervision broadcast goes on. The real file
// renamed back is taken up whole: the module that left the rack meanwhile
// is removed, the others keep their rows.
TEST_P(FicheroAjeno, NothingIsWrittenToItAndTheRealFileBackIsTakenUpWhole) {
  filasDeUnaEjecucionMatada();
  const std::string path = moduloDb_->path();
  apartaFichero(*moduloDb_);
  GetParam().pon(path);
  const std::string antes = bytesDe(path);
  Creaciones creaciones(root_.path("/db"));
  rack_->clearReceived();
  tCabecera& c = enMarcha();
  ciclosConElAjeno(c);
  EXPECT_EQ(c.getModuloDb(), nullptr);
  EXPECT_TRUE(bytesDe(path) == antes) << "the foreign file changed\n" << log_.dump();
  for (const std::string& n : creaciones.nombres()) EXPECT_NE(n.rfind("tralun.db", 0), 0u) << n << " created";
  EXPECT_EQ(peticionesAModulos(*rack_), 0u) << "module work on a bad path";
  EXPECT_EQ(log_.count("vigilaBasesDatos: Error abriendo base de datos: " + path), 1u) << log_.dump();

  devuelveFichero(*moduloDb_);
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 100, [&] { return filasDelQueSeFue() == 0; })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, 15u);
  ASSERT_TRUE(hasta(c, 20, [&] { return cuenta("SELECT * FROM modulo") == 2 && modulo(1) && modulo(2); }));
  EXPECT_EQ(modulo(1)->cargasBD, 1) << "not the object made from its row";
  EXPECT_EQ(moduloDb_->query("PRAGMA integrity_check"), (std::vector<testsupport::DbRow>{{std::string("ok")}}));
}

// The real file was left by a run killed inside a write (its journal beside
// it), then renamed away with the journal left at the path, and a foreign
// file put there: the restart leaves the journal alone (an ordinary open of
// the foreign file would take it for that file's own: rolled into it, or
// deleted beside an empty one), and the real file renamed back is rolled
// back whole by it.
TEST_P(FicheroAjeno, AJournalOfTheRealFileLeftAtThePathWaitsForIt) {
  filasDeUnaEjecucionMatada();
  const std::string path = moduloDb_->path();
  const std::string diario = path + "-journal";
  {
    // The real file and its journal as a kill inside the write leaves them:
    // copied while the write, spilled to the file, is under way.
    sqlite3* w = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &w), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(w,
                           "PRAGMA cache_size = 10; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                           "FROM n WHERE i < 300) INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, "
                           "valor) SELECT 'RELLENO', 9, hex(randomblob(1500)) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    escribe(aparte(*moduloDb_), bytesDe(path));
    escribe(path + ".diario", bytesDe(diario));
    sqlite3_exec(w, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(w);
  }
  const std::string journal = bytesDe(path + ".diario");
  ASSERT_GT(journal.size(), 512u);
  ASSERT_TRUE(bytesDe(aparte(*moduloDb_)) != bytesDe(path)) << "the write never reached the file";
  ASSERT_EQ(std::remove(path.c_str()), 0);
  GetParam().pon(path);
  ASSERT_EQ(std::rename((path + ".diario").c_str(), diario.c_str()), 0);
  const std::string antes = bytesDe(path);

  tCabecera& c = enMarcha();
  ciclosConElAjeno(c);
  EXPECT_TRUE(bytesDe(path) == antes) << "the foreign file changed\n" << log_.dump();
  EXPECT_TRUE(bytesDe(diario) == journal) << "the journal changed or went";

  ASSERT_EQ(std::rename(aparte(*moduloDb_).c_str(), path.c_str()), 0);
  EXPECT_TRUE(hasta(c, 20, [&] { return c.getModuloDb() != nullptr; })) << log_.dump();
  hasta(c, 5, [] { return false; });
  EXPECT_FALSE(existe(diario));
  EXPECT_EQ(primeraColumna(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(primeraColumna(path, "SELECT count(*) FROM variableModulo WHERE idTipoVariableModulo = 'RELLENO'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(primeraColumna(path, "SELECT idTralun FROM modulo WHERE idTralun IN (1, 2) ORDER BY idTralun"),
            (std::vector<std::string>{"1", "2"}))
      << log_.dump();
}

INSTANTIATE_TEST_SUITE_P(, FicheroAjeno, ::testing::ValuesIn(kAjenos),
                         [](const ::testing::TestParamInfo<CasoAjeno>& i) { return std::string(i.param.nombre); });

// ---- A hold of the module database that does not end ---------------------

// The start meets the module database held, and the hold never ends: past
// the wait the modules are identified and stepped without their rows, each
// cycle trying the read once without the statements' pauses. A module pulled
// meanwhile is removed with its rows once the hold ends.
TEST_F(Censo, AHoldForGoodAtStartStopsSupervisionOnlyForTheWait) {
  filasDeUnaEjecucionMatada();
  falso(3, kTipoFalso, 3);
  const std::string path = moduloDb_->path();
  moduloDb_->lock();
  CapturaErrores errores;
  tCabecera& c = enMarcha();
  const uint64_t inicio = sys::monotonicSeconds();
  hastaPasados(c, inicio, tCensoModulos::kEsperaMaxima - 30, 5000);
  EXPECT_EQ(c.getModulo(1), nullptr) << "identified within the wait";
  EXPECT_TRUE(hasta(c, 200, [&] { return modulo(1) && modulo(2) && modulo(3); })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - inicio, tCensoModulos::kEsperaMaxima + 30);

  // Stepped at the pace of the cycle: no statement waits through its attempts.
  clock_->clearSleeps();
  rack_->clearReceived();
  hasta(c, 15, [] { return false; });
  EXPECT_GT(peticionesAModulos(*rack_), 15u);
  for (uint64_t s : clock_->sleepSeconds()) EXPECT_LE(s, 2u) << log_.dump();

  rack_->pullModule(3);
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getModulo(3) == nullptr && c.getNumModulos() == 2; })) << log_.dump();
  EXPECT_EQ(filasDelQueSeFue(), 4u);
  moduloDb_->unlock();
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 100, [&] { return filasDelQueSeFue() == 0; })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, 20u);
  EXPECT_EQ(log_.count("cargaModulosBaseDatos: Known modules not read, the module database is held; identification "
                       "waits for them: " + path), 1u) << log_.dump();
  EXPECT_EQ(log_.count("cargaModulosBaseDatos: Known modules not read in 600 s, the module database is still held; "
                       "modules are identified without them: " + path), 1u) << log_.dump();
  EXPECT_EQ(log_.count("cargaModulosBaseDatos: Known modules read: " + path), 1u) << log_.dump();
  // Modules 1 and 2 kept their rows, updated.
  ASSERT_TRUE(hasta(c, 100, [&] { return cuenta("SELECT * FROM modulo WHERE status IS NOT NULL") == 2; }))
      << log_.dump();
  EXPECT_EQ(errores.texto().find("inserting register in table modulo"), std::string::npos) << errores.texto();
}

// A file held by another program renamed over the module database path: it
// is named, the module work waits for it within the bound, and past it the
// file is taken up before it is judged, the modules stepped without its
// rows. Once let go it is judged, its stored modules read, and the module
// pulled meanwhile removed from it.
TEST_F(Censo, AHeldFileAtThePathIsNamedAndStopsSupervisionOnlyForTheWait) {
  for (int d = 1; d <= 3; ++d) falso(uint32_t(d), kTipoFalso, uint8_t(d));
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 100, [&] { return cuenta("SELECT * FROM modulo") == 3; })) << log_.dump();
  const std::string path = moduloDb_->path();
  testsupport::TestDb nueva(testsupport::Schema::Tralun, path + ".nuevo");
  for (int d = 1; d <= 3; ++d)
    nueva.exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun, idModelo, versionFirmware) VALUES (" +
               std::to_string(d) + ", " + std::to_string(d) + ", " + std::to_string(kTipoFalso) + ", 0, " +
               std::to_string(d) + ")");
  nueva.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
             "VALUES ('X_9', 3, '1', 0)");
  nueva.lock();
  ASSERT_EQ(std::rename(nueva.path().c_str(), path.c_str()), 0);
  const uint64_t inicio = sys::monotonicSeconds();
  log_.clear();
  hasta(c, 3, [] { return false; });
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file held by another program, judged once it is let go: " + path),
            1u) << log_.dump();
  rack_->pullModule(3);
  hastaPasados(c, inicio, tCensoModulos::kEsperaMaxima - 30, 5000);
  rack_->clearReceived();
  hastaPasados(c, inicio, tCensoModulos::kEsperaMaxima + 60, 5000);
  EXPECT_GT(peticionesAModulos(*rack_), 15u) << "no module stepped past the wait";
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file held for 600 s, taken up before it is judged; the modules go "
                       "on without its rows: " + path), 1u) << log_.dump();
  nueva.unlock();
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 100, [&] {
    return nueva.query("SELECT * FROM modulo WHERE idTralun = 3").empty() &&
           nueva.query("SELECT * FROM variableModuloModif").empty();
  })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, 20u);
  EXPECT_EQ(nueva.query("SELECT * FROM modulo").size(), 2u);
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file let go and judged a database: " + path), 1u) << log_.dump();
  EXPECT_EQ(log_.count("Known modules not read"), 0u) << log_.dump();  // the look named the wait
  EXPECT_EQ(log_.count("cargaModulosBaseDatos: Known modules read: " + path), 1u) << log_.dump();
  EXPECT_EQ(log_.count("held by another program"), 1u) << log_.dump();
}

// Two modules leave the rack while a held file renamed over the path is
// taken up unjudged, and the lower one's address stays silent below a module
// that is put back: their removals meet the hold, and nothing is tried on a
// file not judged yet. Once it is let go the removals are tried at once, as
// after any lock: the silent address's rows leave within seconds, not at a
// once-a-minute retry.
TEST_F(Censo, RemovalsOwedOnAnUnjudgedFileAreTriedAtOnceWhenItIsLetGo) {
  clock_.reset();
  rack::RackClock reloj(*rack_);
  for (int d = 1; d <= 4; ++d) falso(uint32_t(d), kTipoFalso, uint8_t(d));
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 100, [&] { return cuenta("SELECT * FROM modulo") == 4; })) << log_.dump();
  const std::string path = moduloDb_->path();
  testsupport::TestDb nueva(testsupport::Schema::Tralun, path + ".nuevo");
  for (int d = 1; d <= 4; ++d)
    nueva.exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun, idModelo, versionFirmware) VALUES (" +
               std::to_string(d) + ", " + std::to_string(d) + ", " + std::to_string(kTipoFalso) + ", 0, " +
               std::to_string(d) + ")");
  nueva.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
             "VALUES ('X_9', 3, '1', 0)");
  nueva.lock();
  ASSERT_EQ(std::rename(nueva.path().c_str(), path.c_str()), 0);
  const uint64_t inicio = sys::monotonicSeconds();
  hastaPasados(c, inicio, tCensoModulos::kEsperaMaxima + 30, 5000);
  ASSERT_EQ(log_.count("taken up before it is judged"), 1u) << log_.dump();
  rack_->removeModule(3);
  rack_->pullModule(4);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getNumModulos() == 2; })) << log_.dump();
  ASSERT_TRUE(c.getCenso().retiradaPendiente(3) && c.getCenso().retiradaPendiente(4));
  rack_->putBackAll();
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getModulo(4) != nullptr; })) << log_.dump();
  hasta(c, 5, [] { return false; });
  nueva.unlock();
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 100, [&] {
    return nueva.query("SELECT * FROM modulo WHERE idTralun = 3").empty() &&
           nueva.query("SELECT * FROM variableModuloModif").empty();
  })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, 20u) << log_.dump();
  EXPECT_EQ(c.getCenso().estado(3), tCensoModulos::tEstado::libre);
  EXPECT_TRUE(hasta(c, 100, [&] {
    return nueva.query("SELECT versionFirmware FROM modulo WHERE idTralun = 4") ==
           std::vector<testsupport::DbRow>{{std::string("4")}};
  })) << log_.dump();
}

}  // namespace
}  // namespace coretest
