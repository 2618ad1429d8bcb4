#!/usr/bin/env python3
"""The mutation runner on its fixture project (bench/mutate_fixture: a window
check and a test of its lower edge only, a band check whose rule spans
lines, a function no test calls, a watcher program its test kills): the
copies breaking the lower edge are caught, those breaking the upper edge
survive and are shown; each copy runs the tests that executed its line in
the coverage build, in a killed process and in one started with an empty
environment too, on a continuation line too; a line that no test executed
is not reached; which lines it leaves out; a change's lines alone with
--base; an unchanged tree that fails stops the run. Needs cmake, ninja, a
C++ compiler and clang 14 with its profile runtime.

    python3 bench/mutate_test.py
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mutate as M  # noqa: E402
import mutate_coverage as C  # noqa: E402

NO_CLANG = "no clang 14 for the coverage build: " + ", ".join(C.missing_tools())

FIXTURE = os.path.join(HERE, "mutate_fixture")
FIXTURE_ARGS = ["--cmake-arg=-DCMAKE_BUILD_TYPE=Release", "-j2", "--timeout", "60"]


def git(repo, *args):
    subprocess.run(["git", "-C", repo, "-c", "user.email=t@t", "-c", "user.name=t", *args], check=True,
                   stdout=subprocess.DEVNULL)


def fixture_repo(tmp):
    repo = os.path.join(tmp, "repo")
    os.makedirs(os.path.join(tmp, "scratch"))
    shutil.copytree(FIXTURE, repo)
    git(repo, "init", "-q", "-b", "main")
    git(repo, "add", "-A")
    git(repo, "commit", "-qm", "fixture")
    return repo


def run_runner(tmp, repo, *args):
    p = subprocess.run([sys.executable, os.path.join(HERE, "mutate.py"), "--repo", repo,
                        "--scratch", os.path.join(tmp, "scratch"), "--coverage-dir", os.path.join(tmp, "coverage"),
                        *FIXTURE_ARGS, *args],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return p.returncode, p.stdout


@unittest.skipIf(C.missing_tools(), NO_CLANG)
class FixtureProject(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="mutate-test-")
        self.repo = fixture_repo(self.tmp)
        self.scratch = os.path.join(self.tmp, "scratch")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_runner(self, *args):
        return run_runner(self.tmp, self.repo, *args)

    def survivors(self, out):
        return re.findall(r"^(\S+:\d+) \[(\w+)\]\n-(.*)\n\+(.*)$", out, re.M)

    def test_unchecked_edge_survives_and_checked_edge_is_caught(self):
        rc, out = self.run_runner("lib/ventana.cpp")
        self.assertEqual(rc, 1, out)
        s = self.survivors(out)
        # Every survivor breaks the upper edge (line 5), none the lower one.
        self.assertTrue(s, out)
        self.assertEqual({loc for loc, *_ in s}, {"lib/ventana.cpp:5"}, out)
        self.assertIn(("lib/ventana.cpp:5", "rel", "  if (nivel > 20) return false;",
                       "  if (nivel >= 20) return false;"), s)
        self.assertRegex(out, r"\[\d+/13\] caught lib/ventana\.cpp:4 \[rel\]")
        self.assertIn("tests run: 1 test reaching the line", out)
        self.assertRegex(out, r"Candidates: 13; copies judged: 13; time taken: ")
        self.assertRegex(out, r"\n8 caught, 5 survived, 0 not reached, 0 not compiled\n")
        self.assertEqual(os.listdir(self.scratch), [], "the scratch tree is removed")

    def test_only_the_lines_a_change_adds_or_changes(self):
        path = os.path.join(self.repo, "lib", "ventana.cpp")
        with open(path) as f:
            text = f.read()
        git(self.repo, "checkout", "-q", "-b", "change")
        # A change: a rule the tests hold only through its return, and a
        # function whose copy "return !(...)" does not compile.
        with open(path, "w") as f:
            f.write("#include <string>\n" + text.replace(
                "\nbool", '\nstatic std::string nombre() { return std::string("ventana"); }\n\nbool').replace(
                "  return true;", "  if (nivel == 15) return true;\n  return !nombre().empty();"))
        git(self.repo, "commit", "-qam", "a change")
        rc, out = self.run_runner("--list")
        self.assertEqual(rc, 0, out)
        self.assertEqual(set(re.findall(r"^lib/ventana\.cpp:(\d+) ", out, re.M)), {"4", "9", "10"}, out)
        rc, out = self.run_runner("--list", "--line", "lib/ventana.cpp:8,10")
        self.assertEqual(set(re.findall(r"^lib/ventana\.cpp:(\d+) ", out, re.M)), {"8", "10"}, out)
        rc, out = self.run_runner("--list", "--max", "3", "--seed", "x")
        self.assertIn("10 candidates in 1 files", out)
        self.assertIn("3 to run (drawn with seed x)", out)
        self.assertEqual(len(re.findall(r"^lib/ventana\.cpp:", out, re.M)), 3, out)

        rc, out = self.run_runner("--base", "HEAD~1")
        self.assertEqual(rc, 1, out)
        self.assertRegex(out, r"\[\d+/10\] not compiled lib/ventana\.cpp:4 \[ret\]")
        self.assertRegex(out, r"\n4 caught, 5 survived, 0 not reached, 1 not compiled\n")
        self.assertRegex(out, r"\nlib +3 +10 +4 +0 +5 +0 +1\n")

        # One copy per line: the next kind when a copy does not compile.
        rc, out = self.run_runner("--one-per-line", "--line", "lib/ventana.cpp:4,9")
        self.assertRegex(out, r"\[\d/2\] caught lib/ventana\.cpp:4 \[ret\] .*\n")
        self.assertRegex(out, r"\[\d/2\] survived lib/ventana\.cpp:9 \[rel\] ")
        self.assertRegex(out, r"\n1 caught, 1 survived, 0 not reached, 1 not compiled\n")

    def test_the_candidates_files_are_counted_before_the_draw(self):
        with open(os.path.join(self.repo, "lib", "doble.cpp"), "w") as f:
            f.write("int doble(int a) {\n  return a + a;\n}\n")
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-qm", "a second file")
        rc, out = self.run_runner("--list", "--max", "1", "lib/ventana.cpp", "lib/doble.cpp")
        self.assertEqual(rc, 0, out)
        self.assertRegex(out, r"mutate: 15 candidates in 2 files at \w+; 1 to run \(drawn with seed 1\)")

    def test_a_failing_unchanged_tree_stops_the_run(self):
        path = os.path.join(self.repo, "lib", "ventana.cpp")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace("nivel < 10", "nivel < 11"))
        git(self.repo, "commit", "-qam", "broken")
        rc, out = self.run_runner("lib/ventana.cpp")
        self.assertEqual(rc, 2, out)
        self.assertIn("the unchanged tree fails its tests in tests/lib", out)
        self.assertNotIn("survived", out.split("runner error")[0].split("unchanged tree ready")[-1]
                         if "unchanged tree ready" in out else "")
        self.assertEqual(os.listdir(self.scratch), [])


@unittest.skipIf(C.missing_tools(), NO_CLANG)
class CoverageSelection(unittest.TestCase):
    """One run over four lines of the fixture: a copy runs the tests that
    executed its line in the coverage build, and a line with a record that
    no test executed is reported, not run."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="mutate-test-")
        repo = fixture_repo(cls.tmp)
        cls.rc, cls.out = run_runner(cls.tmp, repo, "--line", "prog/vigia.cpp:23,25", "--line", "lib/banda.cpp:6,10")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def outcome(self, where, op):
        return re.findall(r"^mutate: (?:\[\d+/\d+\] )?(\w+(?: \w+)?) %s \[%s\](?: \((.*?)\))?"
                          % (re.escape(where), op), self.out, re.M)

    def test_a_line_run_only_in_a_child_killed_with_sigkill(self):
        # The watcher writes its verdict and is killed: its counters were
        # kept while it ran. Removing the call is caught by the one test
        # that starts it so.
        got = self.outcome("prog/vigia.cpp:25", "call")
        self.assertEqual([o for o, _ in got], ["caught"], self.out)
        self.assertTrue(got[0][1].endswith(", 1 test reaching the line"), self.out)

    def test_a_line_run_only_in_a_process_with_an_empty_environment(self):
        # No LLVM_PROFILE_FILE there: its profile lands in the build's own
        # folder and belongs to the test that ran alone then.
        got = self.outcome("prog/vigia.cpp:23", "call")
        self.assertEqual([o for o, _ in got], ["caught"], self.out)
        self.assertTrue(got[0][1].endswith(", 1 test reaching the line"), self.out)

    def test_a_continuation_line_has_its_own_record(self):
        # "100;" continues the statement above: only the band's test
        # reaches it, and it catches both literals.
        got = self.outcome("lib/banda.cpp:6", "lit")
        self.assertEqual([o for o, _ in got], ["caught", "caught"], self.out)
        for _, how in got:
            self.assertTrue(how.endswith(", 1 test reaching the line"), self.out)

    def test_a_line_no_test_executes_is_not_reached(self):
        self.assertEqual(sorted(o for o, _ in self.outcome("lib/banda.cpp:10", r"\w+")),
                         ["not reached"] * 3, self.out)
        self.assertRegex(self.out, r"lib/banda\.cpp:10 \[ret\] not reached\n-  return 15;\n\+  return 0;\n")
        self.assertRegex(self.out, r"\n11 caught, 7 survived, 3 not reached, 0 not compiled\n")
        self.assertEqual(self.rc, 1, self.out)


