// The rows of table `modulo` under faults of the module database: the known
// modules read at start while another program holds the file, and the
// removal of a module taken off the rack while the file is held, the table
// renamed away or its deletes refused. A module that is gone leaves the
// table once the fault ends, and one that is there keeps one row, up to date.
#include "banco_cabecera.h"

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "sys/clock.h"
#include "tralun/censo_modulos.h"
#include "tralun/modulos/borrado_modulo.h"

using namespace norva_modules;

namespace coretest {
namespace {

// A fault of the module database, from another program.
enum class Fallo { Retenida, Renombrada, BorradoRechazado };

const char* nombre(Fallo f) {
  switch (f) {
    case Fallo::Retenida: return "Held";
    case Fallo::Renombrada: return "TableRenamed";
    case Fallo::BorradoRechazado: return "DeleteRefused";
  }
  return "";
}

class FilasModulo : public BancoEnMarcha {
 protected:
  void empieza(Fallo f) {
    switch (f) {
      case Fallo::Retenida: moduloDb_->lock(); break;
      case Fallo::Renombrada: moduloDb_->exec("ALTER TABLE modulo RENAME TO moduloAparte"); break;
      case Fallo::BorradoRechazado:
        moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON modulo BEGIN SELECT RAISE(ABORT, 'refused'); END");
        break;
    }
  }
  void termina(Fallo f) {
    switch (f) {
      case Fallo::Retenida: moduloDb_->unlock(); break;
      case Fallo::Renombrada: moduloDb_->exec("ALTER TABLE moduloAparte RENAME TO modulo"); break;
      case Fallo::BorradoRechazado: moduloDb_->exec("DROP TRIGGER rechaza"); break;
    }
  }

  // Column `columna` of the `modulo` rows of address `d`, in row order.
  std::vector<std::string> columna(const std::string& columna, int d) {
    std::vector<std::string> r;
    for (const testsupport::DbRow& f :
         moduloDb_->query("SELECT " + columna + " FROM modulo WHERE idTralun = " + std::to_string(d)))
      r.push_back(f[0].value_or("NULL"));
    return r;
  }
  // Rows of address `d` in the four tables of a module.
  size_t filasDe(int d) {
    const std::string n = std::to_string(d);
    return cuenta("SELECT * FROM modulo WHERE idTralun = " + n) +
           cuenta("SELECT * FROM variableModulo WHERE dirTralun = " + n) +
           cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = " + n) +
           cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = " + n);
  }
  // Rows of address `d` in each of the four tables, as another program and
  // the module's own saves leave them.
  void colas(int d) {
    encola(d, "X_9", "1");
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (" + std::to_string(d) +
                    ", '/tmp/fw', 1)");
  }

};

// ---- The known modules read while the file is held ----------------------

// Rows of two modules as the last run left them; only module 1 is still on
// the rack. The start meets the module database held by another program for
// longer than the read's attempts (or, the case of a start after a kill, not
// held at all): once the hold ends module 2's rows leave and module 1's row
// is updated, never inserted over.
class CargaRetenida : public FilasModulo, public ::testing::WithParamInterface<bool> {};

TEST_P(CargaRetenida, TheAbsentModuleLeavesAndThePresentOneIsUpdated) {
  const bool retenida = GetParam();
  filaModulo("2", kTipoFalso, 7);
  filaModulo("1", kTipoFalso, 7);
  // As the daemon writes them: the row id is the address.
  moduloDb_->exec("UPDATE modulo SET idModulo = idTralun + 100");
  moduloDb_->exec("UPDATE modulo SET idModulo = idTralun, status = 99");
  colas(2);
  falso(1);
  if (retenida) moduloDb_->lock();
  testing::internal::CaptureStderr();
  tCabecera& c = enMarcha();
  const uint64_t inicio = sys::monotonicSeconds();
  if (retenida) {
    EXPECT_EQ(c.getCenso().ciclo(), tCensoModulos::tCiclo::espera);
    // Held for long: nothing is identified meanwhile.
    hastaPasados(c, inicio, 120);
    EXPECT_EQ(c.getModulo(1), nullptr);
    moduloDb_->unlock();
  }
  const bool hecho = hasta(c, 60, [&] { return filasDe(2) == 0 && columna("status", 1) != std::vector<std::string>{"99"}; });
  const std::string errores = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(hecho) << log_.dump();
  EXPECT_TRUE(c.getCenso().filasConocidas());
  EXPECT_EQ(c.getModulo(2), nullptr);
  ASSERT_NE(modulo(1), nullptr);
  EXPECT_EQ(modulo(1)->cargasBD, 1);  // the object made from its row was kept
  EXPECT_EQ(columna("versionFirmware", 1), std::vector<std::string>{"7"});
  EXPECT_EQ(errores.find("inserting register in table modulo"), std::string::npos) << errores;
}

INSTANTIATE_TEST_SUITE_P(, CargaRetenida, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
  return i.param ? std::string("HeldPastTheAttempts") : std::string("NotHeld");
});

// A `modulo` table that cannot be read (here renamed away) is not waited
// for: nothing is loaded yet and the modules on the rack are identified at
// once (the census reads the table again later, cabecera_censo_test.cpp).
TEST_F(FilasModulo, AModuloTableThatCannotBeReadIsNotWaitedFor) {
  filaModulo("1", kTipoFalso, 7);
  moduloDb_->exec("ALTER TABLE modulo RENAME TO moduloAparte");
  falso(1);
  tCabecera& c = enMarcha();
  EXPECT_EQ(c.getCenso().ciclo(), tCensoModulos::tCiclo::sinFilas);
  EXPECT_EQ(c.getModulo(1), nullptr);
  EXPECT_TRUE(hasta(c, 10, [&] { return modulo(1) != nullptr; })) << log_.dump();
  EXPECT_EQ(modulo(1)->cargasBD, 0);
}

// ---- The removal of a module taken off the rack -------------------------

struct CasoBorrado {
  Fallo fallo;
  uint64_t segundos;  // length of the fault after the pull
};

// How a failure report names a case.
void PrintTo(const CasoBorrado& c, std::ostream* os) { *os << nombre(c.fallo) << " for " << c.segundos << " s"; }

class BorradoPendiente : public FilasModulo, public ::testing::WithParamInterface<CasoBorrado> {
 protected:
  // Two modules on the rack, both saved in `modulo`, with rows of module 2
  // in the other three tables.
  tCabecera& dosModulos() {
    falso(1);
    segundo_ = falso(2);
    colas(2);
    tCabecera& c = enMarcha();
    EXPECT_TRUE(hasta(c, 60, [&] {
      return cuenta("SELECT * FROM modulo") == 2 && cuenta("SELECT * FROM variableModulo WHERE dirTralun = 2") > 0;
    })) << log_.dump();
    return c;
  }
  // After the fault ends, the longest wait for the rows to leave: a hold is
  // tried again at the next cycle, another cause once a minute.
  static uint64_t cota(Fallo f) {
    return f == Fallo::Retenida ? 10 : tCensoModulos::kPeriodoReintento + 10;
  }

