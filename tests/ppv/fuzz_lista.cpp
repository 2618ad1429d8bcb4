// Fuzz target: a lead time (ppv_d+_preview, the first line, read as the
// pass reads it) and any text as a module's event list and permit list (the
// module variables INFO_PPV_D+ and PERM_PPV_D+), then the schedule query on
// an accepted list.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ppv/lista_eventos.h"
#include "sys/log.h"
#include "sys/setting_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silencio = [] {
    sys::setLogSink([](int, const std::string&) {});
    return true;
  }();
  (void)silencio;
  const std::string entrada(reinterpret_cast<const char*>(data), size);
  const size_t linea = entrada.find('\n');
  const std::string primera = entrada.substr(0, linea);
  const long adelanto =
      long(sys::settingNumber("fuzz", "ppv_d+_preview", primera.c_str(), INT32_MIN, INT32_MAX, 900));
  const std::string texto = linea == std::string::npos ? std::string() : entrada.substr(linea + 1);
  std::ostringstream salida;
  norva::tListaEventosPPV lista;
  if (norva::cargaLista(lista, texto, salida)) {
    std::vector<norva::tEntradaEventoPPV> entradas;
    norva::buscaEventosPorHora(lista, 1700000000, entradas, adelanto, true);
    for (const auto& e : entradas) {
      if (e.evento->Nombre.size() > size || e.servicio == nullptr || e.horario == nullptr) __builtin_trap();
    }
    norva::imprimeLista(lista, salida);
  }
  std::vector<norva::tPermisoPPV> permisos;
  norva::cargaListaPermisos(texto, permisos);
  return 0;
}
