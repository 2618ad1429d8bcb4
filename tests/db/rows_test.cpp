// Every table of the database layer: a row written by insert reads back
// through doSelect column by column, NULLs kept, with the exact INSERT
// statement and the new row id in column 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "db/tAlarma.h"
#include "db/tConfTipo.h"
#include "db/tConfiguracion.h"
#include "db/tListaItemZUB.h"
#include "db/tModulo.h"
#include "db/tOrdenActfirmware.h"
#include "db/tOrdenCambiarPotSalida.h"
#include "db/tOrdenEnvioTrapChannelMapping.h"
#include "db/tOrdenSms.h"
#include "db/tParamStatus.h"
#include "db/tPlaylistCanalInfo.h"
#include "db/tRedes.h"
#include "db/tSchedule.h"
#include "db/tServiciosSalida.h"
#include "db/tServiciosSalidaConf.h"
#include "db/tSiglevel.h"
#include "db/tTralunStats.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloConfTipo.h"
#include "db/tVariableModuloModif.h"
#include "db_test_util.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

using namespace norvadb;
using testsupport::Schema;

// The database and the column list of each table, as the system's tables
// define them.
template <class R>
struct Table;
// Specializes Table<R> for one row class: the schema its test database is built from, and its
// columns as one string. Names must be separated by exactly ", " because split cuts on that and
// the expected INSERT pastes the string unchanged. The order must match the order in which
// paraCadaColumna visits the columns, since the test compares them index by index.
#define TABLE(R, S, COLUMNS)                                 \
  template <>                                                \
  struct Table<R> {                                          \
    static constexpr Schema schema = Schema::S;              \
    static constexpr const char* columns = COLUMNS;          \
  }
// Config schema tables. Each list names column 0 first; it is the id column that the preinserted
// row and the WHERE clause of the read back use.
TABLE(tConfiguracion, Config, "idConfiguracion, nombre, valor");
TABLE(tRedes, Config,
      "idRedes, NID, Nombre, num_modulos, modo_NIT, LCN_mode, NID_NIT_patron, tipo_NIT_patron, autoServiceList, "
      "autoFrecuencyList, noQuitarTS, NITOthers_entrada, NITOthers_salida, NITOthers_archivo, VersionNIT, "
      "VersionSDT, Actualizar_NIT");
TABLE(tSchedule, Config,
      "idSchedule, idConfTipo, idTralun, startTime, endTime, repetir, tipoRepeticion, paramRepeticion, activa, "
      "lastExecutionTime, idTipo");
TABLE(tConfTipo, Config,
      "idConfTipo, nombre, descripcion, idTipoModuloTralun, idModelo, modelo, fechaCreacion, usuario, tipoSchedule");
TABLE(tVariableModuloConfTipo, Config, "idVariableModuloConfTipo, idTipoVariableModulo, idConfTipo, valor");
TABLE(tPlaylistCanalInfo, Config,
      "idPlaylist, nombre, descripcion, tipoPlaylist, duracion, transicion, carpeta, activo, orden, archivoSonido");
TABLE(tServiciosSalidaConf, Config, "idServiciosSalidaConf, SID, LCN, fk_identificadorOSID, fk_idConfTipo");
TABLE(tModulo, Tralun,
      "idModulo, status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, idModelo, modelo, versionFirmware, "
      "versionFPGA, versionBios, numSerie, strFirmware, strFPGA, strBios, horaModulo, horaLecturaHoraModulo, "
      "intentosEnvioRealizadosTralun, intentosEnvioFallidosTralun, intentosEnvioRealizadosTralunUltimoPeriodo, "
      "intentosEnvioFallidosTralunUltimoPeriodo, ledEncendido");
TABLE(tVariableModulo, Tralun, "idVariableModulo, idTipoVariableModulo, dirTralun, valor, alias");
TABLE(tVariableModuloModif, Tralun, "idVariableModuloModif, idTipoVariableModulo, dirTralun, valor, leidoControlTralun");
TABLE(tOrdenActfirmware, Tralun, "idOrdenActFirmware, idTralun, pathFichero, version, status, avance");
TABLE(tServiciosSalida, Tralun, "idServicio, SID, LCN, fk_identificadorOSID, Status, Audio, BlockedPIDs, PMT");
TABLE(tTralunStats, Tralun,
      "idTralunStats, time, totalIntentosEnvio, totalIntentosFallidos, periodoIntentosEnvio, periodoIntentosFallidos, "
      "totalMensAutodirRecibidos, periodoMensAutodirRecibidos");
