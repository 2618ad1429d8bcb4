// What the OSD sender does for one module: which modules show a message
// (msj_osd), the message page (msj_osd_texto, one line per row from row 1,
// double height, colours from msj_osd_color), the display byte of its page
// file (msj_osd_audio, msj_osd_color_trans) and the two order writers.
//
// The writers queue a change of RVZ_M_SINT or OSD_DATA unless the module
// already holds that value or a change with that value is pending or
// taken. Unlike the pay-per-view service's writers they make no ID_SERVICE
// check and no exception for the first order of the run. A writer that
// cannot read the module's variables or the queue queues nothing.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "ppv/fichero_osd.h"
#include "vtxpage/teletext_page.h"

namespace norva {

// The end of a message.
constexpr const char* kFinMensajeOSD = "02FFFFFF";

// Colour of a colour text: the exact texts "1".."7", else 0.
int colorDesdeTexto(const std::string& texto);

// Address → show flag; a later row for the same address replaces an earlier
// one. False when the rows could not be read.
bool cargaModulosMensajeOSD(sqlite* config, std::map<long, long>& mapa);

void cargaTextoMensajeOSD(sqlite* config, long dir, norva::tTeletextPage& pag, int fila);
void generaPaginasMensajeOSD(sqlite* config, long dir, std::vector<norva::tTeletextPage*>& pags);
// 0 (transparent) when msj_osd_color_trans is 1, else 127.
int cargaColorTransOSD(sqlite* config, long dir);
// 128 when msj_osd_audio is 1, else 0.
int cargaAudioOSD(sqlite* config, long dir);

enum class tOrdenOSD { enVigor, yaEnCola, encolada, fallo };
tOrdenOSD ordenMensajeOSD(sqlite* modulos, long dir, const char* variable, const std::string& valor);
// 1 when an equal order is already queued, else 0.
int enviaOrdenModoSintonizacionModulo(sqlite* modulos, long dir, const std::string& valor);
int enviaOrdenOSD_DATA(sqlite* modulos, long dir, const std::string& ruta);

// The message step of a module with show flag 1: order "01", page, file and
// its OSD_DATA order (none when the file could not be written).
void muestraMensajeOSD(sqlite* config, sqlite* modulos, long dir, tRegistrosOSD& registros);

}  // namespace norva
