"""The heartbeat and svc rows of trapcast's run under the fault bench.

The alarm controller raises a "heartbeat" row (its texts empty) and an
"svc" row (the output services listed) and holds each open until trapcast
closes it (writes its `timeRecover`) after its notification. Here the bench
writes them as the controller does: a heartbeat once the one before was
closed and notified (or past its bound), an svc row once the one before was closed,
now and then at once after that close (before a pass read it closed) or
after deleting the open one (its service switched off: the next row may
take the freed id). Each svc row lists a service of its own, so its trap
names its row. Kills are aimed right after trapcast's close of such a row
(the row's `timeRecover` seen to change: trapcast writes no line there) and
right after a write of its saved state ("/tmp/.trap_estado"), before or
after the close. Judged: each row gets its trap once (fault_judges:
row_notices), none lost, none repeated beyond the README's resend.
"""
import os
import random
import threading
import time

import fault_judges as J
from fault_bench_core import QuickDb, now, try_q

OID_PREFIX = ".1.3.6.1.4.1.47231.1.3.2"
TRAP_OIDS = {OID_PREFIX + ".3.8": "heartbeat", OID_PREFIX + ".3.9": "svc"}
SVC_SID = OID_PREFIX + ".2.3.19"  # the third field of a service: its SID
STATE_FILE = "/tmp/.trap_estado"


def notice_traps(record):
    """The heartbeat and svc notifications in the stand-in's record: (time,
    kind, key, pid of the trapcast run), key the first service's SID of an
    svc trap (None for a heartbeat)."""
    out = []
    with open(record) as f:
        lines = f.readlines()
    for line in lines:
        parts = line.split()
        kinds = [TRAP_OIDS[p] for p in parts[2:] if p in TRAP_OIDS]
        if not kinds:
            continue
        key = None
        if kinds[0] == "svc" and SVC_SID in parts:
            i = parts.index(SVC_SID)
            key = parts[i + 2] if len(parts) > i + 2 else None
        out.append((float(parts[0]), kinds[0], key, int(parts[1])))
    return out


