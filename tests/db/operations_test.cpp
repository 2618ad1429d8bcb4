// Statements of doSelect, update and the deletes, byte for byte, against
// real database files; values stored exactly as given; the tModulo setters;
// results narrower than the row class.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/errores.h"
#include "db/operaciones.h"
#include "db/tConfiguracion.h"
#include "db/tListaItemZUB.h"
#include "db/tModulo.h"
#include "db/tOrdenActfirmware.h"
#include "db/tOrdenCambiarPotSalida.h"
#include "db/tOrdenEnvioTrapChannelMapping.h"
#include "db/tParamStatus.h"
#include "db/tRedes.h"
#include "db/tServiciosSalida.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloModif.h"
#include "db_test_util.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

using namespace norvadb;
using testsupport::DbRow;
using testsupport::Schema;
using testsupport::TestDb;

// Each test gets three new database files under a temporary root: config, tralun and status, each
// built from its schema and seeded with the rows below. The expected ids, statements and remaining
// keys in the tests are traced from these seeds.
class Operations : public testing::Test {
 protected:
  // Declared first, so it is built before the TestDb members that take their paths from it and
  // destroyed after them.
  testsupport::TempRoot root;
  // Row 3 of configuracion has a NULL valor. Network 3 has a NULL Nombre and Actualizar_NIT 0.
  // Network 4 has Actualizar_NIT 1. Neither network sets VersionSDT, so that column stays NULL in
  // both.
  TestDb config{Schema::Config, root.path("/db/config.db"),
                "INSERT INTO configuracion VALUES (1, 'siglevelctl_modelolector', 'KRO-310');"
                "INSERT INTO configuracion VALUES (2, 'vigil_maxBER', '5');"
                "INSERT INTO configuracion VALUES (3, 'siglevelctl_x', NULL);"
                "INSERT INTO redes (idRedes, NID, Nombre, num_modulos, modo_NIT, Actualizar_NIT, VersionNIT)"
                " VALUES (3, 4096, NULL, 0, 2, 0, 7);"
                "INSERT INTO redes (idRedes, NID, Nombre, num_modulos, modo_NIT, Actualizar_NIT)"
                " VALUES (4, 4097, 'Red B', 2, 2, 1);"};
  // Module rows use idModulo equal to idTralun. Row 3 of variableModuloModif is the only one with
  // leidoControlTralun 1, so the selects on 0 leave it out. Firmware order 3 has status 3, so the
  // selects on status 1 leave it out.
  TestDb tralun{Schema::Tralun, root.path("/db/tralun.db"),
                "INSERT INTO modulo (idModulo, idTralun, status) VALUES (5, 5, 1);"
                "INSERT INTO modulo (idModulo, idTralun, status) VALUES (12, 12, 1);"
                "INSERT INTO modulo (idModulo, idTralun, status) VALUES (7, 7, 1);"
                "INSERT INTO variableModulo VALUES (1, 'KAB_13', 5, '470', 'fout');"
                "INSERT INTO variableModulo VALUES (2, 'KAB_14', 5, '3', 'atte');"
                "INSERT INTO variableModulo VALUES (3, 'KAB_13', 12, '474', 'fout');"
                "INSERT INTO variableModuloModif VALUES (1, 'KAB_13', 12, '1', 0);"
                "INSERT INTO variableModuloModif VALUES (2, 'KAB_14', 5, '2', 0);"
                "INSERT INTO variableModuloModif VALUES (3, 'KAB_13', 5, '3', 1);"
                "INSERT INTO variableModuloModif VALUES (4, 'KAB_15', 5, '4', 0);"
                "INSERT INTO ordenActfirmware VALUES (1, 12, '/tmp/a.bin', '1.2', 1, 0);"
                "INSERT INTO ordenActfirmware VALUES (2, 5, '/tmp/b.bin', '1.3', 1, 0);"
                "INSERT INTO ordenActfirmware VALUES (3, 7, '/tmp/c.bin', '1.3', 3, 100);"
                "INSERT INTO listaItemZUB VALUES (1, 1, 10, 5, 0, 100, 'a');"
                "INSERT INTO listaItemZUB VALUES (2, 1, 11, 12, 0, 100, 'b');"
                "INSERT INTO listaItemZUB VALUES (3, 0, 12, 5, 0, 100, 'c');"
                "INSERT INTO ServiciosSalida VALUES (1, 100, 1, 0, 1, 'spa', '', 256);"
                "INSERT INTO ordenCambiarPotSalida VALUES (1, 5, '-20');"
                "INSERT INTO ordenCambiarPotSalida VALUES (2, 12, '-25');"
                "INSERT INTO ordenEnvioTrapChannelMapping VALUES (1, 5, '1');"};
  // Two parameter rows share time 100. Some tests add a third row named gsm_pin_ok, so that an
  // update by name matches two rows.
  TestDb status{Schema::Status, root.path("/db/status.db"),
                "INSERT INTO paramStatus VALUES (1, 100, 'gsm_pin_ok', '0');"
                "INSERT INTO paramStatus VALUES (2, 100, 'gsm_ber', '9');"};

  // Returns the first column of each row of `sql` as text, with an SQL NULL spelled "NULL", so
  // that a table's remaining keys can be compared as strings.
  std::vector<std::string> keys(TestDb& db, const std::string& sql) {
    std::vector<std::string> out;
    for (const DbRow& r : db.query(sql)) out.push_back(r[0] ? *r[0] : "NULL");
    return out;
  }
};

