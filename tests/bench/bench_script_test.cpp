// bench/run-bench.sh on a rack of four modules for one cycle: the script
// takes the rack and tools of this build, runs the daemon and a base daemon
// through paced lines with the probe, and prints rows of figures that agree
// with each other; and bench/cycles.awk on made-up probe marks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fstream>

#include "temp_root.h"

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its output and exit status.
int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int st = ::pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

double number(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

// The words of the first line after `title` that starts with `modules`.
std::vector<std::string> rowAfter(const std::string& output, const std::string& title, const std::string& modules) {
  const size_t at = output.find(title);
  if (at == std::string::npos) return {};
  std::istringstream in(output.substr(at));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string x;
    while (words >> x) w.push_back(x);
    if (!w.empty() && w[0] == modules) return w;
  }
  return {};
}

// One run with a base daemon (this build's own, named as one already built):
// both daemons at once on racks of four modules, the tables of each, their
// ratios, and the log lines by level. The rack's receiver (the fourth
// module) has no valid time, so each daemon asks it in every cycle and logs
// one error line for it.
TEST(BenchScript, RunsOnATinyRackBesideABaseAndPrintsConsistentFigures) {
  testsupport::TempRoot root;
  const std::string rack = root.path("/simrack-no-time");
  {
    std::ofstream out(rack);
    out << "#!/bin/sh\nexec " << quoted(SIMRACK_PATH) << " --no-valid-time \"$@\"\n";
  }
  ASSERT_EQ(::chmod(rack.c_str(), 0755), 0);
  // The daemon was built in this build tree; the script looks for it under
  // <build>/tralun/tralun.
  const std::string build = HEADEND_BINARY_DIR;
  ASSERT_EQ(std::string(TRALUN_PATH), build + "/tralun/tralun");
  const std::string command =
      "TMPDIR=" + quoted(root.dir()) + " BENCH_SIMRACK=" + quoted(rack) +
      " BENCH_PACER=" + quoted(PACER_PATH) + " BENCH_PROBE=" + quoted(PROBE_PATH) +
      " BENCH_BASE=twin BENCH_BASE_TRALUN=" + quoted(TRALUN_PATH) +
      " BENCH_MODULES=4 BENCH_CYCLES=1 BENCH_WARMUP=1"
      // The daemon of this build may carry the address sanitizer, which would
      // otherwise refuse a library loaded ahead of its runtime.
      " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 " +
      quoted(std::string(HEADEND_SOURCE_DIR) + "/bench/run-bench.sh") + " " + quoted(build);
  std::string output;
  ASSERT_EQ(run(command, output), 0) << output;
  EXPECT_EQ(output.find("Building"), std::string::npos) << "the script rebuilt its tools\n" << output;
  EXPECT_NE(output.find("9600 baud"), std::string::npos) << output;
  EXPECT_NE(output.find("System logger: "), std::string::npos) << output;

  for (const char* daemon : {"This tree: per cycle", "Base twin: per cycle"}) {
    SCOPED_TRACE(daemon);
    const std::vector<std::string> row = rowAfter(output, daemon, "4");
    // modules wall/cycle floor/cycle over cpu% cpu/exch exch/cyc sql/cyc
    // <syncs> in <seconds> peak-RSS kB kB/module
    ASSERT_GE(row.size(), 12u) << output;
    const double wall = number(row[1]), floor = number(row[2]);
    EXPECT_GT(floor, 0.5) << output;  // at least the cycle's one-second pause
    EXPECT_GE(wall, floor * 0.99) << output;
    EXPECT_GT(number(row[6]), 0) << "bus exchanges per cycle\n" << output;
    EXPECT_GT(number(row[7]), 0) << "statements per cycle\n" << output;
    EXPECT_GT(number(row[11]), 1000) << "peak memory in kB\n" << output;
  }
  for (const char* daemon : {"This tree: pauses", "Base twin: pauses"}) {
    SCOPED_TRACE(daemon);
    // The pauses of the window were exactly the mandated ones (the script
    // fails otherwise).
    const std::vector<std::string> clase = rowAfter(output, daemon, "4");
    ASSERT_GE(clase.size(), 4u) << output;
    EXPECT_EQ(clase[1], "ok") << output;
  }
  for (const char* daemon : {"This tree: log lines", "Base twin: log lines"}) {
    SCOPED_TRACE(daemon);
    // modules err+ warning notice info debug <cpu> ms <per line>us <w/o>us <wall> ms:
    // the receiver's time not valid, once a cycle; at its default level the
    // daemon logs errors only.
    const std::vector<std::string> log = rowAfter(output, daemon, "4");
    ASSERT_EQ(log.size(), 12u) << output;
    EXPECT_EQ(log[1], "1.0") << output;
    for (size_t i = 2; i <= 5; ++i) EXPECT_EQ(log[i], "0.0") << i << "\n" << output;
    EXPECT_GT(number(log[8]), 0) << "CPU time per log line\n" << output;
    EXPECT_GT(number(log[9]), 0) << "CPU time per exchange without the log calls\n" << output;
  }
  // The ratios of two runs of the same daemon on the same rack.
  const std::vector<std::string> ratios = rowAfter(output, "This tree / base twin", "4");
  ASSERT_EQ(ratios.size(), 10u) << output;
  EXPECT_NEAR(number(ratios[2]), 1.0, 0.3) << "floor\n" << output;
  EXPECT_NEAR(number(ratios[5]), 1.0, 0.3) << "exchanges\n" << output;
  EXPECT_EQ(ratios[7], "1.00") << "log lines\n" << output;
  EXPECT_NE(output.find("4 modules: load average "), std::string::npos) << output;
}

