#!/usr/bin/env python3
"""The soak's watch of the alarm rows, the SMS orders and the programs' life,
on the real clock, started in the background by bench/soak.sh.

    soak_watch.py <work>

Once a second it reads `alarma` and `ordenSms` of the status database and
writes to the ledger each row's first sight, its changes and its
disappearance, with the time of the sample that saw them; a sample the
database refused (a lock) changes nothing. Rows are keyed by id, kind and
`timeCreacion`, so that an id used again after a purge is another row:
    alarm <ms> seen|recovered|gone|moved <since> <id> <kind> <timeCreacion> <timeRecover> <flapping> <valor> [<old time>]
    order <ms> seen|state|gone <since> <id> <timeCreacion> <estado> <texto>
(<ms> the sample that saw the change, <since> the sample before it that
went through: the change came between them.)
("moved": the row of that id and kind whose `timeCreacion` the alarm
controller brought down, the earlier time last). Every 30 s the voluntary
context switches of each program as the soak last started it:
    alive <ms> <program> <pid> <switches>|gone
"""
import os
import signal
import sqlite3
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from soak_faults import Ledger, now_ms, pids  # noqa: E402

ALIVE_EVERY_S = 30.0


def number(text):
    try:
        return int(text)
    except ValueError:
        return 0


def switches(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


class Watch:
    def __init__(self, work):
        self.work = work
        self.ledger = Ledger(work)
        self.alarms = {}   # (id, kind, created) -> (recover, flapping, valor)
        self.orders = {}   # (id, created) -> (estado, texto)
        self.since = now_ms()

    def sample(self, db):
        try:
            rows = db.execute("SELECT idAlarma, tipo, timeCreacion, ifnull(timeRecover, 0), ifnull(flapping, 0), "
                              "ifnull(valor, '') FROM alarma").fetchall()
            orders = db.execute("SELECT idOrdenSms, timeCreacion, ifnull(estado, 0), ifnull(texto, '') "
                                "FROM ordenSms").fetchall()
        except sqlite3.Error:
            return
        ms, since = now_ms(), self.since
        self.since = ms
        now = {}
        for ida, kind, created, recover, flapping, valor in rows:
            now[(ida, kind, str(created))] = (str(recover), str(flapping), valor)
        gone = [k for k in self.alarms if k not in now]
        for key, (recover, flapping, valor) in sorted(now.items(), key=lambda kv: kv[0][0]):
            old = self.alarms.get(key)
            if old is None:
                # The same id and kind under an earlier creation time, open
                # and gone in this sample: the controller brought its time
                # down (an id used again after a purge comes with a later
                # time, the purged row recovered).
                moved = next((g for g in gone if g[0] == key[0] and g[1] == key[1] and self.alarms[g][0] in ("0", "")
                              and number(key[2]) < number(g[2])), None)
                if moved is not None:
                    gone.remove(moved)
                    self.ledger.add("alarm", ms, "moved", since, *key, recover, flapping, valor, moved[2])
                else:
                    self.ledger.add("alarm", ms, "seen", since, *key, recover, flapping, valor)
                if recover not in ("0", ""):
                    self.ledger.add("alarm", ms, "recovered", since, *key, recover, flapping, valor)
            elif old[0] in ("0", "") and recover not in ("0", ""):
                self.ledger.add("alarm", ms, "recovered", since, *key, recover, flapping, valor)
        for key in gone:
            recover, flapping, valor = self.alarms[key]
            self.ledger.add("alarm", ms, "gone", since, *key, recover, flapping, valor)
        self.alarms = now
        now = {(ido, str(created)): (str(estado), texto) for ido, created, estado, texto in orders}
        for key, (estado, texto) in sorted(now.items()):
            old = self.orders.get(key)
            if old is None:
                self.ledger.add("order", ms, "seen", since, key[0], key[1], estado, texto)
            elif old[0] != estado:
                self.ledger.add("order", ms, "state", since, key[0], key[1], estado, texto)
        for key in self.orders:
            if key not in now:
                self.ledger.add("order", ms, "gone", since, key[0], key[1], *self.orders[key])
        self.orders = now

    def alive(self):
        ms = now_ms()
        for name, pid in sorted(pids(self.work).items()):
            n = switches(pid)
            self.ledger.add("alive", ms, name, pid, "gone" if n is None else n)

    def run(self):
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        path = os.path.join(self.work, "status.db")
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=0.2, isolation_level=None)
        next_alive = time.monotonic()
        tick = time.monotonic()
        while True:
            self.sample(db)
            if time.monotonic() >= next_alive:
                self.alive()
                next_alive += ALIVE_EVERY_S
            tick += 1.0
            time.sleep(max(0.0, tick - time.monotonic()))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: soak_watch.py <work>", file=sys.stderr)
        sys.exit(2)
    Watch(sys.argv[1]).run()
