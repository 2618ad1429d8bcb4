// A configuration database path with no valid file under the running
// daemon: only the statements on that database wait for it. Identification,
// the module walk, module removal and the module database's own work go on,
// and the modules' steps go on with the unit model last read. Each case runs
// with the file in place and with it renamed away, and must come out the
// same.
#include "banco_cabecera.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>

#include "rack/models/kop_module.h"
#include "sys/clock.h"

using namespace norva_modules;

namespace coretest {
namespace {

// The first column of the rows of `sql` on `db`.
std::vector<std::string> primeraColumna(testsupport::TestDb& db, const std::string& sql) {
  std::vector<std::string> r;
  for (const testsupport::DbRow& f : db.query(sql)) r.push_back(f.empty() ? "" : f[0].value_or("NULL"));
  return r;
}

class ConfigFuera : public BancoCabecera, public ::testing::WithParamInterface<bool> {
 protected:
  bool fuera() const { return GetParam(); }
  tCabecera& enMarcha(const std::string& unidad, tCabecera::tCreaFabricas f = fabricasFalsas) {
    modeloUnidad(unidad);
    tCabecera& c = arranca(std::move(f));
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    return c;
  }
  // Runs cycles until `hecho`, at most `n`; true when it came.
  bool hasta(tCabecera& c, int n, const std::function<bool()>& hecho) {
    for (int i = 0; i < n && !hecho(); ++i) testsupport::quietStdout([&] { c.cicloLoop(e_); });
    return hecho();
  }
  void ciclos(tCabecera& c, int n) {
    hasta(c, n, [] { return false; });
  }
  // The configuration file renamed away from its path, in the cases that
  // ask for it; then no pause is counted but those that follow.
  void apartaConfiguracion() {
    if (fuera()) {
      ASSERT_EQ(std::rename(configDb_->path().c_str(), (configDb_->path() + ".aparte").c_str()), 0);
    }
    clock_->clearSleeps();
  }
  // No select or update met its third attempt: none was tried on the
  // closed configuration database.
  void sinIntentosFallidos() {
    const std::vector<uint64_t> s = clock_->sleepSeconds();
    EXPECT_EQ(std::count(s.begin(), s.end(), 3u), 0) << log_.dump();
    if (fuera()) {
      EXPECT_EQ(log_.count("vigilaBasesDatos: Database file is missing: " + configDb_->path()), 1u) << log_.dump();
    }
  }
  std::vector<std::string> filas(const std::string& sql) { return primeraColumna(*moduloDb_, sql); }

