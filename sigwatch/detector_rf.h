// The RF detector port: the detector on its own serial line
// ("/dev/rfdetector"), spoken to with the module-bus frame at the broadcast
// address through libtralun.
//
// Every exchange: 2000 ms per byte, 3 tries, address assignments skipped,
// failures counted, normal mode. The answer record is cleared before each
// exchange, and an answer counts only when its frame type is the request's
// (unless the detector was built for the unit model tool) and it carries
// every byte that is read from it.
//
// Calling order: construct, init() once, then any exchange as often as
// needed. The line stays open until the process ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libtralun/tralun.h"
#include "sigwatch/detector_mensajes.h"

namespace norva {

class tDetectorRF {
 public:
  // How the two programs that use the detector differ.
  struct tVariante {
    int intentosIdentificacion;  // identification attempts of init()
    bool compruebaTipo;          // an answer of another frame type fails
    bool lineasConOperacion;     // error lines carry the operation's name
  };
  // The RF level controller: 5 attempts, types compared, named lines.
  static constexpr tVariante kSigwatch{5, true, true};
  // The unit model tool: 1 attempt, any good answer, bare lines.
  static constexpr tVariante kHerramienta{1, false, false};

  explicit tDetectorRF(tVariante v = kSigwatch) : variante_(v) {}
  tDetectorRF(const tDetectorRF&) = delete;
  tDetectorRF& operator=(const tDetectorRF&) = delete;

  // Opens the fixed path `ruta` (mapped by sys::path), sets the line up at
  // 9600 baud and identifies the detector; false only when the device
  // cannot be opened. A detector that never answers leaves "ERR" in both
  // texts and model id 0.
  bool init(const std::string& ruta);

  bool leeIdentificacion();
  bool leeParametros();
  // The raw readings; `valido` 1 when the state is good and no alarm is set.
  // On failure the out-parameters are left untouched.
  bool leeEstado(int& estado, int& alarmas, unsigned& tensionLoop, unsigned& tensionRF, unsigned& nivelLoop,
                 unsigned& nivelRF, unsigned& temperatura, uint8_t& valido);
  bool leeEstado(detector::tEstadoDetector& e);
  // leeEstado with the readings in mV, dBuV and degrees Celsius.
  bool leeNiveles(int& estado, int& alarmas, float& tensionLoop, float& tensionRF, float& nivelLoop,
                  float& nivelRF, float& temperatura, uint8_t& valido);
  bool setParametrosEntrada(int frecuencia, int tipoCanal, int entrada);
  // False, with nothing sent, when the modulated-output setting lies
  // outside the level table (0..30).
  bool setParametrosSalida(const detector::tParametrosSalida& p);
  bool setModelo(int modelo);

  const std::string& ruta() const { return ruta_; }
  uint32_t idModelo() const { return idModelo_; }
  const std::string& firmware() const { return firmware_; }
  const std::string& modelo() const { return modelo_; }

 private:
  // One exchange; on success the answer's data are in `datos`.
  bool intercambio(uint8_t tipo, const std::vector<uint8_t>& peticion, bool comparaTipo,
                   std::vector<uint8_t>& datos);
  void fallo(const char* operacion, const char* texto) const;

  tVariante variante_;
  tPuertoTralun puerto_;
  std::string ruta_;
  uint32_t idModelo_ = 0;
  std::string firmware_;
  std::string modelo_;
};

}  // namespace norva