TABLE(tListaItemZUB, Tralun, "idItem, tipoItem, identificador, dirTralun, banderas, tasaDatos, Datos");
TABLE(tOrdenCambiarPotSalida, Tralun, "idOrdenCambiarPotSalida, idTralun, valor");
TABLE(tOrdenEnvioTrapChannelMapping, Tralun, "idordenEnvioTrapChannelMapping, idTralun, valor");
TABLE(tAlarma, Status,
      "idAlarma, timeCreacion, tipo, valor, timeAck, timeRecover, valorRecover, flapping, valorSNMP");
TABLE(tOrdenSms, Status, "idOrdenSms, telefono, texto, timeCreacion, timeModificacion, estado, numIntentosRealizados");
TABLE(tSiglevel, Status,
      "idSigLevel, time, dirTralun, freq, digital, entrada, tensionLoop, tensionRF, nivelLoop, nivelRF, temperatura, "
      "estado, alarmas");
TABLE(tParamStatus, Status, "idParamStatus, time, nombre, valor");
#undef TABLE

// Cuts a column list at each ", ", so "a, b, c" gives {"a", "b", "c"}. A string without a
// separator gives one element, and an empty string gives {""}.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(", ", start);
    // When find returns npos, comma - start is larger than what is left, so substr takes the rest
    // of the string as the last name.
    names.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return names;
    start = comma + 2;
  }
}

// Empty fixture; it exists so each typed test runs once per row class.
template <class R>
class SharedTable : public testing::Test {};

using AllTables = testing::Types<tConfiguracion, tRedes, tSchedule, tConfTipo, tVariableModuloConfTipo,
                                 tPlaylistCanalInfo, tServiciosSalidaConf, tModulo, tVariableModulo,
                                 tVariableModuloModif, tOrdenActfirmware, tServiciosSalida, tTralunStats, tListaItemZUB,
                                 tOrdenCambiarPotSalida, tOrdenEnvioTrapChannelMapping, tAlarma, tOrdenSms, tSiglevel,
                                 tParamStatus>;

// The tables that only the web front end writes rows into.
template <class R>
constexpr bool kWrittenByTheWebFrontEnd =
    std::is_same<R, tRedes>::value || std::is_same<R, tSchedule>::value || std::is_same<R, tConfTipo>::value ||
    std::is_same<R, tVariableModuloConfTipo>::value || std::is_same<R, tPlaylistCanalInfo>::value ||
    std::is_same<R, tServiciosSalidaConf>::value;
// Runs every TYPED_TEST of SharedTable once for each of the twenty row classes in AllTables.
TYPED_TEST_SUITE(SharedTable, AllTables);

// A row of the test values: column 0 left to the database, the last column
// without a wrapper, column 2 (of wider tables) a wrapper without text,
// integers (negative ones too) in integer columns, quotes and '%' in text
// columns.
template <class R>
std::vector<std::optional<std::string>> fill(R& row) {
  // One entry per column, in visiting order: the text the column must read back, or nullopt where
  // it must read back as NULL.
  std::vector<std::optional<std::string>> values;
  size_t i = 0;
  // The wrapper comes as a reference to the row's own pointer, so assigning it installs a new
  // wrapper in the row.
  row.paraCadaColumna([&](const char* name, auto*& wrapper, bool&) {
    using W = std::remove_pointer_t<std::remove_reference_t<decltype(wrapper)>>;
    std::optional<std::string> value;
    // Column 0 and the last column get no wrapper and go out as NULL; column 0 is left for the
    // database to number.
    if (i == 0 || i + 1 == R::kColumnas) {
      value = std::nullopt;
    } else if (i == 2 && R::kColumnas > 3) {
      wrapper = new W(nullptr);
    } else if (std::is_same<W, tSqlite2int>::value) {
      // Derived from the index: column 1 gives -2000, column 3 gives 0 and column 4 gives 1000, so
      // negatives and zero are both covered.
      value = std::to_string(int(i) * 1000 - 3000);
    } else {
      // An apostrophe, a percent sign, double quotes and a literal %s, all of which must reach the
      // statement quoted and otherwise unchanged.
      value = std::string(name) + " it's 50% \"x\" %s";
    }
    if (value) wrapper = new W(value->c_str());
    values.push_back(value);
    ++i;
  });
  return values;
}