// The figures of bench/cycles.awk from made-up probe marks: the pause check
// and the floor take only the mandated pauses, and cycles are classed by the
// periodic work that ran in them.
struct Marca {
  double wallS;
  uint64_t exchanges, syncs, answerPauses, idlePauses, otherPauses;
  double otherS;
  uint64_t vacuums, stats;
  uint64_t stepPauses = 0;
  uint64_t errors = 0, warnings = 0, notices = 0;  // log lines so far, by level
  double logCpuS = 0;               // CPU time in the log calls so far
};

std::vector<std::string> cifras(const testsupport::TempRoot& root, const std::vector<Marca>& marcas) {
  const std::string fichero = root.dir() + "/probe.out";
  std::ofstream out(fichero);
  for (const Marca& m : marcas) {
    const double pausas = m.answerPauses * 0.1 + (m.idlePauses + m.stepPauses) * 1.0 + m.otherS;
    // wall cpu statements pause_ns tx rx exchanges failed rss maxrss sys sync_ns syncs
    // answer idle other other_ns vacuums stats steps log lines by level (emerg
    // to debug; one crit line at start-up) log_cpu_ns log_wall_ns
    out << uint64_t(m.wallS * 1e9) << " " << m.exchanges * 100000 << " 0 " << uint64_t(pausas * 1e9) << " 0 0 "
        << m.exchanges << " 0 5000 5000 0 0 " << m.syncs << " " << m.answerPauses << " " << m.idlePauses << " "
        << m.otherPauses << " " << uint64_t(m.otherS * 1e9) << " " << m.vacuums << " " << m.stats << " "
        << m.stepPauses << " 0 0 1 " << m.errors << " " << m.warnings << " " << m.notices << " 0 0 " << uint64_t(m.logCpuS * 1e9) << " "
        << uint64_t(m.logCpuS * 2e9) << "\n";
  }
  out.close();
  std::string output;
  EXPECT_EQ(run("awk -v from=2 -v to=" + std::to_string(marcas.size()) +
                    " -v modules=4 -v line='0 0 9600 10' -f " +
                    quoted(std::string(HEADEND_SOURCE_DIR) + "/bench/cycles.awk") + " " + quoted(fichero),
                output),
            0);
  std::istringstream words(output);
  std::vector<std::string> w;
  std::string x;
  while (words >> x) w.push_back(x);
  return w;
}

