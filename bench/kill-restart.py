#!/usr/bin/env python3
"""Kills programs with SIGKILL at random moments while they have work queued,
restarts them, and counts what was lost or repeated.

    bench/kill-restart.py [build-dir] [program...]

build-dir defaults to build/demo (`make demo` builds it); any build of the
tree with the programs and the simulated GSM modem will do. The programs
default to every one this script drives: tralun, scheduler, sigwatch, vigil,
trapcast, ppv, osd, cellwarden.

Each program runs alone in a temporary HEADEND_ROOT with fresh databases
from db/schema and its peer:
  - tralun: the simulated rack (tests/support/rack/simrack) with three KOP
    modules, recording what they receive (--record); once the modules are
    found, output level changes (KOP_12) are queued in variableModuloModif
    one by one, each followed by a kill within 1.5 s; judged from the rack's
    record: each change must reach its module once. A change sent again
    after a kill that came while its row was still queued (taken, not
    confirmed) is an accepted repeat; a write nobody queued is a repeat.
  - scheduler: on the real clock (a sped-up clock starts again from the
    real time at each restart), a one-shot schedule for each coming minute
    and two kills before it is due; each must queue its change once (one
    whose minute passed while the scheduler was down is an accepted loss).
  - sigwatch: the simulated rack's RF detector (tests/support/rack/simrack)
    and a stand-in of the main daemon that applies the attenuation changes;
    one output-power order whose level is never reached, killed 20 times
    while it runs: it must end, with no more than its eleven changes.
  - vigil: the module count watched; the module at the highest address is
    taken out of table modulo and put back in turn, three kills while the
    alarm is open and two after its recovery; each outage must give one
    ERROR and one RECOVER SMS order, nothing accepted apart: a recovery
    that no run saw (the run that saw the alarm killed before its next
    check) is announced by the next run at its first check, which closes
    the row left open.
  - cellwarden: the simulated GSM modem (tests/support/gsmmodem/simmodem),
    wired to the reset line (a hard reset power-cycles it, ending a data
    call that a killed run left connected); SMS orders are queued one by one while it is killed; each must reach
    the modem once.
  - trapcast: a recording stand-in of the trap tool; an alarm row is
    opened and recovered in turn; each change must give one notification
    with its ON/OFF value.
  - ppv: the same stand-in of the main daemon; a module's pay-per-view
    identifier (ppv_d+) is changed in turn; each change must reach the
    module once (PID_PPV_D+).
  - osd: a stand-in of the main daemon that applies the queued module
    changes; a message is switched on and off in turn; each switch must
    reach the module (tuning mode "01" on, the end order "02FFFFFF" off).
Every work item is followed by a kill at a random moment (within one pass
of the program: 90 s of cellwarden's and osd's sped-up clock, 4 s of
trapcast's) and a restart, KILL_RESTART_KILLS (20) in all.

Per program the report gives: queued, done, lost, repeated, and apart the
repeats that the system accepts (a change tralun had taken and not
confirmed when it was killed is sent again; a cellwarden killed between
the modem's acceptance of a text and the write of its outcome sends it
again; a trap whose program started just before a kill may be sent again). It exits 1
when anything was lost or repeated beyond those, or when a run died by a
signal other than the bench's SIGKILL or ended by itself (a crash: named,
and the program started again).

Environment: KILL_RESTART_KILLS (20), KILL_RESTART_SEED (random seed),
KILL_RESTART_KEEP=1 keeps the work folders (with the kill times in kills.txt).
"""
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_judges as J  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KILLS = int(os.environ.get("KILL_RESTART_KILLS", "20"))
SEED = int(os.environ.get("KILL_RESTART_SEED", str(os.getpid())))
KEEP = os.environ.get("KILL_RESTART_KEEP", "0") == "1"
rnd = random.Random(SEED)


