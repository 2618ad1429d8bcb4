"""tralun's run under the fault bench, with the watch on the SI files it writes."""
import fcntl
import hashlib
import os
import random
import re
import shutil
import subprocess
import threading
import time

import fault_bench_core as core
import fault_judges as J
import fault_steps as FS
from fault_bench_core import (Fault, Injector, OWN_VARIANTS, Plan, file_state, finish, held_or_refused, kr, must_q,
                              new_bench, now, read_own, timeline, try_q)


# Faults on a database under which its writes fail while its reads pass.
WRITES_FAIL = ("immediate", "reader", "journal full", "commit full", "sync error")
# tralun's last attempt of a change's take (the row's update to taken).
TAKE_FAILED = re.compile(r"\bupdate: Error updating register data in table variableModuloModif \. Attempt: 2")
# tralun's line that a removal's delete failed and the removal is owed.
REMOVAL_OWED_LINE = re.compile(r"Rows of the removed module not deleted, tried again later")
# tralun's line of the module database file taken up at its path.
TAKEN_UP = r"Database file was replaced, reopened: .*tralun\.db"
# tralun's lines of a removal owed at an address (its beginning, its minute's
# retry still failing) and of its end, each naming the address.
OWED_AT = r"Rows of the removed module (not deleted, tried again later.*|still not deleted): module %d: "
OWED_DONE_AT = r"Rows of the removed module deleted: module %d$"
# The ways a removal's delete fails while a module is put at its address:
# the module database held past the attempts (reads passing), one of the
# four tables renamed away, or a delete of one refused by a trigger (not the
# firmware orders': a trigger fires on a row deleted, and the bench queues
# none there).
REMOVAL_TABLES = ("ordenActfirmware", "variableModuloModif", "variableModulo", "modulo")
PUTBACK_WAYS = (("hold", ""),) + tuple(("rename", t) for t in REMOVAL_TABLES) + \
    tuple(("refuse", t) for t in REMOVAL_TABLES[1:])
# The removal's deletes a refusal makes owed: its queued changes, its
# variables, its modulo row (the firmware orders' delete comes first); and
# those of them after the queued changes' delete, once a change queued for
# the address is the next module's.
OWED_TABLES = ("variableModuloModif", "variableModulo", "modulo")
OWED_AFTER_QUEUE = ("variableModulo", "modulo")
# After such a refusal with a change queued meanwhile: tralun's retry (a
# minute of its clock), the module put back and the change written to it.
OWED_SETTLE = 10.0
# After a fault that failed a take: tralun's next passes (a pass each second
# of the run's time) see the row again with no kill between.
TAKE_SETTLE = 5.0
# The faults that leave tralun's table of stored modules unreadable for
# another cause than a lock, with a database file tralun starts on.
MODULO_UNREADABLE = (("rename", "tralun", "modulo", ""), ("file", "tralun", "", "empty"),
                     ("file", "tralun", "", "other"))

# The model put at the puller's address in its place now and then: a JOB
# module (another type code), kept aside by the rack.
SPARE_TYPE = 37
# The bench's own build of the simulated rack, for a build whose rack keeps
# no spare.
RACK_TOOLS = os.path.join(os.path.dirname(core.HERE), "build", "fault-bench-rack")


