// Fuzz target: the settings the checkers are offered (vigil_* rows of the
// configuration database) and the rows they check (modulo, tralunStats,
// ServiciosSalida, siglevel), both from the input, through one check of
// each checker.
//
// Input lines: "<setting> <value>" offers a setting; "m <idTralun> <alarmas>
// <statusDetallado> <sends> <failures>" a module row; "s <sends> <failures>"
// a statistics row; "v <SID> <LCN> <OSID> <Status>" an output service;
// "l <dirTralun> <nivelLoop> <digital> <temperatura>" a level reading. A
// missing word is NULL.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/log.h"
#include "tests/support/fuzz_db.h"
#include "vigil/checker_heartbeat.h"
#include "vigil/checker_modulos.h"
#include "vigil/checker_siglevel.h"
#include "vigil/checker_svc.h"
#include "vigil/checker_tralunstats.h"

namespace {

std::vector<std::string> desde(const std::vector<std::string>& p, size_t i) {
  return std::vector<std::string>(p.begin() + long(std::min(i, p.size())), p.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzdb::Base* tralun = [] {
    sys::setLogSink([](int, const std::string&) {});
    fuzzdb::sinEsperas();
    return new fuzzdb::Base("tralun");
  }();
  static fuzzdb::Base* status = new fuzzdb::Base("status");
  static fuzzdb::Base* config = new fuzzdb::Base("config");
  for (const char* t : {"modulo", "tralunStats", "ServiciosSalida", "variableModulo", "ordenEnvioTrapChannelMapping"})
    tralun->exec(std::string("DELETE FROM ") + t);
  status->exec("DELETE FROM siglevel");
  status->exec("DELETE FROM alarma");
  tralun->exec("INSERT INTO ordenEnvioTrapChannelMapping (idTralun) VALUES (1)");

  norva::tcheckerheartbeat latido;
  norva::tcheckertralunstats estadisticas;
  norva::tcheckermodulealarm alarmas;
  norva::tcheckerNumModulos numero;
  norva::tcheckersvc svc;
  norva::tcheckerNivelSalida nivel;
  norva::tcheckertemperatura temperatura;
  norva::tservicechecker* checkers[] = {&latido, &estadisticas, &alarmas, &numero, &svc, &nivel, &temperatura};
  for (norva::tservicechecker* c : checkers) c->asignaBasesDatos(tralun->handle(), status->handle(), config->handle());

  for (const auto& p : fuzzdb::lineas(data, size)) {
    if (p.empty()) continue;
    if (p[0] == "m") {
      tralun->inserta("modulo",
                      {"idTralun", "alarmas", "statusDetallado", "intentosEnvioRealizadosTralunUltimoPeriodo",
                       "intentosEnvioFallidosTralunUltimoPeriodo"},
                      desde(p, 1));
    } else if (p[0] == "s") {
      std::vector<std::string> v{"1"};
      for (const std::string& w : desde(p, 1)) v.push_back(w);
      tralun->inserta("tralunStats", {"time", "periodoIntentosEnvio", "periodoIntentosFallidos"}, v);
    } else if (p[0] == "v") {
      tralun->inserta("ServiciosSalida", {"SID", "LCN", "fk_identificadorOSID", "Status"}, desde(p, 1));
    } else if (p[0] == "l") {
      status->inserta("siglevel", {"dirTralun", "nivelLoop", "digital", "temperatura", "time"}, desde(p, 1));
      tralun->inserta("variableModulo", {"idTipoVariableModulo", "dirTralun", "valor", "alias"},
                      {"KOP_10", p.size() > 1 ? p[1] : "\x01", "100", "fout"});
    } else {
      const std::string valor = p.size() > 1 ? p[1] : std::string();
      for (norva::tservicechecker* c : checkers) c->procesaParametro(p[0].c_str(), valor.c_str());
    }
  }
  for (norva::tservicechecker* c : checkers) c->doCheck();
  return 0;
}
