// bench/run-bench.sh on a rack of three modules for one cycle: the script
// takes the rack and tools of this build, runs the daemon through the paced
// line with the probe, and prints one row of figures that agree with each
// other.
#include <gtest/gtest.h>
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

// The figures row of a rack size: the words of the table line that starts
// with it (its wall and floor times end in "s").
std::vector<std::string> figuresRow(const std::string& output, const std::string& modules) {
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string x;
    while (words >> x) w.push_back(x);
    if (w.size() >= 12 && w[0] == modules && w[1].back() == 's' && w[2].back() == 's') return w;
  }
  return {};
}

double number(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

TEST(BenchScript, RunsOnATinyRackAndPrintsConsistentFigures) {
  testsupport::TempRoot root;
  // The daemon was built in this build tree; the script looks for it under
  // <build>/tralun/tralun.
  const std::string build = HEADEND_BINARY_DIR;
  ASSERT_EQ(std::string(TRALUN_PATH), build + "/tralun/tralun");
  const std::string command =
      "TMPDIR=" + quoted(root.dir()) + " BENCH_SIMRACK=" + quoted(SIMRACK_PATH) +
      " BENCH_PACER=" + quoted(PACER_PATH) + " BENCH_PROBE=" + quoted(PROBE_PATH) +
      " BENCH_MODULES=3 BENCH_CYCLES=1 BENCH_WARMUP=1"
      // The daemon of this build may carry the address sanitizer, which would
      // otherwise refuse a library loaded ahead of its runtime.
      " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 " +
      quoted(std::string(HEADEND_SOURCE_DIR) + "/bench/run-bench.sh") + " " + quoted(build);
  std::string output;
  ASSERT_EQ(run(command, output), 0) << output;
  EXPECT_EQ(output.find("Building"), std::string::npos) << "the script rebuilt its tools\n" << output;

  const std::vector<std::string> row = figuresRow(output, "3");
  ASSERT_FALSE(row.empty()) << output;
  // modules wall/cycle floor/cycle over cpu% cpu/exch exch/cyc sql/cyc
  // <syncs> in <seconds> peak-RSS kB kB/module
  const double wall = number(row[1]), floor = number(row[2]);
  EXPECT_GT(floor, 0.5) << output;  // at least the cycle's one-second pause
  EXPECT_GE(wall, floor * 0.99) << output;
  EXPECT_GT(number(row[6]), 0) << "bus exchanges per cycle\n" << output;
  EXPECT_GT(number(row[7]), 0) << "statements per cycle\n" << output;
  EXPECT_GT(number(row[11]), 1000) << "peak memory in kB\n" << output;
  EXPECT_NE(output.find("9600 baud"), std::string::npos) << output;

  // The second table: the pauses of the window were exactly the mandated
  // ones (the script fails otherwise), and the cycle counted in its class.
  std::istringstream in(output.substr(output.find("Pauses and file syncs")));
  std::string line;
  std::vector<std::string> clase;
  while (std::getline(in, line) && clase.empty()) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string x;
    while (words >> x) w.push_back(x);
    if (!w.empty() && w[0] == "3") clase = w;
  }
  ASSERT_GE(clase.size(), 4u) << output;
  EXPECT_EQ(clase[1], "ok") << output;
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
};

std::vector<std::string> cifras(const testsupport::TempRoot& root, const std::vector<Marca>& marcas) {
  const std::string fichero = root.dir() + "/probe.out";
  std::ofstream out(fichero);
  for (const Marca& m : marcas) {
    const double pausas = m.answerPauses * 0.1 + (m.idlePauses + m.stepPauses) * 1.0 + m.otherS;
    // wall cpu statements pause_ns tx rx exchanges failed rss maxrss sys sync_ns syncs
    // answer idle other other_ns vacuums stats steps
    out << uint64_t(m.wallS * 1e9) << " " << m.exchanges * 100000 << " 0 " << uint64_t(pausas * 1e9) << " 0 0 "
        << m.exchanges << " 0 5000 5000 0 0 " << m.syncs << " " << m.answerPauses << " " << m.idlePauses << " "
        << m.otherPauses << " " << uint64_t(m.otherS * 1e9) << " " << m.vacuums << " " << m.stats << " "
        << m.stepPauses << "\n";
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
  // a statistics cycle, a vacuum cycle.
  const std::vector<Marca> bien = {{0, 0, 0, 0, 0, 0, 0, 0, 0},       {10, 4, 8, 4, 0, 0, 0, 0, 0},
                                   {11.5, 8, 8, 8, 1, 0, 0, 0, 0},    {12.0, 12, 12, 12, 1, 0, 0, 0, 1},
                                   {12.5, 16, 20, 16, 1, 0, 0, 1, 1}};
  std::vector<std::string> w = cifras(root, bien);
  ASSERT_EQ(w.size(), 28u);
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

  // A pause of another length is no part of the floor and fails the check.
  std::vector<Marca> otra = bien;
  for (size_t i = 2; i < otra.size(); ++i) {
    otra[i].otherPauses = 1;
    otra[i].otherS = 0.05;
    otra[i].wallS += 0.05;
  }
  w = cifras(root, otra);
  ASSERT_EQ(w.size(), 28u);
  EXPECT_EQ(w[11], "BAD");
  EXPECT_EQ(w[1], "0.733");
  EXPECT_EQ(w[15], "1");

  // An answered exchange without its pause fails it too, and so does a
  // second idle pause in a cycle.
  std::vector<Marca> falta = bien;
  falta.back().answerPauses -= 1;
  w = cifras(root, falta);
  ASSERT_EQ(w.size(), 28u);
  EXPECT_EQ(w[11], "BAD");
  std::vector<Marca> dosReposos = bien;
  for (size_t i = 2; i < dosReposos.size(); ++i) dosReposos[i].idlePauses += i - 1;
  w = cifras(root, dosReposos);
  ASSERT_EQ(w.size(), 28u);
  EXPECT_EQ(w[11], "BAD");

  // The 1 s pauses of the module steps are mandated: in the floor, and the
  // check holds.
  std::vector<Marca> pasos = bien;
  for (size_t i = 2; i < pasos.size(); ++i) {
    pasos[i].stepPauses = 2;
    pasos[i].wallS += 2;
  }
  w = cifras(root, pasos);
  ASSERT_EQ(w.size(), 28u);
  EXPECT_EQ(w[11], "ok");
  EXPECT_EQ(w[1], "1.400") << "floor: (1 s idle + 2 s of steps + 12 x 0.1 s) over 3 cycles";
  EXPECT_EQ(w[25], "2");
  EXPECT_EQ(w[17], "0") << "the cycle with module steps is not a plain one";
  EXPECT_EQ(w[26], "1") << "steps cycles";
  EXPECT_EQ(w[27], "0.0");
}

}  // namespace
