// tNIT: the pattern NIT and the NIT files.
#include <algorithm>
#include <cstring>

#include "sys/log.h"
#include "sys/paths.h"
#include "tralun/si/archivo_si.h"
#include "tralun/si/nit.h"

namespace norva_modules {

namespace {

// Three bytes for table_id and section_length, five up to last_section_number, two for
// network_descriptors_length.
constexpr size_t kCabeceraSeccion = 10;  // table_id .. network_descriptors_length
// 5 header bytes after the length + 2 + 2 loop-length bytes + 4 CRC bytes = 13.
constexpr uint32_t kMinimoSeccion = 13;  // section_length of a section with empty loops
constexpr size_t kBytesCrc = 4;

uint32_t lee16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t lee12(const unsigned char* p) { return uint32_t(p[0] & 0x0F) << 8 | p[1]; }

// The descriptors of the loop [p, p + n); false when one of them runs past
// the loop's end.
bool leeDescriptores(const unsigned char* p, size_t n, std::vector<descriptorSI>& destino) {
  size_t i = 0;
  while (i < n) {
    // Checked as differences so a large length byte cannot overflow: n = 5 with length 4 at i = 0
    // gives 3 < 4, so false. Descriptors read earlier stay in destino.
    if (n - i < 2 || n - i - 2 < p[i + 1]) return false;
    descriptorSI d;
    d.descriptor_tag = p[i];
    d.descriptor_length = p[i + 1];
    d.datos.assign(p + i + 2, p + i + 2 + d.descriptor_length);
    destino.push_back(std::move(d));
    i += 2u + d.descriptor_length;
  }
  return true;
}

// One section of `sl` + 3 bytes at `q`; nothing when its loops do not fit it.
std::optional<seccionNIT> leeSeccion(const unsigned char* q, uint32_t sl) {
  // The caller ensures sl >= 13, so fin >= 12 and the subtractions from fin cannot wrap.
  const size_t fin = 3 + size_t(sl) - kBytesCrc;  // where the CRC begins
  seccionNIT s;
  s.table_id = q[0];
  s.section_syntax_indicator = q[1] >> 7;
  s.section_length = sl;
  s.network_id = lee16(q + 3);
  s.version_number = (q[5] >> 1) & 0x1F;
  s.current_next_indicator = q[5] & 1;
  s.section_number = q[6];
  s.last_section_number = q[7];
  s.network_descriptors_length = lee12(q + 8);
  size_t i = kCabeceraSeccion;
  // Room for the network descriptors plus the two-byte transport_stream_loop_length before the
  // CRC.
  if (fin - i < s.network_descriptors_length + 2) return std::nullopt;
  if (!leeDescriptores(q + i, s.network_descriptors_length, s.descriptoresRed)) return std::nullopt;
  i += s.network_descriptors_length;
  s.transport_stream_loop_length = lee12(q + i);
  i += 2;
  if (fin - i < s.transport_stream_loop_length) return std::nullopt;
  const size_t finBucle = i + s.transport_stream_loop_length;
  // Bytes between the loop's end and the CRC are skipped; the CRC is neither stored nor checked.
  while (i < finBucle) {
    if (finBucle - i < 6) return std::nullopt;
    tsNIT t;
    t.transport_stream_id = lee16(q + i);
    t.original_network_id = uint16_t(lee16(q + i + 2));
    t.transport_descriptors_length = lee12(q + i + 4);
    i += 6;
    if (finBucle - i < t.transport_descriptors_length) return std::nullopt;
    if (!leeDescriptores(q + i, t.transport_descriptors_length, t.descriptores)) return std::nullopt;
    i += t.transport_descriptors_length;
    s.transportes.push_back(std::move(t));
  }
  return s;
}

}  // namespace

int tNIT::leeSeccionesPatron(const unsigned char* datos, size_t n) {
  // The pattern exists after any call, even on null or short input; kept sections are appended, so
  // repeated calls accumulate.
  if (!patron_) patron_.emplace();
  if (datos == nullptr || n < kCabeceraSeccion) return 0;
  // The range comes from the first section's bytes 6 and 7; a first number above the last reads
  // nothing and logs nothing.
  const unsigned int primera = datos[6];
  const unsigned int ultima = datos[7];
  int leidas = 0;
  size_t p = 0;
  for (unsigned int numero = primera; numero <= ultima; ++numero) {
    if (n - p < kCabeceraSeccion) break;
    const uint32_t sl = lee12(datos + p + 1);
    // Stops at the first section that is too short or runs past n, and drops those after it; with
    // n = 40, sections of sl 13 and 21 fill it exactly.
    if (sl < kMinimoSeccion || n - p - 3 < sl) break;
    std::optional<seccionNIT> s = leeSeccion(datos + p, sl);
    if (!s) break;
    patron_->tamTotal += sl + 3;
    patron_->secciones.push_back(std::move(*s));
    p += 3 + size_t(sl);
    ++leidas;
  }
  if (leidas < int(ultima) - int(primera) + 1)
    SYS_LOG(LOG_WARNING, "Pattern NIT cut short or damaged: " << leidas << " of " << (ultima - primera + 1)
                                                              << " sections kept");
  return leidas;
}

void tNIT::copiaDescriptoresRedPatron(uint32_t network_id, const tMapaTS& mapaTS, int noQuitarTS) {
  if (!patron_ || !actual_) return;
  for (const seccionNIT& s : patron_->secciones) {
    for (const descriptorSI& d : s.descriptoresRed) {
      bool lleva = true;
      switch (d.descriptor_tag) {
        case kTagEnlace:
          // Linkage descriptors stay under noQuitarTS, or when their first four data bytes,
          // transport_stream_id then original_network_id, match a mapaTS entry on the low 16 bits.
          lleva = noQuitarTS != 0 ||
                  (d.datos.size() >= 4 && std::any_of(mapaTS.begin(), mapaTS.end(), [&](const auto& e) {
                     return (e.second.tsid & 0xFFFF) == lee16(d.datos.data()) &&
                            (e.second.onid & 0xFFFF) == lee16(d.datos.data() + 2);
                   }));
          break;
        case kTagNombreRed:
          lleva = network_id == 0;
          break;
        case kTagRelleno:
        case kTagListaCeldas:
          lleva = false;
          break;
        default:
          break;
      }
      if (!lleva) continue;
      const uint32_t n = 2u + d.descriptor_length;
      // The free room less the network descriptors already placed must hold n; at the last allowed
      // section number the descriptor is logged and skipped, while later, smaller ones may still
      // fit.
      if (actual_->espacioLibre - actual_->network_descriptors_length < n) {
        if (actual_->section_number >= kMaxSeccionesNIT - 1) {
          SYS_LOG(LOG_ERR, "Network descriptor 0x" << std::hex << unsigned(d.descriptor_tag) << std::dec
                                                   << " of the pattern left out: the NIT's sections are full");
          continue;
        }
        // actual_ is used right after, so closing without final must leave a section open.
        cierraSeccion(false);
      }
      actual_->descriptoresRed.push_back(d);
      actual_->network_descriptors_length += n;
    }
  }
}

int tNIT::esIgualAArchivo(const unsigned char* almacenado, long n) {
  if (almacenado == nullptr || n < long(kMinimoArchivoSI)) return 0;
  std::vector<uint8_t> nuevo = serializa();
  // The stored file must be exactly kMinimoArchivoSI bytes longer than the new serialisation.
  if (long(nuevo.size()) != n - long(kMinimoArchivoSI) || nuevo.size() < 6) return 0;
  std::vector<uint8_t> viejo(almacenado + kCabeceraArchivoSI, almacenado + kCabeceraArchivoSI + nuevo.size());
  // Byte 5, which holds version_number and current_next_indicator in a section laid out as
  // leeSeccion reads it, and the last four bytes are cleared in both copies, so differences there
  // do not count.
  for (std::vector<uint8_t>* v : {&nuevo, &viejo}) {
    (*v)[5] = 0;
    std::fill(v->end() - 4, v->end(), 0);
  }
  return nuevo == viejo ? 1 : 0;
}

void tNIT::generar_NIT_file(uint32_t numero) {
  nit_.numeroArchivo = numero;
  nit_.cero = 0;
  nit_.version = nit_.secciones.empty() ? 0 : nit_.secciones.front().version_number;
  nit_.constante = 2000;
  nit_.ceroPalabra = 0;
  const std::vector<uint8_t> secciones = serializa();
  const std::vector<uint8_t> imagen =
      construyeImagenSI(kTablaSINIT, numero, nit_.version, secciones.data(), secciones.size());
  // The image's last four bytes, most significant first, become crcArchivo; a failed write is only
  // logged.
  nit_.crcArchivo = uint32_t(imagen[imagen.size() - 4]) << 24 | uint32_t(imagen[imagen.size() - 3]) << 16 |
                    uint32_t(imagen[imagen.size() - 2]) << 8 | imagen[imagen.size() - 1];
  if (escribeFicheroSI(rutaArchivoSI(kTablaSINIT, numero), imagen.data(), imagen.size()) != tEscrituraSI::kOk)
    SYS_LOG(LOG_WARNING, "Error opening NIT file");
}

std::string rutaArchivoNIT(long numero, int origen) {
  if (origen == 1) return sys::path("/NIT_files/archivo_NIT_" + std::to_string(numero));
  return sys::path("/tmp/ucontrol/archivo_NIT_" + std::to_string(numero));
}

int32_t leer_archivo_NIT_a_buffer(long numero, unsigned char** buffer, int origen) {
  bool errorLectura = false;
  const std::optional<std::vector<uint8_t>> f = leeFicheroSI(rutaArchivoNIT(numero, origen), &errorLectura);
  if (!f || errorLectura) SYS_LOG(LOG_ERR, "impossible to read the NIT file");
  if (!f || f->empty() || buffer == nullptr) return 0;
  // *buffer must be null or from new[]; it is replaced only for a non-empty file and a non-null
  // buffer, and a read error flag alone only logs.
  delete[] *buffer;
  *buffer = new unsigned char[f->size()];
  std::memcpy(*buffer, f->data(), f->size());
  return int32_t(f->size());
}

}  // namespace norva_modules
