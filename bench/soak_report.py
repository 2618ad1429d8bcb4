#!/usr/bin/env python3
"""The soak run's verdict, computed from what the peers received.

    bench/soak_report.py <work folder> [detection seconds]

Reads, in the soak's work folder:
  soak-events.txt       the soak's own ledger of what it did, one event a
                        line, fields apart by tabs, times in epoch ms:
                          unit <ms> <kop1> <kop2> <highest>
                          held <ms> <address> <variable> <value>  (at the start)
                          queue <ms> <row> <address> <variable> <value>
                          schedule <ms> <type> <address> <variable> <value> <at s>
                          busfault <ms> <address> <kind>
                          pull <ms> <address> / putback <ms> <address>
                          lock <ms> <database> <hold s>
                          kill <ms> <program> / ended <ms> <program>
                          over <ms> / drained <ms> <yes|no>
  rack-record.txt       the simulated rack: "<ms> write <address> <code> <hex>"
                        per write a module took ("transfer ..." lines too)
  sms-record.txt        the simulated modem: "<s.ms>\\t<number>\\t<text>" per SMS
  snmptrapd/received.txt  the trap receiver: "TRAP <s> <pdu> : <vb>|<vb>..."
  status.db             the alarm rows (alarma), the only record of an alarm

Judges:
  - every queued parameter change, each value, reached its module (a write
    of that value after it was queued). A change replaced by a newer one for
    the same variable before anything was sent for it is "superseded" (the
    daemon keeps one pending change per variable); any other is lost. The
    module's last write is the last value queued.
  - every one-shot schedule's value reached its module within two minutes
    of its minute; one whose minute passed while the scheduler was down does
    not run (accepted, counted apart); any other is lost.
  - every write beyond the first of a change is a repeat: after a restart of
    the main daemon it is the accepted re-send of a change taken and not
    confirmed; any other repeat is unexpected.
  - every outage longer than the detection time, with neither the main
    daemon nor the alarm controller restarted during it, raised exactly one
    module-count alarm; shorter outages and outages across a restart are
    reported apart. An outage is a pull, or pulls of one module back in the
    rack for less than a minute between them with no module-count alarm
    recovered in between (not seen back).
  - every alarm row: one ERROR SMS at the modem and, once recovered, one
    RECOVER SMS; a module-count alarm also an ON and, once recovered, an OFF
    trap at the receiver. A missing one is lost; an extra SMS after a kill
    of the GSM modem controller, or an extra trap after a kill of the trap
    sender, is an accepted repeat; any other extra is unexpected. An SMS
    whose order is still queued when the report runs (an alarm raised late
    in the drain) is counted apart, not lost.
    A flapping alarm (flapping set) sends no SMS when it was flapping as it
    was raised; one that turned flapping at its recovery has its ERROR SMS
    and a RECOVER SMS marked "(flapping)". An open alarm that a restarted
    alarm controller continued carries the later run's creation time: its
    ERROR SMS, queued by the run before, is looked for from the kind's
    previous recovery (or the start) on.
  - every SMS order marked sent is at the modem.
Prints the report; exits 1 when something was lost, repeated unexpectedly
or missed, 0 otherwise.
"""
import os
import re
import sqlite3
import sys
from collections import Counter, defaultdict

# Codes of the variables the soak queues, by variable (KOP attenuation).
WRITE_CODES = {"KOP_12": 2}
NUMMODULOS_OID = ".1.3.6.1.4.1.47231.1.3.2.3.1"
# A schedule's change reaches the module within this time after its minute.
SCHEDULE_WINDOW_MS = 120_000
# The longest SMS text the GSM modem controller sends.
SMS_MAX_BYTES = 160
# A change is taken and sent within this time when nothing stops the daemon:
# one queued before another within it may be replaced by the newer one.
SUPERSEDE_MS = 30_000
# An alarm row is written this long after its pull ended at the latest.
PULL_ALARM_MARGIN_MS = 20_000
# A module back in the rack for less than this between two pulls, with no
# module-count alarm recovered in between, was not seen back: the two pulls
# are one outage, with one alarm.
OUTAGE_GAP_MS = 60_000


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]
    except FileNotFoundError:
        return None


