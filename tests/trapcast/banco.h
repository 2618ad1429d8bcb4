// The trap sender in process on three test databases under a test root,
// with a fake clock: every pause of the cycle moves the clock on by its
// length and waits until the trap programs it started (real children) have
// ended, however loaded the machine, so that they end between passes.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <memory>
#include <string>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "snmptrapd/snmptrapd.h"
#include "standin/recording_standin.h"
#include "temp_root.h"
#include "trapcast/ciclo.h"
#include "trapcast/traps.h"

namespace bancotrap {

// True while a trap program started by this process is still running (one
// that ended and is not reaped yet has ended). Other children (a real trap
// receiver) run on. The children are those the kernel lists for the main
// thread, which starts the trap programs (no walk of /proc: a directory
// read there trips the sanitizer under an emulated board).
inline bool trapEnMarcha() {
  const std::string yo = std::to_string(::getpid());
  std::ifstream hijos("/proc/" + yo + "/task/" + yo + "/children");
  for (std::string pid; hijos >> pid;) {
    std::ifstream f("/proc/" + pid + "/stat");
    std::string linea;
    if (!std::getline(f, linea)) continue;
    // "pid (name) state ppid ...": the name ends at the last parenthesis.
    const size_t inicio = linea.find('(');
    const size_t fin = linea.rfind(')');
    if (inicio == std::string::npos || fin == std::string::npos || fin + 2 >= linea.size()) continue;
    const std::string nombre = linea.substr(inicio + 1, fin - inicio - 1);
    const char estado = linea[fin + 2];
    if ((nombre == "snmptrap" || nombre == "xmltrap") && estado != 'Z' && estado != 'X') return true;
  }
  return false;
}

class Banco {
 public:
  Banco()
      : config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")),
        modulos_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")),
        ipkg_(root_, "/usr/bin/ipkg"),
        uname_(root_, "/usr/bin/uname"),
        uptime_(root_, "/usr/bin/uptime") {
    ipkg_.setOutput("Package: norva-qzt\nVersion: 2.4.1-r3\nStatus: installed\n");
    uname_.setOutput("6.1.0 #1 SMP\n");
    uptime_.setOutput(" 10:00:00 up 3 days,  1:02,  0 users,  load average: 0.00, 0.01, 0.05\n");
    testsupport::writeFile(root_.path("/etc/norva_serial"), "SN0042 extra\n");
    testsupport::makeDirs(root_.dir() + "/tmp");
    // Up to a minute per pause for the children to end: far beyond any
    // machine's load, short of the test's time-out.
    reloj_.onSleep([this] {
      for (int i = 0; i < 6000 && esperaHijos_ && trapEnMarcha(); ++i) ::usleep(10000);
    });
  }

  // The real trap tool, reached through the path mapping (its persistent
  // files under the root); `runs` records its runs.
  void snmptrapReal(const std::string& runs = "") {
    testsupport::installTrapTool(root_.path("/usr/bin/snmptrap"), root_.dir() + "/snmp", runs);
  }
  // A recording stand-in in place of the trap tool.
  testsupport::RecordingStandin& snmptrapStandin(int estado = 0) {
    snmptrap_.reset(new testsupport::RecordingStandin(root_, "/usr/bin/snmptrap", estado));
    return *snmptrap_;
  }

  void conf(const std::string& nombre, const std::string& valor) {
    config_.exec("DELETE FROM configuracion WHERE nombre = '" + nombre + "'");
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  // The usual settings: one send per change, no threshold, the manager.
  void confBasica(const std::string& traps, const std::string& manager = "127.0.0.1:162") {
    conf("SNMP_activar", "1");
    conf("SNMP_IP_manager", manager);
    conf("SNMP_community", "public");
    conf("SNMP_threshold", "0");
    conf("SNMP_numero_traps", "1");
    conf("SNMP_tiempo_entre_traps", "2");
    conf("SNMP_tiempo_intentos", "20");
    conf("SNMP_intervalo_estado", "0");
    conf("SNMP_traps", traps);
  }
  // An alarm row as the alarm controller writes it; its id.
  long alarma(const std::string& tipo, const std::string& valorSNMP, const std::string& timeRecover = "0",
              long creacion = 0) {
    if (creacion == 0) creacion = ++creacion_;
    status_.exec("INSERT INTO alarma (timeCreacion, tipo, valor, timeRecover, valorRecover, flapping, valorSNMP) "
                 "VALUES (" + std::to_string(creacion) + ", '" + tipo + "', 'v', " + timeRecover + ", '', 0, '" +
                 valorSNMP + "')");
    return long(sqlite3_last_insert_rowid(status_.raw()));
  }
  void recupera(long id, long cuando = 1700000001) {
    status_.exec("UPDATE alarma SET timeRecover = " + std::to_string(cuando) + " WHERE idAlarma = " + std::to_string(id));
  }

  norva::tBasesTrap bases() {
    norva::tBasesTrap b;
    b.configuracion = config_.handle();
    b.status = status_.handle();
    b.modulos = modulos_.handle();
    return b;
  }
  // A new run of the sender (a restart: nothing kept in memory).
  norva::tCicloTrapcast& arranca() {
    traps_.reset(new norva::tTraps());
    ciclo_.reset(new norva::tCicloTrapcast(*traps_, bases()));
    ciclo_->arranca();
    return *ciclo_;
  }
  void pasadas(int n) {
    for (int i = 0; i < n; ++i) ciclo_->pasada();
  }
  norva::tTraps& traps() { return *traps_; }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_;
  testsupport::TestDb config_, status_, modulos_;
  testsupport::RecordingStandin ipkg_, uname_, uptime_;
  std::unique_ptr<testsupport::RecordingStandin> snmptrap_;
  std::unique_ptr<norva::tTraps> traps_;
  std::unique_ptr<norva::tCicloTrapcast> ciclo_;
  long creacion_ = 1600000000;
  // False for a test whose trap program is meant to outlast the passes.
  bool esperaHijos_ = true;
};

}  // namespace bancotrap
