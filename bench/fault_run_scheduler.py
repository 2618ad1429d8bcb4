"""scheduler's run under the fault bench."""
import threading
import time

import fault_judges as J
import fault_steps as FS
from fault_bench_core import Injector, Plan, finish, kr, must_q, new_bench, now, timeline, try_q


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
                          (2, "hold", "tralun", "", "immediate"), (1, "hold", "tralun", "", "reader"),
                          (1, "rename", "config", "schedule", ""), (1, "rename", "tralun", "variableModuloModif", ""),
                          (2, "refuse", "tralun", "variableModuloModif", "insert"),
                          (1, "refuse", "config", "schedule", "update")],
                    {"hold": (1, 20), "rename": (1, 40), "refuse": (1, 40)})
        plain_draw = plan.draw

        def draw(**kw):
            # Most of the faults that refuse the change's insert while the
            # reads pass span a minute's turn, no kill in them nor from 5 s
            # before: they end between the last attempt of the insert's first
            # round and the last of its second, so that only the second
            # round queues that minute's change. A step of the clock has no
            # kill at all in half its draws.
            f = FS.clock_kill_free_half(plain_draw(**kw))
            refuses_insert = f.db == "tralun" and (f.kind == "hold" and f.variant in ("immediate", "reader") or
                                                   f.kind == "refuse" and f.target == "variableModuloModif")
            if refuses_insert and not f.forgood and f.rnd.random() < 0.75:
                FS.kill_free(f)
                f.settle = 2.0  # (and so no fault begun beside it)
                lead, tail = FS.between_rounds(f.rnd)

                def before():
                    begin, f.length = FS.minute_window(now() + 5.0, lead, tail)
                    time.sleep(max(0.0, begin - 5.0 - now()))
                    inj.quiet_until = max(inj.quiet_until, begin + f.length + 2.0)
                    time.sleep(max(0.0, begin - now()))
                    b.ledger.add("  %s spans the turn of minute %d: from %.1f s before it to %.1f s after it"
                                 % (f.describe(), (begin + lead) // 60, lead, tail))
                f.before = before
            return f
        plan.draw = draw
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
