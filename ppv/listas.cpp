/*
 * Keeps the stored event and permit lists in step with what the modules report.
 * getListaEventosAActualizar picks, per PPV identifier, one module whose reported version differs
 * from the stored list. actualizaListasEventos reads and parses only those lists, replacing a
 * stored one only after a successful parse. actualizaListasPermisos reads every module's permit
 * list on each pass and merges it into the stored one with mezclaPermisos.
 */
#include "ppv/listas.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <syslog.h>

#include "ppv/cola.h"
#include "sys/named_file.h"
#include "sys/log.h"

namespace norva {

namespace {

// Permits match on operator and session only; the extra byte plays no part.
bool mismaClave(const tPermisoPPV& a, const tPermisoPPV& b) {
  return std::memcmp(a.operador, b.operador, 2) == 0 && std::memcmp(a.sesion, b.sesion, 2) == 0;
}

bool contiene(const std::vector<tPermisoPPV>& lista, const tPermisoPPV& p) {
  for (const tPermisoPPV& q : lista) {
    if (mismaClave(p, q)) return true;
  }
  return false;
}

}  // namespace

void getListaEventosAActualizar(sqlite* modulos, const std::map<long, tListaEventosPPV>& listas,
                                std::map<long, long>& aActualizar, const tMapaModulos& pidActual) {
  bool leido = false;
  for (const tVariableDeModulo& v : variablesPorTipo(modulos, leido, "V_INFO_PPV_D+")) {
    const auto pid = pidActual.find(v.dir);
    if (pid == pidActual.end()) {
      sys::log(LOG_WARNING, "getListaEventosAActualizar",
               "Found event list version from module  " + std::to_string(v.dir) + " with unknown PID , discarted");
      continue;
    }
    // A module whose current PID is 0 takes no part in reading event lists.
    if (pid->second == 0) continue;
    const auto lista = listas.find(pid->second);
    // With no stored list the expected version is empty text, so any reported version causes a
    // read; otherwise it is the header byte in decimal, and a header of 7 against a reported "7"
    // means no read.
    const std::string guardada = lista == listas.end() ? std::string() : std::to_string(lista->second.header);
    // When several modules on one PID report a differing version, each later one replaces the
    // address, so one module is read per PID.
    if (v.valor.texto != guardada) aActualizar[pid->second] = v.dir;
  }
}

void actualizaListasEventos(sqlite* modulos, const tMapaModulos& pidActual, std::map<long, tListaEventosPPV>& listas,
                            const std::string& pathDebug) {
  std::map<long, long> aActualizar;
  getListaEventosAActualizar(modulos, listas, aActualizar, pidActual);
  for (const auto& [pid, dir] : aActualizar) {
    bool leido = false;
    const std::vector<tValorVariable> filas = valoresVariable(modulos, leido, dir, "INFO_PPV_D+");
    if (filas.empty()) {
      sys::log(LOG_WARNING, "actualizaListasEventos",
               "Unable to read even list from module " + std::to_string(dir) + " with PID " + std::to_string(pid));
      continue;
    }
    // Parsing into a fresh list keeps a refused one away from the stored list; only the variable's
    // first row is parsed.
    tListaEventosPPV nueva;
    if (!cargaLista(nueva, filas[0].texto, std::cout)) {
      sys::log(LOG_ERR, "actualizaListasEventos", "Error pid:" + std::to_string(pid) + " events list interpreting data ");
      continue;
    }
    tListaEventosPPV& guardada = listas[pid];
    guardada = std::move(nueva);
    if (pathDebug.empty()) continue;
    std::ostringstream texto;
    imprimeLista(guardada, texto);
    const std::string ruta = pathDebug + "/" + std::to_string(pid) + ".txt";
    if (!sys::writeNamedFile(ruta, texto.str() + "\n", 0644)) {
      sys::log(LOG_WARNING, "actualizaListasEventos", "Error opening " + ruta);
      continue;
    }
  }
}

std::vector<tPermisoPPV> mezclaPermisos(const std::vector<tPermisoPPV>& guardados,
                                        const std::vector<tPermisoPPV>& nuevos) {
  std::vector<tPermisoPPV> mezcla;
  // Example: stored {A, B} and new {B, C, A} give {C, B, A}, with the new keys that were not
  // stored first and then the remaining new keys. Stored permits absent from the new list are
  // dropped.
  for (const tPermisoPPV& p : nuevos) {
    if (!contiene(guardados, p) && !contiene(mezcla, p)) mezcla.push_back(p);
  }
  for (const tPermisoPPV& p : nuevos) {
    if (!contiene(mezcla, p)) mezcla.push_back(p);
  }
  return mezcla;
}

void actualizaListasPermisos(sqlite* modulos, const tMapaModulos& pidActual,
                             std::map<long, std::vector<tPermisoPPV>>& permisos) {
  // Every module in pidActual is read, those with PID 0 included.
  for (const auto& entrada : pidActual) {
    const long dir = entrada.first;
    bool leido = false;
    const std::vector<tValorVariable> filas = valoresVariable(modulos, leido, dir, "PERM_PPV_D+");
    if (filas.empty()) {
      sys::log(LOG_WARNING, "actualizaListasPermisos",
               "Unable to read module " + std::to_string(dir) + " permissions list");
      continue;
    }
    std::vector<tPermisoPPV> nuevos;
    if (!cargaListaPermisos(filas[0].texto, nuevos)) {
      sys::log(LOG_ERR, "actualizaListasPermisos",
               "Error interpreting  permissions list data from module: " + std::to_string(dir));
      continue;
    }
    const auto it = permisos.find(dir);
    // A module seen for the first time keeps its list exactly as parsed, in the module's order and
    // with any repeated keys.
    if (it == permisos.end()) {
      permisos[dir] = std::move(nuevos);
    } else {
      it->second = mezclaPermisos(it->second, nuevos);
    }
  }
}

void cargaPermisosPrueba(std::map<long, std::vector<tPermisoPPV>>& permisos) {
  permisos.clear();
  tPermisoPPV a;
  a.operador[0] = 0x41;
  a.operador[1] = 0x06;
  a.sesion[0] = 0x35;
  a.sesion[1] = 0xEB;
  tPermisoPPV b = a;
  b.sesion[1] = 0xED;
  permisos[1] = {a, b};
}

}  // namespace norva
