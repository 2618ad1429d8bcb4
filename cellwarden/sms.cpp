#include "cellwarden/sms.h"

#include <algorithm>
#include <string>

#include "cellwarden/respuestas.h"
#include "db/tOrdenSms.h"
#include "sys/clock.h"
#include "sys/integer.h"
#include "sys/log.h"

namespace norva {

namespace {

constexpr size_t kTamRespuestaSms = 100;
constexpr size_t kTamRespuestaLectura = 2047;
constexpr int kMaxIntentos = 3;

std::string textoDe(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->getString() : std::string(); }

// An order that can go onto the modem's line as it stands.
bool ordenValida(const norvadb::tOrdenSms& fila) {
  return fila.telefono != nullptr && fila.texto != nullptr && !fila.texto->getString().empty() &&
         numeroValido(fila.telefono->getString());
}

}  // namespace

bool tModemGsm::enviaSms(const std::string& numero, const std::string& texto) {
  if (!numeroValido(numero)) return false;
  std::string respuesta;
  if (fabricante == 1) {
    enviaComandoAT("AT+CMGS=", respuesta, kTamRespuestaSms, 0, false, true);
    enviaComandoAT(numero, respuesta, kTamRespuestaSms, 0, false, true);
    enviaComandoAT("\r", respuesta, kTamRespuestaSms, 3, false, true);
  } else {
    enviaComandoAT("AT+CMGS=\"", respuesta, kTamRespuestaSms, 0, false, true);
    enviaComandoAT(numero, respuesta, kTamRespuestaSms, 0, false, true);
    enviaComandoAT("\"\r", respuesta, kTamRespuestaSms, 3, false, true);
  }
  // Without the modem's prompt the text would be read as commands: the
  // entry is cancelled instead.
  if (respuesta.find('>') == std::string::npos) {
    enviaComandoAT("\x1b", respuesta, kTamRespuestaSms, 0, false, true);
    return false;
  }
  enviaComandoAT(textoSmsSeguro(texto), respuesta, kTamRespuestaSms, 0, false, true);
  enviaComandoAT("\x1a", respuesta, kTamRespuestaSms, 10, false, true, kLineaOk);
  return confirmaEnvio(respuesta);
}

bool tModemGsm::leeSmsNoLeidos() {
  std::string respuesta;
  enviaComandoAT("AT+CMGL=\"REC UNREAD\"", respuesta, kTamRespuestaLectura, 3, true, true);
  return true;
}

void procesaSmsPendientes(sqlite* db, tModemGsm& modem) {
  auto* filas = norvadb::tOrdenSms::doSelect(db, " WHERE estado LIKE %Q ", "0");
  for (norvadb::tOrdenSms* fila : *filas) {
    const int64_t hechos =
        std::min<int64_t>(std::max<int64_t>(sys::parseLeadingInteger(textoDe(fila->numIntentosRealizados)).value_or(kMaxIntentos), 0),
                          1000000);
    const int64_t n = hechos + 1;
    norvadb::asignaColumna(fila->numIntentosRealizados, fila->numIntentosRealizadosModificado,
                           norvadb::tSqlite2int(std::to_string(n).c_str()));
    const std::string numero = textoDe(fila->telefono);
    const std::string texto = textoDe(fila->texto);
    const bool valida = ordenValida(*fila);
    if (!valida)
      SYS_LOG(LOG_ERR, "Invalid SMS order (number or text missing or not valid), not sent: idOrdenSMS: "
                           << textoDe(fila->idOrdenSms));
    const bool enviado = valida && modem.enviaSms(numero, texto);
    if (enviado) {
      norvadb::asignaColumna(fila->estado, fila->estadoModificado, norvadb::tSqlite2int("1"));
    } else {
      SYS_LOG(LOG_WARNING, "Error sending SMS: telephone: " << numero << ". Text: " << texto);
      if (n > kMaxIntentos - 1) {
        norvadb::asignaColumna(fila->estado, fila->estadoModificado, norvadb::tSqlite2int("2"));
        // The modem is reset for its own failures, not for an order that
        // never reached it.
        if (valida) modem.resetHard();
      }
    }
    norvadb::asignaColumna(fila->timeModificacion, fila->timeModificacionModificado,
                           norvadb::tSqlite2int(std::to_string(int64_t(sys::now())).c_str()));
    // The outcome of a message that went out is worth a second round of
    // attempts: an order whose outcome is lost is sent again.
    if (!fila->update(db) && !fila->update(db))
      SYS_LOG(LOG_ERR, "Error updating SMS order status. idOrdenSMS: "
                           << sys::parseLeadingInteger(textoDe(fila->idOrdenSms)).value_or(0));
  }
  norvadb::tOrdenSms::liberaVector(filas);
}

void procesaSmsRecibidos(sqlite*) {}

}  // namespace norva
