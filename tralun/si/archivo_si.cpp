/*
 * Builds, checks, compares, summarises, reads and writes the byte images of SI files.
 * construyeImagenSI lays down the 16-byte header, the payload and a trailing CRC, and
 * imagenSIValida and comparaArchivosSI check images against that same layout. resumenImagenSI
 * reduces an image to the ten bytes by which a table is offered. Reading and writing go through
 * the sys file helpers, and both functions read errno right after a failed call to choose a log
 * line or a result kind.
 */
#include "tralun/si/archivo_si.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "sys/files.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "tralun/si/tabla_si.h"

namespace norva_modules {

namespace {

// The fixed word the layout puts at bytes 4-7 of every image.
constexpr uint32_t kValorCabecera = 2000;

void pon32le(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

uint32_t lee32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

const char* nombreTablaSI(int tipo) { return tipo == kTablaSINIT ? "NIT" : "SDT"; }

std::string rutaArchivoSI(int tipo, uint32_t numero) {
  return sys::path(std::string("/tmp/ucontrol/archivo_") + nombreTablaSI(tipo) + "_" + std::to_string(numero));
}

std::vector<uint8_t> construyeImagenSI(int tipo, uint32_t numero, uint32_t version, const uint8_t* payload,
                                       size_t n) {
  std::vector<uint8_t> v;
  // Twenty extra bytes: the 16-byte header plus the 4-byte CRC.
  v.reserve(n + kMinimoArchivoSI);
  // Only the low 16 bits of the network number fit the header, and only the low 8 bits of the kind
  // and the version.
  v.push_back(uint8_t(numero));
  v.push_back(uint8_t(numero >> 8));
  v.push_back(uint8_t(tipo));
  v.push_back(uint8_t(version));
  pon32le(v, kValorCabecera);
  pon32le(v, 0);
  // Counts the payload and the CRC, so a 100-byte payload gives 104 here and a 120-byte image.
  pon32le(v, uint32_t(n + 4));
  if (n > 0) v.insert(v.end(), payload, payload + n);
  const uint32_t crc = ttablaSI::calculaCrc32(0xFFFFFFFF, v.data(), int32_t(v.size()));
  // Unlike the header words, the CRC goes out most significant byte first.
  for (int desplaza = 24; desplaza >= 0; desplaza -= 8) v.push_back(uint8_t(crc >> desplaza));
  return v;
}

bool imagenSIValida(const uint8_t* imagen, size_t n) {
  if (imagen == nullptr || n < kMinimoArchivoSI) return false;
  // The length field must equal everything after the header: for a 120-byte image it must read
  // 104.
  if (lee32le(imagen + 12) != n - kCabeceraArchivoSI) return false;
  // Running the CRC over the image together with its own trailing CRC leaves 0 when no byte has
  // changed.
  return ttablaSI::calculaCrc32(0xFFFFFFFF, imagen, int32_t(n)) == 0;
}

bool comparaArchivosSI(const uint8_t* anterior, long tamAnterior, const uint8_t* nueva, long tamNueva) {
  // Images of different sizes never match, whatever they carry.
  if (tamNueva < long(kMinimoArchivoSI) || tamAnterior != tamNueva) return false;
  std::vector<uint8_t> a(anterior, anterior + tamAnterior);
  std::vector<uint8_t> b(nueva, nueva + tamNueva);
  // Works on copies so that clearing the version byte and the CRC leaves the callers' buffers
  // intact.
  for (std::vector<uint8_t>* v : {&a, &b}) {
    (*v)[3] = 0;
    std::fill(v->end() - 4, v->end(), 0);
  }
  return a == b;
}

tResumenTabla resumenImagenSI(int tipo, const uint8_t* imagen, size_t n) {
  tResumenTabla r{};
  r[0] = uint8_t(tipo);
  r[1] = n > 3 ? imagen[3] : 0;
  // The size goes out as 4 bytes, most significant first, cut to 32 bits.
  for (int i = 0; i < 4; ++i) r[2 + i] = uint8_t(uint32_t(n) >> (24 - 8 * i));
  // An image under 4 bytes leaves the last four summary bytes at 0.
  if (n >= 4) std::memcpy(r.data() + 6, imagen + n - 4, 4);
  return r;
}

std::optional<std::vector<uint8_t>> leeFicheroSI(const std::string& ruta, bool* errorLectura) {
  bool error = false;
  const std::optional<std::string> texto = sys::readRegularFile(ruta, kMaximoArchivoSI, &error);
  if (errorLectura != nullptr) *errorLectura = error;
  if (!texto) {
    // Something other than a file stands at the name or on its path: a line
    // says why it is not read.
    const int motivo = errno;
    if (motivo == EFBIG)
      SYS_LOG(LOG_WARNING, ruta << " is not read: it is over " << kMaximoArchivoSI << " bytes");
    else if (motivo == EINVAL)
      SYS_LOG(LOG_WARNING, ruta << " is not read: it is not a regular file");
    else if (motivo == ELOOP || motivo == ENOTDIR)
      SYS_LOG(LOG_WARNING, ruta << " is not read: a link or a non-folder stands on its path");
    return std::nullopt;
  }
  return std::vector<uint8_t>(texto->begin(), texto->end());
}

tEscrituraSI escribeFicheroSI(const std::string& ruta, const uint8_t* datos, size_t n) {
  // A null buffer writes an empty file, whatever `n` says.
  const std::string_view contenido(reinterpret_cast<const char*>(datos), datos != nullptr ? n : 0);
  std::string parada;
  if (sys::writeWholeFileBelowTmp(ruta, contenido, 0644, &parada)) return tEscrituraSI::kOk;
  const int error = errno;
  // `parada` is filled only when the folder part of the path failed, which sets it apart from a
  // failure inside the folder.
  if (!parada.empty()) {
    // The folder could not be opened: a link or something else than a
    // folder on its path is refused, whoever made the folders.
    if (error == ENOTDIR)
      SYS_LOG(LOG_ERR, parada << " is a link or not a folder: " << ruta << " not written");
    else
      SYS_LOG(LOG_ERR, "The folder " << parada << " cannot be opened (" << std::strerror(error) << "): " << ruta
                                     << " not written");
    return tEscrituraSI::kErrorApertura;
  }
  // Nothing could be created in the folder, or the file could not be written.
  return error == EACCES || error == EROFS || error == ENOENT || error == EMFILE || error == ENFILE
             ? tEscrituraSI::kErrorApertura
             : tEscrituraSI::kErrorEscritura;
}

}  // namespace norva_modules
