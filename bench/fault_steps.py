"""The fault bench's judges of the faults a program cannot make itself: its
wall clock stepped, I/O errors, stops. Pure functions of the run's records
(the probe's lines, the ledger's faults, the peers' records), tried on
made-up records by bench/fault_steps_test.py.
"""
import math
import re

import fault_judges as J

# --- the clock's probe ---------------------------------------------------------


def probe_lines(text):
    """[(pid, offset)] of the probe's lines (a line cut by a kill is skipped)."""
    out = []
    for line in text.splitlines():
        f = line.split()
        if len(f) == 2 and f[0].isdigit() and f[1].lstrip("+-").isdigit():
            out.append((int(f[0]), int(f[1])))
    return out


def step_seen(probe, mark, pids):
    """Whether the program saw a step of its clock: mark = (the probe file's
    size when the clock file was written, the file's offset, the index in
    `pids` of the run at the step); seen when a line written after that
    position shows the offset from that run or a later one."""
    at, offset, first = mark
    try:
        with open(probe) as f:
            f.seek(at)
            text = f.read()
    except OSError:
        return False
    runs = set(pids[max(first, 0):])
    return any(pid in runs and o == offset for pid, o in probe_lines(text))


def step_no_change(probe, mark, pids):
    """Whether the run at a step already read its clock at the step's offset
    last (the probe writes a line only when a run's offset changes): the
    put-back of a step that run never read is no change to it, and no line
    will show it. Only the run at the step counts (a later run writes its
    first read)."""
    at, offset, first = mark
    if first < 0 or first >= len(pids):
        return False
    try:
        with open(probe) as f:
            text = f.read(at)
    except OSError:
        return False
    own = [o for pid, o in probe_lines(text) if pid == pids[first]]
    return bool(own) and own[-1] == offset


# A run reads its clock every few seconds, but the scheduler only when its
# minute turns (its wait sleeps to the next minute) and as its cycle begins:
# a step not read after this much of one run's time was never met. osd's
# passes read no clock at all (only its start and its log lines do): a step
# it does not read holds nothing of its work back and is no bench error.
# vigil reads it as each cycle begins, and a cycle under a fault on its
# tables lasts up to 55 s (its pause and two reads of six attempts).
STEP_READ_WITHIN = {"scheduler": 75.0, "osd": None, "vigil": 60.0}


def step_read_within(program):
    """The seconds of one run's time (a stop's not counted) within which a
    run of `program` must read a step of its clock; None when it need not."""
    return STEP_READ_WITHIN.get(program, 30.0)


def step_unread_is_error(program, seconds):
    """Whether a step that a run of `program` has not read after `seconds`
    of its time is a bench error (the step never met)."""
    within = step_read_within(program)
    return within is not None and seconds > within


# --- the scheduler's minutes on a stepped clock --------------------------------


def clock_passes(minute_start, steps, t0, t1):
    """How many times a clock that reads real time plus the offset of
    `steps` ([(real time, offset)], in order, the offset 0 before the first)
    runs through the second `minute_start` between the real times t0 and
    t1. A step forward over it skips it; a step back over it lets it come
    again."""
    cuts = [(t0, 0)] + [(t, o) for t, o in steps if t0 < t < t1]
    # The offset at t0: the last step at or before it.
    for t, o in steps:
        if t <= t0:
            cuts[0] = (t0, o)
    n = 0
    for (a, o), nxt in zip(cuts, cuts[1:] + [(t1, None)]):
        b = nxt[0]
        if a + o <= minute_start < b + o:
            n += 1
    return n


def scheduler_minute(at, steps, t0, t1):
    """What the Parts give for a one-shot schedule due at the minute `at`
    (epoch seconds on the scheduler's clock) across the clock's steps
    between t0 and t1: "skipped" when its minute was only jumped over (it
    is not run: an accepted loss), "due" when the clock ran through it."""
    return "due" if clock_passes(at, steps, t0, t1) else "skipped"


# --- drawings that reach the programs' mends -----------------------------------


def kill_free(f):
    """`f` (a drawn fault) made free of kills: none in it nor after it, no
    restart into it, the background's held back while it runs (and 2 s
    after, the injector's rule for a quiet fault). Returns `f`."""
    f.kills, f.kill_hows, f.after_kill = [], [], None
    f.aim = f.at_start = False
    f.quiet = True
    return f