  std::shared_ptr<rack::CannedModule> segundo_;
};

// The fault comes before the pull and lasts 30 s or 90 s: every row of
// module 2 leaves within the bound once it ends; module 1's row stays.
TEST_P(BorradoPendiente, TheRowsLeaveOnceTheFaultEnds) {
  const CasoBorrado caso = GetParam();
  tCabecera& c = dosModulos();
  empieza(caso.fallo);
  rack_->pullModule(2);
  const uint64_t inicio = sys::monotonicSeconds();
  ASSERT_TRUE(hasta(c, 100, [&] { return c.getModulo(2) == nullptr && c.getNumModulos() == 1; })) << log_.dump();
  EXPECT_TRUE(c.getCenso().retiradaPendiente(2));
  hastaPasados(c, inicio, caso.segundos);
  EXPECT_TRUE(c.getCenso().retiradaPendiente(2));
  termina(caso.fallo);
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 200, [&] { return filasDe(2) == 0; })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, cota(caso.fallo));
  // No module there: the address is free again.
  EXPECT_EQ(c.getCenso().estado(2), tCensoModulos::tEstado::libre);
  EXPECT_EQ(columna("idTralun", 1), std::vector<std::string>{"1"});
}

// The module is put back (here answering another identity) before the
// fault ends: the removal stays owed and the module waits for it, saving
// nothing (the old row stays, so a kill meanwhile leaves the module to be
// removed again) and taking none of the address's queued work. Once the
// fault ends the old rows leave and the module's one row is there with its
// new identity, never met by an insert over the old one. A change queued
// while it waits leaves with the queue when the queue's delete had not gone
// through (a hold), and is the new module's when it had (the faults of
// `modulo`, whose delete comes last).
TEST_P(BorradoPendiente, AModulePutBackWaitsForTheRemovalThenHasOneRow) {
  const CasoBorrado caso = GetParam();
  tCabecera& c = dosModulos();
  empieza(caso.fallo);
  rack_->pullModule(2);
  ASSERT_TRUE(hasta(c, 100, [&] { return c.getModulo(2) == nullptr && c.getNumModulos() == 1; })) << log_.dump();
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  segundo_->setAnswer(4, {kTipoFalso, 0, 0, 9});
  rack_->putBackAll();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(hasta(c, 100, [&] { return c.getModulo(2) != nullptr; })) << log_.dump();
  encola(2, "X_9", "4");
  hasta(c, 10, [] { return false; });
  EXPECT_TRUE(c.getCenso().retiradaPendiente(2));
  const std::string tabla = caso.fallo == Fallo::Renombrada ? "moduloAparte" : "modulo";
  EXPECT_EQ(cuenta("SELECT * FROM " + tabla + " WHERE idTralun = 2 AND versionFirmware = 7"), 1u)
      << "saved before the removal was done";
  termina(caso.fallo);
  const bool hecho = hasta(c, 200, [&] { return columna("versionFirmware", 2) == std::vector<std::string>{"9"}; });
  const std::string errores = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(hecho) << log_.dump();
  EXPECT_EQ(columna("versionFirmware", 2), std::vector<std::string>{"9"});
  EXPECT_EQ(errores.find("inserting register in table modulo"), std::string::npos) << errores;
  using Cambios = std::vector<std::pair<std::string, std::string>>;
  if (caso.fallo == Fallo::Retenida)
    EXPECT_EQ(modulo(2)->cambiosRecibidos, Cambios{}) << log_.dump();
  else
    EXPECT_TRUE(hasta(c, 20, [&] { return modulo(2)->cambiosRecibidos == Cambios{{"X_9", "4"}}; })) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2 AND leidoControlTralun = 0"), 0u);
}

