// Intake of the family's own orders among the changed variables of a module:
// BISS keys, the tuning-mode order and OSD data. Any other name goes to the
// model's hook.
#include <algorithm>
#include <cstring>

#include "sys/log.h"
#include "sys/paths.h"
#include "tralun/modelos/rvz620/rvz620.h"

namespace norva_modules {

namespace {

// Copies at most `max` characters of `valor` into `digitos` (max + 1 bytes),
// cleared first so that a short key never leaves digits of an earlier one.
void copiaDigitos(char* digitos, size_t max, const std::string& valor) {
  std::memset(digitos, 0, max + 1);
  std::memcpy(digitos, valor.data(), std::min(max, valor.size()));
}

}  // namespace

bool tRvz620::cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) {
  if (nombre == "BISS_SW") {
    textoBissSW = valor;
    modoBiss = 0;
    copiaDigitos(digitosBissSW, 12, valor);
    marcaModificado(rvz620::mBissSW);
    return true;
  }
  if (nombre == "BISS_ESW") {
    textoBissESW = valor;
    modoBiss = 1;
    copiaDigitos(digitosBissESW, 16, valor);
    marcaModificado(rvz620::mBissESW);
    return true;
  }
  if (nombre == "BISS_ID") {
    textoBissID = valor;
    modoBiss = 1;
    copiaDigitos(digitosBissID, 14, valor);
    marcaModificado(rvz620::mBissID);
    return true;
  }
  if (nombre == "RVZ_M_SINT" || nombre == "OSD_DATA") {
    if (firmware < rvz620::kFirmwareOrdenesSintonia) {
      sys::log(LOG_ERR, "cargaVariableModificadaPlugin",
               "Modulo " + std::to_string(dirTralun) +
                   ". Orden PID_PPV_D+ no soportada. Actualice firmware del modulo");
      return false;
    }
    if (nombre == "RVZ_M_SINT") {
      textoModoSint = valor;
      // Two hexadecimal characters per byte, at most 10 bytes, over a cleared
      // order so that a shorter order never sends bytes of an earlier one;
      // the 11th byte of the stored order is never written here.
      std::memset(ordenSintonia, 0, 10);
      for (size_t i = 0; i < 10 && 2 * i < valor.size(); ++i) {
        unsigned char par[2] = {(unsigned char)valor[2 * i],
                                (unsigned char)(2 * i + 1 < valor.size() ? valor[2 * i + 1] : '\0')};
        ordenSintonia[i] = ascii_hex_tralun(par);
      }
      marcaModificado(rvz620::mOrdenSintonia);
      return true;
    }
    // The loader takes regular files under its size cap only. The page file
    // is one of the system's fixed paths ("/tmp/teletex_mod_..."), so it is
    // read where the path root puts it, as its writers put it there.
    if (!ficheroOSD.load(sys::path(valor))) {
      sys::log(LOG_ERR, "cargaVariableModificadaPlugin",
               "Modulo " + std::to_string(dirTralun) + ". Error leyendo OSD data file");
      return false;
    }
    textoOSD = valor;
    marcaModificado(rvz620::mTransferenciaOSD);
    return true;
  }
  return cargaVariableModificadaRvz620(nombre, valor);
}

}  // namespace norva_modules
