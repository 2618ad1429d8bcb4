// The supervise loop's periods run on the monotonic clock: the wall clock set
// back or forward during a cycle (the scheduler sets it from a module)
// neither stops the supervision broadcast, the SI pass and the bus statistics
// for the length of the step nor makes them due early, while the statistics
// rows keep the wall clock's time. A monotonic reading that starts at 0 still
// finds the first broadcast, SI pass and statistics pass due.
#include "banco_cabecera.h"

#include <cstdlib>

using namespace norva_modules;

namespace coretest {
namespace {

constexpr const char* kLineaSI = "SDT and NIT table generation is required for network 9";

class RelojDelLoop : public BancoCabecera {
 protected:
  // Three modules on the bus and one output network, whose SI pass logs a line.
  tCabecera& enMarchaConRed() {
    for (uint32_t d = 1; d <= 3; ++d) falso(d);
    configDb_->exec("INSERT INTO redes (NID, num_modulos) VALUES (9, 1)");
    modeloUnidad("KRO-200");
    tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    return c;
  }
  // One cycle, noting what it did at which monotonic second.
  void ciclo(tCabecera& c) {
    const uint64_t inicio = monotono();
    const time_t paredInicio = clock_->now();
    const size_t difusionesAntes = difusiones();
    const size_t siAntes = log_.count(kLineaSI);
    const long idAntes = ultimoId();
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
    if (difusiones() > difusionesAntes) momentosDifusion_.push_back(inicio);
    if (log_.count(kLineaSI) > siAntes) momentosSI_.push_back(inicio);
    if (ultimoId() > idAntes) {
      momentosEstadisticas_.push_back(inicio);
      // The row carries the wall clock of the start of its cycle, where the
      // statistics pass runs.
      const auto t = moduloDb_->query("SELECT time FROM tralunStats ORDER BY idTralunStats DESC LIMIT 1");
      EXPECT_EQ(t.at(0).at(0).value_or(""), std::to_string(long(paredInicio)));
    }
  }
  // Cycles until `segundos` monotonic seconds have passed.
  void ciclosDurante(tCabecera& c, uint64_t segundos) {
    const uint64_t fin = monotono() + segundos;
    while (monotono() < fin) ciclo(c);
  }
  uint64_t monotono() const { return clock_->monotonicMicros() / 1000000u; }
  size_t difusiones() const {
    size_t n = 0;
    for (const auto& d : rack_->received())
      if (d.frame.address == rack::kBroadcast) ++n;
    return n;
  }
  size_t filasEstadisticas() { return cuenta("SELECT * FROM tralunStats"); }
  long ultimoId() {
    const auto f = moduloDb_->query("SELECT max(idTralunStats) FROM tralunStats");
    return f.empty() || !f[0].at(0) ? 0 : std::strtol(f[0][0]->c_str(), nullptr, 10);
  }
  // The gaps between consecutive moments from index `desde` on.
  static std::vector<uint64_t> intervalos(const std::vector<uint64_t>& m, size_t desde) {
    std::vector<uint64_t> r;
    for (size_t i = desde + 1; i < m.size(); ++i) r.push_back(m[i] - m[i - 1]);
    return r;
  }
  // The index of the first moment at or after `t` (size when none).
  static size_t primeroDesde(const std::vector<uint64_t>& m, uint64_t t) {
    size_t i = 0;
    while (i < m.size() && m[i] < t) ++i;
    return i;
  }

