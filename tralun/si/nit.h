// The NIT (network information table, table_id 0x40: the actual network) of
// one output network of the headend.
//
// One object serves one generation of one network's NIT. The network's NIT
// builder drives it in a fixed order:
//
//   [leeSeccionesPatron or descartaPatron] -> nuevaPrimeraSeccion ->
//   anadeDescriptorNombreRed -> [copiaDescriptoresRedPatron] ->
//   marcaTSDuplicados -> construyeBucleTS -> finalizaSecciones ->
//   serializa / esIgualAArchivo / generar_NIT_file
//
// Input: one transport-stream record per module of the network (the TS map,
// keyed by bus address), the network's switches and, optionally, a pattern
// NIT (received from a module or read from "/NIT_files/") whose descriptors
// and transport streams are carried over.
//
// Section layout (big-endian): table_id; syntax bit, '111', section_length
// (12 bits); network_id; '11', version (5 bits), current_next;
// section_number; last_section_number; '1111', network_descriptors_length
// (12); network descriptors; '1111', transport_stream_loop_length (12); per
// transport stream: transport_stream_id, original_network_id, '1111',
// transport_descriptors_length (12), descriptors; CRC_32.
//
// Limits kept: a section's loops never pass 1008 bytes (section_length at
// most 1021); a transport stream is never split between sections; at most
// 256 sections, what does not fit them is left out with an error line; a
// transport stream too long for a section of its own keeps its delivery
// descriptor and loses its trailing descriptors (logged); descriptor bodies
// never pass 255 bytes: the network name is cut, long service and channel
// lists go on in further descriptors of the same tag; a channel number too
// wide for its field is left out with a warning instead of being masked into
// another number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/si/buffer_nit.h"
#include "tralun/si/descriptor_si.h"
#include "tralun/si/tabla_si.h"

namespace norva_modules {

// Room for the two loops of one section: section_length may not exceed
// 1021, of which 13 are the fixed fields after it and the CRC.
constexpr uint32_t kEspacioSeccionNIT = 1008;
constexpr uint32_t kLongitudSeccionNITVacia = 13;
constexpr uint32_t kMaxSeccionesNIT = 256;
constexpr uint8_t kTablaNITActual = 0x40;
constexpr uint8_t kTablaNITOtra = 0x41;

// Descriptor tags the NIT writes or looks at.
enum : uint8_t {
  kTagNombreRed = 0x40,
  kTagListaServicios = 0x41,
  kTagRelleno = 0x42,
  kTagEntregaSatelite = 0x43,
  kTagEntregaCable = 0x44,
  kTagEnlace = 0x4A,
  kTagEntregaTerrestre = 0x5A,
  kTagDatosPrivados = 0x5F,
  kTagListaFrecuencias = 0x62,
  kTagListaCeldas = 0x6C,
  kTagLCN = 0x83,
  kTagLCNModo3 = 0x87,
};

struct tsNIT {
  uint32_t transport_stream_id = 0;
  uint16_t original_network_id = 0;
  uint32_t transport_descriptors_length = 0;  // sum of (length + 2)
  std::vector<descriptorSI> descriptores;
};

struct seccionNIT {
  uint32_t espacioLibre = kEspacioSeccionNIT;  // budget of both loops
  uint8_t table_id = kTablaNITActual;
  uint8_t section_syntax_indicator = 1;
  uint32_t section_length = kLongitudSeccionNITVacia;
  uint32_t network_id = 0;
  uint8_t version_number = 0;  // low 5 bits reach the wire
  uint8_t current_next_indicator = 1;
  uint8_t section_number = 0;
  uint8_t last_section_number = 0;
  uint32_t network_descriptors_length = 0;
  uint32_t transport_stream_loop_length = 0;
  std::vector<descriptorSI> descriptoresRed;
  std::vector<tsNIT> transportes;
  uint32_t CRC_32 = 0;
};

// The NIT's sections (or a pattern's), with the fields of its file header.
struct listaSeccionesNIT {
  uint32_t numeroArchivo = 0;
  uint8_t cero = 0;
  uint8_t version = 0;
  uint32_t constante = 0;
  uint32_t ceroPalabra = 0;
  uint32_t tamTotal = 0;  // sum of (section_length + 3) of the closed sections
  std::vector<seccionNIT> secciones;
  uint32_t crcArchivo = 0;
};

// What one module contributes: its output transport stream.
struct registroTS {
  uint32_t subModelo = 0;    // tipoRed() gives cable or terrestrial
  uint32_t frecuencia = 0;   // kHz
  uint32_t symbolRate = 0;   // ksymbol/s (cable)
  uint8_t modulacion = 0;    // EN 300 468 code (cable)
  uint32_t tsid = 0;
  uint32_t onid = 0;
  uint8_t marca = 0;         // 0 emitted, 1 dropped duplicate, 2 alternative frequency
  uint32_t cuenta = 0;       // other frequencies of the stream
  uint32_t parametrosDVBT = 0;
  // LCN and SID of each service: the module's own map, read in place while
  // the NIT is built (null: no services).
  const tMapaCanales* servicios = nullptr;
};
// Keyed by the module's bus address, walked in ascending order.
using tMapaTS = std::map<int, registroTS>;

// Duplicate marks.
enum : uint8_t { kTSEmitido = 0, kTSDuplicado = 1, kTSFrecuenciaAlternativa = 2 };

class tNIT : public ttablaSI {
 public:
  tNIT() = default;
  ~tNIT() override = default;

