/*
 * Drives the RF detector over its serial line through libtralun. init opens and sets up the port,
 * then identifies the detector. Every later request goes through intercambio, which builds a
 * broadcast frame, waits for the answer and copies its data bytes out for the detector_mensajes
 * decoders. The variant chosen at construction sets how many identification attempts init makes,
 * whether an answer of another frame type fails, and how error lines are written. The
 * identification results stay in the object for the accessors.
 */
#include "sigwatch/detector_rf.h"

#include <cstdio>
#include <cstring>

#include "sys/log.h"
#include "sys/paths.h"
#include "sys/serial.h"

namespace norva {

namespace {
constexpr int kTimeoutMs = 2000;
constexpr int kIntentosIntercambio = 3;
// Left in firmware and model when identification never succeeds; the configuration code treats a
// model text "ERR" as a failed identification.
constexpr const char* kErr = "ERR";
}  // namespace

constexpr tDetectorRF::tVariante tDetectorRF::kSigwatch;
constexpr tDetectorRF::tVariante tDetectorRF::kHerramienta;

// Named lines carry the operation as well as the text; bare lines carry only the text.
void tDetectorRF::fallo(const char* operacion, const char* texto) const {
  if (variante_.lineasConOperacion)
    sys::log(LOG_ERR, operacion, texto);
  else
    sys::logLine(LOG_ERR, texto);
}

bool tDetectorRF::init(const std::string& ruta) {
  ruta_ = ruta;
  sys::SerialSettings ajustes;
  ajustes.baud = 9600;
  const int fd = sys::openSerial(ruta, ajustes);
  // perror prints the device path as sys::path maps it; only the tool variant also writes a debug
  // line.
  if (fd < 0) {
    const std::string dispositivo = sys::path(ruta);
    std::perror(dispositivo.c_str());
    if (!variante_.lineasConOperacion) sys::logLine(LOG_DEBUG, "Error abriendo puerto: " + dispositivo);
    return false;
  }
  // The port record gets the open descriptor before AbrirPuerto_tralun sets it up at the same 9600
  // baud.
  puerto_.fd = fd;
  puerto_.usaHardPin = 0;
  AbrirPuerto_tralun(&puerto_, 9600);
  if (!variante_.lineasConOperacion) sys::logLine(LOG_DEBUG, "FIN abierto_tralun");
  initStats_tralun(0, 1);
  if (!variante_.lineasConOperacion) sys::logLine(LOG_DEBUG, "FIN INIT RFdetector");
  // Each attempt starts with empty texts, and the first successful identification ends init.
  for (int i = 0; i < variante_.intentosIdentificacion; ++i) {
    firmware_.clear();
    modelo_.clear();
    if (leeIdentificacion()) return true;
  }
  if (variante_.lineasConOperacion)
    sys::log(LOG_ERR, "init", "Error reading identification");
  else
    sys::logLine(LOG_ERR, "Error reading identification");
  // Once every attempt has failed, both texts become "ERR" and idModelo_ is left as it was. init
  // still returns true because the line itself is open.
  firmware_ = kErr;
  modelo_ = kErr;
  return true;
}

bool tDetectorRF::intercambio(uint8_t tipo, const std::vector<uint8_t>& peticion, bool comparaTipo,
                              std::vector<uint8_t>& datos) {
  mensaje tx;
  mensaje rx;
  std::memset(&tx, 0, sizeof tx);
  // Cleared before every exchange: nothing of an earlier answer can be read.
  std::memset(&rx, 0, sizeof rx);
  // Three 0xFF address bytes form the broadcast address.
  tx[IND_DIRECCION_MENSAJE] = 0xFF;
  tx[IND_DIRECCION_MENSAJE + 1] = 0xFF;
  tx[IND_DIRECCION_MENSAJE + 2] = 0xFF;
  // The length byte holds the request size; the longest request built here is the 13-byte output
  // setting.
  tx[IND_LONGITUD_MENSAJE] = uint8_t(peticion.size());
  for (size_t i = 0; i < peticion.size(); ++i) tx[IND_DATOS_MENSAJE + i] = peticion[i];
  tx[IND_TIPO_MENSAJE] = tipo;
  tx[IND_SECUENCIA_MENSAJE] = 0;
  // Any result other than RES_OK_TRALUN fails the exchange and leaves `datos` unchanged.
  if (TxRx_mensaje_tralun(&puerto_, &tx, &rx, kTimeoutMs, kIntentosIntercambio, 1, 0, nullptr) != RES_OK_TRALUN)
    return false;
  // The tool variant passes false here and accepts an answer of any type.
  if (comparaTipo && rx[IND_TIPO_MENSAJE] != tipo) return false;
  // The answer's own length byte sets how many data bytes are copied; the decoders then check that
  // count against what they read.
  const size_t n = rx[IND_LONGITUD_MENSAJE];
  datos.assign(rx.bytes + IND_DATOS_MENSAJE, rx.bytes + IND_DATOS_MENSAJE + n);
  return true;
}

bool tDetectorRF::leeIdentificacion() {
  std::vector<uint8_t> datos;
  detector::tIdentificacionDetector id;
  if (!intercambio(detector::kTipoIdentificacion, {}, variante_.compruebaTipo, datos) ||
      !detector::decodificaIdentificacion(datos.data(), datos.size(), id)) {
    fallo("leeIdentificacion", "Error sending identification request command");
    return false;
  }
  // An id above 2 is still kept; only the controller variant logs it.
  idModelo_ = id.idModelo;
  if (idModelo_ > 2 && variante_.lineasConOperacion)
    sys::log(LOG_ERR, "leeIdentificacion", "Invalid model id: " + std::to_string(idModelo_));
  firmware_ = id.firmware;
  modelo_ = id.modelo;
  if (variante_.lineasConOperacion)
    SYS_LOG(LOG_INFO, "RFD firmware: " << firmware_ << " modelo: " << modelo_);
  return true;
}

bool tDetectorRF::leeParametros() {
  std::vector<uint8_t> datos;
  // Only checks that an answer came; its data are discarded.
  if (!intercambio(detector::kTipoParametros, {}, variante_.compruebaTipo, datos)) {
    fallo("leeParametros", "Error sending identification request command");
    return false;
  }
  return true;
}

bool tDetectorRF::leeEstado(detector::tEstadoDetector& e) {
  std::vector<uint8_t> datos;
  // Decoded into a local, so `e` changes only on a complete answer.
  detector::tEstadoDetector leido;
  if (!intercambio(detector::kTipoEstado, {}, variante_.compruebaTipo, datos) ||
      !detector::decodificaEstado(datos.data(), datos.size(), leido)) {
    fallo("leeEstado", "Error sending status request command");
    return false;
  }
  e = leido;
  return true;
}

bool tDetectorRF::leeEstado(int& estado, int& alarmas, unsigned& tensionLoop, unsigned& tensionRF,
                            unsigned& nivelLoop, unsigned& nivelRF, unsigned& temperatura, uint8_t& valido) {
  detector::tEstadoDetector e;
  if (!leeEstado(e)) return false;
  estado = e.estado;
  alarmas = e.alarmas;
  tensionLoop = e.tensionLoop;
  tensionRF = e.tensionRF;
  nivelLoop = e.nivelLoop;
  nivelRF = e.nivelRF;
  temperatura = e.temperatura;
  valido = e.valido ? 1 : 0;
  return true;
}

bool tDetectorRF::leeNiveles(int& estado, int& alarmas, float& tensionLoop, float& tensionRF, float& nivelLoop,
                             float& nivelRF, float& temperatura, uint8_t& valido) {
  detector::tEstadoDetector e;
  if (!leeEstado(e)) return false;
  // Same read as leeEstado, with the values scaled by convierteNiveles; estado and alarmas stay
  // raw.
  const detector::tNivelesDetector n = detector::convierteNiveles(e);
  estado = e.estado;
  alarmas = e.alarmas;
  tensionLoop = n.tensionLoop;
  tensionRF = n.tensionRF;
  nivelLoop = n.nivelLoop;
  nivelRF = n.nivelRF;
  temperatura = n.temperatura;
  valido = e.valido ? 1 : 0;
  return true;
}

bool tDetectorRF::setParametrosEntrada(int frecuencia, int tipoCanal, int entrada) {
  std::vector<uint8_t> datos;
  if (!intercambio(detector::kTipoConfiguracion, detector::datosEntrada(frecuencia, tipoCanal, entrada),
                   variante_.compruebaTipo, datos)) {
    fallo("setParametrosEntrada", "Error sending parameters configuration command");
    return false;
  }
  return true;
}

bool tDetectorRF::setParametrosSalida(const detector::tParametrosSalida& p) {
  std::vector<uint8_t> peticion;
  if (!detector::datosSalida(p, peticion)) {
    // Logged with the operation name in both variants, unlike the lines written by fallo.
    sys::log(LOG_ERR, "setParametrosSalida",
             "Salida modulada fuera de la tabla de niveles (0..30): " + std::to_string(p.salModulada));
    return false;
  }
  std::vector<uint8_t> datos;
  if (!intercambio(detector::kTipoConfiguracion, peticion, variante_.compruebaTipo, datos)) {
    fallo("setParametrosSalida", "Error sending parameters configuration command");
    return false;
  }
  return true;
}

bool tDetectorRF::setModelo(int modelo) {
  std::vector<uint8_t> datos;
  // Any good answer will do: the tool does not compare its type.
  if (!intercambio(detector::kTipoConfiguracion, detector::datosModelo(modelo), false, datos)) {
    fallo("setModelo", "Error sending model configuration command");
    return false;
  }
  return true;
}

}  // namespace norva
