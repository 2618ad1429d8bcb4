/*
 * Starts each due descriptor's trap program without waiting, and later polls the children, turning
 * each exit into the descriptor's launch state. recogeHijos also drops finished children from
 * tTraps::huerfanos.
 */
#include "trapcast/lanzador.h"

#include <iostream>

#include "sys/process.h"
#include "trapcast/descriptores.h"

namespace norva {

int lanzaPrograma(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  const int pid = sys::start(sys::Command{argv[0], argv}, "Error al ejecutar: " + argv[0] + "\n", kCodigoFalloExec);
  if (pid < 0) std::cerr << "Error al hacer fork para lanzar: " << argv[0] << std::endl;
  return pid;
}

int esperaHijo(int pid) {
  if (pid <= 0) return kSinHijo;
  sys::ExitStatus s;
  if (!sys::poll(pid, s)) return kHijoEnMarcha;
  switch (s.how) {
    case sys::ExitStatus::How::Exited:
      return s.code;
    case sys::ExitStatus::How::Signalled:
      // A child ended by a signal maps to 128 plus the signal, e.g. SIGTERM 15 gives 143. It is
      // never 0, so it counts as failed.
      return 128 + s.code;
    default:
      return kSinHijo;
  }
}

void lanzaTrapsPendientes(tTraps& t, time_t ahora) {
  for (int i = 0; i < kNumTraps; ++i) {
    tDescriptorTrap& d = t.d[size_t(i)];
    if (!d.tiene(kActivo) || !d.tiene(kEnviarYa) || d.estadoLanzamiento == kEnMarcha) continue;
    // Restored due before this run read an svc row: it waits for its services.
    if (i == kSvc && !t.serviciosLeidos) continue;
    if (!(i == kModulealarmDetalle && d.tiene(kModoAck))) d.ultimoEnvio = ahora;
    // The due flags are cleared before the start. A failed fork leaves kLanzadoMal rather than a
    // launch still pending in this pass.
    d.quita(kEnviarYa | kRecuperacionPorEnviar | kEncendidoPorEnviar);
    d.pid = lanzaPrograma(vectorArgumentos(t, i));
    d.estadoLanzamiento = d.pid > 0 ? kEnMarcha : kLanzadoMal;
  }
}

void recogeHijos(tTraps& t) {
  for (tDescriptorTrap& d : t.d) {
    if (d.estadoLanzamiento != kEnMarcha) continue;  // inactive ones too: no zombie is left
    const int codigo = esperaHijo(d.pid);
    if (codigo == kHijoEnMarcha) continue;
    d.estadoLanzamiento = codigo == 0 ? kLanzadoBien : kLanzadoMal;
  }
  for (size_t k = 0; k < t.huerfanos.size();) {
    if (esperaHijo(t.huerfanos[k]) == kHijoEnMarcha) {
      ++k;
    } else {
      // Erasing without advancing k leaves the next orphan at index k, so none is skipped.
      t.huerfanos.erase(t.huerfanos.begin() + long(k));
    }
  }
}

}  // namespace norva
