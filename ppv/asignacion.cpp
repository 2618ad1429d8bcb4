/*
 * Chooses, once per pass, which module shows which event. Assignments already held are dropped
 * first when the pass time falls outside their schedule widened by the lead time. Then, list by
 * list, a module's candidates are the in-force entries whose operator and session codes equal one
 * of its permits. asignarEventosAModulos gives each unassigned module one of them, so a module
 * assigned from an earlier list is skipped for later lists.
 */
#include "ppv/asignacion.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <syslog.h>

#include "ppv/cadenas.h"
#include "ppv/entorno.h"
#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

void asignarEventosAModulos(tCandidatos& candidatos, std::map<long, tAsignacionVideo>& asignaciones) {
  for (int etapa = 1; etapa <= 3; ++etapa) {
    bool asignado = true;
    while (asignado) {
      asignado = false;
      for (auto& [dir, entradas] : candidatos) {
        // A module keeps its assignment, and clearing its entries keeps it from qualifying again.
        // Nothing removes the event from other modules' candidates, so several modules can get the
        // same one: with 4:[A] and 6:[A,B], stage 1 gives 4 A and stage 2 gives 6 A.
        if (asignaciones.count(dir) != 0) continue;
        const bool califica = etapa == 1 ? entradas.size() == 1 : !entradas.empty();
        if (!califica) continue;
        const tEntradaEventoPPV& e = entradas.front();
        tAsignacionVideo a;
        a.evento = *e.evento;
        a.horario = *e.horario;
        a.servicio = *e.servicio;
        asignaciones[dir] = a;
        entradas.clear();
        asignado = true;
        sys::log(LOG_NOTICE, "asignarEventosAModulos",
                 "Event assigned: " + textoClave(a.evento.cod_operador, a.evento.cod_sesion) + ": " + a.evento.Nombre +
                     " to module: " + std::to_string(dir));
      }
    }
  }
}

void obtenerAsignacionesDeVideoAModulos(sqlite* config, time_t ahora, const std::map<long, tListaEventosPPV>& listas,
                                        const std::map<long, std::vector<tPermisoPPV>>& permisos,
                                        std::map<long, tAsignacionVideo>& asignaciones) {
  // ppv_d+_preview holds the seconds alone, not "<address>/<value>"; within
  // the board's 32-bit long, so that start times minus it fit. Beyond, the
  // default.
  long adelanto = 900;
  const std::vector<std::string> filas = valoresClave(config, "ppv_d+_preview");
  if (!filas.empty())
    adelanto = long(sys::settingNumber("obtenerAsignacionesDeVideoAModulos", "ppv_d+_preview", filas[0].c_str(),
                                       INT32_MIN, INT32_MAX, 900));

  for (auto it = asignaciones.begin(); it != asignaciones.end();) {
    const tHorarioPPV& h = it->second.horario;
    // With start 10000, end 13600 and lead 900, the assignment survives for pass times 9100 to
    // 13599. Here only time ends an assignment, not the permits.
    if (ahora < h.inicio - adelanto || ahora >= h.fin) {
      sys::log(LOG_NOTICE, "obtenerAsignacionesDeVideoAModulos",
               "Video module " + std::to_string(it->first) + " outside current time. END.");
      it = asignaciones.erase(it);
    } else {
      ++it;
    }
  }

  for (const auto& lista : listas) {
    std::vector<tEntradaEventoPPV> enCurso;
    buscaEventosPorHora(lista.second, ahora, enCurso, adelanto, false);
    tCandidatos candidatos;
    for (const auto& [dir, lista_permisos] : permisos) {
      std::vector<tEntradaEventoPPV>& mios = candidatos[dir];
      for (const tPermisoPPV& p : lista_permisos) {
        std::printf("\tPermiso: %s\r\n", textoClave(p.operador, p.sesion).c_str());
        for (const tEntradaEventoPPV& e : enCurso) {
          std::printf("Evento: %s\r\n", textoClave(e.evento->cod_operador, e.evento->cod_sesion).c_str());
          // The codes are compared as exactly two bytes each.
          if (std::memcmp(e.evento->cod_operador, p.operador, 2) == 0 &&
              std::memcmp(e.evento->cod_sesion, p.sesion, 2) == 0) {
            std::printf("\t\tpermiso para modulo %ld\r\n", dir);
            mios.push_back(e);
          }
        }
      }
    }
    asignarEventosAModulos(candidatos, asignaciones);
  }
}

}  // namespace norva
