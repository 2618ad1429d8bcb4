/*
 * Builds a module's teletext OSD pages. The title is the module's last ppv_d+_osd_tit row, else
 * the given one. Events that match a permit fill the pages two at a time, and when there are none,
 * escribeTexto lays out the courtesy texts from configuration or from the default tables. The
 * public entry point can also collect the listed events for a per-module debug file.
 */
#include "ppv/paginas.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <syslog.h>

#include "ppv/cadenas.h"
#include "ppv/fichero_osd.h"
#include "sys/named_file.h"
#include "sys/log.h"
#include "zeltimezone/zeltimezone.h"

namespace norva {

const char* const kTituloOSD = "         PPV - DIGITAL+";
const char* const kPieOSD1 = "      POR CORTESIA DEL HOTEL";
const char* const kPieOSD2 = " PUEDE VER ESTOS PARTIDOS GRATIS";
const char* const kTelefonoVentas = "902 100 100";

namespace {

constexpr int kAmarillo = 3, kCian = 6, kBlanco = 7;

// One default line and its column; a null text writes nothing but still takes up its row.
struct tLinea {
  const char* texto;
  int columna;
};

// The text of the module's row of `clave` (the last one counts), or "".
std::string textoModulo(sqlite* config, const char* clave, long dir) {
  std::string texto;
  for (const auto& [d, valor] : filasPorDireccion(config, clave)) {
    if (d == dir) texto = valor;
  }
  return texto;
}

// Configured text wins over the defaults: each newline-split part goes to column 1, from row
// `fila` on, however many parts there are. With fila 3 and the ten Spanish defaults, rows 3 to 12
// are used and row 8 (the null entry) stays blank.
void escribeTexto(sqlite* config, const char* clave, long dir, norva::tTeletextPage& pag, int fila,
                  const tLinea* defecto, size_t lineas) {
  const std::string texto = textoModulo(config, clave, dir);
  if (!texto.empty()) {
    std::vector<std::string> partes;
    separaCadena(texto, partes, "\n");
    for (size_t k = 0; k < partes.size(); ++k) pag.addText(partes[k].c_str(), fila + int(k), 1, kBlanco, true);
    return;
  }
  for (size_t k = 0; k < lineas; ++k) {
    if (defecto[k].texto != nullptr) pag.addText(defecto[k].texto, fila + int(k), defecto[k].columna, kBlanco, true);
  }
}

norva::tTeletextPage* nuevaPagina(std::vector<norva::tTeletextPage*>& pags, const std::string& titulo) {
  auto* p = new norva::tTeletextPage(1, 0);
  pags.push_back(p);
  p->addText(titulo.c_str(), 2, 1, kCian, true);
  return p;
}

void pies(norva::tTeletextPage& p) {
  p.addText(kPieOSD1, 10, 1, kCian, false);
  p.addText(kPieOSD2, 11, 1, kCian, false);
}

}  // namespace

void cargaTextoOSD(sqlite* config, long dir, norva::tTeletextPage& pag, int fila) {
  static const tLinea kDefecto[] = {
      {"POR CORTESIA DEL HOTEL,", 1},        {"EN ESTE CANAL PODRA DISFRUTAR", 1},
      {"DE LOS MEJORES PARTIDOS", 1},        {"DE LA PROXIMA JORNADA DE LIGA", 1},
      {"SIN COSTE ADICIONAL", 1},            {nullptr, 0},
      {"SI DESEA DISFRUTAR EN SU HOGAR", 1}, {"DE LA PROGRAMACION DE DIGITAL+,", 1},
      {"ABONESE LLAMANDO AL", 1},            {kTelefonoVentas, 10},
  };
  escribeTexto(config, "ppv_d+_osd", dir, pag, fila, kDefecto, sizeof kDefecto / sizeof kDefecto[0]);
}

void cargaTextoOSDIngles(sqlite* config, long dir, norva::tTeletextPage& pag, int fila) {
  static const tLinea kDefecto[] = {
      {"AS A COURTESY OF THE HOTEL, IN THIS", 1},
      {"CHANNEL YOU WILL ENJOY THE BEST", 1},
      {"MATCHES OF ALL SPANISH FOOTBALL", 1},
      {"LEAGUE FREE OF CHARGE", 5},
      {nullptr, 0},
      {"IF YOU WISH ENJOY DIGITAL+, CALL NOW TO", 1},
      {kTelefonoVentas, 10},
  };
  escribeTexto(config, "ppv_d+_osd_en", dir, pag, fila, kDefecto, sizeof kDefecto / sizeof kDefecto[0]);
}

// The zone offset at the event's own instant is added to the UTC seconds, and the sum is broken
// down with gmtime_r, so the process's own zone is not applied a second time. With inicio 0 and an
// offset of 3600 the text is "(01-01-1970 01:00)".
std::string horaLocalEvento(int64_t inicio, const std::string& zona, uint8_t indice) {
  norva::tzeltimezone tz;
  tz.init(zona, indice);
  const time_t local = time_t(inicio + tz.getOffsetTimezone(long(inicio)));
  struct tm t {};
  gmtime_r(&local, &t);
  char texto[64];
  std::snprintf(texto, sizeof texto, "(%02d-%02d-%04d %02d:%02d)", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min);
  return texto;
}

namespace {

// The pages of one module; the events listed go to `debug` too when given.
void generaPaginasModulo(sqlite* config, const tDatosPaginas& d, std::vector<norva::tTeletextPage*>& pags,
                         std::ostream* debug) {
  std::string titulo = d.titulo;
  for (const auto& [dir, valor] : filasPorDireccion(config, "ppv_d+_osd_tit")) {
    if (dir == d.dir) titulo = valor;
  }
  if (d.test) sys::log(LOG_NOTICE, "generaListaPaginasTeletextoModulo", "Using time for Test");

  // Index of this module's first page, so the page cap counts only this module's pages even when
  // `pags` already holds pages of other modules.
  const size_t primera = pags.size();
  norva::tTeletextPage* pag = nuevaPagina(pags, titulo);
  int escritos = 0, omitidos = 0;
  if (d.lista != nullptr && d.permisos != nullptr && !d.permisos->empty()) {
    std::vector<tEntradaEventoPPV> entradas;
    buscaEventosPorHora(*d.lista, d.ahora, entradas, 0, true);
    // n counts the events on the current page and r is the row cursor: the first event's name goes
    // on row 4 and its hour on row 5, the second's on rows 7 and 8.
    int n = 0, r = 2;
    // Permits drive the outer loop, so events appear in permit order, and an entry that matches
    // several permits is listed once for each.
    for (const tPermisoPPV& p : *d.permisos) {
      for (const tEntradaEventoPPV& e : entradas) {
        if (std::memcmp(e.evento->cod_operador, p.operador, 2) != 0 ||
            std::memcmp(e.evento->cod_sesion, p.sesion, 2) != 0) {
          continue;
        }
        // Only an event that would open a new page is held back at the cap. From then on n stays
        // at 2, so every later match is skipped and counted too.
        if (n + 1 > 2 && pags.size() - primera >= kMaxPaginasOSD) {
          ++omitidos;
          continue;
        }
        if (++n > 2) {
          pies(*pag);
          pag = nuevaPagina(pags, titulo);
          r = 2;
          n = 1;
        }
        pag->addText(e.evento->Nombre.c_str(), r + 2, 1, kAmarillo, true);
        r += 3;
        if (debug != nullptr) *debug << e.evento->Nombre << "\n";
        const std::string hora = horaLocalEvento(e.horario->inicio, d.zona, d.indiceZona);
        pag->addText(hora.c_str(), r, 3, 0, false);
        if (debug != nullptr) *debug << "\thora_inicio: " << hora << "\r\n";
        ++escritos;
      }
    }
  }
  if (omitidos > 0) {
    sys::log(LOG_WARNING, "generaListaPaginasTeletextoModulo",
             std::to_string(omitidos) + " events of module " + std::to_string(d.dir) + " past " +
                 std::to_string(kMaxPaginasOSD) + " pages left out");
  }
  if (escritos > 0) {
    pies(*pag);
    return;
  }
  // Reached only when no entry matched, since the first two matches always fit on the first page.
  // The courtesy pages get no footers.
  cargaTextoOSD(config, d.dir, *pag, 3);
  pag = nuevaPagina(pags, titulo);
  cargaTextoOSDIngles(config, d.dir, *pag, 3);
}

}  // namespace

void generaListaPaginasTeletextoModulo(sqlite* config, const tDatosPaginas& d,
                                       std::vector<norva::tTeletextPage*>& pags) {
  if (d.pathDebug.empty()) {
    generaPaginasModulo(config, d, pags, nullptr);
    return;
  }
  // The debug file is written whole once the pages are made.
  std::ostringstream debug;
  generaPaginasModulo(config, d, pags, &debug);
  // For module 12 the file is <pathDebug>/permisos_modulo_12.txt. A failed write is only logged
  // and leaves the pages in place.
  const std::string ruta = d.pathDebug + "/permisos_modulo_" + std::to_string(d.dir) + ".txt";
  if (!sys::writeNamedFile(ruta, debug.str(), 0644))
    sys::log(LOG_WARNING, "generaListaPaginasTeletextoModulo", "Error abriendo " + ruta);
}

}  // namespace norva
