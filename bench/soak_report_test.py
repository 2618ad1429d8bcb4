#!/usr/bin/env python3
"""The soak report's judgement on small fixtures of peer records.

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
import soak_report  # noqa: E402

T0 = 1_700_000_000_000  # the run's start, ms
KOP1, KOP2, HIGH = 1, 2, 11
NUM_OID = soak_report.NUMMODULOS_OID


def s(sec):
    """ms at `sec` seconds into the run."""
    return T0 + int(sec * 1000)


class Fixture:
    """A work folder with the soak's ledger and the peers' records."""

    def __init__(self, root):
        self.root = root
        self.events = [("unit", T0, KOP1, KOP2, HIGH)]
        self.rack = []
        self.sms = []
        self.traps = []
        self.alarms = []  # (tipo, created s, recovered s or 0, flapping)
        self.orders = []  # (texto, estado, created s)

    def event(self, *fields):
        self.events.append(fields)

    def queue(self, sec, value, row=1):
        self.event("queue", s(sec), row, KOP2, "KOP_12", value)

    def write(self, sec, address, value):
        self.rack.append("%d write %d 2 %02x" % (s(sec), address, value))

    def pull(self, start, end, alarm=True, sms=True, traps=True):
        self.event("pull", s(start), HIGH)
        self.event("putback", s(end), HIGH)
        if alarm:
            created, recovered = start + 115, end + 12
            self.alarms.append(("nummodulos", created, recovered, 0))
            if sms:
                self.modem(created + 20, "ERROR. nummodulos: 10 of 11")
                self.modem(recovered + 20, "RECOVER. nummodulos: 11 of 11")
            if traps:
                self.trap(created + 3, "ON")
                self.trap(recovered + 3, "OFF")

    def modem(self, sec, text, ordered=True):
        self.sms.append("%.3f\t+34600111222\t%s" % (s(sec) / 1000, text))
        if ordered:
            self.orders.append((text, 1, sec - 10))

    def trap(self, sec, state):
        self.traps.append('TRAP %d TRAP2, SNMP v2c, community public : .1.3.6.1.2.1.1.3.0 = Timeticks: (1) 0:00:00.01|'
                          '.1.3.6.1.6.3.1.1.4.1.0 = OID: %s|%s.1 = STRING: "%s"' % (s(sec) // 1000, NUM_OID, NUM_OID, state))

    def write_files(self):
        self.event("over", s(3000))
        self.event("drained", s(3100), "yes")
        with open(os.path.join(self.root, "soak-events.txt"), "w") as f:
            for e in self.events:
                f.write("\t".join(str(x) for x in e) + "\n")
        for name, lines in (("rack-record.txt", self.rack), ("sms-record.txt", self.sms)):
            with open(os.path.join(self.root, name), "w") as f:
                f.writelines(line + "\n" for line in lines)
        os.makedirs(os.path.join(self.root, "snmptrapd"), exist_ok=True)
        with open(os.path.join(self.root, "snmptrapd", "received.txt"), "w") as f:
            f.write("NET-SNMP version 5.9.3\n")
            f.writelines(line + "\n" for line in self.traps)
        db = sqlite3.connect(os.path.join(self.root, "status.db"))
        db.executescript("CREATE TABLE alarma (idAlarma INTEGER PRIMARY KEY, timeCreacion INTEGER, tipo TEXT, valor TEXT,"
                         " timeAck INTEGER, timeRecover INTEGER, valorRecover TEXT, flapping INTEGER, valorSNMP TEXT);"
                         "CREATE TABLE ordenSms (idOrdenSms INTEGER PRIMARY KEY, telefono TEXT, texto TEXT,"
                         " timeCreacion INTEGER, timeModificacion INTEGER, estado INTEGER, numIntentosRealizados INTEGER);")
        for tipo, created, recovered, flapping in self.alarms:
            db.execute("INSERT INTO alarma (timeCreacion, tipo, timeRecover, flapping) VALUES (?, ?, ?, ?)",
                       (s(created) // 1000, tipo, s(recovered) // 1000 if recovered else 0, flapping))
        for texto, estado, created in self.orders:
            db.execute("INSERT INTO ordenSms (texto, estado, timeCreacion) VALUES (?, ?, ?)",
                       (texto, estado, s(created) // 1000))
        db.commit()
        db.close()

    def judge(self):
        self.write_files()
        return soak_report.report(self.root, 150)


def clean_run(f):
    """Two changes, a schedule and a long pull, all received once."""
    f.queue(10, 5, row=1)
    f.write(12, KOP2, 5)
    f.queue(40, 9, row=2)
    f.write(41, KOP2, 9)
    f.event("schedule", s(50), 900, KOP1, "KOP_12", 7, s(120) // 1000)
    f.write(121, KOP1, 7)
    f.pull(200, 400)


class SoakReportTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.f = Fixture(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def counts(self, v):
        return len(v.lost), len(v.unexpected), len(v.missed)

    def test_clean_run_passes(self):
        clean_run(self.f)
        v = self.f.judge()
        self.assertEqual(self.counts(v), (0, 0, 0), "\n".join(v.lines))

    def test_changes_and_schedules(self):
        # Each case: the fixture's extra records -> (lost, unexpected, missed, accepted kinds).
        cases = [
            ("intermediate value never sent, the next one much later",
             lambda f: (f.queue(60, 3, row=3), f.queue(200, 4, row=4), f.write(201, KOP2, 4)),
             (1, 0, 0), {}),
            ("intermediate value replaced before anything was sent",
             lambda f: (f.queue(60, 3, row=3), f.queue(61, 4, row=4), f.write(65, KOP2, 4)),
             (0, 0, 0), {}),
            ("intermediate value replaced while the daemon was down",
             lambda f: (f.queue(60, 3, row=3), f.event("kill", s(60.5), "tralun"), f.queue(200, 4, row=4),
                        f.write(201, KOP2, 4)),
             (0, 0, 0), {}),
            ("intermediate value skipped while others were written",
             lambda f: (f.queue(60, 3, row=3), f.write(60.5, KOP2, 9), f.queue(61, 4, row=4), f.write(65, KOP2, 4)),
             (1, 1, 0), {}),
            ("the value was written before it was queued, not after",
             lambda f: (f.write(59.9, KOP2, 3), f.write(59.95, KOP2, 11), f.queue(60, 3, row=3)),
             (2, 0, 0), {}),
            ("a schedule of the value the module holds sends nothing",
             lambda f: f.event("schedule", s(300), 901, KOP1, "KOP_12", 7, s(600) // 1000),
             (0, 0, 0), {"changes to the value the module held: nothing to send": 1}),
            ("a first change to the value held at the start sends nothing",
             lambda f: (f.events.insert(1, ("held", T0, KOP1, "KOP_12", 4)),
                        f.event("schedule", s(20), 899, KOP1, "KOP_12", 4, s(60) // 1000)),
             (0, 0, 0), {"changes to the value the module held: nothing to send": 1}),
            ("a first change to another value than held at the start",
             lambda f: (f.events.insert(1, ("held", T0, KOP1, "KOP_12", 4)),
                        f.event("schedule", s(20), 899, KOP1, "KOP_12", 5, s(60) // 1000)),
             (1, 0, 0), {}),
            ("last value never written",
             lambda f: f.queue(60, 3, row=3),
             (2, 0, 0), {}),
            ("re-sent after a kill of the daemon",
             lambda f: (f.event("kill", s(42), "tralun"), f.write(50, KOP2, 9)),
             (0, 0, 0), {"re-sent after a restart of the main daemon": 1}),
            ("re-sent without a restart",
             lambda f: f.write(50, KOP2, 9),
             (0, 1, 0), {}),
            ("schedule not run, scheduler restarted across its minute",
             lambda f: (f.event("schedule", s(300), 901, KOP1, "KOP_12", 3, s(600) // 1000),
                        f.event("kill", s(590), "scheduler")),
             (0, 0, 0), {"schedules not run: the scheduler was down across their minute": 1}),
            ("schedule not run, scheduler up",
             lambda f: f.event("schedule", s(300), 901, KOP1, "KOP_12", 3, s(600) // 1000),
             (1, 0, 0), {}),
            ("schedule's value written long after its minute",
             lambda f: (f.event("schedule", s(300), 901, KOP1, "KOP_12", 3, s(600) // 1000), f.write(900, KOP1, 3)),
             (1, 0, 0), {}),
        ]
        for name, extra, want, accepted in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                f = Fixture(root)
                clean_run(f)
                extra(f)
                f.rack.sort()
                v = f.judge()
                self.assertEqual(self.counts(v), want, "\n".join(v.lines))
                for kind, n in accepted.items():
                    self.assertEqual(v.accepted[kind], n, "\n".join(v.lines))

    def test_pulls_alarms_sms_and_traps(self):
        cases = [
            ("long pull without an alarm", lambda f: f.pull(1000, 1300, alarm=False), (0, 0, 1), {}),
            ("short pull without an alarm", lambda f: f.pull(1000, 1100, alarm=False), (0, 0, 0), {}),
            ("long pull across a daemon kill, no alarm",
             lambda f: (f.pull(1000, 1300, alarm=False), f.event("kill", s(1100), "tralun")), (0, 0, 0), {}),
            ("alarm without its SMS", lambda f: f.pull(1000, 1300, sms=False), (2, 0, 0), {}),
            ("alarm without its traps", lambda f: f.pull(1000, 1300, traps=False), (2, 0, 0), {}),
            ("ERROR SMS twice after a kill of the modem controller",
             lambda f: (f.pull(1000, 1300), f.event("kill", s(1130), "cellwarden"),
                        f.modem(1140, "ERROR. nummodulos: 10 of 11", ordered=False)),
             (0, 0, 0), {"ERROR SMS repeated after a kill of cellwarden": 1}),
            ("ERROR SMS twice without a kill",
             lambda f: (f.pull(1000, 1300), f.modem(1140, "ERROR. nummodulos: 10 of 11", ordered=False)),
             (0, 1, 0), {}),
            ("ON trap twice without a kill", lambda f: (f.pull(1000, 1300), f.trap(1150, "ON")), (0, 1, 0), {}),
            ("ON trap twice after a kill of the trap sender",
             lambda f: (f.pull(1000, 1300), f.event("kill", s(1116), "trapcast"), f.trap(1150, "ON")),
             (0, 0, 0), {"ON trap repeated after a kill of trapcast": 1}),
            ("flapping alarm sends no SMS",
             lambda f: (f.event("pull", s(1000), HIGH), f.event("putback", s(1300), HIGH),
                        f.alarms.append(("nummodulos", 1115, 1312, 1)), f.trap(1118, "ON"), f.trap(1315, "OFF")),
             (0, 0, 0), {}),
            ("flapping alarm that turned flapping at its recovery: its ERROR and a (flapping) RECOVER",
             lambda f: (f.event("pull", s(1000), HIGH), f.event("putback", s(1300), HIGH),
                        f.alarms.append(("nummodulos", 1115, 1312, 1)), f.trap(1118, "ON"), f.trap(1315, "OFF"),
                        f.modem(1135, "ERROR. nummodulos: 10 of 11"),
                        f.modem(1330, "RECOVER. nummodulos: 11 of 11 (flapping)")),
             (0, 0, 0), {}),
            ("flapping alarm with its ERROR SMS and no RECOVER",
             lambda f: (f.event("pull", s(1000), HIGH), f.event("putback", s(1300), HIGH),
                        f.alarms.append(("nummodulos", 1115, 1312, 1)), f.trap(1118, "ON"), f.trap(1315, "OFF"),
                        f.modem(1135, "ERROR. nummodulos: 10 of 11")),
             (1, 0, 0), {}),
            ("alarm continued by a restarted alarm controller: its ERROR SMS before the row's time",
             lambda f: (f.modem(1020, "ERROR. nivelsalida: low"), f.event("kill", s(1100), "vigil"),
                        f.alarms.append(("nivelsalida", 1400, 1600, 0)), f.modem(1620, "RECOVER. nivelsalida: OK")),
             (0, 0, 0), {}),
            ("the same without a restart of the alarm controller",
             lambda f: (f.modem(1020, "ERROR. nivelsalida: low"),
                        f.alarms.append(("nivelsalida", 1400, 1600, 0)), f.modem(1620, "RECOVER. nivelsalida: OK")),
             (1, 0, 0), {}),
            ("a second alarm of a kind continued after a restart: each its own SMS",
             lambda f: (f.alarms.append(("nivelsalida", 500, 700, 0)), f.modem(520, "ERROR. nivelsalida: low"),
                        f.modem(720, "RECOVER. nivelsalida: OK"), f.modem(1020, "ERROR. nivelsalida: low"),
                        f.event("kill", s(1100), "vigil"), f.alarms.append(("nivelsalida", 1400, 1600, 0)),
                        f.modem(1620, "RECOVER. nivelsalida: OK")),
             (0, 0, 0), {}),
            ("an alarm's ERROR SMS after its recovery, a restart of the alarm controller, a later alarm",
             lambda f: (f.alarms.append(("nivelsalida", 500, 520, 0)), f.modem(560, "ERROR. nivelsalida: low"),
                        f.modem(580, "RECOVER. nivelsalida: OK"), f.event("kill", s(700), "vigil"),
                        f.alarms.append(("nivelsalida", 900, 1000, 0)), f.modem(960, "ERROR. nivelsalida: low"),
                        f.modem(1040, "RECOVER. nivelsalida: OK")),
             (0, 0, 0), {}),
            ("an alarm flapping as raised, a restart of the alarm controller, a later alarm",
             lambda f: (f.alarms.append(("nivelsalida", 500, 600, 1)), f.event("kill", s(700), "vigil"),
                        f.alarms.append(("nivelsalida", 900, 1000, 0)), f.modem(960, "ERROR. nivelsalida: low"),
                        f.modem(1040, "RECOVER. nivelsalida: OK")),
             (0, 0, 0), {}),
            ("two pulls 5 s apart, one alarm raised in the first for both",
             lambda f: (f.event("pull", s(1000), HIGH), f.event("putback", s(1118), HIGH),
                        f.event("pull", s(1123), HIGH), f.event("putback", s(1300), HIGH),
                        f.alarms.append(("nummodulos", 1115, 1312, 0)), f.trap(1118, "ON"), f.trap(1315, "OFF"),
                        f.modem(1135, "ERROR. nummodulos: 10 of 11"), f.modem(1330, "RECOVER. nummodulos: 11 of 11")),
             (0, 0, 0), {}),
            ("two pulls 40 s apart, the module seen back between: an alarm each",
             lambda f: (f.event("pull", s(1000), HIGH), f.event("putback", s(1160), HIGH),
                        f.alarms.append(("nummodulos", 1115, 1165, 0)), f.trap(1118, "ON"), f.trap(1168, "OFF"),
                        f.modem(1135, "ERROR. nummodulos: 10 of 11"), f.modem(1180, "RECOVER. nummodulos: 11 of 11"),
                        f.pull(1200, 1400)),
             (0, 0, 0), {}),
            ("two long pulls 120 s apart with one alarm",
             lambda f: (f.pull(1000, 1200), f.event("pull", s(1320), HIGH), f.event("putback", s(1520), HIGH)),
             (0, 0, 1), {}),
            ("an alarm raised in the drain, its ERROR SMS still queued at the end",
             lambda f: (f.alarms.append(("nivelsalida", 2990, 0, 0)), f.orders.append(("ERROR. nivelsalida: low", 0, 2991))),
             (0, 0, 0), {"SMS still queued at the end": 1}),
            ("the same with its order refused",
             lambda f: (f.alarms.append(("nivelsalida", 2990, 0, 0)), f.orders.append(("ERROR. nivelsalida: low", 2, 2991))),
             (1, 0, 0), {}),
            ("ERROR SMS over 160 bytes, refused by the modem controller",
             lambda f: (f.event("pull", s(1000), HIGH), f.event("putback", s(1300), HIGH),
                        f.alarms.append(("nummodulos", 1115, 1312, 0)), f.trap(1118, "ON"), f.trap(1315, "OFF"),
                        f.orders.append(("ERROR. nummodulos: " + "x" * 150, 2, 1116)),
                        f.modem(1340, "RECOVER. nummodulos: 11 of 11")),
             (0, 0, 0), {"SMS orders over 160 bytes, not sent by design": 1}),
            ("SMS marked sent never at the modem",
             lambda f: f.orders.append(("ERROR. temperatura: 70", 1, 500)), (1, 0, 0), {}),
        ]
        for name, extra, want, accepted in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                f = Fixture(root)
                clean_run(f)
                extra(f)
                v = f.judge()
                self.assertEqual(self.counts(v), want, "\n".join(v.lines))
                for kind, n in accepted.items():
                    self.assertEqual(v.accepted[kind], n, "\n".join(v.lines))

    def test_program_exit_status(self):
        clean_run(self.f)
        self.f.pull(1000, 1300, alarm=False)
        self.f.write_files()
        r = subprocess.run([sys.executable, os.path.join(HERE, "soak_report.py"), self.tmp.name, "150"],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("MISSED: pull 2", r.stdout)


if __name__ == "__main__":
    unittest.main()
