/*
 * Builds and writes a module's OSD page file. codificaPaginas turns up to kMaxPaginasOSD pages
 * into one byte run. actualizaFicheroOSD compares that run with the module's entry in the shared
 * tRegistrosOSD map, and only when the content changed does it write a new versioned file and
 * replace the entry. Either way the caller gets a path for its order; a failed write leaves the
 * entry untouched.
 */
#include "ppv/fichero_osd.h"

#include <cstdio>
#include <iostream>
#include <syslog.h>

#include "sys/files.h"
#include "sys/log.h"
#include "sys/paths.h"

namespace norva {

std::vector<uint8_t> codificaPaginas(const std::vector<norva::tTeletextPage*>& pags, int& paginas) {
  const size_t n = pags.size() < kMaxPaginasOSD ? pags.size() : kMaxPaginasOSD;
  if (pags.size() > kMaxPaginasOSD) {
    sys::log(LOG_WARNING, "codificaPaginas",
             std::to_string(pags.size() - kMaxPaginasOSD) + " pages past " + std::to_string(kMaxPaginasOSD) +
                 " left out of the OSD file");
  }
  // Room for every packet and the terminating zero of each encoding.
  std::vector<uint8_t> buffer(n * 2000 + 1);
  size_t largo = 0;
  for (size_t i = 0; i < n; ++i) {
    // Each page is written where the earlier ones ended, and its returned length moves that end
    // on; the resize after the loop drops the unused room.
    largo += size_t(pags[i]->saveToString(reinterpret_cast<char*>(buffer.data() + largo), true));
    std::cout.flush();
    pags[i]->debug(true);
    std::fflush(stdout);
  }
  buffer.resize(largo);
  paginas = int(n);
  return buffer;
}

std::string rutaFicheroOSD(long dir, int version) {
  return "/tmp/teletex_mod_" + std::to_string(dir) + "_" + std::to_string(version) + ".txt";
}

tResultadoFicheroOSD actualizaFicheroOSD(tRegistrosOSD& registros, long dir, std::vector<uint8_t> bytes, int paginas,
                                         uint8_t visual, int fondo, bool comparaFondo,
                                         const char* errorApertura) {
  tResultadoFicheroOSD r;
  const auto it = registros.find(dir);
  const bool cambiado =
      it == registros.end() || it->second.bytes != bytes || (comparaFondo && it->second.fondo != fondo);
  // Unchanged content returns the existing version's path with escrito false, and nothing is
  // written.
  if (!cambiado) {
    r.ok = true;
    r.ruta = rutaFicheroOSD(dir, it->second.version);
    return r;
  }
  const int anterior = it == registros.end() ? 0 : it->second.version;
  // Versions cycle through 1..4: no entry gives 1, 2 gives 3, and 4 wraps to 1, so the new path
  // always differs from the last one.
  const int version = anterior >= 4 ? 1 : anterior + 1;
  r.ruta = rutaFicheroOSD(dir, version);
  std::string contenido = {char(version), char(visual), 5, 5, char(uint8_t(paginas)), 0x0A};
  contenido.append(bytes.begin(), bytes.end());
  if (!sys::writeWholeFile(sys::path(r.ruta), contenido, 0644, sys::Durability::kRestart)) {
    std::cerr << errorApertura << r.ruta << std::endl;
    return r;
  }
  tRegistroOSD& reg = registros[dir];
  reg.bytes = std::move(bytes);
  reg.version = version;
  reg.paginas = paginas;
  reg.fondo = fondo;
  r.ok = true;
  r.escrito = true;
  return r;
}

}  // namespace norva
