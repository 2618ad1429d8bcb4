"""vigil's run under the fault bench."""
import os
import random
import re
import signal
import threading
import time

import fault_judges as J
import fault_steps as FS
from fault_bench_core import (Fault, Injector, Plan, clashes, finish, keep_started, kr, must_q, new_bench, now,
                              peer_thread, try_q)


class Armed:
    """A fault's end line (`end_at`) that matches only once armed: a fault
    that must end right after a line the program writes at a later step."""

    def __init__(self, pattern):
        self.pattern, self.on = re.compile(pattern), False

    def search(self, line):
        return self.pattern.search(line) if self.on else None


class ArmedLater(Armed):
    """An armed end line that ends the fault `delay` s after it: the
    statement the line announces meets the fault through its attempts."""

    def __init__(self, pattern, end_now, delay):
        Armed.__init__(self, pattern)
        self.end_now, self.delay, self.seen = end_now, delay, False

    def search(self, line):
        if self.on and not self.seen and self.pattern.search(line):
            self.seen = True
            threading.Timer(self.delay, self.end_now.set).start()
        return None


class ArmedUntilQuiet(Armed):
    """An armed end line that ends the fault `quiet` s after its last match,
    unless a line matching `again` comes first (a next statement of the same
    kind begun meanwhile): a fault that must last through a run of such
    statements, made one after the other, and end once the last has failed
    its attempts under it."""

    def __init__(self, pattern, again, end_now, quiet, timer=threading.Timer):
        Armed.__init__(self, pattern)
        self.again, self.end_now, self.quiet, self.timer, self.pending = re.compile(again), end_now, quiet, timer, None

    def search(self, line):
        if not self.on:
            return None
        if self.pattern.search(line):
            if self.pending is not None:
                self.pending.cancel()
            self.pending = self.timer(self.quiet, self.end_now.set)
            self.pending.start()
        elif self.pending is not None and self.again.search(line):
            self.pending.cancel()
            self.pending = None
        return None


class LineSequence(Armed):
    """An end line that matches only once armed and after each of the
    lines `before`, in their order, has come: a fault that must end right
    after a step the program takes at a later stage of a run."""

    def __init__(self, before, pattern):
        Armed.__init__(self, pattern)
        self.before, self.seen = [re.compile(b) for b in before], 0

    def search(self, line):
        if not self.on:
            return None
        if self.seen < len(self.before):
            if self.before[self.seen].search(line):
                self.seen += 1
            return None
        return self.pattern.search(line)


# A restarted run's step on the watched service's row an earlier run left
# open: its alarm continues the row (its ERROR looks up the outage's
# orders) or its first OK closes it (its RECOVER decided by those orders).
CONTINUED_ROW = (r"Vigil STARTS", r"HARD_(ERROR|RECOVER): idServicio: %s\b" % J.SERVICE)
# The last attempt of a read of ordenSms (three): the look-up of an
# outage's orders failed, and the ERROR or RECOVER waits for them.
ORDERS_LOOKUP_FAILED = r"reading data table ordenSms \. Attempt: 2"
# The first attempt of such a read: the look-up of the next service's orders.
ORDERS_LOOKUP_BEGUN = r"reading data table ordenSms \. Attempt: 0"
# After a read's last attempt vigil pauses 3 s before its next statement.
LAST_ATTEMPT_PAUSE = 3.0

# The new alarm's first save once it has waited its 60 s behind a recovery of
# its kind not stored yet.
SAVED_WITHOUT_WAITING = r"is stored without waiting longer for the recovery of its kind"

