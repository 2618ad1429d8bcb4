#!/usr/bin/env python3
"""The soak's hostile faults, one process per fault, started by bench/soak.sh.

    soak_faults.py shim <build dir>
        prints the preloaded library to use (the fault bench's, built once),
        or nothing when the build takes no second preload (a sanitizer build)
        or libfaketime is missing
    soak_faults.py run <work> <n> <kind> <variant> <target> <seconds>
        makes fault n, writes its line to the ledger once it is made, with
        its proof, waits, undoes it and writes its end; a SIGTERM undoes it
        at once
    soak_faults.py exec <command>...
        runs the command in a process group of its own, its input
        /dev/null: a stopped program's group must not be orphaned (the
        kernel continues the stopped members of a group orphaned when one
        of them ends, as under nohup once the soak's parent is gone)
    soak_faults.py si <work> <si_check> reference|final
        the NIT and SDT files' tables (the checker's decoding) to the ledger:
        the reference once they are stable at the start, the final state
    soak_faults.py hold <work> <database> <seconds>
        the soak's short lock: another connection's BEGIN EXCLUSIVE, written
        to the ledger only once it is taken

Kinds, their variants and targets:
    clock  back-1h forward-1h forward-1d back-1y   all
           the time stamp file of every program's libfaketime; each program
           that reads a clock must show the step in the shim's probe within
           its bound (a stop of it not counted), and the put-back too
    stop   plain lock                            tralun vigil
           SIGSTOP then SIGCONT; "lock": tralun stopped while it holds a
           write lock of its module database (RESERVED, or PENDING and
           EXCLUSIVE), caught by stopping it and reading /proc/locks for its
           process's lock bytes on that file, continuing it and trying again
           when it holds none, up to LOCK_TRIES_S
    hold   immediate                             tralun status
           another connection's BEGIN IMMEDIATE (reads pass, writes fail)
    io     journal-full commit-full sync-error   tralun status
           the shim's rules: ENOSPC on writes of the journal or the file,
           EIO on syncs; met when the shim logged a call it failed
    file   truncated replaced unwritable removed trapstate nit sdt
           the program's own file cut to half, replaced by another text,
           a folder in its place, or removed; put back at the end unless
           the program wrote it meanwhile. With a target "<file>+restart" the
           ledger asks the soak to restart its owner into the fault.

Ledger lines (tabs, times in epoch ms of the real clock):
    fault <ms> <n> <kind> <variant> <target> <seconds> <how made>
    met <ms> <n> <what>           proof that the fault reached a program
    unmet <ms> <n> <what>         a proof that never came within its bound
    note <ms> <n> <what>          a step put back before a program's bound passed
    faultend <ms> <n> <how ended>
    notmade <ms> <kind> <variant> <target> <why>
    restart <ms> <n> <program>    (the soak restarts the owner)
    lock <ms> <database> <hold s> (the short hold, once taken)
    si <ms> reference|final <file> <version> <digest>|missing|folder|undecodable
    sifile <ms> <n> <file> left|written <version before> <version> <digest> <digest before>
                                  an SI file at its fault's end, before the
                                  put-back: as the fault left it, or written
                                  by tralun and decoded as si's (SOAK_SI_CHECK
                                  names the checker; "unjudged" without it);
                                  last, the file before the fault decoded
                                  the same way
"""
import glob
import hashlib
import os
import random
import signal
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_steps as FS  # noqa: E402,F401

CLOCK_STEPS = {"back-1h": -3600, "forward-1h": 3600, "forward-1d": 86400, "back-1y": -365 * 86400}
IO_RULES = {"journal-full": ("write", "%s.db-journal", "ENOSPC"), "commit-full": ("write", "%s.db", "ENOSPC"),
            "sync-error": ("sync", "%s.db", "EIO")}
