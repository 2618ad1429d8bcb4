// The trap descriptors: their names and trap identifiers, the command line
// of the trap program ("/usr/bin/snmptrap" or "/usr/bin/xmltrap") slot by
// slot, the trap list of the settings, and the resets.
#pragma once
#include <string>
#include <vector>

#include "trapcast/traps.h"

namespace norva {

// Private identifier prefix of the unit's objects and traps.
constexpr const char* kPrefijoOID = ".1.3.6.1.4.1.47231.1.3.2";

// Name of a descriptor (the word of SNMP_traps and the alarma tipo).
const char* nombreTrap(int indice);

// Every value entry "not available", entry 23 "/usr/bin/snmptrap"; every
// descriptor armed and cleared, with its command line's fixed parts.
void inicializaTraps(tTraps& t);

// Fills the fixed slots, identifiers, types and value places of every
// command line.
void rellenaOIDs(tTraps& t);

// Program, version options, community and manager of every active descriptor.
void preparaArgumentos(tTraps& t);

// Back to cleared with nothing reported; a trap program still running for
// it is kept apart (tTraps::huerfanos) and reaped on its own, so the
// descriptor may start another without leaving a zombie. With `defaultOff`
// the first binding value becomes "OFF".
void reiniciaTrap(tTraps& t, int indice, bool defaultOff);

void desactivaTraps(tTraps& t);

// Applies the SNMP_traps list (null: absent): one line per descriptor name,
// optionally followed by one blank and "ACK"; text after the last line feed
// is ignored. Resets the active descriptors (one whose error stood reported
// is marked first: informe_incierto.h) and prepares their command lines.
void tipoTrapPorNombre(tTraps& t, const std::string* lista);

// Sets the value of the first binding (slot 12) to a fixed text, or to
// value entry `entrada`.
void ponPrimerValor(tDescriptorTrap& d, const std::string& texto);
void ponPrimerValorEntrada(tDescriptorTrap& d, int entrada);

// The command line as it is started now: every value place replaced by the
// current text of its entry.
std::vector<std::string> vectorArgumentos(const tTraps& t, int indice);

// The svc command line for `n` services: its common part, then P.2.3.21 "i"
// n, then the four bindings of each service.
void rellenaServicios(tTraps& t, const std::vector<std::vector<std::string>>& servicios, long n);

}  // namespace norva
