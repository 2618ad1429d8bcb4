#include "cellwarden/sms.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cellwarden/respuestas.h"
#include "cellwarden/texto_sms.h"
#include "db/errores.h"
#include "db/sentencias.h"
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

// Sets the outcome's columns on the row.
void asignaResultado(norvadb::tOrdenSms& fila, const tSeguimientoSms::tOrden& o) {
  if (o.estado != 0)
    norvadb::asignaColumna(fila.estado, fila.estadoModificado, norvadb::tSqlite2int(std::to_string(o.estado).c_str()));
  norvadb::asignaColumna(fila.numIntentosRealizados, fila.numIntentosRealizadosModificado,
                         norvadb::tSqlite2int(std::to_string(o.intentos).c_str()));
  norvadb::asignaColumna(fila.timeModificacion, fila.timeModificacionModificado,
                         norvadb::tSqlite2int(std::to_string(int64_t(o.hora)).c_str()));
}

// Writes the outcome; with a second round of attempts, since the outcome of
// a message that went out must not be lost.
bool escribeResultado(sqlite* db, norvadb::tOrdenSms& fila, const tSeguimientoSms::tOrden& o) {
  asignaResultado(fila, o);
  if (fila.update(db) || fila.update(db)) return true;
  SYS_LOG(LOG_ERR, "Error updating SMS order status. idOrdenSMS: "
                       << sys::parseLeadingInteger(textoDe(fila.idOrdenSms)).value_or(0));
  return false;
}

// The outcomes kept before a data call go out in rounds: one transaction
// each, a round that cannot begin or commit (the database held) undone
// whole and tried again after a pause of 1 s, then 2 s; three rounds, as
// many attempts as one statement gets, whatever the number of outcomes. An
// update that fails inside a begun transaction is that outcome's own and
// leaves it out of the commit alone.
constexpr int kRondasAntesDePPP = 3;

// One statement, one attempt: its failure written as the table operations
// write theirs.
bool ejecutaUnaVez(sqlite* db, const std::string& sql, const char* operacion, const std::string& fallo) {
  char* error = nullptr;
  const int codigo = sqlite_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (codigo == SQLITE_OK) {
    if (error != nullptr) sqlite_freemem(error);
    return true;
  }
  norvadb::escribeError(operacion, "Error (" + std::to_string(codigo) + ") " + fallo);
  norvadb::escribeMensajeSqlite(operacion, error);
  return false;
}

