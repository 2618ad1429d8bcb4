// The OSD page file of a receiver module: "/tmp/teletex_mod_<address>_<version>.txt",
// read whole by the main daemon and transferred unchanged to the module.
//
// Layout: version (1..4), display byte, 5, 5, page count, 0x0A, then the
// pages' 42-byte packets (header packet first, no run-in bytes).
//
// A file is written only when the content changed since the module's last
// file; each new content takes the next version (4 is followed by 1), so
// its path differs from the one the module holds. The file is written whole
// (sys::writeWholeFile: never through a link planted in /tmp), so the main
// daemon never reads a half-written one; when it cannot be written the module's record stays
// as it was and no path is given, so the next pass writes it again.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vtxpage/teletext_page.h"

namespace norva {

// A page file holds at most this many pages (its count is one byte).
constexpr size_t kMaxPaginasOSD = 255;

// The last file written for one module.
struct tRegistroOSD {
  std::vector<uint8_t> bytes;  // encoded pages
  int version = 0;             // 1..4
  int paginas = 0;
  int fondo = 127;             // background part of the display byte (the OSD sender compares it)
};
using tRegistrosOSD = std::map<long, tRegistroOSD>;

// The pages encoded one after another (saveToString, run-in skipped); each
// page is printed with debug(true) on the standard output. At most
// kMaxPaginasOSD pages are taken; `paginas` gets the count taken.
std::vector<uint8_t> codificaPaginas(const std::vector<norva::tTeletextPage*>& pags, int& paginas);

// "/tmp/teletex_mod_<dir>_<version>.txt" (a fixed path, sys::path).
std::string rutaFicheroOSD(long dir, int version);

// What the file step decided.
struct tResultadoFicheroOSD {
  bool ok = false;        // a path to order (false: the file could not be written)
  bool escrito = false;   // a new file was written
  std::string ruta;       // the path as the module gets it ("/tmp/...")
};

// Compares the content with the module's record (bytes, and the background
// too when `comparaFondo`), and when it changed writes the next version's
// file with the display byte `visual` and replaces the record. `errorApertura`
// is the line written on the error stream before the path when the file
// cannot be written.
tResultadoFicheroOSD actualizaFicheroOSD(tRegistrosOSD& registros, long dir, std::vector<uint8_t> bytes, int paginas,
                                         uint8_t visual, int fondo, bool comparaFondo,
                                         const char* errorApertura);

}  // namespace norva
