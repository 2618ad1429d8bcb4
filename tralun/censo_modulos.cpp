#include "tralun/censo_modulos.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "db/errores.h"
#include "db/intentos.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/columnas.h"
#include "tralun/modulos/borrado_modulo.h"

namespace norva_modules {

namespace {
constexpr const char* kOperacion = "cargaModulosBaseDatos";
constexpr const char* kOperacionRetirada = "eliminaModulo";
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
  // this one: their saves wait for its rows to be read, then write
  // everything again, and the changes they took from the old file are gone
  // with it.
  for (auto& [direccion, modulo] : modulos_)
    if (modulo != nullptr) modulo->olvidaBaseDatos();
  // Nothing of any address is known of this file, and the removals owed
  // were of the last file's rows: the stored rows of this one, once read,
  // are settled by identification as any stored row.
  for (auto it = direcciones_.begin(); it != direcciones_.end();) reinicia(it);
}

void tCensoModulos::reinicia(std::map<int, tDireccion>::iterator& it) {
  if (modulo(it->first) == nullptr) {
    it = direcciones_.erase(it);
    return;
  }
  // An object made from a stored row that has not answered is still not
  // known to be the module on the bus: it waits for identification, its row
  // gone, saving nothing (it would write back the row of a module that may
  // have left).
  const bool deFila = it->second.deFila;
  it->second = tDireccion{};
  if (deFila) {
    it->second.estado = tEstado::almacenada;
    it->second.deFila = true;
  }
  ++it;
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

std::vector<int> tCensoModulos::carga(sqlite* db, const std::vector<norvadb::tModulo*>& filas, int maxima) {
  auto avisaNoCargado = [](long long d) {
    if (sys::logEnabled(LOG_WARNING))
      sys::log(LOG_WARNING, kOperacion, "Error loading in the module map the module" + std::to_string(d));
  };
  std::vector<int> hechas;
  for (norvadb::tModulo* f : filas) {
    const long long d = enteroDeColumna(f->idTralun);
    if (d < 1 || d > maxima) {
      avisaNoCargado(d);
      continue;
    }
    const int direccion = int(d);
    if (std::find(hechas.begin(), hechas.end(), direccion) != hechas.end()) continue;  // an earlier row made it
    hechas.push_back(direccion);
    // The object identified while the rows were unknown saved nothing and
    // took no queued work: it gives way without deletes (the rows are the
    // stored module's).
    auto it = modulos_.find(direccion);
    if (it != modulos_.end()) it->second.reset();
    const int tipo = int(enteroDeColumna(f->idTipoModuloTralun));
    const int subModelo = int(enteroDeColumna(f->idModelo));
    if (!pon(db, direccion, tipo, subModelo)) {
      avisaNoCargado(d);
      continue;
    }
    // The stored identification lets the first identification pass know a
    // module that is still the same, so that its rows and queues stay.
    modulos_[direccion]->cargaConfiguracionBD(f);
    tDireccion& dir = direcciones_[direccion];
    // A removal owed here (of a module identified while the rows were
    // unknown) stays owed: its deletes take this row too.
    if (dir.estado != tEstado::retirada) dir.estado = tEstado::almacenada;
    dir.fila = true;
    dir.deFila = true;
  }
  return hechas;
}

void tCensoModulos::intentaRetiradas(sqlite* db) {
  if (db == nullptr) return;
  for (auto it = direcciones_.begin(); it != direcciones_.end();) {
    const int direccion = it->first;
    tDireccion& d = it->second;
    if (d.estado != tEstado::retirada || !d.retirada.ritmo.toca()) {
      ++it;
      continue;
    }
    tRetirada& r = d.retirada;
    r.paso = borraFilasModulo(db, direccion, r.paso, true);
    if (r.paso == kBorradoHecho) {
      sys::log(LOG_WARNING, kOperacionRetirada, "Rows of the removed module deleted: module " + std::to_string(direccion));
      // A module put at the address meanwhile may take its queued work and
      // save from now on; with none there the address is free.
      reinicia(it);
      continue;
    }
    r.ritmo.intentado(norvadb::falloPorBloqueo());
    const uint64_t ahora = sys::monotonicSeconds();
    if (ahora - r.nombradaEn >= kPeriodoReintento) {
      r.nombradaEn = ahora;
      sys::log(LOG_ERR, kOperacionRetirada,
               "Rows of the removed module still not deleted: module " + std::to_string(direccion) + ": " +
                   sentenciaBorrado(direccion, r.paso));
    }
    ++it;
  }
}

void tCensoModulos::ajusta(sqlite* db, int n) {
  const size_t entradas = modulos_.size();
  const size_t cuenta = size_t(n < 0 ? 0 : n);
  conCambios_.erase(conCambios_.upper_bound(int(cuenta)), conCambios_.end());
  if (cuenta < entradas) {
    initStats_tralun(unsigned(cuenta), 0);
    while (!modulos_.empty() && modulos_.rbegin()->first > int(cuenta))
      quita(db, modulos_.rbegin()->first, true);
  } else if (cuenta > entradas) {
    initStats_tralun(unsigned(cuenta), 0);
    for (int d = 1; d <= int(cuenta); ++d) modulos_.emplace(d, nullptr);
  }
}

void tCensoModulos::termina() {
  if (!modulos_.empty()) initStats_tralun(0, 0);
  modulos_.clear();
  conCambios_.clear();
}

bool tCensoModulos::pon(sqlite* db, int direccion, int tipo, int subModelo) {
  quita(db, direccion, true);
  conCambios_.erase(direccion);
  std::unique_ptr<tModuloCabecera>& entrada = modulos_[direccion];
  entrada.reset(crea_(direccion, tipo, subModelo));
  if (entrada == nullptr) {
    SYS_LOG_AS(LOG_WARNING, "anyadeModulo", "There isn't a plugin for module type " << tipo);
    return false;
  }
  entrada->usaFilas(this);
  // A removal owed at the address stays: the new module waits for it
  // (puedeTomarCola) before it takes queued work or saves.
  tDireccion& d = direcciones_[direccion];
  if (d.estado != tEstado::retirada) d.estado = tEstado::presente;
  d.deFila = false;
  return true;
}

tCensoModulos::tIdentificado tCensoModulos::identifica(int direccion, mensaje* respuesta, bool unidadDeUnModulo,
                                                       sqlite* db, sqlite* configDb) {
  // Type code in data byte 0, sub-model in bytes 1 (high) and 2; a byte the
  // answer does not carry reads 0.
  const int n = (*respuesta)[IND_LONGITUD_MENSAJE];
  auto dato = [&](int i) { return i < n ? int((*respuesta)[IND_DATOS_MENSAJE + i]) : 0; };
  const int tipo = dato(0);
  const int subModelo = (dato(1) << 8) | dato(2);

  tIdentificado r = tIdentificado::mismo;
  tModuloCabecera* m = modulo(direccion);
  if (m == nullptr || m->getIdTipoModuloTralun() != tipo) {
    r = tIdentificado::nuevo;
  } else if (!unidadDeUnModulo && !m->esMismaIdentificacion(respuesta)) {
    sys::log(LOG_ERR, "setIdentificacionModulo", "Different module " + std::to_string(direccion));
    r = tIdentificado::nuevo;
  }
  if (r == tIdentificado::nuevo && !pon(db, direccion, tipo, subModelo)) return tIdentificado::sinFabrica;
  modulos_[direccion]->cargaIdentificacion(respuesta, db, configDb);
  tDireccion& d = direcciones_[direccion];
  if (d.estado != tEstado::retirada) d.estado = tEstado::presente;
  d.deFila = false;
  return r;
}

void tCensoModulos::quita(sqlite* db, int direccion, bool borraEntrada) {
  conCambios_.erase(direccion);
  auto it = modulos_.find(direccion);
  if (it == modulos_.end()) return;
  if (it->second != nullptr) {
    // Deletes that do not all go through are owed: tried again by the loop
    // (intentaRetiradas). So are those of a removal while the module
    // database is away from its path, until a file is back there.
    int paso = kBorraOrdenesFirmware;
    bool porBloqueo = true;
    if (db != nullptr) {
      // A file held past the wait gets one attempt per delete without
      // pause, as every other statement on it: each module taken off the
      // rack meanwhile would otherwise add the attempts' pauses to the
      // cycle. So does an address whose earlier removal is still owed: its
      // deletes are failing already.
      if (retenidaSinEspera() || retiradaPendiente(direccion))
        paso = borraFilasModulo(db, direccion, kBorraOrdenesFirmware, true);
      else
        it->second->borraModuloBaseDatos(db, &paso);
      if (paso != kBorradoHecho) porBloqueo = norvadb::falloPorBloqueo();
    }
    retirado(db, direccion, paso, porBloqueo);
    it->second.reset();
  }
  if (borraEntrada) modulos_.erase(it);
}

void tCensoModulos::retirado(sqlite* db, int direccion, int paso, bool porBloqueo) {
  if (paso == kBorradoHecho) {
    direcciones_.erase(direccion);
    return;
  }
  tDireccion& d = direcciones_[direccion];
  d.estado = tEstado::retirada;
  d.deFila = false;  // its object is gone
  // With no file at the path, nothing is known of the next one's rows.
  if (db == nullptr) d.fila = false;
  d.retirada = tRetirada{};
  d.retirada.paso = paso;
  d.retirada.ritmo.intentado(porBloqueo);
  d.retirada.nombradaEn = sys::monotonicSeconds();
  sys::log(LOG_ERR, kOperacionRetirada,
           "Rows of the removed module not deleted, tried again later; no module at its address takes queued work "
           "until they are: module " +
               std::to_string(direccion) + ": " + sentenciaBorrado(direccion, paso));
}

tModuloCabecera* tCensoModulos::modulo(int direccion) const {
  auto it = modulos_.find(direccion);
  return it == modulos_.end() ? nullptr : it->second.get();
}

bool tCensoModulos::filaAlmacenada(int direccion) const {
  auto it = direcciones_.find(direccion);
  return it != direcciones_.end() && it->second.fila;
}

void tCensoModulos::anotaFila(int direccion, bool almacenada) {
  auto it = direcciones_.find(direccion);
  if (it != direcciones_.end()) it->second.fila = almacenada;
}

tCensoModulos::tCiclo tCensoModulos::ciclo() const {
  if (!lecturaPendiente_) return tCiclo::completo;
  // Not read yet, or held within the wait.
  if (primeraLectura_ || (porBloqueo_ && !sinEspera_)) return tCiclo::espera;
  return tCiclo::sinFilas;
}

tCensoModulos::tEstado tCensoModulos::estado(long long direccion) const {
  if (direccion < std::numeric_limits<int>::min() || direccion > std::numeric_limits<int>::max())
    return tEstado::libre;
  auto it = direcciones_.find(int(direccion));
  return it == direcciones_.end() ? tEstado::libre : it->second.estado;
}

tModuloCabecera* tCensoModulos::moduloParaCola(int direccion) {
  tModuloCabecera* m = modulo(direccion);
  if (m != nullptr && puedeTomarCola(direccion)) return m;
  conCambios_.erase(direccion);
  return nullptr;
}

void tCensoModulos::anotaCambios(int direccion, bool pendientes) {
  if (pendientes)
    conCambios_.insert(direccion);
  else
    conCambios_.erase(direccion);
}

}  // namespace norva_modules