  // ---- Pattern NIT --------------------------------------------------------
  // Reads the pattern's sections from `n` bytes beginning with its first
  // section: one section per number from the first section's
  // section_number to its last_section_number. Reading stops at the first
  // section that is cut short or whose loops do not fit it; the complete
  // sections before it are kept. Returns the sections kept.
  int leeSeccionesPatron(const unsigned char* datos, size_t n);
  // Builds without a pattern: every pattern step is skipped.
  void descartaPatron() { patron_.reset(); }
  bool tienePatron() const { return patron_.has_value(); }
  // The pattern's network descriptors that the network keeps (not its name
  // unless `network_id` is 0, never stuffing or cell lists, linkage only to
  // a stream of the TS map unless `noQuitarTS`), appended to the network
  // loop.
  void copiaDescriptoresRedPatron(uint32_t network_id, const tMapaTS& mapaTS, int noQuitarTS);

  // ---- Building -----------------------------------------------------------
  // Opens section 0; its version_number is `version` + 1.
  void nuevaPrimeraSeccion(uint32_t network_id, uint8_t version);
  // network_name_descriptor; a name over 255 bytes is cut (warning).
  void anadeDescriptorNombreRed(const std::string& nombre);
  // Marks the records whose stream another record already carries: same
  // stream and frequency: 1; same stream on another frequency: 2 when it
  // may be listed as an alternative frequency (cable: same modulation and
  // symbol rate; terrestrial: same DVB-T word), else 1. A terrestrial
  // record counts its other frequencies.
  void marcaTSDuplicados(tMapaTS& mapaTS);
  // The transport-stream loop: one entry per unmarked record in address
  // order (marks are reset as the walk passes), then, with `noQuitarTS`,
  // the pattern's streams that no record carries. `listas` holds each
  // module's service list (service_id and service_type per service).
  void construyeBucleTS(uint32_t network_id, tMapaTS& mapaTS, int autoServiceList, int autoFrecuencyList,
                        int noQuitarTS, int LCN_mode, const tAlmacenSI& listas);
  // Closes the last section and sets every last_section_number and CRC.
  void finalizaSecciones();

  // ---- Output -------------------------------------------------------------
  // All sections back to back in a new[] array for the caller; its size.
  int serializa(unsigned char** buffer);
  std::vector<uint8_t> serializa() const;
  // 1 when the stored NIT file image (header, sections, CRC) holds these
  // sections apart from the first section's version byte and the last
  // section's CRC; 0 otherwise.
  int esIgualAArchivo(const unsigned char* almacenado, long n);
  // Writes "/tmp/ucontrol/archivo_NIT_<numero>" (warning when it cannot).
  void generar_NIT_file(uint32_t numero);

  // ---- Pieces, used by the steps above ----------------------------------
  void nuevaSeccionSiguiente();
  void cierraSeccion(bool ultima);
  uint32_t calculaCRCSeccion(const seccionNIT& s) const;
  // Writes the section at `destino` (section_length + 3 bytes); the count.
  int serializaSeccion(const seccionNIT& s, unsigned char* destino) const;
  void anadeDescriptorEntregaCable(const registroTS& r);
  void anadeDescriptorEntregaTerrestre(const registroTS& r);
  void anadeDescriptorListaFrecuencias(int clave, uint32_t cuenta, const tMapaTS& mapaTS);
  // The body is a service list of `longitud` bytes; one descriptor per 83
  // services.
  void anadeDescriptorListaServicios(uint32_t longitud, uint32_t sinUso, const unsigned char* cuerpo);
  // logical_channel_descriptor(s) of `servicios`, placed by `modo` and the
  // position `posicion` behind a carried private_data_specifier.
  void anadeDescriptorLCN(const tMapaCanales& servicios, int modo, size_t posicion);

  const listaSeccionesNIT& secciones() const { return nit_; }
  const std::optional<listaSeccionesNIT>& patron() const { return patron_; }

 private:
  // Makes room for `n` more bytes of transport-stream loop, closing the
  // section when needed; false when the section limit leaves no room.
  bool sitioParaTS(uint32_t n);
  // Cuts the trailing descriptors (delivery descriptors kept) of an entry
  // that an empty section cannot hold.
  void recortaEntrada(tsNIT& ts);
  // Appends the entry to the current section, or leaves it out when the
  // section limit is reached.
  void anadeEntrada(tsNIT ts);
  void anadeDescriptorTS(uint8_t tag, std::vector<uint8_t> cuerpo);

  std::optional<seccionNIT> actual_;
  tsNIT tsActual_;
  listaSeccionesNIT nit_;
  std::optional<listaSeccionesNIT> patron_{listaSeccionesNIT{}};
  bool limiteAvisado_ = false;
};

// Reads a whole NIT file into a new[] array at `*buffer` (freeing what it
// held): source 1 the pattern/list file "/NIT_files/archivo_NIT_<numero>",
// any other value the network's file "/tmp/ucontrol/archivo_NIT_<numero>".
// Returns its size; 0 (error line, `*buffer` untouched) when it cannot be
// opened.
int32_t leer_archivo_NIT_a_buffer(long numero, unsigned char** buffer, int origen);
// The path leer_archivo_NIT_a_buffer reads.
std::string rutaArchivoNIT(long numero, int origen);

}  // namespace norva_modules