// Returns one string per row: the getString of the first column wrapper that paraCadaColumna
// visits. The rows stay owned by `rows`.
template <class R>
std::vector<std::string> ids(dbtest::Rows<R>& rows) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    bool first = true;
    // The callback runs once for every column. The `first` flag keeps only the first call. The
    // generic `auto*` lets one lambda accept each column wrapper type.
    rows[i].paraCadaColumna([&](const char*, auto* w, bool) {
      if (first) out.push_back(w->getString());
      first = false;
    });
  }
  return out;
}

// The statement text is "SELECT * FROM <table> " followed by the clause exactly as given. A clause
// that opens with a space therefore yields two spaces.
TEST_F(Operations, DoSelectRunsTheClauseOfTheCallerBehindTheTableName) {
  struct Case {
    std::function<std::vector<std::string>()> select;
    TestDb* db;
    std::string statement;
    std::vector<std::string> ids;
  };
  // The row type comes from the result type. For example, std::vector<tModulo*>* has value_type
  // tModulo*, so R is tModulo. Rows takes ownership and deletes the rows and the vector when the
  // lambda returns, after ids has copied their strings.
  auto select = [](auto* result) {
    using R = std::remove_pointer_t<typename std::remove_pointer_t<decltype(result)>::value_type>;
    dbtest::Rows<R> rows(result);
    return ids(rows);
  };
  // %Q puts its argument in single quotes, and a null argument becomes a bare NULL, as the last
  // case shows. %q inserts the text without quotes, as in "ORDER BY idTralun DESC". A null clause
  // selects every row.
  const Case cases[] = {
      {[&] { return select(tConfiguracion::doSelect(config.handle(), nullptr)); }, &config,
       "SELECT * FROM configuracion ", {"1", "2", "3"}},
      {[&] { return select(tConfiguracion::doSelect(config.handle(), " WHERE nombre LIKE %Q ", "siglevelctl_modelolector")); },
       &config, "SELECT * FROM configuracion  WHERE nombre LIKE 'siglevelctl_modelolector' ", {"1"}},
      {[&] { return select(tModulo::doSelect(tralun.handle(), " ORDER BY %q", "idTralun DESC")); }, &tralun,
       "SELECT * FROM modulo  ORDER BY idTralun DESC", {"12", "7", "5"}},
      {[&] {
         // Only variable 1 has both dirTralun 5 and alias fout. Variable 3 has alias fout too, but
         // its dirTralun is 12.
         return select(tVariableModulo::doSelect(tralun.handle(), " WHERE dirTralun LIKE %Q  and alias LIKE %Q ", "5",
                                                 "fout"));
       },
       &tralun, "SELECT * FROM variableModulo  WHERE dirTralun LIKE '5'  and alias LIKE 'fout' ", {"1"}},
      {[&] {
         // Rows with leidoControlTralun 0 are 1 (dirTralun 12), 2 and 4 (dirTralun 5). Sorting by
         // dirTralun, then by id, gives 2, 4, 1.
         return select(tVariableModuloModif::doSelect(tralun.handle(), " WHERE leidoControlTralun LIKE %Q ORDER BY %q",
                                                      "0", "dirTralun, idVariableModuloModif"));
       },
       &tralun,
       "SELECT * FROM variableModuloModif  WHERE leidoControlTralun LIKE '0' ORDER BY dirTralun, idVariableModuloModif",
       {"2", "4", "1"}},
      {[&] {
         // Orders 1 and 2 have status 1. Sorting by idTralun puts order 2 (module 5) before order
         // 1 (module 12).
         return select(tOrdenActfirmware::doSelect(tralun.handle(), " WHERE status LIKE %Q ORDER BY %q", "1", "idTralun"));
       },
       &tralun, "SELECT * FROM ordenActfirmware  WHERE status LIKE '1' ORDER BY idTralun", {"2", "1"}},
      {[&] {
         // Both networks have modo_NIT 2, but only network 4 has Actualizar_NIT 1.
         return select(tRedes::doSelect(config.handle(), " WHERE modo_NIT LIKE %Q  and Actualizar_NIT LIKE %Q ", "2", "1"));
       },
       &config, "SELECT * FROM redes  WHERE modo_NIT LIKE '2'  and Actualizar_NIT LIKE '1' ", {"4"}},
      {[&] { return select(tRedes::doSelect(config.handle(), " WHERE idRedes = %Q", nullptr)); }, &config,
       "SELECT * FROM redes  WHERE idRedes = NULL", {}},
  };
  // Clearing the log before each case leaves only that case's statements in statements().
  // Capturing stderr shows that none of these selects reports an error.
  for (const Case& c : cases) {
    c.db->clearStatements();
    std::vector<std::string> lines;
    std::vector<std::string> got;
    // `got` is filled inside the lambda because stderrLines returns only the captured lines.
    lines = dbtest::stderrLines([&] { got = c.select(); });
    EXPECT_EQ(got, c.ids) << c.statement;
    // Each doSelect call records exactly one statement, the select itself.
    EXPECT_EQ(c.db->statements(), std::vector<std::string>{c.statement});
    EXPECT_TRUE(lines.empty()) << c.statement;
  }
}