INSTANTIATE_TEST_SUITE_P(, BorradoPendiente,
                         ::testing::Values(CasoBorrado{Fallo::Retenida, 30}, CasoBorrado{Fallo::Retenida, 90},
                                           CasoBorrado{Fallo::Renombrada, 30}, CasoBorrado{Fallo::Renombrada, 90},
                                           CasoBorrado{Fallo::BorradoRechazado, 30},
                                           CasoBorrado{Fallo::BorradoRechazado, 90}),
                         [](const ::testing::TestParamInfo<CasoBorrado>& i) {
                           return std::string(nombre(i.param.fallo)) + std::to_string(i.param.segundos) + "s";
                         });

// A fault of one of the tables the removal deletes from.
struct CasoCola {
  const char* nombre;
  const char* empieza;
  const char* termina;
  int paso;  // the removal's delete that meets it (tPasoBorrado)
};

void PrintTo(const CasoCola& c, std::ostream* os) { *os << c.nombre; }

class ColasDelBorrado : public FilasModulo, public ::testing::WithParamInterface<CasoCola> {
 protected:
  // Modules 1 and 2 running; work queued for module 2 as it is pulled during
  // the case's fault: the next cycle's broadcast finds it gone, its object
  // goes before it takes the work, and its removal is owed.
  void retiraDuranteElFallo(tCabecera& c, const CasoCola& caso) {
    ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
    colas(2);
    moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('VIEJA', 2, 'v')");
    moduloDb_->exec(caso.empieza);
    rack_->pullModule(2);
    e_.ultimaSupervision = {};
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
    ASSERT_TRUE(c.getModulo(2) == nullptr && c.getNumModulos() == 1) << log_.dump();
    ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  }
};
// The cases where the removal meets a refused delete of a queue.
class ColasRechazadas : public ColasDelBorrado {};