def wait_for(cond, seconds, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(step)
    return cond()


class Db:
    """A connection that waits for the programs' locks."""

    def __init__(self, path):
        self.c = sqlite3.connect(path, timeout=10, isolation_level=None)

    def q(self, sql, *args):
        for _ in range(50):
            try:
                return self.c.execute(sql, args).fetchall()
            except sqlite3.OperationalError:
                time.sleep(0.1)
        return self.c.execute(sql, args).fetchall()

    def one(self, sql, *args):
        r = self.q(sql, *args)
        return r[0][0] if r else None


class Proc(subprocess.Popen):
    """A run of the program under test that remembers the signal the bench
    sent it: a run killed by another signal, or ended by itself, crashed."""

    sent = None

    def send_signal(self, sig):
        if self.sent is None:
            self.sent = {}
        # Every signal the bench sent, with the time it first did: a stop's
        # SIGCONT never hides an earlier SIGKILL or SIGTERM.
        self.sent.setdefault(sig, time.time())
        super().send_signal(sig)


# The runs of each program's last bench (name -> Bench.runs()), taken
# before its stop: main names the crashes.
RUNS_OF = {}


class Bench:
    """One program in its own root: databases, start, kill, restart."""

    def __init__(self, name, build, scale):
        self.name = name
        self.build = build
        self.scale = scale
        self.work = tempfile.mkdtemp(prefix="headend-kill-%s." % name)
        for d in ("tmp", "dev", "etc", "usr/bin"):
            os.makedirs(os.path.join(self.work, d), exist_ok=True)
        # The memory device as a sparse file, large enough for the pin page.
        with open(self.path("/dev/mem"), "wb") as f:
            f.truncate(0xFFFFF000 + 4096)
        for db in ("config", "tralun", "status"):
            path = os.path.join(self.work, db + ".db")
            with open(os.path.join(ROOT, "db/schema", db + ".sql")) as f:
                c = sqlite3.connect(path)
                c.executescript(f.read())
                c.close()
        self.config = Db(os.path.join(self.work, "config.db"))
        self.tralun = Db(os.path.join(self.work, "tralun.db"))
        self.status = Db(os.path.join(self.work, "status.db"))
        self.proc = None
        self.peers = []
        self.kill_times = []
        self.pids = []  # of each run, in start order
        self.procs = []  # each run's Proc, its start time
        self.starts = 0

    def path(self, p):
        return os.path.join(self.work, p.lstrip("/"))

    def env(self):
        e = dict(os.environ)
        e.update(HEADEND_ROOT=self.work, HEADEND_TIME_SCALE=str(self.scale),
                 HEADEND_LOG_FILE=self.path("%s.syslog" % self.name))
        return e

    def start(self, argv):
        self.argv = argv
        out = open(self.path("%s.out" % self.name), "ab")
        with out:
            self.proc = Proc(argv, env=self.env(), stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.pids.append(self.proc.pid)
        self.procs.append((self.proc, time.time()))
        self.starts += 1

    def runs(self):
        """[{pid, start, rc (None while it runs), killed (by the bench's
        SIGKILL), killed_at, termed (the bench sent SIGTERM)}] of every run
        so far, in start order; termed_at: when the bench sent it SIGTERM."""
        return [dict(pid=p.pid, start=t, rc=p.poll(), killed=signal.SIGKILL in (p.sent or {}),
                     killed_at=(p.sent or {}).get(signal.SIGKILL), termed=signal.SIGTERM in (p.sent or {}),
                     termed_at=(p.sent or {}).get(signal.SIGTERM)) for p, t in self.procs]

    def peer(self, argv, log):
        p = subprocess.Popen(argv, stdout=open(self.path(log), "wb"), stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
        self.peers.append(p)
        return p

    def kill_restart(self, window):
        """SIGKILL at a random moment within `window` s of program time, then a restart."""
        time.sleep(rnd.uniform(0, float(window) / self.scale))
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
            self.kill_times.append(time.time())
        # A run that ended by itself is started again, as the unit's init
        # does; the report names it (Bench.runs).
        self.start(self.argv)

    def stop(self):
        RUNS_OF[self.name] = self.runs()
        for p in [self.proc] + self.peers:
            if p is not None and p.poll() is None:
                p.send_signal(signal.SIGKILL)
                p.wait()
        if KEEP:
            with open(self.path("kills.txt"), "w") as f:
                f.write("".join("%.3f\n" % t for t in self.kill_times))
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def program(build, rel):
    p = os.path.join(build, rel)
    if not os.access(p, os.X_OK):
        raise FileNotFoundError(p)
    return p


def sample_config(b):
    """The demo's sample configuration in the bench's configuration database."""
    with open(os.path.join(ROOT, "demo/sample-config.sql")) as f:
        b.config.c.executescript(f.read())


def applier(b, dir_, tipo_wanted, q=None, entry=lambda valor: valor):
    """The main daemon's part for ppv and osd: every queued change applied to
    module `dir_`, in order. Returns the function and the list of
    entry(value) of the changes of `tipo_wanted` applied. `q(sql, *args)`
    runs a statement on the module database (b.tralun.q by default); one
    that gives None (it failed) ends the pass."""
    q = q or b.tralun.q
    applied = []

    def apply_queue():
        for rid, tipo, valor in q("SELECT idVariableModuloModif, idTipoVariableModulo, valor "
                                  "FROM variableModuloModif ORDER BY 1") or []:
            if q("UPDATE variableModulo SET valor = ? WHERE dirTralun = ? AND idTipoVariableModulo = ?",
                 valor, dir_, tipo) is None:
                return
            if q("DELETE FROM variableModuloModif WHERE idVariableModuloModif = ?", rid) is None:
                return
            if tipo == tipo_wanted:
                applied.append(entry(valor))
    return apply_queue, applied


# --- ppv --------------------------------------------------------------------

def start_ppv(b, ppv):
    """Module 7 with its pay-per-view identifier at 100 and the setting that
    names it; ppv started. Returns the module's address."""
    dir_ = 7
    b.tralun.q("INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, idModelo, "
               "modelo) VALUES (1, 0, 0, ?, 3, 0, 'XEV-K602')", dir_)
    b.tralun.q("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) "
               "VALUES ('PID_PPV_D+', ?, '100', 'PID_PPV_D+')", dir_)
    b.config.q("INSERT INTO configuracion (nombre, valor) VALUES ('ppv_d+', ?)", "%d/100" % dir_)
    b.start([ppv, "--webDB", b.path("config.db"), "--tralunDB", b.path("tralun.db")])
    return dir_


def run_ppv(build):
    ppv = program(build, "ppv/ppv")
    b = Bench("ppv", build, 30)
    try:
        dir_ = start_ppv(b, ppv)
        apply_queue, applied = applier(b, dir_, "PID_PPV_D+")

        def holds(v):
            apply_queue()
            return b.tralun.one("SELECT valor FROM variableModulo WHERE dirTralun = ? AND "
                                "idTipoVariableModulo = 'PID_PPV_D+'", dir_) == v

        lost = 0
        for i in range(KILLS):
            want = str(101 + i)
            b.config.q("UPDATE configuracion SET valor = ? WHERE nombre = 'ppv_d+'", "%d/%s" % (dir_, want))
            b.kill_restart(60)
            if not wait_for(lambda: holds(want), 20):
                lost += 1
        time.sleep(1)
        apply_queue()
        repeated = max(len(applied) - (KILLS - lost), 0)
        return dict(queued=KILLS, done=KILLS - lost, lost=lost, repeated=repeated, accepted=0,
                    kills=len(b.kill_times))
    finally:
        b.stop()


# --- cellwarden -------------------------------------------------------------

def start_cellwarden(b, cw, modem, sms, modem_args=()):
    """The simulated modem (writing the texts it sends to `sms`, wired to
    the reset line of the root's memory device) and cellwarden started."""
    b.peer([modem] + list(modem_args) + ["--pins", b.path("/dev/mem"), b.path("/dev/modemgsm"), sms],
           "simmodem.log")
    if not wait_for(lambda: os.path.islink(b.path("/dev/modemgsm")), 10):
        raise RuntimeError("the simulated modem did not start")
    b.start([cw, "--statusDB", b.path("status.db"), "--configDB", b.path("config.db"),
             "--statsMaxTimeDb", "600"])


def modem_record(path):
    """The simulated modem's record (simmodem --record): (time it took the
    message, text) of each, in order."""
    out = []
    for line in open(path):
        f = line.rstrip("\n").split("\t")
        if len(f) >= 3:
            out.append((float(f[0]), f[2]))
    return out


def run_cellwarden(build):
    cw = program(build, "cellwarden/cellwarden")
    modem = program(build, "tests/support/gsmmodem/simmodem")
    b = Bench("cellwarden", build, 30)
    try:
        sample_config(b)
        sms, record = b.path("sms.txt"), b.path("sms.record")
        open(sms, "w").close()
        open(record, "w").close()
        start_cellwarden(b, cw, modem, sms, modem_args=["--record", record])
        texts = []
        for i in range(KILLS):
            text = "kill-restart %d" % i
            texts.append(text)
            b.status.q("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                       "numIntentosRealizados) VALUES ('+34600111222', ?, ?, 0, 0, 0)", text, int(time.time()))
            b.kill_restart(90)
        wait_for(lambda: b.status.one("SELECT count(*) FROM ordenSms WHERE estado = 0") == 0, 120)

        # The modem writes a message down once it has answered it.
        wait_for(lambda: all(t in [x for _, x in modem_record(record)] for t in texts), 10)
        time.sleep(1)
        items = [dict(name=t, want=t, queued=0.0) for t in texts]
        stray = J.match_items(items, modem_record(record), time.time() + 1)
        # The README's resend: a kill after the modem took the text and
        # before its outcome could be written (a second, the bench's load:
        # no fault holds the write here). No bound: the kills hold it back.
        v = J.judge_items(items, float("inf"),
                          lambda it, n: J.killed_before_write(it, n, b.kill_times, [], [], 1.0, 0.0, 0.0), stray)
        done, lost, accepted = v["done"], v["lost"], v["accepted"]
        repeated = v["repeated"] + v["false_alerts"]
        return dict(queued=len(texts), done=done, lost=lost, repeated=repeated, accepted=accepted,
                    kills=len(b.kill_times))
    finally:
        b.stop()


# --- sigwatch ---------------------------------------------------------------

def sigwatch_verdict(order):
    """The output-power order judged as the fault bench judges one (no bound
    but the bench's wait): eleven changes, fewer only by the changes a kill
    cost between a count and its change, more only as the README gives (the
    count row read at each kill: order["kills"], fault_judges.judge_sigwatch)."""
    v = J.judge_sigwatch([dict(order, excused=[])], float("inf"))
    return dict(queued=1, done=v["done"], lost=v["lost"], repeated=v["repeated"], accepted=v["accepted"],
                kills=len(order["kills"]), note="%d changes for the order; %s" % (
                    len(order["changes"]), "; ".join(v["notes"]) or "eleven"))


def trap_verdict(expected, got, pids, kill_times):
    """expected: the ON/OFF of each change in turn; got: the notifications
    (time, value, pid of the run that sent it); pids: each run's, in start
    order, run n killed at kill_times[n]. The first notification of each
    value is its change's, the same value again a repeat, accepted only as
    the README's resend (fault_judges.trap_resend_accepted: the run that
    sent the earlier one killed within 1.5 s after it, the resend the first
    trap after that kill, by a run after it; a parent that is no run stands
    for the run alive when the stand-in started, the first killed after
    it)."""
    runs = dict((pid, kill_times[n] if n < len(kill_times) else None) for n, pid in enumerate(pids))
    done = lost = repeated = accepted = 0
    k = 0
    for want in expected:
        if k < len(got) and got[k][1] == want:
            done += 1
            k += 1
            while k < len(got) and got[k][1] == want:
                prev = got[k - 1]
                item = dict(done=[prev[0], got[k][0]], by=[prev[2], got[k][2]])
                if J.trap_resend_accepted(item, 1, runs, got):
                    accepted += 1
                else:
                    repeated += 1
                k += 1
        else:
            lost += 1
    repeated += len(got) - k
    return dict(queued=len(expected), done=done, lost=lost, repeated=repeated, accepted=accepted,
                kills=len(kill_times))


def start_sigwatch(b, sw, rack):
    """The sample configuration, the simulated rack's detector, the KOP
    module at address 5 and sigwatch started, once it has read a level.
    Returns the module's address and the level."""
    sample_config(b)
    # The rack's KOP module at address 5 answers the detector at 125.50 MHz,
    # its level unmoved (no main daemon changes its attenuation).
    b.peer([rack, "--module", "5:8:0", "--path-file", b.path("rack.path"),
            "--detector-path-file", b.path("detector.path")], "rack.log")
    if not wait_for(lambda: os.path.exists(b.path("detector.path")) and
                    os.path.getsize(b.path("detector.path")) > 0, 10):
        raise RuntimeError("the simulated rack did not start")
    os.symlink(open(b.path("detector.path")).read().strip(), b.path("/dev/rfdetector"))
    kop = 5
    b.tralun.q("INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, idModelo) "
               "VALUES (1, 0, 0, ?, 8, 0)", kop)
    b.tralun.q("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) "
               "VALUES ('KOP_10', ?, '12550', 'fout'), ('KOP_12', ?, '10', 'atte')", kop, kop)
    b.start([sw, "--test", "0", "--tralunDB", b.path("tralun.db"), "--configDB", b.path("config.db"),
             "--statusDB", b.path("status.db")])
    if not wait_for(lambda: (b.status.one("SELECT count(*) FROM siglevel WHERE dirTralun = ? AND "
                                          "nivelRF > 0", kop) or 0) > 0, 30):
        raise RuntimeError("no level read from the detector")
    level = b.status.one("SELECT nivelRF FROM siglevel WHERE dirTralun = ? ORDER BY idSigLevel DESC LIMIT 1",
                         kop)
    return kop, level


def run_sigwatch(build):
    sw = program(build, "sigwatch/sigwatch")
    rack = program(build, "tests/support/rack/simrack")
    b = Bench("sigwatch", build, 10)
    try:
        kop, level = start_sigwatch(b, sw, rack)
        steps = []

        def apply_queue():
            # The main daemon's part: the attenuation changes applied.
            for rid, tipo, valor in b.tralun.q("SELECT idVariableModuloModif, idTipoVariableModulo, valor "
                                               "FROM variableModuloModif ORDER BY 1"):
                b.tralun.q("UPDATE variableModulo SET valor = ? WHERE dirTralun = ? AND idTipoVariableModulo = ?",
                           valor, kop, tipo)
                b.tralun.q("DELETE FROM variableModuloModif WHERE idVariableModuloModif = ?", rid)
                steps.append(valor)

        # A target 1 dB below the level: one attenuation step at a time, the
        # level never reaching it, so the order ends at its eleventh change.
        target = str(level - 100)
        row = b.tralun.one("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (?, ?) "
                           "RETURNING idOrdenCambiarPotSalida", kop, target)
        order = dict(queued=time.time(), ended=None, changes=[], row=row, target=target, kills=[], without=[],
                     zeroed=[])
        for _ in range(KILLS):
            end = time.time() + rnd.uniform(0, 15.0 / b.scale)
            while time.time() < end:
                apply_queue()
                time.sleep(0.05)
            b.proc.send_signal(signal.SIGKILL)
            b.proc.wait()
            b.kill_times.append(time.time())
            # What the killed run queued and counted: the changes applied and
            # still queued, and the count row ("id count difference target").
            queued = b.tralun.one("SELECT count(*) FROM variableModuloModif WHERE idTipoVariableModulo = 'KOP_12'")
            f = str(b.status.one("SELECT valor FROM paramStatus WHERE nombre = ? ORDER BY idParamStatus DESC "
                                 "LIMIT 1", "atenuation_pasos_%d" % kop) or "").split()
            counted = len(f) >= 4 and f[0].isdigit() and f[1].isdigit()
            order["kills"].append(dict(t=b.kill_times[-1], changes=len(steps) + queued,
                                       count=int(f[1]) if counted else 0,
                                       named=(int(f[0]), " ".join(f[3:])) if counted else None))
            b.start(b.argv)
        ended = wait_for(lambda: (apply_queue() or True) and
                         b.tralun.one("SELECT count(*) FROM ordenCambiarPotSalida") == 0, 120)
        time.sleep(2)
        apply_queue()
        order["ended"] = time.time() if ended else None
        order["changes"] = list(steps)
        return sigwatch_verdict(order)
    finally:
        b.stop()


# --- vigil ------------------------------------------------------------------

def start_vigil(b, vg, extra_args=()):
    """The sample configuration with only the module count watched (nine
    modules, its alerts by SMS), modules 8 and 9 in table modulo, and vigil
    started (with extra_args)."""
    sample_config(b)
    b.config.q("UPDATE configuracion SET valor = '0' WHERE nombre LIKE 'vigil_enable%'")
    b.config.q("UPDATE configuracion SET valor = '1' WHERE nombre IN ('vigil_enablesms', 'vigil_enablenummodulos')")
    b.config.q("DELETE FROM configuracion WHERE nombre IN ('vigil_nummodulos', 'vigil_smsnumber')")
    b.config.q("INSERT INTO configuracion (nombre, valor) VALUES ('vigil_nummodulos', '9'), "
               "('vigil_smsnumber', '+34600111222')")
    for a in (8, 9):
        b.tralun.q("INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, idModelo) "
                   "VALUES (1, 0, 0, ?, 8, 0)", a)
    b.start([vg, "--tralunDB", b.path("tralun.db"), "--configDB", b.path("config.db"),
             "--statusDB", b.path("status.db"), "--sleepInicial", "10", "--freqConf", "10"] + list(extra_args))


def run_vigil(build):
    vg = program(build, "vigil/vigil")
    # The real clock: a sped-up one starts again from the real time at each
    # restart, so the times the rows and orders carry would go back.
    b = Bench("vigil", build, 1)
    try:
        start_vigil(b, vg)

        def count(prefix):
            return b.status.one("SELECT count(*) FROM ordenSms WHERE texto LIKE ?", prefix + "%")

        episodes = KILLS // 5

        def hard_errors():
            # The runs' own word that they saw the alarm (it needs ten 10 s checks).
            try:
                return open(b.path("vigil.syslog")).read().count("service nummodulos: HARD error")
            except FileNotFoundError:
                return 0

        done = lost = 0
        notes = []
        for e in range(episodes):
            # The module at address 9 pulled: an alarm, open across three kills.
            errors, hard = count("ERROR. nummodulos"), hard_errors()
            b.tralun.q("DELETE FROM modulo WHERE idTralun = 9")
            for _ in range(3):
                b.kill_restart(15)
            wait_for(lambda: hard_errors() > hard, 150)
            wait_for(lambda: count("ERROR. nummodulos") > errors, 5)
            if count("ERROR. nummodulos") > errors:
                done += 1
            else:
                lost += 1
                notes.append("ERROR %d lost" % (e + 1))
            recovers = count("RECOVER. nummodulos")
            b.tralun.q("INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, "
                       "idModelo) VALUES (1, 0, 0, 9, 8, 0)")
            for _ in range(2):
                b.kill_restart(15)
            # The run that saw the alarm may have been killed before its next
            # check: a run started after the recovery closes the row at its
            # first check (10 s initial pause), with the RECOVER.
            wait_for(lambda: count("RECOVER. nummodulos") > recovers, 40)
            if count("RECOVER. nummodulos") > recovers:
                done += 1
            else:
                lost += 1
                notes.append("RECOVER %d lost" % (e + 1))
        time.sleep(2)
        errors, recovers = count("ERROR. nummodulos"), count("RECOVER. nummodulos")
        return dict(queued=2 * episodes, done=done, lost=lost,
                    repeated=max(errors + recovers - done, 0), accepted=0,
                    kills=len(b.kill_times), note="; ".join(notes))
    finally:
        b.stop()


# --- scheduler --------------------------------------------------------------

def start_scheduler(b, sc, args=()):
    """The KOP module at address 5 and the scheduler started (with `args`
    beside its databases). Returns the module's address."""
    kop = 5
    b.tralun.q("INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, idModelo) "
               "VALUES (1, 0, 0, ?, 8, 0)", kop)
    b.tralun.q("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) "
               "VALUES ('KOP_12', ?, '0', 'atte')", kop)
    b.start([sc, "--tralunDB", b.path("tralun.db"), "--webDB", b.path("config.db")] + list(args))
    return kop


def run_scheduler(build):
    sc = program(build, "scheduler/scheduler")
    # The real clock: a sped-up one starts again from the real time at each
    # restart, which would replay minutes.
    b = Bench("scheduler", build, 1)
    try:
        kop = start_scheduler(b, sc)
        restarts = []  # (kill, restart) wall times
        minutes = max(KILLS // 2, 1)
        values = []
        for m in range(minutes):
            at = (int(time.time()) // 60 + 1) * 60
            tipo = 900 + m
            value = str(100 + m)
            b.config.q("INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) "
                       "VALUES (?, 'bench', 8, 2)", tipo)
            b.config.q("INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) "
                       "VALUES ('KOP_12', ?, ?)", tipo, value)
            b.config.q("INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, tipoRepeticion, "
                       "paramRepeticion, activa, idTipo) VALUES (?, ?, ?, 0, 0, 0, 1, 1, 0)", tipo, kop, at)
            values.append((value, at))
            # Two kills at random moments around the minute.
            for _ in range(2):
                time.sleep(max(0.0, rnd.uniform(0, (at + 5 - time.time()) / 2)))
                before = time.time()
                b.proc.send_signal(signal.SIGKILL)
                b.proc.wait()
                b.kill_times.append(before)
                b.start(b.argv)
                restarts.append((before, time.time()))
            wait_for(lambda: time.time() > at + 8, 70)
        time.sleep(3)
        done = lost = repeated = accepted = 0
        for value, at in values:
            n = b.tralun.one("SELECT count(*) FROM variableModuloModif WHERE dirTralun = ? AND valor = ?", kop, value)
            if n >= 1:
                done += 1
                repeated += n - 1
            elif any(k <= at + 1 and r >= at for k, r in restarts):
                accepted += 1  # its minute passed while the scheduler was down
            else:
                lost += 1
        return dict(queued=len(values), done=done, lost=lost, repeated=repeated, accepted=accepted,
                    kills=len(b.kill_times))
    finally:
        b.stop()


# --- trapcast ---------------------------------------------------------------

TRAP_TEMP = ".1.3.6.1.4.1.47231.1.3.2.3.7"


def write_trap_standin(path, record):
    """The trap tool's stand-in at `path`: it records in `record` when
    trapcast started it, the process that started it (the trapcast run, or
    1 when that run was gone before the stand-in ran) and its arguments.
    The time is the stand-in's own start, its fork by trapcast (from /proc:
    its start in clock ticks since boot, against the boot clock read beside
    the wall clock), not when a loaded machine got to run it: a trap started
    by a run is recorded while that run was alive, whenever the stand-in
    ran."""
    with open(path, "w") as f:
        f.write("#!%s\n"
                "import os, sys, time\n"
                "ppid = os.getppid()\n"
                "with open('/proc/self/stat') as s:\n"
                "    ticks = int(s.read().rsplit(')', 1)[1].split()[19])\n"
                "boot, now = time.clock_gettime(time.CLOCK_BOOTTIME), time.time()\n"
                "started = now - (boot - ticks / os.sysconf('SC_CLK_TCK'))\n"
                "with open(%r, 'a') as r:\n"
                "    r.write('%%.3f %%d %%s\\n' %% (started, ppid, ' '.join(sys.argv[1:])))\n"
                % (sys.executable, record))
    os.chmod(path, 0o755)


def start_trapcast(b, tc, traps="temperatura\n"):
    """The trap tool's stand-in and the unit's other tools, the trap
    settings (the temperature alarm notified at once, one trap each; `traps`
    the list of kinds sent) and trapcast started. Returns the stand-in's
    record."""
    record = b.path("traps.txt")
    open(record, "w").close()
    write_trap_standin(b.path("/usr/bin/snmptrap"), record)
    for tool in ("uname", "uptime"):
        os.symlink("/usr/bin/" + tool, b.path("/usr/bin/" + tool))
    with open(b.path("/usr/bin/ipkg"), "w") as f:
        f.write("#!/bin/sh\necho 'Package: norva-qzt'\necho 'Version: 0.1'\n")
    os.chmod(b.path("/usr/bin/ipkg"), 0o755)
    with open(b.path("/etc/norva_serial"), "w") as f:
        f.write("BENCH0001\n")
    for k, v in (("SNMP_activar", "1"), ("SNMP_IP_manager", "127.0.0.1:162"), ("SNMP_community", "public"),
                 ("SNMP_threshold", "0"), ("SNMP_numero_traps", "1"), ("SNMP_tiempo_entre_traps", "2"),
                 ("SNMP_intervalo_estado", "0"), ("SNMP_tiempo_intentos", "20"),
                 ("SNMP_traps", traps)):
        b.config.q("INSERT INTO configuracion (nombre, valor) VALUES (?, ?)", k, v)
    b.start([tc, b.path("config.db"), b.path("status.db"), b.path("tralun.db")])
    return record


def temperature_traps(record):
    """The temperature notifications in the stand-in's record: (time, value,
    pid of the trapcast run), in order."""
    out = []
    for line in open(record):
        parts = line.split()
        if TRAP_TEMP in parts:
            i = parts.index(TRAP_TEMP)
            out.append((float(parts[0]), parts[i + 3] if len(parts) > i + 3 else "?", int(parts[1])))
    return out


def changes_notified(got):
    """How many changes the notifications `got` (time, value, pid) stand
    for: the same value again right after is a resend of that change's
    notification, never the next change's (the changes alternate ON and
    OFF)."""
    return sum(1 for k, g in enumerate(got) if k == 0 or g[1] != got[k - 1][1])


def run_trapcast(build):
    tc = program(build, "trapcast/trapcast")
    b = Bench("trapcast", build, 4)
    try:
        record = start_trapcast(b, tc)

        def traps():
            return temperature_traps(record)

        expected = []
        fila = None
        for i in range(KILLS):
            if fila is None:
                b.status.q("INSERT INTO alarma (timeCreacion, tipo, valor, timeRecover, valorRecover, flapping, "
                           "valorSNMP) VALUES (?, 'temperatura', 'v', 0, '', 0, '60')", 1600000000 + i)
                fila = b.status.one("SELECT max(idAlarma) FROM alarma")
                expected.append("ON")
            else:
                b.status.q("UPDATE alarma SET timeRecover = ? WHERE idAlarma = ?", 1700000000 + i, fila)
                fila = None
                expected.append("OFF")
            b.kill_restart(4)
            # The next change waits for this one's notification (or 20 s):
            # a resend of the one before is not it, or the next change could
            # come before trapcast read this one.
            wait_for(lambda: changes_notified(traps()) >= len(expected), 20)
        wait_for(lambda: changes_notified(traps()) >= len(expected), 20)
        time.sleep(2)
        got = traps()
        return trap_verdict(expected, got, b.pids, b.kill_times)
    finally:
        b.stop()


# --- osd --------------------------------------------------------------------

def start_osd(b, osd):
    """Module 12 with its tuning mode at the end order and an empty message,
    the message settings (off, text "BENCH"); osd started. Returns the
    module's address."""
    dir_ = 12
    b.tralun.q("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) "
               "VALUES ('RVZ_M_SINT', ?, '02FFFFFF', 'RVZ_M_SINT')", dir_)
    b.tralun.q("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) "
               "VALUES ('OSD_DATA', ?, '', 'OSD_DATA')", dir_)
    b.config.q("INSERT INTO configuracion (nombre, valor) VALUES ('msj_osd', ?)", "%d/0" % dir_)
    b.config.q("INSERT INTO configuracion (nombre, valor) VALUES ('msj_osd_texto', ?)", "%d/BENCH" % dir_)
    b.start([osd, "--webDB", b.path("config.db"), "--tralunDB", b.path("tralun.db")])
    return dir_


def run_osd(build):
    osd = program(build, "osd/osd")
    b = Bench("osd", build, 30)
    try:
        dir_ = start_osd(b, osd)
        apply_queue, applied = applier(b, dir_, "RVZ_M_SINT")

        def holds(v):
            apply_queue()
            return b.tralun.one("SELECT valor FROM variableModulo WHERE dirTralun = ? AND "
                                "idTipoVariableModulo = 'RVZ_M_SINT'", dir_) == v

        expected = []
        lost = 0
        for i in range(KILLS):
            on = i % 2 == 0
            b.config.q("UPDATE configuracion SET valor = ? WHERE nombre = 'msj_osd'", "%d/%d" % (dir_, on))
            want = "01" if on else "02FFFFFF"
            expected.append(want)
            b.kill_restart(90)
            if not wait_for(lambda: holds(want), 20):
                lost += 1
        time.sleep(1)
        apply_queue()
        repeated = max(len(applied) - (len(expected) - lost), 0)
        return dict(queued=len(expected), done=len(expected) - lost, lost=lost, repeated=repeated, accepted=0,
                    kills=len(b.kill_times))
    finally:
        b.stop()


# --- tralun -----------------------------------------------------------------

def record_writes(path):
    """The rack's record (simrack --record): (ms, address, code, value) of each write."""
    out = []
    if not os.path.exists(path):
        return out
    for line in open(path):
        f = line.split()
        if len(f) == 5 and f[1] == "write":
            out.append((int(f[0]), int(f[2]), int(f[3]), f[4]))
    return out


def start_tralun(b, tr, rack, kops, record, rack_args=(), others=(), tralun_args=()):
    """The simulated rack with a KOP module at each address of `kops` and
    the modules `others` ("address:type:sub-model"), recording what they
    receive in `record`, and tralun started on it (with `tralun_args`)."""
    args = []
    for a in kops:
        args += ["--module", "%d:8:0" % a]
    for m in others:
        args += ["--module", m]
    b.peer([rack] + args + ["--path-file", b.path("rack.path"), "--record", record] + list(rack_args), "rack.log")
    if not wait_for(lambda: os.path.exists(b.path("rack.path")) and os.path.getsize(b.path("rack.path")) > 0, 10):
        raise RuntimeError("the simulated rack did not start")
    os.symlink(open(b.path("rack.path")).read().strip(), b.path("/dev/tralun"))
    b.start([tr, "--configDB", b.path("config.db"), "--tralunDB", b.path("tralun.db"), "--tralunStatsFreq", "60"] +
            list(tralun_args))


def run_tralun(build):
    tr = program(build, "tralun/tralun")
    rack = program(build, "tests/support/rack/simrack")
    b = Bench("tralun", build, 20)
    try:
        sample_config(b)
        kops = (1, 2, 3)
        record = b.path("rack.record")
        start_tralun(b, tr, rack, kops, record)

        def found():
            if b.proc.poll() is not None:
                raise RuntimeError("tralun ended by itself (see %s)" % b.path("tralun.out"))
            return b.tralun.one("SELECT count(*) FROM variableModulo WHERE idTipoVariableModulo = 'KOP_12'") >= len(kops)

        if not wait_for(found, 120):
            raise RuntimeError("tralun did not find the rack's modules")
        # The output level setting (KOP_12, command 2, one byte) of each KOP in
        # turn: 20 values, each new for its module (the modules start at 10).
        changes = []  # (row id, address, value, queued ms)
        pending_at_kill = []  # (kill ms, (row, address, value) still queued while tralun was down)

        def writes_of(address, value):
            return [w[0] for w in record_writes(record) if w[1] == address and w[2] == 2 and w[3] == "%02x" % value]

        def queued_rows():
            # (row, address, value): a row id is given again once the queue is empty.
            return set((r[0], r[1], int(r[2])) for r in b.tralun.q("SELECT idVariableModuloModif, dirTralun, valor "
                                                                   "FROM variableModuloModif"))

        for i in range(KILLS):
            address = kops[i % len(kops)]
            value = (11 + i) % 26
            row = b.tralun.one("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                               "leidoControlTralun) VALUES ('KOP_12', ?, ?, '0') RETURNING idVariableModuloModif",
                               address, str(value))
            changes.append((row, address, value, int(time.time() * 1000)))
            # A kill within the time the daemon takes a change to its module
            # and confirms it (about a second on its sped-up clock).
            time.sleep(rnd.uniform(0, 1.5))
            if b.proc.poll() is not None:
                raise RuntimeError("tralun ended by itself (see %s)" % b.path("tralun.out"))
            b.proc.send_signal(signal.SIGKILL)
            b.proc.wait()
            ms = int(time.time() * 1000)
            b.kill_times.append(ms / 1000.0)
            pending_at_kill.append((ms, queued_rows()))
            b.start(b.argv)
            # The next change waits for this one: its row gone, its write at the module.
            wait_for(lambda: (row, address, value) not in queued_rows() and writes_of(address, value), 120)
        wait_for(lambda: not queued_rows(), 120)
        time.sleep(2)
        # A repeat is accepted when a kill came after the write before it,
        # with the change's row still queued (taken, not yet confirmed); a
        # write nobody queued is a repeat.
        v = J.judge_tralun_changes(changes, record_writes(record), pending_at_kill)
        return dict(queued=len(changes), done=v["done"], lost=v["lost"], repeated=v["repeated"],
                    accepted=v["accepted"], kills=len(b.kill_times),
                    note="; ".join(n for n in v["notes"] if "accepted" not in n))
    finally:
        b.stop()


RUNS = {"tralun": run_tralun, "scheduler": run_scheduler, "sigwatch": run_sigwatch, "vigil": run_vigil, "trapcast": run_trapcast,
        "ppv": run_ppv, "osd": run_osd, "cellwarden": run_cellwarden}


def main():
    args = sys.argv[1:]
    build = os.path.join(ROOT, "build/demo")
    if args and os.path.isdir(args[0]):
        build = os.path.abspath(args.pop(0))
    names = args or list(RUNS)
    print("== Kill and restart: %d kills per program, seed %d, programs from %s" % (KILLS, SEED, build))
    print("  %-11s %6s %6s %5s %9s %9s %6s" % ("program", "queued", "done", "lost", "repeated", "accepted", "kills"))
    bad = 0
    for name in names:
        if name not in RUNS:
            print("  %-11s not driven by this script" % name)
            continue
        RUNS_OF.pop(name, None)
        try:
            r = RUNS[name](build)
        except (FileNotFoundError, RuntimeError) as e:
            print("  %-11s not run: %s" % (name, e))
            r = None
            bad += 1
        # No fault here gives a program an exit: every run that ended but by
        # the bench's SIGKILL crashed.
        crashes = J.judge_runs(RUNS_OF.get(name, []))
        if r is not None:
            print("  %-11s %6d %6d %5d %9d %9d %6d  %s" % (name, r["queued"], r["done"], r["lost"], r["repeated"],
                                                           r["accepted"], r["kills"], r.get("note", "")))
            bad += r["lost"] + r["repeated"]
        for n in crashes["notes"]:
            print("  %-11s %s" % (name, n))
        bad += crashes["crashed"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
