"""The runs under the fault bench of the programs that set one module's
setting from the configuration: ppv here, osd (its own draws and judges
beside) in bench/fault_run_osd.py."""
import random
import re

import fault_judges as J
import fault_steps as FS
from fault_bench_core import Fault, Injector, Plan, finish, replace_draws, shape_clock_steps, kr, must_q, new_bench, now, peer_thread, run_items, try_q


def run_module_setting(build, rnd, name, rel, start, tipo, queue_item, spacing, what, own=(), own_plan=None,
                       first_order=None, applier=None, shape_plan=None, judge_more=None):
    """ppv and osd: a setting of one module changed again and again, the
    main daemon's part (the queued changes applied) in a thread of the
    bench. start(b, program) makes the fixtures and starts the program and
    returns the module's address; queue_item(b, address, n) changes the
    setting; `what` names the change in the bound; `own`: the program's own
    files, cut short, replaced or made unwritable now and then;
    first_order: a variable of the module that each run must set once
    within the bound after its start (first_orders_missing); applier: the
    main daemon's part (kr.applier's arguments and results, more of them
    after the two); shape_plan(plan, inj, rnd): the program's own draws;
    judge_more(v, made) -> v: its own judges, `made` the applier's
    results. A fault on a change's path adds the program's own wait after
    it, never the whole bound again: the change waits for the fault's end,
    then the pass that end finds and the next, a minute on, make it
    (J.SETTING_SETTLE of its clock; run_items' settle)."""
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
        made = (applier or kr.applier)(b, dir_, tipo, q=q, entry=lambda valor: (now(), valor))
        apply_queue, applied = made[0], made[1]
        peer_thread(apply_queue, alive)
        plan = Plan(rnd, [(2, "hold", "config", "", ""), (2, "hold", "tralun", "", ""),
                          (1, "rename", "config", "configuracion", ""),
                          (1, "rename", "tralun", "variableModuloModif", ""),
                          (1, "rename", "tralun", "variableModulo", ""),
                          (2, "refuse", "tralun", "variableModuloModif", "insert")] + [
                          (1, "own", "", f, None) for f in own],
                    {"hold": (1, 30), "rename": (1, 30), "refuse": (1, 30)}, **(own_plan or {}))
        if shape_plan is not None:
            shape_plan(plan, inj, rnd)
        bound = 20.0
        # The setting read, the change queued and, by the main daemon's part,
        # applied: what an item's path reads or writes (and the program's own
        # files, read at its start and written after each change).
        path = [("config", "configuracion"), ("tralun", "variableModuloModif"), ("tralun", "variableModulo"),
                ("tralun", "modulo")] + [("", f) for f in own]
        v, items = run_items(b, inj, rnd, plan, 150, bound, path, lambda n: queue_item(b, dir_, n),
                             lambda: list(applied), spacing=spacing, settle=J.setting_settle(b.scale))
        # For a look at a verdict in the kept folder: each item as queued
        # and done, and each value the main daemon's part applied (times
        # from the ledger's start).
        with open(b.path("items.txt"), "w") as out:
            for it in items:
                out.write("%.2f %s %s: done %s\n" % (it["queued"] - b.ledger.t0, it["name"], it["want"], " ".join(
                    "%.2f" % (t - b.ledger.t0) for t in it["done"]) or "never"))
            for a in applied:
                out.write("applied %.2f %s\n" % (a[0] - b.ledger.t0, a[1]))
        if judge_more is not None:
            v = judge_more(v, made)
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
        return finish(b, inj, v, "%s reaches the module %.0f s (%.0f s of its clock) after its setting, or "
                                 "%.1f s (%.0f s of its clock: the pass the end finds and the next) after the end of "
                                 "the faults on its path that held it back" % (
                                     what, bound, bound * b.scale, J.setting_settle(b.scale), J.SETTING_SETTLE))
    finally:
        alive[0] = False
        b.stop()


# ppv's pass: once a minute of its clock (2 s at the bench's scale of 30).
PPV_PASS = 60.0 / 30
# ppv's insert of a change that failed (refused, or held past its attempts):
# of the setting, or of its first OSD_DATA order of a run.
PPV_INSERT_FAILED = {"change": re.compile(r"Error creating modification for module \d+ : PID_PPV_D\+->"),
                     "first order": re.compile(r"Error creating modification for module \d+ : OSD_DATA->")}


def ppv_shape(plan, inj, rnd):
    """In every seed, two of the first six faults fail ppv's insert into
    `variableModuloModif` for 3 to 6 of its passes, one by a trigger
    refusing it and the other by a hold of the module database that lets
    reads pass (in either order): each either with the setting changed
    during it, or with ppv started into it (its first OSD_DATA order of a
    run); one of the two with a kill right after the failed insert's line,
    the fault undone after the restart, the other with none. Judged as
    every change and every run's first order: within ppv's own wait after
    the fault."""
    crnd = random.Random(rnd.getrandbits(64))
    slots = crnd.sample([i for i in range(6) if i not in plan.forced], 2)
    kinds, kills = ["refuse", "hold"], [True, False]
    crnd.shuffle(kinds)
    crnd.shuffle(kills)
    at = dict(zip(slots, zip(kinds, kills)))

    def insert_failing(f, how):
        r = f.rnd
        kind, killed = how
        length = r.uniform(3 * PPV_PASS + 0.5, 6 * PPV_PASS)
        if kind == "refuse":
            g = Fault("refuse", "tralun", "variableModuloModif", length, variant="insert")
        else:
            g = Fault("hold", "tralun", "", length, variant="immediate")
        what = r.choice(sorted(PPV_INSERT_FAILED))
        g.kills, g.kill_hows, g.after_kill = [], [], None
        g.quiet, g.settle, g.rnd = True, 2.0, r
        g.aim, g.aim_line = killed, PPV_INSERT_FAILED[what]
        g.at_start = what == "first order"
        g.insert_failing = kind
        if not g.at_start:
            g.change_during, g.direction, g.change_down, g.keep_during = True, 0, False, False
        return g
    replace_draws(plan, at, insert_failing)
    # Steps of ppv's clock, one lived through and one killed, in most seeds.
    shape_clock_steps(plan, rnd, taken=set(slots))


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
                              "a change", own_plan=dict(start_on=("tralun", 0.5, 25.0)), first_order="OSD_DATA",
                              shape_plan=ppv_shape)
