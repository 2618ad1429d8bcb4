/*
 * Gives direct-drive models one path for identity and commands. An identification answer
 * (cargaIdentificacion) or a stored row (cargaConfiguracionBD) goes through tomaIdentidad, which
 * fills the base fields before calling the identidadTomada hook. esMismaIdentificacion compares a
 * new answer against the kept values. Commands go through enviaOrdenConPausas to the static
 * enviaOrden. tomaAlarmas and empiezaEnvio set configuracionPendiente so that the state machine
 * reads the configuration again.
 */
#include "tralun/modulos/modelo_directo.h"

#include "db/tModulo.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/columnas.h"
#include "tralun/modulos/job_codec.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

namespace {
// Pause before every command.
constexpr unsigned kPausaAntesOrdenMs = 100;
}  // namespace

tModeloDirecto::tModeloDirecto(tPuertoTralun* puertoBus, int dir, int idTipo, int codigoResetSoft,
                               const char* variableModelo, const char* variableFirmware)
    : tModuloCabecera(puertoBus, dir, idTipo),
      codigoResetSoft_(codigoResetSoft),
      variableModelo_(variableModelo),
      variableFirmware_(variableFirmware) {}

tModeloDirecto::Identidad tModeloDirecto::leeIdentidad(const RespuestaTrama& respuesta) const {
  const job::Identificacion id = job::decodificaIdentificacion(respuesta);
  // The module's own text is used only when the answer flags it as self-named; otherwise the model
  // class's catalogue maps the index.
  return {id.tipoModulo, id.indiceModelo, id.firmware,
          id.nombrePropio ? id.textoModelo : nombreModelo(id.indiceModelo)};
}

bool tModeloDirecto::esMismaIdentificacion(mensaje* respuesta) {
  const Identidad id = leeIdentidad(RespuestaTrama(respuesta->bytes));
  // The type code is not compared, only the model index and the firmware, so a firmware change
  // reads as a different identification.
  return id.indiceModelo == indiceModelo_ && id.firmware == firmware_;
}

void tModeloDirecto::tomaIdentidad(const Identidad& id) {
  tipoModulo_ = id.tipoModulo;
  indiceModelo_ = id.indiceModelo;
  firmware_ = id.firmware;
  // All fields are set before identidadTomada, so the hook sees the new values.
  idModelo = int32_t(indiceModelo_);
  modelo = id.nombre;
  versionFirmware = int32_t(firmware_);
  strFirmware = textoVersion(firmware_);
  identidadTomada();
}

bool tModeloDirecto::cargaIdentificacion(mensaje* respuesta, sqlite*, sqlite*) {
  tomaIdentidad(leeIdentidad(RespuestaTrama(respuesta->bytes)));
  // Published after tomaIdentidad, so `modelo` and `strFirmware` hold the new texts. The database
  // arguments are unused, and the result is always true.
  setValorVariable(variableModelo_, modelo);
  setValorVariable(variableFirmware_, strFirmware);
  return true;
}

void tModeloDirecto::cargaConfiguracionBD(norvadb::tModulo* fila) {
  if (fila == nullptr) return;
  Identidad id;
  id.tipoModulo = uint32_t(enteroDeColumna(fila->idTipoModuloTralun));
  id.indiceModelo = uint32_t(enteroDeColumna(fila->idModelo));
  id.firmware = uint32_t(enteroDeColumna(fila->versionFirmware));
  // A stored row always gets the catalogue name of its index, never a module's self-given name.
  id.nombre = nombreModelo(id.indiceModelo);
  tomaIdentidad(id);
}

int tModeloDirecto::actualizaFirmwareModulo(sqlite*, tCabecera*, norvadb::tOrdenActfirmware*, const unsigned char*,
                                            unsigned int, const std::string&, const std::string&) {
  return 1;
}

bool tModeloDirecto::compruebaCaducidad() {
  // This only sets the flag, never clears it. Example: 181 s after the last configuration answer
  // the flag becomes true and stays so.
  if (horaUltimaRespuestaConfiguracion.pasaronMasDe(kCaducidadConfiguracion)) configuracionPendiente = true;
  return configuracionPendiente;
}

bool tModeloDirecto::cargaAlarmas(mensaje* respuesta) {
  // Only the first data byte is taken; `statusDetallado` is left as it was.
  alarmas = int32_t(RespuestaTrama(respuesta->bytes).byte(RespuestaTrama::kPrimerDato));
  return true;
}

bool tModeloDirecto::cargaInfoTotal(int, unsigned char*, unsigned int) { return false; }

long tModeloDirecto::getFechaHoraModuloEspecial(tCabecera*, const char*, unsigned char) { return 0; }

void tModeloDirecto::publica(std::initializer_list<ValorVariable> valores) {
  // Each value goes through the unsigned long overload, in list order.
  for (const ValorVariable& v : valores) setValorVariable(v.variable, static_cast<unsigned long>(v.valor), v.alias);
}

void tModeloDirecto::tomaAlarmas(uint32_t byte1, uint32_t byte2) {
  // Repeated identical bytes return here, with no configuration read and no save. Example: stored
  // (0, 2), answer (1, 2): both are taken, the configuration becomes due and the module unsaved.
  if (int32_t(byte1) == alarmas && long(byte2) == statusDetallado) return;
  alarmas = int32_t(byte1);
  statusDetallado = long(byte2);
  configuracionPendiente = true;
  marcaNoGuardado();
}

bool tModeloDirecto::empiezaEnvio() {
  if (!hayModificaciones) return false;
  configuracionPendiente = true;
  // setStatus may refuse this while the module is in the special state and
  // puedeSalirEstadoEspecial declines.
  setStatus(kEstadoLeeEstado);
  return true;
}

bool tModeloDirecto::enviaOrdenConPausas(const OrdenModulo& orden, unsigned pausaDespuesMs) {
  sys::sleepMillis(kPausaAntesOrdenMs);
  const bool ok = enviaOrden(puerto, dirTralun, orden, &modoCrc);
  // The after-pause happens even when the exchange failed.
  if (pausaDespuesMs > 0) sys::sleepMillis(pausaDespuesMs);
  return ok;
}

bool tModeloDirecto::enviaOrden(tPuertoTralun* puertoBus, int direccion, const OrdenModulo& orden,
                                unsigned int* modoCrc) {
  // An order frame with sequence 0 and no header: the data area is exactly the order's bytes.
  mensaje tx = mensajeBus(bus::kTramaOrden, 0, uint32_t(direccion), {}, orden.datos, orden.longitud);
  mensaje rx{};
  const int r = TxRx_mensaje_tralun(puertoBus, &tx, &rx, int(orden.timeoutMs), bus::kIntentos, 1, 0, modoCrc);
  // Confirmation needs a successful exchange and at least one data byte equal to the command code;
  // an OK answer with no data counts as a failure.
  return r == RES_OK_TRALUN && rx[IND_LONGITUD_MENSAJE] >= 1 && rx[IND_DATOS_MENSAJE] == orden.codigo();
}

std::string tModeloDirecto::textoVersion(uint32_t version) {
  // Zeroed, so the text ends at the first zero byte the formatter leaves.
  unsigned char buf[8] = {};
  format_version_tralun(buf, version);
  return std::string(reinterpret_cast<const char*>(buf));
}

void tModeloDirecto::logVariableDesconocida(const std::string& nombre) {
  sys::log(LOG_ERR, "cargaVariableModificadaPlugin",
           "cargaVariableModificada: " + nombre + " unknown, it is not traslate to a module parameter");
}

}  // namespace norva_modules