  tEstadoLoop e_;
  std::vector<uint64_t> momentosDifusion_;
  std::vector<uint64_t> momentosSI_;
  std::vector<uint64_t> momentosEstadisticas_;
};

struct PasoDeReloj {
  const char* nombre;
  int64_t segundos;
};
void PrintTo(const PasoDeReloj& p, std::ostream* os) { *os << p.nombre << " (" << p.segundos << " s)"; }

class PasoDelRelojDePared : public RelojDelLoop, public ::testing::WithParamInterface<PasoDeReloj> {};

// Module 3 is pulled as the wall clock steps, inside a cycle. Each period
// keeps its length on either side of the step, and the pulled module leaves
// table `modulo` within a few broadcasts.
TEST_P(PasoDelRelojDePared, ThePeriodsKeepTheirLengthAndAPulledModuleLeavesAtOnce) {
  tCabecera& c = enMarchaConRed();
  ciclosDurante(c, 70);
  ASSERT_EQ(c.getNumModulos(), 3) << log_.dump();
  ASSERT_EQ(cuenta("SELECT * FROM modulo"), 3u) << log_.dump();
  ASSERT_GE(momentosEstadisticas_.size(), 1u);
  const size_t filasPrevias = filasEstadisticas();

  // The step comes at the next pause of a cycle.
  bool dado = false;
  uint64_t momentoPaso = 0;
  clock_->onSleep([&] {
    if (dado) return;
    dado = true;
    momentoPaso = monotono();
    clock_->stepWall(GetParam().segundos);
    rack_->pullModule(3);
  });
  uint64_t salida = 0;
  const uint64_t fin = monotono() + 130;
  while (monotono() < fin) {
    ciclo(c);
    if (dado && salida == 0 && cuenta("SELECT * FROM modulo WHERE idTralun = 3") == 0) salida = monotono();
  }
  ASSERT_TRUE(dado);
  clock_->onSleep(nullptr);

  ASSERT_NE(salida, 0u) << "module 3's row still in modulo " << monotono() - momentoPaso << " s after the pull";
  EXPECT_LE(salida - momentoPaso, 20u);

  // A broadcast every 9 s, right across the step; the same for the SI pass
  // (30 s) and the statistics (60 s).
  const auto difusion = intervalos(momentosDifusion_, 0);
  ASSERT_GE(difusion.size(), 15u);
  for (uint64_t i : difusion) {
    EXPECT_GT(i, 8u);
    EXPECT_LE(i, 12u);
  }
  const size_t siTrasElPaso = primeroDesde(momentosSI_, momentoPaso);
  EXPECT_GE(momentosSI_.size() - siTrasElPaso, 4u) << "SI passes after the step";
  for (uint64_t i : intervalos(momentosSI_, 0)) {
    EXPECT_GT(i, 30u);
    EXPECT_LE(i, 34u);
  }
  const size_t estadisticasTrasElPaso = primeroDesde(momentosEstadisticas_, momentoPaso);
  EXPECT_GE(momentosEstadisticas_.size() - estadisticasTrasElPaso, 2u) << "statistics periods after the step";
  for (uint64_t i : intervalos(momentosEstadisticas_, 0)) {
    EXPECT_GE(i, 60u);
    EXPECT_LE(i, 63u);
  }
  // The retention runs on the rows' own clock: rows written before a step
  // forward of a day are past it, those before a step back are not.
  const size_t previasQuedan = GetParam().segundos < 0 ? filasPrevias : 0;
  EXPECT_EQ(filasEstadisticas(), previasQuedan + momentosEstadisticas_.size() - estadisticasTrasElPaso);
}

INSTANTIATE_TEST_SUITE_P(RelojDelLoop, PasoDelRelojDePared,
                         ::testing::Values(PasoDeReloj{"BackAnHour", -3600}, PasoDeReloj{"ForwardADay", 86400}),
                         [](const ::testing::TestParamInfo<PasoDeReloj>& i) { return std::string(i.param.nombre); });

// The monotonic reading may start near 0 (a board just powered up). Three
// modules stored by the last run answer the bus: the first cycle broadcasts,
// finds them and removes none; the first SI pass is in it, the first
// statistics row in the second.
TEST_F(RelojDelLoop, AMonotonicClockAtZeroStillBroadcastsFirstAndRemovesNothing) {
  clock_.emplace(1700000000, 0);
  for (int d = 1; d <= 3; ++d) filaModulo(std::to_string(d), kTipoFalso, 7);
  tCabecera& c = enMarchaConRed();
  ASSERT_EQ(c.getModulos().size(), 3u) << log_.dump();
  ASSERT_LT(monotono(), 2u);
  ciclo(c);
  EXPECT_EQ(momentosDifusion_.size(), 1u) << log_.dump();
  EXPECT_EQ(e_.modulosBus, 3);
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 3u) << log_.dump();
  for (int d = 1; d <= 3; ++d) EXPECT_NE(modulo(d), nullptr) << d;
  EXPECT_EQ(momentosSI_.size(), 1u) << log_.dump();
  ciclo(c);
  EXPECT_EQ(filasEstadisticas(), 1u);
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 3u) << log_.dump();
}

}  // namespace
}  // namespace coretest
