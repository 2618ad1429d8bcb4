"""The fault bench's judges: pure functions from a run's ledger and the
peers' records to a verdict, so that each can be tried on a made-up or
tampered record (bench/fault_judges_test.py) without running a program.

A verdict is a dict:
  queued, done, lost, repeated  the work and what became of it
  accepted                      repeats (or losses) the README's list accepts
  false_alerts                  alerts or records that say what is not so
  missed_bound                  work done, but later than the bound after the
                                fault that held it back ended
  impossible                    work a fault made impossible for good (a table
                                removed for good): reported apart, never done
  notes                         one short text per finding
A run fails on lost + repeated + false_alerts + missed_bound.
"""


def verdict(**kw):
    v = dict(queued=0, done=0, lost=0, repeated=0, accepted=0, false_alerts=0, missed_bound=0, impossible=0,
             notes=[])
    v.update(kw)
    return v


def failures(v):
    return v["lost"] + v["repeated"] + v["false_alerts"] + v["missed_bound"]


def overlaps(windows, start, end):
    """The fault windows (start, end) that meet [start, end]; end None means for good."""
    out = []
    for ws, we in windows:
        if ws <= end and (we is None or we >= start):
            out.append((ws, we))
    return out


def deadline(start, bound, windows):
    """When work that could start at `start` must be done: `bound` after the
    later of its start and the end of every excusing fault window that began
    before that deadline (a chain of windows extends it); None when a window
    that never ends (a fault for good) comes first."""
    due = start + bound
    changed = True
    while changed:
        changed = False
        for ws, we in windows:
            if ws <= due and (we is None or we + bound > due) and (we is None or we >= start):
                if we is None:
                    return None
                due = we + bound
                changed = True
    return due


# --- sigwatch: at most eleven changes per output-power order -----------------

MAX_CHANGES = 11


def judge_sigwatch(orders, bound):
    """orders: [{queued, ended (time or None), changes: [time...], excused: [(start, end)],
    accept_extra}]. Each order must end with no more than eleven changes
    (more are accepted, as the README lists, only for an order killed while
    its count could not be read or written for a cause other than a lock:
    accept_extra), within `bound` of
    its start or of the end of the faults (on the databases it needs) that
    held it back; an order a fault made impossible for good is apart."""
    v = verdict(queued=len(orders))
    for n, o in enumerate(orders, 1):
        extra = len(o["changes"]) - MAX_CHANGES
        if extra > 0 and o.get("accept_extra"):
            v["accepted"] += extra
        elif extra > 0:
            v["repeated"] += extra
            v["notes"].append("order %d: %d changes (limit %d)" % (n, len(o["changes"]), MAX_CHANGES))
        due = deadline(o["queued"], bound, o.get("excused", []))
        if o["ended"] is None:
            if due is None:
                v["impossible"] += 1
                v["notes"].append("order %d: not ended, a fault for good" % n)
            else:
                v["lost"] += 1
                v["notes"].append("order %d: never ended" % n)
            continue
        v["done"] += 1
        if due is not None and o["ended"] > due:
            v["missed_bound"] += 1
            v["notes"].append("order %d: ended %.0f s after its bound" % (n, o["ended"] - due))
    return v


# --- vigil: one ERROR and, after it, one RECOVER SMS per outage --------------

OUTAGE_MARK = "0 bench: outage "


def flapping_silenced(lines):
    """The outages (indexes from 0) whose alarm vigil raised only while its
    service was flapping, from vigil's log with info lines (the bench writes
    OUTAGE_MARK + n at each pull). A HARD error raised while flapping orders
    no ERROR, and then no RECOVER; each start of vigil begins not flapping."""
    flapping = False
    outage = None
    raised = {}  # outage -> [flapping at each HARD_ERROR notification]
    for line in lines:
        if line.startswith(OUTAGE_MARK):
            outage = int(line[len(OUTAGE_MARK):].split()[0]) - 1
        elif "Vigil STARTS" in line:
            flapping = False
        elif "service started flapping" in line:
            flapping = True
        elif "service stopped flapping" in line:
            flapping = False
        elif "procesaNotificacionEvento: HARD_ERROR:" in line and outage is not None:
            raised.setdefault(outage, []).append(flapping)
    return set(n for n, states in raised.items() if all(states))


