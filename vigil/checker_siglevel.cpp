/*
 * Two checkers over the RF level readings of the status database. The output-level check pairs
 * each module that has an "fout" variable with its newest reading, looked up by address, and
 * compares the level with the analogue or digital window. The temperature check compares the
 * newest reading's halved temperature with a window that has a warning band inside it. Window
 * bounds arrive through procesaParametro as floats clamped to float's range. Every selected row
 * vector is freed before each return.
 */
#include "vigil/checker_siglevel.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/tSiglevel.h"
#include "db/tVariableModulo.h"
#include "sys/log.h"
#include "vigil/lectura_filas.h"

namespace norva {

using norvadb::tSiglevel;
using norvadb::tVariableModulo;

namespace {

// Beyond float's range a value is held at its end: the conversion of a
// larger double is undefined.
float real(const char* v) {
  // A text with no number reads as 0, as strtod returns 0 when nothing converts.
  return float(std::clamp(std::strtod(v, nullptr), -double(FLT_MAX), double(FLT_MAX)));
}

// Stream output at the default precision of six significant digits, so 12.5 prints as "12.5".
std::string numeroReal(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

}  // namespace

int tcheckerNivelSalida::procesaParametro(const char* nombre, const char* v) {
  float* destino = nullptr;
  if (std::strcmp(nombre, "vigil_minnivelsalida_ana") == 0) destino = &minNivelAna;
  else if (std::strcmp(nombre, "vigil_maxnivelsalida_ana") == 0) destino = &maxNivelAna;
  else if (std::strcmp(nombre, "vigil_minnivelsalida_dig") == 0) destino = &minNivelDig;
  else if (std::strcmp(nombre, "vigil_maxnivelsalida_dig") == 0) destino = &maxNivelDig;
  if (destino == nullptr) return 0;
  *destino = real(v);
  return 1;
}

int tcheckerNivelSalida::doCheck() {
  // Swapping here rather than when a parameter arrives lets the two bounds be set in either order;
  // the swapped window stays stored.
  if (minNivelAna > maxNivelAna) std::swap(minNivelAna, maxNivelAna);
  if (minNivelDig > maxNivelDig) std::swap(minNivelDig, maxNivelDig);

  bool leido = false;
  auto* frecuencias =
      tVariableModulo::selecciona(dbModulos_, leido, " WHERE alias LIKE %Q ORDER BY %q", "fout", "dirTralun");
  if (!leido) {
    tVariableModulo::liberaVector(frecuencias);
    return sinLectura("variableModulo");
  }
  const size_t n = frecuencias->size();
  if (n == 0) {
    tVariableModulo::liberaVector(frecuencias);
    valor = "OK";
    valorSNMP = "OK";
    return CHECK_OK;
  }
  // One reading is asked for per "fout" variable; fewer rows than n make the check critical
  // without judging any module.
  auto* lecturas = tSiglevel::lecturasMasNuevas(dbStatus_, n, leido);
  if (!leido) {
    tVariableModulo::liberaVector(frecuencias);
    tSiglevel::liberaVector(lecturas);
    return sinLectura("siglevel");
  }
  if (lecturas->size() < n) {
    tVariableModulo::liberaVector(frecuencias);
    tSiglevel::liberaVector(lecturas);
    valor = "No hay lecturas niveles salida";
    valorSNMP = valor;
    return CHECK_CRITICAL;
  }

  // The newest reading of each address (the readings come newest first).
  std::unordered_map<long, const tSiglevel*> porDireccion;
  porDireccion.reserve(lecturas->size());
  // emplace keeps the first entry for each address, so with the readings newest first every
  // address maps to its newest reading and later duplicates are ignored.
  for (const tSiglevel* l : *lecturas) porDireccion.emplace(numeroCelda(l->dirTralun, "siglevel.dirTralun"), l);

  std::string a = n == 1 ? "Modulo" : "Modulo(s)";
  std::string b = "(" + std::to_string(n) + ") ";
  bool fuera = false;
  for (const tVariableModulo* f : *frecuencias) {
    const long dir = numeroCelda(f->dirTralun, "variableModulo.dirTralun");
    auto it = porDireccion.find(dir);
    // A module with no reading among the n newest counts as out of limits but adds nothing to
    // either text.
    if (it == porDireccion.end()) {
      fuera = true;
      continue;
    }
    const tSiglevel& l = *it->second;
    // The integer division happens before the float conversion: a nivelLoop of 4567 gives 45, not
    // 45.67.
    const float nivel = float(numeroCelda(l.nivelLoop, "siglevel.nivelLoop") / 100);
    const bool digital = numeroCelda(l.digital, "siglevel.digital") == 1;
    const float minimo = digital ? minNivelDig : minNivelAna;
    const float maximo = digital ? maxNivelDig : maxNivelAna;
    if (minimo > nivel || maximo < nivel) {
      a += " " + std::to_string(dir) + "(freq:" + textoCelda(f->valor) + "):" + numeroReal(nivel) + "dBuV";
      b += std::to_string(dir) + " ";
      fuera = true;
    }
  }
  tVariableModulo::liberaVector(frecuencias);
  tSiglevel::liberaVector(lecturas);
  valorSNMP = b;
  valor = fuera ? a : "OK";
  return fuera ? CHECK_CRITICAL : CHECK_OK;
}

int tcheckertemperatura::procesaParametro(const char* nombre, const char* v) {
  if (std::strcmp(nombre, "vigil_mintemp") == 0) {
    const float t = real(v);
    // A new minimum above the current maximum becomes the maximum, and the old maximum becomes the
    // minimum: with a window of 0..40, a mintemp of 50 gives 40..50.
    if (t > maxTemp) {
      minTemp = maxTemp;
      maxTemp = t;
    } else {
      minTemp = t;
    }
  } else if (std::strcmp(nombre, "vigil_maxtemp") == 0) {
    const float t = real(v);
    if (minTemp > t) {
      maxTemp = minTemp;
      minTemp = t;
    } else {
      maxTemp = t;
    }
  } else {
    return 0;
  }
  // The warning band is a tenth of the window's width: a window of 0..40 gives 4.
  margen = (maxTemp - minTemp) / 10;
  return 1;
}

int tcheckertemperatura::doCheck() {
  // A failed read answers as no reading: unknown, "NA".
  bool leido = false;
  auto* lecturas = tSiglevel::lecturasMasNuevas(dbStatus_, 2, leido);
  if (lecturas->empty()) {
    tSiglevel::liberaVector(lecturas);
    logCheck(LOG_ERR, "Can not find temperature data");
    valor = "NA";
    return CHECK_UNKNOWN;
  }
  // Temperature cells count half degrees, so 51 reads as 25.5; the clamp keeps the float
  // conversion defined.
  const float t = float(std::clamp(realCelda(lecturas->front()->temperatura) * 0.5, -double(FLT_MAX), double(FLT_MAX)));
  tSiglevel::liberaVector(lecturas);
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.02f", double(t));
  valor = texto;
  valorSNMP = valor;
  if (minTemp > t) {
    logCheck(LOG_NOTICE, "Low Temperature " + numeroReal(t));
    return CHECK_CRITICAL;
  }
  if (maxTemp < t) {
    logCheck(LOG_NOTICE, "High Temperature " + numeroReal(t));
    return CHECK_CRITICAL;
  }
  // The critical tests come first, so the band only applies inside the window: with 0..40 and
  // margen 4, 3.5 warns and -1 is critical.
  if (minTemp + margen > t) {
    logCheck(LOG_NOTICE, "Close to minimun temperature  " + numeroReal(t));
    return CHECK_WARNING;
  }
  if (maxTemp - margen < t) {
    logCheck(LOG_NOTICE, "Close to maximun temperature " + numeroReal(t));
    return CHECK_WARNING;
  }
  return CHECK_OK;
}

}  // namespace norva
