// Reading the valorSNMP texts of the alarm controller's rows. Pure
// functions over outside text: every count is bounded before it sizes
// anything.
//
//  - modulealarm: "(n) " then one entry per module in alarm:
//    "<type>_<model>:<address>/<alarm word>.<second word> ";
//  - syncadquired, nivelsalida: "(n) " then the addresses, blank-separated;
//  - svc: "(n) " then n entries of four ':'-separated fields, each ended by
//    a blank.
// In the bitmap texts n is the number of modules of the unit and only the
// failing ones are listed.
#pragma once
#include <string>
#include <vector>

namespace norva {

// Most modules the bus holds: a larger count is not a module count.
constexpr long kMaxModulosBus = 1024;

// The decimal number between the first "(" and the first ")" (0 when
// either is missing, -1 when it does not fit a long); `fin` gets the
// position after the ")" (or npos).
long cuentaValorSNMP(const std::string& texto, size_t& fin);

// A bitmap of n characters '0', or "not available" when n is 0, negative or
// above kMaxModulosBus.
std::string mapaVacio(long n);

// Bitmap of syncadquired / nivelsalida: the numbers after the ")" set their
// character (1 <= m <= n).
std::string mapaDirecciones(const std::string& valor);

// The module alarm text read against the extended module list.
struct tLecturaModulos {
  std::string mapa;        // bitmap (or "not available")
  bool detalle = false;    // a module of the list was picked for its detail
  int posicion = 0;        // its 1-based position in the list
  long direccion = 0;
  long tipo = 0, modelo = 0;
  unsigned long palabra1 = 0, palabra2 = 0;
};
// `cursor` and `marca` are the detail rotation's; the first listed address
// at a position k with (cursor != marca or k > cursor) is picked.
tLecturaModulos leeModulosAlarma(const std::string& valor, const std::vector<int>& lista, int cursor, int marca);

// The svc text: the count and the complete entries (four fields each).
struct tLecturaServicios {
  long n = 0;
  bool cuentaValida = false;  // 0 <= n <= the entries the text could hold
  std::vector<std::vector<std::string>> servicios;
  bool completa() const { return cuentaValida && long(servicios.size()) == n; }
};
tLecturaServicios leeServicios(const std::string& valor);

}  // namespace norva
