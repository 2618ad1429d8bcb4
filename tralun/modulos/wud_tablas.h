// Constant tables of the WUD frequency converters (type code 29): synthesiser
// steps, output levels, attenuations and the corrections of the input
// synthesiser, with their lookups.
#pragma once
#include <cstddef>
#include <cstdint>

namespace norva_modules {
namespace wud {

constexpr int kTipoModulo = 29;
// Command code of the soft reset.
constexpr int kCodigoResetSoft = 17;

// Synthesiser steps in kHz by step code 10..14.
constexpr size_t kNumPasos = 5;
constexpr uint8_t kPrimerCodigoPaso = 10;
extern const uint32_t kPasos[kNumPasos];

// Module level code (16 bits) by level index 0..103.
constexpr size_t kNumNiveles = 104;
constexpr size_t kIndiceNivelCero = 43;
extern const uint32_t kNiveles[kNumNiveles];

// Attenuation byte by attenuation index 0..30.
constexpr size_t kNumAtenuaciones = 31;
extern const uint8_t kAtenuaciones[kNumAtenuaciones];

// Correction of the input synthesiser in kHz by value K 0..8: 125 * (K - 4).
constexpr uint32_t kMaxK = 8;
extern const int32_t kCorrecciones[kMaxK + 1];

// The step of a step code, or 0 when the code (taken & 0x1F) is not 10..14.
uint32_t pasoDeCodigo(uint8_t codigo);

// First index whose level code equals `codigo`; 103 when none does.
uint32_t indiceNivelDeCodigo(uint32_t codigo);
// Level code of an index; an index outside 0..103 reads entry 0.
uint32_t nivelDeIndice(uint32_t indice);

// First index whose attenuation is at least `valor`; 30 when none is.
uint32_t indiceAtenuacionDeValor(uint32_t valor);
// Attenuation of an index; an index outside 0..30 reads entry 0.
uint8_t atenuacionDeIndice(uint32_t indice);

// Model name of a model index (indexes above 1 name index 0).
const char* nombreModelo(uint32_t indiceModelo);

// Level code kept between sends of command 19, as its high and low byte.
struct CodigoNivel {
  uint32_t alto = 0;
  uint32_t bajo = 255;
};

// Band search before command 19: the level code that the command carries for
// value L, found from the code kept from the previous command 19.
CodigoNivel buscaBanda(const CodigoNivel& guardado, uint32_t valorL);

}  // namespace wud
}  // namespace norva_modules
