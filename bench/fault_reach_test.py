#!/usr/bin/env python3
"""The reach table's readers of tralun's removals on made-up log lines and
ledger events.

    python3 bench/fault_reach_test.py
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_reach as R  # noqa: E402

OWED = ("3 eliminaModulo: Rows of the removed module not deleted, tried again later; no module at its address "
        "takes queued work until they are: module %d: DELETE FROM variableModulo WHERE dirTralun = '%d'")
DONE = "4 eliminaModulo: Rows of the removed module deleted: module %d"
REOPENED = "4 vigilaBasesDatos: Database file was replaced, reopened: /w/tralun.db"
CONFIG_REOPENED = "4 vigilaBasesDatos: Database file was replaced, reopened: /w/config.db"
START = "5 loop: ************* SUPERVISE LOOP STARTS **************"


class TakenUpOwing(unittest.TestCase):
    CASES = [
        # (lines, files taken up with a removal owed)
        ([OWED % (5, 5), REOPENED], 1),
        ([OWED % (5, 5), "6 cargaIdentificacion: HWDisponibles: 1", REOPENED, REOPENED], 1),
        # The removal done first, or the run ended: nothing owed then.
        ([OWED % (5, 5), DONE % 5, REOPENED], 0),
        ([OWED % (5, 5), START, REOPENED], 0),
        # Another address's removal done leaves this one owed.
        ([OWED % (5, 5), DONE % 4, REOPENED], 1),
        # The configuration database's file is not the module database.
        ([OWED % (5, 5), CONFIG_REOPENED], 0),
        ([REOPENED, OWED % (5, 5)], 0),
        ([OWED % (5, 5), REOPENED, OWED % (5, 5), "4 cargaModulosBaseDatos: Known modules read: /w/tralun.db"], 2),
    ]

    def test_cases(self):
        for lines, want in self.CASES:
            with self.subTest(lines=lines):
                self.assertEqual(R.taken_up_owing(lines), want)


class PulledInHold(unittest.TestCase):
    HOLD = "hold tralun.db (immediate) 4.3 s"
    CASES = [
        ([(1, "fault start " + HOLD), (2, "pull module 5"), (5, "fault end   " + HOLD)], 1),
        ([(1, "fault start " + HOLD), (2, "module 5 taken out for another model"), (5, "fault end   " + HOLD)], 1),
        # A pull after its end, before its start, or in a hold of another
        # kind, holds no removal back.
        ([(1, "fault start " + HOLD), (5, "fault end   " + HOLD), (6, "pull module 5")], 0),
        ([(0, "pull module 5"), (1, "fault start " + HOLD), (5, "fault end   " + HOLD)], 0),
        ([(1, "fault start hold tralun.db 2.0 s"), (2, "pull module 5"), (5, "fault end   hold tralun.db 2.0 s")], 0),
        # The end line of an aimed end still closes it.
        ([(1, "fault start " + HOLD), (5, "fault end   " + HOLD + ", aimed, right after: x"),
          (6, "pull module 5")], 0),
    ]

    def test_cases(self):
        for events, want in self.CASES:
            with self.subTest(events=events):
                self.assertEqual(R.pulled_in_hold(events), want)


class VigilOrdersHeld(unittest.TestCase):
    STARTS = "5 main: ********************** Vigil STARTS ********************************"
    HARD = "2 procesaNotificacionEvento: HARD_%s: idServicio: %s"
    READ = "3 doSelect: Error reading data table ordenSms . Attempt: %d"
    AWAY = "3 doSelect: no such table: ordenSms"
    LOCKED = "3 doSelect: database is locked"

    def lookup(self, cause, last=2):
        return [x for k in range(last + 1) for x in (self.READ % k, cause)]

    def test_a_restarted_runs_lookup_met_away_then_held(self):
        continued = [self.STARTS, self.HARD % ("ERROR", "nummodulos")]
        cases = [
            # (lines, ERROR's, RECOVER's)
            (continued + self.lookup(self.AWAY) + self.lookup(self.LOCKED), 1, 0),
            ([self.STARTS, self.HARD % ("RECOVER", "nummodulos")] + self.lookup(self.AWAY) +
             self.lookup(self.LOCKED), 0, 1),
            # The held look-up passed at a later attempt: not held through.
            (continued + self.lookup(self.AWAY) + self.lookup(self.LOCKED, 1), 0, 0),
            # Held first, or held with no look-up met away before it.
            (continued + self.lookup(self.LOCKED) + self.lookup(self.AWAY), 0, 0),
            # Another service's step; or a new run between the two look-ups.
            ([self.STARTS, self.HARD % ("ERROR", "cam")] + self.lookup(self.AWAY) + self.lookup(self.LOCKED), 0, 0),
            (continued + self.lookup(self.AWAY) + [self.STARTS] + self.lookup(self.LOCKED), 0, 0),
            # Each run counts once.
            (2 * (continued + self.lookup(self.AWAY) + self.lookup(self.LOCKED) + self.lookup(self.LOCKED)), 2, 0),
        ]
        entries = dict(R.ENTRIES["vigil"])
        for lines, errors, recovers in cases:
            with self.subTest(lines=lines):
                self.assertEqual(entries["a restarted run's look-up of a continued row's orders: away, then held"](
                    lines, []), errors)
                self.assertEqual(entries["... of a leftover row's closing (its RECOVER decision)"](lines, []),
                                 recovers)


class SchedulerWrites(unittest.TestCase):
    def test_a_writes_fault_in_its_second_round_is_counted_from_the_ledger(self):
        entry = dict(R.ENTRIES["scheduler"])["a write's fault ending in its second round"]
        line = "  refuse tralun.db variableModuloModif (insert) 6.1 s: a write's fault ending in its second round"
        self.assertEqual(entry([], [(300.0, line + " (minute 5)"), (301.0, "fault end   refuse tralun.db")]), 1)
        # Aimed but not seen ending there: not reached.
        self.assertEqual(entry([], [(300.0, "  refuse tralun.db variableModuloModif (insert) 6.1 s spans the turn "
                                            "of minute 5, ending in its write's second round")]), 0)


class TrapcastCommitKills(unittest.TestCase):
    def test_a_kill_stopped_at_a_close_s_commit_is_counted_by_the_state_it_met(self):
        entries = dict(R.ENTRIES["trapcast"])
        unwritable = entries["a kill right after a close's commit, state unwritable"]
        writable = entries["a kill right after a close's commit, state writable"]
        line = ("kill aimed, right after its commit of a close (its saved state %s) (stopped right after its "
                "unlink of /w/status.db-journal)")
        for how, want in (("unwritable", (1, 0)), ("writable", (0, 1))):
            events = [(84.5, line % how)]
            self.assertEqual((unwritable([], events), writable([], events)), want)
        # Armed only, the program never stopped there: not reached.
        events = [(84.2, "  a stop armed at its next commit of status.db (its saved state unwritable)")]
        self.assertEqual((unwritable([], events), writable([], events)), (0, 0))


class StayingSteps(unittest.TestCase):
    STAY = "clock (back 1h) 64.0 s kill-free, then stays"
    PLAIN = "clock (forward 1d) 12.0 s"
    CASES = [
        # (events, staying steps reached, plain steps without a kill)
        ([(9.5, "  clock step that stays made with 2 texts pending"), (10, "fault start " + STAY),
          (74, "fault end   " + STAY)], 1, 0),
        # No text pending at it, but one queued right after.
        ([(9.5, "  clock step that stays made with 0 texts pending"), (10, "fault start " + STAY),
          (14, "queued fault-bench 3"), (74, "fault end   " + STAY)], 1, 0),
        # Nothing pending nor queued soon after: no wait it could stretch.
        ([(9.5, "  clock step that stays made with 0 texts pending"), (10, "fault start " + STAY),
          (20.5, "queued fault-bench 3"), (74, "fault end   " + STAY)], 0, 0),
        # A kill just before the step is no kill in its quiet.
        ([(9.4, "kill between faults"), (9.5, "  clock step that stays made with 1 texts pending"),
          (10, "fault start " + STAY), (74, "fault end   " + STAY)], 1, 0),
        # A kill in its quiet, or a quiet the run never finished.
        ([(9.5, "  clock step that stays made with 1 texts pending"), (10, "fault start " + STAY),
          (40, "kill between faults"), (74, "fault end   " + STAY)], 0, 0),
        ([(9.5, "  clock step that stays made with 1 texts pending"), (10, "fault start " + STAY)], 0, 0),
        # A plain step put back is no staying one, and the staying one is
        # no plain step.
        ([(10, "fault start " + PLAIN), (11, "queued fault-bench 3"), (22, "fault end   " + PLAIN)], 0, 1),
    ]

    def test_cases(self):
        for events, stays, plain in self.CASES:
            with self.subTest(events=events):
                self.assertEqual(R.staying_steps(events), stays)
                self.assertEqual(R.steps(events, False), plain)
                entry = dict(R.ENTRIES["cellwarden"])["a clock step that stays, texts pending, no kill in its quiet"]
                self.assertEqual(entry([], events), stays)


class RefusedOverOlder(unittest.TestCase):
    LINE = "  own /tmp/.trap_estado (full) 12.3 s: %d writes of it refused, %s at its start"
    CASES = [
        ([(9, LINE % (3, "an older file in place"))], 1),
        # None met, or no older file to keep: not the case it tells.
        ([(9, LINE % (0, "an older file in place"))], 0),
        ([(9, LINE % (3, "no older file"))], 0),
        ([(9, LINE.replace(".trap_estado", ".osd_mostrados") % (3, "an older file in place"))], 0),
    ]

    def test_cases(self):
        for events, want in self.CASES:
            with self.subTest(events=events):
                self.assertEqual(R.refused_over_older(events, "/tmp/.trap_estado"), want)


class RefusedWrites(unittest.TestCase):
    def test_only_the_refused_writes_of_its_temporary_files_count(self):
        import tempfile
        import fault_bench_core as C
        d = os.path.realpath(tempfile.mkdtemp())
        self.addCleanup(lambda: __import__("shutil").rmtree(d))
        state = os.path.join(d, "tmp", ".trap_estado")
        met = os.path.join(d, "io.met")
        with open(met, "w") as f:
            f.write("".join(line + "\n" for line in [
                "7 write %s.Ab3dE9" % state,               # counted
                "7 write %s" % state,                      # the file itself: never written in place
                "7 write %s.Ab3dE" % state,                # not a name of six characters after it
                "7 write %s.Ab3dE9x" % state,
                "7 sync %s.Ab3dE9" % state,                # another call
                "7 stopped %s.Ab3dE9" % state,
                "7 write %s/x.trap_estado.Ab3dE9" % d,      # another file's
            ]))
        self.assertEqual(C.refused_writes(met, state), ["7 write %s.Ab3dE9" % state])
        self.assertEqual(C.refused_writes(os.path.join(d, "none"), state), [])


if __name__ == "__main__":
    unittest.main()
