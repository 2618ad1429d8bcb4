// Event and permit lists that the pay-per-view receivers report.
//
// Both lists travel as upper-case hexadecimal text (two characters per byte,
// high digit first) in the module variables INFO_PPV_D+ (events) and
// PERM_PPV_D+ (permits). A pair decodes as (first * 16 + second) mod 256,
// where '0'..'9' are worth their digit and any other character its code
// minus 55; an odd-length text ends with a byte whose missing low digit is 0.
//
// Event list bytes: header (the list's version), S, S services of 6 bytes
// (service_id, transport_id, network_id), H, H schedules of 10 bytes
// (service index, event index, packed start, packed end), E, E events
// (cod_operador 2, cod_sesion 2, zero-ended Latin-1 name).
// Permit list bytes: one skipped byte, P, P permits of 5 bytes (operator 2,
// session 2, one further byte).
//
// The parsers never read past the decoded bytes and refuse a list whose
// sections do not hold the counts they announce. An accepted event list
// keeps only the schedules whose service and event indexes exist (the rest
// are logged and dropped), so every entry that buscaEventosPorHora returns
// refers to real records.
#pragma once
#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace norva {

struct tServicioPPV {
  uint8_t service_id[2] = {0, 0};
  uint8_t transport_id[2] = {0, 0};
  uint8_t network_id[2] = {0, 0};
};

struct tEventoPPV {
  uint8_t cod_operador[2] = {0, 0};
  uint8_t cod_sesion[2] = {0, 0};
  std::string Nombre;  // folded (see foldNombre)
};

struct tHorarioPPV {
  int id_servicio = 0;
  int id_evento = 0;
  struct tm hora_inicio {};  // UTC, normalised
  struct tm hora_fin {};
  int64_t inicio = 0;  // epoch seconds
  int64_t fin = 0;
};

struct tListaEventosPPV {
  uint8_t header = 0;  // the list's version
  std::vector<tServicioPPV> servicios;
  std::vector<tEventoPPV> eventos;
  std::vector<tHorarioPPV> horarios;

  void borraServicios() { servicios.clear(); }
  void borraEventos() { eventos.clear(); }
  void borraHorarios() { horarios.clear(); }
};

struct tPermisoPPV {
  uint8_t operador[2] = {0, 0};
  uint8_t sesion[2] = {0, 0};
  uint8_t extra = 0;  // stored, not interpreted
};

// One schedule in force: pointers into the list it came from.
struct tEntradaEventoPPV {
  const tEventoPPV* evento = nullptr;
  const tHorarioPPV* horario = nullptr;
  const tServicioPPV* servicio = nullptr;
};

// The bytes of a hexadecimal text (rules above).
std::vector<uint8_t> decodificaHex(const std::string& texto);

// The packed date-time (bits 29..23 year - 2000, 22..19 month, 16..12 day,
// 11..7 hour, 6..0 minute; first byte most significant) as a broken-down
// UTC time, seconds 0, not yet normalised.
struct tm decodificaFechaHora(const uint8_t bytes[4]);

// Replaces the accented Latin-1 letters á é í ó ú Á É Í Ó Ú ñ Ñ ç by
// "aeiouAEIOUnNc"; every other byte stays.
std::string foldNombre(const std::string& nombre);

// Parses an event list into `lista`; false (logged) when refused. A refused
// list may hold the sections read so far: the caller discards it. Prints
// each event read on `salida` (the standard output in the service).
bool cargaLista(tListaEventosPPV& lista, const std::string& texto, std::ostream& salida);
// Parses a permit list, appending to `permisos`; false (logged) when refused.
bool cargaListaPermisos(const std::string& texto, std::vector<tPermisoPPV>& permisos);

// Fills `entradas` (emptied first) with the schedules, in list order, for
// which start - lead <= t < end, or, with `futuros`, start >= t. Returns
// their number.
int buscaEventosPorHora(const tListaEventosPPV& lista, int64_t t, std::vector<tEntradaEventoPPV>& entradas,
                        long adelanto, bool futuros);

// The readable form of the list (debug files).
void imprimeLista(const tListaEventosPPV& lista, std::ostream& salida);

// "%02X%02X_%02X%02X" of an operator and a session code.
std::string textoClave(const uint8_t operador[2], const uint8_t sesion[2]);

}  // namespace norva