TEST_F(Operations, RowsOfTheOutputNetworkTableKeepTheirNulls) {
  // With no clause, both networks come back. The checks below expect network 3 first and network 4
  // second.
  dbtest::Rows<tRedes> redes(tRedes::doSelect(config.handle(), nullptr));
  ASSERT_EQ(redes.size(), 2u);
  // dbtest::text gives nullopt both for a missing wrapper and for one whose text is NULL. So the
  // check holds either way a stored NULL is represented.
  EXPECT_EQ(dbtest::text(redes[0].Nombre), std::nullopt);
  EXPECT_EQ(dbtest::text(redes[0].num_modulos), "0");
  EXPECT_EQ(dbtest::text(redes[1].Nombre), "Red B");
  EXPECT_EQ(dbtest::text(redes[1].VersionSDT), std::nullopt);
}

// `red` refers into `redes`, which owns the row. The reference is valid only while `redes` lives.
TEST_F(Operations, UpdateWritesOnlyTheModifiedColumnsAndClearsTheirFlags) {
  dbtest::Rows<tRedes> redes(tRedes::doSelect(config.handle(), " WHERE idRedes = %Q", "3"));
  ASSERT_EQ(redes.size(), 1u);
  tRedes& red = redes[0];
  // The web front end edits the row meanwhile; the daemon's update must keep that.
  config.exec("UPDATE redes SET Nombre = 'Red A', num_modulos = 3 WHERE idRedes = 3");
  // Clearing here drops the other connection's UPDATE, so only the row's own update is compared.
  config.clearStatements();

  // asignaColumna stores the value and raises the column's flag. update then writes only flagged
  // columns, quotes every value (even a number, as '1'), keys the WHERE on the idRedes read back,
  // and clears the flags it wrote.
  asignaColumna(red.Actualizar_NIT, red.Actualizar_NITModificado, tSqlite2int(1));
  ASSERT_TRUE(red.update(config.handle()));
  EXPECT_EQ(config.statements(), std::vector<std::string>{"UPDATE redes SET  Actualizar_NIT = '1'  WHERE idRedes = '3'"});
  EXPECT_FALSE(red.Actualizar_NITModificado);

  config.clearStatements();
  // Several flagged columns are joined with " , " in a single SET.
  asignaColumna(red.VersionNIT, red.VersionNITModificado, tSqlite2int(8));
  asignaColumna(red.VersionSDT, red.VersionSDTModificado, tSqlite2int(0));
  asignaColumna(red.Actualizar_NIT, red.Actualizar_NITModificado, tSqlite2int(0));
  ASSERT_TRUE(red.update(config.handle()));
  EXPECT_EQ(config.statements(),
            std::vector<std::string>{
                "UPDATE redes SET  VersionNIT = '8' , VersionSDT = '0' , Actualizar_NIT = '0'  WHERE idRedes = '3'"});
  // 'Red A' and 3 survive because Nombre and num_modulos were never flagged in `red`, so the
  // update never wrote the stale values it had read.
  EXPECT_EQ(config.query("SELECT Nombre, num_modulos, VersionNIT, VersionSDT, Actualizar_NIT FROM redes WHERE idRedes = 3"),
            (std::vector<DbRow>{{"Red A", "3", "8", "0", "0"}}));

  // Nothing modified: nothing runs, the result is true.
  config.clearStatements();
  // With no flag raised, update runs nothing and still returns true.
  EXPECT_TRUE(red.update(config.handle()));
  EXPECT_TRUE(config.statements().empty());
}

TEST_F(Operations, UpdateIncludesColumnZeroWhenItIsMarkedAndWritesNullWhenAsked) {
  dbtest::Rows<tConfiguracion> rows(tConfiguracion::doSelect(config.handle(), " WHERE nombre = %Q", "vigil_maxBER"));
  ASSERT_EQ(rows.size(), 1u);
  tConfiguracion& row = rows[0];
  // The wrapper is freed and the pointer cleared. A flagged column whose pointer is null is
  // written as an unquoted NULL.
  delete row.valor;
  row.valor = nullptr;
  row.valorModificado = true;
  // Raising the id column's flag puts idConfiguracion into SET as well, with the same value the
  // WHERE uses.
  row.idConfiguracionModificado = true;
  config.clearStatements();
  ASSERT_TRUE(row.update(config.handle()));
  EXPECT_EQ(config.statements(),
            std::vector<std::string>{"UPDATE configuracion SET  idConfiguracion = '2' , valor = NULL  WHERE idConfiguracion = '2'"});
  // The single cell reads back as nullopt, so a real SQL NULL was stored and not the text "NULL".
  EXPECT_EQ(config.query("SELECT valor FROM configuracion WHERE idConfiguracion = 2"), (std::vector<DbRow>{{std::nullopt}}));
}

