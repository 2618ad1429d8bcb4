// The per-module state machine: one step per call, and the check that diverts
// a module with pending changes to the send states (setStatus, with the gate
// of the special state, is in modulo_cabecera.cpp).
//
//   0 idle            nothing is sent
//   1 status read     (type 37 modules go to 2)        -> 3
//   2 alarm read                                       -> 3
//   3 configuration   -> 7 with changes, else 4 on "KRO-310" units, else 8
//   4 channel mapping -> 7 with changes, else 5
//   5 program info    -> 1
//   6 special dialogue of the model (conditional access)
//   7 send changes and orders, re-read the module     -> 1
//   8 services                                         -> 5
#include <string>

#include "db/tVariableModuloModif.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

namespace {

// Unit model on which the channel-mapping state applies.
const char* const kModeloConMapeo = "KRO-310";
// Type code of the modules read through the alarm request only.
constexpr int kTipoSoloAlarmas = 37;

bool esAccesoCondicional(const std::string& id) { return id == "ACC_COND" || id == "ACC_COND_XML"; }

void logErrorPaso(const char* texto, int dirTralun) {
  sys::log(LOG_ERR, "enviaSiguienteMensaje", texto + std::to_string(dirTralun));
}

}  // namespace

bool tModuloCabecera::compruebaVariablesModificadas() {
  hayModificaciones = false;
  bool porJuzgar = false;
  for (const auto& entrada : listaEnvio) {
    const tCambioPendiente& cambio = *entrada.second;
    if (cambio.hecho || cambio.retenido) continue;
    if (cambio.entregado) {
      porJuzgar = true;
      continue;
    }
    hayModificaciones = true;
    const std::string id =
        cambio.fila.idTipoVariableModulo ? cambio.fila.idTipoVariableModulo->getString() : std::string();
    setStatus(esAccesoCondicional(id) ? kEstadoEspecial : kEstadoEnvio);
    return true;
  }
  if (porJuzgar) {
    // Only changes already sent wait: a send cycle hands them nothing, and
    // its re-read and end judge them. Without it their rows would stay
    // taken, with nothing to finish them.
    hayModificaciones = true;
    setStatus(kEstadoEnvio);
    return true;
  }
  if (hayModificacionesModelo) hayModificaciones = true;
  return hayModificaciones;
}

int tModuloCabecera::enviaSiguienteMensaje(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) {
  switch (status) {
    case kEstadoInactivo:
      return 0;

    case kEstadoLeeEstado:
      if (idTipoModuloTralun == kTipoSoloAlarmas) {
        // Such a module is read through its alarms only. Handing it over is
        // no failure: reporting one would log a false error and pause the
        // whole walk for 2 s every time the module passes here.
        setStatus(kEstadoLeeAlarmas);
        return 1;
      }
      if (!procesarStatusPendienteEstado(owner, moduloDb, configDb)) return 0;
      guardaModulo(moduloDb);
      if (status == kEstadoLeeEstado) setStatus(kEstadoLeeConfiguracion);
      return 1;

    case kEstadoLeeAlarmas:
      if (!procesarStatusPendienteAlarma(owner)) return 0;
      guardaModulo(moduloDb);
      if (status == kEstadoLeeAlarmas) setStatus(kEstadoLeeConfiguracion);
      return 1;

    case kEstadoLeeConfiguracion: {
      if (!procesarStatusPendienteConfiguracion(owner, moduloDb, configDb)) {
        setStatus(getModeloLector(configDb) == kModeloConMapeo ? kEstadoMapeoCanales : kEstadoInfoPrograma);
        return 0;
      }
      guardaModulo(moduloDb);
      // The read itself moves a "KRO-310" unit to the channel mapping.
      if (status != kEstadoLeeConfiguracion) return 1;
      if (hayModificaciones)
        setStatus(kEstadoEnvio);
      else if (getModeloLector(configDb) == kModeloConMapeo)
        setStatus(kEstadoMapeoCanales);
      else
        setStatus(kEstadoServicios);
      return 1;
    }

    case kEstadoMapeoCanales: {
      const int r = procesarStatusChannelMapping(owner, moduloDb);
      if (r == 1) {
        saveChannelMappingToDb(moduloDb);
        if (status == kEstadoMapeoCanales) setStatus(hayModificaciones ? kEstadoEnvio : kEstadoInfoPrograma);
        return 1;
      }
      setStatus(kEstadoInfoPrograma);
      return r == 2 ? 1 : 0;
    }

    case kEstadoInfoPrograma: {
      const int r = procesarStatusPendienteInfoProg(owner);
      if (r) guardaModulo(moduloDb);
      setStatus(kEstadoLeeEstado);
      return r;
    }

    case kEstadoEspecial: {
      cargaVariablesModificadas(moduloDb);
      const int r = enviaSiguienteMensaje_especialTipoModulo(owner, moduloDb, configDb);
      finProcesoEnvioVariablesModificadas(moduloDb);
      sys::sleepSeconds(1);
      if (status == kEstadoEspecial) setStatus(kEstadoLeeEstado);
      return r;
    }

    case kEstadoEnvio: {
      // The queued changes and orders go out, then the module is read again.
      // A failure ends the step in state 7, so the next step sends again; the
      // end of the send cycle counts the attempt of every change.
      const auto falla = [&](const char* texto) {
        logErrorPaso(texto, dirTralun);
        finProcesoEnvioVariablesModificadas(moduloDb);
        if (status != kEstadoEspecial) setStatus(kEstadoEnvio);
        return 0;
      };

      cargaVariablesModificadas(moduloDb);
      if (enviaParametrosModificados(owner, moduloDb, configDb) != 1) return falla("Error sendig changes to module ");
      sys::sleepSeconds(1);
      if (ordenResetSoftPendiente && enviaResetSoft(puerto) != 1) return falla("Error sendig reset to module ");
      if (ordenResetCamPendiente && enviaResetCam(puerto) != 1) return falla("Error sendig reset CAM to module ");
      if (ordenLedPendiente && enviaLedOnOff(puerto) != 1) return falla("ERROR ENVIANDO LED ON/OFF A MODULO ");

      const int estado = idTipoModuloTralun == kTipoSoloAlarmas
                             ? procesarStatusPendienteAlarma(owner)
                             : procesarStatusPendienteEstado(owner, moduloDb, configDb);
      if (!estado) return falla("Error reading module status after module parameter changes, in module ");
      configuracionPendiente = true;
      if (!procesarStatusPendienteConfiguracion(owner, moduloDb, configDb))
        return falla("Error reading module configuration after module parameter changes, in module ");
      const int info = procesarStatusPendienteInfoProg(owner);
      if (!info) return falla("Error reading module channels after module parameter changes, in module  ");

      guardaModulo(moduloDb);
      finProcesoEnvioVariablesModificadas(moduloDb);
      if (status != kEstadoEspecial) setStatus(kEstadoLeeEstado);
      return info;
    }

    case kEstadoServicios:
      procesarStatusPendienteServicios(owner, moduloDb, configDb);
      setStatus(kEstadoInfoPrograma);
      return 1;

    default:
      SYS_LOG(LOG_WARNING, "Warning: Unknown module status");
      return 0;
  }
}

}  // namespace norva_modules
