// Reading side of the Rvz620 family: identification, status, alarms,
// configuration, popup lists, timers and the gate of the special state.
#include "tralun/modelos/rvz620/rvz620.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "db/tModulo.h"
#include "sys/clock.h"
#include "tralun/columnas.h"

namespace norva_modules {

namespace {

// Ages in seconds, checked with pasaronMasDe. After 180 without a configuration answer,
// compruebaCaducidad asks for a re-read. After 300 the program list is asked for again while
// status bit 0 is set. After 60 a staged CI answer lets the special state end.
constexpr long kCaducidadConfiguracion = 180;
constexpr long kCaducidadProgramas = 300;
constexpr long kCaducidadSesionCI = 60;

// Fixed language list, published whole by getListaIdiomas; each name is followed by the literal
// characters "0x00".
const char* const kIdiomas =
    "Arabic0x00Basque0x00Bulgarian0x00Catalan0x00Chinese0x00Czech0x00Danish0x00Dutch0x00English0x00Finnish0x00"
    "French0x00German0x00Greek0x00Hebrew0x00Hungarian0x00Icelandic0x00Italian0x00Japanese0x00Korean0x00"
    "Latvian0x00Norwegian0x00Polish0x00Portuguese0x00Russian0x00Serbian0x00Spanish0x00Swedish0x00Turkish0x00"
    "Ukrainian0x00Original0x00";

}  // namespace

tRvz620::tRvz620(tPuertoTralun* puertoBus, int dir, int idTipo) : tModuloCabecera(puertoBus, dir, idTipo) {}

tRvz620::~tRvz620() = default;

void tRvz620::marcaModificado(rvz620::Marca m) {
  marcas.set(m);
  hayModificaciones = true;
  hayModificacionesModelo = true;
}

// BISS_SW passes only in mode 0, and BISS_ID and BISS_ESW only in mode 1. So after a BISS_ID order
// a flagged BISS_SW answers false here. Any other flag passes.
bool tRvz620::biSSEnviable(rvz620::Marca m) const {
  if (m == rvz620::mBissSW) return modoBiss == 0;
  if (m == rvz620::mBissID || m == rvz620::mBissESW) return modoBiss == 1;
  return true;
}

// The pointers borrow the strings of lista, so it must stay unchanged until setValorVariable
// returns; an empty list publishes zero entries.
void tRvz620::publicaLista(const std::vector<std::string>& lista, const char* variable) {
  std::vector<const char*> textos;
  for (const std::string& t : lista) textos.push_back(t.c_str());
  setValorVariable(variable, textos.data(), unsigned(textos.size()));
}

void tRvz620::vaciaLista(std::vector<std::string>& lista, const char* variable) {
  lista.clear();
  if (variable != nullptr) publicaLista(lista, variable);
}

// ---- Identification --------------------------------------------------------

bool tRvz620::esMismaIdentificacion(mensaje* respuesta) {
  return rvz620::mismaIdentificacion(RespuestaTrama(respuesta->bytes), idModeloRvz, firmware, version2,
                                     serieComparacion);
}

// Shared by the answer path and the database path. The module's own name is used only when
// flagNombre is 1; otherwise the catalogue name for the type and model id is used. The firmware
// alone sets configuracionExtendida, which cargaConfiguracion hands to the decoder.
void tRvz620::aplicaIdentificacionBase() {
  idModelo = int32_t(idModeloRvz);
  modelo = flagNombre == 1 ? nombreModelo : rvz620::nombreCatalogo(tipoModulo, idModeloRvz);
  versionFirmware = int32_t(firmware);
  versionBios = int32_t(version2);
  strFirmware = rvz620::textoVersion(firmware);
  strBios = rvz620::textoVersion(version2);
  configuracionExtendida = firmware >= rvz620::kFirmwareConfigExtendida ? 1 : 0;
}

// Every field is stored before aplicaIdentificacionBase and the hook run, so both see this
// answer's values. The 12-byte copies leave byte 12 of each 13-byte serial buffer zero.
bool tRvz620::cargaIdentificacion(mensaje* respuesta, sqlite*, sqlite*) {
  const rvz620::Identificacion id = rvz620::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  tipoModulo = id.tipoModulo;
  idModeloRvz = id.idModelo;
  firmware = id.versionFirmware;
  version2 = id.version2;
  std::memcpy(serie, id.serie, 12);
  std::memcpy(serieComparacion, id.serie, 12);
  flagNombre = id.flagNombre;
  flagSerieNumerica = id.flagSerieNumerica;
  flagTercero = id.flagTercero;
  nombreModelo = id.nombre;
  numSerie = id.textoSerie;
  version3 = id.version3;
  nivelIdentificacion = id.nivelIdentificacion;
  aplicaIdentificacionBase();
  versionFPGA = int32_t(version3);
  strFPGA = rvz620::textoVersion(version3);
  pasaIdentificacionAVariables();
  return true;
}

// Rebuilds the identification from a stored row without calling the model hook. A serial longer
// than 12 characters keeps its first 12, a missing serial leaves both buffers zeroed, and
// flagNombre 0 forces the catalogue name.
void tRvz620::cargaConfiguracionBD(norvadb::tModulo* fila) {
  if (fila == nullptr) return;
  tipoModulo = uint32_t(enteroDeColumna(fila->idTipoModuloTralun));
  idModeloRvz = uint32_t(enteroDeColumna(fila->idModelo));
  firmware = uint32_t(enteroDeColumna(fila->versionFirmware));
  version2 = uint32_t(enteroDeColumna(fila->versionBios));
  const std::string s = fila->numSerie != nullptr ? fila->numSerie->getString() : "";
  std::memset(serie, 0, sizeof serie);
  std::memcpy(serie, s.data(), std::min<size_t>(s.size(), 12));
  std::memcpy(serieComparacion, serie, sizeof serie);
  flagNombre = 0;
  aplicaIdentificacionBase();
}

// ---- Status and alarms -----------------------------------------------------

bool tRvz620::cargaEstado(mensaje* respuesta, sqlite*) {
  const rvz620::Estado e = rvz620::decodificaEstado(RespuestaTrama(respuesta->bytes));
  // actualizaPopups compares the new status with the old statusByte, so it must run before
  // statusByte is overwritten below. It runs on the first status and whenever the status or alarm
  // byte changes.
  if (!estadoLeido || e.status != statusByte || e.alarma != alarmaByte) actualizaPopups(e.status, e.alarma);
  // Status bit 4 with no program list yet asks for one, even when the bytes did not change.
  if ((e.status & 0x10) && listaProgramas.empty()) infoProgramaPendiente = true;
  estadoLeido = 1;
  statusByte = e.status;
  alarmaByte = e.alarma;
  std::memcpy(bytesEstado, e.bytes, 3);
  if (e.hayExtra) statusExtra = e.extra;
  if (e.hayPalabraAlarmas) {
    hayPalabraAlarmas = 1;
    palabraAlarmas = e.palabraAlarmas;
    if (palabraAlarmas != 0) compruebaAlarmasEnvio();
  }
  statusModulo = int32_t(statusByte);
  statusDetallado = long(palabraAlarmas);
  alarmas = int32_t(alarmaByte);
  pasaEstadoAVariablesAVariables();
  return true;
}

bool tRvz620::cargaAlarmas(mensaje* respuesta) {
  alarmaByte = RespuestaTrama(respuesta->bytes).byte(6);
  alarmas = int32_t(alarmaByte);
  return true;
}

void tRvz620::compruebaAlarmasEnvio() {
  // Bit 0 or bit 8 of the alarm word enters the special state at once. Bit 5 does so only when
  // pay-per-view is active and compruebaCaducidad has armed a request, and it consumes that
  // request, so one expiry gives one entry.
  if (palabraAlarmas & 0x0101) {
    setStatus(kEstadoEspecial);
  } else if ((palabraAlarmas & 0x20) && ppvActivo == 1 && peticionEspecial) {
    setStatus(kEstadoEspecial);
    peticionEspecial = false;
  }
}

// The alarm argument is unused, and each call resets the CI step and asks for a configuration
// re-read. For example, status 0x30 to 0x10 drops bit 5, so subtitles, audio, languages and the
// fourth list empty while programs stay; 0x10 to 0x00 empties all five.
void tRvz620::actualizaPopups(uint32_t s, uint32_t) {
  pasoEspecial = 0;
  configuracionPendiente = true;
  const bool primero = !estadoLeido;
  if (primero || ((s ^ statusByte) & 0x10)) {
    if (s & 0x10) {
      infoProgramaPendiente = true;
    } else {
      vaciaLista(listaProgramas, "POPUP_PROGRAMAS");
      vaciaLista(listaSubtitulos, "POPUP_SUBTITULOS");
      vaciaLista(listaAudios, "POPUP_AUDIO_CANAL");
      vaciaLista(listaIdiomas, "POPUP_AUTO_LANGUAGE");
      vaciaLista(listaCuarta, nullptr);
    }
  }
  // In tuning mode 1 the subtitle and audio bit is not followed.
  if (modoPPVOSD == 1) return;
  if (primero || ((s ^ statusByte) & 0x20)) {
    if (s & 0x20) {
      infoSubtitulosPendiente = true;
      infoAudiosPendiente = true;
    } else {
      vaciaLista(listaSubtitulos, "POPUP_SUBTITULOS");
      vaciaLista(listaAudios, "POPUP_AUDIO_CANAL");
      vaciaLista(listaIdiomas, "POPUP_AUTO_LANGUAGE");
      vaciaLista(listaCuarta, nullptr);
    }
  }
}

// ---- Configuration ---------------------------------------------------------

bool tRvz620::cargaConfiguracion(mensaje* respuesta) {
  configuracionPendiente = false;
  rvz620::decodificaConfiguracion(RespuestaTrama(respuesta->bytes), configuracionExtendida == 1,
                                  nivelIdentificacion, configuracion);
  pasaConfiguracionAVariables();
  return true;
}

// ---- Timers and the special state ------------------------------------------

bool tRvz620::compruebaTemporizadorEstado() {
  // The result also reflects a program request raised elsewhere, such as by cargaEstado.
  if (statusModulo & 0x01) {
    if (listaProgramas.empty() || horaUltimaInfoPrograma.pasaronMasDe(kCaducidadProgramas))
      infoProgramaPendiente = true;
  }
  return infoProgramaPendiente;
}

bool tRvz620::compruebaCaducidad() {
  if (horaUltimaRespuestaConfiguracion.pasaronMasDe(kCaducidadConfiguracion)) {
    configuracionPendiente = true;
    // An expiry with pay-per-view active and ordenSintonia[0] equal to 2 arms the request that
    // compruebaAlarmasEnvio consumes.
    if (ppvActivo == 1 && ordenSintonia[0] == 2) peticionEspecial = true;
  }
  return configuracionPendiente;
}

bool tRvz620::puedeSalirEstadoEspecial(int) {
  // In a CI session the state may end 60 s after the answer was staged, or earlier once its flag
  // is cleared; outside a session it ends only when the alarm word is zero.
  if (modoSesionCI == 1 || modoSesionCI == 2) {
    if (horaOrdenAC.pasaronMasDe(kCaducidadSesionCI)) return true;
    return !marcas.test(rvz620::mRespuestaAC);
  }
  return palabraAlarmas == 0;
}

// ---- Lists and diagnostics -------------------------------------------------

bool tRvz620::getListaIdiomas() {
  infoAutoIdiomaPendiente = false;
  setValorVariable("POPUP_AUTO_LANGUAGE", kIdiomas);
  return true;
}

void tRvz620::muestraVersion() {
  std::cout << char(bytesEstado[0]) << char(bytesEstado[1]) << char(bytesEstado[2]) << std::endl;
}

// ---- Model hooks -----------------------------------------------------------

namespace {
void avisaHook(const char* hook, int tipo) {
  std::cerr << "WARNING!!!!!!!! " << hook << " para tipoModuloTralun " << tipo << " no definido!!!!" << std::endl;
}
}  // namespace

// The model classes replace these defaults; the base one for a modified variable answers false, so
// the name is not taken.
void tRvz620::pasaIdentificacionAVariables() { avisaHook("pasaIdentificacionAVariables()", idTipoModuloTralun); }
void tRvz620::pasaEstadoAVariablesAVariables() {
  avisaHook("pasaEstadoAVariablesAVariables()", idTipoModuloTralun);
}
void tRvz620::pasaConfiguracionAVariables() { avisaHook("pasaConfiguracionAVariables()", idTipoModuloTralun); }
bool tRvz620::cargaVariableModificadaRvz620(const std::string&, const std::string&) {
  avisaHook("cargaVariableModificadaRvz620()", idTipoModuloTralun);
  return false;
}

}  // namespace norva_modules
