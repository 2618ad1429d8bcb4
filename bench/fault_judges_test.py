#!/usr/bin/env python3
"""The fault bench's judges on small records of a clean run, and on the same
records tampered with one fault at a time: each tampering must fail.

    python3 bench/fault_judges_test.py
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_judges as J  # noqa: E402


class Deadline(unittest.TestCase):
    def test_faults_extend_the_bound_in_a_chain_and_for_good_ends_it(self):
        cases = [
            ([], 100.0, 130.0),
            ([(110.0, 150.0)], 100.0, 180.0),                  # a fault within the bound
            ([(110.0, 150.0), (170.0, 200.0)], 100.0, 230.0),  # a second one before the new deadline
            ([(110.0, 150.0), (190.0, 200.0)], 100.0, 180.0),  # one after it: not counted
            ([(10.0, 20.0)], 100.0, 130.0),                    # one before the work
            ([(110.0, None)], 100.0, None),                    # for good
        ]
        for windows, start, due in cases:
            self.assertEqual(J.deadline(start, 30.0, windows), due, windows)


def orders_of(*counts, ended=True):
    out = []
    for n, c in enumerate(counts):
        t = 100.0 * n
        out.append(dict(queued=t, ended=t + 20 if ended else None, changes=[t + 1 + i for i in range(c)],
                        excused=[]))
    return out


class Sigwatch(unittest.TestCase):
    def test_eleven_changes_per_order_pass(self):
        v = J.judge_sigwatch(orders_of(11, 11, 4), 30)
        self.assertEqual(J.failures(v), 0, v)
        self.assertEqual(v["done"], 3)

    def test_a_twelfth_change_fails(self):
        v = J.judge_sigwatch(orders_of(11, 12, 11), 30)
        self.assertEqual(v["repeated"], 1, v)
        self.assertIn("order 2: 12 changes (limit 11)", v["notes"])
        o = orders_of(11, 12)
        o[1]["accept_extra"] = True  # killed while its count row was missing
        v = J.judge_sigwatch(o, 30)
        self.assertEqual((v["accepted"], J.failures(v)), (1, 0), v)

    def test_an_order_that_never_ends_is_lost_unless_a_fault_for_good_held_it(self):
        o = orders_of(11, 5)
        o[1]["ended"] = None
        self.assertEqual(J.judge_sigwatch(o, 30)["lost"], 1)
        o[1]["excused"] = [(110.0, None)]
        v = J.judge_sigwatch(o, 30)
        self.assertEqual((v["lost"], v["impossible"], J.failures(v)), (0, 1, 0))

    def test_an_order_ending_past_the_bound_after_its_fault_misses_it(self):
        o = orders_of(11)
        o[0]["ended"] = 85.0
        o[0]["excused"] = [(5.0, 50.0)]
        self.assertEqual(J.judge_sigwatch(o, 30)["missed_bound"], 1)
        o[0]["ended"] = 75.0
        self.assertEqual(J.failures(J.judge_sigwatch(o, 30)), 0)


def vigil_record():
    """Two outages: pull at 0 and 400, back at 150 and 550; their orders."""
    outages = [dict(pull=0.0, back=150.0, next=400.0, alarm=True),
               dict(pull=400.0, back=550.0, next=800.0, alarm=True)]
    orders = [(1, 120, "ERROR. nummodulos: 8"), (2, 160, "RECOVER. nummodulos: 9"),
              (3, 520, "ERROR. nummodulos: 8"), (4, 560, "RECOVER. nummodulos: 9")]
    return outages, orders


def renumbered(orders):
    """The orders in the order of their times, with the ids the table gives."""
    return [(n, t, x) for n, (_, t, x) in enumerate(sorted(orders, key=lambda o: o[1]), 1)]


class Vigil(unittest.TestCase):
    def test_one_error_then_one_recover_per_outage_passes(self):
        outages, orders = vigil_record()
        v = J.judge_vigil(outages, orders, [(530.0, True)])
        self.assertEqual((J.failures(v), v["done"], v["queued"]), (0, 4, 4), v)

    def test_a_recover_in_the_second_of_the_next_pull_counts_once(self):
        outages, orders = vigil_record()
        orders[1] = (2, 399, "RECOVER. nummodulos: 9")
        v = J.judge_vigil(outages, orders, [])
        self.assertEqual((J.failures(v), v["done"]), (0, 4), v)

    def test_tampered_orders_fail(self):
        outages, orders = vigil_record()
        cases = [
            ("a RECOVER removed", [o for o in orders if o[0] != 2], "lost"),
            ("an ERROR removed", [o for o in orders if o[0] != 3], "lost"),
            ("a RECOVER doubled", orders + [(5, 565, "RECOVER. nummodulos: 9")], "repeated"),
            ("an ERROR doubled", orders[:1] + [(9, 125, "ERROR. nummodulos: 8")] + orders[1:], "repeated"),
            ("a RECOVER while the module is out", [(1, 120, "ERROR. nummodulos: 8"), (2, 140, "RECOVER. x"),
                                                   (3, 520, "ERROR. nummodulos: 8"), (4, 560, "RECOVER. x")],
             "false_alerts"),
            ("an order outside any outage", orders + [(5, 900, "ERROR. nummodulos: 8")], "false_alerts"),
        ]
        for name, tampered, field in cases:
            v = J.judge_vigil(outages, renumbered(tampered), [])
            self.assertGreater(v[field], 0, name)
            self.assertGreater(J.failures(v), 0, name)

    def test_a_recover_lost_by_a_kill_while_held_is_accepted_only_there(self):
        outages, orders = vigil_record()
        lost = [o for o in orders if o[0] != 2]
        v = J.judge_vigil(outages, lost, [], accepted_losses={0})
        self.assertEqual((v["accepted"], J.failures(v)), (1, 0), v)
        v = J.judge_vigil(outages, lost, [], accepted_losses={1})
        self.assertEqual(v["lost"], 1, v)

    def test_an_active_alarms_row_read_recovered_is_a_false_alert(self):
        outages, orders = vigil_record()
        v = J.judge_vigil(outages, orders, [(530.0, True), (540.0, False)])
        self.assertEqual(v["false_alerts"], 1, v)

    def test_a_short_outage_raises_nothing_and_an_accepted_repeat_is_apart(self):
        outages, orders = vigil_record()
        outages.append(dict(pull=800.0, back=850.0, next=900.0, alarm=False))
        self.assertEqual(J.failures(J.judge_vigil(outages, orders, [])), 0)
        doubled = orders[:1] + [(9, 125, "ERROR. nummodulos: 8")] + orders[1:]
        v = J.judge_vigil(outages, renumbered(doubled), [], accepted_repeats={0})
        self.assertEqual((v["accepted"], J.failures(v)), (1, 0), v)


    def test_an_outage_raised_only_while_flapping_may_order_nothing(self):
        outages, orders = vigil_record()
        second_out = [o for o in orders if o[0] < 3]
        log = ["0 bench: outage 1", "3 doCheck: service nummodulos: HARD error",
               "2 procesaNotificacionEvento: HARD_ERROR: idServicio: nummodulos",
               "2 procesaNotificacionEvento: HARD_RECOVER: idServicio: nummodulos",
               "0 bench: outage 2", "6 checkForServiceFlapping: service started flapping",
               "2 procesaNotificacionEvento: HARD_ERROR: idServicio: nummodulos"]
        silenced = J.flapping_silenced(log)
        self.assertEqual(silenced, {1})
        v = J.judge_vigil(outages, second_out, [], silenced=silenced)
        self.assertEqual((v["accepted"], J.failures(v)), (2, 0), v)
        # Not silenced: a restart (no longer flapping) raised it again, or it
        # was raised before the flapping began; or the other outage is the one
        # raised while flapping.
        for name, lines in (
                ("raised again after a restart",
                 log + ["5 main: ********************** Vigil STARTS ********************************",
                        "2 procesaNotificacionEvento: HARD_ERROR: idServicio: nummodulos"]),
                ("flapping only after the raise", log[:5] + log[6:] + [log[5]]),
                ("flapping stopped before the raise",
                 log[:6] + ["6 checkForServiceFlapping: service stopped flapping"] + log[6:])):
            silenced = J.flapping_silenced(lines)
            self.assertEqual(silenced, set(), name)
            self.assertEqual(J.judge_vigil(outages, second_out, [], silenced=silenced)["lost"], 2, name)
        self.assertEqual(J.judge_vigil(outages, second_out, [], silenced={0})["lost"], 2)
        # An ERROR sent all the same keeps its RECOVER due.
        v = J.judge_vigil(outages, orders[:3], [], silenced={1})
        self.assertEqual(v["lost"], 1, v)


class TralunChanges(unittest.TestCase):
    changes = [(1, 1, 11, 500), (2, 2, 12, 1500), (3, 1, 13, 2600)]
    writes = [(1000, 1, 2, "0b"), (2000, 2, 2, "0c"), (3000, 1, 2, "0d")]

    def test_each_change_written_once_passes(self):
        v = J.judge_tralun_changes(self.changes, self.writes, [])
        self.assertEqual((J.failures(v), v["done"]), (0, 3), v)

    def test_a_module_write_doubled_fails_unless_a_kill_found_its_row_queued(self):
        doubled = self.writes + [(2500, 2, 2, "0c")]
        v = J.judge_tralun_changes(self.changes, doubled, [])
        self.assertEqual(v["repeated"], 1, v)
        v = J.judge_tralun_changes(self.changes, doubled, [(2200, {2})])
        self.assertEqual((v["repeated"], v["accepted"]), (0, 1), v)
        v = J.judge_tralun_changes(self.changes, doubled, [(2200, {3})])  # another row queued then
        self.assertEqual(v["repeated"], 1, v)

    def test_a_write_lost_or_nobody_queued_fails(self):
        v = J.judge_tralun_changes(self.changes, self.writes[:2], [])
        self.assertEqual(v["lost"], 1, v)
        v = J.judge_tralun_changes(self.changes, self.writes + [(4000, 3, 2, "0b")], [])
        self.assertEqual(v["repeated"], 1, v)
        v = J.judge_tralun_changes(self.changes, [(400, 1, 2, "0b")] + self.writes[1:], [])  # before its queueing
        self.assertEqual((v["lost"], v["repeated"]), (1, 1), v)

    def test_the_same_value_queued_again_later_is_a_change_of_its_own(self):
        changes = self.changes + [(1, 1, 11, 5000)]  # the row id reused, the value again
        v = J.judge_tralun_changes(changes, self.writes + [(5200, 1, 2, "0b")], [])
        self.assertEqual((J.failures(v), v["done"]), (0, 4), v)
        v = J.judge_tralun_changes(changes, self.writes, [])
        self.assertEqual(v["lost"], 1, v)


class TralunPulls(unittest.TestCase):
    def pulls(self):
        return [dict(address=3, pull=10.0, gone=14.0, excused=[]),
                dict(address=3, pull=60.0, gone=66.0, excused=[(58.0, 90.0)])]

    def test_modules_that_leave_modulo_pass(self):
        self.assertEqual(J.failures(J.judge_tralun_pulls(self.pulls(), 20)), 0)

    def test_a_removed_module_left_in_modulo_fails(self):
        p = self.pulls()
        p[0]["gone"] = None
        v = J.judge_tralun_pulls(p, 20)
        self.assertEqual(v["lost"], 1, v)
        self.assertIn("pull 1: module 3 left in modulo", v["notes"])

    def test_a_fault_on_the_module_database_extends_the_bound_one_on_configuration_does_not(self):
        p = self.pulls()
        p[1]["gone"] = 105.0  # 15 s after the module database's fault ended
        self.assertEqual(J.failures(J.judge_tralun_pulls(p, 20)), 0)
        p[1]["excused"] = []   # the fault was on the configuration database
        self.assertEqual(J.judge_tralun_pulls(p, 20)["missed_bound"], 1)

    def test_which_faults_may_hold_back_a_removal(self):
        for kind, db, excuses in (("hold", "tralun", True), ("rename", "tralun", True), ("refuse", "tralun", True),
                                  ("file", "tralun", True), ("hold", "config", True), ("file", "config", False),
                                  ("rename", "config", False)):
            self.assertEqual(J.excuses_pull(kind, db), excuses, (kind, db))


class Items(unittest.TestCase):
    def items(self):
        return [dict(name="sms %d" % n, queued=10.0 * n, done=[10.0 * n + 3], excused=[]) for n in range(4)]

    def test_each_item_once_passes(self):
        self.assertEqual(J.failures(J.judge_items(self.items(), 20)), 0)

    def test_an_item_removed_or_doubled_fails(self):
        it = self.items()
        it[1]["done"] = []
        self.assertEqual(J.judge_items(it, 20)["lost"], 1)
        it = self.items()
        it[2]["done"].append(29.0)
        self.assertEqual(J.judge_items(it, 20)["repeated"], 1)
        self.assertEqual(J.judge_items(it, 20, accepted=lambda item, n: True)["accepted"], 1)

    def test_an_item_late_after_its_fault_misses_the_bound(self):
        it = self.items()
        it[0]["done"] = [60.0]
        it[0]["excused"] = [(1.0, 30.0)]
        self.assertEqual(J.judge_items(it, 20)["missed_bound"], 1)
        it[0]["done"] = [45.0]
        self.assertEqual(J.failures(J.judge_items(it, 20)), 0)


class ResendAfterKill(unittest.TestCase):
    """cellwarden's listed resend: the kill came before the outcome of the
    first send could be written (1 s after the send without a fault, 3 s
    after the end of a fault that held the write, 2 s more per text queued
    before that end and sent meanwhile)."""

    def accepted(self, kill, windows=(), texts=(), sent=100.0, again=130.0):
        item = dict(name="sms", queued=90.0, done=[sent, again], excused=[])
        # A text given by its time alone was queued long before.
        texts = [t if isinstance(t, tuple) else (t, 80.0) for t in texts]
        return J.killed_before_write(item, 1, [kill], list(windows), texts, 1.0, 3.0, 2.0)

    def test_a_kill_before_the_write_is_accepted(self):
        cases = [
            (100.5, (), ()),                            # right after the send, no fault
            (99.7, (), ()),                             # the ledger's half second
            (112.0, [(95.0, 110.0)], ()),               # within a pass after the fault that held the write
            (112.0, [(100.8, 110.0)], ()),              # a fault begun before the write was done
            (117.0, [(95.0, 110.0)], (113.0, 115.0)),   # two texts sent first in the pass
            (119.0, [(95.0, 110.0), (112.0, 116.0)], ()),  # a second fault before the write: a chain
            (125.0, [(95.0, None)], ()),                # a fault for good
        ]
        for kill, windows, texts in cases:
            self.assertTrue(self.accepted(kill, windows, texts), (kill, windows, texts))

    def test_a_kill_after_the_write_could_be_done_is_a_repeat(self):
        cases = [
            (102.0, (), ()),                            # no fault: written at once
            (114.0, [(95.0, 110.0)], ()),               # a pass after the fault ended
            (117.0, [(95.0, 110.0)], (113.0,)),         # one text does not cover it
            # texts queued after the fault ended come after the item's row:
            # a steady stream of them never stretches the write
            (117.0, [(95.0, 110.0)], ((113.0, 110.6), (115.0, 111.0))),
            (125.0, [(95.0, 110.0)], tuple((t, t - 1.5) for t in (112.0, 114.0, 116.0, 118.0, 120.0, 122.0, 124.0))),
            (112.0, [(102.0, 110.0)], ()),              # a fault begun after the write
            (112.0, [(80.0, 99.0)], ()),                # a fault over before the send
            (131.0, [(95.0, None)], ()),                # after the resend
            (99.0, [(95.0, None)], ()),                 # before the send
        ]
        for kill, windows, texts in cases:
            self.assertFalse(self.accepted(kill, windows, texts), (kill, windows, texts))

    def test_a_resend_judged_by_it_counts_apart_or_as_a_repeat(self):
        items = [dict(name="sms", queued=90.0, done=[100.0, 115.0], excused=[])]

        def acc(kills):
            return lambda it, n: J.killed_before_write(it, n, kills, [(95.0, 105.0)], [], 1.0, 3.0, 2.0)
        self.assertEqual(J.judge_items(items, 60, acc([107.0]))["accepted"], 1)
        self.assertEqual(J.judge_items(items, 60, acc([110.0]))["repeated"], 1)

    def test_one_kill_explains_one_resend(self):
        # A kill just after the first send, a resend 0.4 s after it (within
        # the ledger's half second of the kill) and one more later: the
        # second resend has no kill of its own.
        items = [dict(name="sms", queued=90.0, done=[100.0, 100.9, 140.0], excused=[])]

        def acc(kills):
            return lambda it, n: J.killed_before_write(it, n, kills, [], [], 1.0, 3.0, 2.0)
        v = J.judge_items(items, 60, acc([100.5]))
        self.assertEqual((v["accepted"], v["repeated"]), (1, 1))
        v = J.judge_items(items, 60, acc([100.5, 101.5]))
        self.assertEqual((v["accepted"], v["repeated"]), (2, 0))


if __name__ == "__main__":
    unittest.main()