TYPED_TEST(SharedTable, InsertedRowReadsBackColumnByColumn) {
  using R = TypeParam;
  // Checks that the list in Table<R> has as many names as the row class has columns, before
  // anything is compared by index.
  const std::vector<std::string> names = split(Table<R>::columns);
  ASSERT_EQ(names.size(), R::kColumnas);

  testsupport::TempRoot root;
  testsupport::TestDb db(Table<R>::schema, root.path("/db/test.db"));
  // With a row at id 10 already present, the database numbers the row under test 11, not 1, so
  // reading 11 shows the id was taken from the database.
  db.exec(std::string("INSERT INTO ") + R::kTabla + " (" + names[0] + ") VALUES (10)");

  R row;
  std::vector<std::optional<std::string>> values = fill(row);
  // The exact text insert must issue, including the two spaces before VALUES and the space before
  // the closing parenthesis.
  std::string expected = std::string("INSERT INTO ") + R::kTabla + " (" + Table<R>::columns + ")  VALUES (";
  // Each value is rendered by dbtest::literal, so NULL entries and quoted text appear just as
  // insert should write them.
  for (size_t i = 0; i < values.size(); ++i) expected += (i ? ", " : "") + dbtest::literal(values[i]);
  expected += " )";

  size_t i = 0;
  // For these classes, the row is written by running the expected statement directly, and only the
  // read back is checked.
  if constexpr (kWrittenByTheWebFrontEnd<R>) {
    // The system never inserts these rows: the web front end does.
    db.exec(expected);
  } else {
    // insert must succeed and issue exactly one statement, matching the expected text character
    // for character.
    ASSERT_TRUE(row.insert(db.handle()));
    ASSERT_EQ(db.statements().size(), 1u);
    EXPECT_EQ(db.statements()[0], expected);
    // The new row id is in column 0; no flag was touched.
    row.paraCadaColumna([&](const char*, auto* wrapper, bool modified) {
      // Only column 0 is checked for its text; insert must have stored the id 11 in the row.
      if (i++ == 0) {
        EXPECT_EQ(dbtest::text(wrapper), "11");
      }
      EXPECT_FALSE(modified);
    });
  }

  // Reads the row back by its id; %Q turns "11" into the quoted literal '11'.
  dbtest::Rows<R> read(R::doSelect(db.handle(), (" WHERE " + names[0] + " = %Q").c_str(), "11"));
  ASSERT_EQ(read.size(), 1u);
  // The id the database gave replaces the NULL that column 0 was written with.
  values[0] = "11";
  i = 0;
  read[0].paraCadaColumna([&](const char* name, auto* wrapper, bool modified) {
    // Every column comes back with a wrapper, NULL ones included; for those, the text must compare
    // equal to nullopt.
    ASSERT_NE(wrapper, nullptr) << name;
    EXPECT_EQ(name, names[i]);
    EXPECT_EQ(dbtest::text(wrapper), values[i]) << name;
    EXPECT_FALSE(modified);
    ++i;
  });
}

// With the table empty, an automatic id would be 1. Reading 42 shows that insert sends the id
// column's value, and that the row then holds the database's form of it without the leading zeros.
TEST(RowInsert, ColumnZeroTakesTheIdTheDatabaseGave) {
  testsupport::TempRoot root;
  testsupport::TestDb db(Schema::Tralun, root.path("/db/tralun.db"));
  tVariableModuloModif row;
  row.idVariableModuloModif = new tSqlite2int("0042");
  row.valor = new tSqlite2parent("x");
  ASSERT_TRUE(row.insert(db.handle()));
  EXPECT_EQ(dbtest::text(row.idVariableModuloModif), "42");
  EXPECT_EQ(db.query("SELECT idVariableModuloModif, valor FROM variableModuloModif"),
            (std::vector<testsupport::DbRow>{{"42", "x"}}));
}

// liberaVector releases a selection whole, null entries skipped; the
// sanitizer build reports anything left behind.
TEST(RowRelease, LiberaVectorSkipsNullRows) {
  testsupport::TempRoot root;
  testsupport::TestDb db(Schema::Tralun, root.path("/db/tralun.db"));
  db.exec("INSERT INTO modulo (idModulo, idTralun) VALUES (1, 1), (2, NULL)");
  // %q places idTralun without quotes, so the rows are ordered by that column; the row with the
  // NULL idTralun comes first.
  std::vector<tModulo*>* modulos = tModulo::doSelect(db.handle(), " ORDER BY %q", "idTralun");
  ASSERT_EQ(modulos->size(), 2u);
  // A null entry in the middle and one at the end, both of which liberaVector must pass over.
  modulos->insert(modulos->begin() + 1, nullptr);
  modulos->push_back(nullptr);
  tModulo::liberaVector(modulos);
  tModulo::liberaVector(nullptr);
  // A vector built on the spot, holding a null entry and one fresh row.
  tServiciosSalida::liberaVector(new std::vector<tServiciosSalida*>{nullptr, new tServiciosSalida()});
}

}  // namespace
