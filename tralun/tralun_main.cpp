#include "tralun/tralun_main.h"

#include <fstream>
#include <iostream>

#include "sys/log.h"
#include "sys/paths.h"
#include "tralun/cabecera.h"
#include "tralun/opciones.h"

namespace norva_modules {

namespace {

// Sends cout and cerr to a file (truncated) and puts them back when it goes.
class tRedireccion {
 public:
  explicit tRedireccion(const std::string& path) {
    // A file that does not open only marks the stream failed: the daemon
    // goes on and its output is lost.
    fichero_.open(path, std::ios::out | std::ios::trunc);
    coutPrevio_ = std::cout.rdbuf(&fichero_);
    cerrPrevio_ = std::cerr.rdbuf(&fichero_);
  }
  ~tRedireccion() {
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(coutPrevio_);
    std::cerr.rdbuf(cerrPrevio_);
  }
  tRedireccion(const tRedireccion&) = delete;
  tRedireccion& operator=(const tRedireccion&) = delete;

 private:
  std::filebuf fichero_;
  std::streambuf* coutPrevio_;
  std::streambuf* cerrPrevio_;
};

}  // namespace

int ejecutaTralun(int argc, char** argv) {
  sys::logOpen("tralun");
  tOpciones op;
  const tArranque arranque = analizaLineaOrdenes(argc, argv, op, std::cout, std::cerr);
  if (!arranque.arrancar) return arranque.estado;

  std::unique_ptr<tRedireccion> redireccion;
  if (!op.logfile.empty()) redireccion.reset(new tRedireccion(op.logfile));
  aplicaNivelesLog(op);

  tCabecera cabecera;
  if (!cabecera.init(sys::path("/dev/tralun"), op.tralunDB, op.configDB, op.tralunStatsFreq, op.tralunStatsFile,
                     op.tralunStatsMaxTimeDb, op.tralunSleepTime, false, op.pcaplogfile)) {
    std::cerr << "Error inicializando cabecera" << std::endl;
    return 1;
  }
  return cabecera.loop();
}

}  // namespace norva_modules
