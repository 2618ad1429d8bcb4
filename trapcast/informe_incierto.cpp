#include "trapcast/informe_incierto.h"

#include "trapcast/persistencia.h"

namespace norva {

bool alarmaConRecuperacion(int i) {
  return i == kNummodulos || i == kTralunstats || i == kSyncadquired || i == kNivelsalida || i == kModulealarm ||
         i == kTemperatura || i == kCam || i == kBer;
}

void marcaSiInformado(tTraps& t, int i) {
  tDescriptorTrap& d = t.d[size_t(i)];
  if (alarmaConRecuperacion(i) && d.estadoInformado == kErrorInformado) d.pon(kInformeIncierto | kEncendidoInformado);
}

void marcaEstadoNoTomado(tTraps& t, const std::string& texto, time_t ahora) {
  // The state read as the earlier run left it, every descriptor's line
  // taken whatever this run's trap list says.
  tTraps antes = t;
  for (tDescriptorTrap& d : antes.d) d.pon(kActivo);
  const bool legible = !texto.empty() && restauraEnviado(antes, texto, ahora);
  for (int i = 0; i < kNumTraps; ++i) {
    if (!alarmaConRecuperacion(i)) continue;
    const tDescriptorTrap& a = antes.d[size_t(i)];
    const bool debido = a.estadoInformado == kNadaInformado && a.tiene(kCambioPendiente);
    if (!legible || a.estadoInformado == kErrorInformado || debido || a.tiene(kInformeIncierto))
      t.d[size_t(i)].pon(kInformeIncierto);
    // An ON the state shows reported, or one whose OFF it shows owed (back
    // to normal with nothing reported since an earlier mark was decided),
    // or the mark itself carried.
    if (legible && (a.estadoInformado == kErrorInformado || (debido && a.estado == kEstadoNormal) ||
                    a.tiene(kEncendidoInformado))) {
      t.d[size_t(i)].pon(kEncendidoInformado);
      // The outage that ON was of, and the temperature it carried: its OFF
      // is owed should a newer outage of its kind have begun since.
      t.d[size_t(i)].filaAlarma = a.filaAlarma;
      if (i == kTemperatura) t.valores[kTemperaturaAlarma] = antes.valores[kTemperaturaAlarma];
    }
  }
}

void decideInformeIncierto(tTraps& t, int i, bool hayFila, bool abierta, const std::string& fila) {
  tDescriptorTrap& d = t.d[size_t(i)];
  if (!d.tiene(kInformeIncierto)) return;
  const bool encendido = d.tiene(kEncendidoInformado);
  d.quita(kInformeIncierto | kEncendidoInformado);
  // The open row is a newer outage than the one whose ON is known
  // reported: that ON stands reported again, and the newer row waits for
  // its OFF (alarma_informada.h).
  if (abierta && encendido && !d.filaAlarma.empty() && fila != d.filaAlarma) {
    d.estado = kEstadoError;
    d.estadoInformado = kErrorInformado;
    return;
  }
  // No row: the alarm was never on, unless its ON is known reported (its
  // rows purged since: a day after they recovered, or all at once by a
  // step of the clock; or deleted when its kind was disabled).
  if (abierta || (!hayFila && !encendido)) return;
  // An error not yet reported: the state machine sees it end in this pass
  // and reports the recovery.
  d.estado = kEstadoError;
  d.estadoInformado = kNadaInformado;
  d.pon(kCambioPendiente);
}

}  // namespace norva