TEST(BenchCycles, PauseCheckFloorAndClasses) {
  testsupport::TempRoot root;
  // Start-up: 8 syncs for 4 modules. Then a plain cycle with its idle pause,
  // a statistics cycle, a vacuum cycle. Mark i has logged 2 x i error
  // lines, 3 x i warnings and i notices in 0.1 x i ms of CPU time (and a
  // critical line at start-up, before the window).
  std::vector<Marca> bien = {{0, 0, 0, 0, 0, 0, 0, 0, 0},       {10, 4, 8, 4, 0, 0, 0, 0, 0},
                             {11.5, 8, 8, 8, 1, 0, 0, 0, 0},    {12.0, 12, 12, 12, 1, 0, 0, 0, 1},
                             {12.5, 16, 20, 16, 1, 0, 0, 1, 1}};
  for (size_t i = 0; i < bien.size(); ++i) {
    bien[i].errors = 2 * i;
    bien[i].warnings = 3 * i;
    bien[i].notices = i;
    bien[i].logCpuS = 1e-4 * double(i);
  }
  std::vector<std::string> w = cifras(root, bien);
  ASSERT_EQ(w.size(), 37u);
  EXPECT_EQ(w[11], "ok");
  EXPECT_EQ(w[1], "0.733") << "floor: (1 s idle + 12 x 0.1 s) over 3 cycles";
  EXPECT_EQ(w[17], "1") << "plain cycles";
  EXPECT_EQ(w[18], "0.0");
  EXPECT_EQ(w[20], "1") << "statistics cycles";
  EXPECT_EQ(w[21], "4.0");
  EXPECT_EQ(w[22], "1") << "vacuum cycles";
  EXPECT_EQ(w[23], "8.0");
  EXPECT_EQ(w[24], "2.00") << "start-up syncs per module";
  EXPECT_EQ(w[26], "0") << "no cycle with module steps";
  // Log lines per cycle by level: err+ (emerg to err), warning, notice,
  // info, debug; their CPU time per cycle (ms) and per line (us), the CPU
  // time per exchange without it (us), their wall time per cycle (ms).
  EXPECT_EQ(std::vector<std::string>(w.begin() + 28, w.end()),
            (std::vector<std::string>{"2.0", "3.0", "1.0", "0.0", "0.0", "0.1", "17", "75", "0.2"}));

  // A pause of another length is no part of the floor and fails the check.
  std::vector<Marca> otra = bien;
  for (size_t i = 2; i < otra.size(); ++i) {
    otra[i].otherPauses = 1;
    otra[i].otherS = 0.05;
    otra[i].wallS += 0.05;
  }
  w = cifras(root, otra);
  ASSERT_EQ(w.size(), 37u);
  EXPECT_EQ(w[11], "BAD");
  EXPECT_EQ(w[1], "0.733");
  EXPECT_EQ(w[15], "1");

  // An answered exchange without its pause fails it too, and so does a
  // second idle pause in a cycle.
  std::vector<Marca> falta = bien;
  falta.back().answerPauses -= 1;
  w = cifras(root, falta);
  ASSERT_EQ(w.size(), 37u);
  EXPECT_EQ(w[11], "BAD");
  std::vector<Marca> dosReposos = bien;
  for (size_t i = 2; i < dosReposos.size(); ++i) dosReposos[i].idlePauses += i - 1;
  w = cifras(root, dosReposos);
  ASSERT_EQ(w.size(), 37u);
  EXPECT_EQ(w[11], "BAD");

  // The 1 s pauses of the module steps are mandated: in the floor, and the
  // check holds.
  std::vector<Marca> pasos = bien;
  for (size_t i = 2; i < pasos.size(); ++i) {
    pasos[i].stepPauses = 2;
    pasos[i].wallS += 2;
  }
  w = cifras(root, pasos);
  ASSERT_EQ(w.size(), 37u);
  EXPECT_EQ(w[11], "ok");
  EXPECT_EQ(w[1], "1.400") << "floor: (1 s idle + 2 s of steps + 12 x 0.1 s) over 3 cycles";
  EXPECT_EQ(w[25], "2");
  EXPECT_EQ(w[17], "0") << "the cycle with module steps is not a plain one";
  EXPECT_EQ(w[26], "1") << "steps cycles";
  EXPECT_EQ(w[27], "0.0");
}

}  // namespace
