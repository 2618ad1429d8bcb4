"""The fault bench's shared run machinery: the ledger, the faults and their
injector, the plan that draws them from the seed, the timeline of kills and
faults, the bench's own connections and a run's start and finish; and the
worker of the programs whose work is one item after another. Each program's
run (fault_run_*.py) builds on it; bench/fault-bench.py drives them."""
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
# program writes when it finds it missing, also removed. (A file written
# through a temporary one beside it may also have its writes refused as by a
# full /tmp, what stood at the name left in place: the variant "full".)
OWN_VARIANTS = ("truncated", "replaced", "unwritable")
OWN_TEXT = b"fault bench: not this program's file\n"

# cellwarden's PPP files and what it writes in each that is missing at its start.
PPP_FILES = ("/etc/ppp/pap-secrets_server", "/etc/ppp/options.ttyS1")
PPP_TEXTS = {PPP_FILES[0]: b"\n# Secrets for authentication using PAP\nkqzv * kqzv *\n",
             PPP_FILES[1]: b"169.254.9.2:169.254.9.101\n"}


def refused_writes(met, path):
    """The shim's log lines (`met`) of writes it refused on the temporary
    files `path` is written through (its name and six characters)."""
    pattern = re.compile(r"^\d+ write %s\.[^/]{6}$" % re.escape(os.path.realpath(path)))
    try:
        with open(met, errors="replace") as f:
            return [line for line in f.read().splitlines() if pattern.match(line)]
    except OSError:
        return []


