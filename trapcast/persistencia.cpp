#include "trapcast/persistencia.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sys/files.h"
#include "sys/paths.h"
#include "trapcast/descriptores.h"

namespace norva {
namespace {

constexpr const char* kCabecera = "trapcast-estado 1";
// The line naming where the traps went; a file written before it existed
// ends at the rotation line.
constexpr const char* kDestino = "destino";
// The line of the alarma rows the descriptors follow, one field each in
// index order, then the temperature the temperatura alarm sent; a file
// written before it existed has none, and its rows count as not known.
// Placed after the rotation line, which a reader of that older layout takes
// as its last, so that one still reads this file.
constexpr const char* kAlarmas = "alarmas";
// The line of the valorSNMP text whose services the svc command line holds
// (tTraps::valorServicios); a file written before it existed has none, and
// a restored svc notification then waits for an svc row to read.
constexpr const char* kServicios = "servicios";
// Far more than the state of every descriptor takes.
constexpr size_t kMaxFicheroEstado = size_t(1) << 20;
constexpr uint16_t kFlagsGuardados =
    kSerieAbierta | kCambioPendiente | kArmado | kInformeIncierto | kEncendidoInformado | kRecuperacionPorEnviar |
    kEncendidoPorEnviar;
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

// The fields of the state's destination line after its label: manager,
// community and, while a reset was refused, the settings; empty when the
// state names no destination.
std::vector<std::string> camposDestino(const std::string& texto) {
  std::istringstream in(texto);
  std::string linea;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    std::string etiqueta, campo;
    if (!(l >> etiqueta) || etiqueta != kDestino) continue;
    std::vector<std::string> campos;
    while (l >> campo) campos.push_back(campo);
    return campos;
  }
  return {};
}

// A time read back: none before 0 nor after now, so no wait runs past the
// moment it should end (a clock set back, a damaged file).
time_t acotado(long long t, time_t ahora) {
  if (t < 0) return 0;
  return t > static_cast<long long>(ahora) ? ahora : time_t(t);
}

bool conOnOff(int i) { return i == kNummodulos || i == kTralunstats || i == kTemperatura || i == kBer; }

// The state's line of rows: the rows the descriptors follow and the
// temperature sent. False when the text has no such line or it is not
// whole: the rows are not known.
bool filasAlarma(const std::string& texto, std::array<std::string, kNumTraps>& filas, std::string& temperatura) {
  std::istringstream in(texto);
  std::string linea;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    std::string etiqueta, campo;
    if (!(l >> etiqueta) || etiqueta != kAlarmas) continue;
    for (std::string& f : filas)
      if (!(l >> campo) || !deHex(campo, f)) return false;
    return l >> campo && deHex(campo, temperatura) && !(l >> campo);
  }
  return false;
}

// The services text of the state's line; "" when it has none.
std::string valorServicios(const std::string& texto) {
  std::istringstream in(texto);
  std::string linea;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    std::string etiqueta, campo, valor;
    if (!(l >> etiqueta) || etiqueta != kServicios) continue;
    return l >> campo && deHex(campo, valor) ? valor : std::string();
  }
  return {};
}

}  // namespace

