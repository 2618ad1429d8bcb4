#!/usr/bin/env python3
"""Which of a program's README failure entries a fault-bench run reached,
told by the program's own log lines and the run's ledger.

    bench/fault_reach.py vigil DIR...       # kept work folders (KILL_RESTART_KEEP=1)
    bench/fault_reach.py trapcast DIR...
    bench/fault_reach.py tralun DIR...
    bench/fault_reach.py osd|ppv|cellwarden DIR...
    bench/fault_reach.py sigwatch|scheduler DIR...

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


STAYS = " then stays"


def fault_spans(events, prefix, stays=False):
    """(start, end) of each fault whose description begins with prefix (a
    clock step that stays only with `stays`, and then only those); end None
    for one the ledger never saw end."""
    starts, out = {}, []
    for t, x in events:
        if x.endswith(STAYS) != stays:
            continue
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


def staying_steps(events, after=10.0):
    """Clock steps that stay, with no kill from their start to their end
    (the quiet after the step) and a text pending at the step or queued
    within `after` s of it: a wait the step stretched would have held it
    past its bound."""
    ks = kills(events)
    n = 0
    for s, e in fault_spans(events, "clock", stays=True):
        if e is None or any(s <= k <= e for k in ks):
            continue
        pending = any(s - 2.0 <= t <= s and re.search(r"stays made with [1-9]\d* texts pending", x)
                      for t, x in events)
        queued = any(s <= t <= s + after and x.startswith("queued ") for t, x in events)
        n += pending or queued
    return n


# The last attempt of each statement in the programs whose statements all
# get three (osd, ppv, cellwarden).
THREE_ATTEMPTS = dict((verb, 2) for verb in LAST_ATTEMPT)


def passed_mid_attempts(lines, table, last=LAST_ATTEMPT):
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
        n += short(run, table, last)
        run = (m.group(1), k)
    return n + short(run, table, last)


def short(run, table, last=LAST_ATTEMPT):
    if run is None or not run[0].endswith(" " + table):
        return 0
    verb = next(w for w in run[0].split() if w in last)
    return 1 if run[1] < last[verb] else 0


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


OWED = re.compile(r"Rows of the removed module not deleted, tried again later.*: module (\d+):")
OWED_DONE = re.compile(r"Rows of the removed module deleted: module (\d+)")
TAKEN_UP = re.compile(r"Database file was replaced, reopened: .*tralun\.db|Known modules read: ")
RUN_START = re.compile(r"SUPERVISE LOOP STARTS")


def taken_up_owing(lines):
    """Module database files taken up by tralun while one of its removals
    was owed (a line that a removal is owed, and the file replaced or its
    stored modules read before that removal's deletes went through or the
    run ended): the owed removals dropped with the old file."""
    owing, n = set(), 0
    for line in lines:
        m = OWED.search(line)
        if m:
            owing.add(m.group(1))
            continue
        m = OWED_DONE.search(line)
        if m:
            owing.discard(m.group(1))
        elif RUN_START.search(line):
            owing.clear()
        elif owing and TAKEN_UP.search(line):
            n += 1
            owing.clear()
    return n


def pulled_in_hold(events):
    """Holds that let reads pass (BEGIN IMMEDIATE on tralun.db) with the
    puller's module pulled or swapped while they last: its removal held."""
    n, holding = 0, set()
    for _, x in events:
        if re.match(r"fault start hold tralun\.db \(immediate\)", x):
            holding.add(x[len("fault start "):])
        elif x.startswith("fault end   ") and x[len("fault end   "):].split(", aimed")[0] in holding:
            holding.discard(x[len("fault end   "):].split(", aimed")[0])
        elif holding and re.match(r"(pull module \d+|module \d+ taken out for another model)", x):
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


VIGIL_START = re.compile(r"Vigil STARTS")
VIGIL_ROW_STEP = re.compile(r"HARD_(ERROR|RECOVER): idServicio: nummodulos\b")
ORDERS_READ_FAILED = re.compile(r"reading data table ordenSms \. Attempt: 2$")


