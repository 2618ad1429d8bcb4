#!/usr/bin/env python3
"""The soak run's verdict, computed from what the peers received.

    bench/soak_report.py <work folder> [detection seconds]

Reads, in the soak's work folder:
  soak-events.txt       the soak's own ledger of what it did, one event a
                        line, fields apart by tabs, times in epoch ms:
                          unit <ms> <kop1> <kop2> <highest>
                          held <ms> <address> <variable> <value>  (at the start)
                          queue <ms> <seq> <address> <variable> <value> <row> <rows before>
                            (<seq> the soak's own number of the change; <row>
                            its row id, reused once the row is gone; <rows
                            before> the variable's rows still in the table,
                            read in the transaction of the insert, as
                            "<row>=<leidoControlTralun>:<value>,..." or "-")
                          schedule <ms> <type> <address> <variable> <value> <at s>
                          busfault <ms> <address> <kind>
                          pull <ms> <address> [planned] / putback <ms> <address>
                          seen <ms> <address> / gone <ms> <address> <last ms>
                            (the pulled module's row come into / gone from
                            table modulo, from the soak's sampling once a
                            second: <ms> the sample that found the change,
                            <last ms> the last sample that found the row)
                          lock <ms> <database> <hold s>
                          kill <ms> <program>
                          ended <ms> <program> <exit status> <crash|give-up>
                          over <ms> / drained <ms> <yes|no>
                          alarm <ms> <event> <since> <id> <kind> <created> <recover> <flapping> <valor> [<old>]
                          order <ms> <event> <since> <id> <created> <estado> <texto>
                            (bench/soak_watch.py's samples of alarma and
                            ordenSms once a second: each row's first sight,
                            recovery, moved creation time and disappearance,
                            <since> the sample before, keyed by id, kind and
                            stored creation time, which no rule reads)
                          alive <ms> <program> <pid> <voluntary switches>|gone
                          faults <ms> <kinds> [preloaded]
                          fault <ms> <n> <kind> <variant> <target> <s> <how made>
                          met|unmet|note <ms> <n> <what> / faultend <ms> <n> <how>
                          notmade <ms> <kind> <variant> <target> <why>
                          si <ms> reference|final <file> <version> <digest>
                          sifile <ms> <n> <file> left|written <version before> <version> <digest> [<digest before>]
                            (bench/soak_faults.py: the hostile faults, their
                            proofs, the SI files' tables and each SI file at
                            its fault's end, before the put-back)
  rack-record.txt       the simulated rack: "<ms> write <address> <code> <hex>"
                        per write a module took ("transfer ..." lines too)
  sms-record.txt        the simulated modem: "<s.ms>\\t<number>\\t<text>" per SMS
  snmptrapd/received.txt  the trap receiver: "TRAP <s> <pdu> : <vb>|<vb>..."
  status.db             the alarm rows (alarma) and the SMS orders
                        (ordenSms), read only for a ledger without their
                        samples (an older soak)
  scheduler.syslog      the scheduler's "Error processing schedule <id>"
  config.db             the trap settings (SNMP_traps, SNMP_numero_traps,
                        SNMP_threshold)

Judges:
  - every queued parameter change, each value, reached its module (a write
    of that value after it was queued). A change is superseded by the next
    change of its variable only when it was: its row still pending ("0") in
    the table when the next one was queued and no write of its value before
    that (the daemon keeps one change per variable and takes the newer), or
    taken ("1") and the daemon restarted before any write of it (taken rows
    are pending again after a restart). Any other change without its write
    is lost. The module's last write is the last value queued.
  - every one-shot schedule's value reached its module within two minutes
    of its minute; one whose minute passed while the scheduler was down does
    not run (accepted, counted apart); any other is lost.
  - every write beyond the first of a change is a repeat: after a restart of
    the main daemon it is the accepted re-send of a change taken and not
    confirmed; any other repeat is unexpected.
  - every outage longer than the detection time raised exactly one
    module-count alarm, open at the outage's end: not recovered before that
    end, or recovered with no more than the detection time of the outage
    left after (too little for another alarm); one recovered earlier leaves
    the rest of the outage without its alarm. An OK module-count check
    starts the alarm
    controller's count of failures again, so a pull is an outage of its own
    when the controller saw the module back before the next pull: a
    module-count alarm recovered in between (up to the daemon's notice of
    the next pull), or the module's row in table modulo for two of the
    controller's cycles and a database lock (30 s) before the next pull
    began. Pulls with the row never back in modulo between them are one
    outage; pulls with the row there for less are set aside (counted in
    "N of M outages judged", neither passed nor failed), and so are pulls
    back in the rack for less than a minute between them in a ledger that
    does not record the row; yet a pull of such an outage that alone lasted
    longer than the detection time must have had a module-count alarm open
    at its end: raised in the outage up to the margin after the pull's end
    and not recovered before that end, or recovered in the pull with no
    more than the detection time of the pull left after (too little for
    another alarm). Only an unbroken stay of the row counts, and the row's
    lines are taken in the order of their times. One with a restart of the main daemon or the
    alarm controller in it is judged from its last such restart on, and set
    aside only when that restart left less than the detection time of it.
    The run fails when no outage could be judged.
  - every alarm row: one ERROR SMS at the modem and, once recovered, one
    RECOVER SMS (a flapping alarm as vigil sends them); and its traps as the
    trap settings give them: for the ON/OFF kinds (nummodulos, tralunstats,
    temperatura, ber) an ON and, once recovered, an OFF; for the module-list
    kinds (syncadquired, nivelsalida, modulealarm) one notification when it
    opens, one per changed module list while it is open (a repeat of the
    same list is a repeat) and one at its recovery, and so for cam (whose
    value does not change while open); for heartbeat and svc
    one per row; none for kinds not in SNMP_traps. An alarm shorter than
    one pass of the trap sender may give no trap. Every other trap is
    unexpected, besides one start notification (ColdStart).
    An open alarm that a restarted alarm controller continued carries the
    later run's creation time: its ERROR SMS and its first traps are looked
    for from the kind's previous recovery (or the start) on; an OFF trap
    before the row is an earlier row's (a repeat of it).
  - a repeat is accepted only when a kill of its sender came after the
    first copy was under way and before the repeat: for an SMS after the
    modem accepted the first copy; for a trap from the start of the trap
    program that sent the first copy (it may outlive a killed trap sender)
    on, the repeat coming within the restarted sender's first passes.
  - an SMS still queued when the report runs is accepted only for an order
    made in the last minutes of the run (bound printed: twice the slowest
    send seen, at least two minutes), each order for one alarm; a run whose
    orders queue while no SMS reaches the modem fails. Every SMS order
    marked sent is at the modem.
  - no rule reads a stored time: alarms and orders are placed by the
    soak's samples on the real clock, and a row purged after its recovery
    is judged as any other (gone unseen recovered, it was recovered by
    then); an ON trap with no OFF once its alarm recovered is lost.
  - a one-shot schedule that never ran is also accepted when a clock step
    was in force at its minute (within a second either way), or when a
    hold, stop or I/O fault on the module database was in force at its
    minute's start and lasted more than 6 s past it and the scheduler
    logged "Error processing schedule <id>"; the soak's own locks never.
  - an outage is judged from the end of its last stop, hold or I/O fault
    on the module or status database, as from a restart.
  - every alarm needs a pull or a fault that may raise its kind within the
    detection time before it (ALARM_CAUSES); any other is a false alert.
  - every program's voluntary context switches move within its longest
    sleep and 35 s of its own time (the soak's stops of it not counted).
  - every hostile variant of the kinds asked for is made and proven met; a
    clock step a program did not read within its bound is a bench error;
    what was drawn and not made is listed; tralun's NIT and SDT hold at the
    end the tables read at the start, and at each fault's end on one of
    them, before the put-back, a folder at its name stands, a file as the
    fault left it stands (until a pass makes its table again), and a file
    tralun wrote holds the start's table under a version other than the
    one it had before the fault, or under that version when the file held
    that very table then (no change at all).
  - a program that ended by itself (not killed by the soak) fails the run,
    unless it is the main daemon giving up after more than ten bad
    statistics periods (exit status 0), reported apart. Such an end excuses
    nothing; the give-up counts as a restart of the daemon.
  - a ledger without its "over" line (an interrupted run) is judged up to
    its last line, and the run fails.
Prints the report; exits 1 when something was lost, repeated unexpectedly
or missed, a program crashed or no outage could be judged, 0 otherwise.
"""
import os
import re
import sqlite3
import sys
from collections import Counter, defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak_faults import LONGEST_SLEEP  # noqa: E402

# Codes of the variables the soak queues, by variable (KOP attenuation).
WRITE_CODES = {"KOP_12": 2}
PREFIX = ".1.3.6.1.4.1.47231.1.3.2"
NUMMODULOS_OID = PREFIX + ".3.1"
COLDSTART_OID = ".1.3.6.1.6.3.1.1.5.1"
# The trap of each alarm kind (the descriptor's trap identifier).
TRAP_OIDS = {
    "nummodulos": PREFIX + ".3.1", "tralunstats": PREFIX + ".3.2", "syncadquired": PREFIX + ".3.3",
    "nivelsalida": PREFIX + ".3.4", "modulealarm": PREFIX + ".3.5", "modulealarm_detalle": PREFIX + ".3.6",
    "temperatura": PREFIX + ".3.7", "ColdStart": COLDSTART_OID, "WarmStart": ".1.3.6.1.6.3.1.1.5.2",
    "heartbeat": PREFIX + ".3.8", "svc": PREFIX + ".3.9", "cam": PREFIX + ".3.10", "ber": PREFIX + ".3.11",
}
KIND_OF_OID = {oid: kind for kind, oid in TRAP_OIDS.items()}
ON_OFF_KINDS = {"nummodulos", "tralunstats", "temperatura", "ber"}
# Kinds notified when they open and when they recover, with a value that is
# not ON/OFF: the module lists (a changed list while open is notified again)
# and cam.
LIST_KINDS = {"syncadquired", "nivelsalida", "modulealarm", "cam"}
# Kinds notified once per row, never at a recovery.
ONCE_KINDS = {"heartbeat", "svc"}
# The soak's trap settings, when its configuration database is not there.
DEFAULT_TRAPS = ["ColdStart", "nummodulos", "tralunstats", "syncadquired", "nivelsalida", "modulealarm",
                 "temperatura", "heartbeat", "svc"]
