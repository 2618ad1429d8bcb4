#include "tralun/modulos/job.h"

#include "db/tModulo.h"
#include "tralun/modulos/modelo_directo.h"

namespace norva_modules {

tJOB::tJOB(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModuloCabecera(puertoBus, dir, idTipo) {}

tJOB::~tJOB() = default;

bool tJOB::esMismaIdentificacion(mensaje* respuesta) {
  const job::Identificacion id = job::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  return id.indiceModelo == indiceModelo_ && id.firmware == firmware_;
}

bool tJOB::cargaIdentificacion(mensaje* respuesta, sqlite*, sqlite*) {
  const job::Identificacion id = job::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  tipoModulo_ = id.tipoModulo;
  indiceModelo_ = id.indiceModelo;
  firmware_ = id.firmware;
  flagA_ = id.flagA;
  textoModelo_ = id.textoModelo;
  idModelo = int32_t(indiceModelo_);
  modelo = id.nombre(job::nombreModelo);
  versionFirmware = int32_t(firmware_);
  strFirmware = directo::textoVersion(firmware_);
  setValorVariable("JOB_16", modelo);
  setValorVariable("JOB_17", strFirmware);
  return true;
}

void tJOB::cargaConfiguracionBD(norvadb::tModulo* fila) {
  if (fila == nullptr) return;
  tipoModulo_ = directo::enteroColumna(fila->idTipoModuloTralun);
  indiceModelo_ = directo::enteroColumna(fila->idModelo);
  firmware_ = directo::enteroColumna(fila->versionFirmware);
  idModelo = int32_t(indiceModelo_);
  modelo = job::nombreModelo(indiceModelo_);
  versionFirmware = int32_t(firmware_);
  strFirmware = directo::textoVersion(firmware_);
}

int tJOB::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  if (hayModificaciones) {
    configuracionPendiente = true;
    setStatus(kEstadoLeeEstado);
  }
  return 1;
}

int tJOB::actualizaFirmwareModulo(sqlite*, tCabecera*, norvadb::tOrdenActfirmware*, const unsigned char*,
                                  unsigned int, const std::string&, const std::string&) {
  return 1;
}

void tJOB::procesaModeloEspecifico() {}

bool tJOB::cargaVariableModificadaPlugin(const std::string& nombre, const std::string&) {
  directo::logVariableDesconocida(nombre);
  return false;
}

int tJOB::getCodigoResetSoft() { return 9; }

bool tJOB::cargaEstado(mensaje* respuesta, sqlite*) {
  job::decodificaValores(RespuestaTrama(respuesta->bytes), valores_);
  return true;
}

bool tJOB::compruebaCaducidad() {
  return directo::caducaConfiguracion(horaUltimaRespuestaConfiguracion, configuracionPendiente);
}

bool tJOB::cargaConfiguracion(mensaje* respuesta) {
  configuracionPendiente = false;
  job::decodificaValores(RespuestaTrama(respuesta->bytes), valores_);
  setValorVariable("JOB_8", static_cast<unsigned long>(valores_.canal), "fout");
  setValorVariable("JOB_9", static_cast<unsigned long>(valores_.valorB));
  setValorVariable("JOB_10", static_cast<unsigned long>(valores_.valorC));
  setValorVariable("JOB_11", static_cast<unsigned long>(valores_.valorC2));
  setValorVariable("JOB_12", static_cast<unsigned long>(valores_.valorE));
  setValorVariable("JOB_13", static_cast<unsigned long>(valores_.modoD));
  return true;
}

bool tJOB::cargaAlarmas(mensaje* respuesta) {
  alarmas_ = job::decodificaAlarmas(RespuestaTrama(respuesta->bytes));
  setValorVariable("JOB_14", static_cast<unsigned long>(alarmas_.byte1));
  setValorVariable("JOB_15", static_cast<unsigned long>(alarmas_.byte2));
  return true;
}

bool tJOB::cargaInfoTotal(int, unsigned char*, unsigned int) { return false; }

void tJOB::muestraVersion() {}

long tJOB::getFechaHoraModuloEspecial(tCabecera*, const char*, unsigned char) { return 0; }

}  // namespace norva_modules