FILE_WAYS = ("truncated", "replaced", "unwritable", "removed")
OTHER_TEXT = b"soak: not this program's file\n"
# How long a stop of tralun may look for the moment it holds a write lock.
LOCK_TRIES_S = 60.0
# SQLite's lock bytes (its default pending byte): PENDING, RESERVED, then the
# SHARED range of 510 bytes.
PENDING_BYTE = 0x40000000
RESERVED_BYTE = PENDING_BYTE + 1
SHARED_FIRST = PENDING_BYTE + 2
SHARED_SIZE = 510
# Who owns each of the programs' own files.
FILE_OWNER = {"trapstate": "trapcast", "nit": "tralun", "sdt": "tralun"}


# Each program's longest sleep between two of its own steps, in seconds (its
# cycle's pause, a minute's wait, a call wait): its voluntary context
# switches move within it (sampled every 30 s), and a clock step must show
# in its probe within two of them and 30 s of its own running time (a pass
# skipped while its databases do not open reads no clock: ppv's under an
# I/O fault). osd's passes read no clock at all.
LONGEST_SLEEP = {"tralun": 20, "vigil": 10, "scheduler": 60, "sigwatch": 5, "ppv": 60, "osd": 60,
                 "cellwarden": 60, "trapcast": 1}
READS_NO_CLOCK = {"osd"}
STEP_SLACK_S = 30


def step_bound(program):
    """Seconds of a run's own time within which it must read a step of its
    clock; None when its passes read no clock."""
    if program in READS_NO_CLOCK:
        return None
    return 2 * LONGEST_SLEEP.get(program, 60) + STEP_SLACK_S


def now_ms():
    return int(time.time() * 1000)


class Ledger:
    def __init__(self, work):
        self.path = os.path.join(work, "soak-events.txt")

    def add(self, *fields):
        line = "\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields) + "\n"
        # One write of one short line, appended: lines of several writers
        # never mix.
        fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            os.write(fd, line.encode())
        finally:
            os.close(fd)


def pids(work):
    """{program: pid} as the soak last started them."""
    out = {}
    try:
        with open(os.path.join(work, "pids")) as f:
            for line in f:
                p = line.split()
                if len(p) == 2 and p[1].isdigit():
                    out[p[0]] = int(p[1])
    except OSError:
        pass
    return out