def clock_kill_free_half(f):
    """A step of the clock with no kill at all in half of its draws (drawn
    from its own generator), so that a run lives through a step and its
    put-back as often as one is restarted across them. Returns `f`."""
    if f.kind == "clock" and f.rnd.random() < 0.5:
        kill_free(f)
    return f


# The scheduler's statements: three attempts a round, 1, 2 and 3 s after the
# failed ones, two rounds; the first round's last attempt comes this long
# after its first (the second round's: J.LAST_ATTEMPT).
FIRST_ROUND_LAST = 3.0


def minute_window(t, lead, tail, period=60.0):
    """(begin, length) of a fault that spans the turn of a minute (of
    `period` s, counted from the epoch) from `lead` s before it to `tail` s
    after it: the first such turn whose fault begins after `t`."""
    turn = (math.floor((t + lead) / period) + 1) * period
    return turn - lead, lead + tail


def between_rounds(rnd):
    """(lead, tail) of a fault over a minute's turn that keeps the minute's
    statements out past the last attempt of their first round and lets the
    second round's last one through: it begins 0.3 to 1 s before the turn
    and ends 1 s clear of both attempts."""
    return rnd.uniform(0.3, 1.0), rnd.uniform(FIRST_ROUND_LAST + 1.0, J.LAST_ATTEMPT - 1.0)


# --- a setting read within its period ----------------------------------------


def settings_read(changes, uses, period, slack, windows=()):
    """changes: [(time of the setting's change, value)]; uses: [(time, value
    used)] of the program's work that shows the setting (vigil's orders to
    the SMS number). A change is due to be read `period` + `slack` after it,
    or after the end of a fault window (start, end; end None for good) on
    the settings that began before then: a use later than that must show
    that change's value, or a later one's. Returns the [(use time, value
    used, value due)] that do not (a period stretched by a step of the
    clock)."""
    def due(c):
        for s, e in sorted(windows):
            if s <= c + period + slack and (e is None or e >= c):
                if e is None:
                    return None
                c = max(c, e)
        return c + period + slack

    changes = sorted(changes)
    bad = []
    for t, used in uses:
        read = [v for c, v in changes if due(c) is not None and due(c) <= t]
        if not read:
            continue
        allowed = [read[-1]] + [v for c, v in changes if c <= t and (due(c) is None or due(c) > t)]
        if used not in allowed:
            bad.append((t, used, read[-1]))
    return bad


# --- changes of one variable queued together -----------------------------------


def _writes_of(change, writes, since, until, accepted_code):
    return [w[0] for w in writes if w[1] == change[1] and w[2] == accepted_code and
            w[3] == "%02x" % change[2] and since <= w[0] < until]


def _next_of_module(changes, n):
    """The index of the next change queued for the module of change n, None
    when there is none."""
    return next((m for m in range(n + 1, len(changes)) if changes[m][1] == changes[n][1]), None)


def order_broken(changes, writes, accepted_code=2):
    """changes: [(row, address, value, queued ms)] in queueing order; writes:
    [(ms, address, code, value hex)] from the rack's record. Of two changes
    of one module's variable in a row, the newer must be the value the
    module keeps: returns the [(older, newer)] pairs where a write of the
    older change came after the newer's last write (both before the module's
    next change)."""
    out = []
    for n, older in enumerate(changes):
        m = _next_of_module(changes, n)
        if m is None or changes[m][2] == older[2]:
            continue
        newer = changes[m]
        after = _next_of_module(changes, m)
        until = changes[after][3] if after is not None else float("inf")
        mine = _writes_of(older, writes, newer[3], until, accepted_code)
        theirs = _writes_of(newer, writes, newer[3], until, accepted_code)
        if mine and theirs and max(mine) > max(theirs):
            out.append((older, newer))
    return out


def distinct_values(values, waiting, current=None, modulo=26):
    """The values to queue for `values` (in order): each moved to the next
    (mod `modulo`) that neither a change still waiting (`waiting`), nor the
    value the module already holds (`current`: the newest change queued for
    it; tralun writes no value the module holds, so such a change would
    leave no write to judge it by), nor an earlier one of these carries, so
    that each write names its change."""
    out = []
    for v in values:
        for _ in range(modulo):
            if v not in waiting and v != current and v not in out:
                break
            v = (v + 1) % modulo
        out.append(v)
    return out


