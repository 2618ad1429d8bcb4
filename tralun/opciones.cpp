#include "tralun/opciones.h"

#include <cstdlib>
#include <getopt.h>

#include "sys/log.h"

namespace norva_modules {

namespace {

enum : int {
  kConfigDB = 1000,
  kTralunDB,
  kStatsFile,
  kStatsFreq,
  kStatsMaxTimeDb,
  kSleepTime,
  kVv,
  kVvv,
  kVvvv,
  kVvvvv,
  kVvvvvv,
};

const struct option kOpcionesLargas[] = {
    {"configDB", required_argument, nullptr, kConfigDB},
    {"tralunDB", required_argument, nullptr, kTralunDB},
    {"tralunStatsFile", required_argument, nullptr, kStatsFile},
    {"tralunStatsFreq", required_argument, nullptr, kStatsFreq},
    {"tralunStatsMaxTimeDb", required_argument, nullptr, kStatsMaxTimeDb},
    {"tralunSleepTime", required_argument, nullptr, kSleepTime},
    {"logfile", required_argument, nullptr, 'l'},
    {"pcaplogfile", required_argument, nullptr, 'p'},
    {"vv", no_argument, nullptr, kVv},
    {"vvv", no_argument, nullptr, kVvv},
    {"vvvv", no_argument, nullptr, kVvvv},
    {"vvvvv", no_argument, nullptr, kVvvvv},
    {"vvvvvv", no_argument, nullptr, kVvvvvv},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// Integer options and their ranges.
struct tRango {
  const char* nombre;
  long minimo;
  long maximo;
};
constexpr tRango kStatsFreqRango{"tralunStatsFreq", 30, 600};
constexpr tRango kStatsMaxTimeDbRango{"tralunStatsMaxTimeDb", 600, 86400};
constexpr tRango kSleepTimeRango{"tralunSleepTime", 0, 5000};

int32_t enteroEnRango(const char* texto, const tRango& r) {
  long v = std::strtol(texto, nullptr, 10);
  if (v < r.minimo)
    throw tErrorRango(std::string("parameter range error: ") + r.nombre + " must be >= " + std::to_string(r.minimo));
  if (v > r.maximo)
    throw tErrorRango(std::string("parameter range error: ") + r.nombre + " must be <= " + std::to_string(r.maximo));
  return int32_t(v);
}

const char* const kLineasUso[] = {
    " [ -lphv ] ",
    "   [ --configDB ] (type=STRING)",
    "          Path base de datos de configuraciones",
    "   [ --tralunDB ] (type=STRING)",
    "          Path base de datos modulos tralun",
    "   [ --tralunStatsFile ] (type=STRING)",
    "          Path en el que se alamcena el fichero con estadisticas de envios y fallos del bus tralun. Siempre se "
    "guarda en base de datos, pero si se quiere se puede guardar tambien en este fichero",
    "   [ --tralunStatsFreq ] (type=INTEGER, range=30...600, default=60)",
    "          Frecuencia en segundos de grabacion de stats en el fichero",
    "   [ --tralunStatsMaxTimeDb ] (type=INTEGER, range=600...86400, default=7200)",
    "          Tiempo en segundos del que se guarda en base de datos estadisticas de envios",
    "   [ --tralunSleepTime ] (type=INTEGER, range=0...5000, default=200)",
    "          Tiempo en milisegundos que se espera entre mensajes tralun",
    "   [ -l ] [ --logfile ] (type=STRING)",
    "          Path para fichero de log",
    "   [ -p ] [ --pcaplogfile ] (type=STRING)",
    "          Path para fichero PCAP para log de mensajes Tralun",
    "   [ --vv ] (type=FLAG)",
    "          Enable log_warning",
    "   [ --vvv ] (type=FLAG)",
    "          Enable log_notice + log_warning",
    "   [ --vvvv ] (type=FLAG)",
    "          Enable log_info + log_notice + log_warning",
    "   [ --vvvvv ] (type=FLAG)",
    "          Enable log_debug + Enable log_info + log_notice + log_warning",
    "   [ --vvvvvv ] (type=FLAG)",
    "          Enable log_tralun + log_debug + Enable log_info + log_notice + log_warning",
    "   [ -h ] [ --help ] (type=FLAG)",
    "          Display this help and exit.",
    "   [ -v ] [ --version ] (type=FLAG)",
    "          Output version information and exit.",
};

}  // namespace

const std::string& textoUso() {
  static const std::string texto = [] {
    std::string t;
    for (const char* l : kLineasUso) t += std::string(l) + "\n";
    return t;
  }();
  return texto;
}

void muestraUso(const std::string& programa, int estado, std::ostream& out, std::ostream& err) {
  if (estado == 0)
    out << "usage: " << programa << textoUso();
  else
    err << "Try `" << programa << " --help' for more information.\n";
}

bool parseaOpciones(int argc, char** argv, tOpciones& op) {
  op.programa = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  optind = 0;  // full re-initialisation of the parser
  int c;
  while ((c = getopt_long(argc, argv, "l:p:hv", kOpcionesLargas, nullptr)) != -1) {
    switch (c) {
      case kConfigDB: op.configDB = optarg; break;
      case kTralunDB: op.tralunDB = optarg; break;
      case kStatsFile: op.tralunStatsFile = optarg; break;
      case kStatsFreq: op.tralunStatsFreq = enteroEnRango(optarg, kStatsFreqRango); break;
      case kStatsMaxTimeDb: op.tralunStatsMaxTimeDb = enteroEnRango(optarg, kStatsMaxTimeDbRango); break;
      case kSleepTime: op.tralunSleepTime = enteroEnRango(optarg, kSleepTimeRango); break;
      case 'l': op.logfile = optarg; break;
      case 'p': op.pcaplogfile = optarg; break;
      case kVv: op.warning = true; break;
      case kVvv: op.notice = true; break;
      case kVvvv: op.info = true; break;
      case kVvvvv: op.debug = true; break;
      case kVvvvvv: op.trazaBus = true; break;
      case 'v': op.version = true; break;
      case 'h':
        op.help = true;
        op.primerArgumento = optind;
        return true;  // later options are not read
      default:
        return false;  // unknown option or missing argument
    }
  }
  op.primerArgumento = optind;
  return true;
}

tArranque analizaLineaOrdenes(int argc, char** argv, tOpciones& op, std::ostream& out, std::ostream& err) {
  bool bien;
  try {
    bien = parseaOpciones(argc, argv, op);
  } catch (const tErrorRango& e) {
    // A value out of range stops the program with its message.
    err << e.what() << "\n";
    return {false, 1};
  }
  if (!bien) {
    muestraUso(op.programa, 1, out, err);
    return {false, 1};
  }
  if (op.help) {
    muestraUso(op.programa, 0, out, err);
    return {false, 0};
  }
  if (op.version) {
    out << op.programa << " version " << kVersionTralun << "\n";
    return {false, 0};
  }
  if (op.tralunDB.empty() || op.configDB.empty()) {
    muestraUso(op.programa, 1, out, err);
    return {false, 1};
  }
  return {true, 0};
}

int mascaraLog(const tOpciones& op) {
  if (op.trazaBus || op.debug || op.info) return LOG_UPTO(LOG_INFO);
  if (op.notice) return LOG_UPTO(LOG_NOTICE);
  if (op.warning) return LOG_UPTO(LOG_WARNING);
  return LOG_UPTO(LOG_ERR);
}

void aplicaNivelesLog(const tOpciones& op) {
  if (op.trazaBus || op.debug) sys::log(LOG_ERR, "main", "La aplicacion no soporta log_debug, compile con -DDEBUG");
  sys::logSetMask(mascaraLog(op));
}

}  // namespace norva_modules
