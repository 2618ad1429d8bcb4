/*
 * Translates between a WUD module's configuration frames and the Parametros model in both
 * directions. Answers come in through decodificaConfiguracion, which reads each frequency with
 * frecuenciaRecibida from one of two byte sets. Queued changes go through aplicaCambio, which
 * checks the text, stores it and raises per-command flags in a Cambios array. pasosEnvio turns
 * those flags into an ordered list of steps, condicionCumplida filters each step, and orden builds
 * each command, using bytesSintetizador for commands 1 and 2. The firmware word in Parametros
 * chooses the older or newer synthesiser layout everywhere, so it must be set before decoding or
 * encoding.
 */
#include "tralun/modulos/wud_codec.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "sys/integer.h"

namespace norva_modules {
namespace wud {

namespace {

// Where a frequency travels in a configuration answer.
struct JuegoBytes {
  unsigned valor;        // 16-bit big-endian
  unsigned codigoViejo;  // step-code byte, older firmware
  unsigned codigoNuevo;  // step-code byte, newer firmware
  unsigned divisor;      // 16-bit big-endian
};
// kJuego1 is used for the input frequency, and for the output one when byte 25 is 1. kJuego2 is
// used for the output frequency otherwise.
const JuegoBytes kJuego1 = {6, 11, 8, 9};
const JuegoBytes kJuego2 = {15, 14, 17, 12};

bool nuevo(const Parametros& p) { return p.firmware >= kFirmwareSintetizadorNuevo; }

uint32_t enRango(int64_t f) {
  // An out-of-range result is replaced by the minimum, not clamped: 900000 gives 45250, not
  // 885250, and so does any negative value.
  return (f < kFrecuenciaMinima || f > kFrecuenciaMaxima) ? kFrecuenciaMinima : uint32_t(f);
}

// Newer synthesiser: frequency after the half-step, step, step byte.
struct PasoNuevo {
  uint32_t frecuencia;
  bool medioPaso;
  uint32_t paso;
  uint8_t byte;
};
// With G other than 1, the frequency is kept with step 250 and byte 0x8D. With G = 1, a half step
// is taken only when both frequencies end in 500; then the largest of 2000/1000/500 dividing the
// result is chosen. Example: f = 100500, f2 = 200500 gives 100000 with a half step, and 100000 %
// 2000 == 0 gives step 2000 and byte 0xCA.
PasoNuevo pasoNuevo(uint32_t f, uint32_t f2, uint32_t valorG) {
  PasoNuevo r{f, false, 250, 0x8D};
  if (valorG != 1) return r;
  if (f % 1000 == 500 && f2 % 1000 == 500) {
    r.frecuencia = f - 500;
    r.medioPaso = true;
  }
  if (r.frecuencia % 2000 == 0) {
    r.paso = 2000;
    r.byte = 0xCA;
  } else if (r.frecuencia % 1000 == 0) {
    r.paso = 1000;
    r.byte = 0xCB;
  } else {
    r.paso = 500;
    r.byte = 0xCC;
  }
  return r;
}

void pon16(uint8_t* b, uint32_t v) {
  b[0] = uint8_t((v >> 8) & 0xFF);
  b[1] = uint8_t(v & 0xFF);
}

// Example (input, G = 0, f = 100000): base 1224000, n = 1324000 / 4000 = 331, resto 0, d = 1224000
// - 39000 = 1185000. Step 2000 does not divide d but 1000 does, so q = 1185 and the code is 0x8B;
// the band is 0x89. The output layout swaps the two halves.
std::array<uint8_t, 6> sintetizadorViejo(uint32_t f, uint32_t valorG, bool salida) {
  const uint32_t base = salida ? 1216000 : 1224000;
  const uint32_t desplazamiento = valorG != 0 ? 36000 : 39000;
  const uint32_t n = (f + base) / 4000;
  const uint32_t resto = (f + base) % 4000;
  const uint32_t d = base - desplazamiento - resto;
  // The largest step that divides D. A frequency off the 125 kHz grid has
  // none; such a frequency is refused as a change, and one that a module
  // reported anyway goes out with the finest step, rounded down.
  uint32_t posicion = kNumPasos - 1;
  // Steps are tried from 2000 down, and the first divisor wins. When none divides, posicion stays
  // on 125 and the division below rounds down.
  for (uint32_t i = 0; i < kNumPasos; ++i)
    if (d % kPasos[i] == 0) {
      posicion = i;
      break;
    }
  const uint32_t q = d / kPasos[posicion];
  // The step code is 10 + posicion with bit 7 set; pasoDeCodigo masks it with 0x1F on the way
  // back.
  const uint8_t codigo = uint8_t(0x80 | (kPrimerCodigoPaso + posicion));
  const uint8_t banda = f <= 180000 ? 0x89 : 0xA9;
  std::array<uint8_t, 6> b{};
  if (!salida) {
    pon16(&b[0], n);
    b[2] = banda;
    pon16(&b[3], q);
    b[5] = codigo;
  } else {
    pon16(&b[0], q);
    b[2] = codigo;
    pon16(&b[3], n);
    b[5] = banda;
  }
  return b;
}

// The input word n comes from the stepped frequency plus 1220000, and the word pp from c plus the
// K correction over 125. Example (G = 0, K = 4, f = 100000): n = 1320000 / 250 = 5280, pp =
// 1181000 / 125 = 9448. With J nonzero, the output's second half is fixed at 4440 / 0x8C.
std::array<uint8_t, 6> sintetizadorNuevo(const Parametros& p, bool salida) {
  std::array<uint8_t, 6> b{};
  if (!salida) {
    const PasoNuevo s = pasoNuevo(p.frecuenciaEntrada, p.frecuenciaSalida, p.valorG);
    const uint32_t n = (s.frecuencia + 1220000) / s.paso;
    uint32_t c = 1181000;
    if (p.valorG == 1) c = s.medioPaso ? 1183375 : 1183875;
    // K is kept within 0..8 (changes outside it are refused).
    const int32_t correccion = kCorrecciones[p.valorK <= kMaxK ? p.valorK : 4];
    // c is at least 1181000, so adding a correction of -500..500 stays positive. Example: c =
    // 1183875 with K = 8 gives 1184375 / 125 = 9475.
    const uint32_t pp = uint32_t(int64_t(c) + correccion) / 125;
    pon16(&b[0], n);
    b[2] = s.byte;
    pon16(&b[3], pp);
    b[5] = 0x8E;
  } else {
    pon16(&b[0], p.valorG == 1 ? 9471 : 9448);
    b[2] = 0x8E;
    if (p.valorJ != 0) {
      pon16(&b[3], 4440);
      b[5] = 0x8C;
    } else {
      const PasoNuevo s = pasoNuevo(p.frecuenciaSalida, p.frecuenciaEntrada, p.valorG);
      pon16(&b[3], (s.frecuencia + 1220000) / s.paso);
      b[5] = s.byte;
    }
  }
  return b;
}

// How a changed variable acts on the model.
enum class Efecto { ninguno, copiaASalida, bajaFrecuencias };
// campo points at the stored field. cambios holds up to three command flags to raise. reseteaL
// clears a nonzero L on firmware 262 and later. The table is searched top to bottom, and the first
// matching id is used.
struct Variable {
  const char* id;
  uint32_t Parametros::*campo;
  bool frecuencia;       // published in units of 10 kHz
  uint8_t cambios[3];    // flags set on a change (0 ends the list)
  bool flag18SoloNuevo;  // flag 18 only with the newer firmware
  Efecto efecto;
  bool reseteaL;
};
// In the order in which the names are tried.
const Variable kVariables[] = {
    {"WUD_14", &Parametros::frecuenciaSalida, true, {2, 0, 0}, false, Efecto::ninguno, true},
    {"WUD_22", &Parametros::valorK, false, {18, 2, 1}, true, Efecto::ninguno, true},
    {"WUD_15", &Parametros::indiceAtenuacion, false, {3, 0, 0}, false, Efecto::ninguno, false},
    {"WUD_9", &Parametros::frecuenciaEntrada, true, {1, 0, 0}, false, Efecto::copiaASalida, true},
    {"WUD_10", &Parametros::valorG, false, {2, 5, 1}, false, Efecto::bajaFrecuencias, true},
    {"WUD_11", &Parametros::valorH, false, {4, 0, 0}, false, Efecto::ninguno, false},
    {"WUD_12", &Parametros::valorI, false, {9, 0, 0}, false, Efecto::ninguno, true},
    {"WUD_13", &Parametros::indiceNivel, false, {15, 0, 0}, false, Efecto::ninguno, false},
    {"WUD_4", &Parametros::valorJ, false, {16, 2, 0}, false, Efecto::ninguno, true},
    {"WUD_23", &Parametros::valorL, false, {19, 0, 0}, false, Efecto::ninguno, false},
};

// Head A is used whenever any of flags 9, 15 or 3 is set, even if head B flags are also set.
const Paso kCabezaA[] = {{9, Condicion::siempre}, {3, Condicion::siempre}, {15, Condicion::siempre}};
// Head B begins with the identification re-read (code 0). Command 19 needs firmware 262 and
// command 16 needs a long configuration.
const Paso kCabezaB[] = {{kRelecturaIdentificacion, Condicion::siempre},
                         {19, Condicion::firmware262},
                         {16, Condicion::configuracionLarga},
                         {2, Condicion::siempre}};
// Command 18 appears twice. The first occurrence runs only on firmware 260 and later; the last
// runs always.
const Paso kCola[] = {{1, Condicion::siempre},
                      {18, Condicion::firmware260},
                      {5, Condicion::siempre},
                      {4, Condicion::siempre},
                      {18, Condicion::siempre}};
const uint8_t kDisparanCabezaA[] = {9, 15, 3};
const uint8_t kDisparanCabezaB[] = {1, 2, 4, 5, 16, 18, 19};

struct DatosOrden {
  uint8_t codigo;
  unsigned timeoutMs;
};
// A code missing from this list keeps whatever timeout OrdenModulo starts with.
const DatosOrden kOrdenes[] = {{9, 20000}, {3, 10000}, {15, 10000}, {19, 20000}, {16, 20000},
                               {2, 20000}, {1, 20000}, {18, 20000}, {5, 20000},  {4, 20000}};

}  // namespace

Estado decodificaEstado(const RespuestaTrama& r) {
  Estado e;
  e.byte1 = r.byte(6);
  e.byte2 = r.byte(7);
  e.nibble = r.byte(6) >> 4;
  return e;
}

uint32_t frecuenciaRecibida(const RespuestaTrama& r, bool salida, uint32_t firmware, uint32_t modoM) {
  const JuegoBytes& j = (!salida || r.byte(25) == 1) ? kJuego1 : kJuego2;
  const int64_t valor = r.palabra(j.valor);
  // Older firmware: f = valor * 4000 - (divisor * step + offset). Example: valor 331, divisor
  // 1185, code 0x8B (step 1000), M = 0 gives 1324000 - 1224000 = 100000, which is the value
  // encoded above.
  if (firmware < kFirmwareSintetizadorNuevo) {
    uint32_t paso = pasoDeCodigo(r.byte(j.codigoViejo));
    if (paso == 0) paso = 2000;
    const int64_t desplazamiento = modoM == 1 ? 36000 : 39000;
    return enRango(valor * 4000 - (int64_t(r.palabra(j.divisor)) * paso + desplazamiento));
  }
  // Word 9 and byte 26 are read at fixed positions for both directions. Example: word 9 = 9448
  // with byte 26 = 4 gives n = 1181000.
  const int64_t n = 125 * (int64_t(r.palabra(9)) + 4 - r.byte(26));
  uint32_t paso = 250;
  if (modoM == 1) {
    // The module uses codes 10, 11 and 12 (2000, 1000, 500 kHz) here; any
    // other code is read as in the older firmware: the step table, else 2000.
    paso = pasoDeCodigo(r.byte(j.codigoNuevo));
    if (paso == 0) paso = 2000;
  }
  // Newer firmware: f = step * valor - 1220000. Example: 250 * 5280 - 1220000 = 100000. The +500
  // below restores a half step when n matches one of the two listed values.
  int64_t f = int64_t(paso) * valor - 1220000;
  if ((n == 1183375 && modoM == 1) || (n == 1180500 && modoM == 0)) f += 500;
  return enRango(f);
}

void decodificaConfiguracion(const RespuestaTrama& r, Parametros& p) {
  const bool esNuevo = nuevo(p);
  // Value K comes from byte 26 only when the answer carries it.
  p.valorK = (esNuevo && r.tiene(26) && r.byte(26) <= kMaxK) ? r.byte(26) : 4;
  // Mode M is decoded before the frequencies because frecuenciaRecibida depends on it. A byte
  // above 1 reads as 0, and G takes the same value.
  const uint32_t m = r.byte(20) > 1 ? 0 : r.byte(20);
  p.frecuenciaEntrada = frecuenciaRecibida(r, false, p.firmware, m);
  p.valorG = m;
  p.valorH = r.byte(19) > 1 ? 0 : r.byte(19);
  p.valorI = r.byte(24) > 1 ? 0 : r.byte(24);
  p.valorL = (p.firmware >= kFirmwareValorL && r.byte(27) <= 3) ? r.byte(27) : 0;
  p.indiceNivel = indiceNivelDeCodigo(r.palabra(22));
  p.frecuenciaSalida = frecuenciaRecibida(r, true, p.firmware, m);
  p.indiceAtenuacion = indiceAtenuacionDeValor(r.byte(18));
  // Under 20 bytes there is no value J. Note that frecuenciaRecibida has already read byte 25 to
  // choose the output set.
  if (r.longitud() < 20) {
    p.configuracionLarga = false;
    p.valorJ = 0;
  } else {
    p.configuracionLarga = true;
    p.valorJ = r.byte(25) > 1 ? 0 : r.byte(25);
  }
}

bool frecuenciaEnRejilla(uint32_t f, uint32_t firmware, uint32_t valorG) {
  if (firmware < kFirmwareSintetizadorNuevo) return f % 125 == 0;
  return f % (valorG == 1 ? 500 : 250) == 0;
}

std::array<uint8_t, 6> bytesSintetizador(const Parametros& p, bool salida) {
  if (!nuevo(p))
    return sintetizadorViejo(salida ? p.frecuenciaSalida : p.frecuenciaEntrada, p.valorG, salida);
  return sintetizadorNuevo(p, salida);
}

// The command byte goes first, then the command's data from the current parameters. An unlisted
// code carries no data.
OrdenModulo orden(uint8_t codigo, const Parametros& p) {
  OrdenModulo o;
  for (const DatosOrden& d : kOrdenes)
    if (d.codigo == codigo) o.timeoutMs = d.timeoutMs;
  o.anyade(codigo);
  switch (codigo) {
    case 9: o.anyade(uint8_t(p.valorI & 0xFF)); break;
    case 3: o.anyade(atenuacionDeIndice(p.indiceAtenuacion)); break;
    case 15: o.anyade16(uint16_t(nivelDeIndice(p.indiceNivel))); break;
    case 19:
      o.anyade(uint8_t(p.valorL & 0xFF));
      o.anyade(uint8_t(p.nivelGuardado.alto));
      o.anyade(uint8_t(p.nivelGuardado.bajo));
      break;
    case 16: o.anyade(uint8_t(p.valorJ & 0xFF)); break;
    case 1:
    case 2:
      // Command 2 is the output frequency, so salida is true only for code 2.
      for (uint8_t b : bytesSintetizador(p, codigo == 2)) o.anyade(b);
      break;
    case 18: o.anyade(uint8_t(p.valorK & 0xFF)); break;
    case 5: o.anyade(uint8_t(p.valorG & 0xFF)); break;
    case 4: o.anyade(uint8_t(p.valorH & 0xFF)); break;
    default: break;
  }
  return o;
}

// Example: only flag 2 set selects head B, giving 0, 19, 16, 2 followed by 1, 18, 5, 4, 18 before
// conditions are applied. The flags are only read here, never cleared.
std::vector<Paso> pasosEnvio(const Cambios& c) {
  std::vector<Paso> pasos;
  bool a = false, b = false;
  for (uint8_t k : kDisparanCabezaA) a = a || c[k];
  for (uint8_t k : kDisparanCabezaB) b = b || c[k];
  if (a)
    pasos.assign(std::begin(kCabezaA), std::end(kCabezaA));
  else if (b)
    pasos.assign(std::begin(kCabezaB), std::end(kCabezaB));
  else
    return pasos;
  pasos.insert(pasos.end(), std::begin(kCola), std::end(kCola));
  return pasos;
}

bool condicionCumplida(Condicion c, const Parametros& p) {
  switch (c) {
    case Condicion::siempre: return true;
    case Condicion::firmware260: return p.firmware >= kFirmwareSintetizadorNuevo;
    case Condicion::firmware262: return p.firmware >= kFirmwareValorL;
    case Condicion::configuracionLarga: return p.configuracionLarga;
  }
  // This line is reached only for a value outside the four enumerators, and then the step is
  // skipped.
  return false;
}

Resultado aplicaCambio(Parametros& p, Cambios& cambios, const std::string& variable,
                       const std::string& valor) {
  const Variable* v = nullptr;
  for (const Variable& candidata : kVariables)
    if (variable == candidata.id) {
      v = &candidata;
      break;
    }
  if (v == nullptr) return Resultado::desconocida;

  // Values are 32-bit fields: a number beyond [INT32_MIN, UINT32_MAX] is
  // refused, so the board and a PC read the same (no wrap, no saturation).
  const std::optional<int64_t> texto = sys::parseLeadingInteger(valor);
  if (!texto || *texto < int64_t(INT32_MIN) || *texto > int64_t(UINT32_MAX)) return Resultado::rechazada;
  const int64_t leido = *texto;
  uint32_t nuevoValor = uint32_t(leido);
  // Frequencies arrive in 10 kHz units: "10025" becomes 100250 kHz.
  if (v->frecuencia) nuevoValor = uint32_t(leido * 10);

  // Values the synthesiser cannot be set to: a correction K beyond its table,
  // a frequency off the step grid.
  if (v->campo == &Parametros::valorK && (leido < 0 || leido > int64_t(kMaxK))) return Resultado::rechazada;
  // The grid check uses the stored firmware and G. For example, 100250 passes on older firmware (a
  // multiple of 125) but fails on newer firmware with G = 1 (100250 % 500 = 250).
  if (v->frecuencia && !frecuenciaEnRejilla(nuevoValor, p.firmware, p.valorG)) return Resultado::rechazada;

  // An unchanged value raises no flags and does not reset L.
  if (p.*(v->campo) == nuevoValor) return Resultado::igual;
  p.*(v->campo) = nuevoValor;
  for (uint8_t codigo : v->cambios) {
    if (codigo == 0) break;
    // K's flag 18 is dropped on older firmware, while its flags 2 and 1 are still raised.
    if (codigo == 18 && v->flag18SoloNuevo && !nuevo(p)) continue;
    cambios[codigo] = true;
  }
  // A new input frequency is copied to the output when the last answer was long and J is 1, which
  // also flags command 2.
  if (v->efecto == Efecto::copiaASalida && p.configuracionLarga && p.valorJ == 1) {
    p.frecuenciaSalida = nuevoValor;
    cambios[2] = true;
  } else if (v->efecto == Efecto::bajaFrecuencias && nuevoValor == 1) {
    if (p.frecuenciaEntrada % 500 != 0) p.frecuenciaEntrada -= 250;
    if (p.frecuenciaSalida % 500 != 0) p.frecuenciaSalida -= 250;
  }
  if (v->reseteaL && p.firmware >= kFirmwareValorL && p.valorL != 0) {
    p.valorL = 0;
    cambios[19] = true;
  }
  return Resultado::cambiada;
}

}  // namespace wud
}  // namespace norva_modules
