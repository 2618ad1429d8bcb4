/*
 * Builds and queues what one module needs to show or end an OSD message. muestraMensajeOSD queues
 * tuning mode "01", builds one teletext page from the module's text and colour rows, encodes it,
 * writes the page file with a display byte taken from the audio and transparency settings, and
 * then queues OSD_DATA naming that file. Every order passes through ordenMensajeOSD, which checks
 * the module's current value, then the pending queue, and only then inserts a change.
 */
#include "osd/mensajes.h"

#include <iostream>
#include <syslog.h>

#include "ppv/cadenas.h"
#include "ppv/cola.h"
#include "sys/log.h"

namespace norva {

namespace {

// The value of the first row of `clave` for the module; "" without one.
std::string primerTexto(sqlite* config, const char* clave, long dir) {
  // The first row with the address wins, so a later duplicate row is ignored here, unlike in
  // cargaModulosMensajeOSD.
  for (const auto& [d, valor] : filasPorDireccion(config, clave)) {
    if (d == dir) return valor;
  }
  return std::string();
}

}  // namespace

int colorDesdeTexto(const std::string& texto) {
  // "3" gives 3; "03", "8" or "" give 0.
  if (texto.size() == 1 && texto[0] >= '1' && texto[0] <= '7') return texto[0] - '0';
  return 0;
}

bool cargaModulosMensajeOSD(sqlite* config, std::map<long, long>& mapa) {
  bool leido = false;
  for (const auto& [dir, valor] : filasPorDireccion(config, "msj_osd", leido)) mapa[dir] = aEntero(valor, "msj_osd");
  return leido;
}

void cargaTextoMensajeOSD(sqlite* config, long dir, norva::tTeletextPage& pag, int fila) {
  std::vector<std::string> lineas, colores;
  separaCadena(primerTexto(config, "msj_osd_texto", dir), lineas, "\n");
  separaCadena(primerTexto(config, "msj_osd_color", dir), colores, "\n");
  for (size_t i = 0; i < lineas.size(); ++i) {
    // A line without a colour of its own gets colour 0.
    const int color = i < colores.size() ? colorDesdeTexto(colores[i]) : 0;
    // Each text line takes its own row: with fila 1, three lines land on rows 1, 2 and 3.
    pag.addText(lineas[i].c_str(), fila + int(i), 1, color, true);
  }
}

void generaPaginasMensajeOSD(sqlite* config, long dir, std::vector<norva::tTeletextPage*>& pags) {
  // The page is owned by pags; muestraMensajeOSD deletes every page once they are encoded.
  auto* p = new norva::tTeletextPage(1, 0);
  pags.push_back(p);
  cargaTextoMensajeOSD(config, dir, *p, 1);
}

int cargaColorTransOSD(sqlite* config, long dir) {
  // A value of 1 gives 0 (transparent); any other value, including a missing row, gives 127.
  return aEntero(primerTexto(config, "msj_osd_color_trans", dir), "msj_osd_color_trans") == 1 ? 0 : 127;
}

int cargaAudioOSD(sqlite* config, long dir) {
  return aEntero(primerTexto(config, "msj_osd_audio", dir), "msj_osd_audio") == 1 ? 128 : 0;
}

tOrdenOSD ordenMensajeOSD(sqlite* modulos, long dir, const char* variable, const std::string& valor) {
  bool leido = false;
  const auto valores = valoresVariable(modulos, leido, dir, variable);
  if (!leido) return tOrdenOSD::fallo;
  for (const tValorVariable& v : valores) {
    // Any one value already equal means the module holds it, so nothing is queued.
    if (v.hay && v.texto == valor) return tOrdenOSD::enVigor;
  }
  if (hayCambioEnCola(modulos, leido, dir, variable, &valor)) return tOrdenOSD::yaEnCola;
  // Checked after the queue test, because a failed queue read must not be taken as no pending
  // change.
  if (!leido) return tOrdenOSD::fallo;
  if (!encolaCambio(modulos, dir, variable, valor)) {
    sys::log(LOG_ERR,
             std::string(variable) == "OSD_DATA" ? "enviaOrdenOSD_DATA" : "enviaOrdenModoSintonizacionModulo",
             "Error inserting module Modification " + std::to_string(dir) + " : " + variable + "->" + valor);
    return tOrdenOSD::fallo;
  }
  return tOrdenOSD::encolada;
}

int enviaOrdenModoSintonizacionModulo(sqlite* modulos, long dir, const std::string& valor) {
  return ordenMensajeOSD(modulos, dir, "RVZ_M_SINT", valor) == tOrdenOSD::yaEnCola ? 1 : 0;
}

int enviaOrdenOSD_DATA(sqlite* modulos, long dir, const std::string& ruta) {
  return ordenMensajeOSD(modulos, dir, "OSD_DATA", ruta) == tOrdenOSD::yaEnCola ? 1 : 0;
}

void muestraMensajeOSD(sqlite* config, sqlite* modulos, long dir, tRegistrosOSD& registros) {
  enviaOrdenModoSintonizacionModulo(modulos, dir, "01");
  std::vector<norva::tTeletextPage*> pags;
  generaPaginasMensajeOSD(config, dir, pags);
  const int fondo = cargaColorTransOSD(config, dir);
  const int audio = cargaAudioOSD(config, dir);
  int paginas = 0;
  std::vector<uint8_t> bytes = codificaPaginas(pags, paginas);
  for (norva::tTeletextPage* p : pags) delete p;
  const tResultadoFicheroOSD f = actualizaFicheroOSD(registros, dir, std::move(bytes), paginas,
                                                     uint8_t(audio + fondo), fondo, true, "Error abriendo fichero ");
  // The "01" order stays queued even when the file could not be written; only OSD_DATA is skipped.
  if (!f.ok) return;
  // The line is printed only when an equal order was already pending, not when one was newly
  // queued.
  if (enviaOrdenOSD_DATA(modulos, dir, f.ruta) == 1) std::cout << "Enviado comando OSD_DATA a modulo " << dir << std::endl;
}

}  // namespace norva
