"""osd's run under the fault bench: ppv's run (bench/fault_run_module_setting.py)
with the module's value read before each change the main daemon's part
applies, and renamings of `variableModulo` while a message is shown."""
import random
import re
import threading
import time

import fault_judges as J
from fault_bench_core import Fault, file_state, follow_log, kr, must_q, now
from fault_run_module_setting import run_module_setting

# osd's pass: once a minute of its clock (2 s at the bench's scale of 30).
PASS = 60.0 / 30


# osd's shown list.
LIST = "/tmp/.osd_mostrados"


def written_text(state, puts, changing):
    """The shown list as osd wrote it, from what stands at its name
    (file_state) while the bench's faults on it stand as `puts` (what each
    one not yet ended put there, None for a folder) and `changing` (one is
    being made or put back): its bytes unless the bench may have put them
    (a prefix of a put text: a write of it under way), nothing before its
    first write; None when it cannot be told (a folder, or nothing there
    while the bench holds the file)."""
    if state == "folder" or state is None and (puts or changing):
        return None
    if state is None:
        return b""
    if any(p is not None and p.startswith(state) for p in puts):
        return None
    return state


def list_faults(b):
    """The state of the bench's faults on the shown list: (fault, made,
    being put back, ended) each; a fault drawn is being made until its
    start is written down."""
    return tuple((id(f), f.start is not None, getattr(f, "undone", False) and f.end is None, f.end is not None)
                 for f in list(b.injector.faults) if f.kind == "own" and f.target == LIST)


def applier_in_force(b, dir_, tipo_wanted, q, entry):
    """kr.applier's main daemon's part, each change applied also written
    down with the value the module held before it: (time, variable, value,
    held). A change whose held value cannot be read is not applied yet.
    And at each look at the queue the shown list as osd last wrote it,
    for each switch-on order first seen: (time of the look before, time
    of this one, both from the ledger's start, that list or None:
    J.switched_on_unnamed)."""
    applied, writes, held = [], [], {}
    ons, seen, look = [], set(), {}
    last = [b""]  # the list as osd last wrote it, as far as the bench saw

    def look_at_list(rows):
        # An order is told against the list only when the faults' state
        # before and after the file is read is the same, none being made
        # or put back, and so since the look before: no file change of the
        # bench's fell between the two looks.
        before = list_faults(b)
        state = file_state(b.path(LIST))
        after = list_faults(b)
        open_ = [f for f in list(b.injector.faults) if f.kind == "own" and f.target == LIST and f.end is None]
        changing = before != after or any((not made or back) and not ended for _, made, back, ended in after)
        text = written_text(state, [getattr(f, "put", None) for f in open_], changing)
        if text is not None:
            last[0] = text
        t = now() - b.ledger.t0
        steady = not changing and look.get("faults") == after
        for rid, tipo, valor in rows:
            if tipo == "RVZ_M_SINT" and valor == "01" and rid not in seen:
                seen.add(rid)
                ons.append((look.get("t", t), t, last[0] if steady and "t" in look else None))
        look.update(t=t, faults=before)

    def apply_queue():
        rows = q("SELECT idVariableModuloModif, idTipoVariableModulo, valor FROM variableModuloModif ORDER BY 1")
        if rows is None:
            return
        look_at_list(rows)
        for rid, tipo, valor in rows:
            if rid not in held:
                r = q("SELECT valor FROM variableModulo WHERE dirTralun = ? AND idTipoVariableModulo = ?",
                      dir_, tipo)
                if r is None:
                    return
                held[rid] = r[0][0] if r else None
            if q("UPDATE variableModulo SET valor = ? WHERE dirTralun = ? AND idTipoVariableModulo = ?",
                 valor, dir_, tipo) is None:
                return
            if q("DELETE FROM variableModuloModif WHERE idVariableModuloModif = ?", rid) is None:
                return
            seen.discard(rid)  # its number comes again once the queue is empty
            writes.append((now() - b.ledger.t0, tipo, valor, held.pop(rid)))
            if tipo == tipo_wanted:
                applied.append(entry(valor))
    return apply_queue, applied, writes, ons