def orders_held_after_away(step):
    """Runs of vigil (each from its "Vigil STARTS") whose step on the
    module count's row an earlier run left open (`step`: "ERROR", the row
    continued; "RECOVER", closed) was followed by a look-up of ordenSms
    that failed its attempts on the table missing, and by a later one that
    failed them on the database held (locked): a held database met by the
    look-up of an outage's orders that waits for them."""
    def n(logs, ev):
        got, state = 0, None  # None: no step yet; "step", "away": the stages reached
        for i, line in enumerate(logs):
            if VIGIL_START.search(line):
                state = None
            elif state is None and VIGIL_ROW_STEP.search(line):
                state = "step" if VIGIL_ROW_STEP.search(line).group(1) == step else None
            elif state in ("step", "away") and ORDERS_READ_FAILED.search(line):
                cause = " ".join(logs[i + 1:i + 3])
                if state == "step" and "no such table" in cause:
                    state = "away"
                elif state == "away" and "database is locked" in cause:
                    got, state = got + 1, "done"
        return got
    return n


def count(pattern):
    rx = re.compile(pattern)
    return lambda logs, ev: sum(1 for line in logs if rx.search(line))


def ledger(pattern):
    rx = re.compile(pattern)
    return lambda logs, ev: sum(1 for _, x in ev if rx.search(x))


FULL_END = re.compile(r"own (\S+) \(full\) [0-9.]+ s: (\d+) writes of it refused, an older file in place")