class NoticeRows:
    """The rows' writers and the aimed kills, in threads from start() to
    stop(); `until`: no row raised and no kill aimed after it (the run's
    settling). due(t): the bound of a row raised at t, by the faults on the
    run's path so far."""

    def __init__(self, b, inj, rnd, record, until, due):
        self.b, self.inj, self.record, self.until, self.due = b, inj, record, until, due
        self.rnd = random.Random(rnd.getrandbits(64))
        self.rows = []
        self.lock = threading.Lock()
        self.alive = [True]
        self.threads = []
        self.sid = 100
        self.drawn = dict(close=0, before=0, after=0, quick=0, off=0, purged=0, newer=0)
        self.state_changes = []  # when the saved state's file was seen changed

    # --- the rows, as the alarm controller writes them
    def _insert(self, kind, key=None):
        if kind == "svc":
            self.sid += 1
            key = str(self.sid)
            lcn = self.sid % 50 + 1
            valor, valor_snmp = "SID/status: 1/1/%s/%d " % (key, lcn), "(1) 1:1:%s:%d " % (key, lcn)
        else:
            valor = valor_snmp = ""
        creation = int(time.time())
        while self.alive[0]:
            r = try_q(self.b.status, "INSERT INTO alarma (timeCreacion, tipo, valor, timeRecover, valorRecover, "
                                     "flapping, valorSNMP) VALUES (?, ?, ?, 0, '', 0, ?) "
                                     "RETURNING idAlarma", creation, kind, valor, valor_snmp, seconds=2)
            if r is not None:
                break
        else:
            return None
        aim = self.rnd.choice((None, None, "close", "close", "before", "after"))
        row = dict(name="%s row %d" % (kind, r[0][0]), kind=kind, key=key, id=r[0][0], creation=creation,
                   valor_snmp=valor_snmp, queued=now(), closed=None, open_seen=None, deleted=None, aim=aim,
                   aimed=False)
        with self.lock:
            self.rows.append(row)
        self.b.ledger.add("queued %s%s" % (row["name"], " (kill aimed %s)" % {
            "close": "right after its close", "before": "at a saved-state write while it is open",
            "after": "at a saved-state write after its close"}[aim] if aim else ""))
        return row

    def _traps_of(self, row):
        items, _ = J.row_notices(self.rows_copy(), notice_traps(self.record), now() + 1)
        return next((it["done"] for it in items if it["id"] == row["id"] and it["queued"] == row["queued"]), [])

    def _wait(self, cond, row):
        """Until cond() or the row's bound has passed (or the run ends)."""
        while self.alive[0] and not cond():
            d = self.due(row["queued"])
            if d is not None and now() > d:
                return False
            time.sleep(0.1)
        return True

    def _heartbeats(self):
        while self.alive[0] and now() < self.until:
            row = self._insert("heartbeat")
            if row is None:
                return
            self._wait(lambda: self._traps_of(row), row)
            # The controller holds its heartbeat until the row is closed,
            # or raises the next one its period after it: here while the
            # notified row's close fails.
            while self.alive[0] and now() < self.until and row["closed"] is None and not self._newer_due(row):
                time.sleep(0.1)
            # The purge of recovered rows, now and then (all at once after
            # the clock was set a day forward): the next row may take the id.
            if row["closed"] is not None and self.rnd.random() < 0.25:
                if try_q(self.b.status, "DELETE FROM alarma WHERE idAlarma = ? AND timeRecover != 0", row["id"],
                         seconds=1) is not None:
                    self.drawn["purged"] += 1
                    self.b.ledger.add("  %s purged" % row["name"])
            self._pause(1.0, 4.0)

    def _svcs(self):
        row = None
        while self.alive[0] and now() < self.until:
            row = self._insert("svc")
            if row is None:
                return
            how = self.rnd.choice(("plain", "plain", "plain", "quick", "off"))
            if how == "off":
                self._pause(0.05, 1.5)
                gone = try_q(self.b.status, "DELETE FROM alarma WHERE idAlarma = ? AND timeRecover = 0 AND "
                                            "valorSNMP = ? RETURNING idAlarma", row["id"], row["valor_snmp"],
                             seconds=1) if row["closed"] is None else None
                if gone:
                    row["deleted"] = now()
                    self.drawn["off"] += 1
                    self.b.ledger.add("  %s deleted while open (its service switched off)" % row["name"])
                    continue  # the next row raised at once
            self._wait(lambda: row["closed"] is not None or self._newer_due(row), row)
            if row.get("newer") is not None:
                continue  # the next raised at once, over the close still failing
            if how == "quick" and row["closed"] is not None:
                # Raised before a pass read the row before closed.
                self.drawn["quick"] += 1
                self._pause(0.0, 0.3)
                continue
            self._wait(lambda: self._traps_of(row), row)
            self._pause(1.0, 4.0)

    def close_failing(self, margin=3.0):
        """A fault in force that fails trapcast's closes while its reads pass
        (the updates of alarma refused, a hold of the status database that
        lets reads through), `margin` s of it left at least: a newer row
        raised now is read while the close still fails."""
        for f in self.inj.faults:
            if f.start is None or f.end is not None or f.forgood or f.db != "status":
                continue
            if (f.kind == "refuse" and f.target == "alarma" and f.variant in ("update", "writes") or
                    f.kind == "hold" and f.variant in ("immediate", "reader")) and \
                    f.start + f.length - now() > margin:
                return f
        return None

    def _newer_due(self, row):
        """Whether the next row of the row's kind is raised now: the row
        notified and still open while a fault fails its close (its close
        owed, tried again after each pass: the newer row is read in its
        place meanwhile). Decided once per row, once its trap was seen
        under such a fault, for most rows met so."""
        if row.get("newer") is not None:
            return True
        if row.get("newer_drawn") or row["closed"] is not None or self.close_failing() is None:
            return False
        # Notified: its trap came (trapcast closes a row before it starts
        # its trap, in the same pass), so the close failed already; a row
        # raised before a pass read the one before would never be read.
        # The close is seen a little after it: the row still open a second
        # after its trap (the close's attempts failing meanwhile).
        traps = self._traps_of(row)
        if not traps or now() < traps[0] + 1.0:
            return False
        if row["closed"] is not None:
            return False
        row["newer_drawn"] = True
        if self.rnd.random() < 0.2 or now() >= self.until:
            return False
        row["newer"] = now()
        self.drawn["newer"] += 1
        self.b.ledger.add("  %s notified, its close failing: the next %s row raised over it" % (
            row["name"], row["kind"]))
        return True

    def _pause(self, a, b):
        end = now() + self.rnd.uniform(a, b)
        while self.alive[0] and now() < end:
            time.sleep(0.05)

    def rows_copy(self):
        with self.lock:
            return [dict(r) for r in self.rows]

    # --- the closes and the saved state's writes, and the kills aimed there
    def _kill(self, row, why):
        row["aimed"] = True
        if now() >= self.until or self.inj.quiet() or self.inj.closing:
            return
        self.drawn[row["aim"]] += 1
        # In a thread of its own: a restart delayed past a minute's turn
        # must not hold back the watching of the closes.
        threading.Thread(target=self.inj.kill, args=("aimed, right after %s of %s" % (why, row["name"]),),
                         daemon=True).start()

    def _watch(self):
        status, state = self.b.path("status.db"), self.b.path(STATE_FILE)
        seen_db = seen_state = None
        last_read = 0.0
        while self.alive[0]:
            try:
                st = os.stat(status)
                db_now = (st.st_ino, st.st_mtime_ns, st.st_size)
            except OSError:
                db_now = None
            try:
                st = os.stat(state)
                state_now = (st.st_ino, st.st_mtime_ns, st.st_size)
            except OSError:
                state_now = None
            with self.lock:
                open_rows = [r for r in self.rows if r["closed"] is None and r["deleted"] is None]
            if open_rows and (db_now != seen_db or now() - last_read > 0.5):
                seen_db, last_read = db_now, now()
                if not self._read_closes(open_rows):
                    # (Held, or the program stopped right after its commit
                    # holding its lock: read again in 50 ms, so a close is
                    # seen once it can be read, not half a second on.)
                    last_read -= 0.45
            if state_now != seen_state:
                seen_state = state_now
                self.state_changes.append(now())
                with self.lock:
                    due = [r for r in self.rows if not r["aimed"] and r["deleted"] is None and
                           (r["aim"] == "before" and r["closed"] is None or
                            r["aim"] == "after" and r["closed"] is not None)]
                if due and state_now is not None:
                    self._kill(due[0], "a saved-state write (%s)" % (
                        "the row open" if due[0]["aim"] == "before" else "the row closed"))
            time.sleep(0.001)

    def _read_closes(self, open_rows):
        # (A row this read finds open was closed after its start.)
        began = now()
        quick = QuickDb(self.b.path("status.db"))
        try:
            got = try_q(quick, "SELECT idAlarma, timeRecover, timeCreacion, valorSNMP FROM alarma WHERE idAlarma IN "
                               "(%s)" % ",".join(str(r["id"]) for r in open_rows))
        finally:
            quick.close()
        if got is None:
            return False
        held = dict((g[0], g) for g in got)
        for r in open_rows:
            g = held.get(r["id"])
            if g is None or g[2] != r["creation"] or g[3] != r["valor_snmp"]:
                continue
            if str(g[1]) in ("0", "None"):
                r["open_seen"] = began
                continue
            r["closed"] = now()
            self.b.ledger.add("  %s closed" % r["name"])
            if r["aim"] == "close" and not r["aimed"]:
                self._kill(r, "its close")
        return True

    def stale_windows(self, windows, settle=0.1):
        """The faults on the saved state (start, end), each carried on to
        the program's first write of the file after its end (the bench's
        put-back at the end aside): a run started before that write reads
        what stood before the fault, and knows nothing sent during it."""
        out = []
        for ws, we in windows:
            later = [t for t in self.state_changes if we is not None and t > we + settle]
            out.append((ws, None if we is None else (later[0] if later else now())))
        return out

    def start(self):
        for fn in (self._heartbeats, self._svcs, self._watch):
            t = threading.Thread(target=fn, daemon=True)
            t.start()
            self.threads.append(t)

    def stop(self, seconds):
        """The writers and the watcher stopped; then the last rows' traps
        waited for, `seconds` at most."""
        end = now() + seconds
        while now() < end and any(t.is_alive() for t in self.threads[:2]):
            time.sleep(0.1)
        rows = self.rows_copy()
        while now() < end:
            items, _ = J.row_notices(rows, notice_traps(self.record), now() + 1)
            if all(it["done"] or it["deleted"] for it in items):
                break
            time.sleep(0.5)
        self.alive[0] = False
        self.stopped = now()  # the closes seen up to here
        for t in self.threads:
            t.join(5)
