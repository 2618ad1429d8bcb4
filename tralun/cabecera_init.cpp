// Start-up of the headend object, the modules known from table `modulo`, and
// the end of the headend (every module object and its rows removed).
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/errores.h"
#include "db/tModulo.h"
#include "db/tablas.h"
#include "db/tVariableModuloModif.h"
#include "sys/log.h"
#include "sys/serial.h"
#include "tralun/cabecera.h"
#include "tralun/columnas.h"

namespace norva_modules {

const std::vector<std::string> kTablasModulos = {
    "modulo", "variableModulo", "variableModuloModif", "ordenActfirmware", "ServiciosSalida", "tralunStats",
    "listaItemZUB", "ordenCambiarPotSalida", "ordenEnvioTrapChannelMapping"};
const std::vector<std::string> kTablasConfig = {"configuracion", "redes"};

tCabecera::tCabecera(tCreaFabricas creaFabricas)
    : creaFabricas_(std::move(creaFabricas)), censo_([this](int direccion, int tipo, int subModelo) {
        return creaModuloRegistrado(registro_, &puerto_, unsigned(direccion), tipo, subModelo);
      }) {}

tCabecera::~tCabecera() {
  // The daemon's own end deletes nothing, as a kill: the modules' rows and
  // the work queued for them stay, and the next start's identification
  // decides (a module still there keeps them, one that left is removed with
  // them, before another at its address could take its work).
  numModulos_ = 0;
  censo_.termina();
  registro_.clear();
  fabricas_.clear();
  cierra();
}

void tCabecera::cierra() {
  if (puerto_.fd >= 0) {
    CerrarPuerto_tralun(&puerto_);
    ::close(puerto_.fd);
    puerto_.fd = -1;
  }
  if (moduloDb_ != nullptr) sqlite_close(moduloDb_);
  if (configDb_ != nullptr) sqlite_close(configDb_);
  moduloDb_ = configDb_ = nullptr;
}

bool tCabecera::init(const std::string& dispositivo, const std::string& moduloDbPath,
                     const std::string& configDbPath, int periodoEstadisticas,
                     const std::string& ficheroEstadisticas, int retencionEstadisticas, int sleepTimeMs,
                     bool /*trazaBus*/, const std::string& pcapLog) {
  sleepTimeMicros_ = sleepTimeMs * 1000;
  ficheroEstadisticas_ = ficheroEstadisticas;
  periodoEstadisticas_ = periodoEstadisticas;
  if (!ficheroEstadisticas_.empty() && periodoEstadisticas_ == 0) periodoEstadisticas_ = 300;
  retencionEstadisticas_ = retencionEstadisticas;
  ultimaEstadistica_ = tInstante();
  totalesPrevios_ = tTotalesBus();
  periodosAutodir_ = 0;
  periodosMalos_ = 0;

  moduloDbPath_ = moduloDbPath;
  configDbPath_ = configDbPath;
  // A path whose file holds none of the daemon's tables starts bad: nothing
  // is written there, and the loop takes up the first valid file that comes.
  bool fallo = false;
  moduloDb_ = abreAlArrancar(moduloDbPath_, kTablasModulos, vigiladaModuloDb_, fallo);
  if (fallo) return false;
  configDb_ = abreAlArrancar(configDbPath_, kTablasConfig, vigiladaConfigDb_, fallo);
  if (fallo) return false;
  censo_.tomaBaseDatos(moduloDbPath_);
  vigilaBasesDatos();  // records the files just opened (or takes up those renamed over them since)

  dispositivo_ = dispositivo;
  int fd = ::open(dispositivo_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(dispositivo_.c_str());
    return false;
  }
  // The bus has one master: a line that another program holds is refused.
  if (!sys::claimLine(fd)) {
    std::perror(dispositivo_.c_str());
    ::close(fd);
    return false;
  }
  puerto_.fd = fd;
  puerto_.usaHardPin = 1;
  puerto_.direccion = DIRECCION_IZDA;
  // Changes taken by an earlier run but never confirmed are pending again.
  // Only the holder of the bus may say so: a copy refused the line above
  // must not give back the changes of the copy that drives it. When it
  // fails, the looks of the loop try again (tDevolucionTomadas).
  devolucion_.debe();
  devuelveTomadas();

  if (!pcapLog.empty()) set_pcap_logfile(pcapLog.c_str());
  AbrirPuerto_tralun(&puerto_, 9600);
  initStats_tralun(0, 1);

  reservado_ = -1;
  actividad_ = kActividadSupervision;
  reidentificar_ = true;
  numModulos_ = 0;

  registraFactoriasPlugIn(registro_);
  cargaModulosBaseDatos();

  nombreZona_ = "ESP";
  subzona_ = 1;
  leeZonaHoraria();
  zonaCambiada_ = true;
  zona_.init(nombreZona_, subzona_);
  return true;
}

bool tCabecera::registraFactoriasPlugIn(tRegistroFabricas& registro) {
  fabricas_ = creaFabricas_ ? creaFabricas_() : tListaFabricas();
  registraFabricas(fabricas_, registro);
  return true;
}

bool tCabecera::cargaModulosBaseDatos() {
  std::vector<norvadb::tModulo*>* filas = censo_.leeFilas(moduloDb_);
  if (filas == nullptr) return true;
  // The highest address stored within 1..kMaxModulos sizes the module map
  // (rows come highest first, but a text column would not sort
  // numerically); one outside cannot be a module of this bus.
  int mayor = 0;
  for (norvadb::tModulo* f : *filas) {
    const long long d = enteroDeColumna(f->idTralun);
    if (d >= 1 && d <= kMaxModulos && d > mayor) mayor = int(d);
  }
  if (mayor > numModulos_) numModulos_ = mayor;
  ajustaNumeroModulos();
  // The next identification pass decides on the modules loaded.
  if (!censo_.carga(moduloDb_, *filas, kMaxModulos).empty()) reidentificar_ = true;
  norvadb::tModulo::liberaVector(filas);
  return true;
}

}  // namespace norva_modules
