// The table engine of the family's models: a field of the family as a
// variable's text, and a changed variable's value into its field and send
// flag.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "tralun/modelos/morvel/morvel.h"

namespace norva_modules {

namespace {

// strtol with base 10, saturated to 32 bits.
int32_t numeroDe(const std::string& valor) {
  const long long n = std::strtoll(valor.c_str(), nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return int32_t(n);
}

// Takes `n` into a 32-bit field; true when it changed.
bool toma32(uint32_t& campo, int32_t n) {
  if (uint32_t(n) == campo) return false;
  campo = uint32_t(n);
  return true;
}
// Takes `n` into a byte field: the full number is compared, the low byte kept.
bool toma8(uint8_t& campo, int32_t n) {
  if (uint32_t(n) == uint32_t(campo)) return false;
  campo = uint8_t(n);
  return true;
}

}  // namespace

std::string tMorvel::textoCampo(tCampoMorvel campo) const {
  switch (campo) {
    case tCampoMorvel::nombreModulo: return modelo;
    case tCampoMorvel::textoFirmware: return strFirmware;
    case tCampoMorvel::estadoSpare: return std::to_string(unsigned(estadoSpare));
    case tCampoMorvel::sync: return std::to_string(unsigned(estado.sync));
    case tCampoMorvel::estadoExtra: {
      char t[7];
      std::snprintf(t, sizeof t, "%02X%02X%02X", estado.extra[0], estado.extra[1], estado.extra[2]);
      return t;
    }
    case tCampoMorvel::estadoRed: return std::to_string(estado.estadoRed);
    case tCampoMorvel::frecEntrada: return std::to_string(config.frecEntrada);
    case tCampoMorvel::srEntrada: return std::to_string(config.srEntrada);
    case tCampoMorvel::byteA: return std::to_string(unsigned(config.modoEntrada));
    case tCampoMorvel::byteC: return std::to_string(unsigned(config.inversion));
    case tCampoMorvel::frecSalida: return std::to_string(config.frecSalida);
    case tCampoMorvel::byteE: return std::to_string(uint32_t(config.modoSalida) - 1u);
    case tCampoMorvel::byteF: return std::to_string(unsigned(config.opcionSalida));
    case tCampoMorvel::atenuacion: return std::to_string(unsigned(config.atenuacion));
    case tCampoMorvel::byteH: return std::to_string(unsigned(config.conmutador));
  }
  return "";
}

bool tMorvel::tomaCampo(tCampoMorvel campo, const std::string& valor) {
  const int32_t n = numeroDe(valor);
  bool cambia = false;
  int flag = -1;
  switch (campo) {
    case tCampoMorvel::frecEntrada: cambia = toma32(config.frecEntrada, n), flag = kFlagFrecEntrada; break;
    case tCampoMorvel::srEntrada: cambia = toma32(config.srEntrada, n), flag = kFlagSrEntrada; break;
    case tCampoMorvel::byteA: cambia = toma8(config.modoEntrada, n), flag = kFlagModoEntrada; break;
    case tCampoMorvel::byteC: cambia = toma8(config.inversion, n), flag = kFlagInversion; break;
    case tCampoMorvel::frecSalida: cambia = toma32(config.frecSalida, n), flag = kFlagFrecSalida; break;
    case tCampoMorvel::byteE:
      cambia = toma8(config.modoSalida, int32_t(uint32_t(n) + 1u)), flag = kFlagModoSalida;
      break;
    case tCampoMorvel::byteF: cambia = toma8(config.opcionSalida, n), flag = kFlagOpcionSalida; break;
    case tCampoMorvel::atenuacion: cambia = toma8(config.atenuacion, n), flag = kFlagAtenuacion; break;
    case tCampoMorvel::byteH: cambia = toma8(config.conmutador, n), flag = kFlagConmutador; break;
    default: return false;
  }
  if (cambia) marcaModificado(flag);
  return true;
}

}  // namespace norva_modules
