#include "tralun/modulos/wud.h"

#include <cstring>

#include "db/tModulo.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modulos/job_codec.h"
#include "tralun/modulos/modelo_directo.h"

namespace norva_modules {

tWUD::tWUD(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModuloCabecera(puertoBus, dir, idTipo) {
  p_.firmware = 65535;
}

tWUD::~tWUD() = default;

bool tWUD::esMismaIdentificacion(mensaje* respuesta) {
  // Same identification layout as the JOB modules.
  const job::Identificacion id = job::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  return id.indiceModelo == indiceModelo_ && id.firmware == p_.firmware;
}

bool tWUD::cargaIdentificacion(mensaje* respuesta, sqlite*, sqlite*) {
  const job::Identificacion id = job::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  tipoModulo_ = id.tipoModulo;
  indiceModelo_ = id.indiceModelo;
  p_.firmware = id.firmware;
  flagA_ = id.flagA;
  textoModelo_ = id.textoModelo;
  idModelo = int32_t(indiceModelo_);
  modelo = id.nombre(wud::nombreModelo);
  versionFirmware = int32_t(p_.firmware);
  strFirmware = directo::textoVersion(p_.firmware);
  setValorVariable("WUD_19", modelo);
  setValorVariable("WUD_20", strFirmware);
  return true;
}

void tWUD::cargaConfiguracionBD(norvadb::tModulo* fila) {
  if (fila == nullptr) return;
  tipoModulo_ = directo::enteroColumna(fila->idTipoModuloTralun);
  indiceModelo_ = directo::enteroColumna(fila->idModelo);
  p_.firmware = directo::enteroColumna(fila->versionFirmware);
  idModelo = int32_t(indiceModelo_);
  modelo = wud::nombreModelo(indiceModelo_);
  versionFirmware = int32_t(p_.firmware);
  strFirmware = directo::textoVersion(p_.firmware);
}

// Identification request (frame type 4), then a configuration request (type
// 1) whose answer is not used. Its outcome does not stop the send.
void tWUD::releeIdentificacion() {
  mensaje tx;
  mensaje rx;
  std::memset(rx.bytes, 0, sizeof rx.bytes);
  directo::construyePeticion(tx, dirTralun, 4);
  if (TxRx_mensaje_tralun(puerto, &tx, &rx, 2000, 3, 1, 0, &modoCrc) != RES_OK_TRALUN) return;
  cargaIdentificacion(&rx, nullptr, nullptr);
  directo::construyePeticion(tx, dirTralun, 1);
  TxRx_mensaje_tralun(puerto, &tx, &rx, 2000, 3, 1, 0, &modoCrc);
}

int tWUD::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  if (!hayModificaciones) return 1;
  configuracionPendiente = true;
  setStatus(kEstadoLeeEstado);
  for (const wud::Paso& paso : wud::pasosEnvio(cambios_)) {
    if (paso.codigo == wud::kRelecturaIdentificacion) {
      releeIdentificacion();
      continue;
    }
    if (!cambios_[paso.codigo] || !wud::condicionCumplida(paso.condicion, p_)) continue;
    if (paso.codigo == 19) p_.nivelGuardado = wud::buscaBanda(p_.nivelGuardado, p_.valorL);
    // With the newer synthesiser the output command needs the input one too.
    if (paso.codigo == 2 && p_.firmware >= wud::kFirmwareSintetizadorNuevo) cambios_[1] = true;
    const OrdenModulo orden = wud::orden(paso.codigo, p_);
    sys::sleepMillis(100);
    const bool ok = directo::enviaOrden(puerto, dirTralun, orden, &modoCrc);
    sys::sleepMillis(100);
    if (!ok) return 0;
    cambios_[paso.codigo] = false;
  }
  return 1;
}

int tWUD::actualizaFirmwareModulo(sqlite*, tCabecera*, norvadb::tOrdenActfirmware*, const unsigned char*,
                                  unsigned int, const std::string&, const std::string&) {
  return 1;
}

void tWUD::procesaModeloEspecifico() {}

bool tWUD::cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) {
  switch (wud::aplicaCambio(p_, cambios_, nombre, valor)) {
    case wud::Resultado::desconocida:
      directo::logVariableDesconocida(nombre);
      return false;
    case wud::Resultado::rechazada:
      SYS_LOG(LOG_ERR, "cargaVariableModificada: " << nombre << " = " << valor
                                                   << " cannot be set in the module, the change is dropped");
      return false;
    case wud::Resultado::igual:
    case wud::Resultado::cambiada:
      break;
  }
  return true;
}

int tWUD::getCodigoResetSoft() { return 17; }

bool tWUD::cargaEstado(mensaje* respuesta, sqlite*) {
  estado_ = wud::decodificaEstado(RespuestaTrama(respuesta->bytes));
  // The two alarm words are `alarmas` (first) and `statusDetallado` (second).
  if (directo::tomaAlarmas(estado_.byte1, estado_.byte2, alarmas, statusDetallado)) {
    configuracionPendiente = true;
    marcaNoGuardado();
  }
  setValorVariable("WUD_16", static_cast<unsigned long>(statusDetallado));
  setValorVariable("WUD_17", static_cast<unsigned long>(alarmas));
  setValorVariable("WUD_18", static_cast<unsigned long>(estado_.nibble));
  return true;
}

bool tWUD::compruebaCaducidad() {
  return directo::caducaConfiguracion(horaUltimaRespuestaConfiguracion, configuracionPendiente);
}

bool tWUD::cargaConfiguracion(mensaje* respuesta) {
  configuracionPendiente = false;
  wud::decodificaConfiguracion(RespuestaTrama(respuesta->bytes), p_);
  setValorVariable("WUD_14", static_cast<unsigned long>(p_.frecuenciaSalida / 10), "fout");
  setValorVariable("WUD_22", static_cast<unsigned long>(p_.valorK));
  setValorVariable("WUD_23", static_cast<unsigned long>(p_.valorL));
  setValorVariable("WUD_15", static_cast<unsigned long>(p_.indiceAtenuacion), "atte");
  setValorVariable("WUD_9", static_cast<unsigned long>(p_.frecuenciaEntrada / 10), "fin");
  setValorVariable("WUD_10", static_cast<unsigned long>(p_.valorG));
  setValorVariable("WUD_11", static_cast<unsigned long>(p_.valorH));
  setValorVariable("WUD_12", static_cast<unsigned long>(p_.valorI));
  setValorVariable("WUD_13", static_cast<unsigned long>(p_.indiceNivel));
  setValorVariable("WUD_4", static_cast<unsigned long>(p_.valorJ));
  return true;
}

bool tWUD::cargaAlarmas(mensaje* respuesta) {
  const RespuestaTrama r(respuesta->bytes);
  estado_.byte1 = r.byte(6);
  alarmas = int32_t(r.byte(6));
  estado_.byte2 = r.byte(7);
  return true;
}

bool tWUD::cargaInfoTotal(int, unsigned char*, unsigned int) { return false; }

void tWUD::muestraVersion() {}

long tWUD::getFechaHoraModuloEspecial(tCabecera*, const char*, unsigned char) { return 0; }

}  // namespace norva_modules
