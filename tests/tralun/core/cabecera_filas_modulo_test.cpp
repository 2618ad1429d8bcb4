// The rows of table `modulo` under faults of the module database: the known
// modules read at start while another program holds the file, and the
// removal of a module taken off the rack while the file is held, the table
// renamed away or its deletes refused. A module that is gone leaves the
// table once the fault ends, and one that is there keeps one row, up to date.
#include "banco_cabecera.h"

#include <cstdio>
#include <functional>
#include <string>

#include "sys/clock.h"
#include "tralun/borrados_pendientes.h"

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

class FilasModulo : public BancoCabecera {
 protected:
  tCabecera& enMarcha() {
    modeloUnidad("KRO-200");
    tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    return c;
  }
  // Runs cycles until `hecho`, at most `n`; true when it came.
  bool hasta(tCabecera& c, int n, const std::function<bool()>& hecho) {
    for (int i = 0; i < n && !hecho(); ++i) testsupport::quietStdout([&] { c.cicloLoop(e_); });
    return hecho();
  }
  // Runs cycles until `segundos` have passed on the monotonic clock since
  // `desde`.
  void hastaPasados(tCabecera& c, uint64_t desde, uint64_t segundos) {
    ASSERT_TRUE(hasta(c, 1000, [&] { return sys::monotonicSeconds() - desde >= segundos; }));
  }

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

  tEstadoLoop e_;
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
    EXPECT_TRUE(c.getCargaPendiente());
    // Held for long: nothing is identified meanwhile.
    hastaPasados(c, inicio, 120);
    EXPECT_EQ(c.getModulo(1), nullptr);
    moduloDb_->unlock();
  }
  const bool hecho = hasta(c, 60, [&] { return filasDe(2) == 0 && columna("status", 1) != std::vector<std::string>{"99"}; });
  const std::string errores = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(hecho) << log_.dump();
  EXPECT_FALSE(c.getCargaPendiente());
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
// for: nothing is loaded and the modules on the rack are identified at once.
TEST_F(FilasModulo, AModuloTableThatCannotBeReadLoadsNothingAndIsNotWaitedFor) {
  filaModulo("1", kTipoFalso, 7);
  moduloDb_->exec("ALTER TABLE modulo RENAME TO moduloAparte");
  falso(1);
  tCabecera& c = enMarcha();
  EXPECT_FALSE(c.getCargaPendiente());
  EXPECT_EQ(c.getModulo(1), nullptr);
  EXPECT_TRUE(hasta(c, 10, [&] { return modulo(1) != nullptr; })) << log_.dump();
  EXPECT_EQ(modulo(1)->cargasBD, 0);
}

// ---- The removal of a module taken off the rack -------------------------

struct CasoBorrado {
  Fallo fallo;
  uint64_t segundos;  // length of the fault after the pull
};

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
    return f == Fallo::Retenida ? 10 : tBorradosPendientes::kPeriodoReintento + 10;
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
  EXPECT_TRUE(c.borradoPendiente(2));
  hastaPasados(c, inicio, caso.segundos);
  EXPECT_TRUE(c.borradoPendiente(2));
  termina(caso.fallo);
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 200, [&] { return filasDe(2) == 0; })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, cota(caso.fallo));
  EXPECT_FALSE(c.borradoPendiente(2));
  EXPECT_EQ(columna("idTralun", 1), std::vector<std::string>{"1"});
}

// The module is put back (here answering another identity) before the
// fault ends: its removal is no longer pending, and once the fault ends its
// one row is there with its new identity, updated, never met by an insert.
TEST_P(BorradoPendiente, AModulePutBackKeepsOneUpToDateRow) {
  const CasoBorrado caso = GetParam();
  tCabecera& c = dosModulos();
  empieza(caso.fallo);
  rack_->pullModule(2);
  ASSERT_TRUE(hasta(c, 100, [&] { return c.getModulo(2) == nullptr && c.getNumModulos() == 1; })) << log_.dump();
  ASSERT_TRUE(c.borradoPendiente(2));
  segundo_->setAnswer(4, {kTipoFalso, 0, 0, 9});
  rack_->putBackAll();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(hasta(c, 100, [&] { return c.getModulo(2) != nullptr; })) << log_.dump();
  EXPECT_FALSE(c.borradoPendiente(2));
  termina(caso.fallo);
  const bool hecho = hasta(c, 200, [&] { return columna("versionFirmware", 2) == std::vector<std::string>{"9"}; });
  const std::string errores = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(hecho) << log_.dump();
  EXPECT_EQ(columna("versionFirmware", 2), std::vector<std::string>{"9"});
  EXPECT_EQ(errores.find("inserting register in table modulo"), std::string::npos) << errores;
}

INSTANTIATE_TEST_SUITE_P(, BorradoPendiente,
                         ::testing::Values(CasoBorrado{Fallo::Retenida, 30}, CasoBorrado{Fallo::Retenida, 90},
                                           CasoBorrado{Fallo::Renombrada, 30}, CasoBorrado{Fallo::Renombrada, 90},
                                           CasoBorrado{Fallo::BorradoRechazado, 30},
                                           CasoBorrado{Fallo::BorradoRechazado, 90}),
                         [](const ::testing::TestParamInfo<CasoBorrado>& i) {
                           return std::string(nombre(i.param.fallo)) + std::to_string(i.param.segundos) + "s";
                         });

// A fault of one of the queue tables the removal deletes from.
struct CasoCola {
  const char* nombre;
  const char* empieza;
  const char* termina;
  bool viejasSeVan;  // the rows queued before the removal leave once it ends
};

