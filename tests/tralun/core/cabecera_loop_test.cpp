// The supervise loop, cycle by cycle.
#include "banco_cabecera.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <syslog.h>

#include "tralun/modulos/lote_guardado.h"

using namespace norva_modules;

namespace coretest {
namespace {

class CabeceraLoop : public BancoCabecera {
 protected:
  tCabecera& enMarcha(const std::string& unidad = "KRO-200") {
    modeloUnidad(unidad);
    tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    return c;
  }
  bool ciclo(tCabecera& c) {
    bool fin = false;
    testsupport::quietStdout([&] { fin = c.cicloLoop(e_); });
    return fin;
  }
  // Supervision answers that fail their checksum: a broadcast fails at once.
  void supervisionCorrupta() {
    rack::Fault f;
    f.corruptOffset = 6;
    rack_->setFault(rack::kBroadcast, f);
  }
  size_t supervisiones() {
    size_t n = 0;
    for (const auto& d : rack_->received())
      if (d.frame.address == rack::kBroadcast) ++n;
    return n;
  }
  tEstadoLoop e_;
};

// Commits made to a database file so far: its header's change counter.
uint32_t commitsDe(const std::string& path) {
  unsigned char h[4] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  if (std::fseek(f, 24, SEEK_SET) != 0 || std::fread(h, 1, 4, f) != 4) h[0] = h[1] = h[2] = h[3] = 0;
  std::fclose(f);
  return uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
}

// Start-up saves gathered by a batch: one commit for the saves of up to a
// second, every row written once the batch closes, a module that goes away
// while held dropped from it; without an open batch each save commits.
TEST_F(CabeceraLoop, StartUpSavesShareCommitsOfASecondEach) {
  for (int d = 1; d <= 6; ++d) falso(uint32_t(d), kTipoFalso, uint8_t(d));
  tCabecera& c = enMarcha();
  c.setNumModulos(6);
  testsupport::quietStdout([&] { c.loopIdentificacionModulos(); });
  sqlite* db = c.getModuloDb();
  const uint32_t antes = commitsDe(moduloDb_->path());
  uint32_t commits = 0;
  {
    tLoteGuardado lote(db);
    for (int d = 1; d <= 6; ++d) {
      modulo(d)->marcaNoGuardado();
      EXPECT_TRUE(modulo(d)->guardaModulo(db));
      if (d % 2 == 0) clock_->advance(1);  // two saves a second
      lote.vence();
    }
    EXPECT_EQ(lote.tomados(), 6u);
    EXPECT_EQ(cuenta("SELECT * FROM modulo"), 6u);
    commits = commitsDe(moduloDb_->path()) - antes;
    // Module 1's next save is held when its object goes away: dropped.
    modulo(1)->marcaNoGuardado();
    EXPECT_TRUE(modulo(1)->guardaModulo(db));
    testsupport::quietStdout([&] { c.eliminaModulo(1, false); });
    modulo(2)->marcaNoGuardado();
    EXPECT_TRUE(modulo(2)->guardaModulo(db));
    EXPECT_FALSE(modulo(2)->estaGuardado()) << "held until the batch closes";
  }
  EXPECT_EQ(commits, 3u) << "one commit per second of saves, not one per module";
  EXPECT_TRUE(modulo(2)->estaGuardado());
  EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idTralun = 1"), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 5u);
}

TEST_F(CabeceraLoop, ElevenBadStatisticsPeriodsEndTheLoop) {
  falso(1);
  supervisionCorrupta();
  modeloUnidad("KRO-200");
  tCabecera& c = arranca();
  int resultado = -1;
  testsupport::quietStdout([&] { resultado = c.loop(); });
  EXPECT_EQ(resultado, 0);
  EXPECT_EQ(c.getPeriodosMalos(), 11u);
  EXPECT_EQ(log_.count("grabaEstadisticasEnviosTralun: Warning: Tralun errors. Cycle number"), 11u);
  EXPECT_TRUE(log_.has("loop: Too many Tralun Errors. Rebooting Tralun. Please wait ............................ "))
      << log_.dump();
  ASSERT_FALSE(clock_->sleepSeconds().empty());
  EXPECT_EQ(clock_->sleepSeconds().back(), 20u);
}

TEST_F(CabeceraLoop, FirstCycleFindsAndIdentifiesTheModules) {
  falso(3);
  falso(1, kTipoOtroFalso);
  tCabecera& c = enMarcha();
  EXPECT_FALSE(ciclo(c));
  EXPECT_EQ(c.getNumModulos(), 3);
  EXPECT_EQ(e_.modulosBus, 3);
  EXPECT_NE(modulo(3), nullptr);
  EXPECT_NE(modulo(1), nullptr);
  EXPECT_TRUE(log_.has("loop: OK. Ya estamos en modo supervision. ID ultimo modulo: 3")) << log_.dump();
  // Address 2 answers nothing: asked again in the next cycle.
  EXPECT_TRUE(log_.has("loop: Loop: The module with dirTralun 2 doesn't exist")) << log_.dump();
  EXPECT_TRUE(c.getReidentificar());
  EXPECT_EQ(cuenta("SELECT * FROM tralunStats"), 0u);  // no statistics in the first cycle
  EXPECT_FALSE(ciclo(c));
  EXPECT_EQ(cuenta("SELECT * FROM tralunStats"), 1u);
}

TEST_F(CabeceraLoop, BroadcastAtMostEveryNineSeconds) {
  falso(2);
  falso(1);
  tCabecera& c = enMarcha();
  std::vector<time_t> momentos;
  for (int i = 0; i < 40; ++i) {
    const size_t antes = supervisiones();
    const time_t t = clock_->now();
    ciclo(c);
    if (supervisiones() > antes) momentos.push_back(t);
  }
  ASSERT_GE(momentos.size(), 3u);
  for (size_t i = 1; i < momentos.size(); ++i) EXPECT_GT(momentos[i] - momentos[i - 1], 8) << i;
}

// Modules that keep announcing themselves without an address: after more
// than two such statistics periods in a row every cycle broadcasts.
TEST_F(CabeceraLoop, AddressAssignmentFramesForceABroadcastEveryCycle) {
  falso(1);
  rack::Fault inunda;
  inunda.floodAddressAssign = 1;
  rack_->setGlobalFault(inunda);
  tCabecera& c = enMarcha();
  for (int i = 0; i < 10 && c.getPeriodosAutodir() <= 2; ++i) {
    clock_->advance(61);
    ciclo(c);
  }
  ASSERT_GT(c.getPeriodosAutodir(), 2u);
  for (int i = 0; i < 3; ++i) {
    const size_t antes = supervisiones();
    ciclo(c);
    EXPECT_EQ(supervisiones(), antes + 1) << i;
  }
  // Without them (after the period that still saw some), the broadcast
  // waits its 9 s again.
  rack_->clearFaults();
  for (int i = 0; i < 2; ++i) {
    clock_->advance(61);
    ciclo(c);
  }
  EXPECT_EQ(c.getPeriodosAutodir(), 0u);
  const size_t antes = supervisiones();
  ciclo(c);
  EXPECT_EQ(supervisiones(), antes);
}

TEST_F(CabeceraLoop, NoAnswerToTheBroadcastPausesLongerWhenItPersists) {
  for (int d = 1; d <= 3; ++d) falso(uint32_t(d));
  tCabecera& c = enMarcha();
  ciclo(c);
  ASSERT_EQ(e_.modulosBus, 3);
  supervisionCorrupta();
  int fallidas = 0;
  for (int i = 0; i < 60 && fallidas < 7; ++i) {
    const size_t antes = supervisiones();
    clock_->clearSleeps();
    log_.clear();
    ciclo(c);
    if (supervisiones() == antes) continue;
    // 1 s, 8 s more after five in a row, 2 s more with more than one module.
    std::vector<uint64_t> esperado = {1};
    if (fallidas + 1 > 5) esperado.push_back(8);
    esperado.push_back(2);
    EXPECT_EQ(clock_->sleepSeconds(), esperado) << fallidas;
    EXPECT_TRUE(log_.has("loop: ENTERING MODE SUPERVISION, NO RESPONSE. You may already be in supervision, there "
                         "aren't modules in the headend or module is in self-steering mode and it is ignoring the "
                         "message. Consecutive errors: " +
                         std::to_string(fallidas)))
        << log_.dump();
    EXPECT_TRUE(c.getReidentificar());
    ++fallidas;
  }
  EXPECT_EQ(fallidas, 7);
}

TEST_F(CabeceraLoop, TheSingleModuleUnitServesAddress1Only) {
  falso(1);
  falso(2000);
  tCabecera& c = enMarcha("KRO-310");
  EXPECT_EQ(e_.periodoSI, 10);
  ciclo(c);
  EXPECT_TRUE(log_.has("loop: To many Tralun modules: 2000. Maximun number is 1024")) << log_.dump();
  EXPECT_EQ(c.getNumModulos(), 1);
  EXPECT_TRUE(log_.has("loop: OK. Ya estamos en modo supervision. ID ultimo modulo: 1")) << log_.dump();
}

TEST_F(CabeceraLoop, SIOnTheSingleModuleUnitWaitsForTheChannelMap) {
  falso(1);
  tCabecera& c = enMarcha("KRO-310");
  ciclo(c);
  EXPECT_TRUE(log_.has("loop: NIT will not be generated yet, Channel Mapping has no services.")) << log_.dump();
  log_.clear();
  ciclo(c);  // refused again: the time is kept, the pass still due
  EXPECT_TRUE(log_.has("loop: NIT will not be generated yet, Channel Mapping has no services.")) << log_.dump();
  EXPECT_FALSE(e_.ultimoSI.marcado());

  modulo(1)->mapaCanales[100].SID = 100;
  log_.clear();
  ciclo(c);
  EXPECT_FALSE(log_.contains("NIT will not be generated yet")) << log_.dump();
  EXPECT_TRUE(e_.ultimoSI.marcado());

  // Module 1 gone (no plugin for what answers there now).
  rack_->removeModule(1);
  falso(1, 42);
  c.setReidentificar(true);
  e_.ultimoSI = {};
  log_.clear();
  ciclo(c);
  EXPECT_TRUE(log_.has("loop: NIT will not be generated yet, module == 0")) << log_.dump();
}

TEST_F(CabeceraLoop, VacuumEveryThirtyCycles) {
  falso(1);
  tCabecera& c = enMarcha();
  for (int i = 1; i <= 29; ++i) ciclo(c);
  // A locked database makes the vacuum fail, so its warning shows when it runs.
  moduloDb_->lock();
  ciclo(c);  // cycle 30
  EXPECT_FALSE(log_.contains("executing vacuum")) << log_.dump();
  ciclo(c);  // cycle 31
  moduloDb_->unlock();
  EXPECT_TRUE(log_.has("loop: Error (5) executing vacuum")) << log_.dump();
  EXPECT_EQ(e_.ciclos, 1);
}

// An identification pass that no module answers, and a parameter pass with
// a change for a module that stopped answering: each is one error line of
// the loop and a pause of 2 s.
class CabeceraLoopFallos : public CabeceraLoop {
 protected:
  void falla(const std::function<void(tCabecera&)>& prepara, const std::string& lineaEsperada) {
    falso(2);
    falso(1);
    tCabecera& c = enMarcha();
    ciclo(c);
    ASSERT_EQ(c.getNumModulos(), 2);
    e_.ultimaSupervision = tInstante::ahora();  // no broadcast in this cycle
    prepara(c);
    log_.clear();
    clock_->clearSleeps();
    ciclo(c);
    int lineas = 0;
    for (const auto& [prio, linea] : log_.lines())
      if (linea == lineaEsperada) lineas += prio == LOG_ERR ? 1 : 100;
    EXPECT_EQ(lineas, 1) << log_.dump();
    const auto pausas = clock_->sleepSeconds();
    EXPECT_NE(std::find(pausas.begin(), pausas.end(), 2u), pausas.end());
  }
  void calla(uint32_t dir) {
    rack::Fault f;
    f.silent = true;
    rack_->setFault(dir, f);
  }
};

TEST_F(CabeceraLoopFallos, IdentificationPassWithoutAnswers) {
  falla(
      [this](tCabecera& c) {
        calla(1);
        calla(2);
        c.setReidentificar(true);
      },
      "loop: Error in module identify cycle");
}

TEST_F(CabeceraLoopFallos, ParameterPassWithAFailedStep) {
  falla(
      [this](tCabecera& c) {
        calla(2);
        c.setReidentificar(false);
        encola(2, "F_2", "b");
      },
      "loop: Error in module parameters sending cycle");
}

TEST_F(CabeceraLoop, AFailingStepIsLoggedAndPaused) {
  falso(2);
  falso(1);
  tCabecera& c = enMarcha();
  ciclo(c);
  rack_->removeModule(2);
  c.setReidentificar(false);
  e_.ultimaSupervision = tInstante::ahora();  // no broadcast in this cycle
  log_.clear();
  clock_->clearSleeps();
  ciclo(c);
  EXPECT_TRUE(log_.has("loop: Error sending next message to module 2. consecutive errors : 0")) << log_.dump();
  EXPECT_FALSE(log_.contains("Error sending next message to module 1"));
}

}  // namespace
}  // namespace coretest
