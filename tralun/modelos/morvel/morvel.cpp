// The transmodulator family's base: identification, status and
// configuration answers, the special actions with the timers of the special
// state, the conditional-access order and the default model hooks.
#include "tralun/modelos/morvel/morvel.h"

#include <algorithm>
#include <iostream>

#include "libtralun/tralun_utilidades.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/columnas.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

namespace {

// Matched against getModeloLector(configDb); only that model gets the detailed-bit masking, the
// services notice and the critical-error reset in cargaEstado.
const char* const kModeloKRO310 = "KRO-310";
// Seconds a conditional-access action may keep the special state.
constexpr long kCaducidadAccesoCondicional = 60;
// Seconds a critical error may last before a soft reset is requested.
constexpr long kEsperaErrorCritico = 120;
// Seconds after which the channel map counts as ready.
constexpr long kEsperaMapeoCanales = 121;
// Seconds after which the configuration is read again.
constexpr long kCaducidadConfiguracion = 180;
// Seconds after which the service list is reloaded.
constexpr long kCaducidadServicios = 300;

// Only the low 16 bits are formatted; the buffer starts zeroed so the returned string ends at the
// first zero byte.
std::string textoVersion(uint32_t version) {
  unsigned char texto[8] = {};
  format_version_tralun(texto, version & 0xFFFF);
  return reinterpret_cast<const char*>(texto);
}

}  // namespace

tMorvel::tMorvel(tPuertoTralun* puertoBus, int dir, int idTipo) : tModuloCabecera(puertoBus, dir, idTipo) {}

tMorvel::~tMorvel() = default;

// ---- Identification ----------------------------------------------------------

bool tMorvel::esMismaIdentificacion(mensaje* respuesta) {
  // The stored sub-model is compared with the answer's as it would be
  // stored, so that a sub-model above 30 (stored as 0) is the same module.
  return respuesta != nullptr &&
         morvel::mismaIdentificacion(RespuestaTrama(respuesta->bytes), ident.subtipo, ident.versionFirmware);
}

// The answer is decoded into ident first and copied into the base's fields before the hook runs,
// so the model hook sees the new values.
bool tMorvel::cargaIdentificacion(mensaje* respuesta, sqlite*, sqlite*) {
  if (respuesta == nullptr) return false;
  morvel::decodificaIdentificacion(RespuestaTrama(respuesta->bytes), ident);
  // The hardware byte is logged only for sub-model class 1.
  if (claseSubtipo() == 1) SYS_LOG(LOG_INFO, "HWDisponibles: " << unsigned(ident.hwDisponibles));
  idModelo = int32_t(ident.subtipo);
  modelo = ident.nombreModelo;
  versionFPGA = int32_t(ident.versionFPGA);
  versionFirmware = int32_t(ident.versionFirmware);
  versionBios = 0;
  strFirmware = textoVersion(ident.versionFirmware);
  strBios = textoVersion(0);
  strFPGA = textoVersion(ident.versionFPGA);
  textoAuxiliar = textoVersion(ident.versionHW);
  pasaIdentificacionAVariables();
  return true;
}

// Restores the identification from a `modulo` row without a bus answer; the FPGA and hardware
// texts are left as they were, and no hook is called. A null row changes nothing.
void tMorvel::cargaConfiguracionBD(norvadb::tModulo* fila) {
  if (fila == nullptr) return;
  ident.tipoModulo = uint8_t(enteroDeColumna(fila->idTipoModuloTralun));
  ident.subtipo = uint32_t(enteroDeColumna(fila->idModelo));
  ident.versionFirmware = uint32_t(enteroDeColumna(fila->versionFirmware));
  modelo = ident.nombreModelo;
  versionFirmware = int32_t(ident.versionFirmware);
  versionBios = 0;
  strBios = textoVersion(0);
  strFirmware = textoVersion(ident.versionFirmware);
}

// ---- Status --------------------------------------------------------------------