def shape(plan, inj, rnd):
    """Four of a run's first faults (drawn, clear of the shown list's forced
    ones, all within its first six draws): two rename `variableModulo` away
    for 3 to 8 of osd's passes, kill-free, with the message switched on and
    in force at the module before (the decision to queue "01" and the
    page's OSD_DATA reads it), one of them kept on through it and the other
    switched off during it (the end order's decision reads it); two fail
    the end order's write (end_refused) two different ways, one of them
    with a kill after the failed statement and the other with none. And
    one of the next two draws fails the settings' reads."""
    crnd = random.Random(rnd.getrandbits(64))
    free = [i for i in range(8) if i not in plan.forced]
    slots = crnd.sample(free[:4], 4)
    at = {slots[0]: True, slots[1]: False}  # index -> the message kept on through it
    # index -> (killed after the failure, how the write fails): two of the
    # three ways, the first one drawn with the kill.
    hows = crnd.sample(sorted(END_ORDER_FAILED), 2)
    ending = {slots[2]: (True, hows[0]), slots[3]: (False, hows[1])}
    # And one of the next two: the settings' reads failing (the
    # configuration database held exclusively or `configuracion` away),
    # its kills as drawn: the pass skipped.
    unread = crnd.choice(free[4:6])
    plain_draw = plan.draw

    def draw(**kw):
        index = plan.draws
        if index == unread and kw.get("only") is None:
            kw = dict(kw, only=crnd.choice((("hold", "config", ""), ("rename", "config", "configuracion"))))
            f = plain_draw(**kw)
            if f.kind == "hold":
                f.variant = ""  # exclusive: the reads fail too
            return f
        f = plain_draw(**kw)
        if index in ending:
            return end_refused(f.rnd, inj, *ending[index])
        if index not in at:
            return f
        r = f.rnd
        g = Fault("rename", "tralun", "variableModulo", r.uniform(3 * PASS + 0.5, 8 * PASS))
        g.kills, g.kill_hows, g.after_kill = [], [], None
        g.aim = g.at_start = False
        g.quiet, g.settle, g.rnd = True, 2.0, r
        # Brought to a message shown (the next switch an "off"), held there
        # through one of the two, switched off during the other.
        g.change_during, g.direction, g.change_down = True, 1, False
        g.keep_during = at[index]
        g.variant = "shown" if g.keep_during else "switched off"
        return g
    plan.draw = draw


# The end order's write failed: its insert refused or held past its
# attempts (osd's line), or the queue's read before it failed past its
# attempts (the table away: the last attempt's line, the pass then giving
# the order up after that attempt's pause, 3 s of its clock).
END_ORDER_FAILED = {"refuse": re.compile(r"Error inserting module Modification \d+ : RVZ_M_SINT->02FFFFFF"),
                    "hold": re.compile(r"Error inserting module Modification \d+ : RVZ_M_SINT->02FFFFFF"),
                    "rename": re.compile(r"variableModuloModif \. Attempt: 2")}
# A statement's failed attempt on the queue: a hold or refusal ended right
# after it lets the next attempt through.
END_ORDER_ATTEMPT = re.compile(r"inserting register in table variableModuloModif \. Attempt: [01]")


