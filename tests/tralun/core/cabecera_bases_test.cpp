// Database files replaced under the running daemon: the module database is
// reopened and the daemon goes on with the new file.
#include "banco_cabecera.h"

#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "db/errores.h"
#include "sys/clock.h"

using namespace norva_modules;

namespace coretest {
namespace {

class CabeceraBases : public BancoCabecera {
 protected:
  // The fake module 1 on the rack and in table modulo, and the unit model.
  void moduloFalso() {
    falso(1, kTipoFalso, 1);
    filaModulo("1", kTipoFalso, 1);
    modeloUnidad("KRO-200");
  }
  // A headend in its loop with the fake module 1 identified and stored: two
  // cycles, and more while the module is not identified yet (the rack answers
  // from its own thread within the line's real timeouts, which a loaded
  // machine can miss; a miss is tried again at a later cycle).
  tCabecera& enMarcha() {
    moduloFalso();
    tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    ciclos(c, 2);
    for (int i = 0; i < 50 && modulo(1) == nullptr; ++i) ciclos(c, 1);
    EXPECT_NE(modulo(1), nullptr) << log_.dump();
    return c;
  }
  void ciclos(tCabecera& c, int n) {
    for (int i = 0; i < n; ++i) testsupport::quietStdout([&] { c.cicloLoop(e_); });
  }
  // A new module database at the daemon's path, with a change queued for
  // module 1; `reemplaza` puts it there.
  void nuevaBase(const std::function<void(const std::string& nueva, const std::string& path)>& reemplaza) {
    const std::string path = moduloDb_->path();
    const std::string temporal = path + ".new";
    nueva_.emplace(testsupport::Schema::Tralun, temporal);
    nueva_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                 "VALUES ('F_1', 1, 'a', 0)");
    reemplaza(temporal, path);
  }
  void compruebaReabierta(tCabecera& c) {
    ciclos(c, 3);
    EXPECT_EQ(log_.count("vigilaBasesDatos: Database file was replaced, reopened: " + moduloDb_->path()), 1u)
        << log_.dump();
    EXPECT_EQ(modulo(1)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_1", "a"}})) << log_.dump();
    EXPECT_TRUE(nueva_->query("SELECT * FROM variableModuloModif").empty());
    // The module is stored again in the new file, its variables included.
    EXPECT_EQ(nueva_->query("SELECT idTralun FROM modulo"), (std::vector<testsupport::DbRow>{{std::string("1")}}));
    EXPECT_FALSE(nueva_->query("SELECT * FROM variableModulo WHERE dirTralun = 1").empty());
  }

  // A headend started with the fake module 1 and a change an earlier run
  // took (row 5 of F_1, `valor`) whose give-back a trigger ("rechaza")
  // refuses, run until it names row 5 left taken (the callers check that it
  // did).
  tCabecera& arrancaConFilaDejadaTomada(const std::string& valor) {
    moduloFalso();
    moduloDb_->exec("INSERT INTO variableModuloModif (idVariableModuloModif, idTipoVariableModulo, dirTralun, valor, "
                    "leidoControlTralun) VALUES (5, 'F_1', 1, '" + valor + "', 1)");
    // Row 5 is not given back while the trigger stands.
    moduloDb_->exec("CREATE TRIGGER rechaza BEFORE UPDATE ON variableModuloModif WHEN old.idVariableModuloModif = 5 "
                    "AND old.leidoControlTralun = 1 AND new.leidoControlTralun = 0 "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    for (int i = 0; i < 200 && !log_.contains("rows left taken (tried again later): 5: "); ++i) ciclos(c, 1);
    return c;
  }
  // Cycles until more than `segundos` have passed on the monotonic clock
  // since `desde` (`maximo` cycles at most), and checks that they have.
  void ciclosPasados(tCabecera& c, uint64_t desde, uint64_t segundos, int maximo) {
    for (int i = 0; i < maximo && sys::monotonicSeconds() - desde <= segundos; ++i) ciclos(c, 1);
    EXPECT_GT(sys::monotonicSeconds() - desde, segundos);
  }

  tEstadoLoop e_;
  std::optional<testsupport::TestDb> nueva_;
};

TEST_F(CabeceraBases, AFileRenamedOverTheModuleDatabaseIsOpened) {
  tCabecera& c = enMarcha();
  nuevaBase([](const std::string& nueva, const std::string& path) {
    ASSERT_EQ(std::rename(nueva.c_str(), path.c_str()), 0);
  });
  compruebaReabierta(c);
}

// A change taken from the old file that the module has not confirmed is not
// handed to the module again from the new file, which does not hold it.
TEST_F(CabeceraBases, AChangeTakenFromTheReplacedFileIsNotSentAgain) {
  tCabecera& c = enMarcha();
  modulo(1)->reflejaCambios = false;  // never confirmed: handed over in every send cycle
  modulo(1)->resultadoEnvio = 0;      // the send fails: one hand-over per pass
  moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                  "VALUES ('F_2', 1, 'viejo', 0)");
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  ASSERT_EQ(modulo(1)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_2", "viejo"}}))
      << log_.dump();
  nuevaBase([](const std::string& nueva, const std::string& path) {
    ASSERT_EQ(std::rename(nueva.c_str(), path.c_str()), 0);
  });
  modulo(1)->resultadoEnvio = 1;
  modulo(1)->reflejaCambios = true;
  ciclos(c, 4);
  EXPECT_EQ(modulo(1)->cambiosRecibidos,
            (std::vector<std::pair<std::string, std::string>>{{"F_2", "viejo"}, {"F_1", "a"}}))
      << log_.dump();
}

TEST_F(CabeceraBases, ADeletedModuleDatabaseIsLoggedOnceAndOpenedWhenItComesBack) {
  tCabecera& c = enMarcha();
  ASSERT_EQ(std::remove(moduloDb_->path().c_str()), 0);
  ASSERT_EQ(std::remove(configDb_->path().c_str()), 0);
  ciclos(c, 3);
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file is missing: " + moduloDb_->path()), 1u) << log_.dump();
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file is missing: " + configDb_->path()), 1u) << log_.dump();
  nuevaBase([](const std::string& nueva, const std::string& path) {
    ASSERT_EQ(std::rename(nueva.c_str(), path.c_str()), 0);
  });
  // The configuration database comes back too.
  const std::string config = configDb_->path() + ".new";
  testsupport::TestDb(testsupport::Schema::Config, config)
      .exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-200')");
  ASSERT_EQ(std::rename(config.c_str(), configDb_->path().c_str()), 0);
  compruebaReabierta(c);
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file was replaced, reopened: " + configDb_->path()), 1u)
      << log_.dump();
}

// A connection of another program to the file now at `path` (a connection
// made before a rename cannot write to the file any more).
class Conexion {
 public:
  explicit Conexion(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ADD_FAILURE() << path;
  }
  ~Conexion() { sqlite3_close(db_); }
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) ADD_FAILURE() << sql << ": " << error;
    sqlite3_free(error);
  }

