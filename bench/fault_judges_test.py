#!/usr/bin/env python3
"""The fault bench's judges on small records of a clean run, and on the same
records tampered with one fault at a time: each tampering must fail.

    python3 bench/fault_judges_test.py
"""
import collections
import os
import signal
import subprocess
import time
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_judges as J  # noqa: E402
import fault_steps as FS  # noqa: E402

F = collections.namedtuple("F", "kind db target start end")


def windows(faults, path):
    """The windows of the faults on `path`, as the bench takes them."""
    return [(f.start, f.end) for f in faults if J.on_path(path)(f)]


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


class OnPath(unittest.TestCase):
    path = [("status", "alarma"), ("config", "configuracion")]

    def test_which_faults_touch_a_path(self):
        for kind, db, target, touches in (
                ("rename", "status", "alarma", True), ("refuse", "status", "alarma", True),
                ("rename", "status", "ordenSms", False),      # another table of the same database
                ("hold", "status", "", True), ("hold", "config", "", True),
                ("hold", "tralun", "", False),                # a database the path does not use
                ("file", "tralun", "", False), ("file", "config", "", True),
                ("stop", None, "", True)):                    # on the program itself
            self.assertEqual(J.touches(kind, db, target, self.path), touches, (kind, db, target))

    def test_faults_off_the_path_extend_no_bound(self):
        # A ppv change done 88 s after its queueing: the chain of faults
        # around it touched other tables only.
        path = [("config", "configuracion"), ("tralun", "variableModuloModif")]
        faults = [F("rename", "tralun", "ordenActfirmware", 5.0 + 20 * n, 15.0 + 20 * n) for n in range(6)]
        it = [dict(name="ppv_d+ 101", queued=0.0, done=[88.0], excused=windows(faults, path))]
        self.assertEqual(J.judge_items(it, 20)["missed_bound"], 1)
        faults = [f._replace(target="variableModuloModif") for f in faults]
        it[0]["excused"] = windows(faults, path)
        self.assertEqual(J.failures(J.judge_items(it, 20)), 0)

    def test_a_fault_for_good_makes_impossible_only_what_was_still_due(self):
        # An OFF trap queued at 13.5 s and never sent; the run's last fault,
        # for good on alarma, began at 114.8 s; faults on another path between.
        between = [F("rename", "tralun", "modulo", 20.0 + 12 * n, 27.0 + 12 * n) for n in range(8)]
        faults = between + [F("rename", "status", "alarma", 114.8, None)]
        it = [dict(name="alarm 1 off", queued=13.5, done=[], excused=windows(faults, self.path))]
        v = J.judge_items(it, 20)
        self.assertEqual((v["lost"], v["impossible"]), (1, 0), v)
        it = [dict(name="alarm 2 off", queued=100.0, done=[], excused=windows(faults, self.path))]
        v = J.judge_items(it, 20)
        self.assertEqual((v["lost"], v["impossible"], J.failures(v)), (0, 1, 0), v)


def orders_of(*counts, ended=True):
    """Orders 100 s apart, each the table's row 1 (the one before gone) with
    a target of its own."""
    out = []
    for n, c in enumerate(counts):
        t = 100.0 * n
        out.append(dict(queued=t, ended=t + 20 if ended else None, changes=[t + 1 + i for i in range(c)],
                        excused=[], row=1, target=str(-57 - n)))
    return out


def kill(order, t, changes, count):
    """A kill's record: the count row read then names `order`."""
    return dict(t=t, changes=changes, count=count, named=(order["row"], order["target"]))


class Sigwatch(unittest.TestCase):
    def test_eleven_changes_per_order_pass(self):
        v = J.judge_sigwatch(orders_of(11, 11, 11), 30)
        self.assertEqual(J.failures(v), 0, v)
        self.assertEqual(v["done"], 3)

    def test_more_or_fewer_than_eleven_fail(self):
        for counts, field in (((11, 12, 11), "repeated"), ((11, 11, 4), "lost"), ((11, 0), "lost"),
                              ((10,), "lost")):
            v = J.judge_sigwatch(orders_of(*counts), 30)
            self.assertGreater(v[field], 0, counts)
        self.assertIn("order 2: 12 changes (eleven, 0 more accepted)",
                      J.judge_sigwatch(orders_of(11, 12, 11), 30)["notes"])

    def test_a_kill_between_a_count_and_its_change_costs_that_change_alone(self):
        o = orders_of(10)
        o[0]["kills"] = [kill(o[0], 5.0, 3, 4)]     # the fourth counted, not queued
        self.assertEqual(J.failures(J.judge_sigwatch(o, 30)), 0)
        o = orders_of(9)
        o[0]["kills"] = [kill(o[0], 5.0, 3, 4)]
        self.assertEqual(J.judge_sigwatch(o, 30)["lost"], 1)
        o = orders_of(10)
        o[0]["kills"] = [kill(o[0], 5.0, 4, 4)]     # killed with its count and changes even
        self.assertEqual(J.judge_sigwatch(o, 30)["lost"], 1)

    def test_a_count_row_naming_the_order_before_under_the_same_row_id_counts_nothing(self):
        # Seed 5's ledger, order 2 cut to 10 changes: both orders are row 1
        # of the table; the count row at order 2's kill still named order 1
        # (its clear refused), with that order's eleven.
        o = orders_of(11, 10)
        o[1]["kills"] = [dict(kill(o[0], 105.0, 5, 11))]
        v = J.judge_sigwatch(o, 30)
        self.assertEqual((v["lost"], v["accepted"]), (1, 0), v)
        o[1]["kills"] = [kill(o[1], 105.0, 5, 6)]  # its own count, one ahead: the change it cost
        self.assertEqual(J.failures(J.judge_sigwatch(o, 30)), 0)

    def test_extra_changes_only_after_a_kill_once_they_went_on_without_their_count(self):
        def order(changes, kills, without=(), zeroed=()):
            o = orders_of(changes)[0]
            o.update(kills=[kill(o, *k) for k in kills], without=list(without), zeroed=list(zeroed))
            return [o]
        k8 = (9.0, 8, 4)  # four queued without their count before the kill
        cases = [
            # (changes, kills (t, changes, count), "without" lines, "taken as 0" lines, accepted, repeated)
            (15, [k8], [6.0], [], 4, 0),
            (16, [k8], [6.0], [], 4, 1),      # one more than went without its count
            (15, [k8], [], [], 0, 4),         # no "without" line: the count went on being written
            (15, [k8], [9.5], [], 0, 4),      # the line came after the kill
            # The restart took the count as 0: as many more as made by the kill.
            (19, [k8], [], [10.0], 8, 0),
            (22, [k8], [], [10.0], 8, 3),
            (19, [k8, (12.0, 10, 10)], [], [10.0], 8, 0),  # a later kill found the count written again
            (21, [k8, (12.0, 10, 2)], [], [10.0, 12.5], 10, 0),  # taken as 0 again after the second
            (40, [(9.0, 8, 8)], [], [], 0, 29),  # a kill during a fault alone
        ]
        for changes, kills, without, zeroed, accepted, repeated in cases:
            v = J.judge_sigwatch(order(changes, kills, without, zeroed), 30)
            self.assertEqual((v["accepted"], v["repeated"]), (accepted, repeated),
                             (changes, kills, without, zeroed, v))

    def test_a_count_taken_as_0_gives_more_only_to_the_order_a_restart_takes_up(self):
        # 22 changes, one "taken as 0" line, no kill in the order: the line
        # gives nothing (the README's eleven more are for the order a
        # restarted controller takes up).
        o = orders_of(22)
        o[0].update(kills=[], zeroed=[10.0])
        v = J.judge_sigwatch(o, 30)
        self.assertEqual((v["accepted"], v["repeated"]), (0, 11), v)
        # The same for an order queued after the restart: the kill came
        # during the order before it.
        o = orders_of(11, 22)
        o[0].update(kills=[kill(o[0], 15.0, 8, 8)])
        o[1].update(kills=[], zeroed=[101.0])
        v = J.judge_sigwatch(o, 30)
        self.assertEqual((v["accepted"], v["repeated"]), (0, 11), v)

    def test_a_count_taken_as_0_past_its_wait_only_once_its_run_could_have_waited_it(self):
        LONG = "3 leePasos: change count of module 5 not read in 600 s, the status database held: taken as 0"
        SHORT = "3 leePasos: change count of module 5 not read: taken as 0"
        starts = [0.0, 100.0]
        cases = [
            # (line seen, text, zeroed, early)
            (160.5, LONG, [160.5], []),            # its run 60.5 s old: the whole wait behind it
            (158.6, LONG, [158.6], []),            # within the slack
            (107.0, LONG, [], [(107.0, 7.0)]),     # a restart into a hold, taken as 0 at once
            (90.0, LONG, [90.0], []),              # the run before, 90 s old
            (101.0, SHORT, [101.0], []),           # the short path takes it at once
        ]
        for t, text, zeroed, early in cases:
            self.assertEqual(J.sigwatch_zeroings([(t, text)], starts, 60.0), (zeroed, early), (t, text))

    def test_an_order_that_never_ends_is_lost_unless_a_fault_for_good_held_it(self):
        o = orders_of(11, 5)
        o[1]["ended"] = None
        self.assertEqual(J.judge_sigwatch(o, 30)["lost"], 1)
        o[1]["excused"] = [(110.0, None, "stall", 2.1)]
        v = J.judge_sigwatch(o, 30)
        self.assertEqual((v["lost"], v["impossible"], J.failures(v)), (0, 1, 0))

    def test_an_order_ending_past_the_bound_after_its_fault_misses_it(self):
        # A fault from 5 to 50 s stands the order still for the 25 s of it
        # within its bound: due at 55 s, not 30 s after the fault's end.
        o = orders_of(11)
        o[0]["ended"] = 56.0
        o[0]["excused"] = [(5.0, 50.0, "stall", 2.1)]
        self.assertEqual(J.judge_sigwatch(o, 30)["missed_bound"], 1)
        o[0]["ended"] = 54.0
        self.assertEqual(J.failures(J.judge_sigwatch(o, 30)), 0)

    def test_an_order_late_by_one_of_sigwatch_s_longer_waits_fails(self):
        # An order queued at 0 (its bound 30 s, 300 s of sigwatch's clock at
        # the bench's scale of 10), a fault from 25 to 28 s on its path: the
        # order stands still 3 s, then its step or its row's delete is made
        # at the next pass after a hold (2.1 s), a minute on after another
        # failure (8.1 s); it ends `after` s past the fault's end.
        path = [("tralun", "ordenCambiarPotSalida"), ("tralun", "variableModuloModif"),
                ("status", "paramStatus"), ("config", "configuracion")]

        def excused(faults):
            out = []
            for f, variant in faults:
                if J.on_path(path)(f):
                    how, settle = J.sigwatch_fault_wait(f.kind, f.db, f.target, variant)
                    out.append((f.start, f.end, how, settle / 10.0))
            return out
        lock, retry = J.SIGWATCH_LOCK_SETTLE / 10.0, J.SIGWATCH_RETRY_SETTLE / 10.0
        cases = [
            # (name, faults, after the end: passes, fails)
            ("a 3 s BEGIN IMMEDIATE hold of tralun.db: the next pass, not a minute on",
             [(F("hold", "tralun", "", 25.0, 28.0), "immediate")], 5.0 - 0.1, 6.0),
            ("a hold of status.db (the count waited for)", [(F("hold", "status", "", 25.0, 28.0), "")],
             5.0 - 0.1, 6.0),
            ("the ended order's delete refused: a minute's retry, not the whole bound",
             [(F("refuse", "tralun", "ordenCambiarPotSalida", 25.0, 28.0), "delete")], retry - 0.1, 2 * retry),
            ("a table off its path excuses nothing", [(F("rename", "tralun", "modulo", 25.0, 28.0), "")],
             2.0 - 0.1, 2.5),
        ]
        self.assertLess(lock, 3.0)  # the stand-still's own 3 s is the longer here
        for name, faults, inside, late in cases:
            for after, missed in ((inside, 0), (late, 1)):
                o = orders_of(11)
                o[0].update(ended=28.0 + after, excused=excused(faults))
                v = J.judge_sigwatch(o, 30)
                self.assertEqual(v["missed_bound"], missed, (name, after, v["notes"]))


class SigwatchCountWait(unittest.TestCase):
    """The README's wait for the count: a refusal of the count row's writes
    from 10 to 110 s (a wait of 60 s of the bench's clock): order 1 waits
    from 10 to 70, goes on without its count and ends at 81 within the
    refusal; order 2, queued at 82, begins a wait of its own."""

    def record(self, first=(70.5,), second=(111.0,)):
        o1 = dict(queued=0.0, changes=[1.0, 2.5, 4.0, 5.5] + [t + 1.5 * i for t in first for i in range(7)])
        o2 = dict(queued=82.0, changes=[t + 1.5 * i for t in second for i in range(11)])
        return [o1, o2]

    def judge(self, orders, waiting=((10.0, 110.0),), blind=(), starts=(-5.0,)):
        return J.sigwatch_count_waits(orders, list(waiting), list(blind), list(starts), 60.0)

    def test_changes_wait_out_the_bound_from_each_orders_own_wait(self):
        cases = [
            ("as the README", self.record(), (), (), 0),
            # The next order goes on at once: the ended order's wait kept.
            ("the ended order's wait carried on", self.record(second=(83.0,)), (), (), 11),
            ("order 1 on after 20 s", self.record(first=(30.0,)), (), (), 7),
            # A restart begins a new wait: on after 20 s of it is early.
            ("a restart's wait cut short", self.record(), (), (50.5,), 7),
            ("a restart's wait kept", self.record(first=(111.0,)), (), (50.5,), 0),
            # The table renamed away: the short path of three readings.
            ("the short path", self.record(first=(30.0,)), ((25.0, 40.0),), (), 0),
            # A count written just before the refusal began, its change after.
            ("counted before the refusal", [dict(queued=0.0, changes=[10.4])], (), (), 0),
            ("seen right at its end", [dict(queued=0.0, changes=[109.8])], (), (), 0),
        ]
        for what, orders, blind, starts, early in cases:
            v = self.judge(orders, blind=blind, starts=(-5.0,) + starts)
            self.assertEqual(v["false_alerts"], early, (what, v["notes"]))

    def test_overlapping_refusals_are_one_wait(self):
        orders = [dict(queued=0.0, changes=[60.0])]
        self.assertEqual(self.judge(orders, waiting=((10.0, 40.0), (35.0, 90.0)))["false_alerts"], 1)
        self.assertEqual(self.judge(orders, waiting=((10.0, 40.0), (45.0, 90.0)))["false_alerts"], 1)
        self.assertEqual(self.judge(orders, waiting=((0.5, 40.0), (35.0, 90.0)))["false_alerts"], 0)
        self.assertEqual(self.judge(orders, waiting=((10.0, None),))["false_alerts"], 1)


