// Fuzz target of what the OSD sender reads from outside: the message rows of
// the configuration database (msj_osd, msj_osd_texto, msj_osd_color,
// msj_osd_color_trans, msj_osd_audio, each "<address>/<value>") turned into
// the page file of each module that shows the message, and the shown list
// "/tmp/.osd_mostrados" kept from an earlier run.
//
// Input: the five values (several rows of one name split by 0x1E), each
// ended by a zero byte, then the shown list's bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "osd/mensajes.h"
#include "osd/mostrados.h"
#include "ppv/fichero_osd.h"
#include "sys/files.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "tests/support/fuzz_db.h"

namespace {

const char* const kNombres[] = {"msj_osd", "msj_osd_texto", "msj_osd_color", "msj_osd_color_trans", "msj_osd_audio"};

fuzzdb::Base* g_config = nullptr;
std::string g_raiz;

// The scratch folder of the fixed paths goes when the run ends.
void borraRaiz() {
  delete g_config;
  ::unlink(sys::path(norva::kFicheroMostrados).c_str());
  ::rmdir((g_raiz + "/tmp").c_str());
  ::rmdir(g_raiz.c_str());
}

// Every byte of a packet's text has odd parity (the encoder's rule), whatever
// the text held.
bool paridadImpar(uint8_t b) { return __builtin_popcount(b) % 2 == 1; }

void compruebaFichero(const std::string& contenido, const std::vector<uint8_t>& bytes, int visual) {
  if (contenido.size() != 6 + bytes.size()) __builtin_trap();
  const auto* c = reinterpret_cast<const uint8_t*>(contenido.data());
  if (c[0] < 1 || c[0] > 4 || c[1] != visual || c[2] != 5 || c[3] != 5 || c[4] != 1 || c[5] != 0x0A) __builtin_trap();
  // One page: its header packet and at most 23 rows, 42 bytes each.
  if (bytes.empty() || bytes.size() % 42 != 0 || bytes.size() > 24 * 42) __builtin_trap();
  for (size_t p = 0; p < bytes.size(); p += 42)
    for (size_t b = p == 0 ? 10 : 2; b < 42; ++b)
      if (!paridadImpar(bytes[p + b])) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is such a folder: files and a database rewritten
  // for every input are held up by their writeback on a disk.
  std::string plantilla = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  plantilla += "/fuzz_osd.XXXXXX";
  const char* raiz = ::mkdtemp(plantilla.data());
  if (raiz == nullptr) std::abort();
  g_raiz = raiz;
  std::atexit(borraRaiz);
  sys::setRoot(raiz);  // every fixed path below the scratch folder
  if (sys::path(norva::kFicheroMostrados).rfind(raiz, 0) != 0) std::abort();
  if (::mkdir((g_raiz + "/tmp").c_str(), 0755) != 0) std::abort();
  fuzzdb::sinEsperas();
  g_config = new fuzzdb::Base("config");
  sys::setLogSink([](int, const std::string&) {});
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();  // the page dumps
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);
  size_t a = 0;
  g_config->exec("BEGIN; DELETE FROM configuracion");
  for (const char* nombre : kNombres) {
    const size_t fin = entrada.find('\0', a);
    if (fin == std::string::npos) break;
    const std::string valores = entrada.substr(a, fin - a);
    a = fin + 1;
    for (size_t v = 0;;) {
      const size_t f = valores.find('\x1e', v);
      const std::string valor = valores.substr(v, f == std::string::npos ? f : f - v);
      g_config->inserta("configuracion", {"nombre", "valor"}, {nombre, valor});
      if (f == std::string::npos) break;
      v = f + 1;
    }
  }
  g_config->exec("COMMIT");
  const std::string mostrados = a <= entrada.size() ? entrada.substr(a) : std::string();

  // The page file of each module that shows the message (at most a few).
  std::map<long, long> mapa;
  if (!norva::cargaModulosMensajeOSD(g_config->handle(), mapa)) std::abort();
  norva::tRegistrosOSD registros;
  int vistos = 0;
  for (const auto& [dir, flag] : mapa) {
    if (flag != 1 || ++vistos > 4) continue;
    std::vector<norva::tTeletextPage*> pags;
    norva::generaPaginasMensajeOSD(g_config->handle(), dir, pags);
    const int fondo = norva::cargaColorTransOSD(g_config->handle(), dir);
    const int audio = norva::cargaAudioOSD(g_config->handle(), dir);
    if ((fondo != 0 && fondo != 127) || (audio != 0 && audio != 128)) __builtin_trap();
    int paginas = 0;
    std::vector<uint8_t> bytes = norva::codificaPaginas(pags, paginas);
    for (norva::tTeletextPage* p : pags) delete p;
    if (paginas != 1) __builtin_trap();
    const std::vector<uint8_t> copia = bytes;
    const auto f = norva::actualizaFicheroOSD(registros, dir, std::move(bytes), paginas, uint8_t(audio + fondo), fondo,
                                              true, "");
    if (!f.ok || !f.escrito) __builtin_trap();
    const std::string ruta = sys::path(f.ruta);
    const auto contenido = sys::readOwnFile(ruta, 1 << 16);
    if (!contenido) __builtin_trap();
    compruebaFichero(*contenido, copia, audio + fondo);
    ::unlink(ruta.c_str());
  }

  // The shown list of an earlier run: plain addresses only, and what is
  // written back reads back the same.
  const std::string fichero = sys::path(norva::kFicheroMostrados);
  if (!sys::writeWholeFile(fichero, mostrados, 0644)) std::abort();
  const std::optional<std::map<long, long>> lista = norva::leeMostrados();
  if (!lista) __builtin_trap();  // a file just written reads
  const std::map<long, long>& leido = *lista;
  for (const auto& [dir, flag] : leido)
    if (dir < 0 || dir > INT32_MAX || flag != 1) __builtin_trap();
  std::string ultimo;
  norva::guardaMostrados(leido, ultimo);
  if (norva::leeMostrados() != leido) __builtin_trap();
  return 0;
}
