// Messages of the RF detector, free of any device: the data of each request
// and the decoding of the answers, with the unit conversions of the readings.
//
// The detector speaks the module-bus frame at the broadcast address; the bus
// library adds start byte, header and checksum. Multi-byte values are
// big-endian. An answer is decoded only when it carries every byte its
// fields need: a shorter one is refused, so stale bytes never become
// readings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norva {
namespace detector {

// Frame types of the detector messages.
enum : uint8_t {
  kTipoEstado = 0,
  kTipoParametros = 1,
  kTipoConfiguracion = 3,
  kTipoIdentificacion = 4,
};
// Sub-commands of the configuration messages (data byte 0).
enum : uint8_t { kSubEntrada = 1, kSubSalida = 2, kSubModelo = 4 };

// Data bytes a status answer and an identification answer must carry.
constexpr size_t kLongitudEstado = 12;
constexpr size_t kLongitudIdentificacion = 14;

// Output level codes of the modulated-output setting 0..30.
constexpr int kIndicesNivelSalida = 31;
extern const uint8_t kNivelSalida[kIndicesNivelSalida];

// The seven output settings, as the configuration holds them.
struct tParametrosSalida {
  int frecuencia = 0;
  int salModulada = 0;
  int relPortadoras = 0;
  int profModulacion = 0;
  int normaVideo = 0;
  int volumen = 0;
  bool mute = false;
};

// Request data (after the frame type).
std::vector<uint8_t> datosEntrada(int frecuencia, int tipoCanal, int entrada);
// False (nothing built) when the modulated-output setting lies outside the
// level table.
bool datosSalida(const tParametrosSalida& p, std::vector<uint8_t>& datos);
std::vector<uint8_t> datosModelo(int modelo);
// (frequency + 122000) / 25, unsigned, remainder dropped.
uint16_t divisorSalida(int frecuencia);

// A status answer: raw values.
struct tEstadoDetector {
  int estado = 255;
  int alarmas = 255;
  unsigned tensionLoop = 0;
  unsigned tensionRF = 0;
  unsigned nivelLoop = 0;
  unsigned nivelRF = 0;
  unsigned temperatura = 0;
  bool valido = false;  // good state (0x4F or 0x03) and no alarm
};
// False when fewer than 12 data bytes came.
bool decodificaEstado(const uint8_t* datos, size_t n, tEstadoDetector& e);

// The readings in their units: millivolts, dBuV, degrees Celsius.
struct tNivelesDetector {
  float tensionLoop = 0, tensionRF = 0, nivelLoop = 0, nivelRF = 0, temperatura = 0;
};
tNivelesDetector convierteNiveles(const tEstadoDetector& e);

// An identification answer.
struct tIdentificacionDetector {
  uint32_t idModelo = 0;
  std::string firmware;  // "HH.LL"
  std::string modelo;    // the eight characters as they came (NULs cut)
};
// False when fewer than 14 data bytes came.
bool decodificaIdentificacion(const uint8_t* datos, size_t n, tIdentificacionDetector& id);

}  // namespace detector
}  // namespace norva