def judge_vigil(outages, orders, row_checks, accepted_repeats=(), accepted_losses=(), silenced=()):
    """outages: [{pull, back, next (the next pull or the run's end), alarm
    (the alarm was seen on: an outage long enough), impossible}];
    orders: [(id, time, text)] of the watched service, in id order;
    row_checks: [(time, open)]: the newest row of the kind, read while the
    alarm was on and past the bound after the last fault on `alarma`;
    accepted_repeats: indexes of outages whose repeated ERROR the README
    accepts (sent without its row across a restart); accepted_losses:
    indexes of outages whose RECOVER a kill lost while it was held in
    memory (the module back, the orders unreadable); silenced: indexes of
    outages whose alarm was raised only while flapping (flapping_silenced):
    their missing ERROR and RECOVER are accepted.
    Each outage that raised its alarm must give exactly one ERROR after its
    pull and one RECOVER after its return, the ERROR first, before the next
    pull; no order comes outside an outage; no row of an alarm that is on
    reads recovered."""
    v = verdict(queued=2 * sum(1 for o in outages if o["alarm"]))
    used = set()
    for n, o in enumerate(outages, 1):
        # The orders' times are whole seconds: a window takes a second's slack
        # each side, and an order goes to the first outage whose window holds it.
        mine = [(i, t, x) for i, t, x in orders if o["pull"] - 1 <= t < o["next"] + 1 and i not in used]
        errors = [(i, t) for i, t, x in mine if x.startswith("ERROR")]
        recovers = [(i, t) for i, t, x in mine if x.startswith("RECOVER")]
        used.update(i for i, _, _ in mine)
        if not o["alarm"]:
            if mine:
                v["false_alerts"] += len(mine)
                v["notes"].append("outage %d: %d orders without an alarm" % (n, len(mine)))
            continue
        if o.get("impossible"):
            v["impossible"] += 2 - min(len(errors), 1) - min(len(recovers), 1)
        for kind, got in (("ERROR", errors), ("RECOVER", recovers)):
            if not got:
                if o.get("impossible"):
                    continue
                if (n - 1) in silenced and not errors:
                    v["accepted"] += 1
                    v["notes"].append("outage %d: no %s, raised while flapping (accepted)" % (n, kind))
                    continue
                if kind == "RECOVER" and (n - 1) in accepted_losses:
                    v["accepted"] += 1
                    v["notes"].append("outage %d: RECOVER lost by a kill while held (accepted)" % n)
                    continue
                v["lost"] += 1
                v["notes"].append("outage %d: %s lost" % (n, kind))
            else:
                v["done"] += 1
                if len(got) > 1:
                    if kind == "ERROR" and (n - 1) in accepted_repeats:
                        v["accepted"] += len(got) - 1
                    else:
                        v["repeated"] += len(got) - 1
                        v["notes"].append("outage %d: %s %d times" % (n, kind, len(got)))
        if errors and recovers:
            if recovers[0][0] < errors[0][0]:
                v["false_alerts"] += 1
                v["notes"].append("outage %d: RECOVER before its ERROR" % n)
            if errors[-1][0] > recovers[-1][0]:
                v["false_alerts"] += 1
                v["notes"].append("outage %d: last order ERROR after the module came back" % n)
        for _, t in recovers:
            if t < o["back"] - 1:
                v["false_alerts"] += 1
                v["notes"].append("outage %d: RECOVER while the module was out" % n)
    stray = [i for i, _, _ in orders if i not in used]
    if stray:
        v["false_alerts"] += len(stray)
        v["notes"].append("%d orders outside any outage" % len(stray))
    bad = [t for t, open_ in row_checks if not open_]
    if bad:
        v["false_alerts"] += len(bad)
        v["notes"].append("%d readings of an alarm on whose row reads recovered" % len(bad))
    return v


# --- tralun: each change written once to its module; a pulled module leaves modulo

def judge_tralun_changes(changes, writes, pending_at_kill, accepted_code=2):
    """changes: [(row, address, value, queued ms)] in queueing order; writes:
    [(ms, address, code, value hex)] from the rack's record; pending_at_kill:
    [(ms, set of rows still queued)]. Each change must reach its module once:
    its writes are those of its value to its module from its queueing to the
    next change of the same value to that module. A repeat is accepted when
    a kill came between the two writes with the row still queued (taken, not
    confirmed: the README's resend); a write nobody queued is a repeat."""
    v = verdict(queued=len(changes))
    used = set()
    for n, (row, address, value, queued) in enumerate(changes):
        until = min([c[3] for c in changes[n + 1:] if c[1] == address and c[2] == value] or [float("inf")])
        mine = [w for w in writes if w[1] == address and w[2] == accepted_code and w[3] == "%02x" % value and
                queued <= w[0] < until]
        used.update(mine)
        times = sorted(w[0] for w in mine)
        if not times:
            v["lost"] += 1
            v["notes"].append("change %d (row %d, module %d to %d) lost" % (n + 1, row, address, value))
            continue
        v["done"] += 1
        for prev, t in zip(times, times[1:]):
            if any(prev <= k <= t and row in rows for k, rows in pending_at_kill):
                v["accepted"] += 1
            else:
                v["repeated"] += 1
                v["notes"].append("change %d (row %d, module %d to %d) written again" % (n + 1, row, address, value))
    others = [w for w in writes if w not in used]
    if others:
        v["repeated"] += len(others)
        v["notes"].append("%d writes nobody queued" % len(others))
    return v