// One round: the outcomes written in one transaction leave `ordenes`.
void escribeJuntos(sqlite* db, std::map<std::string, tSeguimientoSms::tOrden>& ordenes, int ronda) {
  const std::string intento = " . Attempt: " + std::to_string(ronda);
  if (!ejecutaUnaVez(db, "BEGIN IMMEDIATE TRANSACTION", "transaction", "beginning transaction" + intento)) return;
  std::vector<std::string> escritos;
  for (const auto& [id, o] : ordenes) {
    norvadb::tOrdenSms fila;
    fila.idOrdenSms = new norvadb::tSqlite2int(id.c_str());
    asignaResultado(fila, o);
    std::vector<norvadb::tColumnaSql> columnas;
    fila.paraCadaColumna([&](const char* nombre, const norvadb::tSqlite2parent* w, bool modificado) {
      columnas.push_back({nombre, w != nullptr ? w->texto : nullptr, modificado});
    });
    if (ejecutaUnaVez(db, norvadb::sentenciaUpdate(norvadb::tOrdenSms::kTabla, columnas), "update",
                      "updating register data in table ordenSms" + intento))
      escritos.push_back(id);
  }
  if (!ejecutaUnaVez(db, "COMMIT TRANSACTION", "transaction", "committing transaction" + intento)) {
    sqlite_exec(db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    return;
  }
  for (const std::string& id : escritos) ordenes.erase(id);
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

void procesaSmsPendientes(sqlite* db, tModemGsm& modem, tSeguimientoSms& seguimiento) {
  bool leido = false;
  auto* filas = norvadb::tOrdenSms::selecciona(db, leido, " WHERE estado LIKE %Q ", "0");
  // Outcomes of this pass not written, kept where a call answered in the
  // middle of the pass finds them.
  std::map<std::string, tSeguimientoSms::tOrden>& vistas = seguimiento.pasada;
  vistas.clear();
  for (norvadb::tOrdenSms* fila : *filas) {
    const std::string id = textoDe(fila->idOrdenSms);
    const auto previa = seguimiento.ordenes.find(id);
    if (previa != seguimiento.ordenes.end() && previa->second.estado != 0) {
      // Its outcome is known: only the write is tried again.
      if (!escribeResultado(db, *fila, previa->second)) vistas.insert(*previa);
      continue;
    }
    int64_t hechos =
        std::min<int64_t>(std::max<int64_t>(sys::parseLeadingInteger(textoDe(fila->numIntentosRealizados)).value_or(kMaxIntentos), 0),
                          1000000);
    if (previa != seguimiento.ordenes.end()) hechos = std::max(hechos, previa->second.intentos);
    tSeguimientoSms::tOrden o;
    o.intentos = hechos + 1;
    const std::string numero = textoDe(fila->telefono);
    const std::string texto = textoDe(fila->texto);
    const bool valida = ordenValida(*fila);
    if (!valida)
      SYS_LOG(LOG_ERR, "Invalid SMS order (number or text missing or not valid), not sent: idOrdenSMS: "
                           << textoDe(fila->idOrdenSms));
    // A text longer than one message goes out cut to what one holds (told
    // at the order's first attempt, with the count of what is sent: less
    // than a full message when a character that would not fit is left
    // whole): an alarm cut short still arrives.
    const std::string seguro = textoSmsSeguro(texto);
    const std::string mensaje = cortaAUnMensaje(seguro);
    if (valida && mensaje.size() < seguro.size() && o.intentos == 1)
      SYS_LOG(LOG_ERR, "SMS text longer than one message (" << septetosSms(seguro)
                           << " characters), sent cut to " << septetosSms(mensaje) << ": idOrdenSMS: "
                           << textoDe(fila->idOrdenSms));
    const bool enviado = valida && modem.enviaSms(numero, mensaje);
    if (enviado) {
      o.estado = 1;
    } else {
      SYS_LOG(LOG_WARNING, "Error sending SMS: telephone: " << numero << ". Text: " << texto);
      if (o.intentos > kMaxIntentos - 1) {
        o.estado = 2;
        // The modem is reset for its own failures, not for an order that
        // never reached it.
        if (valida) modem.resetHard();
      }
    }
    o.hora = sys::now();
    if (!escribeResultado(db, *fila, o)) vistas.emplace(id, o);
  }
  norvadb::tOrdenSms::liberaVector(filas);
  // What the table no longer lists as pending was written by another
  // program; an unread table says nothing.
  if (leido) {
    seguimiento.ordenes = std::move(vistas);
  } else {
    for (auto& v : vistas) seguimiento.ordenes[v.first] = v.second;
  }
  vistas.clear();
}

void escribeResultadosPendientes(sqlite* db, tSeguimientoSms& seguimiento) {
  for (auto& v : seguimiento.pasada) seguimiento.ordenes[v.first] = v.second;
  seguimiento.pasada.clear();
  for (int ronda = 0; ronda < kRondasAntesDePPP && !seguimiento.ordenes.empty(); ++ronda) {
    if (ronda > 0) sys::sleepSeconds(unsigned(ronda));
    escribeJuntos(db, seguimiento.ordenes, ronda);
  }
  for (const auto& [id, o] : seguimiento.ordenes)
    SYS_LOG(LOG_ERR, "SMS order outcome not written before the data call: idOrdenSMS: "
                         << id << " estado: " << o.estado << " numIntentosRealizados: " << o.intentos
                         << " timeModificacion: " << int64_t(o.hora));
}

void procesaSmsRecibidos(sqlite*) {}

}  // namespace norva
