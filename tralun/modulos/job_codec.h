// JOB modules (type code 37): answer decoding, free of any device. The model
// is read-only: nothing is ever sent back to the module.
#pragma once
#include <cstdint>
#include <string>

#include "tralun/modulos/trama_modelo.h"

namespace norva_modules {
namespace job {

constexpr int kTipoModulo = 37;
// Command code of the soft reset.
constexpr int kCodigoResetSoft = 9;

// Model name of a model index (indexes above 1 name index 0).
const char* nombreModelo(uint32_t indiceModelo);

struct Identificacion {
  uint32_t tipoModulo = 255;
  uint32_t indiceModelo = 65535;  // 0..1
  uint32_t firmware = 65535;
  bool flagA = false;
  std::string textoModelo;        // bytes 13.. up to the first zero, at most 8
  bool nombrePropio = false;      // byte 12 = 1: the module names itself
  // The model name to publish: the module's own text or the catalogue name.
  std::string nombre(const char* (*catalogo)(uint32_t)) const {
    return nombrePropio ? textoModelo : std::string(catalogo(indiceModelo));
  }
};
// Identification answer, shared by JOB and WUD: bytes 6, 7..8 (index above
// `maxIndice` is 0), 9..10, 11 = 1, 12 = 1 and the model text of 13..20.
Identificacion decodificaIdentificacion(const RespuestaTrama& r, uint32_t maxIndice = 1);

// Values of the status and configuration answers (same layout, bytes 6..12).
struct Valores {
  uint32_t canal = 21;   // 21..69
  uint8_t valorB = 0;    // 0..4
  uint8_t valorC = 0;    // 0..40, mode D 0
  uint8_t valorC2 = 0;   // 0..9, mode D 1
  uint8_t valorE = 60;   // 60..100
  uint8_t valorF = 0;    // only 0
  uint8_t modoD = 0;     // 0..1
};
// Takes the answer into `v`; of values C and C2 only the one of the answer's
// mode is replaced.
void decodificaValores(const RespuestaTrama& r, Valores& v);

struct Alarmas {
  uint8_t byte1 = 255;
  uint8_t byte2 = 255;
};
Alarmas decodificaAlarmas(const RespuestaTrama& r);

}  // namespace job
}  // namespace norva_modules
