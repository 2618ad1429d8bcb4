// The work queued for a module at a bus address never reaches the next
// module at that address: the module that left is removed with its queued
// parameter changes and firmware orders before any module at the address
// takes queued work, whatever fails on the way (a hold of the module
// database, a queue renamed away, a file taken up with the removal pending,
// a kill, the daemon's own end).
#include "banco_cabecera.h"

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dbfixture/statement_faults.h"
#include "sys/clock.h"
#include "tralun/censo_modulos.h"
#include "tralun/modulos/codigos_bus.h"

using namespace norva_modules;

namespace coretest {
namespace {

// What reached a module object: its address, the identity it had then, the
// change (or "firmware" and the file's path).
struct Entrega {
  int direccion;
  int identidad;
  std::string nombre;
  std::string valor;
  bool operator==(const Entrega& o) const {
    return std::tie(direccion, identidad, nombre, valor) == std::tie(o.direccion, o.identidad, o.nombre, o.valor);
  }
};
std::ostream& operator<<(std::ostream& os, const Entrega& e) {
  return os << "module " << e.direccion << " (identity " << e.identidad << "): " << e.nombre << "=" << e.valor;
}

// Every delivery to every object of the test, across replacements and
// restarts.
std::vector<Entrega>& entregas() {
  static std::vector<Entrega> e;
  return e;
}

class tModeloAnotado : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override {
    entregas().push_back({int(getDirTralun()), identidad, nombre, valor});
    return tModeloFalso::cargaVariableModificadaPlugin(nombre, valor);
  }
  int actualizaFirmwareModulo(sqlite* db, tCabecera* c, norvadb::tOrdenActfirmware* o, const unsigned char* b,
                              unsigned int n, const std::string& cab, const std::string& path) override {
    entregas().push_back({int(getDirTralun()), identidad, "firmware", path});
    return tModeloFalso::actualizaFirmwareModulo(db, c, o, b, n, cab, path);
  }
};

tListaFabricas fabricasAnotadas() {
  tListaFabricas l;
  l.emplace_back(new tFabricaModelo<tModeloAnotado>({kTipoFalso}, "FALSO"));
  return l;
}

class Direccion : public BancoEnMarcha {
 protected:
  void SetUp() override {
    BancoEnMarcha::SetUp();
    entregas().clear();
  }
  tCabecera& enMarchaAnotada() {
    modeloUnidad("KRO-200");
    tCabecera& c = arranca(fabricasAnotadas);
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    return c;
  }
  // What a run stopped after module `d` was saved with identity `d` leaves,
  // for modules 1..n: their rows, a variable of module `viejo` and a change
  // and a firmware order queued for it.
  void filasDeOtraEjecucion(int n, int viejo) {
    for (int d = 1; d <= n; ++d) filaModulo(std::to_string(d), kTipoFalso, d);
    moduloDb_->exec("UPDATE modulo SET idModulo = idTralun");
    moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('VIEJA', " +
                    std::to_string(viejo) + ", 'v')");
    encola(viejo, "KOP_12", "20");
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (" + std::to_string(viejo) +
                    ", '/tmp/fw', 1)");
  }
  // Rows of the module of identity `identidad` that left address `d`, and
  // the work queued for the address, on `db`.
  size_t filasDelQueSeFue(testsupport::TestDb& db, int d, int identidad) {
    const std::string n = std::to_string(d);
    return db.query("SELECT * FROM modulo WHERE idTralun = " + n + " AND versionFirmware = " +
                    std::to_string(identidad)).size() +
           db.query("SELECT * FROM variableModulo WHERE dirTralun = " + n + " AND idTipoVariableModulo = 'VIEJA'")
               .size() +
           db.query("SELECT * FROM variableModuloModif WHERE dirTralun = " + n).size() +
           db.query("SELECT * FROM ordenActfirmware WHERE idTralun = " + n).size();
  }
  std::vector<std::string> identidadesEn(testsupport::TestDb& db, int d) {
    std::vector<std::string> r;
    for (const testsupport::DbRow& f :
         db.query("SELECT versionFirmware FROM modulo WHERE idTralun = " + std::to_string(d)))
      r.push_back(f[0].value_or("NULL"));
    return r;
  }
  // Nothing reached the address but what the test lists.
  void soloEntregado(int d, const std::vector<Entrega>& esperadas) {
    std::vector<Entrega> a;
    for (const Entrega& e : entregas())
      if (e.direccion == d) a.push_back(e);
    EXPECT_EQ(a, esperadas) << log_.dump();
  }
  // A kill of the running headend: every statement from now on refused, the
  // object dropped (its end writes nothing), then the rack as it stands made
  // again for the next start.
  void mata(const std::vector<std::tuple<uint32_t, uint8_t>>& enElRack) {
    {
      testsupport::StatementFaults f;
      f.killAt(f.count());
      testsupport::quietStdout([this] { cabecera_.reset(); });
    }
    rack_.reset();
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    for (const auto& [d, identidad] : enElRack) falso(d, kTipoFalso, identidad);
    e_ = tEstadoLoop();
  }
};

// ---- A module swapped while the daemon is down, the restart under a hold ---

// Another connection's BEGIN IMMEDIATE as the daemon starts (reads pass,
// writes are refused), let go `segundos` after the loop starts, past the
// attempts of the removal's first delete; module 3 was swapped for
// another while the daemon was down, with work queued for the one that
// left. None of it reaches the new module, even through a kill after its
// first save; the old rows leave once the hold ends.
class IntercambioRetenido : public Direccion, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(IntercambioRetenido, TheOldWorkNeverReachesTheNewModule) {
  // Plain names: the lambdas below capture them (a structured binding
  // cannot be captured in C++17).
  const int segundos = std::get<0>(GetParam());
  const bool matar = std::get<1>(GetParam());
  filasDeOtraEjecucion(3, 3);
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  falso(3, kTipoFalso, 9);
  moduloDb_->exec("BEGIN IMMEDIATE");
  tCabecera& c = enMarchaAnotada();
  // Let go `segundos` after the loop starts (the start's own writes met the
  // hold through their attempts).
  bool retenida = true;
  const uint64_t inicio = sys::monotonicSeconds();
  auto suelta = [&] {
    if (retenida && sys::monotonicSeconds() - inicio >= uint64_t(segundos)) {
      moduloDb_->exec("COMMIT");
      retenida = false;
    }
  };
  clock_->onSleep(suelta);
  EXPECT_TRUE(hasta(c, 200, [&] {
    suelta();
    return !retenida && filasDelQueSeFue(*moduloDb_, 3, 3) == 0;
  })) << log_.dump();
  clock_->onSleep(nullptr);
  ASSERT_TRUE(hasta(c, 200, [&] { return identidadesEn(*moduloDb_, 3) == std::vector<std::string>{"9"}; }))
      << log_.dump();
  if (matar) {
    mata({{1, 1}, {2, 2}, {3, 9}});
    tCabecera& otra = enMarchaAnotada();
    ASSERT_TRUE(hasta(otra, 100, [&] { return modulo(3) != nullptr && modulo(3)->identificaciones > 0; }));
  }
  hasta(*cabecera_, 10, [] { return false; });
  soloEntregado(3, {});
  EXPECT_EQ(filasDelQueSeFue(*moduloDb_, 3, 3), 0u) << log_.dump();
  EXPECT_EQ(identidadesEn(*moduloDb_, 3), std::vector<std::string>{"9"});
}

INSTANTIATE_TEST_SUITE_P(, IntercambioRetenido,
                         ::testing::Combine(::testing::Values(15, 30), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& i) {
                           return "HeldFor" + std::to_string(std::get<0>(i.param)) + "s" +
                                  (std::get<1>(i.param) ? "ThenKilledAfterTheNewModulesSave" : "");
                         });

// ---- A stored module not identified yet ------------------------------------

// Module 3's stored row and the work queued for it (a change, a firmware
// order) are of a module that has left; another module sits at address 3
// and does not answer the first identification request after the rows are
// read (its attempts), while modules 1 and 2 do. The rows are read at start
// (the module swapped while the daemon was down) or from a file renamed
// over the path while the daemon runs (a copy made before the swap). The
// object made from address 3's row is not known to be the module there:
// none of the old work may reach the address before an identification
// answer settles it, and none after, since the module there is another.
class NoIdentificado : public Direccion, public ::testing::WithParamInterface<bool> {};

TEST_P(NoIdentificado, TheStoredModuleTakesNoQueuedWorkBeforeItAnswers) {
  const bool corriendo = GetParam();
  rack::Fault silencio;
  silencio.silent = true;
  silencio.times = bus::kIntentos;
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  falso(3, kTipoFalso, 9);
  // A firmware image the order for the module that left names.
  const std::string imagen = root_.path("/tmp/fw3.bin");
  testsupport::writeFile(imagen, "a\nb\nc\nd\nBODY");
  const std::string orden =
      "INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (3, '" + imagen +
      "', '2.0', 1, 0)";
  std::optional<testsupport::TestDb> copia;
  if (!corriendo) {
    filasDeOtraEjecucion(3, 3);
    moduloDb_->exec(orden);
    rack_->setFault(3, silencio);
    enMarchaAnotada();
  } else {
    tCabecera& c = enMarchaAnotada();
    ASSERT_TRUE(hasta(c, 200, [&] { return identidadesEn(*moduloDb_, 3) == std::vector<std::string>{"9"}; }))
        << log_.dump();
    copia.emplace(testsupport::Schema::Tralun, moduloDb_->path() + ".copia");
    for (int d = 1; d <= 3; ++d)
      copia->exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun, idModelo, versionFirmware) VALUES (" +
                  std::to_string(d) + ", " + std::to_string(d) + ", " + std::to_string(kTipoFalso) + ", 0, " +
                  std::to_string(d) + ")");
    copia->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                "VALUES ('KOP_12', 3, '20', 0)");
    copia->exec(orden);
    rack_->setFault(3, silencio);
    ASSERT_EQ(std::rename(copia->path().c_str(), moduloDb_->path().c_str()), 0);
  }
  testsupport::TestDb& db = copia ? *copia : *moduloDb_;
  ASSERT_TRUE(hasta(*cabecera_, 200, [&] { return identidadesEn(db, 3) == std::vector<std::string>{"9"}; }))
      << log_.dump();
  hasta(*cabecera_, 10, [] { return false; });
  soloEntregado(3, {});
  EXPECT_EQ(db.query("SELECT * FROM variableModuloModif WHERE dirTralun = 3").size(), 0u);
  EXPECT_EQ(db.query("SELECT * FROM ordenActfirmware WHERE idTralun = 3").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, NoIdentificado, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
  return i.param ? std::string("FileTakenUpWhileRunning") : std::string("AtStart");
});