def rack_with_spares(build):
    """The simulated rack the run starts: the build's own when it keeps a
    spare of another model (--spare) and a file of its modules' values
    (--values), else one built from the bench's own checkout (one bench at
    a time, a lock beside the build folder)."""
    own = kr.program(build, "tests/support/rack/simrack")
    r = subprocess.run([own, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if b"--spare" in r.stdout and b"--values" in r.stdout:
        return own
    os.makedirs(os.path.dirname(RACK_TOOLS), exist_ok=True)
    with open(RACK_TOOLS + ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            if not os.path.exists(os.path.join(RACK_TOOLS, "build.ninja")):
                launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"] \
                    if shutil.which("ccache") else []
                subprocess.run(["cmake", "-G", "Ninja", "-S", os.path.dirname(core.HERE), "-B", RACK_TOOLS,
                                "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DHEADEND_TESTS=OFF"] + launcher,
                               check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", RACK_TOOLS, "--target", "simrack"], check=True,
                           stdout=subprocess.DEVNULL)
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)
    return os.path.join(RACK_TOOLS, "tests", "support", "rack", "simrack")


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
# Seconds of tralun's clock within which, once the faults are undone and the
# queue is empty, the KOP modules' stored variables hold their values: two
# of the model's configuration periods (180 s), each read followed by a
# save (a save that failed left the module unsaved for the next one).
STORED_SETTLE = 2 * 180.0


def read_values(path):
    """{address: {variable: value}} of the rack's values file, None when it
    cannot be read."""
    try:
        with open(path) as fh:
            text = fh.read()
    except OSError:
        return None
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            out.setdefault(int(parts[0]), {})[parts[1]] = parts[2]
    return out


def judge_stored(b, inj):
    """Every KOP module's stored variables against the values it holds, once
    the faults are undone and the queue has emptied: waited for (a read
    that fails is waited past, never taken as no rows) up to STORED_SETTLE
    of tralun's clock, then judged as they stand."""
    values = b.path("rack.values")
    running = [f for f in inj.faults if f.start is not None and f.end is None]
    if running:
        return dict(J.verdict(), bench_errors=["stored variables not judged: %d faults still in force" % len(running)])
    last = [None, None]

    def settled():
        reported = read_values(values)
        if not reported:
            return False
        marks = ",".join("?" * len(reported))
        rows = try_q(b.tralun, "SELECT dirTralun, idTipoVariableModulo, valor FROM variableModulo WHERE dirTralun IN "
                               "(%s)" % marks, *[str(a) for a in sorted(reported)])
        if rows is None:
            return False
        stored = {}
        for address, var, value in rows:
            stored.setdefault(int(address), {})[var] = value
        last[0], last[1] = reported, stored
        return J.failures(J.judge_stored_variables(reported, stored)) == 0
    kr.wait_for(settled, STORED_SETTLE / b.scale, step=0.5)
    if last[0] is None:
        return dict(J.verdict(), bench_errors=["stored variables not judged: the rack's values or variableModulo "
                                               "could not be read"])
    v = J.judge_stored_variables(last[0], last[1])
    v["notes"].append("stored variables: %d modules judged, %d as they hold them" % (v["queued"], v["done"]))
    return dict(v, queued=0, done=0)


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
            saved_content, saved = self.table(f.saved) if f.saved else (None, None)
            faults.append(dict(name=f.target, variant=f.variant, start=start, end=f.found_at - t0,
                               untouched=f.found == put, found=found, saved_version=saved,
                               saved_content=saved_content))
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
    rack = rack_with_spares(build)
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
        kr.start_tralun(b, tr, rack, kops, record, others=SI_MODULES, tralun_args=["--vvvv"],
                        rack_args=["--control", control, "--spare", "%d:%d:0" % (kops[-1], SPARE_TYPE),
                                   "--values", b.path("rack.values")])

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
        swaps = []
        swap_changes = []  # (row, module, value, queued ms) queued for the puller's module before its swaps
        owed = []  # changes queued for the puller's address while its removal was owed
        # (address, value hex, queued ms) of the changes queued right before a
        # pull whose address a module was put at while its removal was owed.
        putback_stale = []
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

        def wait(f):
            # tralun's own wait after the fault, in the bench's seconds.
            how, settle = J.tralun_fault_wait(f.kind, f.db, f.target or "", f.variant or "")
            return how, settle / b.scale

        def excusing():
            # The faults that may hold a change or a pull back, each with
            # tralun's own wait after it (a delayed restart's downtime is a
            # restart's, below).
            return inj.held_windows(lambda g: J.excuses_pull(g.kind, g.db, g.variant), wait, downtimes=False)

        def restarts():
            # What tralun loses at each restart: (kill, restart), a kill's
            # restart at once unless it was delayed (or the program ended by
            # itself: from its end to its start again).
            delayed = set(d[0] for d in inj.downtimes)
            return list(inj.downtimes) + [(k, k) for k in inj.kills if k not in delayed]

        def await_return(p, address):
            """Waits for a module put back at `address` to be stored again in
            `modulo` (its time in p["returned"]), to its bound and past it,
            even once the run's time is up (the judging waits for this), and
            says which in the ledger."""
            def returned():
                if rows_of(address) == 1:
                    p["returned"] = now()
                    return True
                due = J.own_wait_deadline(p["back"], bound_pull, excusing(), restarts(), J.TRALUN_STARTUP)
                return due is not None and now() > due + bound_pull
            kr.wait_for(returned, 600, step=0.2)
            b.ledger.add("module %d %s" % (address, "back in modulo" if p.get("returned") else
                                           "not back in modulo after %.0f s" % (now() - p["back"])))

        # The threads draw from their own generators: the schedule of faults
        # and kills must not depend on how threads interleave.
        prnd = random.Random(rnd.getrandbits(64))
        wrnd = random.Random(rnd.getrandbits(64))
        # Whether a kill pulls the module while tralun is down: one draw per
        # kill, in the kills' order.
        krnd = random.Random(rnd.getrandbits(64))
        # The puller's module, between two pulls: waiting (in the rack, in
        # modulo) or pulled by a kill meanwhile.
        rack_state = dict(waiting=False, pulled=None, swap=False)
        rack_lock = threading.Lock()
        pull_now = threading.Event()
        address = kops[-1]

        def set_control(text):
            applied = open(b.path("rack.log")).read().count("control applied")
            with open(control + ".new", "w") as f:
                f.write(text)
            os.rename(control + ".new", control)
            return applied

        def applied_since(applied):
            return kr.wait_for(lambda: open(b.path("rack.log")).read().count("control applied") > applied, 2,
                               step=0.05)

        def pull(why=""):
            applied = set_control("pull %d\n" % address)
            p = dict(address=address, pull=now(), gone=None, back=None, returned=None)
            pulls.append(p)
            b.ledger.add("pull module %d%s" % (address, why))
            return p, applied

        def swap(queued, why="", out=None, gone=None, wait=0.0):
            # Another model at the module's address (taken out at `out`, or
            # swapped as it stands while tralun is down): from the rack's
            # applying it on, a write there is the new module's. `wait`:
            # tralun's own waits on the module taken out, on top of the
            # bound (J.tralun_silent_wait).
            applied = set_control("swap %d\n" % address)
            applied_since(applied)
            s = dict(address=address, at=now(), until=None, queued=queued, gone=gone, swap=True, wait=wait)
            s["out"] = s["at"] if out is None else out
            swaps.append(s)
            b.ledger.add("module %d swapped for one of type %d%s" % (address, SPARE_TYPE, why))
            return s, applied

        def on_kill_pull(t):
            on_kill(t)
            # A module pulled while tralun is down: the run started next
            # must find it gone and take its row out of modulo, whatever it
            # could read of modulo at its start (a restart into a fault on
            # it: always then). The rack applies the pull before the restart.
            into = [f for f in inj.faults if getattr(f, "pull_at_kill", False) and getattr(f, "killing_into", False)]
            if krnd.random() >= 0.5 and not into:
                return
            if owed_waiting():
                # The module put back keeps its place until the change queued
                # while its removal was owed is written (as the puller's).
                return
            with rack_lock:
                if not rack_state["waiting"] or rack_state["pulled"] is not None or not alive[0]:
                    return
                if rack_state["swap"] is not None and not into:
                    p, applied = swap(queue_while_down(rack_state["swap"]), " while tralun is down (at the kill)")
                else:
                    p, applied = pull(" while tralun is down (at the kill)")
                    applied_since(applied)
                rack_state["pulled"] = p
                pull_now.set()

        def queue_while_down(value):
            # A change for the module queued while tralun is down, right
            # before its swap: the next run must drop it with the module.
            # Never waited for (a fault on the module database: none).
            with lock:
                current = next((c[2] for c in reversed(swap_changes)), None)
            held = next((int(w[3], 16) for w in reversed(kr.record_writes(record)) if w[1] == address), None)
            value = FS.distinct_values([value], {held} if held is not None else set(), current)[0]
            if "tralun" in inj.moved:
                return []
            quick = core.QuickDb(b.path("tralun.db"))
            try:
                r = try_q(quick, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                                 "leidoControlTralun) VALUES ('KOP_12', ?, ?, '0') RETURNING idVariableModuloModif",
                          address, str(value))
            finally:
                quick.close()
            if not r:
                return []
            with lock:
                swap_changes.append((r[0][0], address, value, int(now() * 1000)))
            return [(r[0][0], value)]

        def old_rows():
            # The first module's rows at its address once another model took
            # it: its modulo row, its variables, its queued changes.
            r = try_q(b.tralun, "SELECT (SELECT count(*) FROM modulo WHERE idTralun = ? AND idTipoModuloTralun = 8)"
                                " + (SELECT count(*) FROM variableModulo WHERE dirTralun = ? AND "
                                "idTipoVariableModulo LIKE 'KOP%') + (SELECT count(*) FROM variableModuloModif "
                                "WHERE dirTralun = ?)", address, address, address)
            return None if r is None else r[0][0]

        def seen_by(start, done, wait=0.0):
            """When done() first held, watched from `start` until well past a
            pull's bound and `wait` (the faults and restarts extending it);
            None when it did not, or the run ended first."""
            while alive[0]:
                if done():
                    return now()
                due = J.own_wait_deadline(start, bound_pull + wait, excusing(), restarts(), J.TRALUN_STARTUP)
                if due is not None and now() > due + bound_pull:
                    return None
                time.sleep(0.2)
            return None

        def swapped(s):
            # Watched until the first module's rows are gone (or well past the
            # bound), then the first module back in the rack and its variables
            # stored again.
            if s["gone"] is None:
                s["gone"] = seen_by(s["out"], lambda: old_rows() == 0, s["wait"])
            b.ledger.add("module %d's rows %s" % (address, "gone after its swap" if s["gone"] else
                                                  "still stored %.0f s after its swap" % (now() - s["at"])))
            time.sleep(prnd.uniform(0, 2))
            # The other model taken out first, until a supervision broadcast
            # has answered without the address and its row (if tralun stored
            # one) is gone, well past a pull's bound at most: the first
            # module put in its place at once would come between two
            # broadcasts, which nothing the modules answer tells (the
            # README's entry), and tralun would go on taking it for the
            # other model.
            log = b.path("tralun.syslog")
            pos = os.path.getsize(log) if os.path.exists(log) else 0
            set_control("swap %d\npull %d\n" % (address, address))
            s["until"] = now()
            b.ledger.add("module %d's other model taken out" % address)
            # Waited for even once the run's time is up (the judging waits
            # for this thread).
            empty = None
            while True:
                if broadcast_without(log, pos) and rows_of(address) == 0:
                    empty = now()
                    break
                due = J.own_wait_deadline(s["until"], bound_pull, excusing(), restarts(), J.TRALUN_STARTUP)
                if due is None or now() > due + bound_pull:
                    break
                time.sleep(0.2)
            b.ledger.add("module %d %s" % (address, "seen empty" if empty else
                                           "not seen empty %.0f s after" % (now() - s["until"])))
            set_control("")
            b.ledger.add("module %d back in the rack in place of the other model" % address)
            back = kr.wait_for(lambda: (try_q(b.tralun, "SELECT count(*) FROM variableModulo WHERE dirTralun = ? AND "
                                                        "idTipoVariableModulo = 'KOP_12'", address) or [[0]])[0][0] == 1,
                               120, step=0.2)
            b.ledger.add("module %d %s" % (address, "stored again" if back else "not stored again after 120 s"))

        def broadcast_without(log, pos):
            # A supervision broadcast answered, in tralun's log after `pos`,
            # with a highest address below the puller's.
            try:
                with open(log, "rb") as fh:
                    fh.seek(pos)
                    data = fh.read().decode("utf-8", "replace")
            except OSError:
                return False
            return any(int(n) < address for n in re.findall(r"ID ultimo modulo: (\d+)", data))

        inj.on_kill = on_kill_pull

        def owed_waiting():
            # A change queued while a removal was owed and not written yet:
            # the module put back keeps its place until it is (to its
            # bound), so that the change is the judge's and not the next
            # removal's.
            # One with a run started after its queueing and before the
            # module's return is not waited for: that start's removal may
            # take it (the README), and the judge accepts it unwritten.
            runs = restarts()
            with lock:
                pending = [c for c in owed if not c.get("written") and not any(
                    c["line"] <= r and (c["pull"]["back"] is None or k <= c["pull"]["back"]) for k, r in runs)]
            if not pending:
                return False
            done = kr.record_writes(record)
            for c in pending:
                if any(w[1] == c["address"] and w[3] == "%02x" % c["value"] and w[0] >= c["queued"] * 1000
                       for w in done):
                    c["written"] = True
            # Past its bound (the judge's deadline) it is judged as it
            # stands: the module may leave again.
            def due(c):
                back = c["pull"]["back"]
                if back is None:
                    return None
                return J.own_wait_deadline(back, bound_change, excusing(), runs, J.TRALUN_STARTUP)
            return any(not c.get("written") and (due(c) is None or now() <= due(c) + 1.0) for c in pending)

        def puller():
            # A module off the rack until its row leaves modulo (or well past
            # the bound), then back until its row returns; again and again.
            while alive[0]:
                kr.wait_for(lambda: not owed_waiting() or not alive[0], 180, step=0.2)
                # A third of the rounds put another model at its address
                # instead, changes queued for the module just before (some
                # still waiting then).
                # A change for the module is queued right before its swap
                # (not before: a row waiting in the queue through the round
                # would meet the faults aimed at the pairs' takes).
                swapping = prnd.random() < 1 / 3.0
                value = prnd.randrange(26)
                with rack_lock:
                    rack_state["waiting"], rack_state["swap"] = True, value if swapping else None
                pull_now.wait(prnd.uniform(1, 8))
                with rack_lock:
                    rack_state["waiting"] = False
                    p, rack_state["pulled"] = rack_state["pulled"], None
                    # A removal's refusal may have made the round a plain
                    # pull (plain_round).
                    swapping = swapping and rack_state["swap"] is not None
                    pull_now.clear()
                if not alive[0] and p is None:
                    break
                if p is None and swapping:
                    first = len(swap_changes)
                    queue_changes(address, [value], into=swap_changes)
                    queued = [(c[0], c[2]) for c in swap_changes[first:]]
                    # Taken out until tralun has seen it go (its modulo row
                    # gone, or well past a pull's bound), then the other
                    # model put in: a module swapped as it stands answers on
                    # and is never identified again while tralun runs.
                    out = now()
                    set_control("pull %d\n" % address)
                    # Its changes not written by then: tralun spends its
                    # send attempts and a status read on the silent module
                    # before the broadcast that finds it gone.
                    unwritten = [c for c in swap_changes[first:] if not any(
                        w[1] == address and w[3] == "%02x" % c[2] and c[3] <= w[0] <= out * 1000
                        for w in kr.record_writes(record))]
                    wait = J.tralun_silent_wait(len(unwritten), b.scale)
                    b.ledger.add("module %d taken out for another model%s" % (
                        address, ", %d change%s for it not written (%.1f s more for tralun's sends to it)" % (
                            len(unwritten), "" if len(unwritten) == 1 else "s", wait) if unwritten else ""))
                    gone = seen_by(out, lambda: old_rows() == 0, wait)
                    time.sleep(prnd.uniform(0, 1))
                    p, _ = swap(queued, out=out, gone=gone, wait=wait)
                if p is not None and p.get("putback"):
                    # The round the put-back draw took over: it gives the
                    # module back to the rack and in modulo.
                    p["released"].wait(600)
                    continue
                if p is not None and p.get("swap"):
                    swapped(p)
                    continue
                if p is None:
                    p, _ = pull()
                # Watched until its bound has passed (a fault on the module
                # database or a hold of the configuration one moves it), and a
                # little more.
                while alive[0]:
                    if rows_of(address) == 0:
                        p["gone"] = now()
                        break
                    due = J.own_wait_deadline(p["pull"], bound_pull, excusing(), restarts(), J.TRALUN_STARTUP)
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

                await_return(p, address)

        queue_lock = threading.Lock()

        def queue_changes(module, values, why="", into=None):
            """Changes of the module's variable queued one after the other
            (two: queued together, the newer the one the module must
            keep); returns the last (row, value, queued ms). A value that
            a change of the module still waiting in the queue carries is
            moved to the next free one (the ledger says so): a write of it
            could not tell the two apart."""
            with queue_lock:
                return queue_distinct(module, values, why, changes if into is None else into)

        def queue_distinct(module, values, why, into):
            waiting = quick_rows(2.0)
            if waiting is None:
                waiting = J.queued_at(snapshots, now())
            with lock:
                current = next((c[2] for c in reversed(into) if c[1] == module), None)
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
                    if k and into is changes:
                        together.add(len(changes) - 1)  # the older of the two
                    into.append((row, module, value, int(now() * 1000)))
                    last = into[-1]
            # What waits in the queue beside them: a change of the module
            # still there is replaced by these (one entry of tralun's). Read
            # without waiting on a lock, tried again for 2 s at most, the
            # faults' schedule not held back.
            quick_rows(2.0)
            if why:
                b.ledger.add("changes %s of module %d queued together %s" % (
                    ", ".join(str(v) for v in values), module, why))
            return last[0], last[2], last[3]

        work_free = threading.Event()  # cleared while a pair waits for the queue to empty
        work_free.set()

        def work():
            i = 0
            while alive[0]:
                work_free.wait(10)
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
                          (2, "file", "tralun", "", ""), (2, "file", "tralun", "", "empty"),
                          (2, "file", "tralun", "", "folder"), (2, "file", "tralun", "", "other"),
                          (1, "hold", "tralun", "", ""), (1, "hold", "config", "", ""),
                          (1, "rename", "tralun", "modulo", ""), (1, "refuse", "tralun", "modulo", "delete"),
                          (1, "refuse", "tralun", "variableModuloModif", "delete"),
                          # Writes that fail while reads pass, over changes
                          # queued together (below): the takes refused.
                          (3, "hold", "tralun", "", "immediate"),
                          (3, "refuse", "tralun", "variableModuloModif", "update"),
                          # Its SI files: cut, replaced, made a folder, removed.
                          (3, "own", "", SI_FILES[0], None), (3, "own", "", SI_FILES[1], None)] +
                    ([(0.5, "io", "tralun", "", "journal full"), (0.5, "io", "tralun", "", "commit full")]
                     if core.PRELOAD else []),
                    {"hold": (1, 15), "rename": (1, 15), "refuse": (1, 15), "file": (3, 40)}, forgood=0.0,
                    own_variants=OWN_VARIANTS + ("removed",))
        plain_draw = plan.draw
        pair = [0]
        pull_holds = [0]

        def pull_in_hold(f):
            # The puller's module pulled once it waits in the rack (within
            # the fault's first half): its removal's deletes meet the fault
            # and are owed.
            def waiting():
                with rack_lock:
                    if rack_state["waiting"] and rack_state["pulled"] is None:
                        pull_now.set()
                        return True
                return False
            kr.wait_for(lambda: waiting() or not alive[0], f.length / 2, step=0.1)

        # In every seed, among the first four draws: a hold that lets reads
        # pass over a removal with a kill right after its end, another with
        # none, and a refusal of modulo's deletes over a removal.
        srnd = random.Random(rnd.getrandbits(64))
        wrnd_owed = random.Random(rnd.getrandbits(64))
        held_slots = dict(zip(srnd.sample(range(4), 3), ("kill", "quiet", "refuse")))

        def removal_held(r, how):
            f = held_or_refused(r, "modulo", r.uniform(3.0, 12.0), how, FS.kill_free)
            f.during = lambda: pull_in_hold(f)
            return f

        # And one among the first six: a removal owed at its second, third
        # or fourth delete (its queued changes, its variables, its modulo
        # row: a trigger refusing that delete), the module pulled or swapped
        # as the refusal begins; in half of them a kill right after tralun's
        # line that the removal is owed, the refusal undone after the
        # restart. Judged as every pull and swap: the removal done within
        # tralun's own wait after the refusal.
        owed_at = srnd.choice([n for n in range(6) if n not in held_slots])
        # And another among the first six, never killed: the third or fourth
        # delete refused (its variables, its modulo row: the address's
        # queued changes already deleted), waited for a plain pull (the
        # puller's module waiting in the rack, 30 s at most, its round made
        # a pull), a change for the address queued at tralun's line while
        # the refusal lasts, then the refusal ends and tralun's retry must
        # leave that change to the module put back.
        owed_quiet_at = srnd.choice([n for n in range(6) if n not in held_slots and n != owed_at])

        def removal_owed(r, quiet=False):
            f = Fault("refuse", "tralun", r.choice(OWED_AFTER_QUEUE if quiet else OWED_TABLES),
                      r.uniform(4.0, 12.0), variant="delete")
            f.rnd = r
            FS.kill_free(f)
            f.during = lambda: owed_during(f)
            if quiet:
                # No fault over it nor kill after it until the module put
                # back has had time to take the change: its end, tralun's
                # retry (a minute of its clock), the return.
                f.before, f.settle = plain_round, OWED_SETTLE
            else:
                f.aim, f.aim_line = r.random() < 0.5, REMOVAL_OWED_LINE
            return f

        # And one among the first seven: a module put at the puller's
        # address while its removal is owed. A change queued for the module
        # right before its pull, the pull as a removal's delete fails (the
        # way taken in turn across seeds: a hold letting reads pass, one of
        # the four tables renamed away or its delete refused), the same
        # model or the other one put back a few seconds after tralun's line
        # that the removal is owed, the fault lasting past one more of its
        # retries after that (a kill right after the put-back in a few
        # seeds), then ended. The change queued before the pull is never
        # the new module's, nor is anything while the removal is owed; the
        # old rows go and the new module is stored once the fault ends, and
        # a change queued then reaches it (judge_tralun_swaps,
        # judge_tralun_owed_changes).
        putback_at = srnd.choice([n for n in range(7) if n not in held_slots and n not in (owed_at, owed_quiet_at)])
        putback_way = srnd.choice(PUTBACK_WAYS)

        def putback_owed(r):
            kind, table = putback_way
            if kind == "hold":
                f = Fault("hold", "tralun", "", 30.0, variant="immediate")
            elif kind == "rename":
                f = Fault("rename", "tralun", table, 30.0)
            else:
                f = Fault("refuse", "tralun", table, 30.0, variant="delete")
            f.rnd = r
            FS.kill_free(f)
            other = r.random() < 0.5
            killed = other and kind != "hold" and r.random() < 0.5
            claim = dict(putback=True, released=threading.Event())
            # Ended by the draw (its length a bound): once a retry after the
            # put-back has met the fault.
            f.end_at, f.end_now = re.compile(r"(?!)"), threading.Event()
            f.settle = OWED_SETTLE
            state = {}

            def before():
                if not claim_round(claim):
                    b.ledger.add("no module put back while its removal was owed: the puller's module not waiting")
                    return
                state["claimed"] = True
                if (kind, table) != ("refuse", "variableModuloModif"):
                    queue_stale(state, r)
            f.before = before

            def during():
                if state.get("claimed") and "stale" not in state:
                    queue_stale(state, r)
                if "stale" not in state:
                    claim["released"].set()
                    f.end_now.set()
                    return
                threading.Thread(target=lambda: putback_round(f, state, other, killed, claim), daemon=True).start()
            f.during = during
            return f

        def claim_round(claim):
            # The puller's module waiting in the rack (30 s at most): its
            # round taken over by a draw (`claim`, released by it), no pull
            # nor swap of the puller's own.
            def take():
                with rack_lock:
                    if rack_state["waiting"] and rack_state["pulled"] is None:
                        rack_state["swap"], rack_state["pulled"] = None, claim
                        pull_now.set()
                        return True
                return False
            if not kr.wait_for(lambda: take() or not alive[0], 30, step=0.1):
                return False
            kr.wait_for(lambda: not rack_state["waiting"], 5, step=0.05)
            return True

        def queue_stale(state, r):
            # A change for the module queued right before its pull. (Over a
            # refusal of the queue's deletes, queued once the trigger is in:
            # a row tralun wrote and deleted before it would leave the
            # trigger nothing to refuse.)
            stale = []
            queue_changes(address, [r.randrange(26)], into=stale)
            state["stale"] = [(c[0], c[2]) for c in stale]
            with lock:
                putback_stale.extend((address, "%02x" % c[2], c[3]) for c in stale)
            b.ledger.add("change %d of module %d queued right before its pull (row %d)" % (
                stale[0][2], address, stale[0][0]))

        # And one among the first eight: a removal owed (a trigger refusing
        # the delete of its queued changes, its variables or its modulo row)
        # when the module database file is taken up, both ways one after the
        # other: a copy of the file (the address's old row in modulo, the
        # trigger, and a change queued for the address in it alone) renamed
        # over the path, its own removal of the address owed there in turn;
        # then the file itself back over the copy (in half the seeds with
        # nothing at the path a moment before), the trigger dropped from it.
        # A change for the module is queued right before its pull, and in
        # half the seeds the other model put at the address while the
        # removal is owed. The owed removals run nothing on a file taken up:
        # its stored row of the address is settled by identification, all
        # four deletes with the module gone or of another model. Judged as a
        # pull (the module kept out until its rows are gone, then back) or a
        # swap: no change queued for the module that left written to the
        # module at its address after it, its rows gone within a pull's
        # bound with the faults' own waits, no change lost or repeated (a
        # change the copy held taken may be written again, as at start).
        takeup_at = min(n for n in range(8) if n not in held_slots and n not in (owed_at, owed_quiet_at, putback_at))

        def takeup_owed(r):
            f = Fault("refuse", "tralun", r.choice(OWED_TABLES), 120.0, variant="delete")
            f.rnd = r
            FS.kill_free(f)
            # No other fault beside it, on the file or its tables.
            f.alone = True
            other = r.random() < 0.5
            empty_for = r.uniform(1.0, 3.0) if r.random() < 0.5 else 0.0
            claim = dict(putback=True, released=threading.Event())
            # Ended by the draw (its length a bound): once the file itself is
            # back.
            f.end_at, f.end_now = re.compile(r"(?!)"), threading.Event()
            f.settle = OWED_SETTLE
            state = {}

            def before():
                if not claim_round(claim):
                    b.ledger.add("no module database file taken up with a removal owed: the puller's module not "
                                 "waiting")
                    return
                state["claimed"] = True
                if f.target != "variableModuloModif":
                    queue_stale(state, r)
            f.before = before

            def during():
                if state.get("claimed") and "stale" not in state:
                    queue_stale(state, r)
                if "stale" not in state:
                    claim["released"].set()
                    f.end_now.set()
                    return

                def round_():
                    try:
                        takeup_steps(f, state, other, empty_for)
                    finally:
                        f.end_now.set()
                        claim["released"].set()
                threading.Thread(target=round_, daemon=True).start()
            f.during = during
            return f

        def pull_until_owed(why):
            """Pulls the puller's module and waits for tralun's line that its
            removal is owed: the pull's time, or None when no such line came
            in 20 s (the module put back and waited for in `modulo`)."""
            pos = log_size()
            set_control("pull %d\n" % address)
            out = now()
            b.ledger.add("pull module %d (%s)" % (address, why))
            if not kr.wait_for(lambda: log_since(pos, OWED_AT % address) is not None or not alive[0], 20,
                               step=0.1):
                b.ledger.add("module %d's removal not owed 20 s after its pull: put back" % address)
                set_control("")
                kr.wait_for(lambda: rows_of(address) == 1, 60, step=0.2)
                return None
            return out

        def takeup_steps(f, state, other, empty_for):
            out = pull_until_owed("its module database file to be taken up while its removal is owed")
            if out is None:
                return
            s = None
            if other:
                time.sleep(f.rnd.uniform(1.0, 3.0))
                applied = set_control("swap %d\n" % address)
                applied_since(applied)
                s = dict(address=address, out=out, at=now(), until=None, queued=state["stale"], gone=None, wait=0.0,
                         swap=True, owed=dict(stored=None))
                with lock:
                    swaps.append(s)
                b.ledger.add("module %d put back as one of type %d while its removal is owed" % (address, SPARE_TYPE))
            value_rnd = random.Random(f.rnd.getrandbits(64))

            def prepare(c):
                # The copy holds the address's old row (its removal owed) and
                # the trigger; a change queued for the address in it alone.
                with lock:
                    held = set(x[2] for x in swap_changes) | set(x["value"] for x in owed) | \
                        set(v for _, v in state["stale"])
                value = FS.distinct_values([value_rnd.randrange(26)], held)[0]
                row = c.execute("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                                "leidoControlTralun) VALUES ('KOP_12', ?, ?, '0') RETURNING idVariableModuloModif",
                                (address, str(value))).fetchall()[0][0]
                state["stale"].append((row, value))
                with lock:
                    putback_stale.append((address, "%02x" % value, int(now() * 1000)))
                g.copy_rows = set((x[0], x[1], int(x[2])) for x in c.execute(queue_sql).fetchall())
                b.ledger.add("change %d of module %d queued in a copy of the module database file (row %d)" % (
                    value, address, row))

            def put_back():
                # The trigger dropped from the file itself before it comes
                # back; the rows it holds then (its takeup's).
                away = inj.moved.get("tralun")
                if away is not None:
                    c = core.sqlite3.connect("file:%s?mode=rw" % away, uri=True, timeout=30, isolation_level=None)
                    try:
                        core.drop_refusal(c, f.target)
                    finally:
                        c.close()
                quick_rows()
            g = Fault("file", "tralun", "", 60.0, variant="copy")
            g.rnd = f.rnd
            FS.kill_free(g)
            g.prepare, g.before_end, g.empty_for = prepare, put_back, empty_for
            g.end_at, g.end_now = re.compile(r"(?!)"), threading.Event()
            pos = log_size()
            inj.run_fault(g)
            kr.wait_for(lambda: g.start is not None or g.end is not None, 30, step=0.05)
            if g.start is not None:
                # tralun takes the copy up at its next look at the path: a
                # change it took from the file it replaced may go out once
                # more before, and again from the copy after (its bounds for
                # the changes' judge: put there, seen taken up).
                kr.wait_for(lambda: log_since(pos, TAKEN_UP) is not None or not alive[0], 30, step=0.05)
                if log_since(pos, TAKEN_UP) is not None:
                    g.taken_seen = now()
                # The copy taken up: its stored row of the address settled
                # there, its deletes refused in turn.
                seen = kr.wait_for(lambda: log_since(pos, OWED_AT % address) is not None or not alive[0], 30,
                                   step=0.1)
                b.ledger.add("module %d's removal %s in the copy taken up" % (
                    address, "owed" if seen else "not owed 30 s after it came"))
                time.sleep(f.rnd.uniform(0.5, 2.0))
            # The file itself put back is taken up the same way, at the next
            # look after it came: watched beside the fault's end.
            back = log_size()

            def watch_back():
                if kr.wait_for(lambda: g.end is not None, 60, step=0.05) and \
                        kr.wait_for(lambda: log_since(back, TAKEN_UP) is not None or not alive[0], 30, step=0.05) \
                        and log_since(back, TAKEN_UP) is not None:
                    g.back_seen = now()
            threading.Thread(target=watch_back, daemon=True).start()
            g.end_now.set()
            kr.wait_for(lambda: g.end is not None, 60, step=0.05)
            f.end_now.set()
            kr.wait_for(lambda: f.end is not None, 60, step=0.05)
            if other:
                s["gone"] = seen_within(out, lambda: old_rows() == 0)
                b.ledger.add("module %d's old rows %s" % (address, "gone" if s["gone"] else "not seen gone"))
                if s["gone"] is not None:
                    s["owed"]["stored"] = seen_within(s["gone"], lambda: (try_q(
                        b.tralun, "SELECT count(*) FROM modulo WHERE idTralun = ? AND idTipoModuloTralun = ?",
                        address, SPARE_TYPE) or [[0]])[0][0] == 1)
                    b.ledger.add("module %d put back %s" % (address, "stored" if s["owed"]["stored"] else
                                                            "not stored"))
                swapped(s)
                return
            # The module kept out until its rows are gone (a pull's watch),
            # then back.
            p = dict(address=address, pull=out, gone=seen_within(out, lambda: rows_of(address) == 0), back=None,
                     returned=None)
            with lock:
                pulls.append(p)
            b.ledger.add("module %d %s" % (address, "gone from modulo" if p["gone"] else
                                           "still in modulo after %.0f s" % (now() - out)))
            time.sleep(f.rnd.uniform(0, 2))
            set_control("")
            p["back"] = now()
            b.ledger.add("module %d back in the rack" % address)

            await_return(p, address)
            # The changes queued for the module that left (before its pull,
            # and in the copy) never written to it once back: its passes
            # after its return watched a few seconds.
            time.sleep(3.0)
            with lock:
                swaps.append(dict(address=address, out=out, at=p["back"], until=now(), queued=state["stale"],
                                  gone=p["gone"], wait=0.0, swap=False))

        def log_since(pos, pattern):
            # The first line after `pos` of tralun's log matching `pattern`.
            try:
                with open(b.path("tralun.syslog"), "rb") as fh:
                    fh.seek(pos)
                    data = fh.read().decode("utf-8", "replace")
            except OSError:
                return None
            return re.search(pattern, data, re.M)

        def log_size():
            log = b.path("tralun.syslog")
            return os.path.getsize(log) if os.path.exists(log) else 0

        def seen_within(start, done):
            # seen_by's watch, on past the run's end (the judging waits).
            while True:
                if done():
                    return now()
                due = J.own_wait_deadline(start, bound_pull, excusing(), restarts(), J.TRALUN_STARTUP)
                if due is not None and now() > due + bound_pull:
                    return None
                time.sleep(0.2)

        def putback_round(f, state, other, killed, claim):
            try:
                putback_steps(f, state, other, killed)
            finally:
                f.end_now.set()
                claim["released"].set()

        def putback_steps(f, state, other, killed):
            out = pull_until_owed("to put a module back while its removal is owed")
            if out is None:
                return
            time.sleep(f.rnd.uniform(1.0, 3.0))
            pos = log_size()
            applied = set_control("swap %d\n" % address if other else "")
            applied_since(applied)
            s = dict(address=address, out=out, at=now(), until=None, queued=state["stale"], gone=None, wait=0.0,
                     swap=other, owed=dict(stored=None))
            with lock:
                swaps.append(s)
            b.ledger.add("module %d put back%s while its removal is owed" % (
                address, " as one of type %d" % SPARE_TYPE if other else ""))
            if killed:
                time.sleep(f.rnd.uniform(0.3, 1.5))
                inj.kill("after module %d was put back while its removal is owed" % address)
            # One more retry of the removal met by the fault (its minute's
            # line, or the line of a run started since), then its end.
            kr.wait_for(lambda: log_since(pos, OWED_AT % address) is not None or not alive[0], 20, step=0.1)
            time.sleep(0.5)
            f.end_now.set()
            kr.wait_for(lambda: f.end is not None, 10, step=0.05)

            def gone():
                # The other model's: the old module's rows themselves (a
                # start or a file taken up since removes them at once, with
                # no retry's line). The same model's look as the new one's:
                # tralun's line that the owed removal's rows are deleted.
                if other:
                    return old_rows() == 0
                return log_since(pos, OWED_DONE_AT % address) is not None
            s["gone"] = seen_within(s["out"], gone)
            b.ledger.add("module %d's old rows %s" % (address, "gone" if s["gone"] else "not seen gone"))
            if s["gone"] is None:
                s["until"] = now()
                if other:
                    swapped(s)
                return

            def stored():
                r = try_q(b.tralun, "SELECT count(*) FROM modulo WHERE idTralun = ? AND idTipoModuloTralun = ?",
                          address, SPARE_TYPE if other else 8)
                if not r or r[0][0] != 1:
                    return False
                if other:
                    return True
                v = try_q(b.tralun, "SELECT count(*) FROM variableModulo WHERE dirTralun = ? AND "
                                    "idTipoVariableModulo = 'KOP_12'", address)
                return bool(v) and v[0][0] == 1
            s["owed"]["stored"] = seen_within(s["gone"], stored)
            b.ledger.add("module %d put back %s" % (address, "stored" if s["owed"]["stored"] else "not stored"))
            if other:
                swapped(s)
                return
            # A change queued for the module put back once its removal is
            # done: it reaches it.
            with lock:
                held = set(c[2] for c in swap_changes) | set(c["value"] for c in owed) | \
                    set(v for _, v in state["stale"])
            value = FS.distinct_values([f.rnd.randrange(26)], held)[0]
            row = try_q(b.tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                                  "leidoControlTralun) VALUES ('KOP_12', ?, ?, '0') RETURNING "
                                  "idVariableModuloModif", address, str(value), seconds=5.0)
            if row:
                t = now()
                c = dict(row=row[0][0], address=address, value=value, queued=t, pull=dict(back=t), line=t)
                with lock:
                    owed.append(c)
                b.ledger.add("change %d of module %d queued once its owed removal was done (row %d)" % (
                    value, address, row[0][0]))
                kr.wait_for(lambda: not owed_waiting() or not alive[0], 120, step=0.2)
            s["until"] = now()

        def plain_round():
            # The puller's module waiting in the rack (30 s at most), its
            # round made a plain pull.
            def waiting():
                with rack_lock:
                    if rack_state["waiting"] and rack_state["pulled"] is None:
                        rack_state["swap"] = None
                        return True
                return False
            kr.wait_for(lambda: waiting() or not alive[0], 30, step=0.1)

        def watch_owed(c, f):
            # The change's row watched in the queue to the end of the fault's
            # settling window: seen gone while no write of it is recorded,
            # no run started since its queueing and the module database's
            # own file at its path, it was deleted unwritten (the removal's
            # retry took it).
            while alive[0] and (f.end is None or now() < f.end + getattr(f, "settle", 0.0)):
                moved = "tralun" in inj.moved or any(
                    g.kind == "file" and g.db == "tralun" and g.start is not None and g.end is None
                    for g in inj.faults)
                restarted = any(r >= c["line"] for _, r in restarts())
                if restarted:
                    return
                if not moved:
                    r = try_q(b.tralun, "SELECT count(*) FROM variableModuloModif WHERE idVariableModuloModif = ? "
                                        "AND dirTralun = ? AND valor = ?", c["row"], c["address"], str(c["value"]))
                    if r is not None and r[0][0] == 0:
                        if any(w[1] == c["address"] and w[3] == "%02x" % c["value"] and w[0] >= c["queued"] * 1000
                               for w in kr.record_writes(record)):
                            return
                        if not any(r_ >= c["line"] for _, r_ in restarts()):
                            c["deleted"] = now()
                            b.ledger.add("change %d of module %d (row %d) left the queue unwritten" % (
                                c["value"], c["address"], c["row"]))
                        return
                time.sleep(0.2)

        def owed_during(f):
            # The module pulled (or swapped) once it waits in the rack (or a
            # pull already under way meets the refusal); on a plain pull, a
            # change for its address queued right at tralun's line that the
            # removal is owed (its first delete went through):
            # the module put back takes it (judge_tralun_owed_changes). A
            # swap's round watches the address's queued rows go with the
            # module taken out: none is queued there.
            log = b.path("tralun.syslog")

            def queue_when_owed():
                for line in core.follow_log([log], lambda: not alive[0] or f.end is not None, f.length, 0.02):
                    if REMOVAL_OWED_LINE.search(line):
                        seen = now()
                        break
                else:
                    return
                with rack_lock:
                    # The round in progress, whose removal is owed: a pull
                    # or a swap.
                    plain = rack_state["swap"] is None
                if not plain:
                    return
                if f.target not in OWED_AFTER_QUEUE:
                    # The queue's own delete refused: its retry takes the
                    # address's rows queued meanwhile (the README), so a
                    # change queued now is no next module's.
                    return
                with lock:
                    p = pulls[-1] if pulls else None
                held = set(c[2] for c in swap_changes) | set(c["value"] for c in owed)
                value = FS.distinct_values([wrnd_owed.randrange(26)], held)[0]
                row = try_q(b.tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                                      "leidoControlTralun) VALUES ('KOP_12', ?, ?, '0') RETURNING "
                                      "idVariableModuloModif", address, str(value), seconds=2.0)
                if not row or p is None:
                    b.ledger.add("no change queued for module %d while its removal was owed" % address)
                    return
                # tralun's line, seen here as the injector sees it for a
                # kill aimed right after it (whose time may come a few ms
                # before this one's): a run started since then makes the
                # removal again. A run started within half a second before
                # the line could not have written it (its start-up is
                # longer).
                c = dict(row=row[0][0], address=address, value=value, queued=now(), pull=p, line=seen - 0.5)
                with lock:
                    owed.append(c)
                b.ledger.add("change %d of module %d queued while its removal was owed (row %d)" % (
                    value, address, row[0][0]))
                watch_owed(c, f)
            threading.Thread(target=queue_when_owed, daemon=True).start()
            pull_in_hold(f)

        def draw(**kw):
            # Half the holds, I/O faults and refusals on the module database,
            # and all of those that fail its takes while reads pass, come
            # over two changes of one variable queued together: a hold's just
            # before it begins (the bench's inserts would wait for it), the
            # others' just after. The module must keep the newer. A step of
            # the clock has no kill at all in half its draws.
            index = plan.draws
            f = FS.clock_kill_free_half(plain_draw(**kw))
            if index in held_slots:
                return removal_held(f.rnd, held_slots[index])
            if index == owed_at:
                return removal_owed(f.rnd)
            if index == owed_quiet_at:
                return removal_owed(f.rnd, quiet=True)
            if index == putback_at:
                return putback_owed(f.rnd)
            if index == takeup_at:
                return takeup_owed(f.rnd)
            if (f.kind, f.db, f.variant) == ("hold", "tralun", "immediate") and f.rnd.random() < 0.5:
                # Half the holds that let reads pass hold a removal back
                # instead of the takes: the module pulled as the hold begins,
                # the removal owed while it lasts (3 s at least: a cycle's
                # retries of it meet it) and done once it ends, at tralun's
                # next cycle; a kill right after its end in every other one,
                # none in the others.
                pull_holds[0] += 1
                f.length = max(f.length, 3.0)
                f.during = lambda: pull_in_hold(f)
                f.kills, f.kill_hows, f.aim, f.at_start = [], [], False, False
                f.after_kill = f.rnd.uniform(0.0, 1.0) if pull_holds[0] % 2 else None
                f.quiet = f.after_kill is None
                return f
            takes_fail = f.db == "tralun" and not f.forgood and (
                f.variant in WRITES_FAIL or (f.kind, f.target, f.variant) == ("refuse", "variableModuloModif", "update"))
            if f.db == "tralun" and f.kind in ("hold", "io", "refuse") and (takes_fail or f.rnd.random() < 0.5):
                pair[0] += 1
                n = pair[0]

                def queue_pair():
                    queue_changes(kops[n % 2], [(5 + n) % 26, (17 + n) % 26], "at the start of %s" % f.describe())

                def queue_pair_alone():
                    # The pair alone in the queue when the takes begin to
                    # fail (the worker's next change held back, 5 s at
                    # most): the first take that fails is its older row's.
                    work_free.clear()
                    try:
                        kr.wait_for(lambda: quick_rows() == set() or not alive[0], 5, step=0.1)
                        queue_pair()
                    finally:
                        work_free.set()
                if takes_fail:
                    f.before = queue_pair_alone
                elif f.kind == "hold":
                    f.before = queue_pair
                else:
                    f.during = queue_pair
                if takes_fail:
                    # Writes failing while reads pass end right after the
                    # program's last attempt of a take: the older row's take
                    # failed, the newer's comes after the end. No kill in it
                    # nor in the next passes after it (a restart gives the
                    # rows back), the line waited for up to 20 s at least.
                    f.end_at, f.end_now = TAKE_FAILED, threading.Event()
                    f.length = max(f.length, 20.0)
                    FS.kill_free(f)
                    f.settle = TAKE_SETTLE
            if f.kind == "file" and f.db == "tralun":
                # The rows its file holds as it is put back: those tralun
                # takes up (the last read before the fault may be older than
                # tralun's last confirmation).
                f.before_end = quick_rows
                # The puller's module pulled once it waits in the rack
                # (within the fault's first half): its removal is owed while
                # the file is away or another stands at its path, and the
                # file put back is taken up with it owed.
                if getattr(f, "during", None) is None:
                    f.during = lambda: pull_in_hold(f)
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
        # The modules' stored variables against the values they hold.
        v4 = judge_stored(b, inj)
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
        # a file once moved: SQLite refuses it). A copy put back over is
        # taken up at tralun's next look: from its end to that look's sight.
        takeups = [(int(f.end * 1000), int(getattr(f, "back_seen", f.end) * 1000), J.queued_at(snapshots, f.end))
                   for f in inj.faults
                   if f.kind == "file" and f.db == "tralun" and f.start is not None and f.end is not None]
        # And the copy such a fault put there, with the rows it held.
        takeups += [(int(f.start * 1000), int(getattr(f, "taken_seen", f.start) * 1000), f.copy_rows)
                    for f in inj.faults if f.start is not None and getattr(f, "copy_rows", None) is not None]
        # The writes of the changes queued for the puller's module before its
        # swaps are the swaps' judge's.
        theirs = set((c[1], "%02x" % c[2]) for c in swap_changes)
        first = min([c[3] for c in swap_changes] or [float("inf")])
        mine = [w for w in writes if (w[1], w[3]) not in theirs or w[0] < first]
        # Those of the changes queued while a removal was owed are their
        # judge's (below).
        with lock:
            owed_writes = [(c["address"], "%02x" % c["value"], c["queued"] * 1000) for c in owed]
        mine = [w for w in mine if not any((w[1], w[3]) == (a, h) and w[0] >= t for a, h, t in owed_writes)]
        # And those of the changes queued right before a pull whose address
        # took a module while its removal was owed: written to the module
        # pulled (before its pull) or never (judge_tralun_swaps).
        with lock:
            stale = list(putback_stale)
        mine = [w for w in mine if not any((w[1], w[3]) == (a, h) and w[0] >= t for a, h, t in stale)]
        v1 = FS.judge_changes(changes, mine, together, snapshots, pending_at_kill, bound_change, excusing(),
                              [(int(k * 1000), int(r * 1000)) for k, r in restarts()], takeups)
        for p in pulls:
            p["excused"] = excusing()
        v2 = J.judge_tralun_pulls(pulls, bound_pull, restarts())
        for s_ in swaps:
            s_["excused"] = excusing()
            if s_["until"] is None:
                s_["until"] = now()
        v3 = J.judge_tralun_swaps(swaps, writes, bound_pull, restarts())
        with lock:
            owed_judged = [dict(c, back=c["pull"]["back"], excused=excusing()) for c in owed]
        for c in owed_judged:
            # The next module's own taking out, whose removal takes the
            # address's queued work.
            outs = [p["pull"] for p in pulls] + [s_["out"] for s_ in swaps]
            c["left"] = min([t for t in outs if c["back"] is not None and t > c["back"]] or [None],
                            key=lambda t: float("inf") if t is None else t)
        v5 = J.judge_tralun_owed_changes(owed_judged, writes, bound_change, restarts(), end=now())
        v5["notes"].append("changes queued while a removal was owed: %d" % len(owed_judged))
        v = J.merge(v1, v2, v3, v4, v5, si.judge())
        return finish(b, inj, v, "a change reaches its module %.0f s (%.0f s of its clock) after its queueing; a "
                                 "pulled module leaves modulo, and one put back comes back to it, %.0f s (%.0f s of "
                                 "its clock) after its pull or return; a fault on the module database or an exclusive "
                                 "hold of the configuration one adding tralun's own wait after it (a hold: %.1f s, "
                                 "a cycle; another failure: %.1f s, a minute's retry), each restart in it "
                                 "adding tralun's downtime and %.0f s of start-up; a swapped module's rows as a "
                                 "pull's, plus, with a change for it not written at its taking out, tralun's "
                                 "sends to it and a status read (%.1f s with one change)"
                                 % (bound_change, bound_change * b.scale, bound_pull, bound_pull * b.scale,
                                    J.TRALUN_LOCK_SETTLE / b.scale, J.TRALUN_RETRY_SETTLE / b.scale, J.TRALUN_STARTUP, J.tralun_silent_wait(1, b.scale)))
    finally:
        b.stop()
