// Database files replaced under the running daemon: the module database is
// reopened and the daemon goes on with the new file.
#include "banco_cabecera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace norva_modules;

namespace coretest {
namespace {

class CabeceraBases : public BancoCabecera {
 protected:
  // A headend in its loop with the fake module 1 identified and stored.
  tCabecera& enMarcha() {
    falso(1, kTipoFalso, 1);
    filaModulo("1", kTipoFalso, 1);
    modeloUnidad("KRO-200");
    tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    ciclos(c, 2);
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
  // Until the configuration database is back too the modules wait (their
  // steps read it).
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

size_t entregas(const tModeloFalso* m, const std::string& id) {
  size_t n = 0;
  for (const auto& [variable, valor] : m->cambiosRecibidos) n += variable == id;
  return n;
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
// once, no change is taken meanwhile (the modules' steps read the unit
// model), and the daemon goes on once a valid file is back.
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
    EXPECT_EQ(entregas(modulo(1), "F_3"), 0u) << log_.dump();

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
// daemon starts.
TEST_F(CabeceraBases, AFailedGiveBackAtStartIsTriedAgainUntilDone) {
  falso(1, kTipoFalso, 1);
  filaModulo("1", kTipoFalso, 1);
  modeloUnidad("KRO-200");
  moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                  "VALUES ('F_1', 1, 'tomado', 1), ('F_2', 1, 'nuevo', 0)");
  std::optional<Conexion> lector(std::in_place, moduloDb_->path());
  lector->exec("BEGIN; SELECT count(*) FROM variableModuloModif");
  tCabecera& c = arranca();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes not given back; no change is taken until they are: " +
                       moduloDb_->path()),
            1u)
      << log_.dump();
  testsupport::quietStdout([&] { c.iniciaLoop(e_); });
  ciclos(c, 2);
  ASSERT_NE(modulo(1), nullptr) << log_.dump();
  EXPECT_TRUE(modulo(1)->cambiosRecibidos.empty()) << log_.dump();
  lector.reset();
  ciclos(c, 3);
  EXPECT_EQ(entregas(modulo(1), "F_1"), 1u) << log_.dump();
  EXPECT_GE(entregas(modulo(1), "F_2"), 1u) << log_.dump();
  EXPECT_EQ(log_.count("devuelveTomadas: Taken changes are pending again: " + moduloDb_->path()), 1u) << log_.dump();
  EXPECT_TRUE(moduloDb_->query("SELECT * FROM variableModuloModif").empty());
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

}  // namespace
}  // namespace coretest