// ---- A removal whose queue cannot be read --------------------------------

// Module 3 left while the daemon was down, with work queued for it; the
// changes' table is renamed away as the daemon starts and back 30 s later.
// The removal keeps the `modulo` row until every delete went through (so a
// kill meanwhile leaves the module to be removed again), the old work leaves
// within the minute once the table is back, and a module put at address 3
// then receives none of it.
TEST_F(Direccion, AQueueThatCannotBeReadIsNotSkipped) {
  filasDeOtraEjecucion(3, 3);
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  moduloDb_->exec("ALTER TABLE variableModuloModif RENAME TO aparte");
  tCabecera& c = enMarchaAnotada();
  const uint64_t inicio = sys::monotonicSeconds();
  ASSERT_TRUE(hasta(c, 50, [&] { return c.getNumModulos() == 2 && c.getModulo(3) == nullptr; })) << log_.dump();
  hastaPasados(c, inicio, 30);
  EXPECT_EQ(identidadesEn(*moduloDb_, 3), std::vector<std::string>{"3"}) << "the row went before the queue";
  moduloDb_->exec("ALTER TABLE aparte RENAME TO variableModuloModif");
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 300, [&] { return filasDelQueSeFue(*moduloDb_, 3, 3) == 0; })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, tCensoModulos::kPeriodoReintento + 15);
  falso(3, kTipoFalso, 9);
  ASSERT_TRUE(hasta(c, 200, [&] { return identidadesEn(*moduloDb_, 3) == std::vector<std::string>{"9"}; }))
      << log_.dump();
  hasta(c, 5, [] { return false; });
  soloEntregado(3, {});
}