# One pass of the trap sender: four inner passes of a second and the work.
TRAP_PASS_MS = 6_000
# A trap program runs at most this long: the first copy of a trap may reach
# the receiver this long after its sender was killed.
TRAP_CHILD_MS = 5_000
# A restarted trap sender sends again what is open within this time.
TRAP_RESEND_MS = 60_000
# A schedule's change reaches the module within this time after its minute.
SCHEDULE_WINDOW_MS = 120_000
# libfaketime reads its time stamp file again after this long: a step is
# seen up to this late.
CLOCK_CACHE_MS = 1_000
# The scheduler's two rounds of three attempts ride out a hold of about this
# long; a longer one from its minute's start costs the minute's actions.
SCHEDULER_HOLD_MS = 6_000
# In a ledger without its end (an interrupted run), a change queued this
# long before its last line may not have been sent yet.
PARTIAL_TAIL_MS = 30_000
# The longest SMS text the GSM modem controller sends.
SMS_MAX_BYTES = 160
# An SMS still queued at the end is accepted when ordered within twice the
# slowest send seen of the end, and at least this long.
QUEUED_AT_END_MIN_MS = 120_000
# A program's count of voluntary context switches, sampled every 30 s, may
# stand still for its longest sleep and this much more.
ALIVE_SLACK_S = 35
# A program's own end is seen by the soak this long after it at the latest
# (its loop's second and its work).
IO_EXIT_SEEN_MS = 3_000
# The alarm controller recovers an alarm this long after what raised it
# ended at the latest.
RECOVER_AFTER_RETURN_MS = 60_000
# An alarm row is written this long after its pull ended at the latest.
PULL_ALARM_MARGIN_MS = 20_000
# The alarm controller's module-count check fails while the row of the
# highest module is missing from table modulo, and an OK check (the row
# there) starts its count of failures again. One cycle of the controller:
# 10 s of sleep and the work of its checks.
VIGIL_CYCLE_MS = 12_000
# A check that meets a lock of the module database reads nothing and is no
# OK, and any select that meets a lock holds the cycle up while it tries
# three times (sleeps of 1, 2 and 3 s): each of the soak's locks (5 s at
# most) costs a cycle this much at most.
LOCK_MARGIN_MS = 6_000
# The row in modulo for this long between two pulls (two cycles and a lock):
# a check saw it, and each pull is an outage of its own. Locks of the soak
# close by ask for more: each lock of the module database may cost a check,
# each lock of any database a try-out (two locks a second apart hold a
# database for their two holds).
SEEN_BACK_MS = 2 * VIGIL_CYCLE_MS + LOCK_MARGIN_MS
# In a ledger that does not record the row (an older one), a module back in
# the rack for at least this long between two pulls was seen back; for less,
# the two pulls cannot be judged.
OUTAGE_GAP_MS = 60_000


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]
    except FileNotFoundError:
        return None


class Change:
    """One queued parameter change."""

    def __init__(self, ms, seq, address, variable, value, row, before):
        self.ms, self.seq, self.address, self.variable, self.value = ms, seq, address, variable, value
        self.row = row
        self.before = before  # {row: (leidoControlTralun, value)} or None when not recorded

    def label(self, ev):
        return "change #%d (value %s, queued at %s)" % (self.seq, self.value, stamp(self.ms, ev))


class Row:
    """An alarm row or an SMS order as the soak's samples saw it: times on
    the real clock (ms), the stored creation time kept as text only."""

    def __init__(self, ida, kind, seen, created_stored):
        self.id, self.kind, self.seen, self.created_stored = ida, kind, seen, created_stored
        self.recovered = 0
        self.gone = None
        self.flapping = 0
        self.valor = None
        self.estado = 0


class Fault:
    """One of the soak's hostile faults: made at `ms`, its end, its proofs."""

    def __init__(self, ms, n, kind, variant, target, seconds, how):
        self.ms, self.n, self.kind, self.variant, self.target = ms, n, kind, variant, target
        self.seconds, self.how = seconds, how
        self.end = None
        self.met = []
        self.unmet = []

    def until(self, last):
        return self.end if self.end is not None else last

    def on_db(self, db):
        """Whether the fault holds back the writes of database `db`: a hold
        or I/O fault on it, or a stop of its owner (tralun's module
        database, vigil's status database)."""
        if self.kind in ("hold", "io"):
            return self.target == db
        return self.kind == "stop" and self.target == {"tralun": "tralun", "status": "vigil"}.get(db)

    def variant_name(self):
        target = self.target.split("+")[0]
        if self.kind == "clock":
            return "clock %s" % self.variant
        if self.kind == "io":
            return "io %s" % self.variant
        if self.kind == "stop":
            return "stop %s%s" % (target, " in its write lock" if self.variant == "lock" else "")
        return "%s %s %s" % (self.kind, self.variant, target)