def end_refused(r, inj, killed, how):
    """A message shown and in force, then switched off while the end order's
    write into `variableModuloModif` fails (a trigger refusing the insert, a
    hold of the module database that lets reads pass, or the table renamed
    away) for 3 to 6 of osd's passes. `killed`: osd killed 0.2 to 1.2 s
    (6 to 36 s of its clock, the pass's end and before the next) after its
    first line of the failure, the shown list it wrote at that pass's end
    all the next run knows, the fault going on into the restart; else no
    kill, and a third of the refusals and holds end right after a failed
    attempt of the insert (the next attempt queues the order). Judged as
    every switch: the end order reaches the module within osd's own wait
    after the fault."""
    length = r.uniform(3 * PASS + 0.5, 6 * PASS)
    if how == "refuse":
        g = Fault("refuse", "tralun", "variableModuloModif", length, variant="insert")
    elif how == "hold":
        g = Fault("hold", "tralun", "", length, variant="immediate")
    else:
        g = Fault("rename", "tralun", "variableModuloModif", length)
    g.kills, g.kill_hows, g.after_kill = [], [], None
    g.at_start = g.aim = False
    g.quiet, g.settle, g.rnd = True, 2.0, r
    g.change_during, g.direction, g.change_down, g.keep_during = True, 1, False, False
    g.end_order, g.killed_after = True, killed
    delay = r.uniform(0.2, 1.2)
    mid = how != "rename" and r.random() < 1 / 3.0
    if not killed and mid:
        g.end_at, g.end_now = END_ORDER_ATTEMPT, threading.Event()
        inj.ledger.add("  the end order's fault drawn to end right after a failed attempt of its insert")

    def during():
        inj.ledger.add("  the end order's write fails from here (%s)" % (
            "%s, a kill %.2f s after its first failure line" % (how, delay) if killed else how + ", no kill"))
        if not killed:
            return

        def watch():
            files = [inj.b.path("osd.syslog"), inj.b.path("osd.out")]
            line = next((x for x in follow_log(files, lambda: g.end is not None or inj.closing, length + 5.0, 0.02)
                         if END_ORDER_FAILED[how].search(x)), None)
            if line is None:
                inj.ledger.add("  the end order's write did not fail within %s" % g.describe())
                return
            time.sleep(delay)
            if g.end is None:
                inj.kill("aimed, during %s, %.2f s after the end order's failure: %s" % (
                    g.describe(), delay, line.strip()[:80]))
        threading.Thread(target=watch, daemon=True).start()
    g.during = during
    return g


def judge_in_force(v, made, switches):
    """A change of the module's value to what it already held is a repeat
    (its writers queue nothing in force): one taken as not in force on a
    failed read shows here. And each switch-on order against the shown
    list osd had written (switches: (time, address, on) of each switch)."""
    vw = J.writes_in_force(made[2])
    vw["notes"].append("module writes: %d judged against the value held" % len(made[2]))
    offs = [t for t, _, on in switches if not on]
    address = switches[0][1] if switches else 0
    return J.merge(v, dict(vw, queued=0, done=0), J.switched_on_unnamed(made[3], offs, address))


def run_osd(build, rnd):
    switches = []

    def queue_item(b, dir_, n):
        on = n % 2 == 0
        switches.append((now() - b.ledger.t0, dir_, on))
        must_q(b.config, "UPDATE configuracion SET valor = ? WHERE nombre = 'msj_osd'", "%d/%d" % (dir_, on))
        return "message %s" % ("on" if on else "off"), "01" if on else "02FFFFFF"

    # Its shown list: the modules it saw showing a message, read at its
    # start for the end orders of a message switched off while it was down.
    # Writes of it that fail: twice a run, a switch during the fault and,
    # after its end and a pass (60 s of its clock) to write the list again,
    # a kill with the next switch made while it is down (the README: a
    # message switched off while it was down still gets its end order). The
    # one with a switch on has no kill before its end (a run lives through
    # the writes failing while the order waits), the other one a kill in
    # it (a run started while the list is a folder).
    return run_module_setting(build, rnd, "osd", "osd/osd", kr.start_osd, "RVZ_M_SINT", queue_item, (4.0, 8.0),
                              "a switch", own=(LIST,),
                              own_plan=dict(own_write_fails=2, own_pass=PASS, own_change_down=1.0,
                                            own_quiet_on=1.0),
                              applier=applier_in_force, shape_plan=shape,
                              judge_more=lambda v, made: judge_in_force(v, made, switches))
