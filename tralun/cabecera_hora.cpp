// Unit model, time zone and the per-cycle clock pass over the modules.
#include "db/tConfiguracion.h"
#include "sys/log.h"
#include "tralun/cabecera.h"

namespace norva_modules {

namespace {

// The `valor` of the first `configuracion` row named `nombre` (NULL read as
// ""); false when there is none (or the select failed).
bool leeClave(sqlite* db, const char* nombre, std::string& valor) {
  std::vector<norvadb::tConfiguracion*>* filas =
      norvadb::tConfiguracion::doSelect(db, " WHERE nombre LIKE %Q ", nombre);
  bool hay = filas != nullptr && !filas->empty();
  if (hay) valor = (*filas)[0]->valor != nullptr ? (*filas)[0]->valor->getString() : std::string();
  if (filas != nullptr) {
    for (auto* f : *filas) delete f;
    delete filas;
  }
  return hay;
}

}  // namespace

void tCabecera::cargaModeloLector() {
  // Not at its path: the model last read stays.
  if (configDb_ == nullptr) return;
  std::string valor;
  if (!leeClave(configDb_, "siglevelctl_modelolector", valor)) {
    modeloLector_ = kModeloDesconocido;
    return;
  }
  modeloLector_ = valor;
  // The modules go by this model until their own read of it succeeds.
  tModuloCabecera::tomaModeloLector(valor);
}

bool tCabecera::leeZonaHoraria() {
  // Not at its path: the zone last read stays (a read with no database
  // would only spend its attempts and pauses).
  if (configDb_ == nullptr) return false;
  bool cambiada = false;
  std::string valor;
  if (leeClave(configDb_, "codtimezone", valor) && valor != nombreZona_) {
    nombreZona_ = valor;
    cambiada = true;
  }
  // An empty sub-zone value names no index: the previous one stays.
  if (leeClave(configDb_, "subtimezone", valor) && !valor.empty()) {
    const uint8_t indice = uint8_t(valor[0] - '0');
    if (indice != subzona_) {
      subzona_ = indice;
      cambiada = true;
    }
  }
  if (cambiada) zonaCambiada_ = true;
  return cambiada;
}

void tCabecera::cargaZonaHoraria() {
  if (leeZonaHoraria()) zona_.init(nombreZona_, subzona_);
}

bool tCabecera::sincronizaHora() {
  actividad_ = kActividadHora;
  cargaZonaHoraria();
  for (int d = numModulos_; d >= 1; --d) {
    tModuloCabecera* m = getModulo(d);
    if (m == nullptr) continue;
    m->getFechaHoraModulo(this, moduloDb_, nombreZona_, subzona_, zonaCambiada_);
    if (m->getModoZonaHoraria() == 3)
      zona_.set(m->getOffsetAntesCambio(), m->getOffsetDespuesCambio(), m->getHoraCambioZona());
  }
  zonaCambiada_ = false;
  return true;
}

}  // namespace norva_modules