  tEstadoLoop e_;
};

// Two KOP modules; then module 2 is taken off the rack and a change queued
// for module 1: module 2 leaves table modulo and the headend, and the change
// is written to module 1 and leaves the queue.
TEST_P(ConfigFuera, AModuleTakenOffTheRackLeavesAndAQueuedChangeIsWritten) {
  auto kop1 = std::make_shared<rack::models::KopModule>(1);
  auto kop2 = std::make_shared<rack::models::KopModule>(2);
  rack_->addModule(kop1);
  rack_->addModule(kop2);
  tCabecera& c = enMarcha("KRO-200", creaFabricasModelos);
  ASSERT_TRUE(hasta(c, 40, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  ASSERT_NE(kop1->configByte(8), 7);

  apartaConfiguracion();
  rack_->pullModule(2);
  encola(1, "KOP_12", "7");
  EXPECT_TRUE(hasta(c, 60, [&] {
    return filas("SELECT idTralun FROM modulo") == std::vector<std::string>{"1"} && kop1->configByte(8) == 7 &&
           cuenta("SELECT * FROM variableModuloModif") == 0;
  })) << log_.dump();
  EXPECT_EQ(filas("SELECT idTralun FROM modulo"), std::vector<std::string>{"1"});
  EXPECT_EQ(cuenta("SELECT * FROM variableModulo WHERE dirTralun = 2"), 0u);
  EXPECT_EQ(c.getModulo(2), nullptr);
  EXPECT_EQ(c.getNumModulos(), 1);
  EXPECT_EQ(kop1->configByte(8), 7);
  sinIntentosFallidos();
}

// A unit with channel mapping ("KRO-310"): after its configuration read the
// module goes on to the channel-mapping step, never to the services step of
// other units (what a failed read's "KRO-XXX" would give).
TEST_P(ConfigFuera, TheChannelMappingStepOfAKRO310UnitRuns) {
  falso(1);
  tCabecera& c = enMarcha("KRO-310");
  ASSERT_TRUE(hasta(c, 10, [&] { return modulo(1) != nullptr; })) << log_.dump();
  modulo(1)->resultadoMapeo = 2;  // not ready yet: asked again at every round
  ciclos(c, 3);
  apartaConfiguracion();
  modulo(1)->llamadas.clear();
  ciclos(c, 12);
  const std::vector<std::string>& l = modulo(1)->llamadas;
  EXPECT_GE(std::count(l.begin(), l.end(), "mapeo"), 2) << log_.dump();
  EXPECT_EQ(std::count(l.begin(), l.end(), "servicios"), 0) << log_.dump();
  sinIntentosFallidos();
}

INSTANTIATE_TEST_SUITE_P(, ConfigFuera, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
  return i.param ? std::string("FileRenamedAway") : std::string("FileInPlace");
});

// ---- A start with the configuration database path bad ----------------------

// What stands at the configuration database path as the daemon starts.
struct CasoConfigMala {
  const char* nombre;
  void (*pon)(const std::string& path, const std::string& moduloDb);
};
void PrintTo(const CasoConfigMala& c, std::ostream* os) { *os << c.nombre; }

std::string bytesDe(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const CasoConfigMala kConfigMalas[] = {
    {"EmptyFile", [](const std::string& p, const std::string&) { std::ofstream(p, std::ios::binary).flush(); }},
    {"CopyOfTheModuleDatabase",
     [](const std::string& p, const std::string& moduloDb) {
       std::ofstream(p, std::ios::binary) << bytesDe(moduloDb);
     }},
};

class ConfigMalaAlArrancar : public BancoEnMarcha, public ::testing::WithParamInterface<CasoConfigMala> {};

// The daemon starts while the configuration database path holds no valid
// file: the loop does not wait for the unit model, which only that file
// gives. Modules are identified and stored, one taken off the rack leaves
// table modulo within the bound, a change queued in the module database is
// written; nothing is written to the file at the configuration path. Once
// the real file is back, the unit model is read from it.
TEST_P(ConfigMalaAlArrancar, ModulesAreIdentifiedRemovedAndChangedUntilTheFileIsBack) {
  auto kop1 = std::make_shared<rack::models::KopModule>(1);
  auto kop2 = std::make_shared<rack::models::KopModule>(2);
  rack_->addModule(kop1);
  rack_->addModule(kop2);
  modeloUnidad("KRO-200");
  const std::string path = configDb_->path();
  ASSERT_EQ(std::rename(path.c_str(), (path + ".aparte").c_str()), 0);
  GetParam().pon(path, moduloDb_->path());
  const std::string antes = bytesDe(path);

  tCabecera& c = arranca(creaFabricasModelos);
  EXPECT_EQ(c.getConfigDb(), nullptr);
  ASSERT_TRUE(iniciaSinEsperarSinFin(c, e_, 3)) << "the start waits for the configuration database\n" << log_.dump();

  ASSERT_TRUE(hasta(c, 40, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  rack_->pullModule(2);
  encola(1, "KOP_12", "7");
  const uint64_t tirado = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 60, [&] {
    return primeraColumna(*moduloDb_, "SELECT idTralun FROM modulo") == std::vector<std::string>{"1"};
  }))
      << log_.dump();
  // Seen at the next supervision broadcast (9 s apart at most); a second
  // period for an answer a loaded machine misses.
  EXPECT_LE(sys::monotonicSeconds() - tirado, 20u) << "seconds after the pull: " << sys::monotonicSeconds() - tirado;
  EXPECT_TRUE(hasta(c, 60, [&] { return kop1->configByte(8) == 7; })) << log_.dump();
  EXPECT_EQ(c.getModulo(2), nullptr);
  EXPECT_EQ(c.getModeloLector(), kModeloDesconocido);
  EXPECT_TRUE(bytesDe(path) == antes) << "the file at the configuration path changed";

  ASSERT_EQ(std::rename((path + ".aparte").c_str(), path.c_str()), 0);
  EXPECT_TRUE(hasta(c, 5, [&] { return c.getModeloLector() == "KRO-200"; })) << log_.dump();
  EXPECT_NE(c.getConfigDb(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(, ConfigMalaAlArrancar, ::testing::ValuesIn(kConfigMalas),
                         [](const ::testing::TestParamInfo<CasoConfigMala>& i) { return std::string(i.param.nombre); });

}  // namespace
}  // namespace coretest