// The removal of module 2 meets the fault; meanwhile an operator queues a
// change and a firmware order for address 2 again. Each queue's delete
// takes the rows there when it goes through: a queue whose delete had not
// gone through yet loses them with the rest, one whose delete had already
// run before the fault keeps them, for the next module at the address.
TEST_P(ColasDelBorrado, EachQueueLosesTheRowsThereWhenItsDeletePasses) {
  const CasoCola caso = GetParam();
  falso(1);
  falso(2);
  tCabecera& c = enMarcha();
  ASSERT_NO_FATAL_FAILURE(retiraDuranteElFallo(c, caso));
  // A kill meanwhile would leave the module to be removed again.
  EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 2"), 1u);
  moduloDb_->exec(caso.termina);
  // Queued before the removal's next try.
  encola(2, "X_9", "5");
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (2, '/tmp/fw2', 1)");
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 300, [&] { return !c.getCenso().retiradaPendiente(2); })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, tCensoModulos::kPeriodoReintento + 10);
  EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 2"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModulo WHERE dirTralun = 2"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2 AND valor = '1'"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2 AND pathFichero = '/tmp/fw'"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2 AND pathFichero = '/tmp/fw2'"),
            caso.paso > kBorraOrdenesFirmware ? 1u : 0u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2 AND valor = '5'"),
            caso.paso > kBorraCambios ? 1u : 0u) << log_.dump();
}

// The removal meets a hold, and its next try, once the hold ends, a refused
// delete: an order queued before that delete goes through leaves with it.
TEST_F(FilasModulo, AfterAHoldThenARefusedDeleteTheQueueLeavesOnceItsDeletePasses) {
  falso(1);
  falso(2);
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  colas(2);
  moduloDb_->lock();
  rack_->pullModule(2);
  e_.ultimaSupervision = {};
  testsupport::quietStdout([&] { c.cicloLoop(e_); });
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  // The holder refuses the deletes of the firmware orders as it lets go.
  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON ordenActfirmware BEGIN SELECT RAISE(ABORT, 'refused'); END");
  moduloDb_->unlock();
  testsupport::quietStdout([&] { c.cicloLoop(e_); });
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (2, '/tmp/fw2', 1)");
  moduloDb_->exec("DROP TRIGGER rechaza");
  const uint64_t fin = sys::monotonicSeconds();
  hastaPasados(c, fin, 3 * tCensoModulos::kPeriodoReintento);
  EXPECT_FALSE(c.getCenso().retiradaPendiente(2));
  EXPECT_EQ(filasDe(2), 0u) << log_.dump();
}

// The module is put back once the fault has ended, before the removal's
// next try is due: it waits for that try, and the work queued for the
// module that left goes before the module that comes may take any.
TEST_P(ColasRechazadas, TheWorkOfTheModuleThatLeftDoesNotReachTheOneThatComes) {
  const CasoCola caso = GetParam();
  falso(1);
  falso(2);
  tCabecera& c = enMarcha();
  ASSERT_NO_FATAL_FAILURE(retiraDuranteElFallo(c, caso));
  moduloDb_->exec(caso.termina);
  rack_->putBackAll();
  e_.ultimaSupervision = {};
  testsupport::quietStdout([&] { c.cicloLoop(e_); });
  ASSERT_NE(modulo(2), nullptr) << log_.dump();
  EXPECT_TRUE(c.getCenso().retiradaPendiente(2));
  EXPECT_TRUE(hasta(c, 300, [&] { return !c.getCenso().retiradaPendiente(2); })) << log_.dump();
  hasta(c, 5, [] { return false; });
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2"), 0u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2"), 0u) << log_.dump();
  using Cambio = std::pair<std::string, std::string>;
  EXPECT_EQ(modulo(2)->cambiosRecibidos, std::vector<Cambio>{}) << log_.dump();
  EXPECT_TRUE(modulo(2)->firmwares.empty());
}

// The deletes of one table refused while reads pass.
const CasoCola kFirmwareRechazado{
    "FirmwareOrderDeleteRefused",
    "CREATE TRIGGER rechaza BEFORE DELETE ON ordenActfirmware BEGIN SELECT RAISE(ABORT, 'refused'); END",
    "DROP TRIGGER rechaza", kBorraOrdenesFirmware};
const CasoCola kCambiosRechazados{
    "ChangeDeleteRefused",
    "CREATE TRIGGER rechaza BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'refused'); END",
    "DROP TRIGGER rechaza", kBorraCambios};

INSTANTIATE_TEST_SUITE_P(, ColasRechazadas, ::testing::Values(kFirmwareRechazado, kCambiosRechazados),
    [](const ::testing::TestParamInfo<CasoCola>& i) { return std::string(i.param.nombre); });