def stopped(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            return any(line.startswith("State:") and line.split()[1] in ("T", "t") for line in f)
    except OSError:
        return False


def write_locks(pid, path):
    """The write locks process pid holds on the file at path, from
    /proc/locks: "reserved", "pending", "exclusive", or None."""
    try:
        ino = os.stat(path).st_ino
        with open("/proc/locks") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    held = set()
    for line in lines:
        f = line.split()
        # "1: POSIX  ADVISORY  WRITE 1234 08:01:5678 1073741825 1073741825"
        if "->" in f or len(f) < 8 or f[1] not in ("POSIX", "OFDLCK") or f[3] != "WRITE":
            continue
        try:
            if int(f[4]) != pid or int(f[5].rsplit(":", 1)[1]) != ino:
                continue
            lo, hi = int(f[6]), (int(f[7]) if f[7] != "EOF" else 1 << 62)
        except (ValueError, IndexError):
            continue
        if lo <= SHARED_FIRST <= hi and hi >= SHARED_FIRST + SHARED_SIZE - 1:
            held.add("exclusive")
        elif lo <= PENDING_BYTE <= hi:
            held.add("pending")
        elif lo <= RESERVED_BYTE <= hi:
            held.add("reserved")
    for name in ("exclusive", "pending", "reserved"):
        if name in held:
            return name
    return None


def held_until(work, now):
    """The latest real time (ms) up to which a stop, hold or I/O fault of the
    soak, or one of its short locks, held the programs' databases back, from
    the ledger; `now` for one still in force."""
    made, ended, last = {}, set(), 0
    try:
        with open(os.path.join(work, "soak-events.txt")) as f:
            lines = f.read().splitlines()
    except OSError:
        return 0
    for line in lines:
        f = line.split("\t")
        try:
            if f[0] == "fault" and f[3] in ("stop", "hold", "io"):
                made[f[2]] = int(f[1])
            elif f[0] == "faultend" and f[2] in made:
                ended.add(f[2])
                last = max(last, int(f[1]))
            elif f[0] == "lock":
                last = max(last, int(f[1]) + int(float(f[3]) * 1000))
        except (IndexError, ValueError):
            continue
    if any(n not in ended for n in made):
        return now
    return last


class Fault:
    def __init__(self, work, n, kind, variant, target, seconds):
        self.work, self.n, self.kind, self.variant, self.target = work, n, kind, variant, target
        self.seconds = float(seconds)
        self.ledger = Ledger(work)
        self.undo = None
        self.ending = False

    def path(self, *p):
        return os.path.join(self.work, *p)

    def made(self, how):
        self.ledger.add("fault", now_ms(), self.n, self.kind, self.variant, self.target, "%g" % self.seconds, how)

    def not_made(self, why):
        self.ledger.add("notmade", now_ms(), self.kind, self.variant, self.target, why)

    def met(self, what):
        self.ledger.add("met", now_ms(), self.n, what)

    def unmet(self, what):
        self.ledger.add("unmet", now_ms(), self.n, what)

    def end(self, how="put back"):
        if self.undo is not None:
            undo, self.undo = self.undo, None
            undo()
            self.ledger.add("faultend", now_ms(), self.n, how)

    def sleep_until(self, deadline, step=0.5, check=None):
        """Sleeps on the monotonic clock to the deadline; check() each step."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(step, left))
            if check is not None:
                check()

    # --- clock -------------------------------------------------------------
    def set_offset(self, offset):
        new = self.path("clock.offset.new")
        with open(new, "w") as f:
            f.write("%+d\n" % offset)
        os.rename(new, self.path("clock.offset"))

    def watch_clock(self, mark, offset, what, deadline_s, final, only=None):
        """Each program that reads a clock shows `offset` in the probe after
        `mark`, within its bound of its own running time (the time it was
        stopped by the soak not counted, a restart or the end of a stop,
        hold or I/O fault that held the databases back starting the count
        again); returns when all did or their bounds passed."""
        probe = self.path("clock.probe")
        t0 = time.monotonic()
        waiting = {}
        for name, pid in pids(self.work).items():
            if only is not None and name not in only:
                continue
            within = step_bound(name)
            waiting[name] = [pid, within, t0, 0.0]  # pid, bound, since, stopped time
        seen_by = set()
        last = time.monotonic()
        while waiting and time.monotonic() - t0 < deadline_s:
            try:
                with open(probe) as f:
                    f.seek(mark)
                    seen = FS.probe_lines(f.read())
            except OSError:
                seen = []
            current = pids(self.work)
            t = time.monotonic()
            # The end of the last hold-back, on the monotonic clock.
            back = held_until(self.work, now_ms())
            back_t = t - max(0, now_ms() - back) / 1000.0 if back else None
            for name in list(waiting):
                if back_t is not None and back_t > waiting[name][2]:
                    waiting[name][2], waiting[name][3] = back_t, 0.0
                pid, within, since, held = waiting[name]
                if current.get(name) not in (None, pid):
                    # Started again: the new run must read it.
                    waiting[name] = [current[name], within, t, 0.0]
                    pid, since, held = current[name], t, 0.0
                runs = {pid, current.get(name)}
                if any(p in runs and o == offset for p, o in seen):
                    self.met("%s %s seen by %s after %.1f s" % (what, "%+d" % offset, name, t - t0))
                    seen_by.add(name)
                    del waiting[name]
                    continue
                if stopped(pid):
                    waiting[name][3] = held + (t - last)
                if within is None:
                    if t - since > 30:
                        self.met("%s not read by %s in 30 s (its passes read no clock)" % (what, name))
                        del waiting[name]
                elif t - since - waiting[name][3] > within:
                    self.unmet("%s %+d NOT seen by %s in %.0f s" % (what, offset, name, within))
                    del waiting[name]
            last = t
            time.sleep(0.5)
        for name in waiting:
            if final:
                self.unmet("%s %+d not seen by %s in %.0f s" % (what, offset, name, deadline_s))
            else:
                # Put back before this program's bound passed: named, no error.
                self.ledger.add("note", now_ms(), self.n, "%s %+d not read by %s before the put-back" % (
                    what, offset, name))
        return seen_by

    def run_clock(self):
        step = CLOCK_STEPS[self.variant]
        probe = self.path("clock.probe")
        at = os.path.getsize(probe) if os.path.exists(probe) else 0
        self.set_offset(step)
        self.undo = lambda: self.set_offset(0)
        self.made("clock file %+d s" % step)
        deadline = time.monotonic() + self.seconds
        # Each program's bound runs past a short step: the put-back waits for
        # no reading, so that the length stays the drawn one.
        seen_by = self.watch_clock(at, step, "step", self.seconds, final=False)
        self.sleep_until(deadline)
        at = os.path.getsize(probe) if os.path.exists(probe) else 0
        self.end()
        # Each program's bound decides; the watch gives up after 10 minutes.
        # The probe writes a line when the offset a program reads changes: a
        # program that never read the step shows no put-back.
        self.watch_clock(at, 0, "put-back", 600, final=True, only=seen_by)

    # --- stop --------------------------------------------------------------
    def run_stop(self):
        pid = pids(self.work).get(self.target)
        if pid is None or not os.path.exists("/proc/%d" % pid):
            self.not_made("%s is not running" % self.target)
            return
        how = "stopped"
        if self.variant == "lock":
            db = self.path("tralun.db")
            give_up = time.monotonic() + LOCK_TRIES_S
            lock = None
            while True:
                os.kill(pid, signal.SIGSTOP)
                # Its locks once it stands stopped (the signal lands a moment
                # later).
                for _ in range(50):
                    if stopped(pid):
                        break
                    time.sleep(0.002)
                lock = write_locks(pid, db)
                if lock or time.monotonic() >= give_up or self.ending:
                    break
                os.kill(pid, signal.SIGCONT)
                time.sleep(0.02 + random.random() * 0.08)
            how = ("stopped holding the %s lock of tralun.db (read from /proc/locks)" % lock.upper()) if lock \
                else "stopped without a write lock: NOT caught in %.0f s" % LOCK_TRIES_S
        else:
            os.kill(pid, signal.SIGSTOP)
        self.undo = lambda: os.kill(pid, signal.SIGCONT) if os.path.exists("/proc/%d" % pid) else None
        self.made(how)
        deadline = time.monotonic() + self.seconds
        # Proof: the process stands stopped.
        for _ in range(20):
            if stopped(pid):
                self.met("%s (pid %d) in state T" % (self.target, pid))
                break
            time.sleep(0.05)
        else:
            self.unmet("%s (pid %d) never seen stopped" % (self.target, pid))
        self.sleep_until(deadline)
        if os.path.exists("/proc/%d" % pid) and not stopped(pid):
            self.unmet("%s (pid %d) found running before its SIGCONT" % (self.target, pid))
        self.end("continued")

    # --- hold --------------------------------------------------------------
    def run_hold(self):
        c = sqlite3.connect(self.path(self.target + ".db"), timeout=30, isolation_level=None)
        try:
            c.execute("BEGIN IMMEDIATE")
        except sqlite3.Error as e:
            c.close()
            self.not_made("BEGIN IMMEDIATE not taken in 30 s: %s" % e)
            return

        def release():
            try:
                c.execute("COMMIT")
            finally:
                c.close()
        self.undo = release
        self.made("BEGIN IMMEDIATE taken")
        self.met("%s.db held (RESERVED)" % self.target)
        self.sleep_until(time.monotonic() + self.seconds)
        self.end("committed")

    # --- I/O ---------------------------------------------------------------
    def io_rules(self, rule):
        new = self.path("io.rules.new")
        with open(new, "w") as f:
            f.write(rule)
        os.rename(new, self.path("io.rules"))

    def run_io(self):
        op, suffix, error = IO_RULES[self.variant]
        log = self.path("io.met")
        at = os.path.getsize(log) if os.path.exists(log) else 0
        self.io_rules("%s %s %s\n" % (op, suffix % ("/" + self.target), error))
        self.undo = lambda: self.io_rules("")
        self.made("rule %s %s %s" % (op, suffix % self.target, error))
        self.sleep_until(time.monotonic() + self.seconds)
        self.end("rules emptied")
        try:
            with open(log) as f:
                f.seek(at)
                text = f.read()
        except OSError:
            text = ""
        by_pid = {v: k for k, v in pids(self.work).items()}
        calls = {}
        for line in text.splitlines():
            f = line.split(None, 2)
            if len(f) == 3 and f[0].isdigit():
                key = "%s %s %s" % (by_pid.get(int(f[0]), "pid " + f[0]), f[1], os.path.basename(f[2]))
                calls[key] = calls.get(key, 0) + 1
        if calls:
            self.met("calls failed: " + ", ".join("%s x%d" % kv for kv in sorted(calls.items())))
        else:
            self.unmet("no program's call failed under the rule")

    # --- the programs' own files ---------------------------------------------
    def own_path(self, which):
        if which == "trapstate":
            return self.path("tmp", ".trap_estado")
        name = "archivo_NIT_" if which == "nit" else "archivo_SDT_"
        found = sorted(glob.glob(self.path("tmp", "ucontrol", name + "*")))
        found = [p for p in found if not p.endswith(".soak_away")]
        return found[0] if found else None

    def run_file(self):
        which, _, restart = self.target.partition("+")
        p = self.own_path(which)
        if p is None or not (os.path.isfile(p) or os.path.isdir(p)):
            self.not_made("no %s file yet" % which)
            return
        saved = file_now(p)
        saved = None if saved == "folder" else saved
        saved_version = str(saved[3]) if saved is not None and len(saved) > 3 else "-"
        away = p + ".soak_away"
        put = None
        if self.variant in ("removed", "unwritable"):
            if saved is not None:
                os.rename(p, away)
            if self.variant == "unwritable":
                os.mkdir(p)
        else:
            put = saved[:len(saved) // 2] if self.variant == "truncated" and saved else OTHER_TEXT
            with open(p, "wb") as out:
                out.write(put)

        def back():
            # Put back unless the program wrote the file meanwhile.
            now = file_now(p)
            left = {"removed": None, "unwritable": "folder"}.get(self.variant, put)
            if which != "trapstate":
                # An SI file's state at the fault's end, before anything is
                # put back, for the report to judge against the reference
                # (the checker's path from the soak).
                check = os.environ.get("SOAK_SI_CHECK")
                scratch = self.path("si.scratch.fault")
                state = ("-", "-") if now == left else si_data_state(now, check, scratch)
                # The table the file held before the fault: a rewrite under
                # its old version is right only with that very table.
                before = si_data_state(saved, check, scratch)[1]
                self.ledger.add("sifile", now_ms(), self.n, os.path.basename(p),
                                "left" if now == left else "written", saved_version, *state, before)
            if now == left:
                if os.path.isdir(p):
                    os.rmdir(p)
                if saved is not None:
                    if os.path.exists(away):
                        os.replace(away, p)
                    else:
                        with open(p, "wb") as out:
                            out.write(saved)
                self.ledger.add("met", now_ms(), self.n, "%s stood as the fault left it; put back" % which)
            else:
                if os.path.exists(away):
                    os.remove(away)
                self.ledger.add("met", now_ms(), self.n, "%s written by its owner during the fault; left" % which)
        self.undo = back
        self.made("%s %s at %s" % (which, self.variant, os.path.relpath(p, self.work)))
        if restart:
            # The soak restarts the owner into the fault.
            self.ledger.add("restart", now_ms(), self.n, FILE_OWNER[which])
            with open(self.path("restart.requests"), "a") as f:
                f.write("%d %s\n" % (self.n, FILE_OWNER[which]))
        self.sleep_until(time.monotonic() + self.seconds)
        self.end()

    def run(self):
        def term(*_):
            self.ending = True
            self.end("undone at the soak's end")
            sys.exit(0)
        signal.signal(signal.SIGTERM, term)
        try:
            {"clock": self.run_clock, "stop": self.run_stop, "hold": self.run_hold, "io": self.run_io,
             "file": self.run_file}[self.kind]()
        finally:
            self.end()


SI_NAMES = ("archivo_NIT_", "archivo_SDT_")


def si_data_state(data, check, scratch):
    """(version, digest) of an SI file's bytes as the project's checker
    decodes them (every field but the version numbers and CRCs): digest
    "missing" for no file (None), "folder" for a folder ("folder"),
    "undecodable", or "unjudged" without a checker."""
    if data is None or data == "folder":
        return ("-", "missing" if data is None else "folder")
    version = str(data[3]) if len(data) > 3 else "-"
    if not check or not os.access(check, os.X_OK):
        return (version, "unjudged")
    with open(scratch, "wb") as f:
        f.write(data)
    r = subprocess.run([check, "--content", scratch], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return (version, hashlib.sha1(r.stdout).hexdigest()[:16] if r.returncode == 0 else "undecodable")


def file_now(path):
    """What stands at path: its bytes, "folder", or None."""
    if os.path.isdir(path):
        return "folder"
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def si_state(work, check, scratch):
    """{file name: (version, digest)} of tralun's NIT and SDT files, each as
    si_data_state gives it."""
    out = {}
    for prefix in SI_NAMES:
        found = [p for p in sorted(glob.glob(os.path.join(work, "tmp", "ucontrol", prefix + "*")))
                 if not p.endswith(".soak_away")]
        if not found:
            out[prefix + "?"] = ("-", "missing")
            continue
        for path in found:
            out[os.path.basename(path)] = si_data_state(file_now(path), check, scratch)
    return out


def si(work, check, when, wait_s=120.0):
    """Writes the SI files' state to the ledger: "reference" once three reads
    2 s apart agree and decode (the modules' channel maps are read after they
    are found), "final" as they stand."""
    ledger = Ledger(work)
    scratch = os.path.join(work, "si.scratch")
    if not os.access(check, os.X_OK):
        ledger.add("si", now_ms(), when, "-", "-", "no checker in the build (%s)" % check)
        return
    state = si_state(work, check, scratch)
    if when == "reference":
        deadline = time.monotonic() + wait_s
        agreed = 0
        while agreed < 2 and time.monotonic() < deadline:
            time.sleep(2.0)
            now = si_state(work, check, scratch)
            good = all(d not in ("missing", "folder", "undecodable") for _, d in now.values())
            agreed = agreed + 1 if good and now == state else 0
            state = now
        if agreed < 2:
            ledger.add("si", now_ms(), when, "-", "-", "no stable SI files in %.0f s" % wait_s)
            return
    for name, (version, digest) in sorted(state.items()):
        ledger.add("si", now_ms(), when, name, version, digest)


def hold(work, db, seconds, timeout=10.0):
    """The soak's short hold: BEGIN EXCLUSIVE by another connection, written
    to the ledger only once taken (a lock that never came is no hold)."""
    c = sqlite3.connect(os.path.join(work, db + ".db"), timeout=timeout, isolation_level=None)
    try:
        c.execute("BEGIN EXCLUSIVE")
    except sqlite3.Error:
        c.close()
        return False
    Ledger(work).add("lock", now_ms(), db, seconds)
    time.sleep(float(seconds))
    c.execute("COMMIT")
    c.close()
    return True


def shim(build):
    import fault_bench_core as fb
    path = fb.faultshim(os.path.abspath(build))
    if path:
        print("%s %s" % (path, fb.LIBFAKETIME[0]))


def main(argv):
    if len(argv) >= 3 and argv[1] == "exec":
        os.setpgid(0, 0)
        fd = os.open(os.devnull, os.O_RDONLY)
        os.dup2(fd, 0)
        os.execvp(argv[2], argv[2:])
    if len(argv) >= 3 and argv[1] == "shim":
        shim(argv[2])
        return 0
    if len(argv) == 8 and argv[1] == "run":
        Fault(argv[2], int(argv[3]), argv[4], argv[5], argv[6], argv[7]).run()
        return 0
    if len(argv) == 5 and argv[1] == "si":
        si(argv[2], argv[3], argv[4])
        return 0
    if len(argv) == 5 and argv[1] == "hold":
        return 0 if hold(argv[2], argv[3], argv[4]) else 1
    print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