class Events:
    def __init__(self, lines):
        self.unit = None
        self.held = {}        # (address, variable) -> value at the start
        self.queued = []      # (ms, row, address, variable, value)
        self.schedules = []   # (ms, type, address, variable, value, at_ms)
        self.busfaults = []   # (ms, address, kind)
        self.pulls = []       # [start_ms, end_ms or None, address]
        self.locks = []       # (ms, db, hold)
        self.restarts = []    # (ms, program, how)
        self.over = None
        self.drained = None
        for line in lines:
            f = line.split("\t")
            kind, ms = f[0], int(f[1])
            if kind == "unit":
                self.unit = {"kop1": int(f[2]), "kop2": int(f[3]), "highest": int(f[4]), "ms": ms}
            elif kind == "held":
                self.held[(int(f[2]), f[3])] = f[4]
            elif kind == "queue":
                self.queued.append((ms, int(f[2]), int(f[3]), f[4], f[5]))
            elif kind == "schedule":
                self.schedules.append((ms, int(f[2]), int(f[3]), f[4], f[5], int(f[6]) * 1000))
            elif kind == "busfault":
                self.busfaults.append((ms, int(f[2]), f[3]))
            elif kind == "pull":
                self.pulls.append([ms, None, int(f[2])])
            elif kind == "putback":
                for p in self.pulls:
                    if p[1] is None:
                        p[1] = ms
            elif kind == "lock":
                self.locks.append((ms, f[2], f[3]))
            elif kind in ("kill", "ended"):
                self.restarts.append((ms, f[2], kind))
            elif kind == "over":
                self.over = ms
            elif kind == "drained":
                self.drained = (ms, f[2])
        for p in self.pulls:
            if p[1] is None:
                p[1] = self.over

    def restarted(self, programs, start, end):
        """Restarts of the given programs in [start, end]."""
        return [r for r in self.restarts if r[1] in programs and start <= r[0] <= end]


def parse_rack(lines):
    """Writes by (address, code): [(ms, value bytes as int or hex text)]."""
    writes = defaultdict(list)
    for line in lines:
        f = line.split()
        if len(f) == 5 and f[1] == "write":
            writes[(int(f[2]), int(f[3]))].append((int(f[0]), f[4]))
    for w in writes.values():
        w.sort()
    return writes


def parse_sms(lines):
    out = []
    for line in lines:
        f = line.split("\t", 2)
        if len(f) == 3:
            out.append((int(round(float(f[0]) * 1000)), f[1], f[2]))
    return out


def parse_traps(lines):
    """[(ms, trap oid, state "ON"/"OFF"/None)]."""
    out = []
    for line in lines:
        m = re.match(r"TRAP (\d+) ", line)
        if not m:
            continue
        parts = line.split("|")
        oid = None
        state = None
        for p in parts:
            o = re.search(r"OID: (\.[0-9.]+)\s*$", p)
            if o and oid is None and ".1.3.6.1.6.3.1.1.4.1" in p:
                oid = o.group(1)
            s = re.search(r'"(ON|OFF)"\s*$', p)
            if s and state is None:
                state = s.group(1)
        if oid is None:
            for p in parts:
                o = re.search(r"OID: (\.[0-9.]+)\s*$", p)
                if o:
                    oid = o.group(1)
                    break
        out.append((int(m.group(1)) * 1000, oid, state))
    return out


def value_hex(value):
    """The byte a KOP parameter value is stored as, in the record's hexadecimal."""
    return "%02x" % (int(value) & 0xFF)


class Verdict:
    def __init__(self):
        self.lines = []
        self.lost = []
        self.unexpected = []
        self.missed = []
        self.accepted = Counter()

    def say(self, text):
        self.lines.append(text)


