// Queued parameter changes: every module gets the pending rows and runs up to
// five steps at once.
#include "banco_cabecera.h"

#include <functional>
#include <mutex>

using namespace norva_modules;

namespace coretest {
namespace {

// A rack module that runs an action (once) when it is first asked something.
class tModuloEncolador : public rack::CannedModule {
 public:
  using rack::CannedModule::CannedModule;
  std::function<void()> accion;
  std::vector<rack::Frame> answer(const rack::Frame& request) override {
    if (accion && !hecho_) {
      hecho_ = true;
      accion();
    }
    return rack::CannedModule::answer(request);
  }
  bool hecho() const {
    std::lock_guard<std::mutex> l(mutex());
    return hecho_;
  }

 private:
  bool hecho_ = false;
};

// A fake model that flags a change of its own (as a family's status read
// may) at the first status read after `seDaTrabajo` is set.
class tModeloConTrabajoPropio : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;
  bool seDaTrabajo = false;
  bool cargaEstado(mensaje* m, sqlite* db) override {
    if (seDaTrabajo) {
      seDaTrabajo = false;
      hayModificacionesModelo = true;
    }
    return tModeloFalso::cargaEstado(m, db);
  }
};

tListaFabricas fabricasConTrabajoPropio() {
  tListaFabricas l;
  l.emplace_back(new tFabricaModelo<tModeloConTrabajoPropio>({kTipoFalso}, "FALSO"));
  return l;
}

class CabeceraParametros : public BancoCabecera {
 protected:
  tCabecera& conModulos(int n, tCabecera::tCreaFabricas fabricas = fabricasFalsas) {
    for (int d = 1; d <= n; ++d) {
      falso(uint32_t(d), kTipoFalso, uint8_t(d));
      filaModulo(std::to_string(d), kTipoFalso, d);
    }
    tCabecera& c = arranca(std::move(fabricas));
    identifica(c);
    return c;
  }
  std::string leido(int id) {
    auto f = moduloDb_->query("SELECT leidoControlTralun FROM variableModuloModif WHERE idVariableModuloModif = " +
                              std::to_string(id));
    return f.empty() ? "<gone>" : f[0][0].value_or("NULL");
  }
  // Addresses of the modules that received frames, in order, without repeats
  // of the same address in a row.
  std::vector<uint32_t> ordenDeModulos() {
    std::vector<uint32_t> v;
    for (const auto& d : rack_->received())
      if (d.frame.address != rack::kBroadcast && (v.empty() || v.back() != d.frame.address))
        v.push_back(d.frame.address);
    return v;
  }
};

TEST_F(CabeceraParametros, ChangesReachTheirModulesHighestAddressFirstAndLeaveTheQueue) {
  tCabecera& c = conModulos(3);
  encola(1, "F_1", "a");
  encola(3, "F_3", "c");
  encola(1, "F_11", "b");
  encola(7, "F_7", "x");  // no module at 7
  rack_->clearReceived();
  bool ok = false;
  testsupport::quietStdout([&] { ok = c.loopEnvioParametrosModulos(); });
  EXPECT_TRUE(ok) << log_.dump();
  // One confirmation per send step: the second change of module 1, sent
  // with the first, is judged in the next step of the same pass without
  // being handed over again.
  EXPECT_EQ(modulo(3)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_3", "c"}}));
  EXPECT_EQ(modulo(1)->cambiosRecibidos,
            (std::vector<std::pair<std::string, std::string>>{{"F_1", "a"}, {"F_11", "b"}}));
  EXPECT_TRUE(modulo(2)->cambiosRecibidos.empty());
  EXPECT_EQ(ordenDeModulos(), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun IN (1, 3)"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 7 AND leidoControlTralun = 0"), 1u);
}

TEST_F(CabeceraParametros, AModuleRunsAtMostFiveStepsPerPass) {
  tCabecera& c = conModulos(1);
  tModeloFalso* m = modulo(1);
  m->hayModificacionesModelo = true;  // always something of its own to send
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  // Status, configuration -> send, send (1), status, configuration -> send.
  EXPECT_EQ(m->envios, 1) << log_.dump();
  EXPECT_EQ(m->status, 7);
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_GE(m->envios, 2);
}

TEST_F(CabeceraParametros, AFailingStepIsLoggedAndTheOtherModulesAreStillServed) {
  tCabecera& c = conModulos(3);
  rack_->removeModule(2);
  encola(3, "F_3", "c");
  encola(2, "F_2", "b");
  encola(1, "F_1", "a");
  bool ok = true;
  testsupport::quietStdout([&] { ok = c.loopEnvioParametrosModulos(); });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log_.has("loopEnvioParametrosModulos: Error sending next message to module 2")) << log_.dump();
  EXPECT_EQ(modulo(1)->cambiosRecibidos.size(), 1u);
  EXPECT_EQ(modulo(3)->cambiosRecibidos.size(), 1u);
}

