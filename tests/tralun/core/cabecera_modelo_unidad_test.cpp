// The supervise loop does not start before the unit model is known: it reads
// the key again every 5 s, and sends nothing on the bus meanwhile.
#include "banco_cabecera.h"

#include <cstdio>
#include <fstream>

using namespace norva_modules;

namespace coretest {
namespace {

class EsperaModeloUnidad : public BancoCabecera {
 protected:
  // Sleeps of the loop are recorded from here on; after the `n`-th one the
  // web front end writes the unit model `modelo`.
  void modeloTrasEsperas(size_t n, const std::string& modelo) {
    clock_->clearSleeps();
    clock_->onSleep([this, n, modelo] {
      if (clock_->sleeps().size() == n) modeloUnidad(modelo);
    });
  }
};

TEST_F(EsperaModeloUnidad, TheKeyIsReadAgainEveryFiveSecondsWithNoBusTraffic) {
  struct {
    const char* antes;  // nullptr: no row at all
    const char* despues;
    int periodoSI;
  } casos[] = {
      {"KRO-XXX", "KRO-200", 30},
      {nullptr, "KRO-310", 10},
  };
  falso(1);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.despues);
    configDb_->exec("DELETE FROM configuracion");
    if (c.antes != nullptr) modeloUnidad(c.antes);
    tCabecera& c0 = arranca();
    rack_->clearReceived();
    modeloTrasEsperas(4, c.despues);
    tEstadoLoop e;
    testsupport::quietStdout([&] { c0.iniciaLoop(e); });
    EXPECT_EQ(clock_->sleeps(), std::vector<uint64_t>(4, 5000000u));
    EXPECT_EQ(c0.getModeloLector(), c.despues);
    EXPECT_EQ(e.periodoSI, c.periodoSI);
    EXPECT_FALSE(e.ultimoSI.marcado()) << "the first SI pass is due at once";
    EXPECT_TRUE(rack_->waitIdle(2000));
    EXPECT_TRUE(rack_->rawReceived().empty());
    clock_.emplace(1700000000);
    testsupport::quietStdout([this] { cabecera_.reset(); });
  }
}

// A file renamed over the configuration database path during the wait is
// taken up by it: one that gives the model ends the wait with it; one that
// is no configuration database ends it without (only the statements on
// that database wait, and the cycles read the model once a valid file is
// back).
TEST_F(EsperaModeloUnidad, AFileRenamedOverTheConfigurationDatabaseDuringTheWaitIsTakenUp) {
  struct {
    const char* nombre;
    const char* sql;  // the new configuration database's rows; nullptr: an empty file
    const char* modelo;
  } casos[] = {
      {"a configuration database with the model",
       "INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-200')", "KRO-200"},
      {"an empty file", nullptr, kModeloDesconocido},
  };
  const std::string path = configDb_->path();
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    configDb_->exec("DELETE FROM configuracion");
    tCabecera& c = arranca();
    const std::string nueva = path + ".nueva";
    std::remove(nueva.c_str());
    if (caso.sql != nullptr)
      testsupport::TestDb(testsupport::Schema::Config, nueva, caso.sql);
    else
      std::ofstream(nueva, std::ios::binary).flush();
    tEstadoLoop e;
    EXPECT_TRUE(iniciaSinEsperarSinFin(c, e, 10, [&](size_t pausas) {
      if (pausas == 2) {
        ASSERT_EQ(std::rename(nueva.c_str(), path.c_str()), 0);
      }
    })) << log_.dump();
    EXPECT_EQ(c.getModeloLector(), caso.modelo);
    EXPECT_EQ(e.modeloPendiente, caso.sql == nullptr);
    clock_.emplace(1700000000);
    testsupport::quietStdout([this] { cabecera_.reset(); });
    // The fixture's file back at the path for the next case.
    configDb_.reset();
    std::remove(path.c_str());
    configDb_.emplace(testsupport::Schema::Config, path);
  }
}

// The modules go by the unit model the headend read before its first cycle
// until a read of their own replaces it: on a KRO-310 unit whose
// configuration database leaves its path before the first module step, the
// module is taken to the channel mapping after its configuration read, never
// to the service list. The modules' last read (of an earlier KRO-200) is
// older than the headend's.
TEST_F(EsperaModeloUnidad, ModulesGoByTheHeadendsModelUntilTheirOwnReadReplacesIt) {
  modeloUnidad("KRO-200");
  ASSERT_EQ(tModuloCabecera::getModeloLector(configDb_->handle()), "KRO-200");
  modeloUnidad("KRO-310");
  falso(1);
  tCabecera& c = arranca();
  tEstadoLoop e;
  testsupport::quietStdout([&] { c.iniciaLoop(e); });
  ASSERT_EQ(std::rename(configDb_->path().c_str(), (configDb_->path() + ".fuera").c_str()), 0);
  testsupport::quietStdout([&] {
    for (int i = 0; i < 15; ++i) c.cicloLoop(e);
  });
  ASSERT_EQ(c.getConfigDb(), nullptr);
  ASSERT_NE(modulo(1), nullptr) << log_.dump();
  EXPECT_GT(modulo(1)->llamadasMapeo, 0) << log_.dump();
  EXPECT_EQ(modulo(1)->llamadasServicios, 0) << log_.dump();
  EXPECT_EQ(tModuloCabecera::getModeloLector(nullptr), "KRO-310");
}

}  // namespace
}  // namespace coretest
