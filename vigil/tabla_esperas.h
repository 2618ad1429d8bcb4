// Everything the alarm controller holds for a later cycle, in one place:
// what waits, and in which order it is tried. The open HARD alarms are the
// controller's (their waits are in their tEsperas); the recoveries, the
// closings whose RECOVER is not decided, the SMS orders not inserted yet,
// the rows whose creation time must come down to their ERROR's,
// what this run knows of each kind (a row an earlier run left open, not
// looked at yet; an ERROR this run announced) and the settings' re-read
// with the unit model owed live here.
// tControladorAlarmas::avanzaEsperas advances all of them once a cycle; the
// table of waits is the header of vigil/controlador_alarmas.h.
#pragma once
#include <cstddef>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vigil/evento_alarma.h"
#include "vigil/relectura_ajustes.h"

namespace norva {

// An SMS order held until its insert passes.
struct tSmsPendiente {
  std::string telefono;
  std::string texto;
  std::string aviso;  // the text without the prefix
  // A continued row's ERROR queued while the orders of its outage could
  // not be read: before each attempt to insert it they are looked up
  // again (orders of `tipoConsulta` queued since `desdeConsulta`), and it
  // is dropped when an earlier run queued that ERROR.
  std::string tipoConsulta;
  time_t desdeConsulta = 0;
  // An ERROR: the alarm it announces (tEventoAlarma::serie), and its row
  // when it was stored as the ERROR was queued (idAlarma, tipo) with its
  // timeCreacion. At the insert the row's time comes down to the order's
  // when that is earlier (the alarm's row as it is then, while the alarm
  // is still held; else this one); an alarm not stored yet takes the
  // order's time for its row.
  uint64_t serieAlarma = 0;
  std::string fila;
  std::string tipoFila;
  time_t creacionFila = 0;
};

// A row's timeCreacion to come down to `hora`, the time of its ERROR's
// insert.
struct tBajaCreacion {
  std::string fila;
  std::string tipoFila;
  time_t hora = 0;
};

// What this run knows of a kind, for the row an earlier run may have left
// open: that row is not looked at yet (until the service's first OK result
// that judged the unit's data, which closes it, or its first HARD error,
// whose alarm continues it); looked at, or none to look at; this run has
// announced an outage of the kind (an ERROR SMS queued, inserted or held),
// after which a leftover row's closing sends no RECOVER.
enum class tEstadoTipo { filaSinVer, vista, errorAnunciado };

struct tTablaEsperas {
  // Recoveries (and closings of leftover rows) whose row is not stored yet,
  // each kind's in their order: a kind's rows are written in that order.
  std::vector<std::unique_ptr<tEventoAlarma>> recuperaciones;
  // Closings of leftover rows stored while the SMS orders could not be
  // read: their RECOVER is decided once the orders answer (a kill loses it).
  std::vector<std::unique_ptr<tEventoAlarma>> cierres;
  // SMS orders not inserted yet, in their order.
  std::deque<tSmsPendiente> ordenes;
  // Rows whose time could not come down with their ERROR's insert (alarma
  // refused it, and the ERROR went in alone): tried again each cycle after
  // the held orders (a kill loses them).
  std::deque<tBajaCreacion> bajasCreacion;
  // Each kind's tEstadoTipo, changed only by the three calls below.
  std::map<std::string, tEstadoTipo> tipos;
  // A kind whose service was just made: its leftover row is looked at
  // later when `heredable` (the trap sender closes heartbeat and svc rows).
  void tipoNuevo(const std::string& tipo, bool heredable) {
    tipos.emplace(tipo, heredable ? tEstadoTipo::filaSinVer : tEstadoTipo::vista);
  }
  // Its leftover row is looked at now: true when it had not been.
  bool veFilaHeredada(const std::string& tipo) {
    auto it = tipos.find(tipo);
    if (it == tipos.end() || it->second != tEstadoTipo::filaSinVer) return false;
    it->second = tEstadoTipo::vista;
    return true;
  }
  void anunciaError(const std::string& tipo) { tipos[tipo] = tEstadoTipo::errorAnunciado; }
  bool errorAnunciado(const std::string& tipo) const {
    auto it = tipos.find(tipo);
    return it != tipos.end() && it->second == tEstadoTipo::errorAnunciado;
  }
  // The settings' next read and the unit model owed.
  tRelecturaAjustes ajustes;
  // Which kind's recoveries are tried first, and which open alarm first
  // while alarma did not answer, in turn from cycle to cycle.
  size_t turnoTipos = 0;
  size_t turnoAbiertas = 0;
};

}  // namespace norva