 private:
  sqlite3* db_ = nullptr;
};

// What may stand at a database path in place of the daemon's file, and the
// line that names it.
struct Sustituto {
  const char* que;
  void (*pon)(const std::string& path);
  const char* linea;
};

void renombraEncima(const std::string& path, const std::string& contenido) {
  const std::string temporal = path + ".otro";
  std::ofstream(temporal, std::ios::binary) << contenido;
  ASSERT_EQ(std::rename(temporal.c_str(), path.c_str()), 0);
}

const Sustituto kSustitutos[] = {
    {"nothing", [](const std::string& p) { ASSERT_EQ(std::remove(p.c_str()), 0); }, "Database file is missing: "},
    {"a text file", [](const std::string& p) { renombraEncima(p, std::string(4096, 't')); },
     "Error abriendo base de datos: "},
    {"an empty file", [](const std::string& p) { renombraEncima(p, ""); }, "Error abriendo base de datos: "},
    {"a folder",
     [](const std::string& p) {
       ASSERT_EQ(std::remove(p.c_str()), 0);
       ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
     },
     "Error abriendo base de datos: "},
};

// Makes room at `path` for a valid file again.
void despeja(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ASSERT_EQ(::rmdir(path.c_str()), 0);
  }
}

// Descriptors open in this process.
size_t descriptoresAbiertos() {
  size_t n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

size_t entregas(const tModeloFalso* m, const std::string& id) {
  size_t n = 0;
  for (const auto& [variable, valor] : m->cambiosRecibidos) n += variable == id;
  return n;
}

// An SQLite file layer over the default one that runs `antes` once, right
// before an open of the main database file `ruta` (after `saltos` opens of
// it): what stands at a path can change between the daemon's look at it and
// its open.
class AntesDeAbrir {
 public:
  AntesDeAbrir(std::string ruta, int saltos, std::function<void()> antes) {
    estado().ruta = std::move(ruta);
    estado().saltos = saltos;
    estado().antes = std::move(antes);
    static sqlite3_vfs capa = [] {
      sqlite3_vfs c = *sqlite3_vfs_find(nullptr);
      c.zName = "antes-de-abrir";
      c.pAppData = sqlite3_vfs_find(nullptr);
      c.xOpen = [](sqlite3_vfs* v, const char* nombre, sqlite3_file* f, int flags, int* salida) {
        auto* base = static_cast<sqlite3_vfs*>(v->pAppData);
        if (estado().antes && nombre != nullptr && (flags & SQLITE_OPEN_MAIN_DB) && estado().ruta == nombre &&
            estado().saltos-- == 0) {
          const std::function<void()> paso = std::move(estado().antes);
          estado().antes = nullptr;
          paso();
        }
        return base->xOpen(base, nombre, f, flags, salida);
      };
      return c;
    }();
    base_ = sqlite3_vfs_find(nullptr);
    sqlite3_vfs_register(&capa, 1);
    capa_ = &capa;
  }
  ~AntesDeAbrir() {
    sqlite3_vfs_register(base_, 1);
    sqlite3_vfs_unregister(capa_);  // handles opened through it keep working: it is static
    estado().antes = nullptr;
  }
  bool hecho() const { return !estado().antes; }

 private:
  struct tEstado {
    std::string ruta;
    int saltos = 0;
    std::function<void()> antes;
  };
  static tEstado& estado() {
    static tEstado e;
    return e;
  }
  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs* capa_ = nullptr;
};

// A valid module database renamed over a file that is not one between the
// daemon's look at the path and its open: the file opened is the new one,
// and it is taken up once, its change sent once. Recorded as the file seen at
// the look, it would be taken up again at the next look: a second reopen,
// with a second give-back of what the file holds taken.
TEST_F(CabeceraBases, AFileRenamedOverBetweenTheLookAndTheOpenIsTakenUpOnce) {
  tCabecera& c = enMarcha();
  const std::string path = moduloDb_->path();
  {
    std::ofstream(path + ".txt", std::ios::binary) << std::string(4096, 'x');
  }
  ASSERT_EQ(std::rename((path + ".txt").c_str(), path.c_str()), 0);
  ciclos(c, 1);
  ASSERT_EQ(log_.count("vigilaBasesDatos: Error abriendo base de datos: " + path), 1u) << log_.dump();
  nuevaBase([&](const std::string& nueva, const std::string&) {
    AntesDeAbrir antes(path, 0, [&] { ASSERT_EQ(std::rename(nueva.c_str(), path.c_str()), 0); });
    ciclos(c, 1);
    ASSERT_TRUE(antes.hecho()) << log_.dump();
  });
  ciclos(c, 3);
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file was replaced, reopened: " + path), 1u) << log_.dump();
  EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
  EXPECT_TRUE(nueva_->query("SELECT * FROM variableModuloModif").empty()) << log_.dump();
}

// A module database renamed over its path at start, after the daemon opened
// the file that stood there and before its first look (here as it opens the
// configuration database): the daemon goes on with the file at the path, not
// with the one it opened, which is no longer there: the change queued in the
// new file reaches its module and the module is stored in it.
TEST_F(CabeceraBases, AModuleDatabaseRenamedOverItsPathAtStartIsTheOneUsed) {
  moduloFalso();
  const std::string path = moduloDb_->path();
  std::optional<tCabecera*> c;
  nuevaBase([&](const std::string& nueva, const std::string&) {
    AntesDeAbrir antes(configDb_->path(), 0, [&] { ASSERT_EQ(std::rename(nueva.c_str(), path.c_str()), 0); });
    c = &arranca();
    ASSERT_TRUE(antes.hecho());
  });
  testsupport::quietStdout([&] { (*c)->iniciaLoop(e_); });
  ciclos(**c, 3);
  ASSERT_NE(modulo(1), nullptr) << log_.dump();
  EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
  EXPECT_TRUE(nueva_->query("SELECT * FROM variableModuloModif").empty()) << log_.dump();
  EXPECT_EQ(nueva_->query("SELECT idTralun FROM modulo"), (std::vector<testsupport::DbRow>{{std::string("1")}}))
      << log_.dump();
}

// The module database file goes from its path (deleted, or replaced by what
// is not a database) with a change queued in it: the daemon takes nothing
// more from the file it had open (once gone from its path every write to it
// fails, so a change taken from it could never be marked and would be taken
// and sent at every pass), names what stands at the path once, and takes up
// the next valid file that appears.
TEST_F(CabeceraBases, NothingIsTakenFromAModuleDatabaseGoneFromItsPath) {
  tCabecera& c = enMarcha();
  const std::string path = moduloDb_->path();
  modulo(1)->reflejaCambios = false;  // never confirmed: handed over in every send cycle while it lasts
  for (const Sustituto& s : kSustitutos) {
    SCOPED_TRACE(s.que);
    log_.clear();
    modulo(1)->cambiosRecibidos.clear();
    Conexion(path).exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                        "leidoControlTralun) VALUES ('F_2', 1, 'viejo', 0)");
    s.pon(path);
    ciclos(c, 6);
    EXPECT_LE(entregas(modulo(1), "F_2"), 1u) << log_.dump();
    EXPECT_EQ(log_.count("cargaListaEnvioParametros: Error updating variableModif value"), 0u) << log_.dump();
    EXPECT_EQ(log_.count(std::string("vigilaBasesDatos: ") + s.linea + path), 1u) << log_.dump();
    // Each look opens what stands there and closes it again: one kept open
    // per cycle would run the daemon out of descriptors while it lasts.
    const size_t abiertos = descriptoresAbiertos();
    ciclos(c, 10);
    EXPECT_LE(descriptoresAbiertos(), abiertos) << "a look left what stands at the path open";

    despeja(path);
    modulo(1)->reflejaCambios = true;
    nuevaBase([](const std::string& nueva, const std::string& destino) {
      ASSERT_EQ(std::rename(nueva.c_str(), destino.c_str()), 0);
    });
    ciclos(c, 3);
    EXPECT_EQ(log_.count("vigilaBasesDatos: Database file was replaced, reopened: " + path), 1u) << log_.dump();
    EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
    EXPECT_EQ(entregas(modulo(1), "F_2"), 0u) << log_.dump();
    EXPECT_TRUE(nueva_->query("SELECT * FROM variableModuloModif").empty());
    EXPECT_EQ(nueva_->query("SELECT idTralun FROM modulo"), (std::vector<testsupport::DbRow>{{std::string("1")}}));
    modulo(1)->reflejaCambios = false;
  }
}

