// The sender's periods when the wall clock is set back or forward: the
// turns of the module details keep their length on the sender's own clock,
// inner pass by inner pass (one second of the fake clock each).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.h"
#include "sys/clock.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/descriptores.h"

namespace {

using V = std::vector<std::string>;
const std::string P = norva::kPrefijoOID;

V palabras(const std::string& linea) {
  V v;
  size_t a = 0;
  while (a < linea.size()) {
    size_t b = linea.find(' ', a);
    if (b == std::string::npos) b = linea.size();
    v.push_back(linea.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

// Runs whose trap identifier (word 8 of the recorded arguments) is `oid`.
std::vector<V> runsDe(const testsupport::RecordingStandin& s, const std::string& oid) {
  std::vector<V> r;
  for (const std::string& l : s.runs()) {
    V w = palabras(l);
    if (w.size() > 8 && w[8] == oid) r.push_back(w);
  }
  return r;
}

struct Paso {
  const char* nombre;
  int64_t segundos;
};
const Paso kPasos[] = {{"back an hour", -3600}, {"forward a day", 86400}, {"back a year", -366 * 86400}};

// The module details go one per inner pass, and a new turn 2 s (the time
// between sends) after the last detail of the one before: the wall clock
// set back or forward between two turns neither holds back nor hastens the
// next one.
TEST(RelojPasos, TheModuleDetailsKeepTheirTurnsAcrossAStep) {
  for (const Paso& p : kPasos) {
    SCOPED_TRACE(p.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("modulealarm_detalle\n");
    b.conf("SNMP_numero_traps", "2");
    b.conf("SNMP_modulos_extendido_activados", "3\n7\n");
    b.alarma("modulealarm", "(9) 21_4:3/1.0 8_0:7/9.0 ");
    b.arranca();
    norva::leeConfiguracionSNMP(b.traps(), b.config_.handle());
    std::vector<std::pair<std::string, uint64_t>> envios;
    for (int i = 0; i < 20; ++i) {
      b.ciclo_->pasadaInterna();
      const auto d = runsDe(trap, P + ".3.6");
      if (d.size() > envios.size()) {
        envios.emplace_back(d.back()[14], sys::monotonicSeconds());
        if (envios.size() == 2) b.reloj_.stepWall(p.segundos);  // the first turn ended
      }
    }
    ASSERT_EQ(envios.size(), 4u);
    EXPECT_EQ(envios[2].first, "3");
    EXPECT_EQ(envios[1].second - envios[0].second, 1u);
    EXPECT_EQ(envios[2].second - envios[1].second, 3u) << "the pass that ends the turn, then 2 s";
    EXPECT_EQ(envios[3].second - envios[2].second, 1u);
  }
}

}  // namespace
