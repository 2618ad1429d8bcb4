#include "trapcast/estado_traps.h"

#include <algorithm>

#include "trapcast/descriptores.h"

namespace norva {
namespace {

bool sinRecuperacion(int i) { return i == kHeartbeat || i == kSvc; }
bool conOnOff(int i) { return i == kNummodulos || i == kTralunstats || i == kTemperatura || i == kBer; }

void condicion(tDescriptorTrap& d, int i, time_t ahora) {
  if (d.tiene(kCondicionError)) {
    if (d.estado != kEstadoError) {
      d.estado = kEstadoError;
      d.cambioEstado = ahora;
      if (d.tiene(kArmado)) d.pon(kCambioPendiente);
    }
    d.quita(kCondicionError);
  } else if (d.estado != kEstadoNormal) {
    d.estado = kEstadoNormal;
    d.cambioEstado = ahora;
    if (d.tiene(kArmado) && !sinRecuperacion(i)) d.pon(kCambioPendiente);
  }
}

void antirrebote(tDescriptorTrap& d, int i, const tConfiguracionSNMP& c, time_t ahora) {
  if (ahora - d.cambioEstado < time_t(c.umbral)) {
    d.quita(kArmado);
    return;
  }
  const bool distinto = d.estadoInformado == kNadaInformado ||
                        (d.estado == kEstadoNormal && d.estadoInformado == kErrorInformado) ||
                        (d.estado == kEstadoError && d.estadoInformado == kRecuperacionInformada);
  // A plain trap's ON not started yet (restored due after a kill, or a
  // series waiting for the time between sends): the recovery stays pending
  // while that series stands open, so the ON goes out first and the OFF
  // after it, as in a run where the ON started at once. The series either
  // starts the ON or closes, so the wait ends.
  const bool encendidoPorEnviar = i != kModulealarmDetalle && !d.tiene(kModoAck) && d.estado == kEstadoNormal &&
                                  d.estadoInformado == kErrorInformado && d.tiene(kEncendidoPorEnviar) &&
                                  d.tiene(kSerieAbierta);
  if (d.tiene(kCambioPendiente) && distinto && !encendidoPorEnviar) {
    // An earlier launch counts one send more (the state machine takes it
    // off as it sends); at the setting's largest that stays within 16 bits
    // rather than wrap to a series of none.
    const unsigned envios = c.numeroEnvios + (d.estadoLanzamiento != kSinLanzar ? 1u : 0u);
    d.enviosRestantes = uint16_t(std::min<unsigned>(0xFFFF, envios));
    d.pon(kSerieAbierta);
    d.quita(kCambioPendiente);
    d.estadoInformado = d.estado == kEstadoError ? kErrorInformado : kRecuperacionInformada;
    if (d.estadoInformado == kRecuperacionInformada) {
      d.pon(kRecuperacionPorEnviar);
      d.quita(kEncendidoPorEnviar);
    } else {
      d.quita(kRecuperacionPorEnviar);
      d.pon(kEncendidoPorEnviar);
    }
    if (conOnOff(i)) ponPrimerValor(d, d.estadoInformado == kErrorInformado ? "ON" : "OFF");
    if (c.intervaloEstado == 0) d.ultimoEnvio = d.tiene(kModoAck) ? ahora : 0;
  }
  d.pon(kArmado);
}

void envio(tDescriptorTrap& d, int i, const tConfiguracionSNMP& c, time_t ahora) {
  if (!d.tiene(kSerieAbierta) || d.estadoLanzamiento == kEnMarcha) return;
  if (!d.tiene(kModoAck)) {
    if (ahora - d.ultimoEnvio >= time_t(c.tiempoEntreEnvios)) {
      if (d.estadoLanzamiento == kLanzadoBien && d.enviosRestantes != 0 &&
          (!c.continuo || d.estadoInformado != kErrorInformado))
        --d.enviosRestantes;
      if (d.enviosRestantes == 0) {
        d.quita(kSerieAbierta);
        d.quita(kEnviarYa);
      } else {
        d.pon(kEnviarYa);
      }
    }
    if (sinRecuperacion(i)) d.quita(kSerieAbierta);
    return;
  }
  if (c.continuo && d.estadoInformado == kErrorInformado && ahora - d.ultimoEnvio >= time_t(c.tiempoEntreEnvios))
    d.ultimoEnvio = ahora;
  if (ahora - d.ultimoEnvio <= time_t(c.ventanaReintentos)) {
    if (d.estadoLanzamiento == kLanzadoBien) {
      d.quita(kSerieAbierta);
      d.quita(kEnviarYa);
    } else {
      d.pon(kEnviarYa);
    }
  }
}

}  // namespace

void actualizaEstadoTraps(tTraps& t, time_t ahora) {
  for (int i = 0; i < kNumTraps; ++i) {
    tDescriptorTrap& d = t.d[size_t(i)];
    if (!d.tiene(kActivo)) continue;
    condicion(d, i, ahora);
    antirrebote(d, i, t.conf, ahora);
    if (i != kModulealarmDetalle) envio(d, i, t.conf, ahora);
  }
}

}  // namespace norva