// The same for the configuration database: what stands at its path is named
// once, the changes queued meanwhile reach their module all the same (the
// modules' steps go on with the unit model last read), and the daemon takes
// up the next valid file, sending nothing again.
TEST_F(CabeceraBases, AConfigurationDatabaseGoneFromItsPathIsNamedOnceAndTakenUpWhenValid) {
  tCabecera& c = enMarcha();
  const std::string path = configDb_->path();
  int n = 0;
  for (const Sustituto& s : kSustitutos) {
    SCOPED_TRACE(s.que);
    log_.clear();
    modulo(1)->cambiosRecibidos.clear();
    s.pon(path);
    const std::string valor = "v" + std::to_string(++n);
    encola(1, "F_3", valor);
    ciclos(c, 6);
    EXPECT_EQ(log_.count(std::string("vigilaBasesDatos: ") + s.linea + path), 1u) << log_.dump();
    EXPECT_EQ(entregas(modulo(1), "F_3"), 1u) << log_.dump();

    despeja(path);
    const std::string otra = path + ".nueva";
    {
      testsupport::TestDb nueva(testsupport::Schema::Config, otra);
      nueva.exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-200')");
    }
    ASSERT_EQ(std::rename(otra.c_str(), path.c_str()), 0);
    ciclos(c, 3);
    EXPECT_EQ(log_.count("vigilaBasesDatos: Database file was replaced, reopened: " + path), 1u) << log_.dump();
    EXPECT_EQ(modulo(1)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_3", valor}}))
        << log_.dump();
  }
}

// Changes that the file just opened holds taken ("1"), never selected again
// as they are, are given back when the file comes in; when that fails (the
// file held by another program: here a reader, which lets the daemon read
// the queue but not write) it is tried again at the following looks, and no
// change of that file is taken before it is done.
TEST_F(CabeceraBases, AFailedGiveBackAfterAReplacementIsTriedAgainUntilDone) {
  tCabecera& c = enMarcha();
  const std::string path = moduloDb_->path();
  const std::string temporal = path + ".new";
  nueva_.emplace(testsupport::Schema::Tralun, temporal);
  nueva_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
               "VALUES ('F_1', 1, 'tomado', 1), ('F_2', 1, 'nuevo', 0)");
  std::optional<Conexion> lector(std::in_place, temporal);
  lector->exec("BEGIN; SELECT count(*) FROM variableModuloModif");
  ASSERT_EQ(std::rename(temporal.c_str(), path.c_str()), 0);
  ciclos(c, 3);
  EXPECT_TRUE(modulo(1)->cambiosRecibidos.empty()) << log_.dump();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes not given back; no change is taken until they are: " + path),
            1u) << log_.dump();
  lector.reset();
  ciclos(c, 3);
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes are pending again: " + path), 1u) << log_.dump();
  // (A send confirms one change per pass: F_2 may be handed over twice.)
  EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
  EXPECT_GE(entregas(modulo(1), "F_2"), 1u) << log_.dump();
  EXPECT_TRUE(nueva_->query("SELECT * FROM variableModuloModif").empty());
}

