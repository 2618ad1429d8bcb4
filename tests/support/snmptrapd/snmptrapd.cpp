/*
 * Runs a private snmptrapd on loopback and reads back what it logged. The constructor picks a
 * port, starts the receiver, and counts it as running only once its log shows the version line.
 * The log file is the only state kept: received() and waitFor() parse it from the start on every
 * call, and parseTrapLine turns each logged line into a ReceivedTrap. installTrapTool and
 * freeUdpPort stand on their own.
 */
#include "snmptrapd/snmptrapd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "program_run.h"
#include "temp_root.h"

namespace testsupport {
namespace {

constexpr const char* kReceptor = "/usr/sbin/snmptrapd";
// Numeric forms of snmpTrapOID.0 and sysUpTime.0; the receiver is started with -On, so the logged
// bindings carry these numeric names.
constexpr const char* kSnmpTrapOid = ".1.3.6.1.6.3.1.1.4.1.0";
constexpr const char* kSysUpTime = ".1.3.6.1.2.1.1.3.0";

}  // namespace

// Binds to port 0 so the kernel picks a free port, reads the port back, then closes the socket.
// The port is free only at that moment, so the constructor retries with a new one when the
// receiver cannot listen there.
int freeUdpPort() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// The script appends "$*" to runsFile only when a file is given, then execs the real tool with
// SNMP_PERSISTENT_DIR set, so the tool's state goes under persistDir.
void installTrapTool(const std::string& file, const std::string& persistDir, const std::string& runsFile) {
  makeDirs(persistDir);
  std::string script = "#!/bin/sh\n";
  if (!runsFile.empty()) script += "echo \"$*\" >> '" + runsFile + "'\n";
  script += "SNMP_PERSISTENT_DIR='" + persistDir + "' exec /usr/bin/snmptrap \"$@\"\n";
  writeFile(file, script);
  ::chmod(file.c_str(), 0755);
}

std::string ReceivedTrap::trapOid() const {
  for (const auto& b : bindings)
    if (b.first == kSnmpTrapOid) return b.second.compare(0, 5, "OID: ") == 0 ? b.second.substr(5) : b.second;
  return "";
}

std::vector<std::pair<std::string, std::string>> ReceivedTrap::values() const {
  std::vector<std::pair<std::string, std::string>> v;
  for (const auto& b : bindings)
    if (b.first != kSnmpTrapOid && b.first != kSysUpTime) v.push_back(b);
  return v;
}

// For example, "TRAP TRAP2, SNMP v2c, community public : .1.3 = INTEGER: 3|.1.4 = STRING: x" gives
// kind "TRAP2", community "public" and two bindings.
bool parseTrapLine(const std::string& line, ReceivedTrap& trap) {
  // "TRAP <kind>, SNMP v2c, community <c> : <oid> = <value>|<oid> = <value>..."
  if (line.compare(0, 5, "TRAP ") != 0) return false;
  const size_t coma = line.find(',');
  const size_t sep = line.find(" : ");
  if (coma == std::string::npos || sep == std::string::npos) return false;
  trap = ReceivedTrap{};
  trap.kind = line.substr(5, coma - 5);
  const size_t com = line.find("community ");
  // The community is taken only when "community " comes before " : ", so text inside a binding
  // value is never read as the community.
  if (com != std::string::npos && com < sep) trap.community = line.substr(com + 10, sep - com - 10);
  std::string rest = line.substr(sep + 3);
  size_t a = 0;
  // Splits on '|'. An empty rest, or an empty piece after a trailing '|', holds no " = " and adds
  // nothing.
  while (a <= rest.size()) {
    size_t b = rest.find('|', a);
    if (b == std::string::npos) b = rest.size();
    const std::string vb = rest.substr(a, b - a);
    const size_t igual = vb.find(" = ");
    if (igual != std::string::npos) trap.bindings.emplace_back(vb.substr(0, igual), vb.substr(igual + 3));
    a = b + 1;
  }
  return true;
}

SnmpTrapd::SnmpTrapd(const std::string& dir, int port) : dir_(dir), output_(dir + "/received.txt") {
  if (::access(kReceptor, X_OK) != 0) {
    why_ = std::string(kReceptor) + " is not installed";
    return;
  }
  makeDirs(dir_ + "/persist");
  writeFile(dir_ + "/snmptrapd.conf", "disableAuthorization yes\n");
  // An explicit port gets one try; port 0 gets up to five ports. The loop ends as soon as pid_ is
  // set.
  for (int intento = 0; intento < (port != 0 ? 1 : 5) && pid_ <= 0; ++intento) {
    port_ = port != 0 ? port : freeUdpPort();
    if (port_ == 0) {
      why_ = "no free UDP port on 127.0.0.1";
      return;
    }
    const pid_t pid = startProgram(kReceptor,
                                   {"-f", "-Lo", "-n", "-C", "-c", dir_ + "/snmptrapd.conf",
                                    "--disableAuthorization=yes", "--persistentDir=" + dir_ + "/persist", "-m", "",
                                    "-M", dir_, "-On", "-F", "TRAP %P : %V|%v\n", "udp:127.0.0.1:" + std::to_string(port_)},
                                   {"SNMPCONFPATH=" + dir_, "SNMP_PERSISTENT_DIR=" + dir_ + "/persist"}, output_,
                                   dir_ + "/snmptrapd.err");
    if (pid <= 0) {
      why_ = "snmptrapd could not be started";
      return;
    }
    // It prints its version line once it listens.
    if (waitUntil([&] { return readFile(output_).find("NET-SNMP version") != std::string::npos; }, 10)) {
      pid_ = pid;
      return;
    }
    // The failed receiver is killed when it is still running, or reaped when it has already ended.
    // why_ then keeps that attempt's stderr and output.
    if (programRunning(pid)) killProgram(pid);
    else waitProgram(pid);
    why_ = "snmptrapd did not listen on 127.0.0.1:" + std::to_string(port_) + ": " + readFile(dir_ + "/snmptrapd.err") +
           readFile(output_);
  }
}

SnmpTrapd::~SnmpTrapd() { stop(); }

// Resetting pid_ makes a second stop(), or the destructor after an explicit stop(), do nothing.
void SnmpTrapd::stop() {
  if (pid_ > 0) killProgram(pid_);
  pid_ = -1;
}

std::string SnmpTrapd::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Lines that are not traps, such as the version line, fail parseTrapLine and are dropped.
std::vector<ReceivedTrap> SnmpTrapd::received() const {
  std::vector<ReceivedTrap> r;
  std::istringstream in(readFile(output_));
  for (std::string l; std::getline(in, l);) {
    ReceivedTrap t;
    if (parseTrapLine(l, t)) r.push_back(t);
  }
  return r;
}

bool SnmpTrapd::waitFor(size_t count, int seconds) const {
  return waitUntil([&] { return received().size() >= count; }, seconds);
}

}  // namespace testsupport
