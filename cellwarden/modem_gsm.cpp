// The modem's line and its AT dialogue: open, string waits, commands, PIN,
// manufacturer, signal, registration and the cycle's check.
#include "cellwarden/modem_gsm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "cellwarden/respuestas.h"
#include "db/tConfiguracion.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/serial.h"

namespace norva {

namespace {

constexpr const char* kResetMensaje = "Maximun number of errors sending message to the modem. Resetting..";
constexpr const char* kResetFabricante =
    "Maximun number of errors sending manufacturer message to the modem. Resetting..";
// Caps the rounds in consulta. With a reset after every second failed round, ten failures in a row
// reset the modem five times.
constexpr int kTriesConsulta = 10;

}  // namespace

tModemGsm::tModemGsm() = default;

// Keeps the pins, the line name and the configuration database for later calls and marks
// registration as "E" until the first check. It then either resets the modem or just opens the
// line.
bool tModemGsm::abreModem(tArm9Hard* pines, const std::string& dispositivoFijo, sqlite* configuracion,
                          bool resetPrimero) {
  dbConfig = configuracion;
  hard = pines;
  dispositivo = dispositivoFijo;
  estadoRegistro = "E";
  return resetPrimero ? resetHard() : openPuerto();
}

bool tModemGsm::openPuerto() {
  // Any previous descriptor is closed first, so the line can be reopened without leaking the old
  // one.
  if (fd >= 0) ::close(fd);
  sys::SerialSettings s;
  s.baud = 9600;
  s.ignoreModemLines = true;
  s.nonBlocking = true;
  s.ignoreErrors = true;
  s.exclusive = true;  // one program at a time on the modem
  fd = sys::openSerial(dispositivo, s);
  if (fd < 0) {
    SYS_LOG(LOG_CRIT, "Error opening port: " << dispositivo << ": " << std::strerror(errno));
    return false;
  }
  ::tcflush(fd, TCIFLUSH);
  // A message entry left open (by a process killed in the middle of a send)
  // is cancelled, so that no command of ours becomes part of its text.
  escribe("\x1b");
  return true;
}

// Loops until every byte is written. A partial write advances the offset, a full queue sleeps 10
// ms and an interrupted call retries. Any other error, or a write of zero bytes, returns false,
// possibly after part of the bytes went out.
bool tModemGsm::escribe(const std::string& bytes) {
  size_t hecho = 0;
  while (hecho < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n > 0) {
      hecho += size_t(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The line's output queue is full: let it drain.
      sys::lineSleepMicros(10000);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool tModemGsm::esperaString(const std::string& esperado, int timeout, std::string& buffer, size_t tam) {
  // Whole seconds of the monotonic clock: setting the system clock back
  // would otherwise stretch the wait by the step, and with it the cycle's
  // call wait that every pending order and unwritten outcome waits behind.
  const auto ahora = [] { return time_t(sys::monotonicSeconds()); };
  // The deadline has 3 s of slack, so a timeout of 20 allows up to 23 s.
  const time_t limite = ahora() + timeout + 3;
  buffer.clear();
  tColectorRespuesta colector(tam);
  time_t restante = limite - ahora();
  // A timeout of -3 or less returns false at once without reading.
  if (restante <= 0) return false;
  for (;;) {
    // Each wait looks at the line afresh.
    const short eventos = sys::waitInput(fd, uint64_t(restante) * 1000000u);
    restante = std::max<time_t>(0, limite - ahora());
    // On a line error it sleeps out the remaining time before failing, so the callers' retry loops
    // do not spin on a broken descriptor.
    if (eventos & (POLLERR | POLLNVAL)) {
      SYS_LOG(LOG_ERR, "error modem string waiting: " << std::strerror(errno ? errno : EBADF));
      sys::sleepSeconds(unsigned(restante));
      return false;
    }
    if (eventos == 0) {
      if (restante > 0) continue;
      return false;
    }
    if (ahora() < limite) {
      // Runs up to three bursts of single-byte reads. Each burst stops at a complete line ending
      // in CR, at a full collector, or at a read that returns no byte, which first sleeps one
      // second.
      for (int pasada = 0; pasada < 3; ++pasada) {
        bool completa = false;
        while (!completa && !colector.lleno()) {
          char c;
          const ssize_t n = ::read(fd, &c, 1);
          if (n != 1) {
            sys::lineSleepMicros(1000000);
            break;
          }
          colector.anyade(c);
          completa = colector.lineaCompleta() && c == '\r';
        }
        if (completa || colector.lleno() || ahora() >= limite) break;
      }
    }
    buffer = colector.texto();
    restante = std::max<time_t>(0, limite - ahora());
    // The leading CR lets an expected text that begins with CR also match at the very start of the
    // reply.
    if (!buffer.empty() && contieneSinMayusculas("\r" + buffer, esperado)) return true;
    // A full buffer takes nothing more: waiting on would only spin.
    if (colector.lleno() || restante <= 0) return false;
  }
}

// Sends the command, with CRLF when crlf is set, then collects the reply over esperas rounds of 3
// s plus slack. With esperas at 0 it only writes and reports success, which sendPin uses to send
// the PIN command in pieces.
bool tModemGsm::enviaComandoAT(const std::string& comando, std::string& respuesta, size_t tam, int esperas,
                               bool crlf, bool vigilaRing, const char* esperado) {
  escribe(crlf ? comando + "\r\n" : comando);
  respuesta.clear();
  if (esperas <= 0) return true;
  // A confirmation waited for as a line of its own is refused as a line too.
  const bool porLineas = std::strchr(esperado, '\r') != nullptr;
  bool contestado = false;
  for (int ronda = 0; ronda < esperas && !contestado; ++ronda) {
    // The room left for this round, for example 5 bytes when tam is 255 and 250 are already held.
    const size_t libre = tam > respuesta.size() ? tam - respuesta.size() : 0;
    std::string parte;
    bool llego = esperaString(esperado, 3, parte, libre);
    if (comando == "AT+CPIN?" && fabricante == 2) llego = esperaString(esperado, 3, parte, libre);
    respuesta += parte;
    // Keeps at most tam-1 characters, so a tam of 255 caps the reply at 254.
    if (tam > 0 && respuesta.size() > tam - 1) respuesta.resize(tam - 1);
    // A confirmation and an error both count as answered. Only silence or unrelated text counts
    // against erroresComando.
    if (llego || contieneSinMayusculas("\r" + respuesta, esperado)) {
      contestado = true;
    } else if (porLineas ? lineaDeError(respuesta) : contieneSinMayusculas(respuesta, "ERROR")) {
      contestado = true;
    } else if (vigilaRing && contieneSinMayusculas(respuesta, "RING")) {
      esperaLlamada(10);
    }
  }
  // erroresComando counts consecutive unanswered commands, and doCheck resets the modem once it
  // exceeds 3.
  if (contestado) {
    erroresComando = 0;
    return true;
  }
  ++erroresComando;
  return false;
}

// Retries a query until it is answered, resetting the modem after every two consecutive failures.
// With paraSinPin it stops as soon as pinOk is false. Returns the last reply, which may be empty.
std::string tModemGsm::consulta(const char* comando, const char* funcion, const char* mensajeReset,
                                bool paraSinPin) {
  std::string respuesta;
  int seguidos = 0;
  for (int i = 0; i < kTriesConsulta; ++i) {
    if (paraSinPin && !pinOk) break;
    if (enviaComandoAT(comando, respuesta, kTamRespuesta, 3, true, true)) break;
    if (++seguidos == 2) {
      sys::log(LOG_ERR, funcion, mensajeReset);
      resetHard();
      seguidos = 0;
    }
  }
  return respuesta;
}

void tModemGsm::obtenManufacturer() {
  const std::string respuesta = consulta("AT+CGMI", "obtenManufacturer", kResetFabricante);
  // An empty reply keeps the previous manufacturer code.
  if (respuesta.empty()) return;
  SYS_LOG(LOG_ERR, "MANUFACTURER" << respuesta);
  fabricante = codigoFabricante(respuesta);
  SYS_LOG(LOG_ERR, "MANUFACTURER: " << fabricante);
}

void tModemGsm::obtenNivelSenyal() {
  // Both readings are set to "0" before the query, so values from an earlier pass never carry over
  // unless this reply sets them again.
  rssi = "0";
  ber = "0";
  const std::string respuesta = consulta("AT+CSQ", "obtenNivelSenyal", kResetMensaje);
  leeNivelSenyal(respuesta, rssi, ber);
}

void tModemGsm::obtenTemperatura() {
  temperaturaEnRango = "0";
  temperatura = "0";
  const std::string respuesta = consulta("AT*E2OTR?", "obtenTemperatura", kResetMensaje);
  leeTemperatura(respuesta, temperaturaEnRango, temperatura);
}

bool tModemGsm::obtenRegistroRed() {
  std::string respuesta;
  // Without the PIN, no query is sent and the empty reply is parsed. The meaning table then
  // decides home registration, PIN loss and the return value.
  if (pinOk) respuesta = consulta("AT+CREG?", "obtenRegistroRed", kResetMensaje, true);
  estadoRegistro = std::string(1, leeEstadoRegistro(respuesta));
  registradoCasa = false;
  const tSignificadoRegistro& s = significadoRegistro(estadoRegistro[0]);
  SYS_LOG(LOG_INFO, s.linea);
  if (s.casa) registradoCasa = true;
  if (s.pierdePin) pinOk = false;
  return s.resultado;
}

// Queries the PIN state, with up to 6 rounds and a reset after every two failures, or with a
// single round. Enters the configured PIN when the SIM asks for it. Once the PIN is accepted, it
// sets SMS text mode and the header and send parameters.
void tModemGsm::sendPin(bool resetEnErrores) {
  const int tries = resetEnErrores ? 6 : 1;
  std::string respuesta;
  bool contestado = false;
  int seguidos = 0;
  for (int i = 0; i < tries && !contestado; ++i) {
    contestado = enviaComandoAT("AT+CPIN?", respuesta, kTamRespuesta, 3, true, true);
    if (!contestado && resetEnErrores && ++seguidos == 2) {
      SYS_LOG(LOG_ERR, kResetMensaje);
      resetHard();
      seguidos = 0;
    }
  }
  if (!contestado) {
    pinOk = false;
    return;
  }
  if (respuesta.find("CPIN: READY") != std::string::npos) {
    pinOk = true;
  } else {
    pinOk = false;
    SYS_LOG(LOG_NOTICE, "Modem asking for PIN");
    auto* filas = norvadb::tConfiguracion::doSelect(dbConfig, " WHERE nombre LIKE %Q ", "gsm_pin");
    if (filas->empty()) {
      SYS_LOG(LOG_WARNING, "Can not find \"gsm_pin\" configuration");
      norvadb::tConfiguracion::liberaVector(filas);
      return;
    }
    const std::string pin = filas->front()->valor != nullptr ? filas->front()->valor->getString() : "";
    norvadb::tConfiguracion::liberaVector(filas);
    // Only digits go into the PIN command: anything else could carry a
    // command of its own onto the modem's line.
    if (!pinValido(pin)) {
      SYS_LOG(LOG_WARNING, "Invalid \"gsm_pin\" configuration: it must be 4 to 8 digits");
      return;
    }
    // The post-increment lets counter values 0, 1 and 2 send a PIN. From the fourth attempt on,
    // every entry is refused.
    if (intentosPin++ >= 3) {
      SYS_LOG(LOG_ERR, "Maximum number of attempts sending PIN. Do not attempt. Wrong PIN?");
      return;
    }
    // The pieces go out with no wait. Only the closing quote adds CRLF and waits three rounds, so
    // respuesta holds the reply to the whole AT+CPIN="pin" line.
    enviaComandoAT("AT+CPIN=", respuesta, kTamRespuesta, 0, false, true);
    enviaComandoAT("\"", respuesta, kTamRespuesta, 0, false, true);
    enviaComandoAT(pin, respuesta, kTamRespuesta, 0, false, true);
    enviaComandoAT("\"", respuesta, kTamRespuesta, 3, true, true);
    // Manufacturer code 2 confirms the PIN with "CPIN: READY", any other code with "OK".
    if (fabricante == 2 ? respuesta.find("CPIN: READY") != std::string::npos
                        : contieneSinMayusculas(respuesta, "OK"))
      pinOk = true;
  }
  if (pinOk) {
    enviaComandoAT("AT+CMGF=1", respuesta, kTamRespuesta, 3, true, true);
    enviaComandoAT("AT+CSDH=1", respuesta, kTamRespuesta, 3, true, true);
    enviaComandoAT("AT+CSMP=17,167,0,0", respuesta, kTamRespuesta, 3, true, true);
  }
}

void tModemGsm::doCheck() {
  // A modem with more than three consecutive unanswered commands is reset before the check.
  // preparado is cleared next, so a check that fails part way leaves it false.
  if (erroresComando > 3) resetHard();
  preparado = false;
  estadoHard();
  // The manufacturer is read before the PIN because fabricante decides how the PIN is confirmed
  // and whether AT+CPIN? is read twice.
  obtenManufacturer();
  sendPin(true);
  obtenNivelSenyal();
  // Registration comes after the PIN because it is only queried with pinOk set, and it may clear
  // pinOk.
  obtenRegistroRed();
  if (pinOk && registradoCasa) {
    preparado = true;
  } else if (pinOk) {
    SYS_LOG(LOG_INFO, "Modem not registered in network");
  } else {
    SYS_LOG(LOG_INFO, "Modem PIN error");
  }
}

}  // namespace norva