class Selection(unittest.TestCase):
    """Which tests a candidate line runs, from the coverage map and the
    targets' sources."""

    def test_reached_not_reached_no_record_and_the_fallbacks(self):
        model = {
            "lib": dict(type="STATIC_LIBRARY", folder=".", sources=["p/a.cpp", "p/b.cpp"], deps=[], artifacts=[]),
            "prog": dict(type="EXECUTABLE", folder=".", sources=["p/main.cpp"], deps=["lib"], artifacts=[]),
            "t1": dict(type="EXECUTABLE", folder="tests/p", sources=["tests/p/t1.cpp"], deps=["lib"], artifacts=[]),
            "t2": dict(type="EXECUTABLE", folder="tests/p", sources=["tests/p/t2.cpp"], deps=["prog"],
                       artifacts=[]),
            "t3": dict(type="EXECUTABLE", folder="tests/p", sources=["tests/p/t3.cpp"], deps=[], artifacts=[]),
        }
        by_target = {"t1": ["T1.a", "T1.b"], "t2": ["T2.a"], "t3": ["T3.a"]}
        cov = C.CoverageMap("/nonexistent/map.json")
        cov.add("T1.a", True, {"p/a.cpp": {3}}, {"p/a.cpp": {3, 4, 5}})
        cov.add("T1.b", True, {"p/a.cpp": {3, 5}}, {})
        cov.add("T2.a", True, {"p/a.cpp": {5}, "p/main.cpp": {2}}, {"p/main.cpp": {2, 3}})
        folder = {"t1", "t2", "t3"}
        cases = [
            ("p/a.cpp", 3, set(), ("reached", ["T1.a", "T1.b"])),
            # Executed only by the program a test starts.
            ("p/a.cpp", 5, set(), ("reached", ["T1.b", "T2.a"])),
            ("p/a.cpp", 4, set(), ("not reached", [])),
            ("p/a.cpp", 9, set(), ("no record", ["T1.a", "T1.b", "T2.a"])),
            ("p/main.cpp", 3, set(), ("not reached", [])),
            # A header: the tests of what compiles its folder's sources.
            ("p/a.h", 7, set(), ("no record", ["T1.a", "T1.b", "T2.a"])),
            # A test of an executable compiling the file failed in the pass.
            ("p/a.cpp", 3, {"t2"}, ("folder", ["T1.a", "T1.b", "T2.a", "T3.a"])),
            ("p/main.cpp", 2, {"t1"}, ("reached", ["T2.a"])),
            # No test executable compiles it.
            ("q/c.cpp", 1, set(), ("folder", ["T1.a", "T1.b", "T2.a", "T3.a"])),
        ]
        for rel, line, failed, want in cases:
            with self.subTest(rel=rel, line=line, failed=failed):
                got = M.select_tests(dict(file=rel, line=line), cov, by_target, model, failed, folder)
                self.assertEqual((got[0], sorted(got[1])), want)

    def test_lcov_lines_of_the_tree_only(self):
        text = "\n".join(["SF:/s/build/../src/p/a.cpp", "DA:3,2", "DA:4,0", "end_of_record",
                          "SF:/usr/include/x.h", "DA:1,5", "end_of_record", ""])
        self.assertEqual(C.parse_lcov(text, "/s/src"), ({"p/a.cpp": {3}}, {"p/a.cpp": {3, 4}}))


