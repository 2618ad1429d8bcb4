// Database files replaced under the running daemon: the module database is
// reopened and the daemon goes on with the new file.
#include "banco_cabecera.h"

#include <cstdio>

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
  compruebaReabierta(c);
}

}  // namespace
}  // namespace coretest