def vigil_record():
    """Two outages: pull at 0 and 400, back at 150 and 550; their orders."""
    outages = [dict(pull=0.0, back=150.0, next=400.0, alarm=True, error_due=150.0, recover_due=210.0),
               dict(pull=400.0, back=550.0, next=800.0, alarm=True, error_due=550.0, recover_due=610.0)]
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
        outages[0]["recover_due"] = 400.0  # held by a fault till then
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

    def test_an_order_of_the_service_in_neither_form_is_a_false_alert(self):
        outages, orders = vigil_record()
        # An outage with its ERROR, its RECOVER and a third order of the
        # watched service with another text.
        for text in ("WARNING. nummodulos: 8", "ERRORS nummodulos: 8", "ERROR. nummodulosx: 8", "nummodulos"):
            v = J.judge_vigil(outages, renumbered(orders + [(5, 130, text)]), [])
            self.assertEqual((v["false_alerts"], v["done"]), (1, 4), (text, v))
        # The texts vigil writes, with the unit's prefix or without.
        for error, recover in (("ERROR. nummodulos: 8", "RECOVER. nummodulos: 9"),
                               ("Unit 7 ERROR. nummodulos: 8", "Unit 7 RECOVER. nummodulos: 9 (flapping)")):
            mine = [(1, 120, error), (2, 160, recover)] + orders[2:]
            self.assertEqual(J.failures(J.judge_vigil(outages, mine, [])), 0, (error, recover))
        self.assertEqual([J.order_kind(x) for x in ("ERROR. nummodulos: 8", "X RECOVER. nummodulos: ",
                                                    "RECOVER. cam: 1", "ERROR.nummodulos: 8")],
                         ["ERROR", "RECOVER", None, None])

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
        outages.append(dict(pull=800.0, back=850.0, next=900.0, alarm=False, error_due=950.0, recover_due=910.0))
        self.assertEqual(J.failures(J.judge_vigil(outages, orders, [])), 0)

    def test_an_error_repeated_is_accepted_only_after_a_kill_while_its_table_could_not_be_read(self):
        outages, orders = vigil_record()
        doubled = renumbered(orders[:1] + [(9, 140, "ERROR. nummodulos: 8")] + orders[1:])
        cases = [
            # (kills, unreadable windows, accepted, repeated)
            ([130.0], [(125.0, 139.5)], 1, 0),    # sent without its row by the run after the kill
            ([130.0], [(100.0, 138.0)], 0, 1),    # the table back two seconds before it
            ([], [(125.0, 145.0)], 0, 1),         # no kill: the same run
            ([115.0], [(125.0, 145.0)], 0, 1),    # the kill before the first ERROR
            ([130.0], [], 0, 1),                  # a kill with no such fault (refused writes read)
        ]
        for kills, unreadable, accepted, repeated in cases:
            v = J.judge_vigil(outages, doubled, [], kills=kills, unreadable=unreadable)
            self.assertEqual((v["accepted"], v["repeated"]), (accepted, repeated), (kills, unreadable, v))
        # One kill stands for one repeat.
        tripled = renumbered(orders[:1] + [(8, 135, "ERROR. nummodulos: 8"), (9, 140, "ERROR. nummodulos: 8")] +
                             orders[1:])
        v = J.judge_vigil(outages, tripled, [], kills=[130.0], unreadable=[(125.0, 145.0)])
        self.assertEqual((v["accepted"], v["repeated"]), (1, 1), v)

    def test_a_kill_while_a_rows_time_is_owed_may_cost_its_error_again_or_its_recover(self):
        outages, orders = vigil_record()
        doubled = renumbered(orders[:1] + [(9, 140, "ERROR. nummodulos: 8")] + orders[1:])
        no_recover = orders[:1] + orders[2:]
        # The ERROR went in on a clock set back an hour: the bench places it
        # by its first sight, which came after the kill aimed at the line.
        late = [(1, 132, "ERROR. nummodulos: 8")] + no_recover[1:]
        cases = [
            # (orders, (owed line, kill after it), accepted, repeated, lost)
            ("ERROR again after the kill", doubled, [(128.0, 130.0)], 1, 0, 0),
            ("ERROR again, the kill after it", doubled, [(128.0, 145.0)], 0, 1, 0),
            ("ERROR again, no such kill", doubled, [], 0, 1, 0),
            ("RECOVER lost after the kill", no_recover, [(128.0, 130.0)], 1, 0, 0),
            ("RECOVER lost, the kill before the ERROR's first sight", late, [(128.0, 129.0)], 1, 0, 0),
            ("RECOVER lost, the line and kill in the next outage", no_recover, [(449.0, 450.0)], 0, 0, 1),
            ("RECOVER lost, the line before the outage's pull", no_recover, [(-5.0, 130.0)], 0, 0, 1),
            ("RECOVER lost, no such kill", no_recover, [], 0, 0, 1),
        ]
        for name, got, owed, accepted, repeated, lost in cases:
            v = J.judge_vigil(outages, got, [], kills=[k for _, k in owed], owed_kills=owed)
            self.assertEqual((v["accepted"], v["repeated"], v["lost"]), (accepted, repeated, lost), (name, v["notes"]))

    def test_only_the_watched_rows_owed_time_makes_a_kill_cost_its_orders(self):
        # vigil's lines as a held outage's flush writes them: the svc and
        # heartbeat ERRORs, held ahead of the module count's, owe their
        # rows' times first; a kill right after theirs finds the module
        # count's ERROR still held in memory, not inserted alone.
        svc = "3 enviaSMS: The row 9 of svc keeps a creation time later than its ERROR SMS"
        beat = "3 enviaSMS: The row 2 of heartbeat keeps a creation time later than its ERROR SMS"
        mine = "3 enviaSMS: The row 14 of nummodulos keeps a creation time later than its ERROR SMS"
        refusal = [(125.0, 160.0)]  # alarma refusing updates
        cases = [
            # (log, kills, refusals of alarma, owed kills)
            ("after the module count's line", [(128.0, svc), (135.0, mine)], [136.0], refusal, [(135.0, 136.0)]),
            ("after svc's line only", [(128.0, svc)], [129.0], refusal, []),
            ("after the heartbeat's line only", [(128.0, beat)], [129.0], refusal, []),
            ("between svc's line and the module count's", [(128.0, svc), (135.0, mine)], [129.0], refusal, []),
            ("within a cycle after the refusal", [(135.0, mine)], [160.0 + J.VIGIL_CYCLE], refusal,
             [(135.0, 160.0 + J.VIGIL_CYCLE)]),
            ("a cycle past the refusal", [(135.0, mine)], [161.0 + J.VIGIL_CYCLE], refusal, []),
            ("the line before the refusal began", [(120.0, mine)], [130.0], refusal, []),
            ("the line again each cycle, one kill", [(135.0, mine), (146.0, mine)], [150.0], refusal,
             [(146.0, 150.0)]),
            ("a second kill after the first", [(135.0, mine)], [136.0, 140.0], refusal, [(135.0, 136.0)]),
        ]
        for name, log, kills, refusals, owed in cases:
            self.assertEqual(J.vigil_owed_kills(log, kills, refusals), owed, name)
        # The outage whose ERROR a kill after svc's line lost, with its
        # RECOVER: both lost, as they would be after the module count's
        # line only had its ERROR gone in.
        outages, orders = vigil_record()
        owed = J.vigil_owed_kills([(128.0, svc)], [129.0], refusal)
        v = J.judge_vigil(outages, orders[2:], [], kills=[129.0], owed_kills=owed)
        self.assertEqual((v["lost"], v["accepted"]), (2, 0), v["notes"])
        no_recover = orders[:1] + orders[2:]
        for log, accepted, lost in (([(128.0, svc)], 0, 1), ([(128.0, svc), (129.0, mine)], 1, 0)):
            owed = J.vigil_owed_kills(log, [130.0], refusal)
            v = J.judge_vigil(outages, no_recover, [], kills=[130.0], owed_kills=owed)
            self.assertEqual((v["accepted"], v["lost"]), (accepted, lost), (log, v["notes"]))

    def test_a_kill_costs_the_error_only_from_the_line_until_the_rows_time_is_written(self):
        # Row 14 of the module count stored at 20 s with creation time 1000;
        # its ERROR went in alone at 128 s on a clock set back an hour (the
        # bench first saw it at 131 s), the line read at 128.5 s, alarma
        # refusing from 125 to 140 s; the row's time brought down to the
        # ERROR's, 900, in the first cycle after the refusal.
        mine = "3 enviaSMS: The row 14 of nummodulos keeps a creation time later than its ERROR SMS"
        log, refusal = [(128.5, mine)], [(125.0, 140.0)]
        outages, orders = vigil_record()
        no_recover = [(1, 131, "ERROR. nummodulos: 8")] + orders[2:]
        cases = [
            # (kill, when the bench read the row with its time written, other rows read, accepted)
            ("right after the line, before the ERROR's first sight", 128.6, None, {}, True),
            ("right before the line", 128.4, None, {}, False),
            ("right before the write was read", 151.9, 152.0, {}, True),
            ("right after the write was read", 152.1, 152.0, {}, False),
            ("the row never read written", 190.0, None, {}, True),
            ("a newer row of the kind read before the kill", 150.0, None, {15: [(149.0, 1500)]}, False),
            ("a newer row read after the kill", 150.0, None, {15: [(151.0, 1500)]}, True),
        ]
        for name, kill, written, others, accepted in cases:
            rows = {14: [(20.0, 1000)] + ([(written, 900)] if written is not None else [])}
            rows.update(others)
            owed = J.vigil_owed_kills(log, [kill], refusal, rows=rows)
            v = J.judge_vigil(outages, no_recover, [], kills=[kill], owed_kills=owed)
            self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (name, owed, v["notes"]))
        # The kill aimed at the line came from the injector's own reading of
        # the log, before this reader's sight of the line (128.5 s): the log
        # held the line (it ends at byte 5000) at the kill.
        for size, accepted in ((5000, True), (4999, False)):
            marks = J.lines_before_kills([(128.5, mine, 5000)], [(128.45, size)])
            owed = J.vigil_owed_kills(marks, [128.45], refusal, rows={14: [(20.0, 1000)]})
            v = J.judge_vigil(outages, no_recover, [], kills=[128.45], owed_kills=owed)
            self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (size, owed, v["notes"]))
        # A kill after the sight keeps the sight's time.
        self.assertEqual(J.lines_before_kills([(128.5, mine, 5000)], [(130.0, 6000)]), [(128.5, mine)])
        # Row 14 first read after the line (its store held back): its next
        # creation time read is the write.
        for kill, accepted in ((140.0, True), (152.1, False)):
            rows = {14: [(130.0, 1000), (152.0, 900)]}
            self.assertEqual(bool(J.vigil_owed_kills(log, [kill], refusal, rows=rows)), accepted, kill)

    def test_heartbeats_only_once_their_period_passed_within_a_run(self):
        cases = [
            # (raises, run starts, the early ones)
            ("each a minute after", [10.0, 71.0, 132.0], [0.0], []),
            ("later than the period", [10.0, 100.0], [0.0], []),
            ("one 30 s after", [10.0, 40.0], [0.0], [40.0]),
            ("after a step: at once", [10.0, 71.0, 75.0], [0.0], [75.0]),
            ("a restart raises one at its first check", [10.0, 40.0], [0.0, 30.0], []),
            ("within the bench's reading", [10.0, 68.5], [0.0], []),
        ]
        for name, raises, starts, early in cases:
            self.assertEqual(J.early_heartbeats(raises, starts, 60.0), early, name)
        # The period runs from the check that raised the heartbeat; its
        # notification may come long after, at the end of a slow cycle.
        notified = "2 procesaNotificacionEvento: HARD_ERROR: idServicio: heartbeat"
        for name, log, early in (
                ("a slow cycle's late notification", [(10.0, "3 " + J.HEARTBEAT_RAISED), (40.0, notified),
                                                      (71.0, "3 " + J.HEARTBEAT_RAISED), (72.0, notified)], []),
                ("raised 35 s after", [(10.0, "3 " + J.HEARTBEAT_RAISED), (11.0, notified),
                                       (45.0, "3 " + J.HEARTBEAT_RAISED), (46.0, notified)], [45.0])):
            raises = [t for t, line in log if J.HEARTBEAT_RAISED in line]
            self.assertEqual(J.early_heartbeats(raises, [0.0], 60.0), early, name)

    def test_an_alarm_row_left_open_once_every_outage_is_over_shows(self):
        closed = [(1, "nummodulos", 1700000100), (2, "heartbeat", 0), (3, "cam", 1700000200), (4, "svc", None),
                  (5, "syncadquired", "1700000300")]
        cases = [
            ("every outage's row closed (heartbeat and svc are the trap sender's)", closed, []),
            ("a recovery dropped: the row open", closed + [(6, "nummodulos", 0)], [6]),
            ("a second row of one outage, NULL", closed + [(7, "cam", None)], [7]),
            ("its time as text", closed + [(8, "syncadquired", "0")], [8]),
        ]
        for what, rows, want in cases:
            self.assertEqual([r[0] for r in J.rows_left_open(rows)], want, what)

    def test_a_row_closed_under_the_alarm_that_holds_it_shows(self):
        # Row 5 was the first outage's: its recovery waited (alarma refused
        # it) while the next outage's alarm took the row up.
        old = [(10.0, 0), (200.0, 1700000300)]
        cases = [
            ("each row closed once, by its own recovery",
             {(5, "nummodulos", 1700000000): old, (6, "nummodulos", 1700000400): [(420.0, 0), (600.0, 1700000600)]},
             (), []),
            ("the new alarm continued the row: closed once, at its own recovery",
             {(5, "nummodulos", 1700000000): [(10.0, 0), (600.0, 1700000600)]}, (), []),
            ("the waiting recovery closed the continued row, the alarm's own recovery again",
             {(5, "nummodulos", 1700000000): [(10.0, 0), (450.0, 1700000300), (600.0, 1700000600)]}, (), [5]),
            ("the same, a row put back open by the bench in between",
             {(5, "cam", 1700000000): [(10.0, 0), (200.0, 1700000300), (260.0, 0), (300.0, 1700000350)]},
             {(5, 1700000000)}, []),
            ("the continued row closed under it, the alarm's row stored again",
             {(5, "syncadquired", 1700000000): [(10.0, 0), (450.0, 1700000300)],
              (6, "syncadquired", 1700000000): [(460.0, 0), (600.0, 1700000600)]}, (), [6]),
            ("its row gone (never read closed), stored again as a first save does",
             {(5, "syncadquired", 1700000000): [(10.0, 0)],
              (6, "syncadquired", 1700000000): [(460.0, 0), (600.0, 1700000600)]}, (), []),
            ("another kind's row of the same second",
             {(5, "cam", 1700000000): old, (6, "syncadquired", 1700000000): [(460.0, 0)]}, (), []),
            ("heartbeat rows are the trap sender's",
             {(7, "heartbeat", 1700000000): [(10.0, 0), (20.0, 1700000010), (30.0, 1700000020)]}, (), []),
        ]
        for what, history, put_back, want in cases:
            self.assertEqual([r[0] for r in J.rows_closed_under_alarm(history, put_back)], want, what)

    def test_an_svc_alarm_needs_a_notice_of_its_own(self):
        cases = [
            # (raises, notices, run starts, unasked)
            ("one per notice", [20.0, 120.0], [10.0, 110.0], [0.0], []),
            ("none without a notice", [20.0], [], [0.0], [20.0]),
            ("two from one notice", [20.0, 60.0], [10.0], [0.0], [60.0]),
            ("a notice after the raise", [20.0], [25.0], [0.0], [20.0]),
            ("a restarted run compares anew", [20.0, 60.0], [10.0], [0.0, 40.0], []),
        ]
        for name, raises, notices, starts, unasked in cases:
            self.assertEqual(J.svc_unasked(raises, notices, starts), unasked, name)

    def test_a_notice_row_holds_its_own_kinds_texts_only(self):
        cases = [
            ("a heartbeat, open or closed", (1, "heartbeat", "", "", ""), False),
            ("a heartbeat, NULL texts", (1, "heartbeat", None, None, None), False),
            ("svc raised", (2, "svc", "SID/status: 1/4/101/1 ", "", "(2) 1:4:101:1 1:4:102:2 "), False),
            ("svc recovered", (2, "svc", "SID/status: 1/4/101/1 ", "OK", "OK"), False),
            ("a module count's recovery in a heartbeat row", (1, "heartbeat", "", "9", "9"), True),
            ("a signal lock's recovery in an svc row", (2, "svc", "SID/status: 1/4/101/1 ", "OK", "(1) "), True),
            ("a module count's recovery in an svc row", (2, "svc", "SID/status: 1/4/101/1 ", "9", "9"), True),
            ("another kind's alarm in a heartbeat row", (1, "heartbeat", "Modulo 8", "", ""), True),
        ]
        for name, row, touched in cases:
            self.assertEqual(J.notice_rows_touched([row]), [row] if touched else [], name)

    def test_orders_past_their_bounds_miss_them(self):
        outages, orders = vigil_record()
        cases = [
            ("an ERROR 390 s after its pull", [(1, 390, "ERROR. nummodulos: 8")] + orders[1:]),
            ("a RECOVER 240 s after the return", orders[:1] + [(2, 390, "RECOVER. nummodulos: 9")] + orders[2:]),
        ]
        for name, tampered in cases:
            outages[0]["next"] = 400.0
            v = J.judge_vigil(outages, tampered, [])
            self.assertEqual(v["missed_bound"], 1, name)

    def test_the_dues_of_an_outage(self):
        # A restart counts the checks again; a fault on the path holds them.
        self.assertEqual(J.vigil_dues(0.0, 200.0, [], [], 150, 60), (150.0, 260.0))
        self.assertEqual(J.vigil_dues(0.0, 200.0, [100.0], [], 150, 60), (250.0, 260.0))
        self.assertEqual(J.vigil_dues(0.0, 200.0, [160.0], [], 150, 60), (150.0, 260.0))
        self.assertEqual(J.vigil_dues(0.0, 200.0, [], [(220.0, 300.0)], 150, 60), (150.0, 355.0))
        # A fault for good: what was still due is impossible, what was past its due is not.
        self.assertEqual(J.vigil_dues(0.0, 200.0, [], [(240.0, None)], 150, 60), (150.0, None))
        self.assertEqual(J.vigil_dues(0.0, 200.0, [], [(300.0, None)], 150, 60), (150.0, 260.0))

    def test_a_fault_adds_vigils_own_wait_not_the_whole_bound_after_its_end(self):
        # Each rule with an order just inside it (passes) and one just
        # outside (misses its bound). Pull at 0, return at 400, HARD told
        # by the log at 110; the cycle under a fault is 55 s.
        cases = [
            # alarma missing from the pull on for 300 s: the ERROR waits
            # 60 s for its row from its HARD, then one cycle: 225.
            ("alarma missing, ERROR", [(0.0, 300.0, "wait")], [110.0], "ERROR", 225.0),
            # ... its HARD not told: the latest the detection allows, 150.
            ("alarma missing, no HARD told", [(0.0, 300.0, "wait")], [], "ERROR", 265.0),
            # ... back before the wait ended: the cycle after its end.
            ("alarma missing 40 s", [(100.0, 140.0, "wait")], [110.0], "ERROR", 195.0),
            # a refused write of alarma from 100 to 250: its attempts stretch
            # the cycles of the checks, held 50 s of the 150 s, one cycle after.
            ("alarma refused, ERROR", [(100.0, 250.0, "slow")], [110.0], "ERROR", 305.0),
            # ... over the pull, to 144 s: one cycle after its end, and the
            # pauses of the refused writes' attempts vigil told from the pull
            # to that due (18 s; one before the pull, one past the cycle after
            # the refusal, not).
            ("alarma refused over the pull, ERROR", [(-56.0, 144.0, "slow")], [], "ERROR", 217.0,
             [(-10.0, 6.0), (20.0, 6.0), (75.0, 6.0), (130.0, 6.0), (210.0, 6.0)]),
            # ... with no attempt told: the cycle after its end.
            ("alarma refused over the pull, no attempt", [(-56.0, 144.0, "slow")], [], "ERROR", 199.0),
            # ... over the return: the RECOVER in the cycle after its end.
            ("alarma refused, RECOVER", [(380.0, 500.0, "slow")], [], "RECOVER", 555.0),
            # a hold of the module database from 50 to 90 holds the checks 40 s.
            ("a hold, ERROR", [(50.0, 90.0, "stall")], [], "ERROR", 190.0),
            # ordenSms missing over the return: inserted in the cycle after its end.
            ("ordenSms missing, RECOVER", [(380.0, 500.0, "after")], [], "RECOVER", 555.0),
            # alarma missing over the return holds the RECOVER no more.
            ("alarma missing, RECOVER", [(380.0, 440.0, "wait")], [], "RECOVER", 495.0),
        ]
        for case in cases:
            name, windows, hard, kind, due = case[:5]
            pauses = case[5] if len(case) > 5 else ()
            error_due, recover_due = J.vigil_dues(0.0, 400.0, [], windows, 150.0, 60.0, hard, pauses)
            self.assertEqual(error_due if kind == "ERROR" else recover_due, due, name)
            for late, missed in ((0.0, 0), (62.0, 1)):
                at = due + late
                error = at if kind == "ERROR" else 120.0
                recover = at if kind == "RECOVER" else 410.0
                outages = [dict(pull=0.0, back=400.0, next=1000.0, alarm=True, error_due=error_due,
                                recover_due=recover_due)]
                orders = [(1, error, "ERROR. nummodulos: 8"), (2, recover, "RECOVER. nummodulos: 9")]
                v = J.judge_vigil(outages, orders, [])
                self.assertEqual((v["missed_bound"], J.failures(v)), (missed, missed), (name, late, v["notes"]))

    def test_the_pause_after_a_failed_write_attempt(self):
        cases = [
            ("3 update: Error updating register data in table alarma . Attempt: 2", 3),
            ("3 insert: Error (19) inserting register in table ordenSms . Attempt: 0", 1),
            ("3 doSelect: Error reading data table ordenSms . Attempt: 1", 0),    # a read: not a refused write
            ("3 insert: Error (19) inserting register in table siglevel . Attempt: 1", 0),
        ]
        for line, pause in cases:
            self.assertEqual(J.vigil_write_pause(line), pause, line)

    def test_how_each_fault_holds_an_outage_back(self):
        cases = [
            (("rename", "status", "alarma"), "wait"),
            (("refuse", "status", "alarma"), "slow"),
            (("rename", "status", "ordenSms"), "after"),
            (("refuse", "status", "ordenSms"), "slow"),
            (("hold", "status", ""), "stall"),
            (("hold", "tralun", ""), "stall"),
            (("rename", "tralun", "modulo"), "stall"),
            (("rename", "config", "configuracion"), "stall"),
            (("stop", None, ""), "stall"),
        ]
        for fault, how in cases:
            self.assertEqual(J.vigil_fault_how(*fault), how, fault)

    def test_only_a_hold_or_a_refused_write_stretches_the_check_cycle(self):
        # The module count's check lines 10 s apart, then a cycle of 64 s
        # from 300 s: a refusal of alarma's writes within it excuses it (every
        # row and recovery refused takes its three attempts), alarma gone
        # or a step of the clock do not (one statement per cycle tries a
        # table gone), nor a refusal that ended before it.
        marks = [(float(t), "check") for t in range(250, 310, 10)] + [(364.0, "check")]
        for kind, window, long_ in (("refuse", (209.0, 537.0), []), ("hold", (320.0, 330.0), []),
                                    ("rename", (209.0, 537.0), [(300.0, 64.0)]),
                                    ("clock", (209.0, 537.0), [(300.0, 64.0)]),
                                    ("io", (209.0, 537.0), [(300.0, 64.0)]),
                                    ("refuse", (209.0, 290.0), [(300.0, 64.0)])):
            windows = [window] if J.vigil_cycle_held(kind) else []
            self.assertEqual(FS.long_cycles(marks, windows, 55.0), long_, (kind, window))

    def test_a_fault_for_good_excuses_only_the_orders_still_due(self):
        outages, orders = vigil_record()
        outages[1]["recover_due"] = None  # alarma gone for good at 600 s, after the first outage
        v = J.judge_vigil(outages, orders[:1] + orders[2:3], [])
        self.assertEqual((v["lost"], v["impossible"]), (1, 1), v)


    def test_an_outage_raised_only_while_flapping_may_order_nothing(self):
        outages, orders = vigil_record()
        second_out = [o for o in orders if o[0] < 3]
        log = ["0 bench: outage 1", "3 doCheck: service nummodulos: HARD error",
               "2 procesaNotificacionEvento: HARD_ERROR: idServicio: nummodulos",
               "0 bench: back 1",
               "2 procesaNotificacionEvento: HARD_RECOVER: idServicio: nummodulos",
               "0 bench: outage 2", "3 doCheck: service nummodulos: HARD error",
               "6 checkForServiceFlapping: service started flapping",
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
                ("flapping only after the raise", log[:7] + log[8:] + [log[7]]),
                ("flapping stopped before the raise",
                 log[:4] + [log[7]] + log[4:7] + ["6 checkForServiceFlapping: service stopped flapping"] + log[8:])):
            silenced = J.flapping_silenced(lines)
            self.assertEqual(silenced, set(), name)
            self.assertEqual(J.judge_vigil(outages, second_out, [], silenced=silenced)["lost"], 2, name)
        self.assertEqual(J.judge_vigil(outages, second_out, [], silenced={0})["lost"], 2)
        # The flapping lines name no service: only their place tells whose
        # they are. Another service's (the heartbeat's, before its
        # recovery; the svc check's after its HARD transition) never makes
        # the module count's alarm a flapping one, nor does another
        # service's raise while flapping count for it; a "stopped" line that
        # may be the module count's (after its check's line, or while the
        # module is in and its checks write nothing) leaves it unknown.
        heartbeat = ["6 checkForServiceFlapping: service started flapping",
                     "2 procesaNotificacionEvento: HARD_RECOVER: idServicio: heartbeat"]
        svc = ["3 doCheck: service svc: HARD error", "6 checkForServiceFlapping: service started flapping"]
        raised = log[:6] + ["3 doCheck: service nummodulos: HARD error"] + log[8:]
        check = "5 doCheck: Number of valid modules: 9 Number of modules: 8"
        stopped = "6 checkForServiceFlapping: service stopped flapping"
        for name, lines, silenced in (
                ("its own start, right after its HARD transition", log, {1}),
                ("the heartbeat's start", raised[:6] + heartbeat + raised[6:], set()),
                ("svc's start", raised[:7] + svc + raised[7:], set()),
                ("a start after its check's line, followed by another's recovery",
                 raised[:6] + [check] + heartbeat + raised[6:], set()),
                ("another service raised while flapping",
                 raised[:6] + svc + ["2 procesaNotificacionEvento: HARD_ERROR: idServicio: svc"] + raised[6:], set()),
                ("a stop after its check's line", log[:8] + [check, stopped] + log[8:], set()),
                ("flapping from its recovery on", raised[:4] + [log[7]] + raised[4:], {1}),
                ("a stop while the module is in", raised[:4] + [log[7]] + raised[4:5] + [stopped] + raised[5:],
                 set()),
                ("another's stop during the outage, after another service's line",
                 log[:8] + ["4 doCheck: service syncadquired: SOFT error", stopped] + log[8:], {1}),
        ):
            self.assertEqual(J.flapping_silenced(lines), silenced, name)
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
        v = J.judge_tralun_changes(self.changes, doubled, [(2200, {(2, 2, 12)})])
        self.assertEqual((v["repeated"], v["accepted"]), (0, 1), v)
        v = J.judge_tralun_changes(self.changes, doubled, [(2200, {(3, 1, 13)})])  # another row queued then
        self.assertEqual(v["repeated"], 1, v)
        v = J.judge_tralun_changes(self.changes, doubled, [(2200, {(2, 1, 13)})])  # its id given to a newer one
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


    def test_a_change_written_late_misses_its_bound(self):
        for at in (171500, 45000):  # 170 s and 43.5 s after its queueing
            late = self.writes[:1] + [(at, 2, 2, "0c")] + self.writes[2:]
            v = J.judge_tralun_changes(self.changes, late, [], bound=30.0)
            self.assertEqual(v["missed_bound"], 1, v)
        # A fault on its path within its bound holds it back to its end and
        # tralun's wait after it (a hold: 1.8 s), never the whole bound
        # again; a restart within it by tralun's downtime and start-up (3 s),
        # no more.
        for windows, restarts, missed in (([(2.0, 44.0, "after", 1.8)], [], 0), ([(2.0, 20.0, "after", 1.8)], [], 1),
                                          ([(40.0, 50.0, "after", 1.8)], [], 1), ([], [20000], 1),
                                          ([], [(20000, 32000)], 0), ([], [(20000, 30000)], 1),
                                          ([], [40000], 1)):
            v = J.judge_tralun_changes(self.changes, late, [], 30.0, windows, restarts, startup=3.0)
            self.assertEqual(v["missed_bound"], missed, (windows, restarts, v))

    def test_a_restart_adds_its_downtime_and_start_up_not_the_whole_bound(self):
        # A change written 150 s after its queueing, no fault, a kill every
        # 25 s and each run started again at once: each restart re-armed the
        # whole 30 s before; tralun loses its start-up at each.
        changes = [(1, 1, 11, 0)]
        writes = [(150000, 1, 2, "0b")]
        kills = [25000 * n for n in range(1, 7)]
        v = J.judge_tralun_changes(changes, writes, [], 30.0, [], kills)
        self.assertEqual(v["missed_bound"], 1, v)
        # Written within the start-ups of the restarts that came in time.
        v = J.judge_tralun_changes(changes, [(32500, 1, 2, "0b")], [], 30.0, [], kills, startup=3.0)
        self.assertEqual(J.failures(v), 0, v)
        self.assertEqual(J.restart_deadline(0.0, 30.0, [], [25.0, 50.0], 3.0), 33.0)
        self.assertEqual(J.restart_deadline(0.0, 30.0, [], [(29.0, 40.0)], 3.0), 44.0)  # down 11 s
        self.assertEqual(J.restart_deadline(10.0, 30.0, [], [(8.0, 11.0)], 3.0), 44.0)  # queued while down

    def test_a_resend_is_accepted_only_with_the_row_queued_at_the_kill(self):
        # The worker's wait for change 2 ran out at 1900 ms and its row left
        # the queue at 2100 ms: a kill at 2200 ms finds it confirmed.
        snapshots = [(1.6, {(2, 2, 12)}), (1.9, {(2, 2, 12)}), (2.1, set()), (2.15, None)]
        doubled = self.writes + [(2500, 2, 2, "0c")]
        at_kill = [(2200, J.queued_at(snapshots, 2.2))]
        self.assertEqual(J.judge_tralun_changes(self.changes, doubled, at_kill)["repeated"], 1)
        # A kill while it still stood there (a read failing at the kill:
        # the last one that went through).
        snapshots = [(1.6, {(2, 2, 12)}), (2.1, {(2, 2, 12)}), (2.15, None)]
        at_kill = [(2200, J.queued_at(snapshots, 2.2))]
        v = J.judge_tralun_changes(self.changes, doubled, at_kill)
        self.assertEqual((v["repeated"], v["accepted"]), (0, 1), v)


    def test_a_kill_while_the_first_write_was_on_the_line_counts_as_after_it(self):
        # Seed 1101's record: change 2 written at 2000 ms by a run killed at
        # 1998 ms (the rack records the frame 2 ms after the kill), its row's
        # delete refused; the next run writes it again at 3700 ms.
        doubled = self.writes + [(3700, 2, 2, "0c")]
        for kill, repeated in ((1998, 0), (1900 + J.TRALUN_WIRE_MS, 0), (1850, 1), (3800, 1)):
            v = J.judge_tralun_changes(self.changes, doubled, [(kill, {(2, 2, 12)})])
            self.assertEqual((v["repeated"], v["accepted"]), (repeated, 1 - repeated), (kill, v["notes"]))

    def test_a_resend_after_the_module_database_file_was_taken_up_again_holding_its_row(self):
        # Change 2 written at 2000 ms; its save failed while another thing
        # stood at the file's path; the file taken up again at 2300 ms still
        # holds its row taken, and it is written again at 2500 ms.
        doubled = self.writes + [(2500, 2, 2, "0c")]
        cases = [
            ([(2300, {(2, 2, 12)})], 0, 1),
            ([], 1, 0),                       # no take-up between
            ([(1900, {(2, 2, 12)})], 1, 0),   # taken up before the first write
            ([(2600, {(2, 2, 12)})], 1, 0),   # after the second
            ([(2300, {(3, 1, 13)})], 1, 0),   # its row not in the file taken up
        ]
        for takeups, repeated, accepted in cases:
            v = J.judge_tralun_changes(self.changes, doubled, [], takeups=takeups)
            self.assertEqual((v["repeated"], v["accepted"]), (repeated, accepted), (takeups, v))
        self.assertIn("made pending first, as at start",
                      J.judge_tralun_changes(self.changes, doubled, [], takeups=cases[0][0])["notes"][0])

    def test_a_copy_put_at_the_path_is_taken_up_at_the_next_look(self):
        # Seed 4111's record: change 61 queued at 98.75 s, a copy of the
        # file holding its row put at the path at 99.16 s; the daemon, still
        # on the old file, writes it at 99.44 s, takes the copy up at its
        # next look (seen by 100.08 s) and writes it again at 100.11 s.
        changes = [(1, 3, 19, 98750)]
        writes = [(99440, 3, 2, "13"), (100110, 3, 2, "13")]
        cases = [
            ([(99160, 100080, {(1, 3, 19)})], 0, 1),
            ([(99160, {(1, 3, 19)})], 1, 0),            # taken up at the put: before the first write
            ([(99160, 99400, {(1, 3, 19)})], 1, 0),     # seen taken up before the first write
            ([(100200, 100300, {(1, 3, 19)})], 1, 0),   # put there after the second
            ([(99160, 100080, {(2, 3, 19)})], 1, 0),    # the copy without its row
        ]
        for takeups, repeated, accepted in cases:
            v = J.judge_tralun_changes(changes, writes, [], takeups=takeups)
            self.assertEqual((v["repeated"], v["accepted"]), (repeated, accepted), (takeups, v["notes"]))