class Events:
    def __init__(self, lines):
        self.unit = None
        self.held = {}        # (address, variable) -> value at the start
        self.queued = []      # [Change]
        self.schedules = []   # (ms, type, address, variable, value, at_ms)
        self.schedule_ids = {}  # type -> the schedule's row id
        self.busfaults = []   # (ms, address, kind)
        self.pulls = []       # [start_ms, end_ms or None, address, planned]
        # address -> [[seen ms, last ms the row was found, gone ms]]: the
        # times the module's row stood in table modulo; None when the ledger
        # does not record them (an older soak).
        self.rows = None
        self.locks = []       # (ms, db, hold)
        self.kills = []       # (ms, program)
        self.ended = []       # (ms, program, exit status or None, "crash" / "give-up")
        self.over = None
        self.drained = None
        # The alarm rows and SMS orders the soak saw once a second, keyed by
        # id, kind and creation time: {key: Row}; None in an older ledger.
        self.alarm_rows = None
        self.order_rows = None
        self.alive = []       # (ms, program, pid, voluntary switches or None)
        self.faults = {}      # n -> Fault
        self.notmade = []     # (ms, kind, variant, target, why)
        self.fault_set = None  # (kinds asked for, preloaded)
        self.si = {}          # "reference" / "final" -> [(file, version, digest)]
        # fault n -> (ms, file, left|written, version before, version, digest):
        # an SI file at its fault's end, before the put-back
        self.si_faults = {}
        self.last = None      # the ledger's last time
        self.bad_lines = []
        self._row_lines = []
        for n, line in enumerate(lines, 1):
            if not line.strip():
                continue
            f = line.split("\t")
            try:
                kind, ms = f[0], int(f[1])
                self._read(kind, ms, f)
            except (IndexError, ValueError):
                self.bad_lines.append(n)
                continue
            self.last = ms if self.last is None else max(self.last, ms)
        # Pulls still open when the ledger ends (an interrupted run) end
        # there.
        for p in self.pulls:
            if p[1] is None:
                p[1] = self.over if self.over is not None else self.last
                p.append(self.over is None)
            else:
                p.append(False)
        if self._row_lines:
            self.rows = defaultdict(list)
            for row in sorted(self._row_lines, key=lambda r: r[0]):
                self._row(*row)
        # A row still there when the ledger ends was there up to its end.
        for spans in (self.rows or {}).values():
            if spans[-1][2] is None:
                end = self.over if self.over is not None else self.last
                spans[-1][1:] = [max(spans[-1][0], end), float("inf")]

    def _read(self, kind, ms, f):
        if kind == "unit":
            self.unit = {"kop1": int(f[2]), "kop2": int(f[3]), "highest": int(f[4]), "ms": ms}
        elif kind == "held":
            self.held[(int(f[2]), f[3])] = f[4]
        elif kind == "queue":
            if len(f) >= 8:
                before = {}
                if f[7] not in ("-", ""):
                    for item in f[7].split(","):
                        row, _, rest = item.partition("=")
                        leido, _, value = rest.partition(":")
                        before[int(row)] = (leido, value)
                self.queued.append(Change(ms, int(f[2]), int(f[3]), f[4], f[5], int(f[6]), before))
            else:  # an older ledger: the row id, no sequence, no rows before
                self.queued.append(Change(ms, len(self.queued) + 1, int(f[3]), f[4], f[5], int(f[2]), None))
        elif kind == "schedule":
            self.schedules.append((ms, int(f[2]), int(f[3]), f[4], f[5], int(f[6]) * 1000))
            if len(f) > 7 and f[7].isdigit():
                self.schedule_ids[int(f[2])] = int(f[7])
        elif kind == "busfault":
            self.busfaults.append((ms, int(f[2]), f[3]))
        elif kind == "pull":
            self.pulls.append([ms, None, int(f[2]), len(f) > 3 and f[3] == "planned"])
        elif kind == "putback":
            for p in self.pulls:
                if p[1] is None:
                    p[1] = ms
        elif kind in ("seen", "gone"):
            # Taken in the order of their times once the ledger is read.
            self._row_lines.append((ms, kind, int(f[2]), int(f[3]) if kind == "gone" and len(f) > 3 else None))
        elif kind == "lock":
            self.locks.append((ms, f[2], f[3]))
        elif kind == "kill":
            self.kills.append((ms, f[2]))
        elif kind == "ended":
            status = int(f[3]) if len(f) > 3 and f[3].lstrip("-").isdigit() else None
            how = f[4] if len(f) > 4 else "crash"
            # Only the main daemon's own end with exit status 0 is a give-up.
            if not (how == "give-up" and f[2] == "tralun" and status == 0):
                how = "crash"
            self.ended.append((ms, f[2], status, how))
        elif kind == "alarm":
            self._alarm(ms, f)
        elif kind == "order":
            self._order(ms, f)
        elif kind == "alive":
            self.alive.append((ms, f[2], int(f[3]), int(f[4]) if f[4].isdigit() else None))
        elif kind == "faults":
            self.fault_set = ([k for k in f[2].split(",") if k and k != "none"], len(f) > 3 and f[3] == "preloaded")
        elif kind == "fault":
            self.faults[int(f[2])] = Fault(ms, int(f[2]), f[3], f[4], f[5], float(f[6]), f[7] if len(f) > 7 else "")
        elif kind in ("met", "unmet"):
            fault = self.faults.get(int(f[2]))
            if fault is not None:
                (fault.met if kind == "met" else fault.unmet).append((ms, f[3] if len(f) > 3 else ""))
        elif kind == "faultend":
            fault = self.faults.get(int(f[2]))
            if fault is not None:
                fault.end = ms
        elif kind == "si":
            self.si.setdefault(f[2], []).append((f[3], f[4], f[5] if len(f) > 5 else ""))
        elif kind == "sifile":
            self.si_faults[int(f[2])] = (ms, f[3], f[4], f[5], f[6], f[7], f[8] if len(f) > 8 else None)
        elif kind == "notmade":
            self.notmade.append((ms, f[2], f[3], f[4], f[5] if len(f) > 5 else ""))
        elif kind == "over":
            self.over = ms
        elif kind == "drained":
            self.drained = (ms, f[2])

    def _alarm(self, ms, f):
        """alarm <ms> <event> <since> <id> <kind> <created> <recover> <flapping> <valor> [<old created>]:
        <since> the last sample before that went through (the change came
        after it)."""
        if self.alarm_rows is None:
            self.alarm_rows = {}
        event, since = f[2], int(f[3])
        key = (int(f[4]), f[5], f[6])
        if event == "moved" and len(f) > 10:
            row = self.alarm_rows.pop((key[0], key[1], f[10]), None)
            if row is not None:
                self.alarm_rows[key] = row
                row.created_stored = f[6]
                return
            event = "seen"
        row = self.alarm_rows.get(key)
        if row is None:
            row = self.alarm_rows[key] = Row(key[0], key[1], since, f[6])
        row.flapping = int(f[8]) if f[8].lstrip("-").isdigit() else 0
        if row.valor is None:  # what raised it: its value when first seen
            row.valor = f[9] if len(f) > 9 else ""
        if event == "recovered" and not row.recovered:
            row.recovered = since
        elif event == "gone":
            # Only a recovered row is purged: gone, it was recovered by then.
            row.gone = since
            row.recovered = row.recovered or since

    def _order(self, ms, f):
        """order <ms> <event> <since> <id> <created> <estado> <texto>."""
        if self.order_rows is None:
            self.order_rows = {}
        event, since = f[2], int(f[3])
        key = (int(f[4]), f[5])
        row = self.order_rows.get(key)
        if row is None:
            row = self.order_rows[key] = Row(key[0], "order", since, f[5])
        if event != "gone":
            row.estado = int(f[6]) if f[6].lstrip("-").isdigit() else 0
            row.valor = f[7] if len(f) > 7 else ""
        else:
            row.gone = since

    def alarm_list(self):
        """[(id, kind, raised ms, recovered ms or 0, flapping, valor)] in the
        order they were seen."""
        rows = sorted(self.alarm_rows.values(), key=lambda r: (r.seen, r.id))
        return [(r.id, r.kind, r.seen, r.recovered or 0, r.flapping, r.valor or "") for r in rows]

    def order_list(self):
        """[(texto, estado, first seen ms)] in the order they were seen."""
        rows = sorted(self.order_rows.values(), key=lambda r: (r.seen, r.id))
        return [(r.valor or "", r.estado, r.seen) for r in rows]

    def _row(self, ms, kind, address, last):
        if kind == "seen":
            spans = self.rows[address]
            if spans and spans[-1][2] is None:
                # The soak writes a gone between two seen: one is missing,
                # and when the row went is not known. Nothing of the open
                # span is sure beyond its own sample.
                spans[-1][1:] = [spans[-1][0], ms]
            spans.append([ms, None, None])
        else:
            spans = self.rows[address]
            if spans and spans[-1][2] is None:
                # Found there for sure from its first sample to its last,
                # which came before this one.
                last = last if last is not None else spans[-1][0]
                spans[-1][1:] = [max(spans[-1][0], min(last, ms)), ms]

    def restarts(self, programs, start, end):
        """Restarts of the given programs in [start, end] that excuse what a
        restart brings: the soak's kills, the main daemon's give-up and an
        end on a database that did not open under an I/O fault (a crash
        excuses nothing)."""
        out = [(ms, p) for ms, p in self.kills if p in programs and start <= ms <= end]
        out += [(ms, p) for ms, p, code, how in self.ended if (how == "give-up" or self.io_exit(ms, code))
                and p in programs and start <= ms <= end]
        return sorted(out)

    def io_exit(self, ms, code):
        """The I/O fault a program's own end at `ms` with exit status `code`
        came under: a run whose database does not open ends with status 0
        or 1 (the soak sees the end within its next second or so); None
        when there was none."""
        if code not in (0, 1):
            return None
        for f in self.faults.values():
            if f.kind == "io" and f.ms <= ms <= f.until(self.last) + IO_EXIT_SEEN_MS:
                return "fault %d (%s %s)" % (f.n, f.variant_name(), f.target)
        return None

    def restarted(self, programs, start, end):
        return bool(self.restarts(programs, start, end))

    def holdbacks(self, start, end):
        """What held the alarm path back in an outage of [start, end], in
        time order: each end of the main daemon or the alarm controller
        (their restarts), and each end of a stop, hold or I/O fault on the
        module or status database that was in force in it (one still in
        force at the end counts there): (ms, "<what> restarted" or "<fault>
        ended", "the restart of <what>" or "the end of <fault>")."""
        out = [(ms, "%s restarted" % p, "the restart of %s" % p)
               for ms, p in self.all_stops({"tralun", "vigil"}, start, end)]
        for f in self.faults.values():
            until = f.until(self.last)
            if (f.on_db("tralun") or f.on_db("status")) and f.ms <= end and until >= start:
                name = "fault %d (%s)" % (f.n, f.variant_name())
                out.append((min(until, end) if until <= end else until, "%s ended" % name, "the end of %s" % name))
        return sorted(out)

    def stopped(self, program, start, end):
        """How long (ms) the soak's stops of `program` covered of [start, end]."""
        total = 0
        for f in self.faults.values():
            if f.kind == "stop" and f.target == program:
                total += max(0, min(end, f.until(self.last)) - max(start, f.ms))
        return total

    def all_stops(self, programs, start, end):
        """Every end of the given programs in [start, end], crashes too."""
        out = [(ms, p) for ms, p in self.kills if p in programs and start <= ms <= end]
        out += [(ms, p) for ms, p, _, _ in self.ended if p in programs and start <= ms <= end]
        return sorted(out)


def parse_rack(lines):
    """Writes by (address, code): [(ms, value bytes as hex text)]."""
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
            try:
                out.append((int(round(float(f[0]) * 1000)), f[1], f[2]))
            except ValueError:
                continue
    return sorted(out)


def binding_value(part):
    """The value of one variable binding as snmptrapd prints it."""
    _, _, value = part.partition(" = ")
    value = re.sub(r"^[A-Za-z0-9-]+: ", "", value.strip())
    if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
        value = value[1:-1]
    return value


def parse_traps(lines):
    """[(ms, trap oid, first value or None)] of every notification."""
    out = []
    for line in lines:
        m = re.match(r"TRAP (\d+) ", line)
        if not m:
            continue
        parts = line.split("|")
        oid = None
        rest = []
        for k, p in enumerate(parts):
            o = re.search(r"\.1\.3\.6\.1\.6\.3\.1\.1\.4\.1(\.0)? = OID: (\.[0-9.]+)\s*$", p)
            if o:
                oid = o.group(2)
                rest = parts[k + 1:]
                break
        value = binding_value(rest[0]) if rest else None
        out.append((int(m.group(1)) * 1000, oid, value))
    return sorted(out, key=lambda t: t[0])


def value_hex(value):
    """The byte a KOP parameter value is stored as, in the record's hexadecimal."""
    return "%02x" % (int(value) & 0xFF)


class Verdict:
    def __init__(self):
        self.lines = []
        self.lost = []
        self.unexpected = []
        self.missed = []
        self.crashed = []
        self.false_alerts = []
        self.accepted = Counter()

    def say(self, text):
        self.lines.append(text)

    def failed(self):
        return bool(self.lost or self.unexpected or self.missed or self.crashed or self.false_alerts)


def stamp(ms, ev):
    """Seconds into the run."""
    base = ev.unit["ms"] if ev.unit else 0
    return "+%.0f s" % ((ms - base) / 1000)


def find_writes(changes, writes, window_of=None):
    """For each change [(ms, value)] in order, the index in writes [(ms,
    hex)] of its first write, or None. The daemon sends the newest pending
    change of a variable, in queue order: each write goes to the newest
    change queued before it (within its window) with its value, later than
    the change the write before went to; a write that fits none is a repeat
    or another value's."""
    found_at = [None] * len(changes)
    last = -1
    for k, (wms, wval) in enumerate(writes):
        fits = [i for i in range(last + 1, len(changes)) if changes[i][0] <= wms
                and value_hex(changes[i][1]) == wval and (window_of is None or wms <= window_of(i))]
        if fits:
            last = fits[-1]
            found_at[last] = k
    return found_at