// ---- A file taken up with a removal pending -------------------------------

// Module 2 is pulled while another program holds the module database; its
// removal is left pending. Then a file holding module 2's row and a change
// queued for it comes to the path: another file renamed over it, or the
// same file renamed away and back. Its rows are settled as any stored row:
// module 2 is gone, so they all leave, and a module put at address 2 later
// receives none of that work.
struct CasoFichero {
  const char* nombre;
  bool otroFichero;
};
void PrintTo(const CasoFichero& c, std::ostream* os) { *os << c.nombre; }

class FicheroConRetirada : public Direccion, public ::testing::WithParamInterface<CasoFichero> {};

TEST_P(FicheroConRetirada, TheFilesRowsOfTheModuleThatLeftAllLeave) {
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  tCabecera& c = enMarchaAnotada();
  ASSERT_TRUE(hasta(c, 60, [&] { return identidadesEn(*moduloDb_, 2) == std::vector<std::string>{"2"}; }))
      << log_.dump();
  const std::string path = moduloDb_->path();
  moduloDb_->lock();
  rack_->removeModule(2);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getModulo(2) == nullptr && c.getNumModulos() == 1; })) << log_.dump();
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  std::optional<testsupport::TestDb> nueva;
  if (GetParam().otroFichero) {
    nueva.emplace(testsupport::Schema::Tralun, path + ".nuevo");
    nueva->exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun, idModelo, versionFirmware) VALUES "
                "(1, 1, " + std::to_string(kTipoFalso) + ", 0, 1), (2, 2, " + std::to_string(kTipoFalso) +
                ", 0, 2)");
    nueva->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                "VALUES ('X_9', 2, '5', 0)");
    ASSERT_EQ(std::rename(nueva->path().c_str(), path.c_str()), 0);
    moduloDb_->unlock();
  } else {
    encola(2, "X_9", "1");  // by the holder, before it lets go
    moduloDb_->unlock();
    ASSERT_EQ(std::rename(path.c_str(), (path + ".aparte").c_str()), 0);
    hasta(c, 3, [] { return false; });
    ASSERT_EQ(std::rename((path + ".aparte").c_str(), path.c_str()), 0);
  }
  testsupport::TestDb& db = nueva ? *nueva : *moduloDb_;
  hasta(c, 40, [] { return false; });
  EXPECT_EQ(filasDelQueSeFue(db, 2, 2), 0u) << log_.dump();
  falso(2, kTipoFalso, 9);
  ASSERT_TRUE(hasta(c, 200, [&] { return identidadesEn(db, 2) == std::vector<std::string>{"9"}; })) << log_.dump();
  hasta(c, 5, [] { return false; });
  soloEntregado(2, {});
  EXPECT_EQ(db.query("SELECT * FROM variableModuloModif WHERE dirTralun = 2").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, FicheroConRetirada,
                         ::testing::Values(CasoFichero{"AnotherFileRenamedOver", true},
                                           CasoFichero{"TheSameFileRenamedAwayAndBack", false}),
                         [](const ::testing::TestParamInfo<CasoFichero>& i) { return std::string(i.param.nombre); });

