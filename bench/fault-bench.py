#!/usr/bin/env python3
"""The fault bench: database and file faults injected from outside beside
the kills of bench/kill-restart.py, at moments and for lengths drawn from
the seed, each program judged as the kill bench judges it and more.

    bench/fault-bench.py [build-dir] [program...]
    FAULT_BENCH_SEEDS="1 2 3" bench/fault-bench.py build/demo   # several seeds

build-dir defaults to build/demo; a build of another checkout will do (the
schema, the sample configuration and the simulated peers are taken from the
source folder its CMakeCache.txt names). Programs: tralun, sigwatch, vigil,
cellwarden, ppv, osd, trapcast, scheduler (default: all).

Faults, on a second connection of Python's sqlite3 or on the files:
  hold      BEGIN EXCLUSIVE on one database, from 1 s to well past the
            statements' attempts
  rename    a table the program reads or writes renamed away and back, or
            for good (only as a run's last fault)
  refuse    triggers with RAISE(ABORT) refusing INSERT, UPDATE, DELETE or all
            three on one table (a full disk while reads pass)
  file      (tralun) a database file renamed away, and an empty file, a text
            file, a folder or a copy of the other database put in its place;
            the original renamed back at the end
  clock     the program's wall clock set back or forward (an hour, a day, a
            year) and put back at the end, the monotonic clock left alone
            (libfaketime's time stamp file); each step must be seen by the
            program (the preloaded probe's lines), else the run fails
  io        real I/O errors with their own result codes in SQLite: a full
            disk on the journal or at the commit, a failed sync, a read
            error, a damaged page (the preloaded faultshim's rules)
  stop      SIGSTOP of the program for 10 to 120 s, then SIGCONT (its open
            transaction a real hold on the others)
    own       a program's own file (trapcast's saved state, osd's shown list,
            cellwarden's PPP files, tralun's SI files) cut to half, replaced
            by another text or made unwritable (cellwarden's and tralun's
            also removed), put back at the end unless the program wrote it
            meanwhile; tralun's judged by their tables as libdvbpsi decodes
            them (tests/support/si_checker) against those read before the
            first fault; trapcast's and osd's made unwritable twice among
            each run's first faults, their work changed meanwhile and a
            kill after the end once a pass could write the file again
Holds come as BEGIN EXCLUSIVE, as BEGIN IMMEDIATE (reads pass, writes fail)
and as a reader's BEGIN and SELECT kept open over the program's writes (its
COMMIT fails, its transaction left open). Kills (SIGKILL and a restart, or
SIGTERM, or a restart delayed past the next minute's turn) come during
faults, right after one ends, right after the program's own line that a
statement failed or is tried again, and between; some fault windows are
kept free of kills. Some faults overlap another; some begin with a restart
of the program, before its first cycle ends. The clock, io and stop faults
need a plain build (build/demo): a sanitizer build takes no second preload,
and they are left out there. Whatever ends the bench ends its faults first
(a stopped program continued, holds closed, triggers dropped, files and the
clock put back). Everything goes into
the run's ledger (KILL_RESTART_KEEP=1 keeps the work folder with ledger.txt,
and for tralun changes.txt, each change as queued)
and the report lists it per program and seed with the verdict.

Environment: KILL_RESTART_SEED (one seed) or FAULT_BENCH_SEEDS (several),
KILL_RESTART_KEEP=1, FAULT_BENCH_QUIET=1 (the verdicts only).
Exit 1 on any loss, repeat, false alert, missed bound or crash.
"""
import fcntl
import hashlib
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_judges as J  # noqa: E402
import fault_steps as FS  # noqa: E402

import script_module  # noqa: E402

kr = script_module.load("kill_restart", "kill-restart.py")

KEEP = os.environ.get("KILL_RESTART_KEEP", "0") == "1"
QUIET = os.environ.get("FAULT_BENCH_QUIET", "0") == "1"


def source_dir(build):
    """The source folder of a build (its CMakeCache.txt), else this checkout."""
    try:
        for line in open(os.path.join(build, "CMakeCache.txt")):
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return kr.ROOT


def now():
    return time.time()


class Ledger:
    def __init__(self, path, t0):
        self.path = path
        self.t0 = t0
        self.lines = []
        self.lock = threading.Lock()

    def add(self, text):
        with self.lock:
            line = "%8.2f %s" % (now() - self.t0, text)
            self.lines.append(line)
            with open(self.path, "a") as f:
                f.write(line + "\n")


def try_q(db, sql, *args, seconds=0.0):
    """A statement of the bench's own peers, None when it fails (a table
    renamed away, a write refused); tried again for `seconds`."""
    end = time.monotonic() + seconds
    while True:
        try:
            return db.c.execute(sql, args).fetchall()
        except sqlite3.ProgrammingError:
            raise
        except sqlite3.Error:
            if time.monotonic() >= end:
                return None
            time.sleep(0.2)


def must_q(db, sql, *args):
    """A statement the bench cannot go on without (its own queueing of work):
    waits out the faults."""
    r = try_q(db, sql, *args, seconds=1e9)
    return r