// Values reach the database byte for byte: a quote is doubled in the
// statement only, and '%' is never read as a format directive nor replaced.
TEST_F(Operations, QuotesAndPercentSignsAreStoredExactly) {
  // These values hold percent signs, printf-style directives, single and double quotes, an empty
  // string and bytes above 0x7F. Any of them would change if it were run through a format string
  // or re-encoded.
  const std::vector<std::string> values = {"50% OFF", "100%% %s %d %n %Q", "it's \"quoted\"", "%", "",
                                           "sin cambios", "\xE1rbol \xF1"};
  for (const std::string& value : values) {
    // A row built in memory with only nombre and valor set. After insert, idConfiguracion holds
    // the key that the database assigned.
    tConfiguracion row;
    row.nombre = new tSqlite2parent("osd");
    row.valor = new tSqlite2parent(value.c_str());
    ASSERT_TRUE(row.insert(config.handle())) << value;
    std::string id = row.idConfiguracion->getString();
    EXPECT_EQ(config.query("SELECT valor FROM configuracion WHERE idConfiguracion = " + id), (std::vector<DbRow>{{value}}));

    // Update through a row read back, and through the update by key column.
    dbtest::Rows<tConfiguracion> read(tConfiguracion::doSelect(config.handle(), " WHERE idConfiguracion = %Q", id.c_str()));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(dbtest::text(read[0].valor), value);
    // Appending " 2%" also sends a trailing percent sign through update.
    std::string changed = value + " 2%";
    asignaColumna(read[0].valor, read[0].valorModificado, tSqlite2parent(changed.c_str()));
    config.clearStatements();
    ASSERT_TRUE(read[0].update(config.handle())) << value;
    // dbtest::literal doubles each single quote. For "it's" it gives 'it''s', so the statement
    // must quote values the same way.
    EXPECT_EQ(config.statements(), std::vector<std::string>{"UPDATE configuracion SET  valor = " + dbtest::literal(changed) +
                                                             "  WHERE idConfiguracion = '" + id + "'"});
    // After update, the row in memory holds the new text, not the text it had when read.
    EXPECT_EQ(dbtest::text(read[0].valor), changed);
    EXPECT_EQ(config.query("SELECT valor FROM configuracion WHERE idConfiguracion = " + id), (std::vector<DbRow>{{changed}}));

    // A leading percent sign goes through the update by key column.
    std::string byKey = "%" + value;
    // The wrapper is replaced directly, with no flag raised. The update by key writes every
    // column, so the flag is not needed here.
    delete read[0].valor;
    read[0].valor = new tSqlite2parent(byKey.c_str());
    // The three-argument update puts `idConfiguracion = '<id>'` in its WHERE in place of the row's
    // own key.
    ASSERT_TRUE(read[0].update(config.handle(), "idConfiguracion", id.c_str()));
    // nombre still reads 'osd' because the update by key wrote it back from the row, next to the
    // new valor.
    EXPECT_EQ(config.query("SELECT nombre, valor FROM configuracion WHERE idConfiguracion = " + id),
              (std::vector<DbRow>{{"osd", byKey}}));
  }
}

TEST_F(Operations, UpdateByKeyColumnWritesEveryColumnButTheRowIdIntoTheMatchingRows) {
  // The third row shares the name gsm_pin_ok, so the update below matches two rows.
  status.exec("INSERT INTO paramStatus VALUES (3, 100, 'gsm_pin_ok', '0')");
  // This row has no id set. The update by key writes time, nombre and valor, leaves the id column
  // out and raises no flag.
  tParamStatus row;
  row.time = new tSqlite2int(200L);
  row.nombre = new tSqlite2parent("gsm_pin_ok");
  row.valor = new tSqlite2parent("1");
  status.clearStatements();
  ASSERT_TRUE(row.update(status.handle(), "nombre", "gsm_pin_ok"));
  EXPECT_EQ(status.statements(), std::vector<std::string>{"UPDATE paramStatus SET  time = '200' , nombre = 'gsm_pin_ok' , "
                                                          "valor = '1'  WHERE nombre = 'gsm_pin_ok'"});
  // Rows 1 and 3 both get time 200 and valor 1. Row 2 does not match the name and keeps its
  // values.
  EXPECT_EQ(status.query("SELECT * FROM paramStatus ORDER BY idParamStatus"),
            (std::vector<DbRow>{{"1", "200", "gsm_pin_ok", "1"}, {"2", "100", "gsm_ber", "9"}, {"3", "200", "gsm_pin_ok", "1"}}));

  // A row read back holds its id: it is not written, and no flag is touched.
  dbtest::Rows<tParamStatus> read(tParamStatus::doSelect(status.handle(), " WHERE nombre LIKE %Q ", "gsm_ber"));
  ASSERT_EQ(read.size(), 1u);
  asignaColumna(read[0].valor, read[0].valorModificado, tSqlite2parent("7"));
  status.clearStatements();
  // The key column here is the id itself. The id is still left out of SET, and the other columns
  // are written with the values read back.
  ASSERT_TRUE(read[0].update(status.handle(), "idParamStatus", "2"));
  EXPECT_EQ(status.statements(), std::vector<std::string>{"UPDATE paramStatus SET  time = '100' , nombre = 'gsm_ber' , "
                                                          "valor = '7'  WHERE idParamStatus = '2'"});
  // Unlike the plain update, the update by key leaves the flag raised.
  EXPECT_TRUE(read[0].valorModificado);
  EXPECT_EQ(keys(status, "SELECT valor FROM paramStatus ORDER BY idParamStatus"),
            (std::vector<std::string>{"1", "7", "1"}));
}

