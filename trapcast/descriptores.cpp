/*
 * Builds each trap descriptor's command line as a vector of slots, where each slot is either fixed
 * text or the index of a value entry in tTraps::valores. vectorArgumentos resolves the entries to
 * their current texts only when the line is started. rellenaOIDs (called by inicializaTraps) lays
 * out ten fixed slots, then three slots per binding (identifier, type, value), then the common
 * block. tipoTrapPorNombre applies the settings' list, resets the active descriptors and calls
 * preparaArgumentos. rellenaServicios rebuilds the svc line's tail.
 */
#include "trapcast/descriptores.h"

#include <cstring>

#include "trapcast/informe_incierto.h"

namespace norva {
namespace {

struct tDefinicion {
  const char* nombre;
  const char* trap;  // below the prefix, or a full identifier when it starts with ".1.3.6.1.6"
};

// Entry i gives descriptor i's name and trap identifier, so this order must match the index
// constants used here and in the bindings table.
const tDefinicion kDefiniciones[kNumTraps] = {
    {"nummodulos", ".3.1"},         {"tralunstats", ".3.2"},  {"syncadquired", ".3.3"}, {"nivelsalida", ".3.4"},
    {"modulealarm", ".3.5"},        {"modulealarm_detalle", ".3.6"}, {"temperatura", ".3.7"},
    {"ColdStart", ".1.3.6.1.6.3.1.1.5.1"}, {"WarmStart", ".1.3.6.1.6.3.1.1.5.2"}, {"heartbeat", ".3.8"},
    {"svc", ".3.9"},                {"cam", ".3.10"},         {"ber", ".3.11"},
};

// One binding: object below the prefix, type, value (a fixed text, or a value entry).
struct tBinding {
  const char* oid;
  const char* tipo;
  // A value of -2 also occurs: rellenaOIDs turns it into empty text, and vectorArgumentos later
  // overwrites it with the rotation's module address.
  int entrada;  // -1: the fixed text "OFF" (ON/OFF of the state machine)
};

const std::vector<tBinding>& bindings(int i) {
  // Indexed by descriptor; i must be in 0..kNumTraps-1. The detail descriptor's second binding
  // value lands in slot 15, the slot that vectorArgumentos replaces.
  static const std::vector<tBinding> tabla[kNumTraps] = {
      {{".2.3.1", "s", -1}},
      {{".2.3.2", "s", -1}},
      {{".2.3.3", "s", kMapaSync}},
      {{".2.3.4", "s", kMapaNivel}},
      {{".2.3.5", "s", kMapaModulos}},
      {{".2.2.2.1.1", "s", kIdentificador}, {".2.2.4.1.1", "i", -2}, {".2.2.4.1.2", "s", kModeloDetalle},
       {".2.2.4.1.5", "s", kAlarmasDetalle}},
      {{".2.3.6", "s", -1}, {".2.3.7", "s", kTemperaturaAlarma}},
      {},
      {},
      {{".2.3.8", "s", 11}, {".2.3.9", "s", 12}, {".2.3.10", "s", 13}, {".2.3.11", "s", 14}, {".2.3.12", "s", 15},
       {".2.3.13", "s", 16}, {".2.3.14", "s", 17}, {".2.1.2", "s", kVersionSoftware}, {".2.1.5", "s", 20},
       {".2.1.4", "s", kUptime}, {".2.1.3", "s", kNumeroSerie}, {".2.1.6", "s", kVersionKernel},
       {".2.3.7", "s", kTemperaturaDetector}, {".2.3.18", "s", 26}},
      {{".2.1.3", "s", kNumeroSerie}},
      {{".2.3.11", "s", 14}, {".2.1.3", "s", kNumeroSerie}},
      {{".2.3.17", "s", -1}, {".2.3.10", "s", 13}, {".2.1.3", "s", kNumeroSerie}},
  };
  return tabla[i];
}

// Only these three descriptors go without the unit model, identifier and location bindings.
bool conBloqueComun(int i) { return i != kModulealarmDetalle && i != kColdStart && i != kWarmStart; }

// These descriptors start with "OFF" as their first binding value after a reset; reiniciaTrap
// further leaves heartbeat, svc and cam out.
bool conOffPorDefecto(int i) {
  return i == kNummodulos || i == kTralunstats || i == kTemperatura || i == kHeartbeat || i == kSvc || i == kCam ||
         i == kBer;
}

std::string oid(const char* sufijo) { return std::string(kPrefijoOID) + sufijo; }

tRanura fija(const std::string& texto) { return tRanura{texto, -1}; }
tRanura entrada(int e) { return tRanura{"", e}; }

// Each binding adds three slots, which is how the first value ends up at slot 12.
void anadeBinding(std::vector<tRanura>& a, const std::string& o, const char* tipo, const tRanura& valor) {
  a.push_back(fija(o));
  a.push_back(fija(tipo));
  a.push_back(valor);
}

void anadeBloqueComun(std::vector<tRanura>& a) {
  anadeBinding(a, oid(".2.1.1"), "s", entrada(kModeloUnidad));
  anadeBinding(a, oid(".2.2.1.1"), "s", entrada(kIdentificador));
  anadeBinding(a, oid(".2.2.1.2"), "s", entrada(kLocalizacion));
}

// Slots 0 to 9 come before any binding; 12 is 10 plus the first binding's identifier and type
// slots.
constexpr size_t kRanurasFijas = 10;
constexpr size_t kPrimerValor = 12;

}  // namespace

const char* nombreTrap(int indice) { return kDefiniciones[indice].nombre; }

void rellenaOIDs(tTraps& t) {
  for (int i = 0; i < kNumTraps; ++i) {
    std::vector<tRanura>& a = t.d[size_t(i)].argumentos;
    a.clear();
    const char* trap = kDefiniciones[i].trap;
    // Identifiers starting with ".1.3.6.1.6" (ColdStart, WarmStart) are kept whole; any other gets
    // the prefix, e.g. ".3.5" becomes kPrefijoOID + ".3.5". Slot 8 is passed as an empty argument.
    a = {entrada(kProgramaTrap), fija("-v"),  fija("2c"),
         fija("-m"),             fija("./"),  fija("-c"),
         entrada(kComunidad),    entrada(kManager), fija(""),
         fija(std::strncmp(trap, ".1.3.6.1.6", 10) == 0 ? std::string(trap) : oid(trap))};
    // A binding entry of -1 becomes fixed "OFF", -2 becomes empty text, and any other value refers
    // to the value entry it names.
    for (const tBinding& b : bindings(i)) {
      tRanura valor = b.entrada >= 0 ? entrada(b.entrada) : fija("OFF");
      if (b.entrada == -2) valor = fija("");  // the module address text, set by the detail rotation
      anadeBinding(a, oid(b.oid), b.tipo, valor);
    }
    if (conBloqueComun(i)) anadeBloqueComun(a);
  }
}

void inicializaTraps(tTraps& t) {
  // Only empty entries are filled, so texts already set are kept; the trap program is set back to
  // snmptrap every time.
  for (std::string& v : t.valores)
    if (v.empty()) v = kNoDisponible;
  t.valores[kProgramaTrap] = "/usr/bin/snmptrap";
  for (tDescriptorTrap& d : t.d) {
    d.pon(kArmado);
    d.estado = kEstadoNormal;
  }
  rellenaOIDs(t);
}

void preparaArgumentos(tTraps& t) {
  for (tDescriptorTrap& d : t.d) {
    // Inactive or unusable descriptors keep whatever slots they had.
    if (!d.tiene(kActivo) || d.tiene(kInutilizable)) continue;
    d.argumentos[0] = entrada(kProgramaTrap);
    const bool ack = d.tiene(kModoAck);
    // ACK mode puts "-v2c" and "-Ci" into the same two slots (snmptrap's inform request, which the
    // manager acknowledges), so every slot index after them stays unchanged.
    d.argumentos[1] = fija(ack ? "-v2c" : "-v");
    d.argumentos[2] = fija(ack ? "-Ci" : "2c");
    d.argumentos[6] = entrada(kComunidad);
    d.argumentos[7] = entrada(kManager);
  }
}

void ponPrimerValor(tDescriptorTrap& d, const std::string& texto) {
  // The size check leaves a descriptor with no bindings unchanged; ColdStart and WarmStart have
  // only their 10 fixed slots.
  if (d.argumentos.size() > kPrimerValor) d.argumentos[kPrimerValor] = fija(texto);
}

void ponPrimerValorEntrada(tDescriptorTrap& d, int e) {
  if (d.argumentos.size() > kPrimerValor) d.argumentos[kPrimerValor] = entrada(e);
}

void reiniciaTrap(tTraps& t, int indice, bool defaultOff) {
  tDescriptorTrap& d = t.d[size_t(indice)];
  // A child still running is handed to huerfanos, so the pid can be cleared without losing track
  // of it.
  if (d.estadoLanzamiento == kEnMarcha && d.pid > 0) t.huerfanos.push_back(d.pid);
  d.pid = 0;
  d.estado = kEstadoNormal;
  d.estadoInformado = kNadaInformado;
  d.pon(kArmado);
  d.estadoLanzamiento = kSinLanzar;
  d.enviosRestantes = 0;
  d.ultimoEnvio = 0;
  d.cambioEstado = 0;
  // heartbeat, svc and cam show an entry there, set again on every pass.
  if (defaultOff && indice != kHeartbeat && indice != kSvc && indice != kCam) ponPrimerValor(d, "OFF");
}

void desactivaTraps(tTraps& t) {
  for (tDescriptorTrap& d : t.d) d.quita(kActivo);
}

void tipoTrapPorNombre(tTraps& t, const std::string* lista) {
  desactivaTraps(t);
  if (lista == nullptr) return;
  size_t inicio = 0;
  // Lines are split on '\n'. An unknown name matches nothing, and the last duplicate line decides
  // ACK mode. "svc ACKX" keeps its whole text as the name, so it matches nothing.
  for (size_t fin; (fin = lista->find('\n', inicio)) != std::string::npos; inicio = fin + 1) {
    std::string nombre = lista->substr(inicio, fin - inicio);
    bool ack = false;
    const size_t blanco = nombre.find(' ');
    if (blanco != std::string::npos && nombre.compare(blanco + 1, std::string::npos, "ACK") == 0) {
      ack = true;
      nombre.resize(blanco);
    }
    for (int i = 0; i < kNumTraps; ++i) {
      if (nombre != kDefiniciones[i].nombre) continue;
      tDescriptorTrap& d = t.d[size_t(i)];
      d.pon(kActivo);
      if (ack) d.pon(kModoAck);
      else d.quita(kModoAck);
    }
  }
  for (int i = 0; i < kNumTraps; ++i) {
    tDescriptorTrap& d = t.d[size_t(i)];
    // An unusable descriptor is switched off even when it is listed.
    if (d.tiene(kInutilizable)) d.quita(kActivo);
    if (!d.tiene(kActivo)) continue;
    // The reset forgets an error reported: the manager may hold it as on.
    marcaSiInformado(t, i);
    reiniciaTrap(t, i, conOffPorDefecto(i));
  }
  // The detail rotation restarts with cursors at 1 and marks at 0.
  t.rotacion.cursor = t.rotacion.cursorPrevio = 1;
  t.rotacion.marca = t.rotacion.marcaPrevia = 0;
  preparaArgumentos(t);
}

std::vector<std::string> vectorArgumentos(const tTraps& t, int indice) {
  std::vector<std::string> v;
  const tDescriptorTrap& d = t.d[size_t(indice)];
  v.reserve(d.argumentos.size());
  for (const tRanura& r : d.argumentos) {
    // An entry out of range yields the slot's own text, which is empty for entry slots.
    if (r.entrada >= 0 && r.entrada < kEntradasValores) v.push_back(t.valores[size_t(r.entrada)]);
    else v.push_back(r.texto);
  }
  if (indice == kModulealarmDetalle && v.size() > 15) v[15] = t.rotacion.direccion;
  return v;
}

void rellenaServicios(tTraps& t, const std::vector<std::vector<std::string>>& servicios, long n) {
  std::vector<tRanura>& a = t.d[kSvc].argumentos;
  // The common part: fixed slots, the serial number and the common block.
  a.resize(kRanurasFijas + 3 + 9);
  anadeBinding(a, oid(".2.3.21"), "i", fija(std::to_string(n)));
  static const char* const kCampos[4] = {".2.3.15", ".2.3.16", ".2.3.19", ".2.3.20"};
  for (const auto& s : servicios)
    for (size_t k = 0; k < 4 && k < s.size(); ++k) anadeBinding(a, oid(kCampos[k]), "s", fija(s[k]));
}

}  // namespace norva