def _own_writes(changes, n, writes, accepted_code):
    """The writes of change n: its value to its module from its queueing to
    the next change of the same value to that module (the bench never
    queues a value that a change still waiting carries)."""
    c = changes[n]
    until = min([d[3] for d in changes[n + 1:] if d[1] == c[1] and d[2] == c[2]] or [float("inf")])
    return _writes_of(c, writes, c[3], until, accepted_code)


def replaced(changes, writes, linked, accepted_code=2):
    """The changes never written that a newer change of their module's
    variable replaced (accepted): the two were one entry of tralun's
    (`linked(n, m)`, m the module's next change: the bench queued them
    together, or a read of the queue found both rows waiting there at
    once), and that next change was written or was itself replaced in the
    same way, so that a run of them is one change, the newest's. Indexes
    in `changes`."""
    out = set()
    for n in reversed(range(len(changes))):
        m = _next_of_module(changes, n)
        if m is None or not linked(n, m):
            continue
        if not _own_writes(changes, n, writes, accepted_code) and \
                (m in out or _own_writes(changes, m, writes, accepted_code)):
            out.add(n)
    return sorted(out)


def waiting_together(changes, snapshots):
    """linked for `replaced`: whether a read of the queue at or after the
    queueing of change m found the rows of changes n and m both there.
    snapshots: [(time s, set of (row, address, value) or None)]."""
    def linked(n, m):
        a, b = changes[n][:3], changes[m][:3]
        return any(rows is not None and t * 1000 >= changes[m][3] and a in rows and b in rows
                   for t, rows in snapshots)
    return linked


def judge_changes(changes, writes, together, snapshots, pending_at_kill, bound=None, windows=(), restarts=(),
                  takeups=(), accepted_code=2):
    """tralun's queued changes of the bench's variable, judged whole: the
    changes replaced by a newer one of their variable (above: the bench's
    pairs, `together` the indexes of their older, and the rows a read of
    the queue found waiting beside a newer one) are accepted, the others
    each written once within the bound (J.judge_tralun_changes), and of two
    changes in a row the module keeps the newer."""
    seen = waiting_together(changes, snapshots)
    gone = set(replaced(changes, writes, lambda n, m: n in together or seen(n, m), accepted_code))
    v = J.judge_tralun_changes([c for n, c in enumerate(changes) if n not in gone], writes, pending_at_kill,
                               bound, windows, restarts, accepted_code, takeups)
    for n in sorted(gone):
        row, address, value, _ = changes[n]
        v["accepted"] += 1
        v["notes"].append("change row %d (module %d to %d) replaced by a newer one of its variable queued while it "
                          "waited (accepted: README, two queued changes of one module's variable taken in the "
                          "same pass)" % (row, address, value))
    v["queued"] += len(gone)
    for older, newer in order_broken(changes, writes, accepted_code):
        v["lost"] += 1
        v["notes"].append("change row %d (module %d to %d) written after the newer row %d (to %d): the module "
                          "left at the older value" % (older[0], older[1], older[2], newer[0], newer[2]))
    return v


# --- an order each run of a program gives once ---------------------------------


def first_orders_missing(spans, orders, bound, windows, at):
    """spans: [(start, end or None)] of each run of the program; orders: the
    times its module was given the order each run gives once (ppv's OSD file
    to a module: the first OSD_DATA order of a run goes out whatever path
    the module names). A run that lived to `bound` after its start, the
    fault windows (start, end) on the order's path extending it
    (J.deadline), before `at` must have one between its start and then.
    Returns (the runs judged, [(start, due)] of those without one)."""
    judged, missing = 0, []
    for start, end in spans:
        due = J.deadline(start, bound, windows)
        if due is None or due > at or (end is not None and end < due):
            continue
        judged += 1
        if not any(start <= t <= due for t in orders):
            missing.append((start, due))
    return judged, missing


# --- several services failing at once ------------------------------------------


def services_hard(lines, services, mark):
    """The services of `services` whose alarm each outage opened, from vigil's
    log lines with the bench's outage marks (`mark` and the outage's number)
    among them: [set] by outage, in order. A service opens its alarm when
    vigil notifies its HARD_ERROR while its last notification was none or a
    HARD_RECOVER; one that never reached HARD in the outage (the module back
    first) opens none, and one whose row is still open from an earlier
    outage continues it: neither queues an ERROR."""
    hard, open_ = [], set()
    notified = re.compile(r"procesaNotificacionEvento: HARD_(ERROR|RECOVER): idServicio: (\S+)")
    for line in lines:
        if mark in line:
            hard.append(set())
            continue
        m = notified.search(line)
        if not m or m.group(2) not in services:
            continue
        if m.group(1) == "RECOVER":
            open_.discard(m.group(2))
        elif m.group(2) not in open_:
            open_.add(m.group(2))
            if hard:
                hard[-1].add(m.group(2))
    return hard