// The same at start: the module database held (by a reader) while the
// daemon starts, and for longer than the wait for a give-back that fails
// for another cause: a hold is waited for, however long.
TEST_F(CabeceraBases, AFailedGiveBackAtStartIsTriedAgainUntilDone) {
  moduloFalso();
  moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                  "VALUES ('F_1', 1, 'tomado', 1), ('F_2', 1, 'nuevo', 0)");
  std::optional<Conexion> lector(std::in_place, moduloDb_->path());
  lector->exec("BEGIN; SELECT count(*) FROM variableModuloModif");
  const uint64_t inicio = sys::monotonicSeconds();
  tCabecera& c = arranca();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes not given back; no change is taken until they are: " +
                       moduloDb_->path()),
            1u)
      << log_.dump();
  testsupport::quietStdout([&] { c.iniciaLoop(e_); });
  ciclos(c, 2);
  ASSERT_NE(modulo(1), nullptr) << log_.dump();
  ciclosPasados(c, inicio, 3 * tDevolucionTomadas::kEsperaMaxima, 100);
  EXPECT_TRUE(modulo(1)->cambiosRecibidos.empty()) << log_.dump();
  lector.reset();
  ciclos(c, 3);
  EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
  EXPECT_GE(entregas(modulo(1), "F_2"), 1u) << log_.dump();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes are pending again: " + moduloDb_->path()), 1u) << log_.dump();
  EXPECT_TRUE(moduloDb_->query("SELECT * FROM variableModuloModif").empty());
}