bool tMorvel::cargaEstado(mensaje* respuesta, sqlite* configDb) {
  if (respuesta == nullptr) return false;
  // Decoding depends on ident.subtipo, so the identification must already be loaded.
  morvel::decodificaEstado(RespuestaTrama(respuesta->bytes), ident.subtipo, estado);
  const bool kro310 = getModeloLector(configDb) == kModeloKRO310;
  // Bit 0x80 of the detailed word is cleared before it is copied into statusDetallado.
  if (claseSubtipo() == 1 && kro310) estado.detallado &= ~0x80u;

  // The new values are compared with the stored ones before those are overwritten below. A change
  // forces a new read of the services and the configuration and marks the row unsaved.
  if (estado.estado != statusModulo || estado.alarma != alarmas) {
    serviciosPendientes = true;
    configuracionPendiente = true;
    marcaNoGuardado();
  }
  // Bit 0x01 of the flags forces the same reads without marking the row unsaved; for that model it
  // also raises avisoServicios, which compruebaCambioConfiguracion reports.
  if (estado.flags & 0x01) {
    serviciosPendientes = true;
    configuracionPendiente = true;
    if (kro310) avisoServicios = 1;
  }
  if (kro310) {
    // Marked on every answer without the critical bit, so it holds the last time the module was
    // seen clear. If it was never marked, the first critical answer requests the reset at once.
    if ((estado.detallado & morvel::kErrorCritico) == 0) {
      tiempoSinErrorCritico.marca();
    } else {
      sys::log(LOG_ERR, "cargaEstado", "ZOX is reporting a critical error. Waiting for the ZOX to recover itself.");
      // Example: clear at 0 s and critical until 121 s, which is more than 120, so the reset is
      // requested. Marking again then starts another full wait.
      if (tiempoSinErrorCritico.pasaronMasDe(kEsperaErrorCritico)) {
        sys::log(LOG_ERR, "cargaEstado", "ZOX could not recover the critical error. A soft reset will be sent to the ZOX.");
        ordenResetSoftPendiente = true;
        // The base sends the reset only in a send step with the modified
        // flag up: raise the one that survives the base's reset.
        marcaModificado();
        tiempoSinErrorCritico.marca();
      }
    }
  } else if (estado.flags & 0x02) {
    siCambiado = 1;
  }
  statusModulo = estado.estado;
  statusDetallado = long(estado.detallado);
  alarmas = estado.alarma;
  pasaEstadoAVariablesAVariables();
  return true;
}

// ---- Configuration ---------------------------------------------------------------

bool tMorvel::cargaConfiguracion(mensaje* respuesta) {
  if (respuesta == nullptr) return false;
  // Cleared for any non-null answer, whether or not it is taken.
  configuracionPendiente = false;
  const morvel::ResultadoConfiguracion r = morvel::decodificaConfiguracion(
      RespuestaTrama(respuesta->bytes), ident.subtipo, estado.estadoRed, ident.hwDisponibles, config);
  if (r.grupoDesconocido) sys::log(LOG_ERR, "cargaConfiguracion", "Undefined TDT model");
  if (r.tomada) {
    // A change of the ONID or TSID from the last published value raises both the SDT and the NIT
    // regeneration flags.
    if (config.onid != onidPublicado) {
      siCambiado = 1;
      siPendiente = 1;
      onidPublicado = config.onid;
    }
    if (config.tsid != tsidPublicado) {
      siCambiado = 1;
      siPendiente = 1;
      tsidPublicado = config.tsid;
    }
    if (r.reenvioPedido) marcaModificado(kFlagReenvio);
  }
  // The hook runs even when the answer was not taken.
  pasaConfiguracionAVariables();
  return true;
}

// ---- Timers and the special state -------------------------------------------------

bool tMorvel::puedeSalirEstadoEspecial(int) {
  // Each action frees the special state once its own flag is back to 0.
  switch (accionPendiente) {
    case kAccionTransferenciaItems:
      return !flagTransferenciaItems;
    case kAccionControlCabecera:
      return !flagControlCabecera;
    case kAccionMapaCanales:
      return !flagEnvioMapaCanales;
    case kAccionAccesoCondicional:
    case kAccionAccesoCondicionalXML:
      // The conditional-access action ends after more than 60 s from its mark in
      // recibidaOrdenAccesoCondicional, even while the order is still pending.
      if (tiempoAccionPendiente.pasaronMasDe(kCaducidadAccesoCondicional)) return true;
      return !ordenCA.pendiente;
    case kAccionPais:
      return !flagsEnvio[kFlagPais];
    default:
      // Nothing pending (an ACC_COND change this model does not take):
      // the special state ends at once instead of holding the module.
      return true;
  }
}

bool tMorvel::esperaMapeoCanales() {
  // Re-orders only a send that is still pending, which enters the special state again.
  if (!flagEnvioMapaCanales) return false;
  return ordenEnvioMapaCanales();
}

bool tMorvel::compruebaMapeoCanales() {
  if (canalesPendientes) return true;
  // A time that was never marked counts as due at once; once canalesPendientes is set, this
  // returns true until something else clears it.
  if (horaUltimoMapeoCanales.pasaronAlMenos(kEsperaMapeoCanales)) {
    canalesPendientes = true;
    return true;
  }
  return false;
}

bool tMorvel::compruebaCaducidad() {
  if (horaUltimaRespuestaConfiguracion.pasaronMasDe(kCaducidadConfiguracion)) configuracionPendiente = true;
  return configuracionPendiente;
}