def held_before(writes, ms, initial):
    before = [w for w in writes if w[0] < ms]
    return before[-1][1] if before else (value_hex(initial) if initial is not None else None)


def count_repeats(v, title, changes, writes, found_at, ev):
    """Writes that belong to no change: repeats of the last value written (a
    re-send, accepted after a restart of the daemon) or other values."""
    used = {k for k in found_at if k is not None}
    repeats, foreign = [], []
    last_value, last_first = None, None
    for k, (wms, wval) in enumerate(writes):
        if k in used:
            last_value, last_first = wval, wms
            continue
        (repeats if wval == last_value else foreign).append((wms, wval, last_first))
    after_restart = 0
    for wms, wval, first in repeats:
        if first is not None and ev.restarted({"tralun"}, first, wms):
            after_restart += 1
        else:
            v.unexpected.append("%s: value %d written again at %s without a restart of the daemon"
                                % (title, int(wval, 16), stamp(wms, ev)))
    v.accepted["re-sent after a restart of the main daemon"] += after_restart
    return repeats, after_restart, foreign


def judge_queued(v, title, changes, writes, ev, initial):
    """Queued changes of one module variable against its writes."""
    found_at = find_writes([(c.ms, c.value) for c in changes], writes)
    matched = superseded = held_already = 0
    for i, c in enumerate(changes):
        k = found_at[i]
        if k is not None:
            matched += 1
            continue
        want = value_hex(c.value)
        if held_before(writes, c.ms, initial) == want:
            held_already += 1
            v.accepted["changes to the value the module held: nothing to send"] += 1
            continue
        why = superseded_by_next(c, changes[i + 1] if i + 1 < len(changes) else None, writes, found_at, i, ev)
        if not why and ev.over is None and ev.last is not None and c.ms > ev.last - PARTIAL_TAIL_MS:
            v.say("    %s: not written before the ledger ends (an interrupted run)" % c.label(ev))
        elif why:
            superseded += 1
            v.accepted["changes superseded by the next one (%s)" % why] += 1
        else:
            v.lost.append("%s: %s never reached the module" % (title, c.label(ev)))
    repeats, after_restart, foreign = count_repeats(v, title, changes, writes, found_at, ev)
    v.say("  %s: %d queued, %d reached the module, %d already held, %d superseded by the next change; "
          "%d repeated writes (%d after a daemon restart), %d writes of other values"
          % (title, len(changes), matched, held_already, superseded, len(repeats), after_restart, len(foreign)))
    return found_at


def superseded_by_next(c, nxt, writes, found_at, i, ev):
    """Why change c, never written, was replaced by the next change of its
    variable, or None when it was not."""
    if nxt is None or nxt.before is None:
        return None
    state = nxt.before.get(c.row)
    if state is None or state[1] not in ("", c.value):
        return None  # c's row was gone (done) when the next one came
    want = value_hex(c.value)
    if state[0] == "0":
        if not any(c.ms <= w[0] < nxt.ms and w[1] == want for w in writes):
            return "pending when it came"
        return None
    if state[0] == "1":
        # Taken: pending again only after a restart of the daemon that came
        # before any write of it and before the next change was written.
        k = found_at[i + 1]
        until = writes[k][0] if k is not None else float("inf")
        for r, _ in ev.restarts({"tralun"}, c.ms, until):
            if not any(c.ms <= w[0] < r and w[1] == want for w in writes):
                return "taken, pending again after a daemon restart"
    return None


def step_over(ev, at):
    """The clock step in force at a schedule's minute (the scheduler's
    clock jumped over it: put back, the minute is past), within a second
    either way for libfaketime's cache; None when there was none."""
    for f in ev.faults.values():
        if f.kind == "clock" and f.ms - CLOCK_CACHE_MS <= at <= f.until(ev.last) + CLOCK_CACHE_MS:
            return "clock step %s (fault %d)" % (f.variant, f.n)
    return None


def held_over(ev, at):
    """A hold, stop or I/O fault on the module database in force at a
    schedule's minute and past the scheduler's two rounds of attempts from
    its start; None when there was none. The soak's own short locks never
    last that long."""
    for f in ev.faults.values():
        if f.on_db("tralun") and f.ms <= at and f.until(ev.last) > at + SCHEDULER_HOLD_MS:
            return "%s (fault %d)" % (f.variant_name(), f.n)
    return None


def scheduler_failures(work):
    """The schedule ids the scheduler's log names as failed."""
    lines = read_lines(os.path.join(work, "scheduler.syslog")) or []
    return {int(m.group(1)) for m in (re.search(r"Error processing schedule (\d+)\b", x) for x in lines) if m}


