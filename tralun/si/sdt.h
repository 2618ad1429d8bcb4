// The SDT (service description table, table_id 0x46) that one module of an
// output network contributes to the network's SDT file.
//
// A module reports the SDT it receives; tSDT decodes it (parseaBufferSDT),
// keeps the services the headend passes on (copiaServiciosFiltrados) or
// builds them from the module's channel map (generaSDTMapeoCanales), and
// serialises the result as complete sections with their CRC
// (generaBufferSDT), plus the short service list that the NIT needs
// (generaListaServicios). One object serves one module once:
//
//   parseaBufferSDT -> iniciaSDTsalida -> copiaServiciosFiltrados or
//   generaSDTMapeoCanales -> finalizaSDT -> generaBufferSDT
//   [-> generaListaServicios]
//
// Section layout (big-endian): table_id; syntax bit, '111', section_length
// (12 bits); transport_stream_id; '11', version (5 bits), current_next;
// section_number; last_section_number; original_network_id; 0xFF; service
// loop; CRC_32. Each service: service_id; six 1 bits, EIT_schedule (written
// 0), EIT_present_following; running_status (3), free_CA (1),
// descriptors_loop_length (12); descriptors (tag, length, data).
//
// The module's answer is outside data: the decoder reads no byte beyond the
// count it is given, keeps only complete sections, services and
// descriptors, and recomputes every length from what it kept. A service that
// cannot fit an empty output section is dropped with an error line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tralun/elementos_editables.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/si/descriptor_si.h"
#include "tralun/si/tabla_si.h"

namespace norva_modules {

// Room for the service loop of one section: section_length may not exceed
// 1021, of which 12 are the fixed fields after it and the CRC.
constexpr uint32_t kEspacioSeccionSDT = 1009;
constexpr uint32_t kLongitudSeccionSDTVacia = 12;
constexpr uint8_t kTablaSDTActual = 0x46;
constexpr uint8_t kTagServicio = 0x48;
// running_status of copied and of built services.
constexpr uint8_t kServicioEnMarcha = 4;
constexpr uint8_t kServicioNoEnMarcha = 1;

struct servicioSDT {
  uint32_t service_id = 0;
  uint8_t EIT_schedule_flag = 0;
  uint8_t EIT_present_following_flag = 0;
  uint8_t running_status = 0;
  uint8_t free_CA_mode = 0;
  uint32_t descriptors_loop_length = 0;
  // By tag; descriptors of one tag in insertion order.
  std::multimap<uint32_t, descriptorSI> descriptores;
};

struct seccionSDT {
  uint32_t espacioLibre = kEspacioSeccionSDT;
  uint8_t table_id = 0;
  uint8_t section_syntax_indicator = 0;
  uint32_t section_length = kLongitudSeccionSDTVacia;
  uint32_t transport_stream_id = 0;
  uint8_t version_number = 0;
  uint8_t current_next_indicator = 0;
  uint8_t section_number = 0;
  uint8_t last_section_number = 0;
  uint32_t original_network_id = 0;
  std::vector<servicioSDT> servicios;
  uint32_t CRC_32 = 0;
};

struct tablaSDT {
  uint32_t tamTotal = 0;  // bytes of the serialised sections (output only)
  std::vector<seccionSDT> secciones;
  uint32_t numServicios = 0;  // output only
};

// Sum of (2 + data bytes) over the service's descriptors.
uint32_t longitudDescriptores(const servicioSDT& s);

// Decodes a module's SDT answer of `n` bytes: byte 0 the first section
// number, byte 2 the last, the sections from byte 3 back to back. Returns
// the complete sections, each service's and section's lengths recomputed
// from the services and descriptors kept.
std::vector<seccionSDT> parseaSeccionesSDT(const unsigned char* buffer, size_t n);

// The section's bytes, lengths taken from its services and descriptors, the
// stored CRC_32 at the end.
std::vector<uint8_t> serializaSeccionSDT(const seccionSDT& s);

class tSDT : public ttablaSI {
 public:
  tSDT() = default;
  ~tSDT() override = default;

  // Decodes the module's answer into the input table (see
  // parseaSeccionesSDT); returns the number of complete sections kept.
  int parseaBufferSDT(const unsigned char* buffer, unsigned int n);
  // Opens the first output section with the header of the first input
  // section (version 0, section 0).
  void iniciaSDTsalida();
  // Output = the input services that the editable elements pass. Mode 1:
  // those listed under kind 2, 5 or 6; other modes: those listed under
  // neither kind 2 nor 7. Copies run (status 4) and lose free_CA_mode when
  // listed under kind 4.
  void copiaServiciosFiltrados(const telementos_editables& elementos, int modo);
  // Output = one service per channel-map entry, in map order: the input
  // service fk_identificadorOSID under the id SID (running, free), or, for
  // fk_identificadorOSID 0, a new service "Channel <LCN>" (type 1, not
  // running, scrambled). `modo` is not used.
  void generaSDTMapeoCanales(const tMapaCanales& mapa, int modo);
  // Closes the last section and sets every section's last_section_number
  // and CRC_32.
  void finalizaSDT();

  // All output sections back to back in a new[] array for the caller;
  // returns its size.
  int generaBufferSDT(unsigned char** buffer);
  // service_id (2 bytes) and service_type per output service in a new[]
  // array; returns its size, 0 (and `*buffer` untouched) without services.
  int generaListaServicios(unsigned char** buffer);

  // Writes the section at `destino`; returns the bytes written.
  int serializaSeccion(const seccionSDT& s, unsigned char* destino);
  // CRC-32 of the serialised section without its last four bytes.
  uint32_t calculaCRCSeccion(const seccionSDT& s);

  void nuevaSeccion();
  void cierraSeccion(bool final);

  const tablaSDT& entrada() const { return entrada_; }
  const tablaSDT& salida() const { return salida_; }

 private:
  // Appends a service to the output, opening a new section when it does not
  // fit the current one. A service longer than an empty section is dropped
  // (error line under `operacion`, the building operation that adds it);
  // returns whether it was added.
  bool anyadeServicio(servicioSDT s, const char* operacion);
  const servicioSDT* buscaServicioEntrada(uint32_t serviceId) const;

  std::optional<seccionSDT> actual_;
  tablaSDT salida_;
  tablaSDT entrada_;
};

// The stored SDT file of network `numero` ("/tmp/ucontrol/archivo_SDT_<n>")
// in a new[] array at `*buffer`; returns its size, 0 (error line, `*buffer`
// untouched) when it cannot be opened.
long leer_archivo_SDT_a_buffer(long numero, unsigned char** buffer);

}  // namespace norva_modules