TRALUN_SCALE = 20.0  # the bench's time scale for tralun


def tralun_windows(faults):
    """The faults that may hold back a removal or a change, each with
    tralun's own wait after it in the bench's seconds, as the run takes
    them. faults: [F(kind, db, target, start, end)] or (F, variant)."""
    out = []
    for f in faults:
        f, variant = f if isinstance(f, tuple) and not isinstance(f, F) else (f, "")
        wait = J.tralun_fault_wait(f.kind, f.db, f.target, variant)
        if wait is not None:
            out.append((f.start, f.end, wait[0], wait[1] / TRALUN_SCALE))
    return out


LOCK = J.TRALUN_LOCK_SETTLE / TRALUN_SCALE    # 1.8 s: a hold's end, then the next cycle
RETRY = J.TRALUN_RETRY_SETTLE / TRALUN_SCALE  # 4.8 s: a failure's end, then a minute's retry


class TralunOwnWaits(unittest.TestCase):
    """A fault extends a removal's, a return's or a change's bound only by
    tralun's own wait after it: a hold by the next cycle, another failure by
    a minute's retry, a stop by its length; never the whole bound again."""

    def test_a_removal_late_by_one_of_tralun_s_longer_waits_fails(self):
        # A module pulled at 10 s (its bound 10 s, 200 s of tralun's clock);
        # a fault from 17 to 20 s; its row leaves modulo `after` s past the
        # fault's end.
        hold = F("hold", "tralun", "", 17.0, 20.0)
        cases = [
            # (name, faults, restarts, after the end: passes, fails)
            ("a 3 s BEGIN IMMEDIATE hold: the next cycle, not a minute on", [(hold, "immediate")], [],
             LOCK - 0.1, 3.0),
            ("an exclusive hold of the configuration database", [F("hold", "config", "", 17.0, 20.0)], [],
             LOCK - 0.1, 3.0),
            ("refused deletes of modulo: a minute's retry, not the whole bound",
             [(F("refuse", "tralun", "modulo", 17.0, 20.0), "delete")], [], RETRY - 0.1, 9.0),
            ("modulo renamed away", [F("rename", "tralun", "modulo", 17.0, 20.0)], [], RETRY - 0.1, 9.0),
            ("refused updates of the queue: the deletes pass",
             [(F("refuse", "tralun", "variableModuloModif", 17.0, 20.0), "update")], [], LOCK - 0.1, 3.0),
            ("a stop of 3 s stands it still", [F("stop", None, "", 17.0, 20.0)], [], 3.0 - 0.1, 3.5),
            ("a kill right after the hold's end: its start-up", [(hold, "immediate")], [(20.5, 20.5)],
             LOCK + J.TRALUN_STARTUP - 0.1, LOCK + J.TRALUN_STARTUP + 0.5),
            # A reader's hold of config.db: nothing of the removal waits for it.
            ("a reader's hold of config.db excuses nothing", [(F("hold", "config", "", 17.0, 20.0), "reader")],
             [], -0.1, 0.5),
        ]
        for name, faults, restarts, inside, late in cases:
            excused = tralun_windows(faults)
            for after, missed in ((inside, 0), (late, 1)):
                p = [dict(address=5, pull=10.0, gone=20.0 + after, excused=excused)]
                v = J.judge_tralun_pulls(p, 10.0, restarts, startup=J.TRALUN_STARTUP)
                self.assertEqual(v["missed_bound"], missed, (name, after, v["notes"]))
                # The return and a swapped module's rows by the same rule.
                p = [dict(address=5, pull=1.0, gone=2.0, back=10.0, returned=20.0 + after, excused=excused)]
                v = J.judge_tralun_pulls(p, 10.0, restarts, startup=J.TRALUN_STARTUP)
                self.assertEqual(v["missed_bound"], missed, (name, "return", after, v["notes"]))
                s = dict(address=5, at=10.0, until=60.0, queued=[], gone=20.0 + after, excused=excused)
                v = J.judge_tralun_swaps([s], [], 10.0, restarts, startup=J.TRALUN_STARTUP)
                self.assertEqual(v["missed_bound"], missed, (name, "swap", after, v["notes"]))

    def test_a_change_late_by_a_minute_after_a_hold_fails(self):
        # A change queued at 0 (its bound 30 s); a 3 s hold of tralun.db
        # that lets reads pass from 27 to 30 s.
        excused = tralun_windows([(F("hold", "tralun", "", 27.0, 30.0), "immediate")])
        for written, missed in ((30.0 + LOCK - 0.1, 0), (33.0, 1)):
            v = J.judge_tralun_changes([(1, 3, 11, 0)], [(int(written * 1000), 3, 2, "0b")], [], 30.0, excused)
            self.assertEqual(v["missed_bound"], missed, (written, v["notes"]))

    def test_which_faults_cost_which_wait(self):
        for kind, db, target, variant, wait in (
                ("hold", "tralun", "", "", ("after", J.TRALUN_LOCK_SETTLE)),
                ("hold", "tralun", "", "immediate", ("after", J.TRALUN_LOCK_SETTLE)),
                ("hold", "config", "", "", ("after", J.TRALUN_LOCK_SETTLE)),
                ("hold", "config", "", "immediate", None), ("hold", "config", "", "reader", None),
                ("refuse", "tralun", "modulo", "delete", ("after", J.TRALUN_RETRY_SETTLE)),
                ("io", "tralun", "", "journal full", ("after", J.TRALUN_RETRY_SETTLE)),
                ("file", "tralun", "", "empty", ("after", J.TRALUN_RETRY_SETTLE)),
                ("file", "config", "", "", None),
                ("stop", None, "", "", ("stall", J.TRALUN_LOCK_SETTLE))):
            self.assertEqual(J.tralun_fault_wait(kind, db, target, variant), wait, (kind, db, variant))
        # A lock's wait is shorter than a minute's retry, which the cases above
        # tell apart.
        self.assertLess(J.TRALUN_LOCK_SETTLE, J.TRALUN_RETRY)


class TralunPulls(unittest.TestCase):
    def pulls(self):
        return [dict(address=3, pull=10.0, gone=14.0, excused=[]),
                dict(address=3, pull=60.0, gone=66.0, excused=tralun_windows([F("hold", "tralun", "", 58.0, 90.0)]))]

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
        p[1]["gone"] = 91.5  # 1.5 s after the module database's hold ended
        self.assertEqual(J.failures(J.judge_tralun_pulls(p, 20)), 0)
        p[1]["excused"] = []   # the fault was on the configuration database
        self.assertEqual(J.judge_tralun_pulls(p, 20)["missed_bound"], 1)

    def test_a_hold_of_the_configuration_that_lets_reads_pass_excuses_no_pull(self):
        # A pulled module out of modulo 21.5 s after its pull under a 3 s
        # reader's hold of config.db begun just before its bound (10 s) had
        # passed.
        faults = [F("hold", "config", "", 19.5, 22.5)]
        for variant, missed in (("reader", 1), ("immediate", 1), ("", 0)):
            excused = tralun_windows([(f, variant) for f in faults])
            v = J.judge_tralun_pulls([dict(address=5, pull=10.0, gone=23.5, excused=excused)], 10)
            self.assertEqual(v["missed_bound"], missed, (variant, v))
        # A restart adds tralun's downtime and start-up, no more.
        p = [dict(address=5, pull=10.0, gone=23.1, excused=[])]
        self.assertEqual(J.judge_tralun_pulls(p, 10, [(12.0, 12.2)], startup=3.0)["missed_bound"], 0)
        self.assertEqual(J.judge_tralun_pulls(p, 10, [(12.0, 12.0)], startup=3.0)["missed_bound"], 1)

    def test_a_pull_open_at_the_runs_end_is_judged_once_its_bound_has_passed(self):
        cases = [
            # (pull, the run's end, excused, judged)
            (10.0, 50.0, [], True),            # 40 s and no removal: lost
            (10.0, 15.0, [], False),           # the run ended within its bound: cut short
            (10.0, 46.0, [(12.0, 45.0, "after", LOCK)], False),  # a hold of the module database to 46.8 s
            (10.0, 47.0, [(12.0, 45.0, "after", LOCK)], True),
            (10.0, 50.0, [(12.0, None, "after", LOCK)], False),  # for good
        ]
        for pull, end, excused, judged in cases:
            p = dict(address=5, pull=pull, gone=None, excused=excused)
            self.assertEqual(J.pull_judged(p, end, 10.0, excused), judged, (pull, end, excused))
        self.assertTrue(J.pull_judged(dict(address=5, pull=10.0, gone=12.0), 11.0, 10.0, []))

    def test_a_module_put_back_must_come_back_to_modulo(self):
        p = self.pulls()
        p[0].update(back=20.0, returned=25.0)
        self.assertEqual(J.failures(J.judge_tralun_pulls(p, 20)), 0)
        p[0]["returned"] = None
        v = J.judge_tralun_pulls(p, 20)
        self.assertEqual(v["lost"], 1, v)
        self.assertIn("return 1: module 3 not back in modulo", v["notes"])
        p[0]["returned"] = 45.0
        self.assertEqual(J.judge_tralun_pulls(p, 20)["missed_bound"], 1)

    def test_which_faults_may_hold_back_a_removal(self):
        for kind, db, variant, excuses in (("hold", "tralun", "", True), ("hold", "tralun", "reader", True),
                                           ("rename", "tralun", "", True), ("refuse", "tralun", "delete", True),
                                           ("file", "tralun", "", True), ("hold", "config", "", True),
                                           ("hold", "config", "immediate", False), ("hold", "config", "reader", False),
                                           ("file", "config", "", False), ("rename", "config", "", False)):
            self.assertEqual(J.excuses_pull(kind, db, variant), excuses, (kind, db, variant))


class TralunSwaps(unittest.TestCase):
    """Another model put at a module's address: nothing queued for the first
    module reaches the new one, and the first module's rows go as a pull's."""

    def swap(self, **kw):
        s = dict(address=5, at=10.0, until=60.0, queued=[(7, 12), (8, 13)], gone=12.0, excused=[])
        s.update(kw)
        return s

    def test_a_swap_judged_by_the_writes_at_its_address_and_its_rows(self):
        writes = [(9500, 5, 2, "0c"),   # the first module took 12 before the swap
                  (11000, 4, 2, "0d"),  # 13 to another address
                  (11000, 5, 3, "0d"),  # another setting of the new module
                  (61000, 5, 2, "0d")]  # past its watch: the next change's
        cases = [
            # (what changes, failures, the verdict's field)
            ({}, [], "done"),
            ({"writes": [(10500, 5, 2, "0d")]}, ["false_alerts"], None),  # a queued value to the new module
            ({"writes": [(59000, 5, 2, "0c")]}, ["false_alerts"], None),  # late, still the new module
            ({"gone": None}, ["lost"], None),                             # the first module's rows stay
            ({"gone": 25.0}, ["missed_bound"], None),                     # gone past the bound
            ({"out": 2.0, "gone": 14.0}, ["missed_bound"], None),         # the bound runs from its taking out
            ({"gone": 21.5, "excused": [(11.0, 20.0, "after", LOCK)]}, [], "done"),  # a hold held it
            ({"gone": 25.0, "excused": [(11.0, 20.0, "after", LOCK)]}, ["missed_bound"], None),  # not so long
            ({"gone": None, "until": 15.0}, [], None),                    # watched less than its bound
            ({"gone": None, "excused": [(11.0, None, "after", LOCK)]}, [], "impossible"),  # a fault for good
        ]
        for change, failed, field in cases:
            change = dict(change)
            w = writes + change.pop("writes", [])
            v = J.judge_tralun_swaps([self.swap(**change)], w, 10.0)
            got = [k for k in ("lost", "repeated", "false_alerts", "missed_bound") if v[k]]
            self.assertEqual(got, failed, (change, v))
            if field:
                self.assertEqual(v[field], 1, (change, v))

    def test_a_module_put_back_while_the_removal_is_owed_waits_for_it(self):
        # The module (of either model) put at address 5 at 10 s while its
        # removal is owed; the old rows gone at 14 s (the fault's end and
        # tralun's retry), its own stored after.
        owed = lambda stored=14.5: dict(stored=stored)
        writes = [(9500, 5, 2, "0c"),   # the old module took 12 before its pull
                  (12000, 4, 2, "0e"),  # another address meanwhile
                  (12500, 5, 3, "0e")]  # another setting of the new module
        cases = [
            # (what changes, failures, the verdict's field)
            ({}, [], "done"),
            ({"writes": [(11000, 5, 2, "0c")]}, ["false_alerts"], None),  # the old module's change to the new
            ({"writes": [(13900, 5, 2, "0e")]}, ["false_alerts"], None),  # a change taken while owed
            ({"writes": [(14100, 5, 2, "0e")]}, [], "done"),              # taken once the old rows went
            ({"writes": [(16000, 5, 2, "0c")]}, ["false_alerts"], None),  # the old module's change, late
            ({"owed": owed(None)}, ["lost"], None),                        # the new module never stored
            ({"owed": owed(25.0)}, ["missed_bound"], None),                # stored past the bound
            ({"owed": owed(None), "until": 20.0}, [], "done"),             # watched less than its bound
            ({"gone": None}, ["lost"], None),                              # the old rows stay for good
            ({"gone": None, "writes": [(30000, 5, 2, "0e")]}, ["lost", "false_alerts"], None),  # owed for good
            # A kill before the old rows went, the same model put back: the
            # next start keeps the stored module (a stale write accepted).
            ({"gone": None, "out": 8.0, "writes": [(20000, 5, 2, "0c")], "runs": [(12.0, 12.5)]}, [], "accepted"),
            # The kill after they went, or another model put back: judged.
            ({"gone": None, "out": 8.0, "runs": [(61.0, 61.5)]}, ["lost"], None),
            ({"gone": None, "out": 8.0, "swap": True, "runs": [(12.0, 12.5)]}, ["lost"], None),
            ({"out": 8.0, "writes": [(11000, 5, 2, "0c")], "runs": [(14.5, 15.0)]}, ["false_alerts"], None),
        ]
        for change, failed, field in cases:
            change = dict(dict(owed=owed(), gone=14.0), **change)
            w = writes + change.pop("writes", [])
            v = J.judge_tralun_swaps([self.swap(**change)], w, 10.0, change.pop("runs", []))
            got = [k for k in ("lost", "repeated", "false_alerts", "missed_bound") if v[k]]
            self.assertEqual(got, failed, (change, v))
            if field:
                self.assertEqual(v[field], 1, (change, v))

    def test_a_change_queued_for_the_module_taken_out_adds_tralun_s_waits_on_it(self):
        # A change's three attempts (three tries of 10 s each) and a status
        # read (three of 2 s): 96 s of tralun's clock, 9.6 s at the bench's
        # scale of 20, whose input waits keep a tenth of their length.
        self.assertAlmostEqual(J.tralun_silent_wait(1, 20.0), 9.6)
        self.assertAlmostEqual(J.tralun_silent_wait(2, 20.0), 18.6)
        self.assertEqual(J.tralun_silent_wait(0, 20.0), 0.0)   # nothing to send: a pull's bound
        self.assertAlmostEqual(J.tralun_silent_wait(1, 1.0), 96.0)  # the board's own pace
        self.assertAlmostEqual(J.tralun_silent_wait(1, 5.0), 19.2)  # a scale the waits follow whole
        wait = J.tralun_silent_wait(1, 20.0)
        for gone, wait_, missed in ((29.5, wait, 0), (29.7, wait, 1), (20.1, 0.0, 1), (19.9, 0.0, 0)):
            v = J.judge_tralun_swaps([self.swap(gone=gone, wait=wait_)], [], 10.0)
            self.assertEqual(v["missed_bound"], missed, (gone, wait_, v))
        # A restart adds its downtime and start-up to it as to the bound,
        # never the whole bound again.
        v = J.judge_tralun_swaps([self.swap(gone=34.0, wait=wait)], [], 10.0, [(12.0, 13.5)], startup=3.0)
        self.assertEqual(v["missed_bound"], 0, v)
        v = J.judge_tralun_swaps([self.swap(gone=34.2, wait=wait)], [], 10.0, [(12.0, 13.5)], startup=3.0)
        self.assertEqual(v["missed_bound"], 1, v)

    def test_a_restart_adds_its_downtime_and_start_up_to_the_rows_bound(self):
        s = [self.swap(gone=24.0)]
        self.assertEqual(J.judge_tralun_swaps(s, [], 10.0, [(12.0, 13.5)], startup=3.0)["missed_bound"], 0)
        self.assertEqual(J.judge_tralun_swaps(s, [], 10.0, [], startup=3.0)["missed_bound"], 1)


