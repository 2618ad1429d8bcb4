// The OSD pages of a taking-part module that has no event to show: the
// events its permits allow (in force or to come), two per page with their
// local start times, or, when there are none, a courtesy text in Spanish
// (page 1) and in English (page 2). Every page carries the title at row 2.
// Pages stop at kMaxPaginasOSD; the events left out are logged.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "ppv/lista_eventos.h"
#include "vtxpage/teletext_page.h"

namespace norva {

extern const char* const kTituloOSD;      // default title
extern const char* const kPieOSD1;        // "      POR CORTESIA DEL HOTEL"
extern const char* const kPieOSD2;        // " PUEDE VER ESTOS PARTIDOS GRATIS"
extern const char* const kTelefonoVentas; // the operator's sales number

struct tDatosPaginas {
  long dir = 0;
  const tListaEventosPPV* lista = nullptr;             // the module's PPV identifier's list, or none
  const std::vector<tPermisoPPV>* permisos = nullptr;  // the module's permits, or none
  std::string titulo = kTituloOSD;
  std::string zona;       // codtimezone
  uint8_t indiceZona = 0; // subtimezone
  time_t ahora = 0;
  bool test = false;      // `ahora` is the test clock
  std::string pathDebug;  // "" : no debug file
};

// Appends the module's pages (new; the caller deletes them).
void generaListaPaginasTeletextoModulo(sqlite* config, const tDatosPaginas& datos,
                                       std::vector<norva::tTeletextPage*>& pags);

// The courtesy texts (ppv_d+_osd, ppv_d+_osd_en, else the defaults) from `fila`.
void cargaTextoOSD(sqlite* config, long dir, norva::tTeletextPage& pag, int fila);
void cargaTextoOSDIngles(sqlite* config, long dir, norva::tTeletextPage& pag, int fila);

// "(dd-mm-yyyy hh:mm)" of `inicio` shifted by the zone's offset at that time.
std::string horaLocalEvento(int64_t inicio, const std::string& zona, uint8_t indice);

}  // namespace norva
