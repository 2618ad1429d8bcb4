/*
 * Each field mark is turned into a pointer to either a 32-bit or a byte member of Configuracion,
 * so that reading and storing a field by its mark share one switch, and a model table can be
 * copied under another code with every variable number moved. Frequency C alone is scaled between
 * the configuration and its variable: divided by 10 when published, multiplied by 10 when taken.
 */
#include "tralun/modelos/rvz620/tabla_modelo.h"

#include <cerrno>
#include <cstdint>

#include "sys/integer.h"

namespace norva_modules {
namespace rvz620 {

namespace {

// Where each field lives: a 32-bit member or a byte member.
struct Acceso {
  // At most one of the two pointers is set; both are null for marks that name no field.
  uint32_t Configuracion::*palabra;
  uint8_t Configuracion::*byte;
};

// Any mark outside the switch gives two null pointers, so valorCampo reads it as 0 and fijaCampo
// leaves the configuration untouched.
Acceso acceso(Marca campo) {
  switch (campo) {
    case mFrecuenciaA: return {&Configuracion::frecuenciaA, nullptr};
    case mSymbolRateA: return {&Configuracion::symbolRateA, nullptr};
    case mFrecuenciaB: return {&Configuracion::frecuenciaB, nullptr};
    case mSelectorB1: return {nullptr, &Configuracion::selectorB1};
    case mFlagB2: return {nullptr, &Configuracion::flagB2};
    case mFrecuenciaC: return {&Configuracion::frecuenciaC, nullptr};
    case mSymbolRateC: return {&Configuracion::symbolRateC, nullptr};
    case mModulacionC: return {nullptr, &Configuracion::modulacionC};
    case mD: return {&Configuracion::D, nullptr};
    case mModoE: return {&Configuracion::modoE, nullptr};
    case mE1: return {&Configuracion::E1, nullptr};
    case mE2: return {&Configuracion::E2, nullptr};
    case mF: return {&Configuracion::F, nullptr};
    case mG: return {&Configuracion::G, nullptr};
    case mH: return {&Configuracion::H, nullptr};
    case mFrecuenciaI: return {&Configuracion::frecuenciaI, nullptr};
    case mNivelJ: return {&Configuracion::nivelJ, nullptr};
    case mK: return {&Configuracion::K, nullptr};
    case mL: return {&Configuracion::L, nullptr};
    case mM: return {&Configuracion::M, nullptr};
    case mN: return {&Configuracion::N, nullptr};
    case mO: return {&Configuracion::O, nullptr};
    case mP: return {&Configuracion::P, nullptr};
    case mQ: return {&Configuracion::Q, nullptr};
    case mR: return {&Configuracion::R, nullptr};
    case mS: return {&Configuracion::S, nullptr};
    case mT: return {&Configuracion::T, nullptr};
    case mU: return {&Configuracion::U, nullptr};
    case mV: return {&Configuracion::V, nullptr};
    case mW: return {&Configuracion::W, nullptr};
    case mX: return {nullptr, &Configuracion::X};
    case mY: return {&Configuracion::Y, nullptr};
    case mZ: return {&Configuracion::Z, nullptr};
    case mAA: return {&Configuracion::AA, nullptr};
    default: return {nullptr, nullptr};  // an order flag: no field
  }
}

// The sum is taken in int and converted back, so a negative delta moves down: n = 120 with delta =
// -100 gives 20.
unsigned mueve(unsigned n, int delta) { return unsigned(int(n) + delta); }

}  // namespace

// The field marks and aliases are kept; both prefixes become `codigo`, every number
// (identification, alarms, status, fixed and conditional rows) is moved, and the order bits are
// replaced, not merged.
TablaModelo desplazada(const TablaModelo& t, const std::string& codigo, int delta, unsigned ordenes) {
  TablaModelo r = t;
  r.codigo = codigo;
  r.codigoCondicional = codigo;
  for (unsigned& n : r.identificacion) n = mueve(n, delta);
  for (FilaBit& b : r.alarmas) b.numero = mueve(b.numero, delta);
  for (unsigned& n : r.estado) n = mueve(n, delta);
  for (FilaCampo& f : r.configuracion) f.numero = mueve(f.numero, delta);
  for (unsigned* n : {&r.T, &r.Q, &r.R, &r.S}) *n = mueve(*n, delta);
  r.ordenes = ordenes;
  return r;
}

uint32_t valorCampo(const Configuracion& c, Marca campo) {
  const Acceso a = acceso(campo);
  if (a.palabra != nullptr) return c.*a.palabra;
  if (a.byte != nullptr) return c.*a.byte;
  return 0;
}

void fijaCampo(Configuracion& c, Marca campo, uint32_t valor) {
  const Acceso a = acceso(campo);
  if (a.palabra != nullptr) c.*a.palabra = valor;
  if (a.byte != nullptr) c.*a.byte = uint8_t(valor);
}

uint32_t valorPublicado(const Configuracion& c, Marca campo) {
  const uint32_t v = valorCampo(c, campo);
  // Integer division drops the last digit: a stored 123456 publishes 12345, and taking 12345 back
  // stores 123450.
  return campo == mFrecuenciaC ? v / 10 : v;
}

uint32_t valorTomado(Marca campo, const std::string& texto) {
  // Unsigned arithmetic throughout: a huge number saturates in the reading
  // and wraps, never overflows, when multiplied.
  const uint64_t n = uint64_t(sys::clampLeadingInteger(texto, INT64_MIN, INT64_MAX));
  // For frequency C, the text "1234" stores 12340; for any other field it stores 1234.
  return uint32_t(campo == mFrecuenciaC ? n * 10u : n);
}

}  // namespace rvz620
}  // namespace norva_modules