class TralunOwedChanges(unittest.TestCase):
    """Work queued for an address while the removal there is owed is the
    next module's: written to it once, never to the module that left, never
    deleted by the removal's retry."""

    @staticmethod
    def write(t, value=7, address=5):
        return (int(t * 1000), address, 2, "%02x" % value)

    def test_cases(self):
        # (writes as times, back, excused, restarts, end) -> the verdict's
        # counts that must be non-zero.
        cases = [
            ("written once to the next module", [30.0], 20.0, [], [], None, dict(done=1)),
            ("written to the module that left", [12.0, 30.0], 20.0, [], [], None, dict(done=1, false_alerts=1)),
            ("only to the module that left", [12.0], 20.0, [], [], None, dict(false_alerts=1, lost=1)),
            ("deleted by the retry", [], 20.0, [], [], None, dict(lost=1)),
            ("not due by the run's end", [], 20.0, [], [], 25.0, dict(impossible=1)),
            ("no module came back", [], None, [], [], None, dict(impossible=1)),
            ("written twice", [30.0, 31.0], 20.0, [], [], None, dict(done=1, repeated=1)),
            ("again after a kill", [30.0, 33.0], 20.0, [], [(31.0, 31.0)], None, dict(done=1, accepted=1)),
            ("deleted by the removal made again after a kill", [], 20.0, [], [(12.0, 12.0)], None,
             dict(accepted=1)),
            ("a kill after the module came deletes nothing", [], 20.0, [], [(22.0, 22.0)], None, dict(lost=1)),
            ("killed before it, started again after it", [], 20.0, [], [(9.5, 10.5)], None, dict(accepted=1)),
            ("killed and started again before it", [], 20.0, [], [(9.0, 9.9)], None, dict(lost=1)),
            # Its row seen gone unwritten at 15 s: lost even when not due
            # by the run's end, unless a run started since its queueing.
            ("deleted unwritten, not due by the end", [], 20.0, [], [], 25.0, dict(lost=1)),
            ("deleted unwritten after a restart", [], 20.0, [], [(12.0, 13.0)], 25.0, dict(accepted=1)),
            ("deleted unwritten, a restart after", [], 20.0, [], [(16.0, 17.0)], 25.0, dict(lost=1)),
            # Queued at 10 s at the line of a run killed at 9.6 s (the line
            # at 9.5 s), started again at 9.8 s: its removal made again.
            ("deleted unwritten, killed after the line", [], 20.0, [], [(9.6, 9.8)], 25.0, dict(accepted=1)),
            ("deleted unwritten, killed before the line", [], 20.0, [], [(9.0, 9.4)], 25.0, dict(lost=1)),
            ("late", [40.0], 20.0, [], [], None, dict(done=1, missed_bound=1)),
            ("the next module taken out before its bound", [], 20.0, [], [], 25.0, dict(impossible=1)),
            # A refusal of the retried delete until 35 s: a minute's retry
            # after its end, still within.
            ("late, a fault excusing it", [40.0], 20.0, [(15.0, 35.0, "after", 7.5)], [], None, dict(done=1)),
        ]
        for name, times, back, excused, restarts, end, want in cases:
            with self.subTest(name):
                owed = [dict(address=5, value=7, queued=10.0, back=back, excused=excused)]
                if name.startswith("deleted unwritten"):
                    owed[0]["deleted"], owed[0]["line"] = 15.0, 9.5
                if name.startswith("the next module taken out"):
                    owed[0]["left"], end = end, None
                v = J.judge_tralun_owed_changes(owed, [self.write(t) for t in times] + [self.write(30.0, 8)], 10.0,
                                                restarts, startup=0.0, end=end)
                got = dict((k, v[k]) for k in ("done", "lost", "repeated", "accepted", "false_alerts",
                                               "missed_bound", "impossible") if v[k])
                self.assertEqual(got, want, v["notes"])


class TralunStoredVariables(unittest.TestCase):
    """Once the faults are undone, each module's stored variables hold what
    the module holds."""

    def test_each_value_a_module_holds_is_stored_as_it_holds_it(self):
        reported = {3: {"KOP_10": "12550", "KOP_12": "7"}, 4: {"KOP_10": "12550", "KOP_12": "19"}}
        stored = {3: {"KOP_10": "12550", "KOP_12": "7", "KOP_22": "0"}, 4: {"KOP_10": "12550", "KOP_12": "19"}}
        cases = [
            # (address, variable, stored value: None removes the row; lost)
            (None, None, None, 0),              # as the modules hold them; KOP_22 not reported, not judged
            (4, "KOP_12", "18", 1),             # an older value left stored (a save undone, marked saved)
            (3, "KOP_12", None, 1),             # the row missing
            (3, "KOP_10", "12550", 0),          # the same value written again
        ]
        for address, var, value, lost in cases:
            s_ = {a: dict(r) for a, r in stored.items()}
            if address is not None:
                if value is None:
                    del s_[address][var]
                else:
                    s_[address][var] = value
            v = J.judge_stored_variables(reported, s_)
            self.assertEqual((v["lost"], v["done"], v["queued"]), (lost, 2 - lost, 2), (address, var, value, v))
        v = J.judge_stored_variables(reported, {3: stored[3]})   # a module with no rows at all
        self.assertEqual(v["lost"], 1, v)
        self.assertIn("stored variables of module 4: KOP_10 not stored, the module holds 12550; KOP_12 not stored, "
                      "the module holds 19", v["notes"])
        v = J.judge_stored_variables(reported, {3: stored[3], 4: {"KOP_10": "12550", "KOP_12": "18"}})
        self.assertIn("stored variables of module 4: KOP_12 stored as 18, the module holds 19", v["notes"])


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

    def test_records_nobody_asked_for_are_false_alerts(self):
        def items():
            return [dict(name="alarm on", want="ON", queued=10.0), dict(name="alarm off", want="OFF", queued=20.0),
                    dict(name="alarm on", want="ON", queued=30.0), dict(name="alarm off", want="OFF", queued=40.0)]
        seen = [(11.0, "ON"), (21.0, "OFF"), (31.0, "ON"), (41.0, "OFF")]
        it = items()
        self.assertEqual(J.match_items(it, seen, 50.0), [])
        self.assertEqual(J.failures(J.judge_items(it, 20)), 0)
        for name, tampered in (
                ("an OFF while the alarm is still on, before the first OFF", seen[:1] + [(15.0, "OFF")] + seen[1:]),
                ("a value written that nobody asked for", seen[:2] + [(25.0, "999")] + seen[2:]),
                ("a record before any item", [(5.0, "ON")] + seen)):
            it = items()
            stray = J.match_items(it, tampered, 50.0)
            v = J.judge_items(it, 20, stray=stray)
            self.assertEqual(v["false_alerts"], 1, name)
            self.assertGreater(J.failures(v), 0, name)

    def test_each_record_goes_to_one_item_when_two_of_a_value_come_close(self):
        # Two alarms' ends queued 0.6 s apart: the first's trap, sent 0.2 s
        # after it, falls within the half second before the second's
        # queueing; each trap goes to one item.
        cases = [
            ("each its own", [4.6, 5.1], [[4.6], [5.1]], 0),
            ("the second's trap just before its queueing", [4.6, 4.8], [[4.6], [4.8]], 0),
            ("only one trap: the first's", [4.7], [[4.7], []], 1),
            ("the first's twice", [4.6, 4.7, 5.1], [[4.6], [4.7, 5.1]], 1),
        ]
        for name, times, done, failing in cases:
            it = [dict(name="a", want="OFF", queued=4.4), dict(name="b", want="OFF", queued=5.0)]
            stray = J.match_items(it, [(t, "OFF", 1) for t in times], 30.0)
            self.assertEqual(([x["done"] for x in it], stray), (done, []), name)
            v = J.judge_items(it, 20)
            self.assertEqual(v["repeated"] + v["lost"], failing, (name, v["notes"]))

    def test_an_item_late_after_its_fault_misses_the_bound(self):
        it = self.items()
        it[0]["done"] = [60.0]
        it[0]["excused"] = [(1.0, 30.0)]
        self.assertEqual(J.judge_items(it, 20)["missed_bound"], 1)
        it[0]["done"] = [45.0]
        self.assertEqual(J.failures(J.judge_items(it, 20)), 0)


    def test_a_program_that_states_its_rule_gets_it_not_the_whole_bound_again(self):
        # An item queued at 10, its bound 20 s, the program settling 10 s
        # after a fault it waits for (held_deadline).
        cases = [
            ("no fault", [], 30.0),
            ("a fault it waits for, to 40", [(5.0, 40.0, "after")], 50.0),
            ("one ending within the bound", [(5.0, 15.0, "after")], 30.0),
            ("a chain", [(5.0, 40.0, "after"), (45.0, 60.0, "after")], 70.0),
            ("a stall of 15 s", [(12.0, 27.0, "stall")], 45.0),
            ("a fault after the deadline", [(35.0, 60.0, "after")], 30.0),
            ("for good", [(20.0, None, "after")], None),
        ]
        for name, windows, due in cases:
            self.assertEqual(J.item_due(10.0, 20.0, windows, 10.0), due, name)
            if due is None:
                continue
            for late, missed in ((0.0, 0), (2.0, 1)):
                it = [dict(name="x", queued=10.0, done=[due + late], excused=windows)]
                v = J.judge_items(it, 20.0, settle=10.0)
                self.assertEqual(v["missed_bound"], missed, (name, late, v["notes"]))
        # Without a stated rule the whole bound runs again after the fault.
        self.assertEqual(J.item_due(10.0, 20.0, [(5.0, 40.0)]), 60.0)

    def test_a_setting_late_by_a_pass_after_its_fault_fails(self):
        # ppv's or osd's change queued at 10 s (its bound 20 s, 600 s of
        # their clock at the bench's scale of 30), a hold of tralun.db from
        # 25 to 40 s: the pass the end finds and the next, a minute on, make
        # it (3 s), not the whole bound again; a pass later (2 s more) is late.
        path = [("config", "configuracion"), ("tralun", "variableModuloModif"), ("tralun", "variableModulo")]
        settle = J.setting_settle(30.0)
        self.assertAlmostEqual(settle, 3.0)
        cases = [
            ("a hold of tralun.db", F("hold", "tralun", "", 25.0, 40.0), settle - 0.1, settle + 2.0),
            ("a renamed configuracion", F("rename", "config", "configuracion", 25.0, 40.0),
             settle - 0.1, settle + 2.0),
            ("a hold of status.db, which the change does not touch", F("hold", "status", "", 25.0, 40.0),
             -10.1, -9.5),
        ]
        for name, fault, inside, late in cases:
            excused = [(ws, we, "after") for ws, we in windows([fault], path)]
            for after, missed in ((inside, 0), (late, 1)):
                it = [dict(name="ppv_d+ 101", queued=10.0, done=[40.0 + after], excused=excused)]
                v = J.judge_items(it, 20.0, settle=settle)
                self.assertEqual(v["missed_bound"], missed, (name, after, v["notes"]))

    def test_an_acceptance_names_its_own_entry(self):
        it = self.items()
        it[2]["done"].append(29.0)
        v = J.judge_items(it, 20, accepted=lambda item, n: "README, its own entry", entry="README, another")
        self.assertEqual(v["accepted"], 1)
        self.assertTrue(any(n.endswith("(accepted: README, its own entry)") for n in v["notes"]), v["notes"])
        v = J.judge_items(it, 20, accepted=lambda item, n: True, entry="README, another")
        self.assertTrue(any(n.endswith("(accepted: README, another)") for n in v["notes"]), v["notes"])

class ResendAfterKill(unittest.TestCase):
    """cellwarden's listed resend: the kill came before the outcome of the
    first send could be written (1 s after the send without a fault, 3 s
    after the end of a fault that held the write, 2 s more per text queued
    before that end and sent meanwhile)."""

    def accepted(self, kill, windows=(), texts=(), sent=100.0, again=130.0, stopped=()):
        item = dict(name="sms", queued=90.0, done=[sent, again], excused=[], stopped=list(stopped))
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
            (125.0, [(95.0, None)], ()),                # a fault for good
        ]
        for kill, windows, texts in cases:
            self.assertTrue(self.accepted(kill, windows, texts), (kill, windows, texts))

    def test_a_next_fault_holds_the_write_only_when_it_stopped_it(self):
        # The first pass after the fault's end (110 + 3) may write the kept
        # outcome before the next fault (112..116) or meet it: only the
        # program's line of the write failing within that fault tells it
        # was stopped there, and then the write is due a pass after its
        # end. A fault begun within the first one is met by the write for
        # sure.
        cases = [
            (119.0, [(95.0, 110.0), (112.0, 116.0)], (112.4,), True),    # its update failed in it
            (119.0, [(95.0, 110.0), (112.0, 116.0)], (116.8,), True),    # the line right after the end
            (119.0, [(95.0, 110.0), (105.0, 116.0)], (), True),          # begun within the first
            (119.0, [(95.0, 110.0), (112.0, 116.0)], (), False),         # no failure in it: a chain
            (119.0, [(95.0, 110.0), (112.0, 116.0)], (108.0,), False),   # its failure was the first's
            (119.0, [(95.0, 110.0), (112.0, 116.0)], (118.0,), False),   # a failure after it
            # back-to-back faults, none of them stopping the write: no long due
            (121.0, [(95.0, 110.0), (112.0, 116.0), (117.0, 119.0)], (), False),
            (121.0, [(95.0, 110.0), (112.0, 116.0), (117.0, 119.0)], (113.0, 118.0), True),
            (125.0, [(95.0, 110.0), (112.0, None)], (), False),           # for good, not stopping it
            (125.0, [(95.0, 110.0), (112.0, None)], (113.0,), True),
        ]
        for kill, windows, stopped, want in cases:
            self.assertEqual(self.accepted(kill, windows, stopped=stopped), want, (kill, windows, stopped))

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



class ResendAfterDataCall(unittest.TestCase):
    """cellwarden's data call: the outcomes kept in memory are written before
    the PPP daemon takes the line; only one logged as still not written
    after the three rounds may go out again from the next run."""

    def test_only_an_order_logged_unwritten_by_the_call_between(self):
        item = dict(name="sms", row=7, queued=90.0, done=[100.0, 130.0], excused=[])
        call = dict(at=110.0, end=113.0, unwritten={7})
        cases = [
            ([call], True),
            ([dict(call, unwritten=set())], False),       # written at a later round: a repeat
            ([dict(call, unwritten={8})], False),         # another order logged
            ([dict(call, at=95.0)], True),                # rung before the send, answered after it
            ([dict(call, end=99.0)], False),              # the run ended before the send
            ([dict(call, end=131.0)], False),             # the run ended after the resend
            ([dict(call, end=None)], False),              # the run never seen gone
            ([], False),
        ]
        for calls, ok in cases:
            self.assertEqual(J.call_resend(item, 1, calls), ok, calls)

    def test_one_call_explains_one_resend(self):
        item = dict(name="sms", row=7, queued=90.0, done=[100.0, 115.0, 130.0], excused=[])
        calls = [dict(at=110.0, end=113.0, unwritten={7})]
        v = J.judge_items([item], 60, lambda it, n: J.call_resend(it, n, calls))
        self.assertEqual((v["accepted"], v["repeated"]), (1, 1))
        calls.append(dict(at=120.0, end=121.0, unwritten={7}))
        v = J.judge_items([item], 60, lambda it, n: J.call_resend(it, n, calls))
        self.assertEqual((v["accepted"], v["repeated"]), (2, 0))


class WritesInForce(unittest.TestCase):
    def test_a_value_written_over_itself_is_a_repeat(self):
        writes = [(10.0, "RVZ_M_SINT", "01", "02FFFFFF"), (20.0, "RVZ_M_SINT", "02FFFFFF", "01"),
                  (25.0, "OSD_DATA", "/tmp/teletex_mod_12_1.txt", "")]
        self.assertEqual(J.failures(J.writes_in_force(writes)), 0)
        for extra in [(30.0, "RVZ_M_SINT", "02FFFFFF", "02FFFFFF"),
                      (30.0, "OSD_DATA", "/tmp/teletex_mod_12_1.txt", "/tmp/teletex_mod_12_1.txt")]:
            v = J.writes_in_force(writes + [extra])
            self.assertEqual(v["repeated"], 1, extra)
            self.assertIn("written at 30.0 while in force", v["notes"][0])


class SwitchedOnBeforeTheList(unittest.TestCase):
    """osd's switch-on order only once its shown list, as it last wrote it,
    names the module."""

    def test_an_order_whose_list_does_not_name_the_module(self):
        offs = [50.0]
        cases = [  # (since, seen, the list as written), a fault
            ((10.0, 10.3, b"7\n"), False),
            ((10.0, 10.3, b"3\n7\n12\n"), False),
            ((10.0, 10.3, None), False),          # the bench changed the file between: not told
            ((49.8, 50.2, b""), False),           # switched off between the looks
            ((50.6, 50.9, b""), True),            # just after the switch off
            ((10.0, 10.3, b""), True),
            ((10.0, 10.3, b"17\n"), True),
            ((10.0, 10.3, b"70\n"), True),
            ((10.0, 10.3, b"7"), True),           # no line of it
        ]
        for order, fault in cases:
            v = J.switched_on_unnamed([order], offs, 7)
            self.assertEqual(v["false_alerts"], int(fault), order)
            self.assertEqual(J.failures(v), int(fault), order)
            if fault:
                self.assertIn("switched on before the list names it", v["notes"][0])
        v = J.switched_on_unnamed([c for c, _ in cases], offs, 7)
        self.assertEqual(v["false_alerts"], 5)
        self.assertIn("judged against the shown list: 7 of 9", v["notes"][-1])


class TrapResend(unittest.TestCase):
    """A trap sent again after a kill: the README's only when the run that
    sent the first was killed just after its program started."""

    def test_only_a_kill_of_the_run_that_sent_it(self):
        # runs: every run of the program, as the bench gives them.
        cases = [
            # (first (time, run), again (time, run), {run: killed at}, accepted)
            ((100.0, 1), (104.0, 2), {1: 100.4, 2: None}, True),
            ((100.0, 1), (104.0, 2), {1: 99.97, 2: None}, True),    # the stand-in's start read a tick early
            ((100.0, 1), (104.0, 2), {1: 99.6, 2: None}, False),    # killed before the trap started: not that trap
            ((100.0, 2), (104.0, 2), {1: 99.6, 2: None}, False),    # the run the kill started sent both
            ((100.0, 2), (104.0, 3), {1: 99.6, 2: None, 3: None}, False),  # a kill 0.4 s before: of another run
            ((100.0, 1), (104.0, 2), {1: 102.0, 2: None}, False),   # a kill long after the trap went out
            ((100.0, 1), (104.0, 2), {1: None, 2: None}, False),    # that run never killed
            # The first recorded with a parent that is no run (pid 9999: its
            # run gone before the stand-in read its parent): the run alive
            # when the stand-in started sent it.
            ((100.0, 9999), (100.4, 2), {1: 100.05, 2: None}, True),
            ((100.0, 9999), (100.4, 2), {1: 99.7, 2: None}, False),   # run 1 gone before it started
            ((100.0, 9999), (104.0, 2), {1: 90.0, 2: None}, False),   # no kill at that time: a repeat
            ((100.0, 9999), (104.0, 2), {1: None, 2: None}, False),   # the live run resends
            ((100.0, 9999), (104.0, 2), {1: 95.0, 2: 100.2}, False),  # the run killed then is the resender
            # Two kills 20 ms apart at the start: run 1's stand-in read its
            # parent once run 1 was gone; run 2, killed after that record,
            # resent as its first trap.
            ((100.0, 9999), (100.02, 2), {1: 99.998, 2: 100.017}, True),
            ((100.0, 9999), (100.02, 2), {1: None, 2: 100.017}, False),  # no run gone before: the resender's
        ]
        for first, again, runs, accepted in cases:
            item = dict(done=[first[0], again[0]], by=[first[1], again[1]])
            records = [(first[0], "ON", first[1]), (again[0], "ON", again[1])]
            self.assertEqual(J.trap_resend_accepted(item, 1, runs, records), accepted, (first, again, runs))

    def test_a_resend_is_the_first_trap_after_the_kill(self):
        # Alarm 1's OFF sent at 100 s by run 1, killed 0.3 s later; alarm 2
        # opened at 102 s, its ON sent by run 2 at 104 s; run 2 sends an OFF
        # at 138 s while alarm 2 is on.
        items = [dict(name="alarm 1 on", want="ON", queued=80.0, type="t"),
                 dict(name="alarm 1 off", want="OFF", queued=99.5, type="t"),
                 dict(name="alarm 2 on", want="ON", queued=102.0, type="t")]
        records = [(80.5, "ON", 1), (100.0, "OFF", 1), (104.0, "ON", 2), (138.0, "OFF", 2)]
        stray = J.match_items(items, records, 200.0)
        runs = {1: 100.3, 2: None}
        v = J.judge_items(items, 20.0, lambda it, n: J.trap_resend_accepted(it, n, runs, records))
        self.assertEqual((v["accepted"], v["repeated"]), (0, 1), v)
        # Through the saved-state entry too: run 2 started while the state
        # was damaged.
        v = J.judge_items(items, 20.0, lambda it, n: J.own_state_resend(it, n, {1: 0.0, 2: 100.5}, [(95.0, 110.0)],
                                                                        records))
        self.assertEqual((v["accepted"], v["repeated"]), (0, 1), v)
        # An OFF while the type's newest alarm is on says what is not so.
        self.assertEqual(J.off_while_on(items, records), [(138.0, "OFF", 2)])
        self.assertEqual(stray, [])
        # Sent again as run 2's first trap, before alarm 2 opened: the resend.
        records = [(80.5, "ON", 1), (100.0, "OFF", 1), (101.0, "OFF", 2), (104.0, "ON", 2)]
        J.match_items(items, records, 200.0)
        v = J.judge_items(items, 20.0, lambda it, n: J.trap_resend_accepted(it, n, runs, records))
        self.assertEqual((v["accepted"], v["repeated"], J.off_while_on(items, records)), (1, 0, []), v)