def judge_schedules(v, title, rows, writes, ev, initial, failed_schedules=frozenset()):
    changes = [(at, value) for _, _, _, _, value, at in rows]
    found_at = find_writes(changes, writes, lambda i: rows[i][5] + SCHEDULE_WINDOW_MS)
    matched = held_already = not_run = 0
    for i, (_, t, _, _, value, at) in enumerate(rows):
        label = "schedule %d (value %s, at %s)" % (t, value, stamp(at, ev))
        if found_at[i] is not None:
            matched += 1
            v.say("    %s: at its module %.0f s after its minute" % (label, (writes[found_at[i]][0] - at) / 1000))
            continue
        if held_before(writes, at, initial) == value_hex(value):
            held_already += 1
            v.accepted["changes to the value the module held: nothing to send"] += 1
            v.say("    %s: already held: nothing to send" % label)
        elif ev.over is None and ev.last is not None and at + SCHEDULE_WINDOW_MS > ev.last:
            v.say("    %s: not due before the ledger ends (an interrupted run)" % label)
        elif ev.restarted({"scheduler"}, at - 60_000, at + 60_000):
            not_run += 1
            v.accepted["schedules not run: the scheduler was down across their minute"] += 1
            v.say("    %s: not run: the scheduler was restarted across its minute (accepted)" % label)
        elif step_over(ev, at):
            not_run += 1
            v.accepted["one-shot schedules skipped: a clock step in force at their minute"] += 1
            v.say("    %s: skipped: %s in force at its minute (accepted)" % (label, step_over(ev, at)))
        elif held_over(ev, at) and ev.schedule_ids.get(t) in failed_schedules:
            not_run += 1
            v.accepted["schedules failed: the module database held past the scheduler's attempts"] += 1
            v.say("    %s: failed: %s past %d s of its minute, the scheduler's error line for schedule %d (accepted)"
                  % (label, held_over(ev, at), SCHEDULER_HOLD_MS // 1000, ev.schedule_ids[t]))
        else:
            v.lost.append("%s: %s never reached the module" % (title, label))
            v.say("    %s: LOST" % label)
    repeats, after_restart, foreign = count_repeats(v, title, rows, writes, found_at, ev)
    v.say("  %s: %d queued, %d reached the module, %d already held, %d not run; "
          "%d repeated writes (%d after a daemon restart), %d writes of other values"
          % (title, len(rows), matched, held_already, not_run, len(repeats), after_restart, len(foreign)))


def read_settings(work):
    """The trap settings: active kinds, sends per change, threshold (s)."""
    path = os.path.join(work, "config.db")
    conf = {}
    if os.path.exists(path):
        try:
            c = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10)
            conf = dict(c.execute("SELECT nombre, valor FROM configuracion WHERE nombre LIKE 'SNMP%'").fetchall())
            c.close()
        except sqlite3.Error:
            conf = {}
    if "SNMP_traps" in conf:
        # Each complete line names a kind; text after the last line feed is
        # ignored, as the trap sender does.
        lines = (conf["SNMP_traps"] or "").split("\n")[:-1]
        active = [line.split(" ")[0] if line.endswith(" ACK") else line for line in lines]
    else:
        active = list(DEFAULT_TRAPS)
    sends = int(conf.get("SNMP_numero_traps") or 1)
    threshold = int(conf.get("SNMP_threshold") or 0)
    return set(active), max(sends, 1), threshold


# What may raise each kind of alarm in a soak (the condition its check
# watches is never made on purpose): a pull of the module, a bus fault, an
# end (kill) or a stop of the program that writes what the check reads, or a
# hold or I/O fault of the database it reads, made within the detection time
# before the alarm's row (the check turns HARD after eleven results in a
# row). Every other alarm is a false alert. heartbeat and svc rows are
# notices, not faults.
MODULE_CAUSES = {"pull", "bus", "kill:tralun", "stop:tralun", "hold:tralun", "io:tralun"}
ALARM_CAUSES = {
    "nummodulos": {"pull"},
    # The statistics rows are read by their time: a step back leaves the
    # older rows newest (the README's entry).
    "tralunstats": MODULE_CAUSES | {"clock"},
    # A module named out of its window: its level read while the module or
    # the bus misbehaved; readings kept out of status.db.
    "nivelsalida": MODULE_CAUSES | {"kill:sigwatch", "stop:sigwatch", "hold:status", "io:status"},
    # "Modulo(s)" naming no module, or no readings: a module without a
    # reading among the newest ones, false unless a fault kept the readings
    # out (a module out of the rack too), never a clock step; and only while
    # it lasts (KEPT_BY_ITS_CAUSE).
    "nivelsalida without a module": {"out", "kill:sigwatch", "stop:sigwatch", "hold:status", "io:status"},
    "temperatura": {"kill:sigwatch", "stop:sigwatch", "hold:status", "io:status"},
    "syncadquired": MODULE_CAUSES, "modulealarm": MODULE_CAUSES, "cam": MODULE_CAUSES, "ber": MODULE_CAUSES,
}
NOTICE_KINDS = {"heartbeat", "svc"}
# Kinds that stand only while what raised them lasts (and the controller's
# 60 s to recover after).
KEPT_BY_ITS_CAUSE = {"nivelsalida without a module"}


def alarm_kind(kind, valor):
    """The kind of an alarm row for the table, from its kind and value."""
    if kind == "nivelsalida" and "(freq:" not in valor:
        return "nivelsalida without a module"
    return kind


def alarm_causes(ev, kind):
    """[(start, end, what)] of everything in the run that may raise an
    alarm of `kind` (the table above)."""
    causes = ALARM_CAUSES.get(kind, set().union(*ALARM_CAUSES.values()))
    out = []
    for start, end, address, _, _ in ev.pulls:
        if "pull" in causes or "out" in causes:
            out.append((start, end, "the pull of module %d at %s" % (address, stamp(start, ev))))
    if "bus" in causes:
        out += [(ms, ms, "a bus fault of module %d at %s" % (address, stamp(ms, ev))) for ms, address, _ in ev.busfaults]
    for ms, program in ev.all_stops({"tralun", "vigil", "sigwatch"}, 0, float("inf")):
        if "kill:" + program in causes:
            out.append((ms, ms, "the restart of %s at %s" % (program, stamp(ms, ev))))
    for f in ev.faults.values():
        if f.kind == "clock" and "clock" in causes or "%s:%s" % (f.kind, f.target.split("+")[0]) in causes:
            out.append((f.ms, f.until(ev.last), "fault %d (%s) at %s" % (f.n, f.variant_name(), stamp(f.ms, ev))))
    return sorted(out)


def alarm_cause(ev, row, detect_s):
    """What may have raised an alarm row (the table above): one in force
    within the detection time before it. An output-level alarm naming no
    module stands only while what keeps the readings out does: it must
    recover within the alarm controller's 60 s of the end of the last such
    cause made before its recovery (or the ledger's end). None when nothing
    accounts for it, with why."""
    ida, kind, raised, recovered, _, valor = row
    kind = alarm_kind(kind, valor)
    if kind in NOTICE_KINDS:
        return "a notice", None
    causes = alarm_causes(ev, kind)
    lo = raised - detect_s * 1000 - PULL_ALARM_MARGIN_MS
    behind = [c for c in causes if c[0] <= raised and c[1] >= lo]
    if not behind:
        return None, "no pull or fault that may raise it before it"
    if kind in KEPT_BY_ITS_CAUSE:
        # Also kept by what holds the controller's checks back: a check whose
        # read fails after its attempts (a stopped tralun's lock) keeps the
        # state (the README's entry), and so does a stopped or restarted
        # controller; the soak's short locks end within the attempts.
        causes += [(f.ms, f.until(ev.last), "fault %d (%s)" % (f.n, f.variant_name()))
                   for f in ev.faults.values() if f.kind == "stop" and f.target in ("tralun", "vigil")]
        causes += [(ms, ms, "the restart of vigil at %s" % stamp(ms, ev))
                   for ms, _ in ev.all_stops({"vigil"}, 0, float("inf"))]
        # Open from its raising to its recovery (or the ledger's end), each
        # moment within 60 s of the end of something that may keep it.
        open_until = recovered or ev.last
        kept, by = raised, None
        for start, end, what in sorted(causes):
            if start > kept:
                break
            if end + RECOVER_AFTER_RETURN_MS > kept:
                kept, by = end + RECOVER_AFTER_RETURN_MS, what
        if kept < open_until:
            return None, "open from %s with nothing that may keep it (the last: %s, ended at %s)" % (
                stamp(kept, ev), by, stamp(kept - RECOVER_AFTER_RETURN_MS, ev))
    return behind[-1][2], None


# Every variant of each hostile kind, as the report names them.
FILE_WAYS = ("truncated", "replaced", "unwritable", "removed")
VARIANTS = {
    "clock": ["clock back-1h", "clock forward-1h", "clock forward-1d", "clock back-1y"],
    "stop": ["stop tralun in its write lock", "stop tralun", "stop vigil"],
    "hold": ["hold immediate tralun", "hold immediate status"],
    "io": ["io journal-full", "io commit-full", "io sync-error"],
    "file": ["file %s %s" % (w, f) for f in ("trapstate", "nit", "sdt") for w in FILE_WAYS],
}
# The kinds a run without the preloads cannot make.
PRELOAD_KINDS = ("clock", "stop", "io")


def judge_faults(v, ev):
    """The hostile faults: every variant of the kinds asked for made at
    least once and proven met; a clock step a program did not read within
    its bound is a bench error; what was drawn and not made is listed."""
    if ev.fault_set is None:
        return
    kinds, preloaded = ev.fault_set
    made, met = Counter(), Counter()
    caught = 0
    for f in sorted(ev.faults.values(), key=lambda f: f.n):
        name = f.variant_name()
        made[name] += 1
        for ms, what in f.unmet if f.kind == "clock" else ():
            v.missed.append("fault %d (%s) at %s: a bench error: %s" % (f.n, name, stamp(f.ms, ev), what))
        if f.met and not f.unmet:
            met[name] += 1
        if f.kind == "stop" and f.variant == "lock" and "holding the" in f.how:
            caught += 1
    v.say("  hostile faults (%s%s): %d made" % (",".join(kinds) or "none", "" if preloaded else ", no preloads",
                                                len(ev.faults)))
    if not preloaded:
        v.say("    not made without the preloads (a sanitizer build, or libfaketime missing): clock steps, "
              "I/O errors, stops")
    for kind in kinds:
        for name in VARIANTS.get(kind, []):
            extra = ""
            if name == "stop tralun in its write lock":
                extra = ", %d caught in the lock" % caught
            v.say("    %s: made %d, met %d%s" % (name, made[name], met[name], extra))
            if made[name] == 0:
                v.missed.append("%s: never made" % name)
            elif met[name] == 0:
                v.missed.append("%s: made %d times, never proven met" % (name, made[name]))
    for ms, kind, variant, target, why in ev.notmade:
        v.say("    drawn, not made at %s: %s %s %s (%s)" % (stamp(ms, ev), kind, variant,
                                                          "tralun or status" if target == "db" else target, why))


SI_STATES = {"missing": "nothing", "folder": "a folder", "undecodable": "a file that does not decode"}


def judge_si_faults(v, ev, ref):
    """Each fault on the NIT or the SDT at its end, before the put-back: a
    folder at its name stands (nothing writes over it); a file as the fault
    left it stands until a pass makes its table again (accepted); a file
    tralun wrote is the reference's table, under a version other than the
    one it had before the fault unless the file held that very table then:
    a flagged NIT's file is composed in every pass from the NIT last built,
    without a comparison with the damaged file, and the same table under
    the same version is no change at all. A new table under the old
    version is a change receivers never see. The table held before the
    fault is the line's last field (the start's table on a line without
    it). A fault on them with its end and no such line was never judged."""
    judged = Counter()
    for n, f in sorted(ev.faults.items()):
        which = f.target.partition("+")[0]
        if f.kind != "file" or which not in ("nit", "sdt"):
            continue
        line = ev.si_faults.get(n)
        name = line[1] if line else which.upper()
        label = "SI file %s (%s, fault %d at %s)" % (name, f.variant, n, stamp(f.ms, ev))
        if line is None:
            if f.end is not None:
                v.missed.append("%s: its state at the put-back was never written" % label)
            continue
        _, name, how, before, version, digest, held = line
        if f.variant == "unwritable" and how != "left":
            v.lost.append("%s at its end: the folder at its name did not stand (%s)" % (
                label, SI_STATES.get(digest, "a table")))
            judged["wrong"] += 1
        elif how == "left":
            judged["as the soak left it"] += 1
        elif digest == "unjudged" or name not in ref:
            v.say("    %s at its end: written by tralun, not judged (%s)" % (
                label, "no checker" if digest == "unjudged" else "no reference for it"))
            judged["not judged"] += 1
        elif digest != ref[name][1]:
            v.lost.append("%s at its end: written by tralun, %s, not the table read at the start" % (
                label, SI_STATES.get(digest, "another table")))
            judged["wrong"] += 1
        elif before != "-" and version == before and (held or ref[name][1]) != digest:
            v.lost.append("%s at its end: the start's table written over the damaged file under its old "
                          "version %s, which carried %s" % (label, version, SI_STATES.get(held, "another table")))
            judged["wrong"] += 1
        elif before != "-" and version == before:
            judged["rewritten by tralun with the table it held under the same version"] += 1
        else:
            judged["rewritten by tralun with the start's table under a new version"] += 1
    if judged:
        v.say("  SI files at each fault's end: %s" % ", ".join("%d %s" % (k, w) for w, k in sorted(judged.items())))


def judge_si(v, ev):
    """tralun's NIT and SDT at each fault's end (judge_si_faults) and at the
    end, all faults on them put back and the modules back: each holds the
    table read before the first fault (its version may have moved)."""
    if "reference" not in ev.si:
        return
    ref = {name: (version, digest) for name, version, digest in ev.si["reference"] if name != "-"}
    if not ref:
        v.say("  SI files not judged: %s" % ev.si["reference"][0][2])
        return
    judge_si_faults(v, ev, ref)
    final = {name: (version, digest) for name, version, digest in ev.si.get("final", []) if name != "-"}
    bad = []
    for name, (version, digest) in sorted(ref.items()):
        got = final.get(name)
        if got is None or got[1] != digest:
            state = "not read" if got is None else {"missing": "missing", "folder": "a folder",
                                                     "undecodable": "not a table"}.get(got[1], "another table")
            bad.append(name)
            v.lost.append("SI file %s at the end: %s, not the table read at the start" % (name, state))
    v.say("  SI files at the end against the start: %s" % ", ".join(
        "%s %s (version %s, %s at the start)" % (n, "DIFFERENT" if n in bad else "same table",
                                                   final.get(n, ("-",))[0], ref[n][0]) for n in sorted(ref)))


def judge_alive(v, ev):
    """Every program seen to live to the end: its voluntary context
    switches, sampled every 30 s, move within its longest sleep (and a
    sample's slack) of its own running time, the soak's stops of it not
    counted. A count that stands still longer is a program that hangs."""
    runs = defaultdict(list)
    for ms, program, pid, n in ev.alive:
        runs[(program, pid)].append((ms, n))
    hung = {}
    for (program, pid), samples in sorted(runs.items()):
        bound = (LONGEST_SLEEP.get(program, 60) + ALIVE_SLACK_S) * 1000
        first = None
        for ms, n in samples + [(None, None)]:
            if first is not None and (n is None or n != first[1]):
                stood = prev - first[0] - ev.stopped(program, first[0], prev)
                if stood > bound and program not in hung:
                    hung[program] = "%s (pid %d): no voluntary context switch from %s to %s (%.0f s of its own time, "\
                        "its longest sleep %d s)" % (program, pid, stamp(first[0], ev), stamp(prev, ev), stood / 1000,
                                                     LONGEST_SLEEP.get(program, 60))
                first = None
            if n is not None and first is None:
                first = (ms, n)
            prev = ms
    for program in sorted(hung):
        v.missed.append("a program that stopped working: " + hung[program])
    # After the run's end nothing starts a program again: one whose last
    # sample found it missing ended during the drain.
    last = {}
    for ms, program, pid, n in ev.alive:
        last[program] = (ms, pid, n)
    for program, (ms, pid, n) in sorted(last.items()):
        if n is None:
            v.crashed.append("%s (pid %d) gone at %s, at the run's last sample" % (program, pid, stamp(ms, ev)))
    if ev.alive:
        v.say("  programs alive (voluntary context switches every 30 s against each one's longest sleep): %s"
              % (", ".join("%s %s" % (p, "HUNG" if p in hung else "ok") for p in sorted({a[1] for a in ev.alive}))))


def stay_needed(ev, a, b):
    """How long an unbroken stay of the row from a to b must be for a
    module-count check to have found it, with the soak's locks near it."""
    near = []
    for ms, db, hold in ev.locks:
        try:
            held = float(hold) * 1000
        except ValueError:
            held = 5_000
        if ms <= b and ms + held >= a - SEEN_BACK_MS:
            near.append(db)
    return max(SEEN_BACK_MS, VIGIL_CYCLE_MS * (1 + near.count("tralun")) + LOCK_MARGIN_MS * len(near))


def between_pulls(ev, num_alarms, back, start, end, address):
    """Whether a pull of [start, end] goes on the outage of the module put
    back at `back`: ("apart", None) when the alarm controller saw the module
    between (its module-count alarm recovered, or the module's row stood in
    modulo long enough for a check to find it), ("one", None) when the row
    never came back into modulo before this pull took it out again, and
    ("unsure", why) when it was there too briefly to tell."""
    if any(a[3] and back <= a[3] <= start + PULL_ALARM_MARGIN_MS for a in num_alarms):
        return "apart", None
    if ev.rows is None:
        if start - back >= OUTAGE_GAP_MS:
            return "apart", None
        return "unsure", "back %.0f s between, its row in modulo not recorded" % ((start - back) / 1000)
    spans = ev.rows.get(address, [])
    # Found in modulo for sure between the put-back and this pull, without a
    # break: short stays, however many, may each fall between two checks.
    stays = [(max(0, min(last, start) - max(seen, back)), max(seen, back), min(last, start)) for seen, last, _ in spans]
    if any(stay >= stay_needed(ev, a, b) for stay, a, b in stays):
        return "apart", None
    stood, a, b = max(stays or [(0, back, start)])
    # A row that came back before this pull took the module out is found by
    # a later sample, up to the pull's end; after that it is the next return.
    if not any(gone > back and seen < end for seen, _, gone in spans):
        return "one", None
    return "unsure", "in modulo for %.0f s between, less than the %.0f s a check needs" % (
        stood / 1000, stay_needed(ev, a, b) / 1000)


def open_at_end(alarm, start, end, detect_s):
    """Whether a module-count alarm counts for a pull (or an outage) of
    [start, end] longer than the detection time: raised in it up to the
    margin after its end and open at that end, or recovered in it with no
    more than the detection time of it left after (too little for another
    alarm: the controller saw the row before the daemon dropped it)."""
    raised, recovered = alarm[2], alarm[3]
    return start <= raised <= end + PULL_ALARM_MARGIN_MS and (not recovered or end - recovered <= detect_s * 1000)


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
    v.say("  events: %d parameter changes queued, %d schedules, %d bus faults, %d module pulls (%d planned long), "
          "%d database locks, %d programs killed"
          % (len(ev.queued), len(ev.schedules), len(ev.busfaults), len(ev.pulls), sum(1 for p in ev.pulls if p[3]),
             len(ev.locks), len(ev.kills)))
    if ev.bad_lines:
        v.say("  ledger lines not understood (skipped): %s" % ", ".join(str(n) for n in ev.bad_lines))
    if ev.over is None:
        v.missed.append("the ledger ends at %s without its \"over\" line: an interrupted run, judged up to there"
                        % (stamp(ev.last, ev) if ev.last is not None else "its start"))
    # Programs that ended by themselves.
    for ms, program, code, how in ev.ended:
        if how == "give-up":
            v.accepted["main daemon gave up after more than ten bad statistics periods (exit status 0)"] += 1
            v.say("  %s gave up at %s (more than ten bad statistics periods, exit status 0): its own end, restarted"
                  % (program, stamp(ms, ev)))
        elif ev.io_exit(ms, code):
            v.accepted["a program that ended when a database did not open under an I/O fault"] += 1
            v.say("  %s ended at %s (exit status %s) under %s: a database that does not open ends its run, "
                  "restarted" % (program, stamp(ms, ev), code, ev.io_exit(ms, code)))
        else:
            v.crashed.append("%s ended by itself at %s (exit status %s)"
                             % (program, stamp(ms, ev), "unknown" if code is None else code))
    if ev.drained and ev.drained[1] != "yes":
        v.say("  (the queues had not drained when the report was made)")

    # --- parameter changes and schedules, from the rack's record
    if rack is None:
        v.missed.append("no rack record")
        v.say("  no rack record: changes cannot be judged")
    else:
        writes = parse_rack(rack)
        by_var = defaultdict(list)
        for c in ev.queued:
            by_var[(c.address, c.variable)].append(c)
        for (address, variable), changes in sorted(by_var.items()):
            w = writes.get((address, WRITE_CODES[variable]), [])
            title = "orders to module %d %s" % (address, variable)
            judge_queued(v, title, changes, w, ev, ev.held.get((address, variable)))
            last = changes[-1] if changes else None
            if last and w and w[-1][1] != value_hex(last.value) and \
                    held_before(w, last.ms, ev.held.get((address, variable))) != value_hex(last.value) and \
                    not (ev.over is None and ev.last is not None and last.ms > ev.last - PARTIAL_TAIL_MS):
                v.lost.append("%s: the module's last write is %d, the last value queued %s (%s)"
                              % (title, int(w[-1][1], 16), changes[-1].value, changes[-1].label(ev)))
        judged = {(c.address, WRITE_CODES[c.variable]) for c in ev.queued} | \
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
            judge_schedules(v, "schedules of module %d %s" % (address, variable), rows, w, ev,
                            ev.held.get((address, variable)), scheduler_failures(work))

    # --- pulls and their alarms
    # The alarm rows as the soak saw them on the real clock (a purged row
    # too); an older ledger without them: the table's rows and their stored
    # times.
    if ev.alarm_rows is not None:
        alarms = ev.alarm_list()
    else:
        alarms = [(a, t, int(c or 0) * 1000, int(r or 0) * 1000, int(f or 0), vl) for a, t, c, r, f, vl in status.execute(
            "SELECT idAlarma, tipo, timeCreacion, timeRecover, ifnull(flapping, 0), ifnull(valor, '') FROM alarma "
            "ORDER BY timeCreacion, idAlarma").fetchall()]
    num_alarms = [a for a in alarms if a[1] == "nummodulos"]
    v.say("  module pulls (detection time %d s):" % detect_s)
    outages = []  # [start, end, address, first pull, last pull, planned, open at the end, unsure why]
    for i, (start, end, address, planned, still) in enumerate(ev.pulls):
        how, why = "apart", None
        if outages and outages[-1][2] == address:
            how, why = between_pulls(ev, num_alarms, outages[-1][1], start, end, address)
        if how == "apart":
            outages.append([start, end, address, i + 1, i + 1, planned, still, None])
        else:
            outages[-1][1], outages[-1][4] = end, i + 1
            outages[-1][5] |= planned
            outages[-1][6] = still
            outages[-1][7] = outages[-1][7] or why
    judged = with_alarm = 0
    outage_alarms = []  # (outage, its start, its end, its module-count alarms) of those longer than the detection time
    for start, end, address, first, last, planned, still, unsure in outages:
        raised = [a for a in num_alarms if start <= a[2] <= end + PULL_ALARM_MARGIN_MS]
        stops = ev.holdbacks(start, end)
        length = (end - start) / 1000
        which = "pull %d" % first if first == last else "pulls %d-%d (%s)" % (
            first, last, unsure or "one outage: not back in modulo between")
        name = "%s (%.0f s from %s)" % (which, length, stamp(start, ev))
        left = (end - stops[-1][0]) / 1000 if stops else length
        # One outage or several, a pull that alone lasted longer than the
        # detection time (from its last restart) had an alarm open at its
        # end: raised in the outage up to the margin after the pull's end,
        # and not recovered before that end. One recovered during the pull
        # (the controller saw the row before the daemon dropped it) counts
        # only when the rest of the pull was too short for another alarm.
        alone = [(i, (pe - max([ps] + [hb[0] for hb in ev.holdbacks(ps, pe)])) / 1000)
                 for i, (ps, pe, _, _, _) in enumerate(ev.pulls[first - 1:last], first)] if unsure else []
        bare = [(i, n) for i, n in alone if n > detect_s and not any(
            open_at_end(a, start, ev.pulls[i - 1][1], detect_s) for a in num_alarms)]
        if length <= detect_s:
            verdict = "shorter than the detection time: no alarm expected"
        elif bare:
            judged += 1
            verdict = "NO ALARM (pull %d alone %.0f s)" % bare[0]
            v.missed.append("%s: no module-count alarm for pull %d alone, %.0f s" % ((name,) + bare[0]))
        elif unsure:
            verdict = "set aside: one outage or two, the record cannot tell"
        elif left <= detect_s:
            verdict = "set aside: %s at %s, %.0f s before its end (less than the detection time)" % (
                stops[-1][1], stamp(stops[-1][0], ev), left)
        else:
            judged += 1
            since = (" (judged from %s at %s, %.0f s before its end)" % (
                stops[-1][2], stamp(stops[-1][0], ev), left)) if stops else ""
            if not raised:
                verdict = "NO ALARM" + since
                v.missed.append("%s: no module-count alarm%s" % (name, since))
            elif len(raised) > 1:
                verdict = "%d ALARMS%s" % (len(raised), since)
                v.unexpected.append("%s: %d module-count alarms" % (name, len(raised)))
            elif not open_at_end(raised[0], start, end, detect_s):
                verdict = "NO ALARM open at its end (recovered at %s)%s" % (stamp(raised[0][3], ev), since)
                v.missed.append("%s: no module-count alarm open at its end, the one raised recovered at %s%s"
                                % (name, stamp(raised[0][3], ev), since))
            else:
                verdict = "ok" + since
                with_alarm += 1
        v.say("    %s of module %d at %s%s%s: %.0f s, %d module-count alarm(s): %s"
              % (which, address, stamp(start, ev), ", planned long" if planned else "",
                 ", still out when the ledger ends" if still else "", length, len(raised), verdict))
        if raised and length > detect_s:
            outage_alarms.append(("%s at %s" % (which, stamp(start, ev)), start, end, raised))
    if judged == 0:
        v.missed.append("no outage long enough to be judged: the run proves nothing of the alarm path")

    # --- every alarm against the SMS at the modem and the traps received
    sms = parse_sms(sms_lines) if sms_lines is not None else None
    traps = parse_traps(trap_lines) if trap_lines is not None else None
    if sms_lines is None:
        v.say("  no modem record: SMS not judged")
    if trap_lines is None:
        v.say("  no trap record: traps not judged")
    active, sends, threshold = read_settings(work)
    kinds = Counter(a[1] for a in alarms)
    v.say("  alarms: %d raised (%s), %d recovered, %d still open"
          % (len(alarms), ", ".join("%d %s" % (n, k) for k, n in sorted(kinds.items())) or "none",
             sum(1 for a in alarms if a[3]), sum(1 for a in alarms if not a[3])))
    if ev.order_rows is not None:
        orders = ev.order_list()
    else:
        orders = [(t or "", int(e or 0), int(c or 0) * 1000) for t, e, c in
                  status.execute("SELECT texto, estado, timeCreacion FROM ordenSms ORDER BY idOrdenSms").fetchall()]
    # Orders the GSM modem controller refuses by design: longer than an SMS.
    too_long = [(t, c) for t, _, c in orders if len(t.encode()) > SMS_MAX_BYTES]
    run_start = ev.unit["ms"] if ev.unit else 0
    run_end = ev.last if ev.last is not None else run_start
    # The slowest send seen: from an order's creation to the modem's
    # acceptance of its text.
    slowest = 0
    if sms:
        for t, e, c in orders:
            if e == 1:
                after = [ms for ms, _, text in sms if text == t and ms >= c - 1000]
                if after:
                    slowest = max(slowest, after[0] - c)
    queued_bound = max(QUEUED_AT_END_MIN_MS, 2 * slowest)
    queued_at_end = [[t, c, False] for t, e, c in orders if e == 0]
    if sms is not None and orders and not sms:
        v.lost.append("%d SMS ordered, none reached the modem (a dead SMS path)" % len(orders))

    by_kind = defaultdict(list)
    for a in alarms:
        by_kind[a[1]].append(a)
    trap_used = [False] * len(traps or [])

    def windows_of(rows):
        """[(lo, hi, begin)] per alarm row of one kind: from 2 s before its
        creation (or, when the alarm controller was restarted since the
        kind's previous recovery or the start, from that recovery: the row
        may be one the restarted run continued, which carries the later
        run's creation time) to 2 s before the next row's creation."""
        out = []
        for j, row in enumerate(rows):
            begin = row[2] - 2000
            since = rows[j - 1][3] if j > 0 and rows[j - 1][3] else (run_start if j == 0 else begin)
            lo = since if since < begin and ev.restarted({"vigil"}, since, begin) else begin
            hi = rows[j + 1][2] - 2000 if j + 1 < len(rows) else float("inf")
            out.append((lo, hi, begin))
        return out

    def error_sms(rows, windows):
        """The ERROR SMS at the modem of each row [ms]: each SMS goes to the
        first row it may belong to that has none yet, or else, as a repeat,
        to the last one it may belong to."""
        kind = rows[0][1]
        taken = [[] for _ in rows]
        for ms, _, text in sms or []:
            if ("ERROR. %s:" % kind) not in text:
                continue
            fits = [j for j, (lo, hi, _) in enumerate(windows) if lo <= ms < hi]
            if fits:
                j = next((k for k in fits if not taken[k]), fits[-1])
                taken[j].append(ms)
        return taken

    def sms_repeats(copies, what, ida, kind, created):
        """Copies beyond the first: accepted when the GSM modem controller
        was killed after the modem accepted the copy before and before it."""
        notes = []
        for prev, ms in zip(copies, copies[1:]):
            if ev.restarted({"cellwarden"}, prev, ms - 1):
                v.accepted["%s repeated after a kill of cellwarden" % what] += 1
                notes.append("%s repeated at %s (after a kill of cellwarden, accepted)" % (what, stamp(ms, ev)))
            else:
                v.unexpected.append("alarm %d (%s at %s): %s again at %s, no kill of cellwarden since the copy of %s"
                                    % (ida, kind, stamp(created, ev), what, stamp(ms, ev), stamp(prev, ev)))
                notes.append("%s repeated at %s UNEXPECTED" % (what, stamp(ms, ev)))
        return notes

    def trap_repeat_ok(prev, ms):
        """A trap again at ms after a copy at prev: the trap sender killed
        after the first copy's trap program started, before the repeat, and
        the repeat within the restarted sender's first passes."""
        return any(prev - TRAP_CHILD_MS <= k < ms <= k + TRAP_RESEND_MS
                   for k, _ in ev.restarts({"trapcast"}, prev - TRAP_CHILD_MS, ms))

    def trap_phase(kind, row, ms, val):
        """What a trap is for one row: its state for the ON/OFF kinds, the
        alarm open or recovered for the module-list kinds."""
        if kind in ON_OFF_KINDS:
            return val
        if kind in LIST_KINDS:
            return "recovery" if row[3] and ms >= row[3] - 1000 else "open"
        return "trap"

    def assign_traps(kind, rows, windows):
        """The traps of a kind per row [(index, ms, value)]: each goes to
        the first row whose window holds it and that has no trap of its kind
        (state, or open/recovered) yet, or else, as a repeat, to the last
        row whose window holds it. A window reaching back before its row
        (the alarm controller restarted) does so for the row's first trap
        only: an OFF before the row is an earlier row's. Marks them used."""
        oid = TRAP_OIDS.get(kind)
        out = [[] for _ in rows]
        if oid is None:
            return out
        for k, (ms, o, val) in enumerate(traps):
            if o != oid:
                continue
            fits = [j for j, (lo, hi, begin) in enumerate(windows) if lo <= ms < hi
                    and not (kind in ON_OFF_KINDS and val == "OFF" and ms < begin)]
            if not fits:
                continue
            j = next((j for j in fits if not any(trap_phase(kind, rows[j], m, x) == trap_phase(kind, rows[j], ms, val)
                                                  for _, m, x in out[j])), fits[-1])
            out[j].append((k, ms, val))
            trap_used[k] = True
        return out

    def judge_traps(kind, row, mine, notes):
        """The traps given to one alarm row."""
        ida, _, created, recovered, _, _ = row
        oid = TRAP_OIDS.get(kind)
        if kind not in active or oid is None:
            for _, ms, val in mine:
                v.unexpected.append("%s trap at %s (%s): the kind is not in SNMP_traps" % (kind, stamp(ms, ev), val))
            return Counter({"trap": len(mine)}), Counter()
        short = recovered and (recovered - created) < max(TRAP_PASS_MS, threshold * 1000 + TRAP_PASS_MS)
        rec_ms = recovered - 1000 if recovered else float("inf")
        got, expect = Counter(), Counter()
        label = "alarm %d (%s at %s)" % (ida, kind, stamp(created, ev))

        def phase(name, copies, want, same_value=True):
            """copies [(ms, value)] of one state; want the number expected."""
            got[name] = len(copies)
            expect[name] = want
            if not copies:
                if want and not short:
                    v.lost.append("%s: no %s" % (label, name))
                    notes.append("%s MISSING" % name)
                return
            # Copies beyond the sends of one change (of the same value for
            # a module list) are repeats.
            run = 0
            for n, (ms, val) in enumerate(copies):
                prev = copies[n - 1] if n else None
                if prev is not None and (not same_value or prev[1] == val):
                    run += 1
                else:
                    run = 1
                if run > sends:
                    if trap_repeat_ok(prev[0], ms):
                        v.accepted["%s repeated after a kill of trapcast" % name] += 1
                        notes.append("%s repeated at %s (after a kill of trapcast, accepted)" % (name, stamp(ms, ev)))
                    else:
                        v.unexpected.append("%s: %s again at %s (%s), no kill of trapcast in between"
                                            % (label, name, stamp(ms, ev), val))
                        notes.append("%s repeated at %s UNEXPECTED" % (name, stamp(ms, ev)))

        if kind in ON_OFF_KINDS:
            ons = [(ms, val) for _, ms, val in mine if val == "ON"]
            offs = [(ms, val) for _, ms, val in mine if val == "OFF"]
            for _, ms, val in mine:
                if val not in ("ON", "OFF"):
                    v.unexpected.append("%s: trap at %s with value %r" % (label, stamp(ms, ev), val))
            phase("ON trap", ons, 1)
            if recovered:
                phase("OFF trap", offs, 1)
            elif offs:
                phase("OFF trap", offs, 0)
                for ms, _ in offs[:1]:
                    v.unexpected.append("%s: OFF trap at %s while it is open" % (label, stamp(ms, ev)))
        elif kind in LIST_KINDS:
            opened = [(ms, val) for _, ms, val in mine if ms < rec_ms]
            closed = [(ms, val) for _, ms, val in mine if ms >= rec_ms]
            phase("list trap", opened, 1)
            if recovered:
                phase("recovery trap", closed, 1, same_value=False)
        else:  # one per row
            phase("trap", [(ms, val) for _, ms, val in mine], 1, same_value=False)
        return got, expect

    figures = {}  # alarm row -> what it got
    first_at = {}  # alarm row -> {what: ms of its first copy} on the real clock
    for kind, rows in sorted(by_kind.items()):
        windows = windows_of(rows)
        errors = error_sms(rows, windows)
        row_traps = assign_traps(kind, rows, windows) if traps is not None else None
        for j, row in enumerate(rows):
            ida, _, created, recovered, flapping, _ = row
            lo, hi, begin = windows[j]
            got, expect, notes = Counter(), Counter(), []
            if sms is not None:
                got["ERROR SMS"] = len(errors[j])
                recovers = [ms for ms, _, text in sms if ("RECOVER. %s:" % kind) in text and begin <= ms < hi]
                got["RECOVER SMS"] = len(recovers)
                # A flapping row sent its SMS only when it turned flapping at
                # its recovery, after its ERROR SMS went out.
                if not flapping or got["ERROR SMS"] > 0:
                    expect["ERROR SMS"] = 1
                    if recovered:
                        expect["RECOVER SMS"] = 1
                for what, head in (("ERROR SMS", "ERROR. "), ("RECOVER SMS", "RECOVER. ")):
                    if expect[what] and any(("%s%s:" % (head, kind)) in t and begin <= c < hi for t, c in too_long):
                        expect[what] = 0
                        v.accepted["SMS orders over %d bytes, not sent by design" % SMS_MAX_BYTES] += 1
                if errors[j] and errors[j][0] < begin:
                    notes.append("continued after a restart of vigil, ERROR SMS before the row's time")
                for what, copies in (("ERROR SMS", errors[j]), ("RECOVER SMS", recovers)):
                    want, have = expect[what], got[what]
                    head = "%s. %s:" % (what.split()[0], kind)
                    if have < want:
                        # An order still queued at the end: accepted when it was
                        # made in the run's last minutes, one order per alarm.
                        q = next((o for o in queued_at_end if not o[2] and head in o[0]
                                  and (lo if what == "ERROR SMS" else begin) <= o[1] < hi), None)
                        if q is not None and q[1] >= run_end - queued_bound:
                            q[2] = True
                            v.accepted["SMS still queued at the end"] += 1
                            notes.append("%s still queued at the end (ordered at %s)" % (what, stamp(q[1], ev)))
                        else:
                            why = (" (its order queued since %s, before the run's last %d s)"
                                   % (stamp(q[1], ev), queued_bound // 1000)) if q is not None else ""
                            v.lost.append("alarm %d (%s at %s): no %s%s" % (ida, kind, stamp(created, ev), what, why))
                            notes.append("%s MISSING" % what)
                    elif have > want and want == 0:
                        v.unexpected.append("alarm %d (%s at %s): %s x%d, none expected"
                                            % (ida, kind, stamp(created, ev), what, have))
                        notes.append("%s x%d UNEXPECTED" % (what, have))
                    elif have > want:
                        notes += sms_repeats(copies, what, ida, kind, created)
            if traps is not None:
                tgot, texpect = judge_traps(kind, row, row_traps[j], notes)
                got.update(tgot)
                expect.update(texpect)
            cause, why = alarm_cause(ev, row, detect_s)
            if cause is None:
                v.false_alerts.append("alarm %d (%s at %s%s): %s"
                                    % (ida, kind, stamp(created, ev), (", " + row[5]) if row[5] else "", why))
                notes.append("FALSE ALERT: " + why)
            figures[row] = got
            first_at[row] = {}
            if sms is not None:
                first_at[row].update({w: min(c) for w, c in (("ERROR SMS", errors[j]), ("RECOVER SMS", recovers)) if c})
            if traps is not None:
                for w, state in (("ON trap", "ON"), ("OFF trap", "OFF")):
                    copies = [ms for _, ms, val in row_traps[j] if val == state]
                    if copies:
                        first_at[row][w] = min(copies)
            shown = ", ".join("%d %s" % (got[w], w) for w in got if expect[w] or got[w])
            v.say("    alarm %d %s at %s, %s%s: %s%s"
                  % (ida, kind, stamp(created, ev),
                     ("recovered after %d s" % ((recovered - created) // 1000)) if recovered else "STILL OPEN",
                     ", flapping" if flapping else "", shown or "nothing expected",
                     ("; " + "; ".join(notes)) if notes else ""))

    # --- traps no alarm accounts for
    if traps is not None:
        cold = 0
        for k, (ms, oid, val) in enumerate(traps):
            if trap_used[k]:
                continue
            kind = KIND_OF_OID.get(oid, oid or "?")
            if oid == COLDSTART_OID and "ColdStart" in active and cold == 0:
                cold += 1
                continue
            v.unexpected.append("%s trap at %s (%s): no alarm of its kind accounts for it" % (kind, stamp(ms, ev), val))
        if "ColdStart" in active and cold == 0 and ev.unit:
            v.lost.append("no ColdStart trap at the start")
        by_oid = Counter((KIND_OF_OID.get(oid, oid or "?"), val if val in ("ON", "OFF") else "")
                         for _, oid, val in traps)
        v.say("  traps received: %d (%s); settings: %s, %d send(s) per change, threshold %d s"
              % (len(traps), ", ".join("%d %s%s" % (n, k, " " + st if st else "") for (k, st), n in sorted(by_oid.items())),
                 " ".join(sorted(active)) or "none", sends, threshold))

    # --- SMS orders against the modem
    if sms is not None:
        at_modem = Counter(text for _, _, text in sms)
        ordered = Counter(t for t, _, _ in orders)
        not_there = [t for t, e, _ in orders if e == 1 and at_modem[t] == 0]
        for t in not_there:
            v.lost.append("SMS order marked sent, not at the modem: %s" % t)
        v.say("  SMS: %d ordered, %d marked sent, %d at the modem, %d still queued; marked sent and not at the modem: %d; "
              "slowest send %.0f s; still queued at the end accepted when ordered in the last %d s"
              % (len(orders), sum(1 for _, e, _ in orders if e == 1), len(sms), len(queued_at_end), len(not_there),
                 slowest / 1000, queued_bound // 1000))
        for t, n in sorted(at_modem.items()):
            if ordered[t] == 0:
                v.unexpected.append("SMS at the modem never ordered: %s" % t)

    judge_alive(v, ev)
    judge_faults(v, ev)
    judge_si(v, ev)
    v.say("  accepted repeats and misses, counted apart: %s"
          % (", ".join("%d %s" % (n, k) for k, n in sorted(v.accepted.items()) if n) or "none"))
    # Each long outage's alarm: how many of each, and the first one's delay
    # on the real clock after the pull (ERROR, ON) or the return (RECOVER,
    # OFF).
    for name, start, end, raised in outage_alarms:
        def figure(a, w):
            at = first_at.get(a, {}).get(w)
            since, what = (start, "pull") if w in ("ERROR SMS", "ON trap") else (end, "return")
            return "%s %d%s" % (w, figures.get(a, Counter())[w],
                                "" if at is None else " (%.0f s after the %s)" % ((at - since) / 1000, what))
        v.say("  %s: %s" % (name, "; ".join("alarm %d: %s" % (a[0], ", ".join(
            figure(a, w) for w in ("ERROR SMS", "RECOVER SMS", "ON trap", "OFF trap"))) for a in raised)))
    v.say("  %d of %d outages judged, %d with their alarm" % (judged, len(outages), with_alarm))
    for what, items in (("CRASHED", v.crashed), ("LOST", v.lost), ("UNEXPECTED REPEAT", v.unexpected),
                        ("FALSE ALERT", v.false_alerts), ("MISSED", v.missed)):
        for item in items:
            v.say("  %s: %s" % (what, item))
    v.say("  lost: %d; unexpected: %d; false alerts: %d; missed: %d; crashed: %d"
          % (len(v.lost), len(v.unexpected), len(v.false_alerts), len(v.missed), len(v.crashed)))
    return v


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    detect = int(argv[2]) if len(argv) > 2 else 150
    v = report(argv[1], detect)
    for line in v.lines:
        print(line)
    return 1 if v.failed() else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
