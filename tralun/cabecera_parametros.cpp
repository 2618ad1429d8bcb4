// The queued parameter changes (table variableModuloModif): every pass hands
// the pending rows to the module objects and lets each module with work run
// up to five state-machine steps at once.
#include <functional>

#include "db/tVariableModuloModif.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/columnas.h"

namespace norva_modules {

namespace {
// State-machine steps one module may run in one pass.
constexpr int kPasosPorModulo = 5;
}  // namespace

bool tCabecera::loopEnvioParametrosModulos() { return pasoParametros(nullptr); }

// The walk visits every address when `candidatos` is null. Otherwise it
// visits only the addresses in `candidatos` and those with pending rows: a
// module outside both has had nothing to do since its last visit and nothing
// has reached it since, so a visit would change nothing.
bool tCabecera::pasoParametros(const std::set<int>* candidatos) {
  // Nothing is taken from a file not at its path any more, nor before the
  // changes its file had left taken are pending again (or the wait for that
  // is over).
  if (!cambiosDisponibles()) return true;
  std::vector<norvadb::tVariableModuloModif*>* filas = norvadb::tVariableModuloModif::doSelectGuardado(
      pendientesGuardados_, moduloDb_, " WHERE leidoControlTralun LIKE %Q ORDER BY %q", "0", "dirTralun, idVariableModuloModif");
  std::vector<norvadb::tVariableModuloModif*> lista;
  if (filas != nullptr) {
    lista.reserve(filas->size());
    for (norvadb::tVariableModuloModif* f : *filas) {
      // A pending row is no row that stood taken when the file was taken up,
      // whatever its id: a later give-back leaves it alone.
      devolucion_.vistaPendiente(enteroDeColumna(f->idVariableModuloModif, -1));
      if (direccionDeColumna(f->dirTralun)) {
        lista.push_back(f);
        continue;
      }
      // No module could ever take it: it would stay in the queue for ever
      // (or, read by its leading digits, reach a module it does not name).
      const std::string texto = f->dirTralun != nullptr ? f->dirTralun->getString() : "NULL";
      sys::log(LOG_ERR, "loopEnvioParametrosModulos",
               "Refused change " + (f->idVariableModuloModif != nullptr ? f->idVariableModuloModif->getString() : "") +
                   ": dirTralun '" + texto + "' is not a module address");
      norvadb::tVariableModuloModif::deleteIdvariablemodulomodif(moduloDb_, f->idVariableModuloModif);
    }
  }

  std::set<int, std::greater<int>> visitar;
  if (candidatos == nullptr) {
    for (int d = numModulos_; d >= 1; --d) visitar.insert(d);
  } else {
    for (int d : *candidatos)
      if (d >= 1 && d <= numModulos_) visitar.insert(d);
    for (const auto* f : lista) {
      const int d = *direccionDeColumna(f->dirTralun);
      if (d >= 1 && d <= numModulos_) visitar.insert(d);
    }
  }

  bool bien = true;
  for (int d : visitar) {
    // A module at an address whose earlier module's removal is owed takes
    // nothing queued there yet: it may have been queued for that one.
    tModuloCabecera* m = censo_.moduloParaCola(d);
    if (m == nullptr) continue;
    ++visitasParametros_;
    bool pendiente = true;  // unless the module says it has nothing to send
    if (m->cargaListaEnvioParametros(moduloDb_, lista)) {
      if (!m->compruebaVariablesModificadas()) {
        pendiente = false;
      } else {
        int pasos = 0;
        while (true) {
          if (!m->compruebaVariablesModificadas()) {
            pendiente = false;
            break;
          }
          if (pasos >= kPasosPorModulo) break;
          if (!m->enviaSiguienteMensaje(this, moduloDb_, configDb_)) {
            sys::log(LOG_ERR, "loopEnvioParametrosModulos", "Error sending next message to module " + std::to_string(d));
            bien = false;
            break;
          }
          ++pasos;
        }
      }
    }
    censo_.anotaCambios(d, pendiente);
  }

  if (filas != nullptr) {
    for (auto* f : *filas) delete f;
    delete filas;
  }
  return bien;
}

}  // namespace norva_modules
