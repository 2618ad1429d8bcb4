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
}

}  // namespace
