// The table engine of the family's models: a field of the family as a
// variable's text, and a changed variable's value into its field and send
// flag.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/integer.h"
#include "sys/log.h"

#include "tralun/modelos/morvel/morvel.h"

namespace norva_modules {

namespace {

// strtol with base 10, saturated to 32 bits.
int32_t numeroDe(const std::string& valor) { return int32_t(sys::clampLeadingInteger(valor, INT32_MIN, INT32_MAX)); }

// Takes `n` into a 32-bit field; true when it changed.
bool toma32(uint32_t& campo, int32_t n) {
  // A negative `n` is compared and stored through its unsigned form, so -1 matches and stores
  // 4294967295. The field is written only when it differs, and that is what lets the caller mark a
  // send flag only for real changes.
  if (uint32_t(n) == campo) return false;
  campo = uint32_t(n);
  return true;
}
// Takes `n` into a byte field: the full number is compared, the low byte kept.
bool toma8(uint8_t& campo, int32_t n) {
  // The whole number is compared against the byte, so an out-of-range value never matches. For
  // example, with the field at 0 and `n` = 256, the values differ, 0 is stored again, and the
  // result is still true.
  if (uint32_t(n) == uint32_t(campo)) return false;
  campo = uint8_t(n);
  return true;
}

// Takes a text into a zero-ended field of `tam` bytes when it differs from
// the stored text: the field is cleared and the first tam - 1 characters
// copied.
bool tomaTexto(char* campo, size_t tam, const std::string& valor) {
  // The stored text is read up to its zero. A value longer than tam - 1 characters is stored cut,
  // so it never equals the stored text and reports a change each time it is taken.
  if (valor == campo) return false;
  std::memset(campo, 0, tam);
  // At most tam - 1 characters are copied, and the memset has already zeroed the rest, so the
  // field always keeps its ending zero even though copy writes none.
  valor.copy(campo, tam - 1);
  return true;
}

}  // namespace

// The raw text is kept even when the value is rejected. The last "/" token is the action, and
// every token before it goes into the block list. Both flags are marked on success, even when the
// values are unchanged.
bool tMorvel::tomaAccionesTS(const std::string& valor) {
  textoAccionesTS = valor;
  std::vector<std::string> tokens;
  tokeniza(valor, tokens, "/");
  if (tokens.size() < 2) {
    sys::log(LOG_ERR, "cargaVariableModificadaMorvel",
             "cargaVariableModificada: wrong ACCIONTS token size: " + std::to_string(tokens.size()) + " should be >= 2");
    return false;
  }
  // The saturated number keeps only its low byte: "259" gives 3.
  accionTS = uint8_t(numeroDe(tokens.back()));
  listaPidsBloqueo.assign(tokens.begin(), tokens.end() - 1);
  marcaModificado(kFlagAccionTS);
  marcaModificado(kFlagListaBloqueo);
  return true;
}

// Returns the text shown for a field, and tomaCampo reads the same field back. `arg` selects a bit
// or an entry and is masked to 0..7, so arg 9 reads as 1 and arg -1 as 7.
std::string tMorvel::textoCampo(tCampoMorvel campo, int arg) const {
  const unsigned a = unsigned(arg) & 7u;
  switch (campo) {
    case tCampoMorvel::nombreModulo: return modelo;
    case tCampoMorvel::textoFirmware: return strFirmware;
    case tCampoMorvel::estadoSpare: return std::to_string(unsigned(estadoSpare));
    case tCampoMorvel::sync: return std::to_string(unsigned(estado.sync));
    case tCampoMorvel::estadoExtra: {
      char t[7];
      // Six hex digits plus the ending zero fill the seven bytes exactly.
      std::snprintf(t, sizeof t, "%02X%02X%02X", estado.extra[0], estado.extra[1], estado.extra[2]);
      return t;
    }
    case tCampoMorvel::estadoRed: return std::to_string(estado.estadoRed);
    case tCampoMorvel::frecEntrada: return std::to_string(config.frecEntrada);
    case tCampoMorvel::srEntrada: return std::to_string(config.srEntrada);
    case tCampoMorvel::byteA: return std::to_string(unsigned(config.modoEntrada));
    case tCampoMorvel::byteC: return std::to_string(unsigned(config.inversion));
    case tCampoMorvel::frecSalida: return std::to_string(config.frecSalida);
    // This is shown one below the stored byte, and tomaCampo adds the one back. A stored 0 reads
    // as 4294967295 because the subtraction is unsigned.
    case tCampoMorvel::byteE: return std::to_string(uint32_t(config.modoSalida) - 1u);
    case tCampoMorvel::byteF: return std::to_string(unsigned(config.opcionSalida));
    case tCampoMorvel::atenuacion: return std::to_string(unsigned(config.atenuacion));
    case tCampoMorvel::byteH: return std::to_string(unsigned(config.conmutador));
    case tCampoMorvel::byteB: return std::to_string(unsigned(config.anchoBanda));
    case tCampoMorvel::byteD: return std::to_string(unsigned(config.modoGrupo3));
    case tCampoMorvel::byteG: return std::to_string(unsigned(config.marcaCodigo));
    case tCampoMorvel::srSalida: return std::to_string(config.srSalida);
    case tCampoMorvel::nitByte1: return std::to_string(unsigned(config.modoBits89));
    case tCampoMorvel::nitModo: return std::to_string(unsigned(config.modoOpcion));
    case tCampoMorvel::nitByte2: return std::to_string(unsigned(config.flagBit5));
    case tCampoMorvel::nitByte3: return std::to_string(unsigned(config.flagBit7));
    case tCampoMorvel::nid: return std::to_string(config.nid);
    case tCampoMorvel::textoNIT: return config.textoNIT;
    case tCampoMorvel::nivelSalida: return std::to_string(config.nivelSalida);
    case tCampoMorvel::codigo: return config.codigo;
    case tCampoMorvel::tsid: return std::to_string(config.tsid);
    case tCampoMorvel::onid: return std::to_string(config.onid);
    case tCampoMorvel::saltadoNIT: return std::to_string(unsigned(saltadoNIT));
    case tCampoMorvel::textoFPGA: return strFPGA;
    case tCampoMorvel::textoHW: return textoAuxiliar;
    case tCampoMorvel::byteIdentificacion: return std::to_string(unsigned(ident.byteIdentificacion));
    // Bit `a` of the status byte, shown as 0 or 1. Bit 3 of 0x08 gives "1".
    case tCampoMorvel::bitEstado: return std::to_string((unsigned(estado.estado) >> a) & 1u);
    case tCampoMorvel::bitAlarma: return std::to_string((unsigned(estado.alarma) >> a) & 1u);
    case tCampoMorvel::bitHw: return std::to_string((unsigned(ident.hwDisponibles) >> a) & 1u);
    // Only the first three levels are reachable here, since `a` % 3 maps 0..7 onto 0..2. The value
    // is halved, so a level byte of 201 shows as 100.
    case tCampoMorvel::nivelMitad: return std::to_string(unsigned(estado.niveles[a % 3]) >> 1);
    case tCampoMorvel::estadoByte4: return std::to_string(unsigned(estado.niveles[3]));
    case tCampoMorvel::estadoByte5: return std::to_string(unsigned(estado.byteExtra));
    case tCampoMorvel::detallado: return std::to_string(estado.detallado);
    case tCampoMorvel::ajustePotencia: return std::to_string(uint32_t(ajustePotencia));
    case tCampoMorvel::tabla: return std::to_string(unsigned(config.tabla[a]));
    case tCampoMorvel::tablaPalabra: return std::to_string(config.pidTablas);
    case tCampoMorvel::tablaByte9: return std::to_string(unsigned(config.red));
    // `a` 0..2 picks the matching hw byte, and 3..7 all pick the nibble field.
    case tCampoMorvel::salidaHw: return std::to_string(unsigned(a < 3 ? config.hw[a] : config.hwNibble));
  }
  // An enumerator with no case above gets empty text.
  return "";
}

// Takes a variable's text into its field and marks that field's send flag only when the stored
// value changes. The result is true for any field that has a case, changed or not. It is false for
// fields with no case, such as the name and firmware texts, which are only shown.
bool tMorvel::tomaCampo(tCampoMorvel campo, const std::string& valor, int arg) {
  // The number is parsed for every field, and the two text fields ignore it.
  const int32_t n = numeroDe(valor);
  const unsigned a = unsigned(arg) & 7u;
  bool cambia = false;
  int flag = -1;
  switch (campo) {
    case tCampoMorvel::frecEntrada: cambia = toma32(config.frecEntrada, n), flag = kFlagFrecEntrada; break;
    case tCampoMorvel::srEntrada: cambia = toma32(config.srEntrada, n), flag = kFlagSrEntrada; break;
    case tCampoMorvel::byteA: cambia = toma8(config.modoEntrada, n), flag = kFlagModoEntrada; break;
    case tCampoMorvel::byteC: cambia = toma8(config.inversion, n), flag = kFlagInversion; break;
    case tCampoMorvel::frecSalida: cambia = toma32(config.frecSalida, n), flag = kFlagFrecSalida; break;
    case tCampoMorvel::byteE:
      // The inverse of the minus one in textoCampo: a shown 2 is stored as 3, and a shown -1 wraps
      // to a stored 0.
      cambia = toma8(config.modoSalida, int32_t(uint32_t(n) + 1u)), flag = kFlagModoSalida;
      break;
    case tCampoMorvel::byteF: cambia = toma8(config.opcionSalida, n), flag = kFlagOpcionSalida; break;
    case tCampoMorvel::atenuacion: cambia = toma8(config.atenuacion, n), flag = kFlagAtenuacion; break;
    case tCampoMorvel::byteH: cambia = toma8(config.conmutador, n), flag = kFlagConmutador; break;
    case tCampoMorvel::byteB: cambia = toma8(config.anchoBanda, n), flag = kFlagAnchoBanda; break;
    case tCampoMorvel::byteD: cambia = toma8(config.modoGrupo3, n), flag = kFlagModoGrupo3; break;
    case tCampoMorvel::byteG: cambia = toma8(config.marcaCodigo, n), flag = kFlagAtenuacion; break;
    case tCampoMorvel::srSalida: cambia = toma32(config.srSalida, n), flag = kFlagSrSalida; break;
    case tCampoMorvel::nitByte1: cambia = toma8(config.modoBits89, n), flag = kFlagOpcionBits89; break;
    case tCampoMorvel::nitModo: cambia = toma8(config.modoOpcion, n), flag = kFlagOpcionModo; break;
    case tCampoMorvel::nitByte2: cambia = toma8(config.flagBit5, n), flag = kFlagOpcionBit5; break;
    case tCampoMorvel::nitByte3: cambia = toma8(config.flagBit7, n), flag = kFlagOpcionBit7; break;
    case tCampoMorvel::nid: cambia = toma32(config.nid, n), flag = kFlagNid; break;
    case tCampoMorvel::nivelSalida: cambia = toma32(config.nivelSalida, n), flag = kFlagNivelSalida; break;
    case tCampoMorvel::tsid: cambia = toma32(config.tsid, n), flag = kFlagTsid; break;
    case tCampoMorvel::onid: cambia = toma32(config.onid, n), flag = kFlagOnid; break;
    case tCampoMorvel::ajustePotencia: {
      // The signed adjustment goes through an unsigned copy so that toma32 can compare and store
      // it. It is then written back, so -5 compares and stores as the same 32 bits.
      uint32_t ajuste = uint32_t(ajustePotencia);
      cambia = toma32(ajuste, n), flag = kFlagAtenuacion;
      ajustePotencia = int32_t(ajuste);
      break;
    }
    case tCampoMorvel::tabla: cambia = toma8(config.tabla[a], n), flag = kFlagModulacion; break;
    case tCampoMorvel::tablaPalabra: cambia = toma32(config.pidTablas, n), flag = kFlagPidTablas; break;
    case tCampoMorvel::tablaByte9: cambia = toma8(config.red, n), flag = kFlagRed; break;
    case tCampoMorvel::salidaHw:
      // The same selection as in textoCampo: 0..2 go to hw[a], and 3..7 go to the nibble field.
      cambia = toma8(a < 3 ? config.hw[a] : config.hwNibble, n), flag = kFlagModoHw;
      break;
    // The text fields are compared as text against the stored characters, never as numbers.
    case tCampoMorvel::textoNIT: cambia = tomaTexto(config.textoNIT, sizeof config.textoNIT, valor), flag = kFlagTextoNIT; break;
    case tCampoMorvel::codigo: cambia = tomaTexto(config.codigo, sizeof config.codigo, valor), flag = kFlagPais; break;
    default: return false;
  }
  // An unchanged value leaves every flag alone, so writing the same value again queues nothing to
  // send.
  if (cambia) marcaModificado(flag);
  return true;
}

}  // namespace norva_modules
