// One misbehaving module on the bus must not disturb the others: a module
// whose answers come just after the timeout, or come truncated, leaves every
// other module its rows, its polling rate and its queued changes.
#include "banco_cabecera.h"

#include <cstdio>
#include <map>
#include <syslog.h>

#include "rack/codes.h"
#include "rack/rack_clock.h"

using namespace norva_modules;

namespace coretest {
namespace {

constexpr int kModulos = 5;
constexpr uint32_t kMalo = 3;             // the misbehaving module
constexpr int kTimeoutBusMs = 2000;       // the daemon's per-byte timeout
constexpr int kCiclos = 24;
// Module 2, next in the walk after the misbehaving one, is slow but within
// the timeout: a late answer of module 3 arrives while module 2 is asked.
constexpr uint32_t kLento = 2;
constexpr int kRetrasoLentoMs = kTimeoutBusMs - 50;

class CabeceraModuloMalo : public BancoCabecera {
 protected:
  void SetUp() override {
    BancoCabecera::SetUp();
    // The rack's delays and the bus timeouts run on one fake clock.
    clock_.reset();
    reloj_.emplace(*rack_);
  }
  void TearDown() override {
    testsupport::quietStdout([this] { cabecera_.reset(); });
    reloj_.reset();
    BancoCabecera::TearDown();
  }

  tCabecera& enMarcha() {
    modeloUnidad("KRO-200");
    for (int d = 1; d <= kModulos; ++d) {
      falso(uint32_t(d), kTipoFalso, uint8_t(d))->setAnswer(rack::codes::kTramaEstado, {uint8_t(0x40 + d)});
      filaModulo(std::to_string(d), kTipoFalso, d);
    }
    rack::Fault lento;
    lento.delayMs = kRetrasoLentoMs;
    lento.delayOwnOnly = true;
    rack_->setFault(kLento, lento);
    tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    return c;
  }
  void ciclos(tCabecera& c, int n) {
    for (int i = 0; i < n; ++i) testsupport::quietStdout([&] { c.cicloLoop(e_); });
  }
  // Requests to each module address per cycle over `n` cycles.
  std::map<uint32_t, double> sondeo(tCabecera& c, int n) {
    rack_->clearReceived();
    ciclos(c, n);
    reloj_->settle();
    std::map<uint32_t, double> r;
    for (const auto& d : rack_->received())
      if (d.frame.address != rack::kBroadcast) r[d.frame.address] += 1.0 / n;
    return r;
  }
  // The status value that module d published, as its row holds it.
  std::string estadoDe(int d) {
    auto f = moduloDb_->query("SELECT valor FROM variableModulo WHERE idTipoVariableModulo = 'ESTADO' AND dirTralun = " +
                              std::to_string(d));
    return f.size() == 1 ? f[0][0].value_or("NULL") : "<" + std::to_string(f.size()) + " rows>";
  }
  size_t filasDe(int d) {
    return cuenta("SELECT * FROM modulo WHERE idTralun = " + std::to_string(d)) +
           cuenta("SELECT * FROM variableModulo WHERE dirTralun = " + std::to_string(d));
  }

  // Runs a clean stretch and a stretch with `fallo` on module kMalo, and
  // checks what the other modules see.
  void compruebaSinDanos(const rack::Fault& fallo, const char* nombre) {
    tCabecera& c = enMarcha();
    ciclos(c, 3);  // identified and past the first reads
    for (int d = 1; d <= kModulos; ++d) {
      ASSERT_NE(modulo(d), nullptr) << d;
      modulo(d)->variableEstado = "ESTADO";
    }
    ciclos(c, 2);
    std::map<int, size_t> filas;
    std::map<int, int> serie;
    for (int d = 1; d <= kModulos; ++d) {
      filas[d] = filasDe(d);
      serie[d] = modulo(d)->numeroSerie;
      ASSERT_GE(filas[d], 2u) << d << log_.dump();
    }
    const auto limpio = sondeo(c, kCiclos);

    rack_->setFault(kMalo, fallo);
    ciclos(c, 2);
    const auto malo = sondeo(c, kCiclos);

    std::printf("[ figures ] %s: requests per cycle (clean / faulty):", nombre);
    for (int d = 1; d <= kModulos; ++d) std::printf(" %d: %.2f / %.2f", d, limpio.at(d), malo.count(d) ? malo.at(d) : 0);
    std::printf("; foreign frames skipped: %d\n", getNumMensajesAjenosRecibidos_tralun());
    for (int d = 1; d <= kModulos; ++d) {
      if (uint32_t(d) == kMalo) continue;
      SCOPED_TRACE(d);
      ASSERT_NE(modulo(d), nullptr) << log_.dump();
      EXPECT_EQ(modulo(d)->numeroSerie, serie[d]) << "the module object was replaced";
      EXPECT_EQ(filasDe(d), filas[d]);
      EXPECT_EQ(estadoDe(d), std::to_string(0x40 + d)) << "another module's answer was applied";
      ASSERT_TRUE(malo.count(d));
      EXPECT_NEAR(malo.at(d), limpio.at(d), 0.1 * limpio.at(d));
    }
    // A change queued for a healthy module still reaches it.
    encola(1, "F_1", "sano");
    ciclos(c, 6);
    ASSERT_NE(modulo(1), nullptr);
    EXPECT_EQ(modulo(1)->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"F_1", "sano"}}));
    EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
    EXPECT_FALSE(log_.contains("no plug-in")) << log_.dump();
  }

  std::optional<rack::RackClock> reloj_;
  tEstadoLoop e_;
};

TEST_F(CabeceraModuloMalo, AModuleAnsweringJustAfterTheTimeoutDisturbsNoOther) {
  rack::Fault tarde;
  tarde.delayMs = kTimeoutBusMs + 100;
  tarde.delayOwnOnly = true;  // the other modules answer meanwhile, as on a real bus
  compruebaSinDanos(tarde, "late by 100 ms");
}

TEST_F(CabeceraModuloMalo, AModuleWithTruncatedAnswersDisturbsNoOther) {
  rack::Fault truncada;
  truncada.dropOffset = 4;  // two bytes of the address and length left out
  truncada.dropCount = 2;
  compruebaSinDanos(truncada, "truncated");
}

}  // namespace
}  // namespace coretest
