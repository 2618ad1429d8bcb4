"""trapcast's run under the fault bench."""
import random
import signal
import threading
import time

import fault_judges as J
from fault_bench_core import (OWN_VARIANTS, Injector, Plan, finish, kr, must_q, new_bench, now, refused_writes,
                              run_items, try_q)
from fault_notice_rows import NoticeRows, notice_traps

RUN_SECONDS = 200


def run_trapcast(build, rnd):
    tc = kr.program(build, "trapcast/trapcast")
    b = new_bench("trapcast", build, 4)
    inj = Injector(b, b.ledger, rnd)
    # Its saved state made unwritable (a folder at its name) is not put
    # back at the end: a run after it finds none, as after such a fault, and
    # never the state from before it, which would hide the traps sent during
    # it from every later run (an ON sent then, its alarm ended while the
    # sender was down: its OFF never sent).
    inj.own_put_back = False
    # Every seed gives it heartbeat and svc rows beside the bench's alarm:
    # their closes are the paths most of its failure entries are on, and a
    # share of seeds without them left three seeds in a row with none. The
    # draw that chose them is still made, so each seed's faults stay its own.
    rows_rnd = random.Random(rnd.getrandbits(64))
    rows_rnd.random()
    with_rows = True
    try:
        record = kr.start_trapcast(b, tc, "temperatura\nheartbeat\nsvc\n" if with_rows else "temperatura\n")
        state = dict(fila=None, desde=0.0)
        holder = [None]  # the heartbeat and svc rows, once made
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
                                  damaged_windows(inj, holder[0]), records, ends=ends):
                return "README, a trapcast started while its saved state is cut short, replaced or cannot be written"
            # And the README's re-read: an open alarm notified again once by
            # each run that read SNMP_actualizado while it was set (a run
            # restarted while its reset was refused among them).
            spans = flag_spans(b, flag_faults, flag_pass)
            alive = dict((r["pid"], span) for r, span in zip(runs, J.run_spans(runs)))
            if J.flag_renotified(item, n, spans, alive, renotified.setdefault(item["name"], set()), bound, ends):
                return "README, trapcast: an unchanged alarm sent again by each run that read SNMP_actualizado set"
            return False

        plan = Plan(rnd, [(2, "hold", "status", "", ""), (1, "hold", "config", "", ""),
                          (2, "rename", "status", "alarma", ""), (1, "rename", "config", "configuracion", ""),
                          (2, "refuse", "config", "configuracion", "update"),
                          # Its closes of heartbeat and svc rows refused.
                          (1, "refuse", "status", "alarma", "update"),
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
                    own_write_fails=2, own_pass=4.0 / b.scale,
                    # And its state gone (as after a run of this boot that
                    # wrote none) or a link at its name (counted as absent).
                    own_variants=OWN_VARIANTS + ("removed", "link"))

        def set_flag():
            # SNMP_actualizado set just before its reset is refused, with the
            # bench's alarm open (waited for, 15 s at most): each pass that
            # meets the flag still set must not notify it again.
            # (Not while trapcast is down, killed to start into the refusal:
            # no run could send it, and the bench's rows would wait on.)
            def up():
                return b.proc is not None and b.proc.poll() is None
            if up():
                kr.wait_for(lambda: state["fila"] is not None, 15, step=0.1)
            # And for its ON: a flag set just before a pass that read the
            # settings earlier sends that ON, then the re-read's once more,
            # which would fall outside the judge's window (from one send of
            # the alarm to the next).
            if up():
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
        # The run's first draws beside the saved state's forced two take,
        # in an order drawn from the seed, one fault down each of its
        # README's failure paths that a draw by weight reaches in few seeds
        # (a clock step twice: with no kill in it and with one; its saved
        # state twice: damaged and gone), each kept short so that all of
        # them come within the run; the later draws go by weight.
        covering = [("rename", "status", "alarma", None), ("rename", "config", "configuracion", None),
                    ("clock", "", "", "quiet"), ("clock", "", "", "kill"),
                    ("own", "", "/tmp/.trap_estado", "damaged"), ("own", "", "/tmp/.trap_estado", "gone"),
                    ("refuse", "config", "configuracion", None), ("hold", "status", "", None)]
        rows_rnd.shuffle(covering)
        # In most seeds, early on: its saved state's writes refused as by a
        # full /tmp, an older state in place, an alarm's ON sent in it; in
        # most of those a kill once that ON went out and a write of the state
        # after it was refused, the alarm ended while trapcast is down and
        # the restart still in the fault or after its end; in the others no
        # kill in it, the kill after its end (the alarm ended meanwhile)
        # once a pass could write the state again. A run that finds the
        # older state takes the alarm for never reported and sends no OFF.
        full_rnd = random.Random(rows_rnd.getrandbits(64))
        if full_rnd.random() < 0.85:
            covering.insert(full_rnd.randint(0, 1), ("own", "", "/tmp/.trap_estado",
                                                     "quiet" if full_rnd.random() < 0.25 else "full"))
        if with_rows:
            # Its closes of notified heartbeat and svc rows refused while the
            # next row of their kind is raised and read (NoticeRows): first.
            covering.insert(0, ("refuse", "status", "alarma", None))
        weighed_draw = plan.draw

        def shorten(f, lo, hi):
            # (Its kills kept at their share of its length.)
            length = f.rnd.uniform(lo, hi)
            f.kills = [k * length / f.length for k in f.kills]
            f.length = length

        def draw_covering(**kw):
            if plan.draws in plan.forced or not covering or kw.get("last"):
                return weighed_draw(**kw)
            *only, how = covering.pop(0)
            only = tuple(only)
            f = weighed_draw(only=only)
            if only == ("refuse", "status", "alarma"):
                # 20 to 30 s (a row raised in it is notified some passes on,
                # each pass paying its failed closes' attempts) with no kill
                # in it nor for a few passes after it, and no fault begun
                # over it: a kill loses the close trapcast holds owed (in
                # memory), and its first pass after the end writes it.
                f.length, f.forgood, f.variant = f.rnd.uniform(20, 30), False, "update"
                f.quiet, f.kills, f.kill_hows, f.after_kill, f.aim, f.at_start = True, [], [], None, False, False
                f.settle = 3 * 4.0 / b.scale + 2.0
            elif f.kind == "clock":
                # Once run through with no kill in it (the step and its
                # put-back seen by one run), once with a kill in it.
                f.length = f.rnd.uniform(8, 14)
                if how == "quiet":
                    # (Alone: after the kill owed after the fault before it.)
                    f.quiet, f.kills, f.kill_hows, f.after_kill, f.alone = True, [], [], None, True
                else:
                    f.quiet, f.kills, f.kill_hows = False, [f.rnd.uniform(1, f.length - 1)], ["kill"]
            elif how in ("full", "quiet"):
                f = full_state(f, how)
            elif f.kind == "own":
                # Made unwritable twice already: cut short or replaced, and
                # removed or a link.
                f.variant = f.rnd.choice(("truncated", "replaced") if how == "damaged" else ("removed", "link"))
                shorten(f, 3, 10)
            elif f.kind == "refuse":
                # A refused reset of SNMP_actualizado: several passes.
                shorten(f, 10, 18)
            else:
                shorten(f, 2, 10)
            return f
        plan.draw = draw_covering

        def full_state(f, how):
            # (The kill waits for the ON and a refused write after it; the
            # fault long enough for the ON to go out in it.)
            g = plan.write_failing(f.rnd, "/tmp/.trap_estado", 0, kills="quiet" if how == "quiet" else "killed")
            g.variant = "full"
            if how == "quiet":
                g.change_down = True
                g.note = "its saved state's writes refused with an alarm raised in it, no kill before its end"
                return g
            g.kills, g.kill_hows, g.after_kill, g.quiet = [0.5], ["kill"], None, True
            g.down_change, g.restart_after = True, g.rnd.random() < 0.5
            g.kill_for, g.kill_when = "its ON sent and a write of its state refused", sent_unsaved(g)
            return g

        def sent_unsaved(g):
            # The alarm's ON seen since the fault's start, then one more of
            # trapcast's writes of its state refused (each pass tries again).
            met = b.path("io.met")
            seen = []

            def ready():
                if not seen:
                    if any(r[1] == "ON" and r[0] >= g.start for r in observe()):
                        seen.append(len(refused_writes(met, b.path("/tmp/.trap_estado"))))
                    return False
                return len(refused_writes(met, b.path("/tmp/.trap_estado"))) > seen[0]
            return ready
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

        # Its own rule for a fault on its path: a read that fails is not
        # taken as a change (nor a recovery), so a change waits for the
        # fault's end; then the pass whose statements' attempts began in it
        # (the alarm read's six, 21 s of its clock), and the next pass (about
        # 4 s) or a restarted run's first, notify it: 40 s of its clock, never
        # the whole bound again.
        settle = 40.0 / b.scale

        def excusing():
            return [(ws, we, "after") for ws, we in inj.windows(J.on_path(path))]
        rows = NoticeRows(b, inj, rows_rnd, record, now() + RUN_SECONDS,
                          lambda t: J.item_due(t, bound, excusing(), settle)) if with_rows else None
        holder[0] = rows
        # A close that comes while the saved state cannot be written follows
        # its trap program's start: a pass saves its state at most this long
        # before its closes (two closes paying all their attempts, 6 s of its
        # clock each).
        margin = 2 * 6.0 / b.scale + 1.0
        commits = None
        if rows is not None:
            rows.start()
            commits = CommitKills(b, inj, rows, random.Random(rows_rnd.getrandbits(64)), now() + RUN_SECONDS,
                                  margin)
            commits.start()
        v, items = run_items(b, inj, rnd, plan, RUN_SECONDS, bound, path, queue_item, observe, acc,
                             spacing=(3.0, 6.0), entry="README, trapcast: a trap whose program started just before "
                             "a kill", unsent=unsent, settle=settle)
        if rows is not None:
            commits.stop()
            spans = flag_spans(b, flag_faults, flag_pass)
            v = J.merge(v, judge_rows(b, inj, rows, record, bound, excusing(), settle, spans, bound, margin,
                                      commits))
        # trapcast reports a type's newest alarm: an OFF while it is on is
        # no alarm's end.
        wrong = J.off_while_on(items, observe())
        if wrong:
            v["false_alerts"] += len(wrong)
            v["notes"].append("%d OFF traps while the newest alarm of their type was on: %s" % (
                len(wrong), ", ".join("at %.1f" % (r[0] - b.ledger.t0) for r in wrong[:5])))
        return finish(b, inj, v, "a change is notified %.0f s (%.0f s of its clock) after it, or %.0f s (%.0f s) "
                                 "after the end of the faults on alarma, configuracion, modulo or its saved state, "
                                 "a stop or a delayed restart" % (bound, bound * b.scale, settle, settle * b.scale))
    finally:
        b.stop()


def damaged_windows(inj, rows):
    """When a run started with a damaged saved state: during the faults on
    it (and the stops and delayed restarts, as every fault window), and,
    where the rows' watcher saw the file, from such a fault's end until
    trapcast wrote it again (before that a run reads what stood before the
    fault, put back by the bench)."""
    out = inj.windows(lambda f: f.kind == "own")
    if rows is not None:
        own = [(f.start, f.end if f.end is not None else (None if f.forgood else now()))
               for f in inj.faults if f.kind == "own" and f.start is not None]
        out += rows.stale_windows(own)
    return out


def judge_rows(b, inj, rows, record, bound, excused, settle, flag_spans, late, margin, commits):
    """Each heartbeat and svc row gets its trap once: none lost, none
    repeated beyond the README's resend."""
    rows.stop(bound + 15)
    traps = notice_traps(record)
    items, stray = J.row_notices(rows.rows_copy(), traps, now())
    runs = b.runs()
    ends = {}
    for r in runs:
        t = [x for x in (r["killed_at"], r["termed_at"] if r["rc"] == -signal.SIGTERM else None) if x is not None]
        ends[r["pid"]] = min(t) if t else None
    of_kind = dict((k, [(t, kind, who) for t, kind, _, who in traps if kind == k]) for k in ("heartbeat", "svc"))
    for it in items:
        it["excused"] = excused

    starts = dict((r["pid"], r["start"]) for r in runs)
    # A run started after such a fault's end, before trapcast wrote its
    # state again, read what stood before it (put back by the bench).
    damaged = damaged_windows(inj, rows)
    alive = dict((r["pid"], span) for r, span in zip(runs, J.run_spans(runs)))
    renotified = {}

    def accepted(it, n):
        if J.row_resend_accepted(it, n, ends, of_kind[it["kind"]]):
            return "README, trapcast: a trap whose program started just before a kill"
        # A row still open (its close held back, or a kill between its trap's
        # start and its close) is an open alarm to a run that does not know
        # what was reported, and to a re-read of the settings.
        on = dict(it, want="ON")
        if J.own_state_resend(on, n, starts, damaged, of_kind[it["kind"]], ends=ends):
            return "README, a trapcast started while its saved state is cut short, replaced or cannot be written"
        # Its trap before, by the same run, an earlier row's notification
        # that the damaged state held due (a heartbeat names no row).
        k = next(j for j, e in enumerate(items) if e is it)
        if J.due_restored_before(items, k, n, starts, damaged, of_kind[it["kind"]]):
            return ("README, trapcast: a heartbeat or svc notification a saved state holds due, its row closed "
                    "already, sent all the same")
        if J.flag_renotified(on, n, flag_spans, alive, renotified.setdefault(it["name"], set()), late, ends):
            return "README, trapcast: an unchanged alarm sent again by each run that read SNMP_actualizado set"
        return False

    # The faults that left its saved state unwritable, and those that held
    # back its statements (on the status database, its stops and downtimes).
    unwritable = [(f.start, f.end if f.end is not None else (None if f.forgood else now())) for f in inj.faults
                  if f.kind == "own" and f.variant in ("unwritable", "full") and f.start is not None]
    blockers = inj.windows(lambda f: f.db == "status")

    def unsent(items, k):
        # Lost with a damaged state only when saved as due: not a row closed
        # while its state could not be written (its trap had started then).
        if J.row_lost_with_damaged_state(items[k], inj.kills, [r["start"] for r in runs], damaged) and \
                not J.closed_unsaved(items[k], unwritable, blockers, margin):
            return ("README, trapcast: a heartbeat or svc notification due at a kill after its row's close, the "
                    "next run started while its saved state was damaged")
        return J.row_deleted_unsent(items, k)
    v = J.judge_items(items, bound, accepted, stray, "README", unsent, settle)
    # The rows whose notification a run restored due: a kill after the
    # close (saved as due before it) and before its trap started, which a
    # later run sent (an svc one with the services saved with it).
    restored = restored_due(items, inj.kills, starts)
    for it in restored:
        b.ledger.add("  %s: its notification restored due by a later run (a kill after its close, before its "
                     "trap)" % it["name"])
    # A notified row's close owed while a newer row of its kind came: written
    # once the fault that failed it ends (tried again after each pass).
    # A kill loses it only before it could be written: up to 20 s of its
    # clock after the faults that held it back (a pass paying a failing
    # close's attempts, 6 s, and the next pass, 4 s, twice).
    v = J.merge(v, J.owed_closes(items, inj.kills, rows.stopped, bound, excused, settle, grace=20.0 / b.scale))
    d = rows.drawn
    v["notes"].insert(0, "kills right after its commit of a close: %d with its saved state unwritable (%d armed), %d "
                         "writable (%d armed)" % (commits.killed["unwritable"], commits.armed["unwritable"],
                                                  commits.killed["writable"], commits.armed["writable"]))
    v["notes"].insert(0, "heartbeat and svc rows: %d (%d heartbeat, %d svc), traps %d; kills aimed after a close %d, "
                         "after a saved-state write with the row open %d, closed %d; notifications restored due %d "
                         "(svc %d); svc rows raised right after the close before %d, deleted while open %d; heartbeats purged %d; raised over a failing close %d" % (
                             len(items), sum(1 for it in items if it["kind"] == "heartbeat"),
                             sum(1 for it in items if it["kind"] == "svc"), len(traps), d["close"], d["before"],
                             d["after"], len(restored),
                             sum(1 for it in restored if it["kind"] == "svc"), d["quick"], d["off"], d["purged"], d["newer"]))
    return v


def restored_due(items, kills, starts):
    """The heartbeat and svc rows closed before a kill whose first trap a
    run started after that kill sent: the notification saved as due before
    the close, restored by the next run. kills: the kill times; starts:
    {pid: the run's start} (a close is seen a little after it: a kill up to
    0.2 s before counts as after it)."""
    out = []
    for it in items:
        closed = it.get("closed")
        if closed is None or not it["done"] or starts.get(it["by"][0]) is None:
            continue
        if any(closed - 0.2 <= k < it["done"][0] and starts[it["by"][0]] >= k for k in kills):
            out.append(it)
    return out


def flag_spans(b, flag_faults, flag_pass):
    """(set, reset) of each setting of SNMP_actualizado: it reads "1" from
    its setting until the first pass of a run after the refusal of its reset
    ended (no run alive then: the next run's, which reads it set)."""
    out = []
    alive = J.run_spans(b.runs())
    for f in flag_faults:
        if getattr(f, "flag_set", None) is None:
            continue
        reset = J.flag_reset_by(f.end if f.end is not None else now(), alive, flag_pass)
        out.append((f.flag_set, reset if reset is not None else now() + flag_pass))
    return out


class CommitKills:
    """Kills right after trapcast's commit of a close of a heartbeat or svc
    row, the shim stopping it there (its journal of status.db removed:
    "stop unlink status.db-journal"), in a thread from start() to stop():
    during most of the faults that leave its saved state unwritable, once
    `margin` has passed in them (a pass then cannot save a notification
    as due: its close must follow its trap program's start), a row open;
    and in some seeds once with the state writable (the notification saved
    as due, restored by the next run)."""

    def __init__(self, b, inj, rows, rnd, until, margin):
        self.b, self.inj, self.rows, self.rnd, self.until, self.margin = b, inj, rows, rnd, until, margin
        self.alive = [True]
        self.armed = dict(unwritable=0, writable=0)
        self.killed = dict(unwritable=0, writable=0)
        self.thread = None

    def start(self):
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def stop(self):
        self.alive[0] = False
        if self.thread is not None:
            self.thread.join(30)

    def _going(self):
        return self.alive[0] and now() < self.until and not self.inj.closing

    def _clear_since(self, t):
        """No fault has held back its statements or its passes since `t`
        (on the status database, a stop, a downtime)."""
        return not any(we is None or we > t for _, we in self.inj.windows(lambda f: f.db == "status"))

    def _row_open(self):
        return any(r["closed"] is None and r["deleted"] is None for r in self.rows.rows_copy())

    def _own_on(self):
        return any(f.kind == "own" and f.start is not None and f.end is None for f in self.inj.faults)

    def _aim(self, how, armed):
        self.armed[how] += 1
        self.b.ledger.add("  a stop armed at its next commit of status.db (its saved state %s)" % how)
        if self.inj.kill_after_write("unlink", "/status.db-journal", "aimed, right after its commit of a close (its "
                                     "saved state %s)" % how, lambda: self._going() and armed()):
            self.killed[how] += 1

    def _run(self):
        seen = set()
        writable_at = self.now_plus(20.0, RUN_SECONDS - 40.0) if self.rnd.random() < 0.4 else None
        while self._going():
            for f in list(self.inj.faults):
                if f.kind != "own" or f.variant != "unwritable" or f.start is None or f.end is not None or \
                        id(f) in seen:
                    continue
                seen.add(id(f))
                if self.rnd.random() >= 0.65:
                    continue

                def left(f=f):
                    return f.end is None and now() < f.start + f.length - 1.0

                # (As the judge tells a close made while the state could not
                # be written: read open `margin` into the fault, nothing
                # holding its statements back from twice that before.)
                def ready(f=f):
                    return now() >= f.start + self.margin + 1.0 and self._clear_since(now() - 2 * self.margin - 1.0)
                while self._going() and left() and (not ready() or not self._row_open() or self.inj.quiet()):
                    time.sleep(0.05)
                if self._going() and left():
                    armed_at = now()
                    self._aim("unwritable", lambda left=left, t=armed_at: left() and self._clear_since(t))
            if writable_at is not None and now() >= writable_at and not self._own_on() and \
                    self._clear_since(now()) and self._row_open() and not self.inj.quiet():
                writable_at = None
                end = armed_at = now()
                end += 20.0
                self._aim("writable", lambda: now() < end and not self._own_on() and self._clear_since(armed_at))
            time.sleep(0.1)

    def now_plus(self, lo, hi):
        return now() + self.rnd.uniform(lo, hi)
