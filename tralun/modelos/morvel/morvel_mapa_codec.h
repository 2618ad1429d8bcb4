// Channel map, headend control, item lists and SI summary of the Morvel
// family, and the frames of its parameter commands: pure encoding and
// parsing, free of any device.
//
// Every parser reads only the bytes it is given (the count the base hands
// the model, or the answer's data length): an entry, item or service that
// does not fit in what was received ends the parse there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {
namespace morvel {

// Firmware versions that switch the channel-map protocol.
constexpr uint32_t kFwControlCabeceraV1 = 0x0140;  // headend control version 1 up to here
constexpr uint32_t kFwServiciosAmpliados = 0x0142;  // item list 1 carries two ids
constexpr uint32_t kFwMapaAudio = 0x0143;          // 10-byte entries with the language
constexpr uint32_t kFwPidsBloqueados = 0x0144;     // blocked-PID exchanges
constexpr uint32_t kFwMapaBloque = 0x0152;         // block transfer of type 20

constexpr uint8_t kCmdControlCabecera = 0x14;
constexpr uint8_t kCmdEstadoMapa = 0x2C;
constexpr uint8_t kCmdMapa = 0x2D;
constexpr uint8_t kCmdPidsBloqueados = 0x30;
constexpr int kTipoMapa = 20;  // information and transfer type of the map block

// Entries the old protocol's frame holds, rows a block's one-byte count
// holds, PIDs one blocked-PID frame holds (N = 3 + 2 x PIDs).
constexpr size_t kMaxFilasMapaAntiguo = 15;
constexpr size_t kMaxFilasMapaBloque = 255;
constexpr size_t kMaxPidsTrama = 125;

// PMT PID of the entries of a map read without one.
constexpr int32_t kPmtPorDefecto = 37;

// Data length of the old protocol's frame: 106 below 01.67, else 151.
unsigned longitudMapaAntiguo(uint32_t versionFirmware);

// A channel map read from the module.
struct MapaLeido {
  tMapaCanales mapa;
  size_t entradas = 0;     // entries read, duplicates included
  size_t duplicados = 0;   // entries whose output SID came earlier
  size_t anunciados = 0;   // block read: services the header announced
};
// Old protocol: the answer's data bytes (`datos[0]` is the echoed 0x2D).
MapaLeido leeMapaAntiguo(const uint8_t* datos, size_t n, uint32_t versionFirmware);
// Block read: the entries that follow the 2-byte header; `anunciados` from
// header byte 1.
MapaLeido leeMapaBloque(const uint8_t* cabecera, const uint8_t* datos, size_t n);

// What differs between two maps: the NIT (entry count, LCN, output SID) and
// the rest (input SID). Status, language, PMT and blocked PIDs are ignored.
struct CambiosMapa {
  bool nit = false;
  bool otros = false;
  bool alguno() const { return nit || otros; }
};
CambiosMapa comparaMapas(const tMapaCanales& a, const tMapaCanales& b);

// One row of ServiciosSalida as it is sent.
struct ServicioSalida {
  int32_t LCN = 0, SID = 0, entrada = 0, PMT = 0;
  std::string audio;
  std::set<unsigned int> pids;
};
// The old protocol's send frame data (0x2D and at most 15 entries, padded
// with zeros to the protocol's length).
std::vector<uint8_t> datosMapaAntiguo(const std::vector<ServicioSalida>& filas, uint32_t versionFirmware);
// The block of a type-20 send; the caller keeps to kMaxFilasMapaBloque rows.
std::vector<uint8_t> bloqueMapa(const std::vector<ServicioSalida>& filas);

// Blocked PIDs of one output service: the read request, the answer's PIDs
// (added to `pids`), and the send frame with at most kMaxPidsTrama PIDs.
std::vector<uint8_t> datosLeePidsBloqueados(uint16_t sid);
void leePidsBloqueados(const uint8_t* datos, size_t n, std::set<unsigned int>& pids);
std::vector<uint8_t> datosEnviaPidsBloqueados(uint16_t sid, const std::set<unsigned int>& pids);

// Headend-control request: read (7 bytes) or write (19 bytes with the
// network id and the caller's 10-byte block).
std::vector<uint8_t> datosControlCabecera(uint32_t versionFirmware, bool escritura, uint32_t nid,
                                          const uint8_t* bloque10);

// Item list (information type 3) with parameter `p`.
struct Item {
  uint16_t identificador = 0;
  uint8_t banderas = 0;
  uint32_t tasa = 0;         // rate x multiplier
  std::string datos;         // fields joined by "0x00"
  bool servicio = false;     // list 1: the item gives a service pair
  uint16_t sid = 0, valor2 = 0;
};
struct ListaItems {
  size_t anunciados = 0;
  std::vector<Item> items;   // items to file (list-1 items of service byte 0 left out)
  bool cortada = false;      // an item did not fit in what was received
};
ListaItems leeListaItems(const uint8_t* datos, size_t n, int p, uint32_t versionFirmware);

// SI summary (information type 11, parameter 1).
struct ResumenSI {
  bool codigoValido = false;
  uint8_t codigo = 0;
  std::vector<uint8_t> bytes;        // 3 per service, as received
  std::map<int, uint8_t> servicios;  // SID -> its byte
  size_t anunciados = 0;
};
ResumenSI leeResumenSI(const uint8_t* datos, size_t n);

// Parameter commands.
// Modulation word (code 0x21): high byte then low byte, from its 8 fields.
std::pair<uint8_t, uint8_t> empaquetaModulacion(const uint8_t campos[8]);
// Hardware mode byte (code 0x28) from the three flags and the low nibble.
uint8_t byteModoHw(const uint8_t hw[3], uint8_t nibble);
// Option-word change (code 0x16): masks of bits to set and to clear.
struct MascarasOpcion {
  uint32_t poner = 0, quitar = 0;
};
MascarasOpcion mascarasOpcion(bool modoBits89, uint8_t bits89, bool modoOpcion, uint8_t opcion, bool bit5,
                              uint8_t flag5, bool bit7, uint8_t flag7);
// Blocking-PID list command (code 0x17): the action byte and at most 126
// numbers of the text split at ",".
std::vector<uint8_t> datosListaBloqueo(uint8_t accion, const std::string& texto);

}  // namespace morvel
}  // namespace norva_modules