def services_silent(outages, orders, services, hard):
    """outages: [{pull, next, error_seen}] (error_seen: the outage's watched
    service gave its ERROR); orders: [(time, text)] of the other services;
    hard: [set] by outage of the services whose alarm the outage opened
    (services_hard). Each of those must give its ERROR order ("ERROR.
    <service>...") between the pull and the next pull: returns the
    [(outage index, service)] that gave none."""
    out = []
    for n, o in enumerate(outages):
        if not o.get("error_seen"):
            continue
        for service in services:
            if service not in (hard[n] if n < len(hard) else ()):
                continue
            if not any(o["pull"] - 1 <= t <= o["next"] + 1 and text.startswith("ERROR. " + service)
                       for t, text in orders):
                out.append((n, service))
    return out


# --- a program's cycle --------------------------------------------------------


def long_cycles(marks, windows, bound):
    """marks: [(time, "check" or "start")] from the program's log as the bench
    saw it grow (a line each cycle writes; a start of the program). The time
    from one cycle's line to the next within one run must stay within
    `bound`, unless a window (start, end) that holds the program back (a
    hold of a database it waits for, a stop) meets it: returns the
    [(time of the first line, gap)] of the others."""
    out = []
    last = None
    for t, kind in sorted(marks):
        if kind == "start":
            last = None
            continue
        if last is not None and t - last > bound and not any(
                s <= t and (e is None or e >= last) for s, e in windows):
            out.append((last, t - last))
        last = t
    return out


# --- what the run drew ----------------------------------------------------------

KINDS = ("clock steps", "overlaps", "reader locks", "immediate holds", "I/O errors", "stops", "file faults",
         "start faults", "aimed kills", "SIGTERMs", "delayed restarts")


def drawn(faults, kill_hows):
    """The count of each new kind a run drew, from its faults (objects with
    kind, variant, start, end, at_start, aimed) and the kind of each kill
    (kill, term, late)."""
    begun = [f for f in faults if f.start is not None]
    n = dict.fromkeys(KINDS, 0)
    for f in begun:
        if f.kind == "clock":
            # (one that stays is never put back)
            n["clock steps"] += 2 if f.end is not None and not getattr(f, "stays", False) else 1
        if f.kind == "hold" and f.variant == "reader":
            n["reader locks"] += 1
        if f.kind == "hold" and f.variant == "immediate":
            n["immediate holds"] += 1
        if f.kind == "io":
            n["I/O errors"] += 1
        if f.kind == "stop":
            n["stops"] += 1
        if f.kind in ("file", "own"):  # a database's file, or the program's own
            n["file faults"] += 1
        if getattr(f, "at_start", False):
            n["start faults"] += 1
        if getattr(f, "aimed", False):
            n["aimed kills"] += 1
        if any(g is not f and g.start is not None and g.start <= f.start and
               (g.end is None or g.end > f.start) for g in begun):
            n["overlaps"] += 1
    n["SIGTERMs"] = kill_hows.count("term")
    n["delayed restarts"] = kill_hows.count("late")
    return n


def drawn_text(n):
    return ", ".join("%s %d" % (k, n[k]) for k in KINDS if n.get(k))


TEMPORARY = re.compile(r"(?<=.)\.(?![a-z]{6}$)[A-Za-z0-9]{6}$")


def io_met(text, stops=False):
    """The I/O errors a program met, from the shim's lines "<pid> <op> <path>":
    "<op> <file> xN" each; with `stops`, its stops right after its own
    writes instead (the lines "<pid> stopped <path>")."""
    count = {}
    for line in text.splitlines():
        f = line.split(None, 2)
        if len(f) == 3 and (f[1] == "stopped") == stops:
            # A file's temporary ones (its name and six random characters,
            # not all lowercase letters) count as one.
            name = TEMPORARY.sub(".XXXXXX", f[2].rsplit("/", 1)[-1])
            key = "%s %s" % (f[1], name)
            count[key] = count.get(key, 0) + 1
    return ", ".join("%s x%d" % kv for kv in sorted(count.items())) or "none"
