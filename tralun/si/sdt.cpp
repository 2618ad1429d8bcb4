/*
 * Turns a module's SDT answer into input sections and builds output sections from them. The open
 * output section sits in actual_; each added service is charged against its espacioLibre. When a
 * service does not fit, cierraSeccion moves the section into salida_ and nuevaSeccion opens the
 * next with the same header and section_number + 1. finalizaSDT stamps last_section_number before
 * each CRC, since the CRC covers it. Serialisation recomputes every length from the descriptors
 * held.
 */
#include "tralun/si/sdt.h"

#include <cstring>
#include <string>

#include "sys/log.h"
#include "tralun/si/archivo_si.h"

namespace norva_modules {

namespace {

constexpr size_t kCabeceraRespuesta = 3;  // first section, unused, last section
constexpr size_t kCabeceraSeccion = 11;   // table_id .. the 0xFF byte
// service_id (2), the EIT flags byte, then running_status, free_CA_mode and the 12-bit loop length
// (2).
constexpr size_t kCabeceraServicio = 5;
constexpr size_t kBytesCrc = 4;

uint32_t lee16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t lee12(const unsigned char* p) { return uint32_t(p[0] & 0x0F) << 8 | p[1]; }

void pon16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// The complete descriptors of a loop of `n` bytes.
void parseaDescriptores(const unsigned char* p, size_t n, servicioSDT& s) {
  size_t i = 0;
  while (n - i >= 2) {
    const uint8_t tag = p[i];
    const uint8_t len = p[i + 1];
    // A descriptor whose data would pass the loop's end ends the parse; it and any trailing bytes
    // are dropped.
    if (n - i - 2 < len) break;
    descriptorSI d;
    d.descriptor_tag = tag;
    d.descriptor_length = len;
    d.datos.assign(p + i + 2, p + i + 2 + len);
    // The multimap orders by tag, so serialisation writes descriptors in tag order, not input
    // order: tags 0x5F then 0x48 come out as 0x48, 0x5F.
    s.descriptores.emplace(tag, std::move(d));
    i += 2 + size_t(len);
  }
  // Recomputed from the kept descriptors, so it can be smaller than the loop length in the answer.
  s.descriptors_loop_length = longitudDescriptores(s);
}

// The complete services of the loop [p, p + n).
void parseaServicios(const unsigned char* p, size_t n, seccionSDT& sec) {
  size_t i = 0;
  while (n - i >= kCabeceraServicio) {
    const unsigned char* q = p + i;
    const size_t bucle = lee12(q + 3);
    // A service whose descriptor loop passes the section's loop ends the parse.
    if (n - i - kCabeceraServicio < bucle) break;
    servicioSDT s;
    s.service_id = lee16(q);
    s.EIT_schedule_flag = (q[2] >> 1) & 1;
    s.EIT_present_following_flag = q[2] & 1;
    s.running_status = q[3] >> 5;
    s.free_CA_mode = (q[3] >> 4) & 1;
    parseaDescriptores(q + kCabeceraServicio, bucle, s);
    // The caller starts section_length at the empty 12; each kept service adds its header and its
    // kept descriptor bytes.
    sec.section_length += kCabeceraServicio + s.descriptors_loop_length;
    sec.servicios.push_back(std::move(s));
    // Advances by the declared loop length, which is where the next service header starts, even
    // when descriptors were dropped.
    i += kCabeceraServicio + bucle;
  }
}

}  // namespace

uint32_t longitudDescriptores(const servicioSDT& s) {
  uint32_t n = 0;
  for (const auto& [tag, d] : s.descriptores) n += 2 + uint32_t(d.datos.size());
  return n;
}

std::vector<seccionSDT> parseaSeccionesSDT(const unsigned char* b, size_t n) {
  std::vector<seccionSDT> secciones;
  if (b == nullptr || n < kCabeceraRespuesta) return secciones;
  const int primera = b[0];
  const int ultima = b[2];
  size_t pos = kCabeceraRespuesta;
  for (int numero = primera; numero <= ultima; ++numero) {
    if (n - pos < 3) break;
    const unsigned char* p = b + pos;
    const size_t longitud = lee12(p + 1);
    // A section must hold its fixed fields and lie wholly within the answer.
    if (longitud < kLongitudSeccionSDTVacia || n - pos - 3 < longitud) break;
    seccionSDT s;
    s.table_id = p[0];
    s.section_syntax_indicator = p[1] >> 7;
    s.transport_stream_id = lee16(p + 3);
    s.version_number = (p[5] >> 1) & 0x1F;
    s.current_next_indicator = p[5] & 1;
    s.section_number = p[6];
    s.last_section_number = p[7];
    s.original_network_id = lee16(p + 8);
    s.section_length = kLongitudSeccionSDTVacia;
    // The loop is longitud + 3 bytes less the 11-byte header and the 4-byte CRC, i.e. longitud -
    // 12; the check above keeps this from wrapping.
    parseaServicios(p + kCabeceraSeccion, longitud + 3 - kCabeceraSeccion - kBytesCrc, s);
    // The last four of the section's longitud + 3 bytes, kept as read and not checked.
    s.CRC_32 = uint32_t(p[longitud - 1]) << 24 | uint32_t(p[longitud]) << 16 | uint32_t(p[longitud + 1]) << 8 |
               p[longitud + 2];
    secciones.push_back(std::move(s));
    pos += longitud + 3;
  }
  return secciones;
}

std::vector<uint8_t> serializaSeccionSDT(const seccionSDT& s) {
  uint32_t longitud = kLongitudSeccionSDTVacia;
  for (const servicioSDT& sv : s.servicios) longitud += kCabeceraServicio + longitudDescriptores(sv);
  std::vector<uint8_t> v;
  v.reserve(longitud + 3);
  v.push_back(s.table_id);
  // Syntax bit, three reserved 1 bits (0x70), then the top four bits of the length.
  v.push_back(uint8_t((s.section_syntax_indicator & 1) << 7 | 0x70 | ((longitud >> 8) & 0x0F)));
  v.push_back(uint8_t(longitud));
  pon16(v, s.transport_stream_id);
  v.push_back(uint8_t(0xC0 | (s.version_number & 0x1F) << 1 | (s.current_next_indicator & 1)));
  v.push_back(s.section_number);
  v.push_back(s.last_section_number);
  pon16(v, s.original_network_id);
  v.push_back(0xFF);
  for (const servicioSDT& sv : s.servicios) {
    const uint32_t bucle = longitudDescriptores(sv);
    pon16(v, sv.service_id);
    v.push_back(uint8_t(0xFC | (sv.EIT_present_following_flag & 1)));
    v.push_back(uint8_t((sv.running_status & 7) << 5 | (sv.free_CA_mode & 1) << 4 | ((bucle >> 8) & 0x0F)));
    v.push_back(uint8_t(bucle));
    for (const auto& [tag, d] : sv.descriptores) {
      v.push_back(d.descriptor_tag);
      // The length byte comes from the data size, not from descriptor_length.
      v.push_back(uint8_t(d.datos.size()));
      v.insert(v.end(), d.datos.begin(), d.datos.end());
    }
  }
  // The stored CRC is written unchanged, so it is only right after finalizaSDT recomputes it.
  for (int desplaza = 24; desplaza >= 0; desplaza -= 8) v.push_back(uint8_t(s.CRC_32 >> desplaza));
  return v;
}

int tSDT::parseaBufferSDT(const unsigned char* buffer, unsigned int n) {
  entrada_.secciones = parseaSeccionesSDT(buffer, n);
  return int(entrada_.secciones.size());
}

void tSDT::iniciaSDTsalida() {
  salida_.tamTotal = 0;
  seccionSDT s;
  s.table_id = kTablaSDTActual;
  // With no input sections only table_id is set; version and section number start at 0.
  if (!entrada_.secciones.empty()) {
    const seccionSDT& e = entrada_.secciones.front();
    s.section_syntax_indicator = e.section_syntax_indicator;
    s.transport_stream_id = e.transport_stream_id;
    s.current_next_indicator = e.current_next_indicator;
    s.original_network_id = e.original_network_id;
  }
  actual_ = std::move(s);
}

void tSDT::nuevaSeccion() {
  seccionSDT s;
  if (!salida_.secciones.empty()) {
    const seccionSDT& u = salida_.secciones.back();
    s.table_id = u.table_id;
    s.section_syntax_indicator = u.section_syntax_indicator;
    s.version_number = u.version_number;
    s.current_next_indicator = u.current_next_indicator;
    s.transport_stream_id = u.transport_stream_id;
    s.original_network_id = u.original_network_id;
    // uint8_t wraps after 255. Without a closed section, the new one keeps default header fields,
    // table_id 0 included.
    s.section_number = uint8_t(u.section_number + 1);
  }
  actual_ = std::move(s);
}

void tSDT::cierraSeccion(bool final) {
  if (!actual_) return;
  salida_.tamTotal += actual_->section_length + 3;
  salida_.secciones.push_back(std::move(*actual_));
  actual_.reset();
  // With final set no section stays open, so anyadeServicio refuses further services.
  if (!final) nuevaSeccion();
}

bool tSDT::anyadeServicio(servicioSDT s, const char* operacion) {
  if (!actual_) return false;
  s.descriptors_loop_length = longitudDescriptores(s);
  const uint32_t tam = s.descriptors_loop_length + kCabeceraServicio;
  // 1010 descriptor bytes give tam 1015 > 1009 and are dropped; anything smaller fits the section
  // opened next.
  if (tam > kEspacioSeccionSDT) {
    SYS_LOG_AS(LOG_ERR, operacion, "Service " << s.service_id << " (" << tam << " bytes) does not fit an SDT section; dropped");
    return false;
  }
  if (actual_->espacioLibre < tam) cierraSeccion(false);
  // espacioLibre and section_length move together: section_length = 12 + 1009 - espacioLibre.
  actual_->espacioLibre -= tam;
  actual_->section_length += tam;
  actual_->servicios.push_back(std::move(s));
  ++salida_.numServicios;
  return true;
}

void tSDT::copiaServiciosFiltrados(const telementos_editables& elementos, int modo) {
  salida_.numServicios = 0;
  for (const seccionSDT& sec : entrada_.secciones) {
    for (const servicioSDT& s : sec.servicios) {
      const int id = int(s.service_id);
      const bool pasa = modo == 1 ? elementos.esEditable(id, 2) || elementos.esEditable(id, 5) ||
                                        elementos.esEditable(id, 6)
                                  : !elementos.esEditable(id, 2) && !elementos.esEditable(id, 7);
      if (!pasa) continue;
      servicioSDT copia = s;
      if (copia.free_CA_mode == 1 && elementos.esEditable(id, 4)) copia.free_CA_mode = 0;
      copia.running_status = kServicioEnMarcha;
      anyadeServicio(std::move(copia), "copiaServiciosFiltrados");
    }
  }
}

// First match in input section order; the pointer lives until entrada_ is replaced.
const servicioSDT* tSDT::buscaServicioEntrada(uint32_t serviceId) const {
  for (const seccionSDT& sec : entrada_.secciones)
    for (const servicioSDT& s : sec.servicios)
      if (s.service_id == serviceId) return &s;
  return nullptr;
}

void tSDT::generaSDTMapeoCanales(const tMapaCanales& mapa, int /*modo*/) {
  salida_.numServicios = 0;
  for (const auto& [clave, canal] : mapa) {
    const uint32_t sid = uint32_t(canal.SID) & 0xFFFF;
    if (canal.fk_identificadorOSID == 0) {
      const std::string nombre = "Channel " + std::to_string(uint32_t(canal.LCN));
      descriptorSI d;
      d.descriptor_tag = kTagServicio;
      // service_descriptor data: service_type 1, provider name length 0, then the name length and
      // the name; LCN 5 gives "Channel 5", 9 bytes, and descriptor_length 12.
      d.datos = {0x01, 0x00, uint8_t(nombre.size())};
      d.datos.insert(d.datos.end(), nombre.begin(), nombre.end());
      d.descriptor_length = uint8_t(d.datos.size());
      servicioSDT s;
      s.service_id = sid;
      s.running_status = kServicioNoEnMarcha;
      s.free_CA_mode = 1;
      s.descriptores.emplace(kTagServicio, std::move(d));
      anyadeServicio(std::move(s), "generaSDTMapeoCanales");
      continue;
    }
    const servicioSDT* origen = buscaServicioEntrada(uint32_t(canal.fk_identificadorOSID));
    // A channel whose source service is not in the input is skipped without a log line.
    if (origen == nullptr) continue;
    servicioSDT copia = *origen;
    copia.service_id = sid;
    copia.running_status = kServicioEnMarcha;
    copia.free_CA_mode = 0;
    anyadeServicio(std::move(copia), "generaSDTMapeoCanales");
  }
}

void tSDT::finalizaSDT() {
  if (!actual_) return;
  // Read before closing, since closing empties actual_; without an open section nothing changes.
  const uint8_t ultima = actual_->section_number;
  cierraSeccion(true);
  for (seccionSDT& s : salida_.secciones) {
    s.last_section_number = ultima;
    // Set after last_section_number, because the CRC covers it.
    s.CRC_32 = calculaCRCSeccion(s);
  }
}

int tSDT::serializaSeccion(const seccionSDT& s, unsigned char* destino) {
  const std::vector<uint8_t> v = serializaSeccionSDT(s);
  // destino must hold the section's serialised size, 3 + its recomputed section_length.
  std::memcpy(destino, v.data(), v.size());
  return int(v.size());
}

uint32_t tSDT::calculaCRCSeccion(const seccionSDT& s) {
  const std::vector<uint8_t> v = serializaSeccionSDT(s);
  return calculaCrc32(0xFFFFFFFF, v.data(), int32_t(v.size() - kBytesCrc));
}

int tSDT::generaBufferSDT(unsigned char** buffer) {
  std::vector<uint8_t> todo;
  for (const seccionSDT& s : salida_.secciones) {
    const std::vector<uint8_t> v = serializaSeccionSDT(s);
    todo.insert(todo.end(), v.begin(), v.end());
  }
  *buffer = new unsigned char[todo.size()];
  if (!todo.empty()) std::memcpy(*buffer, todo.data(), todo.size());
  return int(todo.size());
}

int tSDT::generaListaServicios(unsigned char** buffer) {
  if (salida_.numServicios == 0) return 0;
  std::vector<uint8_t> lista;
  for (const seccionSDT& sec : salida_.secciones) {
    for (const servicioSDT& s : sec.servicios) {
      pon16(lista, s.service_id);
      const auto d = s.descriptores.find(kTagServicio);
      // service_type is the first data byte of the first 0x48 descriptor, else 0; service 0x0102
      // of type 1 adds 01 02 01.
      lista.push_back(d != s.descriptores.end() && !d->second.datos.empty() ? d->second.datos[0] : 0);
    }
  }
  if (lista.empty()) return 0;
  *buffer = new unsigned char[lista.size()];
  std::memcpy(*buffer, lista.data(), lista.size());
  return int(lista.size());
}

long leer_archivo_SDT_a_buffer(long numero, unsigned char** buffer) {
  bool errorLectura = false;
  const std::optional<std::vector<uint8_t>> f =
      leeFicheroSI(rutaArchivoSI(kTablaSISDT, uint32_t(numero)), &errorLectura);
  // A read error flag alone only logs; whatever was read is still returned.
  if (!f || errorLectura) SYS_LOG(LOG_ERR, "Imposible leer el archivo SDT");
  if (!f) return 0;
  *buffer = new unsigned char[f->size() + 1];
  if (!f->empty()) std::memcpy(*buffer, f->data(), f->size());
  return long(f->size());
}

}  // namespace norva_modules