TEST_F(Operations, UpdateOfTheModifiedColumnsByKeyLeavesTheKeyAndTheOthersOut) {
  // The added row makes two rows match the name, so the row read first stands for both.
  status.exec("INSERT INTO paramStatus VALUES (3, 100, 'gsm_pin_ok', '0')");
  dbtest::Rows<tParamStatus> read(tParamStatus::doSelect(status.handle(), " WHERE nombre LIKE %Q ", "gsm_pin_ok"));
  ASSERT_EQ(read.size(), 2u);
  // Nothing modified but the key: no statement.
  read[0].nombreModificado = true;
  status.clearStatements();
  // The key column is never written, so a row whose only flag is the key has nothing to set.
  // updateModificadas runs no statement and returns true.
  ASSERT_TRUE(read[0].updateModificadas(status.handle(), "nombre", "gsm_pin_ok"));
  EXPECT_TRUE(status.statements().empty());

  asignaColumna(read[0].valor, read[0].valorModificado, tSqlite2parent("1"));
  // Only valor is written, for every row with that name. The flagged key column nombre stays out
  // of SET.
  ASSERT_TRUE(read[0].updateModificadas(status.handle(), "nombre", "gsm_pin_ok"));
  EXPECT_EQ(status.statements(),
            std::vector<std::string>{"UPDATE paramStatus SET  valor = '1'  WHERE nombre = 'gsm_pin_ok'"});
  // updateModificadas clears the flags it wrote, unlike update by key.
  EXPECT_FALSE(read[0].valorModificado);
  // Rows 1 and 3 get valor 1 and keep time 100, because time was not flagged.
  EXPECT_EQ(status.query("SELECT * FROM paramStatus ORDER BY idParamStatus"),
            (std::vector<DbRow>{{"1", "100", "gsm_pin_ok", "1"}, {"2", "100", "gsm_ber", "9"}, {"3", "100", "gsm_pin_ok", "1"}}));
}

TEST_F(Operations, DeletesRemoveTheRowsOfTheirKeys) {
  // These wrappers live for the whole test. The lambdas capture them by reference and pass their
  // addresses as the keys.
  tSqlite2int five(5), twelve(12), one(1), zero(0);
  tSqlite2parent kab14("KAB_14"), nombre("vigil_maxBER");
  struct Case {
    std::function<bool()> run;
    TestDb* db;
    std::string statement;
    std::string remaining;  // query of the keys left
    std::vector<std::string> keys;
  };
  // The cases run in order on shared data, so each one sees the earlier deletes. For example, the
  // three-key delete removes variableModuloModif row 2 and leaves 1, 3, 4. The next delete by
  // dirTralun 5 then removes 3 and 4 and leaves 1.
  const Case cases[] = {
      {[&] { return tModulo::deleteIdtralun(tralun.handle(), &five); }, &tralun,
       "DELETE FROM modulo WHERE idTralun = '5'", "SELECT idModulo FROM modulo ORDER BY 1", {"7", "12"}},
      {[&] { return tVariableModulo::deleteDirtralun(tralun.handle(), &five); }, &tralun,
       "DELETE FROM variableModulo WHERE dirTralun = '5'", "SELECT idVariableModulo FROM variableModulo", {"3"}},
      {[&] {
         // The three keys are joined with " and ". A row is removed only when all three match, so
         // row 3 (KAB_13, read 1) and row 4 (KAB_15) remain.
         return tVariableModuloModif::deleteDirtralun_idtipovariablemodulo_leidocontroltralun(tralun.handle(), &five,
                                                                                                &kab14, &zero);
       },
       &tralun,
       "DELETE FROM variableModuloModif WHERE dirTralun = '5' and idTipoVariableModulo = 'KAB_14' and "
       "leidoControlTralun = '0'",
       "SELECT idVariableModuloModif FROM variableModuloModif ORDER BY 1", {"1", "3", "4"}},
      {[&] { return tVariableModuloModif::deleteDirtralun(tralun.handle(), &five); }, &tralun,
       "DELETE FROM variableModuloModif WHERE dirTralun = '5'",
       "SELECT idVariableModuloModif FROM variableModuloModif ORDER BY 1", {"1"}},
      {[&] { return tOrdenActfirmware::deleteIdtralun(tralun.handle(), &twelve); }, &tralun,
       "DELETE FROM ordenActfirmware WHERE idTralun = '12'",
       "SELECT idOrdenActFirmware FROM ordenActfirmware ORDER BY 1", {"2", "3"}},
      {[&] { return tListaItemZUB::deleteTipoitem_dirtralun(tralun.handle(), &one, &five); }, &tralun,
       "DELETE FROM listaItemZUB WHERE tipoItem = '1' and dirTralun = '5'",
       "SELECT idItem FROM listaItemZUB ORDER BY 1", {"2", "3"}},
      {[&] { return tServiciosSalida::deleteAll(tralun.handle()); }, &tralun, "DELETE FROM ServiciosSalida",
       "SELECT idServicio FROM ServiciosSalida", {}},
      {[&] { return tOrdenCambiarPotSalida::deleteIdtralun(tralun.handle(), &twelve); }, &tralun,
       "DELETE FROM ordenCambiarPotSalida WHERE idTralun = '12'",
       "SELECT idOrdenCambiarPotSalida FROM ordenCambiarPotSalida", {"1"}},
      {[&] { return tOrdenEnvioTrapChannelMapping::deleteAll(tralun.handle()); }, &tralun,
       "DELETE FROM ordenEnvioTrapChannelMapping",
       "SELECT idordenEnvioTrapChannelMapping FROM ordenEnvioTrapChannelMapping", {}},
      {[&] { return tConfiguracion::deleteNombre(config.handle(), &nombre); }, &config,
       "DELETE FROM configuracion WHERE nombre = 'vigil_maxBER'",
       "SELECT idConfiguracion FROM configuracion ORDER BY 1", {"1", "3"}},
      // A name that is not there: success, nothing removed.
      {[&] { return tConfiguracion::deleteNombre(config.handle(), &kab14); }, &config,
       "DELETE FROM configuracion WHERE nombre = 'KAB_14'", "SELECT idConfiguracion FROM configuracion ORDER BY 1",
       {"1", "3"}},
  };
  // Every delete returns true, records one statement, and leaves exactly the listed keys.
  for (const Case& c : cases) {
    c.db->clearStatements();
    EXPECT_TRUE(c.run()) << c.statement;
    EXPECT_EQ(c.db->statements(), std::vector<std::string>{c.statement});
    EXPECT_EQ(keys(*c.db, c.remaining), c.keys) << c.statement;
  }
}