// A give-back refused for another cause than a hold (here a trigger refusing
// the update of one taken row) holds the file's changes back
// tDevolucionTomadas::kEsperaMaxima seconds at most: then the other change
// pending for the module goes out, once, and the row left taken is named
// once. Once the refusal ends that row alone is given back, later: a change
// this run took and left taken (its delete refused here, so that it stays
// taken) is not sent again.
TEST_F(CabeceraBases, AGiveBackRefusedForGoodHoldsChangesBackABoundedTime) {
  moduloFalso();
  moduloDb_->exec("INSERT INTO variableModuloModif (idVariableModuloModif, idTipoVariableModulo, dirTralun, valor, "
                  "leidoControlTralun) VALUES (1, 'F_1', 1, 'tomado', 1), (2, 'F_2', 1, 'otro', 0)");
  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE UPDATE ON variableModuloModif WHEN old.idVariableModuloModif = 1 "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  moduloDb_->exec("CREATE TRIGGER guarda BEFORE DELETE ON variableModuloModif WHEN old.valor = 'otro' "
                  "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  const std::string path = moduloDb_->path();
  const uint64_t inicio = sys::monotonicSeconds();
  // When F_2 reached the module: at the latest when the first pause after
  // that began (its refused delete pauses).
  std::optional<uint64_t> entrega;
  clock_->onSleep([&] {
    if (!entrega && cabecera_ != nullptr && modulo(1) != nullptr && entregas(modulo(1), "F_2") > 0)
      entrega = (sys::monotonicMicros() - clock_->sleeps().back()) / 1000000u;
  });
  tCabecera& c = arranca();
  testsupport::quietStdout([&] { c.iniciaLoop(e_); });
  for (int i = 0; i < 200 && (modulo(1) == nullptr || entregas(modulo(1), "F_2") == 0); ++i) ciclos(c, 1);
  ASSERT_NE(modulo(1), nullptr) << log_.dump();
  ASSERT_EQ(entregas(modulo(1), "F_2"), 1u) << log_.dump();
  ASSERT_TRUE(entrega.has_value());
  // Within the wait after the first failure (which ends the start's
  // attempts, 6 s) and the second of the cycle's own pause.
  EXPECT_LE(*entrega - inicio, 6 + tDevolucionTomadas::kEsperaMaxima + 1);
  EXPECT_EQ(entregas(modulo(1), "F_1"), 0u) << log_.dump();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes not given back; no change is taken until they are: " + path),
            1u)
      << log_.dump();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes not given back in 60 s; changes are taken again, rows left "
                       "taken (tried again later): 1: " + path),
            1u)
      << log_.dump();

  moduloDb_->exec("DROP TRIGGER rechaza");
  const uint64_t libre = sys::monotonicSeconds();
  for (int i = 0; i < 200 && entregas(modulo(1), "F_1") == 0; ++i) ciclos(c, 1);
  EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - libre, tDevolucionTomadas::kPeriodoReintento + 20);
  ciclos(c, 10);
  EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
  EXPECT_EQ(entregas(modulo(1), "F_2"), 1u) << log_.dump();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes are pending again: " + path), 1u) << log_.dump();
  EXPECT_EQ(log_.count("rows left taken"), 1u) << log_.dump();
  EXPECT_EQ(moduloDb_->query("SELECT idVariableModuloModif FROM variableModuloModif"),
            (std::vector<testsupport::DbRow>{{std::string("2")}}));
}

