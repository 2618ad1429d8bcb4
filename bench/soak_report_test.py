#!/usr/bin/env python3
"""The soak report's judgement on a small record of a clean run, as the soak
keeps it, and on the same record tampered with one fault at a time.

    python3 bench/soak_report_test.py
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import soak_faults  # noqa: E402
import soak_report  # noqa: E402
import soak_watch  # noqa: E402

T0 = 1_700_000_000_000  # the run's start, ms
KOP1, KOP2, HIGH = 1, 2, 11
P = soak_report.PREFIX
NUMBER = "+34600111222"
SNMP_TRAPS = "ColdStart\nnummodulos\ntralunstats\nsyncadquired\nnivelsalida\nmodulealarm\ntemperatura\nheartbeat\nsvc\n"


def s(sec):
    """ms at `sec` seconds into the run."""
    return T0 + int(sec * 1000)


def trap_line(sec, oid, value=None, binding=None):
    """A notification as snmptrapd writes it (TRAP %t %P : %V|%v)."""
    line = ("TRAP %d TRAP2, SNMP v2c, community public : .1.3.6.1.2.1.1.3.0 = Timeticks: (1234) 0:00:12.34|"
            ".1.3.6.1.6.3.1.1.4.1.0 = OID: %s" % (s(sec) // 1000, oid))
    if value is not None:
        line += '|%s = STRING: "%s"' % (binding or P + ".2.3.1", value)
        line += '|%s.2.1.1 = STRING: "KRO-300"|%s.2.2.1.1 = STRING: "DEMO0001"|%s.2.2.1.2 = STRING: "Demo rack"' % (P, P, P)
    return line


class Record:
    """A soak's work folder: the ledger, the peers' records and the
    databases the report reads."""

    def __init__(self, root):
        self.root = root
        self.events = [("unit", T0, KOP1, KOP2, HIGH), ("held", s(5), KOP1, "KOP_12", 4),
                       ("held", s(5), KOP2, "KOP_12", 10), ("seen", s(1), HIGH)]
        self.rack = []
        self.sms = []
        self.traps = [trap_line(0, soak_report.COLDSTART_OID)]
        # (tipo, created s, recovered s or 0, flapping[, valor[, purged s[, stored shift s]]]): purged, the row
        # left alarma then (the soak's samples keep it); stored shift, the
        # stored creation time off the real one (a program's stepped clock).
        self.alarms = []
        self.orders = []  # (texto, estado, created s)
        self.seq = 0
        self.settings = {"SNMP_traps": SNMP_TRAPS, "SNMP_numero_traps": "1", "SNMP_threshold": "0"}
        self.over = True
        self.faults = 0
        self.logs = {}  # program -> its log lines
        self.sampled = True  # False: an older ledger, without the samples of alarma and ordenSms

    def event(self, *fields):
        self.events.append(fields)

    def queue(self, sec, value, row, before="-"):
        self.seq += 1
        self.event("queue", s(sec), self.seq, KOP2, "KOP_12", value, row, before)

    def write(self, sec, address, value):
        self.rack.append("%d write %d 2 %02x" % (s(sec), address, value))

    def modem(self, sec, text):
        self.sms.append("%.3f\t%s\t%s" % (s(sec) / 1000, NUMBER, text))

    def order(self, sec, text, sent_at=None):
        """An SMS order; sent_at: its acceptance at the modem (None: still
        queued)."""
        self.orders.append((text, 1 if sent_at is not None else 0, sec))
        if sent_at is not None:
            self.modem(sent_at, text)

    def on_off(self, sec, kind, state):
        oid = soak_report.TRAP_OIDS[kind]
        self.traps.append(trap_line(sec, oid, state, oid.replace(".3.", ".2.3.", 1)))

    def listed(self, sec, kind, bitmap):
        oid = soak_report.TRAP_OIDS[kind]
        self.traps.append(trap_line(sec, oid, bitmap, oid.replace(".3.", ".2.3.", 1)))

    def alarm(self, kind, created, recovered, text="x", flapping=0, sms=True):
        self.alarms.append((kind, created, recovered, flapping, text))
        if sms:
            self.order(created, "ERROR. %s: %s" % (kind, text), created + 8)
            if recovered:
                self.order(recovered, "RECOVER. %s: ok" % kind, recovered + 8)

    def fault(self, start, end, kind, variant, target, met="met"):
        """One of the soak's hostile faults, made at start and undone at end
        (None: still made when the ledger ends), with its proof."""
        self.faults += 1
        n = self.faults
        self.event("fault", s(start), n, kind, variant, target, end - start if end else 60, "made")
        if met:
            self.event(met, s(start + 0.5), n, "proof")
        if end is not None:
            self.event("faultend", s(end), n, "put back")
        return n

    def log(self, program, line):
        self.logs.setdefault(program, []).append(line)

    def row_seen(self, sec):
        """The pulled module's row found in modulo again."""
        self.event("seen", s(sec), HIGH)

    def row_gone(self, sec):
        """The row found gone, a second after the last sample that found it."""
        self.event("gone", s(sec), HIGH, s(sec - 1))

    def pull(self, start, end, planned=True, alarm=True):
        """A pull, its row dropped by the daemon and found again after the
        put-back, and the alarm a pull that long gives."""
        self.event(*(("pull", s(start), HIGH, "planned") if planned else ("pull", s(start), HIGH)))
        self.row_gone(start + 8)
        self.event("putback", s(end), HIGH)
        self.row_seen(end + 5)
        if alarm:
            created, recovered = start + 115, end + 12
            self.alarm("nummodulos", created, recovered, "10 of 11")
            self.on_off(created + 3, "nummodulos", "ON")
            self.on_off(recovered + 3, "nummodulos", "OFF")

    def write_files(self):
        events = sorted(self.events, key=lambda e: e[1])
        if self.over:
            events += [("over", s(3000)), ("drained", s(3100), "yes")]
        with open(self.path("soak-events.txt"), "w") as f:
            for e in events:
                f.write("\t".join(str(x) for x in e) + "\n")
        for name, lines in (("rack-record.txt", sorted(self.rack)), ("sms-record.txt", sorted(self.sms))):
            with open(self.path(name), "w") as f:
                f.writelines(line + "\n" for line in lines)
        os.makedirs(self.path("snmptrapd"), exist_ok=True)
        with open(self.path("snmptrapd/received.txt"), "w") as f:
            f.write("NET-SNMP version 5.9.3\n")
            f.writelines(line + "\n" for line in sorted(self.traps, key=lambda t: int(t.split()[1])))
        # The soak's samples of alarma and ordenSms, once a second: each row
        # first seen within a second after it was written.
        rows = []
        for ida, a in enumerate(sorted(self.alarms, key=lambda a: a[1]), 1):
            tipo, created, recovered, flapping, valor, purged, shift = (tuple(a) + ("", None, 0)[len(a) - 4:])[:7]
            stored = str(s(created + shift) // 1000)
            rec = str(s(recovered + shift) // 1000) if recovered else "0"
            key = (ida, tipo, stored)
            rows.append(("alarm", s(created + 1), "seen", s(created)) + key + ("0", flapping, valor))
            if recovered:
                rows.append(("alarm", s(recovered + 1), "recovered", s(recovered)) + key + (rec, flapping, valor))
            if purged is not None:
                rows.append(("alarm", s(purged + 1), "gone", s(purged)) + key + (rec, flapping, valor))
        for ido, o in enumerate(sorted(self.orders, key=lambda o: o[2]), 1):
            texto, estado, created = o[:3]
            shift = o[3] if len(o) > 3 else 0
            rows.append(("order", s(created + 1), "seen", s(created), ido, s(created + shift) // 1000, estado, texto))
        if self.sampled:
            with open(self.path("soak-events.txt"), "a") as f:
                for e in sorted(rows, key=lambda e: e[1]):
                    f.write("\t".join(str(x) for x in e) + "\n")
        for program, lines in self.logs.items():
            with open(self.path(program + ".syslog"), "w") as f:
                f.writelines(line + "\n" for line in lines)
        db = sqlite3.connect(self.path("status.db"))
        db.executescript("CREATE TABLE alarma (idAlarma INTEGER PRIMARY KEY, timeCreacion INTEGER, tipo TEXT, valor TEXT,"
                         " timeAck INTEGER, timeRecover INTEGER, valorRecover TEXT, flapping INTEGER, valorSNMP TEXT);"
                         "CREATE TABLE ordenSms (idOrdenSms INTEGER PRIMARY KEY, telefono TEXT, texto TEXT,"
                         " timeCreacion INTEGER, timeModificacion INTEGER, estado INTEGER, numIntentosRealizados INTEGER);")
        for a in sorted(self.alarms, key=lambda a: a[1]):
            tipo, created, recovered, flapping = a[:4]
            shift = a[6] if len(a) > 6 else 0
            if len(a) > 5 and a[5] is not None:
                continue  # purged
            db.execute("INSERT INTO alarma (timeCreacion, tipo, timeRecover, flapping) VALUES (?, ?, ?, ?)",
                       (s(created + shift) // 1000, tipo, s(recovered + shift) // 1000 if recovered else 0, flapping))
        for o in sorted(self.orders, key=lambda o: o[2]):
            texto, estado, created = o[:3]
            shift = o[3] if len(o) > 3 else 0
            db.execute("INSERT INTO ordenSms (telefono, texto, estado, timeCreacion) VALUES (?, ?, ?, ?)",
                       (NUMBER, texto, estado, s(created + shift) // 1000))
        db.commit()
        db.close()
        db = sqlite3.connect(self.path("config.db"))
        db.execute("CREATE TABLE configuracion (nombre TEXT, valor TEXT)")
        db.executemany("INSERT INTO configuracion VALUES (?, ?)", sorted(self.settings.items()))
        db.commit()
        db.close()

    def path(self, name):
        return os.path.join(self.root, name)

    def judge(self):
        return soak_report.report(self.root, 150)


def clean_run(r):
    """A small record of a clean run with every kind of event the report
    judges, each received as it should be."""
    # Changes: each written once; #3 replaced by #4 while still pending;
    # #5 taken when #6 came, the daemon killed before writing it.
    r.queue(10, 5, row=1)
    r.write(12, KOP2, 5)
    r.queue(40, 9, row=1)
    r.write(41, KOP2, 9)
    r.queue(60, 3, row=1)
    r.queue(60.5, 7, row=2, before="1=0:3")
    r.write(62, KOP2, 7)
    r.queue(500, 12, row=1)
    r.event("kill", s(500.3), "tralun")
    r.queue(502, 14, row=2, before="1=1:12")
    r.write(510, KOP2, 14)
    r.event("schedule", s(50), 900, KOP1, "KOP_12", 7, s(120) // 1000)
    r.write(121, KOP1, 7)
    # What may raise the alarms below besides the pulls: bus faults (the
    # statistics) and restarts of the level reader (no readings).
    for at in (950, 2300, 2650):
        r.event("busfault", s(at), 5, "corrupt=3")
    for at in (2450, 2750):
        r.event("kill", s(at), "sigwatch")
    # The two planned long pulls and a short one, each with what it gives.
    r.pull(600, 830)
    r.pull(1500, 1740)
    r.pull(2000, 2070, planned=False, alarm=False)
    # An ON/OFF kind and a module-list kind: the list changed once while
    # the alarm was open.
    r.alarm("tralunstats", 1000, 1130, "Tralun stats: 30 %")
    r.on_off(1002, "tralunstats", "ON")
    r.on_off(1133, "tralunstats", "OFF")
    r.alarm("nivelsalida", 2200, 2400, "Modulo 11(freq:474):85dBuV")
    r.listed(2203, "nivelsalida", "00100000000")
    r.listed(2260, "nivelsalida", "00110000000")
    r.listed(2403, "nivelsalida", "00000000000")
    # The trap sender killed while the module-count alarm was open: the
    # restarted one notified it again.
    r.event("kill", s(1700), "trapcast")
    r.on_off(1703, "nummodulos", "ON")
    # The modem controller killed after the modem took an SMS, before its
    # outcome was written: the SMS went again.
    r.alarm("temperatura", 2500, 2600, "70")
    r.on_off(2502, "temperatura", "ON")
    r.on_off(2603, "temperatura", "OFF")
    r.event("kill", s(2509), "cellwarden")
    r.modem(2540, "ERROR. temperatura: 70")


def drop_line(path, match, nth=0):
    with open(path) as f:
        lines = f.readlines()
    hits = [k for k, line in enumerate(lines) if match in line]
    del lines[hits[nth]]
    with open(path, "w") as f:
        f.writelines(lines)


def dup_line(path, match, nth=0):
    with open(path) as f:
        lines = f.readlines()
    hits = [k for k, line in enumerate(lines) if match in line]
    lines.insert(hits[nth] + 1, lines[hits[nth]])
    with open(path, "w") as f:
        f.writelines(lines)


def add_lines(path, *lines):
    with open(path, "a") as f:
        f.writelines(line + "\n" for line in lines)


def sql(path, statement):
    db = sqlite3.connect(path)
    db.executescript(statement)
    db.commit()
    db.close()


def rack_write(value):
    return " write %d 2 %02x" % (KOP2, value)


# The tamperings of a kept record that must each fail the report: name,
# the change to the record before it is written (or None), the change to
# the written files (or None), and what the report must name.
TAMPERINGS = [
    ("a change's write deleted, the next change 20 s later when its row was gone",
     lambda r: (r.queue(700, 20, row=1), r.write(701, KOP2, 20), r.queue(720, 21, row=1), r.write(721, KOP2, 21)),
     lambda r: drop_line(r.path("rack-record.txt"), rack_write(20)), "LOST: orders to module 2 KOP_12: change #7"),
    ("a change's write deleted, the next change across a daemon restart",
     lambda r: (r.queue(700, 20, row=1), r.write(701, KOP2, 20), r.event("kill", s(800), "tralun"),
                r.queue(900, 21, row=1), r.write(901, KOP2, 21)),
     lambda r: drop_line(r.path("rack-record.txt"), rack_write(20)), "never reached the module"),
    ("a change's write deleted while it was taken, no restart",
     lambda r: (r.queue(700, 20, row=1), r.write(701, KOP2, 20), r.queue(700.5, 21, row=2, before="1=1:20"),
                r.write(702, KOP2, 21)),
     lambda r: drop_line(r.path("rack-record.txt"), rack_write(20)), "never reached the module"),
    ("one SMS line duplicated at the modem",
     None, lambda r: dup_line(r.path("sms-record.txt"), "ERROR. tralunstats"), "ERROR SMS again"),
    ("an SMS repeat with the modem controller killed only after the repeat",
     lambda r: (r.modem(1020, "ERROR. tralunstats: Tralun stats: 30 %"), r.event("kill", s(1140), "cellwarden")),
     None, "no kill of cellwarden since"),
    ("one trap line duplicated",
     None, lambda r: dup_line(r.path("snmptrapd/received.txt"), '"OFF"'), "UNEXPECTED REPEAT"),
    ("a trap repeat with the trap sender killed 340 s after it",
     lambda r: (r.on_off(1003, "tralunstats", "ON"), r.event("kill", s(1343), "trapcast")), None,
     "ON trap again"),
    ("one ON trap line deleted", None, lambda r: drop_line(r.path("snmptrapd/received.txt"), '"ON"'), "no ON trap"),
    ("an ON trap outside every alarm's window",
     lambda r: r.on_off(300, "nummodulos", "ON"), None, "no alarm of its kind accounts for it"),
    ("a module-list trap deleted", None, lambda r: drop_line(r.path("snmptrapd/received.txt"), '"00000000000"'),
     "no recovery trap"),
    ("a module-list trap repeated with the same list",
     lambda r: r.listed(2300, "nivelsalida", "00110000000"), None, "list trap again"),
    ("the start notification deleted",
     None, lambda r: drop_line(r.path("snmptrapd/received.txt"), soak_report.COLDSTART_OID), "no ColdStart"),
    ("a trap of a kind the settings leave out",
     lambda r: r.traps.append(trap_line(2210, soak_report.TRAP_OIDS["modulealarm_detalle"], "3")), None,
     "no alarm of its kind accounts for it"),
    ("the modem's record emptied, every order seen queued",
     lambda r: r.orders.__setitem__(slice(None), [(t, 0, c) for t, _, c in r.orders]),
     lambda r: open(r.path("sms-record.txt"), "w").close(), "none reached the modem"),
    ("one alarm's ERROR SMS deleted, a later order of the same kind still queued",
     lambda r: (r.alarm("tralunstats", 3050, 0, "Tralun stats: 40 %", sms=False),
                r.order(3051, "ERROR. tralunstats: Tralun stats: 40 %"), r.on_off(3053, "tralunstats", "ON")),
     lambda r: drop_line(r.path("sms-record.txt"), "ERROR. tralunstats"), "(tralunstats at +1000 s): no ERROR SMS"),
    ("an SMS order still queued, made long before the end",
     lambda r: (r.alarm("tralunstats", 2700, 0, "Tralun stats: 40 %", sms=False),
                r.order(2700, "ERROR. tralunstats: Tralun stats: 40 %"), r.on_off(2702, "tralunstats", "ON")),
     None, "before the run's last"),
    ("every module-count alarm row unseen",
     lambda r: r.alarms.__setitem__(slice(None), [a for a in r.alarms if a[0] != "nummodulos"]), None,
     "no module-count alarm"),
    ("no pull long enough to be judged",
     lambda r: [r.events.remove(e) for e in list(r.events) if e[0] in ("pull", "putback")], None,
     "no outage long enough to be judged"),
    ("a program that ended by itself added to the ledger",
     None, lambda r: add_lines(r.path("soak-events.txt"), "ended\t%d\tvigil\t139\tcrash" % s(1200)),
     "CRASHED: vigil ended by itself"),
    ("an ended line of an older ledger, without its exit status",
     None, lambda r: add_lines(r.path("soak-events.txt"), "ended\t%d\tosd" % s(1200)), "CRASHED: osd"),
    ("a crash of the daemon between a write and its repeat excuses nothing",
     lambda r: (r.event("ended", s(42), "tralun", 134, "crash"), r.write(50, KOP2, 9)), None,
     "written again at +50 s without a restart"),
    ("another program's end called a give-up",
     None, lambda r: add_lines(r.path("soak-events.txt"), "ended\t%d\tvigil\t0\tgive-up" % s(1200)), "CRASHED: vigil"),
    ("the main daemon's end with a non-zero exit status called a give-up",
     None, lambda r: add_lines(r.path("soak-events.txt"), "ended\t%d\ttralun\t139\tgive-up" % s(1200)), "CRASHED: tralun"),
    ("the main daemon's exit status 0 without its give-up",
     None, lambda r: add_lines(r.path("soak-events.txt"), "ended\t%d\ttralun\t0\tcrash" % s(1200)), "CRASHED: tralun"),
    ("the scheduler's own end 4 s after the end of an I/O fault",
     lambda r: r.fault(1200, 1230, "io", "journal-full", "tralun"),
     lambda r: add_lines(r.path("soak-events.txt"), "ended\t%d\tscheduler\t0\tcrash" % s(1234)),
     "CRASHED: scheduler ended by itself at +1234 s"),
    ("the scheduler's end by a signal under an I/O fault",
     lambda r: r.fault(1200, 1230, "io", "journal-full", "tralun"),
     lambda r: add_lines(r.path("soak-events.txt"), "ended\t%d\tscheduler\t139\tcrash" % s(1220)),
     "CRASHED: scheduler ended by itself at +1220 s (exit status 139)"),
    ("a ledger that ends without its over line",
     lambda r: setattr(r, "over", False), None, "without its \"over\" line"),
]


class SoakReportTest(unittest.TestCase):
    def judge(self, before=None, after=None):
        with tempfile.TemporaryDirectory() as root:
            r = Record(root)
            clean_run(r)
            if before:
                before(r)
            r.write_files()
            if after:
                after(r)
            return r.judge()

    def judge_cases(self, cases):
        """Each (name, change before the files are written, fails, a text
        the report must hold) judged on the clean record."""
        for name, before, fails, named in cases:
            with self.subTest(name):
                v = self.judge(before)
                text = "\n".join(v.lines)
                self.assertEqual(v.failed(), fails, text)
                self.assertIn(named, text)

    def test_clean_record_passes(self):
        v = self.judge()
        text = "\n".join(v.lines)
        self.assertFalse(v.failed(), text)
        self.assertIn("2 of 3 outages judged, 2 with their alarm", text)
        # Each schedule's and each long outage's figures in the closing note.
        self.assertIn("schedule 900 (value 7, at +120 s): at its module 1 s after its minute", text)
        # Each count with its first copy's delay after the pull or the return.
        self.assertIn("pull 1 at +600 s: alarm 1: ERROR SMS 1 (123 s after the pull), RECOVER SMS 1 (20 s after the "
                      "return), ON trap 1 (118 s after the pull), OFF trap 1 (15 s after the return)", text)
        self.assertIn("pull 2 at +1500 s: alarm 3: ERROR SMS 1 (123 s after the pull), RECOVER SMS 1 (20 s after the "
                      "return), ON trap 2 (118 s after the pull), OFF trap 1 (15 s after the return)", text)
        self.assertEqual(v.accepted["changes superseded by the next one (pending when it came)"], 1, text)
        self.assertEqual(v.accepted["changes superseded by the next one (taken, pending again after a daemon restart)"],
                         1, text)
        self.assertEqual(v.accepted["ON trap repeated after a kill of trapcast"], 1, text)
        self.assertEqual(v.accepted["ERROR SMS repeated after a kill of cellwarden"], 1, text)

    def test_every_tampering_fails(self):
        for name, before, after, named in TAMPERINGS:
            with self.subTest(name):
                v = self.judge(before, after)
                text = "\n".join(v.lines)
                self.assertTrue(v.failed(), text)
                self.assertIn(named, text)

    def test_accepted_by_the_rules(self):
        # Each case: the change to the clean record, and what the report
        # counts apart for it; the run still passes.
        cases = [
            ("a change to the value the module holds sends nothing",
             lambda r: r.event("schedule", s(300), 901, KOP1, "KOP_12", 7, s(360) // 1000),
             "changes to the value the module held: nothing to send"),
            ("a schedule whose minute passed while the scheduler was down",
             lambda r: (r.event("schedule", s(300), 901, KOP1, "KOP_12", 3, s(360) // 1000),
                        r.event("kill", s(350), "scheduler")),
             "schedules not run: the scheduler was down across their minute"),
            ("a change replaced while pending by one of the same value: one write",
             lambda r: (r.queue(700, 20, row=1), r.queue(701, 20, row=2, before="1=0:20"), r.write(703, KOP2, 20)),
             "changes superseded by the next one (pending when it came)"),
            ("three changes queued while the daemon was stopped, the newest written, then the first's value again",
             lambda r: (r.queue(700, 20, row=1), r.queue(701, 21, row=2, before="1=0:20"),
                        r.queue(702, 22, row=3, before="1=0:20,2=0:21"), r.write(780, KOP2, 22),
                        r.queue(800, 20, row=1), r.write(801, KOP2, 20)),
             "changes superseded by the next one (pending when it came)"),
            ("a change re-sent after a restart of the daemon",
             lambda r: (r.event("kill", s(42), "tralun"), r.write(50, KOP2, 9)),
             "re-sent after a restart of the main daemon"),
            ("the daemon's give-up, then a change re-sent",
             lambda r: (r.event("ended", s(42), "tralun", 0, "give-up"), r.write(50, KOP2, 9)),
             "main daemon gave up after more than ten bad statistics periods (exit status 0)"),
            ("the scheduler's own end under an I/O fault of the module database (its open failed)",
             lambda r: (r.fault(1200, 1230, "io", "journal-full", "tralun"),
                        r.event("ended", s(1232), "scheduler", 0, "crash")),
             "a program that ended when a database did not open under an I/O fault"),
            ("an SMS ordered in the run's last minute, still queued",
             lambda r: (r.event("busfault", s(2950), 5, "corrupt=3"),
                        r.alarm("tralunstats", 3050, 0, "Tralun stats: 40 %", sms=False),
                        r.order(3051, "ERROR. tralunstats: Tralun stats: 40 %"), r.on_off(3053, "tralunstats", "ON")),
             "SMS still queued at the end"),
            ("an SMS order over 160 bytes, refused by the modem controller",
             lambda r: (r.alarms.append(("temperatura", 2800, 2850, 0)),
                        r.orders.append(("ERROR. temperatura: " + "x" * 150, 2, 2800)),
                        r.order(2850, "RECOVER. temperatura: ok", 2858),
                        r.on_off(2802, "temperatura", "ON"), r.on_off(2853, "temperatura", "OFF")),
             "SMS orders over 160 bytes, not sent by design"),
            ("a trap sent by a trap program started just before the sender was killed, then again",
             lambda r: (r.event("kill", s(2258), "trapcast"), r.listed(2262, "nivelsalida", "00110000000")),
             "list trap repeated after a kill of trapcast"),
        ]
        for name, before, kind in cases:
            with self.subTest(name):
                v = self.judge(before)
                text = "\n".join(v.lines)
                self.assertFalse(v.failed(), text)
                want = {"three changes queued while the daemon was stopped, the newest written, then the first's "
                        "value again": 3}.get(name, 2 if "superseded" in kind else 1)
                self.assertEqual(v.accepted[kind], want, text)

    def test_alarms_and_orders_on_the_real_clock(self):
        # The alarm rows and SMS orders as the soak's samples saw them: their
        # stored times (a stepped program's clock) are never read, and a row
        # purged after its recovery is judged as any other.
        def alarm(kind, created, recovered, shift=0, purged=None, sms=(True, True), on=True, off=True):
            def change(r):
                r.alarms.append((kind, created, recovered, 0, "", purged, shift))
                if sms[0]:
                    r.order(created, "ERROR. %s: x" % kind, created + 8)
                if sms[1]:
                    r.order(recovered, "RECOVER. %s: ok" % kind, recovered + 8)
                if on:
                    r.on_off(created + 3, kind, "ON")
                if off:
                    r.on_off(recovered + 3, kind, "OFF")
            return change

        def cause(r):
            r.event("busfault", s(2750), 5, "corrupt=3")
            r.event("kill", s(2760), "sigwatch")

        cases = [
            # name, change, fails, text the report must hold
            ("an alarm whose stored times are an hour back", alarm("tralunstats", 2800, 2900, shift=-3600), False,
             "alarm 6 tralunstats at +2800 s, recovered after 100 s: 1 ERROR SMS, 1 RECOVER SMS, 1 ON trap, 1 OFF trap"),
            ("an alarm whose stored times are a day ahead", alarm("tralunstats", 2800, 2900, shift=86400), False,
             "recovered after 100 s: 1 ERROR SMS, 1 RECOVER SMS, 1 ON trap, 1 OFF trap"),
            ("the same an hour back, its OFF trap missing", alarm("tralunstats", 2800, 2900, shift=-3600, off=False),
             True, "(tralunstats at +2800 s): no OFF trap"),
            ("an alarm purged after its recovery, all it owed received", alarm("temperatura", 2800, 2900, purged=2910),
             False, "alarm 6 temperatura at +2800 s, recovered after 100 s: 1 ERROR SMS, 1 RECOVER SMS"),
            ("an alarm purged after its recovery, its RECOVER SMS missing",
             alarm("cam", 2800, 2900, purged=2910, sms=(True, False), on=False, off=False), True,
             "(cam at +2800 s): no RECOVER SMS"),
            ("an alarm purged after its recovery, its ON trap with no OFF",
             alarm("temperatura", 2800, 2900, purged=2910, off=False), True, "(temperatura at +2800 s): no OFF trap"),
            ("an alarm gone from alarma unseen recovered: recovered by then, its OFF trap missing",
             lambda r: (alarm("temperatura", 2800, 0, purged=2950, sms=(True, False), off=False)(r),
                        r.order(2945, "RECOVER. temperatura: ok", 2953)), True, "(temperatura at +2800 s): no OFF trap"),
            ("an SMS order queued since +2700 s, its stored time at the run's end",
             lambda r: (r.alarms.append(("temperatura", 2700, 0, 0, "", None, 0)),
                        r.orders.append(("ERROR. temperatura: 70", 0, 2700, 290)), r.on_off(2703, "temperatura", "ON")),
             True, "no ERROR SMS (its order queued since +2700 s, before the run's last 120 s)"),
        ]
        for name, before, fails, named in cases:
            with self.subTest(name):
                v = self.judge(lambda r: (cause(r), before(r)))
                text = "\n".join(v.lines)
                self.assertEqual(v.failed(), fails, text)
                self.assertIn(named, text)

    def test_a_trap_again_between_two_rows_of_its_kind(self):
        # Two tralunstats rows, +2700 s to +2750 s and +2850 s to +2900 s,
        # the alarm controller restarted between them (the later row's
        # first traps are looked for from the earlier one's recovery on):
        # an OFF trap in between is the earlier row's again, not the later
        # one's, accepted only after a kill of the trap sender.
        def rows(again=None, trapcast_kill=None, late_on=False):
            def change(r):
                for at in (2690, 2840):
                    r.event("busfault", s(at), 5, "corrupt=3")
                r.event("kill", s(2770), "vigil")
                if trapcast_kill:
                    r.event("kill", s(trapcast_kill), "trapcast")
                r.alarm("tralunstats", 2700, 2750, "Tralun stats: 30 %")
                r.on_off(2703, "tralunstats", "ON")
                r.on_off(2753, "tralunstats", "OFF")
                if again:
                    r.on_off(again, "tralunstats", "OFF")
                r.alarm("tralunstats", 2850, 2900, "Tralun stats: 30 %")
                r.on_off(2790 if late_on else 2853, "tralunstats", "ON")
                r.on_off(2903, "tralunstats", "OFF")
            return change

        cases = [
            # name, change, fails, text the report must hold
            ("an OFF again after a kill of trapcast", rows(2801, trapcast_kill=2800), False,
             "alarm 6 tralunstats at +2700 s, recovered after 50 s: 1 ERROR SMS, 1 RECOVER SMS, 1 ON trap, "
             "2 OFF trap; OFF trap repeated at +2801 s (after a kill of trapcast, accepted)"),
            ("an OFF again with no kill of trapcast", rows(2801), True,
             "UNEXPECTED REPEAT: alarm 6 (tralunstats at +2700 s): OFF trap again at +2801 s (OFF), no kill"),
            ("an OFF again 61 s after the kill of trapcast", rows(2801, trapcast_kill=2740), True,
             "alarm 6 (tralunstats at +2700 s): OFF trap again at +2801 s"),
            ("the later row's ON before its creation, the controller restarted", rows(late_on=True), False,
             "alarm 7 tralunstats at +2850 s, recovered after 50 s: 1 ERROR SMS, 1 RECOVER SMS, 1 ON trap, "
             "1 OFF trap"),
        ]
        self.judge_cases(cases)

    def test_alarm_kinds_against_the_faults(self):
        # Every alarm needs a pull or a fault that may raise its kind within
        # the detection time before it; an output-level alarm naming no
        # module only a fault that kept the readings out (a hold or I/O
        # fault of status.db, sigwatch stopped or restarted, a module out of
        # the rack while it is out). The alarm: raised at +2990 s, recovered
        # at +3040 s.
        def alarm(kind, valor, *changes):
            def change(r):
                r.alarm(kind, 2990, 3040, valor)
                if kind in soak_report.LIST_KINDS:
                    r.listed(2993, kind, "00001000000")
                    r.listed(3043, kind, "00000000000")
                elif kind in soak_report.ON_OFF_KINDS:
                    r.on_off(2993, kind, "ON")
                    r.on_off(3043, kind, "OFF")
                for c in changes:
                    c(r)
            return change

        none = "Modulo(s)"
        named = "Modulo(s) 5(freq:474):85dBuV"
        cases = [
            # name, change, fails
            ("no module named, nothing before it", alarm("nivelsalida", none), True),
            ("no readings, nothing before it", alarm("nivelsalida", "No hay lecturas niveles salida"), True),
            ("no module named, status.db held from 160 s before it to 40 s before its recovery",
             alarm("nivelsalida", none, lambda r: r.fault(2830, 3000, "hold", "immediate", "status")), False),
            ("no module named, status.db's syncs failing until 60 s before its recovery",
             alarm("nivelsalida", none, lambda r: r.fault(2900, 2980, "io", "sync-error", "status")), False),
            ("no module named, sigwatch stopped until 55 s before its recovery",
             alarm("nivelsalida", none, lambda r: r.fault(2900, 2985, "stop", "plain", "sigwatch")), False),
            ("no module named, sigwatch stopped until 61 s before its recovery",
             alarm("nivelsalida", none, lambda r: r.fault(2900, 2979, "stop", "plain", "sigwatch")), True),
            ("no module named, kept open by tralun stopped until 50 s before its recovery",
             alarm("nivelsalida", none, lambda r: r.fault(2900, 2979, "stop", "plain", "sigwatch"),
                   lambda r: r.fault(2960, 2990, "stop", "lock", "tralun")), False),
            ("no module named, raised in a pull, open across 70 s with no pull until the next pull",
             lambda r: (r.alarms.append(("nivelsalida", 2970, 3080, 0, none)), r.order(2970, "ERROR. nivelsalida: x", 2978),
                        r.order(3080, "RECOVER. nivelsalida: ok", 3088), r.listed(2973, "nivelsalida", "00001000000"),
                        r.listed(3083, "nivelsalida", "00000000000"), r.event("pull", s(2830), HIGH),
                        r.event("putback", s(2980), HIGH), r.event("pull", s(3050), HIGH),
                        r.event("putback", s(3070), HIGH)), True),
            ("no module named, raised in a pull, open across 50 s with no pull until the next pull",
             lambda r: (r.alarms.append(("nivelsalida", 2970, 3080, 0, none)), r.order(2970, "ERROR. nivelsalida: x", 2978),
                        r.order(3080, "RECOVER. nivelsalida: ok", 3088), r.listed(2973, "nivelsalida", "00001000000"),
                        r.listed(3083, "nivelsalida", "00000000000"), r.event("pull", s(2830), HIGH),
                        r.event("putback", s(2980), HIGH), r.event("pull", s(3030), HIGH),
                        r.event("putback", s(3070), HIGH)), False),
            ("no module named, raised in a pull after a restart of sigwatch, open 120 s after the module's return",
             lambda r: (r.alarms.append(("nivelsalida", 2970, 0, 0, none)), r.order(2970, "ERROR. nivelsalida: x", 2978),
                        r.listed(2973, "nivelsalida", "00001000000"), r.event("pull", s(2800), HIGH),
                        r.event("kill", s(2940), "sigwatch"), r.event("putback", s(2980), HIGH)), True),
            ("no module named, status.db held until 175 s before it",
             alarm("nivelsalida", none, lambda r: r.fault(2780, 2815, "hold", "immediate", "status")), True),
            ("no module named, a step forward in force before it",
             alarm("nivelsalida", none, lambda r: r.fault(2900, 2980, "clock", "forward-1d", "all")), True),
            ("no module named, the module database held before it",
             alarm("nivelsalida", none, lambda r: r.fault(2900, 2950, "hold", "immediate", "tralun")), True),
            ("no module named, raised in a pull and recovered 40 s after its return",
             alarm("nivelsalida", none, lambda r: (r.event("pull", s(2900), HIGH), r.event("putback", s(3000), HIGH))),
             False),
            ("no module named, raised in a pull and recovered 61 s after its return",
             alarm("nivelsalida", none, lambda r: (r.event("pull", s(2900), HIGH), r.event("putback", s(2979), HIGH))),
             True),
            ("no module named, raised 30 s after a pull's end",
             alarm("nivelsalida", none, lambda r: (r.event("pull", s(2800), HIGH), r.event("putback", s(2960), HIGH))),
             True),
            ("a module named, during a pull",
             alarm("nivelsalida", named, lambda r: (r.event("pull", s(2900), HIGH), r.event("putback", s(2995), HIGH))),
             False),
            ("a module count alarm without a pull", alarm("nummodulos", "10 of 11"), True),
            ("statistics after a step back", alarm("tralunstats", "30 %", lambda r: r.fault(2900, 2950, "clock", "back-1h",
                                                                                          "all")), False),
            ("statistics with nothing before them", alarm("tralunstats", "30 %"), True),
            ("a temperature alarm after a restart of sigwatch",
             alarm("temperatura", "NA", lambda r: r.event("kill", s(2960), "sigwatch")), False),
            ("a temperature alarm after a restart of tralun",
             alarm("temperatura", "NA", lambda r: r.event("kill", s(2960), "tralun")), True),
            ("a heartbeat notice", lambda r: (r.alarm("heartbeat", 2990, 2995, ""), r.traps.append(
                trap_line(2991, soak_report.TRAP_OIDS["heartbeat"], "40", P + ".2.3.8"))), False),
        ]
        for name, before, fails in cases:
            with self.subTest(name):
                v = self.judge(before)
                text = "\n".join(v.lines)
                self.assertEqual(v.failed(), fails, text)
                if fails:
                    self.assertRegex(text, r"FALSE ALERT: alarm \d+ \(\w+ at \+29[79]0 s")

    def test_hostile_faults(self):
        # A run asked for every hostile kind: each variant made once, 3 s
        # apart from +2080 s, and proven met; a case takes one away.
        every = [("clock", v, "all") for v in ("back-1h", "forward-1h", "forward-1d", "back-1y")] + \
            [("stop", "lock", "tralun"), ("stop", "plain", "tralun"), ("stop", "plain", "vigil"),
             ("hold", "immediate", "tralun"), ("hold", "immediate", "status")] + \
            [("io", v, "status") for v in ("journal-full", "commit-full", "sync-error")] + \
            [("file", w, f + "+restart") for f in ("trapstate", "nit", "sdt")
             for w in ("truncated", "replaced", "unwritable", "removed")]

        def faults(drop=None, unmet=None, kinds="clock,stop,hold,io,file", preloaded=True):
            def change(r):
                r.event(*(("faults", s(2), kinds) + (("preloaded",) if preloaded else ())))
                for k, (kind, variant, target) in enumerate(every):
                    if kind not in kinds.split(",") or (kind, variant, target) == drop:
                        continue
                    n = r.fault(2080 + 3 * k, 2082 + 3 * k, kind, variant, target)
                    if (kind, variant, target) == unmet:
                        r.event("unmet", s(2081 + 3 * k), n, "step NOT seen by ppv in 90 s")
                if drop:
                    r.event("notmade", s(2990), drop[0], drop[1], drop[2], "the run ended before it")
            return change

        lock = lambda r: r.events.__setitem__(slice(None), [  # noqa: E731
            e[:7] + ("stopped without a write lock: NOT caught in 60 s",) if e[0] == "fault" and e[4] == "lock" else e
            for e in r.events])
        cases = [
            # name, change, fails, text the report must hold
            ("every variant made and met", faults(), False, "clock back-1y: made 1, met 1"),
            ("every variant, tralun's stop not caught in its lock", lambda r: (faults()(r), lock(r)), False,
             "stop tralun in its write lock: made 1, met 1, 0 caught in the lock"),
            ("a variant drawn and not made", faults(drop=("file", "removed", "sdt+restart")), True,
             "MISSED: file removed sdt: never made"),
            ("a variant made and never met", faults(unmet=("io", "sync-error", "status")), True,
             "MISSED: io sync-error: made 1 times, never proven met"),
            ("a clock step a program did not read", faults(unmet=("clock", "forward-1d", "all")), True,
             "a bench error: step NOT seen by ppv in 90 s"),
            ("a run narrowed to holds and files", faults(kinds="hold,file"), False, "hold immediate status: made 1, met 1"),
            ("a run without the preloads", faults(kinds="hold,file", preloaded=False), False,
             "not made without the preloads (a sanitizer build, or libfaketime missing): clock steps, I/O errors, stops"),
        ]
        self.judge_cases(cases)

    def test_si_files_at_the_end(self):
        # The NIT and SDT as the checker decodes them, read at the start and
        # at the end: the same tables, whatever their versions.
        def si(final_nit, final_sdt=("2", "bbbb")):
            def change(r):
                r.event("si", s(3), "reference", "archivo_NIT_12289", "1", "aaaa")
                r.event("si", s(3), "reference", "archivo_SDT_12289", "1", "bbbb")
                if final_nit:
                    r.event("si", s(2990), "final", "archivo_NIT_12289", *final_nit)
                r.event("si", s(2990), "final", "archivo_SDT_12289", *final_sdt)
            return change

        cases = [
            ("the same tables, a version moved", si(("3", "aaaa")), False,
             "archivo_NIT_12289 same table (version 3, 1 at the start)"),
            ("another NIT table", si(("3", "cccc")), True, "LOST: SI file archivo_NIT_12289 at the end: another table"),
            ("an SDT that does not decode", si(("1", "aaaa"), ("2", "undecodable")), True,
             "archivo_SDT_12289 at the end: not a table"),
            ("a folder at the SDT's name", si(("1", "aaaa"), ("-", "folder")), True,
             "archivo_SDT_12289 at the end: a folder"),
            ("the NIT not read at the end", si(None), True, "archivo_NIT_12289 at the end: not read"),
            ("no reference: not judged",
             lambda r: r.event("si", s(3), "reference", "-", "-", "no stable SI files in 120 s"), False,
             "SI files not judged: no stable SI files in 120 s"),
        ]
        self.judge_cases(cases)

    def test_si_files_at_each_fault_end(self):
        # One fault on an SI file at +2080 s to +2090 s, its file at the
        # fault's end as the soak's fault maker writes it (None: no line),
        # against the tables read at the start (NIT aaaa, SDT bbbb, both at
        # version 1 then).
        # held: the table the file held before the fault, the line's last
        # field (None: a line without it, as older ledgers wrote).
        def fault(target, variant, how=None, version="-", digest="-", before="1", held=None):
            def change(r):
                r.event("si", s(3), "reference", "archivo_NIT_12289", "1", "aaaa")
                r.event("si", s(3), "reference", "archivo_SDT_12289", "1", "bbbb")
                n = r.fault(2080, 2090, "file", variant, target)
                if how:
                    r.event("sifile", s(2090), n, "archivo_%s_12289" % target[:3].upper(), how, before, version,
                            digest, *([held] if held else []))
                r.event("si", s(2990), "final", "archivo_NIT_12289", "2", "aaaa")
                r.event("si", s(2990), "final", "archivo_SDT_12289", "2", "bbbb")
            return change

        cases = [
            # name, change, fails, text the report must hold
            ("a cut NIT left as the soak made it", fault("nit", "truncated", "left"), False,
             "SI files at each fault's end: 1 as the soak left it"),
            ("a folder at the SDT's name stood", fault("sdt+restart", "unwritable", "left"), False,
             "1 as the soak left it"),
            ("a removed NIT rewritten with its table under a new version", fault("nit+restart", "removed", "written",
                                                                                  "2", "aaaa"), False,
             "1 rewritten by tralun with the start's table under a new version"),
            # The file it held before the fault, its table under its version
            # (the NIT composed from the NIT last built): no change at all.
            ("the table it held under the version it had", fault("nit", "replaced", "written", "1", "aaaa",
                                                                 held="aaaa"), False,
             "1 rewritten by tralun with the table it held under the same version"),
            ("the same on a line without the table held: the start's", fault("nit", "replaced", "written", "1",
                                                                             "aaaa"), False,
             "1 rewritten by tralun with the table it held under the same version"),
            # Just outside: the file held another table (or one that did not
            # decode), and the start's table came under its old version.
            ("the start's table under the old version of another table",
             fault("nit+restart", "removed", "written", "1", "aaaa", held="cccc"), True,
             "LOST: SI file archivo_NIT_12289 (removed, fault 1 at +2080 s) at its end: the start's table written "
             "over the damaged file under its old version 1, which carried another table"),
            ("the same over a file that did not decode", fault("sdt", "truncated", "written", "1", "bbbb",
                                                               held="undecodable"), True,
             "under its old version 1, which carried a file that does not decode"),
            ("the start's table under a new version over another table", fault("nit", "replaced", "written", "2",
                                                                              "aaaa", held="cccc"), False,
             "1 rewritten by tralun with the start's table under a new version"),
            ("a replaced SDT rewritten with another table", fault("sdt", "replaced", "written", "2", "cccc"), True,
             "archivo_SDT_12289 (replaced, fault 1 at +2080 s) at its end: written by tralun, another table"),
            ("a cut SDT rewritten with a file that does not decode",
             fault("sdt", "truncated", "written", "2", "undecodable"), True, "a file that does not decode"),
            ("a replaced NIT gone at the fault's end", fault("nit", "replaced", "written", "-", "missing"), True,
             "written by tralun, nothing, not the table read at the start"),
            ("the folder at the NIT's name gone, a table there", fault("nit", "unwritable", "written", "2", "aaaa"),
             True, "at its end: the folder at its name did not stand (a table)"),
            ("a fault on the SDT with no line of its end", fault("sdt", "removed"), True,
             "MISSED: SI file SDT (removed, fault 1 at +2080 s): its state at the put-back was never written"),
            ("a rewrite with no checker to read it: named", fault("sdt", "removed", "written", "2", "unjudged"), False,
             "written by tralun, not judged (no checker)"),
            ("trapcast's state: no SI file", fault("trapstate", "removed"), False,
             "SI files at the end against the start"),
        ]
        self.judge_cases(cases)

    def test_programs_alive(self):
        # Each program's voluntary context switches every 30 s from +600 s to
        # +900 s, moving at each sample unless a case holds one still.
        def alive(program, still=(), stop=None, gone=None):
            def change(r):
                if stop:
                    r.fault(stop[0], stop[1], "stop", "plain", program)
                for k, name in enumerate(("tralun", "vigil", "scheduler", "trapcast")):
                    n = 100
                    for at in range(600, 901, 30):
                        if not (name == program and still[0] < at <= still[1]):
                            n += 7
                        missing = name == program and gone is not None and gone[0] <= at <= gone[1]
                        r.event("alive", s(at), name, 40 + k, "gone" if missing else n)
            return change

        cases = [
            # name, change, fails
            ("every count moving", alive(None), False),
            ("vigil still for 30 s", alive("vigil", (600, 630)), False),
            ("vigil still for 60 s, more than its 10 s sleep and the slack", alive("vigil", (600, 660)), True),
            ("vigil still for 90 s, 60 s of it stopped by the soak", alive("vigil", (600, 690), stop=(610, 670)), False),
            ("vigil still for 90 s, 30 s of it stopped by the soak", alive("vigil", (600, 690), stop=(610, 640)), True),
            ("the scheduler still for 90 s, within its minute's wait", alive("scheduler", (600, 690)), False),
            ("the scheduler still for 120 s", alive("scheduler", (600, 720)), True),
            ("trapcast still for its last 60 s", alive("trapcast", (840, 900)), True),
            ("tralun missing at one sample, found again (started again)", alive("tralun", (0, 0), gone=(720, 720)),
             False),
            ("tralun missing from +870 s to the end", alive("tralun", (0, 0), gone=(870, 900)), True),
        ]
        for name, before, fails in cases:
            with self.subTest(name):
                v = self.judge(before)
                text = "\n".join(v.lines)
                self.assertEqual(v.failed(), fails, text)
                if fails and "missing" in name:
                    self.assertIn("CRASHED: tralun (pid 40) gone at ", text)
                elif fails:
                    self.assertIn("MISSED: a program that stopped working: ", text)
                else:
                    self.assertIn("programs alive (voluntary context switches every 30 s against each one's longest "
                                  "sleep): scheduler ok, tralun ok, trapcast ok, vigil ok", text)

    def test_schedules_lost_to_a_fault(self):
        # A one-shot schedule of value 3 due at +360 s that never reached its
        # module: lost unless a clock step was in force at its minute (the
        # scheduler's clock jumped over it), or the module database was held
        # past the scheduler's 6 s of attempts from the minute's start and
        # the scheduler logged the schedule's failure.
        logged = lambda r: r.log("scheduler", "scheduler[77]: Error processing schedule 41")  # noqa: E731

        def due(*changes):
            def change(r):
                r.event("schedule", s(300), 901, KOP1, "KOP_12", 3, s(360) // 1000, 41)
                for c in changes:
                    c(r)
            return change

        step = "one-shot schedules skipped: a clock step in force at their minute"
        held = "schedules failed: the module database held past the scheduler's attempts"
        cases = [
            # name, changes, what the report counts apart (None: lost)
            ("a step forward in force across the minute", due(lambda r: r.fault(330, 400, "clock", "forward-1h", "all")),
             step),
            ("a step back in force across the minute", due(lambda r: r.fault(355, 420, "clock", "back-1h", "all")), step),
            ("a step put back a second before the minute", due(lambda r: r.fault(300, 359, "clock", "forward-1d", "all")),
             step),
            ("a step put back 2 s before the minute", due(lambda r: r.fault(300, 358, "clock", "forward-1d", "all")),
             None),
            ("a step made 2 s after the minute", due(lambda r: r.fault(362, 400, "clock", "forward-1h", "all")), None),
            ("no step and no hold", due(), None),
            ("the module database held 7 s into the minute, the failure logged",
             due(lambda r: r.fault(355, 367, "hold", "immediate", "tralun"), logged), held),
            ("tralun stopped 20 s into the minute, the failure logged",
             due(lambda r: r.fault(350, 380, "stop", "plain", "tralun"), logged), held),
            ("the module database's journal writes failing 10 s into the minute, the failure logged",
             due(lambda r: r.fault(358, 370, "io", "journal-full", "tralun"), logged), held),
            ("the module database held 5 s into the minute, the failure logged",
             due(lambda r: r.fault(355, 365, "hold", "immediate", "tralun"), logged), None),
            ("the module database held 7 s into the minute, no failure logged",
             due(lambda r: r.fault(355, 367, "hold", "immediate", "tralun")), None),
            ("the status database held 10 s into the minute, the failure logged",
             due(lambda r: r.fault(355, 370, "hold", "immediate", "status"), logged), None),
            ("the soak's own 5 s lock at the minute, the failure logged",
             due(lambda r: r.event("lock", s(359), "tralun", 5), logged), None),
            ("a hold made a second after the minute's start, the failure logged",
             due(lambda r: r.fault(361, 380, "hold", "immediate", "tralun"), logged), None),
        ]
        for name, before, kind in cases:
            with self.subTest(name):
                v = self.judge(before)
                text = "\n".join(v.lines)
                if kind is None:
                    self.assertTrue(v.failed(), text)
                    self.assertIn("schedule 901 (value 3, at +360 s) never reached the module", text)
                else:
                    self.assertFalse(v.failed(), text)
                    self.assertEqual(v.accepted[kind], 1, text)

    def test_outages_and_alarm_windows(self):
        cases = [
            # name, change, fails, text the report must hold
            ("a long pull with the alarm controller restarted early in it: judged from the restart",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH), r.event("kill", s(2620), "vigil")),
             True, "NO ALARM (judged from the restart of vigil"),
            ("a long pull with the daemon restarted late in it: set aside",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH), r.event("kill", s(2800), "tralun")),
             False, "set aside: tralun restarted"),
            # A stop, hold or I/O fault on the module or status database
            # holds the alarm path back as a restart does: the outage is
            # judged from its end.
            ("a long pull with the status database held until 100 s before its end: set aside",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH),
                        r.fault(2700, 2800, "hold", "immediate", "status")),
             False, "set aside: fault 1 (hold immediate status) ended at +2800 s, 100 s before its end"),
            ("the same hold ended 160 s before its end: judged, no alarm",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH),
                        r.fault(2620, 2740, "hold", "immediate", "status")),
             True, "NO ALARM (judged from the end of fault 1 (hold immediate status) at +2740 s, 160 s before its end)"),
            ("a long pull with tralun stopped until 60 s before its end: set aside",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH),
                        r.fault(2650, 2840, "stop", "lock", "tralun")),
             False, "set aside: fault 1 (stop tralun in its write lock) ended"),
            ("a long pull with the module database's syncs failing past its end: set aside",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH),
                        r.fault(2850, 2950, "io", "sync-error", "tralun")),
             False, "set aside: fault 1 (io sync-error) ended"),
            ("a long pull with the configuration database's writes failing in it: judged, no alarm",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH),
                        r.fault(2800, 2850, "io", "commit-full", "config")),
             True, "MISSED: pull 4 (300 s from +2600 s): no module-count alarm"),
            ("a long pull with a clock step in it: judged, no alarm",
             lambda r: (r.event("pull", s(2600), HIGH), r.event("putback", s(2900), HIGH),
                        r.fault(2800, 2850, "clock", "back-1y", "all")),
             True, "MISSED: pull 4 (300 s from +2600 s): no module-count alarm"),
            ("two pulls 5 s apart, the row not back in modulo between: one alarm for both",
             lambda r: (r.event("pull", s(2600), HIGH), r.row_gone(2608), r.event("putback", s(2718), HIGH),
                        r.event("pull", s(2723), HIGH), r.event("putback", s(2900), HIGH), r.row_seen(2905),
                        r.alarm("nummodulos", 2715, 2912, "10 of 11"), r.on_off(2718, "nummodulos", "ON"),
                        r.on_off(2915, "nummodulos", "OFF")),
             False, "pulls 4-5 (one outage: not back in modulo between) of module 11 at +2600 s: 300 s, "
                    "1 module-count alarm(s): ok"),
            ("two pulls 8 s apart, the alarm of the first recovered just after the second began: two outages",
             lambda r: (r.event("pull", s(2600), HIGH), r.row_gone(2608), r.event("putback", s(2719), HIGH),
                        r.row_seen(2722), r.event("pull", s(2727), HIGH), r.row_gone(2735),
                        r.event("putback", s(2934), HIGH), r.row_seen(2940),
                        r.alarm("nummodulos", 2720, 2730, "10 of 11"), r.on_off(2722, "nummodulos", "ON"),
                        r.on_off(2733, "nummodulos", "OFF"),
                        r.alarm("nummodulos", 2871, 2946, "10 of 11"), r.on_off(2873, "nummodulos", "ON"),
                        r.on_off(2949, "nummodulos", "OFF")),
             False, "pull 5 of module 11 at +2727 s: 207 s, 1 module-count alarm(s): ok"),
            ("an alarm continued by a restarted alarm controller: its first trap and SMS before the row's time",
             lambda r: (r.on_off(2231, "tralunstats", "ON"), r.order(2230, "ERROR. tralunstats: 33 %", 2238),
                        r.event("kill", s(2241), "vigil"), r.alarms.append(("tralunstats", 2352, 2450, 0)),
                        r.order(2450, "RECOVER. tralunstats: ok", 2458), r.on_off(2452, "tralunstats", "OFF")),
             False, "continued after a restart of vigil"),
            ("the same without a restart of the alarm controller",
             lambda r: (r.on_off(2231, "tralunstats", "ON"), r.order(2230, "ERROR. tralunstats: 33 %", 2238),
                        r.alarms.append(("tralunstats", 2352, 2450, 0)),
                        r.order(2450, "RECOVER. tralunstats: ok", 2458), r.on_off(2452, "tralunstats", "OFF")),
             True, "(tralunstats at +2352 s): no ERROR SMS"),
            ("a heartbeat row gives one trap, none at its recovery",
             lambda r: (r.alarm("heartbeat", 2800, 2805, ""),
                        r.traps.append(trap_line(2801, soak_report.TRAP_OIDS["heartbeat"], "40", P + ".2.3.8"))),
             False, "alarm 6 heartbeat at +2800 s, recovered after 5 s: 1 ERROR SMS, 1 RECOVER SMS, 1 trap"),
            ("a heartbeat row notified twice",
             lambda r: (r.alarm("heartbeat", 2800, 2805, ""),
                        r.traps.append(trap_line(2801, soak_report.TRAP_OIDS["heartbeat"], "40", P + ".2.3.8")),
                        r.traps.append(trap_line(2806, soak_report.TRAP_OIDS["heartbeat"], "40", P + ".2.3.8"))),
             True, "trap again at +2806 s"),
            ("a flapping alarm sends no SMS",
             lambda r: (r.alarm("temperatura", 2800, 2850, flapping=1, sms=False),
                        r.on_off(2802, "temperatura", "ON"), r.on_off(2853, "temperatura", "OFF")),
             False, "flapping"),
            ("an alarm shorter than a pass of the trap sender may give no trap",
             lambda r: r.alarm("temperatura", 2800, 2803), False, "recovered after 3 s"),
        ]
        self.judge_cases(cases)

    def test_a_judged_pull_needs_its_alarm_open_at_its_end(self):
        # A pull of 500 s, the module's row never back in modulo in it, and
        # one module-count alarm raised 115 s into it: it counts when open at
        # the pull's end, or recovered with less than the detection time of
        # the pull left after; recovered earlier, the rest of the pull had no
        # alarm.
        def pull(recovered):
            def change(r):
                r.event("pull", s(2150), HIGH)
                r.row_gone(2158)
                r.event("putback", s(2650), HIGH)
                r.alarm("nummodulos", 2265, recovered, "10 of 11")
                r.on_off(2268, "nummodulos", "ON")
                if recovered:
                    r.on_off(recovered + 3, "nummodulos", "OFF")
            return change

        head = "pull 4 of module 11 at +2150 s: 500 s, 1 module-count alarm(s): "
        cases = [
            # name, the alarm's recovery (0: open), fails, text the report must hold
            ("recovered 5 s after it was raised, 380 s before the pull's end", 2270, True,
             head + "NO ALARM open at its end (recovered at +2270 s)"),
            ("recovered 160 s before the pull's end", 2490, True, head + "NO ALARM open at its end"),
            ("open at the pull's end", 0, False, head + "ok"),
            ("recovered after the pull's end", 2662, False, head + "ok"),
            ("recovered 120 s before the pull's end, less than the detection time", 2530, False, head + "ok"),
            ("recovered the detection time before the pull's end", 2500, False, head + "ok"),
            ("recovered a second more than the detection time before the pull's end", 2499, True,
             head + "NO ALARM open at its end (recovered at +2499 s)"),
        ]
        for name, recovered, fails, named in cases:
            with self.subTest(name):
                v = self.judge(pull(recovered))
                text = "\n".join(v.lines)
                self.assertEqual(v.failed(), fails, text)
                self.assertIn(named, text)
                self.assertIn("3 of 4 outages judged, %d with their alarm" % (2 if fails else 3), text)

    def test_pulls_with_a_return_between(self):
        # Pulls of 100 s and 66 s, 200 s and more from the first pull to the
        # second put-back, neither alone as long as the detection time: one
        # outage that must give an alarm only when the module-count check
        # never found the module between them.
        def pulls(in_modulo, first_found=None):
            """The module's row in modulo for in_modulo seconds between
            (None: never), first found first_found s after the second pull
            began instead (the sample after a return just before it)."""
            def change(r):
                r.event("pull", s(2600), HIGH)
                r.row_gone(2608)
                r.event("putback", s(2700), HIGH)
                second = 2704 + (in_modulo or 30)
                if in_modulo is not None:
                    r.row_seen(2704)
                if first_found is not None:
                    r.row_seen(second + first_found)
                if in_modulo is not None or first_found is not None:
                    r.row_gone(second + 8)
                r.event("pull", s(second), HIGH)
                r.event("putback", s(second + 66), HIGH)
                r.row_seen(second + 71)
            return change

        def unrecorded(r):
            with open(r.path("soak-events.txt")) as f:
                lines = [line for line in f if line.split("\t")[0] not in ("seen", "gone")]
            with open(r.path("soak-events.txt"), "w") as f:
                f.writelines(lines)

        def three_stays(r):
            r.event("pull", s(2600), HIGH)
            r.row_gone(2608)
            r.event("putback", s(2700), HIGH)
            for at in (2704, 2718, 2732):
                r.row_seen(at)
                r.row_gone(at + 11)
            r.event("pull", s(2743), HIGH)
            r.event("putback", s(2809), HIGH)
            r.row_seen(2814)

        def lost_gone(r):
            r.event("pull", s(2600), HIGH)
            r.row_gone(2608)
            r.event("putback", s(2700), HIGH)
            r.row_seen(2704)
            r.event("pull", s(2740), HIGH)
            r.event("putback", s(2806), HIGH)
            r.row_seen(2811)
            r.row_gone(2900)

        def swapped(r):
            with open(r.path("soak-events.txt")) as f:
                lines = f.readlines()
            seen = next(k for k, line in enumerate(lines) if line.startswith("seen\t%d\t" % s(2704)))
            gone = next(k for k, line in enumerate(lines) if line.startswith("gone\t") and k > seen)
            lines[seen], lines[gone] = lines[gone], lines[seen]
            with open(r.path("soak-events.txt"), "w") as f:
                f.writelines(lines)

        def long_first(alarm):
            def change(r):
                r.event("pull", s(2500), HIGH)
                r.row_gone(2508)
                r.event("putback", s(2700), HIGH)
                r.row_seen(2704)
                r.event("pull", s(2709), HIGH)
                r.row_gone(2717)
                r.event("putback", s(2775), HIGH)
                r.row_seen(2780)
                if alarm:
                    r.alarm("nummodulos", 2615, 2787, "10 of 11")
                    r.on_off(2618, "nummodulos", "ON")
                    r.on_off(2790, "nummodulos", "OFF")
            return change

        def long_second(recovered, second=None):
            """A first pull of 200 s with its alarm, 5 s back in modulo, then
            a second pull of 300 s whose row the daemon drops only 36 s into
            it, so the first alarm recovers in the second pull (at
            `recovered`); `second`: another alarm (raised, recovered)."""
            def change(r):
                r.event("pull", s(2500), HIGH)
                r.row_gone(2508)
                r.event("putback", s(2700), HIGH)
                r.row_seen(2704)
                r.event("pull", s(2709), HIGH)
                r.row_gone(2745)
                r.event("putback", s(3009), HIGH)
                r.row_seen(3014)
                r.alarm("nummodulos", 2615, recovered, "10 of 11")
                r.on_off(2618, "nummodulos", "ON")
                r.on_off(recovered + 3, "nummodulos", "OFF")
                if second:
                    r.alarm("nummodulos", second[0], second[1], "10 of 11")
                    r.on_off(second[0] + 3, "nummodulos", "ON")
                    r.on_off(second[1] + 3, "nummodulos", "OFF")
            return change

        cases = [
            # name, change before, change after, fails, texts the report must hold
            ("in modulo for 30 s between: two outages, each too short for an alarm", pulls(30), None, False,
             ["pull 4 of module 11 at +2600 s: 100 s, 0 module-count alarm(s): shorter than the detection time",
              "pull 5 of module 11 at +2734 s: 66 s, 0 module-count alarm(s): shorter than the detection time",
              "2 of 5 outages judged, 2 with their alarm"]),
            ("never in modulo between: one outage without its alarm", pulls(None), None, True,
             ["MISSED: pulls 4-5 (one outage: not back in modulo between) (200 s from +2600 s): "
              "no module-count alarm", "3 of 4 outages judged, 2 with their alarm"]),
            ("in modulo for only 5 s between: set aside", pulls(5), None, False,
             ["pulls 4-5 (in modulo for 5 s between, less than the 30 s a check needs) of module 11 at +2600 s: "
              "175 s, 0 module-count alarm(s): set aside", "2 of 4 outages judged, 2 with their alarm"]),
            ("the row first found by the sample after the second pull began: set aside", pulls(None, 2), None, False,
             ["in modulo for 0 s between", "2 of 4 outages judged"]),
            ("30 s between, the row gone for a while in it (a daemon restart), found for sure for 11 s and 8 s: "
             "set aside", lambda r: (pulls(30)(r), r.event("gone", s(2725), HIGH, s(2715)), r.row_seen(2726)), None,
             False, ["in modulo for 11 s between", "2 of 4 outages judged"]),
            ("in modulo for 30 s between, the row not recorded (an older ledger): set aside", pulls(30), unrecorded,
             False, ["pulls 4-5 (back 34 s between, its row in modulo not recorded)", "set aside",
                     "2 of 4 outages judged"]),
            ("in modulo for 30 s between, the module database held by two locks a second apart in it: set aside",
             lambda r: (pulls(30)(r), r.event("lock", s(2715), "tralun", 5), r.event("lock", s(2716), "tralun", 5)),
             None, False, ["pulls 4-5 (in modulo for 30 s between, less than the 48 s a check needs)", "set aside",
                           "2 of 4 outages judged"]),
            ("in modulo three times 10 s between, none long enough for a check: set aside", three_stays, None, False,
             ["pulls 4-5 (in modulo for 10 s between", "set aside", "2 of 4 outages judged"]),
            ("the row's gone line lost, seen again after the second pull: set aside", lost_gone, None, False,
             ["pulls 4-5 (in modulo for 0 s between", "set aside", "2 of 4 outages judged"]),
            ("the row's lines out of order, a gone before its seen: set aside",
             lambda r: (lost_gone(r), r.row_gone(2710)), swapped, False,
             ["pulls 4-5 (in modulo for 5 s between", "set aside", "2 of 4 outages judged"]),
            # A pull that alone lasted longer than the detection time needs
            # its alarm whether it was one outage with the next or not.
            ("a first pull of 200 s without an alarm, 5 s in modulo after it: failed", long_first(False), None, True,
             ["NO ALARM (pull 4 alone 200 s)", "MISSED: pulls 4-5"]),
            ("the same in an older ledger, back 9 s: failed", long_first(False), unrecorded, True,
             ["NO ALARM (pull 4 alone 200 s)"]),
            ("a first pull of 200 s, its alarm open through 5 s in modulo: set aside", long_first(True), None, False,
             ["pulls 4-5 (in modulo for 5 s between", "1 module-count alarm(s): set aside"]),
            # The alarm that counts for a long pull is open at its end, or
            # recovered no longer than the detection time before it.
            ("a second pull of 300 s, the first's alarm recovered 31 s into it and none after: failed",
             long_second(2740), None, True, ["NO ALARM (pull 5 alone 300 s)", "MISSED: pulls 4-5"]),
            ("the same, the first's alarm recovered 139 s before the second's end: set aside",
             long_second(2870), None, False, ["pulls 4-5 (in modulo for 5 s between", "set aside"]),
            ("the same, the first's alarm recovered 151 s before the second's end: failed",
             long_second(2858), None, True, ["NO ALARM (pull 5 alone 300 s)"]),
            ("the first's alarm recovered 31 s into the second, another raised in it: set aside",
             long_second(2740, (2895, 3021)), None, False, ["2 module-count alarm(s): set aside"]),
            ("the first's alarm recovered 31 s into the second, another raised 15 s after its end: set aside",
             long_second(2740, (3024, 3040)), None, False, ["2 module-count alarm(s): set aside"]),
        ]
        for name, before, after, fails, named in cases:
            with self.subTest(name):
                v = self.judge(before, after)
                text = "\n".join(v.lines)
                self.assertEqual(v.failed(), fails, text)
                for part in named:
                    self.assertIn(part, text)

    def test_partial_ledger_with_an_open_pull(self):
        # An interrupted run: a pull still open, a change and a schedule not
        # due yet when the ledger ends; judged up to there, and failed.
        def interrupted(r):
            r.over = False
            r.event("pull", s(2800), HIGH, "planned")
            r.event("lock", s(2830), "status", 2)
            r.queue(2820, 23, row=1)
            r.event("schedule", s(2700), 905, KOP1, "KOP_12", 9, s(2760) // 1000)
        v = self.judge(interrupted)
        text = "\n".join(v.lines)
        self.assertTrue(v.failed(), text)
        self.assertIn("still out when the ledger ends", text)
        self.assertIn("not written before the ledger ends", text)
        self.assertIn("not due before the ledger ends", text)
        self.assertEqual(v.lost, [], text)

    def test_exit_status(self):
        for before, code in ((None, 0), (lambda r: r.write(50, KOP2, 9), 1)):
            with self.subTest(code=code), tempfile.TemporaryDirectory() as root:
                r = Record(root)
                clean_run(r)
                if before:
                    before(r)
                r.write_files()
                p = subprocess.run([sys.executable, os.path.join(HERE, "soak_report.py"), root, "150"],
                                   capture_output=True, text=True)
                self.assertEqual(p.returncode, code, p.stdout + p.stderr)


class SoakWatchTest(unittest.TestCase):
    """The soak's once-a-second watch of alarma and ordenSms, sampled by
    hand on a status database in a temporary root, its ledger read back by
    the report."""

    def test_rows_seen_recovered_moved_and_purged(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "status.db")
            sql(path, "CREATE TABLE alarma (idAlarma INTEGER PRIMARY KEY, timeCreacion INTEGER, tipo TEXT, valor TEXT,"
                      " timeRecover INTEGER, flapping INTEGER);"
                      "CREATE TABLE ordenSms (idOrdenSms INTEGER PRIMARY KEY, texto TEXT, timeCreacion INTEGER,"
                      " estado INTEGER)")
            w = soak_watch.Watch(root)
            db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, isolation_level=None)
            steps = [
                "INSERT INTO alarma VALUES (1, 5000, 'nummodulos', '10', 0, 0);"
                "INSERT INTO ordenSms VALUES (1, 'ERROR. nummodulos: 10', 5000, 0)",
                # Its creation time brought down by the controller, its order sent.
                "UPDATE alarma SET timeCreacion = 4000; UPDATE ordenSms SET estado = 1",
                "UPDATE alarma SET timeRecover = 6000",
                # Purged, and its id taken again by a new row of the same kind.
                "DELETE FROM alarma; INSERT INTO alarma VALUES (1, 7000, 'nummodulos', '10', 0, 0)",
            ]
            for statements in steps:
                sql(path, statements)
                w.sample(db)
            with open(os.path.join(root, "soak-events.txt")) as f:
                got = [line.rstrip("\n").split("\t") for line in f]
            self.assertEqual([(g[0], g[2]) + tuple(g[4:7]) for g in got if g[0] == "alarm"], [
                ("alarm", "seen", "1", "nummodulos", "5000"), ("alarm", "moved", "1", "nummodulos", "4000"),
                ("alarm", "recovered", "1", "nummodulos", "4000"), ("alarm", "seen", "1", "nummodulos", "7000"),
                ("alarm", "gone", "1", "nummodulos", "4000")])
            self.assertEqual([(g[2], g[6]) for g in got if g[0] == "order"], [("seen", "0"), ("state", "1")])
            ev = soak_report.Events([line for line in open(os.path.join(root, "soak-events.txt")).read().splitlines()])
            rows = ev.alarm_list()
            self.assertEqual([(r[0], r[1], bool(r[3])) for r in rows], [(1, "nummodulos", True), (1, "nummodulos", False)])
            self.assertEqual([(t, e) for t, e, _ in ev.order_list()], [("ERROR. nummodulos: 10", 1)])


