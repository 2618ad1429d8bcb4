// si_bench [passes [flagged]]: times the SI pass of one network of 200
// services over 20 SI modules on the simulated rack (clock and sleeps faked).
// Prints the CPU time of the first flagged pass that builds the NIT and
// writes its file, the median (and the range) of `flagged` more such passes
// (default 101; before each the network is flagged again and its NIT file
// removed, outside the timing), the CPU time per pass when nothing changed,
// and how many files those passes rewrote (expected: 0). Log lines go to a
// sink that counts them (their number per flagged pass is printed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "modelo_falso.h"
#include "nit_datos.h"
#include "rack/sim_rack.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "temp_root.h"
#include "tralun/cabecera.h"

namespace {

class tModeloBanco : public coretest::tModeloFalso {
 public:
  tModeloBanco(tPuertoTralun* p, int d, int t) : tModeloFalso(p, d, t) { subModeloSI = 4; }
  int32_t getNID() override { return 5; }
  int32_t getFrecuencia() override { return 474000 + 8000 * getDirTralun(); }
  int32_t getSymbolRate() override { return 6875; }
  int32_t getTSID() override { return getDirTralun(); }
  int32_t getONID() override { return 0x22D4; }
  bool admiteTablasSI() override { return true; }
};
constexpr int kTipo = 94;
constexpr int kModulos = 20;
constexpr int kServicios = 10;

double cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Inode and change time of every file under /tmp/ucontrol.
std::map<std::string, std::pair<ino_t, long>> ficheros() {
  std::map<std::string, std::pair<ino_t, long>> m;
  const std::string dir = sys::path("/tmp/ucontrol");
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      struct stat st {};
      const std::string p = dir + "/" + e->d_name;
      if (e->d_name[0] != '.' && ::stat(p.c_str(), &st) == 0)
        m[p] = {st.st_ino, long(st.st_ctim.tv_sec) * 1000000000L + st.st_ctim.tv_nsec};
    }
    ::closedir(d);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int pasadas = std::max(1, argc > 1 ? std::atoi(argv[1]) : 20);
  const int marcadas = std::max(1, argc > 2 ? std::atoi(argv[2]) : 101);
  sys::logSetMask(LOG_UPTO(LOG_ERR));
  // Lines go to a sink that counts them: this machine may run no syslog
  // daemon, and without one every line would try to connect again, a cost
  // the unit (one send per line) does not have.
  long lineas = 0;
  sys::setLogSink([&lineas](int, const std::string&) { ++lineas; });
  testsupport::TempRoot root;
  const std::string mem = root.path("/dev/mem");
  const int fd = ::open(mem.c_str(), O_CREAT | O_RDWR, 0600);
  if (fd < 0 || ::ftruncate(fd, off_t(DIRECCION_FISICA_PIO_TRALUN + TAM_MAPA_PIO_TRALUN)) != 0) return 1;
  ::close(fd);
  testsupport::TestDb moduloDb(testsupport::Schema::Tralun, root.path("/db/tralun.db"));
  testsupport::TestDb configDb(testsupport::Schema::Config, root.path("/db/config.db"));
  configDb.exec("INSERT INTO redes (NID, Nombre, num_modulos, modo_NIT, LCN_mode, NID_NIT_patron, tipo_NIT_patron, "
                "autoServiceList, autoFrecuencyList, noQuitarTS, VersionNIT, VersionSDT, Actualizar_NIT) VALUES "
                "(5, 'Bench', 20, 2, 1, 0, 0, 1, 1, 0, 0, 0, 1)");
  rack::SimRack rack;
  rack.start();
  testsupport::FakeClock reloj;
  norva_modules::tCabecera cabecera([] {
    norva_modules::tListaFabricas l;
    l.emplace_back(new norva_modules::tFabricaModelo<tModeloBanco>({kTipo}, "BENCH"));
    return l;
  });
  if (!cabecera.init(rack.slavePath(), moduloDb.path(), configDb.path(), 60, "", 7200, 200, false, "")) return 1;
  cabecera.setNumModulos(kModulos);
  for (int d = 1; d <= kModulos; ++d) {
    rack.addModule(std::make_shared<rack::CannedModule>(uint32_t(d), uint8_t(kTipo), 0));
    cabecera.anyadeModulo(d, kTipo, 0);
    auto* m = dynamic_cast<tModeloBanco*>(cabecera.getModulo(d));
    for (int s = 0; s < kServicios; ++s) {
      const int sid = d * 100 + s;
      m->mapaCanales[sid].SID = sid;
      m->mapaCanales[sid].LCN = (d - 1) * kServicios + s + 1;
    }
    sitest::listaServicios(cabecera.getServiciosModulo(), d, d * 100, kServicios);
  }

  double t0 = cpu();
  cabecera.generarTablasSi();
  const double construye = cpu() - t0;

  // Flagged passes: the network asks for its NIT again and its file is gone,
  // so each pass builds the NIT and writes the file, as the first one did.
  const std::string archivoNIT = sys::path("/tmp/ucontrol/archivo_NIT_5");
  std::vector<double> tiempos;
  const long lineasAntes = lineas;
  for (int i = 0; i < marcadas; ++i) {
    configDb.exec("UPDATE redes SET Actualizar_NIT = 1 WHERE NID = 5");
    ::unlink(archivoNIT.c_str());
    t0 = cpu();
    // Under callgrind --collect-atstart=no, only these passes are counted.
    CALLGRIND_TOGGLE_COLLECT;
    cabecera.generarTablasSi();
    CALLGRIND_TOGGLE_COLLECT;
    tiempos.push_back(cpu() - t0);
    struct stat st {};
    if (::stat(archivoNIT.c_str(), &st) != 0 || st.st_size == 0) {
      std::fprintf(stderr, "flagged pass %d wrote no NIT file\n", i + 1);
      return 1;
    }
  }
  const double lineasPorPasada = double(lineas - lineasAntes) / marcadas;
  std::sort(tiempos.begin(), tiempos.end());
  const double mediana = tiempos.size() % 2 == 1 ? tiempos[tiempos.size() / 2]
                                                  : (tiempos[tiempos.size() / 2 - 1] + tiempos[tiempos.size() / 2]) / 2;

  const auto antes = ficheros();
  t0 = cpu();
  for (int i = 0; i < pasadas; ++i) cabecera.generarTablasSi();
  const double porPasada = (cpu() - t0) / pasadas;
  const auto despues = ficheros();
  int reescritos = 0;
  for (const auto& [p, v] : despues) reescritos += antes.count(p) == 0 || antes.at(p) != v ? 1 : 0;
  std::printf("SI pass, 1 network, %d modules, %d services\n", kModulos, kModulos * kServicios);
  std::printf("  first flagged pass (NIT built, file written): %.3f ms CPU\n", construye * 1e3);
  std::printf("  flagged pass: median %.3f ms CPU over %d passes (%.3f to %.3f)\n", mediana * 1e3, marcadas,
              tiempos.front() * 1e3, tiempos.back() * 1e3);
  std::printf("  log lines per flagged pass: %.1f\n", lineasPorPasada);
  std::printf("  unchanged pass: %.3f ms CPU per pass over %d passes\n", porPasada * 1e3, pasadas);
  std::printf("  files rewritten per unchanged pass: %.2f\n", double(reescritos) / pasadas);
  return reescritos == 0 ? 0 : 2;
}