LIBFAKETIME = [p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                            "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                            "/usr/lib/faketime/libfaketime.so.1") if os.path.exists(p)]


def sanitized(build):
    try:
        return any(line.startswith("HEADEND_SANITIZE:BOOL=ON") for line in open(os.path.join(build, "CMakeCache.txt")))
    except OSError:
        return False


_shim = {}

# Where the preloaded library is built: once per checkout of the bench (it
# does not depend on the programs' build, which may be another checkout's and
# is left untouched).
SHIM_TOOLS = os.path.join(os.path.dirname(HERE), "build", "fault-bench-tools")


def faultshim(build, tools=SHIM_TOOLS):
    """The bench's preloaded library (bench/tools), built the first time;
    None for a sanitizer build or where libfaketime is missing (then the
    clock, io and stop faults are left out). Benches started side by side
    build it one at a time (a lock beside the build folder), and each run
    preloads a copy named after its content, put in place by a rename, so
    that no program ever loads a library another bench is still writing. A
    library that does not build or does not load stops the bench: a run
    without its preload would draw clock and I/O faults nobody makes."""
    if build in _shim:
        return _shim[build]
    path = None
    if not sanitized(build) and LIBFAKETIME:
        os.makedirs(os.path.dirname(tools), exist_ok=True)
        with open(tools + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            try:
                if not os.path.exists(os.path.join(tools, "build.ninja")):
                    subprocess.run(["cmake", "-G", "Ninja", "-S", os.path.join(HERE, "tools"), "-B", tools],
                                   check=True, stdout=subprocess.DEVNULL)
                subprocess.run(["cmake", "--build", tools, "--target", "faultshim"], check=True,
                               stdout=subprocess.DEVNULL)
                built = open(os.path.join(tools, "libfaultshim.so"), "rb").read()
                path = os.path.join(tools, "libfaultshim-%s.so" % hashlib.sha256(built).hexdigest()[:16])
                if not os.path.exists(path):
                    with open(path + ".new", "wb") as f:
                        f.write(built)
                    os.rename(path + ".new", path)
            finally:
                fcntl.flock(lock, fcntl.LOCK_UN)
        preload_check(path)
    _shim[build] = path
    return path


def preload_check(path):
    """Raises when the dynamic loader refuses `path` as a preload (it would
    only warn and run the program without it)."""
    r = subprocess.run(["true"], env=dict(os.environ, LD_PRELOAD=path), stderr=subprocess.PIPE)
    if r.returncode != 0 or r.stderr:
        raise RuntimeError("the fault preload %s does not load: %s" % (
            path, r.stderr.decode(errors="replace").strip() or "status %d" % r.returncode))


# The clock steps (seconds of the program's clock).
CLOCK_STEPS = {"back 1h": -3600, "forward 1h": 3600, "back 1d": -86400, "forward 1d": 86400,
               "back 1y": -365 * 86400}

# The I/O faults: the shim's rules on a database (its file, its journal).
IO_RULES = {"journal full": ("write", "%s.db-journal", "ENOSPC"), "commit full": ("write", "%s.db", "ENOSPC"),
            "sync error": ("sync", "%s.db", "EIO"), "read error": ("read", "%s.db", "EIO"),
            "damaged page": ("damage", "%s.db", "EIO")}


# The faults on a program's own file: cut to half its length, replaced by
# another text, or made unwritable (a folder in its place); for a file the
# program writes when it finds it missing, also removed.
OWN_VARIANTS = ("truncated", "replaced", "unwritable")
OWN_TEXT = b"fault bench: not this program's file\n"

# cellwarden's PPP files and what it writes in each that is missing at its start.
PPP_FILES = ("/etc/ppp/pap-secrets_server", "/etc/ppp/options.ttyS1")
PPP_TEXTS = {PPP_FILES[0]: b"\n# Secrets for authentication using PAP\nkqzv * kqzv *\n",
             PPP_FILES[1]: b"169.254.9.2:169.254.9.101\n"}


def file_state(path):
    """What stands at `path`: its bytes, "folder", or None (nothing)."""
    if os.path.isdir(path) and not os.path.islink(path):
        return "folder"
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Fault:
    """One fault: its kind, target, window and what stands at its end."""

    def __init__(self, kind, db, target, length, forgood=False, variant=""):
        self.kind, self.db, self.target, self.length = kind, db, target, length
        self.forgood, self.variant = forgood, variant
        self.start = self.end = None
        self.conn = None

    def describe(self):
        what = "%s %s.db" % (self.kind, self.db) if self.db else self.kind
        if getattr(self, "at_start", False):
            what = "at start " + what
        if self.target:
            what += " %s" % self.target
        if self.variant:
            what += " (%s)" % self.variant
        return what + (" for good" if self.forgood else " %.1f s" % self.length)


# A line of the program's own that says a statement failed, a wait began or
# a step is tried again later: an aimed kill comes right after it.
FAILURE_LINE = re.compile(r"Attempt|[Ee]rror|again|[Rr]etry|later|[Ww]ait|[Ff]ail|[Cc]an ?not|busy|locked")
# The priority that opens each line of a program's log file.
LOG_PRIORITY = re.compile(r"(\d) ")


class Injector:
    """Runs faults and kills on one Bench from a thread, each into the ledger."""

    def __init__(self, bench, ledger, rnd):
        self.b = bench
        self.ledger = ledger
        self.rnd = rnd
        self.faults = []
        self.kills = []  # wall times
        # (from, to) while the program was down: a restart delayed past a
        # minute's turn or into a fault, a program that ended by itself
        self.downtimes = []
        self.self_ends = []  # those of downtimes that began with the program's end by itself
        self.clock_steps = []  # (time, offset of the program's clock) at each write of the clock file
        self.kill_hows = []  # kill, term or late, of each kill
        self.ended = []  # the exit status of each run that ended by itself
        self.threads = []
        self.lock = threading.RLock()
        self.undo_lock = threading.Lock()
        # Turns on each database between the bench's holds and the faults made
        # under a restart (under self.lock, which a hold's own kill needs):
        # db -> [holds begun or beginning, restarts into a fault under way].
        self.turns = threading.Condition()
        self.on_db = {}
        self.turn_wait = 900.0  # past the longest hold drawn
        self.busy_timeout = 600.0  # a fault's statements wait out the program's transactions
        self.quiet_until = 0.0
        self.errors = []
        self.bench_errors = []  # faults the program never met (a clock step it did not see)
        self.not_made = []  # faults drawn and never made (a turn or a clash waited for to the run's end)
        self.io_rules = {}  # fault -> the shim's rule
        # db -> where a file fault has moved its file, until it is renamed back
        self.moved = {}
        self.closing = False
        self.aim_thread = None
        # The highest priority of the program's log lines that may say a
        # statement failed (None: any line): a program run with its notice
        # and info lines on for a judge is aimed at as one run without.
        self.failure_level = None
        # Its own generator: a delay drawn in a fault's thread must not move
        # the timeline's draws.
        self.delay_rnd = random.Random(rnd.getrandbits(64))
        # The run's worker (run_items' Changer) when its faults may ask it
        # for a change of the program's work at a moment of theirs.
        self.changer = None
        bench.injector = self

    def dbpath(self, db):
        return self.b.path(db + ".db")

    def connect(self, db):
        c = sqlite3.connect(self.dbpath(db), timeout=self.busy_timeout, isolation_level=None)
        return c

    # --- the clock and the I/O rules, through the preloaded libraries
    def set_clock(self, step):
        """The programs' wall clock `step` seconds of their clock from the real
        one (the time stamp file holds real seconds: a sped-up clock moves by
        the file's step times its scale); returns the probe's position and
        the file's value, for seen_step."""
        offset = int(round(step / float(self.b.scale)))
        probe = self.b.path("clock.probe")
        at = os.path.getsize(probe) if os.path.exists(probe) else 0
        with open(self.b.path("clock.offset.new"), "w") as f:
            f.write("%+d\n" % offset)
        os.rename(self.b.path("clock.offset.new"), self.b.path("clock.offset"))
        self.clock_steps.append((now(), step))
        return at, offset, len(self.b.pids) - 1

    def watch_step(self, f, mark, what):
        """In a thread: the program (the run at the step or a later one) must
        show the step in the probe within 30 s (the scheduler, which reads
        its clock as its minute turns: 75 s) of one run's time, a stop's
        time not counted; else the fault is a bench error and the run fails.
        osd, whose passes read no clock, need not: a step it has not read in
        30 s is named in the ledger."""
        steps = len(self.clock_steps)
        within = FS.step_read_within(self.b.name)

        def watch():
            t0 = now()
            run, since = None, t0  # the run watched and since when it runs
            while not self.closing:
                if FS.step_seen(self.b.path("clock.probe"), mark, self.b.pids):
                    self.ledger.add("  clock step %s seen by the program after %.1f s" % (what, now() - t0))
                    return
                if len(self.clock_steps) > steps:
                    # The next step came first, no run having lived long
                    # enough to read this one: that one is watched.
                    self.ledger.add("  clock step %s: the next step came before the program read its clock" % what)
                    return
                # A run that ends before it reads the clock (a database
                # missing at its start) has not missed the step: one run's
                # time counts, a stop's time not.
                proc = self.b.proc
                if proc is None or proc.poll() is not None or proc is not run:
                    run, since = proc, now()
                stopped = sum((e or now()) - max(s, since) for s, e in self.windows(lambda g: False)
                              if e is None or e > since)
                unread = now() - since - stopped
                if FS.step_unread_is_error(self.b.name, unread):
                    self.bench_errors.append("%s: the program did not see the clock step %s" % (f.describe(), what))
                    self.ledger.add("  clock step %s NOT seen by the program in %.0f s (a bench error)" % (what, within))
                    return
                if within is None and unread > 30:
                    self.ledger.add("  clock step %s not read by the program in 30 s (its passes read no clock)" % what)
                    return
                time.sleep(0.2)
        t = threading.Thread(target=watch, daemon=True)
        t.start()
        self.threads.append(t)

    def write_io_rules(self):
        with open(self.b.path("io.rules.new"), "w") as out:
            out.write("".join(r + "\n" for r in self.io_rules.values()))
        os.rename(self.b.path("io.rules.new"), self.b.path("io.rules"))

    # --- the faults
    def _begin(self, f):
        if getattr(f, "before", None):
            f.before()
        if f.kind == "hold":
            f.conn = self.connect(f.db)
            if f.variant == "immediate":
                f.conn.execute("BEGIN IMMEDIATE")
            elif f.variant == "reader":
                f.conn.execute("BEGIN")
                f.conn.execute("SELECT count(*) FROM sqlite_master").fetchall()
            else:
                f.conn.execute("BEGIN EXCLUSIVE")
        elif f.kind == "rename":
            c = self.connect(f.db)
            c.execute("ALTER TABLE %s RENAME TO %s_fb_away" % (f.target, f.target))
            c.close()
        elif f.kind == "refuse":
            c = self.connect(f.db)
            ops = ("INSERT", "UPDATE", "DELETE") if f.variant == "writes" else (f.variant.upper(),)
            for op in ops:
                c.execute("CREATE TRIGGER fb_refuse_%s_%s BEFORE %s ON %s BEGIN "
                          "SELECT RAISE(ABORT, 'database or disk is full'); END" % (f.target, op.lower(), op, f.target))
            c.close()
        elif f.kind == "file":
            p = self.dbpath(f.db)
            os.rename(p, p + ".fb_away")
            self.moved[f.db] = p + ".fb_away"
            if f.variant == "empty":
                open(p, "w").close()
            elif f.variant == "text":
                with open(p, "w") as t:
                    t.write("not a database\n" * 20)
            elif f.variant == "folder":
                os.mkdir(p)
            elif f.variant == "other":
                other = "config" if f.db == "tralun" else "tralun"
                shutil.copyfile(self.dbpath(other), p)
        elif f.kind == "clock":
            f.mark = self.set_clock(CLOCK_STEPS[f.variant])
        elif f.kind == "io":
            op, suffix, error = IO_RULES[f.variant]
            self.io_rules[f] = "%s %s %s" % (op, suffix % ("/" + f.db), error)
            self.write_io_rules()
        elif f.kind == "stop":
            f.proc = self.b.proc
            if f.proc is not None and f.proc.poll() is None:
                f.proc.send_signal(signal.SIGSTOP)
        elif f.kind == "own":
            p = self.b.path(f.target)
            f.made = now()  # (a fault a restart starts into is made before its start)
            f.saved = open(p, "rb").read() if os.path.isfile(p) else None
            if f.variant == "removed":
                f.put = None
                if os.path.lexists(p):
                    os.rename(p, p + ".fb_away")
            elif f.variant == "unwritable":
                if f.saved is not None:
                    os.rename(p, p + ".fb_away")
                os.mkdir(p)
            else:
                f.put = f.saved[:len(f.saved) // 2] if f.variant == "truncated" and f.saved else OWN_TEXT
                with open(p, "wb") as out:
                    out.write(f.put)

    # --- the turns of holds and restarts into a fault on one database
    def waits_on_holds(self, f):
        """Whether making `f` may wait for a hold of its database: a hold, a
        trigger or a renaming on it, or the bench's own writes before it."""
        return bool(f.db) and (f.kind in ("hold", "rename", "refuse") or getattr(f, "before", None) is not None)

    def _take_turn(self, f, role):
        """Waits, holding no other lock, for `f`'s turn on its database: a
        restart into it (role 1) once no hold of the bench is on it nor
        another such restart under way, a hold (role 0) once no such restart
        is under way. False when not within turn_wait or the run ends."""
        def free():
            n = self.on_db.setdefault(f.db, [0, 0])
            return n[1] == 0 and (role == 0 or n[0] == 0)
        end = time.monotonic() + self.turn_wait
        with self.turns:
            while not free():
                if self.closing or time.monotonic() >= end:
                    return False
                self.turns.wait(0.5)
            self.on_db[f.db][role] += 1
            f.turn = role
        return True

    def _give_turn(self, f, then=None):
        """Ends `f`'s turn, or makes it a hold's (then=0: a hold made under a
        restart stays on its database until its end)."""
        with self.turns:
            if getattr(f, "turn", None) is not None:
                self.on_db[f.db][f.turn] -= 1
                f.turn = then
                if then is not None:
                    self.on_db[f.db][then] += 1
                self.turns.notify_all()

    def _begin_restarted(self, f):
        """Makes `f` under a restart, then ends its turn (a hold's goes on to
        its end)."""
        try:
            self._begin(f)
        except Exception:
            self._give_turn(f)
            raise
        self._give_turn(f, 0 if f.kind == "hold" else None)

    def _end(self, f):
        # Not under self.lock: a restart into a fault holds that while the
        # fault is made, which may wait for this one's end (a reader's hold
        # that the trigger's CREATE waits for).
        with self.undo_lock:
            if getattr(f, "undone", False):
                return
            f.undone = True
        try:
            try:
                # What the fault leaves is read before it is undone
                # (`before_end`: a file's rows as it is put back).
                if getattr(f, "before_end", None):
                    f.before_end()
            finally:
                self._undo(f)
        finally:
            self._give_turn(f)

    def _undo(self, f):
        if f.kind == "hold":
            if f.conn is None:
                return
            f.conn.execute("COMMIT")
            f.conn.close()
        elif f.kind == "rename":
            c = self.connect(f.db)
            try:
                c.execute("ALTER TABLE %s_fb_away RENAME TO %s" % (f.target, f.target))
            except sqlite3.Error as e:
                self.ledger.add("  %s: not renamed back (%s)" % (f.describe(), e))
            c.close()
        elif f.kind == "refuse":
            c = self.connect(f.db)
            for op in ("insert", "update", "delete"):
                c.execute("DROP TRIGGER IF EXISTS fb_refuse_%s_%s" % (f.target, op))
            c.close()
        elif f.kind == "file":
            p = self.dbpath(f.db)
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            elif os.path.lexists(p):
                os.unlink(p)
            os.rename(p + ".fb_away", p)
            self.moved.pop(f.db, None)
        elif f.kind == "clock":
            f.end_mark = self.set_clock(0)
        elif f.kind == "io":
            self.io_rules.pop(f, None)
            self.write_io_rules()
        elif f.kind == "stop":
            if f.proc is not None and f.proc.poll() is None:
                f.proc.send_signal(signal.SIGCONT)
        elif f.kind == "own":
            # What stands at the fault's end (the judge's), then put back as
            # it was, unless the program has written it since.
            p = self.b.path(f.target)
            f.found_at = now()
            f.found = file_state(p)
            if f.variant == "removed":
                if os.path.lexists(p):
                    self.ledger.add("  %s: written by the program meanwhile, left as it is" % f.describe())
                    if os.path.lexists(p + ".fb_away"):
                        os.unlink(p + ".fb_away")
                elif os.path.lexists(p + ".fb_away"):
                    os.rename(p + ".fb_away", p)
            elif f.variant == "unwritable":
                shutil.rmtree(p, ignore_errors=True)
                if os.path.exists(p + ".fb_away"):
                    os.rename(p + ".fb_away", p)
            elif os.path.isfile(p) and open(p, "rb").read() == f.put:
                if f.saved is None:
                    os.unlink(p)
                else:
                    with open(p, "wb") as out:
                        out.write(f.saved)
            else:
                self.ledger.add("  %s: written by the program meanwhile, left as it is" % f.describe())

    def undo_all(self):
        """Whatever ends the run ends its faults first: each fault begun and
        not ended (those for good too) undone, a stopped program continued."""
        self.closing = True
        for f in list(self.faults):
            if f.start is not None and not getattr(f, "undone", False):
                try:
                    self._end(f)
                    self.ledger.add("fault undone at the run's end: %s" % f.describe())
                except Exception as e:  # the others are undone all the same
                    self.ledger.add("fault not undone at the run's end: %s (%s)" % (f.describe(), e))

    def run_fault(self, f, kills=(), after_kill=None):
        """Starts `f` now in a thread: kills at the given offsets (s) into it,
        and one `after_kill` s after its end when given."""
        t = threading.Thread(target=self._fault_thread, args=(f, kills, after_kill), daemon=True)
        with self.lock:
            self.faults.append(f)
        t.start()
        self.threads.append(t)
        if getattr(f, "aim", False) or getattr(f, "end_at", None) is not None:
            self.aim_at_failures()
        return f

    def _fault_thread(self, f, kills, after_kill):
        # A fault that changes the program's work at moments of its own (an
        # own file made unwritable: the file's content changes while it
        # cannot be written) holds the worker's other changes from before
        # its start to its kill after its end.
        changer = self.changer if getattr(f, "change_during", False) else None
        if changer is not None:
            changer.hold()
        try:
            self._fault_body(f, kills, after_kill, changer)
        finally:
            if changer is not None:
                changer.release()

    def _fault_body(self, f, kills, after_kill, changer):
        try:
            if changer is not None:
                # Brought first to the state from which its change during the
                # fault goes the drawn way (a module shown or no longer shown,
                # an alarm raised or ended).
                changer.bring_to(f.direction, "before %s" % f.describe())
            if getattr(f, "at_start", False) and f.kind != "stop":
                # The program started again into the fault: it meets it before
                # its first cycle ends. Made while the program is down, under
                # self.lock: never while a hold of the bench is on its
                # database (that hold's own kill would wait for the lock).
                if self.waits_on_holds(f) and not self._turn(f, 1):
                    return
                try:
                    f.killing_into = True
                    self.kill("to start into %s" % f.describe(), before_restart=lambda: self._begin_restarted(f))
                finally:
                    f.killing_into = False
                    if getattr(f, "turn", None) == 1:
                        self._give_turn(f)  # no restart made (the run ends)
            else:
                if getattr(f, "at_start", False):
                    self.kill("to start into %s" % f.describe())
                if f.kind == "hold" and not self._turn(f, 0):
                    return
                self._begin(f)
            f.start = now()
            self.ledger.add("fault start %s" % f.describe())
            if getattr(f, "during", None):
                f.during()
            if changer is not None:
                changer.change("during %s" % f.describe())
            if f.kind == "clock":
                self.watch_step(f, f.mark, "%+d s" % CLOCK_STEPS[f.variant])
            for k, how in sorted(zip(kills, getattr(f, "kill_hows", ["kill"] * len(kills)))):
                wait = f.start + k - now()
                if wait > 0:
                    time.sleep(wait)
                if self.closing:
                    return
                self.kill("during %s" % f.describe(), how=how)
            if f.forgood:
                return
            wait = f.start + f.length - now()
            if getattr(f, "end_at", None) is not None:
                # Ended right after the program's own line, its length a
                # bound.
                f.end_now.wait(max(0.0, wait))
            elif wait > 0:
                time.sleep(wait)
            if self.closing:
                return
            self._end(f)
            f.end = now()
            if getattr(f, "settle", 0.0):
                # No kill in its settling window.
                self.quiet_until = max(self.quiet_until, f.end + f.settle)
            self.ledger.add("fault end   %s%s" % (f.describe(), ", aimed, right after: %s" % f.end_line
                                                  if getattr(f, "end_line", None) else ""))
            if f.kind == "clock":
                self.watch_step(f, f.end_mark, "back to the real clock")
            if after_kill is not None:
                time.sleep(after_kill)
                if changer is not None and getattr(f, "change_down", False):
                    # Its next change made while the program is down: the
                    # run started next takes it up from what its file holds.
                    self.kill("after %s, the next change made while it is down" % f.describe(),
                              before_restart=lambda: changer.change("while the program is down", 10.0),
                              pause=(0.5, 2.0), started="started again")
                else:
                    self.kill("after %s" % f.describe())
                if changer is not None:
                    # The run started next has its first passes with what
                    # the file held before the work changes again.
                    time.sleep(getattr(f, "hold_after", 0.0))
        except Exception as e:  # a fault that could not be made is named, never hidden
            self.errors.append("%s: %s" % (f.describe(), e))
            self.ledger.add("fault error %s: %s" % (f.describe(), e))
            if f.start is None:
                try:  # what it made before it failed is put back
                    self._end(f)
                except Exception:
                    pass
            if f.end is None and not (f.forgood and f.start is not None):
                f.end = now()

    def _turn(self, f, role):
        """_take_turn, with a ledger line when the fault waited for it or
        was not made."""
        t0 = now()
        if self._take_turn(f, role):
            if now() - t0 > 0.5:
                self.ledger.add("  %s: made after %.1f s, once %s" % (
                    f.describe(), now() - t0, "the bench's holds of %s.db ended" % f.db if role
                    else "a restart into a fault on %s.db was made" % f.db))
            return True
        self.ledger.add("fault not made: %s (%s)" % (f.describe(), "the run ends" if self.closing else
                                                     "a hold of %s.db still on after %.0f s" % (f.db, now() - t0)))
        self.not_made.append(f.describe())
        f.end = now()
        return False

    def kill(self, why="", how="kill", before_restart=None, pause=(0.0, 8.0), started="started into it"):
        """The program killed and started again: `how` kill (SIGKILL), term
        (SIGTERM, SIGKILL after 10 s) or late (SIGKILL and the restart delayed
        past the next minute's turn of its clock); before_restart() made
        while it is down, then a pause drawn from `pause`."""
        with self.lock:
            b = self.b
            if b.proc is None or self.closing:
                return
            if b.proc.poll() is not None:
                self.ended.append(b.proc.returncode)
                self.ledger.add("program ended by itself (rc %s); started again" % b.proc.returncode)
            elif how == "term":
                b.proc.send_signal(signal.SIGCONT)  # a stopped program ends on SIGTERM only once continued
                b.proc.send_signal(signal.SIGTERM)
                try:
                    b.proc.wait(10)
                except subprocess.TimeoutExpired:
                    self.ledger.add("  SIGTERM: not ended in 10 s, SIGKILL")
                    b.proc.send_signal(signal.SIGKILL)
                    b.proc.wait()
            else:
                b.proc.send_signal(signal.SIGKILL)
                b.proc.wait()
            t = now()
            self.kills.append(t)
            self.kill_hows.append(how)
            b.kill_times.append(t)
            self.ledger.add("%s %s" % ({"kill": "kill", "term": "SIGTERM", "late": "kill (restart delayed past "
                                        "the next minute's turn)"}[how], why))
            if self.on_kill:
                self.on_kill(t)
            if how == "late":
                minute = 60.0 / b.scale
                time.sleep((int(t / minute) + 1) * minute - t + self.delay_rnd.uniform(0.5, 3.0))
                self.downtimes.append((t, now()))
                self.ledger.add("  restarted %.1f s after the kill" % (now() - t))
            try:
                if before_restart is not None:
                    # The program down a moment (work may come meanwhile),
                    # then started into the fault.
                    before_restart()
                    pause = self.delay_rnd.uniform(*pause)
                    time.sleep(pause)
                    self.downtimes.append((t, now()))
                    self.ledger.add("  %s %.1f s after the kill" % (started, pause))
            finally:
                b.start(b.argv)  # a fault that could not be made leaves no program down

    on_kill = None

    def aim_at_failures(self):
        """A thread that reads the program's log and error stream as they
        grow and, while a fault that asks for it runs, kills the program
        right after its first line of a failed statement, a wait or a step
        put off (once per such fault); and ends a fault that asks for it
        right after its line (`end_at`)."""
        if self.aim_thread is not None:
            return

        def follow():
            files = [self.b.path("%s.syslog" % self.b.name), self.b.path("%s.out" % self.b.name)]
            pos = dict((p, os.path.getsize(p) if os.path.exists(p) else 0) for p in files)
            while not self.closing:
                for p in files:
                    try:
                        with open(p, "rb") as fh:
                            fh.seek(pos[p])
                            data = fh.read()
                    except OSError:
                        continue
                    cut = data.rfind(b"\n") + 1
                    pos[p] += cut
                    for line in data[:cut].decode("utf-8", "replace").splitlines():
                        for f in self.faults:
                            if getattr(f, "end_at", None) is not None and f.start is not None and \
                                    f.end is None and not f.end_now.is_set() and f.end_at.search(line):
                                f.end_line = line.strip()[:90]
                                f.end_now.set()
                        # A fault with a line of its own (`aim_line`) is
                        # aimed at that line, the others at a failure line.
                        failure = self.failure_line(line)
                        aimed = [f for f in self.faults if getattr(f, "aim", False) and f.start is not None
                                 and f.end is None and not getattr(f, "aimed", False) and
                                 (f.aim_line.search(line) if getattr(f, "aim_line", None) else failure)]
                        if aimed:
                            aimed[0].aimed = True
                            self.kill("aimed, during %s, right after: %s" % (aimed[0].describe(), line.strip()[:90]))
                time.sleep(0.05)

        self.aim_thread = threading.Thread(target=follow, daemon=True)
        self.aim_thread.start()

    def failure_line(self, line):
        if not FAILURE_LINE.search(line):
            return False
        m = LOG_PRIORITY.match(line)
        return self.failure_level is None or m is None or int(m.group(1)) <= self.failure_level

    def restart_if_ended(self):
        """A program that ended by itself (a database missing at its start)
        is started again after a second, as the unit's init does."""
        with self.lock:
            b = self.b
            if b.proc is None or b.proc.poll() is None or self.closing:
                return
            if not hasattr(self, "_ended_at"):
                self._ended_at = now()
                return
            if now() - self._ended_at < 1.0:
                return
            # Down from its end to this start: its work is held back meanwhile.
            self.downtimes.append((self._ended_at, now()))
            self.self_ends.append(self.downtimes[-1])
            del self._ended_at
            self.ended.append(b.proc.returncode)
            self.ledger.add("program ended by itself (rc %s); started again" % b.proc.returncode)
            b.start(b.argv)

    def quiet(self):
        """Whether kills are held back now (a fault window kept free of them)."""
        return now() < self.quiet_until or any(
            getattr(f, "quiet", False) and f.start is not None and
            (f.end is None or now() < f.end + 2) for f in self.faults)

    def windows(self, pred=lambda f: True):
        """(start, end) of the faults that `pred` takes; end None for good, now
        for one still running. A stop of the program and a delayed restart
        hold back all of its work: they are in whatever `pred` says; a step
        of the clock holds back nothing and is never in."""
        out = [(f.start, f.end if f.end is not None else (None if f.forgood else now()))
               for f in self.faults if f.start is not None and f.kind != "clock" and (f.kind == "stop" or pred(f))]
        return out + list(self.downtimes)

    def wait_all(self, seconds):
        end = time.monotonic() + seconds
        for t in self.threads:
            t.join(max(0.0, end - time.monotonic()))


# Set by main: the preloaded libraries of a plain build (the shim, then
# libfaketime), None for a sanitizer build.
PRELOAD = None

# The new kinds' default lengths (real seconds); a run's plan may name its own.
NEW_LENGTHS = {"clock": (5, 40), "io": (1, 20), "stop": (10, 120), "own": (3, 30)}


class Plan:
    """A program's fault weights: [(weight, kind, db, target, variant)], the
    lengths by kind (real seconds), the kill choices. Each database of the
    weights also gets the holds that let reads pass (BEGIN IMMEDIATE, a
    reader's open transaction) and, with the preload, I/O errors; the
    program gets steps of its clock (unless `clock` is false) and stops.

    A seed gives one sequence of faults and one of background kills,
    whatever the run's timing: each comes from its own generator, seeded
    from the run's when the plan is made, and each fault drawn takes the
    same share of the faults' generator (one seed of its own, from which
    all it is and all it does are drawn: `f.rnd`)."""

    def __init__(self, rnd, weights, lengths, forgood=0.15, at_start=0.12, overlap=0.25, clock=True,
                 own_variants=OWN_VARIANTS, own_write_fails=0, own_pass=1.0, own_change_down=0.0, start_on=None):
        self.rnd = random.Random(rnd.getrandbits(64))
        self.kill_rnd = random.Random(rnd.getrandbits(64))
        # A program that writes its own files as its work changes gets, for
        # each of them, `own_write_fails` faults that make its writes fail
        # (a folder at the name) among its first draws, beside those the
        # weights give: the work changed during each (the direction drawn,
        # in turn one of each), and a kill after its end once the program
        # had a pass (`own_pass` s) to write the file again, its next change
        # made while it is down in `own_change_down` of them.
        self.draws = 0
        self.forced = {}
        # (db, share, settle): the faults on that database begin with a
        # restart into them in that share of draws (instead of `at_start`),
        # and such a one keeps kills out while it runs and `settle` s after
        # its end: the run started into it lives on past it.
        self.start_on = start_on
        self.own_pass = own_pass
        self.own_change_down = own_change_down
        if own_write_fails:
            frnd = random.Random(rnd.getrandbits(64))
            targets = sorted(set(t for _, kind, _, t, _ in weights if kind == "own"))
            first = frnd.randint(0, 1)
            slots = [(t, (first + i) % 2) for i in range(own_write_fails) for t in targets]
            for k, slot in enumerate(slots):
                self.forced[2 * k + frnd.randint(0, 1)] = slot
        total = sum(w for w, *_ in weights)
        dbs = sorted(set(db for _, _, db, _, _ in weights if db))
        extra = []
        for db in dbs:
            extra += [(total * 0.05, "hold", db, "", "immediate"), (total * 0.05, "hold", db, "", "reader")]
        if PRELOAD:
            extra += [(total * 0.12, "clock", "", "", None)] if clock else []
            extra += [(total * 0.06, "stop", "", "", "")]
            extra += [(total * 0.04, "io", db, "", None) for db in dbs]
        self.weights = list(weights) + extra
        self.lengths = dict(NEW_LENGTHS, **lengths)
        self.forgood = forgood
        self.at_start = at_start
        self.overlap = overlap
        self.own_variants = own_variants

    def draw(self, last=False, only=None):
        """The next fault of the sequence; `only`: (kind, db, target), the
        weights drawn from restricted to that fault's. Whether it is the
        run's last decides only whether it is for good: every draw is made
        either way."""
        weights = [x for x in self.weights if only is None or tuple(x[1:4]) == tuple(only)] or self.weights
        r = random.Random(self.rnd.getrandbits(64))
        index, self.draws = self.draws, self.draws + 1
        if only is None and index in self.forced:
            return self.write_failing(r, *self.forced[index])
        total = sum(w for w, *_ in weights)
        x = r.uniform(0, total)
        for w, kind, db, target, variant in weights:
            x -= w
            if x <= 0:
                break
        if variant is None:
            variant = r.choice(sorted({"clock": CLOCK_STEPS, "io": IO_RULES, "own": self.own_variants}[kind]))
        lo, hi = self.lengths[kind]
        length = r.uniform(lo, hi)
        forgood = r.random() < self.forgood and last and kind in ("rename", "refuse")
        f = Fault(kind, db, target, length, forgood=forgood, variant=variant)
        # Kills: during (anywhere in it), after its end, both, or none (a
        # window kept free of kills); some aimed at the program's own failure
        # lines; a kill may be a SIGTERM or a restart delayed past a minute.
        k = r.choice(("during", "after", "both", "none", "during"))
        # A step of the clock matters to a run that lives through it: a clock
        # fault killed only after its end is kept free of other kills too.
        f.quiet = k == "none" or kind == "clock" and k == "after"
        f.kills = [r.uniform(0, length)] if k in ("during", "both") else []
        f.kill_hows = [r.choice(("kill", "kill", "kill", "term", "late")) for _ in f.kills]
        after_kill = r.uniform(0, 1.0)
        f.after_kill = after_kill if k in ("after", "both") and not forgood else None
        f.aim = kind in ("hold", "rename", "refuse", "io", "own") and r.random() < 0.3
        on = self.start_on is not None and db == self.start_on[0] and kind != "stop"
        f.at_start = r.random() < (self.start_on[1] if on else self.at_start) and not forgood
        if on and f.at_start:
            # No kill in it nor for `settle` s after it: the run started
            # into it is the one judged on its first passes.
            f.settle, f.after_kill, f.kills, f.kill_hows, f.aim, f.quiet = self.start_on[2], None, [], [], False, True
        f.rnd = r
        return f

    def write_failing(self, r, target, direction):
        """A fault that makes the program's writes of its own file `target`
        fail (a folder at its name) for 8 to 20 s, the work changed during
        it (the next change of parity `direction`: 0 adds to what the file
        lists, 1 takes from it), maybe a kill in it, and a kill after its
        end once the program had a pass to write the file again, none of
        the background kills between."""
        f = Fault("own", "", target, r.uniform(8.0, 20.0), variant="unwritable")
        f.kills = [r.uniform(0.3, 0.7) * f.length] if r.random() < 0.3 else []
        f.kill_hows = ["kill"] * len(f.kills)
        f.after_kill = r.uniform(self.own_pass + 1.0, self.own_pass + 3.0)
        # The run started at that kill has two passes with what the file
        # held (hold_after, the work's changes held), no kill nor other
        # fault meanwhile (settle: from the fault's end, the restart's
        # pause of at most 2 s after a change made while it is down).
        f.hold_after = 2 * self.own_pass + 2.0
        f.settle = f.after_kill + 2.0 + f.hold_after
        f.quiet = f.aim = f.at_start = False
        f.change_during, f.direction = True, direction
        f.change_down = r.random() < self.own_change_down
        f.rnd = r
        return f


def clashes(f, running):
    """The faults of `running` that `f` may not run beside: one of the same
    kind on the same table (or hold of the same database), a renaming of
    the table a refusal's triggers go on (no trigger can be made on a table
    renamed away; one made first follows it away and back), a second clock
    step or stop, anything on a database whose file is away, two file
    faults; and a fault that changes the program's work during it (an own
    file's writes made to fail) waits for every other, so that only it
    holds the program back."""
    if getattr(f, "change_during", False):
        return list(running)
    return [g for g in running if g.kind == f.kind and g.db == f.db and g.target == f.target or
            f.kind == "refuse" and g.kind == "rename" and g.db == f.db and g.target == f.target or
            f.kind in ("clock", "stop") and g.kind in ("clock", "stop") or
            "file" in (f.kind, g.kind) and f.db and g.db == f.db or
            f.kind == "file" and g.kind == "file"]


def timeline(inj, plan, run_seconds, gap, background_kills, work_alive):
    """Faults one after another with gaps drawn from the seed, some overlapping
    the one before, and background kills outside quiet windows, for
    `run_seconds`; the last fault may be for good. Runs in the calling
    thread until the run's time is up.

    The faults come from the plan's sequence, the kills from its own
    generator, neither drawn anew for what runs at the moment: a fault
    that may not run beside one still running waits for its end (a ledger
    line), so that only the times follow the run."""
    krnd = plan.kill_rnd
    end = now() + run_seconds
    next_kill = now() + krnd.uniform(2, run_seconds / max(background_kills, 1))
    next_fault = now() + plan.rnd.uniform(1, gap)
    current = waiting = None
    while now() < end and work_alive():
        t = now()
        if current is not None and next_fault is None and current.end is not None:
            # (A fault that asks for a settling window after it: none before
            # its end.)
            next_fault = current.end + max(current.gap, getattr(current, "settle", 0.0))
        if waiting is None and next_fault is not None and t >= next_fault:
            last = end - t < 2 * gap
            waiting = plan.draw(last=last)
            waiting.last = last
            # Its place in the sequence after it, drawn with it.
            waiting.gap = waiting.rnd.uniform(gap / 3, gap)
            overlap = waiting.rnd.random() < plan.overlap
            overlap_at = waiting.rnd.uniform(0.5, max(1.0, 0.7 * waiting.length))
            waiting.overlap_at = overlap_at if overlap and not waiting.forgood and not last and \
                not getattr(waiting, "settle", 0.0) else None
            next_fault = None
        if waiting is not None:
            # (One that is still to begin, a restart into it under way, counts.)
            running = clashes(waiting, [g for g in inj.faults if g.end is None and not g.forgood])
            if running and not getattr(waiting, "waits", False):
                waiting.waits = True
                inj.ledger.add("fault %s waits for the end of %s" % (
                    waiting.describe(), ", ".join(g.describe() for g in running)))
            if not running:
                f, waiting = waiting, None
                current = inj.run_fault(f, kills=f.kills, after_kill=f.after_kill)
                if f.overlap_at is not None:
                    # The next fault begins while this one runs.
                    next_fault = t + f.overlap_at
        inj.restart_if_ended()
        if t >= next_kill:
            how = krnd.choice(("kill", "kill", "kill", "kill", "term", "late"))
            if not inj.quiet():
                active = [f.describe() for f in inj.faults if f.start is not None and f.end is None]
                inj.kill("during " + ", ".join(active) if active else "between faults", how=how)
            next_kill = t + krnd.uniform(0.5, 2 * run_seconds / max(background_kills, 1))
        time.sleep(0.05)
    if waiting is not None:
        inj.ledger.add("fault not made: %s (the run ends)" % waiting.describe())
        inj.not_made.append(waiting.describe())
    finish_faults(inj, 400)


def keep_started(inj, alive):
    """In a thread while alive(): a program that ended by itself (a database
    that could not be opened at its start) is started again after a second,
    as the unit's init does; the timeline does so for the runs it drives,
    this for those that wait on their work instead."""
    def loop():
        while alive():
            inj.restart_if_ended()
            time.sleep(0.05)
    t = threading.Thread(target=loop, daemon=True)
    t.start()
    return t


def finish_faults(inj, seconds):
    """The run's time is up: the faults still running end by themselves.
    Meanwhile, as during the run, a program that ends by itself (a database
    missing at its start) is started again; once they have ended it is
    running, so that the work held back by the last fault is done before
    the bench judges it."""
    end = time.monotonic() + seconds
    while any(t.is_alive() for t in inj.threads) and time.monotonic() < end:
        inj.restart_if_ended()
        time.sleep(0.05)
    inj.wait_all(max(0.0, end - time.monotonic()))
    settle = time.monotonic() + 5
    while inj.b.proc is not None and inj.b.proc.poll() is not None and time.monotonic() < settle:
        inj.restart_if_ended()
        time.sleep(0.05)


class SharedDb(kr.Db):
    """The kill bench's connection, one per thread of the bench (a statement
    that waits for a lock in one thread holds back no other). Its statements
    go to the database's own file (the one standing at the path when it is
    made) while that stands at the path, and fail while another thing or
    nothing stands there, as the programs' do: what a file fault puts
    there holds none of the bench's tables. That is never opened: a journal
    beside it, left by a write of the moved file cut short, would be taken
    for its own (deleted beside an empty file, played into another), and
    the file put back would keep half the write. A connection stays on the
    file it opened wherever it is moved: a statement runs on it only while
    it stands at the path."""

    def __init__(self, path):
        self.path = path
        self.local = threading.local()
        self.own = self._here()

    def _here(self):
        try:
            st = os.stat(self.path)
            return st.st_dev, st.st_ino
        except OSError:
            return None

    def _away(self):
        if self._here() != self.own:
            raise sqlite3.OperationalError("%s: not the database's own file (a file fault's)" % self.path)

    @property
    def c(self):
        self._away()
        c = getattr(self.local, "c", None)
        if c is None:
            c = sqlite3.connect("file:%s?mode=rw" % self.path, uri=True, timeout=10, isolation_level=None)
            try:
                # Opened before its first statement reads anything: one
                # replaced while it was opened is closed unread.
                self._away()
            except sqlite3.Error:
                c.close()
                raise
            self.local.c = c
        return c


class QuickDb:
    """A connection that never waits for a lock: the bench's reads at a
    kill, which must not hold back the restart. Its statements fail (try_q
    gives None) where the database is held, away or not a database."""

    def __init__(self, path, mode="rw"):
        try:
            # Never made where nothing stands (a file fault's empty place).
            self.c = sqlite3.connect("file:%s?mode=%s" % (path, mode), uri=True, timeout=0, isolation_level=None)
        except sqlite3.Error:
            self.c = sqlite3.connect(":memory:", isolation_level=None)

    def close(self):
        self.c.close()


def read_own(inj, db, sql, *args, seconds=0.0):
    """A read, never waiting for a lock, of what a database's own file
    holds: the file at its path, or, while a file fault has put another
    thing there, the file it moved away. That one is what the fault's end
    puts back: a read at the path fails meanwhile, and the last read before
    the fault may be older than the program's last write to the file (one
    between that read and the fault, or one under way as it was moved, which
    SQLite lets finish). None when the read fails, and while a journal
    stands at the path during such a fault (a write of the moved file cut
    short: what it holds is not all in it). Tried again for `seconds`."""
    end = time.monotonic() + seconds
    while True:
        away = inj.moved.get(db)
        r = None
        if away is None or not os.path.lexists(inj.dbpath(db) + "-journal"):
            # The moved file read only, never written.
            quick = QuickDb(away or inj.dbpath(db), "ro" if away else "rw")
            try:
                r = try_q(quick, sql, *args)
            finally:
                quick.close()
        if r is not None or time.monotonic() >= end:
            return r
        time.sleep(0.2)


def new_bench(name, build, scale):
    b = kr.Bench(name, build, scale)
    for db in ("config", "tralun", "status"):
        getattr(b, db).c.close()
        setattr(b, db, SharedDb(b.path(db + ".db")))
    b.ledger = Ledger(b.path("ledger.txt"), now())
    if PRELOAD:
        # The programs' clock movable and their I/O failing on demand (the
        # files in the run's root); the monotonic clock and the files' times
        # left alone.
        with open(b.path("clock.offset"), "w") as f:
            f.write("+0\n")
        open(b.path("io.rules"), "w").close()
        plain_env = b.env

        def env():
            e = plain_env()
            for k in [k for k in e if k.startswith("FAKETIME")]:
                del e[k]
            e.update(LD_PRELOAD=" ".join(PRELOAD + ([e["LD_PRELOAD"]] if e.get("LD_PRELOAD") else [])),
                     FAKETIME_TIMESTAMP_FILE=b.path("clock.offset"), FAKETIME_DONT_FAKE_MONOTONIC="1",
                     FAKETIME_CACHE_DURATION="1", NO_FAKE_STAT="1", FAULTSHIM_CLOCK_LOG=b.path("clock.probe"),
                     FAULTSHIM_IO=b.path("io.rules"), FAULTSHIM_IO_LOG=b.path("io.met"))
            return e
        b.env = env
    # When each run was seen gone (polled): an exit is judged by when it came.
    b.ends = {}
    watching = [True]

    def watch_ends():
        while watching[0]:
            for p, _ in list(b.procs):
                if p.pid not in b.ends and p.poll() is not None:
                    b.ends[p.pid] = now()
            time.sleep(0.05)
    threading.Thread(target=watch_ends, daemon=True).start()
    # Whatever ends the run ends its faults before the programs stop.
    plain_stop = b.stop

    def stop():
        watching[0] = False
        inj = getattr(b, "injector", None)
        if inj is not None:
            inj.undo_all()
        plain_stop()
    b.stop = stop
    return b


def finish(b, inj, v, bound_text, reopen=False):
    """The verdict with the run's ledger, and the runs of the program
    judged: a crash fails the run. The programs exit by themselves only
    when a database cannot be opened at their start (a database file
    replaced, or its I/O failing: a run started while one was, gone within
    J.OPEN_SECONDS of its start), the scheduler also at the reopen of each
    minute (`reopen`: status 0, the fault in force then), or on the
    bench's SIGTERM."""
    opening = [(f.start, f.end if f.end is not None else (None if f.forgood else now()))
               for f in inj.faults if f.start is not None and f.kind in ("file", "io")]
    runs = [dict(r, end=b.ends.get(r["pid"])) for r in b.runs()]
    runs = J.judge_runs(runs, J.started_within(opening, reopen=reopen))
    v["crashed"] = v.get("crashed", 0) + runs["crashed"]
    v["notes"] = v["notes"] + runs["notes"]
    v["kills"] = len(inj.kills)
    v["faults"] = [f.describe() for f in inj.faults if f.start is not None]
    v["ledger"] = list(b.ledger.lines)
    v["bound"] = bound_text
    v["drawn"] = FS.drawn(inj.faults, inj.kill_hows)
    v["bench_errors"] = list(v.get("bench_errors", [])) + list(inj.bench_errors)
    if inj.not_made:
        v["notes"] = v["notes"] + ["%d faults drawn and never made: %s" % (len(inj.not_made), "; ".join(inj.not_made))]
    if inj.errors:
        v["notes"] = v["notes"] + ["bench: " + e for e in inj.errors[:3]]
    signalled = [-rc for rc in inj.ended if rc is not None and rc < 0]
    if signalled:
        v["notes"].append("the program ended by a signal of its own %d times (signals %s)" % (
            len(signalled), ", ".join(str(n) for n in sorted(set(signalled)))))
    if os.path.exists(b.path("io.met")):
        v["notes"].append("I/O errors met by the program: %s" % FS.io_met(open(b.path("io.met")).read()))
    return v


# --- sigwatch ---------------------------------------------------------------

def run_sigwatch(build, rnd):
    sw = kr.program(build, "sigwatch/sigwatch")
    rack = kr.program(build, "tests/support/rack/simrack")
    b = new_bench("sigwatch", build, 10)
    inj = Injector(b, b.ledger, rnd)
    try:
        kop, level = kr.start_sigwatch(b, sw, rack)
        orders = []
        lock = threading.Lock()
        seen_rows = set()
        count_name = "atenuation_pasos_%d" % kop
        last_count = [None]  # (order row, change count) the count row read last
        syslog = [b.path("sigwatch.syslog"), 0]

        def see(db, status, at=None):
            """The changes queued so far, each row id once, counted to the
            order in progress (its tail included); then the count row and
            the log's new lines (timed `at`, else now: a kill's read takes
            the killed run's lines as no later than the kill). `status`
            never waits for a lock (a held status database keeps the count
            last read). Returns the queue's rows, None when its read failed."""
            rows = try_q(db, "SELECT idVariableModuloModif, idTipoVariableModulo, valor FROM variableModuloModif "
                             "ORDER BY 1")
            with lock:
                for rid, tipo, _ in rows or []:
                    if tipo == "KOP_12" and rid not in seen_rows and orders:
                        seen_rows.add(rid)
                        orders[-1]["changes"].append(now())
            # Read after the queue: a count row read holds at least the
            # changes seen (a count is written before its change).
            c = try_q(status, "SELECT valor FROM paramStatus WHERE nombre = ? ORDER BY idParamStatus DESC LIMIT 1",
                      count_name)
            try:
                with open(syslog[0], "rb") as log:
                    log.seek(syslog[1])
                    new = log.read()
                new = new[:new.rfind(b"\n") + 1]
            except OSError:
                new = b""
            with lock:
                if c is not None:
                    # "id count difference target": the order it names is
                    # told by its row id and its target together.
                    f = (str(c[0][0]) if c else "").split()
                    last_count[0] = (int(f[0]), int(f[1]), " ".join(f[3:])) if len(f) >= 4 and f[0].isdigit() \
                        and f[1].isdigit() else None
                syslog[1] += len(new)
                stamp = now() if at is None else at
                for line in new.decode(errors="replace").splitlines():
                    if orders and "steps go on without it" in line:
                        orders[-1]["without"].append(stamp)
                    elif orders and "taken as 0" in line:
                        orders[-1]["zeroed"].append(stamp)
            return rows

        own = threading.local()

        def quick_status():
            # One connection per thread of the bench, as SharedDb.
            if getattr(own, "db", None) is None:
                own.db = QuickDb(b.path("status.db"))
            return own.db

        def apply_queue():
            rows = see(b.tralun, quick_status())
            for rid, tipo, valor in rows or []:
                if try_q(b.tralun, "UPDATE variableModulo SET valor = ? WHERE dirTralun = ? AND "
                                   "idTipoVariableModulo = ?", valor, kop, tipo) is None:
                    return
                if try_q(b.tralun, "DELETE FROM variableModuloModif WHERE idVariableModuloModif = ?", rid) is None:
                    return
                with lock:
                    seen_rows.discard(rid)  # its id may be given to the next change
            return rows

        def on_kill(t):
            # The run is gone: what it queued and counted stands. Read without
            # waiting (a held database keeps the count last read).
            quick = [QuickDb(b.path("tralun.db")), QuickDb(b.path("status.db"))]
            try:
                see(*quick, at=t)
            finally:
                for q in quick:
                    q.close()
            with lock:
                if orders and orders[-1]["ended"] is None:
                    o = orders[-1]
                    c = last_count[0]
                    k = dict(t=t, changes=len(o["changes"]), count=c[1] if c is not None else 0,
                             named=(c[0], c[2]) if c is not None else None)
                    o["kills"].append(k)
                    b.ledger.add("  order %d at the kill: %d changes queued, the count row says %d%s"
                                 % (len(orders), len(o["changes"]), J.counted(o, k),
                                    "" if c is None or k["named"] == (o["row"], o["target"])
                                    else " (it names row %d, target %s: another order)" % (c[0], c[2])))

        inj.on_kill = on_kill
        alive, settling = [True], [False]

        def work():
            # One output-power order at a time, each from attenuation 10 to a
            # target 1 dB below the level that no step reaches: it ends at its
            # eleventh change. The next is queued once it has ended and the
            # changes it queued have been applied.
            while alive[0] and not settling[0]:
                apply_queue()
                must_q(b.tralun, "UPDATE variableModulo SET valor = '10' WHERE dirTralun = ? AND "
                                 "idTipoVariableModulo = 'KOP_12'", kop)
                target = str(level - 100 - len(orders))
                rid = must_q(b.tralun, "INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (?, ?) "
                                       "RETURNING idOrdenCambiarPotSalida", kop, target)[0][0]
                with lock:
                    orders.append(dict(queued=now(), ended=None, changes=[], row=rid, target=target, kills=[],
                                       without=[], zeroed=[]))
                b.ledger.add("order %d queued (row %d)" % (len(orders), rid))
                while alive[0]:
                    apply_queue()
                    n = try_q(b.tralun, "SELECT count(*) FROM ordenCambiarPotSalida WHERE "
                                        "idOrdenCambiarPotSalida = ?", rid)
                    if n is not None and n[0][0] == 0:
                        orders[-1]["ended"] = now()
                        break
                    time.sleep(0.05)
                # Its tail: the changes it queued up to its end, applied until
                # the queue is empty.
                while alive[0] and apply_queue() != []:
                    time.sleep(0.05)
                b.ledger.add("order %d ended: %d changes" % (len(orders), len(orders[-1]["changes"])))

        worker = threading.Thread(target=work, daemon=True)
        worker.start()
        plan = Plan(rnd, [(5, "hold", "status", "", ""), (1, "hold", "tralun", "", ""),
                          (1, "rename", "status", "paramStatus", ""), (1, "refuse", "status", "paramStatus", "writes"),
                          (1, "rename", "tralun", "ordenCambiarPotSalida", ""),
                          (0.5, "refuse", "tralun", "variableModuloModif", "insert"),
                          (0.5, "refuse", "tralun", "ordenCambiarPotSalida", "delete")],
                    {"hold": (1, 25), "rename": (1, 12), "refuse": (1, 15)})
        timeline(inj, plan, 150, 8, 8, lambda: True)
        # Settling: no fault, no kill, no new order; the order in progress
        # ends within the bound and its tail is applied.
        bound = 30.0
        settling[0] = True
        worker.join(bound + 10)
        alive[0] = False
        worker.join(10)
        path = [("tralun", "ordenCambiarPotSalida"), ("tralun", "variableModuloModif"), ("tralun", "variableModulo"),
                ("status", "paramStatus"), ("status", "siglevel"), ("config", "configuracion")]
        with lock:
            judged = [dict(o) for o in orders]
        for o in judged:
            o["excused"] = inj.windows(J.on_path(path))
        v = J.judge_sigwatch(judged, bound)
        return finish(b, inj, v, "an order ends with eleven changes %.0f s (%.0f s of its clock) after its start or "
                                 "the end of the faults on its path that held it" % (bound, bound * b.scale))
    finally:
        b.stop()


# --- vigil ------------------------------------------------------------------

def run_vigil(build, rnd):
    vg = kr.program(build, "vigil/vigil")
    # The real clock, as the kill bench: a sped-up clock starts again from
    # the real time at each restart, and the rows' and orders' times would go back.
    b = new_bench("vigil", build, 1)
    inj = Injector(b, b.ledger, rnd)
    try:
        # Info lines: whether the service was flapping when it raised an alarm
        # (then vigil orders no ERROR nor RECOVER for it).
        kr.start_vigil(b, vg, ["--vvvv"])
        # A KRO-310 unit (its own checkers run: the CAM one among them) with
        # three services failing at once in each outage: the module count,
        # a module's signal lock and its CAM. The unit model is read at
        # start: vigil started again on it.
        b.proc.send_signal(signal.SIGKILL)
        b.proc.wait()
        must_q(b.config, "DELETE FROM configuracion WHERE nombre IN ('siglevelctl_modelolector', "
                         "'vigil_enablesyncadquired', 'vigil_enablecam')")
        must_q(b.config, "INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-310'), "
                         "('vigil_enablesyncadquired', '1'), ('vigil_enablecam', '1')")
        # No renotification: an open alarm gives its ERROR once, so that any
        # other order of the watched service is a false alert.
        must_q(b.config, "UPDATE configuracion SET valor = '0' WHERE nombre = 'vigil_timerenotificacion'")
        must_q(b.tralun, "INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES "
                         "('SYNC', 8, '1', 'sync'), ('ZOX9_71', 8, '0', 'cam')")
        syslog = b.path("vigil.syslog")
        at = os.path.getsize(syslog) if os.path.exists(syslog) else 0
        b.start(b.argv)
        # Its first cycle (after its 10 s pause) reads the settings: a step of
        # its clock from then on comes after a read.
        kr.wait_for(lambda: os.path.exists(syslog) and "segs antes de arrancar" in open(syslog).read()[at:], 10)
        time.sleep(11)
        keeping = [True]
        keeper = keep_started(inj, lambda: keeping[0])
        services = ("syncadquired", "cam")

        def fail_services(on):
            must_q(b.tralun, "UPDATE variableModulo SET valor = ? WHERE dirTralun = 8 AND alias = 'sync'",
                   "0" if on else "1")
            must_q(b.tralun, "UPDATE variableModulo SET valor = ? WHERE dirTralun = 8 AND "
                             "idTipoVariableModulo = 'ZOX9_71'", "1" if on else "0")

        # Each order's number and when the bench first saw it: an order made
        # while vigil's clock stood stepped carries that clock's time, and
        # is placed by the bench's.
        first_seen = {}
        numbers = []  # (time, the SMS number set then)

        others = {}  # the other services' orders: id -> (time seen, text)

        def orders():
            r = try_q(b.status, "SELECT idOrdenSms, timeCreacion, texto, telefono FROM ordenSms ORDER BY 1")
            if r is None:
                return None
            for rid, t, x, phone in r:
                if rid not in first_seen and rid not in others:
                    if "nummodulos" in x:
                        first_seen[rid] = (now(), phone)
                    else:
                        others[rid] = (now(), x)
            return [(rid, t if abs(int(t or 0) - first_seen[rid][0]) < 5 else first_seen[rid][0], x)
                    for rid, t, x, _ in r if rid in first_seen]

        watch = [True]
        peer_thread(lambda: orders() if watch[0] else None, watch)
        # Each cycle's check of the module count logs its line while a module
        # is out: the cycle's length, as the bench sees the log grow.
        marks = []
        log_at = [0]

        def follow_log():
            try:
                with open(syslog, "rb") as f:
                    f.seek(log_at[0])
                    data = f.read()
            except OSError:
                return
            cut = data.rfind(b"\n") + 1
            log_at[0] += cut
            for line in data[:cut].decode("utf-8", "replace").splitlines():
                if "Number of valid modules" in line:
                    marks.append((now(), "check"))
                elif "Vigil STARTS" in line:
                    marks.append((now(), "start"))
        peer_thread(lambda: follow_log() if watch[0] else None, watch)

        def count(prefix):
            r = orders()
            return None if r is None else sum(1 for _, _, x in r if x.startswith(prefix))

        detect = 150.0  # eleven checks of at least 10 s and a restart's 10 s pause, with some margin
        recover = 60.0
        # What an outage's orders read or write: the module count, the alarm
        # rows, the orders, the settings.
        path = [("tralun", "modulo"), ("status", "alarma"), ("status", "ordenSms"), ("config", "configuracion")]
        episodes = 4
        outages = []
        row_checks = []
        plan = Plan(rnd, [(5, "rename", "status", "ordenSms", "at-error"),
                          (5, "refuse", "status", "alarma", "writes"),
                          (1, "refuse", "status", "alarma", "update"),
                          (1, "refuse", "status", "ordenSms", "insert"),
                          (1, "rename", "status", "alarma", "at-error"),
                          (1, "hold", "status", "", ""), (1, "hold", "tralun", "", ""),
                          (0.5, "rename", "tralun", "modulo", ""), (1, "rename", "config", "configuracion", "")],
                    {"hold": (1, 100), "rename": (60, 150), "refuse": (260, 360), "clock": (60, 300)})

        def alarma_faults():
            return inj.windows(lambda f: f.db == "status" and f.target == "alarma" or
                               f.kind == "hold" and f.db == "status")

                        # One outage of each run, drawn, has alarma missing once its ERROR is
        # out, with the three services' alarms open: each check that reads or
        # saves an open alarm meets the missing table, and the cycle must
        # stay within its bound all the same.
        missing_alarma = rnd.randrange(episodes)
        for e in range(episodes):
            last = e == episodes - 1
            only = ("rename", "status", "alarma") if e == missing_alarma else None
            f = plan.draw(last=last, only=only)
            # What the outage draws beyond its fault comes from the fault's
            # own generator: however long its waits, the next outage's
            # fault is the same.
            frnd = f.rnd

            def busy(f):
                return [g for g in inj.faults if g.end is None and not g.forgood and g.db == f.db and
                        g.target == f.target]
            # One fault at a time on a table (or a database's hold): the
            # outage waits for the end of an earlier one still running.
            if busy(f):
                b.ledger.add("fault %s waits for the end of %s" % (f.describe(), ", ".join(g.describe()
                                                                                     for g in busy(f))))
                if not kr.wait_for(lambda: not busy(f), inj.turn_wait, step=0.5):
                    # Two faults on one table undo each other's work: a run
                    # that makes them together fails as a bench error.
                    inj.bench_errors.append("fault %s: the one before on its table still on after %.0f s" % (
                        f.describe(), inj.turn_wait))
            tag = f.variant
            if f.variant == "at-error":
                f.variant = ""
            if only is not None and f.target == "alarma" and frnd.random() < 0.5:
                # Or missing from the pull on, so that the outage's alarms
                # open while it is (their rows never stored), for as long as
                # their detection and a few cycles with them open, no kill in
                # it (a restart would start their count again).
                tag = "at-pull"
                f.length = frnd.uniform(240, 330)
                f.quiet, f.kills, f.kill_hows, f.after_kill, f.aim = True, [], [], None, False
                b.ledger.add("outage %d: alarma missing from its pull on, for %.0f s" % (e + 1, f.length))
            anchor = tag if tag in ("at-error", "at-pull") else ("at-back" if f.kind == "refuse" else
                                                                 frnd.choice(("at-pull", "at-error", "at-back")))
            # The refusals span the recovery and the next outage's detection
            # with no kill (one would empty what vigil holds in memory).
            if f.kind == "refuse" and frnd.random() < 0.85:
                f.quiet, f.kills, f.after_kill = True, [], None
            if f.kind == "rename" and anchor == "at-error" and frnd.random() < 0.8:
                f.quiet, f.kills = False, [frnd.uniform(0.2, 2.0)]
            if f.target == "ordenSms":
                # No kill right after: it would lose what vigil holds for the
                # orders (accepted), and so hide whether it was held at all.
                f.after_kill = None
            errors0 = count("ERROR") or 0
            recovers0 = count("RECOVER") or 0
            pull = now()
            with open(syslog, "a") as log:
                log.write("%s%d\n" % (J.OUTAGE_MARK, e + 1))
            must_q(b.tralun, "DELETE FROM modulo WHERE idTralun = 9")
            # A new SMS number with each outage: its orders show whether vigil
            # read its settings again within their period (a step of its
            # clock must not stretch it).
            number = "+3460011130%d" % (e + 1)
            must_q(b.config, "UPDATE configuracion SET valor = ? WHERE nombre = 'vigil_smsnumber'", number)
            numbers.append((now(), number))
            fail_services(True)
            b.ledger.add("outage %d: module 9 out of modulo, module 8's signal lock and CAM failing, the SMS "
                         "number set to %s" % (e + 1, number))
            if anchor == "at-pull":
                inj.run_fault(f, kills=f.kills, after_kill=f.after_kill)
            if frnd.random() < 0.3 and not inj.quiet():
                time.sleep(frnd.uniform(0, 15))
                inj.kill("during the outage's detection")
            # The ERROR is due `detect` after the later of the pull and the last
            # kill (a restart starts the count again), or of the end of the
            # faults on the status database that held it back.
            seen = False
            while not seen:
                seen = (count("ERROR") or 0) > errors0
                due, _ = J.vigil_dues(pull, pull, inj.kills, inj.windows(J.on_path(path)), detect, recover)
                if due is None or now() > due or now() > pull + 900:
                    break
                time.sleep(0.5)
            alarm = True  # the module stayed out until its ERROR was due
            b.ledger.add("outage %d: ERROR %s" % (e + 1, "seen" if seen else "not seen in %.0f s" % (now() - pull)))
            if anchor == "at-error" and seen:
                time.sleep(frnd.uniform(0, 3))
                inj.run_fault(f, kills=f.kills, after_kill=f.after_kill)
            # The alarm stays on a while; when a fault on alarma has ended, past
            # the bound after it, the newest row of the kind must read open.
            time.sleep(frnd.uniform(2, 15))
            # (The ERROR may be missing: an alarm that the module's absence has
            # kept due is on all the same.)
            # (One still running is waited for first: 60 s after its end.)
            kr.wait_for(lambda: not any(f.start is not None and f.end is None and not f.forgood and
                                        (f.db == "status" and f.target == "alarma" or
                                         f.kind == "hold" and f.db == "status") for f in inj.faults), 400, step=0.5)
            wins = [w for w in alarma_faults() if w[1] is not None]
            if wins:
                last_end = max(w[1] for w in wins)
                if last_end > pull:
                    kr.wait_for(lambda: now() > last_end + 60, 400, step=0.5)
                    r = try_q(b.status, "SELECT timeRecover FROM alarma WHERE tipo LIKE '%nummodulos%' "
                                        "ORDER BY idAlarma DESC LIMIT 1", seconds=20)
                    if r:
                        open_ = str(r[0][0]).startswith("0")
                        row_checks.append((now(), open_))
                        b.ledger.add("outage %d: alarm on, its newest row reads %s" % (
                            e + 1, "open" if open_ else "recovered (timeRecover %s)" % r[0][0]))
            if anchor == "at-back" or anchor == "at-error" and not seen:
                inj.run_fault(f, kills=f.kills, after_kill=f.after_kill)
                time.sleep(frnd.uniform(0, 3))
            back = now()
            must_q(b.tralun, "INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, "
                             "idModelo) VALUES (1, 0, 0, 9, 8, 0)")
            fail_services(False)
            b.ledger.add("outage %d: module 9 back, module 8's signal and CAM well" % (e + 1))
            if frnd.random() < 0.3 and not inj.quiet():
                time.sleep(frnd.uniform(0, 10))
                inj.kill("after the module's return")
            # The RECOVER within 60 s of the return or of the end of the faults
            # on the status database that held it back (waited for up to 600 s,
            # past the longest of them: the next outage must not begin before).
            recovered = False
            end = now() + 600  # past the longest fault on the status database and its bound
            while now() < end:
                if (count("RECOVER") or 0) > recovers0:
                    recovered = True
                    break
                _, due = J.vigil_dues(pull, back, inj.kills, inj.windows(J.on_path(path)), detect, recover)
                if due is not None and now() > due:
                    break
                time.sleep(0.5)
            b.ledger.add("outage %d: RECOVER %s" % (e + 1, "seen" if recovered else "not seen"))
            outages.append(dict(pull=pull, back=back, next=None, alarm=alarm, error_seen=seen))
            if outages[:-1]:
                outages[-2]["next"] = pull
        inj.wait_all(400)
        time.sleep(15)
        keeping[0] = False
        keeper.join(5)
        outages[-1]["next"] = now()
        for o in outages:
            o["error_due"], o["recover_due"] = J.vigil_dues(o["pull"], o["back"], inj.kills,
                                                            inj.windows(J.on_path(path)), detect, recover)
        got = orders() or []
        # The README's repeated ERROR: one queued while alarma (its row not
        # stored) or ordenSms (the earlier run's ERROR not found) could not
        # be read, a table gone.
        unreadable = inj.windows(lambda f: f.kind == "rename" and f.target in ("alarma", "ordenSms"))
        held = set(n for n, o in enumerate(outages)
                   if any(o["back"] <= k <= o["next"] and f.start <= k <= (f.end or now()) + 2
                          for k in inj.kills for f in inj.faults
                          if f.target == "ordenSms" and f.start is not None and f.start <= o["next"]))
        try:
            silenced = J.flapping_silenced(open(syslog).read().splitlines())
        except OSError:
            silenced = set()
        v = J.judge_vigil(outages, got, row_checks, inj.kills, unreadable, held, silenced)
        watch[0] = False
        # A cycle is a 10 s pause and the checks; a read that fails is tried
        # six times, 1 to 6 s apart (21 s), each table read once per cycle at
        # most while it cannot be read; a held database is waited for. From
        # one check to the next the time spans the end of one cycle (an
        # alarm's save after the checks) and the start of the next (its
        # waits, advanced before them): two such reads of the missing table.
        cycle_bound = 10.0 + 2 * 21.0 + 3.0
        # (The line comes only while a module is out: from a return to the
        # next pull there is none.)
        present = [(o["back"], o["next"]) for o in outages]
        for t, gap in FS.long_cycles(marks, inj.windows(lambda f: f.kind == "hold") + present, cycle_bound):
            v["missed_bound"] += 1
            v["notes"].append("a check cycle of %.0f s from %.0f s (bound %.0f s)" % (gap, t - b.ledger.t0,
                                                                                 cycle_bound))
        try:
            hard = FS.services_hard(open(syslog).read().splitlines(), services, J.OUTAGE_MARK)
        except OSError:
            hard = [set(services)] * len(outages)
        for n, service in FS.services_silent(outages, list(others.values()), services, hard):
            v["lost"] += 1
            v["notes"].append("outage %d: no ERROR order for %s, failing with the module count" % (n + 1, service))
        # The settings are read every 10 s (--freqConf 10), a read that fails
        # tried again at the next: an order made 30 s after a change carries it.
        for t, used, due in FS.settings_read(numbers, [first_seen[rid] for rid in sorted(first_seen)], 10, 20,
                                             inj.windows(lambda f: f.db == "config")):
            v["missed_bound"] += 1
            v["notes"].append("an order at %.0f s went to %s, the number set more than 30 s before was %s: the "
                              "settings not read again in their period" % (t - b.ledger.t0, used, due))
        v["notes"].append("orders: " + " | ".join(x for _, _, x in got))
        return finish(b, inj, v, "ERROR within %.0f s of a pull or the last restart before it, RECOVER within %.0f s "
                                 "of the return, or of the end of the faults on modulo, alarma, ordenSms or "
                                 "configuracion; a row read 60 s after a fault on alarma ended" % (detect, recover))
    finally:
        b.stop()


# --- tralun -----------------------------------------------------------------

# Faults on a database under which its writes fail while its reads pass.
WRITES_FAIL = ("immediate", "reader", "journal full", "commit full", "sync error")
# tralun's last attempt of a change's take (the row's update to taken).
TAKE_FAILED = re.compile(r"\bupdate: Error updating register data in table variableModuloModif \. Attempt: 2")
# The faults that leave tralun's table of stored modules unreadable for
# another cause than a lock, with a database file tralun starts on.
MODULO_UNREADABLE = (("rename", "tralun", "modulo", ""), ("file", "tralun", "", "empty"),
                     ("file", "tralun", "", "other"))

# The output network whose SI files tralun writes: the demo's two
# transmodulators (network 12289 of the sample configuration, its NIT made
# by tralun), at the rack's first addresses (a pulled module leaves modulo
# only as the last one on the bus), and its NIT and SDT files.
SI_NETWORK = 12289
SI_MODULES = ("1:21:14", "2:21:4")
SI_FILES = ("/tmp/ucontrol/archivo_NIT_%d" % SI_NETWORK, "/tmp/ucontrol/archivo_SDT_%d" % SI_NETWORK)
# tralun's lines of an SI pass (its info and notice lines on), per file: the
# builder's comparison of the new table with the stored file (a new version
# or not), the table offered to the modules (after its write, when there is
# one), a write that failed, and a stored file that holds no table.
SI_LINES = ((re.compile(r"New NIT version will be generated"), 0, "compare-new"),
            (re.compile(r"NIT has not changed"), 0, "compare"),
            (re.compile(r"SDT contents are different"), 1, "compare-new"),
            (re.compile(r"SDT contents are equal"), 1, "compare"),
            (re.compile(r"The NIT table (does not need|is sent)"), 0, "offer"),
            (re.compile(r"The SDT table (does not need|is sent)"), 1, "offer"),
            (re.compile(r"Error (opening|writing) the file NIT"), 0, "unwritten"),
            (re.compile(r"Error (opening|writing) the file SDT"), 1, "unwritten"),
            (re.compile(r"Error NIT file: wrong size"), 0, "unread"),
            (re.compile(r"Error SDT file: wrong size"), 1, "unread"))
# Its line right before it writes a file: an aimed kill on an SI file's
# fault comes after it.
SI_WRITE_LINE = re.compile(r"SDT contents are different|New NIT version will be generated")
# After a fault on an SI file: a run started in it may write the file once
# the bench has put it back.
SI_SETTLE = 15.0


def si_table(check, data, scratch):
    """(content, version) of SI file bytes as the project's checker
    (libdvbpsi) decodes them, the version numbers and CRCs left out of the
    content; content None when they do not decode."""
    with open(scratch, "wb") as out:
        out.write(data)
    r = subprocess.run([check, "--content", scratch], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    text = r.stdout.decode(errors="replace")
    return (text if r.returncode == 0 else None), (data[3] if len(data) > 3 else None)


class SIWatch:
    """tralun's SI files through a run: the reference tables read before the
    first fault, its SI pass lines as they come, the files read now and then,
    and at the end the judges of the faults on them and of the files
    between those faults."""

    def __init__(self, b, inj, check):
        self.b, self.inj, self.check = b, inj, check
        self.scratch = b.path("si.scratch")
        self.decoded = {}
        self.lines = []  # (time read, file, what)
        self.samples = []  # (time, file, content, version)
        self.alive = True
        self.reference = None
        last = [None]

        def stable():
            now_ = [self.read(f) for f in SI_FILES]
            if any(x is None or x[0] is None for x in now_):
                last[0] = None
                return False
            same = last[0] == [x[0] for x in now_]
            last[0] = [x[0] for x in now_]
            return same
        # The tables once three reads 2 s apart agree (the modules' channel
        # maps are read after they are found).
        if not kr.wait_for(lambda: stable() and stable(), 120, step=2.0):
            raise RuntimeError("tralun wrote no SI files that decode (%s)" % ", ".join(SI_FILES))
        self.reference = dict(zip(SI_FILES, last[0]))
        b.ledger.add("SI files' reference: %s" % "; ".join(
            "%s version %d" % (f, self.read(f)[1]) for f in SI_FILES))
        self.thread = threading.Thread(target=self.follow, daemon=True)
        self.thread.start()

    def table(self, data):
        key = hashlib.sha1(data).hexdigest()
        if key not in self.decoded:
            self.decoded[key] = si_table(self.check, data, self.scratch)
        return self.decoded[key]

    def read(self, name):
        """(content, version) of the file now, None when there is no file."""
        st = file_state(self.b.path(name))
        return None if st is None or st == "folder" else self.table(st)

    def sample(self):
        for name in SI_FILES:
            t = now()
            got = self.read(name)
            self.samples.append((t, name) + (got if got is not None else (None, None)))

    def follow(self):
        log = self.b.path("tralun.syslog")
        pos = os.path.getsize(log) if os.path.exists(log) else 0
        next_sample = 0.0
        while self.alive:
            try:
                with open(log, "rb") as fh:
                    fh.seek(pos)
                    data = fh.read()
            except OSError:
                data = b""
            cut = data.rfind(b"\n") + 1
            pos += cut
            for line in data[:cut].decode("utf-8", "replace").splitlines():
                for pattern, n, what in SI_LINES:
                    if pattern.search(line):
                        self.lines.append((now(), SI_FILES[n], what))
            if now() >= next_sample:
                self.sample()
                next_sample = now() + 2.0
            time.sleep(0.05)

    def judge(self):
        """The verdicts once the faults have ended and settled."""
        ends = [f.end for f in self.inj.faults if f.kind == "own" and f.end is not None]
        settle = (max(ends) + SI_SETTLE - now()) if ends else 0.0
        if settle > 0:
            time.sleep(settle)
        self.alive = False
        self.thread.join(10)
        self.sample()
        # Times from the run's start, as in the ledger.
        t0 = self.b.ledger.t0

        def rel(windows):
            return [(a - t0, None if b is None else b - t0) for a, b in windows]
        faults, windows = [], {}
        for f in self.inj.faults:
            if f.kind != "own" or f.start is None:
                continue
            start = min(f.start, getattr(f, "made", f.start)) - t0
            windows.setdefault(f.target, []).append((start, (f.end or now()) - t0 + SI_SETTLE))
            if not hasattr(f, "found"):
                continue
            put = "folder" if f.variant == "unwritable" else f.put
            found = f.found if f.found in (None, "folder") else self.table(f.found)
            saved = self.table(f.saved)[1] if f.saved else None
            faults.append(dict(name=f.target, variant=f.variant, start=start, end=f.found_at - t0,
                               untouched=f.found == put, found=found, saved_version=saved))
            self.b.ledger.add("SI file %s (%s) at the fault's end: %s" % (
                f.target, f.variant, "as the bench left it" if f.found == put else
                "nothing" if found is None else "a folder" if found == "folder" else
                "a table, version %s, %s" % (found[1], "does not decode" if found[0] is None else
                                             "the reference's" if found[0] == self.reference[f.target]
                                             else "not the reference's")))
        # The NIT is rebuilt only once its flag is stored in redes: a fault on
        # the configuration database may leave a pass that compared it to
        # offer the stored file.
        held = {SI_FILES[0]: rel(self.inj.windows(lambda g: g.db == "config")),
                SI_FILES[1]: rel(self.inj.windows(lambda g: False))}
        lines = [(t - t0, name, what) for t, name, what in self.lines]
        vf = J.judge_si_files(faults, lines, [k - t0 for k in self.inj.kills], self.reference, held)
        kills = [k - t0 for k in self.inj.kills]
        vs = J.judge_si_samples([(t - t0,) + tuple(rest) for t, *rest in self.samples], self.reference, windows,
                                J.si_cut_rebuilds(lines, kills, SI_FILES[:1]), lines)
        v = J.merge(vf, vs)
        v["notes"].append("SI files: %d faults drawn, %d judged (%d as tralun must leave them, %d accepted), "
                          "%d reads of the files between the faults, %d of them judged" % (
                              len([f for f in self.inj.faults if f.kind == "own" and f.start is not None]),
                              len(faults), vf["done"], vf["accepted"], len(self.samples), vs["done"]))
        return dict(v, queued=0, done=0)


def run_tralun(build, rnd):
    tr = kr.program(build, "tralun/tralun")
    rack = kr.program(build, "tests/support/rack/simrack")
    check = kr.program(build, "tests/support/si_checker/si_check")
    b = new_bench("tralun", build, 20)
    inj = Injector(b, b.ledger, rnd)
    # Its info lines on for the SI judge; its failure lines are its errors.
    inj.failure_level = 3
    try:
        kr.sample_config(b)
        # The output network of the transmodulators, its NIT made by tralun.
        must_q(b.config, "UPDATE redes SET num_modulos = ?, modo_NIT = 2 WHERE NID = ?", len(SI_MODULES), SI_NETWORK)
        # The KOP modules after the transmodulators: the last one, the
        # puller's, the rack's last.
        kops = (3, 4, 5)
        record = b.path("rack.record")
        control = b.path("rack.control")
        open(control, "w").close()
        kr.start_tralun(b, tr, rack, kops, record, rack_args=["--control", control], others=SI_MODULES,
                        tralun_args=["--vvvv"])

        def rows_of(address):
            r = try_q(b.tralun, "SELECT count(*) FROM modulo WHERE idTralun = ?", address)
            return None if r is None else r[0][0]

        if not kr.wait_for(lambda: (try_q(b.tralun, "SELECT count(*) FROM variableModulo WHERE "
                                                    "idTipoVariableModulo = 'KOP_12'") or [[0]])[0][0] >= len(kops),
                           120):
            raise RuntimeError("tralun did not find the rack's modules")
        si = SIWatch(b, inj, check)
        changes = []
        together = set()  # indexes in changes of the older of two queued together
        pending_at_kill = []
        pulls = []
        lock = threading.Lock()

        snapshots = []  # (time, the queue's rows or None): what each read of it found

        queue_sql = "SELECT idVariableModuloModif, dirTralun, valor FROM variableModuloModif"

        def snapshot(r):
            # (row, address, value): a row id is given again once the queue is empty.
            rows = None if r is None else set((x[0], x[1], int(x[2])) for x in r)
            with lock:
                snapshots.append((now(), rows))
            return rows

        def queued_rows(seconds=0.0):
            return snapshot(try_q(b.tralun, queue_sql, seconds=seconds))

        def quick_rows(seconds=0.0):
            # A read of the queue that never waits on a lock (tried again
            # for `seconds`), in the module database's own file, moved away
            # or not (read_own): the rows a kill or the file's takeup finds.
            return snapshot(read_own(inj, "tralun", queue_sql, seconds=seconds))

        def on_kill(t):
            # The rows the queue holds at the kill are those the killed run
            # had not confirmed. Read without waiting; when the read fails
            # (the table or file away, a hold), the last read that went
            # through tells.
            quick_rows()
            with lock:
                pending_at_kill.append((int(t * 1000), J.queued_at(snapshots, now())))

        alive = [True]
        bound_pull = 10.0
        bound_change = 30.0

        def excusing():
            # The faults that may hold a change or a pull back (a delayed
            # restart's downtime is a restart's, below).
            return [w for w in inj.windows(lambda g: J.excuses_pull(g.kind, g.db, g.variant))
                    if w not in inj.downtimes]

        def restarts():
            # What tralun loses at each restart: (kill, restart), a kill's
            # restart at once unless it was delayed (or the program ended by
            # itself: from its end to its start again).
            delayed = set(d[0] for d in inj.downtimes)
            return list(inj.downtimes) + [(k, k) for k in inj.kills if k not in delayed]

        # The threads draw from their own generators: the schedule of faults
        # and kills must not depend on how threads interleave.
        prnd = random.Random(rnd.getrandbits(64))
        wrnd = random.Random(rnd.getrandbits(64))
        # Whether a kill pulls the module while tralun is down: one draw per
        # kill, in the kills' order.
        krnd = random.Random(rnd.getrandbits(64))
        # The puller's module, between two pulls: waiting (in the rack, in
        # modulo) or pulled by a kill meanwhile.
        rack_state = dict(waiting=False, pulled=None)
        rack_lock = threading.Lock()
        pull_now = threading.Event()
        address = kops[-1]

        def pull(why=""):
            applied = open(b.path("rack.log")).read().count("control applied")
            with open(control + ".new", "w") as f:
                f.write("pull %d\n" % address)
            os.rename(control + ".new", control)
            p = dict(address=address, pull=now(), gone=None, back=None, returned=None)
            pulls.append(p)
            b.ledger.add("pull module %d%s" % (address, why))
            return p, applied

        def on_kill_pull(t):
            on_kill(t)
            # A module pulled while tralun is down: the run started next
            # must find it gone and take its row out of modulo, whatever it
            # could read of modulo at its start (a restart into a fault on
            # it: always then). The rack applies the pull before the restart.
            into = [f for f in inj.faults if getattr(f, "pull_at_kill", False) and getattr(f, "killing_into", False)]
            if krnd.random() >= 0.5 and not into:
                return
            with rack_lock:
                if not rack_state["waiting"] or rack_state["pulled"] is not None or not alive[0]:
                    return
                p, applied = pull(" while tralun is down (at the kill)")
                rack_state["pulled"] = p
                pull_now.set()
            kr.wait_for(lambda: open(b.path("rack.log")).read().count("control applied") > applied, 2, step=0.05)

        inj.on_kill = on_kill_pull

        def puller():
            # A module off the rack until its row leaves modulo (or well past
            # the bound), then back until its row returns; again and again.
            while alive[0]:
                with rack_lock:
                    rack_state["waiting"] = True
                pull_now.wait(prnd.uniform(1, 8))
                with rack_lock:
                    rack_state["waiting"] = False
                    p, rack_state["pulled"] = rack_state["pulled"], None
                    pull_now.clear()
                if p is None:
                    if not alive[0]:
                        break
                    p, _ = pull()
                # Watched until its bound has passed (a fault on the module
                # database or a hold of the configuration one moves it), and a
                # little more.
                while alive[0]:
                    if rows_of(address) == 0:
                        p["gone"] = now()
                        break
                    due = J.restart_deadline(p["pull"], bound_pull, excusing(), restarts(), J.TRALUN_STARTUP)
                    if due is not None and now() > due + bound_pull:
                        break
                    time.sleep(0.2)
                if not alive[0] and not J.pull_judged(p, now(), bound_pull, excusing(), restarts()):
                    pulls.pop()  # cut short by the run's end within its bound: not judged
                b.ledger.add("module %d %s" % (address, "gone from modulo" if p["gone"] else
                                               "still in modulo after %.0f s" % (now() - p["pull"])))
                time.sleep(prnd.uniform(0, 2))
                open(control + ".new", "w").close()
                os.rename(control + ".new", control)
                p["back"] = now()
                b.ledger.add("module %d back in the rack" % address)

                def returned():
                    if rows_of(address) == 1:
                        p["returned"] = now()
                        return True
                    due = J.restart_deadline(p["back"], bound_pull, excusing(), restarts(), J.TRALUN_STARTUP)
                    return due is not None and now() > due + bound_pull
                # Watched to its bound and past it, even once the run's time is
                # up: the judging waits for this thread.
                kr.wait_for(returned, 600, step=0.2)
                b.ledger.add("module %d %s" % (address, "back in modulo" if p.get("returned") else
                                               "not back in modulo after %.0f s" % (now() - p["back"])))

        queue_lock = threading.Lock()

        def queue_changes(module, values, why=""):
            """Changes of the module's variable queued one after the other
            (two: queued together, the newer the one the module must
            keep); returns the last (row, value, queued ms). A value that
            a change of the module still waiting in the queue carries is
            moved to the next free one (the ledger says so): a write of it
            could not tell the two apart."""
            with queue_lock:
                return queue_distinct(module, values, why)

        def queue_distinct(module, values, why):
            waiting = quick_rows(2.0)
            if waiting is None:
                waiting = J.queued_at(snapshots, now())
            with lock:
                current = next((c[2] for c in reversed(changes) if c[1] == module), None)
            # The value last written to the module too: the newest change
            # queued may be replaced by another before it is written.
            held = next((int(w[3], 16) for w in reversed(kr.record_writes(record)) if w[1] == module), None)
            others = set(v for _, a, v in waiting if a == module) | ({held} if held is not None else set())
            asked, values = values, FS.distinct_values(values, others, current)
            if values != asked:
                b.ledger.add("changes %s of module %d queued as %s: a change to that value still waits, or the "
                             "module holds it" % (", ".join(map(str, asked)), module, ", ".join(map(str, values))))
            for k, value in enumerate(values):
                row = must_q(b.tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, "
                                       "valor, leidoControlTralun) VALUES ('KOP_12', ?, ?, '0') "
                                       "RETURNING idVariableModuloModif", module, str(value))[0][0]
                with lock:
                    if k:
                        together.add(len(changes) - 1)  # the older of the two
                    changes.append((row, module, value, int(now() * 1000)))
                    last = changes[-1]
            # What waits in the queue beside them: a change of the module
            # still there is replaced by these (one entry of tralun's). Read
            # without waiting on a lock, tried again for 2 s at most, the
            # faults' schedule not held back.
            quick_rows(2.0)
            if why:
                b.ledger.add("changes %s of module %d queued together %s" % (
                    ", ".join(str(v) for v in values), module, why))
            return last[0], last[2], last[3]

        def work():
            i = 0
            while alive[0]:
                module = kops[i % 2]
                # Now and then two changes of the variable queued together:
                # the newer must be the one the module keeps.
                values = [(11 + i + 7 * k) % 26 for k in range(2 if wrnd.random() < 0.3 else 1)]
                row, value, queued = queue_changes(module, values)
                i += 1

                def done():
                    q = queued_rows()
                    return q is not None and (row, module, value) not in q and any(
                        w[1] == module and w[3] == "%02x" % value and w[0] >= queued
                        for w in kr.record_writes(record))
                kr.wait_for(lambda: done() or not alive[0], 60, step=0.1)
                time.sleep(wrnd.uniform(0, 1))

        pull_thread = threading.Thread(target=puller, daemon=True)
        pull_thread.start()
        worker = threading.Thread(target=work, daemon=True)
        worker.start()
        plan = Plan(rnd, [(3, "file", "config", "", ""), (1, "file", "config", "", "empty"),
                          (1, "file", "config", "", "text"), (1, "file", "config", "", "folder"),
                          (1, "file", "config", "", "other"),
                          (1, "file", "tralun", "", ""), (1, "file", "tralun", "", "empty"),
                          (1, "file", "tralun", "", "folder"), (1, "file", "tralun", "", "other"),
                          (1, "hold", "tralun", "", ""), (1, "hold", "config", "", ""),
                          (1, "rename", "tralun", "modulo", ""), (1, "refuse", "tralun", "modulo", "delete"),
                          (1, "refuse", "tralun", "variableModuloModif", "delete"),
                          # Writes that fail while reads pass, over changes
                          # queued together (below).
                          (1, "hold", "tralun", "", "immediate"),
                          # Its SI files: cut, replaced, made a folder, removed.
                          (3, "own", "", SI_FILES[0], None), (3, "own", "", SI_FILES[1], None)] +
                    ([(0.5, "io", "tralun", "", "journal full"), (0.5, "io", "tralun", "", "commit full")]
                     if PRELOAD else []),
                    {"hold": (1, 15), "rename": (1, 15), "refuse": (1, 15), "file": (3, 40)}, forgood=0.0,
                    own_variants=OWN_VARIANTS + ("removed",))
        plain_draw = plan.draw
        pair = [0]

        def draw(**kw):
            # Half the holds, I/O faults and refusals on the module database
            # come over two changes of one variable queued together: a hold's
            # just before it begins (the bench's inserts would wait for it),
            # the others' just after. The module must keep the newer.
            f = plain_draw(**kw)
            if f.db == "tralun" and f.kind in ("hold", "io", "refuse") and f.rnd.random() < 0.5:
                pair[0] += 1
                n = pair[0]

                def queue_pair():
                    queue_changes(kops[n % 2], [(5 + n) % 26, (17 + n) % 26], "at the start of %s" % f.describe())
                if f.kind == "hold":
                    f.before = queue_pair
                else:
                    f.during = queue_pair
                if f.variant in WRITES_FAIL:
                    # Writes failing while reads pass end right after the
                    # program's last attempt of a take: the older row's take
                    # failed, the newer's comes after the end. No kill in it
                    # (a restart gives the rows back), the line waited for up
                    # to 20 s at least.
                    f.end_at, f.end_now = TAKE_FAILED, threading.Event()
                    f.length = max(f.length, 20.0)
                    f.kills, f.kill_hows, f.aim = [], [], False
            if f.kind == "file" and f.db == "tralun":
                # The rows its file holds as it is put back: those tralun
                # takes up (the last read before the fault may be older than
                # tralun's last confirmation).
                f.before_end = quick_rows
            if (f.kind, f.db, f.target, f.variant) in MODULO_UNREADABLE:
                # The table of stored modules unreadable at a restart: half
                # such faults begin with one (a pull at its kill when the
                # puller's module waits in the rack), and leave a settling
                # window after their end, free of kills and of faults, past
                # a pull's bound.
                if f.rnd.random() < 0.5:
                    f.at_start = not f.forgood
                if f.at_start:
                    f.pull_at_kill, f.settle, f.after_kill = True, 2.5 * bound_pull, None
            if f.kind == "own":
                # tralun writes an SI file at a start's pass: an aimed kill
                # comes right after its line before a write (in half of
                # them at least), once a kill early in the fault has started
                # a run into it.
                f.aim_line = SI_WRITE_LINE
                f.aim = f.aim or f.rnd.random() < 0.5
                if f.aim and not f.kills:
                    f.kills, f.kill_hows = [f.rnd.uniform(0, f.length / 3)], ["kill"]
                    f.quiet = False
            return f
        plan.draw = draw
        timeline(inj, plan, 180, 8, 8, lambda: True)
        alive[0] = False
        worker.join(130)
        pull_thread.join(130)  # its module back in the rack and in modulo before the judging and the stop
        # Settling: what is queued is written within the bound (a read that
        # failed is no empty queue: it is waited past).
        kr.wait_for(lambda: queued_rows() == set(), 60)
        time.sleep(2)
        # The KOP modules' (the transmodulators take their SI and settings).
        writes = [w for w in kr.record_writes(record) if w[1] in kops]
        # The changes as queued, for a look at a verdict in the kept folder:
        # "queued ms, row, module, value", the older of a pair marked.
        with open(b.path("changes.txt"), "w") as out:
            for n, (row, address, value, queued) in enumerate(changes):
                out.write("%d %d %d %d%s\n" % (queued, row, address, value, " pair-older" if n in together else ""))
        # The module database file taken up again at the end of each fault
        # that put another thing at its path, with the rows it held: read
        # from the moved file right before it was put back (nobody writes
        # a file once moved: SQLite refuses it).
        takeups = [(int(f.end * 1000), J.queued_at(snapshots, f.end)) for f in inj.faults
                   if f.kind == "file" and f.db == "tralun" and f.start is not None and f.end is not None]
        v1 = FS.judge_changes(changes, writes, together, snapshots, pending_at_kill, bound_change, excusing(),
                              [(int(k * 1000), int(r * 1000)) for k, r in restarts()], takeups)
        for p in pulls:
            p["excused"] = excusing()
        v2 = J.judge_tralun_pulls(pulls, bound_pull, restarts())
        v = J.merge(v1, v2, si.judge())
        return finish(b, inj, v, "a change reaches its module %.0f s (%.0f s of its clock) after its queueing; a "
                                 "pulled module leaves modulo, and one put back comes back to it, %.0f s (%.0f s of "
                                 "its clock) after its pull or return; each or the end of the faults on the module "
                                 "database and the exclusive holds of the configuration one, each restart in it "
                                 "adding tralun's downtime and %.0f s of start-up"
                                 % (bound_change, bound_change * b.scale, bound_pull, bound_pull * b.scale,
                                    J.TRALUN_STARTUP))
    finally:
        b.stop()


# --- the programs whose work is one item after another -----------------------

class Changer:
    """run_items' worker as the faults see it: held, it queues no item by
    itself; change() has it queue its next item now; bring_to(parity) has
    it queue one first when its next is not of that parity (item n's parity
    n % 2: a module shown or an alarm raised, then the opposite). Each
    waits for the worker to be free: its last item taken or past its bound."""

    def __init__(self, ledger, timeout):
        self.cond = threading.Condition()
        self.queued = self.asked = self.held = 0
        self.free = False
        self.ledger, self.timeout = ledger, timeout

    # The worker's side.
    def queued_one(self):
        with self.cond:
            self.queued += 1
            self.free = False
            self.cond.notify_all()

    def wait_next(self, seconds, alive):
        """Its pause before the next item: `seconds`, longer while held,
        cut short when asked."""
        end = now() + seconds
        with self.cond:
            self.free = True
            self.cond.notify_all()
            while alive[0] and self.asked <= self.queued and (self.held or now() < end):
                self.cond.wait(0.1)
            self.free = False

    # The faults' side.
    def hold(self):
        with self.cond:
            self.held += 1

    def release(self):
        with self.cond:
            self.held -= 1
            self.cond.notify_all()

    def _wait(self, pred, timeout):
        end = now() + timeout
        while not pred():
            if now() >= end:
                return False
            self.cond.wait(0.1)
        return True

    def change(self, why, timeout=None):
        """The next item queued now; False when the worker was not free or
        did not queue it within the timeout (a ledger line)."""
        timeout = self.timeout if timeout is None else timeout
        with self.cond:
            if not self._wait(lambda: self.free, timeout):
                self.ledger.add("  no change %s: the last one not taken in %.0f s" % (why, timeout))
                return False
            target = self.queued + 1
            self.asked = max(self.asked, target)
            self.cond.notify_all()
            if not self._wait(lambda: self.queued >= target, timeout):
                self.ledger.add("  no change %s: not queued in %.0f s" % (why, timeout))
                return False
        self.ledger.add("  the change above made %s" % why)
        return True

    def bring_to(self, parity, why):
        with self.cond:
            if not self._wait(lambda: self.free, self.timeout):
                return False
            if self.queued % 2 == parity:
                return True
        if not self.change(why):
            return False
        with self.cond:
            return self._wait(lambda: self.free, self.timeout)


def run_items(b, inj, rnd, plan, seconds, bound, path, queue_item, observe, accepted=None, spacing=(1.0, 4.0),
              wait_done=True, entry="the README", unsent=None):
    """The common run: a worker queues an item (queue_item(n) -> (name,
    want) or (name, want, {more of the item's keys})), then (once it is done or its bound has passed, with wait_done)
    the next after a pause; observe() -> [(time, want[, who])] what the
    peer got so far, in order, every record of the kind the items judge.
    Faults and kills run from the timeline; the settling after it waits for
    the items within the bound. Each item's doings are the observations of
    its value after its queueing and before the next item of the same value
    (match_items); one no item takes is a false alert. Only the faults on
    `path` (the (database, table) pairs an item's path reads or writes)
    extend an item's bound. unsent(items, k): a loss the README accepts
    (judge_items)."""
    items = []
    alive = [True]
    # The worker draws from its own generator: the schedule of faults and
    # kills (the timeline's draws) must not depend on how threads interleave.
    wrnd = random.Random(rnd.getrandbits(64))
    changer = inj.changer = Changer(b.ledger, bound + 10.0)

    def work():
        n = 0
        while alive[0]:
            name, want, *more = queue_item(n)
            queued = now()
            items.append(dict(name=name, want=want, queued=queued, done=[], **(more[0] if more else {})))
            b.ledger.add("queued %s" % name)
            changer.queued_one()
            n += 1
            # A setting (not a queue) is changed again only once the program
            # has taken this one, or its bound has passed: a value replaced
            # before it could be read is no loss.
            while wait_done and alive[0]:
                if any(r[1] == want and r[0] >= queued - 0.5 for r in observe()):
                    break
                due = J.deadline(queued, bound, inj.windows(J.on_path(path)))
                if due is not None and now() > due:
                    break
                time.sleep(0.2)
            changer.wait_next(wrnd.uniform(*spacing), alive)

    worker = threading.Thread(target=work, daemon=True)
    worker.start()
    timeline(inj, plan, seconds, 8, 10, lambda: True)
    alive[0] = False
    worker.join(60)
    # Settling: no fault, no kill.
    last = items[-1]["queued"] if items else now()
    kr.wait_for(lambda: any(r[1] == items[-1]["want"] and r[0] >= last for r in observe()) if items else True,
                bound + 10, step=0.5)
    time.sleep(3)
    stray = J.match_items(items, observe(), now() + 1)
    for it in items:
        it["excused"] = inj.windows(J.on_path(path))
    return J.judge_items(items, bound, accepted or (lambda it, n: False), stray, entry,
                         unsent or (lambda items, k: False)), items


def run_cellwarden(build, rnd):
    cw = kr.program(build, "cellwarden/cellwarden")
    modem = kr.program(build, "tests/support/gsmmodem/simmodem")
    b = new_bench("cellwarden", build, 30)
    inj = Injector(b, b.ledger, rnd)
    try:
        kr.sample_config(b)
        sms, record = b.path("sms.txt"), b.path("sms.record")
        open(sms, "w").close()
        open(record, "w").close()
        # The unit's PPP folder, where it writes its PPP files at its start.
        os.makedirs(b.path("/etc/ppp"), exist_ok=True)
        kr.start_cellwarden(b, cw, modem, sms, modem_args=["--record", record])

        # text -> the time before its insert: no later than its row, so a
        # row in the table before a fault ended is never taken for a later one
        queued_at = {}

        def queue_item(n):
            text = "fault-bench %d" % n
            queued_at[text] = now()
            must_q(b.status, "INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                             "numIntentosRealizados) VALUES ('+34600111222', ?, ?, 0, 0, 0)", text, int(now()))
            return text, text

        def observe():
            return kr.modem_record(record)

        plan = Plan(rnd, [(2, "hold", "status", "", ""), (1, "hold", "config", "", ""),
                          (2, "rename", "status", "ordenSms", ""), (2, "refuse", "status", "ordenSms", "update"),
                          (1, "refuse", "status", "ordenSms", "writes"), (1, "rename", "config", "configuracion", ""),
                          # The PPP files it writes at its start when they
                          # are missing (and leaves as they stand otherwise).
                          (0.5, "own", "", PPP_FILES[0], None), (0.5, "own", "", PPP_FILES[1], None)],
                    {"hold": (1, 30), "rename": (1, 30), "refuse": (1, 30)},
                    own_variants=OWN_VARIANTS + ("removed",))
        bound = 60.0
        # The README's resend: a kill after the modem took a text and before
        # its outcome was written. The outcome follows the modem's "OK" at
        # once (1 s for the bench's load) unless a fault on the status
        # database holds it; cellwarden then keeps it and writes it in its
        # first pass after the fault ends: after the 60 s call wait and its
        # 3 s margin (a wait on the modem's line, which a time scale shortens
        # to no less than a tenth: 6.3 s), and the next pass's purge, modem
        # check and status rows (1 s and 30 s of its clock), each text sent
        # before its row adding its exchange (75 s of its clock): those the
        # pass in progress still sends and those queued before it, all
        # queued before the fault ended; a text queued later comes after its
        # row. A kill later than that found the outcome written: a resend
        # after it is a repeat, and one kill explains one resend of a text.
        call_wait = max(63.0 / b.scale, 6.3)
        settle, pass_s, text_s = 1.0, call_wait + 1.0 + 30.0 / b.scale, 75.0 / b.scale

        def resend_listed(item, n):
            texts = [(t, queued_at.get(w, 0.0)) for t, w in observe()]
            held = inj.windows(lambda f: f.db == "status")
            ok = J.killed_before_write(item, n, inj.kills, held, texts, settle, pass_s, text_s)
            due, _ = J.outcome_due(item["done"][n - 1], held, settle, pass_s)
            b.ledger.add("resend of %s (taken at %.2f, again at %.2f, outcome due by %s): %s" % (
                item["name"], item["done"][n - 1] - b.ledger.t0, item["done"][n] - b.ledger.t0,
                "a fault for good" if due is None else "%.2f" % (due - b.ledger.t0),
                "a kill before it, accepted" if ok else "no kill before it, a repeat"))
            return ok

        path = [("status", "ordenSms"), ("status", "paramStatus"), ("config", "configuracion")]
        v, items = run_items(b, inj, rnd, plan, 150, bound, path, queue_item, observe, resend_listed,
                             spacing=(2.0, 6.0), wait_done=False,
                             entry="README, a cellwarden killed between the modem's acceptance of a text and the "
                                   "write of its outcome")

        # Each order's row tells what became of its text, once the outcomes
        # held by the faults are written (a pass after their end); one a
        # fault for good still holds is never written, so no wait for it.
        def states():
            r = try_q(b.status, "SELECT texto, estado FROM ordenSms WHERE texto LIKE 'fault-bench %'")
            return None if r is None else dict(r)
        held = inj.windows(lambda f: f.db == "status")
        writable = [it for it in items if it["done"] and not J.outcome_held_for_good(it, held, settle, pass_s)]
        kr.wait_for(lambda: all((states() or {}).get(it["name"]) == 1 for it in writable), pass_s + 10, step=0.5)
        got = states()
        # A read that failed is no empty table: read again once the faults
        # are undone (a table away for good put back); still failing, the
        # bench could not judge the rows.
        for_good = any(f.forgood and f.db == "status" and f.target in ("", "ordenSms") for f in inj.faults
                       if f.start is not None)
        if got is None:
            b.ledger.add("the order rows could not be read: read again once the faults are undone")
            inj.undo_all()
            got = states()
        v = J.merge(v, J.judge_sms_states(items, got, held, settle, pass_s, for_good and got is None))
        v["queued"] = len(items)
        files = [dict(name=f.target, variant=f.variant, start=f.start, end=f.end, put=f.put if f.variant !=
                      "unwritable" else "folder", found=f.found) for f in inj.faults
                 if f.kind == "own" and f.end is not None and hasattr(f, "found")]
        vf = J.judge_start_files(files, [r["start"] for r in b.runs()], PPP_TEXTS)
        v = J.merge(v, dict(vf, queued=0, done=0))
        v["notes"].append("PPP files: %d faults, %d judged by their start rule" % (len(files), vf["done"]))
        return finish(b, inj, v, "a text reaches the modem %.0f s (%.0f s of its clock) after its queueing or the "
                                 "end of the faults, and its row reads sent; a resend is the README's only after "
                                 "a kill before its outcome "
                                 "was due (%.1f s after a fault on the status database ended, more for the texts "
                                 "sent meanwhile)" % (bound, bound * b.scale, pass_s))
    finally:
        b.stop()


def peer_thread(fn, alive):
    def loop():
        while alive[0]:
            fn()
            time.sleep(0.1)
    t = threading.Thread(target=loop, daemon=True)
    t.start()
    return t


def run_module_setting(build, rnd, name, rel, start, tipo, queue_item, spacing, what, own=(), own_plan=None,
                       first_order=None):
    """ppv and osd: a setting of one module changed again and again, the
    main daemon's part (the queued changes applied) in a thread of the
    bench. start(b, program) makes the fixtures and starts the program and
    returns the module's address; queue_item(b, address, n) changes the
    setting; `what` names the change in the bound; `own`: the program's own
    files, cut short, replaced or made unwritable now and then;
    first_order: a variable of the module that each run must set once
    within the bound after its start (first_orders_missing)."""
    prog = kr.program(build, rel)
    b = new_bench(name, build, 30)
    inj = Injector(b, b.ledger, rnd)
    alive = [True]
    try:
        dir_ = start(b, prog)
        firsts = []  # when the module was given a value of `first_order`

        def q(sql, *args):
            r = try_q(b.tralun, sql, *args)
            if r is not None and first_order and sql.startswith("UPDATE variableModulo") and args[2] == first_order:
                firsts.append(now())
            return r
        apply_queue, applied = kr.applier(b, dir_, tipo, q=q, entry=lambda valor: (now(), valor))
        peer_thread(apply_queue, alive)
        plan = Plan(rnd, [(2, "hold", "config", "", ""), (2, "hold", "tralun", "", ""),
                          (1, "rename", "config", "configuracion", ""),
                          (1, "rename", "tralun", "variableModuloModif", ""),
                          (1, "rename", "tralun", "variableModulo", ""),
                          (2, "refuse", "tralun", "variableModuloModif", "insert")] + [
                          (1, "own", "", f, None) for f in own],
                    {"hold": (1, 30), "rename": (1, 30), "refuse": (1, 30)}, **(own_plan or {}))
        bound = 20.0
        # The setting read, the change queued and, by the main daemon's part,
        # applied: what an item's path reads or writes (and the program's own
        # files, read at its start and written after each change).
        path = [("config", "configuracion"), ("tralun", "variableModuloModif"), ("tralun", "variableModulo"),
                ("tralun", "modulo")] + [("", f) for f in own]
        v, _ = run_items(b, inj, rnd, plan, 150, bound, path, lambda n: queue_item(b, dir_, n),
                         lambda: list(applied), spacing=spacing)
        if first_order:
            judged, missing = FS.first_orders_missing(J.alive_spans(b.runs()), list(firsts), bound,
                                                      inj.windows(J.on_path(path)), now())
            v["queued"] += judged
            v["done"] += judged - len(missing)
            v["lost"] += len(missing)
            v["notes"].append("%s: %d runs judged, %d without it%s" % (
                first_order, judged, len(missing), "".join(
                    " (run started at %.1f, due by %.1f)" % (s - b.ledger.t0, d - b.ledger.t0)
                    for s, d in missing[:5])))
        return finish(b, inj, v, "%s reaches the module %.0f s (%.0f s of its clock) after its setting or "
                                 "the end of the faults" % (what, bound, bound * b.scale))
    finally:
        alive[0] = False
        b.stop()


def run_ppv(build, rnd):
    def queue_item(b, dir_, n):
        want = str(101 + n)
        must_q(b.config, "UPDATE configuracion SET valor = ? WHERE nombre = 'ppv_d+'", "%d/%s" % (dir_, want))
        return "ppv_d+ %s" % want, want

    def start(b, prog):
        # The module names its OSD file by alias, as after a receiver's
        # reset (the main daemon's part then sets it): each run still sends
        # it its file once, its first OSD_DATA order whatever path the
        # module names, the page written again as version 1.
        b.tralun.q("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) "
                   "VALUES ('OSD_DATA', 7, '', 'OSD_DATA')")
        return kr.start_ppv(b, prog)

    # Its first pass after a start sends that order: half the faults on the
    # module database begin with a restart into them, with 25 s after
    # their end (past the bound) free of kills.
    return run_module_setting(build, rnd, "ppv", "ppv/ppv", start, "PID_PPV_D+", queue_item, (3.0, 8.0),
                              "a change", own_plan=dict(start_on=("tralun", 0.5, 25.0)), first_order="OSD_DATA")


def run_osd(build, rnd):
    def queue_item(b, dir_, n):
        on = n % 2 == 0
        must_q(b.config, "UPDATE configuracion SET valor = ? WHERE nombre = 'msj_osd'", "%d/%d" % (dir_, on))
        return "message %s" % ("on" if on else "off"), "01" if on else "02FFFFFF"

    # Its shown list: the modules it saw showing a message, read at its
    # start for the end orders of a message switched off while it was down.
    # Writes of it that fail: twice a run, a switch during the fault and,
    # after its end and a pass (60 s of its clock) to write the list again,
    # a kill with the next switch made while it is down (the README: a
    # message switched off while it was down still gets its end order).
    return run_module_setting(build, rnd, "osd", "osd/osd", kr.start_osd, "RVZ_M_SINT", queue_item, (4.0, 8.0),
                              "a switch", own=("/tmp/.osd_mostrados",),
                              own_plan=dict(own_write_fails=2, own_pass=60.0 / 30, own_change_down=1.0))


def run_trapcast(build, rnd):
    tc = kr.program(build, "trapcast/trapcast")
    b = new_bench("trapcast", build, 4)
    inj = Injector(b, b.ledger, rnd)
    try:
        record = kr.start_trapcast(b, tc)
        state = dict(fila=None, desde=0.0)
        flag_faults = []  # the refusals of configuracion's updates that come with SNMP_actualizado set

        def queue_item(n):
            if state["fila"] is None:
                r = must_q(b.status, "INSERT INTO alarma (timeCreacion, tipo, valor, timeRecover, valorRecover, "
                                     "flapping, valorSNMP) VALUES (?, 'temperatura', 'v', 0, '', 0, '60') "
                                     "RETURNING idAlarma", 1600000000 + n)
                state["fila"], state["desde"] = r[0][0], now()
                return "alarm %d on" % state["fila"], "ON", dict(alarm=state["fila"], type="temperatura")
            # The alarm stays open while a refused reset of SNMP_actualizado
            # lasts: every pass meets the flag still set with it open.
            kr.wait_for(lambda: not any(getattr(g, "flagging", False) and g.end is None for g in flag_faults), 30,
                        step=0.2)
            must_q(b.status, "UPDATE alarma SET timeRecover = ? WHERE idAlarma = ?", 1700000000 + n, state["fila"])
            fila, state["fila"] = state["fila"], None
            return "alarm %d off" % fila, "OFF", dict(alarm=fila, type="temperatura")

        def observe():
            # Every notification of the bench's alarm, with the run that sent it.
            return kr.temperature_traps(record)

        flags = []  # times SNMP_actualizado was set
        # SNMP_actualizado reads "1" from its setting until the first pass
        # after the refusal of its reset ended (a pass: about 4 s of its clock).
        flag_pass = 4.0 / b.scale + 1.0
        renotified = {}  # item name -> the runs whose renotification at a re-read was taken

        def acc(item, n):
            # The README's resend: a trap whose program started just before a
            # kill of the run that started it, sent again by a later run as
            # its first trap of the type.
            # A run that died by the bench's SIGTERM (trapcast keeps no
            # handler for it) was killed as by its SIGKILL.
            runs = b.runs()
            ends = {}
            for r in runs:
                t = [x for x in (r["killed_at"], r["termed_at"] if r["rc"] == -signal.SIGTERM else None)
                     if x is not None]
                ends[r["pid"]] = min(t) if t else None
            records = observe()
            if J.trap_resend_accepted(item, n, ends, records):
                return "README, trapcast: a trap whose program started just before a kill"
            # The README's damaged state: a run started while the saved state
            # was cut short, replaced or unwritable takes the open alarms for
            # not sent: an ON sent again by that run, its first trap, never
            # by the same run.
            if J.own_state_resend(item, n, dict((r["pid"], r["start"]) for r in runs),
                                  inj.windows(lambda f: f.kind == "own"), records):
                return "README, a trapcast started while its saved state is cut short, replaced or cannot be written"
            # And the README's re-read: an open alarm notified again once by
            # each run that read SNMP_actualizado while it was set (a run
            # restarted while its reset was refused among them).
            spans = [(f.flag_set, (f.end if f.end is not None else now()) + flag_pass)
                     for f in flag_faults if getattr(f, "flag_set", None) is not None]
            alive = dict((r["pid"], span) for r, span in zip(runs, J.run_spans(runs)))
            if J.flag_renotified(item, n, spans, alive, renotified.setdefault(item["name"], set()), bound):
                return "README, trapcast: an unchanged alarm sent again by each run that read SNMP_actualizado set"
            return False

        plan = Plan(rnd, [(2, "hold", "status", "", ""), (1, "hold", "config", "", ""),
                          (2, "rename", "status", "alarma", ""), (1, "rename", "config", "configuracion", ""),
                          (2, "refuse", "config", "configuracion", "update"),
                          (1, "own", "", "/tmp/.trap_estado", None)],
                    # Its clock steps too: it clears its environment at
                    # start, and the preloaded shim keeps the movable clock's
                    # settings for the library that reads them again.
                    # A refused reset lasts several passes (about 4 s each).
                    {"hold": (1, 20), "rename": (1, 20), "refuse": (10, 30)},
                    # Writes of its saved state that fail: twice a run, an
                    # alarm raised or ended during the fault and a kill after
                    # its end once a pass (4 s of its clock) could write the
                    # state again (the README: each change at least once, not
                    # exactly once, only for a kill before its state could be
                    # written).
                    own_write_fails=2, own_pass=4.0 / b.scale)

        def set_flag():
            # SNMP_actualizado set just before its reset is refused, with the
            # bench's alarm open (waited for, 15 s at most): each pass that
            # meets the flag still set must not notify it again.
            kr.wait_for(lambda: state["fila"] is not None, 15, step=0.1)
            # And for its ON: a flag set just before a pass that read the
            # settings earlier sends that ON, then the re-read's once more,
            # which would fall outside the judge's window (from one send of
            # the alarm to the next).
            kr.wait_for(lambda: state["fila"] is not None and
                        any(r[1] == "ON" and r[0] >= state["desde"] for r in observe()), 15, step=0.1)
            if try_q(b.config, "UPDATE configuracion SET valor = '1' WHERE nombre = 'SNMP_actualizado'",
                     seconds=5) is not None:
                flags.append(now())
                return True
            return False
        must_q(b.config, "INSERT INTO configuracion (nombre, valor) VALUES ('SNMP_actualizado', '0')")
        plain_draw = plan.draw

        def draw(**kw):
            f = plain_draw(**kw)
            if f.kind == "refuse" and f.target == "configuracion":
                def before(f=f):
                    # From here to the refusal's end the bench's alarm stays open.
                    f.flagging = True
                    if set_flag():
                        f.flag_set = flags[-1]
                        b.ledger.add("SNMP_actualizado set to 1")
                f.before = before
                flag_faults.append(f)
            return f
        plan.draw = draw
        bound = 20.0
        # Its saved state too: written after each trap, read at its start.
        path = [("status", "alarma"), ("config", "configuracion"), ("tralun", "modulo"), ("", "/tmp/.trap_estado")]
        def unsent(items, k):
            # The README's alarm replaced while trapcast was down: it reads
            # a type's newest row only, so that alarm's end goes unseen.
            if J.newest_alarm_off_unsent(items, k, J.alive_spans(b.runs())):
                return ("README, trapcast: an alarm that ended and was replaced by the next of its type "
                        "while it was down")
            return False

        v, items = run_items(b, inj, rnd, plan, 120, bound, path, queue_item, observe, acc, spacing=(3.0, 6.0),
                             entry="README, trapcast: a trap whose program started just before a kill", unsent=unsent)
        # trapcast reports a type's newest alarm: an OFF while it is on is
        # no alarm's end.
        wrong = J.off_while_on(items, observe())
        if wrong:
            v["false_alerts"] += len(wrong)
            v["notes"].append("%d OFF traps while the newest alarm of their type was on: %s" % (
                len(wrong), ", ".join("at %.1f" % (r[0] - b.ledger.t0) for r in wrong[:5])))
        return finish(b, inj, v, "a change is notified %.0f s (%.0f s of its clock) after it or the end of the "
                                 "faults on alarma, configuracion, modulo or its saved state" % (bound, bound * b.scale))
    finally:
        b.stop()


def run_scheduler(build, rnd):
    sc = kr.program(build, "scheduler/scheduler")
    b = new_bench("scheduler", build, 1)
    inj = Injector(b, b.ledger, rnd)
    try:
        kop = kr.start_scheduler(b, sc)
        t_start = now()
        restarts = []  # (kill, restart)
        inj.on_kill = lambda t: restarts.append((t, now()))
        values = []
        alive, watching = [True], [True]
        rows = {}  # value -> {row id: first seen}

        def watch():
            # When each queued change first stands in the queue (the table
            # holds no time): read twice a second while the scheduler runs.
            while watching[0]:
                r = try_q(b.tralun, "SELECT idVariableModuloModif, valor FROM variableModuloModif WHERE dirTralun = ?",
                          kop)
                for rid, value in r or []:
                    rows.setdefault(value, {}).setdefault(rid, now())
                time.sleep(0.5)

        def work():
            m = 0
            while alive[0]:
                at = (int(now()) // 60 + 1) * 60
                tipo, value = 900 + m, str(100 + m)
                must_q(b.config, "INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) "
                                 "VALUES (?, 'bench', 8, 2)", tipo)
                must_q(b.config, "INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) "
                                 "VALUES ('KOP_12', ?, ?)", tipo, value)
                must_q(b.config, "INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, "
                                 "tipoRepeticion, paramRepeticion, activa, idTipo) VALUES (?, ?, ?, 0, 0, 0, 1, 1, 0)",
                       tipo, kop, at)
                values.append((value, at))
                b.ledger.add("schedule %s due at minute %d" % (value, at // 60))
                m += 1
                kr.wait_for(lambda: now() > at + 2 or not alive[0], 70)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        worker = threading.Thread(target=work, daemon=True)
        worker.start()
        plan = Plan(rnd, [(2, "hold", "config", "", ""), (2, "hold", "tralun", "", ""),
                          (1, "rename", "config", "schedule", ""), (1, "rename", "tralun", "variableModuloModif", ""),
                          (1, "refuse", "tralun", "variableModuloModif", "insert"),
                          (1, "refuse", "config", "schedule", "update")],
                    {"hold": (1, 20), "rename": (1, 40), "refuse": (1, 40)})
        timeline(inj, plan, 240, 15, 6, lambda: True)
        alive[0] = False
        worker.join(80)
        # The last schedule's minute passes before the judging.
        kr.wait_for(lambda: all(now() > at + 5 for _, at in values), 70)
        time.sleep(3)
        watching[0] = False
        watcher.join(10)
        path = [("config", "schedule"), ("config", "confTipo"), ("config", "variableModuloConfTipo"),
                ("tralun", "modulo"), ("tralun", "variableModuloModif")]
        # A hold's target is its database (the judge tells the holds that
        # keep reads out from those that refuse writes).
        faults = [(f.kind, f.db if f.kind == "hold" else f.target, f.variant, f.start, f.end) for f in inj.faults
                  if f.start is not None and J.touches(f.kind, f.db, f.target, path)]
        seen = dict((value, list(r.values())) for value, r in rows.items())
        # The README's entry: a minute the scheduler's clock only jumped over
        # is skipped.
        jumped = set(at for _, at in values if FS.scheduler_minute(at, inj.clock_steps, t_start, now()) == "skipped")
        # Down across a minute: a kill and its restart, a restart delayed or
        # into a fault (its downtime), a run that ended by itself until the
        # next start; or a stop until its SIGCONT (its work held back as
        # while down, but a stopped run goes on with its minute after it).
        down = restarts + [d for d in inj.downtimes if d not in inj.self_ends]
        stops = [(f.start, f.end if f.end is not None else now())
                 for f in inj.faults if f.kind == "stop" and f.start is not None]
        v = J.judge_schedules(values, seen, down, faults, jumped, stops, inj.self_ends)
        return finish(b, inj, v, "a schedule's change is queued once, in its minute (one its clock only jumped "
                                 "over: not at all)", reopen=True)
    finally:
        b.stop()


RUNS = {"tralun": run_tralun, "sigwatch": run_sigwatch, "vigil": run_vigil, "cellwarden": run_cellwarden,
        "ppv": run_ppv, "osd": run_osd, "trapcast": run_trapcast, "scheduler": run_scheduler}


def failed(v):
    """A run fails on what its judge counts, and on a fault its program never
    met or a record it could not read (a bench error: J.failures counts them)."""
    return J.failures(v)


def report(name, seed, v):
    print("  %-10s seed %-6d queued %3d done %3d lost %2d repeated %2d accepted %2d false %2d bound %2d "
          "impossible %2d crashed %2d kills %3d faults %2d  %s" % (
              name, seed, v["queued"], v["done"], v["lost"], v["repeated"], v["accepted"], v["false_alerts"],
              v["missed_bound"], v["impossible"], v["crashed"], v["kills"], len(v["faults"]),
              "FAIL" if failed(v) else "pass"))
    if v.get("drawn"):
        print("      drawn: %s" % FS.drawn_text(v["drawn"]))
    for n in v.get("bench_errors", []):
        print("      - bench error: %s" % n)
    for n in v["notes"]:
        print("      - %s" % n)
    if not QUIET:
        print("      bound: %s" % v["bound"])
        for line in v["ledger"]:
            print("      | %s" % line)
    sys.stdout.flush()


def main():
    # A terminated bench still stops its programs and peers (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    args = sys.argv[1:]
    build = os.path.join(kr.ROOT, "build/demo")
    if args and os.path.isdir(args[0]):
        build = os.path.abspath(args.pop(0))
    kr.ROOT = source_dir(build)
    global PRELOAD
    try:
        shim = faultshim(build)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        print("== Fault bench: not run: the fault preload could not be made ready: %s" % e)
        return 1
    PRELOAD = [shim, LIBFAKETIME[0]] if shim else None
    names = args or list(RUNS)
    seeds = [int(s) for s in os.environ.get("FAULT_BENCH_SEEDS", "").split()] or [kr.SEED]
    print("== Fault bench: seeds %s, programs from %s (sources %s)%s" % (
        " ".join(map(str, seeds)), build, kr.ROOT,
        "" if PRELOAD else "; no clock, io or stop faults (a sanitizer build, or libfaketime missing)"))
    bad = 0
    for seed in seeds:
        for name in names:
            if name not in RUNS:
                print("  %-10s not driven by this script" % name)
                continue
            rnd = random.Random("%d/%s" % (seed, name))
            # The kill bench's helpers draw from their own: their draws come
            # at moments set by the run, never between the plan's.
            kr.rnd = random.Random("%d/%s/helpers" % (seed, name))
            try:
                v = RUNS[name](build, rnd)
            except (FileNotFoundError, RuntimeError) as e:
                print("  %-10s seed %-6d not run: %s" % (name, seed, e))
                bad += 1
                continue
            report(name, seed, v)
            bad += failed(v)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
