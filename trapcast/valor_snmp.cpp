/*
 * Parses the valorSNMP texts of alarma rows: a count in parentheses, followed by entries.
 * cuentaValorSNMP reads the count. mapaDirecciones and leeModulosAlarma turn the entries into a
 * '0'/'1' map with one character per module address, and leeModulosAlarma also picks the module
 * that the detail rotation reports next. leeServicios splits service entries into their four
 * fields. Every number is read within 32-bit bounds, and a number that cannot be read counts as 0.
 */
#include "trapcast/valor_snmp.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "sys/integer.h"

#include "trapcast/traps.h"

namespace norva {
namespace {

// The decimal number at the start of text[a, b); 0 when empty, not a number
// or beyond the board's 32-bit long.
long numero(const std::string& texto, size_t a, size_t b) {
  // An empty range or one past the text gives 0, the same as a failed read.
  if (a >= b || a >= texto.size()) return 0;
  return long(sys::parseLeadingIntegerIn(std::string_view(texto).substr(a, b - a), INT32_MIN, INT32_MAX).value_or(0));
}

// The same read as a 32-bit unsigned word, a negative number taken modulo
// 2^32 as strtoul does ("-1" is 4294967295).
unsigned long numeroSinSigno(const std::string& texto, size_t a, size_t b) {
  if (a >= b || a >= texto.size()) return 0;
  const std::optional<int64_t> v =
      sys::parseLeadingIntegerIn(std::string_view(texto).substr(a, b - a), -int64_t(UINT32_MAX), UINT32_MAX);
  return v ? uint32_t(*v) : 0;
}

bool enRango(long m, long n) { return m >= 1 && m <= n; }

}  // namespace

long cuentaValorSNMP(const std::string& texto, size_t& fin) {
  fin = std::string::npos;
  const size_t abre = texto.find('(');
  const size_t cierra = texto.find(')');
  if (abre == std::string::npos || cierra == std::string::npos) return 0;
  // `fin` is set past ')' even when '(' follows it, although the count is then 0.
  fin = cierra + 1;
  if (abre > cierra) return 0;
  // A count past the board's long is no count: read as an impossible one.
  return long(sys::parseLeadingIntegerIn(std::string_view(texto).substr(abre + 1, cierra - abre - 1), INT32_MIN,
                                         INT32_MAX)
                  .value_or(-1));
}

std::string mapaVacio(long n) {
  if (n <= 0 || n > kMaxModulosBus) return kNoDisponible;
  return std::string(size_t(n), '0');
}

std::string mapaDirecciones(const std::string& valor) {
  size_t p = 0;
  long n = cuentaValorSNMP(valor, p);
  // A count that failed to parse (-1) or exceeds the bus counts as 0, so the map is "not
  // available" and no entry is read.
  if (n < 0 || n > kMaxModulosBus) n = 0;
  std::string mapa = mapaVacio(n);
  if (n == 0) return mapa;
  // Entries are blank-separated addresses, and one outside 1..n is ignored: "(4) 2 4" gives
  // "0101".
  while (p < valor.size()) {
    const size_t a = valor.find_first_not_of(' ', p);
    if (a == std::string::npos) break;
    size_t b = valor.find(' ', a);
    if (b == std::string::npos) b = valor.size();
    const long m = numero(valor, a, b);
    if (enRango(m, n)) mapa[size_t(m - 1)] = '1';
    p = b;
  }
  return mapa;
}

tLecturaModulos leeModulosAlarma(const std::string& valor, const std::vector<int>& lista, int cursor, int marca) {
  tLecturaModulos r;
  size_t fin = 0;
  long n = cuentaValorSNMP(valor, fin);
  if (n < 0 || n > kMaxModulosBus) n = 0;
  r.mapa = mapaVacio(n);
  size_t p = 0;
  // At most n entries are scanned, each read as type_model:address/word1.word2, and the scan stops
  // at the first entry lacking ':' or '/'.
  for (long vuelta = 0; vuelta < n; ++vuelta) {
    const size_t dosPuntos = valor.find(':', p);
    if (dosPuntos == std::string::npos) break;
    const size_t barra = valor.find('/', dosPuntos + 1);
    if (barra == std::string::npos) break;
    const long m = numero(valor, dosPuntos + 1, barra);
    if (enRango(m, n)) r.mapa[size_t(m - 1)] = '1';
    if (!r.detalle) {
      for (size_t k = 1; k <= lista.size(); ++k) {
        if (lista[k - 1] != m) continue;
        // When cursor equals marca, only a module later than the cursor in the extended list
        // qualifies; otherwise any listed module does.
        if (cursor != marca || int(k) > cursor) {
          // Type and model are the numbers around the last '_' before ':', and the type starts
          // after the preceding blank; without a '_' neither is set here.
          const size_t guion = dosPuntos == 0 ? std::string::npos : valor.rfind('_', dosPuntos - 1);
          if (guion != std::string::npos) {
            const size_t blanco = guion == 0 ? std::string::npos : valor.rfind(' ', guion - 1);
            const size_t inicioTipo = blanco == std::string::npos ? 0 : blanco + 1;
            r.tipo = numero(valor, inicioTipo, guion);
            r.modelo = numero(valor, guion + 1, dosPuntos);
          }
          size_t punto = valor.find('.', barra + 1);
          if (punto == std::string::npos) punto = valor.size();
          r.palabra1 = numeroSinSigno(valor, barra + 1, punto);
          // Without a '.', word1 is read to the end of the text and word2 is 0.
          size_t blancoFin = punto < valor.size() ? valor.find(' ', punto + 1) : std::string::npos;
          if (blancoFin == std::string::npos) blancoFin = valor.size();
          r.palabra2 = punto < valor.size() ? numeroSinSigno(valor, punto + 1, blancoFin) : 0;
          r.detalle = true;
          r.posicion = int(k);
          r.direccion = m;
        }
        // The search in the list stops at the first equal address, whether or not it qualified.
        break;
      }
    }
    p = barra + 1;
  }
  return r;
}

tLecturaServicios leeServicios(const std::string& valor) {
  tLecturaServicios r;
  size_t p = 0;
  r.n = cuentaValorSNMP(valor, p);
  if (p == std::string::npos) p = valor.size();
  // The shortest entry is ":::" and its blank.
  const long cabe = long((valor.size() - p) / 4);
  r.cuentaValida = r.n >= 0 && r.n <= cabe;
  if (!r.cuentaValida) return r;
  // An entry lacking its three ':' or its closing blank ends the loop, leaving fewer services than
  // the count.
  for (long i = 0; i < r.n; ++i) {
    while (p < valor.size() && valor[p] == ' ') ++p;
    std::vector<std::string> campos;
    size_t a = p;
    bool bien = true;
    for (int k = 0; k < 3; ++k) {
      const size_t dp = valor.find(':', a);
      if (dp == std::string::npos) {
        bien = false;
        break;
      }
      campos.push_back(valor.substr(a, dp - a));
      a = dp + 1;
    }
    if (!bien) break;
    const size_t blanco = valor.find(' ', a);
    if (blanco == std::string::npos) break;
    campos.push_back(valor.substr(a, blanco - a));
    r.servicios.push_back(std::move(campos));
    p = blanco + 1;
  }
  return r;
}

}  // namespace norva
