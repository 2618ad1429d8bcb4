#include "tralun/modulos/kop.h"

#include <cstdlib>

#include "db/tModulo.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modulos/modelo_directo.h"

namespace norva_modules {

tKOP::tKOP(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModuloCabecera(puertoBus, dir, idTipo) {}

tKOP::~tKOP() = default;

bool tKOP::esMismaIdentificacion(mensaje* respuesta) {
  const kop::Identificacion id = kop::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  return id.indiceModelo == indiceModelo_ && id.firmware == firmware_;
}

void tKOP::nombraModelo() {
  idModelo = int32_t(indiceModelo_);
  modelo = kop::nombreModelo(indiceModelo_);
  versionFirmware = int32_t(firmware_);
  versionBios = int32_t(version2_);
  strFirmware = directo::textoVersion(firmware_);
  strBios = directo::textoVersion(version2_);
}

bool tKOP::cargaIdentificacion(mensaje* respuesta, sqlite*, sqlite*) {
  const kop::Identificacion id = kop::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  tipoModulo_ = id.tipoModulo;
  indiceModelo_ = id.indiceModelo;
  firmware_ = id.firmware;
  version2_ = id.version2;
  numSerie_ = id.numSerie;
  flagA_ = id.flagA;
  valorB_ = id.valorB;
  flagC_ = id.flagC;
  nombraModelo();
  setValorVariable("KOP_25", modelo);
  setValorVariable("KOP_26", strFirmware);
  setValorVariable("KOP_31", strBios);
  return true;
}

void tKOP::cargaConfiguracionBD(norvadb::tModulo* fila) {
  if (fila == nullptr) return;
  tipoModulo_ = directo::enteroColumna(fila->idTipoModuloTralun);
  indiceModelo_ = directo::enteroColumna(fila->idModelo);
  firmware_ = directo::enteroColumna(fila->versionFirmware);
  version2_ = directo::enteroColumna(fila->versionBios);
  nombraModelo();
}

int tKOP::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  if (!hayModificaciones) return 1;
  configuracionPendiente = true;
  setStatus(kEstadoLeeEstado);
  for (uint8_t codigo : kop::grupoEnvio(cambios_)) {
    const kop::Comando& c = *kop::comando(codigo);
    const OrdenModulo orden = kop::ordenParametro(c, valores_);
    sys::sleepMillis(100);
    const bool ok = directo::enviaOrden(puerto, dirTralun, orden, &modoCrc);
    if (c.pausa3s) sys::sleepSeconds(3);
    if (!ok) return 0;
    cambios_[codigo] = false;
  }
  return 1;
}

int tKOP::actualizaFirmwareModulo(sqlite*, tCabecera*, norvadb::tOrdenActfirmware*, const unsigned char*,
                                  unsigned int, const std::string&, const std::string&) {
  return 1;
}

void tKOP::procesaModeloEspecifico() {}

bool tKOP::cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) {
  const int posicion = kop::posicionVariable(nombre);
  if (posicion < 0) {
    directo::logVariableDesconocida(nombre);
    return false;
  }
  const uint32_t nuevo = kop::valorGuardado(size_t(posicion), std::strtol(valor.c_str(), nullptr, 10));
  if (nuevo != valores_[size_t(posicion)]) {
    valores_[size_t(posicion)] = nuevo;
    cambios_[kop::parametros()[size_t(posicion)].codigo] = true;
  }
  return true;
}

int tKOP::getCodigoResetSoft() { return 0; }

bool tKOP::cargaEstado(mensaje* respuesta, sqlite*) {
  const kop::Estado e = kop::decodificaEstado(RespuestaTrama(respuesta->bytes));
  statusByte1_ = e.byte1;
  statusByte2_ = e.byte2;
  statusC_ = e.statusC;
  // The two alarm words are `alarmas` (first) and `statusDetallado` (second).
  if (directo::tomaAlarmas(e.byte1, e.byte2, alarmas, statusDetallado)) {
    configuracionPendiente = true;
    marcaNoGuardado();
  }
  setValorVariable("KOP_23", static_cast<unsigned long>(statusDetallado));
  setValorVariable("KOP_24", static_cast<unsigned long>(alarmas));
  setValorVariable("KOP_22", static_cast<unsigned long>(statusC_));
  setValorVariable("KOP_27", numSerie_);
  setValorVariable("KOP_28", static_cast<unsigned long>(flagA_));
  setValorVariable("KOP_29", static_cast<unsigned long>(valorB_));
  setValorVariable("KOP_30", static_cast<unsigned long>(flagC_));
  return true;
}

bool tKOP::compruebaCaducidad() {
  return directo::caducaConfiguracion(horaUltimaRespuestaConfiguracion, configuracionPendiente);
}

bool tKOP::cargaConfiguracion(mensaje* respuesta) {
  configuracionPendiente = false;
  kop::decodificaConfiguracion(RespuestaTrama(respuesta->bytes), indiceModelo_, flagC_, valores_);
  for (size_t i = 0; i < kop::kNumParametros; ++i) {
    const kop::Parametro& p = kop::parametros()[i];
    setValorVariable(p.variable, static_cast<unsigned long>(valores_[i]), p.alias);
  }
  return true;
}

bool tKOP::cargaAlarmas(mensaje* respuesta) {
  const RespuestaTrama r(respuesta->bytes);
  statusByte1_ = r.byte(6);
  alarmas = int32_t(r.byte(6));
  statusByte2_ = r.byte(7);
  return true;
}

bool tKOP::cargaInfoTotal(int, unsigned char*, unsigned int) { return false; }

void tKOP::muestraVersion() {}

long tKOP::getFechaHoraModuloEspecial(tCabecera*, const char*, unsigned char) { return 0; }

}  // namespace norva_modules
