// Variable tables of the Rvz620 models, as data: which field each variable
// id names, its alias, which bits of the status and alarm bytes a model
// publishes, and which orders its modified-variable hook takes. The helpers
// here are pure: they convert between the configuration fields and the
// variables' numbers without a module or a device.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tralun/modelos/rvz620/rvz620_codec.h"

namespace norva_modules {
namespace rvz620 {

// One configuration variable: its number, the field it names and its alias
// (null: none).
struct FilaCampo {
  unsigned numero;
  Marca campo;
  const char* alias;
};

// One published bit of the alarm byte.
struct FilaBit {
  unsigned numero;
  uint8_t bit;
};

// Orders that a model's modified-variable hook takes besides its fields.
enum Orden : unsigned {
  kAccCond = 1u << 0,     // "ACC_COND", the plain CI answer
  kAccCondXml = 1u << 1,  // "ACC_COND_XML", the CI answer of the XML screens
  kOrdenesPPV = 1u << 2,  // "PID_PPV_D+" and "OPERADOR_PPV_D+"
};

struct TablaModelo {
  std::string codigo;             // variable prefix ("KAB")
  std::string codigoCondicional;  // prefix of the T, Q, R and S ids
  // Model name, firmware version, second version, serial, third version,
  // identification level.
  std::array<unsigned, 6> identificacion;
  std::vector<FilaBit> alarmas;  // in publishing order
  // Status byte bits 0 to 5 (bit 0 is "sync"), then the three status bytes.
  std::array<unsigned, 7> estado;
  std::vector<FilaCampo> configuracion;  // fixed rows, in publishing order
  unsigned T, Q, R, S;                   // conditional rows
  unsigned ordenes;                      // Orden bits

  std::string id(unsigned numero) const { return codigo + "_" + std::to_string(numero); }
  std::string idCondicional(unsigned numero) const { return codigoCondicional + "_" + std::to_string(numero); }
};

// The same table under another code with every number moved by `delta` and
// the orders given.
TablaModelo desplazada(const TablaModelo& t, const std::string& codigo, int delta, unsigned ordenes);

// A field's value as the configuration holds it (byte fields widened).
uint32_t valorCampo(const Configuracion& c, Marca campo);
// Stores `valor` in the field (byte fields keep the low 8 bits).
void fijaCampo(Configuracion& c, Marca campo, uint32_t valor);
// The value a variable publishes: frequency C in 10 kHz units, every other
// field unchanged.
uint32_t valorPublicado(const Configuracion& c, Marca campo);
// The number a modified variable's text gives for the field: base 10, leading
// blanks and a sign taken, the digits up to the first other character, no
// digits 0; the same on every platform (64-bit reading, then the low 32 bits,
// so "-1" is 4294967295). Frequency C takes ten times the number.
uint32_t valorTomado(Marca campo, const std::string& texto);

}  // namespace rvz620
}  // namespace norva_modules