class SoakFaultsTest(unittest.TestCase):
    """The soak's own fault makers, on a real database in a temporary root."""

    def test_a_short_hold_is_in_the_ledger_only_once_taken(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "status.db")
            sql(path, "CREATE TABLE t (x)")
            other = sqlite3.connect(path, isolation_level=None)
            other.execute("BEGIN EXCLUSIVE")
            self.assertFalse(soak_faults.hold(root, "status", 0, timeout=0.2))
            self.assertFalse(os.path.exists(os.path.join(root, "soak-events.txt")))
            other.execute("COMMIT")
            self.assertTrue(soak_faults.hold(root, "status", 0, timeout=0.2))
            with open(os.path.join(root, "soak-events.txt")) as f:
                self.assertEqual([line.rstrip("\n").split("\t")[::2] for line in f], [["lock", "status"]])

    def test_an_si_file_at_its_fault_end(self):
        # A fault on tralun's NIT or SDT in a temporary root, tralun's write
        # during it played by the fault's wait; a stand-in checker prints
        # the file past its version byte. The ledger's sifile line holds
        # the file as it stood at the fault's end, before the put-back.
        table = b"\x01\x30\x00\x01" + b"the start's table"
        rewritten = b"\x01\x30\x00\x02" + b"the start's table"

        def write(p, data):
            with open(p, "wb") as f:
                f.write(data)

        def over_folder(p, data):
            os.rmdir(p)
            write(p, data)

        digest = soak_faults.hashlib.sha1(b"the start's table").hexdigest()[:16]
        cases = [
            # name, which, variant, tralun's write during the fault, sifile fields, the file after the put-back
            # last: the file before the fault, decoded the same way
            ("a cut SDT rewritten", "sdt", "truncated", lambda p: write(p, rewritten),
             ["written", "1", "2", digest, digest], rewritten),
            ("a replaced NIT left as the soak made it", "nit", "replaced", None, ["left", "1", "-", "-", digest],
             table),
            ("a removed NIT left", "nit", "removed", None, ["left", "1", "-", "-", digest], table),
            ("a removed SDT written with a text", "sdt", "removed", lambda p: write(p, b"xyz"),
             ["written", "1", "-", "undecodable", digest], b"xyz"),
            ("a folder at the NIT's name written over", "nit", "unwritable", lambda p: over_folder(p, rewritten),
             ["written", "1", "2", digest, digest], rewritten),
            ("a folder at the SDT's name stood", "sdt", "unwritable", None, ["left", "1", "-", "-", digest], table),
        ]
        for name, which, variant, owner, fields, after in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                check = os.path.join(root, "si_check")
                with open(check, "w") as f:
                    f.write('#!/bin/sh\n[ "$1" = --content ] && [ "$(head -c 3 "$2")" = "$(printf \'\\001\\060\\000\')" ]'
                            ' && exec tail -c +5 "$2"\nexit 1\n')
                os.chmod(check, 0o755)
                os.makedirs(os.path.join(root, "tmp", "ucontrol"))
                path = os.path.join(root, "tmp", "ucontrol", "archivo_%s_12289" % which.upper())
                write(path, table)
                fault = soak_faults.Fault(root, 7, "file", variant, which, 0)
                fault.sleep_until = lambda *_, **__: owner(path) if owner else None
                os.environ["SOAK_SI_CHECK"] = check
                try:
                    fault.run_file()
                finally:
                    del os.environ["SOAK_SI_CHECK"]
                with open(os.path.join(root, "soak-events.txt")) as f:
                    lines = [line.rstrip("\n").split("\t") for line in f]
                got = [g for g in lines if g[0] == "sifile"]
                self.assertEqual([g[2:] for g in got], [["7", os.path.basename(path)] + fields], lines)
                # Written before the put-back's proof and the fault's end.
                self.assertEqual([g[0] for g in lines if g[0] != "fault"], ["sifile", "met", "faultend"])
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), after)

    def test_a_write_lock_read_from_proc_locks(self):
        # The lock a stopped tralun holds is read from /proc/locks by its
        # process id and the file: here this process's own connection.
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "tralun.db")
            sql(path, "CREATE TABLE t (x)")
            c = sqlite3.connect(path, isolation_level=None)
            reader = sqlite3.connect(path, isolation_level=None)
            cases = [("no transaction", [], None),
                     ("a reader's transaction", ["BEGIN", "SELECT count(*) FROM t"], None),
                     ("BEGIN IMMEDIATE", ["BEGIN IMMEDIATE"], "reserved"),
                     ("BEGIN EXCLUSIVE", ["BEGIN EXCLUSIVE"], "exclusive")]
            for name, statements, want in cases:
                with self.subTest(name):
                    for st in statements:
                        c.execute(st).fetchall()
                    self.assertEqual(soak_faults.write_locks(os.getpid(), path), want)
                    self.assertIsNone(soak_faults.write_locks(os.getpid() + 1, path))
                    if c.in_transaction:
                        c.execute("COMMIT")
            # A writer waiting for a reader to end holds PENDING.
            reader.execute("BEGIN")
            reader.execute("SELECT count(*) FROM t").fetchall()
            c.execute("BEGIN IMMEDIATE")
            c.execute("INSERT INTO t VALUES (1)")
            c.execute("PRAGMA busy_timeout = 0")
            with self.assertRaises(sqlite3.OperationalError):
                c.execute("COMMIT")
            self.assertEqual(soak_faults.write_locks(os.getpid(), path), "pending")
            reader.execute("COMMIT")
            c.execute("COMMIT")


if __name__ == "__main__":
    unittest.main()