# The held orders' flush at a cycle's start: the last attempt of the first
# held order's insert failed; the cycle's checks come after its pause.
FLUSH_FAILED = r"inserting register in table ordenSms \. Attempt: 2"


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
        # Its heartbeat (a period of a minute, on the monotonic clock) and
        # the output services' check (an alarm per notice of a change) run
        # too: the bench closes their rows as the trap sender does.
        must_q(b.config, "DELETE FROM configuracion WHERE nombre IN ('siglevelctl_modelolector', "
                         "'vigil_enablesyncadquired', 'vigil_enablecam', 'vigil_enableheartbeat', 'vigil_enablesvc', "
                         "'vigil_HeartbeatTime')")
        must_q(b.config, "INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-310'), "
                         "('vigil_enablesyncadquired', '1'), ('vigil_enablecam', '1'), ('vigil_enableheartbeat', '1'), "
                         "('vigil_enablesvc', '1'), ('vigil_HeartbeatTime', '1')")
        must_q(b.tralun, "INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status) VALUES "
                         "(101, 1, 1, 4), (102, 2, 1, 4)")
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

        last_orders = [None]  # the last read of the orders that went through

        def orders():
            r = try_q(b.status, "SELECT idOrdenSms, timeCreacion, texto, telefono FROM ordenSms ORDER BY 1")
            if r is None:
                return None
            last_orders[0] = r
            return orders_of(r)

        def orders_of(r):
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
        # When the watched service turned HARD (its alarm's first save, and
        # the ERROR's wait for its row, begin then).
        hard = []
        # The pauses of vigil's failed attempts at writes of its rows and
        # orders, as its log tells them: (time, s).
        pauses = []
        beats, svc_raises, starts = [], [], []  # heartbeats and svc alarms raised, runs begun
        owed_marks = []  # (time, line, log size): a row left owing its creation time brought down to its ERROR's
        # The log's size at each kill: a line it held was written before that
        # kill, however late this reader came to it.
        kill_sizes = []

        def on_kill(t):
            try:
                kill_sizes.append((t, os.path.getsize(syslog)))
            except OSError:
                pass
        inj.on_kill = on_kill

        # The trap sender's part: the newest open heartbeat or svc row closed
        # a second or two after it was first seen (its notification sent),
        # by its id, with the time written kept to tell another's write.
        closed = {}  # row id -> the timeRecover the bench wrote
        first_open = {}  # row id -> when the bench first saw it open
        crnd = random.Random(rnd.getrandbits(64))

        polled = [0.0]

        def close_notices():
            if now() < polled[0] + 0.5:
                return
            polled[0] = now()
            r = try_q(b.status, "SELECT idAlarma, tipo, timeCreacion, timeRecover FROM alarma WHERE tipo IN "
                                "('heartbeat', 'svc') ORDER BY idAlarma", seconds=1)
            if r is None:
                return
            for kind in ("heartbeat", "svc"):
                mine = [x for x in r if x[1] == kind]
                # The table gives a purged row's id again: a row is its id
                # and its creation time.
                if not mine or not J.row_open(mine[-1][3]) or closed.get(mine[-1][0], (None,))[0] == mine[-1][2]:
                    continue
                rid, created = mine[-1][0], mine[-1][2]
                seen = first_open.setdefault((rid, created), now() + crnd.uniform(1.0, 2.0))
                if now() >= seen:
                    t = str(int(time.time()))
                    if try_q(b.status, "UPDATE alarma SET timeRecover = ? WHERE idAlarma = ? AND timeCreacion = ?",
                             t, rid, created, seconds=1) is not None:
                        closed[rid] = (created, t)
        peer_thread(lambda: close_notices() if watch[0] else None, watch)
        # Each outage kind's row as the bench reads it, every second: when its
        # recovery time was first seen and what it read, to tell a row closed
        # under the alarm that still holds it.
        row_history = {}  # (idAlarma, tipo, timeCreacion) -> [(time seen, timeRecover)]
        put_back_rows = set()  # (idAlarma, timeCreacion) the bench opened again
        rows_polled = [0.0]

        def watch_rows():
            if now() < rows_polled[0] + 1.0:
                return
            rows_polled[0] = now()
            r = try_q(b.status, "SELECT idAlarma, tipo, timeCreacion, timeRecover FROM alarma WHERE tipo NOT IN "
                                "('heartbeat', 'svc')", seconds=1)
            for rid, kind, created, rec in r or []:
                seen = row_history.setdefault((rid, kind, created), [])
                if not seen or str(seen[-1][1]) != str(rec):
                    seen.append((now(), rec))
        peer_thread(lambda: watch_rows() if watch[0] else None, watch)
        notices = []  # when the bench queued a notice of a change of the output services

        def follow_log():
            try:
                with open(syslog, "rb") as f:
                    f.seek(log_at[0])
                    data = f.read()
            except OSError:
                return
            cut = data.rfind(b"\n") + 1
            end = log_at[0]
            log_at[0] += cut
            for raw in data[:cut].split(b"\n")[:-1]:
                end += len(raw) + 1
                line = raw.decode("utf-8", "replace").rstrip("\r")
                if "procesaNotificacionEvento: HARD_ERROR: idServicio: %s" % J.SERVICE in line:
                    hard.append(now())
                elif J.HEARTBEAT_RAISED in line:
                    beats.append(now())
                elif "procesaNotificacionEvento: HARD_ERROR: idServicio: svc" in line:
                    svc_raises.append(now())
                elif "keeps a creation time later than its ERROR SMS" in line:
                    owed_marks.append((now(), line, end))
                pause = J.vigil_write_pause(line)
                if pause:
                    pauses.append((now(), pause))
                if "Vigil STARTS" in line:
                    starts.append(now())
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

        def held():
            # The faults on the outage's path, each with how vigil's own rule
            # takes it; a stop and a delayed restart's downtime hold the checks.
            out = [(f.start, f.end if f.end is not None else (None if f.forgood else now()),
                    J.vigil_fault_how(f.kind, f.db, f.target or ""))
                   for f in inj.faults if f.start is not None and f.kind != "clock" and
                   (f.kind == "stop" or J.on_path(path)(f))]
            return out + [(s, e, "stall") for s, e in inj.downtimes]

        def alarma_faults():
            return inj.windows(lambda f: f.db == "status" and f.target == "alarma" or
                               f.kind == "hold" and f.db == "status")

                        # One outage of each run, drawn, has alarma missing once its ERROR is
        # out, with the three services' alarms open: each check that reads or
        # saves an open alarm meets the missing table, and the cycle must
        # stay within its bound all the same.
        missing_alarma = rnd.randrange(episodes)
        # In most runs one outage, drawn, has its alarms' rows put back as an
        # older copy of the status database taken during it holds them: open
        # again once the outage has recovered (its RECOVER out). vigil must
        # close them (no alarm of their kind is on) with no order, before
        # the next outage, which must get its own row and ERROR.
        copy_rnd = random.Random(rnd.getrandbits(64))
        # In most runs one outage, drawn (one with an outage after it), has
        # alarma refuse its writes (or its updates) from right before the
        # module's return, with no kill: its recoveries wait to be stored.
        # The next outage is pulled once its RECOVER is out, whatever fault
        # it draws, so its alarms' first saves (each kind's first check
        # that fails) meet those waiting recoveries; the refusal lasts till
        # one of them has waited its 60 s and is stored without waiting
        # longer, and 10 s more (that save's attempts fail too), 600 s at most.
        span_outage = copy_rnd.choice([n for n in range(episodes - 1) if n != missing_alarma]) \
            if copy_rnd.random() < 0.85 else None
        span_fault = [None]
        # (Not the first outage: the held orders' outage below, whose ERROR
        # the bench does not see, is most often that one.)
        copy_outage = copy_rnd.choice([n for n in range(1, episodes) if n not in (missing_alarma, span_outage)]) \
            if copy_rnd.random() < 0.8 else None
        # In each run one outage (drawn) has vigil killed right after its
        # ERROR, the module kept out until the next run's alarm turned HARD
        # (a detection more): that run continues the open row and must find
        # the earlier run's ERROR in ordenSms ("... was queued by an earlier
        # run; not queued again"), never queue it again.
        # (Nor the outage after the one with the refusal over its recoveries:
        # that refusal keeps kills out until that outage's alarm is stored.)
        again_outage = copy_rnd.choice([n for n in range(1, episodes) if n != span_outage and
                                        (span_outage is None or n != span_outage + 1)])
        # The new draws below from a generator of their own: the outages'
        # faults stay what the seed drew.
        owe_rnd = random.Random(rnd.getrandbits(64))
        # In most runs the held outage's ERROR goes in on a clock set back an
        # hour since its row was created, with alarma refusing updates: the
        # row's time cannot come down with it and is owed ("... keeps a
        # creation time later than its ERROR SMS"), half of them with a kill
        # right after that line (the README: that ERROR may be missed).
        owe_draw = owe_rnd.random() < 0.85
        owe_kill = owe_rnd.random() < 0.5
        # In most runs the restart after the ERROR of the outage killed
        # (below) starts vigil with configuracion away: the unit model is
        # not read, the unit's own checkers come once the table is back and
        # continue the rows the killed run left open.
        model_away = owe_rnd.random() < 0.8
        model_away_len = owe_rnd.uniform(20, 45)
        # In most runs that restart also comes with ordenSms away: the
        # continued row's first look-up of its outage's orders finds the
        # table missing and waits (60 s at most); right after that look-up's
        # last attempt the table is put back and the status database held
        # (BEGIN EXCLUSIVE) until the look-ups that follow, at the next
        # cycle's start, have failed their attempts under the hold (each
        # service's with a continued row, the module count's among them, one
        # after the other; the hold ends 1 to 3 s past the pause after the
        # last): a held
        # database is waited for, not taken for orders that cannot be read
        # (the earlier run's ERROR queued again, or the RECOVER dropped). The
        # module is kept out past the hold, or put back during it, or put
        # back before the restarted run's alarm is HARD, so that the
        # leftover row is closed and its RECOVER decision meets the orders.
        lookup_rnd = random.Random(owe_rnd.getrandbits(64))
        held_lookup = lookup_rnd.random() < 0.9
        back_draw = lookup_rnd.random()
        lookup_back = "past" if back_draw < 0.4 else ("during" if back_draw < 0.7 else "closing")
        lookup_end = lookup_rnd.uniform(1.0, 3.0)
        # The hold begins once the cycle of that look-up is over (its last
        # attempt's 3 s pause, the rest of the cycle), in its 10 s pause:
        # its other statements on the status database have read the table
        # back by then (a connection that last read its schema with the
        # table away finds it missing until one of its statements runs).
        lookup_start = lookup_rnd.uniform(6.0, 8.0)
        copied = []  # (id, timeCreacion, valorSNMP, flapping) of the copy's open rows
        copy_open = []  # the outages whose copy's rows vigil left open
        # The first outage that may (below) has ordenSms refuse its inserts
        # from its pull (its ERROR held in memory) to the first flush of the
        # held orders after the module's return, ended right after that
        # flush's last attempt failed: the cycle's RECOVER comes with the
        # table writable again and must go in behind the held ERROR. (An
        # early one: the later outages, back to back, often find the module
        # count flapping, which orders no ERROR.)
        held_outage = [None]

        def running():
            return [g for g in inj.faults if g.end is None and not g.forgood]

        def run_beside(st):
            # A step of the clock beside the outage's fault: never with
            # another step or a stop in force (one clock file; a stopped
            # program reads no clock), else not made.
            busy_now = clashes(st, running())
            if busy_now:
                b.ledger.add("fault not made: %s (%s still on)" % (st.describe(), ", ".join(g.describe()
                                                                                          for g in busy_now)))
                return
            inj.run_fault(st)

        def run_drawn(f):
            # The outage's own fault waits for one it may not run beside.
            if clashes(f, running()):
                kr.wait_for(lambda: not clashes(f, running()), inj.turn_wait, step=0.5)
            return inj.run_fault(f, kills=f.kills, after_kill=f.after_kill)
        def put_back(e, rows):
            # Once no fault on alarma (or a hold of the status database) is
            # on and the rows read recovered: each row of the copy open again
            # as the copy holds it (matched by its id and creation time).
            def free():
                return not any(f.start is not None and f.end is None and not f.forgood and f.db == "status" and
                               (f.target == "alarma" or f.kind in ("hold", "io", "stop")) or
                               f.start is not None and f.end is None and f.kind == "stop" for f in inj.faults)
            if not kr.wait_for(free, 120, step=0.5):
                b.ledger.add("outage %d: the copy not put back (a fault on alarma still on)" % (e + 1))
                return
            done = 0
            for rid, created, snmp, flapping in rows:
                put_back_rows.add((rid, created))
                r = try_q(b.status, "UPDATE alarma SET timeRecover = 0, valorRecover = '', valorSNMP = ?, "
                                    "flapping = ? WHERE idAlarma = ? AND timeCreacion = ? AND timeRecover != 0 "
                                    "RETURNING idAlarma", snmp, flapping, rid, created, seconds=5)
                done += 1 if r else 0
            b.ledger.add("outage %d: the copy put back: %d of its rows open again" % (e + 1, done))
            if not done:
                return
            # vigil closes them at its next cycle with no alarm of their kind
            # on; the next outage waits for that (one pulled before would
            # continue a row of the copy: the README's copy put back while
            # the service already fails).
            closed_again = kr.wait_for(lambda: not (try_q(b.status, "SELECT count(*) FROM alarma WHERE "
                                                                    "timeRecover = 0 AND tipo NOT IN "
                                                                    "('heartbeat', 'svc')", seconds=5) or
                                                    [[1]])[0][0], 90, step=1.0)
            b.ledger.add("outage %d: the copy's rows %s" % (e + 1, "closed again by vigil" if closed_again else
                                                             "still open after 90 s"))
            if not closed_again:
                copy_open.append(e)

        def start_orders_away(e, before):
            """ordenSms renamed away right before the kill, put back right
            after the restarted run's first failed look-up of the outage's
            orders, and the status database then held until the next
            look-up has failed its attempts under the hold. Returns the
            rename and a list holding the hold once made ((None, [None]):
            not made beside another fault on the status database, or with
            the outage's row not stored). before: the newest row of the
            watched kind before the outage, (idAlarma, timeCreacion), or
            None."""
            if not kr.wait_for(lambda: not [g for g in running() if g.db == "status"], 120, step=0.5):
                b.ledger.add("outage %d: ordenSms not taken away over the restart (a fault on status.db still "
                             "on)" % (e + 1))
                return None, [None]

            # Only a stored row is continued by the next run (its look-up of
            # the outage's orders): an ERROR that went out without its row
            # (alarma away past the 60 s wait) leaves the next run nothing
            # to continue, and the row is stored in a later cycle.
            # (A row id comes back once the purge of recovered rows has
            # taken the newest: the row is told by its id and creation time.)
            def row_stored():
                r = try_q(b.status, "SELECT idAlarma, timeCreacion, timeRecover FROM alarma WHERE tipo = ? ORDER BY "
                                    "idAlarma DESC LIMIT 1", J.SERVICE, seconds=2)
                return bool(r) and (r[0][0], r[0][1]) != before and J.row_open(r[0][2])
            if not kr.wait_for(row_stored, 180, step=1.0):
                b.ledger.add("outage %d: its row not stored 180 s after its ERROR; no held look-up" % (e + 1))
                return None, [None]
            away = Fault("rename", "status", "ordenSms", 300.0)
            away.quiet, away.kills, away.kill_hows, away.after_kill, away.aim = True, [], [], None, False
            away.end_now = threading.Event()
            away.end_at = LineSequence(CONTINUED_ROW, ORDERS_LOOKUP_FAILED)
            away.end_at.on = True
            held_ = [None]
            b.ledger.add("outage %d: ordenSms away over the restart after its ERROR, then the status database "
                         "held over the orders' next look-up" % (e + 1))
            inj.run_fault(away)
            kr.wait_for(lambda: away.start is not None or away.end is not None, 60, step=0.1)

            def hold_after():
                if not kr.wait_for(lambda: away.end is not None, 900, step=0.02):
                    return
                if getattr(away, "end_line", None) is None:
                    b.ledger.add("outage %d: no look-up of the orders met ordenSms away; no hold" % (e + 1))
                    return
                hold = Fault("hold", "status", "", 300.0)
                hold.quiet, hold.kills, hold.kill_hows, hold.after_kill, hold.aim = True, [], [], None, False
                hold.end_now = threading.Event()
                # The services' look-ups (cam's, the module count's,
                # syncadquired's, in that order) each fail under it: it ends
                # once none has begun within the pause after the last.
                hold.end_at = ArmedUntilQuiet(ORDERS_LOOKUP_FAILED, ORDERS_LOOKUP_BEGUN, hold.end_now,
                                              LAST_ATTEMPT_PAUSE + lookup_end)
                hold.end_at.on = True
                # (Known before it begins: the outage's course waits for its end.)
                held_[0] = hold
                time.sleep(lookup_start)
                inj.run_fault(hold)
            threading.Thread(target=hold_after, daemon=True).start()
            return away, held_

        for e in range(episodes):
            last = e == episodes - 1
            only = ("rename", "status", "alarma") if e == missing_alarma else None
            spans = e == span_outage
            f = plan.draw(last=last, only=("refuse", "status", "alarma") if spans else only)
            if spans:
                # Its updates only: refused inserts too (the heartbeat's rows,
                # one a minute, and their recoveries) slow the cycles so
                # much that the next outage's alarms are not HARD within it.
                copy_rnd.choice(("update", "update", "writes"))
                f.variant, f.forgood, f.length = "update", False, 600.0
                f.quiet, f.kills, f.kill_hows, f.after_kill, f.aim, f.at_start = True, [], [], None, False, False
                f.end_now = threading.Event()
                f.end_at = ArmedLater(SAVED_WITHOUT_WAITING, f.end_now, 10.0)
                span_fault[0] = f
                b.ledger.add("outage %d: alarma refuses its %s from right before the return until a next "
                             "outage's alarm is stored without waiting longer for its kind's recovery" % (
                                 e + 1, f.variant))
            # What the outage draws beyond its fault comes from the fault's
            # own generator: however long its waits, the next outage's
            # fault is the same.
            frnd = f.rnd

            def busy(f):
                return [g for g in inj.faults if g.end is None and not g.forgood and g.db == f.db and
                        g.target == f.target]
            # One fault at a time on a table (or a database's hold): the
            # outage waits for the end of an earlier one still running.
            if busy(f) and e - 1 == span_outage and busy(f) == [span_fault[0]]:
                # The next outage pulled at once all the same: its fault waits
                # for the end of the one that spans the return (run_drawn).
                b.ledger.add("fault %s waits for the end of %s, the outage pulled before" % (
                    f.describe(), span_fault[0].describe()))
            elif busy(f):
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
            holdsms = None
            if held_outage[0] is None and e != missing_alarma and e != span_outage and not f.forgood and \
                    not getattr(f, "at_start", False) and \
                    f.target != "ordenSms" and not (f.db == "status" and f.kind in ("hold", "file")) and \
                    not [g for g in running() if g.kind != "clock"]:
                # No kill in it, the outage's own fault's included (nor one
                # that starts the program into it): a kill loses the orders
                # held (accepted) and hides their order.
                holdsms = Fault("refuse", "status", "ordenSms", 900.0, variant="insert")
                holdsms.quiet, holdsms.kills, holdsms.kill_hows, holdsms.after_kill, holdsms.aim = \
                    True, [], [], None, False
                holdsms.end_at, holdsms.end_now = Armed(FLUSH_FAILED), threading.Event()
                f.quiet, f.kills, f.kill_hows, f.after_kill, f.aim = True, [], [], None, False
                held_outage[0] = e
            errors0 = count("ERROR") or 0
            recovers0 = count("RECOVER") or 0
            orders_away, orders_held, direct_back = None, [None], None
            lookup_before = None
            if e == again_outage and held_lookup:
                r = try_q(b.status, "SELECT idAlarma, timeCreacion FROM alarma WHERE tipo = ? ORDER BY idAlarma DESC "
                                    "LIMIT 1", J.SERVICE, seconds=5)
                lookup_before = (r[0][0], r[0][1]) if r else None
            pull = now()
            # The outage that meets the recoveries still waiting (the refusal
            # spanning its detection) has a module 10 put in beside module 9
            # instead of module 9 pulled: the module count's alarm names
            # another highest address than the row it continues holds, so
            # its first save writes the row and the refusal fails it.
            meets = span_fault[0] is not None and e - 1 == span_outage
            if meets:
                span_fault[0].end_at.on = True
                must_q(b.tralun, "INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, "
                                 "idModelo) VALUES (1, 0, 0, 10, 8, 0)")
            else:
                must_q(b.tralun, "DELETE FROM modulo WHERE idTralun = 9")
            # Marked once out, and its return before it is back (below): in
            # between every check of the module count writes its line.
            with open(syslog, "a") as log:
                log.write("%s%d\n" % (J.OUTAGE_MARK, e + 1))
            # A new SMS number with each outage: its orders show whether vigil
            # read its settings again within their period (a step of its
            # clock must not stretch it).
            number = "+3460011130%d" % (e + 1)
            must_q(b.config, "UPDATE configuracion SET valor = ? WHERE nombre = 'vigil_smsnumber'", number)
            numbers.append((now(), number))
            fail_services(True)
            b.ledger.add("outage %d: %s, module 8's signal lock and CAM failing, the SMS number set to %s" % (
                e + 1, "module 10 put in beside module 9" if meets else "module 9 out of modulo", number))
            # A change of an output service and its notice: svc's alarm.
            if try_q(b.tralun, "UPDATE ServiciosSalida SET Status = ? WHERE SID = 101", 4 + (e + 1) % 2,
                     seconds=5) is not None and \
                    try_q(b.tralun, "INSERT INTO ordenEnvioTrapChannelMapping (idTralun, valor) VALUES (1, '1')",
                          seconds=5) is not None:
                notices.append(now())
                b.ledger.add("outage %d: output service 101 changed, its notice queued" % (e + 1))
            # A step of vigil's clock (back an hour, forward a day) beside the
            # outage's fault, in its detection or right after its ERROR: its
            # periods and waits run on the monotonic clock, so neither its
            # heartbeat nor its ERROR nor its RECOVER moves.
            step = None
            owes = holdsms is not None and owe_draw
            if f.kind not in ("clock", "stop") and frnd.random() < 0.8 and not owes:
                # (At least a cycle long: one run reads the step before its put-back.)
                step = Fault("clock", "", "", frnd.uniform(60, 120), variant=frnd.choice(("back 1h", "forward 1d")))
                step.kills, step.kill_hows, step.after_kill, step.aim, step.quiet = [], [], None, False, True
                step.at = frnd.choice(("detection", "error"))
                step.offset = frnd.uniform(0, 90) if step.at == "detection" else frnd.uniform(0, 5)
                if step.at == "detection":
                    threading.Timer(step.offset, lambda st=step: run_beside(st)).start()
            # Kills right after vigil's line that an ERROR is owed (its order
            # not inserted) or a row's time is still to be brought down.
            if f.kind == "refuse" and frnd.random() < 0.5 and holdsms is None and not spans:
                f.aim = True
                f.aim_line = re.compile(r"Error while recording SMS send order|keeps a creation time later than")
            if holdsms is not None:
                b.ledger.add("outage %d: ordenSms refuses its inserts from the pull to the first flush of the "
                             "held orders after the return" % (e + 1))
                inj.run_fault(holdsms)
            if anchor == "at-pull":
                run_drawn(f)
            if frnd.random() < 0.3 and not inj.quiet():
                time.sleep(frnd.uniform(0, 15))
                inj.kill("during the outage's detection")
            # The ERROR is due `detect` after the later of the pull and the last
            # kill (a restart starts the count again), or of the end of the
            # faults on the status database that held it back.
            seen = False
            if holdsms is not None:
                # Its ERROR is held while the inserts are refused: the module
                # comes back once the alarm turned HARD and its order failed.
                kr.wait_for(lambda: any(h > pull for h in hard), 900, step=0.5)
                time.sleep(20)
                seen = (count("ERROR") or 0) > errors0
            while not seen and holdsms is None:
                seen = (count("ERROR") or 0) > errors0
                due, _ = J.vigil_dues(pull, pull, inj.kills, held(), detect, recover, hard, list(pauses))
                if due is None or now() > due or now() > pull + 900:
                    break
                time.sleep(0.5)
            alarm = True  # the module stayed out until its ERROR was due
            b.ledger.add("outage %d: ERROR %s" % (e + 1, "seen" if seen else "not seen in %.0f s" % (now() - pull)))
            copied[:] = []
            if e == copy_outage and seen:
                copied[:] = try_q(b.status, "SELECT idAlarma, timeCreacion, valorSNMP, flapping FROM alarma WHERE "
                                            "timeRecover = 0 AND tipo NOT IN ('heartbeat', 'svc')", seconds=5) or []
                b.ledger.add("outage %d: a copy taken of the status database, rows %s open" % (
                    e + 1, ", ".join(str(c[0]) for c in copied) or "none"))
            if e == again_outage and seen:
                # (A fault that keeps kills out, a step of the clock beside the
                # outage most often, is waited for: the module stays out.)
                if e != held_outage[0] and inj.quiet():
                    kr.wait_for(lambda: not inj.quiet(), 150, step=0.5)
                if inj.quiet() or e == held_outage[0]:
                    b.ledger.add("outage %d: no kill after its ERROR (kills held back)" % (e + 1))
                else:
                    time.sleep(frnd.uniform(0, 5))
                    if held_lookup:
                        orders_away, orders_held = start_orders_away(e, lookup_before)
                    killed = now()
                    model = Fault("rename", "config", "configuracion", model_away_len)
                    if model_away and not clashes(model, running()):
                        # Started again with configuracion away: the unit model unread.
                        model.at_start, model.quiet, model.aim = True, True, False
                        model.kills, model.kill_hows, model.after_kill = [], [], None
                        b.ledger.add("outage %d: killed after its ERROR, started again with configuracion away "
                                     "for %.0f s" % (e + 1, model_away_len))
                        inj.run_fault(model)
                    else:
                        inj.kill("after the outage's ERROR, the module kept out")
                    if orders_away is not None and lookup_back == "closing":
                        # Back once the restarted run has checked the module
                        # count, before its alarm is HARD again.
                        # (Once configuracion is back: SMS are off until the
                        # settings are read.)
                        kr.wait_for(lambda: model not in inj.faults or model.end is not None, 120, step=0.2)
                        since = max(killed, model.end or 0)
                        kr.wait_for(lambda: any(t > since and k == "check" for t, k in marks), 120, step=0.2)
                        time.sleep(lookup_rnd.uniform(0, 5))
                        direct_back = "before the restarted run's alarm is HARD (its leftover row closed)"
                    else:
                        kr.wait_for(lambda: any(h > killed for h in hard), detect + 120, step=0.5)
                        time.sleep(frnd.uniform(5, 15))
                        b.ledger.add("outage %d: the next run's alarm %s" % (
                            e + 1, "HARD" if any(h > killed for h in hard) else "not HARD after %.0f s" % (
                                now() - killed)))
                    if orders_away is not None and lookup_back == "during":
                        def hold_on():
                            h = orders_held[0]
                            return h is not None and h.start is not None and h.end is None
                        # (No hold once the rename ended without a look-up.)
                        kr.wait_for(lambda: hold_on() or orders_away.end is not None and orders_held[0] is None and
                                    now() > orders_away.end + 2, 400, step=0.2)
                        if hold_on():
                            time.sleep(lookup_rnd.uniform(1, 4))
                            direct_back = "during the hold of the orders' look-up"
                    if orders_away is not None and not direct_back:
                        # The outage's own fault and the rest of its course
                        # once the look-up's hold is over.
                        kr.wait_for(lambda: orders_away.end is not None and (
                            orders_held[0] is None or orders_held[0].end is not None), 700, step=0.5)
            if step is not None and step.at == "error" and seen:
                threading.Timer(step.offset, lambda st=step: run_beside(st)).start()
            # The outage's own fault, drawn for later in it, is not made with
            # the module back at once, nor on the status database after the
            # held look-up: the orders gone or held again would keep the
            # look-up that follows the hold from them, and its SMS goes
            # without it once it has waited its 60 s.
            own_off = None
            if direct_back:
                b.ledger.add("outage %d: module back %s" % (e + 1, direct_back))
                own_off = "the module back over the restart"
            elif orders_away is not None and f.db == "status":
                own_off = "the orders' look-up held over the restart"
            if own_off and anchor in ("at-error", "at-back") and f.start is None:
                b.ledger.add("fault not made: %s (%s)" % (f.describe(), own_off))
            if anchor == "at-error" and seen and not own_off:
                time.sleep(frnd.uniform(0, 3))
                run_drawn(f)
            # The alarm stays on a while; when a fault on alarma has ended, past
            # the bound after it, the newest row of the kind must read open.
            time.sleep(0 if direct_back else frnd.uniform(2, 15))
            # (The ERROR may be missing: an alarm that the module's absence has
            # kept due is on all the same.)
            # (One still running is waited for first: 60 s after its end.)
            kr.wait_for(lambda: direct_back or not any(f.start is not None and f.end is None and not f.forgood and
                                        (f.db == "status" and f.target == "alarma" or
                                         f.kind == "hold" and f.db == "status") for f in inj.faults), 400, step=0.5)
            wins = [w for w in alarma_faults() if w[1] is not None]
            if wins:
                last_end = max(w[1] for w in wins)
                if last_end > pull and not direct_back:
                    kr.wait_for(lambda: now() > last_end + 60, 400, step=0.5)
                    r = try_q(b.status, "SELECT timeRecover FROM alarma WHERE tipo LIKE '%nummodulos%' "
                                        "ORDER BY idAlarma DESC LIMIT 1", seconds=20)
                    if r:
                        open_ = str(r[0][0]).startswith("0")
                        row_checks.append((now(), open_))
                        b.ledger.add("outage %d: alarm on, its newest row reads %s" % (
                            e + 1, "open" if open_ else "recovered (timeRecover %s)" % r[0][0]))
            if (anchor == "at-back" or anchor == "at-error" and not seen) and not own_off:
                run_drawn(f)
                time.sleep(frnd.uniform(0, 3))
            back = now()
            with open(syslog, "a") as log:
                log.write("%s%d\n" % (J.BACK_MARK, e + 1))
            if meets:
                must_q(b.tralun, "DELETE FROM modulo WHERE idTralun = 10")
            else:
                must_q(b.tralun, "INSERT INTO modulo (status, statusDetallado, alarmas, idTralun, idTipoModuloTralun, "
                                 "idModelo) VALUES (1, 0, 0, 9, 8, 0)")
            fail_services(False)
            b.ledger.add("outage %d: %s, module 8's signal and CAM well" % (
                e + 1, "module 10 out again" if meets else "module 9 back"))
            if holdsms is not None:
                # Ended right after the next flush's last attempt failed, or
                # 90 s on when no order was held.
                holdsms.end_at.on = True
                threading.Timer(90.0, holdsms.end_now.set).start()
            if owes:
                # The held ERROR goes in at the flush after the one that ends
                # the refusal of ordenSms (110 s after the return at most):
                # the clock stands an hour back then and alarma refuses the
                # update that brings its row's time down. Both end once the
                # row is owed its time (the step 5 s after, the refusal 10 s:
                # its next attempt fails too), 200 s at most. The line is
                # the module count's row's: the outage's svc and heartbeat
                # ERRORs, held ahead of it, owe their rows' times first, and
                # a kill after theirs loses the module count's ERROR still
                # held in memory (the README: orders not inserted yet).
                owed = J.OWED_ROW_LINE
                back_step = Fault("clock", "", "", 200.0, variant="back 1h")
                back_step.kills, back_step.kill_hows, back_step.after_kill, back_step.aim = [], [], None, False
                back_step.quiet = True
                back_step.end_now = threading.Event()
                back_step.end_at = ArmedLater(owed, back_step.end_now, 5.0)
                back_step.end_at.on = True
                run_beside(back_step)
                refuse_time = Fault("refuse", "status", "alarma", 200.0, variant="update")
                refuse_time.quiet, refuse_time.kills, refuse_time.kill_hows, refuse_time.after_kill = True, [], [], None
                refuse_time.end_now = threading.Event()
                refuse_time.end_at = ArmedLater(owed, refuse_time.end_now, 10.0)
                refuse_time.end_at.on = True
                refuse_time.aim = owe_kill
                refuse_time.aim_line = re.compile(owed)
                b.ledger.add("outage %d: its held ERROR to go in on a clock set back an hour with alarma refusing "
                             "updates, %s" % (e + 1, "a kill right after the row is owed its time" if owe_kill else
                                              "no kill"))

                def refuse_before_flush(hs=holdsms, rf=refuse_time, busy=busy):
                    # From the end of the refusal of ordenSms (the flush before
                    # the one that inserts the ERROR, a cycle's pause ahead),
                    # once the outage's own fault on alarma is over.
                    kr.wait_for(lambda: hs.end is not None, 150, step=0.2)
                    if kr.wait_for(lambda: not busy(rf) and not clashes(rf, running()), 8, step=0.2):
                        inj.run_fault(rf)
                    else:
                        b.ledger.add("fault not made: %s (one on its table still on)" % rf.describe())
                threading.Thread(target=refuse_before_flush, daemon=True).start()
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
                _, due = J.vigil_dues(pull, back, inj.kills, held(), detect, recover, hard, list(pauses))
                if due is not None and now() > due:
                    break
                time.sleep(0.5)
            b.ledger.add("outage %d: RECOVER %s" % (e + 1, "seen" if recovered else "not seen"))
            if copied and recovered:
                put_back(e, copied)
            outages.append(dict(pull=pull, back=back, next=None, alarm=alarm, error_seen=seen))
            if outages[:-1]:
                outages[-2]["next"] = pull
        inj.wait_all(400)
        time.sleep(15)
        keeping[0] = False
        keeper.join(5)
        outages[-1]["next"] = now()
        for o in outages:
            o["error_due"], o["recover_due"] = J.vigil_dues(o["pull"], o["back"], inj.kills, held(), detect, recover,
                                                            [h for h in hard if o["pull"] <= h < o["next"]], pauses)
        # (ordenSms renamed away for good as the run's last fault: its last
        # read, taken before, holds every order inserted.)
        got = orders()
        if got is None and last_orders[0] is not None:
            got = orders_of(last_orders[0])
        got = got or []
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
        # A kill while a row still owed its creation time (its line, the
        # refusal of alarma then in force or a cycle after it, and the row
        # not read yet with its time brought down).
        refusals = inj.windows(lambda f: f.db == "status" and f.target == "alarma")
        kind_rows = {}
        for (rid, kind, created), seen in list(row_history.items()):
            if kind == J.SERVICE:
                kind_rows.setdefault(rid, []).append((seen[0][0], created))
        owed_kills = J.vigil_owed_kills(J.lines_before_kills(owed_marks, kill_sizes), inj.kills, refusals,
                                        rows=kind_rows)
        v = J.judge_vigil(outages, got, row_checks, inj.kills, unreadable, held, silenced, owed_kills)
        # The heartbeat comes its period after the last one within a run,
        # whatever the steps of the clock; svc only after a notice.
        for t in J.early_heartbeats(beats, starts, 60.0):
            v["false_alerts"] += 1
            v["notes"].append("a heartbeat at %.0f s before its period had passed" % (t - b.ledger.t0))
        for t in J.svc_unasked(svc_raises, notices, starts):
            v["false_alerts"] += 1
            v["notes"].append("an svc alarm at %.0f s with no notice of a change before it" % (t - b.ledger.t0))
        if not notices or not svc_raises:
            v.setdefault("bench_errors", []).append("no svc alarm: %d notices, %d raised" % (len(notices),
                                                                                          len(svc_raises)))
        rows = try_q(b.status, "SELECT idAlarma, tipo, valor, valorRecover, valorSNMP FROM alarma WHERE tipo IN "
                               "('heartbeat', 'svc')", seconds=20) or []
        for rid, kind, valor, recover, snmp in J.notice_rows_touched(rows):
            v["false_alerts"] += 1
            v["notes"].append("the %s row %d holds another kind's texts: %r, %r, %r" % (kind, rid, valor, recover, snmp))
        # Every outage over: no alarm row of the outages' kinds stays open (a
        # recovery written in the cycles after the faults, or, after a kill,
        # by the closing of a row an earlier run left open). Not judged
        # under a fault for good on the status database.
        if not any(f.forgood and f.db == "status" for f in inj.faults):
            def left():
                r = try_q(b.status, "SELECT idAlarma, tipo, timeRecover FROM alarma", seconds=10)
                return None if r is None else J.rows_left_open(r)
            kr.wait_for(lambda: left() == [], 60, step=1.0)
            for rid, kind, _ in left() or []:
                v["missed_bound"] += 1
                v["notes"].append("the %s row %d still open 60 s after the run's faults, every outage over" % (
                    kind, rid))
        for rid, kind, what in J.rows_closed_under_alarm(row_history, put_back_rows):
            v["false_alerts"] += 1
            v["notes"].append("the %s row %d closed while its alarm was on: %s" % (kind, rid, what))
        for e in copy_open:
            v["missed_bound"] += 1
            v["notes"].append("outage %d: the rows of an older copy put back still open 90 s on, no alarm of "
                              "their kind on" % (e + 1))
        v["notes"].append("heartbeats %d, svc alarms %d (notices %d), rows closed %d, steps %d" % (
            len(beats), len(svc_raises), len(notices), len(closed),
            sum(1 for f in inj.faults if f.kind == "clock" and f.start is not None)))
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
        for t, gap in FS.long_cycles(marks, inj.windows(lambda f: J.vigil_cycle_held(f.kind)) + present,
                                     cycle_bound):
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
                                 "of the return; a fault adds vigil's own wait: alarma missing the ERROR's %.0f s "
                                 "for its row from its HARD, ordenSms missing or a refusal up to %.0f s (a cycle) "
                                 "after its end (a refusal, the ERROR: and its attempts' pauses told), a hold, a stop, "
                                 "a fault on modulo or configuracion its time and a cycle; a "
                                 "row read 60 s after a fault on alarma ended" % (detect, recover, J.VIGIL_ROW_WAIT,
                                                                                  J.VIGIL_CYCLE))
    finally:
        b.stop()