def stopped(pid):
    """Whether process `pid` is stopped (state T in /proc/<pid>/stat)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except (OSError, IndexError):
        return False


def stop_seen(log, at=0):
    """(pid, path) of the first "<pid> stopped <path>" line of the shim's
    log from byte `at` on; None when there is none."""
    try:
        with open(log, "rb") as f:
            f.seek(at)
            lines = f.read().decode(errors="replace").split("\n")
    except OSError:
        return None
    for line in lines[:-1]:  # (a line still being written is read next time)
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] == "stopped":
            return int(parts[0]), parts[2]
    return None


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
        if getattr(self, "stays", False):
            return what + " %.1f s kill-free, then stays" % self.length
        return what + (" for good" if self.forgood else " %.1f s" % self.length)


# A line of the program's own that says a statement failed, a wait began or
# a step is tried again later: an aimed kill comes right after it.
FAILURE_LINE = re.compile(r"Attempt|[Ee]rror|again|[Rr]etry|later|[Ww]ait|[Ff]ail|[Cc]an ?not|busy|locked")
# The priority that opens each line of a program's log file.
LOG_PRIORITY = re.compile(r"(\d) ")


def held_or_refused(r, table, length, how, kill_free):
    """A fault over a mend's statement on `tralun.db`: a trigger refusing the
    delete of `table` ("refuse"), or else a `BEGIN IMMEDIATE` hold that lets
    reads pass; `length` s, drawn with `r`, no other kill in it, and with a
    kill 0 to 1 s after its end when `how` is "kill"."""
    if how == "refuse":
        f = Fault("refuse", "tralun", table, length, variant="delete")
    else:
        f = Fault("hold", "tralun", "", length, variant="immediate")
    f.rnd = r
    kill_free(f)
    if how == "kill":
        f.after_kill, f.quiet = r.uniform(0.0, 1.0), False
    return f


def drop_refusal(c, target):
    """Drops, on connection `c`, the triggers a refusal of `target`'s
    statements made (none there: nothing)."""
    for op in ("insert", "update", "delete"):
        c.execute("DROP TRIGGER IF EXISTS fb_refuse_%s_%s" % (target, op))


def log_sizes(paths):
    """Where each of the log files ends now (0 for one not made yet)."""
    return dict((p, os.path.getsize(p) if os.path.exists(p) else 0) for p in paths)


def follow_log(paths, stop, seconds, period, since=None):
    """The new lines of a program's log files as they come, for `seconds`
    at most or until stop() (polled every `period` s); new from `since`
    (log_sizes taken before) when given, else from the first poll."""
    pos = dict(since) if since is not None else log_sizes(paths)
    end = now() + seconds
    while now() < end and not stop():
        for p in paths:
            try:
                with open(p, "rb") as fh:
                    fh.seek(pos[p])
                    data = fh.read()
            except OSError:
                continue
            cut = data.rfind(b"\n") + 1
            pos[p] += cut
            for line in data[:cut].decode("utf-8", "replace").splitlines():
                yield line
        time.sleep(period)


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
        self.down_since = None  # the kill of a restart delayed now under way
        self.self_ends = []  # those of downtimes that began with the program's end by itself
        self.clock_steps = []  # (time, offset of the program's clock) at each write of the clock file
        # Where the programs' clock stands from the real one (seconds of
        # their clock) once the steps that stay have ended: the others step
        # from it and are put back to it.
        self.clock_base = 0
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
        # Whether an own file made unwritable (a folder in its place) gets
        # its old text back at the fault's end; else the folder is taken
        # away and nothing stands there: no fault that puts something at the
        # name gives back an older text of the file once it is gone.
        self.own_put_back = True
        self.errors = []
        self.bench_errors = []  # faults the program never met (a clock step it did not see)
        self.not_made = []  # faults drawn and never made (a turn or a clash waited for to the run's end)
        self.io_rules = {}  # fault -> the shim's rule
        self.rules_lock = threading.Lock()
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
        """The programs' wall clock `step` seconds of their clock from where
        it stands (clock_base; the time stamp file holds real seconds: a
        sped-up clock moves by the file's step times its scale); returns the
        probe's position and the file's value, for seen_step."""
        step += self.clock_base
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
            if FS.step_no_change(self.b.path("clock.probe"), mark, self.b.pids):
                # (the put-back of a step the run never read)
                self.ledger.add("  clock step %s: no change to the run, its last read already at that offset" % what)
                return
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
        # (From the faults' threads and an armed stop's: one at a time.)
        with self.rules_lock:
            with open(self.b.path("io.rules.new"), "w") as out:
                out.write("".join(r + "\n" for r in list(self.io_rules.values())))
            os.rename(self.b.path("io.rules.new"), self.b.path("io.rules"))

    def kill_after_write(self, op, suffix, why, armed, late=1.0):
        """The program stopped by the shim right after its next `op` (write,
        sync or unlink) that succeeded on a file whose path ends in
        `suffix`, and killed there (killed and started again, as every
        kill); armed while armed() holds (polled). A stop that comes while
        kills are held back (a quiet window, the run's end) is continued
        instead. Returns whether it was killed there."""
        log = self.b.path("io.met")
        at = os.path.getsize(log) if os.path.exists(log) else 0
        key = ("stop", op, suffix, now())
        self.io_rules[key] = "stop %s %s" % (op, suffix)
        self.write_io_rules()
        disarmed = None
        while True:
            hit = stop_seen(log, at)
            if hit is not None:
                break
            if disarmed is None and (self.closing or not armed()):
                disarmed = now()
                self.io_rules.pop(key, None)
                self.write_io_rules()
            # (The program reads its rules again at most every 50 ms: a stop
            # may still come a moment after the disarming.)
            if disarmed is not None and now() - disarmed > late:
                return False
            time.sleep(0.002)
        if disarmed is None:
            self.io_rules.pop(key, None)
            self.write_io_rules()
        pid, path = hit
        end = time.monotonic() + 10
        while time.monotonic() < end and not stopped(pid) and os.path.exists("/proc/%d" % pid):
            time.sleep(0.001)
        with self.lock:
            proc = self.b.proc
            if proc is None or proc.pid != pid or proc.poll() is not None:
                return False  # a run killed meanwhile
            if self.closing or self.quiet():
                proc.send_signal(signal.SIGCONT)
                self.ledger.add("  stopped right after its %s of %s: continued (kills held back now)" % (op, path))
                return False
            self.kill("%s (stopped right after its %s of %s)" % (why, op, path))
            return True

    # --- the faults
    def _begin(self, f):
        if getattr(f, "before", None):
            f.before()
        # (A fault a restart starts into is made before its start: while the
        # program is down.)
        f.made = now()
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
        elif f.kind == "file" and f.variant == "copy":
            # Another file holding what the database holds now (SQLite's
            # backup of it, then changed by `f.prepare(connection)`), renamed
            # over its path in one step; the file itself kept aside (a second
            # name of it, made first) and put back at the end the same way.
            p = self.dbpath(f.db)
            copy = p + ".fb_copy"
            for x in (copy, copy + "-journal"):
                if os.path.lexists(x):
                    os.unlink(x)
            src = sqlite3.connect("file:%s?mode=ro" % p, uri=True, timeout=self.busy_timeout)
            dst = sqlite3.connect(copy, isolation_level=None)
            try:
                src.backup(dst)
                if getattr(f, "prepare", None):
                    f.prepare(dst)
            finally:
                src.close()
                dst.close()
            os.link(p, p + ".fb_away")
            self.moved[f.db] = p + ".fb_away"
            os.rename(copy, p)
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
            f.saved = open(p, "rb").read() if os.path.isfile(p) else None
            if f.variant == "removed":
                f.put = None
                if os.path.lexists(p):
                    os.rename(p, p + ".fb_away")
            elif f.variant == "unwritable":
                if f.saved is not None:
                    os.rename(p, p + ".fb_away")
                os.mkdir(p)
            elif f.variant == "full":
                # /tmp full for its writes: the temporary file it writes the
                # file through (the name and six random characters, renamed
                # into place) refuses them; what stands at the name stays.
                f.met_from = len(refused_writes(self.b.path("io.met"), p))
                self.io_rules[f] = "write /%s.?????? ENOSPC" % os.path.basename(p)
                self.write_io_rules()
            elif f.variant == "link":
                # A link at the name, to a file holding what stood there: a
                # program that takes only its own regular file counts it as
                # absent (and writes its own in its place).
                f.put = None
                if os.path.lexists(p):
                    os.rename(p, p + ".fb_away")
                with open(p + ".fb_link", "wb") as out:
                    out.write(f.saved or b"")
                os.symlink(os.path.basename(p) + ".fb_link", p)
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
            drop_refusal(c, f.target)
            c.close()
        elif f.kind == "file" and f.variant == "copy":
            p = self.dbpath(f.db)
            if not os.path.lexists(p + ".fb_away"):
                # Not made (the copy failed): nothing was moved.
                if os.path.lexists(p + ".fb_copy"):
                    os.unlink(p + ".fb_copy")
                self.moved.pop(f.db, None)
                return
            if getattr(f, "empty_for", 0.0) and os.path.isfile(p):
                # Nothing at the path a moment before the file comes back.
                os.unlink(p)
                time.sleep(f.empty_for)
            os.rename(p + ".fb_away", p)
            self.moved.pop(f.db, None)
        elif f.kind == "file":
            p = self.dbpath(f.db)
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            elif os.path.lexists(p):
                os.unlink(p)
            os.rename(p + ".fb_away", p)
            self.moved.pop(f.db, None)
        elif f.kind == "clock" and getattr(f, "stays", False):
            # Not put back: the clock stays where the step set it.
            self.clock_base += CLOCK_STEPS[f.variant]
            f.end_mark = None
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
            elif f.variant == "full":
                self.io_rules.pop(f, None)
                self.write_io_rules()
                # What the program met (the shim's log), and what stood
                # at the name when the fault began.
                self.ledger.add("  %s: %d writes of it refused, %s at its start" % (
                    f.describe(), len(refused_writes(self.b.path("io.met"), p)) - f.met_from,
                    "an older file in place" if f.saved is not None else "no older file"))
            elif f.variant == "unwritable":
                shutil.rmtree(p, ignore_errors=True)
                if os.path.exists(p + ".fb_away"):
                    if self.own_put_back:
                        os.rename(p + ".fb_away", p)
                    else:
                        os.unlink(p + ".fb_away")
            elif f.variant == "link":
                if os.path.islink(p):
                    os.unlink(p)
                    if os.path.lexists(p + ".fb_away"):
                        os.rename(p + ".fb_away", p)
                else:
                    self.ledger.add("  %s: written by the program meanwhile, left as it is" % f.describe())
                    if os.path.lexists(p + ".fb_away"):
                        os.unlink(p + ".fb_away")
                if os.path.lexists(p + ".fb_link"):
                    os.unlink(p + ".fb_link")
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
            if getattr(f, "note", None):
                self.ledger.add("  " + f.note)
            if getattr(f, "during", None):
                f.during()
            if changer is not None and not getattr(f, "keep_during", False):
                changer.change("during %s" % f.describe())
            if f.kind == "clock":
                self.watch_step(f, f.mark, "%+d s" % CLOCK_STEPS[f.variant])
            for k, how in sorted(zip(kills, getattr(f, "kill_hows", ["kill"] * len(kills)))):
                wait = f.start + k - now()
                if wait > 0:
                    time.sleep(wait)
                if self.closing:
                    return
                if getattr(f, "kill_when", None) is not None:
                    # Not before what it waits for (up to a second before
                    # the fault's end): else no kill in it.
                    left = f.start + f.length - 1.0 - now()
                    if not (left > 0 and kr.wait_for(f.kill_when, left, step=0.1)):
                        self.ledger.add("  no kill in %s: %s not seen" % (f.describe(), f.kill_for))
                        continue
                if changer is not None and getattr(f, "down_change", False):
                    # Its next change made while the program is down, the
                    # restart still in the fault or (`restart_after`) once
                    # the fault ended meanwhile.
                    self.kill("during %s, after %s, the next change made while it is down" % (
                        f.describe(), getattr(f, "kill_for", "")),
                        before_restart=lambda: self._change_down(f, changer), pause=(0.5, 2.0),
                        started="started again")
                else:
                    self.kill("during %s" % f.describe(), how=how)
            if f.forgood:
                return
            if f.end is not None:
                # Ended while the program was down (a kill in it above).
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
            if f.kind == "clock" and f.end_mark is not None:
                self.watch_step(f, f.end_mark, "put back")
            LockProbe.of(self).after(f)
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

    def _change_down(self, f, changer):
        changer.change("while the program is down", 10.0)
        if not getattr(f, "restart_after", False):
            return
        wait = f.start + f.length - now()
        if wait > 0:
            time.sleep(wait)
        self._end(f)
        f.end = now()
        if getattr(f, "settle", 0.0):
            self.quiet_until = max(self.quiet_until, f.end + f.settle)
        self.ledger.add("fault end   %s (while the program is down)" % f.describe())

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
                # (Down from the kill: the bounds drawn meanwhile take it.)
                self.down_since = t
                time.sleep((int(t / minute) + 1) * minute - t + self.delay_rnd.uniform(0.5, 3.0))
                self.downtimes.append((t, now()))
                self.down_since = None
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
            for line in follow_log(files, lambda: self.closing, float("inf"), 0.05):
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
        (one under way: to now) hold back all of its work: they are in
        whatever `pred` says; a step of the clock holds back nothing and is
        never in."""
        out = [(f.start, f.end if f.end is not None else (None if f.forgood else now()))
               for f in self.faults if f.start is not None and f.kind != "clock" and (f.kind == "stop" or pred(f))]
        ongoing = [(self.down_since, now())] if self.down_since is not None else []
        return out + list(self.downtimes) + ongoing

    def held_windows(self, pred, wait, downtimes=True):
        """windows(pred), each with the program's own wait for its fault:
        (start, end, how, settle) with (how, settle) = wait(f) (wait(None)
        for a delayed restart's downtime; those left out without
        `downtimes`, for a judge that counts the restarts apart)."""
        out = [(f.start, f.end if f.end is not None else (None if f.forgood else now())) + tuple(wait(f))
               for f in self.faults if f.start is not None and f.kind != "clock" and (f.kind == "stop" or pred(f))]
        return out + ([d + tuple(wait(None)) for d in self.downtimes] if downtimes else [])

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
                 own_variants=OWN_VARIANTS, own_write_fails=0, own_pass=1.0, own_change_down=0.0, own_quiet_on=0.0,
                 start_on=None):
        self.rnd = random.Random(rnd.getrandbits(64))
        self.kill_rnd = random.Random(rnd.getrandbits(64))
        # A program that writes its own files as its work changes gets, for
        # each of them, `own_write_fails` faults that make its writes fail
        # (a folder at the name) among its first draws, beside those the
        # weights give: the work changed during each (the direction drawn,
        # in turn one of each), and a kill after its end once the program
        # had a pass (`own_pass` s) to write the file again, its next change
        # made while it is down in `own_change_down` of them. In
        # `own_quiet_on` of the seeds the one that adds to the file (the
        # work switched on) has no kill in it, its kill only after its end,
        # and the one that takes from it a kill in it: a run lives through
        # its writes failing while a change waits on the file.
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
            if frnd.random() < own_quiet_on:
                for k, (t, direction) in list(self.forced.items()):
                    self.forced[k] = (t, direction, "quiet" if direction == 0 else "killed")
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

    def write_failing(self, r, target, direction, kills=None):
        """A fault that makes the program's writes of its own file `target`
        fail (a folder at its name) for 8 to 20 s, the work changed during
        it (the next change of parity `direction`: 0 adds to what the file
        lists, 1 takes from it), maybe a kill in it ("quiet": none, nor a
        background one; "killed": one), and a kill after its end once the
        program had a pass to write the file again, none of the background
        kills between."""
        f = Fault("own", "", target, r.uniform(8.0, 20.0), variant="unwritable")
        drawn = r.random() < 0.3
        f.kills = [r.uniform(0.3, 0.7) * f.length] if kills == "killed" or kills is None and drawn else []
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
        if kills == "quiet":
            # Kills held back from its start to the kill after its end
            # (the settling window's from its end).
            f.quiet = True
            f.note = "the file's writes fail with the work changed in it, no kill before its end"
        f.rnd = r
        return f


def shape_clock_steps(plan, rnd, taken=(), first=6, share=0.85):
    """In `share` of the seeds, two of the plan's first `first` draws (not
    in `taken`, the program's other shaped draws, nor the plan's forced
    ones) are steps of the program's clock held 8 to 20 s, one back and one
    forward (an hour or a day), one with no kill in it nor after it (a run
    lives through the step and its put-back) and one killed in it or right
    after its end (in turn). Every draw is made either way, so the rest of
    the seed's sequence stands. Returns {draw index: (variant, killed)}."""
    crnd = random.Random(rnd.getrandbits(64))
    free = [i for i in range(first) if i not in taken and i not in plan.forced]
    if not PRELOAD or crnd.random() >= share or len(free) < 2:
        return {}
    slots = crnd.sample(free, 2)
    ways = [crnd.choice(("back 1h", "back 1d")), crnd.choice(("forward 1h", "forward 1d"))]
    kills = [True, False]
    crnd.shuffle(ways)
    crnd.shuffle(kills)
    at = dict(zip(slots, zip(ways, kills)))

    def step(f, how):
        r = f.rnd
        variant, killed = how
        g = Fault("clock", "", "", r.uniform(8.0, 20.0), variant=variant)
        FS.kill_free(g)
        if killed:
            g.quiet = False
            if r.random() < 0.5:
                g.kills, g.kill_hows = [r.uniform(0.2, 0.8) * g.length], ["kill"]
            else:
                g.after_kill = r.uniform(0.2, 1.0)
        g.rnd, g.scripted_step = r, True
        return g
    replace_draws(plan, at, step)
    return at


def shape_staying_step(plan, rnd, taken=(), first=2, last=10, back=0.85, quiet=(62.0, 66.0), before=None):
    """In every seed with the preload, the plan's first free draw from
    `first` on (not in `taken` nor forced, before `last`) is a step of the
    program's clock that stays to the run's end: back an hour in `back` of
    the seeds, else forward an hour. It is kept free of kills and of other
    faults for `quiet` s (drawn) from the step, then ends without the clock
    put back; later steps go from where it left the clock. before(), when
    given, is made right before the step (to time it against the program's
    work). Every draw is made either way. Returns (draw index, variant,
    quiet length) or None."""
    crnd = random.Random(rnd.getrandbits(64))
    variant = "back 1h" if crnd.random() < back else "forward 1h"
    length = crnd.uniform(*quiet)
    free = [i for i in range(first, last) if i not in taken and i not in plan.forced]
    if not PRELOAD or not free:
        return None

    def step(f, _):
        g = FS.kill_free(Fault("clock", "", "", length, variant=variant))
        # Begun once every other fault and the kill owed after one have
        # ended, none beside it, the next after its end, and no kill for 2 s
        # after it either.
        g.rnd, g.stays, g.settle, g.alone = f.rnd, True, 2.0, True
        if before is not None:
            g.before = before
        return g
    replace_draws(plan, {free[0]: None}, step)
    return free[0], variant, length


def replace_draws(plan, at, make):
    """From now on the plan's draw number i, for each i in `at`, is
    `make(f, at[i])` in place of the fault f it drew: f is drawn all the
    same, so the rest of the seed's sequence stands, and its generator
    (`f.rnd`) is the one the new fault takes its own values from."""
    plain_draw = plan.draw

    def draw(**kw):
        index = plan.draws
        f = plain_draw(**kw)
        return make(f, at[index]) if index in at else f
    plan.draw = draw


def clashes(f, running):
    """The faults of `running` that `f` may not run beside: one of the same
    kind on the same table (or hold of the same database), a renaming of
    the table a refusal's triggers go on (no trigger can be made on a table
    renamed away; one made first follows it away and back), a second clock
    step or stop, anything on a database whose file is away, two file
    faults; and a fault that changes the program's work during it (an own
    file's writes made to fail) waits for every other, so that only it
    holds the program back (so does one marked `alone`, and no other
    begins beside that one)."""
    if getattr(f, "change_during", False) or getattr(f, "alone", False):
        return list(running)
    return [g for g in running if getattr(g, "alone", False) or
            g.kind == f.kind and g.db == f.db and g.target == f.target or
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
            # (One marked alone also waits for the kill owed after the end of
            # one before it.)
            after = [g for g in inj.faults if getattr(waiting, "alone", False) and g.end is not None and
                     getattr(g, "after_kill", None) is not None and t < g.end + g.after_kill + 1.0]
            running = clashes(waiting, [g for g in inj.faults if g.end is None and not g.forgood] + after)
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


# --- a database's write lock left behind --------------------------------------

LOCK_PROBE_PERIOD = 0.25
LOCK_PROBE_SECONDS = 300.0
DATABASES = ("config", "tralun", "status")
# Its own lock: the injector's is held across a kill's restart, which would
# delay a probe's first try.
LOCK_PROBE_LOCK = threading.Lock()


class LockProbe:
    """The bench's own write (BEGIN IMMEDIATE; ROLLBACK) on a database once
    each fault on it ends, and on every database at the run's end, tried
    every LOCK_PROBE_PERIOD s until it goes through: the time it waited is
    how long the program still held the write lock. One per Injector."""

    def __init__(self, inj):
        self.inj = inj
        self.records = []  # dict(db, what, end, got, last)
        self.threads = []
        self.stopped = False

    @staticmethod
    def of(inj):
        with LOCK_PROBE_LOCK:
            if getattr(inj, "lock_probe", None) is None:
                inj.lock_probe = LockProbe(inj)
            return inj.lock_probe

    def after(self, f):
        """Probes the database of `f` (just ended) in a thread of its own."""
        if f.db not in DATABASES:
            return
        t = threading.Thread(target=self.probe, args=(f.db, f.describe(), f.end), daemon=True)
        self.threads.append(t)
        t.start()

    def _take(self, db):
        # Only the database's own file at its path (never what a file fault
        # put there), never made where nothing stands; no busy handler: a
        # write lock held is a failed try.
        if self.inj.moved.get(db) is not None:
            return False
        own = getattr(self.inj.b, db, None)
        if isinstance(own, SharedDb) and own._here() != own.own:
            return False
        try:
            c = sqlite3.connect("file:%s?mode=rw" % self.inj.dbpath(db), uri=True, timeout=0, isolation_level=None)
        except sqlite3.Error:
            return False
        try:
            c.execute("BEGIN IMMEDIATE")
            c.execute("ROLLBACK")
            return True
        except sqlite3.Error:
            return False
        finally:
            c.close()

    def probe(self, db, what, end):
        r = dict(db=db, what=what, end=end, got=None, last=now())
        with LOCK_PROBE_LOCK:
            self.records.append(r)
        while not self.stopped and now() - end < LOCK_PROBE_SECONDS:
            if self._take(db):
                r["got"] = now()
                return
            r["last"] = now()
            time.sleep(LOCK_PROBE_PERIOD)
        if r["got"] is None:
            self.inj.ledger.add("  %s.db still write-locked %.1f s after %s ended" % (db, r["last"] - end, what))

    def at_end(self, wait):
        """Every database (of those the run has) probed at the run's end, for `wait` s at most; then
        the probes still trying stop (their last try recorded)."""
        end = now()
        for db in [db for db in DATABASES if os.path.isfile(self.inj.dbpath(db))]:
            t = threading.Thread(target=self.probe, args=(db, "the run", end), daemon=True)
            self.threads.append(t)
            t.start()
        limit = time.monotonic() + wait
        for t in list(self.threads):
            t.join(max(0.0, limit - time.monotonic()))
        self.stopped = True
        for t in list(self.threads):
            t.join(2 * LOCK_PROBE_PERIOD + 1.0)

    def excuses(self):
        """db -> the windows that may hold its lock that long: the faults on
        it, each from when it was made (one a restart starts into: before its
        start), and the program's stops (a stopped program keeps its locks)."""
        stops = [(f.start, f.end) for f in self.inj.faults if f.kind == "stop" and f.start is not None]
        return dict((db, stops + [(min(f.start, getattr(f, "made", f.start)), f.end) for f in self.inj.faults
                                  if f.db == db and f.start is not None]) for db in DATABASES)


def judge_locks(b, inj):
    """The run's probes of the write locks judged against its program's
    longest write (J.judge_locks)."""
    probe = LockProbe.of(inj)
    bound = J.lock_bound(b.name, b.scale)
    probe.at_end(bound[0] + 5.0)
    return J.judge_locks(probe.records, bound, probe.excuses())


def finish(b, inj, v, bound_text, reopen=False, exit_given=None):
    """The verdict with the run's ledger, and the runs of the program
    judged: a crash fails the run. The programs exit by themselves only
    when a database cannot be opened at their start (a database file
    replaced, or its I/O failing: a run started while one was, gone within
    J.OPEN_SECONDS of its start), the scheduler also at the reopen of each
    minute (`reopen`: status 0, the fault in force then), or on the
    bench's SIGTERM; `exit_given(run)`: another exit the run's own rule
    gives (a text: what it was)."""
    opening = [(f.start, f.end if f.end is not None else (None if f.forgood else now()))
               for f in inj.faults if f.start is not None and f.kind in ("file", "io")]
    locks = judge_locks(b, inj)
    v["missed_bound"] += locks["missed_bound"]
    v["notes"] = v["notes"] + locks["notes"]
    runs = [dict(r, end=b.ends.get(r["pid"])) for r in b.runs()]
    given = J.started_within(opening, reopen=reopen)
    runs = J.judge_runs(runs, lambda r: given(r) or (exit_given is not None and exit_given(r)))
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
        met = open(b.path("io.met")).read()
        v["notes"].append("I/O errors met by the program: %s" % FS.io_met(met))
        if FS.io_met(met, stops=True) != "none":
            v["notes"].append("stops right after its own writes: %s" % FS.io_met(met, stops=True))
    return v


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
              wait_done=True, entry="the README", unsent=None, settle=None):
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
    (judge_items). settle: the program's own rule for its faults, when it
    states one: its work waits for each fault's end and is done `settle`
    after it (the pass whose statements' attempts began in the fault, and
    the one that does the work), never the whole bound again."""

    def excusing():
        w = inj.windows(J.on_path(path))
        return w if settle is None else [(ws, we, "after") for ws, we in w]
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
                due = J.item_due(queued, bound, excusing(), settle)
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
        it["excused"] = excusing()
    return J.judge_items(items, bound, accepted or (lambda it, n: False), stray, entry,
                         unsent or (lambda items, k: False), settle), items


def peer_thread(fn, alive):
    def loop():
        while alive[0]:
            fn()
            time.sleep(0.1)
    t = threading.Thread(target=loop, daemon=True)
    t.start()
    return t
