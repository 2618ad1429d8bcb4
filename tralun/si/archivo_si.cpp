#include "tralun/si/archivo_si.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "sys/files.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "tralun/si/tabla_si.h"

namespace norva_modules {

namespace {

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
  v.reserve(n + kMinimoArchivoSI);
  v.push_back(uint8_t(numero));
  v.push_back(uint8_t(numero >> 8));
  v.push_back(uint8_t(tipo));
  v.push_back(uint8_t(version));
  pon32le(v, kValorCabecera);
  pon32le(v, 0);
  pon32le(v, uint32_t(n + 4));
  if (n > 0) v.insert(v.end(), payload, payload + n);
  const uint32_t crc = ttablaSI::calculaCrc32(0xFFFFFFFF, v.data(), int32_t(v.size()));
  for (int desplaza = 24; desplaza >= 0; desplaza -= 8) v.push_back(uint8_t(crc >> desplaza));
  return v;
}

bool imagenSIValida(const uint8_t* imagen, size_t n) {
  if (imagen == nullptr || n < kMinimoArchivoSI) return false;
  if (lee32le(imagen + 12) != n - kCabeceraArchivoSI) return false;
  return ttablaSI::calculaCrc32(0xFFFFFFFF, imagen, int32_t(n)) == 0;
}

bool comparaArchivosSI(const uint8_t* anterior, long tamAnterior, const uint8_t* nueva, long tamNueva) {
  if (tamNueva < long(kMinimoArchivoSI) || tamAnterior != tamNueva) return false;
  std::vector<uint8_t> a(anterior, anterior + tamAnterior);
  std::vector<uint8_t> b(nueva, nueva + tamNueva);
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
  for (int i = 0; i < 4; ++i) r[2 + i] = uint8_t(uint32_t(n) >> (24 - 8 * i));
  if (n >= 4) std::memcpy(r.data() + 6, imagen + n - 4, 4);
  return r;
}

std::optional<std::vector<uint8_t>> leeFicheroSI(const std::string& ruta, bool* errorLectura) {
  if (errorLectura != nullptr) *errorLectura = false;
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> datos;
  uint8_t bloque[4096];
  for (;;) {
    const ssize_t r = ::read(fd, bloque, sizeof bloque);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errorLectura != nullptr) *errorLectura = true;
    if (r <= 0) break;
    datos.insert(datos.end(), bloque, bloque + r);
  }
  ::close(fd);
  return datos;
}

tEscrituraSI escribeFicheroSI(const std::string& ruta, const uint8_t* datos, size_t n) {
  const size_t barra = ruta.rfind('/');
  if (barra != std::string::npos && barra > 0) {
    const std::string carpeta = ruta.substr(0, barra);
    if (!sys::ownFolder(carpeta)) {
      SYS_LOG(LOG_ERR, "The folder " << carpeta << " is not this program's own (" << std::strerror(errno) << "): "
                                     << ruta << " not written");
      return tEscrituraSI::kErrorApertura;
    }
  }
  const std::string_view contenido(reinterpret_cast<const char*>(datos), datos != nullptr ? n : 0);
  // Every SI and CI file lies under /tmp/ucontrol.
  if (sys::writeWholeFile(ruta, contenido, 0644, sys::Durability::kRestart)) return tEscrituraSI::kOk;
  // Nothing could be created in the folder, or the file could not be written.
  return errno == EACCES || errno == EROFS || errno == ENOENT || errno == EMFILE || errno == ENFILE
             ? tEscrituraSI::kErrorApertura
             : tEscrituraSI::kErrorEscritura;
}

}  // namespace norva_modules