class LinesLeftOut(unittest.TestCase):
    def candidates(self, text):
        d = tempfile.mkdtemp()
        try:
            with open(os.path.join(d, "a.cpp"), "w") as f:
                f.write(text)
            return M.candidates_in_file(d, "a.cpp")
        finally:
            shutil.rmtree(d)

    def test_logs_declarations_comments_and_texts_give_no_copy(self):
        text = "\n".join([
            '#include "x.h"',                                   # 1 preprocessor
            "int suma(int a, int b);",                          # 2 prototype
            "int suma(int a, int b) {",                         # 3 function head
            "  int c;",                                         # 4 declaration
            '  SYS_LOG(LOG_ERR, "a < b " << a',                 # 5 log, two lines
            "          << (a < b ? 1 : 2));",                   # 6
            '  sys::log(LOG_INFO, "x", a == 1);',               # 7 log
            "  // if (a < b) return 1;",                        # 8 comment
            '  const char* t = "a < b && c == 1";',             # 9 text only
            "  if (a < b && b == 1) return a + 1;",             # 10 code
            "  c = limita(a);",                                 # 11 assignment, no call removal
            "  avisa(c);",                                      # 12 call statement
            "  return c;",                                      # 13 return
            "}",
        ])
        by_line = {}
        for c in self.candidates(text):
            by_line.setdefault(c["line"], set()).add((c["op"], c["after"].strip()))
        self.assertEqual(sorted(by_line), [10, 12, 13])
        self.assertEqual(by_line[10], {
            ("rel", "if (a <= b && b == 1) return a + 1;"),
            ("rel", "if (a < b && b != 1) return a + 1;"),
            ("lit", "if (a < b && b == 2) return a + 1;"),
            ("lit", "if (a < b && b == 0) return a + 1;"),
            ("lit", "if (a < b && b == 1) return a + 2;"),
            ("lit", "if (a < b && b == 1) return a + 0;"),
            ("logic", "if (a < b || b == 1) return a + 1;"),
            ("cond", "if (true) return a + 1;"),
            ("cond", "if (false) return a + 1;"),
            ("ret", "if (a < b && b == 1) return !(a + 1);"),
            ("ret", "if (a < b && b == 1) return 0;"),
        })
        self.assertEqual(by_line[12], {("call", ";  // removed: avisa(c);")})
        self.assertEqual(by_line[13], {("ret", "return !(c);"), ("ret", "return 0;")})


