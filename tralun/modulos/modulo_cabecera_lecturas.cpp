// Read steps of the state machine: status, alarms, configuration, program
// information, the module clock and the unit model.
#include <algorithm>
#include <cstdarg>
#include <memory>

#include "db/operaciones.h"
#include "db/tConfiguracion.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/codigos_bus.h"
#include "tralun/modulos/modulo_cabecera_interno.h"

namespace norva_modules {

using interno::texto;

namespace {

constexpr const char* kModeloKRO310 = "KRO-310";

// What the configuration database last answered for one key: whether it had
// a row, and the `valor` of the first. A read that fails (the database held
// past the select's attempts, damaged, or not at its path: null) leaves it
// as it was, so the steps go on with the last value read, never with a
// failed read's fallback (which would change the unit's paths).
struct tClaveLeida {
  norvadb::tConsultaGuardada guardada;  // the select runs again only when the database may have changed
  bool hay = false;
  std::string valor;
};

const norvadb::tTablaResultado* seleccionaGuardada(norvadb::tConsultaGuardada& guardada, sqlite* db,
                                                  const char* clausula, ...) {
  va_list args;
  va_start(args, clausula);
  const norvadb::tTablaResultado* t =
      norvadb::seleccionaFilasGuardada(db, norvadb::tConfiguracion::kTabla, clausula, args, guardada);
  va_end(args);
  return t;
}

// Reads `nombre` into `clave`, unless the read fails.
void leeConfiguracion(sqlite* configDb, const char* nombre, tClaveLeida& clave) {
  if (configDb == nullptr) return;
  const norvadb::tTablaResultado* t = seleccionaGuardada(clave.guardada, configDb, " WHERE nombre LIKE %Q ", nombre);
  if (t == nullptr) return;
  clave.hay = t->filas > 0;
  if (!clave.hay) return;
  const size_t columnas = size_t(t->columnas);
  if (columnas < norvadb::tConfiguracion::kColumnas)
    norvadb::informaColumnasQueFaltan(norvadb::tConfiguracion::kTabla, t->columnas, norvadb::tConfiguracion::kColumnas);
  const norvadb::tConfiguracion fila(t->valores + columnas,
                                     std::min(columnas, norvadb::tConfiguracion::kColumnas));
  clave.valor = texto(fila.valor);
}

// The unit model last read. Asked at several steps of every module's cycle:
// one kept result serves them all until the configuration database changes.
tClaveLeida& modeloLeido() {
  static tClaveLeida modelo;
  return modelo;
}

}  // namespace

std::string tModuloCabecera::getModeloLector(sqlite* configDb) {
  tClaveLeida& modelo = modeloLeido();
  leeConfiguracion(configDb, "siglevelctl_modelolector", modelo);
  return modelo.hay ? modelo.valor : "KRO-XXX";  // no row
}

void tModuloCabecera::tomaModeloLector(const std::string& modelo) {
  tClaveLeida& leido = modeloLeido();
  leido.hay = true;
  leido.valor = modelo;
}

int tModuloCabecera::procesarStatusPendienteEstado(tCabecera*, sqlite* moduloDb, sqlite* configDb) {
  SYS_LOG(LOG_NOTICE, "********* Module " << dirTralun << " STATUS **********");
  if (enviaPeticion(puerto, dirTralun, bus::kTramaEstado, &mensaje_rx) != 1) {
    SYS_LOG(LOG_ERR, "Error asking module " << dirTralun << " status, NO ANSWER");
    return 0;
  }
  horaUltimaRespuestaEstado = long(sys::now());
  cargaEstado(&mensaje_rx, configDb);
  if (getModeloLector(configDb) == kModeloKRO310 && compruebaCambioConfiguracion()) {
    SYS_LOG(LOG_NOTICE, "ZOX Configuration changed. Sending old configuration again.");
    generaVariablesModificadas(moduloDb);
  }
  return 1;
}

int tModuloCabecera::procesarStatusPendienteAlarma(tCabecera*) {
  SYS_LOG(LOG_NOTICE, "********* Module " << dirTralun << " ALARM **********");
  if (enviaPeticion(puerto, dirTralun, bus::kTramaAlarmas, &mensaje_rx) != 1) {
    SYS_LOG(LOG_ERR, "Error asking module " << dirTralun << " status, NO ANSWER");
    return 0;
  }
  horaUltimaRespuestaEstado = long(sys::now());
  cargaAlarmas(&mensaje_rx);
  return 1;
}

int tModuloCabecera::procesarStatusPendienteConfiguracion(tCabecera* owner, sqlite*, sqlite* configDb) {
  if (!compruebaCaducidad()) return 1;
  SYS_LOG(LOG_NOTICE, "********* Module " << dirTralun << " CONFIGURATION **********");
  int resultado = 0;
  mensaje respuesta;
  if (enviaPeticion(puerto, dirTralun, bus::kTramaConfiguracion, &respuesta) != 1) {
    SYS_LOG(LOG_ERR, "Error asking module " << dirTralun << " configuration, NO ANSWER");
  } else {
    horaUltimaRespuestaConfiguracion.marca();
    cargaConfiguracion(&respuesta);
    if (getModeloLector(configDb) == kModeloKRO310) {
      setStatus(kEstadoMapeoCanales);
    } else {
      static tClaveLeida pais;
      leeConfiguracion(configDb, "codtimezone", pais);
      if (pais.hay) compruebaPais(owner, pais.valor);
    }
    resultado = 1;
  }
  cargarConfiguracionNIT(owner, configDb);
  return resultado;
}

int tModuloCabecera::procesarStatusPendienteInfoProg(tCabecera*) {
  int resultado = 0;
  bool pedida = false;
  // Each check runs right before its read: a model may decide on the next
  // read from what the previous one brought.
  struct Lectura {
    bool (tModuloCabecera::*quiere)();
    int tipo;
    const char* etiqueta;
    const char* falta;
  };
  const Lectura lecturas[] = {
      {&tModuloCabecera::compruebaTemporizadorEstado, 1, " PROGRAM INFO *************", " channel configuration, NO ANSWER"},
      {&tModuloCabecera::tieneInfoAudios, 4, " INFO AUDIOS", " audio, NO ANSWER"},
      {&tModuloCabecera::tieneInfoSubtitulos, 2, " INFO SUBTITLES", " subtitle, NO ANSWER"},
  };
  for (const Lectura& l : lecturas) {
    if (!(this->*l.quiere)()) continue;
    pedida = true;
    SYS_LOG(LOG_NOTICE, "********* Module " << dirTralun << l.etiqueta);
    if (leeYProcesaInformacion(puerto, l.tipo) != 1) {
      SYS_LOG(LOG_ERR, "Error asking module " << dirTralun << l.falta);
      continue;
    }
    if (l.tipo == 1) horaUltimaInfoPrograma.marca();
    resultado = 1;
  }
  if (tieneAutoIdioma()) {
    SYS_LOG(LOG_NOTICE, "********* Module " << dirTralun << " INFO AUTO LANGUAGE");
    return getListaIdiomas() ? 1 : 0;
  }
  return pedida ? resultado : 1;
}

int tModuloCabecera::getFechaHoraModulo(tCabecera* owner, sqlite* moduloDb, const std::string& zona,
                                        unsigned char subzona, bool forzar) {
  // Read again at most every 599 s, counted on the monotonic clock: the
  // scheduler sets the system clock from what this read stores.
  if (!lecturaHoraModulo.pasaronMasDe(599) && !forzar) return 1;
  const long hora = getFechaHoraModuloEspecial(owner, zona.empty() ? nullptr : zona.c_str(), subzona);
  if (hora < 1) {
    SYS_LOG(LOG_NOTICE, "Module (" << dirTralun << ") hour is 0");
    return 1;
  }
  lecturaHoraModulo.marca();
  // The row keeps the system clock of the read: the scheduler adds the
  // module's time minus it to its own clock.
  horaLecturaHoraModulo = long(sys::now());
  horaModulo = hora;
  SYS_LOG(LOG_NOTICE, "Module (" << dirTralun << ") hour is :" << hora);
  marcaNoGuardado();
  guardaModulo(moduloDb);
  return 1;
}

}  // namespace norva_modules
