// Fuzz target: the RF level controller's settings (siglevelctl_* and
// canalinfo_* rows), a module's attenuation and output-power orders, all
// from the input, through the settings reading and the gain and power
// control at levels from the input.
//
// Input lines: "c <name> <value>" a configuration row; "a <value>" the
// attenuation of module 3; "o <value>" an output-power order for module 3;
// "n <level>" a level reading of module 3 (one step of both controls, 20 s
// apart). A missing word is NULL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sigwatch/cag.h"
#include "sigwatch/configuracion.h"
#include "sigwatch/potencia.h"
#include "sys/clock.h"
#include "sys/integer.h"
#include "sys/log.h"
#include "tests/support/fuzz_db.h"

namespace {

time_t reloj = 1700000000;

std::string palabra(const std::vector<std::string>& p, size_t i) { return i < p.size() ? p[i] : "\x01"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzdb::Base* tralun = [] {
    sys::setLogSink([](int, const std::string&) {});
    sys::ClockHooks h;
    h.sleep = [](uint64_t) {};
    h.timeOfDay = [] {
      struct timeval t {};
      t.tv_sec = reloj;
      return t;
    };
    // The controls' waits run on the monotonic reading: it moves with the
    // clock, so the readings stay 20 s apart there too.
    h.monotonic = [] { return uint64_t(reloj) * 1000000u; };
    sys::setClockHooks(h);
    return new fuzzdb::Base("tralun");
  }();
  static fuzzdb::Base* config = new fuzzdb::Base("config");
  static fuzzdb::Base* status = new fuzzdb::Base("status");
  config->exec("DELETE FROM configuracion");
  for (const char* t : {"variableModulo", "variableModuloModif", "ordenCambiarPotSalida"})
    tralun->exec(std::string("DELETE FROM ") + t);

  norva::tSigwatch sw;
  sw.tralunDb = tralun->handle();
  sw.configDb = config->handle();
  sw.statusDb = status->handle();
  std::vector<int> niveles;
  for (const auto& p : fuzzdb::lineas(data, size)) {
    if (p.empty()) continue;
    if (p[0] == "c") {
      config->inserta("configuracion", {"nombre", "valor"}, {palabra(p, 1), palabra(p, 2)});
    } else if (p[0] == "a") {
      tralun->inserta("variableModulo", {"idTipoVariableModulo", "dirTralun", "valor", "alias"},
                      {"KOP_12", "3", palabra(p, 1), "atte"});
    } else if (p[0] == "o") {
      tralun->inserta("ordenCambiarPotSalida", {"idTralun", "valor"}, {"3", palabra(p, 1)});
    } else if (p[0] == "n") {
      // A level as the detector gives it (16 bits) plus the offset read.
      niveles.push_back(int(sys::parseLeadingIntegerIn(palabra(p, 1), 0, 65535).value_or(0)));
    }
  }
  reloj += 61;
  norva::leeConfig(sw, "01.02", "KRO-330", 2);
  norva::leeConfigCanalInfo(sw, "KRO-330");
  sw.ajustes.cagActivo = true;
  for (int n : niveles) {
    const int nivel = n + sw.ajustes.offsetRF;
    norva::doCAGmodulo(sw, 3, nivel, n & 1, (n & 2) ? -1 : 1);
    norva::checkAttenuation(sw, 3, nivel);
    reloj += 20;
  }
  return 0;
}