class OffWhileOn(unittest.TestCase):
    """An OFF while the type's newest alarm is on: a false alert, unless it
    is the README's OFF of the alarm before, sent before the newest one's
    ON (a run with a stale state that knew that alarm on)."""

    ITEMS = [dict(name="alarm 1 on", want="ON", queued=50.0, type="t"),
             dict(name="alarm 1 off", want="OFF", queued=58.6, type="t"),
             dict(name="alarm 2 on", want="ON", queued=79.5, type="t")]

    def test_only_an_off_before_the_newest_alarms_on(self):
        cases = [
            # (what, records after alarm 1's ON and OFF, flagged)
            ("the OFF again at 81.4 s, alarm 2's ON after it", [(81.4, "OFF", 3), (82.2, "ON", 3)], []),
            ("the OFF again at 81.4 s after alarm 2's ON went out", [(80.2, "ON", 3), (81.4, "OFF", 3)],
             [(81.4, "OFF", 3)]),
            ("an OFF long after alarm 2's ON", [(80.2, "ON", 3), (138.0, "OFF", 3)], [(138.0, "OFF", 3)]),
        ]
        for what, later, flagged in cases:
            records = [(50.5, "ON", 1), (58.7, "OFF", 1)] + later
            self.assertEqual(J.off_while_on(self.ITEMS, records), flagged, what)


class NoticeRows(unittest.TestCase):
    """trapcast's heartbeat and svc rows: each gets its trap once, told by
    its service (svc) or by the heartbeat raised last before it."""

    ROWS = [dict(name="heartbeat row 1", kind="heartbeat", key=None, queued=10.0),
            dict(name="svc row 2", kind="svc", key="101", queued=11.0),
            dict(name="svc row 3", kind="svc", key="102", queued=13.0),  # raised right after row 2's close
            dict(name="heartbeat row 3", kind="heartbeat", key=None, queued=20.0),  # the id purged, given again
            dict(name="svc row 4", kind="svc", key="103", queued=21.0, deleted=21.5),  # switched off while open
            dict(name="svc row 4", kind="svc", key="104", queued=21.5)]  # the freed id again
    # (time, kind, key, run): each row's trap once, row 4 deleted unread.
    TRAPS = [(10.8, "heartbeat", None, 1), (12.9, "svc", "101", 1), (14.0, "svc", "102", 1),
             (20.5, "heartbeat", None, 1), (22.5, "svc", "104", 1)]

    def judge(self, traps, ends=None):
        items, stray = J.row_notices(self.ROWS, traps, 100.0)
        ends = ends or {1: None, 2: None}
        of_kind = dict((k, [(t, kind, who) for t, kind, _, who in traps if kind == k]) for k in ("heartbeat", "svc"))
        return J.judge_items(items, 20.0, lambda it, n: J.row_resend_accepted(it, n, ends, of_kind[it["kind"]]),
                             stray, "resend", J.row_deleted_unsent)

    def counts(self, v):
        return dict((k, v[k]) for k in ("done", "lost", "repeated", "accepted", "false_alerts", "missed_bound"))

    def test_each_row_its_trap_once_passes(self):
        v = self.judge(self.TRAPS)
        self.assertEqual(self.counts(v), dict(done=5, lost=0, repeated=0, accepted=1, false_alerts=0,
                                              missed_bound=0), v)
        self.assertIn("switched off", " ".join(v["notes"]))

    def test_tampered_traps_fail(self):
        cases = [
            # (what, traps, ends, counts that change)
            ("a heartbeat's trap lost (the next heartbeat's is no stand-in for it)",
             [t for t in self.TRAPS if t[0] != 10.8], None, dict(done=4, lost=1)),
            ("an svc row closed unsent: the row raised after it has its trap, it has none",
             [t for t in self.TRAPS if t[2] != "101"], None, dict(done=4, lost=1)),
            ("a row given the freed id closed unsent",
             [t for t in self.TRAPS if t[2] != "104"], None, dict(done=4, lost=1)),
            ("an svc trap repeated by the live run",
             self.TRAPS + [(16.0, "svc", "102", 1)], None, dict(repeated=1)),
            ("a heartbeat repeated by the next run, its first, the kill 1.6 s after the first: outside the resend",
             self.TRAPS + [(13.5, "heartbeat", None, 2)], {1: 12.4, 2: None}, dict(repeated=1)),
            ("an svc trap repeated by the next run, the kill 1.6 s after the first: outside the resend",
             sorted(self.TRAPS + [(16.0, "svc", "102", 2)]), {1: 15.6, 2: None}, dict(repeated=1)),
            ("an svc trap no row lists", self.TRAPS + [(30.0, "svc", "999", 1)], None, dict(false_alerts=1)),
            ("a heartbeat before any row", [(5.0, "heartbeat", None, 1)] + self.TRAPS, None, dict(false_alerts=1)),
            ("a heartbeat's trap after the next heartbeat was raised: the first lost, the next repeated",
             [(31.0 if t[0] == 10.8 else t[0],) + t[1:] for t in self.TRAPS], None, dict(done=4, lost=1, repeated=1)),
            ("an svc trap past its bound", [(40.0 if t[0] == 12.9 else t[0],) + t[1:] for t in self.TRAPS], None,
             dict(missed_bound=1)),
        ]
        clean = self.counts(self.judge(self.TRAPS))
        for what, traps, ends, change in cases:
            v = self.judge(sorted(traps), ends)
            self.assertEqual(self.counts(v), dict(clean, **change), what)

    def test_a_resend_just_after_a_kill_is_accepted(self):
        # The first trap's program started 0.3 s (svc) and 1.0 s (heartbeat)
        # before the kill of its run; the next run's first trap of the kind.
        for traps, ends in ((sorted(self.TRAPS + [(14.6, "svc", "102", 2)]), {1: 14.3, 2: None}),
                            (self.TRAPS + [(12.0, "heartbeat", None, 2)], {1: 11.8, 2: None})):
            v = self.judge(traps, ends)
            self.assertEqual((v["repeated"], v["accepted"]), (0, 2), v)

    def test_a_deleted_row_may_have_had_its_trap(self):
        v = self.judge(sorted(self.TRAPS + [(21.3, "svc", "103", 1)]))
        self.assertEqual(self.counts(v), dict(done=6, lost=0, repeated=0, accepted=0, false_alerts=0,
                                              missed_bound=0), v)

    def test_a_trap_due_at_a_kill_after_the_close_is_lost_only_with_a_damaged_state(self):
        # svc row 2 closed at 12.5, its trap never sent; run 1 killed at
        # 12.6, run 2 started at 12.7.
        traps = [t for t in self.TRAPS if t[2] != "101"]
        rows = [dict(r, closed=12.5) if r["key"] == "101" else r for r in self.ROWS]
        for windows, kills, lost in (([(12.0, 15.0)], [12.6], 0),   # the state damaged at that start
                                     ([(12.0, 12.1)], [12.6], 1),   # put back before it
                                     ([(12.0, 15.0)], [12.2], 1),   # a kill before the close
                                     ([(12.0, None)], [12.6], 0)):  # damaged for good
            items, stray = J.row_notices(rows, traps, 100.0)
            v = J.judge_items(items, 20.0, lambda it, n: False, stray, "resend", lambda items, k: (
                J.row_lost_with_damaged_state(items[k], kills, [0.0, 12.7], windows) and "damaged" or
                J.row_deleted_unsent(items, k)))
            self.assertEqual(v["lost"], lost, (windows, kills))

    def test_a_row_closed_while_its_state_could_not_be_written_is_lost_with_no_excuse(self):
        # svc row 2 closed at 16.5 (read open at 16.0), its trap never sent;
        # the state unwritable 10-30; run 1 killed at 16.6, run 2 started at
        # 16.7 into that fault. The close came with the trap program started
        # (nothing saved as due), unless the pass's save may have come before
        # the fault, or something held its statements back.
        traps = [t for t in self.TRAPS if t[2] != "101"]
        margin = 4.0
        for seen, closed, unsaved, blockers, lost in (
                (16.0, 16.5, [(10.0, 30.0)], [], 1),
                (16.0, 16.5, [(10.0, None)], [], 1),       # unwritable for good
                (13.9, 16.5, [(10.0, 30.0)], [], 0),       # read open too soon after the fault began
                (16.0, 29.9, [(10.0, 29.8)], [], 0),       # seen closed after its end
                (16.0, 16.5, [(10.0, 30.0)], [(5.0, 8.1)], 0),   # statements held back shortly before
                (16.0, 16.5, [(10.0, 30.0)], [(5.0, 7.9)], 1),
                (16.0, 16.5, [(10.0, 30.0)], [(16.6, None)], 1),  # a hold after the close
                (None, 16.5, [(10.0, 30.0)], [], 0)):       # never read open
            rows = [dict(r, closed=closed, open_seen=seen) if r["key"] == "101" else r for r in self.ROWS]
            items, stray = J.row_notices(rows, traps, 100.0)
            kills = [closed + 0.1]
            v = J.judge_items(items, 20.0, lambda it, n: False, stray, "resend", lambda items, k: (
                J.row_lost_with_damaged_state(items[k], kills, [0.0, closed + 0.2], unsaved) and
                not J.closed_unsaved(items[k], unsaved, blockers, margin) and "damaged" or
                J.row_deleted_unsent(items, k)))
            self.assertEqual(v["lost"], lost, (seen, closed, unsaved, blockers))

    def test_a_damaged_state_lasts_until_the_program_wrote_it_again(self):
        import random
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import fault_notice_rows as R
        rows = R.NoticeRows(None, None, random.Random(1), None, 0.0, None)
        # The fault 10-20 s; the bench's put-back at 20.0, the program's
        # next write at 27.5.
        rows.state_changes = [12.0, 20.0, 20.05, 27.5, 30.0]
        self.assertEqual(rows.stale_windows([(10.0, 20.0), (40.0, None)]), [(10.0, 27.5), (40.0, None)])

    def test_the_stand_ins_record_is_read_by_kind_and_service(self):
        import tempfile
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import fault_notice_rows as R
        p = ".1.3.6.1.4.1.47231.1.3.2"
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("10.5 41 -v 2c -m ./ -c public 127.0.0.1:162  %s.3.8 %s.2.3.8 s 12 3 %s.2.3.7 s 30.5C\n" % (p, p, p))
            f.write("11.5 41 -v 2c -m ./ -c public 127.0.0.1:162  %s.3.9 %s.2.1.3 s BENCH0001 %s.2.3.21 i 1 "
                    "%s.2.3.15 s 1 %s.2.3.16 s 1 %s.2.3.19 s 107 %s.2.3.20 s 8\n" % (p, p, p, p, p, p, p))
            f.write("12.5 41 -v 2c -m ./ -c public 127.0.0.1:162  %s.3.7 %s.2.3.6 s ON\n" % (p, p))
        try:
            self.assertEqual(R.notice_traps(f.name), [(10.5, "heartbeat", None, 41), (11.5, "svc", "107", 41)])
        finally:
            os.unlink(f.name)


class OwnStateResend(unittest.TestCase):
    """A trap sent again by a run started while the saved state was
    damaged: the README's only for that run (an open alarm's ON, an ended
    one's OFF), another run than the first's."""

    def test_only_a_run_started_while_the_state_was_damaged(self):
        windows = [(50.0, 70.0)]
        starts = {1: 0.0, 2: 60.0, 3: 80.0}
        cases = [
            ("ON", (1, 2), True),
            ("ON", (2, 2), False),   # the same run twice
            ("OFF", (1, 2), True),   # an ended alarm notified once more
            ("OFF", (2, 2), False),
            ("ON", (1, None), False),
        ]
        for want, (who, again), accepted in cases:
            item = dict(want=want, done=[40.0, 61.0], by=[who, again])
            records = [(40.0, want, who), (61.0, want, again)]
            self.assertEqual(J.own_state_resend(item, 1, starts, windows, records), accepted, (want, who, again))

    def test_the_decision_of_a_run_started_while_damaged_holds_across_further_kills(self):
        # The state damaged 50-70 s; the first doing at 40 s by run 1; run 3
        # (started at 80 s, the state written again by then) sends it at 81 s.
        windows = [(50.0, 70.0)]
        cases = [
            # (what, starts, other traps of the type, accepted)
            ("run 2 started while damaged after the first doing, killed before it sent anything of the type",
             {1: 0.0, 2: 60.0, 3: 80.0}, [], True),
            ("run 2 as above, its own trap of the type at 65 s: run 3's is no carried decision",
             {1: 0.0, 2: 60.0, 3: 80.0}, [(65.0, "ON", 2)], False),
            ("run 2 started before the window: no run decided with the state damaged",
             {1: 0.0, 2: 45.0, 3: 80.0}, [], False),
        ]
        for what, starts, others, accepted in cases:
            for want in ("ON", "OFF"):
                item = dict(want=want, done=[40.0, 81.0], by=[1, 3])
                records = sorted([(40.0, want, 1), (81.0, want, 3)] + [(t, want, w) for t, _, w in others])
                self.assertEqual(J.own_state_resend(item, 1, starts, windows, records), accepted, (what, want))
        # Not when that run sent a trap of the type before it.
        item = dict(want="ON", done=[40.0, 61.0], by=[1, 2])
        self.assertFalse(J.own_state_resend(item, 1, starts, windows, [(40.0, "ON", 1), (60.5, "OFF", 2),
                                                                        (61.0, "ON", 2)]))


    def test_a_trap_whose_parent_is_no_run_is_the_killed_runs(self):
        # Run 3 started at 65 s, while the state was damaged, and was killed
        # at 65.05 s just after its trap program started (65.02 s): the
        # stand-in read parent 1.
        windows = [(50.0, 70.0)]
        starts = {1: 0.0, 2: 40.0, 3: 65.0}
        cases = [
            ({1: None, 2: None, 3: 65.05}, True),
            # The run killed then is run 2, started before the window.
            ({1: None, 2: 65.1, 3: None}, False),
            # No run killed: no run's.
            ({1: None, 2: None, 3: None}, False),
        ]
        for ends, accepted in cases:
            for want in ("ON", "OFF"):
                item = dict(want=want, done=[30.0, 65.02], by=[1, 1000])
                records = [(30.0, want, 1), (65.02, want, 1000)]
                self.assertEqual(J.own_state_resend(item, 1, starts, windows, records, ends=ends), accepted,
                                 (ends, want))
                # Without the kills the judge names no run for it.
                self.assertFalse(J.own_state_resend(item, 1, starts, windows, records))


class DueRestoredBefore(unittest.TestCase):
    """A damaged state put back holds an earlier heartbeat row's
    notification due: the run that takes it up sends that one first, given
    to the newest row (a heartbeat names none), then the newest row's own,
    which it does not know sent. The state unwritable from 58.6 s, stale
    until the program wrote it at 78.5 s; run 1 (from 49 s) notified row 22
    at 58.7 s and row 25 at 61 s, run 2 (from 64 s) row 29 at 67.7 s, run 3
    (from 76.2 s) sends at 78.4 s and 81.7 s."""

    WINDOWS = [(58.6, 78.5)]
    STARTS = {1: 49.0, 2: 64.0, 3: 76.2}

    def rows(self, first_22=58.7, queued_22=58.3):
        return [dict(name="heartbeat row 22", kind="heartbeat", key=None, queued=queued_22, closed=59.0),
                dict(name="heartbeat row 25", kind="heartbeat", key=None, queued=60.8, closed=61.2),
                dict(name="heartbeat row 29", kind="heartbeat", key=None, queued=66.7, closed=None)], \
            [(first_22, "heartbeat", None, 1), (61.0, "heartbeat", None, 1), (67.7, "heartbeat", None, 2)]

    def judge(self, rows, traps, starts=None):
        starts = starts or self.STARTS
        items, stray = J.row_notices(rows, traps, 200.0)
        records = [(t, kind, who) for t, kind, _, who in traps]

        def accepted(it, n):
            k = next(j for j, e in enumerate(items) if e is it)
            return J.own_state_resend(dict(it, want="ON"), n, starts, self.WINDOWS, records) or \
                J.due_restored_before(items, k, n, starts, self.WINDOWS, records)
        v = J.judge_items(items, 30.0, accepted, stray)
        return v["accepted"], v["repeated"]

    def test_the_runs_second_heartbeat_is_the_newest_rows_own(self):
        rows, traps = self.rows()
        then = [(78.4, "heartbeat", None, 3), (81.7, "heartbeat", None, 3)]
        cases = [
            ("row 22 saved due, its trap after the state could no longer be written", rows, traps + then,
             None, (2, 0)),
            ("row 22's trap 0.7 s before the fault: saved sent, nothing due to restore",
             *self.rows(first_22=57.9, queued_22=57.5),
             None, (1, 1)),
            ("row 22 raised after the fault began: never saved", *self.rows(queued_22=58.65), None, (1, 1)),
            ("a third heartbeat by that run", rows, traps + then + [(83.0, "heartbeat", None, 3)], None, (2, 1)),
            ("run 3 started once the state was written again", rows,
             traps + [(79.7, "heartbeat", None, 3), (81.7, "heartbeat", None, 3)], {1: 49.0, 2: 64.0, 3: 79.5},
             (0, 2)),
        ]
        for what, rows_, traps_, starts, want in cases:
            if rows_ is not rows:
                traps_ = traps_ + then
            self.assertEqual(self.judge(rows_, sorted(traps_), starts), want, what)

    def test_an_svc_notification_restored_due_carries_its_own_rows_services(self):
        # The same with svc rows, each listing a service of its own: run 3
        # restores row 22's notification due with the services saved with
        # it, so that trap names row 22 (sent again, the damaged state's
        # resend), then row 29's own (sent again: that run does not know it
        # sent). One that carried the newest row's services instead gives
        # row 29 two traps by one run: a repeat.
        rows, traps = self.rows()
        rows = [dict(r, name=r["name"].replace("heartbeat", "svc"), kind="svc", key=str(r["queued"]))
                for r in rows]
        traps = [(t, "svc", str(q), w) for (t, _, _, w), q in zip(traps, (58.3, 60.8, 66.7))]
        cases = [
            ("row 22's notification with its own services", [(78.4, "svc", "58.3", 3), (81.7, "svc", "66.7", 3)],
             (2, 0)),
            ("row 22's notification with the newest row's services", [(78.4, "svc", "66.7", 3),
                                                                       (81.7, "svc", "66.7", 3)], (1, 1)),
            ("row 29's own twice by run 3", [(78.4, "svc", "58.3", 3), (81.7, "svc", "66.7", 3),
                                            (83.0, "svc", "66.7", 3)], (2, 1)),
        ]
        for what, then, want in cases:
            self.assertEqual(self.judge(rows, sorted(traps + then)), want, what)


class OwedCloses(unittest.TestCase):
    """trapcast's close of a notified heartbeat or svc row refused from 8 s
    to 30 s: owed, tried again after each pass, so written by 40 s (10 s
    after the fault's end) even though a newer row of its kind came at 12 s."""

    def items(self, closed=39.5, newer_at=12.0, deleted=None, done=(10.0,), kind="svc"):
        return [dict(name="%s row 5" % kind, kind=kind, queued=9.0, done=list(done), closed=closed, deleted=deleted),
                dict(name="heartbeat row 6", kind="heartbeat", queued=11.0, done=[11.5], closed=11.8, deleted=None),
                dict(name="%s row 7" % kind, kind=kind, queued=newer_at, done=[newer_at + 0.5], closed=None,
                     deleted=None)]

    def test_a_close_owed_once_a_newer_row_came_is_written_after_the_fault(self):
        cases = [
            ("closed just inside its due time", self.items(), [], 100.0, (0, 0)),
            ("closed past it", self.items(closed=41.0), [], 100.0, (1, 0)),
            ("the newer row raised before its trap, never closed", self.items(closed=None, newer_at=9.5), [], 100.0,
             (1, 0)),
            ("never closed", self.items(closed=None), [], 100.0, (1, 0)),
            ("a heartbeat never closed", self.items(closed=None, kind="heartbeat"), [], 100.0, (1, 0)),
            ("never closed, the bench stopped watching before its due time", self.items(closed=None), [], 39.0,
             (0, 0)),
            ("never closed, a kill lost the owed close", self.items(closed=None), [15.0], 100.0, (0, 1)),
            ("a kill before its trap excuses nothing", self.items(closed=None), [9.5], 100.0, (1, 0)),
            ("closed late, the newer row raised after that close", self.items(closed=41.0, newer_at=45.0), [],
             100.0, (0, 0)),
            ("deleted while open (its service switched off)", self.items(closed=None, deleted=11.0), [], 100.0,
             (0, 0)),
            ("never notified: its trap is judged, not its close", self.items(closed=None, done=()), [], 100.0,
             (0, 0)),
        ]
        for what, items, kills, end, want in cases:
            v = J.owed_closes(items, kills, end, 20.0, [(8.0, 30.0, "after")], 10.0)
            self.assertEqual((v["missed_bound"], v["accepted"]), want, (what, v["notes"]))

    def test_only_a_kill_before_the_close_could_be_written_loses_it(self):
        # Tried again after each pass: written within 5 s of the fault's end
        # (30 s), so a kill later than that lost nothing the program kept.
        cases = [
            ("a kill during the fault", [15.0], (0, 1)),
            ("a kill 4 s after its end", [34.0], (0, 1)),
            ("a kill 6 s after its end", [36.0], (1, 0)),
        ]
        for what, kills, want in cases:
            v = J.owed_closes(self.items(closed=None), kills, 100.0, 20.0, [(8.0, 30.0, "after")], 10.0, grace=5.0)
            self.assertEqual((v["missed_bound"], v["accepted"]), want, (what, v["notes"]))
        # A later fault, after the close could have been written, excuses
        # no kill that comes before it.
        v = J.owed_closes(self.items(closed=None), [36.0], 100.0, 20.0, [(8.0, 30.0, "after"), (38.0, 45.0, "after")],
                          10.0, grace=5.0)
        self.assertEqual((v["missed_bound"], v["accepted"]), (1, 0))
        v = J.owed_closes(self.items(closed=None), [36.0], 100.0, 20.0, [(8.0, 30.0, "after"), (33.0, 45.0, "after")],
                          10.0, grace=5.0)
        self.assertEqual((v["missed_bound"], v["accepted"]), (0, 1))
        # A fault for good holds it back to the end.
        v = J.owed_closes(self.items(closed=None), [36.0], 100.0, 20.0, [(8.0, None, "after")], 10.0, grace=5.0)
        self.assertEqual((v["missed_bound"], v["accepted"]), (0, 0))