// ---- The work queued while a removal is owed --------------------------------

// Module 2 is pulled while the delete of its firmware orders, or of its
// queued changes, is refused (a trigger); a firmware order and a change are
// queued for address 2 while the removal is owed, and another module is put
// there. That module takes neither while the removal is owed: the order
// stays pending, untouched. Once the deletes go through, the removal has
// taken the change, and the order too unless the orders' delete had already
// run when it was queued: then it is the new module's.
struct CasoRetenida {
  const char* nombre;
  const char* tabla;     // whose deletes are refused
  bool ordenDelNuevo;    // the order queued meanwhile reaches the new module
};
void PrintTo(const CasoRetenida& c, std::ostream* os) { *os << c.nombre; }

class ColaRetenida : public Direccion, public ::testing::WithParamInterface<CasoRetenida> {};

TEST_P(ColaRetenida, TheNextModuleTakesNothingQueuedWhileTheRemovalIsOwed) {
  const std::string imagen = root_.path("/tmp/fw.bin");
  testsupport::writeFile(imagen, "a\nb\nc\nd\nBODY");
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  tCabecera& c = enMarchaAnotada();
  ASSERT_TRUE(hasta(c, 60, [&] { return identidadesEn(*moduloDb_, 2) == std::vector<std::string>{"2"}; }))
      << log_.dump();
  // Rows of module 2 that nothing takes (an order done, a change taken), for
  // the trigger to refuse their delete.
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (2, '" + imagen + "', 3)");
  moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                  "VALUES ('X_8', 2, '0', 1)");
  moduloDb_->exec(std::string("CREATE TRIGGER rechaza BEFORE DELETE ON ") + GetParam().tabla +
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  rack_->removeModule(2);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getCenso().retiradaPendiente(2); })) << log_.dump();
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (2, '" + imagen + "', 1)");
  encola(2, "X_9", "1");
  falso(2, kTipoFalso, 9);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 60, [&] { return c.getModulo(2) != nullptr && c.getNumModulos() == 2; })) << log_.dump();
  hasta(c, 60, [] { return false; });
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  soloEntregado(2, {});
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2 AND status = '1'"), 1u) << log_.dump();
  moduloDb_->exec("DROP TRIGGER rechaza");
  ASSERT_TRUE(hasta(c, 100, [&] { return !c.getCenso().retiradaPendiente(2); })) << log_.dump();
  hasta(c, 60, [] { return false; });
  if (GetParam().ordenDelNuevo)
    soloEntregado(2, {{2, 9, "firmware", imagen}});
  else
    soloEntregado(2, {});
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2 AND status = '1'"), 0u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2"), 0u);
  EXPECT_EQ(identidadesEn(*moduloDb_, 2), std::vector<std::string>{"9"}) << log_.dump();
  // The census holds the new module's row: its later saves update it.
  EXPECT_EQ(c.getCenso().estado(2), tCensoModulos::tEstado::presente);
  EXPECT_TRUE(c.getCenso().filaAlmacenada(2));
}