def refused_over_older(events, target):
    """The faults that refused the writes of `target` as a full /tmp would,
    an older file in place at their start, whose refusals the program met
    (the shim's log, counted into the ledger at the fault's end)."""
    return sum(1 for _, x in events for m in [FULL_END.search(x)] if m and m.group(1) == target and
               int(m.group(2)) > 0)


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
        ("a kill after an outage's ERROR, the next run continuing its row",
         ledger(r"^outage \d+: killed after its ERROR|^kill after the outage's ERROR, the module kept out")),
        ("... that ERROR found once the orders answered", count(r"was queued by an earlier run")),
        ("a row owed its creation time", count(r"keeps a creation time later than its ERROR SMS")),
        ("... a kill right after it", ledger(r"^kill aimed, .*keeps a creation time later")),
        ("a row open with no alarm of its kind on (older copy)", count(r"is open while no alarm of its kind is on")),
        ("a row left open by an earlier run: no RECOVER",
         count(r"left open by an earlier run sends no RECOVER")),
        ("the unit model not read", count(r"Can not read the unit model")),
        ("a restarted run's look-up of a continued row's orders: away, then held",
         orders_held_after_away("ERROR")),
        ("... of a leftover row's closing (its RECOVER decision)", orders_held_after_away("RECOVER")),
        ("... the module back during that hold", ledger(r"module back during the hold of the orders' look-up")),
    ],
    "tralun": [
        ("a statement failing past its attempts", count(r"Attempt: 2$|Attempt: 5$")),
        ("a take's fault ending between two attempts (variableModuloModif)",
         lambda l, e: passed_mid_attempts(l, "variableModuloModif")),
        ("a removal owed (a delete held or refused)", count(r"Rows of the removed module not deleted, tried again")),
        ("... owed at its firmware orders' delete (a hold)",
         count(r"Rows of the removed module not deleted, tried again.*DELETE FROM ordenActfirmware")),
        ("... owed at its variables' or modulo's delete (a refusal)",
         count(r"Rows of the removed module not deleted, tried again.*DELETE FROM (variableModulo|modulo) ")),
        ("... done at a retry", count(r"Rows of the removed module deleted: module")),
        ("a removal held: the module pulled while a hold lets reads pass", lambda l, e: pulled_in_hold(e)),
        ("a change queued for the address while its removal was owed",
         ledger(r"^change \d+ of module \d+ queued while its removal was owed")),
        ("a module put at an address while its removal is owed",
         ledger(r"^module \d+ put back( as one of type \d+)? while its removal is owed")),
        ("... the other model put back", ledger(r"^module \d+ put back as one of type \d+ while its removal is owed")),
        ("... its old rows gone once the fault ended", ledger(r"^module \d+'s old rows gone$")),
        ("... a change queued once the removal was done", ledger(r"^change \d+ of module \d+ queued once its owed "
                                                                   r"removal was done")),
        ("a module pulled while tralun is down", ledger(r"^pull module \d+ while tralun is down")),
        ("a swap while tralun runs", ledger(r"^module \d+ swapped for one of type \d+$")),
        ("a swap while tralun is down", ledger(r"^module \d+ swapped for one of type \d+ while tralun is down")),
        ("a module database file taken up with removals owed", lambda l, e: taken_up_owing(l)),
        ("the module database replaced, reopened", count(r"Database file was replaced, reopened: .*tralun\.db")),
        ("the stored modules not read (held, away)", count(r"Known modules not read")),
        ("taken changes not given back", count(r"Taken changes not given back")),
        ("tralun's own end (too many bad statistics periods)", count(r"Too many Tralun Errors")),
        ("a kill aimed after a line of a failure", ledger(r"^kill aimed")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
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
        ("a newer row raised over a failing close", ledger(r"its close failing: the next (heartbeat|svc) row")),
        ("a close written once a newer row of its kind came", lambda l, e: closed_after_newer(e)),
        ("a notification restored due (a kill after its close)", ledger(r"restored due by a later run")),
        ("... an svc one (its own row's services)", ledger(r"svc row \d+: its notification restored due")),
        ("SNMP_actualizado's reset refused", count(r"updating register data in table configuracion")),
        ("saved state cut short or replaced by another text", ledger(r"^fault start own .*\((truncated|replaced)")),
        ("saved state unwritable", ledger(r"^fault start own .*\(unwritable")),
        ("saved state removed or a link", ledger(r"^fault start own .*\((removed|link)")),
        ("saved state's writes refused (/tmp full), an older one in place",
         lambda l, e: refused_over_older(e, "/tmp/.trap_estado")),
        ("... an ON sent in it, a kill, its end made while trapcast is down",
         ledger(r"^kill during own /tmp/\.trap_estado \(full\).* the next change made while it is down")),
        ("... the restart once that fault ended",
         ledger(r"^fault end   own /tmp/\.trap_estado \(full\).*\(while the program is down\)")),
        ("a restart while the saved state is damaged", ledger(r"^kill .*during .*own /tmp/\.trap_estado")),
        ("a kill right after a close", ledger(r"^kill aimed, right after its close")),
        ("a kill right after a saved-state write", ledger(r"^kill aimed, right after a saved-state write")),
        ("a kill right after a close's commit, state unwritable",
         ledger(r"^kill aimed, right after its commit of a close \(its saved state unwritable\)")),
        ("a kill right after a close's commit, state writable",
         ledger(r"^kill aimed, right after its commit of a close \(its saved state writable\)")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
    ],
    "osd": [
        ("the end order's insert refused or held past its attempts",
         count(r"Error inserting module Modification \d+ : RVZ_M_SINT->02FFFFFF")),
        ("the end order's queue read failed (table away)", count(r"reading data table variableModuloModif \. Attempt: 2")),
        ("an end order's write failing, no kill", ledger(r"the end order's write fails from here \(\w+, no kill")),
        ("a kill after the end order failed, before the next pass",
         ledger(r"^kill aimed, during .* after the end order's failure")),
        ("a fault ending between two attempts on variableModuloModif",
         lambda l, e: passed_mid_attempts(l, "variableModuloModif", THREE_ATTEMPTS)),
        ("variableModulo away, the message shown through it", ledger(r"^fault start rename tralun\.db variableModulo \(shown")),
        ("variableModulo away, the message switched off in it",
         ledger(r"^fault start rename tralun\.db variableModulo \(switched off")),
        ("a pass skipped (settings not read)", count(r"OSD settings not read, pass skipped")),
        ("the shown list unwritable, the work changed", ledger(r"^fault start own /tmp/\.osd_mostrados \(unwritable")),
        ("a restart while the shown list is a folder", ledger(r"^kill .*during own /tmp/\.osd_mostrados \(unwritable")),
        ("the shown list unwritable, switched on, no kill before its end",
         ledger(r"the file's writes fail with the work changed in it, no kill before its end")),
        ("the shown list cut short or replaced", ledger(r"^fault start own /tmp/\.osd_mostrados \((truncated|replaced)")),
        ("a message switched off while osd was down", ledger(r"the next change made while it is down")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
    ],
    "ppv": [
        ("a change's insert refused or held past its attempts",
         count(r"Error creating modification for module \d+ : PID_PPV_D\+->")),
        ("a run's first OSD_DATA order's insert failing", count(r"Error creating modification for module \d+ : OSD_DATA->")),
        ("variableModuloModif's inserts refused", ledger(r"^fault start (at start )?refuse tralun\.db variableModuloModif")),
        ("tralun.db held, reads passing", ledger(r"^fault start (at start )?hold tralun\.db \(immediate")),
        ("a kill right after a failed insert", ledger(r"^kill aimed.*Error creating modification")),
        ("a run started into a fault on tralun.db", ledger(r"^fault start at start \w+ tralun\.db")),
        ("a fault ending between two attempts on variableModuloModif",
         lambda l, e: passed_mid_attempts(l, "variableModuloModif", THREE_ATTEMPTS)),
        ("a statement failing past its attempts", count(r"Attempt: 2$")),
        ("a pass skipped (databases or settings not read)", count(r"pass skipped")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
    ],
    "cellwarden": [
        ("an outcome kept in memory (its update failed)", count(r"Error updating SMS order status")),
        ("ordenSms's updates refused over a send",
         ledger(r"^fault end   refuse status\.db ordenSms \(update\).*passes after the modem took")),
        ("the status database held over a send (reads pass)",
         ledger(r"^fault end   hold status\.db \(immediate\).*passes after the modem took")),
        ("a kill between the modem's take and the outcome written", ledger(r"^kill during .*the outcome of .* kept")),
        ("a resend after a kill, accepted", ledger(r"^resend of .*a kill before it, accepted")),
        ("a data call placed with outcomes kept", ledger(r"data call placed")),
        ("an outcome not written before a data call", count(r"SMS order outcome not written before the data call")),
        ("a fault ending between two attempts on ordenSms", lambda l, e: passed_mid_attempts(l, "ordenSms", THREE_ATTEMPTS)),
        ("a PPP file damaged or removed", ledger(r"^fault start own /etc/ppp/")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
        ("a clock step that stays, texts pending, no kill in its quiet", lambda l, e: staying_steps(e)),
    ],
    "sigwatch": [
        ("the count's write failed: the order waits (600 s)", count(r"count of module \d+ not written, ")),
        ("the count's read failed: the order waits (600 s)", count(r"count of module \d+ not read, ")),
        ("past 600 s: steps go on without the count", count(r"not written in 600 s")),
        ("past 600 s: a count not read taken as 0", count(r"not read in 600 s")),
        ("the count's table unreadable (short path)", count(r"not written at \d+ readings|not read: taken as 0")),
        ("a step's insert failed", count(r"Error guardando orden de modificacion")),
        ("a step's insert passing between two attempts", lambda l, e: passed_mid_attempts(l, "variableModuloModif")),
        ("an ended order's delete failed past its attempts",
         count(r"deleting register in table ordenCambiarPotSalida \. Attempt: 2$")),
        ("an ended order's delete passing between two attempts",
         lambda l, e: passed_mid_attempts(l, "ordenCambiarPotSalida")),
        ("a kill after the ended order's failed delete", ledger(r"^kill aimed, .*failed delete")),
        ("a kill of an order past its eleventh change, its row standing",
         ledger(r"at the kill: (1[1-9]|[2-9]\d) changes queued")),
        ("a database held (locked)", count(r"database is locked")),
        ("a table away", count(r"no such table")),
        ("a clock step, no kill in or after it", lambda l, e: steps(e, False)),
        ("a clock step with a kill in or after it", lambda l, e: steps(e, True)),
    ],
    "scheduler": [
        ("a minute's action failed (both rounds)", count(r"Error processing schedule")),
        ("a fault over a minute's turn, no kill (rounds, stamps)", ledger(r"spans the turn of minute")),
        ("a write's fault ending in its second round", ledger(r"a write's fault ending in its second round")),
        ("a stamp or one-shot delete held back", count(r"Error updating schedule settings|"
                                                      r"deleting register in table schedule \. Attempt: 2$")),
        ("a reader's hold across the list's COMMIT, a setting after it",
         ledger(r"^\s*hold tralun\.db \(reader\).* spans the COMMIT")),
        ("the list's COMMIT failing", count(r"running COMMIT on table ServiciosSalida")),
        ("an I/O error at the list's COMMIT", ledger(r"^\s*io tralun\.db .* spans the COMMIT")),
        ("an action's own read unread past both rounds", ledger(r"own read unread past both rounds")),
        ("the list's emptying refused", count(r"deleting register in table ServiciosSalida")),
        ("a change's insert refused", count(r"inserting register in table variableModuloModif")),
        ("a database held (locked)", count(r"database is locked")),
        ("a table away", count(r"no such table")),
        ("a restart delayed past a minute's turn", ledger(r"restart delayed past")),
        ("a kill right after a failed statement", ledger(r"^kill aimed")),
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
