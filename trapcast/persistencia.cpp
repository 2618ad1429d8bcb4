#include "trapcast/persistencia.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sys/paths.h"
#include "trapcast/descriptores.h"
#include "trapcast/fichero_seguro.h"

namespace norva {
namespace {

constexpr const char* kCabecera = "trapcast-estado 1";
constexpr uint16_t kFlagsGuardados = kSerieAbierta | kCambioPendiente | kArmado;
// Saved times far beyond any clock: the present minus them must fit.
constexpr long long kTiempoMaximo = 1LL << 40;

bool tiempoValido(long long t) { return t >= -kTiempoMaximo && t <= kTiempoMaximo; }

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string r = "x";
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

bool deHex(const std::string& h, std::string& s) {
  if (h.empty() || h[0] != 'x' || h.size() % 2 == 0) return false;
  s.clear();
  for (size_t i = 1; i + 1 < h.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(h.c_str() + i, "%2x", &v) != 1) return false;
    s += char(v);
  }
  return true;
}

bool conOnOff(int i) { return i == kNummodulos || i == kTralunstats || i == kTemperatura || i == kBer; }

}  // namespace

std::string serializaEnviado(const tTraps& t, time_t ahora) {
  std::ostringstream o;
  o << kCabecera << "\n";
  for (int i = 0; i < kNumTraps; ++i) {
    const tDescriptorTrap& d = t.d[size_t(i)];
    uint16_t lanzamiento = d.estadoLanzamiento;
    time_t ultimo = d.ultimoEnvio;
    const bool debido = d.tiene(kActivo) && d.tiene(kEnviarYa) && lanzamiento != kEnMarcha;
    if (debido && !(i == kModulealarmDetalle && d.tiene(kModoAck))) ultimo = ahora;
    if (debido || lanzamiento == kEnMarcha) lanzamiento = d.tiene(kModoAck) ? kLanzadoMal : kLanzadoBien;
    o << i << ' ' << int(d.estado) << ' ' << int(d.estadoInformado) << ' ' << d.enviosRestantes << ' '
      << (d.flags & kFlagsGuardados) << ' ' << lanzamiento << ' ' << (long long)ultimo << ' '
      << (long long)d.cambioEstado << "\n";
  }
  o << "mapas " << hex(t.mapasAnteriores[0]) << ' ' << hex(t.mapasAnteriores[1]) << ' '
    << hex(t.mapasAnteriores[2]) << "\n";
  o << "rotacion " << t.rotacion.cursor << ' ' << t.rotacion.marca << ' ' << hex(t.rotacion.valorSNMPAnterior) << ' '
    << hex(t.rotacion.direccion) << "\n";
  return o.str();
}

bool restauraEnviado(tTraps& t, const std::string& texto) {
  std::istringstream in(texto);
  std::string linea;
  if (!std::getline(in, linea) || linea != kCabecera) return false;
  struct Fila {
    int estado, informado, restantes, flags, lanzamiento;
    long long ultimo, cambio;
  } filas[kNumTraps];
  for (int i = 0; i < kNumTraps; ++i) {
    int indice = -1;
    Fila& f = filas[i];
    if (!(in >> indice >> f.estado >> f.informado >> f.restantes >> f.flags >> f.lanzamiento >> f.ultimo >> f.cambio) ||
        indice != i || f.estado < 1 || f.estado > 2 || f.informado < 0 || f.informado > 2 || f.lanzamiento < 0 ||
        f.lanzamiento > 2 || f.restantes < 0 || f.restantes > 0xFFFF || !tiempoValido(f.ultimo) ||
        !tiempoValido(f.cambio))
      return false;
  }
  std::string etiqueta, m[3], rotacionValor, rotacionDir;
  int cursor = 0, marca = 0;
  if (!(in >> etiqueta) || etiqueta != "mapas" || !(in >> m[0] >> m[1] >> m[2])) return false;
  if (!(in >> etiqueta) || etiqueta != "rotacion" || !(in >> cursor >> marca >> rotacionValor >> rotacionDir))
    return false;
  std::array<std::string, 3> mapas;
  std::string valorAnterior, direccion;
  for (int k = 0; k < 3; ++k)
    if (!deHex(m[k], mapas[size_t(k)])) return false;
  if (!deHex(rotacionValor, valorAnterior) || !deHex(rotacionDir, direccion)) return false;

  for (int i = 0; i < kNumTraps; ++i) {
    tDescriptorTrap& d = t.d[size_t(i)];
    if (!d.tiene(kActivo)) continue;
    const Fila& f = filas[i];
    d.estado = uint8_t(f.estado);
    d.estadoInformado = uint8_t(f.informado);
    d.enviosRestantes = uint16_t(f.restantes);
    d.flags = uint16_t((d.flags & ~kFlagsGuardados) | (f.flags & kFlagsGuardados));
    d.estadoLanzamiento = uint16_t(f.lanzamiento);
    d.ultimoEnvio = time_t(f.ultimo);
    d.cambioEstado = time_t(f.cambio);
    if (conOnOff(i)) ponPrimerValor(d, d.estadoInformado == kErrorInformado ? "ON" : "OFF");
  }
  t.mapasAnteriores = mapas;
  t.rotacion.cursor = cursor;
  t.rotacion.marca = marca;
  t.rotacion.valorSNMPAnterior = valorAnterior;
  t.rotacion.direccion = direccion;
  return true;
}

std::string leeEnviado() {
  std::ifstream in(sys::path(kFicheroEstado));
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

void guardaEnviado(const tTraps& t, time_t ahora, std::string& ultimo) {
  std::string texto = serializaEnviado(t, ahora);
  if (texto == ultimo) return;
  if (escribeFicheroSeguro(kFicheroEstado, texto)) ultimo = std::move(texto);
}

}  // namespace norva
