"""scheduler's run under the fault bench: a schedule each minute, of the
action types in turn (settings queued, the output-service list, an OSD
message, a playlist switched on), each judged done once in its minute or,
where the README accepts its loss, with nothing of it written."""
import random
import re
import threading
import time

import fault_bench_core as core
import fault_judges as J
import fault_steps as FS
from fault_bench_core import (Fault, Injector, Plan, finish, follow_log, kr, must_q, new_bench, now, timeline,
                              try_q)


# The tables each action type's path reads or writes (the minute's schedule
# select and the action's own).
SCHEDULE = [("config", "schedule")]
SETTINGS = SCHEDULE + [("config", "confTipo"), ("config", "variableModuloConfTipo"), ("tralun", "modulo")]
PATHS = {
    0: SETTINGS + [("tralun", "variableModuloModif")],
    5: SETTINGS + [("config", "ServiciosSalidaConf"), ("tralun", "ServiciosSalida"), ("tralun", "variableModuloModif")],
    1: SETTINGS + [("config", "configuracion")],
    3: SCHEDULE + [("config", "playlistCanalInfo")],
}
# The action types in turn, one schedule a minute (two in one minute would
# have the second's statements wait out the first's attempts).
TURN = (0, 5, 1, 3)
PLAYLISTS = (1, 2, 3)
INITIAL_SIDS = (1, 2)
PROCESS = re.compile(r"Process schedule (\d+)")
# A write's failed first attempt (of a round): the change's insert, a
# setting written into configuracion.
WRITE_ATTEMPT = re.compile(r"(?:inserting register in|updating register data in) table "
                           r"(variableModuloModif|configuracion) \. Attempt: 0$")
# The follower's reading of a line lags its writing by its poll (0.1 s) and
# a little more: a line's time is taken this much earlier.
LINE_LAG = 0.3
# The faults that hold back a minute's stamp and let its reads pass: the
# stamp's update refused, holds of the configuration database that let
# reads pass.
STAMP_FAULTS = (("refuse", "schedule", "update"), ("hold", "", "immediate"), ("hold", "", "reader"))