class FlagRenotified(unittest.TestCase):
    """An open alarm notified again at a re-read of the settings:
    SNMP_actualizado set at 50 s, its reset refused until 70 s (read "1"
    until 72 s, a pass after); one renotification per run that read it set."""

    spans = [(50.0, 72.0)]

    def judge(self, done, by, alive):
        items = [dict(name="alarm 1 on", want="ON", queued=10.0, done=done, by=by, excused=[])]
        used = set()
        return J.judge_items(items, 20.0, lambda it, n: J.flag_renotified(it, n, self.spans, alive, used, 20.0))

    def test_one_renotification_per_run_that_read_the_flag_set(self):
        one_run = {1: (0.0, None)}
        killed = {1: (0.0, 60.0), 2: (60.2, None)}   # a kill during the refusal
        cases = [
            ([11.0, 51.0], [1, 1], one_run, 1, 0),
            ([11.0, 51.0, 55.0], [1, 1, 1], one_run, 1, 1),       # a second by the same run
            ([11.0, 51.0, 61.0], [1, 1, 2], killed, 2, 0),        # the restarted run read it still set
            ([11.0, 61.0], [1, 2], killed, 1, 0),
            ([11.0, 51.0, 61.0, 64.0], [1, 1, 2, 2], killed, 2, 1),  # the restarted run's second
            ([11.0, 45.0], [1, 1], one_run, 0, 1),                # before the flag was set
            ([11.0, 100.0], [1, 1], one_run, 0, 1),               # long after it was reset
            ([11.0, 51.0, 81.0], [1, 1, 3], {1: (0.0, 60.0), 3: (75.0, None)}, 1, 1),  # started after the reset
        ]
        for done, by, alive, accepted, repeated in cases:
            v = self.judge(done, by, alive)
            self.assertEqual((v["accepted"], v["repeated"]), (accepted, repeated), (done, by, v))

    def test_a_trap_whose_parent_is_no_run_is_the_killed_runs(self):
        # The stand-in re-parented (pid 99, no run): its run was gone when it
        # read its parent. Run 2 (from 60.2 s) read the flag set and was
        # killed 0.1 s after its renotification started at 61 s: that trap
        # is its own. Started at 59.98 s instead, the trap is run 1's
        # (killed at 60 s), which gave its renotification at 51 s already: a
        # repeat.
        for at, gone, want in ((61.0, 61.1, (3, 0)), (59.98, 64.0, (2, 1))):
            alive = {1: (0.0, 60.0), 2: (60.2, gone), 3: (gone + 0.2, None)}
            ends = {1: 60.0, 2: gone, 3: None}
            used = set()
            items = [dict(name="alarm 1 on", want="ON", queued=10.0, done=[11.0, 51.0, at, 66.0], by=[1, 1, 99, 3],
                          excused=[])]
            v = J.judge_items(items, 20.0,
                              lambda it, n: J.flag_renotified(it, n, self.spans, alive, used, 20.0, ends))
            self.assertEqual((v["accepted"], v["repeated"]), want, gone)


class FlagResetBy(unittest.TestCase):
    """SNMP_actualizado's reset refused until 161 s, a pass 2 s: it reads
    "1" until a run lived a pass after that end (fault bench trapcast seed
    1505: the run alive at the end was killed 0.28 s after it, the next
    started 11.6 s later and read the flag set)."""

    def test_the_flag_stays_set_until_a_run_lived_a_pass_past_the_end(self):
        cases = [
            ("a run alive through it", [(100.0, None)], 163.0),
            ("killed 0.28 s after the end, the next 11.6 s later", [(100.0, 161.28), (172.9, None)], 174.9),
            ("the next killed within its first pass too", [(100.0, 161.28), (172.9, 173.5), (174.0, None)], 176.0),
            ("started after the end", [(100.0, 150.0), (165.0, None)], 167.0),
            ("no run after it yet", [(100.0, 161.28)], None),
        ]
        for what, spans, want in cases:
            self.assertEqual(J.flag_reset_by(161.0, spans, 2.0), want, what)
        # A run that started after the old reckoning's end (161 s + a pass)
        # and read the flag still set renotifies once.
        alive = {1: (100.0, 161.28), 2: (172.9, None)}
        items = [dict(name="svc row 82", want="ON", queued=159.0, done=[172.94, 173.20], by=[2, 2], excused=[])]
        spans = [(148.5, J.flag_reset_by(161.0, list(alive.values()), 2.0))]
        used = set()
        v = J.judge_items(items, 20.0, lambda it, n: J.flag_renotified(it, n, spans, alive, used, 20.0))
        self.assertEqual((v["accepted"], v["repeated"]), (1, 0))


class NewestAlarmOffUnsent(unittest.TestCase):
    """trapcast reads a type's newest alarm row only: an alarm that ended
    and was replaced by the next of its type while no run was alive sends
    no OFF, the manager gets the next alarm's ON. The README's loss only
    there: the ON sent before the end, no run alive from the end to the
    next opening, that next alarm of the same type and its ON sent."""

    # The fault bench's trapcast seed 5: down from 93.8 s to 136.8 s but for
    # a run killed 0.05 s after its start; alarm 5 ended at 95.5 s, alarm 6
    # opened at 129.9 s.
    runs = [dict(pid=1, start=78.1, rc=-9, killed_at=88.4, termed_at=None),
            dict(pid=2, start=88.5, rc=-9, killed_at=93.8, termed_at=None),
            dict(pid=3, start=105.37, rc=-9, killed_at=105.42, termed_at=None),
            dict(pid=4, start=136.76, rc=-15, killed_at=None, termed_at=136.78),
            dict(pid=5, start=136.8, rc=None, killed_at=None, termed_at=None)]

    def items(self, second_type="temperatura", second_done=(137.5,)):
        return [dict(name="alarm 5 on", want="ON", alarm=5, type="temperatura", queued=75.2, done=[75.9]),
                dict(name="alarm 5 off", want="OFF", alarm=5, type="temperatura", queued=95.5, done=[]),
                dict(name="alarm 6 on", want="ON", alarm=6, type=second_type, queued=129.9, done=list(second_done))]

    def test_accepted_only_while_down_from_the_end_to_the_next_of_its_type(self):
        alive_between = [dict(self.runs[2], killed_at=106.5)]          # read the alarm rows for a second
        ended_by_itself = [dict(self.runs[2], killed_at=None, rc=1)]    # alive until the next start
        up_at_the_end = [dict(self.runs[1], killed_at=96.0)]
        cases = [
            # the runs, the second alarm's type, its ON's sends, the OFF accepted
            (self.runs, "temperatura", [137.5], True),
            (self.runs[:2] + alive_between + self.runs[3:], "temperatura", [137.5], False),
            (self.runs[:2] + ended_by_itself + self.runs[3:], "temperatura", [137.5], False),
            (self.runs[:1] + up_at_the_end + self.runs[2:], "temperatura", [137.5], False),
            (self.runs, "humedad", [137.5], False),      # the next alarm is of another type
            (self.runs, "temperatura", [], False),       # the next alarm's ON never sent
        ]
        for runs, kind, sends, accepted in cases:
            alive = J.alive_spans(runs)
            v = J.judge_items(self.items(kind, sends), 20.0,
                              unsent=lambda items, k: J.newest_alarm_off_unsent(items, k, alive) and "README, x")
            self.assertEqual((v["accepted"], "alarm 5 off lost" in v["notes"]), (int(accepted), not accepted),
                             (runs, kind, sends, v["notes"]))
            if accepted:
                self.assertEqual(v["lost"], 0)
                self.assertIn("alarm 5 off not done (accepted: README, x)", v["notes"])

    def test_the_on_must_have_been_sent_before_the_end(self):
        alive = J.alive_spans(self.runs)
        for on_sends in ([], [96.0]):
            items = self.items()
            items[0]["done"] = on_sends
            self.assertFalse(J.newest_alarm_off_unsent(items, 1, alive), on_sends)
        self.assertFalse(J.newest_alarm_off_unsent(self.items(), 0, alive))  # an ON is never excused


class StartFiles(unittest.TestCase):
    """A file written at start when missing (cellwarden's PPP files): a start
    while it is removed writes it exactly; an existing one, of any content
    or a folder, is left as it stands; nothing but a start writes it."""

    texts = {"/etc/ppp/options.ttyS1": b"169.254.9.2:169.254.9.101\n"}

    def fault(self, variant, put, found):
        return dict(name="/etc/ppp/options.ttyS1", variant=variant, start=10.0, end=30.0, put=put, found=found)

    def test_each_fault_judged_by_the_files_start_rule(self):
        text = self.texts["/etc/ppp/options.ttyS1"]
        cases = [
            # variant, what the bench put, what stood at the end, runs' starts, the failing field
            ("removed", None, text, [20.0], None),
            ("removed", None, None, [40.0], None),            # no start meanwhile: still missing
            ("removed", None, None, [20.0], "lost"),          # a start did not write it
            ("removed", None, b"169.254", [20.0], "lost"),    # written short
            ("removed", None, text, [40.0], "false_alerts"),  # written with no start
            ("removed", None, None, [29.0], None),            # a start at the end: either outcome
            ("removed", None, text, [29.0], None),
            ("removed", None, b"169.254", [29.0], "lost"),
            ("truncated", b"169.2", b"169.2", [20.0], None),
            ("truncated", b"169.2", text, [20.0], "repeated"),  # an existing file rewritten
            ("replaced", b"other\n", b"other\n", [20.0], None),
            ("replaced", b"other\n", text, [5.0, 20.0], "repeated"),
            ("unwritable", "folder", "folder", [20.0], None),
            ("unwritable", "folder", None, [20.0], "repeated"),  # the folder taken away
        ]
        for variant, put, found, starts, field in cases:
            v = J.judge_start_files([self.fault(variant, put, found)], starts, self.texts)
            case = (variant, put, found, starts)
            if field is None:
                self.assertEqual(J.failures(v), 0, case)
                self.assertEqual(v["done"], 1, case)
            else:
                self.assertEqual(v[field], 1, case)
                self.assertEqual(J.failures(v), 1, case)


class SIFiles(unittest.TestCase):
    """tralun's SI files: a fault from 10 to 30 s on the SDT file, whose
    reference table is REF under version 4."""
    REF = "file SDT network 12289\nsdt table 0x42 ts 10 onid 8916 current 1\n  service 1001 eit 00 running 4\n"
    ref = {"sdt": REF}
    # A pass that compared the table with the stored file and offered it,
    # and one that only offered the stored file.
    rebuilt = [(15.0, "sdt", "compare"), (15.1, "sdt", "offer")]
    offered = [(15.1, "sdt", "offer")]

    def fault(self, variant, untouched, found, saved_content=REF):
        return dict(name="sdt", variant=variant, start=10.0, end=30.0, untouched=untouched, found=found,
                    saved_version=4, saved_content=saved_content)

    def test_each_outcome_judged_as_the_passes_give_it(self):
        ref, other = self.REF, self.REF.replace("service 1001", "service 1002")
        cases = [
            # variant, untouched, found, lines, kills, the failing field (None: passes; "accepted")
            ("truncated", True, (None, None), [], [], None),                  # no pass meanwhile
            ("truncated", True, (None, None), self.offered, [], "accepted"),  # the stored file offered as it stands
            ("truncated", True, (None, None), self.rebuilt, [], "lost"),      # compared, offered, never rewritten
            # Just outside the obligation: killed between its comparison and
            # its offer, or the comparison before the fault began.
            ("truncated", True, (None, None), self.rebuilt, [15.05], "accepted"),
            ("truncated", True, (None, None), [(9.0, "sdt", "compare"), (15.1, "sdt", "offer")], [], "accepted"),
            ("truncated", False, (ref, 5), self.rebuilt, [], None),           # rewritten under a new version
            ("replaced", False, (ref, 5), self.rebuilt, [], None),
            ("removed", False, (ref, 5), self.rebuilt, [], None),
            ("removed", True, None, self.rebuilt, [], "lost"),
            ("removed", True, None, [(15.1, "sdt", "unread")], [], "accepted"),
            ("replaced", False, (other, 5), self.rebuilt, [], "false_alerts"),  # a wrong service
            # The file it held before the fault, its table under its version:
            # no change at all (a flagged NIT's file composed from the NIT
            # last built, no comparison with the damaged file).
            ("replaced", False, (ref, 4), self.offered, [], None),
            ("truncated", False, (ref, 4), self.rebuilt, [], None),
            ("replaced", False, (None, None), self.rebuilt, [], "false_alerts"),  # a file that does not decode
            ("truncated", False, None, self.rebuilt, [], "false_alerts"),       # the file taken away
            ("unwritable", True, "folder", self.rebuilt, [], None),
            ("unwritable", False, None, self.rebuilt, [], "false_alerts"),
        ]
        # Just outside: the file held another table before the fault (or
        # one that did not decode), and the reference's table is written
        # under that old version: a change receivers never see.
        cases += [("replaced", False, (ref, 4), self.offered, [], "false_alerts", other),
                  ("truncated", False, (ref, 4), self.rebuilt, [], "false_alerts", None),
                  ("replaced", False, (ref, 5), self.rebuilt, [], None, other)]
        for variant, untouched, found, lines, kills, field, *saved in cases:
            v = J.judge_si_files([self.fault(variant, untouched, found, *saved)], lines, kills, self.ref)
            case = (variant, untouched, found, lines, kills, saved)
            if field is None:
                self.assertEqual((J.failures(v), v["done"], v["accepted"]), (0, 1, 0), case)
            elif field == "accepted":
                self.assertEqual((J.failures(v), v["accepted"]), (0, 1), case)
                self.assertTrue(any("accepted: README" in n for n in v["notes"]), case)
            else:
                self.assertEqual((J.failures(v), v[field]), (1, 1), case)

    def test_a_fault_that_may_keep_the_pass_from_its_write_lifts_the_obligation(self):
        f = self.fault("truncated", True, (None, None))
        for held, field in (([(14.0, 16.0)], "accepted"), ([(16.0, 20.0)], "lost")):
            v = J.judge_si_files([f], self.rebuilt, [], self.ref, {"sdt": held})
            self.assertEqual(v[field], 1, held)

    def test_outside_the_faults_the_files_hold_the_reference_under_a_steady_version(self):
        ref, other = self.REF, self.REF.replace("service 1001", "service 1002")
        windows = {"sdt": [(10.0, 40.0)]}
        steady = [(5.0, "sdt", ref, 4), (8.0, "sdt", ref, 4), (20.0, "sdt", None, None), (45.0, "sdt", ref, 5),
                  (50.0, "sdt", ref, 5)]
        self.assertEqual(J.failures(J.judge_si_samples(steady, self.ref, windows)), 0)
        # A rebuild with a new version cut short by a kill at 52 s (before
        # its offer) lets the next one write the same table under that
        # version: one move, after the kill, for a file whose rebuild stores
        # its version before the write (the fixture's file stands for the
        # NIT here).
        cut_short = [(51.0, "sdt", "compare-new"), (53.0, "sdt", "compare"), (53.1, "sdt", "offer")]
        first = ("sdt",)
        cut = J.si_cut_rebuilds(cut_short, [52.0], first)
        self.assertEqual(cut, {"sdt": [52.0]})
        v = J.judge_si_samples(steady + [(60.0, "sdt", ref, 6)], self.ref, windows, cut)
        self.assertEqual((J.failures(v), v["accepted"]), (0, 1))
        self.assertTrue(any("accepted: README" in n for n in v["notes"]))
        # Or its write failed (a folder at the file's name).
        failed = [(51.0, "sdt", "compare-new"), (51.1, "sdt", "unwritten"), (51.2, "sdt", "offer")]
        self.assertEqual(J.si_cut_rebuilds(failed, [], first), {"sdt": [51.1]})
        # The move is the next rebuild's, one step up: one seen only after
        # a read that followed that rebuild's write (53.1 s) still showed
        # the old version, or two steps up, is no cut rebuild's.
        v = J.judge_si_samples(steady + [(52.5, "sdt", ref, 5), (60.0, "sdt", ref, 6)], self.ref, windows, cut,
                               cut_short)
        self.assertEqual((J.failures(v), v["accepted"]), (0, 1))
        for samples, why in ((steady + [(55.0, "sdt", ref, 5), (60.0, "sdt", ref, 6)], "after the next write"),
                             (steady + [(60.0, "sdt", ref, 7)], "two steps up")):
            v = J.judge_si_samples(samples, self.ref, windows, cut, cut_short)
            self.assertEqual((J.failures(v), v["false_alerts"]), (1, 1), why)
        # The SDT stores its version only once its file is written: its
        # rebuild cut short or failed leaves the next one to keep the file's
        # version, so a move after it is no rebuild's.
        for lines, kills in ((cut_short, [52.0]), (failed, [])):
            cut = J.si_cut_rebuilds(lines, kills, ())
            self.assertEqual(cut, {}, lines)
            v = J.judge_si_samples(steady + [(60.0, "sdt", ref, 6)], self.ref, windows, cut)
            self.assertEqual((J.failures(v), v["false_alerts"]), (1, 1), lines)
        for lines, kills in ((cut_short, [53.05]),                    # killed after the next comparison
                             ([(51.0, "sdt", "compare"), (53.1, "sdt", "offer")], [52.0])):  # no new version
            self.assertEqual(J.si_cut_rebuilds(lines, kills, first), {}, (lines, kills))
        for samples, why in (
                (steady + [(60.0, "sdt", ref, 6), (62.0, "sdt", ref, 7)], "two moves after one cut rebuild"),
                (steady + [(50.0, "sdt", ref, 6)], "a move before the cut"),
                (steady + [(60.0, "sdt", other, 5)], "a wrong service"),
                (steady + [(60.0, "sdt", None, None)], "missing after the faults"),
                (steady + [(60.0, "sdt", ref, 6)], "a new version on the same table with no fault"),
                ([(5.0, "sdt", ref, 4), (8.0, "sdt", ref, 5)], "a new version before any fault")):
            v = J.judge_si_samples(samples, self.ref, windows, {"sdt": [52.0]} if "cut" in why else None)
            self.assertEqual((J.failures(v), v["false_alerts"]), (1, 1), why)


class SmsStates(unittest.TestCase):
    def test_each_row_tells_what_became_of_its_text(self):
        items = [dict(name="a", done=[10.0]), dict(name="b", done=[]), dict(name="c", done=[12.0])]
        self.assertEqual(J.failures(J.judge_sms_states(items, dict(a=1, b=0, c=1), [], 1.0, 8.3)), 0)
        for states, field in ((dict(a=0, b=0, c=1), "lost"),          # taken, its outcome never written
                              (dict(a=2, b=0, c=1), "false_alerts"),  # taken, read failed
                              (dict(a=1, b=1, c=1), "false_alerts")):  # never taken, read sent
            self.assertEqual(J.judge_sms_states(items, states, [], 1.0, 8.3)[field], 1, states)

    def test_a_row_gone_is_a_loss_and_rows_unread_are_never_a_pass(self):
        items = [dict(name="a", done=[10.0]), dict(name="b", done=[12.0])]
        # Both texts taken by the modem and their rows gone: nothing
        # deletes them.
        v = J.judge_sms_states(items, {}, [], 1.0, 8.3)
        self.assertEqual((v["lost"], J.failures(v)), (2, 2), v)
        v = J.judge_sms_states(items, dict(a=1), [], 1.0, 8.3)
        self.assertEqual(v["lost"], 1, v)
        # The rows not read, even once the faults were undone: a bench
        # error, or impossible under a fault for good on them.
        v = J.judge_sms_states(items, None, [], 1.0, 8.3)
        self.assertEqual((len(v["bench_errors"]), J.failures(v)), (1, 1), v)
        v = J.judge_sms_states(items, None, [(5.0, None)], 1.0, 8.3, for_good=True)
        self.assertEqual((v["impossible"], J.failures(v)), (2, 0), v)
        self.assertEqual(J.merge(J.verdict(), J.judge_sms_states(items, None, [], 1.0, 8.3))["bench_errors"],
                         ["the order rows could not be read at the end, the faults undone"])

    def test_a_fault_for_good_excuses_only_the_outcomes_not_yet_due_when_it_began(self):
        # Seed 10's run: the writes refused for a while, then the updates
        # refused for good from 145.29 on; settle 1 s, a pass 8.3 s.
        windows = [(100.0, 110.0), (126.73, 139.96), (145.29, None)]
        cases = [
            # the modem's takes, the field counting the row left pending
            ([149.58, 152.01], "impossible"),  # taken after it began, again after a kill
            ([154.05], "impossible"),
            ([144.5], "impossible"),            # due 145.5: not yet due when it began
            ([144.0], "lost"),                  # due 145.0: its write was due before
            ([144.0, 149.6], "impossible"),     # its first outcome lost to a kill: the row holds the last
            ([141.0], "lost"),
            # held by the refusal until 148.26, past its start, and its
            # update seen failing in the refusal for good
            ([130.0], "impossible", (147.0,)),
            ([130.0], "lost"),                  # the pass wrote it before: never seen failing there
            ([105.0], "lost"),                  # held until 118.3 only
        ]
        for done, field, *stopped in cases:
            item = dict(name="a", done=done, stopped=list(stopped[0]) if stopped else [])
            v = J.judge_sms_states([item], dict(a=0), windows, 1.0, 8.3)
            self.assertEqual(v[field], 1, done)
            self.assertEqual(J.failures(v), 0 if field == "impossible" else 1, done)


