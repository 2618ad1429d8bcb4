"""sigwatch's run under the fault bench."""
import random
import re
import threading
import time

import fault_bench_core as core
import fault_judges as J
import fault_steps as FS
from fault_bench_core import (Fault, Injector, Plan, held_or_refused, QuickDb, finish, follow_log, kr, must_q,
                              new_bench, now, timeline, try_q)

# The README's wait for the count: 600 s of sigwatch's monotonic clock.
COUNT_WAIT = 600.0


# The ended order's delete failed past its last attempt: refused, or held.
ORDER_DELETE_GAVE_UP = re.compile(r"deleting register in table ordenCambiarPotSalida \. Attempt: 2$")


def kr_follow(logs, stop):
    """The program's new log lines as they come, until stop()."""
    return follow_log(logs, stop, float("inf"), 0.02)


class OrderEnd:
    """What a fault on an order's end waits for before it begins (the
    injector's changer, asked only by the faults that ask for a change):
    the order in progress at its eleventh change, its end and its row's
    delete due at the next pass. It changes nothing."""

    def __init__(self, orders, lock, alive, ledger, last_count, timeout=120.0):
        self.orders, self.lock, self.alive, self.ledger, self.timeout = orders, lock, alive, ledger, timeout
        self.last_count = last_count

    def hold(self):
        pass

    def release(self):
        pass

    def bring_to(self, direction, why):
        if direction == "fresh":
            return self.fresh(why)
        end = now() + self.timeout
        while self.alive() and now() < end:
            with self.lock:
                o = self.orders[-1] if self.orders else None
                # Its eleventh change seen queued, or counted (a kill between a
                # count and its change costs the order that change).
                c = self.last_count[0]
                counted = c[1] if c is not None and o is not None and (c[0], c[2]) == (o["row"], o["target"]) else 0
                if o is not None and o["ended"] is None and max(len(o["changes"]), counted) >= 11:
                    self.ledger.add("  order %d at its eleventh change, %s" % (len(self.orders), why))
                    return True
            time.sleep(0.02)
        self.ledger.add("  no order at its eleventh change in %.0f s, %s" % (self.timeout, why))
        return False

    def fresh(self, why):
        """Waits for an order in progress at its first to fourth change, no
        kill met yet: a restart into a fault that takes its count as 0
        gives back no more than those (the README), and an order an earlier
        fault left going on past its eleventh is left to end first."""
        end = now() + self.timeout
        while self.alive() and now() < end:
            with self.lock:
                o = self.orders[-1] if self.orders else None
                if o is not None and o["ended"] is None and not o["kills"] and 1 <= len(o["changes"]) <= 4:
                    self.ledger.add("  order %d at its change %d, %s" % (len(self.orders), len(o["changes"]), why))
                    return True
            time.sleep(0.02)
        self.ledger.add("  no order at its first changes in %.0f s, %s" % (self.timeout, why))
        return False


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
                        orders[-1]["zero_lines"].append((stamp, line))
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
        inj.changer = OrderEnd(orders, lock, lambda: alive[0], b.ledger, last_count)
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
                                       without=[], zero_lines=[]))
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
                          (3, "refuse", "tralun", "variableModuloModif", "insert"),
                          (3, "hold", "tralun", "", "immediate"),
                          (1, "refuse", "tralun", "ordenCambiarPotSalida", "delete")],
                    {"hold": (1, 25), "rename": (1, 12), "refuse": (1, 15)})
        plain_draw = plan.draw
        wait = COUNT_WAIT / b.scale
        # One of a run's first two faults (drawn) is a long refusal of the
        # count row's writes, kill-free: the order in progress waits out the
        # README's 600 s, goes on without its count and ends within it; the
        # next order, queued within it too, begins a wait of its own, so the
        # refusal ends 4 to 20 s after the first order queued `wait` s into
        # it (within that order's wait), 200 s at most.
        wrnd = random.Random(rnd.getrandbits(64))
        long_at = wrnd.randint(0, 1)

        def long_refusal(r):
            f = Fault("refuse", "status", "paramStatus", 200.0, variant="writes")
            FS.kill_free(f)
            f.rnd, f.settle, f.long_wait = r, 3.0, True
            f.end_at, f.end_now = re.compile(r"(?!)"), threading.Event()
            after = r.uniform(4.0, 20.0)

            def end_within_next_wait():
                while not f.end_now.is_set() and f.end is None:
                    with lock:
                        nxt = [o["queued"] for o in orders if o["queued"] >= f.start + wait + 2.0]
                    if nxt and now() >= nxt[0] + after:
                        b.ledger.add("  the count's refusal ends %.1f s after order %d was queued within it" % (
                            now() - nxt[0], [o["queued"] for o in orders].index(nxt[0]) + 1))
                        f.end_now.set()
                        return
                    time.sleep(0.1)

            f.during = lambda: threading.Thread(target=end_within_next_wait, daemon=True).start()
            return f

        immediate = [0]
        # Right after the long refusal (the next order meets it at its
        # eleventh change, a run's time being short): the ended order's
        # delete refused or held (end_refused, below).
        end_at = long_at + 1
        # In every seed, among the first five draws beside those two:
        # a hold of tralun.db that lets reads pass (a step's insert, or the
        # ended order's delete, owed while it lasts) with a kill right after
        # its end, another with none, and a refusal of the order row's delete.
        held_slots = dict(zip(wrnd.sample([n for n in range(5) if n not in (long_at, end_at)], 3),
                              ("kill", "quiet", "refuse")))

        def step_held(r, how):
            f = held_or_refused(r, "ordenCambiarPotSalida", r.uniform(3.0, 15.0), how, FS.kill_free)
            return f

        def end_refused(r):
            """The ended order's delete refused or held past its attempts
            from its eleventh change on (OrderEnd). In 85 in 100 a kill
            0.6 to 2 s after the failed delete's last attempt (the pass that
            failed it has written the count row by then), the fault undone 1
            to 5 s after the restart: the run started again must find the
            ended order's count beside its row (the simulated level still
            off the target) and make no change of it. In the others no
            kill, the fault ended right after that line."""
            if r.random() < 0.5:
                f = Fault("refuse", "tralun", "ordenCambiarPotSalida", 60.0, variant="delete")
            else:
                f = Fault("hold", "tralun", "", 60.0, variant="immediate")
            f.rnd = r
            FS.kill_free(f)
            f.change_during, f.keep_during, f.direction = True, True, 0
            f.end_at, f.end_now = re.compile(r"(?!)"), threading.Event()
            if r.random() < 0.85:
                after, undo = r.uniform(0.6, 2.0), r.uniform(1.0, 5.0)

                def kill_after_delete():
                    logs = [b.path("sigwatch.syslog"), b.path("sigwatch.out")]
                    for line in kr_follow(logs, lambda: f.end is not None or f.end_now.is_set()):
                        if ORDER_DELETE_GAVE_UP.search(line):
                            time.sleep(after)
                            inj.kill("aimed, %.1f s after the failed delete's last attempt: %s"
                                     % (after, line.strip()[:90]))
                            time.sleep(undo)
                            f.end_now.set()
                            return
                f.during = lambda: threading.Thread(target=kill_after_delete, daemon=True).start()
            else:
                f.end_at = ORDER_DELETE_GAVE_UP
            return f

        def restart_into_status(r):
            """The sixth draw: a restart into a renaming of `paramStatus` (the
            count's first read of the run takes the short path: taken as 0
            at its second reading) or into a hold of the status database
            (the read waited for), 3 to 10 s, no other kill in it nor in the
            2 s after it, made once an order that met no kill is at its
            first to fourth change."""
            if r.random() < 0.5:
                f = Fault("rename", "status", "paramStatus", r.uniform(3.0, 10.0))
            else:
                f = Fault("hold", "status", "", r.uniform(3.0, 10.0))
            FS.kill_free(f)
            f.rnd, f.at_start, f.settle = r, True, 2.0
            # (made once an order is at its first changes, none killed yet)
            f.change_during, f.keep_during, f.direction = True, True, "fresh"
            return f

        def clock_step(r):
            """The seventh draw (with the preloads): a step of the clock, in
            half of them with a kill within a second after its end, in the
            others none in it nor after it."""
            f = Fault("clock", "", "", r.uniform(*plan.lengths["clock"]),
                      variant=r.choice(sorted(core.CLOCK_STEPS)))
            FS.kill_free(f)
            f.rnd = r
            if r.random() < 0.5:
                f.after_kill = r.uniform(0.0, 1.0)
            return f

        def draw(**kw):
            # Half the faults that refuse a step's insert while the reads pass
            # come with no kill at all, so that the order meets them in one
            # run; a step of the clock the same. A hold of the module
            # database that lets reads pass (the step's insert, or the ended
            # order's delete, owed while it lasts and made at the next pass
            # after it) comes in turn with no kill and with a kill right
            # after its end.
            index = plan.draws
            f = plain_draw(**kw)
            if index == long_at:
                return long_refusal(f.rnd)
            if index in held_slots:
                return step_held(f.rnd, held_slots[index])
            if index == end_at:
                return end_refused(f.rnd)
            if index == 5:
                return restart_into_status(f.rnd)
            if index == 6 and core.PRELOAD:
                return clock_step(f.rnd)
            f = FS.clock_kill_free_half(f)
            refuses_insert = f.db == "tralun" and (f.kind == "hold" and f.variant == "immediate" or
                                                   f.kind == "refuse" and f.target == "variableModuloModif")
            if f.kind == "hold" and refuses_insert:
                immediate[0] += 1
                FS.kill_free(f)
                if immediate[0] % 2 == 0:
                    f.after_kill, f.quiet = f.rnd.uniform(0.0, 1.0), False
            elif refuses_insert and not f.forgood and f.rnd.random() < 0.5:
                FS.kill_free(f)
            return f
        plan.draw = draw
        # (the two draws past the aimed five each their time)
        timeline(inj, plan, 180, 8, 8, lambda: True)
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
        # A count taken as 0 by the long path before its run could have
        # waited the 600 s is no zeroing the README gives.
        starts = [r["start"] for r in b.runs()]
        early = []
        for n, o in enumerate(judged, 1):
            o["zeroed"], too_soon = J.sigwatch_zeroings(o.pop("zero_lines"), starts, COUNT_WAIT / b.scale)
            early += ["order %d: its count taken as 0 %.1f s into its run, before the count's wait (%.0f s)"
                      % (n, age, COUNT_WAIT / b.scale) for _, age in too_soon]

        def own_wait(f):
            # sigwatch's own wait after the fault, in the bench's seconds.
            how, settle = J.sigwatch_fault_wait(*((f.kind, f.db, f.target or "", f.variant or "") if f is not None
                                                  else ("down", None)))
            return how, settle / b.scale
        for o in judged:
            o["excused"] = inj.held_windows(J.on_path(path), own_wait)
        v = J.judge_sigwatch(judged, bound)
        v["false_alerts"] += len(early)
        v["notes"] += early
        # The README's wait for the count: the faults that fail its write
        # with a cause it waits for, and those near which a change is not
        # judged (the short path of a table that cannot be read, the bench's
        # own read of the queue held back).
        made = [f for f in inj.faults if f.start is not None]

        def span(f):
            return (f.start, f.end if f.end is not None else (None if f.forgood else now()))
        waiting = [span(f) for f in made if f.db == "status" and (
            f.kind == "hold" or f.kind == "refuse" and f.target == "paramStatus" and f.variant in ("writes", "update"))]
        blind = [span(f) for f in made if f.db == "status" and (f.kind == "io" or f.kind == "rename" and
                                                                 f.target == "paramStatus") or
                 f.db == "tralun" and (f.kind in ("rename", "io") or f.kind == "hold" and f.variant != "immediate")]
        vw = J.sigwatch_count_waits(judged, waiting, blind, [r["start"] for r in b.runs()], wait)
        long_made = [f for f in made if getattr(f, "long_wait", False)]
        vw["notes"].append("the count's wait: %d changes judged in %d refusals or holds of its row, %d of them "
                           "long (%s)" % (sum(1 for o in judged for t in o["changes"] if any(
                               ws <= t and (we is None or t <= we) for ws, we in J.merged(waiting))),
                               len(waiting), len(long_made),
                               ", ".join("%.0f s" % ((f.end or now()) - f.start) for f in long_made)))
        v = J.merge(v, dict(vw, queued=0, done=0))
        return finish(b, inj, v, "an order ends with eleven changes %.0f s (%.0f s of its clock) after its start, "
                                 "a fault on its path adding its own time and at least sigwatch's wait after it (a "
                                 "hold: %.1f s, the next pass; another failure: %.1f s, a minute's retry); a change "
                                 "waits %.0f s (600 s of its clock) while a fault it waits for keeps its count out" % (
                                     bound, bound * b.scale, J.SIGWATCH_LOCK_SETTLE / b.scale,
                                     J.SIGWATCH_RETRY_SETTLE / b.scale, wait))
    finally:
        b.stop()
