#!/usr/bin/env python3
"""The fault bench's preloaded library on the sqlite3 shell and date: each
I/O rule gives SQLite's own error and nothing else fails, and the clock's
probe names each offset the program read.

    python3 bench/fault_shim_test.py path/to/libfaultshim.so
"""
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_bench_core  # noqa: E402

SHIM = None
LIBFAKETIME = [p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1") if os.path.exists(p)]


class Shim(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="faultshim.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.db = os.path.join(self.dir, "t.db")
        c = sqlite3.connect(self.db)
        c.executescript("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a');")
        c.close()
        self.rules = os.path.join(self.dir, "rules")
        self.met = os.path.join(self.dir, "met")

    def shell(self, sql, rules):
        with open(self.rules, "w") as f:
            f.write(rules)
        env = dict(os.environ, LD_PRELOAD=SHIM, FAULTSHIM_IO=self.rules, FAULTSHIM_IO_LOG=self.met)
        return subprocess.run(["sqlite3", self.db, sql], env=env, capture_output=True, text=True)

    def test_each_rule_gives_sqlite_its_own_error_on_its_file_only(self):
        update = "UPDATE t SET x = x || 'b';"
        cases = [
            ("", update, None),
            ("write /t.db-journal ENOSPC\n", update, "database or disk is full"),
            ("write /t.db ENOSPC\n", update, "database or disk is full"),
            ("sync /t.db EIO\n", update, "disk I/O error"),
            ("read /t.db EIO\n", "SELECT * FROM t;", "disk I/O error"),
            ("write /other.db ENOSPC\n", update, None),            # another file's rule
            ("read /t.db-journal EIO\n", "SELECT * FROM t;", None),  # no journal read
            # A '?' stands for any one character of the name, never a '/'.
            ("write /?.db ENOSPC\n", update, "database or disk is full"),
            ("write /t.db-journa? ENOSPC\n", update, "database or disk is full"),
            ("write ?t.db ENOSPC\n", update, None),
            ("write /t.db? ENOSPC\n", update, None),
        ]
        for rules, sql, error in cases:
            r = self.shell(sql, rules)
            if error is None:
                self.assertEqual(r.returncode, 0, (rules, r.stderr))
            else:
                self.assertIn(error, r.stderr, rules)
                self.assertTrue(open(self.met).read().strip(), rules)  # the failed call logged

    def test_a_damaged_page_reads_as_a_malformed_database_and_the_file_stays_whole(self):
        r = self.shell("SELECT * FROM t;", "damage /t.db EIO\n")
        self.assertIn("malformed", r.stderr)
        self.assertEqual(sqlite3.connect(self.db).execute("SELECT x FROM t").fetchall(), [("a",)])

    def started(self, sql, rules):
        """The shell started under `rules`, waited for until it stops
        itself or ends: (process, whether it stopped)."""
        with open(self.rules, "w") as f:
            f.write(rules)
        env = dict(os.environ, LD_PRELOAD=SHIM, FAULTSHIM_IO=self.rules, FAULTSHIM_IO_LOG=self.met)
        p = subprocess.Popen(["sqlite3", self.db, sql], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is not None or (p.kill(), p.communicate()))
        end = time.monotonic() + 20
        while time.monotonic() < end and p.poll() is None:
            if fault_bench_core.stopped(p.pid):
                return p, True
            time.sleep(0.01)
        return p, False

    def value(self):
        return sqlite3.connect(self.db).execute("SELECT x FROM t").fetchall()

    def test_a_stop_rule_stops_the_program_right_after_that_write_of_its_file(self):
        # Two transactions; a stop rule, then a kill where it stopped: what
        # the file holds after the kill is what the stop came after.
        two = "UPDATE t SET x = 'b'; UPDATE t SET x = 'c';"
        cases = [
            # The journal's removal: the first update committed, the second
            # never begun.
            ("stop unlink /t.db-journal\n", "t.db-journal", [("b",)]),
            # The database's own sync comes before that: the journal left
            # takes the first update back.
            ("stop sync /t.db\n", "t.db", [("a",)]),
            ("stop write /t.db-journal\n", "t.db-journal", [("a",)]),
            # Another file's rule, and an error rule's file: no stop.
            ("stop unlink /other.db-journal\n", None, [("c",)]),
            ("stop read /t.db\n", None, [("c",)]),
        ]
        for rules, path, left in cases:
            with self.subTest(rules=rules):
                open(self.met, "w").close()
                sqlite3.connect(self.db, isolation_level=None).execute("UPDATE t SET x = 'a'")
                p, stopped = self.started(two, rules)
                self.assertEqual(stopped, path is not None)
                if stopped:
                    self.assertEqual(open(self.met).read(), "%d stopped %s\n" % (p.pid, os.path.join(self.dir, path)))
                    p.kill()
                p.communicate()
                self.assertEqual(self.value(), left)
                if path is None:
                    self.assertEqual(p.returncode, 0)

    def test_a_stop_fires_once_and_the_program_continued_goes_on(self):
        p, stopped = self.started("UPDATE t SET x = x || 'b'; UPDATE t SET x = x || 'c';",
                                  "stop unlink /t.db-journal\n")
        self.assertTrue(stopped)
        # (Stopped, the shell still holds the database's lock: the kill
        # above lets it go.)
        p.send_signal(signal.SIGCONT)
        p.communicate(timeout=20)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(self.value(), [("abc",)])
        self.assertEqual(len(open(self.met).readlines()), 1)

    @unittest.skipUnless(LIBFAKETIME, "libfaketime is not installed")
    def test_the_probe_names_each_offset_the_program_read(self):
        clock = os.path.join(self.dir, "clock")
        probe = os.path.join(self.dir, "probe")
        env = dict(os.environ, LD_PRELOAD=SHIM + " " + LIBFAKETIME[0], FAKETIME_TIMESTAMP_FILE=clock,
                   FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_CACHE_DURATION="1", NO_FAKE_STAT="1",
                   FAULTSHIM_CLOCK_LOG=probe)
        for offset in ("+0", "-3600", "+86400"):
            with open(clock, "w") as f:
                f.write(offset + "\n")
            r = subprocess.run(["date", "+%s"], env=env, capture_output=True, text=True)
            self.assertAlmostEqual(int(r.stdout), time.time() + int(offset), delta=5)
            lines = open(probe).read().split("\n")[-2].split()
            self.assertEqual(int(lines[1]), int(offset))

    @unittest.skipUnless(LIBFAKETIME, "libfaketime is not installed")
    def test_a_program_that_clears_its_environment_keeps_its_movable_clock(self):
        # The program (here python3) clears its environment, then the clock
        # file is stepped: the step shows once the clock's cache has run out,
        # and the program's own environment stays empty.
        clock = os.path.join(self.dir, "clock")
        with open(clock, "w") as f:
            f.write("-3600\n")
        env = dict(os.environ, LD_PRELOAD=SHIM + " " + LIBFAKETIME[0], FAKETIME_TIMESTAMP_FILE=clock,
                   FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_CACHE_DURATION="1", NO_FAKE_STAT="1")
        program = ("import os, sys, time\n"
                   "before = time.time()\n"
                   "os.environ.clear()\n"
                   "open(sys.argv[1], 'w').write('+7200\\n')\n"
                   "m = time.monotonic()\n"
                   "while time.monotonic() - m < 2.5 and time.time() - before < 5000:\n"
                   "    pass\n"
                   "print(round(time.time() - before), len(os.environ))\n")
        r = subprocess.run([sys.executable, "-c", program, clock], env=env, capture_output=True, text=True)
        step, left = r.stdout.split()
        self.assertAlmostEqual(int(step), 10800, delta=10, msg=r.stderr)
        self.assertEqual(left, "0")


class PreloadReady(unittest.TestCase):
    """The bench's own making of the library: once, whatever the number of
    benches started side by side, and never handed out unless it loads."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="faultshim-build.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.fb = fault_bench_core

    def test_a_library_the_loader_refuses_stops_the_bench(self):
        cut = os.path.join(self.dir, "libcut.so")
        with open(cut, "wb") as f:
            f.write(open(SHIM, "rb").read()[:512])  # as while another bench still writes it
        with self.assertRaises(RuntimeError) as e:
            self.fb.preload_check(cut)
        self.assertIn("libcut.so", str(e.exception))
        self.fb.preload_check(SHIM)

    @unittest.skipUnless(LIBFAKETIME, "libfaketime is not installed")
    def test_benches_started_together_build_it_once_and_each_loads_it(self):
        tools = os.path.join(self.dir, "build", "fault-bench-tools")
        build = os.path.join(self.dir, "demo")  # a plain build of the programs: no sanitizer in its cache
        os.mkdir(build)
        program = ("import sys; sys.path.insert(0, %r)\n"
                   "import fault_bench_core as fb\n"
                   "print(fb.faultshim(%r, %r))\n" % (HERE, build, tools))
        runs = [subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True) for _ in range(4)]
        outs = [r.communicate(timeout=600) for r in runs]
        for r, (out, err) in zip(runs, outs):
            self.assertEqual(r.returncode, 0, err)
        paths = set(out.strip() for out, _ in outs)
        self.assertEqual(len(paths), 1, paths)
        path = paths.pop()
        self.assertTrue(os.path.dirname(path) == tools and path.endswith(".so"), path)
        self.fb.preload_check(path)


if __name__ == "__main__":
    SHIM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