class SmsRowWritten(unittest.TestCase):
    """cellwarden's own wait for a kept outcome: its row reads sent 1 s after
    the modem's take, or a pass (3 s here) after the end of a fault on the
    status database that held the write, 2 s more per text queued before
    that end and taken ahead of it; the bench's reading adds 1 s."""

    def judge(self, written, done=(100.0,), windows=(), texts=(), stopped=()):
        item = dict(name="sms", done=list(done), stopped=list(stopped))
        # A text given by its time alone was queued long before.
        texts = [(t, 80.0, "other") if not isinstance(t, tuple) else t + ("other",) for t in texts]
        return J.judge_sms_written([item], dict(sms=written), list(windows), texts, 1.0, 3.0, 2.0)

    def test_a_row_read_sent_within_the_programs_own_wait_passes(self):
        cases = [
            (101.9, (100.0,), (), ()),                       # no fault: at once
            (113.9, (100.0,), [(95.0, 110.0)], ()),          # a refusal over the send: the pass after its end
            (113.9, (100.0,), [(100.5, 110.0)], ()),         # one begun before the write was done
            (117.9, (100.0,), [(95.0, 110.0)], (111.0, 112.5)),  # two texts sent first
            (123.9, (100.0, 115.0), [(95.0, 120.0)], ()),    # killed while kept: judged from the resend
            (115.8, (100.0, 115.0), [(95.0, 105.0)], ()),    # sent again after the fault: written at once
            (500.0, (100.0,), [(95.0, None)], ()),           # a fault for good: no wait to judge
        ]
        for written, done, windows, texts in cases:
            v = self.judge(written, done, windows, texts)
            self.assertEqual(J.failures(v), 0, (written, done, windows, texts, v))
        # a second fault before the pass that stopped the write itself (its
        # update's failure logged in it): written a pass after its end
        v = self.judge(119.9, windows=[(95.0, 110.0), (111.0, 116.0)], stopped=(111.5,))
        self.assertEqual(J.failures(v), 0, v)
        # the same with no failure of it logged there: the pass after the
        # first end wrote it, a chain to the second's end is too wide
        v = self.judge(119.9, windows=[(95.0, 110.0), (111.0, 116.0)])
        self.assertEqual((v["missed_bound"], J.failures(v)), (1, 1), v)

    def test_a_row_read_sent_past_it_misses_the_bound(self):
        cases = [
            (102.5, (100.0,), (), ()),                        # no fault, written a second late
            (114.5, (100.0,), [(95.0, 110.0)], ()),           # past the pass after the fault's end
            (116.5, (100.0,), [(95.0, 110.0)], ()),           # a whole pass later than the retry
            (118.5, (100.0,), [(95.0, 110.0)], (111.0, 112.5)),
            (115.5, (100.0,), [(95.0, 110.0)], (113.5,)),     # a text taken once its write was due
            # texts queued after the fault's end come after its row
            (117.9, (100.0,), [(95.0, 110.0)], ((111.0, 110.6), (112.5, 111.0))),
            (113.9, (100.0,), [(102.0, 110.0)], ()),          # a fault begun after the write was due
            (124.5, (100.0, 115.0), [(95.0, 120.0)], ()),
            (120.5, (100.0,), [(95.0, 110.0), (111.0, 116.0)], ()),
            # the bound of 60 s after the fault's end re-armed is no wait of its
            (165.0, (100.0,), [(95.0, 110.0)], ()),
        ]
        for written, done, windows, texts in cases:
            v = self.judge(written, done, windows, texts)
            self.assertEqual((v["missed_bound"], J.failures(v)), (1, 1), (written, done, windows, texts, v))

    def test_rows_never_read_sent_or_never_taken_are_left_to_the_states(self):
        items = [dict(name="a", done=[100.0]), dict(name="b", done=[]), dict(name="c", done=[100.0])]
        v = J.judge_sms_written(items, dict(b=101.0, c=90.0), [], [], 1.0, 3.0, 2.0)
        self.assertEqual(J.failures(v), 0, v)


class SchedulerStamps(unittest.TestCase):
    """A refused stamp, or a hold of the configuration database that lets
    reads pass, over a minute's turn: its action is done all the same, and
    once."""
    at = 600.0

    def test_which_faults_hold_back_the_stamp_alone(self):
        at = self.at
        cases = [
            # (kind, target, variant, start, end, action type, stamp held back alone)
            ("refuse", "schedule", "update", at - 1, at + 14, 0, True),
            ("refuse", "schedule", "update", at - 1, at + 14, 1, True),
            ("refuse", "schedule", "writes", at - 1, at + 14, 3, True),
            ("hold", "config", "immediate", at - 1, at + 14, 0, True),
            ("hold", "config", "reader", at - 1, at + 14, 5, True),
            ("hold", "config", "immediate", at - 1, at + 14, 1, False),  # the OSD message's write held too
            ("hold", "config", "reader", at - 1, at + 14, 3, False),     # so are the playlists'
            ("hold", "config", "", at - 1, at + 14, 0, False),           # reads kept out
            ("hold", "tralun", "immediate", at - 1, at + 14, 0, False),
            ("refuse", "schedule", "insert", at - 1, at + 14, 0, False),
            ("refuse", "schedule", "update", at + 2, at + 14, 0, False),  # begun after the stamp
            ("refuse", "schedule", "update", at - 9, at - 2, 0, False),   # over before the minute
        ]
        for kind, target, variant, start, end, tipo, held in cases:
            self.assertEqual(J.stamp_refused(at, [(kind, target, variant, start, end)], J.WRITES[tipo]), held,
                             (kind, target, variant, start, end, tipo))

    def test_the_action_is_done_in_its_minute_all_the_same(self):
        # A refused stamp is no excuse, nor a kill right after the fault.
        at = self.at
        for fault in [("refuse", "schedule", "update", at - 1, at + 14),
                      ("hold", "config", "immediate", at - 0.5, at + 16)]:
            for restarts in ([], [(at + 15, at + 15.2)]):
                v = J.judge_schedules([("100", at)], {"100": [at + 0.6]}, restarts, [fault])
                self.assertEqual(J.failures(v), 0, (fault, restarts, v))
                for rows, field in (({}, "lost"), ({"100": [at + 0.6, at + 60.5]}, "repeated")):
                    v = J.judge_schedules([("100", at)], rows, restarts, [fault])
                    self.assertEqual(v[field], 1, (fault, restarts, rows, v))
                a = dict(what="output-service list 5001+5002", tipo=5, at=at, done=[], faults=[fault])
                self.assertEqual(J.judge_actions([a], restarts)["lost"], 1, (fault, restarts))

    def test_taken_up_once_per_pass_of_its_clock_over_its_minute(self):
        at = self.at
        s = [dict(what="playlist 2 switched on", id=7, made=at - 58.0, at=at, stamped=True)]
        cases = [
            ([at + 0.3], 1, 0),
            ([], 1, 0),                       # not done: the tables' judges say so
            ([at + 0.3, at + 60.2], 1, 1),    # the next minute takes the row left active up again
            ([at + 0.3, at + 66.0], 1, 1),    # so does the run started after a kill
            ([at + 0.3, at + 0.4], 1, 1),
            ([at + 0.3, at + 3700.3], 2, 0),  # its clock set back over its minute: run again
        ]
        for lines, passes, repeated in cases:
            v = J.judge_processed(s, {7: lines}, lambda t: passes)
            self.assertEqual((v["repeated"], J.failures(v)), (repeated, repeated), (lines, passes, v))
        # Another schedule's lines are its own, and so are those of the
        # row given the id of one deleted once it ran.
        v = J.judge_processed(s, {7: [at + 0.3], 8: [at + 60.3]})
        self.assertEqual(J.failures(v), 0, v)
        s2 = s + [dict(what="OSD message 5/osd1", id=7, made=at + 2.0, at=at + 60.0, stamped=False)]
        v = J.judge_processed(s2, {7: [at + 0.3, at + 60.3]})
        self.assertEqual(J.failures(v), 0, v)
        v = J.judge_processed(s2, {7: [at + 0.3, at + 1.5, at + 60.3]})
        self.assertEqual(v["repeated"], 1, v)
        v = J.judge_processed(s2, {7: [at + 0.3, at + 60.3, at + 120.3]})
        self.assertEqual(v["repeated"], 1, v)


class Schedules(unittest.TestCase):
    at = 600.0

    def test_a_schedule_queued_once_in_its_minute_passes(self):
        v = J.judge_schedules([("100", self.at)], {"100": [600.4]}, [], [])
        self.assertEqual((J.failures(v), v["done"]), (0, 1))

    def test_out_of_its_minute_twice_or_lost_fails(self):
        for rows, field in (({"100": [690.0]}, "missed_bound"), ({"100": [540.0]}, "false_alerts"),
                            ({"100": [600.4, 660.3]}, "repeated"), ({}, "lost")):
            self.assertEqual(J.judge_schedules([("100", self.at)], rows, [], [])[field], 1, rows)

    def test_a_loss_accepted_only_as_the_readme_says(self):
        at = self.at
        cases = [
            # (restarts, faults (kind, target: a table, or a hold's database, variant, start, end), accepted)
            ([(at - 1, at + 2)], [], True),                          # down across the minute
            ([(at - 3, at - 2)], [], False),                         # back before it
            ([(at + 5, at + 6)], [], False),                         # killed after it
            ([], [("hold", "config", "", at - 3, at + 10)], True),   # a hold past the two rounds
            ([], [("hold", "tralun", "", at - 3, at + 9)], True),
            ([], [("hold", "config", "", at - 9, at - 8)], False),   # a 1 s hold 8 s before
            ([], [("hold", "config", "", at - 3, at + 4)], False),   # within the first round
            ([], [("hold", "config", "", at - 3, at + 7)], False),   # the second round's last attempt passes
            ([], [("rename", "schedule", "", at - 3, at + 10)], True),
            ([], [("rename", "schedule", "", at - 3, at + 1)], False),  # back before the second round ends
            ([], [("rename", "schedule", "", at - 20, at - 5)], False),
            ([], [("refuse", "variableModuloModif", "insert", at - 2, at + 9.5)], True),
            ([], [("refuse", "variableModuloModif", "insert", at - 2, at + 3)], False),
            ([], [("refuse", "schedule", "update", at - 2, at + 30)], False),  # the action done, its stamp refused
            # Killed while the minute's statements still waited on a hold
            # begun before the minute (the restart waits for the next one).
            ([(at + 4.4, at + 4.9)], [("hold", "config", "", at - 0.7, at + 5.4)], True),
            ([(at + 9.0, at + 9.5)], [("hold", "config", "", at - 0.7, at + 5.4)], False),  # the hold over
            # Seed 1303: killed 1 s after the hold's end, in the pause before
            # the attempt that would have gone through.
            ([(at + 8.6, at + 8.8)], [("hold", "tralun", "immediate", at - 9.4, at + 7.6)], True),
            ([(at + 4.0, at + 4.5)], [("hold", "config", "", at + 3.0, at + 5.0)], False),  # after the statements
            ([(at + 4.4, at + 4.9)], [("rename", "schedule", "", at - 0.7, at + 5.4)], True),
            ([(at + 4.4, at + 4.9)], [("hold", "config", "reader", at - 0.7, at + 5.4)], False),
            # Seed 8303: killed just after a damaged page of the module
            # database kept the module's read out.
            ([(at + 3.8, at + 3.8)], [("io", "tralun", "damaged page", at - 5.3, at + 3.2)], True),
            ([(at + 3.8, at + 3.8)], [("io", "tralun", "journal full", at - 5.3, at + 3.2)], True),  # the insert
            ([(at + 3.8, at + 3.8)], [("io", "config", "journal full", at - 5.3, at + 3.2)], False),  # only the stamp
            # Started again before the minute into a hold that kept its
            # clock step's reads, before its minute's wait, past the start.
            ([(at - 4.6, at - 4.6)], [("hold", "config", "", at - 17.0, at + 1.5)], True),
            ([(at - 4.6, at - 4.6)], [("hold", "config", "", at - 17.0, at - 3.5)], False),  # read again before
            ([(at - 4.6, at - 4.6)], [("hold", "config", "", at - 2.5, at + 1.5)], False),   # begun after them
            ([(at - 14.0, at - 14.0)], [("hold", "config", "", at - 17.0, at + 1.5)], False),  # given up before
            ([(at - 4.6, at - 4.6)], [("hold", "config", "immediate", at - 17.0, at + 1.5)], False),  # reads pass
        ]
        for restarts, faults, accepted in cases:
            self.assertEqual(J.schedule_loss_accepted(at, restarts, faults), accepted, (restarts, faults))
            v = J.judge_schedules([("100", at)], {}, restarts, faults)
            self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (restarts, faults))
        # A run that ended by itself is down across a minute as a killed
        # one, but one that quit while the hold kept its minute back lost
        # the minute itself.
        self.assertTrue(J.schedule_loss_accepted(at, [], [], ended=[(at - 2, at + 3)]))
        v = J.judge_schedules([("100", at)], {}, [], [("hold", "config", "", at - 0.7, at + 5.4)],
                              ended=[(at + 4.4, at + 4.9)])
        self.assertEqual((v["accepted"], v["lost"]), (0, 1))
        # A stop over the minute's start holds it back as a kill does; one
        # during a hold's wait does not: the run goes on with its minute.
        hold = [("hold", "config", "", at - 0.7, at + 5.4)]
        self.assertTrue(J.schedule_loss_accepted(at, [], [], stops=[(at - 2, at + 30)]))
        v = J.judge_schedules([("100", at)], {}, [], hold, stops=[(at + 4.4, at + 30)])
        self.assertEqual((v["accepted"], v["lost"]), (0, 1))

    def test_faults_that_let_the_minutes_statements_through_excuse_no_loss(self):
        at = self.at
        cases = [
            # A hold of the configuration that lets reads pass: the select
            # and the insert (into the module database) go through; only
            # the stamp and the delete of the one-shot row are held.
            ("hold", "config", "immediate", at - 5, at + 40),
            ("hold", "config", "reader", at - 5, at + 40),
            # A 0.3 s rename of schedule: its select is tried again a
            # second later.
            ("rename", "schedule", "", at + 0.1, at + 0.4),
            # Inserts refused only until the minute began.
            ("refuse", "variableModuloModif", "insert", at - 20, at),
        ]
        for fault in cases:
            v = J.judge_schedules([("100", at)], {}, [], [fault])
            self.assertEqual((v["accepted"], v["lost"]), (0, 1), fault)
        # A hold of the module database that refuses writes holds the insert.
        v = J.judge_schedules([("100", at)], {}, [], [("hold", "tralun", "immediate", at - 5, at + 40)])
        self.assertEqual((v["accepted"], v["lost"]), (1, 0))

    def test_faults_one_right_after_the_other_keep_the_statements_out_as_one(self):
        # Seed 8101: a hold of the module database that refuses writes spans
        # the minute's turn, a second drawn earlier begins as it ends; a gap
        # an attempt may fall in lets the insert through.
        at = self.at
        first = ("hold", "tralun", "immediate", at - 0.4, at + 7.9)
        cases = [
            (0.02, True), (0.3, True), (2.0, False),
        ]
        for gap, accepted in cases:
            second = ("hold", "tralun", "immediate", at + 7.9 + gap, at + 7.9 + gap + 14.6)
            for faults in ([first, second], [second, first]):
                v = J.judge_schedules([("101", at)], {}, [], faults)
                self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (gap, faults))
        # A chain of other faults that keep the insert out: a refusal then a
        # rename of the queue; a fault that lets the insert through (a hold
        # of the configuration that lets reads pass) chains nothing.
        refuse = ("refuse", "variableModuloModif", "insert", at - 0.5, at + 5.0)
        v = J.judge_schedules([("101", at)], {}, [], [refuse, ("rename", "variableModuloModif", "", at + 5.1, at + 20)])
        self.assertEqual((v["accepted"], v["lost"]), (1, 0))
        v = J.judge_schedules([("101", at)], {}, [], [refuse, ("hold", "config", "immediate", at + 5.1, at + 20)])
        self.assertEqual((v["accepted"], v["lost"]), (0, 1))
        # Chained to one for good: kept out for good.
        self.assertEqual(J.chained([(1.0, 5.0), (5.2, None), (5.4, 9.0)]), [(1.0, None)])

    def test_the_second_rounds_last_attempt_counts_from_the_writes_first(self):
        # The write's first attempt 1.5 s after the turn (its reads slow):
        # its second round's last attempt comes 9 s after that. A fault
        # that ended 8 s after the first attempt (9.5 s after the turn) let
        # it through: a loss fails, though the fault outlasted the turn's
        # 9 s; one that ended 10 s after the first attempt costs the minute.
        at = self.at
        first = at + 1.5
        for kind, target, variant in (("refuse", "variableModuloModif", "insert"), ("hold", "tralun", "immediate")):
            for after, accepted in ((8.0, False), (10.0, True)):
                fault = (kind, target, variant, at - 0.6, first + after)
                self.assertEqual(J.schedule_loss_accepted(at, [], [fault], first=first), accepted, (fault, after))
                v = J.judge_schedules([("100", at)], {}, [], [fault], firsts={"100": first})
                self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (fault, after))
        # An OSD message's setting in configuracion, judged the same way.
        for fault, after, accepted in ((("refuse", "configuracion", "writes"), 8.0, False),
                                       (("refuse", "configuracion", "writes"), 10.0, True),
                                       (("hold", "config", "immediate"), 8.0, False),
                                       (("hold", "config", "immediate"), 10.0, True)):
            a = dict(what="OSD message", tipo=1, at=at, done=[], halves=[], first=first,
                     faults=[fault + (at - 0.6, first + after)])
            v = J.judge_actions([a], [])
            self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (fault, after))
        # No failed first attempt seen: counted from the turn.
        self.assertTrue(J.schedule_loss_accepted(at, [], [("refuse", "variableModuloModif", "insert",
                                                           at - 0.6, at + 9.2)]))

    def test_a_statement_come_late_is_kept_out_from_its_own_first_attempt(self):
        # The scheduler slowed: the statement's first attempt (its failed
        # line) 3.3 s after the turn, a fault begun 2.5 s after the turn,
        # before it, and lasting past the second round's last attempt: the
        # minute's loss is accepted, the action's own read's (met) as the
        # write's (first). Begun more than a second after that attempt (it
        # failed for another cause), ended before the last attempt, or with
        # no failed attempt seen (judged from the turn), it is not.
        at = self.at
        seen = at + 3.3
        rename = ("rename", "playlistCanalInfo", "")
        refuse = ("refuse", "variableModuloModif", "insert")
        past = seen + J.LAST_ATTEMPT + 0.2
        cases = [
            # (fault, start, end, {first or met: seen}, accepted)
            (rename, at + 2.5, past, "met", True),
            (rename, seen + 0.9, past, "met", True),
            (rename, seen + 1.2, past, "met", False),
            (rename, at + 2.5, at + J.LAST_ATTEMPT - 0.2, "met", False),
            (rename, at + 2.5, past, None, False),
            (refuse, at + 2.5, past, "first", True),
            (refuse, seen + 1.2, past, "first", False),
            (refuse, at + 2.5, seen + J.LAST_ATTEMPT - 0.2, "first", False),
        ]
        for fault, start, end, which, accepted in cases:
            kw = {which: seen} if which else {}
            self.assertEqual(J.schedule_loss_accepted(at, [], [fault + (start, end)], **kw), accepted,
                             (fault, start - at, end - at, which))
        # Judged so as a playlist's switching on lost and a setting not
        # queued, its settings unread.
        settings = ("rename", "variableModuloConfTipo", "")
        for start, accepted in ((at + 2.5, True), (seen + 1.2, False)):
            a = dict(what="playlist 2 switched on", tipo=3, at=at, done=[], halves=[], met=seen,
                     faults=[rename + (start, past)])
            v = J.judge_actions([a], [])
            self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (start - at, v["notes"]))
            v = J.judge_schedules([("100", at)], {}, [], [settings + (start, past)], mets={"100": seen})
            self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (start - at, v["notes"]))

    def test_a_change_no_schedule_has_is_a_false_alert(self):
        v = J.judge_schedules([("100", self.at)], {"100": [600.4], "999": [630.0]}, [], [])
        self.assertEqual((v["false_alerts"], v["done"]), (1, 1), v)

    def test_a_run_started_into_a_hold_just_before_the_minute_loses_it(self):
        # Seed 4's run: killed 4.6 s before the minute into a hold of the
        # configuration that ended 1.5 s after it, killed again just after.
        at = 152.97
        restarts = [(128.26, 135.99), (136.12, 136.12), (148.41, 148.41), (154.77, 154.77)]
        faults = [("rename", "variableModuloModif", "", 70.68, 94.27), ("hold", "config", "", 136.00, 154.47),
                  ("refuse", "variableModuloModif", "insert", 106.45, 114.30)]
        v = J.judge_schedules([("102", at)], {}, restarts, faults)
        self.assertEqual((v["accepted"], v["lost"]), (1, 0))
        v = J.judge_schedules([("102", at + 60)], {}, restarts, faults)  # the next minute's is not
        self.assertEqual((v["accepted"], v["lost"]), (0, 1))


    def test_a_minute_jumped_over_by_the_clock_is_an_accepted_loss(self):
        v = J.judge_schedules([("100", self.at), ("101", self.at + 60)], {}, [], [], jumped={self.at})
        self.assertEqual((v["accepted"], v["lost"]), (1, 1))
        self.assertTrue(any("schedule 100" in n and "accepted: README" in n for n in v["notes"]))
        # A jumped minute excuses no repeat.
        v = J.judge_schedules([("100", self.at)], {"100": [self.at + 1, self.at + 2]}, [], [], jumped={self.at})
        self.assertEqual(v["repeated"], 1)