TEST_F(Operations, ModuleSettersMarkOnlyChangedValues) {
  dbtest::Rows<tModulo> modulos(tModulo::doSelect(tralun.handle(), " WHERE idModulo = %Q", "5"));
  ASSERT_EQ(modulos.size(), 1u);
  tModulo& m = modulos[0];
  using Setter = void (tModulo::*)(const tSqlite2parent&);
  // Pointers to the setter, the column and its flag let one loop check all four setters on the
  // same row.
  struct Case {
    Setter set;
    tSqlite2int* tModulo::*column;
    bool tModulo::*flag;
  };
  const Case cases[] = {
      {&tModulo::setIntentosEnvioFallidosTralun, &tModulo::intentosEnvioFallidosTralun,
       &tModulo::intentosEnvioFallidosTralunModificado},
      {&tModulo::setIntentosEnvioRealizadosTralunUltimoPeriodo, &tModulo::intentosEnvioRealizadosTralunUltimoPeriodo,
       &tModulo::intentosEnvioRealizadosTralunUltimoPeriodoModificado},
      {&tModulo::setIntentosEnvioFallidosTralunUltimoPeriodo, &tModulo::intentosEnvioFallidosTralunUltimoPeriodo,
       &tModulo::intentosEnvioFallidosTralunUltimoPeriodoModificado},
      {&tModulo::setLedEncendido, &tModulo::ledEncendido, &tModulo::ledEncendidoModificado},
  };
  for (const Case& c : cases) {
    // The column is NULL in the table: the same (empty) text changes nothing.
    (m.*c.set)(tSqlite2int(""));
    EXPECT_FALSE(m.*c.flag);
    {
      // The argument is destroyed before the checks. The column still reads "3", so the setter
      // keeps its own value and does not store the argument's address.
      tSqlite2int value(3);
      (m.*c.set)(value);
    }
    EXPECT_TRUE(m.*c.flag);
    EXPECT_EQ(dbtest::text(m.*c.column), "3");
    // With the flag cleared by hand, setting the same value 3 again must leave it down.
    m.*c.flag = false;
    (m.*c.set)(tSqlite2int(3));
    EXPECT_FALSE(m.*c.flag);
    (m.*c.set)(*(m.*c.column));
    EXPECT_EQ(dbtest::text(m.*c.column), "3");
  }
  // A row without the column always stores and marks.
  tModulo fresh;
  // A new row has no wrapper for the column, so even the empty text is stored and marked.
  fresh.setLedEncendido(tSqlite2int(""));
  EXPECT_TRUE(fresh.ledEncendidoModificado);
  EXPECT_EQ(dbtest::text(fresh.ledEncendido), "");

  // Each loop case cleared its flag, so only ledEncendido is flagged. Its value 1 differs from the
  // 3 stored in the loop, so the update writes that one column.
  m.setLedEncendido(tSqlite2int(1));
  tralun.clearStatements();
  ASSERT_TRUE(m.update(tralun.handle()));
  EXPECT_EQ(tralun.statements(), std::vector<std::string>{"UPDATE modulo SET  ledEncendido = '1'  WHERE idModulo = '5'"});
}

TEST(NarrowTable, MissingColumnsAreNullAndReported) {
  testsupport::TempRoot root;
  // Without a Schema argument, TestDb runs only the given script, so these tables are narrower or
  // wider than the row classes.
  TestDb db(root.path("/db/old.db"),
            "CREATE TABLE modulo (idModulo INTEGER PRIMARY KEY, status INTEGER, statusDetallado INTEGER);"
            "INSERT INTO modulo VALUES (5, 1, 2);"
            "CREATE TABLE configuracion (idConfiguracion INTEGER PRIMARY KEY, nombre TEXT, valor TEXT, extra TEXT);"
            "INSERT INTO configuracion VALUES (1, 'a', 'b', 'c');");
  // Database errors go to the standard error here, so stderrLines can capture them.
  setErrorStyle(ErrorStyle::Stderr);
  std::vector<std::string> lines;
  lines = dbtest::stderrLines([&] {
    // The rows are freed inside the lambda. An ASSERT that fails returns from the lambda alone.
    dbtest::Rows<tModulo> rows(tModulo::doSelect(db.handle(), nullptr));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(dbtest::text(rows[0].statusDetallado), "2");
    // A column the table lacks still gets a wrapper, with NULL text.
    ASSERT_NE(rows[0].alarmas, nullptr);
    EXPECT_EQ(rows[0].alarmas->texto, nullptr);
    EXPECT_EQ(rows[0].ledEncendido->texto, nullptr);
  });
  // A single line reports the 3 columns read against the 22 the module row expects.
  EXPECT_EQ(lines, std::vector<std::string>{"[ERROR_DB]doSelect: Table modulo returned 3 columns, 22 expected"});

  // Wider than the row class: the first columns are taken, nothing reported.
  lines = dbtest::stderrLines([&] {
    // The table's fourth column, extra, is ignored and no line is written.
    dbtest::Rows<tConfiguracion> rows(tConfiguracion::doSelect(db.handle(), nullptr));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(dbtest::text(rows[0].valor), "b");
  });
  EXPECT_TRUE(lines.empty());
}

}  // namespace

