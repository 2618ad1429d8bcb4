#!/usr/bin/env python3
"""Which of a program's README failure entries a fault-bench run reached,
told by the program's own log lines and the run's ledger.

    bench/fault_reach.py vigil DIR...       # kept work folders (KILL_RESTART_KEEP=1)
    bench/fault_reach.py trapcast DIR...

Each entry counts its occurrences in a run; the table gives, per entry, the
runs that reached it at least once. A bench that never takes a program down
one of its failure paths cannot find a fault there.
"""
import os
import re
import sys

LEDGER_TIME = re.compile(r"^\s*([0-9.]+) (.*)$")
KILL = re.compile(r"^(kill|SIGTERM)\b")
ATTEMPT = re.compile(r"(Error[^:]*? (?:reading data table|inserting register in table|updating register data in "
                     r"table|deleting register in table) (\w+)) \. Attempt: (\d+)")
# The last attempt of a read (six) and of a write (three).
LAST_ATTEMPT = {"reading": 5, "inserting": 2, "updating": 2, "deleting": 2}


def ledger_events(lines):
    """(time, text) of each timed ledger line."""
    out = []
    for line in lines:
        m = LEDGER_TIME.match(line)
        if m:
            out.append((float(m.group(1)), m.group(2)))
    return out


def kills(events):
    return [t for t, x in events if KILL.match(x)]


def fault_spans(events, prefix):
    """(start, end) of each fault whose description begins with prefix; end
    None for one the ledger never saw end."""
    starts, out = {}, []
    for t, x in events:
        if x.startswith("fault start " + prefix):
            starts.setdefault(x[len("fault start "):], []).append(t)
        elif x.startswith("fault end   " + prefix):
            d = x[len("fault end   "):]
            if starts.get(d):
                out.append((starts[d].pop(0), t))
    out += [(s, None) for ss in starts.values() for s in ss]
    return sorted(out)


def steps(events, with_kill, after=1.0):
    """Clock steps with a kill (or none) from `after` past their start to
    `after` past their end: the program restarted on the stepped clock, or
    one run lived through the step and its put-back."""
    ks = kills(events)
    n = 0
    for s, e in fault_spans(events, "clock"):
        hit = any(s + after < k <= (e if e is not None else float("inf")) + after for k in ks)
        n += hit == with_kill
    return n


def passed_mid_attempts(lines, table):
    """Statements on `table` that failed at least once and then went through
    before their last attempt (a fault that ended between two attempts):
    each run of attempt lines of one statement, numbered on, that stops
    short of its last (a kill in its pauses counts too)."""
    n, run = 0, None  # run: (text, highest attempt seen)
    for line in lines:
        m = ATTEMPT.search(line)
        if m is None:
            continue
        k = int(m.group(3))
        if run is not None and run[0] == m.group(1) and k == run[1] + 1:
            run = (run[0], k)
            continue
        n += short(run, table)
        run = (m.group(1), k)
    return n + short(run, table)


def short(run, table):
    if run is None or not run[0].endswith(" " + table):
        return 0
    verb = next(w for w in run[0].split() if w in LAST_ATTEMPT)
    return 1 if run[1] < LAST_ATTEMPT[verb] else 0


def closed_after_newer(events):
    """heartbeat and svc rows closed once a newer row of their kind was
    queued (the bench's rows' ledger lines): the close of a row whose write
    failed, tried again after a newer row of its kind was read."""
    queued, n = [], 0  # (kind, name) in order
    for _, x in events:
        m = re.match(r"queued (heartbeat|svc) row (\d+)", x)
        if m:
            queued.append((m.group(1), "%s row %s" % (m.group(1), m.group(2))))
            continue
        m = re.match(r"\s*((heartbeat|svc) row \d+) closed", x)
        if m:
            # The row's latest raise before its close (ids are given again).
            at = max(i for i, q in enumerate(queued) if q[1] == m.group(1)) if any(
                q[1] == m.group(1) for q in queued) else None
            if at is not None and any(q[0] == m.group(2) for q in queued[at + 1:]):
                n += 1
    return n


def followed_by(first, then, within=8):
    """Lines matching `first` whose next `within` lines hold one matching
    `then`: a step whose own statement failed right after it."""
    a, b = re.compile(first), re.compile(then)

    def n(logs, ev):
        return sum(1 for i, line in enumerate(logs) if a.search(line) and
                   any(b.search(x) for x in logs[i + 1:i + 1 + within]))
    return n


def count(pattern):
    rx = re.compile(pattern)
    return lambda logs, ev: sum(1 for line in logs if rx.search(line))


def ledger(pattern):
    rx = re.compile(pattern)
    return lambda logs, ev: sum(1 for _, x in ev if rx.search(x))


