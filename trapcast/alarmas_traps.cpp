#include "trapcast/alarmas_traps.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/intentos.h"
#include "db/tAlarma.h"
#include "trapcast/alarma_informada.h"
#include "trapcast/decodifica.h"
#include "trapcast/descriptores.h"
#include "trapcast/estado_unidad.h"
#include "trapcast/informe_incierto.h"
#include "trapcast/valor_snmp.h"

namespace norva {
namespace {

using norvadb::tAlarma;

// The newest row of a tipo (the one inserted last, as every reader of
// alarma takes it), owned; three attempts, as the sender's other reads.
class tUltima {
 public:
  tUltima(sqlite* db, const char* tipo) : fila_(tAlarma::ultimaPorTipo(db, tipo, leido_, norvadb::kIntentos)) {}
  tAlarma* fila() const { return fila_.get(); }
  // False when every attempt failed (a locked database): not the same as no row.
  bool leido() const { return leido_; }

 private:
  bool leido_ = false;
  std::unique_ptr<tAlarma> fila_;
};

std::string texto(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->getString() : std::string(); }
bool abierta(const tAlarma& a) { return texto(a.timeRecover).compare(0, 1, "0") == 0; }

bool activo(const tTraps& t, int i) { return t.d[size_t(i)].tiene(kActivo); }
void condicionError(tTraps& t, int i) { t.d[size_t(i)].pon(kCondicionError); }

// The table could not be read: the descriptor keeps its state for this pass
// (an unreadable table is no recovery) and its values stay as they were.
bool sinLectura(tTraps& t, const tUltima& u, int i) {
  if (u.leido()) return false;
  if (t.d[size_t(i)].estado == kEstadoError) condicionError(t, i);
  return true;
}

// Marks the row to be closed: timeRecover becomes the current time when it
// differs, once the pass has saved the notification it gives
// (cierraFilasNotificadas). A row whose close is pending already keeps it.
void cierra(tTraps& t, const tAlarma& a, time_t ahora) {
  const std::string cuando = std::to_string(long(ahora));
  if (texto(a.timeRecover) == cuando) return;
  const std::string id = texto(a.idAlarma), tipo = texto(a.tipo);
  const tAlarma::tIdentidad leida = a.identidad();
  for (const tCierrePendiente& c : t.cierresPendientes)
    if (c.id == id && c.tipo == tipo && c.leida == leida) return;
  t.cierresPendientes.push_back({id, tipo, leida, cuando});
}

// A bitmap's condition: an open alarm is in error (reset first when the
// list changed, so that the new list is notified as a new error); a changed
// list is in error for this pass.
void condicionMapa(tTraps& t, int i, bool abiertaAlarma, const std::string& mapa, std::string& anterior) {
  const bool cambiado = mapa != anterior;
  if (abiertaAlarma) {
    if (cambiado) reiniciaTrap(t, i, false);
    condicionError(t, i);
  }
  if (cambiado) condicionError(t, i);
  anterior = mapa;
}

// The newest row of descriptor `i` was read (null: none): a report left
// unknown is decided by it.
void leida(tTraps& t, int i, const tAlarma* a) {
  decideInformeIncierto(t, i, a != nullptr, a != nullptr && abierta(*a), a != nullptr ? texto(a->idAlarma) : "");
}

// The newest row `a` of descriptor `i` is another outage than the reported
// one: this pass stands for the reported row's closed read (no condition),
// and the values it sent stand for that row's: its temperature as last read
// (saved with the state across a restart), its bitmap as last compared
// (alarma_informada.h).
bool otra(tTraps& t, int i, const tAlarma& a) { return otraAlarma(t.d[size_t(i)], texto(a.idAlarma), abierta(a)); }

void temperatura(tTraps& t, sqlite* db) {
  tUltima u(db, "temperatura");
  if (sinLectura(t, u, kTemperatura)) return;
  tAlarma* a = u.fila();
  if (a == nullptr || texto(a->tipo) != "temperatura") {
    leida(t, kTemperatura, nullptr);
    t.valores[kTemperaturaAlarma] = kNoDisponible;
  } else {
    leida(t, kTemperatura, a);
    if (otra(t, kTemperatura, *a)) return;
    t.valores[kTemperaturaAlarma] = (texto(a->valorSNMP) + "C").substr(0, 10);
    if (abierta(*a)) condicionError(t, kTemperatura);
  }
}

void simple(tTraps& t, sqlite* db, int i) {
  tUltima u(db, nombreTrap(i));
  if (sinLectura(t, u, i)) return;
  leida(t, i, u.fila());
  if (u.fila() != nullptr && !otra(t, i, *u.fila()) && abierta(*u.fila())) condicionError(t, i);
}

void modulos(tTraps& t, sqlite* db) {
  tUltima u(db, "modulealarm");
  if (!u.leido()) {
    sinLectura(t, u, kModulealarm);
    return;
  }
  tAlarma* a = u.fila();
  if (activo(t, kModulealarm)) leida(t, kModulealarm, a);
  if (a == nullptr) {
    t.valores[kMapaModulos] = t.valores[kModeloDetalle] = t.valores[kAlarmasDetalle] = kNoDisponible;
    return;
  }
  // The module details follow the newest row whatever the list's own alarm
  // stands for.
  const bool otraLista = activo(t, kModulealarm) && otra(t, kModulealarm, *a);
  const std::string valor = texto(a->valorSNMP);
  const bool abiertaAlarma = abierta(*a);
  tRotacionDetalle& r = t.rotacion;
  const int cursorAntes = r.cursor, marcaAntes = r.marca;
  const tLecturaModulos l = leeModulosAlarma(valor, t.conf.modulosExtendidos, r.cursor, r.marca);
  t.valores[kMapaModulos] = l.mapa;
  if (l.detalle) {
    t.valores[kModeloDetalle] = nombreModelo(l.tipo, l.modelo);
    t.valores[kAlarmasDetalle] = decodificaAlarmasModulo(l.tipo, l.modelo, l.palabra1, l.palabra2);
    r.direccion = std::to_string(l.direccion);
    r.cursor = l.posicion;
  }
  if (activo(t, kModulealarmDetalle)) {
    tDescriptorTrap& d = t.d[kModulealarmDetalle];
    const uint16_t n = t.conf.numeroEnvios;
    if (l.detalle) {
      if (d.estadoLanzamiento == kSinLanzar) d.enviosRestantes = n;
      else if (abiertaAlarma && valor != r.valorSNMPAnterior)
        d.enviosRestantes = uint16_t(r.cursor == 1 ? n : std::min<unsigned>(0xFFFF, n + 1u));
      if (r.cursor == r.marca || d.enviosRestantes == 0) {
        d.quita(kEnviarYa);
      } else {
        d.pon(kEnviarYa);
        r.marca = r.cursor;
        r.cursorPrevio = cursorAntes;
        r.marcaPrevia = marcaAntes;
      }
    } else if (t.reloj.ahora() - d.ultimoEnvio >= time_t(t.conf.tiempoEntreEnvios)) {
      if (d.enviosRestantes > 0) --d.enviosRestantes;
      r.cursor = 1;
    } else {
      r.cursor = r.marca = int(t.conf.modulosExtendidos.size());
    }
  }
  if (otraLista) t.valores[kMapaModulos] = t.mapasAnteriores[2].empty() ? kNoDisponible : t.mapasAnteriores[2];
  else if (activo(t, kModulealarm)) condicionMapa(t, kModulealarm, abiertaAlarma, l.mapa, t.mapasAnteriores[2]);
  r.valorSNMPAnterior = valor;
}

void mapa(tTraps& t, sqlite* db, int i, int entrada, std::string& anterior) {
  tUltima u(db, nombreTrap(i));
  if (sinLectura(t, u, i)) return;
  tAlarma* a = u.fila();
  leida(t, i, a);
  if (a == nullptr) {
    t.valores[size_t(entrada)] = kNoDisponible;
    return;
  }
  if (otra(t, i, *a)) {
    // No list compared yet in this run (its state not taken up).
    t.valores[size_t(entrada)] = anterior.empty() ? kNoDisponible : anterior;
    return;
  }
  const std::string m = mapaDirecciones(texto(a->valorSNMP));
  t.valores[size_t(entrada)] = m;
  condicionMapa(t, i, abierta(*a), m, anterior);
}

void estadoUnidad(tTraps& t, const tBasesTrap& b, int i) {
  tUltima u(b.status, nombreTrap(i));
  if (sinLectura(t, u, i)) return;
  leida(t, i, u.fila());
  if (u.fila() == nullptr) return;
  leeEstadoUnidad(t, b.modulos, b.status);
  if (!otra(t, i, *u.fila()) && abierta(*u.fila())) condicionError(t, i);
}

// An open heartbeat or svc row read: each such row is one notification,
// which the state machine sends when the row is read open or, while the
// descriptor's last report stands, when the row is read closed. A new row
// raised before a pass read the one before it closed (the controller quick
// to raise the next heartbeat, or a close held back by a refused write)
// would make the two one notification: that pass stands for the closed
// read of the earlier row instead (no condition, the new row left open),
// and the new row is notified and closed from the next pass. Rows are told
// apart by their id, creation time and texts (a row deleted and another of
// its kind raised in the same second takes its id). The row notified is
// saved with the descriptor's state, so a restarted run tells a row raised
// while it was down from it; with a state that does not name it (written
// before it did, or not taken up) the first open row read is taken for it.
bool notificaFilaAbierta(tTraps& t, int i, const tAlarma& a) {
  std::string& notificada = t.d[size_t(i)].filaAlarma;
  const std::string clave = texto(a.idAlarma) + "/" + texto(a.timeCreacion) + "/" + texto(a.valor) + "/" +
                            texto(a.valorSNMP);
  if (t.d[size_t(i)].estado == kEstadoError && !notificada.empty() && notificada != clave) {
    // The earlier row stays named while the notification this pass makes
    // due is its own: a state saved now tells a restarted run that it is
    // owed for that row, not for the newer one (the pass leaves the
    // descriptor normal, so the next pass takes the newer row as new).
    return false;
  }
  notificada = clave;
  return true;
}

void svc(tTraps& t, sqlite* db, time_t ahora) {
  tUltima u(db, "svc");
  if (sinLectura(t, u, kSvc)) return;
  tAlarma* a = u.fila();
  if (a == nullptr) return;
  const tLecturaServicios l = leeServicios(texto(a->valorSNMP));
  const bool abiertaFila = abierta(*a);
  // A pass that stands for the closed read of the row before keeps that
  // row's services for the notification it may send: the ones read in this
  // run, or, in a run that has read none yet (its notification restored
  // from the saved state), the ones saved with it.
  if (abiertaFila && l.completa() && !notificaFilaAbierta(t, kSvc, *a)) {
    if (!t.serviciosLeidos) {
      const tLecturaServicios guardada = leeServicios(t.valorServicios);
      if (guardada.cuentaValida) {
        rellenaServicios(t, guardada.servicios, guardada.n);
        t.serviciosLeidos = true;
      }
    }
    return;
  }
  if (l.cuentaValida) {
    rellenaServicios(t, l.servicios, l.n);
    t.valorServicios = texto(a->valorSNMP);
  }
  t.serviciosLeidos = true;
  if (!abiertaFila) return;
  if (l.completa()) condicionError(t, kSvc);
  cierra(t, *a, ahora);
}

void heartbeat(tTraps& t, const tBasesTrap& b, time_t ahora) {
  tUltima u(b.status, "heartbeat");
  if (sinLectura(t, u, kHeartbeat)) return;
  tAlarma* a = u.fila();
  if (a == nullptr) {
    for (int e : {11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 24, 25, 26}) t.valores[size_t(e)] = kNoDisponible;
    return;
  }
  leeEstadoUnidad(t, b.modulos, b.status);
  if (!abierta(*a) || !notificaFilaAbierta(t, kHeartbeat, *a)) return;
  condicionError(t, kHeartbeat);
  cierra(t, *a, ahora);
}

}  // namespace

void GetTraps(tTraps& t, const tBasesTrap& b, time_t ahora) {
  if (b.status == nullptr) return;
  if (activo(t, kTemperatura)) temperatura(t, b.status);
  if (activo(t, kNummodulos)) simple(t, b.status, kNummodulos);
  if (activo(t, kTralunstats)) simple(t, b.status, kTralunstats);
  if (activo(t, kModulealarm) || activo(t, kModulealarmDetalle)) modulos(t, b.status);
  if (activo(t, kSyncadquired)) mapa(t, b.status, kSyncadquired, kMapaSync, t.mapasAnteriores[0]);
  if (activo(t, kNivelsalida)) mapa(t, b.status, kNivelsalida, kMapaNivel, t.mapasAnteriores[1]);
  if (activo(t, kCam)) estadoUnidad(t, b, kCam);
  if (activo(t, kBer)) estadoUnidad(t, b, kBer);
  if (activo(t, kSvc)) svc(t, b.status, ahora);
  if (activo(t, kHeartbeat)) heartbeat(t, b, ahora);
  // The first values of heartbeat, svc and cam follow their entries on every pass.
  ponPrimerValorEntrada(t.d[kHeartbeat], 11);
  ponPrimerValorEntrada(t.d[kSvc], kNumeroSerie);
  ponPrimerValorEntrada(t.d[kCam], 14);
}

void cierraFilasNotificadas(tTraps& t, sqlite* status, bool soloEnviadas) {
  std::vector<tCierrePendiente> quedan;
  for (const tCierrePendiente& c : t.cierresPendientes) {
    if (soloEnviadas) {
      // (The kind as read: matched with LIKE, so in any case.)
      const tDescriptorTrap& d = t.d[strcasecmp(c.tipo.c_str(), "svc") == 0 ? kSvc : kHeartbeat];
      if (d.tiene(kEnviarYa) || d.tiene(kSerieAbierta) || d.tiene(kCambioPendiente)) {
        quedan.push_back(c);
        continue;
      }
    }
    // Matched by id and kind (the kind is not written) and by the creation
    // time and texts read: an id that the table gave to another row since (a
    // delete of the last row frees it), of another kind or a new row of this
    // one, matches nothing, and nothing is written; that row is read and
    // notified on its own.
    tAlarma fila;
    fila.idAlarma = new norvadb::tSqlite2int(c.id.c_str());
    fila.tipo = new norvadb::tSqlite2parent(c.tipo.c_str());
    fila.timeRecover = new norvadb::tSqlite2int(c.cuando.c_str());
    fila.timeRecoverModificado = true;
    if (fila.actualiza(status, c.leida) == tAlarma::tActualizacion::fallida) quedan.push_back(c);
  }
  t.cierresPendientes = std::move(quedan);
}

}  // namespace norva
