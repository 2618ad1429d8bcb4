// A real notification receiver (Debian's /usr/sbin/snmptrapd) on 127.0.0.1
// at a free unprivileged port, for the tests of the trap sender: started
// with a configuration of its own (never the system's), stopped by the
// destructor, and read back as the list of notifications it received.
//
//   testsupport::SnmpTrapd receptor(root.dir() + "/snmptrapd");
//   if (!receptor.running()) GTEST_SKIP() << receptor.why();
//   ... manager address receptor.address() ...
//   receptor.waitFor(2, 10);   // two notifications within 10 s
//   receptor.received()[0].kind == "TRAP2"
#pragma once
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testsupport {

struct ReceivedTrap {
  std::string kind;  // "TRAP2" (an SNMPv2c trap) or "INFORM"
  std::string community;
  // Variable bindings in order: numeric object identifier, and the value as
  // the receiver prints it ("STRING: \"ON\"", "INTEGER: 3", "OID: .1.3...").
  std::vector<std::pair<std::string, std::string>> bindings;
  // The trap identifier (value of snmpTrapOID.0, without "OID: ").
  std::string trapOid() const;
  // The bindings after sysUpTime and snmpTrapOID.
  std::vector<std::pair<std::string, std::string>> values() const;
};

// One printed notification line parsed (false when it is not one).
bool parseTrapLine(const std::string& line, ReceivedTrap& trap);

class SnmpTrapd {
 public:
  // Starts the receiver with its files under `dir`, at `port` (0: a free
  // one); running() tells whether it listens.
  explicit SnmpTrapd(const std::string& dir, int port = 0);
  ~SnmpTrapd();
  SnmpTrapd(const SnmpTrapd&) = delete;
  SnmpTrapd& operator=(const SnmpTrapd&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", the manager address of the trap tool.
  std::string address() const;
  // Everything received so far, in order.
  std::vector<ReceivedTrap> received() const;
  // Waits until at least `count` notifications arrived; false on time-out.
  bool waitFor(size_t count, int seconds) const;
  void stop();

 private:
  std::string dir_, why_, output_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A free UDP port on 127.0.0.1 (0 when none could be had).
int freeUdpPort();

// Installs at `file` (a program path under a test root) the real trap tool
// /usr/bin/snmptrap behind a small script that keeps the tool's persistent
// files in `persistDir` (never in the system's /var/lib/snmp) and, when
// `runsFile` is given, appends each run's arguments to it as one line.
void installTrapTool(const std::string& file, const std::string& persistDir, const std::string& runsFile = "");

}  // namespace testsupport