# The entries, each (name, how it is told). Logs: the program's syslog
# file and its console output, line by line; ev: the ledger's events.
ENTRIES = {
    "vigil": [
        ("a statement failing past its attempts", count(r"Attempt: 2$|Attempt: 5$")),
        ("a hold ending between two attempts of a write (alarma)", lambda l, e: passed_mid_attempts(l, "alarma")),
        ("a hold ending between two attempts of a write (ordenSms)",
         lambda l, e: passed_mid_attempts(l, "ordenSms")),
        ("a database held (locked)", count(r"database is locked")),
        ("a table away", count(r"no such table")),
        ("a write refused (full disk, trigger)", count(r"database or disk is full|constraint|refused")),
        ("a read failed: no result, state kept", count(r"not read; no result")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
        ("a kill aimed after a line of a failure", ledger(r"^kill aimed")),
        ("a recovery not stored (waits to be stored)",
         count(r"hardRecovery: (Error recording event|Recovery of .* waits behind)")),
        ("a new alarm's first save waiting behind its kind's recovery",
         count(r"waits for the recovery of its kind to be stored")),
        ("... stored without waiting longer (60 s)", count(r"stored without waiting longer for the recovery")),
        ("... and that save's own write of the row failed",
         followed_by(r"stored without waiting longer for the recovery",
                     r"(inserting register in|updating register data in) table alarma \. Attempt")),
        ("a waiting recovery dropped: a new alarm took up its row",
         count(r"dropped, never written: an alarm of its kind took up row")),
        ("more than 64 recoveries waiting", count(r"recoveries wait already")),
        ("an ERROR no longer waiting for its row (60 s)", count(r"cannot be stored; its SMS no longer waits")),
        ("an SMS order held (insert failed)", count(r"Error while recording SMS send order in DB")),
        ("ordenSms unreadable at a look-up", count(r"SMS orders of the outage of .* cannot be read")),
        ("an ERROR found queued by an earlier run (across a kill)", count(r"was queued by an earlier run")),
        ("a row owed its creation time", count(r"keeps a creation time later than its ERROR SMS")),
        ("... a kill right after it", ledger(r"^kill aimed, .*keeps a creation time later")),
        ("a row open with no alarm of its kind on (older copy)", count(r"is open while no alarm of its kind is on")),
        ("a row left open by an earlier run: no RECOVER",
         count(r"left open by an earlier run sends no RECOVER")),
        ("the unit model not read", count(r"Can not read the unit model")),
    ],
    "trapcast": [
        ("a read of alarma failing (held)", count(r"doSelect: database is locked")),
        ("a statement failing past its attempts", count(r"Attempt: 2$|Attempt: 5$")),
        ("alarma away", count(r"no such table: alarma")),
        ("configuracion away", count(r"no such table: configuracion")),
        ("a table missing at start", count(r"Missing table in database")),
        ("a restart while configuracion cannot be read", ledger(r"^kill .*during .*config\.db")),
        ("a close of a heartbeat/svc row refused", count(r"updating register data in table alarma")),
        ("a fault ending between two attempts on alarma", lambda l, e: passed_mid_attempts(l, "alarma")),
        ("a close written once a newer row of its kind came", lambda l, e: closed_after_newer(e)),
        ("SNMP_actualizado's reset refused", count(r"updating register data in table configuracion")),
        ("saved state cut short or replaced by another text", ledger(r"^fault start own .*\((truncated|replaced)")),
        ("saved state unwritable", ledger(r"^fault start own .*\(unwritable")),
        ("saved state removed or a link", ledger(r"^fault start own .*\((removed|link)")),
        ("a restart while the saved state is damaged", ledger(r"^kill .*during .*own /tmp/\.trap_estado")),
        ("a kill right after a close", ledger(r"^kill aimed, right after its close")),
        ("a kill right after a saved-state write", ledger(r"^kill aimed, right after a saved-state write")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
    ],
}


def read_lines(path):
    try:
        with open(path, errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


def reach(program, work):
    """{entry: occurrences} of one kept run."""
    logs = read_lines(os.path.join(work, program + ".syslog")) + read_lines(os.path.join(work, program + ".out"))
    ev = ledger_events(read_lines(os.path.join(work, "ledger.txt")))
    return dict((name, how(logs, ev)) for name, how in ENTRIES[program])


def table(program, works):
    runs = [reach(program, w) for w in works]
    lines = ["%-62s %5s  %s" % ("entry", "runs", "occurrences per run")]
    for name, _ in ENTRIES[program]:
        got = [r[name] for r in runs]
        lines.append("%-62s %2d/%-2d  %s" % (name, sum(1 for g in got if g), len(runs), " ".join(map(str, got))))
    return "\n".join(lines)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ENTRIES:
        print(__doc__)
        return 2
    print(table(sys.argv[1], sys.argv[2:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