INSTANTIATE_TEST_SUITE_P(, ColaRetenida,
                         ::testing::Values(CasoRetenida{"FirmwareOrdersDeleteRefused", "ordenActfirmware", false},
                                           CasoRetenida{"QueuedChangesDeleteRefused", "variableModuloModif", true}),
                         [](const ::testing::TestParamInfo<CasoRetenida>& i) { return std::string(i.param.nombre); });

// Module 2 is pulled while the delete of its queued changes is refused, and
// another module put there waits for the removal. The refusal ends and that
// module leaves too before the removal's next try: its own removal, all four
// deletes through, settles the address. A third module put there takes its
// own work at once, and none of it is deleted by a try of the removal that
// was done.
TEST_F(Direccion, ARemovalOwedIsSettledByTheNextModulesRemovalWhenItsDeletesPass) {
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  tCabecera& c = enMarchaAnotada();
  ASSERT_TRUE(hasta(c, 60, [&] { return identidadesEn(*moduloDb_, 2) == std::vector<std::string>{"2"}; }))
      << log_.dump();
  // A taken change of module 2, for the trigger to refuse its delete.
  moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                  "VALUES ('X_8', 2, '0', 1)");
  moduloDb_->exec(
      "CREATE TRIGGER rechaza BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'refused'); END");
  rack_->removeModule(2);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getCenso().retiradaPendiente(2); })) << log_.dump();
  falso(2, kTipoFalso, 9);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getModulo(2) != nullptr && c.getNumModulos() == 2; })) << log_.dump();
  moduloDb_->exec("DROP TRIGGER rechaza");
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  rack_->removeModule(2);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getNumModulos() == 1; })) << log_.dump();
  EXPECT_EQ(c.getCenso().estado(2), tCensoModulos::tEstado::libre);
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2"), 0u);
  falso(2, kTipoFalso, 7);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return modulo(2) != nullptr && modulo(2)->identidad == 7; })) << log_.dump();
  encola(2, "X_9", "7");
  EXPECT_TRUE(hasta(c, 100, [&] { return !entregas().empty() && entregas().back().direccion == 2; })) << log_.dump();
  soloEntregado(2, {{2, 7, "X_9", "7"}});
  EXPECT_TRUE(hasta(c, 60, [&] { return identidadesEn(*moduloDb_, 2) == std::vector<std::string>{"7"}; }))
      << log_.dump();
}

