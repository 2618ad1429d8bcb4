#include "sigwatch/configuracion.h"

#include <cstdint>
#include <vector>

#include "db/tConfiguracion.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

namespace {

// Seconds between two reads, on the monotonic clock: a wall clock set back
// or forward (the scheduler sets it from a module) neither keeps the old
// settings for the length of the step nor brings the next read sooner.
constexpr uint64_t kPeriodoLectura = 60;

// Time for another read: none yet, or a period since the last.
bool tocaLeer(uint64_t& ultima) {
  const uint64_t ahora = sys::monotonicSeconds();
  if (ultima != 0 && ahora - ultima < kPeriodoLectura) return false;
  ultima = ahora;
  return true;
}

// Level settings are in dB and held in hundredths; a million dB either way
// keeps the hundredths, the detector's level plus the offset, and the
// differences the gain control takes well inside int.
constexpr int64_t kNivelMaximo = 1000000;
// Frequencies are scaled by 10 before they reach the detector.
constexpr int64_t kFrecuenciaMaxima = INT32_MAX / 10;

// The setting's number in [lowest, highest]; outside, 0 as for a missing row.
int entero(const char* nombre, const norvadb::tSqlite2parent* w, int64_t lowest = INT32_MIN,
           int64_t highest = INT32_MAX) {
  return int(sys::settingNumber("leeConfig", nombre, w != nullptr ? w->texto : nullptr, lowest, highest, 0));
}

// Replaces the stored row `nombre` by one holding `valor`.
bool reescribe(sqlite* db, const char* nombre, const std::string& valor, bool habia) {
  if (habia) {
    norvadb::tSqlite2parent clave(nombre);
    norvadb::tConfiguracion::deleteNombre(db, &clave);
  }
  norvadb::tConfiguracion fila;
  fila.nombre = new norvadb::tSqlite2parent(nombre);
  fila.valor = new norvadb::tSqlite2parent(valor.c_str());
  return fila.insert(db);
}

}  // namespace

const char* textoModeloUnidad(uint32_t idModelo) {
  if (idModelo == 0) return "KRO-310";
  if (idModelo == 2) return "KRO-330";
  return "KRO-320";
}

void leeConfig(tSigwatch& sw, const std::string& firmware, const std::string& modelo, uint32_t idModelo) {
  tAjustes& a = sw.ajustes;
  if (!tocaLeer(a.ultimaLecturaConfig)) return;
  a.offsetRF = 0;
  a.cagMinAna = a.cagMaxAna = a.cagMinDig = a.cagMaxDig = 0;
  a.cagActivo = false;
  a.cagEntrada = 0;

  auto* filas = norvadb::tConfiguracion::doSelect(sw.configDb, " WHERE nombre LIKE %Q ", "siglevelctl%");
  if (filas->empty()) SYS_LOG(LOG_WARNING, "No se encuentran configuraciones \"siglevelctl\" en base de datos");
  bool hayFirmware = false, hayModelo = false;
  std::string firmwareGuardado, modeloGuardado;
  for (norvadb::tConfiguracion* f : *filas) {
    const std::string nombre = f->nombre != nullptr ? f->nombre->getString() : "";
    const bool nivel = nombre == "siglevelctl_offsetrf" || nombre == "siglevelctl_cagmin_ana" ||
                       nombre == "siglevelctl_cagmax_ana" || nombre == "siglevelctl_cagmin_dig" ||
                       nombre == "siglevelctl_cagmax_dig";
    const int v = nivel ? entero(nombre.c_str(), f->valor, -kNivelMaximo, kNivelMaximo)
                        : entero(nombre.c_str(), f->valor);
    if (nombre == "siglevelctl_input") a.entrada = v;
    else if (nombre == "siglevelctl_offsetrf") a.offsetRF = v * 100;
    else if (nombre == "siglevelctl_cagmin_ana") a.cagMinAna = v * 100;
    else if (nombre == "siglevelctl_cagmax_ana") a.cagMaxAna = v * 100;
    else if (nombre == "siglevelctl_cagmin_dig") a.cagMinDig = v * 100;
    else if (nombre == "siglevelctl_cagmax_dig") a.cagMaxDig = v * 100;
    else if (nombre == "siglevelctl_cagactive") a.cagActivo = (v == 1);
    else if (nombre == "siglevelctl_cagentrada") {
      if (v == 1) a.cagEntrada = 1;
      else a.cagActivo = false;
    } else if (nombre == "siglevelctl_firmlector") {
      hayFirmware = true;
      firmwareGuardado = f->valor != nullptr ? f->valor->getString() : "";
    } else if (nombre == "siglevelctl_modelolector") {
      hayModelo = true;
      modeloGuardado = f->valor != nullptr ? f->valor->getString() : "";
    }
  }
  norvadb::tConfiguracion::liberaVector(filas);

  if (!firmware.empty() && firmware != firmwareGuardado &&
      !reescribe(sw.configDb, "siglevelctl_firmlector", firmware, hayFirmware))
    SYS_LOG(LOG_ERR, "Error grabando version del firmware del lector");

  // A detector that never identified itself has no model to tell.
  if (modelo == "ERR") return;
  const std::string modeloUnidad = textoModeloUnidad(idModelo);
  if (modeloUnidad != modeloGuardado && !reescribe(sw.configDb, "siglevelctl_modelolector", modeloUnidad, hayModelo))
    SYS_LOG(LOG_ERR, "Error grabando modelo del lector");
}

bool leeConfigCanalInfo(tSigwatch& sw, const std::string& modelo) {
  tAjustes& a = sw.ajustes;
  if (modelo != "KRO-330") return false;
  if (!tocaLeer(a.ultimaLecturaCanalInfo)) return false;

  auto* filas = norvadb::tConfiguracion::doSelect(sw.configDb, " WHERE nombre LIKE %Q ", "canalinfo%");
  if (filas->empty()) {
    SYS_LOG(LOG_NOTICE, "No se encuentran configuraciones \"canalinfo\" en base de datos");
    norvadb::tConfiguracion::liberaVector(filas);
    return false;
  }
  detector::tParametrosSalida& s = a.salida;
  bool cambio = false;
  auto toma = [&cambio](int& campo, int v) {
    if (campo != v) {
      campo = v;
      cambio = true;
    }
  };
  for (norvadb::tConfiguracion* f : *filas) {
    const std::string nombre = f->nombre != nullptr ? f->nombre->getString() : "";
    const int v = nombre == "canalinfo_frecuencia"
                      ? entero(nombre.c_str(), f->valor, -kFrecuenciaMaxima, kFrecuenciaMaxima)
                      : entero(nombre.c_str(), f->valor);
    if (nombre == "canalinfo_frecuencia") toma(s.frecuencia, v);
    else if (nombre == "canalinfo_sal_modulada") toma(s.salModulada, v);
    else if (nombre == "canalinfo_rel_portadoras") toma(s.relPortadoras, v);
    else if (nombre == "canalinfo_prof_modulacion") toma(s.profModulacion, v);
    else if (nombre == "canalinfo_norma_video") toma(s.normaVideo, v);
    else if (nombre == "canalinfo_volumen") toma(s.volumen, v);
    else if (nombre == "canalinfo_mute") {
      if ((s.mute ? 1 : 0) != v) {
        s.mute = v != 0;
        cambio = true;
      }
    }
  }
  norvadb::tConfiguracion::liberaVector(filas);
  return cambio;
}

}  // namespace norva
