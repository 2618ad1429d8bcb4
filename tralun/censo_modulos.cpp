#include "tralun/censo_modulos.h"

#include <iterator>

#include "db/errores.h"
#include "db/intentos.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modulos/borrado_modulo.h"

namespace norva_modules {

namespace {
constexpr const char* kOperacion = "cargaModulosBaseDatos";
}

void tCensoModulos::tomaBaseDatos(const std::string& path, bool retenidaYa) {
  path_ = path;
  lecturaPendiente_ = true;
  // A file already waited for is read at once in one attempt.
  primeraLectura_ = !retenidaYa;
  porBloqueo_ = false;
  // A file taken up past the wait was named by the look that took it up.
  nombrada_ = retenidaYa;
  sinEspera_ = retenidaYa;
  retenidaDesde_.reset();
  if (retenidaYa) retenidaDesde_ = sys::monotonicSeconds();
  ritmo_ = tRitmoReintento(kPeriodoReintento);
  // The objects of the last file stay, but none is known to be stored in
  // this one.
  for (auto& [direccion, estado] : estados_) estado = tEstado::presente;
  filaQueda_.clear();
  retiradas_.olvidaBaseDatos();
}

std::vector<norvadb::tModulo*>* tCensoModulos::leeFilas(sqlite* db) {
  if (!lecturaPendiente_ || db == nullptr) return nullptr;
  const bool conIntentos = primeraLectura_ || (porBloqueo_ && !sinEspera_);
  if (!conIntentos) {
    if (!ritmo_.toca()) return nullptr;
    // One attempt without pause: the whole read follows only when the table
    // answers.
    if (!norvadb::ejecutaUnaVez(db, "SELECT idTralun FROM modulo LIMIT 1")) {
      anotaFallo(norvadb::falloPorBloqueo());
      return nullptr;
    }
  }
  primeraLectura_ = false;
  bool leido = false;
  std::vector<norvadb::tModulo*>* filas = norvadb::tModulo::selecciona(db, leido, "ORDER BY idTralun DESC");
  if (!leido) {
    norvadb::tModulo::liberaVector(filas);
    anotaFallo(norvadb::falloPorBloqueo());
    return nullptr;
  }
  if (nombrada_) sys::log(LOG_WARNING, kOperacion, "Known modules read: " + path_);
  lecturaPendiente_ = false;
  nombrada_ = false;
  sinEspera_ = false;
  retenidaDesde_.reset();
  return filas;
}

void tCensoModulos::anotaFallo(bool porBloqueo) {
  porBloqueo_ = porBloqueo;
  ritmo_.intentado(porBloqueo);
  const std::string pasada = "Known modules not read in " + std::to_string(kEsperaMaxima) +
                             " s, the module database is still held; modules are identified without them: " + path_;
  if (!nombrada_) {
    nombrada_ = true;
    if (!porBloqueo)
      sys::log(LOG_ERR, kOperacion,
               "Known modules not read, tried again once a minute; queued work and module saves wait for them: " +
                   path_);
    else if (sinEspera_)
      sys::log(LOG_ERR, kOperacion, pasada);
    else
      sys::log(LOG_ERR, kOperacion,
               "Known modules not read, the module database is held; identification waits for them: " + path_);
  }
  if (!porBloqueo) return;
  if (!retenidaDesde_) retenidaDesde_ = sys::monotonicSeconds();
  if (!sinEspera_ && sys::monotonicSeconds() - *retenidaDesde_ >= kEsperaMaxima) {
    sinEspera_ = true;
    sys::log(LOG_ERR, kOperacion, pasada);
  }
}

void tCensoModulos::cargadas(const std::vector<int>& direcciones) {
  for (int d : direcciones) estados_[d] = tEstado::almacenada;
}

void tCensoModulos::intentaRetiradas(sqlite* db) {
  retiradas_.intenta(db);
  for (auto it = filaQueda_.begin(); it != filaQueda_.end();)
    it = retiradas_.pendiente(*it) ? std::next(it) : filaQueda_.erase(it);
}

void tCensoModulos::retirado(sqlite* db, int direccion, int paso, bool porBloqueo, bool registrado) {
  estados_.erase(direccion);
  filaQueda_.erase(direccion);
  if (paso == kBorradoHecho) return;
  // With no file at the path, the one that comes back may not hold the row.
  if (db == nullptr) {
    retiradas_.anota(nullptr, direccion, kBorraOrdenesFirmware, true);
    return;
  }
  retiradas_.anota(db, direccion, paso, porBloqueo);
  if (registrado) filaQueda_.insert(direccion);
}

bool tCensoModulos::puesto(sqlite* db, int direccion) {
  estados_[direccion] = tEstado::presente;
  retiradas_.olvida(db, direccion);
  return filaQueda_.erase(direccion) != 0;
}

tCensoModulos::tCiclo tCensoModulos::ciclo() const {
  if (!lecturaPendiente_) return tCiclo::completo;
  // Not read yet, or held within the wait.
  if (primeraLectura_ || (porBloqueo_ && !sinEspera_)) return tCiclo::espera;
  return tCiclo::sinFilas;
}

tCensoModulos::tEstado tCensoModulos::estado(int direccion) const {
  if (retiradas_.pendiente(direccion)) return tEstado::retiradaPendiente;
  auto it = estados_.find(direccion);
  return it == estados_.end() ? tEstado::libre : it->second;
}

}  // namespace norva_modules