class ColasDelBorrado : public FilasModulo, public ::testing::WithParamInterface<CasoCola> {
 protected:
  // Modules 1 and 2 running; work queued for module 2 as it is pulled during
  // the case's fault: the next cycle's broadcast finds it gone, its object
  // goes before it takes the work, and its removal is left pending.
  void retiraDuranteElFallo(tCabecera& c, const CasoCola& caso) {
    ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
    colas(2);
    moduloDb_->exec(caso.empieza);
    rack_->pullModule(2);
    e_.ultimaSupervision = {};
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
    ASSERT_TRUE(c.getModulo(2) == nullptr && c.getNumModulos() == 1) << log_.dump();
    ASSERT_TRUE(c.borradoPendiente(2));
  }
};
// The cases where the removal read the rows it could not delete.
class ColasRechazadas : public ColasDelBorrado {};

// The removal of module 2 meets the fault; once it ends an operator queues a
// change and a firmware order for address 2 again. The later deletes of the
// removal never take those: only rows it knew to be there at the removal
// leave (when a delete was refused while reads passed); where it could not
// read them (a table renamed away), they are left, as a removal that gives
// up leaves them. (A hold is not among the cases: the removal then deletes
// at the next cycle after the hold, as its own attempts would have once it
// ended.)
TEST_P(ColasDelBorrado, ChangesQueuedAfterTheRemovalAreNeverDeleted) {
  const CasoCola caso = GetParam();
  falso(1);
  falso(2);
  tCabecera& c = enMarcha();
  ASSERT_NO_FATAL_FAILURE(retiraDuranteElFallo(c, caso));
  moduloDb_->exec(caso.termina);
  ASSERT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2 AND valor = '1'"), 1u) << log_.dump();
  encola(2, "X_9", "5");
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (2, '/tmp/fw2', 1)");
  const uint64_t fin = sys::monotonicSeconds();
  hastaPasados(c, fin, 3 * tBorradosPendientes::kPeriodoReintento);
  EXPECT_FALSE(c.borradoPendiente(2));
  EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 2"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModulo WHERE dirTralun = 2"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2 AND valor = '5'"), 1u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2 AND pathFichero = '/tmp/fw2'"), 1u)
      << log_.dump();
  if (caso.viejasSeVan) {
    EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2 AND valor = '1'"), 0u);
    EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2 AND pathFichero = '/tmp/fw'"), 0u);
  }
}

// The removal meets a hold, and its next try, once the hold ends, a refused
// delete: from then on only the rows there at that try are deleted later.
TEST_F(FilasModulo, AfterAHoldThenARefusedDeleteOnlyTheRowsThenThereLeave) {
  falso(1);
  falso(2);
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  colas(2);
  moduloDb_->lock();
  rack_->pullModule(2);
  e_.ultimaSupervision = {};
  testsupport::quietStdout([&] { c.cicloLoop(e_); });
  ASSERT_TRUE(c.borradoPendiente(2));
  // The holder refuses the deletes of the firmware orders as it lets go.
  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON ordenActfirmware BEGIN SELECT RAISE(ABORT, 'refused'); END");
  moduloDb_->unlock();
  testsupport::quietStdout([&] { c.cicloLoop(e_); });
  ASSERT_TRUE(c.borradoPendiente(2));
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (2, '/tmp/fw2', 1)");
  moduloDb_->exec("DROP TRIGGER rechaza");
  const uint64_t fin = sys::monotonicSeconds();
  hastaPasados(c, fin, 3 * tBorradosPendientes::kPeriodoReintento);
  EXPECT_FALSE(c.borradoPendiente(2));
  EXPECT_EQ(filasDe(2), 1u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2 AND pathFichero = '/tmp/fw2'"), 1u);
}

// The module is put back once the fault has ended, before the removal's
// next try is due: the work queued for the module that left, which the
// removal read, goes before the module that comes takes it.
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
  EXPECT_FALSE(c.borradoPendiente(2));
  hasta(c, 5, [] { return false; });
  EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2"), 0u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2"), 0u) << log_.dump();
  using Cambio = std::pair<std::string, std::string>;
  EXPECT_EQ(modulo(2)->cambiosRecibidos, std::vector<Cambio>{}) << log_.dump();
  EXPECT_TRUE(modulo(2)->firmwares.empty());
  // Deleted before the module took its place: no line says otherwise.
  EXPECT_EQ(log_.dump().find("not deleted before another took its place"), std::string::npos) << log_.dump();
}

// The deletes of one queue refused while reads pass.
const CasoCola kFirmwareRechazado{
    "FirmwareOrderDeleteRefused",
    "CREATE TRIGGER rechaza BEFORE DELETE ON ordenActfirmware BEGIN SELECT RAISE(ABORT, 'refused'); END",
    "DROP TRIGGER rechaza", true};
const CasoCola kCambiosRechazados{
    "ChangeDeleteRefused",
    "CREATE TRIGGER rechaza BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'refused'); END",
    "DROP TRIGGER rechaza", true};

INSTANTIATE_TEST_SUITE_P(, ColasRechazadas, ::testing::Values(kFirmwareRechazado, kCambiosRechazados),
    [](const ::testing::TestParamInfo<CasoCola>& i) { return std::string(i.param.nombre); });

INSTANTIATE_TEST_SUITE_P(
    , ColasDelBorrado,
    ::testing::Values(
        CasoCola{"FirmwareOrdersRenamed", "ALTER TABLE ordenActfirmware RENAME TO aparte",
                 "ALTER TABLE aparte RENAME TO ordenActfirmware", false},
        CasoCola{"ChangesRenamed", "ALTER TABLE variableModuloModif RENAME TO aparte",
                 "ALTER TABLE aparte RENAME TO variableModuloModif", false},
        kFirmwareRechazado, kCambiosRechazados),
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
  EXPECT_TRUE(c.borradoPendiente(2));
  EXPECT_EQ(columna("idTralun", 2), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace coretest