def judge_changes(v, title, changes, writes, ev, initial=None, window_of=None, on_unsent=None):
    """Matches changes [(ms, value, label)] of one module variable with its
    writes [(ms, hex)], in order; `initial` is the value the module held at
    the start. Returns each change's outcome and the writes of other values."""
    p = 0
    matched = 0
    superseded = 0
    held_already = 0
    last_value = None
    last_first_write = None
    repeats = []   # (ms, value)
    foreign = []
    results = []
    for i, (ms, value, label) in enumerate(changes):
        want = value_hex(value)
        nxt = changes[i + 1] if i + 1 < len(changes) else None
        limit = window_of(i) if window_of else None
        k = p
        found = None
        while k < len(writes):
            wms, wval = writes[k]
            if limit is not None and wms > limit:
                break
            if nxt is not None and wms >= nxt[0] and wval == value_hex(nxt[1]) and wval != want:
                break  # the next change reached the module first
            if wms >= ms and wval == want:
                found = k
                break
            k += 1
        if found is None:
            # A change to the value the module holds sends nothing.
            before = [w for w in writes if w[0] < ms]
            held = before[-1][1] if before else (value_hex(initial) if initial is not None else None)
            if held == want:
                held_already += 1
                v.accepted["changes to the value the module held: nothing to send"] += 1
                results.append((label, "already held: nothing to send"))
                continue
            # Nothing written for this variable between this change and a
            # next one queued soon after it, or while the daemon was down:
            # the daemon took the newer change in its place.
            replaced = (window_of is None and nxt is not None and
                        not any(ms <= w[0] < nxt[0] for w in writes) and
                        (nxt[0] - ms <= SUPERSEDE_MS or ev.restarted({"tralun"}, ms, nxt[0])))
            excuse = on_unsent(i) if on_unsent is not None else None
            if replaced:
                superseded += 1
                results.append((label, "superseded"))
            elif excuse:
                results.append((label, excuse))
            else:
                v.lost.append("%s: %s never reached the module" % (title, label))
                results.append((label, "LOST"))
            continue
        for wms, wval in writes[p:found]:
            (repeats if wval == last_value else foreign).append((wms, wval, last_first_write))
        matched += 1
        last_value = want
        last_first_write = writes[found][0]
        results.append((label, "reached after %.1f s" % ((writes[found][0] - ms) / 1000)))
        p = found + 1
    for wms, wval in writes[p:]:
        (repeats if wval == last_value else foreign).append((wms, wval, last_first_write))
    # A repeat after a restart of the daemon since the change's first write is
    # the accepted re-send; any other is unexpected.
    after_restart = 0
    for wms, wval, first in repeats:
        if first is not None and ev.restarted({"tralun"}, first, wms):
            after_restart += 1
        else:
            v.unexpected.append("%s: value %d written again at %s without a restart of the daemon"
                                % (title, int(wval, 16), stamp(wms, ev)))
    v.accepted["re-sent after a restart of the main daemon"] += after_restart
    v.say("  %s: %d queued, %d reached the module, %d already held, %d superseded by a newer change; "
          "%d repeated writes (%d after a daemon restart), %d writes of other values"
          % (title, len(changes), matched, held_already, superseded, len(repeats), after_restart, len(foreign)))
    return results, foreign


def stamp(ms, ev):
    """Seconds into the run."""
    base = ev.unit["ms"] if ev.unit else 0
    return "+%.0f s" % ((ms - base) / 1000)