INSTANTIATE_TEST_SUITE_P(
    , ColasDelBorrado,
    ::testing::Values(
        CasoCola{"FirmwareOrdersRenamed", "ALTER TABLE ordenActfirmware RENAME TO aparte",
                 "ALTER TABLE aparte RENAME TO ordenActfirmware", kBorraOrdenesFirmware},
        CasoCola{"ChangesRenamed", "ALTER TABLE variableModuloModif RENAME TO aparte",
                 "ALTER TABLE aparte RENAME TO variableModuloModif", kBorraCambios},
        kFirmwareRechazado, kCambiosRechazados,
        CasoCola{"VariableDeleteRefused",
                 "CREATE TRIGGER rechaza BEFORE DELETE ON variableModulo BEGIN SELECT RAISE(ABORT, 'refused'); END",
                 "DROP TRIGGER rechaza", kBorraVariables},
        CasoCola{"ModuloDeleteRefused",
                 "CREATE TRIGGER rechaza BEFORE DELETE ON modulo BEGIN SELECT RAISE(ABORT, 'refused'); END",
                 "DROP TRIGGER rechaza", kBorraFilaModulo}),
    [](const ::testing::TestParamInfo<CasoCola>& i) { return std::string(i.param.nombre); });

// The delete refused for good: the removal is tried once a minute, one
// statement without pauses, and the cycle goes on at its pace. Each refused
// try is counted by the trigger (RAISE(FAIL) keeps what the statement did
// before it).
TEST_F(FilasModulo, ADeleteRefusedForGoodIsTriedOnceAMinuteWithoutPauses) {
  falso(1);
  falso(2);
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  moduloDb_->exec("CREATE TABLE intentos (n INTEGER)");
  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON modulo BEGIN INSERT INTO intentos VALUES (1); "
                  "SELECT RAISE(FAIL, 'refused'); END");
  rack_->pullModule(2);
  ASSERT_TRUE(hasta(c, 100, [&] { return c.getModulo(2) == nullptr; })) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM intentos"), 3u);  // the removal's own attempts
  clock_->clearSleeps();
  const uint64_t inicio = sys::monotonicSeconds();
  int ciclos = 0;
  while (sys::monotonicSeconds() - inicio < 600 && ciclos < 2000) {
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
    ++ciclos;
  }
  const uint64_t minutos = (sys::monotonicSeconds() - inicio) / 60;
  EXPECT_LE(cuenta("SELECT * FROM intentos"), 3u + minutos + 1) << log_.dump();
  EXPECT_GE(cuenta("SELECT * FROM intentos"), 3u + minutos - 1) << log_.dump();
  for (uint64_t s : clock_->sleepSeconds()) EXPECT_LE(s, 1u) << log_.dump();
  EXPECT_TRUE(c.getCenso().retiradaPendiente(2));
  EXPECT_EQ(columna("idTralun", 2), std::vector<std::string>{"2"});
}

// A removal refused at its first try and at the next (a minute later): a
// change queued for the address between the two tries leaves with the
// rest once the delete goes through (it was there when it ran), and one
// queued after that stays, for the next module at the address.
TEST_F(FilasModulo, ARemovalRefusedTwiceDeletesTheQueueAsItStandsWhenItPasses) {
  falso(1);
  falso(2);
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  colas(2);
  moduloDb_->exec("CREATE TABLE intentos (n INTEGER)");
  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON variableModuloModif BEGIN INSERT INTO intentos VALUES (1); "
                  "SELECT RAISE(FAIL, 'refused'); END");
  rack_->pullModule(2);
  e_.ultimaSupervision = {};
  testsupport::quietStdout([&] { c.cicloLoop(e_); });
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2)) << log_.dump();
  const size_t primeros = cuenta("SELECT * FROM intentos");
  encola(2, "X_9", "5");
  ASSERT_TRUE(hasta(c, 300, [&] { return cuenta("SELECT * FROM intentos") > primeros; })) << log_.dump();
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2));
  moduloDb_->exec("DROP TRIGGER rechaza");
  EXPECT_TRUE(hasta(c, 300, [&] { return !c.getCenso().retiradaPendiente(2); })) << log_.dump();
  EXPECT_EQ(filasDe(2), 0u) << log_.dump();
  encola(2, "X_9", "7");
  hasta(c, 70, [] { return false; });
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2 AND valor = '7'"), 1u) << log_.dump();
}