def run_scheduler(build, rnd):
    sc = kr.program(build, "scheduler/scheduler")
    b = new_bench("scheduler", build, 1)
    inj = Injector(b, b.ledger, rnd)
    try:
        # (--vvv: its "Process schedule" line as it takes each due schedule up.)
        kop = kr.start_scheduler(b, sc, ["--vvv"])
        t_start = now()
        # The schedule row id of each minute's schedule and when it was
        # inserted (a one-shot row deleted once it ran leaves its id to the
        # next), and when each "Process schedule" line of its log was read.
        ids, processed = {}, {}
        attempts = []  # (table, when) of each round's failed first attempt of a write
        reads = []  # (table, when) of each round's failed first attempt of a read
        restarts = []  # (kill, restart)
        inj.on_kill = lambda t: restarts.append((t, now()))
        values = []
        # The other types' schedules: dict(tipo, at, what, made, and per type
        # sids (5), value and barred (1), playlist (3)).
        others = []
        alive, watching = [True], [True]
        rows = {}  # value -> {row id: first seen}
        maps = {}  # CHANNEL_MAPPING row id -> first seen
        lists, osds, actives = [], [], []  # (time, what stood then) of ServiciosSalida, msj_osd, playlists
        must_q(b.tralun, "INSERT INTO ServiciosSalida (SID, LCN, Status) VALUES (1, 1, 0), (2, 2, 0)")
        for pl in PLAYLISTS:
            must_q(b.config, "INSERT INTO playlistCanalInfo (idPlaylist, nombre, activo) VALUES (?, 'bench', ?)",
                   pl, 1 if pl == 1 else 0)
        must_q(b.config, "INSERT INTO configuracion (nombre, valor) VALUES ('ppv_d+', ?)", "%d/0" % kop)
        # The module's OSD message off: a second msj_osd row shows from the
        # first message on.
        must_q(b.config, "INSERT INTO configuracion (nombre, valor) VALUES ('msj_osd', ?)", "%d/0" % kop)
        wrnd = random.Random(rnd.getrandbits(64))

        def follow():
            logs = [b.path("scheduler.syslog"), b.path("scheduler.out")]
            for line in follow_log(logs, lambda: not watching[0], float("inf"), 0.1):
                m = PROCESS.search(line)
                if m:
                    processed.setdefault(int(m.group(1)), []).append(now())
                m = WRITE_ATTEMPT.search(line)
                if m:
                    attempts.append((m.group(1), now() - LINE_LAG))
                m = READ_ATTEMPT.search(line)
                if m:
                    reads.append((m.group(1), now() - LINE_LAG))

        # The bench's own writes to the configuration database wait for the
        # end of a hold aimed at a stamp: one waiting for a reader's hold
        # would keep a write lock that keeps the scheduler's reads out.
        stamp_holds = []

        def writes_free():
            kr.wait_for(lambda: all(f.end is not None for f in stamp_holds), 120, step=0.2)

        def watch():
            # When each queued change first stands in the queue (the table
            # holds no time), and what the output services, the module's
            # OSD message and the active playlists are: read twice a second
            # while the scheduler runs (a read that fails is no sample).
            while watching[0]:
                r = try_q(b.tralun, "SELECT idVariableModuloModif, valor, idTipoVariableModulo FROM "
                                    "variableModuloModif WHERE dirTralun = ?", kop)
                for rid, value, name in r or []:
                    if name == "CHANNEL_MAPPING":
                        maps.setdefault(rid, now())
                    else:
                        rows.setdefault(value, {}).setdefault(rid, now())
                r = try_q(b.tralun, "SELECT SID FROM ServiciosSalida")
                if r is not None:
                    lists.append((now(), frozenset(sid for sid, in r)))
                r = try_q(b.config, "SELECT valor FROM configuracion WHERE nombre = 'msj_osd' AND valor LIKE ?",
                          "%d/%%" % kop)
                if r is not None:
                    osds.append((now(), [x for x, in r]))
                r = try_q(b.config, "SELECT idPlaylist FROM playlistCanalInfo WHERE activo LIKE '1'")
                if r is not None:
                    actives.append((now(), [x for x, in r]))
                time.sleep(0.5)

        def other(m, tipo, at):
            """The schedule of minute m of action type `tipo` (not settings)."""
            writes_free()
            conf = 900 + m
            o = dict(tipo=tipo, at=at, made=now())
            if tipo in (5, 1):
                must_q(b.config, "INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) "
                                 "VALUES (?, 'bench', 8, 2)", conf)
            if tipo == 5:
                o["sids"] = (5000 + 10 * m + 1, 5000 + 10 * m + 2)
                for k, sid in enumerate(o["sids"]):
                    must_q(b.config, "INSERT INTO ServiciosSalidaConf (SID, LCN, fk_identificadorOSID, fk_idConfTipo) "
                                     "VALUES (?, ?, 0, ?)", sid, k + 1, conf)
                o["what"] = "output-service list %s" % "+".join(str(x) for x in o["sids"])
            elif tipo == 1:
                o["value"] = "%d/osd%d" % (kop, m)
                must_q(b.config, "INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) "
                                 "VALUES ('msj_osd', ?, ?)", conf, "osd%d" % m)
                # A third of them while the module is in pay-per-view use:
                # then nothing may be written over its screens.
                o["barred"] = wrnd.random() < 1 / 3.0
                must_q(b.config, "UPDATE configuracion SET valor = ? WHERE nombre = 'ppv_d+'",
                       "%d/%s" % (kop, "7" if o["barred"] else "0"))
                o["what"] = "OSD message %s%s" % (o["value"], " (pay-per-view in use)" if o["barred"] else "")
            else:
                # One not active now: its switching on is seen as it comes.
                r = try_q(b.config, "SELECT idPlaylist FROM playlistCanalInfo WHERE activo LIKE '1'", seconds=30)
                off = [pl for pl in PLAYLISTS if r is not None and pl not in set(x for x, in r)]
                if not off:
                    b.ledger.add("no playlist schedule at minute %d: the active ones unread" % (at // 60))
                    return
                conf = off[wrnd.randrange(len(off))]
                o["value"], o["made"] = conf, now()
                o["what"] = "playlist %d switched on" % conf
            ids[at] = (must_q(b.config, "INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, "
                                        "tipoRepeticion, paramRepeticion, activa, idTipo) VALUES (?, ?, ?, 0, 0, 0, 1, "
                                        "1, ?) RETURNING idSchedule", conf, kop, at, tipo)[0][0], now())
            others.append(o)
            b.ledger.add("schedule of %s due at minute %d" % (o["what"], at // 60))

        # The type of each minute's schedule follows the minute's number from
        # a point the seed draws, so that a fault can be aimed at a minute of
        # a type whose statements it keeps out.
        first = wrnd.randrange(len(TURN))

        def kind_of(at):
            return TURN[(int(at) // 60 + first) % len(TURN)]

        # The minutes made two schedules, the list first, then a setting,
        # for a fault aimed at the list's COMMIT (aim_at_a_commit).
        pairs = Pairs()

        def work():
            m = 0
            while alive[0]:
                at = (int(now()) // 60 + 1) * 60
                kind = pairs.kind(at, kind_of(at))
                if kind != 0:
                    other(m, kind, at)
                    m += 1
                    if pairs.paired(at):
                        m = pair_setting(m, at)
                    kr.wait_for(lambda: now() > at + 2 or not alive[0], 70)
                    continue
                writes_free()
                tipo, value = 900 + m, str(100 + m)
                must_q(b.config, "INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) "
                                 "VALUES (?, 'bench', 8, 2)", tipo)
                must_q(b.config, "INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) "
                                 "VALUES ('KOP_12', ?, ?)", tipo, value)
                ids[at] = (must_q(b.config, "INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, "
                                            "repetir, tipoRepeticion, paramRepeticion, activa, idTipo) VALUES "
                                            "(?, ?, ?, 0, 0, 0, 1, 1, 0) RETURNING idSchedule", tipo, kop, at)[0][0],
                           now())
                values.append((value, at))
                b.ledger.add("schedule %s due at minute %d" % (value, at // 60))
                m += 1
                kr.wait_for(lambda: now() > at + 2 or not alive[0], 70)

        def pair_setting(m, at):
            """The setting due in the list's minute after it (its own row
            id and value, judged as every setting)."""
            tipo, value = 700 + m, str(600 + m)
            must_q(b.config, "INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) "
                             "VALUES (?, 'bench', 8, 2)", tipo)
            must_q(b.config, "INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) "
                             "VALUES ('KOP_12', ?, ?)", tipo, value)
            pairs.ids[value] = (must_q(b.config, "INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, "
                                                 "repetir, tipoRepeticion, paramRepeticion, activa, idTipo) VALUES "
                                                 "(?, ?, ?, 0, 0, 0, 1, 1, 0) RETURNING idSchedule",
                                       tipo, kop, at)[0][0], now())
            values.append((value, at))
            b.ledger.add("schedule %s due at minute %d, after the output-service list" % (value, at // 60))
            return m + 1

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        follower = threading.Thread(target=follow, daemon=True)
        follower.start()
        worker = threading.Thread(target=work, daemon=True)
        worker.start()
        plan = Plan(rnd, [(2, "hold", "config", "", ""), (2, "hold", "tralun", "", ""),
                          (2, "hold", "tralun", "", "immediate"), (1, "hold", "tralun", "", "reader"),
                          (1, "rename", "config", "schedule", ""), (1, "rename", "tralun", "variableModuloModif", ""),
                          (2, "refuse", "tralun", "variableModuloModif", "insert"),
                          (1, "refuse", "config", "schedule", "update"),
                          (1, "rename", "config", "ServiciosSalidaConf", ""),
                          (0.5, "rename", "tralun", "ServiciosSalida", ""),
                          (1, "refuse", "tralun", "ServiciosSalida", "delete"),
                          (0.5, "rename", "config", "configuracion", ""),
                          (1, "refuse", "config", "configuracion", "writes"),
                          (0.5, "rename", "config", "playlistCanalInfo", ""),
                          (1, "refuse", "config", "playlistCanalInfo", "update")],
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
            # (and the holds of the configuration that let reads pass, the
            # refusals of the other types' writes: the OSD message's, the
            # playlists', the output services' emptying)
            refuses_insert = f.kind == "hold" and f.variant in ("immediate", "reader") or \
                f.kind == "refuse" and f.target in ("variableModuloModif", "ServiciosSalida", "configuracion",
                                                    "playlistCanalInfo")
            if refuses_insert and not f.forgood and f.rnd.random() < 0.75:
                FS.kill_free(f)
                f.settle = 2.0  # (and so no fault begun beside it)
                lead, tail = FS.between_rounds(f.rnd)

                # The turn of a minute whose type's statements it keeps out,
                # when one of the next two is.
                target = f.db if f.kind in ("hold", "io") else f.target
                hit = set(t for t in TURN if J.keeps_out(f.kind, target, f.variant, J.WRITES[t]))

                def before():
                    begin, f.length = FS.minute_window(now() + 5.0, lead, tail)
                    begin = next((begin + 60.0 * k for k in range(2) if kind_of(begin + lead + 60.0 * k) in hit),
                                 begin)
                    time.sleep(max(0.0, begin - 5.0 - now()))
                    inj.quiet_until = max(inj.quiet_until, begin + f.length + 2.0)
                    time.sleep(max(0.0, begin - now()))
                    b.ledger.add("  %s spans the turn of minute %d: from %.1f s before it to %.1f s after it"
                                 % (f.describe(), (begin + lead) // 60, lead, tail))
                f.before = before
            return f
        plan.draw = draw

        # Stamps held back: in most seeds two of the first four faults
        # refuse the stamp's update or hold the configuration database
        # letting reads pass, from a second before a minute's turn to past
        # the second round of the stamp's attempts (a minute of a type
        # whose own writes they leave alone, when one of the next two is),
        # in half of them with a kill right after their end: the action is
        # done all the same, once (the row left active, its delete held
        # back too, is not taken up again by the next minute nor by the
        # run started after the kill).
        srnd = random.Random(rnd.getrandbits(64))
        stamp_at = set(srnd.sample(range(4), 2)) if srnd.random() < 0.85 else set()
        stamp_faults = []
        aimed_draw = plan.draw

        def stamp_draw(**kw):
            index = plan.draws
            f = aimed_draw(**kw)
            if index not in stamp_at:
                return f
            r = f.rnd
            kind, target, variant = r.choice(STAMP_FAULTS)
            g = Fault(kind, "config", target, J.ROUNDS + 5.0, variant=variant)
            FS.kill_free(g)
            g.rnd, g.settle = r, 2.0
            lead, tail = r.uniform(0.3, 1.0), r.uniform(J.ROUNDS + 1.0, J.ROUNDS + 5.0)
            g.after_kill = r.uniform(0.2, 1.0) if r.random() < 0.5 else None
            hit = set(t for t in TURN if not J.keeps_out(kind, "config" if kind == "hold" else target, variant,
                                                          J.WRITES[t]))

            def before():
                begin, g.length = FS.minute_window(now() + 5.0, lead, tail)
                begin = next((begin + 60.0 * k for k in range(2) if kind_of(begin + lead + 60.0 * k) in hit), begin)
                time.sleep(max(0.0, begin - 5.0 - now()))
                inj.quiet_until = max(inj.quiet_until, begin + g.length + 2.0)
                time.sleep(max(0.0, begin - now()))
                if kind == "hold":
                    stamp_holds.append(g)
                b.ledger.add("  %s spans the turn of minute %d: from %.1f s before it to %.1f s after it%s" % (
                    g.describe(), (begin + lead) // 60, lead, tail,
                    ", a kill %.1f s after its end" % g.after_kill if g.after_kill is not None else ""))
            g.before = before
            stamp_faults.append(g)
            return g
        plan.draw = stamp_draw
        commits, aimed = aim_at_a_commit(plan, inj, b, random.Random(srnd.getrandbits(64)), stamp_at, pairs)
        writes = aim_at_a_write(plan, inj, b, random.Random(srnd.getrandbits(64)), kind_of, pairs)
        unread = aim_at_unread(plan, inj, b, kind_of, pairs, [b.path("scheduler.syslog"), b.path("scheduler.out")])
        # (a minute more for each aimed one's wait for its minute: no other
        # fault begins meanwhile)
        timeline(inj, plan, 240 + 60 * aimed, 15, 6, lambda: True)
        # The write's fault is the fifth, the reads' the next two: a run
        # whose faults waited long for their minutes draws them now, and the
        # run waits for their end.
        if plan.draws <= UNREAD_INDEXES[-1]:
            timeline(inj, plan, 150 + 90 * len(UNREAD_INDEXES), 1, 1, lambda: plan.draws <= UNREAD_INDEXES[-1])
        alive[0] = False
        worker.join(80)
        # The last schedule's minute passes before the judging, whatever its
        # type: a minute the run never reached would be judged as one its
        # clock jumped over.
        kr.wait_for(lambda: all(now() > at + 5 for at in list(ids)), 70)
        time.sleep(3)
        watching[0] = False
        watcher.join(10)
        def faults_on(path):
            # A hold's or an I/O fault's target is its database (the judge
            # tells those that keep reads out from those that refuse writes).
            return [(f.kind, f.db if f.kind in ("hold", "io") else f.target, f.variant, f.start, f.end)
                    for f in inj.faults
                    if f.start is not None and J.touches(f.kind, f.db, f.target, path)]
        faults = faults_on(PATHS[0])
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
        judged, jumped_too = settings_as_judged(values, pairs, commits, jumped, down + stops)
        firsts = dict((value, first_attempt(attempts, "variableModuloModif", at)) for value, at in judged)
        mets = dict((value, read_first(reads, 0, at, pairs)) for value, at in judged)
        v = J.judge_schedules(judged, seen, down, faults, jumped_too, stops, inj.self_ends, firsts, mets)
        # The other types: what each left in the tables it writes.
        five = [(o["at"], o["sids"]) for o in others if o["tipo"] == 5]
        got, stray = J.output_lists_seen(five, lists, list(maps.values()), INITIAL_SIDS)
        for tipo, samples, limit, name in ((1, osds, 1, "msj_osd rows"), (3, actives, 1, "active playlists")):
            items = [(o["at"], o["value"], o["made"]) for o in others if o["tipo"] == tipo]
            got.update(J.values_seen(items, samples, limit, name))
        actions = []
        for o in others:
            done, halves = got[o["at"]]
            # (the list's writes begin with its emptying: judged from the turn)
            table = {1: "configuracion"}.get(o["tipo"])
            actions.append(dict(o, done=done, halves=halves, faults=faults_on(PATHS[o["tipo"]]),
                                first=first_attempt(attempts, table, o["at"]) if table else None,
                                met=read_first(reads, o["tipo"], o["at"], pairs)))
        jumped_all = set(o["at"] for o in others
                         if FS.scheduler_minute(o["at"], inj.clock_steps, t_start, now()) == "skipped")
        v = J.merge(v, J.judge_actions(actions, down, jumped_all, stops, inj.self_ends, stray))
        # Which actions met a fault that keeps their statements out in their
        # minute's rounds (what the run reached), for the report.
        met = []
        for what, tipo, at, fs in ([("settings %s" % value, 0, at, faults) for value, at in values] +
                                   [(a["what"], a["tipo"], a["at"], a["faults"]) for a in actions]):
            hit = [k for k, target, variant, start, end in fs if J.keeps_out(k, target, variant, J.WRITES[tipo]) and
                   start <= at + J.ROUNDS and (end is None or end >= at)]
            if hit:
                met.append("%s (%s)" % (what, ", ".join(sorted(set(hit)))))
        v["notes"].append("met a fault in their minute: %s" % ("; ".join(met) if met else "none"))
        # The scheduler's own record: each schedule taken up once per pass
        # of its clock over its minute, a stamp held back or not.
        schedules = [dict(what="settings %s" % value, id=pairs.ids.get(value, ids.get(at))[0],
                          made=pairs.ids.get(value, ids.get(at))[1], at=at,
                          stamped=J.stamp_refused(at, faults, J.WRITES[0]))
                     for value, at in values if at in ids or value in pairs.ids]
        schedules += [dict(what=a["what"], id=ids[a["at"]][0], made=ids[a["at"]][1], at=a["at"],
                           stamped=J.stamp_refused(a["at"], a["faults"], J.WRITES[a["tipo"]]))
                      for a in actions if a["at"] in ids]
        v = J.merge(v, J.judge_processed(schedules, processed,
                                         lambda at: FS.clock_passes(at, inj.clock_steps, t_start, now())))
        v["notes"].append("stamp faults aimed: %d (%s)" % (len(stamp_faults), "; ".join(
            "%s%s" % (g.describe(), ", not made" if g.start is None else "") for g in stamp_faults)))
        for g, at in writes:
            first = first_attempt(attempts, WRITE_TABLE[(g.kind, g.db, g.target)], at)
            if g.start is None or g.end is None:
                text = "not made"
            elif first is None:
                text = "ended %.1f s after the turn, no failed first attempt seen" % (g.end - at)
            else:
                text = "ended %.1f s after the write's first attempt" % (g.end - first)
                if FS.FIRST_ROUND_LAST <= g.end - first < J.LAST_ATTEMPT:
                    b.ledger.add("  %s: a write's fault ending in its second round (minute %d)"
                                 % (g.describe(), at // 60))
            v["notes"].append("write fault aimed at minute %d: %s, %s" % (at // 60, g.describe(), text))
        for g, at in unread:
            seen = getattr(g, "rounds_seen", 0)
            if g.end is not None and seen >= 2:
                b.ledger.add("  %s: minute %d's own read unread past both rounds" % (g.describe(), at // 60))
            v["notes"].append("read aimed at minute %d: %s, %s, %d rounds' last attempts seen failing" % (
                at // 60, g.describe(), "not ended" if g.end is None else "ended %.1f s after the turn" % (g.end - at),
                seen))
        v["notes"].append("commits aimed at: %d (%s)" % (len(commits), "; ".join(
            "%s%s" % (g.describe(), ", not made" if g.start is None else "") for g in commits)))
        return finish(b, inj, v, "each schedule's action is done once, in its minute (one its clock only jumped "
                                 "over: not at all), never half", reopen=True)
    finally:
        b.stop()


# --- a reader's hold across the COMMIT of a minute's output-service list ------

class Pairs:
    """The minutes whose schedules are two, the output-service list first
    and then a setting, each minute taken once the work has made it (so a
    fault aims only at one still to be made)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.made, self.pairs = set(), set()
        self.ids = {}  # the pair's setting's value -> (row id, when inserted)

    def kind(self, at, kind):
        with self.lock:
            self.made.add(at)
            return 5 if at in self.pairs else kind

    def paired(self, at):
        with self.lock:
            return at in self.pairs

    def take(self, t):
        """The first minute's turn after `t` not made yet, made a pair."""
        with self.lock:
            at = (int(t) // 60 + 1) * 60
            while at in self.made:
                at += 60
            self.pairs.add(at)
            return at


def commit_window(r):
    """(lead, tail) of a fault over a minute's turn that keeps the list's
    COMMIT out past the last attempt of its second round (its statements
    begin within a second of the turn, its last attempt 9 s after its
    first) and ends within the setting's rounds after it or past them."""
    return r.uniform(0.3, 1.0), r.uniform(J.LAST_ATTEMPT + 2.5, 2 * J.ROUNDS + 2.0)


def aim_at_a_commit(plan, inj, b, r, taken, pairs):
    """In every seed one of the first four faults (one of those the stamps'
    left) is a reader's hold of tralun.db (its SHARED lock lets the reads
    and the list's statements pass and keeps its COMMIT out), or in half
    of the seeds instead a refusal of the inserts into variableModuloModif
    (the list's CHANNEL_MAPPING change refused in both rounds: the list's
    transaction taken back whole), and in a
    third of them (with the preloads) another of those left an I/O error
    at the commit, each from 0.3 to 1 s before the
    turn of a minute made of two schedules (the output-service list, then a
    setting) to past both rounds of the list's COMMIT, ending within the
    setting's rounds or after them, no kill in it nor from the choice of its
    minute (a kill under way ended first) to 2 s after: the list is not done, the setting is done once or lost as
    its own faults allow, and no lock is left behind. Returns the faults
    aimed (filled in as they are drawn) and how many are."""
    free = r.sample([i for i in range(4) if i not in taken], 2)
    # The reader's hold in every seed; the I/O error beside it in a third
    # (with the preloads), in a slot of its own; in the others that slot is
    # a step of the clock (with the preloads), no kill in it, in half of
    # them a kill within a second after its end.
    index = free[0]
    # In half of the seeds the list's change insert is refused instead of
    # its COMMIT held.
    refused_insert = r.random() < 0.5
    io_index = clock_index = None
    if shim_loaded():
        if r.random() < 1 / 3.0:
            io_index = free[1]
        else:
            clock_index = free[1]
    commits = []
    drawn = plan.draw

    def draw(**kw):
        if plan.draws == clock_index:
            f = drawn(**kw)
            g = Fault("clock", "", "", f.rnd.uniform(*plan.lengths["clock"]),
                      variant=f.rnd.choice(sorted(core.CLOCK_STEPS)))
            FS.kill_free(g)
            g.rnd = f.rnd
            if g.rnd.random() < 0.5:
                g.after_kill = g.rnd.uniform(0.0, 1.0)
            return g
        if plan.draws not in (index, io_index):
            return drawn(**kw)
        io = plan.draws == io_index
        f = drawn(**kw)  # (drawn all the same: the sequence after it stays)
        if io:
            g = Fault("io", "tralun", "", 2 * J.ROUNDS, variant=f.rnd.choice(("commit full", "sync error")))
        elif refused_insert:
            # The list's CHANNEL_MAPPING change refused in both rounds of
            # its insert: the list's transaction must be taken back whole.
            g = Fault("refuse", "tralun", "variableModuloModif", 2 * J.ROUNDS, variant="insert")
        else:
            g = Fault("hold", "tralun", "", 2 * J.ROUNDS, variant="reader")
        FS.kill_free(g)
        g.rnd, g.settle = f.rnd, 2.0
        lead, tail = commit_window(f.rnd)

        def before():
            # A kill under way (a restart delayed past a minute's turn) ends
            # first, and none comes from the minute's choice on: a run down
            # across the turn would mask the COMMIT's failure.
            with inj.lock:
                pass
            at = pairs.take(now() + 5.0 + lead)
            begin, g.length = at - lead, lead + tail
            inj.quiet_until = max(inj.quiet_until, begin + g.length + 2.0)
            time.sleep(max(0.0, begin - now()))
            b.ledger.add("  %s spans the %s of minute %d's output-service list, a setting after it: from "
                         "%.1f s before the turn to %.1f s after it" % (
                             g.describe(), "CHANNEL_MAPPING insert" if g.kind == "refuse" else "COMMIT", at // 60,
                             lead, tail))
        g.before = before
        commits.append(g)
        return g
    plan.draw = draw
    return commits, 1 + (io_index is not None)


def settings_as_judged(values, pairs, commits, jumped, down=()):
    """The settings [(value, at)] as judge_schedules takes them, with the
    jumped minutes: a pair's setting whose list's COMMIT an aimed fault
    kept out in both rounds has its statements begin once the list gave up,
    ROUNDS after the turn, and is judged from then (a fault that ends within
    its own rounds excuses no loss of it); not when the scheduler was down
    or stopped (`down`: (from, to), to None: still) at any time from the
    turn to then, the minute's own rules holding. Only a hold keeps the
    COMMIT out round after round (and a refusal the change's insert): an I/O error takes the list's transaction
    back at once and ends the action, so the setting after it begins at the
    turn and is judged from there."""
    held = set(at for at in pairs.pairs
               if any(g.kind in ("hold", "refuse") and g.start is not None and g.start <= at and
                      (g.end is None or g.end >= at + J.LAST_ATTEMPT)
                      for g in commits) and
               not any(d <= at + J.ROUNDS and (u is None or u >= at - 1) for d, u in down))
    shifted = dict((at, at + J.ROUNDS) for at in held)
    out = [(value, shifted[at] if value in pairs.ids and at in shifted else at) for value, at in values]
    return out, set(jumped) | set(shifted[at] for at in jumped if at in shifted)


# --- a write's fault ending in its second round ----------------------------

# The write each aimed fault keeps out: (kind, db, target) -> the table of
# its attempt lines.
WRITE_TABLE = {("refuse", "tralun", "variableModuloModif"): "variableModuloModif",
               ("hold", "tralun", ""): "variableModuloModif",
               ("refuse", "config", "configuracion"): "configuracion",
               ("hold", "config", ""): "configuracion"}


def first_attempt(attempts, table, at):
    """When the minute `at`'s write to `table` made its first attempt: the
    first failed first attempt of a round seen from a second before the
    turn to the first round's end (6 s after the turn); None when none
    failed."""
    seen = [t for name, t in attempts if name == table and at - 1.0 <= t < at + J.ROUNDS / 2]
    return min(seen) if seen else None


# A read's failed first attempt (of a round).
READ_ATTEMPT = re.compile(r"reading data table (\w+) \. Attempt: 0$")


def read_first(reads, tipo, at, pairs):
    """When the minute `at`'s read of the table its action of type `tipo`
    reads first on its own path (UNREAD) made its first failed attempt, or
    None: a fault begun by then kept it out from its first attempt, however
    late the scheduler came to it. Not in a pair's minute: the list reads
    the settings before its setting does. Only the fault's beginning is
    judged from it: its end is judged from the turn, as the aimed rename
    ends right after the line of that read's last attempt, which a line
    stamped a poll late would take for too short."""
    return None if at in pairs.pairs else first_attempt(reads, UNREAD[tipo], at)


WRITE_INDEX = 4


def write_window(r):
    """(lead, tail) of a fault over a minute's turn that keeps its write out
    from its first attempt (within half a second of the turn) and ends 4 to
    8 s after it: past the first round's last attempt (3 s), before the
    second round's last (9 s)."""
    return r.uniform(0.3, 1.0), r.uniform(FS.FIRST_ROUND_LAST + 1.5, J.LAST_ATTEMPT - 1.0)


def aim_at_a_write(plan, inj, b, r, kind_of, pairs):
    """The fifth fault of a run, in every seed, keeps a minute's write out
    (the change's insert of settings, or an OSD message's setting in
    configuracion: the first minute of either type not made yet and not a
    pair's) from 0.3 to 1 s before its turn to 4 to 8 s after its first
    attempt: a refusal of the write (a trigger) in half the seeds, a hold of
    its database letting reads pass (BEGIN IMMEDIATE) in the other half; no
    kill from the choice of its minute to the minute's end, no other fault
    beside it. The second round queues the write: the action is done in its
    minute. Returns [(fault, its minute)], filled in as it is drawn."""
    index = WRITE_INDEX
    refuse = r.random() < 0.5
    aimed = []
    drawn = plan.draw

    def draw(**kw):
        if plan.draws != index:
            return drawn(**kw)
        f = drawn(**kw)  # (drawn all the same: the sequence after it stays)
        lead, tail = write_window(f.rnd)
        g = Fault("hold", "tralun", "", lead + tail, variant="immediate")
        FS.kill_free(g)
        g.rnd, g.settle = f.rnd, J.ROUNDS

        def before():
            with inj.lock:
                pass
            at = (int(now() + 5.0 + lead) // 60 + 1) * 60
            while kind_of(at) not in (0, 1) or at in pairs.pairs:
                at += 60
            if kind_of(at) == 0:
                g.db, g.target = "tralun", "variableModuloModif" if refuse else ""
            else:
                g.db, g.target = "config", "configuracion" if refuse else ""
            if refuse:
                g.kind, g.variant = "refuse", "insert" if g.db == "tralun" else "writes"
            begin = at - lead
            inj.quiet_until = max(inj.quiet_until, at + 58.0)
            time.sleep(max(0.0, begin - now()))
            b.ledger.add("  %s spans the turn of minute %d, ending in its write's second round: from %.1f s "
                         "before it to %.1f s after it" % (g.describe(), at // 60, lead, tail))
            aimed.append((g, at))
        g.before = before
        return g
    plan.draw = draw
    return aimed


def shim_loaded():
    """Whether the programs run with the fault shim (I/O errors made)."""
    return bool(core.PRELOAD)


# --- an action's own read failing in both rounds ---------------------------

# The table each aimed action type reads first on its own path (after the
# minute's schedule, which still reads): the settings (every type reads
# them; only settings are aimed at them), the output-service list, the
# module's pay-per-view row in configuracion (and its msj_osd row after
# it), the active playlists.
UNREAD = {0: "variableModuloConfTipo", 5: "ServiciosSalidaConf", 1: "configuracion", 3: "playlistCanalInfo"}
# The reads of the type's table whose both rounds the rename outlasts: an
# OSD message's two (the pay-per-view row, then its msj_osd row: a
# scheduler that took the unread first as "not in use" reads the second),
# one for the others. Each round ends in its last attempt's line.
UNREAD_READS = {0: 1, 5: 1, 1: 2, 3: 1}
UNREAD_INDEXES = (WRITE_INDEX + 1, WRITE_INDEX + 2)


def gave_up_line(table):
    """A round's last failed attempt (of three) of a read of `table`."""
    return re.compile(r"reading data table %s \. Attempt: 2$" % re.escape(table))


def unread_turn(t, tipos, kind_of, pairs):
    """The first minute's turn after `t` whose schedule is of one of the
    types `tipos` and not a pair's, taken from the pairs (none is made of
    it)."""
    with pairs.lock:
        at = (int(t) // 60 + 1) * 60
        while kind_of(at) not in tipos or at in pairs.pairs:
            at += 60
        pairs.made.add(at)
        return at


# The types of a seed's first aimed read: those whose unread table shows in
# what they write (the output-service list, an OSD message, a playlist);
# the second is any type but the first's, settings included.
UNREAD_FIRST = (5, 1, 3)


def aim_at_unread(plan, inj, b, kind_of, pairs, logs):
    """The sixth and seventh faults of a run, in every seed, rename away
    the table a minute's action reads first on its own path (UNREAD), from
    0.3 to 1 s before the turn of the first minute not made a pair of a
    type in UNREAD_FIRST (the sixth) or of another type than the sixth's
    (the seventh), until the last attempt of the second round of that read
    (of both reads, for an OSD message) has failed (its log line; no later
    than the rounds' length after the turn, 2 s more), the minute's
    schedule read all along: no kill from the choice of its minute to the
    end of the rounds after it, no other fault beside it. The README: the
    action fails and writes nothing it would have decided from what it did
    not read. Returns [(fault, its minute)], filled in as they are made."""
    aimed = []
    drawn = plan.draw

    def draw(**kw):
        index = plan.draws
        if index not in UNREAD_INDEXES:
            return drawn(**kw)
        f = drawn(**kw)  # (drawn all the same: the sequence after it stays)
        lead = f.rnd.uniform(0.3, 1.0)
        # (its table, length and lines once its minute is chosen)
        g = Fault("rename", "config", "", lead + 2 * J.ROUNDS + 2.0)
        FS.kill_free(g)
        g.rnd, g.settle, g.alone = f.rnd, J.ROUNDS, True
        g.end_at, g.end_now = re.compile(r"(?!)"), threading.Event()

        def before():
            with inj.lock:
                pass
            tipos = UNREAD_FIRST if not aimed else [t for t in TURN if t != aimed[0][0].tipo]
            at = unread_turn(now() + 5.0 + lead, tipos, kind_of, pairs)
            tipo = kind_of(at)
            g.target, g.tipo = UNREAD[tipo], tipo
            g.bound = UNREAD_READS[tipo] * J.ROUNDS + 2.0
            g.length = lead + g.bound
            inj.quiet_until = max(inj.quiet_until, at + g.bound + J.ROUNDS)
            time.sleep(max(0.0, at - lead - now()))
            # (a bench held up past its wake makes it later: said, the
            # judges taking the scheduler's own first attempt)
            late = now() - (at - lead)
            b.ledger.add("  %s spans the turn of minute %d, its action's own read failing in both rounds: from "
                         "%.1f s before it%s" % (g.describe(), at // 60, lead,
                                                  ", made %.1f s late" % late if late >= 0.1 else ""))
            aimed.append((g, at))

        def during():
            since = core.log_sizes(logs)
            line, wanted = gave_up_line(g.target), 2 * UNREAD_READS[g.tipo]

            def follow():
                seen = 0
                for text in follow_log(logs, lambda: g.end is not None or g.end_now.is_set(), g.bound + 5.0, 0.02,
                                       since):
                    if line.search(text):
                        seen += 1
                        if seen == wanted:
                            g.end_line = text.strip()[:90]
                            g.end_now.set()
                g.rounds_seen = seen
            threading.Thread(target=follow, daemon=True).start()
        g.before, g.during = before, during
        return g
    plan.draw = draw
    return aimed