def excuses_pull(kind, db):
    """Whether a fault may hold back tralun's removal of a pulled module: any
    fault on the module database; on the configuration database a hold alone
    (a held database is waited for, each statement on it with its attempts,
    and a started or cycling daemon reads it before it walks the modules),
    never a bad file there (removal goes on while that path is bad)."""
    return db == "tralun" or (db == "config" and kind == "hold")


def judge_tralun_pulls(pulls, bound):
    """pulls: [{address, pull, gone (time its row left modulo, None when it
    never did while out), excused: [(start, end)] faults on the module
    database}]. A module taken off the rack leaves modulo within `bound` of
    its pull or of the end of the faults on the module database that held
    that back; faults on the configuration database excuse nothing."""
    v = verdict(queued=len(pulls))
    for n, p in enumerate(pulls, 1):
        due = deadline(p["pull"], bound, p.get("excused", []))
        if p["gone"] is None:
            if due is None:
                v["impossible"] += 1
                continue
            v["lost"] += 1
            v["notes"].append("pull %d: module %d left in modulo" % (n, p["address"]))
            continue
        v["done"] += 1
        if due is not None and p["gone"] > due:
            v["missed_bound"] += 1
            v["notes"].append("pull %d: module %d left in modulo %.1f s after its pull, %.1f s past its bound"
                              % (n, p["address"], p["gone"] - p["pull"], p["gone"] - due))
    return v


# --- items queued one by one, each to be done once --------------------------

def judge_items(items, bound, accepted=lambda item, extra: False):
    """items: [{name, queued, done: [times], excused: [(start, end)]}]: each
    must be done once, within `bound` of its queueing or of the end of the
    faults that held it back. accepted(item, n) says whether the n-th extra
    doing is one the README accepts."""
    v = verdict(queued=len(items))
    for it in items:
        due = deadline(it["queued"], bound, it.get("excused", []))
        if not it["done"]:
            if due is None:
                v["impossible"] += 1
                v["notes"].append("%s: not done, a fault for good" % it["name"])
            else:
                v["lost"] += 1
                v["notes"].append("%s lost" % it["name"])
            continue
        v["done"] += 1
        first = min(it["done"])
        if due is not None and first > due:
            v["missed_bound"] += 1
            v["notes"].append("%s done %.1f s after its bound" % (it["name"], first - due))
        for n in range(1, len(it["done"])):
            if accepted(it, n):
                v["accepted"] += 1
            else:
                v["repeated"] += 1
                v["notes"].append("%s done %d times" % (it["name"], len(it["done"])))
    return v


def outcome_due(sent, windows, settle, pass_s):
    """When the outcome of an item the peer took at `sent` is written at the
    latest, for a program that writes it right after the peer's answer
    (within `settle`) and, when a fault holds that write, keeps it and writes
    it in its first pass after the fault ends (within `pass_s` of the end).
    windows: the (start, end) of the faults that can hold the write; a fault
    that began before the write was due holds it, in a chain as in deadline.
    Returns (due, end of the last holding fault or None); due None when a
    fault for good holds it."""
    due, held_until = sent + settle, None
    changed = True
    while changed:
        changed = False
        for ws, we in windows:
            if ws <= due and (we is None or we >= sent):
                if we is None:
                    return None, None
                if we + pass_s > due:
                    due, held_until = we + pass_s, we
                    changed = True
    return due, held_until


def killed_before_write(item, n, kills, windows, texts, settle, pass_s, text_s):
    """Whether the n-th doing of `item` is the README's resend: a kill came
    after the peer took the (n-1)-th and before its outcome could be
    written (outcome_due). `texts`: (time the peer took it, time it was
    queued) of every text; each one the peer took after the holding fault
    ended and before the kill adds `text_s`, when it was queued before that
    end (the pass in progress sends those first, and the next pass those
    queued before the item; one queued later comes after the item's row). A
    kill later than that found the outcome written, so a resend after it is
    a repeat. A kill stands for one resend of the item: the doings before
    the n-th take the kills that explain them first."""
    used = set()
    for m in range(1, n + 1):
        k = _kill_before_write(item, m, kills, used, windows, texts, settle, pass_s, text_s)
        if m == n:
            return k is not None
        if k is not None:
            used.add(k)
    return False


def _kill_before_write(item, m, kills, used, windows, texts, settle, pass_s, text_s):
    """The earliest kill not in `used` that explains the m-th doing of
    `item` as a resend (see killed_before_write), or None."""
    sent, again = item["done"][m - 1], item["done"][m]
    due, held_until = outcome_due(sent, windows, settle, pass_s)
    for k in sorted(kills):
        if k in used or not sent - 0.5 <= k <= again:
            continue
        if due is None:
            return k
        busy = text_s * sum(1 for t, q in texts
                            if held_until is not None and held_until < t <= k and q <= held_until + 0.5)
        if k <= due + busy:
            return k
    return None


def merge(*vs):
    out = verdict()
    for v in vs:
        for k in out:
            out[k] = out[k] + v[k]
    return out