def report(work, detect_s):
    v = Verdict()
    ev_lines = read_lines(os.path.join(work, "soak-events.txt"))
    if ev_lines is None:
        v.missed.append("no soak ledger")
        return v
    ev = Events(ev_lines)
    rack = read_lines(os.path.join(work, "rack-record.txt"))
    sms_lines = read_lines(os.path.join(work, "sms-record.txt"))
    trap_lines = read_lines(os.path.join(work, "snmptrapd", "received.txt"))
    status = sqlite3.connect("file:%s?mode=ro" % os.path.join(work, "status.db"), uri=True, timeout=10)

    v.say("== Soak report (from the rack's, the modem's and the trap receiver's records)")
    v.say("  events: %d parameter changes queued, %d schedules, %d bus faults, %d module pulls, "
          "%d database locks, %d programs killed"
          % (len(ev.queued), len(ev.schedules), len(ev.busfaults), len(ev.pulls), len(ev.locks),
             sum(1 for r in ev.restarts if r[2] == "kill")))
    ended = [r for r in ev.restarts if r[2] == "ended"]
    if ended:
        v.say("  programs that ended by themselves: " + ", ".join("%s at %s" % (r[1], stamp(r[0], ev)) for r in ended))
    if ev.drained and ev.drained[1] != "yes":
        v.say("  (the queues had not drained when the report was made)")

    # --- parameter changes and schedules, from the rack's record
    if rack is None:
        v.missed.append("no rack record")
        v.say("  no rack record: changes cannot be judged")
    else:
        writes = parse_rack(rack)
        by_var = defaultdict(list)
        for ms, row, address, variable, value in ev.queued:
            by_var[(address, variable)].append((ms, value, "row %d (value %s, %s)" % (row, value, stamp(ms, ev))))
        for (address, variable), changes in sorted(by_var.items()):
            w = writes.get((address, WRITE_CODES[variable]), [])
            title = "orders to module %d %s" % (address, variable)
            judge_changes(v, title, changes, w, ev, ev.held.get((address, variable)))
            if changes and w and w[-1][1] != value_hex(changes[-1][1]):
                v.lost.append("%s: the module's last write is %d, the last value queued %s"
                              % (title, int(w[-1][1], 16), changes[-1][1]))
        judged = {(a, WRITE_CODES[var]) for _, _, a, var, _ in ev.queued} | \
                 {(s[2], WRITE_CODES[s[3]]) for s in ev.schedules}
        others = ["module %d code %d x%d" % (a, c, len(w)) for (a, c), w in sorted(writes.items()) if (a, c) not in judged]
        transfers = sum(1 for line in rack if line.split()[1:2] == ["transfer"])
        v.say("  other writes the modules took (the programs' own, not judged): %s; transfers: %d"
              % (", ".join(others) or "none", transfers))
        sched_by_var = defaultdict(list)
        for s in ev.schedules:
            sched_by_var[(s[2], s[3])].append(s)
        for (address, variable), rows in sorted(sched_by_var.items()):
            w = writes.get((address, WRITE_CODES[variable]), [])
            changes = [(at, value, "schedule %d (value %s, at %s)" % (t, value, stamp(at, ev)))
                       for _, t, _, _, value, at in rows]

            def window_of(i, rows=rows):
                return rows[i][5] + SCHEDULE_WINDOW_MS

            def on_unsent(i, rows=rows):
                at = rows[i][5]
                if ev.restarted({"scheduler"}, at - 60_000, at + 60_000):
                    v.accepted["schedules not run: the scheduler was down across their minute"] += 1
                    return "not run: the scheduler was restarted across its minute (accepted)"
                return None

            title = "schedules of module %d %s" % (address, variable)
            results, _ = judge_changes(v, title, changes, w, ev, ev.held.get((address, variable)), window_of, on_unsent)
            for label, outcome in results:
                if not outcome.startswith("reached"):
                    v.say("    %s: %s" % (label, outcome))

    # --- pulls and their alarms
    alarms = status.execute("SELECT idAlarma, tipo, timeCreacion, timeRecover, ifnull(flapping, 0) FROM alarma "
                            "ORDER BY timeCreacion, idAlarma").fetchall()
    num_alarms = [a for a in alarms if a[1] == "nummodulos"]
    v.say("  module pulls (detection time %d s):" % detect_s)
    long_ok = 0
    outages = []  # [start, end, address, first pull, last pull]
    for i, (start, end, address) in enumerate(ev.pulls):
        seen_back = outages and any(a[3] and outages[-1][1] <= a[3] * 1000 <= start for a in num_alarms)
        if outages and outages[-1][2] == address and start - outages[-1][1] < OUTAGE_GAP_MS and not seen_back:
            outages[-1][1], outages[-1][4] = end, i + 1
        else:
            outages.append([start, end, address, i + 1, i + 1])
    for start, end, address, first, last in outages:
        i = first - 1
        raised = [a for a in num_alarms if start <= a[2] * 1000 <= end + PULL_ALARM_MARGIN_MS]
        restarts = ev.restarted({"tralun", "vigil"}, start, end)
        length = (end - start) / 1000
        if length <= detect_s:
            verdict = "shorter than the detection time: no alarm expected"
        elif restarts:
            verdict = "restarted during the pull: %s (counted apart)" % " ".join(sorted({r[1] for r in restarts}))
        elif not raised:
            verdict = "NO ALARM"
            v.missed.append("pull %d (%.0f s from %s): no module-count alarm" % (i + 1, length, stamp(start, ev)))
        elif len(raised) > 1:
            verdict = "%d ALARMS" % len(raised)
            v.unexpected.append("pull %d (%.0f s from %s): %d module-count alarms"
                                % (i + 1, length, stamp(start, ev), len(raised)))
        else:
            verdict = "ok"
            long_ok += 1
        which = "pull %d" % first if first == last else "pulls %d-%d (one outage: back less than %d s between)" % (
            first, last, OUTAGE_GAP_MS // 1000)
        v.say("    %s of module %d at %s: %.0f s, %d module-count alarm(s): %s"
              % (which, address, stamp(start, ev), length, len(raised), verdict))

    # --- every alarm against the SMS at the modem and the traps received
    sms = parse_sms(sms_lines) if sms_lines is not None else None
    traps = parse_traps(trap_lines) if trap_lines is not None else None
    if sms_lines is None:
        v.say("  no modem record: SMS not judged")
    if trap_lines is None:
        v.say("  no trap record: traps not judged")
    kinds = Counter(a[1] for a in alarms)
    v.say("  alarms: %d raised (%s), %d recovered, %d still open"
          % (len(alarms), ", ".join("%d %s" % (n, k) for k, n in sorted(kinds.items())) or "none",
             sum(1 for a in alarms if a[3]), sum(1 for a in alarms if not a[3])))
    # Orders the GSM modem controller refuses by design: longer than an SMS.
    too_long = [(t, c or 0) for t, c in status.execute("SELECT texto, timeCreacion FROM ordenSms")
                if len((t or "").encode()) > SMS_MAX_BYTES]
    # Orders still queued when the report runs (raised late in the drain):
    # in the queue, not lost.
    queued_at_end = [(t or "", c or 0) for t, c in status.execute(
        "SELECT texto, timeCreacion FROM ordenSms WHERE estado = 0")]
    by_kind = defaultdict(list)
    for a in alarms:
        by_kind[a[1]].append(a)
    run_start = ev.unit["ms"] if ev.unit else 0

    def error_sms(rows):
        """The ERROR SMS at the modem of each of a kind's alarms (the rows in
        order): [(ms, before the row's time)] per row. Alarm j's ERROR SMS
        comes after 2 s before its row's creation or, when the alarm
        controller was restarted since the kind's previous recovery (or the
        start), after that recovery (the row may be one the restarted run
        continued, which carries the later run's creation time); and before
        2 s before the next row's creation. Each SMS goes to the first alarm
        it may belong to that has none yet, or else, as a repeat, to the
        last one it may belong to."""
        kind = rows[0][1]
        windows = []
        for j, row in enumerate(rows):
            begin = row[2] * 1000 - 2000
            since = rows[j - 1][3] * 1000 if j > 0 and rows[j - 1][3] else (run_start if j == 0 else begin)
            lo = since if since < begin and ev.restarted({"vigil"}, since, begin) else begin
            hi = rows[j + 1][2] * 1000 - 2000 if j + 1 < len(rows) else float("inf")
            windows.append((lo, hi, begin))
        taken = [[] for _ in rows]
        for ms, _, text in sorted(sms or []):
            if ("ERROR. %s:" % kind) not in text:
                continue
            fits = [j for j, (lo, hi, _) in enumerate(windows) if lo <= ms < hi]
            if fits:
                j = next((k for k in fits if not taken[k]), fits[-1])
                taken[j].append((ms, ms < windows[j][2]))
        return taken

    for kind, rows in sorted(by_kind.items()):
        errors = error_sms(rows)
        for j, (ida, _, created, recovered, flapping) in enumerate(rows):
            begin = created * 1000 - 2000
            finish = rows[j + 1][2] * 1000 - 2000 if j + 1 < len(rows) else float("inf")
            got = Counter()
            if sms is not None:
                got["ERROR SMS"] = len(errors[j])
                for ms, _, text in sms:
                    if ("RECOVER. %s:" % kind) in text and begin <= ms < finish:
                        got["RECOVER SMS"] += 1
            expect = Counter()
            # A flapping row sent its SMS only when it turned flapping at its
            # recovery, after its ERROR SMS went out.
            if not flapping or got["ERROR SMS"] > 0:
                expect["ERROR SMS"] = 1
                if recovered:
                    expect["RECOVER SMS"] = 1
            for what, head in (("ERROR SMS", "ERROR. "), ("RECOVER SMS", "RECOVER. ")):
                if expect[what] and any(("%s%s:" % (head, kind)) in t and begin <= c * 1000 < finish for t, c in too_long):
                    expect[what] = 0
                    v.accepted["SMS orders over %d bytes, not sent by design" % SMS_MAX_BYTES] += 1
            if kind == "nummodulos":
                expect["ON trap"] = 1
                if recovered:
                    expect["OFF trap"] = 1
            if traps is not None and kind == "nummodulos":
                for ms, oid, state in traps:
                    if oid == NUMMODULOS_OID and begin <= ms < finish and state:
                        got[state + " trap"] += 1
            notes = []
            if any(early for _, early in errors[j]):
                notes.append("continued after a restart of vigil, ERROR SMS before the row's time")
            for what in ("ERROR SMS", "RECOVER SMS", "ON trap", "OFF trap"):
                if (what.endswith("SMS") and sms is None) or (what.endswith("trap") and traps is None):
                    continue
                want, have = expect[what], got[what]
                head = "%s. %s:" % (what.split()[0], kind)
                if have < want and what.endswith("SMS") and any(
                        t.startswith(head) and c * 1000 >= begin - OUTAGE_GAP_MS for t, c in queued_at_end):
                    v.accepted["SMS still queued at the end"] += want - have
                    notes.append("%s still queued at the end" % what)
                elif have < want:
                    v.lost.append("alarm %d (%s at %s): no %s" % (ida, kind, stamp(created * 1000, ev), what))
                    notes.append("%s MISSING" % what)
                elif have > want:
                    peer = "cellwarden" if what.endswith("SMS") else "trapcast"
                    extra = have - want
                    if want and ev.restarted({peer}, begin, finish):
                        v.accepted["%s repeated after a kill of %s" % (what, peer)] += extra
                        notes.append("%s x%d (after a kill of %s, accepted)" % (what, have, peer))
                    else:
                        v.unexpected.append("alarm %d (%s at %s): %s x%d"
                                            % (ida, kind, stamp(created * 1000, ev), what, have))
                        notes.append("%s x%d UNEXPECTED" % (what, have))
            shown = ", ".join("%d %s" % (got[w], w) for w in ("ERROR SMS", "RECOVER SMS", "ON trap", "OFF trap")
                              if expect[w] or got[w])
            v.say("    alarm %d %s at %s, %s%s: %s%s"
                  % (ida, kind, stamp(created * 1000, ev),
                     ("recovered after %d s" % (recovered - created)) if recovered else "STILL OPEN",
                     ", flapping" if flapping else "", shown or "nothing expected",
                     ("; " + "; ".join(notes)) if notes else ""))

    # --- SMS orders against the modem
    if sms is not None:
        orders = status.execute("SELECT texto, estado FROM ordenSms").fetchall()
        at_modem = Counter(text for _, _, text in sms)
        ordered = Counter(t for t, _ in orders)
        not_there = [t for t, e in orders if e == 1 and at_modem[t] == 0]
        for t in not_there:
            v.lost.append("SMS order marked sent, not at the modem: %s" % t)
        v.say("  SMS: %d ordered, %d marked sent, %d at the modem; marked sent and not at the modem: %d"
              % (len(orders), sum(1 for _, e in orders if e == 1), len(sms), len(not_there)))
        for t, n in sorted(at_modem.items()):
            if ordered[t] == 0:
                v.unexpected.append("SMS at the modem never ordered: %s" % t)
    if traps is not None:
        by_oid = Counter((oid or "?", state or "") for _, oid, state in traps)
        v.say("  traps received: %d (%s)" % (len(traps), ", ".join(
            "%d %s%s" % (n, oid, " " + st if st else "") for (oid, st), n in sorted(by_oid.items()))))

    v.say("  accepted repeats and misses, counted apart: %s"
          % (", ".join("%d %s" % (n, k) for k, n in sorted(v.accepted.items()) if n) or "none"))
    v.say("  long outages judged: %d of %d outages, %d with their alarm"
          % (sum(1 for p in outages if (p[1] - p[0]) / 1000 > detect_s and not ev.restarted({"tralun", "vigil"}, p[0], p[1])),
             len(outages), long_ok))
    for what, items in (("LOST", v.lost), ("UNEXPECTED REPEAT", v.unexpected), ("MISSED", v.missed)):
        for item in items:
            v.say("  %s: %s" % (what, item))
    v.say("  lost: %d; unexpected repeats: %d; long pulls without their alarm: %d"
          % (len(v.lost), len(v.unexpected), len(v.missed)))
    return v


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    detect = int(argv[2]) if len(argv) > 2 else 150
    v = report(argv[1], detect)
    for line in v.lines:
        print(line)
    return 0 if not (v.lost or v.unexpected or v.missed) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
