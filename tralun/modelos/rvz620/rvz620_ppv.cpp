// Pay-per-view and conditional-access notices of the Rvz620 family: the
// events that the module flags in its alarm word (reset, pay-per-view
// notice, service identification) are asked in detail in the special state,
// and changed pay-per-view event and permit lists are read and published for
// the pay-per-view service (INFO_PPV_D+, PERM_PPV_D+ as hex text, their
// versions in decimal).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sys/log.h"
#include "tralun/modelos/rvz620/rvz620.h"
#include "tralun/modelos/rvz620/rvz620_ppv_codec.h"

namespace norva_modules {

int tRvz620::cargaEstadosDetalladosPendientes(tPuertoTralun*) {
  if (palabraAlarmas & rvz620::kBitReset) {
    SYS_LOG(LOG_NOTICE, "Module " << dirTralun << " is reseted");
    modoPPVOSD = 2;
    setValorVariable("RVZ_M_SINT", "02", "RVZ_M_SINT");
    setValorVariable("PID_PPV_D+", "0");
    setValorVariable("OPERADOR_PPV_D+", "0");
    setValorVariable("OSD_DATA", "0", "OSD_DATA");
    marcaNoGuardado();
  }
  mensaje rx{};
  if (palabraAlarmas & rvz620::kBitAvisoPPV) {
    if (!enviaPeticionParametro({rvz620::kCodigoEstadoDetallado, rvz620::kDetalleAvisoPPV}, rx)) return 0;
    const rvz620::AvisoPPV aviso = rvz620::decodificaAvisoPPV(RespuestaTrama(rx.bytes));
    std::copy(aviso.estado, aviso.estado + 4, estadoPPV);
    if (aviso.eventosCambiados() && aviso.estado[2] != versionEventosPPV) {
      setStatus(kEstadoEspecial);
      eventosPPVPendientes = 1;
    }
    if (aviso.permisosCambiados() && aviso.estado[3] != versionPermisosPPV) {
      setStatus(kEstadoEspecial);
      permisosPPVPendientes = 1;
    }
  } else if (palabraAlarmas & rvz620::kBitServicio) {
    if (!enviaPeticionParametro({rvz620::kCodigoEstadoDetallado, rvz620::kDetalleServicio}, rx)) return 0;
    const rvz620::ServicioModulo s = rvz620::decodificaServicio(RespuestaTrama(rx.bytes));
    modoPPVOSD = s.tipo;
    if (s.tipo == 1) {
      setValorVariable("ID_SERVICE", "0", "ID_SERVICE");
    } else if (s.hayIdentificacion) {
      // An answer of kind 2 too short to carry the identification leaves
      // the last one published.
      idServicio = s.idServicio;
      char texto[8];
      std::snprintf(texto, sizeof texto, "%04X", unsigned(idServicio));
      setValorVariable("ID_SERVICE", texto, "ID_SERVICE");
    }
  }
  palabraAlarmas = 0;
  return 1;
}

int tRvz620::leeListaPPV(tPuertoTralun* puertoBus, bool eventos) {
  if (sys::logEnabled(LOG_NOTICE))
    sys::log(LOG_NOTICE, eventos ? "enviaPeticionInfoPPV_DPlus" : "enviaPeticionInfoPermisosPPV_DPlus",
             std::string(eventos ? "Obtenemos los eventos para el modulo " : "Obtenemos los permisos para el modulo ") +
                 std::to_string(dirTralun));
  std::vector<unsigned char> datos(kTamBufferInformacion, 0);
  unsigned int cuenta = 0;
  if (leeInformacion(puertoBus, eventos ? rvz620::kInfoEventosPPV : rvz620::kInfoPermisosPPV, datos.data(),
                     &cuenta) != 1)
    return 0;
  // A list without even its version byte is no list: it is asked again.
  if (cuenta < 1) return 0;
  (eventos ? eventosPPVPendientes : permisosPPVPendientes) = 0;
  (eventos ? versionEventosPPV : versionPermisosPPV) = datos[0];
  const char* lista = eventos ? "INFO_PPV_D+" : "PERM_PPV_D+";
  setValorVariable(lista, datos.data(), cuenta, lista);
  setValorVariable(eventos ? "V_INFO_PPV_D+" : "V_PERM_PPV_D+", (unsigned long)datos[0]);
  return 1;
}

int tRvz620::enviaPeticionInfoPPV_DPlus(tPuertoTralun* puertoBus) { return leeListaPPV(puertoBus, true); }

int tRvz620::enviaPeticionInfoPermisosPPV_DPlus(tPuertoTralun* puertoBus) { return leeListaPPV(puertoBus, false); }

int tRvz620::pasoSinSesion(tPuertoTralun* puertoBus) {
  if (palabraAlarmas == 0) return 0;
  cargaEstadosDetalladosPendientes(puertoBus);
  setStatus(kEstadoLeeEstado);
  int r = 1;
  if (eventosPPVPendientes) {
    setStatus(kEstadoLeeEstado);
    r = enviaPeticionInfoPPV_DPlus(puertoBus);
  }
  if (r == 1 && permisosPPVPendientes) {
    setStatus(kEstadoLeeEstado);
    r = enviaPeticionInfoPermisosPPV_DPlus(puertoBus);
  }
  return r;
}

}  // namespace norva_modules
