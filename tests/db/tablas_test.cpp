// The check of the tables a program needs, on the files a mistyped path or
// a wrong file gives.
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <utility>
#include <vector>

#include "db/sqlite2.h"
#include "db/tablas.h"
#include "dbfixture/test_db.h"
#include "log_capture.h"
#include "temp_root.h"

namespace {

using norvadb::compruebaTablas;
using norvadb::tablasAusentes;

TEST(TablasAusentes, NamesTheMissingTablesOnceInOneErrorLine) {
  testsupport::TempRoot root;
  testsupport::TestDb completa(testsupport::Schema::Status, root.path("/db/status.db"));
  testsupport::TestDb otra(root.path("/db/other.db"), "CREATE TABLE ALARMA (id INTEGER); CREATE VIEW siglevel AS SELECT 1");
  testsupport::writeFile(root.path("/db/empty.db"), "");
  char* error = nullptr;
  sqlite* vacia = sqlite_open(root.path("/db/empty.db").c_str(), 0, &error);
  ASSERT_NE(vacia, nullptr);
  const std::vector<std::string> tablas = {"alarma", "ordenSms", "siglevel"};

  struct Caso {
    sqlite* db;
    std::string path;
    std::vector<std::string> ausentes;
  };
  const Caso casos[] = {
      {completa.handle(), completa.path(), {}},
      // Names compare without case; a view is no table.
      {otra.handle(), otra.path(), {"ordenSms", "siglevel"}},
      {vacia, root.path("/db/empty.db"), tablas},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tablasAusentes(c.db, tablas), c.ausentes);
    testsupport::LogCapture log;
    EXPECT_EQ(compruebaTablas(c.db, c.path, tablas, "initDb"), c.ausentes.empty());
    if (c.ausentes.empty()) {
      EXPECT_TRUE(log.lines().empty()) << log.dump();
      continue;
    }
    std::string esperada = "initDb: Missing table in database " + c.path + ":";
    for (size_t i = 0; i < c.ausentes.size(); ++i) esperada += (i == 0 ? " " : ", ") + c.ausentes[i];
    ASSERT_EQ(log.lines().size(), 1u) << log.dump();
    EXPECT_EQ(log.lines()[0], std::make_pair(int(LOG_ERR), esperada));
  }
  sqlite_close(vacia);
}

// A file that another program holds locked cannot be asked: nothing is
// reported, rather than every table named missing.
TEST(TablasAusentes, ALockedFileIsNotReported) {
  testsupport::TempRoot root;
  testsupport::TestDb db(root.path("/db/x.db"), "CREATE TABLE a (id INTEGER)");
  sqlite* h = db.handle();
  db.lock();
  EXPECT_TRUE(tablasAusentes(h, {"a", "b"}).empty());
  db.unlock();
  EXPECT_EQ(tablasAusentes(h, {"a", "b"}), std::vector<std::string>{"b"});
}

// The tables of a file read by itself: what each kind of file gives, with a
// journal beside it that must stay as it is (a journal that the file at the
// path did not leave; an ordinary open would roll it into the file, or
// delete it beside an empty one), the file untouched too; and the names
// through special characters of the path.
TEST(TablasDelFichero, ListsTheTablesOfAFileWithoutTouchingAJournalBesideIt) {
  testsupport::TempRoot root;
  testsupport::TestDb config(testsupport::Schema::Config, root.path("/db/con?fig#%.db"));
  testsupport::writeFile(root.path("/db/empty.db"), "");
  testsupport::writeFile(root.path("/db/text.db"), std::string(4096, 't'));
  const std::string diario = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7" + std::string(504, '\0') + std::string(4100, 'p');
  struct Caso {
    std::string path;
    norvadb::tContenidoFichero contenido;
    bool conConfiguracion;
  };
  const Caso casos[] = {
      {config.path(), norvadb::tContenidoFichero::tablas, true},
      {root.path("/db/empty.db"), norvadb::tContenidoFichero::tablas, false},
      {root.path("/db/text.db"), norvadb::tContenidoFichero::noEsBase, false},
      {root.path("/db/missing.db"), norvadb::tContenidoFichero::noEsBase, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.path);
    testsupport::writeFile(c.path + "-journal", diario);
    const std::string antes = testsupport::readFile(c.path);
    std::vector<std::string> nombres;
    std::string error;
    EXPECT_EQ(norvadb::tablasDelFichero(c.path, nombres, error), c.contenido);
    EXPECT_EQ(norvadb::ausentesDe(nombres, {"CONFIGURACION", "redes"}).empty(), c.conConfiguracion);
    EXPECT_EQ(error.empty(), c.contenido != norvadb::tContenidoFichero::noEsBase) << error;
    EXPECT_TRUE(testsupport::readFile(c.path + "-journal") == diario) << "the journal changed or went";
    EXPECT_TRUE(testsupport::readFile(c.path) == antes) << "the file changed";
  }
}

}  // namespace