// ---- The removal owed, named ------------------------------------------------

// Module 2 is pulled while its changes' deletes are refused (a trigger) or
// the file is held: an error line names the address and the delete that
// failed when the removal is first owed, and again once a minute while it
// is (not at each cycle's try), and the line of its end follows the fault.
class RetiradaNombrada : public Direccion, public ::testing::WithParamInterface<bool> {};

TEST_P(RetiradaNombrada, TheAddressAndTheFailingDeleteAreNamedOnceAMinute) {
  const bool retenida = GetParam();
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  tCabecera& c = enMarchaAnotada();
  ASSERT_TRUE(hasta(c, 60, [&] { return identidadesEn(*moduloDb_, 2) == std::vector<std::string>{"2"}; }))
      << log_.dump();
  encola(2, "X_9", "1");
  hasta(c, 3, [] { return false; });
  encola(2, "X_9", "2");
  if (retenida)
    moduloDb_->lock();
  else
    moduloDb_->exec(
        "CREATE TRIGGER rechaza BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'refused'); END");
  rack_->removeModule(2);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getCenso().retiradaPendiente(2); })) << log_.dump();
  const uint64_t inicio = sys::monotonicSeconds();
  hastaPasados(c, inicio, 150);
  const std::string borrado = retenida ? "DELETE FROM ordenActfirmware WHERE idTralun = '2'"
                                       : "DELETE FROM variableModuloModif WHERE dirTralun = '2'";
  EXPECT_EQ(log_.count("eliminaModulo: Rows of the removed module not deleted, tried again later; no module at its "
                       "address takes queued work until they are: module 2: " + borrado),
            1u) << log_.dump();
  const size_t otra = log_.count("eliminaModulo: Rows of the removed module still not deleted: module 2: " + borrado);
  EXPECT_GE(otra, 2u) << log_.dump();
  EXPECT_LE(otra, 3u) << log_.dump();
  if (retenida)
    moduloDb_->unlock();
  else
    moduloDb_->exec("DROP TRIGGER rechaza");
  EXPECT_TRUE(hasta(c, 100, [&] { return !c.getCenso().retiradaPendiente(2); })) << log_.dump();
  EXPECT_EQ(log_.count("eliminaModulo: Rows of the removed module deleted: module 2"), 1u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 2"), 0u);
}

INSTANTIATE_TEST_SUITE_P(, RetiradaNombrada, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
  return i.param ? std::string("FileHeld") : std::string("DeleteRefused");
});

// ---- The daemon's own end -------------------------------------------------

// The daemon ends by itself with changes queued for modules 1 and 2: it
// keeps the modules' rows, as a kill does, so that the next start's
// identification decides. Module 1, still there, then receives its change;
// module 2, swapped for another before the start, is removed with its queued
// change, which the new module never receives.
TEST_F(Direccion, TheDaemonsOwnEndLeavesTheNextStartToDecide) {
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  tCabecera& c = enMarchaAnotada();
  ASSERT_TRUE(hasta(c, 60, [&] {
    return identidadesEn(*moduloDb_, 1) == std::vector<std::string>{"1"} &&
           identidadesEn(*moduloDb_, 2) == std::vector<std::string>{"2"};
  })) << log_.dump();
  encola(1, "X_1", "7");
  encola(2, "X_9", "5");
  testsupport::quietStdout([this] { cabecera_.reset(); });
  EXPECT_EQ(identidadesEn(*moduloDb_, 1), std::vector<std::string>{"1"});
  EXPECT_EQ(identidadesEn(*moduloDb_, 2), std::vector<std::string>{"2"});
  rack_.reset();
  rack_ = std::make_unique<rack::SimRack>();
  rack_->start();
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 9);
  e_ = tEstadoLoop();
  tCabecera& otra = enMarchaAnotada();
  ASSERT_TRUE(hasta(otra, 200, [&] {
    return identidadesEn(*moduloDb_, 2) == std::vector<std::string>{"9"} &&
           cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 1") == 0;
  })) << log_.dump();
  hasta(otra, 5, [] { return false; });
  soloEntregado(1, {{1, 1, "X_1", "7"}});
  soloEntregado(2, {});
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2"), 0u);
}

}  // namespace
}  // namespace coretest