int tMorvel::needsCargaServicios(tCabecera*, sqlite*, sqlite*) {
  // Reloads the list when flagged or more than 300 s after the last load, and on the first call if
  // horaCargaServicios was never marked.
  if (horaCargaServicios.pasaronMasDe(kCaducidadServicios)) serviciosPendientes = true;
  if (!serviciosPendientes) return 0;
  SYS_LOG(LOG_NOTICE, "Services List will be updated for module " << dirTralun);
  // The flag is cleared and the time marked before the order, so the next call returns 0 until
  // another trigger comes.
  serviciosPendientes = false;
  horaCargaServicios.marca();
  return ordenTransferenciaItems(1) ? 1 : 0;
}

bool tMorvel::ordenEnvioMapaCanales() {
  // puedeSalirEstadoEspecial lets the special state end once this flag is back to 0.
  flagEnvioMapaCanales = 1;
  setStatus(kEstadoEspecial);
  accionPendiente = kAccionMapaCanales;
  return true;
}

bool tMorvel::ordenTransferenciaItems(int cuenta) {
  flagTransferenciaItems = 1;
  // Truncated to 8 bits: a count of 300 is stored as 44.
  numItems = uint8_t(cuenta);
  setStatus(kEstadoEspecial);
  accionPendiente = kAccionTransferenciaItems;
  return true;
}

// ---- Conditional-access order ------------------------------------------

int tMorvel::recibidaOrdenAccesoCondicional(const std::string& orden, int origen) {
  // The text is kept even when the order is rejected.
  textoOrdenCA = orden;
  if (!morvel::preparaOrdenCA(orden, ordenCA)) {
    sys::log(LOG_ERR, "recibidaOrdenAccesoCondicional",
             std::string("Tipo Orden Acceso Condicional desconocido: ") + (orden.empty() ? "" : orden.substr(0, 1)));
    return 0;
  }
  // The modified flag makes the base send the order, and the mark starts the 60 s window of
  // puedeSalirEstadoEspecial.
  marcaModificado();
  tiempoAccionPendiente.marca();
  setStatus(kEstadoEspecial);
  // Only `origen` 1 selects the XML kind; any other value selects the plain kind.
  accionPendiente = origen == 1 ? kAccionAccesoCondicionalXML : kAccionAccesoCondicional;
  return 1;
}

bool tMorvel::cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) {
  return cargaVariableModificadaMorvel(nombre, valor);
}

void tMorvel::marcaModificado(int flag) {
  // An out-of-range flag is ignored, but the modified flags are still raised.
  if (flag >= 0 && flag < kNumFlagsEnvio) flagsEnvio[flag] = 1;
  marcaModificado();
}

void tMorvel::marcaModificado() {
  hayModificaciones = true;
  hayModificacionesModelo = true;
}

bool tMorvel::quedaPorEnviar() const {
  // Any of the 31 send flags, a pending conditional-access order or a soft reset keeps the send
  // going.
  for (uint8_t f : flagsEnvio)
    if (f) return true;
  return ordenCA.pendiente || ordenResetSoftPendiente;
}

void tMorvel::setMarcaTS(int32_t marca) {
  // Truncated to 8 bits before the NIT hook runs.
  saltadoNIT = uint8_t(marca);
  pasaConfiguracionAVariablesNIT();
}

// ---- Default model hooks ----------------------------------------------------------

void tMorvel::pasaIdentificacionAVariables() {
  // The defaults only warn; the model classes are expected to override every hook.
  std::cerr << "WARNING!!!!!!!! pasaIdentificacionAVariables() para tipoModuloTralun " << idTipoModuloTralun
            << " no definido!!!!" << std::endl;
}
void tMorvel::pasaEstadoAVariablesAVariables() {
  std::cerr << "WARNING!!!!!!!! pasaEstadoAVariablesAVariables() para tipoModuloTralun " << idTipoModuloTralun
            << " no definido!!!!" << std::endl;
}
void tMorvel::pasaConfiguracionAVariables() {
  std::cerr << "WARNING!!!!!!!! pasaConfiguracionAVariables() para tipoModuloTralun " << idTipoModuloTralun
            << " no definido!!!!" << std::endl;
}
void tMorvel::pasaConfiguracionAVariablesNIT() {
  std::cerr << "WARNING!!!!!!!! pasaConfiguracionAVariablesNIT() para tipoModuloTralun " << idTipoModuloTralun
            << " no definido!!!!" << std::endl;
}
bool tMorvel::cargaVariableModificadaMorvel(const std::string&, const std::string&) {
  std::cerr << "WARNING!!!!!!!! cargaVariableModificadaMorvel() para tipoModuloTralun " << idTipoModuloTralun
            << " no definido!!!!" << std::endl;
  // False, so a changed variable is not taken unless a model overrides this.
  return false;
}

}  // namespace norva_modules
