// A fault at every step of the controller's notification, scenario by
// scenario: each statement site of the run without faults (its first
// occurrence) fails once in each way, the process is killed right after
// it, the clock is set back an hour or forward a day right before it, and
// set back an hour right before it with the kill right after the next one.
// With HEADEND_FAULTLOOP=full in the environment (the test labelled
// faultloop-full), every occurrence of every statement, and each way held
// for a while too: shorter and longer than the controller's 60 s bound and
// than a statement's attempts.
#include <cstdlib>
#include <sstream>

#include "bucle_fallos.h"

namespace {

using namespace vigiltest;
using testsupport::Fault;

bool completo() {
  const char* v = std::getenv("HEADEND_FAULTLOOP");
  return v != nullptr && std::string(v) == "full";
}

// The disturbances of site `n` of a run whose statements are `vistas`.
std::vector<Perturbacion> perturbaciones(size_t n, const std::vector<testsupport::SeenStatement>& vistas) {
  std::vector<Perturbacion> r;
  std::vector<Fault> formas(std::begin(testsupport::kFaults), std::end(testsupport::kFaults));
  formas.push_back(Fault::CommitFails);
  for (Fault f : formas) {
    // A way that leaves the statement alone (a read under a refused write,
    // anything but a COMMIT under a failed COMMIT) is the run without faults.
    if (testsupport::resultUnder(f, vistas[n]).codigo == 0) continue;
    Perturbacion p;
    p.tipo = Perturbacion::falla;
    p.en = n;
    p.fallo = f;
    r.push_back(p);
    if (!completo()) continue;
    for (uint64_t s : {15u, 45u, 90u, 400u}) {
      p.tipo = Perturbacion::fallaMientras;
      p.segundos = s;
      r.push_back(p);
    }
  }
  Perturbacion k;
  k.tipo = Perturbacion::mata;
  k.en = n + 1;
  r.push_back(k);
  for (int64_t paso : {int64_t(-3600), int64_t(86400)}) {
    Perturbacion s;
    s.tipo = Perturbacion::salto;
    s.en = n;
    s.paso = paso;
    r.push_back(s);
  }
  // Set back right before it and killed right after the next one: what
  // that one wrote with the earlier time must be all a restart needs.
  Perturbacion sk;
  sk.tipo = Perturbacion::saltoYMata;
  sk.en = n;
  sk.paso = -3600;
  r.push_back(sk);
  return r;
}

class BucleFallos : public ::testing::TestWithParam<size_t> {};

TEST_P(BucleFallos, EveryOutageGetsItsErrorAndItsRecoverOnceWhateverFailsWhere) {
  const Escenario& e = escenarios()[GetParam()];
  testsupport::StatementFaults fallos;
  const Desenlace base = corre(e, fallos, Perturbacion());
  const std::vector<testsupport::SeenStatement>& vistas = base.vistas;
  const auto sinFallos = incumplidas(e, base, base);
  ASSERT_TRUE(sinFallos.empty()) << ::testing::PrintToString(sinFallos);
  size_t corridas = 0;
  for (size_t n : sitios(vistas, completo())) {
    for (const Perturbacion& p : perturbaciones(n, vistas)) {
      ++corridas;
      const Desenlace d = corre(e, fallos, p);
      // A hold past the controller's bound, or one while the settings
      // change under it, has the named losses' leeway.
      const bool holgura = p.tipo == Perturbacion::fallaMientras &&
                           (p.segundos >= norva::kLimiteEspera || !e.antesDelCiclo.empty());
      const auto faltas = incumplidas(e, base, d, holgura);
      if (faltas.empty()) continue;
      std::ostringstream o;
      for (const auto& f : faltas) o << "\n  " << f;
      ADD_FAILURE() << p.describe() << " (" << vistas[n].sql << "):" << o.str() << d.tablas;
    }
  }
  RecordProperty("runs", int(corridas));
  std::printf("%s: %zu statements, %zu runs\n", e.nombre, vistas.size(), corridas);
}

INSTANTIATE_TEST_SUITE_P(Escenarios, BucleFallos, ::testing::Range(size_t(0), escenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(escenarios()[i.param].nombre); });

}  // namespace
