/*
 * Turns a module's type code and model index into its model name and into the names of its set
 * alarm bits. tablaNombres picks the bit-name table by type, with type 21 split by model index
 * into two tables. decodificaAlarmasModulo walks the alarm word against that table, and for some
 * type 21 models adds the second word's names after ":". nombreModelo indexes a lazily built
 * catalogue of 32 type codes.
 */
#include "trapcast/decodifica.h"

#include <vector>

#include "trapcast/traps.h"

namespace norva {
namespace {

using tNombres = std::vector<const char*>;

// In these name tables, entry k names bit k of the alarm word, so a table's length is how many low
// bits are decoded.
const tNombres kReceptor = {"TUNER ", "FRONTEND ", "TRANSPORT ", "SMARTCARD ", "SOBREMODULATION ", "RF ", "HARDWARE "};
const tNombres kTipo8 = {"TSA6057 ", "TDA8444(V15) ", "TDA8444(V13) ", "EEPROM ", "I2C_INTERNAL_BUS ",
                         "I2C_STEREO_BUS ", "I2C_SUPERVISION_BUS ", "SA4700T "};
const tNombres kTransmoduladorNuevo = {"INPUT_DATA ",           "HARDWARE ", "MULTIPLEXING_QUEUE ",
                                       "ERROR_INSERTING_DATA ", "ERROR_CREATING_THE_NIT ", "TEMPERATURE ", "CAM "};
const tNombres kTransmoduladorAntiguo = {"QAM/QPSK/OFDM_FRONT_END ", "PLL_SL2101_CONV_1 ", "PLL_SL2101_CONV_2 ",
                                         "L64777 ", "TDA8444 ", "EEPROM ", "I2C_BUS_0 ", "I2C_BUS_1 "};
const tNombres kTipo29 = {"I2C_INPUT ", "I2C_OUTPUT ", "I2C_PLL1_INPUT ", "I2C_PLL2_INPUT ", "I2C_PLL1_OUTPUT ",
                          "I2C_PLL2_OUTPUT "};

struct tMascara {
  unsigned long mascara;
  const char* nombre;
};
// Second-word names are tested by mask, not by position; COMMON_INTERFACE is skipped for model
// indexes 4, 8 and 9.
const tMascara kSegundaPalabra[] = {
    {0x800000, "COMMON_INTERFACE "}, {0x8000, "INPUT_ERROR_RATE_TOO_HIGH "}, {0x800, "SDT "}, {0x400, "NIT "},
    {0x200, "PAT/PMT "},             {0x100, "CAT "},  {0x80, "TOT "},  {0x40, "NIT_FILE "},
    {0x20, "NIT_CONTROLLER_DESIGNATOR "}, {0x10, "INSERTION_INTERVAL "}, {0x2, "PROTOCOL_CONTROL "},
};

// A type with no case, or type 21 with a model index in neither list, gets no table.
// decodificaAlarmasModulo reports that as "errors not decoded".
const tNombres* tablaNombres(long tipo, long modelo) {
  switch (tipo) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 15: case 16: case 23: case 25: case 27: case 31:
      return &kReceptor;
    case 8:
      return &kTipo8;
    case 29:
      return &kTipo29;
    case 21:
      switch (modelo) {
        case 4: case 8: case 9: case 10: case 14: case 15: case 16: case 17:
          return &kTransmoduladorNuevo;
        case 0: case 1: case 2: case 3: case 5: case 6: case 7:
          return &kTransmoduladorAntiguo;
        default:
          return nullptr;
      }
    default:
      return nullptr;
  }
}

// The unit's module catalogue: model names by type code, then model index.
const std::vector<tNombres>& catalogo() {
  // Built once, on the first call; type codes with no entry stay empty lists, so nombreModelo
  // returns kNoDisponible for them.
  static const std::vector<tNombres> c = [] {
    std::vector<tNombres> t(32);
    t[2] = {"XOT"};
    t[3] = {"XEV"};
    t[4] = {"WYR"};
    t[5] = {"XEY"};
    t[6] = {"XEW"};
    t[7] = {"QAG"};
    t[15] = {"QAC"};
    t[16] = {"QAE"};
    t[21] = {"KEL", "ZUB", "QIN", "ZUB", "ZUB9", "KEL", "ZUB", "QIN", "QIN9", "ZOX9", "WOL", "KEL", "ZUB9",
             "QIN9", "ZOX9", "WOL", "ZUB9", "QIN9", "ZOX9", "WOL"};
    t[23] = {"KUZ"};
    t[24] = {"KAJ"};
    t[25] = {"KAB"};
    t[26] = {"KAF"};
    t[27] = {"XIR"};
    t[31] = {"KUV"};
    return t;
  }();
  return c;
}

}  // namespace

std::string decodificaAlarmasModulo(long tipo, long modelo, unsigned long alarma, unsigned long alarma2) {
  const tNombres* nombres = tablaNombres(tipo, modelo);
  if (nombres == nullptr) return "errors not decoded";
  std::string r;
  // Bits at or past the table's length are ignored. Example: tipo 8 with alarma 0x9 sets bits 0
  // and 3, giving "TSA6057 EEPROM ".
  for (size_t bit = 0; bit < nombres->size() && bit < 32; ++bit)
    if ((alarma >> bit) & 1u) r += (*nombres)[bit];
  if (tipo == 21 && modelo >= 0 && modelo <= 14) {
    const bool sinCI = modelo == 4 || modelo == 8 || modelo == 9;
    // For these models ":" is always appended, so the result is never "no errors", even when both
    // words are zero. Type 21 models 15 to 17 get no second word at all.
    if (sinCI || modelo >= 10) {
      r += ":";
      for (const tMascara& m : kSegundaPalabra) {
        if (sinCI && m.mascara == 0x800000) continue;
        if (alarma2 & m.mascara) r += m.nombre;
      }
    }
  }
  return r.empty() ? "no errors" : r;
}

std::string nombreModelo(long tipo, long modelo) {
  // Checked before indexing the 32-entry catalogue: a negative index, or one past either list,
  // gives kNoDisponible.
  if (tipo < 0 || tipo > 31 || modelo < 0) return kNoDisponible;
  const tNombres& lista = catalogo()[size_t(tipo)];
  if (size_t(modelo) >= lista.size()) return kNoDisponible;
  return lista[size_t(modelo)];
}

}  // namespace norva