std::string serializaEnviado(const tTraps& t) {
  std::ostringstream o;
  o << kCabecera << "\n";
  bool detalleDebido = false;
  for (int i = 0; i < kNumTraps; ++i) {
    const tDescriptorTrap& d = t.d[size_t(i)];
    uint16_t lanzamiento = d.estadoLanzamiento;
    uint16_t restantes = d.enviosRestantes;
    const bool debido = d.tiene(kActivo) && d.tiene(kEnviarYa) && lanzamiento != kEnMarcha;
    // A due trap is not sent yet: its earlier launch that went well would
    // let the restored state machine count this send as done. A plain
    // trap's series keeps that launch and counts the send back in (the
    // pass that made it due took it off; the restored step takes it off
    // again as it sends): a launch saved as failed would make the next
    // change's series, should it come first, one send longer. An inform's
    // (and a module detail's, scheduled apart) launch is saved as failed.
    // A started program runs on when the daemon is killed: a plain trap
    // counts as sent, an inform as failed (it is repeated).
    const bool repetir = debido || (lanzamiento == kEnMarcha && d.tiene(kModoAck));
    if (debido && lanzamiento == kLanzadoBien) {
      if (!d.tiene(kModoAck) && i != kModulealarmDetalle && restantes < 0xFFFF) {
        ++restantes;
      } else {
        lanzamiento = kLanzadoMal;
      }
    }
    if (lanzamiento == kEnMarcha) lanzamiento = d.tiene(kModoAck) ? kLanzadoMal : kLanzadoBien;
    if (i == kModulealarmDetalle && repetir) detalleDebido = true;
    // A due trap's series stays open for the restored state machine to
    // start it: heartbeat and svc close theirs in the pass that makes the
    // trap due, before it is started.
    const int flags = (d.flags & kFlagsGuardados) | (debido ? kSerieAbierta : 0);
    o << i << ' ' << int(d.estado) << ' ' << int(d.estadoInformado) << ' ' << restantes << ' '
      << flags << ' ' << lanzamiento << ' ' << (long long)t.reloj.aPared(d.ultimoEnvio) << ' '
      << (long long)t.reloj.aPared(d.cambioEstado) << "\n";
  }
  o << "mapas " << hex(t.mapasAnteriores[0]) << ' ' << hex(t.mapasAnteriores[1]) << ' '
    << hex(t.mapasAnteriores[2]) << "\n";
  // A module detail not sent yet is saved with the cursor and mark that
  // picked it, so that the next run picks it again and none of the details
  // sent before it.
  const tRotacionDetalle& r = t.rotacion;
  o << "rotacion " << (detalleDebido ? r.cursorPrevio : r.cursor) << ' ' << (detalleDebido ? r.marcaPrevia : r.marca)
    << ' ' << hex(r.valorSNMPAnterior) << ' ' << hex(r.direccion) << "\n";
  // The row each descriptor's state follows, and the temperature its alarm
  // sent: after a restart an outage that ended and the next one of its kind
  // that began while the sender was down are told apart, and the first one's
  // OFF carries its own temperature.
  o << kAlarmas;
  for (const tDescriptorTrap& d : t.d) o << ' ' << hex(d.filaAlarma);
  o << ' ' << hex(t.valores[kTemperaturaAlarma]) << "\n";
  // The manager and community the traps above went to.
  o << kDestino << ' ' << hex(t.valores[kManager]) << ' ' << hex(t.valores[kComunidad]);
  // The settings an asked re-read applied while the flag's reset is
  // refused: a run after a kill finds the flag still set and, with the same
  // settings, takes that ask for applied.
  if (t.reseteoRechazado) o << ' ' << hex(t.ajustesEnVigor);
  o << "\n";
  // The services of the svc row the svc notification stands for: one due
  // at a kill goes out with them although a newer svc row was raised.
  o << kServicios << ' ' << hex(t.valorServicios) << "\n";
  return o.str();
}

bool mismoDestino(const tTraps& t, const std::string& texto) {
  const std::vector<std::string> campos = camposDestino(texto);
  std::string m, c;
  if (campos.size() < 2 || !deHex(campos[0], m) || !deHex(campos[1], c)) return false;
  return m == t.valores[kManager] && c == t.valores[kComunidad];
}

bool ajustesConReseteoRechazado(const std::string& texto, std::string& ajustes) {
  const std::vector<std::string> campos = camposDestino(texto);
  return campos.size() >= 3 && deHex(campos[2], ajustes);
}

bool restauraEnviado(tTraps& t, const std::string& texto, time_t ahora) {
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
  std::array<std::string, kNumTraps> filasSeguidas;
  std::string temperatura;
  const bool conFilas = filasAlarma(texto, filasSeguidas, temperatura);

  for (int i = 0; i < kNumTraps; ++i) {
    tDescriptorTrap& d = t.d[size_t(i)];
    if (!d.tiene(kActivo)) continue;
    const Fila& f = filas[i];
    d.estado = uint8_t(f.estado);
    d.estadoInformado = uint8_t(f.informado);
    d.enviosRestantes = uint16_t(f.restantes);
    d.flags = uint16_t((d.flags & ~kFlagsGuardados) | (f.flags & kFlagsGuardados));
    d.estadoLanzamiento = uint16_t(f.lanzamiento);
    d.ultimoEnvio = t.reloj.dePared(acotado(f.ultimo, ahora));
    d.cambioEstado = t.reloj.dePared(acotado(f.cambio, ahora));
    // A state saved armed has lasted the threshold, whatever the clock did
    // since: set back while the sender was down, its change time would lie
    // ahead of this run's clock or within the threshold of it, and the
    // debounce would disarm it, so that an outage read in this run's first
    // seconds set no change pending and was never notified. It stays armed.
    const time_t relojAhora = t.reloj.dePared(ahora);
    if ((f.flags & kArmado) != 0 && relojAhora - d.cambioEstado < time_t(t.conf.umbral))
      d.cambioEstado = std::max<time_t>(0, relojAhora - time_t(t.conf.umbral));
    d.filaAlarma = conFilas ? filasSeguidas[size_t(i)] : std::string();
    // A heartbeat or svc notification saved due for a named row (due at
    // that row's closed read, a newer row of its kind read open) stands for
    // that row: a newer row read open first is read as the row after it,
    // never taken into the same trap (reencolaNotificacionesDebidas does
    // the same for a state not taken up).
    if ((i == kHeartbeat || i == kSvc) && (f.flags & kSerieAbierta) != 0 && !d.filaAlarma.empty())
      d.estado = kEstadoError;
    if (conOnOff(i)) ponPrimerValor(d, d.estadoInformado == kErrorInformado ? "ON" : "OFF");
  }
  t.mapasAnteriores = mapas;
  // As the read of a row leaves it: at most ten characters, never empty.
  if (conFilas && t.d[kTemperatura].tiene(kActivo))
    t.valores[kTemperaturaAlarma] = temperatura.empty() ? kNoDisponible : temperatura.substr(0, 10);
  if (t.d[kSvc].tiene(kActivo)) t.valorServicios = valorServicios(texto);
  t.rotacion.cursor = cursor;
  t.rotacion.marca = marca;
  t.rotacion.valorSNMPAnterior = valorAnterior;
  t.rotacion.direccion = direccion;
  return true;
}