// The id of a row left taken can go to a new change once that row is gone
// (here deleted with a newer change of the same variable that this run
// finished): such a change, even one with the same texts, is this run's, and
// the later give-back leaves it alone (its delete refused, it stays taken).
TEST_F(CabeceraBases, ALaterGiveBackLeavesARowIdThatANewChangeGot) {
  const std::string path = moduloDb_->path();
  tCabecera& c = arrancaConFilaDejadaTomada("tomado");
  ASSERT_TRUE(log_.contains("rows left taken (tried again later): 5: " + path)) << log_.dump();
  ASSERT_NE(modulo(1), nullptr);

  auto recibidos = [&](const std::string& valor) {
    const auto& r = modulo(1)->cambiosRecibidos;
    return std::count(r.begin(), r.end(), std::make_pair(std::string("F_1"), valor));
  };
  moduloDb_->exec("INSERT INTO variableModuloModif (idVariableModuloModif, idTipoVariableModulo, dirTralun, valor, "
                  "leidoControlTralun) VALUES (6, 'F_1', 1, 'medio', 0)");
  for (int i = 0; i < 10 && cuenta("SELECT * FROM variableModuloModif") > 0; ++i) ciclos(c, 1);
  ASSERT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u) << log_.dump();
  moduloDb_->exec("INSERT INTO variableModuloModif (idVariableModuloModif, idTipoVariableModulo, dirTralun, valor, "
                  "leidoControlTralun) VALUES (5, 'F_1', 1, 'tomado', 0)");
  moduloDb_->exec("CREATE TRIGGER guarda BEFORE DELETE ON variableModuloModif WHEN old.valor = 'tomado' "
                  "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  for (int i = 0; i < 10 && recibidos("tomado") == 0; ++i) ciclos(c, 1);
  ASSERT_EQ(recibidos("tomado"), 1) << log_.dump();
  moduloDb_->exec("DROP TRIGGER rechaza");
  ciclosPasados(c, sys::monotonicSeconds(), 2 * tDevolucionTomadas::kPeriodoReintento, 300);
  EXPECT_EQ(recibidos("tomado"), 1) << log_.dump();
  EXPECT_EQ(recibidos("medio"), 1) << log_.dump();
}

