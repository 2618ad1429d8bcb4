// Data calls: the wait for "RING", the answer, and the hand-over of the
// modem's line to the PPP daemon, which replaces this process.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cellwarden/modem_gsm.h"
#include "sys/log.h"
#include "sys/process.h"

namespace norva {

void tModemGsm::esperaLlamada(int timeout) {
  std::string buffer;
  if (!esperaString("RING", timeout, buffer, 255)) return;
  if (!answerCall()) {
    SYS_LOG(LOG_ERR, "Failed to answer the call");
    return;
  }
  if (antesDePPP) antesDePPP();
  arrancaPPP();
  SYS_LOG(LOG_CRIT, "error booting pppd");
  SYS_LOG(LOG_CRIT, "error starting pppd");
  std::exit(0);
}

bool tModemGsm::answerCall() {
  escribe("ATA");
  escribe("\r\n");
  std::string buffer;
  if (!esperaString("CONNECT", 20, buffer, 255)) {
    SYS_LOG(LOG_ERR, "esperando CONNECT. Recibido: " << buffer);
    return false;
  }
  return true;
}

bool tModemGsm::arrancaPPP() {
  SYS_LOG(LOG_CRIT, "arrancando PPPd");
  ::ioctl(fd, TIOCNOTTY, 0);
  if (fd > 0) {
    ::close(0);
    if (::dup(fd) != 0) {
      SYS_LOG(LOG_CRIT, "cannot make %s stdin" << dispositivo);
      return false;
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::close(1);
  ::close(2);
  if (::dup(0) != 1) {
    SYS_LOG(LOG_ERR, "cannot dup to stdout");
    return false;
  }
  if (::dup(0) != 2) {
    SYS_LOG(LOG_ERR, "cannot dup to stderr");
    return false;
  }
  if (fd > 2) ::close(fd);
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // The line stays claimed through its copies 0 to 2; the lock goes along
  // too, so that no new copy of this program starts while the PPP daemon
  // holds the modem.
  if (candado >= 0) ::fcntl(candado, F_SETFD, 0);
  // The daemon gets its own name as argv[0] and no options: it reads them
  // from its options files.
  sys::replaceProcess(sys::Command{kProgramaPPP, {kProgramaPPP}});
  SYS_LOG(LOG_CRIT, "error executing " << kProgramaPPP << ": " << std::strerror(errno));
  // Back to command mode and hang up, through the line that is standard
  // output now.
  ssize_t w = ::write(1, "+++ATH0\r\n\r\n", 11);
  w = ::write(1, "\r\n", 2);
  (void)w;
  std::exit(0);
}

}  // namespace norva