class ScheduleActions(unittest.TestCase):
    """The action types beside settings: the output-service list, an OSD
    message, a playlist switched on."""
    at = 600.0

    def judge(self, done=(), halves=(), tipo=5, faults=(), restarts=(), **kw):
        a = dict(what="action", tipo=tipo, at=self.at, done=list(done), halves=list(halves), faults=list(faults))
        a.update(kw)
        return J.judge_actions([a], list(restarts))

    def test_done_once_in_its_minute_passes_and_out_of_it_or_twice_fails(self):
        at = self.at
        for done, field in (((at + 0.5,), None), ((at + 70,), "missed_bound"), ((at - 30,), "false_alerts"),
                            ((at + 0.5, at + 9.5), "repeated"), ((), "lost")):
            v = self.judge(done)
            self.assertEqual(J.failures(v), 0 if field is None else 1, (done, v))
            if field:
                self.assertEqual(v[field], 1, done)

    def test_a_half_fails_whatever_else_was_done(self):
        for done in ((), (self.at + 0.5,)):
            v = self.judge(done, halves=["2 active playlists at once (1, 2)"], faults=[
                ("hold", "config", "", self.at - 1, self.at + 30)], tipo=3)
            self.assertEqual(v["lost"], 1, v)

    def test_a_loss_accepted_only_for_faults_that_keep_out_what_the_type_writes(self):
        at = self.at
        span = (at - 0.5, at + 10)
        cases = [
            # (type, fault (kind, target: a table or a hold's database, variant), accepted)
            (5, ("refuse", "ServiciosSalida", "delete"), True),       # the list not emptied: nothing written
            (5, ("refuse", "variableModuloModif", "insert"), True),   # its CHANNEL_MAPPING refused
            (5, ("hold", "tralun", "immediate"), True),
            (5, ("hold", "config", "immediate"), False),               # reads pass, it writes the module database
            (5, ("rename", "ServiciosSalidaConf", ""), True),         # the list unread
            (1, ("refuse", "configuracion", "writes"), True),
            (1, ("refuse", "configuracion", "insert"), False),        # the row stands: updated
            (1, ("hold", "config", "reader"), True),
            (1, ("hold", "tralun", "immediate"), False),               # it only reads the module database
            (1, ("refuse", "variableModuloModif", "insert"), False),
            (3, ("refuse", "playlistCanalInfo", "update"), True),
            (3, ("hold", "config", "immediate"), True),
            (3, ("hold", "tralun", "immediate"), False),
            (0, ("hold", "config", "immediate"), False),               # settings: only the stamp held
            (0, ("refuse", "ServiciosSalida", "delete"), False),
            # An I/O fault as the other faults on its database: reads failing
            # keep out every type, writes failing those that write it.
            (1, ("io", "tralun", "damaged page"), True),
            (3, ("io", "config", "read error"), True),
            (1, ("io", "tralun", "commit full"), False),
            (5, ("io", "tralun", "sync error"), True),
        ]
        for tipo, (kind, target, variant), accepted in cases:
            v = self.judge(tipo=tipo, faults=[(kind, target, variant) + span])
            self.assertEqual((v["accepted"], v["lost"]), (1, 0) if accepted else (0, 1), (tipo, kind, target, variant))
        # A fault of the type's writes over only the first round costs nothing.
        v = self.judge(tipo=1, faults=[("refuse", "configuracion", "writes", at - 0.5, at + 5)])
        self.assertEqual(v["lost"], 1)

    def test_an_osd_message_over_a_module_in_pay_per_view_use_is_a_false_alert(self):
        v = self.judge((self.at + 0.5,), tipo=1, barred=True)
        self.assertEqual(v["false_alerts"], 1, v)
        v = self.judge((), tipo=1, barred=True)  # nothing written: as it should
        self.assertEqual(J.failures(v), 0, v)

    def test_output_lists_the_list_and_its_channel_mapping_go_together(self):
        at = self.at
        lists = [(at, (5011, 5012))]
        old, new = frozenset((1, 2)), frozenset((5011, 5012))
        cases = [
            # (samples of ServiciosSalida, CHANNEL_MAPPING rows seen, done, halves, stray)
            ([(at - 5, old), (at + 1, new)], [at + 1.2], [at + 1.2], 0, 0),
            ([(at - 5, old), (at + 1, old)], [], [], 0, 0),                      # nothing written
            ([(at - 5, old), (at + 1, new)], [], [], 1, 0),                      # the list without its change
            ([(at - 5, old), (at + 1, old)], [at + 1.2], [], 1, 0),              # the change without the list
            ([(at - 5, old), (at + 1, frozenset()), (at + 2, new)], [at + 2], [at + 2], 1, 0),  # seen emptied
            ([(at + 1, frozenset((5011,)))], [at + 1], [], 2, 0),                # a part of it
            ([(at + 1, new)], [at + 1, at + 9], [at + 1, at + 9], 0, 0),         # queued twice
            ([(at + 1, new)], [at + 1, at + 100], [at + 1], 0, 1),               # a change in no list's minute
        ]
        for samples, maps, done, halves, stray in cases:
            got, strays = J.output_lists_seen(lists, samples, maps, (1, 2))
            self.assertEqual((got[at][0], len(got[at][1]), len(strays)), (done, halves, stray), (samples, maps))
        # Judged: a list emptied without its change fails, though a fault
        # excuses the action's loss.
        got, _ = J.output_lists_seen(lists, [(at + 1, frozenset())], [], (1, 2))
        v = self.judge(got[at][0], halves=got[at][1], faults=[("refuse", "variableModuloModif", "insert", at, at + 30)])
        self.assertEqual((v["lost"], v["accepted"]), (1, 1), v)

    def test_nothing_decided_from_a_read_failing_in_both_rounds(self):
        # The table the action reads first renamed away from before the
        # turn to past the last attempt of its read's second round: the
        # action's loss is accepted, but whatever it wrote from the unread
        # table (taken as empty) fails the run.
        at, kop = self.at, 5
        old = frozenset((1, 2))
        lists = [(at, (5011, 5012))]

        def listed(samples, maps):
            got, stray = J.output_lists_seen(lists, samples, maps, (1, 2))
            return dict(tipo=5, done=got[at][0], halves=got[at][1]), stray

        def shown(tipo, samples, name, value, barred=False):
            got = J.values_seen([(at, value, at - 50)], samples, 1, name)
            return dict(tipo=tipo, done=got[at][0], halves=got[at][1], barred=barred), []

        cases = [
            # (what, (action, stray), failures)
            ("list unread, nothing written", listed([(at - 5, old), (at + 13, old)], []), 0),
            ("list unread taken as empty", listed([(at - 5, old), (at + 13, frozenset())], [at + 12.5]), 2),
            ("pay-per-view row unread, nothing written",
             shown(1, [(at - 40, ["5/0"]), (at + 25, ["5/0"])], "msj_osd rows", "5/osd2", True), 0),
            ("pay-per-view row unread taken as not in use",
             shown(1, [(at - 40, ["5/0"]), (at + 25, ["5/osd2"])], "msj_osd rows", "5/osd2", True), 1),
            ("msj_osd row unread, nothing written",
             shown(1, [(at - 40, ["5/0"]), (at + 25, ["5/0"])], "msj_osd rows", "5/osd2"), 0),
            ("msj_osd row unread taken as missing",
             shown(1, [(at - 40, ["5/0"]), (at + 25, ["5/0", "5/osd2"])], "msj_osd rows", "5/osd2"), 1),
            ("active playlists unread, none switched",
             shown(3, [(at - 40, [1]), (at + 10, [1])], "active playlists", 2), 0),
            ("active playlists unread taken as none", shown(3, [(at - 40, [1]), (at + 13, [1, 2])],
                                                            "active playlists", 2), 1),
        ]
        tables = {5: "ServiciosSalidaConf", 1: "configuracion", 3: "playlistCanalInfo"}
        for what, (a, stray), fails in cases:
            faults = [("rename", tables[a["tipo"]], "", at - 0.5, at + J.LAST_ATTEMPT + 0.2 + 12 * (a["tipo"] == 1))]
            v = J.judge_actions([dict(a, what=what, at=at, faults=faults)], [], stray=stray)
            self.assertEqual(J.failures(v), fails, (what, v["notes"]))
            if not fails and not a.get("barred"):
                self.assertEqual(v["accepted"], 1, what)
            # Just outside the acceptance: the rename put back half a second
            # before the read's last attempt, which then goes through: a
            # minute that wrote nothing lost its action.
            if not fails and not a.get("barred"):
                faults = [("rename", tables[a["tipo"]], "", at - 0.5, at + J.LAST_ATTEMPT - 0.5)]
                v = J.judge_actions([dict(a, what=what, at=at, faults=faults)], [], stray=stray)
                self.assertEqual((v["lost"], v["accepted"]), (1, 0), what)

    def test_output_lists_in_two_minutes_in_a_row_each_take_their_own_change(self):
        # The first minute's list rolled back whole (its COMMIT kept out),
        # the next minute's done, its change seen just after its turn
        # (within the first minute's second of slack): no half of the first.
        at, nxt = self.at, self.at + 60
        lists = [(at, (5011, 5012)), (nxt, (5021, 5022))]
        samples = [(at + 1, frozenset((1, 2))), (nxt + 0.4, frozenset((5021, 5022)))]
        got, strays = J.output_lists_seen(lists, samples, [nxt + 0.3], (1, 2))
        self.assertEqual((got[at], got[nxt], strays), (([], []), ([nxt + 0.4], []), []))

    def test_values_seen_one_row_at_a_time(self):
        at = self.at
        items = [(at, "5/osd2", at - 50)]
        cases = [
            ([(at - 40, ["5/osd0"]), (at + 1, ["5/osd2"])], [at + 1], 0),
            ([(at - 40, ["5/osd0"]), (at + 1, ["5/osd0", "5/osd2"])], [at + 1], 1),  # a second msj_osd row
            ([(at - 60, ["5/osd2"]), (at + 1, ["5/osd2"])], [at + 1], 0),           # before it was made: not its
            ([(at + 1, [])], [], 0),
        ]
        for samples, done, halves in cases:
            got = J.values_seen(items, samples, 1, "msj_osd rows")
            self.assertEqual((got[at][0], len(got[at][1])), (done, halves), samples)
        # A playlist whose switching on was lost, drawn again four minutes
        # later: its sighting then is the later schedule's, not a late doing
        # of the first.
        items = [(at, 2, at - 50), (at + 240, 2, at + 190)]
        got = J.values_seen(items, [(at + 1, [1]), (at + 241, [2])], 1, "active playlists")
        self.assertEqual((got[at][0], got[at + 240][0]), ([], [at + 241]))

    def test_a_value_seen_after_the_next_schedule_of_it_was_made_is_that_ones(self):
        # Playlist 2 not switched on in its minute (the scheduler down
        # across it), so a later schedule picks it again: its switching on
        # is the later one's, the first stays not done.
        at, later = self.at, self.at + 240
        items = [(at, 2, at - 40), (later, 2, later - 50)]
        samples = [(at + 1, [1]), (later - 50, [1]), (later + 1, [2])]
        got = J.values_seen(items, samples, 1, "active playlists")
        self.assertEqual((got[at][0], got[later][0]), ([], [later + 1]))



class LocksLeftBehind(unittest.TestCase):
    """A database's write lock held past the program's longest write after a
    fault on it ended: a transaction left open after a failed statement."""

    BOUND = (12.0, "the two rounds of a statement's attempts")

    def probe(self, held, got=True, db="tralun", end=100.0):
        return dict(db=db, what="hold tralun.db (reader) 6.0 s", end=end,
                    got=end + held if got else None, last=end + held)

    def test_held_past_the_bound_fails_unless_a_stop_or_another_fault_on_it_runs(self):
        stop = (103.0, 120.0)  # a stopped program keeps its locks
        cases = [
            # (held, got, excuses, fails)
            (0.1, True, {}, False),
            (11.9, True, {}, False),                         # just inside
            (17.0, True, {}, True),                          # 5 s past it
            (17.0, False, {}, True),                         # never got: still locked at the last try
            (17.0, True, {"tralun": [stop]}, False),         # a stop in force over it
            (17.0, True, {"tralun": [(101.0, 112.0)]}, False),  # another fault on the database
            (17.0, True, {"config": [(101.0, 112.0)]}, True),   # one on another database excuses nothing
            (17.0, True, {"tralun": [(90.0, 102.0)]}, True),    # one that ended early in the wait: 15 s left
            (30.0, True, {"tralun": [(101.0, 112.0)]}, True),   # past the bound once the other ended
            (200.0, False, {"tralun": [(110.0, None)]}, False),  # one for good from within the bound
        ]
        for held, got, excuses, fails in cases:
            with self.subTest(held=held, got=got, excuses=excuses):
                v = J.judge_locks([self.probe(1.0), self.probe(held, got)], self.BOUND, excuses)
                self.assertEqual(J.failures(v), 1 if fails else 0, v["notes"])
                if fails:
                    self.assertIn("tralun.db write-locked %.1f s after hold tralun.db (reader) 6.0 s ended%s"
                                  % (held, "" if got else " (still locked)"), v["notes"])


class KillBench(unittest.TestCase):
    """The kill bench's judges of sigwatch's order and trapcast's traps."""

    @classmethod
    def setUpClass(cls):
        import script_module
        cls.kr = script_module.load("kill_restart", "kill-restart.py")

    def test_an_order_ended_with_fewer_changes_than_its_kills_cost_lost_them(self):
        def order(changes, kills):
            return dict(queued=0.0, ended=100.0, changes=[1.0 + i for i in range(changes)], row=1, target="-57",
                        kills=[dict(t=t, changes=c, count=n, named=(1, "-57")) for t, c, n in kills],
                        without=[], zeroed=[])
        # Ended with 5 changes, every kill finding its count and its
        # changes even: six lost.
        v = self.kr.sigwatch_verdict(order(5, [(2.0 + i, min(i, 5), min(i, 5)) for i in range(20)]))
        self.assertEqual((v["lost"], v["done"]), (6, 1), v)
        # Two kills between a count and its change: two fewer accepted.
        v = self.kr.sigwatch_verdict(order(9, [(3.0, 2, 3), (6.0, 5, 6), (8.0, 7, 7)]))
        self.assertEqual((v["lost"], v["accepted"]), (0, 2), v)
        v = self.kr.sigwatch_verdict(order(12, []))
        self.assertEqual(v["repeated"], 1, v)

    def test_a_trap_again_is_the_readmes_resend_only_after_a_kill_just_after_it(self):
        # Run pids 11, 12, 13; run 11 killed at 100.4, run 12 at 200.0.
        pids, kills = [11, 12, 13], [100.4, 200.0]
        cases = [
            ([(100.0, "ON", 11), (101.0, "ON", 12)], 1, 0),
            # The earlier trap's run gone before the stand-in read its
            # parent (pid 9999), long after any kill: a repeat.
            ([(150.0, "ON", 9999), (151.0, "ON", 12)], 0, 1),
            ([(100.0, "ON", 11), (150.0, "ON", 12), (151.0, "ON", 12)], 1, 1),
            ([(199.9, "ON", 9999), (201.0, "ON", 13)], 1, 0),      # re-parented at its run's kill
        ]
        for got, accepted, repeated in cases:
            v = self.kr.trap_verdict(["ON"], got, pids, kills)
            self.assertEqual((v["accepted"], v["repeated"], v["done"]), (accepted, repeated, 1), (got, v))


    def test_the_trap_standin_records_when_it_was_started_not_when_it_ran(self):
        import tempfile
        d = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(d))
        tool, record = os.path.join(d, "snmptrap"), os.path.join(d, "traps.txt")
        self.kr.write_trap_standin(tool, record)
        # Started, then held 1.5 s before the stand-in runs (as on a loaded
        # machine, its launcher killed meanwhile): it reads its start.
        started = time.time()
        subprocess.run(["sh", "-c", 'sleep 1.5; exec "$0" "$@"', tool, "-v", "2c", "x ON"], check=True)
        f = open(record).read().split()
        self.assertLess(abs(float(f[0]) - started), 0.3, (f, started))
        self.assertEqual(f[2:], ["-v", "2c", "x", "ON"])

    def test_a_resend_is_not_the_next_changes_notification(self):
        cases = [
            ([], 0),
            ([(1.0, "ON", 11)], 1),
            # The OFF sent again by the run after the kill: still one change.
            ([(1.0, "ON", 11), (2.0, "OFF", 1), (2.3, "OFF", 12)], 2),
            ([(1.0, "ON", 11), (2.0, "OFF", 1), (2.3, "OFF", 12), (3.0, "ON", 12)], 3),
        ]
        for got, want in cases:
            self.assertEqual(self.kr.changes_notified(got), want, got)


class Runs(unittest.TestCase):
    def test_a_run_that_dies_but_by_the_benchs_kill_crashed(self):
        runs = [dict(pid=10, start=0.0, rc=-signal.SIGKILL, killed=True),
                dict(pid=11, start=5.0, rc=None, killed=False)]
        self.assertEqual(J.failures(J.judge_runs(runs)), 0)
        cases = [
            (dict(pid=11, start=5.0, rc=-signal.SIGSEGV, killed=False), "crash: run 2 (pid 11) died by SIGSEGV"),
            (dict(pid=11, start=5.0, rc=-signal.SIGKILL, killed=False), "crash: run 2 (pid 11) died by SIGKILL"),
            (dict(pid=11, start=5.0, rc=-signal.SIGABRT, killed=True), "crash: run 2 (pid 11) died by SIGABRT"),
            (dict(pid=11, start=5.0, rc=1, killed=False), "crash: run 2 (pid 11) exited by itself (rc 1)"),
            (dict(pid=11, start=5.0, rc=0, killed=True), "crash: run 2 (pid 11) exited by itself (rc 0)"),
        ]
        for run, note in cases:
            v = J.judge_runs(runs[:1] + [run])
            self.assertEqual(v["crashed"], 1, run)
            self.assertIn(note, v["notes"])
            self.assertGreater(J.failures(v), 0)

    def test_the_benchs_sigterm_ends_a_run_without_a_crash(self):
        for rc in (-signal.SIGTERM, 0, 1):
            v = J.judge_runs([dict(pid=1, start=0.0, rc=rc, killed=False, termed=True)])
            self.assertEqual(v["crashed"], 0, rc)
        # Without the bench's SIGTERM, or by another signal after it: a crash.
        for run in (dict(pid=1, start=0.0, rc=-signal.SIGTERM, killed=False, termed=False),
                    dict(pid=1, start=0.0, rc=-signal.SIGSEGV, killed=False, termed=True),
                    dict(pid=1, start=0.0, rc=-signal.SIGKILL, killed=False, termed=True)):
            self.assertEqual(J.judge_runs([run])["crashed"], 1, run)

    def test_an_exit_at_a_start_where_a_database_could_not_be_opened_is_given(self):
        given = J.started_within([(10.0, 20.0), (30.0, None)])
        for start, ok in ((9.7, True), (15.0, True), (20.0, True), (21.0, False), (8.0, False), (40.0, True)):
            v = J.judge_runs([dict(pid=1, start=start, rc=1, killed=False, end=start + 1.5)], given)
            self.assertEqual(v["crashed"], 0 if ok else 1, start)
        # A signal is never given.
        v = J.judge_runs([dict(pid=1, start=15.0, rc=-signal.SIGSEGV, killed=False)], given)
        self.assertEqual(v["crashed"], 1)

    def test_an_exit_long_after_the_start_is_no_failed_open(self):
        # Exited 190 s after a start made 0.4 s before a 10 s I/O fault.
        given = J.started_within([(10.0, 20.0)])
        v = J.judge_runs([dict(pid=1, start=9.6, rc=1, killed=False, end=199.6)], given)
        self.assertEqual(v["crashed"], 1, v)
        v = J.judge_runs([dict(pid=1, start=9.6, rc=1, killed=False, end=None)], given)  # its end not seen
        self.assertEqual(v["crashed"], 1, v)
        # The scheduler opens both databases again at each minute and exits
        # with status 0 when they do not open: an exit with the fault in
        # force then.
        reopen = J.started_within([(100.0, 130.0)], reopen=True)
        for end, rc, ok in ((120.3, 0, True), (130.8, 0, True), (135.0, 0, False), (120.3, 1, False),
                            (99.0, 0, False)):
            v = J.judge_runs([dict(pid=1, start=0.0, rc=rc, killed=False, end=end)], reopen)
            self.assertEqual(v["crashed"], 0 if ok else 1, (end, rc))

    def test_the_benchs_runs_record_how_each_ended(self):
        # Two runs of a stand-in program: one dies by SIGSEGV, the bench
        # kills the other.
        import script_module
        kr = script_module.load("kill_restart", "kill-restart.py")
        b = kr.Bench("crash", HERE, 1)
        try:
            b.start([sys.executable, "-c", "import os, signal; os.kill(os.getpid(), signal.SIGSEGV)"])
            self.assertTrue(kr.wait_for(lambda: b.proc.poll() is not None, 60))
            b.start([sys.executable, "-c", "import time; time.sleep(60)"])
            b.proc.send_signal(signal.SIGKILL)
            b.proc.wait()
            b.start([sys.executable, "-c", "import sys; sys.exit(3)"])
            self.assertTrue(kr.wait_for(lambda: b.proc.poll() is not None, 60))
            # Stopped, continued, killed; then ended by the bench's SIGTERM:
            # neither crashed, whatever the bench sent after.
            b.start([sys.executable, "-c", "import time; time.sleep(60)"])
            b.proc.send_signal(signal.SIGSTOP)
            b.proc.send_signal(signal.SIGKILL)
            b.proc.wait()
            b.start([sys.executable, "-c", "import time; time.sleep(60)"])
            b.proc.send_signal(signal.SIGTERM)
            b.proc.wait()
            b.proc.send_signal(signal.SIGCONT)
            v = J.judge_runs(b.runs())
            self.assertEqual(v["crashed"], 2, v)
            self.assertEqual([n.split(" (pid")[0] for n in v["notes"] if n.startswith("crash")],
                             ["crash: run 1", "crash: run 3"])
        finally:
            b.stop()


if __name__ == "__main__":
    unittest.main()