// A later give-back whose commit meets another program's read (a shared lock
// the commit cannot pass) rolls back: the daemon is never left inside its
// transaction, holding the file against every other writer and failing its
// own next BEGIN. The row is given back at a later try.
TEST_F(CabeceraBases, ALaterGiveBackWhoseCommitMeetsAReaderRollsBack) {
  const std::string path = moduloDb_->path();
  tCabecera& c = arrancaConFilaDejadaTomada("tomado");
  ASSERT_TRUE(log_.contains("rows left taken (tried again later): 5: " + path)) << log_.dump();
  moduloDb_->exec("DROP TRIGGER rechaza");
  {
    Conexion lector(path);
    lector.exec("BEGIN");
    lector.exec("SELECT count(*) FROM variableModuloModif");
    ciclosPasados(c, sys::monotonicSeconds(), tDevolucionTomadas::kPeriodoReintento + 5, 300);
    lector.exec("COMMIT");
  }
  // Another program writes at once.
  Conexion(path).exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                      "VALUES ('F_2', 9, 'otro', 0)");
  for (int i = 0; i < 300 && !moduloDb_->query("SELECT * FROM variableModuloModif WHERE idVariableModuloModif = 5 AND "
                                              "leidoControlTralun = 1").empty(); ++i)
    ciclos(c, 1);
  EXPECT_TRUE(moduloDb_->query("SELECT * FROM variableModuloModif WHERE idVariableModuloModif = 5 AND "
                               "leidoControlTralun = 1").empty()) << log_.dump();
}