int arranqueEnCola(const std::string& texto) {
  std::istringstream in(texto);
  std::string linea;
  if (!std::getline(in, linea) || linea != kCabecera) return -1;
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    int indice = -1, estado = 0, informado = 0, restantes = 0, flags = 0;
    if (!(l >> indice >> estado >> informado >> restantes >> flags)) break;
    if ((indice == kColdStart || indice == kWarmStart) && (flags & kCambioPendiente) != 0) return indice;
  }
  return -1;
}

void reencolaNotificacionesDebidas(tTraps& t, const std::string& texto) {
  std::istringstream in(texto);
  std::string linea;
  if (!std::getline(in, linea) || linea != kCabecera) return;
  std::array<std::string, kNumTraps> filas;
  std::string temperatura;
  const bool conFilas = filasAlarma(texto, filas, temperatura);
  while (std::getline(in, linea)) {
    std::istringstream l(linea);
    int indice = -1, estado = 0, informado = 0, restantes = 0, flags = 0;
    if (!(l >> indice >> estado >> informado >> restantes >> flags)) break;
    if (indice != kHeartbeat && indice != kSvc) continue;
    // Due: saved with its series open (its trap not started), or with its
    // change pending (a row raised before the one before it was read
    // closed: sent once that row reads closed).
    tDescriptorTrap& d = t.d[size_t(indice)];
    if ((flags & (kSerieAbierta | kCambioPendiente)) == 0 || !d.tiene(kActivo)) continue;
    d.pon(kCambioPendiente);
    // Its row named, the notification stands for it: a newer row of its
    // kind raised while the sender was down is read as one after it (the
    // due one sent first, as the row before's closed read), never taken
    // into the same trap; an svc one with its own row's services.
    if (!conFilas || filas[size_t(indice)].empty()) continue;
    d.estado = kEstadoError;
    d.filaAlarma = filas[size_t(indice)];
    if (indice == kSvc) t.valorServicios = valorServicios(texto);
  }
}

std::string leeEnviado() {
  // Only the state this user wrote: another user's file (or a link) in the
  // shared /tmp must not pass for what was sent.
  return sys::readOwnFile(sys::path(kFicheroEstado), kMaxFicheroEstado).value_or("");
}

bool guardaEnviado(const tTraps& t, std::string& ultimo) {
  std::string texto = serializaEnviado(t);
  if (texto == ultimo) return true;
  const std::string ruta = sys::path(kFicheroEstado);
  if (!sys::writeWholeFile(ruta, texto, 0644, sys::Durability::kRestart)) {
    // The state written before (a full /tmp leaves it in place) no longer
    // holds what was sent: a later run would take it up and miss the traps
    // sent since (an ON sent now, its alarm ended while the sender was
    // down: its OFF never sent). Removed, that run finds none and knows
    // nothing as sent; the next save writes it whatever it holds. (Only a
    // file or a link goes: something else at the name stays.)
    ::unlink(ruta.c_str());
    ultimo.clear();
    return false;
  }
  ultimo = std::move(texto);
  return true;
}

void olvidaEnviado() {
  const std::string ruta = sys::path(kFicheroEstado);
  const std::string texto = leeEnviado();
  std::string sinDestino;
  std::istringstream in(texto);
  for (std::string linea; std::getline(in, linea);) {
    std::istringstream l(linea);
    std::string etiqueta;
    if (l >> etiqueta && etiqueta == kDestino) continue;
    sinDestino += linea + "\n";
  }
  // Without its destination already (a reset refused again and again
  // comes here each pass): nothing to write.
  if (!texto.empty() && sinDestino == texto) return;
  // Not there, or not this user's own file (which counts as absent): there
  // is nothing to keep.
  if (texto.empty() || !sys::writeWholeFile(ruta, sinDestino, 0644, sys::Durability::kRestart))
    std::remove(ruta.c_str());
}

}  // namespace norva