class TestOrder(unittest.TestCase):
    def test_a_draw_per_top_folder(self):
        cands = [dict(file="%s/f%d.cpp" % (d, k), line=1, after="x") for d in ("a", "b") for k in range(5)]
        cands += [dict(file="c/f.cpp", line=1, after="x")]
        drawn = M.draw(cands, 2, "7", per_folder=True)
        self.assertEqual([c["file"].split("/")[0] for c in drawn], ["a", "a", "b", "b", "c"])
        self.assertEqual(drawn, M.draw(cands, 2, "7", per_folder=True), "the seed decides")
        self.assertEqual(len(M.draw(cands, 2, "7")), 2)
        # A folder's copies do not depend on the other folders named: runs
        # over parts of the tree add up to the run over the whole.
        of_b = lambda drawn: [c for c in drawn if c["file"].startswith("b/")]  # noqa: E731
        for seed in "1234567":
            self.assertEqual(of_b(M.draw(cands, 2, seed, per_folder=True)),
                             of_b(M.draw(cands[5:], 2, seed, per_folder=True)), seed)

    def test_seconds_of_the_unchanged_run(self):
        out = ("1/3 Test #4: sigwatch_test ......................   Passed    2.31 sec\n"
               "2/3 Test #12: sigwatch_daemon_test ...............***Failed   40.10 sec\n"
               "3/3 Test #7: sigwatch_tablas_test ...............   Passed    0.05 sec\n")
        self.assertEqual(M.test_seconds(out), {4: 2.31, 7: 0.05})

    def test_a_copys_limit_covers_its_tests_run_one_by_one(self):
        # 64 tests of 3 s, 65 s in parallel, 1 s of ctest's start each:
        # one by one they take 256 s, so a survivor needs 768 s, not 195.
        self.assertEqual(M.copy_limit(120, 65, [3.0] * 64, 1.0), 768)
        # A quick folder: the floor.
        self.assertEqual(M.copy_limit(120, 10, [0.5] * 4, 0.2), 120)
        # One long test run alone: the parallel run's time.
        self.assertEqual(M.copy_limit(120, 90, [80.0], 0.5), 270)


class Output(unittest.TestCase):
    def test_bytes_that_are_no_utf8_do_not_stop_the_run(self):
        p = M.start([sys.executable, "-c", "import sys; sys.stdout.buffer.write(b'a\\xe0\\x41z')"], dict(os.environ))
        out, _ = p.communicate(timeout=60)
        self.assertEqual(out, "a\ufffdAz")


class Scratch(unittest.TestCase):
    def test_a_scratch_folder_not_there_yet_is_made(self):
        d = tempfile.mkdtemp()
        try:
            parent = os.path.join(d, "no", "such")
            self.assertEqual(M.make_scratch(parent), os.path.join(parent, "mutate-1"))
            self.assertEqual(M.make_scratch(parent), os.path.join(parent, "mutate-2"))
        finally:
            shutil.rmtree(d)


if __name__ == "__main__":
    unittest.main()
