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
  crashed                       runs of the program that died by a signal
                                other than the bench's SIGKILL, or exited
                                where no fault present gives an exit
  notes                         one short text per finding
  bench_errors                  (when any) what the bench could not judge
A run fails on lost + repeated + false_alerts + missed_bound + crashed and
on each bench error.
"""
import re
import signal


def verdict(**kw):
    v = dict(queued=0, done=0, lost=0, repeated=0, accepted=0, false_alerts=0, missed_bound=0, impossible=0,
             crashed=0, notes=[])
    v.update(kw)
    return v


def failures(v):
    return v["lost"] + v["repeated"] + v["false_alerts"] + v["missed_bound"] + v.get("crashed", 0) + \
        len(v.get("bench_errors", []))


# --- which faults may hold an item back ---------------------------------------

def touches(kind, db, target, path):
    """Whether a fault touches what an item's path reads or writes. path:
    the (database, table) pairs the item's path uses. A fault on a table
    touches the path that uses that table; one on a whole database (a hold,
    its file replaced) every path that uses a table of it; one with no
    database (on the program itself) every path."""
    if db is None:
        return True
    if not target or kind in ("hold", "file"):
        return any(d == db for d, _ in path)
    return (db, target) in path


def on_path(path):
    """A predicate on Fault objects for Injector.windows: the faults that
    touch `path` (touches)."""
    return lambda f: touches(f.kind, f.db, f.target or "", path)


# --- the runs of the program: a crash is a failure ------------------------------

def judge_runs(runs, exit_given=lambda run: False):
    """runs: [{pid, start, rc (None while it runs), killed (the bench sent
    it SIGKILL), termed (the bench sent it SIGTERM)}], in start order. A run
    that died by a signal other than the bench's own SIGKILL or SIGTERM
    crashed; so did one that exited by itself unless the bench had sent it
    SIGTERM or exit_given(run) (the programs exit only where a database
    cannot be opened: started_within). Each crash is named in the notes."""
    v = verdict()
    for n, r in enumerate(runs, 1):
        rc = r.get("rc")
        if rc is None:
            continue
        if rc < 0 and r.get("killed") and -rc == signal.SIGKILL:
            continue
        if r.get("termed") and (rc >= 0 or -rc == signal.SIGTERM):
            v["notes"].append("run %d (pid %d) ended on the bench's SIGTERM (rc %d)" % (n, r["pid"], rc))
            continue
        if rc < 0:
            try:
                name = signal.Signals(-rc).name
            except ValueError:
                name = "signal %d" % -rc
            v["crashed"] += 1
            v["notes"].append("crash: run %d (pid %d) died by %s" % (n, r["pid"], name))
        elif exit_given(r):
            why = exit_given(r)
            v["notes"].append("run %d (pid %d) exited (rc %d) %s" % (
                n, r["pid"], rc, why if isinstance(why, str) else
                "after an open of a database that failed under a fault"))
        else:
            v["crashed"] += 1
            v["notes"].append("crash: run %d (pid %d) exited by itself (rc %d)" % (n, r["pid"], rc))
    return v


OPEN_SECONDS = 10.0  # from a run's start to the exit of an open that failed there, the bench's polling in it


def started_within(windows, slack=0.5, open_s=OPEN_SECONDS, reopen=None):
    """exit_given for judge_runs: a run that exited after an open of a
    database that failed while one of the fault windows (start, end) was
    in force: its open at its start (the run started within the window, the
    fault made just before its start is taken: `slack`, and ended within
    `open_s` of that start), or, with `reopen` (the scheduler, which opens
    both databases again at each minute and exits with status 0 when they
    do not open), an open right before its end (status 0, the window in
    force within a second of it). A run's `end` is when the bench saw it gone (None: not
    seen, no exit given)."""
    def given(r):
        end = r.get("end")
        if end is None:
            return False
        if reopen and r.get("rc") == 0 and any(ws - slack <= end and (we is None or end - 1.0 <= we)
                                               for ws, we in windows):
            return True
        return end - r["start"] <= open_s and \
            any(ws - slack <= r["start"] and (we is None or r["start"] <= we) for ws, we in windows)
    return given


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


def moved_by_fault(due, start, ws, we, how, settle, wait=0.0, owed=None):
    """The deadline `due` of work that could start at `start`, moved by one
    fault (ws, we) on its path as held_deadline's kinds say ("stall",
    "after", "wait")."""
    if how == "stall":
        return max(due + max(0.0, min(we, due) - max(ws, start)), we + settle)
    if how == "wait":
        since = max(ws, start, owed if owed is not None else due)
        return max(due, min(we, since + wait) + settle)
    return max(due, we + settle)


def moved_by_restarts(due, start, restarts, startup, spent):
    """(due, moved): the deadline with each restart not yet in `spent` that
    came at or before it adding the program's downtime and start-up (only
    what is left of them when the work comes meanwhile); `spent` takes the
    ones counted."""
    moved = False
    for n, r in enumerate(restarts):
        k, back = r if isinstance(r, tuple) else (r, r)
        if n not in spent and start < back + startup and k <= due:
            spent.add(n)
            due += back + startup - max(k, start)
            moved = True
    return due, moved


def held_deadline(start, bound, faults, settle, wait=0.0, owed=None):
    """When work that could start at `start` must be done under a program's
    own rule for faults: `bound` after `start`, and each fault on its path
    that began before that deadline (a chain of them extends it) adds what
    the program does during it, never the whole bound again after its end.
    faults: [(start, end)] or [(start, end, how)], end None for good (the
    work impossible when such a fault comes first); how:
      "stall"  the work stands still while the fault lasts (a hold waited
               for, a stop, a restart's downtime, a check that cannot read
               its table): the deadline moves by the fault's time within
               it, and is at least `settle` after its end;
      "after"  the work waits for the fault's end (a refused write tried
               again each cycle, an order held in memory): `settle` after
               its end, the deadline so far at least;
      "wait"   the program waits for the fault `wait` s at most from when
               the work was owed (`owed`: its time, as the program's log
               told it; else the deadline so far, the latest it could be)
               or the fault began, then does it without: `settle` after the
               earlier of the fault's end and that wait's end.
    `settle`: what the program's failed statements cost once the fault is
    over or the wait has passed, the attempts' pauses of a cycle (or pass)
    and the cycle that does the work."""
    due = start + bound
    spent = set()
    changed = True
    while changed:
        changed = False
        for n, f in enumerate(faults):
            ws, we = f[0], f[1]
            how = f[2] if len(f) > 2 else "stall"
            if n in spent or ws > due or (we is not None and we < start):
                continue
            if we is None:
                return None
            spent.add(n)
            new = moved_by_fault(due, start, ws, we, how, settle, wait, owed)
            if new != due:
                due = new
                changed = True
    return due


def restart_deadline(start, bound, windows, restarts, startup):
    """deadline, with the restarts of the program: each restart at or before
    the deadline so far adds what the program loses at it, its downtime and
    its start-up (`startup` s; of them, only what is left when the work
    comes meanwhile). restarts: [(kill, restart)], or a kill's time alone
    for a restart at once. A restart re-arms no bound: a kill every few
    seconds stretches the bound by those start-ups, not by the bound each
    time."""
    due = start + bound
    spent = set()
    changed = True
    while changed:
        changed = False
        for ws, we in windows:
            if ws <= due and (we is None or we >= start) and (we is None or we + bound > due):
                if we is None:
                    return None
                due = we + bound
                changed = True
        due, moved = moved_by_restarts(due, start, restarts, startup, spent)
        changed = changed or moved
    return due


def own_wait_deadline(start, bound, faults, restarts=(), startup=0.0):
    """held_deadline where each fault carries the program's own wait for its
    kind, with the restarts of the program as restart_deadline counts them.
    faults: [(start, end, how, settle)], end None for good (the work
    impossible when such a fault comes first); how "stall" or "after" as in
    held_deadline, `settle` this fault's (what the program does once it is
    over: a lock's next cycle, a failure's next try a minute on). restarts:
    [(kill, restart)] or a kill's time: each at or before the deadline so
    far adds its downtime and `startup` (only what is left of them when the
    work comes meanwhile), on top of what the faults before it added: a
    run killed right after a fault's end starts again and does the work in
    its start-up. Neither a fault nor a restart re-arms the bound."""
    due = start + bound
    spent, down = set(), set()
    changed = True
    while changed:
        changed = False
        for n, (ws, we, how, settle) in enumerate(faults):
            if n in spent or ws > due or (we is not None and we < start):
                continue
            if we is None:
                return None
            spent.add(n)
            new = moved_by_fault(due, start, ws, we, how, settle)
            if new != due:
                due = new
                changed = True
        due, moved = moved_by_restarts(due, start, restarts, startup, down)
        changed = changed or moved
    return due


# --- sigwatch: eleven changes per output-power order ---------------------------

CHANGES = 11


def counted(order, kill):
    """The change count a kill found for `order`: the count row's when it
    names that order (its row id and its target: the table gives a row id
    again once the order before has left it), 0 when it names another order
    or none, None when it could not be read."""
    if kill["count"] is None:
        return None
    return kill["count"] if kill.get("named") == (order.get("row"), order.get("target")) else 0


def sigwatch_allowance(order):
    """What the README lets an order's count of changes differ from eleven
    by: (fewer, more). order: {row, target, kills, without, zeroed};
    order["kills"]: [{t, changes (the order's changes queued by the kill),
    count (the count row's change count at the kill, None when it could not
    be read), named ((row id, target) of the order the count row names)}];
    order["without"]: the times of its "steps go on without it" lines,
    order["zeroed"]: of its "taken as 0" lines (a line read at a kill is
    the killed run's: its time no later than the kill's).
    A kill between a count's write and its change costs that change (one,
    when the row counts one more than were queued). A kill after a
    "without" or "taken as 0" line of the order may give back the changes
    queued without their count before it (those past the row's count). The
    run after a kill that takes the count as 0 ("taken as 0" after that
    kill and before the next) counts the order again from 0: it may make as
    many changes more as the order had made by that kill; a "taken as 0"
    with no kill of the order before it (the order queued after the
    restart, or no restart) gives nothing."""
    fewer = more = 0
    lines = list(order.get("without", [])) + list(order.get("zeroed", []))
    kills = sorted(order.get("kills", []), key=lambda k: k["t"])
    for n, k in enumerate(kills):
        nxt = kills[n + 1]["t"] if n + 1 < len(kills) else float("inf")
        if any(k["t"] < z <= nxt for z in order.get("zeroed", [])):
            # Taken up from 0: every change made so far may come again,
            # those given back by earlier kills among them.
            more = k["changes"]
            continue
        count = counted(order, k)
        if count is None:
            continue
        if count > k["changes"]:
            fewer += 1
        if any(t < k["t"] for t in lines):
            more += max(0, k["changes"] - count)
    return fewer, more


# sigwatch's own waits after a fault on an order's path (nominal seconds, of
# its clock): its passes come 5 s apart, each a reading of the detector and
# its statements (15 s with the pause, at most); a fault's end finds a
# statement in its attempts (their pauses, 1 + 2 + 3 s), and the step or
# the delete it held back is made at the next pass, after a lock (a held
# database: tried at every reading); after another failure (a refused
# delete of the ended order's row, a table renamed away, an I/O error), once
# refused twice, once a minute of the monotonic clock.
SIGWATCH_PASS = 15.0
SIGWATCH_PAUSES = 6.0
SIGWATCH_RETRY = 60.0
SIGWATCH_LOCK_SETTLE = SIGWATCH_PAUSES + SIGWATCH_PASS
SIGWATCH_RETRY_SETTLE = SIGWATCH_RETRY + SIGWATCH_PAUSES + SIGWATCH_PASS


def sigwatch_fault_wait(kind, db, target="", variant=""):
    """sigwatch's own wait after a fault on an order's path, as
    own_wait_deadline takes it: (how, nominal settle). Every fault stands
    the order's steps still while it lasts (a change waits for its count,
    its insert, or its order's row); then a hold, a stop or a restart's
    downtime costs the next pass (SIGWATCH_LOCK_SETTLE), anything else a
    minute's retry (SIGWATCH_RETRY_SETTLE)."""
    if kind in ("hold", "stop", "down"):
        return ("stall", SIGWATCH_LOCK_SETTLE)
    return ("stall", SIGWATCH_RETRY_SETTLE)


def judge_sigwatch(orders, bound):
    """orders: [{queued, ended (time or None), changes: [time...], excused:
    [(start, end, how, settle)] the faults on its path, each with
    sigwatch's own wait for its kind (sigwatch_fault_wait), row, target,
    kills, without, zeroed (sigwatch_allowance)}]. Each order must end with
    eleven changes (its target is never reached), fewer or more only as
    sigwatch_allowance gives, within `bound` of its start; each fault on
    its path that held it back moves that by its own time within it, and
    the order ends at least its settle after the fault's end, never the
    whole bound again (own_wait_deadline); an order a fault for good made
    impossible is apart."""
    v = verdict(queued=len(orders))
    for n, o in enumerate(orders, 1):
        got = len(o["changes"])
        fewer, more = sigwatch_allowance(o)
        if got > CHANGES:
            ok = min(got - CHANGES, more)
            v["accepted"] += ok
            if ok:
                v["notes"].append("order %d: %d changes, %d past eleven accepted (README: sigwatch's count row, "
                                  "an order killed while its changes went on without the count, or taken up "
                                  "by a restarted controller with a count taken as 0)" % (n, got, ok))
            if got - CHANGES > ok:
                v["repeated"] += got - CHANGES - ok
                v["notes"].append("order %d: %d changes (eleven, %d more accepted)" % (n, got, more))
        due = own_wait_deadline(o["queued"], bound, o.get("excused", []))
        if o["ended"] is None:
            if due is None:
                v["impossible"] += 1
                v["notes"].append("order %d: not ended, a fault for good" % n)
            else:
                v["lost"] += 1
                v["notes"].append("order %d: never ended" % n)
            continue
        if got < CHANGES - fewer:
            v["lost"] += CHANGES - fewer - got
            v["notes"].append("order %d: %d changes (eleven, %d fewer accepted)" % (n, got, fewer))
        elif got < CHANGES:
            v["accepted"] += CHANGES - got
            v["notes"].append("order %d: %d changes (accepted: README, sigwatch's count row: a kill between a "
                              "change's count and its queueing costs that change)" % (n, got))
        v["done"] += 1
        if due is not None and o["ended"] > due:
            v["missed_bound"] += 1
            v["notes"].append("order %d: ended %.0f s after its bound" % (n, o["ended"] - due))
    return v


def merged(windows):
    """The (start, end) windows joined where they overlap; end None for
    good (never ending)."""
    out = []
    for ws, we in sorted(windows, key=lambda w: w[0]):
        if out and (out[-1][1] is None or ws <= out[-1][1]):
            if out[-1][1] is not None:
                out[-1][1] = None if we is None else max(out[-1][1], we)
            continue
        out.append([ws, we])
    return [tuple(w) for w in out]


def sigwatch_zeroings(lines, starts, wait, slack=1.5):
    """An order's "taken as 0" lines as the README gives them: [(time seen,
    text)]; starts: the runs' start times; wait: the count's wait (600 s of
    sigwatch's clock) in the bench's seconds. The short path ("not read:
    taken as 0", a table that cannot be read) takes the count as 0 at once;
    the long one ("not read in 600 s, ...") only once the count went unread
    for the whole wait, which a run reaches no sooner than `wait` after its
    start (the wait is its own monotonic clock's). Returns (the times of the
    lines that may take the count as 0, [(time, age of its run)] of long
    ones seen too early: a count taken as 0 before its wait, a false
    alert)."""
    zeroed, early = [], []
    for t, text in lines:
        if "not read in" in text:
            began = max([s for s in starts if s <= t], default=None)
            if began is not None and t - began < wait - slack:
                early.append((t, t - began))
                continue
        zeroed.append(t)
    return zeroed, early


def sigwatch_count_waits(orders, waiting, blind, starts, wait, lead=1.0, tail=0.5, slack=1.5):
    """sigwatch's wait for its count (the README's entry on its count row):
    while a failure it waits for keeps the count row from being written (the
    status database held, the row's writes refused), an order's changes
    wait, for `wait` s of the bench's clock at most from the first failure
    of that wait; a failure after the order before ended begins a new wait,
    and so does a restarted run. orders: [{queued, changes: [times seen]}];
    waiting: the (start, end) of the faults that fail the count's write that
    way; blind: those under which the table may count as unreadable (the
    short path of two or three readings: the row's table renamed, an I/O
    error) or the bench's sight of the queue was held back (a fault on the
    module database): a change near one is not judged; starts: the runs'
    start times. A change seen `lead` s or more into a joined waiting window
    and `tail` s before its end, less than the wait after the latest of the
    window's start, its order's queueing and the last start before it, went
    without its count too early: a false alert."""
    v = verdict()
    spans = merged(waiting)
    for n, o in enumerate(orders, 1):
        for t in o["changes"]:
            for ws, we in spans:
                if not (ws + lead <= t and (we is None or t <= we - tail)):
                    continue
                if any(bs <= t and (be is None or be >= ws - lead) for bs, be in blind):
                    continue
                begin = max([ws, o["queued"]] + [s for s in starts if s <= t])
                if t - begin < wait - slack:
                    v["false_alerts"] += 1
                    v["notes"].append("order %d: a change queued %.1f s into its count's wait (%.0f s): without "
                                      "its count" % (n, t - begin, wait))
    return v


# --- vigil: one ERROR and, after it, one RECOVER SMS per outage --------------

OUTAGE_MARK = "0 bench: outage "
SERVICE = "nummodulos"  # the watched service: the module count


def order_kind(text, service=SERVICE):
    """"ERROR" or "RECOVER" for an SMS order of `service` in vigil's form
    (an optional prefix and a blank, then "ERROR. " or "RECOVER. ", then
    the service and ": "), None for any other text."""
    m = re.match(r"(?:.* )?(ERROR|RECOVER)\. %s: " % re.escape(service), text)
    return m.group(1) if m else None


BACK_MARK = "0 bench: back "  # written before the module's return, so that its checks read it out until then

# vigil's line that the watched service's row keeps a creation time later
# than its ERROR, which went in alone (alarma refused to bring it down): a
# kill before the row is written loses that ERROR to the next run. The
# same line of another service (the outage's svc and heartbeat ERRORs,
# held ahead of the module count's) says nothing of the watched ERROR,
# which may still be held in memory then.
OWED_ROW_LINE = re.compile(r"The row \d+ of %s keeps a creation time later than its ERROR SMS" % re.escape(SERVICE))

# The lines of a check of the watched service that come right before its
# own flap detection: its HARD transition, and its checker's line on each
# failing or unknown check (the module count's).
OWN_CHECK_LINES = {SERVICE: ("doCheck: Number of valid modules", "doCheck: Can not find tralun modules data")}


def flapping_silenced(lines, service=SERVICE):
    """The outages (indexes from 0) whose alarm of `service` vigil raised
    only while that service was flapping, from vigil's log with info lines
    (the bench writes OUTAGE_MARK + n once the module is out and BACK_MARK +
    n before it is back). A HARD error raised while flapping orders no
    ERROR, and then no RECOVER; each start of vigil begins not flapping.

    The flapping lines do not name their service, and every service of the
    cycle may write them, so a line counts for `service` only where its
    place tells: right before the service's HARD_RECOVER (its recovery), or
    right after the service's own HARD transition or its checker's line (a
    failing check) when no other service's HARD_RECOVER follows. A history
    whose newest result repeats the one before only loses weight, so a
    service starts flapping only on a change of its result, which writes
    one of those lines; it may stop unseen in a steady state. A "stopped"
    line that may be the service's (placed after its check's line, or
    anywhere while the module is in: its checks then write nothing) leaves
    its state unknown, which silences nothing."""
    own = ("doCheck: service %s: HARD error" % service,) + OWN_CHECK_LINES.get(service, ())
    recover = re.compile(r"procesaNotificacionEvento: HARD_RECOVER: idServicio: (\S+)$")
    flapping = False  # True, False or None (unknown)
    outage = None
    out = False  # the module out (between an outage's mark and its return's)
    raised = {}  # outage -> [flapping at each HARD_ERROR notification of the service]
    told = [x for x in lines if not x.startswith((OUTAGE_MARK, BACK_MARK))]
    at = 0
    for line in lines:
        if line.startswith(OUTAGE_MARK):
            outage = int(line[len(OUTAGE_MARK):].split()[0]) - 1
            out = True
            continue
        if line.startswith(BACK_MARK):
            out = False
            continue
        prev = told[at - 1] if at else ""
        nxt = told[at + 1] if at + 1 < len(told) else ""
        at += 1
        if "Vigil STARTS" in line:
            flapping = False
        elif "checkForServiceFlapping: service " in line:
            started = "service started flapping" in line
            m = recover.search(nxt)
            if m:
                if m.group(1) == service:
                    flapping = started
                continue
            after_own = any(x in prev for x in own)
            if started:
                if after_own:
                    flapping = True
            elif flapping is not False and (after_own or not out):
                flapping = None
        elif line.endswith("procesaNotificacionEvento: HARD_ERROR: idServicio: %s" % service) and \
                outage is not None:
            raised.setdefault(outage, []).append(flapping is True)
    return set(n for n, states in raised.items() if all(states))


# vigil's own rule for the faults on an outage's path. Its cycle under a
# fault: the 10 s pause, and for each table that cannot be read one
# statement with its six attempts (21 s), two of them from one check to the
# next (the saves after one check, the waits before the next), and the
# checks: 55 s.
VIGIL_CYCLE = 55.0
# The ERROR's wait for its row while alarma cannot be read (missing or
# damaged): 60 s at most from the first save that failed, then it goes out
# without it (the README's entry on what vigil cannot store).
VIGIL_ROW_WAIT = 60.0


def rows_left_open(rows):
    """vigil's alarm rows (not heartbeat nor svc, which the trap sender
    closes) still open once every outage has recovered: each a recovery
    never stored (dropped, or written into another row) or a second row
    of one outage. rows: [(idAlarma, tipo, timeRecover)]."""
    return [r for r in rows if r[1] not in ("heartbeat", "svc") and row_open(r[2])]


def rows_closed_under_alarm(history, put_back=()):
    """vigil's alarm rows (not heartbeat nor svc) closed while the alarm
    that held them was still on, as the bench's reads of the table saw
    them. history: {(idAlarma, tipo, timeCreacion): [(time seen,
    timeRecover), ...]} in the order read, each a change of the row's
    recovery time; put_back: the (idAlarma, timeCreacion) of the rows the
    bench opened again (an older copy put back: vigil closes them once more).
    A row is closed once, by its own recovery: one closed with a time and
    later with another was closed under the alarm that still held it (a
    recovery written into an open alarm's row); and an outage has one row:
    a row of a kind and creation time first seen while another row of
    them already read closed is that alarm's row stored again after its
    own row was closed under it (the README: a row is written only while
    it is open; a row gone, never seen closed, is stored again as a first
    save does). Returns [(idAlarma, tipo, what)]."""
    out = []
    for (rid, kind, created), seen in sorted(history.items(), key=lambda x: (x[1][0][0], x[0][0])):
        if kind in ("heartbeat", "svc"):
            continue
        closes = []
        for _, rec in seen:
            if not row_open(rec) and rec not in closes:
                closes.append(rec)
        if len(closes) > 1 and (rid, created) not in put_back:
            out.append((rid, kind, "closed at %s, then again at %s" % (closes[0], closes[1])))
        first = seen[0][0]
        for (rid2, kind2, created2), seen2 in history.items():
            if rid2 == rid or kind2 != kind or str(created2) != str(created):
                continue
            before = [rec for t, rec in seen2 if t <= first]
            if before and not row_open(before[-1]):
                out.append((rid, kind, "a second row of the outage of row %s, which read closed before it" % rid2))
                break
    return out


def vigil_fault_how(kind, db, target):
    """How a fault holds an outage's orders back (held_deadline): alarma
    renamed away makes the ERROR wait for its row 60 s at most ("wait");
    ordenSms gone keeps the order in memory, stored in the first cycle
    after the fault ("after": nothing of the detection reads it with
    attempts); a refused write of alarma or ordenSms keeps the row or the
    order in memory as well, and each row, recovery and order written
    meanwhile takes its three attempts (6 s) in every cycle, so the checks
    that detect an outage run in cycles so stretched ("slow": vigil_dues
    takes it as "stall" for the ERROR, "after" for the RECOVER); a hold
    of a database, a stop, a restart's downtime and the module database's
    and the settings' faults hold the checks themselves ("stall")."""
    if db == "status" and target == "alarma" and kind == "rename":
        return "wait"
    if db == "status" and target in ("alarma", "ordenSms") and kind == "refuse":
        return "slow"
    if db == "status" and target == "ordenSms" and kind == "rename":
        return "after"
    return "stall"


def vigil_cycle_held(kind):
    """Whether a fault of `kind` on vigil's databases may stretch its check
    cycle past the bound of a table that cannot be read (one statement per
    cycle tries such a table): a hold, waited for, and a refused write,
    which is no verdict on its table (the README's entry: what vigil cannot
    store after a statement's attempts is stored in later cycles), so each
    row, recovery and order that vigil writes meanwhile takes its own three
    attempts (6 s). A table gone, a step of the clock or an I/O error does
    not."""
    return kind in ("hold", "refuse")


# vigil's line of a failed attempt at a write of its rows or orders, and
# the pause that follows it: attempt n (from 0) waits n + 1 s.
VIGIL_WRITE_ATTEMPT = re.compile(r"(?:updating register data|inserting register) in table (?:alarma|ordenSms) "
                                 r"\. Attempt: (\d+)")


def vigil_write_pause(line):
    """The pause (s) after a failed attempt at a write of alarma or
    ordenSms that `line` of vigil's log tells, else 0."""
    m = VIGIL_WRITE_ATTEMPT.search(line)
    return int(m.group(1)) + 1 if m else 0


def vigil_dues(pull, back, kills, windows, detect, recover_bound, hard=(), pauses=()):
    """(ERROR due, RECOVER due) of an outage: the ERROR `detect` after the
    later of its pull and the last kill before it was due (a restart counts
    the checks again), the RECOVER `recover_bound` after the module's
    return; each extended by the faults on their path by vigil's own rule
    (windows: [(start, end[, how])], vigil_fault_how; held_deadline with a
    cycle, VIGIL_CYCLE, to settle), None when a fault for good came first.
    hard: when vigil's log told the alarm turned HARD (its save, and the
    ERROR's wait for its row, begin then), the first after the pull or the
    last restart counted.
    A refused write ("slow") keeps its row or order in memory, stored in
    the cycle after the fault ("after"); meanwhile each of its attempts
    pauses the single-threaded cycle the checks run in: the ERROR's due
    moves by the pauses vigil's log told (pauses: [(time, s)], from
    vigil_write_pause) from the start of its count to that due, those of a
    refusal's time and the cycle after it."""
    start = pull
    detection = [(w[0], w[1], "after") if len(w) > 2 and w[2] == "slow" else w for w in windows]
    slow = [(w[0], w[1]) for w in windows if len(w) > 2 and w[2] == "slow"]
    while True:
        owed = next((h for h in sorted(hard) if h >= start), None)
        due = held_deadline(start, detect, detection, VIGIL_CYCLE, VIGIL_ROW_WAIT, owed)
        if due is not None and slow:
            base, moved = due, None
            while moved != due:
                moved = due
                due = base + sum(p for t, p in pauses if start < t <= moved and any(
                    ws <= t and (we is None or t <= we + VIGIL_CYCLE) for ws, we in slow))
        later = [k for k in kills if start < k and (due is None or k <= due)]
        if due is None or not later:
            break
        start = max(later)
    # The RECOVER is an order held in memory: a missing alarma, or a
    # refused write, holds it no more than its other faults do.
    after = [(w[0], w[1], "after" if len(w) > 2 and w[2] in ("wait", "slow") else (w[2] if len(w) > 2 else "stall"))
             for w in windows]
    return due, held_deadline(back, recover_bound, after, VIGIL_CYCLE)


def lines_before_kills(marks, kill_sizes):
    """The time of each of a program's log lines, as the judges take it:
    the bench's first sight of it, or the first kill whose moment found it
    in the log already, when that came sooner (the kill aimed at a line is
    made by another reader of the log, which may see it first). marks:
    [(time seen, line, the log's size once it was written)]; kill_sizes:
    [(kill time, the log's size at the kill)]. Returns [(time, line)]."""
    out = []
    for seen, line, end in marks:
        before = [k for k, size in kill_sizes if size >= end]
        out.append((min([seen] + before), line))
    return out


def vigil_owed_kills(log, kills, refusals, cycle=None, rows=None):
    """The kills that cost the watched service's ERROR to the next run
    (judge_vigil's owed_kills): each the first kill after vigil's line that
    the service's row N keeps a creation time later than its ERROR
    (OWED_ROW_LINE: the ERROR went in alone), made before that row's time
    was written: while a refusal of `alarma` begun by the line was in force
    or within a cycle after its end (the write is tried each cycle), and
    before the bench read row N with another creation time, and while row N
    was the newest row of the kind the bench had read (the one the next run
    continues). log: [(time, line)] of vigil's log, as the bench read it;
    refusals: [(start, end or None)]; rows: {row id: [(first seen, creation
    time)]} of the kind's rows, as the bench read them (None: not read).
    A kill ends the run that owed the write: only the first after a line.
    Returns [(line time, kill time)], the line the last one before the
    kill."""
    cycle = VIGIL_CYCLE if cycle is None else cycle
    out = {}
    for m, line in log:
        hit = OWED_ROW_LINE.search(line)
        if not hit:
            continue
        k = next((k for k in sorted(kills) if k >= m), None)
        if k is None or not any(ws <= m and (we is None or k <= we + cycle) for ws, we in refusals):
            continue
        if rows is not None:
            row = int(re.search(r"The row (\d+) ", hit.group(0)).group(1))
            seen = sorted(rows.get(row, ()), key=lambda x: x[0])
            before = [t for t, _ in seen if t <= m]
            after = [t for t, _ in seen if t > m]
            written = after[0] if before and after else (after[1] if len(after) > 1 else None)
            if written is not None and written <= k:
                continue
            if any(int(r) > row and any(t <= k for t, _ in s) for r, s in rows.items()):
                continue
        out[k] = max(m, out.get(k, m))
    return sorted((m, k) for k, m in out.items())


def judge_vigil(outages, orders, row_checks, kills=(), unreadable=(), accepted_losses=(), silenced=(), owed_kills=()):
    """outages: [{pull, back, next (the next pull or the run's end), alarm
    (the alarm was seen on: an outage long enough), error_due, recover_due
    (vigil_dues; None: a fault for good came before it was due)}];
    orders: [(id, time, text)] of the watched service, in id order;
    row_checks: [(time, open)]: the newest row of the kind, read while the
    alarm was on and past the bound after the last fault on `alarma`;
    kills: the times of the kills; unreadable: the (start, end) of the
    faults that left `alarma` or `ordenSms` unreadable (the table gone):
    an ERROR repeated while one was in force, with a kill after the ERROR
    before it, is the README's (sent without its row, or looked up in
    vain, by a restarted run), one per kill; accepted_losses: indexes of
    outages whose RECOVER a kill lost while it was held in memory (the
    module back, the orders unreadable); silenced: indexes of outages
    whose alarm was raised only while flapping (flapping_silenced): their
    missing ERROR and RECOVER are accepted; owed_kills: [(line, kill)], the
    kills that came while the watched service's row was still owed its
    creation time brought down to its ERROR's, each with vigil's line that
    it was (vigil_owed_kills: "The row N of nummodulos keeps a creation
    time later than its ERROR SMS", the write not made yet): the next run
    misses that ERROR, so it queues it again (one per such kill) or the
    outage's RECOVER is lost (the README's entry on what a kill still loses
    there). Such a kill counts for the outage whose window holds its line,
    from the line on: an ERROR that went in on a stepped clock is placed
    by the bench's first sight of it, which may come after the kill.
    Each outage that raised its alarm must give exactly one ERROR after its
    pull and by its due time, and one RECOVER after its return and by its
    due time, the ERROR first, before the next pull, and no other order of
    the service (order_kind: told by its text, not its start); no order
    comes outside an outage; no row of an alarm that is on reads recovered."""
    v = verdict(queued=2 * sum(1 for o in outages if o["alarm"]))
    used = set()
    for n, o in enumerate(outages, 1):
        # The orders' times are whole seconds: a window takes a second's slack
        # each side, and an order goes to the first outage whose window holds it.
        mine = [(i, t, x) for i, t, x in orders if o["pull"] - 1 <= t < o["next"] + 1 and i not in used]
        errors = [(i, t) for i, t, x in mine if order_kind(x) == "ERROR"]
        recovers = [(i, t) for i, t, x in mine if order_kind(x) == "RECOVER"]
        used.update(i for i, _, _ in mine)
        owed_here = [(m, k) for m, k in owed_kills if o["pull"] - 1 <= m < o["next"] + 1]
        if not o["alarm"]:
            if mine:
                v["false_alerts"] += len(mine)
                v["notes"].append("outage %d: %d orders without an alarm" % (n, len(mine)))
            continue
        # vigil orders nothing else for the service (the bench's units
        # renotify never: vigil_timerenotificacion 0).
        other = [x for _, _, x in mine if order_kind(x) is None]
        if other:
            v["false_alerts"] += len(other)
            v["notes"].append("outage %d: %d orders neither its ERROR nor its RECOVER: %s" % (
                n, len(other), "; ".join(other[:3])))
        for kind, got, due in (("ERROR", errors, o["error_due"]), ("RECOVER", recovers, o["recover_due"])):
            if not got:
                if due is None:
                    v["impossible"] += 1
                    v["notes"].append("outage %d: no %s, a fault for good before it was due" % (n, kind))
                    continue
                if (n - 1) in silenced and not errors:
                    v["accepted"] += 1
                    v["notes"].append("outage %d: no %s, raised while flapping (accepted: README, the fault "
                                      "bench's vigil outage)" % (n, kind))
                    continue
                if kind == "RECOVER" and errors and any(k <= o["next"] + 1 for _, k in owed_here):
                    v["accepted"] += 1
                    v["notes"].append("outage %d: RECOVER lost after a kill while its row's time was owed "
                                      "(accepted: README, vigil's ERROR inserted alone, its row owed its time)" % n)
                    continue
                if kind == "RECOVER" and (n - 1) in accepted_losses:
                    v["accepted"] += 1
                    v["notes"].append("outage %d: RECOVER lost by a kill while held (accepted: README, vigil's "
                                      "SMS orders not inserted yet are kept in memory)" % n)
                    continue
                v["lost"] += 1
                v["notes"].append("outage %d: %s lost" % (n, kind))
                continue
            v["done"] += 1
            if due is not None and got[0][1] > due + 1:
                v["missed_bound"] += 1
                v["notes"].append("outage %d: %s %.0f s past its bound" % (n, kind, got[0][1] - due))
            spent = set()
            for (_, prev), (_, t) in zip(got, got[1:]):
                k = [k for k in sorted(kills) if prev - 1 <= k <= t + 1 and k not in spent]
                owed = [x for _, x in sorted(owed_here, key=lambda mk: mk[1]) if x <= t + 1 and x not in spent]
                if kind == "ERROR" and owed:
                    spent.add(owed[0])
                    v["accepted"] += 1
                    v["notes"].append("outage %d: ERROR again after a kill while its row's time was owed "
                                      "(accepted: README, vigil's ERROR inserted alone, its row owed its time)" % n)
                elif kind == "ERROR" and k and any(ws - 1 <= t and (we is None or t <= we + 1)
                                                   for ws, we in unreadable):
                    spent.add(k[0])
                    v["accepted"] += 1
                    v["notes"].append("outage %d: ERROR again while alarma or ordenSms could not be read, "
                                      "after a kill (accepted: README, vigil's ERROR sent without its row or "
                                      "inserted while the orders cannot be read)" % n)
                else:
                    v["repeated"] += 1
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


# A heartbeat is raised by its check, which turns the service HARD at once:
# its period runs from that check. Its notification comes after every
# service's check of the cycle, which may take long (a table that cannot be
# read, a held database), so the notifications' times are not the raises'.
HEARTBEAT_RAISED = "doCheck: service heartbeat: HARD error"


def early_heartbeats(raises, starts, period, slack=2.0):
    """The heartbeats vigil raised before their period had passed (false
    alerts): raises, when its log told a heartbeat HARD, starts, when a run
    began (its first check raises one, whatever the period), both on the
    bench's clock. Within a run each comes `period` after the one before at
    the earliest, on the monotonic clock, so a step of the system clock
    hastens none; `slack`: the bench's reading of the log."""
    out = []
    for a, b in zip(raises, raises[1:]):
        if not any(a < s <= b for s in starts) and b - a < period - slack:
            out.append(b)
    return out


def svc_unasked(raises, notices, starts):
    """The svc alarms vigil raised with no notice of a changed service
    before them (false alerts): raises, when its log told svc HARD;
    notices, when the bench queued a notice with a change of the output
    services. A notice is compared once, so each raise needs one of its
    own, queued after the raise before it (a restarted run compares the
    services anew: its first raise may take a notice an earlier run had
    compared)."""
    out = []
    for n, t in enumerate(raises):
        before = raises[n - 1] if n else float("-inf")
        if any(before < s <= t for s in starts):
            before = float("-inf")
        if not any(before < q <= t for q in notices):
            out.append(t)
    return out


def row_open(time_recover):
    """Whether an alarm row reads open: no recovery time (0, or none)."""
    return time_recover is None or str(time_recover).startswith("0")


SVC_SNMP = re.compile(r"\(\d+\) (\d+:\d+:\d+:\d+ )+$")


def notice_rows_touched(rows):
    """The heartbeat and svc rows that hold another kind's texts (false
    alerts): rows [(id, kind, valor, valorRecover, valorSNMP)] as read at
    the end. vigil writes a row by its id and its kind together (the
    README: the table gives a purged row's id to the next row of any kind),
    so a row of these kinds holds its own kind's texts only: a heartbeat's
    are empty; svc's "SID/status: ..." and "(<rows>) <OSID>:<Status>:<SID>:
    <LCN> ..." when raised, "OK" (or "NA") when it recovers. Another kind's
    recovery written into one (its count, its module, its readings) shows."""
    def svc_text(x):
        return x in (None, "", "OK", "NA") or str(x).startswith("SID/status: ")
    out = []
    for i, kind, valor, recover, snmp in rows:
        if kind == "heartbeat":
            ok = all(x in (None, "") for x in (valor, recover, snmp))
        else:
            ok = svc_text(valor) and svc_text(recover) and (snmp in (None, "", "OK", "NA") or
                                                            bool(SVC_SNMP.match(str(snmp))))
        if not ok:
            out.append((i, kind, valor, recover, snmp))
    return out


# --- tralun: each change written once to its module; a pulled module leaves modulo

# What tralun loses at a restart besides its downtime: its start, the
# module database read and the rack's modules walked before the first pass
# writes a change (well under a second measured on the bench's rack; 3 s
# for a loaded machine).
TRALUN_STARTUP = 3.0

# tralun's own waits on a module that stopped answering with a change queued
# for it (nominal seconds, of its clock): the change's send attempts (three,
# then it is dropped), each the KOP attenuation command's three tries of
# 10 s, and one status read's three tries of 2 s, all in the cycle before the
# supervision broadcast that finds the module gone.
TRALUN_SEND_ATTEMPTS = 3
TRALUN_COMMAND_WAIT = 3 * 10.0
TRALUN_STATUS_WAIT = 3 * 2.0


# tralun's own waits after a fault that held back a removal, a return or a
# change (nominal seconds, of its clock): a lock is tried again at the next
# cycle, another failure (a table renamed away, a refused delete, an I/O
# error, another file at the path) once a minute of the monotonic clock; each
# after the statement the fault's end finds in its attempts (the pauses of
# its three attempts, 1 + 2 + 3 s) and within one cycle of the loop (its
# supervision broadcast at most 9 s apart, the identification, the module
# walk's bus exchanges, the clock, firmware and SI steps: 30 s at most, about
# 10 s measured on the bench's rack).
TRALUN_PAUSES = 6.0
TRALUN_CYCLE = 30.0
TRALUN_RETRY = 60.0
TRALUN_LOCK_SETTLE = TRALUN_PAUSES + TRALUN_CYCLE
TRALUN_RETRY_SETTLE = TRALUN_RETRY + TRALUN_PAUSES + TRALUN_CYCLE


def tralun_fault_wait(kind, db, target="", variant=""):
    """tralun's own wait after a fault that holds back its removals, returns
    and changes (excuses_pull), as own_wait_deadline takes it: (how, nominal
    settle), None for a fault that excuses nothing. A hold (the module
    database's, or one of the configuration that keeps its reads out), a
    refusal of inserts or updates (the removal's deletes pass) and a stop of
    the program: the work waits for its end and is done within the next
    cycle; a stop stands the work still. Anything else on the module
    database (a table renamed away, deletes refused, an I/O error, another
    thing at the file's path): tried again once a minute, then within a
    cycle."""
    if kind == "stop":
        return ("stall", TRALUN_LOCK_SETTLE)
    if not excuses_pull(kind, db, variant):
        return None
    if kind == "hold" or kind == "refuse" and variant in ("insert", "update"):
        return ("after", TRALUN_LOCK_SETTLE)
    return ("after", TRALUN_RETRY_SETTLE)


def input_wait_real(nominal, scale):
    """The real seconds of a program's input wait of `nominal` seconds at a
    time scale: shortened like its clock, but never below a tenth of its
    length (the seam's waitInput: a peer still has time to answer)."""
    return max(nominal / scale, nominal / 10.0) if scale > 1.0 else nominal


def tralun_silent_wait(changes, scale):
    """The real seconds of tralun's stated waits on a module taken out with
    `changes` queued for it and not written, at `scale` (each input wait a
    tenth of its length at most at the bench's scale): spent in the cycle
    before the broadcast that finds the module gone, on top of what a pull
    costs. 0 without changes."""
    if changes <= 0:
        return 0.0
    return input_wait_real(changes * TRALUN_SEND_ATTEMPTS * TRALUN_COMMAND_WAIT + TRALUN_STATUS_WAIT, scale)


def queued_at(snapshots, t):
    """The rows the queue held at `t`, from snapshots [(time, set of rows or
    None when the read failed)]: the last read that went through at or
    before `t`."""
    rows = set()
    for ts, got in snapshots:
        if ts > t:
            break
        if got is not None:
            rows = got
    return rows


# A write the rack records up to this long (ms) after the kill of the run
# that sent it: the frame on the line and the rack's read of it. A write
# recorded so soon after a kill is the killed run's (a run started after
# the kill has not sent anything yet), so the kill came after it was sent.
TRALUN_WIRE_MS = 100


def judge_tralun_changes(changes, writes, pending_at_kill, bound=None, windows=(), restarts=(), accepted_code=2,
                         takeups=(), startup=None):
    """changes: [(row, address, value, queued ms)] in queueing order; writes:
    [(ms, address, code, value hex)] from the rack's record; pending_at_kill:
    [(ms, set of (row, address, value) the queue held at the kill)] (a row
    id is given again once the queue is empty). Each change must reach
    its module once: its writes are those of its value to its module from
    its queueing to the next change of the same value to that module. A
    repeat is accepted when a kill came between the two writes (or while
    the first was on the line: TRALUN_WIRE_MS before the rack recorded it)
    with the row still queued (taken, not confirmed: the README's resend),
    or when the
    module database file was taken up again between them with the row in
    it (takeups: [(ms, set of rows the file held)], the end of a fault that
    put another thing at the file's path: the README's "made pending first,
    as at start"; or [(from ms, to ms, rows)] when only bounds are known: a
    file put at the path at `from` is taken up at tralun's next look, seen
    taken up by `to`, and a write between from the file it replaced is
    written again from it); a write nobody queued is a repeat. With `bound` (s), the
    first write must come within it of its queueing, each fault on its path
    that held it back (windows, s: (start, end, how, settle), tralun's own
    wait for its kind, tralun_fault_wait) adding that wait after its end,
    never the whole bound again, and each restart (ms: the kill's time, or
    (kill, restart)) within it adds what tralun loses at a restart: its
    downtime and start-up (`startup` s, TRALUN_STARTUP by default;
    own_wait_deadline)."""
    v = verdict(queued=len(changes))
    used = set()
    kills = [tuple(x / 1000.0 for x in r) if isinstance(r, tuple) else r / 1000.0 for r in restarts]
    startup = TRALUN_STARTUP if startup is None else startup
    for n, (row, address, value, queued) in enumerate(changes):
        until = min([c[3] for c in changes[n + 1:] if c[1] == address and c[2] == value] or [float("inf")])
        mine = [w for w in writes if w[1] == address and w[2] == accepted_code and w[3] == "%02x" % value and
                queued <= w[0] < until]
        used.update(mine)
        times = sorted(w[0] for w in mine)
        name = "change %d (row %d, module %d to %d)" % (n + 1, row, address, value)
        due = own_wait_deadline(queued / 1000.0, bound, windows, kills, startup) if bound is not None else None
        if not times:
            if bound is not None and due is None:
                v["impossible"] += 1
                v["notes"].append("%s: not written, a fault for good" % name)
                continue
            v["lost"] += 1
            v["notes"].append("%s lost" % name)
            continue
        v["done"] += 1
        if due is not None and times[0] / 1000.0 > due:
            v["missed_bound"] += 1
            v["notes"].append("%s written %.1f s after its queueing, %.1f s past its bound"
                              % (name, (times[0] - queued) / 1000.0, times[0] / 1000.0 - due))
        for prev, t in zip(times, times[1:]):
            if any(prev - TRALUN_WIRE_MS <= k <= t and (row, address, value) in rows for k, rows in pending_at_kill):
                v["accepted"] += 1
                v["notes"].append("%s written again after a kill with its row queued (accepted: README, a "
                                  "change tralun took and had not confirmed when it was killed)" % name)
            elif any(prev <= k[-2] and k[0] <= t and (row, address, value) in k[-1] for k in takeups):
                v["accepted"] += 1
                v["notes"].append("%s written again after its module database file was taken up again with its "
                                  "row queued (accepted: README, the changes a module database file taken up "
                                  "holds taken are made pending first, as at start)" % name)
            else:
                v["repeated"] += 1
                v["notes"].append("%s written again" % name)
    others = [w for w in writes if w not in used]
    if others:
        v["repeated"] += len(others)
        v["notes"].append("%d writes nobody queued" % len(others))
    return v


def excuses_pull(kind, db, variant=""):
    """Whether a fault may hold back tralun's removal of a pulled module, its
    return, or a queued change's write: any fault on the module database; on
    the configuration database only a hold that keeps its reads out (another
    connection's BEGIN EXCLUSIVE: a held database is waited for, each
    statement on it with its attempts, and a started or cycling daemon reads
    it before it walks the modules), never a hold that lets reads pass (BEGIN
    IMMEDIATE, a reader's), nor a bad file there (removal and the queued
    changes go on while that path is bad)."""
    return db == "tralun" or (db == "config" and kind == "hold" and variant == "")


def pull_judged(p, end, bound, windows, restarts=(), startup=None):
    """Whether a pull still open when the run ended (its row still in
    modulo) is judged: once its bound (with the faults that held it back,
    windows, and the restarts, as judge_tralun_pulls) has passed by the
    run's end it is lost; before, the run cut it short and it is left out."""
    if p["gone"] is not None:
        return True
    due = own_wait_deadline(p["pull"], bound, windows, restarts, TRALUN_STARTUP if startup is None else startup)
    return due is not None and end > due


def judge_tralun_pulls(pulls, bound, restarts=(), startup=None):
    """pulls: [{address, pull, gone (time its row left modulo, None when it
    never did while out), back (time the module came back to the rack, None
    when the run ended first), returned (time its row came back, None when
    it did not), excused: [(start, end, how, settle)] the faults that may
    hold it back (excuses_pull), each with tralun's own wait for its kind
    (tralun_fault_wait)}]. A module taken off the rack leaves modulo within
    `bound` of its pull, and one put back comes back within `bound` of its
    return. A fault that held that back adds tralun's own wait, never the
    whole bound again: a hold is waited for and the removal's delete that
    met it is tried again at the next cycle (the hold's end, the pauses of
    the attempt it finds and a cycle: TRALUN_LOCK_SETTLE), any other
    failure once a minute (TRALUN_RETRY_SETTLE), a stop stands the work
    still; each restart within it adds tralun's downtime and start-up
    (own_wait_deadline; restarts as judge_tralun_changes', in s)."""
    v = verdict(queued=len(pulls) + sum(1 for p in pulls if p.get("back") is not None))
    for n, p in enumerate(pulls, 1):
        steps = [("pull", p["pull"], p["gone"], "left in modulo", "left modulo")]
        if p.get("back") is not None:
            steps.append(("return", p["back"], p.get("returned"), "not back in modulo", "back in modulo"))
        for what, at, seen, missing, did in steps:
            due = own_wait_deadline(at, bound, p.get("excused", []), restarts,
                                    TRALUN_STARTUP if startup is None else startup)
            if seen is None:
                if due is None:
                    v["impossible"] += 1
                    continue
                v["lost"] += 1
                v["notes"].append("%s %d: module %d %s" % (what, n, p["address"], missing))
                continue
            v["done"] += 1
            if due is not None and seen > due:
                v["missed_bound"] += 1
                v["notes"].append("%s %d: module %d %s %.1f s after its %s, %.1f s past its bound"
                                  % (what, n, p["address"], did, seen - at, what, seen - due))
    return v


def judge_tralun_swaps(swaps, writes, bound, restarts=(), startup=None, accepted_code=2):
    """swaps: [{address, out (the first module taken out, s), at (another
    model stood at the address from then; `out` too when swapped as it
    stood), queued: [(row, value)] the changes queued for the first module
    before the swap, until (the end of the swap's watch: the first module
    back, the address's next change queued or the run's end), gone (when
    the first module's rows were first seen gone: its `modulo` row, its
    variables, its queued changes; None when not seen), excused: [(start,
    end, how, settle)] the faults that may hold it back, each with tralun's
    own wait for its kind (as a pull's), wait (s, 0 by default: tralun's
    own waits on the module taken out, tralun_silent_wait), owed (optional:
    the module, of either model, put at the address while the first one's
    removal was owed: {stored: when the new module's own rows were first
    seen stored after the old ones went, None when not seen})}]; writes:
    [(ms, address, code, value hex)] of the rack's record. No change queued
    before a swap is written to the module that took the address (a write
    of its value there between `at` and `until`), and the first module's
    rows are gone within `bound` and its wait of its taking out, as a
    pull's (own_wait_deadline). A module put at the address while the
    removal is owed takes no queued change there until the old rows are
    gone (no write to it between `at` and `gone`), and is stored within
    `bound` of their going. A kill before they went with the same model put
    back is accepted: the next start keeps the module it finds stored."""
    v = verdict(queued=len(swaps))
    startup = TRALUN_STARTUP if startup is None else startup
    runs = [r if isinstance(r, tuple) else (r, r) for r in restarts]
    for n, s in enumerate(swaps, 1):
        if s.get("owed") is not None and not s.get("swap") and any(
                s.get("out", s["at"]) <= k < (s["gone"] if s["gone"] is not None else s["until"]) for k, _ in runs):
            # The same model put back and a kill before the old rows went:
            # the next start finds the module it stored at the address and
            # keeps its rows and queued work (the README: the owed removal is
            # kept in memory only).
            v["accepted"] += 1
            v["notes"].append("swap %d: a kill while the removal at address %d was owed, the same model put "
                              "back (accepted: the next start keeps the stored module)" % (n, s["address"]))
            continue
        wrong = [(w, value) for w in writes for _, value in s["queued"]
                 if w[1] == s["address"] and w[2] == accepted_code and w[3] == "%02x" % value and
                 s["at"] * 1000 <= w[0] < s["until"] * 1000]
        for w, value in wrong:
            v["false_alerts"] += 1
            v["notes"].append("swap %d: change to %d queued for module %d before it was swapped written to the "
                              "module of another model at its address" % (n, value, s["address"]))
        owed, early = s.get("owed"), []
        if owed is not None:
            # While the removal is owed: nothing queued is the new module's.
            held = s["gone"] if s["gone"] is not None else s["until"]
            early = [w for w in writes if w[1] == s["address"] and w[2] == accepted_code and
                     s["at"] * 1000 <= w[0] < held * 1000 and w not in [x for x, _ in wrong]]
            if early:
                v["false_alerts"] += len(early)
                v["notes"].append("swap %d: %d change%s written to the module put at address %d while the "
                                  "removal there was owed" % (n, len(early), "" if len(early) == 1 else "s",
                                                              s["address"]))
            if s["gone"] is not None:
                due = own_wait_deadline(s["gone"], bound, s.get("excused", []), restarts, startup)
                if owed.get("stored") is None:
                    if due is not None and due <= s["until"]:
                        v["lost"] += 1
                        v["notes"].append("swap %d: the module put at address %d not stored once the old rows "
                                          "went" % (n, s["address"]))
                        continue
                elif due is not None and owed["stored"] > due:
                    v["missed_bound"] += 1
                    v["notes"].append("swap %d: the module put at address %d stored %.1f s after the old rows "
                                      "went, %.1f s past its bound" % (n, s["address"], owed["stored"] - s["gone"],
                                                                       owed["stored"] - due))
                    continue
        out = s.get("out", s["at"])
        due = own_wait_deadline(out, bound + s.get("wait", 0.0), s.get("excused", []), restarts, startup)
        if s["gone"] is None:
            if due is None:
                v["impossible"] += 1
            elif due <= s["until"]:
                v["lost"] += 1
                v["notes"].append("swap %d: module %d's rows still stored after its swap" % (n, s["address"]))
            continue
        if due is not None and s["gone"] > due:
            v["missed_bound"] += 1
            v["notes"].append("swap %d: module %d's rows gone %.1f s after it was taken out, %.1f s past its bound"
                              % (n, s["address"], s["gone"] - out, s["gone"] - due))
        elif not wrong and not early:
            v["done"] += 1
    return v


def judge_tralun_owed_changes(owed, writes, bound, restarts=(), startup=None, accepted_code=2, end=None):
    """owed: [{address, value, queued (s), back (s: the next module at the
    address from then, None when none came before the run's end), excused:
    [(start, end, how, settle)] as a pull's}]: changes queued for an address
    while the removal of the module that left it was owed, after its first
    delete ran; writes: [(ms, address, code, value hex)] of the rack's
    record; left (s, optional): when the next module was taken out again,
    its removal then taking the address's queued work; deleted (s,
    optional): when its row was seen gone from the queue with no write of
    it recorded (lost whatever its bound, unless a run started since its
    queueing); line (s, optional): tralun's line that the removal is owed,
    at which the change was queued: a run started since it (killed right
    after it) counts as one started since the queueing. Such work is the
    next module's (the README): never written
    before it came (to the module that left), written to it once (a kill
    between its write and the row's confirmation may write it again, the
    README's entry on a change taken and not confirmed), never deleted by
    the removal's retry: its write within `bound` of the module's coming,
    extended by tralun's own wait after each fault (own_wait_deadline).
    `end`: the run's end (s), past which a change not yet due is not
    judged. A kill between the change's queueing and the module's coming
    leaves the removal to be made again by the next start, whose queue's
    delete may take the change (the README): not written is accepted
    then, and so it is when a run killed before the queueing starts again
    after it."""
    v = verdict(queued=len(owed))
    startup = TRALUN_STARTUP if startup is None else startup
    kills = [r[0] if isinstance(r, tuple) else r for r in restarts]
    # (kill, start of the next run): a run killed before the change's
    # queueing but started after it makes the removal again too.
    runs = [r if isinstance(r, tuple) else (r, r) for r in restarts]
    for n, c in enumerate(owed, 1):
        mine = sorted(w[0] / 1000.0 for w in writes if w[1] == c["address"] and w[2] == accepted_code and
                      w[3] == "%02x" % c["value"] and w[0] >= c["queued"] * 1000)
        what = "change %d (module %d to %d, queued while its removal was owed)" % (n, c["address"], c["value"])
        early = [t for t in mine if c["back"] is None or t < c["back"]]
        if early:
            v["false_alerts"] += len(early)
            v["notes"].append("%s written to the module that left" % what)
        later = [t for t in mine if c["back"] is not None and t >= c["back"]]
        due = None if c["back"] is None else own_wait_deadline(c["back"], bound, c.get("excused", []), restarts,
                                                               startup)
        if not later:
            left = c.get("left")
            # From tralun's line that the removal is owed (the change
            # queued at it): a run started since makes the removal again.
            since = c.get("line", c["queued"])
            if c.get("deleted") is not None and not any(since <= r <= c["deleted"] for _, r in runs):
                # Its row seen gone from the queue, no write of it and no run
                # started since its queueing: the retry deleted it.
                v["lost"] += 1
                v["notes"].append("%s deleted from the queue unwritten %.1f s after its queueing" % (
                    what, c["deleted"] - c["queued"]))
            elif not early and c["back"] is not None and any(since <= r and k <= c["back"] for k, r in runs):
                v["accepted"] += 1
                v["notes"].append("%s not written (accepted: README, a kill while the removal is owed leaves "
                                  "the module to be removed again by the next start, whose queue's delete takes "
                                  "the address's rows there then)" % what)
            elif left is not None and (due is None or left < due):
                v["impossible"] += 1
                v["notes"].append("%s: not judged (the next module taken out again %.1f s after it came, before "
                                  "its bound)" % (what, left - c["back"]))
            elif c["back"] is None or due is None or (end is not None and due > end):
                v["impossible"] += 1
                v["notes"].append("%s: not judged (%s)" % (what, "no module came back to the address"
                                                           if c["back"] is None else "not due by the run's end"))
            else:
                v["lost"] += 1
                v["notes"].append("%s never written to the next module at its address" % what)
            continue
        v["done"] += 1
        again = [t for a, t in zip(later, later[1:]) if not any(a <= k <= t for k in kills)]
        if again:
            v["repeated"] += len(again)
            v["notes"].append("%s written %d times to the next module" % (what, len(later)))
        elif len(later) > 1:
            v["accepted"] += len(later) - 1
            v["notes"].append("%s written again after a kill (accepted: README, a change taken and not "
                              "confirmed)" % what)
        if due is not None and later[0] > due:
            v["missed_bound"] += 1
            v["notes"].append("%s written %.1f s past its bound" % (what, later[0] - due))
    return v


def judge_stored_variables(reported, stored):
    """reported: {address: {variable: value}} the values the modules standing
    in the rack hold, as the program stores them (the simulated rack's
    values file); stored: {address: {variable: value}} the program's
    `variableModulo` rows of those addresses. Once the faults are undone and
    the modules settled, every value a module holds is stored as it holds it:
    a row missing, or holding another value, is the module's value lost.
    Variables the rack does not report (the status words, the
    identification) are not judged."""
    v = verdict(queued=len(reported))
    for address in sorted(reported):
        rows = stored.get(address, {})
        wrong = [(var, value, rows.get(var)) for var, value in sorted(reported[address].items())
                 if rows.get(var) != value]
        if not wrong:
            v["done"] += 1
            continue
        v["lost"] += 1
        v["notes"].append("stored variables of module %d: %s" % (address, "; ".join(
            "%s %s, the module holds %s" % (var, "not stored" if got is None else "stored as %s" % got, value)
            for var, value, got in wrong)))
    return v


# --- items queued one by one, each to be done once --------------------------

def match_items(items, seen, end):
    """Each record of the kind the items judge goes to an item: items
    [{want, queued}] in queueing order get done: [times] and by: [who] of
    the records (time, want[, who]) of their value from half a second
    before their queueing to the next item of the same value (a value that
    comes back, as a message switched on again, is that item's), up to
    `end`. A record goes to one item: one in the half second before the
    next item's queueing is that next item's when this one has a record
    before it, else the first of them is this one's (items of one value
    queued less than a second apart). Returns the records no item took: nobody asked for them."""
    taken = set()
    for k, it in enumerate(items):
        until = min([x["queued"] for x in items[k + 1:] if x["want"] == it["want"]] or [end])
        mine = [(n, r) for n, r in enumerate(seen) if n not in taken and r[1] == it["want"] and
                it["queued"] - 0.5 <= r[0] < until]
        if until < end:
            before = [(n, r) for n, r in mine if r[0] < until - 0.5]
            mine = before or mine[:1]
        it["done"] = [r[0] for _, r in mine]
        it["by"] = [r[2] if len(r) > 2 else None for _, r in mine]
        taken.update(n for n, _ in mine)
    return [r for n, r in enumerate(seen) if n not in taken]


# ppv's and osd's own wait after a fault on a setting's path (nominal
# seconds, of their clock): a read that fails is no setting, so the change
# waits for the fault's end; the pass that the end finds finishes (the
# pauses of the attempts of the statement in progress, 1 + 2 + 3 s, and
# the pass's own work, 12 s at most), then the next pass, a minute on, does
# it: the same after a restart delayed past its kill (a run's first pass
# comes at its start).
SETTING_PASS = 60.0
SETTING_SETTLE = 6.0 + 12.0 + SETTING_PASS + 12.0


def setting_settle(scale):
    """ppv's and osd's settle after a fault (judge_items' `settle`) in the
    bench's seconds at a time scale: SETTING_SETTLE of their clock."""
    return SETTING_SETTLE / scale


def item_due(start, bound, windows, settle=None):
    """An item's deadline: by the program's own rule for faults when it
    states one (`settle`, held_deadline), else `bound` after the end of the
    faults that held it back (deadline)."""
    if settle is None:
        return deadline(start, bound, windows)
    return held_deadline(start, bound, windows, settle)


def judge_items(items, bound, accepted=lambda item, extra: False, stray=(), entry="the README",
                unsent=lambda items, k: False, settle=None):
    """items: [{name, queued, done: [times], excused: [(start, end)]}]: each
    must be done once, within `bound` of its queueing or of the end of the
    faults that held it back. accepted(item, n) says whether the n-th extra
    doing is one the README accepts (its entry named in the note: the text
    accepted returns, or `entry` when it returns True); unsent(items, k)
    likewise whether items[k] never done is a loss the README accepts (the
    entry's text, or False).
    stray: the records no item took (match_items), each a false alert.
    settle: the program's own rule for its faults (held_deadline: each
    excusing window (start, end[, how]) adds what the program does during
    it, `settle` after its end at most); None: `bound` after the end of
    the faults (deadline)."""
    v = verdict(queued=len(items))
    for k, it in enumerate(items):
        due = item_due(it["queued"], bound, it.get("excused", []), settle)
        if not it["done"]:
            ok = unsent(items, k)
            if ok:
                v["accepted"] += 1
                v["notes"].append("%s not done (accepted: %s)" % (it["name"], ok))
            elif due is None:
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
            ok = accepted(it, n)
            if ok:
                v["accepted"] += 1
                v["notes"].append("%s done again %.1f s after its first doing (accepted: %s)"
                                  % (it["name"], it["done"][n] - it["done"][0], ok if isinstance(ok, str) else entry))
            else:
                v["repeated"] += 1
                v["notes"].append("%s done %d times" % (it["name"], len(it["done"])))
    if stray:
        v["false_alerts"] += len(stray)
        v["notes"].append("%d records nobody asked for: %s" % (
            len(stray), ", ".join("%s at %.1f" % (r[1], r[0]) for r in stray[:5])))
    return v


def writes_in_force(writes):
    """writes: [(time, variable, value, held)] of each queued change the
    main daemon's part applied to the module, `held` the value the module
    held then. A program that queues a change only when the module does not
    hold its value already (nor has one queued) never writes what is in
    force: each such write is a repeat."""
    v = verdict()
    for t, var, value, held in writes:
        if held == value:
            v["repeated"] += 1
            v["notes"].append("%s=%s written at %.1f while in force" % (var, value, t))
    return v


def names(text, address):
    """Whether a shown list's text (one address a line) names the address."""
    return ("\n%d\n" % address).encode() in b"\n" + text


def switched_on_unnamed(orders, offs, address):
    """osd switches a module to its message only once its shown list names
    it (the README: while the file cannot be written, its order waits for
    the next pass). orders: [(since, seen, text)] for each switch-on order
    ("01") of the module, first seen queued at `seen` by the main daemon's
    part, its look before at `since` (the order was queued between), and
    `text` the list as osd last wrote it by the look at `seen` (None when
    the bench changed the file between the two looks: not told). offs: the
    times the module was switched off: one between the two looks may have
    had the list written without it after the order (not judged). An order
    whose list does not name the module is a fault."""
    v = verdict()
    judged = 0
    for since, seen, text in orders:
        if text is None or any(since - 0.5 < t <= seen for t in offs):
            continue
        judged += 1
        if not names(text, address):
            v["false_alerts"] += 1
            v["notes"].append("switched on before the list names it: the order seen at %.1f, the list %r" % (
                seen, text[:40]))
    v["notes"].append("switch-on orders judged against the shown list: %d of %d" % (judged, len(orders)))
    return v


def first_after(records, since, again):
    """Whether the trap at `again` is the first of the records (time, ...)
    of its type after `since`: nothing of that type sent between."""
    return not any(since < r[0] < again for r in records)


# The trap stand-in records its own start (its fork by trapcast), read in
# clock ticks: a time up to a tick (10 ms) early, rounded to the ms.
STANDIN_SLACK = 0.05


def trap_resend_accepted(item, n, runs, records):
    """Whether the n-th doing of a trap item is the README's resend: the
    earlier one's program started just before a kill of the run that sent
    it (within 1.5 s; the stand-in records its own start, so that kill
    comes after it), and the resend is the first trap of that type after
    that kill (records: every trap of the type, (time, want[, who])), from
    a run after it: never a repeat by the same run, nor a trap a restarted
    run sends after it has sent others.
    runs: {pid: time the bench killed that run, or None}. A parent that is
    no run (the stand-in re-parented: its run was gone when it read its
    parent) stands for the run alive when the stand-in started
    (orphan_run)."""
    (first, again), (who, who_again) = item["done"][n - 1:n + 1], item["by"][n - 1:n + 1]
    if who is not None and who not in runs:
        who = orphan_run(first, runs)
    if who is None or who == who_again:
        return False
    k = runs.get(who)
    return k is not None and first - STANDIN_SLACK <= k <= min(first + 1.5, again) and \
        first_after(records, max(first, k + STANDIN_SLACK), again)


def orphan_run(t, runs):
    """The run a trap recorded at `t` with a parent that is no run stands
    for (the stand-in re-parented: its run was gone when it read its
    parent): the run alive when the stand-in started at `t`, the first
    killed after it; None for none. runs: {pid: time the bench killed that
    run, or None}."""
    gone = [(k, pid) for pid, k in runs.items() if k is not None and k >= t - STANDIN_SLACK]
    return min(gone)[1] if gone else None


def row_notices(rows, records, end):
    """Each heartbeat or svc trap goes to its `alarma` row: rows [{name,
    kind, key, queued}] in insertion order (queued: when the bench inserted
    the row); records [(time, kind, key, who)] of the stand-in. An svc row is
    told by its key (the service its text alone lists); a heartbeat carries
    nothing of its row, so its traps go to the heartbeat row inserted last
    before them (the bench raises the next heartbeat only once the one
    before was notified or past its bound, as the controller holds it until
    it is closed). Returns (items, stray): the rows as judge_items takes
    them (want: the kind; done: [times] and by: [who] of their traps), and
    the traps no row takes, false alerts."""
    items = [dict(r, want=r["kind"], done=[], by=[]) for r in rows]
    stray = []
    for rec in sorted(records, key=lambda r: r[0]):
        t, kind, key, who = rec
        if t > end:
            continue
        if kind == "svc":
            mine = [it for it in items if it["kind"] == "svc" and it["key"] == key and it["queued"] <= t]
        else:
            mine = [it for it in items if it["kind"] == kind and it["queued"] <= t][-1:]
        if not mine:
            stray.append((t, kind, who))
            continue
        mine[0]["done"].append(t)
        mine[0]["by"].append(who)
    return items, stray


def row_resend_accepted(item, n, ends, records):
    """Whether the n-th trap of a heartbeat or svc row is the README's resend
    (trap_resend_accepted): its first trap's program started just before a
    kill of the run that started it, and a later run sent it again as its
    first trap of the kind. records: every trap of the kind, (time, kind,
    who); ends: {pid: when the bench killed that run, or None}."""
    return trap_resend_accepted(item, n, ends, records)


def row_lost_with_damaged_state(item, kills, starts, windows, slack=0.5):
    """Whether a heartbeat or svc row never notified is the README's loss
    with a damaged saved state: its row closed (item["closed"], when the
    bench saw it), a kill after that, and the run started next after the
    kill started while the saved state was cut short, replaced, removed or
    not writable (windows: those faults' (start, end), end None for good):
    its trap due at the kill, not started yet, is told by nothing else.
    kills: the kill times; starts: every run's start (a close is seen a
    little after it: a kill up to 0.2 s before counts as after it)."""
    closed = item.get("closed")
    if item["done"] or closed is None:
        return False
    for k in kills:
        if k < closed - 0.2:
            continue
        later = [t for t in starts if t >= k]
        if later and any(ws - slack <= min(later) and (we is None or min(later) <= we + slack) for ws, we in windows):
            return True
    return False


def closed_unsaved(item, unsaved, blockers, margin):
    """Whether a heartbeat or svc row was closed while trapcast's saved
    state could not be written: a read found it still open
    (item["open_seen"]) `margin` or more after such a fault began (unsaved:
    (start, end) of those faults, end None for one still on), its close was
    seen (item["closed"]) before that fault's end, and no fault held back
    the program's statements (blockers: (start, end), end None for one
    still on) from twice `margin` before that read to the close. A pass
    saves its state at most `margin` before its closes when nothing holds
    its statements back: that pass could not save the notification as due,
    so its trap program had started before the close, and no kill after
    the close leaves the notification unsent."""
    seen, closed = item.get("open_seen"), item.get("closed")
    if seen is None or closed is None:
        return False
    if any(bs < closed and (be is None or be > seen - 2 * margin) for bs, be in blockers):
        return False
    return any(ws <= seen - margin and (we is None or closed <= we) for ws, we in unsaved)


def owed_closes(items, kills, end, bound, windows, settle, grace=None):
    """trapcast's close of a heartbeat or svc row whose write failed is
    owed: tried again after each pass until written, even once a newer row
    of its kind is read in its place. items: the rows as row_notices gives
    them, each with `closed` (when the bench saw its `timeRecover` written,
    None for never) and `deleted`; a row notified (its first trap), open
    when a newer row of its kind was raised (before or after that trap:
    trapcast closes a row before it starts its trap), must be closed by its
    trap plus `bound`, or `settle` after the end of the faults on its path
    that held the close back (item_due), whichever is later; a row whose
    due time `end` (when the bench stopped watching) has not reached is not
    judged. A kill from its trap to its close or due time loses the owed
    close (kept in memory): accepted, named; with `grace`, only a kill
    before the close could be written: up to `grace` after the end of the
    faults that held it back (the passes that try it again; windows
    (start, end[, how]), end None for good). Returns a verdict counting
    each close missed as a missed bound."""
    v = verdict()
    for k, it in enumerate(items):
        if not it["done"] or it.get("deleted") is not None:
            continue
        trap = min(it["done"])
        newer = next((n for n in items[k + 1:] if n["kind"] == it["kind"] and n["queued"] > it["queued"] and
                      (it.get("closed") is None or it["closed"] > n["queued"])), None)
        if newer is None:
            continue
        due = item_due(trap, bound, windows, settle)
        if due is None or due > end:
            continue
        closed = it.get("closed")
        if closed is not None and closed <= due:
            continue
        last = closed if closed is not None else due
        if grace is not None:
            # The faults that held it back from its trap on, one after
            # another with less than `grace` between them.
            free = trap
            for w in sorted(windows, key=lambda w: w[0]):
                if free is None or w[0] > free + grace:
                    break
                free = None if w[1] is None else max(free, w[1])
            if free is not None:
                last = min(last, free + grace)
        if any(trap <= t <= last for t in kills):
            v["accepted"] += 1
            v["notes"].append("%s: its owed close lost with a kill (accepted: README, trapcast: a close whose "
                              "write failed is kept in memory)" % it["name"])
            continue
        v["missed_bound"] += 1
        v["notes"].append("%s notified at %.1f, %s raised at %.1f: %s (its owed close due by %.1f)" % (
            it["name"], trap, newer["name"], newer["queued"],
            "never closed" if closed is None else "closed at %.1f" % closed, due))
    return v


def row_deleted_unsent(items, k):
    """Whether a row never notified is the README's row gone before it was
    read open: the bench deleted it while open (its service switched off),
    and trapcast reads a kind's newest row only."""
    return bool(items[k].get("deleted")) and \
        "README, trapcast: a row deleted (its service switched off) before a pass read it open"


def off_while_on(items, records, slack=1.0):
    """The OFF traps sent while their type's newest alarm was on: trapcast
    reports a type's newest alarm row only, so an OFF while that row is open
    says what is not so (false alerts). items: [{want, queued, type}] in
    queueing order (an ON queued as its alarm opens, an OFF as it ends);
    records: [(time, want, ...)] of one type; `slack`: a pass that read the
    rows just before the next alarm opened.
    The README's outages told apart by their row: when an alarm reported ON
    ended and the next of its type began unseen (between two reads, while
    it was down, or before a state not taken up let its ON be known
    again), the first one's OFF goes out before the next one's ON; so an
    OFF while the newest alarm is on, before any ON of the type since that
    alarm opened, is not one."""
    out = []
    for r in records:
        if r[1] != "OFF":
            continue
        before = [it for it in items if it["queued"] <= r[0]]
        if before and before[-1]["want"] == "ON" and before[-1]["queued"] <= r[0] - slack and \
                any(x[1] == "ON" and before[-1]["queued"] <= x[0] < r[0] for x in records):
            out.append(r)
    return out


def run_spans(runs):
    """(start, end) of each run of a program, end None while it runs, from
    the kill bench's runs ({pid, start, rc, killed_at, termed_at}, in start
    order): a run ends at the bench's SIGKILL, or its SIGTERM when it died by
    it, or else (ended by itself) at the next run's start."""
    out = []
    for n, r in enumerate(runs):
        ends = [x for x in (r.get("killed_at"), r.get("termed_at") if r.get("rc") == -signal.SIGTERM else None)
                if x is not None]
        end = min(ends) if ends else (runs[n + 1]["start"] if r.get("rc") is not None and n + 1 < len(runs)
                                      else None)
        out.append((r["start"], end))
    return out


def flag_reset_by(end, spans, pass_s):
    """When a flag whose reset was refused until `end` reads "0" again at
    the latest: the first pass of a run alive after that end (spans: (start,
    end or None) of the runs, run_spans), `pass_s` into the first stretch a
    run lived that long after it; while no run lives a pass past the end the
    flag stays set, for the next run to read. None: no run did yet."""
    for start, stop in sorted(spans):
        t = max(end, start)
        if stop is None or stop >= t + pass_s:
            return t + pass_s
    return None


def alive_spans(runs, slack=0.5):
    """run_spans, but for a run killed within `slack` of its start: it lived
    too short a moment to read and report anything."""
    return [(start, end) for start, end in run_spans(runs) if end is None or end - start > slack]


def newest_alarm_off_unsent(items, k, alive):
    """Whether items[k], an alarm's OFF never sent, is the README's loss of
    an alarm ended and replaced while trapcast was down: trapcast reports the
    newest `alarma` row of a type only, so an alarm that ended and was
    followed by the next of its type with no run alive from that end to that
    opening is never seen ended; the manager gets the next alarm's ON
    instead. items: [{want, queued, done, alarm, type}] in queueing order
    (an ON queued as its alarm opens, an OFF as it ends); that alarm's ON
    must have been sent before it ended, and the next alarm's ON sent.
    alive: (start, end) of each run of the program (alive_spans)."""
    off = items[k]
    if off["want"] != "OFF" or off["done"]:
        return False
    on = [it for it in items[:k] if it["want"] == "ON" and it["alarm"] == off["alarm"]]
    if not on or not on[-1]["done"] or min(on[-1]["done"]) >= off["queued"]:
        return False
    nxt = next((it for it in items[k + 1:] if it["want"] == "ON" and it["type"] == off["type"]), None)
    if nxt is None or not nxt["done"]:
        return False
    a, b = off["queued"], nxt["queued"]
    return not any(s < b and (e is None or e > a) for s, e in alive)


def own_state_resend(item, n, starts, windows, records, slack=0.5, ends=None):
    """Whether the n-th doing of a trap item is the README's resend by a run
    started while the program's saved state was cut short, replaced or
    unwritable: that run does not know what was reported, so it notifies an
    open alarm again (an ON) and an ended one once more (an OFF); the n-th
    doing by another run than the one before it, that run started within a
    fault window (start, end) on the saved state, and the first trap of its
    type that run sent (records: every trap of the type, (time, want[,
    who])): each is decided by the first read of its row, nothing sent for
    it before. starts: {pid: the run's start}.
    That decision holds across further kills: a run started while the state
    was damaged, after the doing before, that read the row and was killed
    before it sent anything of the type wrote a state that knows the trap
    not sent, so a later run sends it, the first trap of the type since
    the deciding run started.
    ends: {pid: when the bench killed that run, or None}: a trap whose
    parent is no run (its run killed as its program started) is that of the
    run orphan_run names."""
    if item["want"] not in ("ON", "OFF"):
        return False
    who, who_again = item["by"][n - 1], item["by"][n]
    if who_again is not None and who_again not in starts and ends is not None:
        who_again = orphan_run(item["done"][n], ends)
    if who_again is None or who == who_again or who_again not in starts:
        return False
    t = starts[who_again]

    def damaged(s):
        return any(ws - slack <= s and (we is None or s <= we + slack) for ws, we in windows)
    deciders = [t] + [s for s in starts.values() if item["done"][n - 1] < s < t]
    return any(damaged(s) and first_after(records, s, item["done"][n]) for s in deciders)


def due_restored_before(items, k, n, starts, windows, records, slack=0.5):
    """Whether the n-th trap of heartbeat or svc row items[k] is that row's
    own notification by a run whose trap just before it (its first of the
    kind) was an earlier row's notification restored due from a damaged
    saved state: the README's notification that a state holds due, its row
    closed already, is sent all the same. A heartbeat tells nothing of its
    row, so row_notices gives that restored one to the newest row, whose own
    then comes second from the same run; an svc notification restored due
    carries the services saved with it, its own row's, so it goes to that
    earlier row, and the newest row's trap after it is a resend of a row
    another run notified (never two of one row by one run). The run started
    within a fault window (start, end) on the saved state; the earlier row
    of the kind was raised before that window began and its trap started
    only from about then on (saved due, the state then not written again);
    the n-th trap is that run's second of the kind.
    records: every trap of the kind, (time, kind, who)."""
    it = items[k]
    who = it["by"][n] if n >= 1 else None
    if who is None or who not in starts:
        return False
    if it["kind"] == "heartbeat":
        if it["by"][n - 1] != who:
            return False
        before, earlier = it["done"][n - 1], items[:k]
    else:
        if it["by"][n - 1] == who:
            return False
        mine = [(d, j) for j, e in enumerate(items[:k]) if e["kind"] == it["kind"]
                for d, w in zip(e["done"], e["by"]) if w == who and d < it["done"][n]]
        if not mine:
            return False
        before, j = max(mine)
        earlier = [items[j]]
    t = starts[who]
    if not first_after(records, t, before) or not first_after(records, before, it["done"][n]):
        return False
    for ws, we in windows:
        if not (ws - slack <= t and (we is None or t <= we + slack)):
            continue
        if any(e["kind"] == it["kind"] and e["queued"] < ws and e.get("closed") is not None and e["done"] and
               max(e["done"]) >= ws - slack for e in earlier):
            return True
    return False


def flag_renotified(item, n, spans, alive, used, late, ends=None):
    """Whether the n-th doing of an ON item is the README's renotification
    at a re-read of the settings: SNMP_actualizado set (spans: [(set, reset)]
    while it read "1": from its setting to the end of the refusal of its
    reset and one pass after), and each run that read it while set notifies
    an open alarm once more at its first re-read, a run restarted while the
    reset is refused among them. One per run that lived in a span (alive:
    {pid: (start, end or None)}), the doing by that run, after the setting
    and no later than `late` after the span; `used`: the runs that gave
    theirs already (updated). ends: {pid: when the bench killed that run,
    or None}: a trap whose parent is no run is that of the run orphan_run
    names."""
    if item["want"] != "ON":
        return False
    who = item["by"][n]
    if who is not None and who not in alive and ends is not None:
        who = orphan_run(item["done"][n], ends)
    if who is None or who in used or who not in alive:
        return False
    start, end = alive[who]
    if not any(a <= item["done"][n] <= b + late and start <= b and (end is None or end >= a) for a, b in spans):
        return False
    used.add(who)
    return True


# How long after a fault's end the program's line of a failed write made
# in it may still come (the line follows the statement's attempts; the
# bench follows the log every 50 ms).
STOP_SLACK = 1.0


def outcome_due(sent, windows, settle, pass_s, stopped=()):
    """When the outcome of an item the peer took at `sent` is written at the
    latest, for a program that writes it right after the peer's answer
    (within `settle`) and, when a fault holds that write, keeps it and writes
    it in its first pass after the fault ends (within `pass_s` of the end).
    windows: the (start, end) of the faults that can hold the write; a fault
    that began before the write was owed (`settle` after the take, or the
    end of the fault that held it so far: the write cannot come sooner)
    holds it. One that began later, within the pass after that end, holds
    it only when it stopped the write itself: the program logged a failure
    of that write (`stopped`: the times of its lines, the item's own failed
    update or a failed read of the rows) within it; else the pass wrote it
    before the fault or after it, by the due so far. A fault never stretches
    the due to the end of the next one by itself alone.
    Returns (due, end of the last holding fault or None); due None when a
    fault for good holds it."""
    due, held_until = sent + settle, None
    owed = due
    changed = True
    while changed:
        changed = False
        for ws, we in windows:
            if not (ws <= due and (we is None or we >= sent)):
                continue
            if ws > owed and not any(ws <= t <= (float("inf") if we is None else we + STOP_SLACK)
                                     for t in stopped):
                continue
            if we is None:
                return None, None
            if we + pass_s > due:
                due, held_until, owed = we + pass_s, we, max(owed, we)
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
    due, held_until = outcome_due(sent, windows, settle, pass_s, item.get("stopped", ()))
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


def call_resend(item, n, calls):
    """Whether the n-th doing of `item` is the README's resend after a data
    call: the run that answered a call ended (its process handed to the PPP
    daemon) between the (n-1)-th and the n-th, having logged the item's
    order (its row id, item["row"]) among the outcomes still not written
    after its three rounds (the pass in progress when the modem rang sends
    its texts before the call is answered: a text taken after the ring is
    among them). calls: [{end (the run seen gone), unwritten: the row ids
    logged}]. A call stands for one resend of the item: the doings before
    the n-th take theirs first."""
    used = set()
    for m in range(1, n + 1):
        sent, again = item["done"][m - 1], item["done"][m]
        k = next((k for k, c in enumerate(calls) if k not in used and item.get("row") in c["unwritten"] and
                  c["end"] is not None and sent <= c["end"] <= again), None)
        if m == n:
            return k is not None
        if k is not None:
            used.add(k)
    return False


# --- cellwarden: each order's row tells what became of its text --------------

def outcome_held_for_good(item, windows, settle, pass_s):
    """Whether a fault for good held the outcome of the modem's last take of
    `item` (the one its row should hold) before it was due (outcome_due)."""
    return outcome_due(item["done"][-1], windows, settle, pass_s, item.get("stopped", ()))[0] is None


def judge_sms_states(items, states, windows, settle, pass_s, for_good=False):
    """items: [{name, done (times the modem took its text)}]; states:
    {name: the order row's estado at the end (1 sent, 2 failed, 0 pending)},
    None when the rows could not be read (read again once the faults were
    undone). A text the modem took reads sent; one it never took does not
    read sent; one left pending whose outcome a fault for good held
    (outcome_held_for_good, with windows, settle and pass_s) is impossible,
    not lost. Nothing deletes an order's row: a row gone is a loss. Rows
    that could not be read are impossible under a fault for good on them
    (`for_good`), else a bench error (never a pass)."""
    v = verdict()
    if states is None:
        if for_good:
            v["impossible"] += len(items)
            v["notes"].append("the order rows could not be read: a fault for good on them")
        else:
            v["bench_errors"] = ["the order rows could not be read at the end, the faults undone"]
        return v
    for it in items:
        if it["name"] not in states:
            v["lost"] += 1
            v["notes"].append("%s: its row is gone from ordenSms" % it["name"])
            continue
        st = states[it["name"]]
        if it["done"] and st != 1:
            if st == 0 and outcome_held_for_good(it, windows, settle, pass_s):
                v["impossible"] += 1
                v["notes"].append("%s: taken by the modem, its row still pending: its outcome held by a fault "
                                  "for good" % it["name"])
            elif st == 0:
                v["lost"] += 1
                v["notes"].append("%s: taken by the modem, its row still pending" % it["name"])
            else:
                v["false_alerts"] += 1
                v["notes"].append("%s: taken by the modem, its row reads failed" % it["name"])
        elif not it["done"] and st == 1:
            v["false_alerts"] += 1
            v["notes"].append("%s: its row reads sent, the modem never took it" % it["name"])
    return v


# The bench reads the order rows four times a second; a row read sent this
# long after its write is still on time.
SMS_ROW_SLACK = 1.0


def sms_written_due(item, written, windows, texts, settle, pass_s, text_s):
    """When the row of `item` must read sent at the latest, by cellwarden's
    own wait: the modem's take it follows is the last one before the row
    first read sent (`written`; None: the last take); its outcome is due
    `settle` after that take, or, kept under a fault on the status
    database, a pass after the fault's end (outcome_due), plus `text_s`
    for each other text the modem took after that end and before the row
    read sent (or before the due time when it never did) that was queued
    before that end (those the pass in progress still sends and those ahead
    of its row in the next). texts: [(time the modem took it, time it was
    queued, name)]. Returns (the take, due or None under a fault for
    good)."""
    takes = [t for t in item["done"] if written is None or t <= written]
    take = (takes or item["done"])[-1]
    due, held_until = outcome_due(take, windows, settle, pass_s, item.get("stopped", ()))
    if due is None or held_until is None:
        return take, due
    until = written if written is not None else float("inf")
    ahead = sorted(t for t, q, name in texts if name != item["name"] and held_until < t <= until and
                   q <= held_until + 0.5)
    for t in ahead:
        if t <= due:
            due += text_s
    return take, due


def judge_sms_written(items, written, windows, texts, settle, pass_s, text_s, slack=SMS_ROW_SLACK):
    """items: [{name, done (times the modem took its text)}]; written: {name:
    the time its order row first read sent}. Each text the modem took has
    its row read sent by sms_written_due, `slack` added for the bench's
    reading: a fault on the status database stretches that only to the
    first pass after the fault's end (cellwarden's pass and its 60 s call
    wait, which `pass_s` holds) and never re-arms a whole bound; a row
    read sent later is a missed bound. A row never read sent is
    judge_sms_states' (a loss, or a fault for good); a row read sent
    before the modem took its text is its false alert, and is not judged
    again here."""
    v = verdict()
    judged = held = 0
    for it in items:
        if not it["done"] or it["name"] not in written:
            continue
        w = written[it["name"]]
        if w < it["done"][0] - slack:
            continue
        judged += 1
        take, due = sms_written_due(it, w, windows, texts, settle, pass_s, text_s)
        if due is not None and w > due + slack:
            v["missed_bound"] += 1
            v["notes"].append("%s: its row read sent %.1f s after the modem took it, %.1f s past cellwarden's "
                              "own wait (its outcome due %.1f s after the take)" % (
                                  it["name"], w - take, w - due, due - take))
        elif due is not None and due > take + settle:
            held += 1
    v["notes"].append("order rows: %d judged by the time they read sent, %d of them kept under a fault and "
                      "written by the pass after its end" % (judged, held))
    return v


# --- files a program writes at its start when they are missing ----------------


def judge_start_files(faults, starts, texts, settle=2.0):
    """faults: [{name (the file), variant (removed, truncated, replaced or
    unwritable), start, end, put (the bytes the bench put there, None for
    removed, "folder" for unwritable), found (what stood there at the
    fault's end: bytes, "folder" or None)}]; starts: the times a run of the
    program started; texts: {name: the bytes it writes}. A run that starts
    while the file is missing writes it, exactly; an existing file of any
    content, a folder included, is left as it stands; nothing writes it
    but a start. A run started within `settle` of the fault's end may have
    looked at the file after it was put back: either outcome is its."""
    v = verdict(queued=len(faults))
    for f in faults:
        started = any(f["start"] <= t <= f["end"] - settle for t in starts)
        late = any(f["end"] - settle < t <= f["end"] for t in starts)
        if f["variant"] == "removed":
            want = texts[f["name"]] if started else None
            if late and f["found"] in (None, texts[f["name"]]):
                want = f["found"]
        else:
            want = f["put"]
        if f["found"] == want:
            v["done"] += 1
            continue
        what = "nothing" if f["found"] is None else "a folder" if f["found"] == "folder" else \
            "%d bytes" % len(f["found"])
        if want is None and not late:
            v["false_alerts"] += 1
            v["notes"].append("%s: removed and no run started meanwhile, yet %s stands there" % (f["name"], what))
        elif f["variant"] == "removed":
            v["lost"] += 1
            v["notes"].append("%s: removed, a run started meanwhile, and %s stands there, not its text"
                              % (f["name"], what))
        else:
            v["repeated"] += 1
            v["notes"].append("%s (%s): an existing file not left as it stood (%s at the fault's end)"
                              % (f["name"], f["variant"], what))
    return v


# --- tralun: the SI files of its output networks --------------------------------

SI_LATENCY = 0.3  # a line of the program read by the bench at most this late


def si_rewrite_due(f, lines, kills, held=()):
    """Whether the program had to rewrite the SI file of fault `f` before
    the fault's end: a pass of one run compared its table with the stored
    file (the damaged one: the line read no earlier than SI_LATENCY after
    the fault began) and then offered the table (the offer follows the
    write), both before the bench looked at the file, with no kill between
    and no window of `held` (faults under which the pass may go from its
    comparison to an offer of the stored file: the NIT's, when the flag
    that asks for its rebuild cannot be stored) over them.
    lines: [(t, name, what)], what "compare" (the builder's line that the
    new table is, or is not, the stored one) or "offer" (the line of the
    table offered to the modules, after its write)."""
    compared = None
    for t, name, what in sorted(lines):
        if name != f["name"] or t >= f["end"]:
            continue
        if what.startswith("compare"):
            compared = t if t >= f["start"] + SI_LATENCY else None
        elif what == "offer" and compared is not None:
            if not any(compared - SI_LATENCY <= k <= t for k in kills) and \
                    not overlaps(held, compared - SI_LATENCY, t):
                return True
            compared = None
    return False


def si_passed(f, lines):
    """Whether a pass of the program read the file while the fault ran (its
    offer, or its line that the stored file has no table)."""
    return any(name == f["name"] and f["start"] + SI_LATENCY <= t < f["end"] and what in ("offer", "unread")
               for t, name, what in lines)


def judge_si_files(faults, lines, kills, reference, held=None):
    """faults: [{name, variant (truncated, replaced, removed, unwritable),
    start, end (when the bench looked at the file), untouched (it stood as
    the bench left it), found (None: nothing, "folder", or (content,
    version): the table as decoded, content None when it does not decode),
    saved_version (the version of the file before the fault, None when
    there was none), saved_content (the table that file held, as decoded;
    absent: the reference's)}]; lines: si_rewrite_due's; kills: their
    times; reference: {name: content} taken before the first fault; held:
    {name: si_rewrite_due's windows for that file}.

    A file the program wrote is its table: the reference's content, under a
    new version when the file held another table before the fault (a
    rebuild that compared the table with the damaged file found it
    different), or under the same version when it held that very table: a
    flagged NIT's file is composed in every pass from the NIT last built
    (the README's entry on a flagged network), with no comparison with the
    stored file, and the same table under the same version is no change at
    all. A new table under the old version is a change receivers never
    see. A folder at the name cannot be written over: it stands. A
    damaged or missing file stands until a pass compares the table with it
    (a start of the program, or a module asking for its table to be made
    again): a pass that only offers the stored file leaves it as it is, the
    README's entry (accepted); one that compared it and went on to offer the
    table must have rewritten it (lost otherwise)."""
    v = verdict(queued=len(faults))
    for f in faults:
        label = "%s (%s, %.1f to %.1f s)" % (f["name"], f["variant"], f["start"], f["end"])
        found = f["found"]
        if f["variant"] == "unwritable":
            if found == "folder":
                v["done"] += 1
            else:
                v["false_alerts"] += 1
                v["notes"].append("%s: the folder at its name did not stand" % label)
            continue
        if f["untouched"]:
            if si_rewrite_due(f, lines, kills, (held or {}).get(f["name"], ())):
                v["lost"] += 1
                v["notes"].append("%s: a pass compared its table with the damaged file and offered it, and the "
                                  "file was never rewritten" % label)
            elif si_passed(f, lines):
                v["accepted"] += 1
                v["notes"].append("%s: left as it stood by passes that only handed the stored file on "
                                  "(accepted: README, an SI file stands until a pass makes its table again)" % label)
            else:
                v["done"] += 1
            continue
        if found is None or found == "folder":
            v["false_alerts"] += 1
            v["notes"].append("%s: %s stands at its name, neither the bench's file nor a table" % (
                label, "nothing" if found is None else "a folder"))
            continue
        content, version = found
        if content is None:
            v["false_alerts"] += 1
            v["notes"].append("%s: rewritten with a file that does not decode" % label)
        elif content != reference[f["name"]]:
            v["false_alerts"] += 1
            v["notes"].append("%s: rewritten with another table than the reference's" % label)
        elif f["saved_version"] is not None and version == f["saved_version"] and \
                f.get("saved_content", reference[f["name"]]) != content:
            v["false_alerts"] += 1
            v["notes"].append("%s: a new table written over a damaged file under its old version %d" % (
                label, version))
        else:
            v["done"] += 1
    return v


def si_cut_rebuilds(lines, kills, stored_first):
    """{name: [times]}: each rebuild of a table with a new version (its
    line "new" before the write) whose file was not written: its write
    failed (its line "unwritten" before its offer), or a kill cut it short
    before its offer (a kill read up to SI_LATENCY before the line may be
    its). lines: si_rewrite_due's, what "compare-new" for such a line;
    stored_first: the files whose rebuild stores its new version before it
    writes the file (the NIT's). Another file's version is stored only once
    it is written (the SDT's), so a rebuild of it cut short moves nothing."""
    cut = {}
    ordered = sorted(lines)
    for n, (t, name, what) in enumerate(ordered):
        if what != "compare-new" or name not in stored_first:
            continue
        later = [(u, w) for u, m, w in ordered[n + 1:] if m == name and (w in ("offer", "unwritten") or
                                                                       w.startswith("compare"))]
        if later and later[0][1] == "unwritten":
            cut.setdefault(name, []).append(later[0][0])
            continue
        ends = [k for k in kills if k >= t - SI_LATENCY and (not later or k < later[0][0])]
        if ends:
            cut.setdefault(name, []).append(min(ends))
    return cut


def si_cut_spent(lines, name, c):
    """When the rebuild after the one of `name` cut at `c` had written its
    file (the offer that follows the first comparison after the cut), None
    when there was none: the file holds the stored version from then on."""
    ordered = sorted(x for x in lines if x[1] == name and x[0] > c)
    compared = [t for t, _, what in ordered if what.startswith("compare")]
    if not compared:
        return None
    offers = [t for t, _, what in ordered if what == "offer" and t > compared[0]]
    return offers[0] if offers else None


def judge_si_samples(samples, reference, windows, cut=None, lines=None):
    """samples: [(t, name, content, version)] the SI files as the bench read
    them now and then (content None when the file is missing or does not
    decode); windows: {name: [(start, end)]} the faults on each file, each
    with its settling time after it; cut: si_cut_rebuilds'. Outside them
    each file decodes to its reference's table, and its version moves only
    across a fault on it (a new version goes with new content, never with
    the same table), or once after each rebuild whose file was not written
    (si_cut_rebuilds): a NIT rebuild stores its version in redes before it
    writes the file, and the next one writes the same table under that
    version (the README's entry, accepted): one step up per such rebuild,
    seen no later than the first read after the next rebuild's write
    (si_cut_spent, when `lines`, si_rewrite_due's, are given)."""
    v = verdict()
    last = {}
    wrong = set()
    unused = dict((name, sorted(ts)) for name, ts in (cut or {}).items())
    for t, name, content, version in sorted(samples, key=lambda s: s[0]):
        spans = windows.get(name, [])
        if any(a <= t <= b for a, b in spans):
            continue
        if content != reference[name]:
            if name not in wrong:
                v["false_alerts"] += 1
                v["notes"].append("%s at %.1f s: %s" % (name, t, "missing or not decoding" if content is None
                                                       else "another table than the reference's"))
            wrong.add(name)
            continue
        wrong.discard(name)
        if name in last:
            t0, v0 = last[name]
            if version != v0 and not any(a <= t and b >= t0 for a, b in spans):
                # A cut whose next rebuild wrote its file before the read
                # that still showed the old version excuses nothing now.
                spent = [] if lines is None else [si_cut_spent(lines, name, c) for c in unused.get(name, [])]
                excuse = [c for n, c in enumerate(unused.get(name, []))
                          if c <= t and not (spent and spent[n] is not None and spent[n] <= t0)]
                steps = (version - v0) % 256 if version is not None and v0 is not None else 0
                if 1 <= steps <= len(excuse):
                    for c in excuse[:steps]:
                        unused[name].remove(c)
                    v["accepted"] += 1
                    v["notes"].append("%s: version %d at %.1f s, %d at %.1f s, the same table, after a rebuild whose "
                                      "file was not written at %.1f s (accepted: README, a NIT rebuild that stored "
                                      "its version and did not write its file)" % (name, v0, t0, version, t,
                                                                                   excuse[0]))
                else:
                    v["false_alerts"] += 1
                    v["notes"].append("%s: version %d at %.1f s, %d at %.1f s, the same table and no fault on it "
                                      "between" % (name, v0, t0, version, t))
        last[name] = (t, version)
        v["done"] += 1
    return v


# --- scheduler: each schedule's change queued once, in its minute -------------

# The scheduler's statements: two rounds of three attempts, pauses of 1, 2
# and 3 s after each failed one. The first attempt comes within a second of
# the minute's start; the last of the second round 9 s after the first, and
# the second round gives up 12 s after it.
LAST_ATTEMPT = 9.0
ROUNDS = 12.0
# A run's clock step reads the configuration before it notes the minute it
# waits out: under a hold those reads give up after both rounds of pauses
# (1, 2 and 3 s each), and end at the first attempt after the hold ended.
START_READS = 12.0
LONGEST_PAUSE = 3.0
# Two faults that keep the statements out, one beginning less than this
# after the other ended, keep them out as one: no attempt falls in so short
# a gap, well under the shortest pause (1 s). A longer gap may take one.
CHAIN_GAP = 0.5


def chained(windows, gap=CHAIN_GAP):
    """(start, end) windows (end None: for good) merged where one begins
    less than `gap` after the end of those before it (or within them)."""
    out = []
    for start, end in sorted(windows, key=lambda w: w[0]):
        if out and (out[-1][1] is None or start - out[-1][1] < gap):
            last = out[-1][1]
            out[-1] = (out[-1][0], None if last is None or end is None else max(last, end))
        else:
            out.append((start, end))
    return out


# What each action type writes: the databases whose holds that let reads
# pass keep its writes out, and the refusals (table: variants) that do.
# 0 settings queued as changes; 5 the output-service list replacing
# ServiciosSalida with its CHANNEL_MAPPING change (an emptying refused
# writes nothing); 1 an OSD message into configuracion (only its refusal of
# all writes is sure to hit it: an insert refused while the row stands
# is no write of it); 3 the playlists switched in playlistCanalInfo.
WRITES = {
    0: ({"tralun"}, {"variableModuloModif": ("insert", "writes")}),
    5: ({"tralun"}, {"variableModuloModif": ("insert", "writes"), "ServiciosSalida": ("delete", "writes")}),
    1: ({"config"}, {"configuracion": ("writes",)}),
    3: ({"config"}, {"playlistCanalInfo": ("update", "writes")}),
}


# The I/O faults that fail reads (the others fail writes or syncs).
IO_READS = ("read error", "damaged page")


def keeps_out(kind, target, variant, writes=WRITES[0]):
    """Whether a fault (kind, target, variant) on the schedule's path keeps a
    statement of its minute from going through: a hold's or an I/O fault's
    target is its database. A hold that keeps every statement out (BEGIN EXCLUSIVE) on
    either database; one that refuses writes and lets reads pass (BEGIN
    IMMEDIATE, a reader's) only on the database the action writes (`writes`,
    one of WRITES: for settings the module database, where the change is
    inserted; on the configuration database such a hold holds the stamp and
    the delete of the one-shot row alone, the change queued); a table of
    the path renamed away; the action's writes refused (for settings the
    inserts into variableModuloModif)."""
    dbs, refused = writes
    if kind == "hold":
        return variant == "" or target in dbs
    if kind == "io":
        # Judged as the other faults on its database (its target): reads
        # failing as a hold that keeps reads out, writes or syncs failing as
        # one that refuses writes.
        return variant in IO_READS or target in dbs
    if kind == "rename":
        return True
    return kind == "refuse" and variant in refused.get(target, ())


def schedule_loss_accepted(at, restarts, faults, stops=(), ended=(), writes=WRITES[0], first=None, met=None):
    """Whether the README accepts the loss of a one-shot schedule due at
    `at`: the scheduler was down across that minute's start (a kill no
    later than a second after it and the restart no earlier than a second
    before it: the process's own start and the ledger's time; or a stop
    over that start, or a run's end by itself until its start again), or
    killed while that minute's statements were still tried against a fault
    that kept them out (keeps_out) and began by a second after the minute's
    start (within ROUNDS of it, before the fault ended or in the pause after
    its end, LONGEST_PAUSE at most, before the attempt that goes through:
    the restarted scheduler waits for the next minute), or started again within
    START_READS before that start into a hold that keeps reads out (from no
    later than a second after the run's start to LONGEST_PAUSE before the
    minute's: its clock step's reads ran into the minute), or a fault that
    kept the minute's statements out (keeps_out) began by a second after
    the minute's start and lasted to the last attempt of the second round
    (LAST_ATTEMPT after it): a shorter one costs nothing, the statement
    going through at a later attempt. restarts: [(kill, restart)]; stops:
    [(stop, continue)]; ended: [(end, start again)] of runs that ended by
    themselves (no kill: one that quit while a hold kept its minute back
    lost the minute itself); faults: [(kind, target, variant, start, end)]
    on the schedule's path, a hold's target its database. Faults that keep
    the statements out one right after the other (chained) count as one.
    writes: what the action writes (WRITES of its type). first: when the
    minute's write made its first attempt (its first failed attempt's log
    line; None: unseen, the minute's start taken): the second round's last
    attempt comes LAST_ATTEMPT after it, and a fault that ended before then
    costs nothing. met: when the action's own first read made its first
    failed attempt (None: unseen). A fault begun by a second after the
    first attempt of the statement it met (the write's, else that read's)
    kept it out from that attempt, though begun later than a second after
    the turn: the scheduler slowed comes to its statements late."""
    if any(k <= at + 1 and r >= at - 1 for k, r in list(restarts) + list(stops) + list(ended)):
        return True
    begun = max([at] + [t for t in (first, met) if t is not None]) + 1
    held = [(start, end) for start, end in chained([(start, end) for kind, target, variant, start, end in faults
                                                    if keeps_out(kind, target, variant, writes)])
            if start <= begun]
    # (Kept back to the first attempt after the fault's end: a kill in the
    # pause before it, the longest 3 s, still finds the statement waiting.)
    if any(at <= k <= at + ROUNDS and any(end is None or k < end + LONGEST_PAUSE for _, end in held)
           for k, _ in restarts):
        return True
    # Started again shortly before the minute into a hold: its clock step's
    # reads ran past the minute's start, so its wait waits for the next one.
    if any(at - START_READS - 1 <= r <= at + 1 and
           any(kind == "hold" and variant == "" and start <= r + 1 and (end is None or end > at - LONGEST_PAUSE)
               for kind, _, variant, start, end in faults)
           for _, r in list(restarts) + list(ended)):
        return True
    last = max(at, first if first is not None else at) + LAST_ATTEMPT
    return any(end is None or end >= last for _, end in held)


def judge_schedules(values, rows, restarts, faults, jumped=(), stops=(), ended=(), firsts=None, mets=None):
    """values: [(value, at)] the one-shot schedules, each of its own value;
    rows: {value: [time each of its rows was first seen in the queue]}.
    Each must be queued once, in its minute [at, at + 60) (a second's slack
    for the bench's polling); a loss only as schedule_loss_accepted, or
    when its minute is in `jumped`: the minutes the scheduler's clock only
    jumped over (a step forward), which the README says are skipped. A
    row of a value no schedule has: nobody asked for it. firsts: {value:
    when its change's insert made its first attempt} (first of
    schedule_loss_accepted); mets: {value: when its settings' read made its
    first failed attempt} (met)."""
    v = verdict(queued=len(values))
    asked = set(value for value, _ in values)
    for value in sorted(set(rows) - asked):
        if rows[value]:
            v["false_alerts"] += len(rows[value])
            v["notes"].append("%d changes to %s queued, no schedule has that value" % (len(rows[value]), value))
    for value, at in values:
        once_in_its_minute(v, "schedule %s" % value, at, sorted(rows.get(value, [])),
                           lambda: schedule_loss_accepted(at, restarts, faults, stops, ended,
                                                          first=(firsts or {}).get(value),
                                                          met=(mets or {}).get(value)), jumped,
                           ("queued", "not queued (accepted: README, a schedule whose minute passes while "
                                      "scheduler is down, or the scheduler's second round: a longer fault costs "
                                      "that minute's actions)", "not queued"))
    return v


def once_in_its_minute(v, what, at, done, loss_accepted, jumped, words=("done", None, "not done")):
    """One schedule's doing into the verdict `v`: once, in its minute [at,
    at + 60) (a second's slack for the bench's polling); not done, a loss
    unless loss_accepted() or its minute is in `jumped`. words: (the
    doing, the accepted loss's text, the jumped minute's)."""
    did, accepted_text, missed = words
    if not done:
        if loss_accepted():
            v["accepted"] += 1
            v["notes"].append("%s %s" % (what, accepted_text))
        elif at in jumped:
            v["accepted"] += 1
            v["notes"].append("%s %s, its minute jumped over by a step of the clock (accepted: README, the "
                              "scheduler runs the minutes of its own clock)" % (what, missed))
        else:
            v["lost"] += 1
            v["notes"].append("%s lost" % what)
        return
    v["done"] += 1
    if len(done) > 1:
        v["repeated"] += len(done) - 1
        v["notes"].append("%s %s %d times" % (what, did, len(done)))
    if done[0] < at - 1:
        v["false_alerts"] += 1
        v["notes"].append("%s %s %.0f s before its minute" % (what, did, at - done[0]))
    elif done[0] >= at + 61:
        v["missed_bound"] += 1
        v["notes"].append("%s %s %.0f s after its minute began" % (what, did, done[0] - at))


def _minute_of(ats, t):
    """The latest of the minutes `ats` begun by `t` (a second's slack), or
    None."""
    begun = [at for at in ats if at - 1 <= t]
    return max(begun) if begun else None


def output_lists_seen(lists, samples, maps, initial):
    """What became of the output-service lists (type 5). lists: [(at, SIDs)]
    each schedule's minute and its list, a list of its own; samples: [(time,
    SIDs)] of ServiciosSalida as read; maps: the time each CHANNEL_MAPPING
    row was first seen; initial: the table's SIDs before. Returns ({at:
    (done, halves)}, stray): a list is done when it stands whole in the
    table and a CHANNEL_MAPPING row was queued in its minute, at the later
    of the two (each further row of its minute a doing again); either
    without the other is a half. A table that holds no list whole (emptied,
    a part) is a half of the list whose minute it was; a CHANNEL_MAPPING in
    no list's minute is stray."""
    ats = [at for at, _ in lists]
    out, stray = {}, []
    for at, sids in lists:
        seen = [t for t, got in samples if got == frozenset(sids)]
        # (a row seen in the second of slack of the next list's minute is
        # that one's)
        mine = sorted(t for t in maps if at - 1 <= t < at + 61 and _minute_of(ats, t) == at)
        halves = []
        if seen and not mine:
            halves.append("its list in ServiciosSalida, no CHANNEL_MAPPING queued in its minute")
        if mine and not seen:
            halves.append("CHANNEL_MAPPING queued, its list never whole in ServiciosSalida")
        done = [max(seen[0], mine[0])] + mine[1:] if seen and mine else []
        out[at] = (done, halves)
    wholes = set(frozenset(sids) for _, sids in lists) | {frozenset(initial)}
    for t, got in samples:
        if frozenset(got) not in wholes:
            at = _minute_of(ats, t)
            text = "ServiciosSalida held %s, no list whole" % sorted(got)
            if at is None:
                stray.append(text)
            elif text not in out[at][1]:
                out[at][1].append(text)
    for t in maps:
        if not any(at - 1 <= t < at + 61 for at in ats):
            stray.append("a CHANNEL_MAPPING change queued in no output-service list's minute")
    return out, stray


def values_seen(items, samples, limit, name):
    """What became of the schedules that set one row to a value of their
    own (an OSD message in msj_osd, a playlist switched on). items: [(at,
    value, since)]: its minute, its value and when it was made (the value
    not seen before); samples: [(time, values)]: the values standing then
    (the msj_osd rows' values of the module, the active playlists). Returns
    {at: (done, halves)}: done when its value first stands; more than
    `limit` values standing at once (a second msj_osd row, two active
    playlists) is a half of the schedule whose minute it was (`name` names
    the row). A sighting goes to one item only: of two items of one value
    (a playlist whose switching on was lost, drawn again later), to the one
    made last before it."""
    ats = [at for at, _, _ in items]
    out = {}
    for at, value, since in items:
        until = min([s for _, v, s in items if v == value and s > since] + [float("inf")])
        seen = [t for t, got in samples if since <= t < until and value in got]
        out[at] = (seen[:1], [])
    for t, got in samples:
        if len(got) > limit:
            at = _minute_of(ats, t)
            text = "%d %s at once (%s)" % (len(got), name, ", ".join(sorted(str(x) for x in got)))
            if at is not None and text not in out[at][1]:
                out[at][1].append(text)
    return out


def judge_actions(actions, restarts, jumped=(), stops=(), ended=(), stray=()):
    """The schedules of the other action types, one-shot each. actions:
    [dict(what, tipo, at, done, halves, faults, barred)]: `what` names it,
    `tipo` is its action type (WRITES), `at` its minute; `done` the times
    each doing of it was first seen whole; `halves` what was seen of it
    half done (a list emptied without its CHANNEL_MAPPING or its
    CHANNEL_MAPPING without the list, a second msj_osd row, two active
    playlists): each a loss of data; `first` when its write made its
    first attempt (schedule_loss_accepted), if seen, and `met` its own
    first read's (the same); `faults` those on its path (as
    schedule_loss_accepted takes them); `barred` when it must write nothing
    (an OSD message over a module in pay-per-view use). Each is done once,
    in its minute; a loss only as schedule_loss_accepted says for what it
    writes, or when its minute is in `jumped`; a barred one done is a false
    alert, and so is one done before its minute, and each of `stray` (a
    record no schedule asked for)."""
    v = verdict(queued=len(actions))
    for text in stray:
        v["false_alerts"] += 1
        v["notes"].append(text)
    for a in actions:
        what, at, done = a["what"], a["at"], sorted(a.get("done", ()))
        for half in a.get("halves", ()):
            v["lost"] += 1
            v["notes"].append("%s half done: %s" % (what, half))
        if a.get("barred"):
            if done:
                v["false_alerts"] += 1
                v["notes"].append("%s written at %.0f s of its minute over a module in pay-per-view use"
                                  % (what, done[0] - at))
            continue
        once_in_its_minute(v, what, at, done,
                           lambda: schedule_loss_accepted(at, restarts, a.get("faults", ()), stops, ended,
                                                          WRITES[a["tipo"]], a.get("first"), a.get("met")), jumped,
                           ("done", "not done (accepted: README, its minute passed while scheduler was down, or a "
                                    "fault kept its statements out past the second round)", "not done"))
    return v


# The faults that hold back the stamp of a schedule that has run (and the
# delete of a one-shot row) while its reads pass: the stamp's update
# refused, a hold of the configuration database that lets reads pass.
def holds_stamp(kind, target, variant):
    """Whether a fault (kind, target, variant; a hold's target its
    database) refuses the stamp written on a schedule that has run."""
    if kind == "refuse":
        return target == "schedule" and variant in ("update", "writes")
    return kind == "hold" and target == "config" and variant in ("immediate", "reader")


def stamp_refused(at, faults, writes=WRITES[0]):
    """Whether the minute `at`'s stamp met a fault that holds it back and
    nothing else of the schedule (holds_stamp and not keeps_out for what
    the action writes), begun by a second after the minute's start and
    lasting to it: the README's hold that lets reads pass, or a refused
    stamp, which holds back only the stamp and the delete of a one-shot
    row; its action is done all the same. faults: [(kind, target, variant,
    start, end)]."""
    return any(holds_stamp(kind, target, variant) and not keeps_out(kind, target, variant, writes) and
               start <= at + 1 and (end is None or end >= at)
               for kind, target, variant, start, end in faults)


def judge_processed(schedules, processed, passes=lambda at: 1):
    """The scheduler's own record of its doings: its "Process schedule"
    line, written as it takes a due schedule up. schedules: [dict(what, id,
    made, at, stamped)]: the one-shot schedules, each row's id and when it
    was inserted, `stamped` when a fault held back its stamp
    (stamp_refused); processed: {id: [times of its lines]};
    passes(at): how often the scheduler's clock ran through that minute (a
    step back over it runs it again: the README's entry). Each is taken up
    once per pass of its clock over its minute: a line more (the next
    minute taking up a row whose stamp or delete was held back, the run
    started after a kill doing it again) is a repeat, whatever the tables
    show (an OSD message or a playlist written again over itself leaves
    nothing to see there). Whether it was done, and in its minute, is the
    tables' (judge_schedules, judge_actions)."""
    v = verdict()
    stamped = 0
    for s in schedules:
        # A one-shot row deleted once it ran leaves its id to the next row
        # inserted: a line is the row's of that id made last before it.
        later = [o["made"] for o in schedules if o["id"] == s["id"] and o["made"] > s["made"]]
        lines = sorted(t for t in processed.get(s["id"], ()) if t >= s["made"] and (not later or t < min(later)))
        allowed = max(1, passes(s["at"]))
        if len(lines) > allowed:
            v["repeated"] += len(lines) - allowed
            v["notes"].append("%s taken up %d times (%s s of its minute)%s" % (
                s["what"], len(lines), ", ".join("%.0f" % (t - s["at"]) for t in lines),
                ", its stamp held back" if s.get("stamped") else ""))
        if s.get("stamped"):
            stamped += 1
    v["notes"].append("stamps held back: %d schedules, each taken up once" % stamped if not v["repeated"] else
                      "stamps held back: %d schedules" % stamped)
    return v


def merge(*vs):
    out = verdict()
    for v in vs:
        for k in out:
            out[k] = out[k] + v.get(k, 0 if k != "notes" else [])
        if v.get("bench_errors"):
            out["bench_errors"] = out.get("bench_errors", []) + list(v["bench_errors"])
    return out


# --- a database's write lock left behind --------------------------------------

# Each program's longest write, in seconds of its own clock: a transaction's
# statements with their attempts, after which it has committed or rolled
# back and holds no lock. The lock is judged from a fault's end, so that
# figure is the most a write the fault held back may still take.
LOCK_WRITES = {
    # Two rounds of three attempts, pauses of 1, 2 and 3 s in each.
    "scheduler": (ROUNDS, "the two rounds of a statement's attempts"),
    # A cycle's writes: the pauses of the attempt the end finds and a cycle.
    "tralun": (36.0, "the pauses of an attempt (6 s) and a cycle's writes (30 s)"),
    # A pass: the attempt's pauses and a pass with its 5 s pause.
    "sigwatch": (21.0, "the attempt's pauses and a pass"),
    # Six attempts of a statement.
    "vigil": (21.0, "a statement's six attempts"),
    "trapcast": (21.0, "a statement's six attempts"),
    # The attempt's pauses (6 s) and a pass's work (12 s at most).
    "ppv": (18.0, "the attempt's pauses and a pass's work"),
    "osd": (18.0, "the attempt's pauses and a pass's work"),
    # A statement's attempts and a data call's three rounds (pauses 1, 2 s).
    "cellwarden": (9.0, "a statement's attempts and a data call's three rounds"),
}
# The bench's own share: the probe's period and its thread's turn under load.
LOCK_SLACK = 2.0


def lock_bound(program, scale):
    """The bench seconds a program may still hold a database's write lock
    after a fault on it ended, and what that figure is."""
    seconds, what = LOCK_WRITES[program]
    return seconds / scale + LOCK_SLACK, "%s, %.0f s of its clock" % (what, seconds)


def uncovered(start, end, windows):
    """The seconds of [start, end] outside the windows ((start, end), end
    None: still on)."""
    left, t = 0.0, start
    for ws, we in merged(windows):
        if we is not None and we <= t:
            continue
        if ws >= end:
            break
        left += max(0.0, ws - t)
        t = end if we is None else max(t, we)
        if t >= end:
            return left
    return left + max(0.0, end - t)


def judge_locks(probes, bound, excuses):
    """A database's write lock held past the program's longest write after a
    fault on it ended (or at the run's end): a transaction left open after
    a failed statement, which holds every other writer out. probes: [{db,
    what (the fault, or "the run"), end (when it ended), got (when the
    bench's own BEGIN IMMEDIATE went through; None: never), last (the last
    try, when got is None)}]; bound: (seconds, what); excuses: db -> the
    (start, end) windows that may hold the lock that long: another fault on
    the database, a stop of the program (a stopped program keeps its
    locks), its own documented long transactions."""
    v = verdict()
    seconds, what = bound
    longest = 0.0
    for p in probes:
        held = p["got"] if p["got"] is not None else p["last"]
        out = uncovered(p["end"], held, excuses.get(p["db"], []))
        longest = max(longest, held - p["end"])
        if out > seconds:
            v["missed_bound"] += 1
            v["notes"].append("%s.db write-locked %.1f s after %s ended%s" % (
                p["db"], held - p["end"], p["what"], "" if p["got"] is not None else " (still locked)"))
    v["notes"].append("write locks probed: %d, the longest wait %.1f s (bound %.1f s: %s)" % (
        len(probes), longest, seconds, what))
    return v