// A removal left pending when another module database file is taken up:
// nothing it knew holds for the new file. The module put back within the
// minute is inserted there (an update would find no row and store nothing),
// and the new file's queued work for the address, which the removal never
// read, is left for that module.
TEST_F(FilasModulo, ARemovalPendingWhenTheFileIsReplacedKnowsNothingOfTheNewFile) {
  falso(1);
  auto segundo = falso(2);
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  colas(2);
  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON modulo BEGIN SELECT RAISE(ABORT, 'refused'); END");
  rack_->pullModule(2);
  e_.ultimaSupervision = {};
  testsupport::quietStdout([&] { c.cicloLoop(e_); });
  ASSERT_TRUE(c.getCenso().retiradaPendiente(2)) << log_.dump();

  const std::string path = moduloDb_->path();
  testsupport::TestDb nueva(testsupport::Schema::Tralun, path + ".nuevo");
  nueva.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
             "VALUES ('X_9', 2, '5', 0)");
  ASSERT_EQ(std::rename(nueva.path().c_str(), path.c_str()), 0);
  segundo->setAnswer(4, {kTipoFalso, 0, 0, 9});
  rack_->putBackAll();
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return modulo(2) != nullptr; })) << log_.dump();
  EXPECT_FALSE(c.getCenso().retiradaPendiente(2));
  EXPECT_TRUE(hasta(c, 200, [&] {
    return nueva.query("SELECT * FROM modulo WHERE idTralun = 2 AND versionFirmware = 9").size() == 1 &&
           modulo(2)->cambiosRecibidos == std::vector<std::pair<std::string, std::string>>{{"X_9", "5"}};
  })) << log_.dump();
}

// What a kill between two of a removal's deletes leaves: the deletes before
// it done, the later ones not. The `modulo` row goes last, so no such state
// holds rows of the address that `modulo` no longer names, and the next start
// loads the module from its row and removes it again with everything left.
TEST_F(FilasModulo, AKillBetweenTwoDeletesLeavesNothingTheNextStartDoesNotRemove) {
  const char* tablas[kBorradoHecho] = {"ordenActfirmware", "variableModuloModif", "variableModulo", "modulo"};
  for (int corte = kBorraCambios; corte <= kBorraFilaModulo; ++corte) {
    SCOPED_TRACE(std::string("killed before the delete of ") + tablas[corte]);
    for (const char* t : tablas) moduloDb_->exec(std::string("DELETE FROM ") + t);
    e_ = tEstadoLoop();
    // The removal, up to the kill: a trigger refuses the delete of `corte`.
    falso(1);
    falso(2);
    colas(2);  // the change taken gives module 2 a variable
    tCabecera& c = enMarcha();
    ASSERT_TRUE(hasta(c, 100, [&] {
      return cuenta("SELECT * FROM modulo") == 2 && cuenta("SELECT * FROM variableModulo WHERE dirTralun = 2") > 0;
    })) << log_.dump();
    colas(2);
    moduloDb_->exec(std::string("CREATE TRIGGER corte BEFORE DELETE ON ") + tablas[corte] +
                    " BEGIN SELECT RAISE(ABORT, 'killed'); END");
    rack_->pullModule(2);
    e_.ultimaSupervision = {};
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
    ASSERT_TRUE(c.getCenso().retiradaPendiente(2)) << log_.dump();
    // Nothing orphaned: every table from the cut on still holds its rows.
    EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 2"), 1u);
    for (int paso = kBorraOrdenesFirmware; paso < kBorraVariables; ++paso)
      EXPECT_EQ(cuenta(std::string("SELECT * FROM ") + tablas[paso] + (paso == 0 ? " WHERE idTralun = 2" : " WHERE dirTralun = 2")),
                paso < corte ? 0u : 1u) << tablas[paso];

    // The kill: the process ends without its own end (whose deletes the
    // trigger refuses too); the next start on the file, module 2 still away.
    moduloDb_->exec("CREATE TABLE fin (n INTEGER)");
    moduloDb_->exec("CREATE TRIGGER guardaFila BEFORE DELETE ON modulo WHEN NOT EXISTS (SELECT 1 FROM fin) "
                    "BEGIN SELECT RAISE(ABORT, 'killed'); END");
    testsupport::quietStdout([this] { cabecera_.reset(); });
    moduloDb_->exec("DROP TRIGGER corte");
    moduloDb_->exec("DROP TRIGGER guardaFila");
    moduloDb_->exec("DROP TABLE fin");
    ASSERT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 2"), 1u);
    rack_.reset();
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    falso(1);
    e_ = tEstadoLoop();
    tCabecera& otra = enMarcha();
    EXPECT_TRUE(hasta(otra, 100, [&] { return filasDe(2) == 0; })) << log_.dump();
    testsupport::quietStdout([this] { cabecera_.reset(); });
  }
}

}  // namespace
}  // namespace coretest
