// Discovery and identification: the supervision broadcast, one module object
// per address, replaced when another module answers, removed with its rows.
#include "banco_cabecera.h"

using namespace norva_modules;

namespace coretest {
namespace {

class CabeceraModulos : public BancoCabecera {
 protected:
  // Rows of a module in the three queue tables and variableModulo.
  void filasDe(int dir) {
    encola(dir, "X_1", "5");
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (" + std::to_string(dir) +
                    ", '/tmp/fw', 2)");
    moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('X_2', " +
                    std::to_string(dir) + ", 'a')");
  }
  size_t filasDeModulo(int dir) {
    const std::string d = std::to_string(dir);
    return cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = " + d) +
           cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = " + d) +
           cuenta("SELECT * FROM variableModulo WHERE dirTralun = " + d);
  }
  bool identifica(tCabecera& c, int n) {
    c.setNumModulos(n);
    bool r = false;
    silencia([&] { r = c.loopIdentificacionModulos(); });
    return r;
  }
};

TEST_F(CabeceraModulos, SupervisionBroadcastReturnsTheHighestAddress) {
  falso(3);
  falso(12);
  tCabecera& c = arranca();
  rack_->clearReceived();
  mensaje r{};
  ASSERT_EQ(c.entraModoSupervision(&r), RES_OK_TRALUN);
  EXPECT_EQ((r[2] << 16) | (r[3] << 8) | r[4], 12);
  EXPECT_EQ(c.getActividad(), kActividadSupervision);
  auto tramas = rack_->received();
  ASSERT_EQ(tramas.size(), 1u);
  EXPECT_EQ(tramas[0].frame.address, rack::kBroadcast);
  EXPECT_EQ(tramas[0].frame.type, 3);
  EXPECT_EQ(tramas[0].frame.seq, 0);
  EXPECT_EQ(tramas[0].frame.data, (std::vector<uint8_t>{0x85, 0x01}));

  // One try only, whatever the module count.
  rack_->setAnswerSupervision(false);
  rack_->clearReceived();
  EXPECT_EQ(c.entraModoSupervision(&r), RES_TIMEOUT_TRALUN);
  EXPECT_EQ(rack_->received().size(), 1u);
}

TEST_F(CabeceraModulos, IdentificationPassMakesOneObjectPerAnsweringAddress) {
  falso(3, kTipoFalso, 7);
  falso(1, kTipoOtroFalso, 9);
  falso(4, 42);  // no factory for 42
  tCabecera& c = arranca();
  EXPECT_TRUE(identifica(c, 4));
  EXPECT_EQ(c.getActividad(), kActividadIdentificacion);
  EXPECT_EQ(c.getModulos().size(), 4u);
  ASSERT_NE(modulo(3), nullptr);
  EXPECT_EQ(modulo(3)->identidad, 7);
  EXPECT_EQ(modulo(3)->identificaciones, 1);
  EXPECT_NE(dynamic_cast<tOtroModeloFalso*>(modulo(1)), nullptr);
  EXPECT_EQ(c.getModulo(2), nullptr);
  EXPECT_EQ(c.getModulo(4), nullptr);
  EXPECT_TRUE(log_.has("loopIdentificacionModulos: Warning, impossible to get the identification of the module 2, "
                       "NO ANSWER"))
      << log_.dump();
  EXPECT_TRUE(log_.has("anyadeModulo: There isn't a plugin for module type 42")) << log_.dump();
  EXPECT_TRUE(c.getReidentificar());

  // The same modules again: the objects stay and load the answer again.
  tModeloFalso* antes = modulo(3);
  EXPECT_TRUE(identifica(c, 4));
  EXPECT_EQ(modulo(3), antes);
  EXPECT_EQ(modulo(3)->identificaciones, 2);

  // Nobody answers.
  rack_->removeModule(1);
  rack_->removeModule(3);
  rack_->removeModule(4);
  EXPECT_FALSE(identifica(c, 4));
  EXPECT_EQ(modulo(3), antes);  // a silent address keeps its object
}

TEST_F(CabeceraModulos, AModuleOfAnotherTypeReplacesTheObjectAndItsRows) {
  falso(2, kTipoFalso, 7);
  tCabecera& c = arranca();
  ASSERT_TRUE(identifica(c, 2));
  filasDe(2);
  falso(2, kTipoOtroFalso, 7);
  ASSERT_TRUE(identifica(c, 2));
  EXPECT_NE(dynamic_cast<tOtroModeloFalso*>(modulo(2)), nullptr);
  EXPECT_EQ(filasDeModulo(2), 0u);
}

TEST_F(CabeceraModulos, ADifferentModuleOfTheSameTypeIsReplacedExceptOnTheSingleModuleUnit) {
  for (const char* unidad : {"KRO-200", "KRO-310"}) {
    SCOPED_TRACE(unidad);
    rack_->removeModule(2);
    falso(2, kTipoFalso, 7);
    moduloDb_->exec("DELETE FROM variableModuloModif");
    modeloUnidad(unidad);
    tCabecera& c = arranca();
    c.cargaModeloLector();
    ASSERT_TRUE(identifica(c, 2));
    const int antes = modulo(2)->serie;
    filasDe(2);
    log_.clear();
    falso(2, kTipoFalso, 8);
    ASSERT_TRUE(identifica(c, 2));
    const bool otroModelo = std::string(unidad) != "KRO-310";
    EXPECT_EQ(log_.has("setIdentificacionModulo: Different module 2"), otroModelo) << log_.dump();
    EXPECT_EQ(modulo(2)->serie != antes, otroModelo);
    EXPECT_EQ(modulo(2)->identidad, 8);
    EXPECT_EQ(filasDeModulo(2) == 0, otroModelo);
    silencia([this] { cabecera_.reset(); });
  }
}

TEST_F(CabeceraModulos, AShrinkingModuleCountRemovesTheObjectsAbove) {
  for (int d = 1; d <= 5; ++d) falso(uint32_t(d), kTipoFalso, uint8_t(d));
  tCabecera& c = arranca();
  ASSERT_TRUE(identifica(c, 5));
  // Per-module bus counters exist for 5 addresses.
  EXPECT_GT(getNumIntentosEnvioRealizadosModulo_tralun(5), 0);
  for (int d = 1; d <= 5; ++d) filasDe(d);
  c.setNumModulos(3);
  silencia([&] { c.ajustaNumeroModulos(); });
  EXPECT_EQ(c.getModulos().size(), 3u);
  EXPECT_EQ(c.getModulo(4), nullptr);
  EXPECT_EQ(filasDeModulo(4) + filasDeModulo(5), 0u);
  EXPECT_EQ(filasDeModulo(3), 3u);
  // The bus counters shrink with the map.
  EXPECT_GT(getNumIntentosEnvioRealizadosModulo_tralun(3), 0);
  EXPECT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(4), 0);
  EXPECT_NE(c.getModulo(3), nullptr);
}

// A module whose row was left by the last run and that is still the same
// module keeps its object, and with it its queued changes and orders.
TEST_F(CabeceraModulos, AModuleLoadedFromItsRowKeepsItsQueuesWhenItIsStillTheSame) {
  for (int identidad : {7, 8}) {
    SCOPED_TRACE(identidad);
    moduloDb_->exec("DELETE FROM modulo");
    filaModulo("2", kTipoFalso, 7);
    filasDe(2);
    falso(2, kTipoFalso, uint8_t(identidad));
    log_.clear();
    tCabecera& c = arranca();
    tModeloFalso* cargado = modulo(2);
    ASSERT_NE(cargado, nullptr);
    const int serieCargado = cargado->serie;
    EXPECT_EQ(cargado->cargasBD, 1);
    ASSERT_TRUE(identifica(c, 2));
    const bool mismo = identidad == 7;
    if (mismo) {
      // Its row is there already: its first write updates it at once,
      // without a failing insert and its pauses.
      clock_->clearSleeps();
      cargado->marcaNoGuardado();
      testing::internal::CaptureStderr();
      EXPECT_TRUE(cargado->guardaModulo(c.getModuloDb()));
      const std::string errores = testing::internal::GetCapturedStderr();
      EXPECT_EQ(errores.find("inserting register in table modulo"), std::string::npos) << errores;
      EXPECT_TRUE(clock_->sleepSeconds().empty());
      EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 2"), 1u);
    }
    EXPECT_EQ(modulo(2) != nullptr && modulo(2)->serie == serieCargado, mismo);
    EXPECT_EQ(log_.has("setIdentificacionModulo: Different module 2"), !mismo) << log_.dump();
    EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 2"), mismo ? 1u : 0u);
    EXPECT_EQ(cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = 2"), mismo ? 1u : 0u);
    // Make the next start begin without rows.
    silencia([this] { cabecera_.reset(); });
  }
}

}  // namespace
}  // namespace coretest