namespace {

// Collects valor from each row, frees each row and then the vector, and returns the texts in row
// order. A missing wrapper gives "NULL".
std::vector<std::string> valores(std::vector<tConfiguracion*>* filas) {
  std::vector<std::string> v;
  for (tConfiguracion* f : *filas) {
    v.push_back(f->valor != nullptr ? f->valor->getString() : "NULL");
    delete f;
  }
  delete filas;
  return v;
}

// Counts the recorded statements that start with SELECT. rfind at position 0 works as a prefix
// test. Each count is the number of times a kept select really ran.
int selects(const TestDb& db) {
  int n = 0;
  for (const std::string& s : db.statements()) n += s.rfind("SELECT", 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace

// A kept select returns what the database holds and runs again exactly when
// something it reads may have changed: another connection's commit, a write
// of this connection, another statement text, another connection object.
TEST_F(Operations, AKeptSelectRunsAgainOnlyWhenTheDatabaseMayHaveChanged) {
  // The kept select state lives in this object across calls. Each call passes it with the
  // connection and the statement text.
  tConsultaGuardada guardada;
  auto lee = [&](const char* nombre) {
    return valores(tConfiguracion::doSelectGuardado(guardada, config.handle(), " WHERE nombre LIKE %Q ", nombre));
  };
  const std::vector<std::string> kro{"KRO-310"};
  EXPECT_EQ(lee("siglevelctl_modelolector"), kro);
  // The kept select runs the same text that doSelect builds.
  EXPECT_EQ(config.statements().back(), "SELECT * FROM configuracion  WHERE nombre LIKE 'siglevelctl_modelolector' ");
  EXPECT_EQ(lee("siglevelctl_modelolector"), kro);
  // The second read returns the kept rows without running the select.
  EXPECT_EQ(selects(config), 1) << "nothing changed: not run again";

  // config.exec writes through another connection. Its commit makes the next read run the select
  // again and see KRO-320.
  config.exec("UPDATE configuracion SET valor = 'KRO-320' WHERE idConfiguracion = 1");
  EXPECT_EQ(lee("siglevelctl_modelolector"), (std::vector<std::string>{"KRO-320"}));
  EXPECT_EQ(selects(config), 2) << "another connection committed";

  // This write goes through the select's own connection.
  ASSERT_EQ(sqlite_exec(config.handle(), "DELETE FROM configuracion", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(lee("siglevelctl_modelolector").empty()) << "this connection wrote";
  EXPECT_EQ(lee("vigil_maxBER"), std::vector<std::string>{}) << "another text runs";
  // The four selects are the first read, the one after the other connection's commit, the one
  // after this connection's write and the one for the new text.
  EXPECT_EQ(selects(config), 4);

  // Another connection on the file (a reopen) runs it again.
  config.exec("INSERT INTO configuracion VALUES (1, 'vigil_maxBER', '6')");
  // A second connection on the same file, used with the same kept state, runs the select again and
  // sees the row just inserted.
  sqlite* otra = sqlite_open(config.path().c_str(), 0, nullptr);
  ASSERT_NE(otra, nullptr);
  EXPECT_EQ(valores(tConfiguracion::doSelectGuardado(guardada, otra, " WHERE nombre LIKE %Q ", "vigil_maxBER")),
            (std::vector<std::string>{"6"}));
  sqlite_close(otra);
}

// This connection's own statements run a kept select again only when they
// may have changed a table it reads: a write to another table leaves it
// kept; a write to its table, one reaching it through a trigger, a rollback
// of a transaction it read inside, or a schema change runs it again.
TEST_F(Operations, AKeptSelectRunsAgainOnlyForThisConnectionsWritesToWhatItReads) {
  sqlite* db = config.handle();
  // ASSERT inside the lambda stops only that statement's call, and the failure message names the
  // statement.
  auto ejecuta = [&](const char* sql) { ASSERT_EQ(sqlite_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
  ejecuta("CREATE TABLE espejo (nombre TEXT)");
  // The trigger writes configuracion from an insert into espejo. That write reaches the kept
  // select's table without naming it.
  ejecuta("CREATE TRIGGER copia AFTER INSERT ON espejo BEGIN "
          "INSERT INTO configuracion (nombre, valor) VALUES (new.nombre, 'T'); END");
  tConsultaGuardada guardada;
  auto lee = [&] {
    return valores(tConfiguracion::doSelectGuardado(guardada, db, " WHERE nombre LIKE %Q ", "vigil_maxBER"));
  };
  struct Caso {
    const char* que;
    std::vector<const char*> sentencias;
    bool corre;
    std::vector<std::string> valores;
  };
  // The cases run in order on shared data. The trigger adds a second row named vigil_maxBER with
  // valor T, so every later read returns 6 and T. A write that matches no row of the table still
  // runs the select again.
  const std::vector<Caso> casos = {
      {"a write to another table", {"INSERT INTO redes (idRedes) VALUES (7)", "UPDATE redes SET NID = 3"}, false,
       {"5"}},
      {"a write that changes no row of its table", {"UPDATE configuracion SET valor = '9' WHERE nombre = 'x'"}, true,
       {"5"}},
      {"an update of its table", {"UPDATE configuracion SET valor = '6' WHERE nombre = 'vigil_maxBER'"}, true, {"6"}},
      {"a trigger that writes its table", {"INSERT INTO espejo VALUES ('vigil_maxBER')"}, true, {"6", "T"}},
      {"a rolled back write to another table",
       {"BEGIN", "INSERT INTO redes (idRedes) VALUES (9)", "ROLLBACK"}, true, {"6", "T"}},
      {"a schema change", {"CREATE INDEX configuracion_nombre ON configuracion (nombre)"}, true, {"6", "T"}},
  };
  // The first read runs the select and keeps its rows, so the first case starts from a kept
  // select.
  EXPECT_EQ(lee(), std::vector<std::string>{"5"});
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    for (const char* sql : c.sentencias) ejecuta(sql);
    // The count is taken after the case's statements, so the difference counts only the select run
    // by lee.
    const int antes = selects(config);
    EXPECT_EQ(lee(), c.valores);
    EXPECT_EQ(selects(config) - antes, c.corre ? 1 : 0);
  }

  // A select read inside a transaction that is then rolled back is not kept
  // past the rollback.
  ejecuta("BEGIN");
  // Both rows named vigil_maxBER match, so the read inside the transaction sees 7 twice.
  ejecuta("UPDATE configuracion SET valor = '7' WHERE nombre = 'vigil_maxBER'");
  EXPECT_EQ(lee(), (std::vector<std::string>{"7", "7"}));
  ejecuta("ROLLBACK");
  // After the rollback, the read must run again and return the committed 6 and T, not the kept 7
  // and 7.
  EXPECT_EQ(lee(), (std::vector<std::string>{"6", "T"}));
}

namespace {

// While nothing commits, the check of a kept select costs one read of the
// file header, no statement; it still sees every commit of another
// connection, one after another. After this connection's own commit to
// another table it costs the PRAGMA data_version alone, not the select.
TEST_F(Operations, AKeptSelectIsCheckedWithoutAStatement) {
  tConsultaGuardada guardada;
  auto lee = [&]() {
    return valores(tConfiguracion::doSelectGuardado(guardada, config.handle(), " WHERE nombre LIKE %Q ", "vigil_maxBER"));
  };
  EXPECT_EQ(lee(), std::vector<std::string>{"5"});
  config.clearStatements();
  // Five reads with no commit in between record no statement.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lee(), std::vector<std::string>{"5"});
  EXPECT_TRUE(config.statements().empty());
  EXPECT_TRUE(config.control().empty()) << "no PRAGMA data_version either";
  // Each of the three commits by the other connection is seen by the next read.
  for (int v = 6; v < 9; ++v) {
    config.exec("UPDATE configuracion SET valor = '" + std::to_string(v) + "' WHERE idConfiguracion = 2");
    EXPECT_EQ(lee(), std::vector<std::string>{std::to_string(v)});
  }
  // The log was cleared after the first read, so the three selects are the three reruns after the
  // commits.
  EXPECT_EQ(selects(config), 3);

  // A commit by this connection to redes, a table the select does not read.
  ASSERT_EQ(sqlite_exec(config.handle(), "UPDATE redes SET NID = 4", nullptr, nullptr, nullptr), SQLITE_OK);
  config.clearStatements();
  EXPECT_EQ(lee(), std::vector<std::string>{"8"});
  EXPECT_TRUE(config.statements().empty()) << "not run again";
  EXPECT_EQ(config.control(), std::vector<std::string>{"PRAGMA data_version"});
  config.clearStatements();
  EXPECT_EQ(lee(), std::vector<std::string>{"8"});
  EXPECT_TRUE(config.statements().empty());
  EXPECT_TRUE(config.control().empty()) << "the counter after the own commit is known";
}

// A file in WAL mode keeps its header's change counter: there the check is
// PRAGMA data_version, and another connection's commit is seen all the same.
TEST_F(Operations, AKeptSelectOnAWalFileUsesTheDataVersion) {
  // The script switches the file to WAL mode before it creates the table.
  TestDb wal{root.path("/db/wal.db"), "PRAGMA journal_mode=WAL; CREATE TABLE configuracion (idConfiguracion INTEGER "
                                      "PRIMARY KEY, nombre TEXT, valor TEXT);"
                                      "INSERT INTO configuracion VALUES (1, 'a', '1');"};
  tConsultaGuardada guardada;
  auto lee = [&]() {
    return valores(tConfiguracion::doSelectGuardado(guardada, wal.handle(), " WHERE nombre LIKE %Q ", "a"));
  };
  EXPECT_EQ(lee(), std::vector<std::string>{"1"});
  EXPECT_EQ(lee(), std::vector<std::string>{"1"});
  // Unchanged, the second read does not run the select.
  EXPECT_EQ(selects(wal), 1);
  wal.exec("UPDATE configuracion SET valor = '2'");
  EXPECT_EQ(lee(), std::vector<std::string>{"2"});
  EXPECT_EQ(selects(wal), 2);
  // In WAL mode the check shows up in control(), while the other connection's commit still makes
  // the select run again.
  EXPECT_FALSE(wal.control().empty()) << "checked with PRAGMA data_version";
}

}  // namespace
