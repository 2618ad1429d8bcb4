// Module clock of the Rvz620 family: the date and time of the broadcast
// network the module receives and, asked with a time-zone code, the zone's
// local-time rules, which go to the base's time-zone fields for the headend
// core's zone file.
#include "sys/log.h"
#include "tralun/modelos/rvz620/rvz620.h"
#include "tralun/modelos/rvz620/rvz620_ppv_codec.h"

namespace norva_modules {

long tRvz620::getFechaHoraModuloEspecial(tCabecera*, const char* zona, unsigned char subzona) {
  if (!(statusByte & 0x01)) {
    horaModulo = 0;
    return 0;
  }
  const bool conZona = zona != nullptr && firmware >= rvz620::kFirmwareRelojConZona;
  mensaje rx{};
  if (!enviaPeticionParametro(rvz620::datosPeticionReloj(conZona ? zona : nullptr, subzona), rx)) {
    horaModulo = 0;
    return 0;
  }
  const rvz620::RespuestaReloj r = rvz620::decodificaReloj(RespuestaTrama(rx.bytes));
  estadoReloj = r.estado;
  // The time needs bytes 8-13: an answer that does not carry them has no
  // valid time, whatever its state says.
  if (r.estado == 0 || !r.hayHora) {
    sys::log(LOG_ERR, "getFechaHoraModuloEspecial",
             "Hora en la red de difusion no valida. Modulo " + std::to_string(dirTralun));
    horaModulo = 0;
    return 0;
  }
  long hora = rvz620::segundosFechaLocal(r.hora);
  if (hora < 0) {
    SYS_LOG(LOG_WARNING, "Warning, not valid module hour");
    hora = 0;
    estadoReloj = 0;
  }
  // The zone rules count only when this answer carries all of them (bytes
  // 14-23) with a valid change date; otherwise the base's zone fields keep
  // the last rules received and are not offered as new.
  long cambio = -1;
  if (conZona && estadoReloj == rvz620::kRelojConZona && r.hayZona) cambio = rvz620::segundosFechaLocal(r.cambio);
  if (cambio >= 0)
    setZonaHorariaModulo(rvz620::kRelojConZona, r.offsetAntes, r.offsetDespues, cambio);
  else
    modoZonaHoraria = estadoReloj == rvz620::kRelojConZona ? 0 : estadoReloj;
  return hora;
}

}  // namespace norva_modules
