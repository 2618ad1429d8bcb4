#include "tralun/modulos/wud_tablas.h"

namespace norva_modules {
namespace wud {

const uint32_t kPasos[kNumPasos] = {2000, 1000, 500, 250, 125};

// Entries 0..42 fall in whole multiples of 256, entry 43 is 0 and entries
// 44..103 rise. The entries marked "known" are the module's documented codes;
// the ones in between are RECONSTRUCTED by even interpolation between the known
// neighbours (falling codes: high bytes from 0x9C at index 4 to 0x1F at index
// 41; rising codes: from 24 at index 53 to 222 at index 100), rounded. They
// keep the order that the lookups and the band search rely on but may differ
// from the codes a module expects at those levels.
const uint32_t kNiveles[kNumNiveles] = {
    // 0..4: known
    0xFF00, 0xA100, 0x9F00, 0x9E00, 0x9C00,
    // 5..40: reconstructed
    0x9900, 0x9500, 0x9200, 0x8E00, 0x8B00, 0x8800, 0x8400, 0x8100, 0x7E00, 0x7A00,
    0x7700, 0x7300, 0x7000, 0x6D00, 0x6900, 0x6600, 0x6300, 0x5F00, 0x5C00, 0x5800,
    0x5500, 0x5200, 0x4E00, 0x4B00, 0x4800, 0x4400, 0x4100, 0x3D00, 0x3A00, 0x3700,
    0x3300, 0x3000, 0x2D00, 0x2900, 0x2600, 0x2200,
    // 41..53: known
    0x1F00, 0x1B00, 0, 7, 8, 10, 12, 13, 15, 17, 19, 21, 24,
    // 54..99: reconstructed
    28, 32, 37, 41, 45, 49, 53, 58, 62, 66, 70, 75, 79, 83, 87, 91, 96, 100, 104, 108,
    112, 117, 121, 125, 129, 134, 138, 142, 146, 150, 155, 159, 163, 167, 171, 176,
    180, 184, 188, 193, 197, 201, 205, 209, 214, 218,
    // 100..103: known
    222, 224, 229, 255,
};

const uint8_t kAtenuaciones[kNumAtenuaciones] = {
    16,  30,  34,  38,  43,  48,  53,  58,  64,  70,  77,  84,  91,  98,  105, 112,
    119, 126, 133, 140, 146, 152, 158, 164, 170, 175, 181, 186, 192, 198, 255,
};

const int32_t kCorrecciones[kMaxK + 1] = {-500, -375, -250, -125, 0, 125, 250, 375, 500};

namespace {
const char* const kModelos[] = {"WUD-xxx", "WUD-510"};
}

uint32_t pasoDeCodigo(uint8_t codigo) {
  const uint8_t c = codigo & 0x1F;
  if (c < kPrimerCodigoPaso || c >= kPrimerCodigoPaso + kNumPasos) return 0;
  return kPasos[c - kPrimerCodigoPaso];
}

uint32_t indiceNivelDeCodigo(uint32_t codigo) {
  for (uint32_t i = 0; i < kNumNiveles; ++i)
    if (kNiveles[i] == codigo) return i;
  return kNumNiveles - 1;
}

uint32_t nivelDeIndice(uint32_t indice) { return indice < kNumNiveles ? kNiveles[indice] : kNiveles[0]; }

uint32_t indiceAtenuacionDeValor(uint32_t valor) {
  for (uint32_t i = 0; i < kNumAtenuaciones; ++i)
    if (kAtenuaciones[i] >= valor) return i;
  return kNumAtenuaciones - 1;
}

uint8_t atenuacionDeIndice(uint32_t indice) {
  return indice < kNumAtenuaciones ? kAtenuaciones[indice] : kAtenuaciones[0];
}

const char* nombreModelo(uint32_t indiceModelo) { return kModelos[indiceModelo > 1 ? 0 : indiceModelo]; }

CodigoNivel buscaBanda(const CodigoNivel& guardado, uint32_t valorL) {
  const CodigoNivel ninguno;  // high byte 0, low byte 255
  if (valorL == 0) return ninguno;

  uint32_t i;
  if (guardado.alto != 0) {
    for (i = 0; i < kIndiceNivelCero; ++i)
      if (((kNiveles[i] >> 8) & 0xFF) <= guardado.alto) break;
  } else {
    for (i = kIndiceNivelCero; i < kNumNiveles - 1; ++i)
      if ((kNiveles[i] & 0xFF) >= guardado.bajo) break;
  }

  uint32_t destino;
  if (valorL == 1 && i <= 97)
    destino = i + 6;
  else if (valorL == 2 && i <= 93)
    destino = i + 10;
  else if (valorL == 3 && i <= 87)
    destino = i + 13;
  else
    return ninguno;
  CodigoNivel nuevo;
  nuevo.alto = (kNiveles[destino] >> 8) & 0xFF;
  nuevo.bajo = kNiveles[destino] & 0xFF;
  return nuevo;
}

}  // namespace wud
}  // namespace norva_modules