// A row left taken stands for an older change than one queued since for the
// same module and variable: once that newer change is taken (here its delete
// refused, so that it stays taken as it does until its module confirms it),
// the later give-back must not make the older change pending again, which
// would send the older value after the newer one.
TEST_F(CabeceraBases, ALaterGiveBackLeavesARowThatANewerChangeOfItsVariableFollows) {
  const std::string path = moduloDb_->path();
  tCabecera& c = arrancaConFilaDejadaTomada("viejo");
  ASSERT_TRUE(log_.contains("rows left taken (tried again later): 5: " + path)) << log_.dump();
  ASSERT_NE(modulo(1), nullptr);

  auto recibidos = [&]() {
    std::vector<std::string> v;
    for (const auto& [id, valor] : modulo(1)->cambiosRecibidos)
      if (id == "F_1") v.push_back(valor);
    return v;
  };
  moduloDb_->exec("CREATE TRIGGER guarda BEFORE DELETE ON variableModuloModif WHEN old.valor = 'nuevo' "
                  "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  moduloDb_->exec("INSERT INTO variableModuloModif (idVariableModuloModif, idTipoVariableModulo, dirTralun, valor, "
                  "leidoControlTralun) VALUES (6, 'F_1', 1, 'nuevo', 0)");
  for (int i = 0; i < 10 && recibidos().empty(); ++i) ciclos(c, 1);
  ASSERT_EQ(recibidos(), std::vector<std::string>{"nuevo"}) << log_.dump();
  moduloDb_->exec("DROP TRIGGER rechaza");
  ciclosPasados(c, sys::monotonicSeconds(), 2 * tDevolucionTomadas::kPeriodoReintento, 300);
  EXPECT_EQ(recibidos(), std::vector<std::string>{"nuevo"}) << log_.dump();
}

// A replacement that lacks one of the daemon's tables is a database all the
// same: as at start, the missing table is named once and the daemon goes on
// with the file (the changes queued in it applied), rather than waiting for
// good for a file that holds every table. A database with none of them (the
// other database's file) is still not taken up.
TEST_F(CabeceraBases, AReplacementLackingATableIsTakenUpAsAtStart) {
  tCabecera& c = enMarcha();
  const std::string path = moduloDb_->path();
  // The configuration database's file first: none of the module tables.
  const std::string otra = path + ".config";
  testsupport::TestDb(testsupport::Schema::Config, otra);
  ASSERT_EQ(std::rename(otra.c_str(), path.c_str()), 0);
  ciclos(c, 3);
  EXPECT_EQ(log_.count("vigilaBasesDatos: Error abriendo base de datos: " + path), 1u) << log_.dump();
  EXPECT_TRUE(modulo(1)->cambiosRecibidos.empty()) << log_.dump();

  nuevaBase([](const std::string& nueva, const std::string& destino) {
    Conexion(nueva).exec("DROP TABLE ordenEnvioTrapChannelMapping");
    ASSERT_EQ(std::rename(nueva.c_str(), destino.c_str()), 0);
  });
  ciclos(c, 3);
  EXPECT_EQ(log_.count("vigilaBasesDatos: Missing table in database " + path + ": ordenEnvioTrapChannelMapping"), 1u)
      << log_.dump();
  EXPECT_EQ(log_.count("vigilaBasesDatos: Database file was replaced, reopened: " + path), 1u) << log_.dump();
  EXPECT_EQ(modulo(1)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_1", "a"}}))
      << log_.dump();
  EXPECT_TRUE(nueva_->query("SELECT * FROM variableModuloModif").empty());
}

// A file renamed over the module database while another program holds it
// (its tables cannot be listed then) is not judged before the hold ends:
// here a copy of the configuration database, which once judged is named once
// as not a module database. Nothing is written to it meanwhile, and the
// next valid file is taken up as usual.
TEST_F(CabeceraBases, AFileHeldWhenItComesIsJudgedOnceTheHoldEnds) {
  tCabecera& c = enMarcha();
  const std::string path = moduloDb_->path();
  const std::string otra = path + ".config";
  testsupport::TestDb(testsupport::Schema::Config, otra);
  std::optional<Conexion> dueno(std::in_place, otra);
  dueno->exec("BEGIN EXCLUSIVE");
  ASSERT_EQ(std::rename(otra.c_str(), path.c_str()), 0);
  // The table operations' error lines go to the log too: a statement run on
  // the wrong file would show.
  norvadb::setErrorStyle(norvadb::ErrorStyle::Syslog);
  struct Restaura {
    ~Restaura() { norvadb::setErrorStyle(norvadb::ErrorStyle::Stderr); }
  } restaura;
  log_.clear();
  ciclos(c, 3);
  EXPECT_EQ(c.getModuloDb(), nullptr) << log_.dump();
  EXPECT_FALSE(log_.contains("vigilaBasesDatos: Database file was replaced, reopened: ")) << log_.dump();
  EXPECT_FALSE(log_.contains("vigilaBasesDatos: Error abriendo base de datos: ")) << log_.dump();

  dueno.reset();  // released
  ciclos(c, 10);
  EXPECT_EQ(c.getModuloDb(), nullptr) << log_.dump();
  EXPECT_FALSE(log_.contains("vigilaBasesDatos: Database file was replaced, reopened: ")) << log_.dump();
  size_t errores = 0;
  for (const auto& [prioridad, linea] : log_.lines()) errores += prioridad <= LOG_ERR;
  EXPECT_EQ(errores, 1u) << log_.dump();
  EXPECT_EQ(log_.count("vigilaBasesDatos: Error abriendo base de datos: " + path), 1u) << log_.dump();

  nuevaBase([](const std::string& nueva, const std::string& destino) {
    ASSERT_EQ(std::rename(nueva.c_str(), destino.c_str()), 0);
  });
  compruebaReabierta(c);
}

}  // namespace
}  // namespace coretest