// In a cycle the first pass visits every module; the later passes only the
// modules with work, so an idle rack costs one visit per module and step.
TEST_F(CabeceraParametros, IdleModulesAreVisitedOncePerCycle) {
  constexpr int kModulos = 12;
  tCabecera& c = conModulos(kModulos);
  modeloUnidad("KRO-200");
  tEstadoLoop e;
  testsupport::quietStdout([&] {
    c.iniciaLoop(e);
    c.cicloLoop(e);
  });
  ASSERT_EQ(c.getNumModulos(), kModulos) << log_.dump();
  const uint64_t antes = c.getVisitasParametros();
  testsupport::quietStdout([&] { c.cicloLoop(e); });
  const uint64_t visitas = c.getVisitasParametros() - antes;
  EXPECT_GE(visitas, uint64_t(kModulos));
  EXPECT_LT(visitas, uint64_t(3 * kModulos));

  // A change queued after the first pass of a cycle still reaches its
  // module within the cycle: the highest module queues it when its own
  // step asks it something, after the first pass.
  auto encolador = std::make_shared<tModuloEncolador>(kModulos, kTipoFalso, 0);
  encolador->setAnswer(4, {kTipoFalso, 0, 0, uint8_t(kModulos)});
  encolador->accion = [this] { encola(5, "F_5", "z"); };
  rack_->addModule(encolador);
  for (int i = 0; i < 5 && !encolador->hecho(); ++i) testsupport::quietStdout([&] { c.cicloLoop(e); });
  ASSERT_TRUE(encolador->hecho());
  EXPECT_EQ(modulo(5)->cambiosRecibidos.size(), 1u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
}

// Work a module gives itself in its own step of the walk (after the
// cycle's first pass found it idle) is sent by a later pass of the same
// cycle, as if every pass visited every module.
TEST_F(CabeceraParametros, WorkAModuleGivesItselfInItsOwnStepGoesOutWithinTheCycle) {
  tCabecera& c = conModulos(2, fabricasConTrabajoPropio);
  modeloUnidad("KRO-200");
  tEstadoLoop e;
  testsupport::quietStdout([&] {
    c.iniciaLoop(e);
    c.cicloLoop(e);
  });
  auto* m = dynamic_cast<tModeloConTrabajoPropio*>(c.getModulo(2));
  ASSERT_NE(m, nullptr) << log_.dump();
  const int antes = m->envios;
  m->seDaTrabajo = true;
  // The cycle whose own step of module 2 reads its status.
  for (int i = 0; i < 10 && m->seDaTrabajo; ++i) testsupport::quietStdout([&] { c.cicloLoop(e); });
  ASSERT_FALSE(m->seDaTrabajo) << log_.dump();
  EXPECT_GT(m->envios, antes) << "sent only in a later cycle\n" << log_.dump();
}

// A queued row whose dirTralun is not a whole module address is refused,
// logged and removed; the rows around it are served as usual.
TEST_F(CabeceraParametros, RowsWithoutAWholeAddressAreRefusedLoggedAndRemoved) {
  tCabecera& c = conModulos(1);
  for (const char* d : {"'1abc'", "'1; DROP TABLE modulo'", "1e20", "''", "NULL"})
    moduloDb_->exec(std::string("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                                "leidoControlTralun) VALUES ('F_9', ") + d + ", 'x', 0)");
  encola(1, "F_1", "a");
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_EQ(modulo(1)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_1", "a"}})) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
  EXPECT_EQ(log_.count("is not a module address"), 5u) << log_.dump();
  EXPECT_TRUE(log_.has("loopEnvioParametrosModulos: Refused change 1: dirTralun '1abc' is not a module address"))
      << log_.dump();
}

// A change taken by an earlier run that died before the module confirmed
// it is pending again at start, and reaches its module.
TEST_F(CabeceraParametros, AChangeTakenByAnEarlierRunIsAppliedAfterARestart) {
  falso(1, kTipoFalso, 1);
  filaModulo("1", kTipoFalso, 1);
  moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                  "VALUES ('F_1', 1, 'a', 1)");
  tCabecera& c = arranca();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE leidoControlTralun = 0"), 1u);
  identifica(c);
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_EQ(modulo(1)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_1", "a"}})) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
}

}  // namespace
}  // namespace coretest
