// The trap sender in process on three test databases under a test root,
// with a fake clock: every pause of the cycle moves the clock on by its
// length and waits until the trap programs it started (real children) have
// ended, however loaded the machine, so that they end between passes.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "snmptrapd/snmptrapd.h"
#include "standin/recording_standin.h"
#include "temp_root.h"
#include "trapcast/ciclo.h"
#include "trapcast/traps.h"

namespace bancotrap {

// True once the child `pid` has ended, or is no child of this process (reaped
// already); an ended child's exit status stays for the sender to collect.
inline bool hijoTerminado(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

// The words of one recorded run of the trap tool (its arguments, split on
// blanks): word 8 is the trap identifier, word 11 the first value.
inline std::vector<std::string> palabras(const std::string& l) {
  std::vector<std::string> w;
  for (size_t a = 0, b; a <= l.size(); a = b + 1) {
    b = l.find(' ', a);
    if (b == std::string::npos) b = l.size();
    w.push_back(l.substr(a, b - a));
  }
  return w;
}

// The first values ("ON"/"OFF") of the runs whose trap identifier is `oid`.
inline std::vector<std::string> valores(const testsupport::RecordingStandin& s, const std::string& oid) {
  std::vector<std::string> r;
  for (const std::string& l : s.runs()) {
    const std::vector<std::string> w = palabras(l);
    if (w.size() > 11 && w[8] == oid) r.push_back(w[11]);
  }
  return r;
}

// The number of runs whose trap identifier is `oid`.
inline size_t envios(const testsupport::RecordingStandin& s, const std::string& oid) {
  size_t n = 0;
  for (const std::string& l : s.runs()) {
    const std::vector<std::string> w = palabras(l);
    if (w.size() > 8 && w[8] == oid) ++n;
  }
  return n;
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

  // True while a trap program that the sender started is still running.
  // The programs are those its descriptors and its orphan list name (a
  // child counts from its fork on, before it has become the trap program),
  // kept across a restart of the sender until they end; other children (a
  // real trap receiver) run on.
  bool trapEnMarcha() {
    if (traps_) {
      for (const norva::tDescriptorTrap& d : traps_->d)
        if (d.estadoLanzamiento == norva::kEnMarcha && d.pid > 0) hijos_.insert(pid_t(d.pid));
      for (const int pid : traps_->huerfanos)
        if (pid > 0) hijos_.insert(pid_t(pid));
    }
    for (auto it = hijos_.begin(); it != hijos_.end();) it = hijoTerminado(*it) ? hijos_.erase(it) : std::next(it);
    return !hijos_.empty();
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
  // An open temperatura alarm under the usual settings for `traps`, its ON
  // sent by a first run's two passes: its id.
  long temperaturaNotificada(const std::string& traps = "temperatura\n") {
    confBasica(traps);
    const long id = alarma("temperatura", "55");
    arranca();
    pasadas(2);
    return id;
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
  std::set<pid_t> hijos_;  // trap programs awaited at each pause
};

}  // namespace bancotrap
