// Fuzz target: any bytes as a file the daemon loads whole before it sends it
// to a module, named by a firmware order or a queued OSD_DATA change: a
// firmware image (four header lines, then the image) and an OSD data file.
// Then what the families take from an image: the transmodulators' transfer
// type and announcement from the header, and the progress both families
// report block after block.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/log.h"
#include "tests/support/fuzz_scratch.h"
#include "tralun/modelos/morvel/morvel_codec.h"
#include "tralun/modelos/rvz620/rvz620_codec.h"
#include "tralun/modulos/firmware_file.h"
#include "tralun/modulos/osd_file.h"

using namespace norva_modules;

namespace {

void escribe(const std::string& ruta, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(ruta.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// The progress one transfer reports: never above 100, never going back, and
// 100 once every byte is sent.
void compruebaAvance(uint32_t longitud) {
  uint32_t antes = 0, antesRvz = 0;
  for (uint64_t enviados = 0;; enviados += 253) {
    if (enviados > longitud) enviados = longitud;
    const uint32_t p = morvel::porcentaje(enviados, longitud);
    const uint32_t q = rvz620::porcentajeTransferencia(enviados, longitud);
    if (p > 100 || q > 100 || p < antes || q < antesRvz) __builtin_trap();
    antes = p;
    antesRvz = q;
    if (enviados == longitud) break;
  }
  if (antes != 100 || antesRvz != 100) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string ruta = [] {
    sys::setLogSink([](int, const std::string&) {});
    return fuzzscratch::fichero("fuzz_ficheros_carga", "imagen.bin");
  }();
  escribe(ruta, data, size);

  // The image: the header is the bytes up to the fourth line feed, without
  // its zero bytes; the image is every byte after it.
  size_t finCabecera = 0;
  int lineas = 0;
  while (finCabecera < size && lineas < 4)
    if (data[finCabecera++] == '\n') ++lineas;
  tFirmwareFile imagen;
  const bool cargada = imagen.load(ruta);
  if (cargada != (lineas == 4)) __builtin_trap();
  if (cargada) {
    std::string cabecera;
    for (size_t i = 0; i < finCabecera; ++i)
      if (data[i] != 0) cabecera.push_back(char(data[i]));
    if (imagen.cabecera() != cabecera) __builtin_trap();
    if (imagen.longitud() != size - finCabecera) __builtin_trap();
    if (imagen.longitud() > 0 && std::memcmp(imagen.datos(), data + finCabecera, imagen.longitud()) != 0)
      __builtin_trap();
    const int tipo = morvel::tipoTransferenciaFirmware(imagen.cabecera());
    if (tipo != 0 && tipo != 8 && tipo != 9 && tipo != 10) __builtin_trap();
    if (morvel::datosAnuncioFirmware(imagen.cabecera()).size() != 18) __builtin_trap();
    compruebaAvance(imagen.longitud());
  } else if (imagen.datos() != nullptr) {
    __builtin_trap();
  }

  // The OSD data file: every byte; a failed load afterwards keeps them.
  tOSDFile osd;
  if (!osd.load(ruta) || osd.longitud() != size) __builtin_trap();
  if (size > 0 && std::memcmp(osd.datos(), data, size) != 0) __builtin_trap();
  if (osd.load(ruta + ".ninguno") || osd.longitud() != size) __builtin_trap();
  return 0;
}
