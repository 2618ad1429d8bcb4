#!/usr/bin/env python3
"""The fault bench's judges of the faults a program cannot make itself (its
clock stepped, I/O errors, stops) on small made-up records, and the same
records tampered with: each tampering must fail.

    python3 bench/fault_steps_test.py
"""
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_judges as J  # noqa: E402
import fault_steps as FS  # noqa: E402
from fault_bench_core import Plan  # noqa: E402


class StepSeen(unittest.TestCase):
    def setUp(self):
        fd, self.probe = tempfile.mkstemp()
        os.close(fd)
        self.addCleanup(os.unlink, self.probe)

    def write(self, text):
        with open(self.probe, "a") as f:
            f.write(text)

    def test_only_a_line_after_the_step_from_the_run_at_it_or_a_later_one(self):
        pids = [100, 200, 300]
        self.write("100 0\n200 0\n")
        at = os.path.getsize(self.probe)
        cases = [
            ("", False),                    # nothing since the step
            ("200 -180\n", True),           # the run at the step saw it
            ("300 -180\n", True),           # a run started after it
            ("100 -180\n", False),          # an earlier run (a line of another step)
            ("200 -179\n", False),          # another offset
            ("200 -18", False),             # a line cut by a kill
            ("999 -180\n", False),          # a child of the program (the date stand-in)
        ]
        for text, seen in cases:
            with open(self.probe, "w") as f:
                f.write("100 0\n200 0\n" + text)
            self.assertEqual(FS.step_seen(self.probe, (at, -180, 1), pids), seen, text)

    def test_a_step_back_to_an_offset_seen_before_the_step_is_not_seen_by_the_old_line(self):
        # The clock put back to 0: the line "200 0" of the run's start, before
        # the step, does not show it.
        self.write("200 0\n200 -180\n")
        at = os.path.getsize(self.probe)
        self.assertFalse(FS.step_seen(self.probe, (at, 0, 0), [200]))
        self.write("200 0\n")
        self.assertTrue(FS.step_seen(self.probe, (at, 0, 0), [200]))

    def test_a_put_back_is_no_change_only_to_the_run_whose_last_read_was_at_its_offset(self):
        # The probe writes a line only when a run's offset changes: the
        # put-back of a step the run at it never read shows no line.
        pids = [100, 200]
        cases = [
            ("200 0\n", True),                # its step never read: no change
            ("200 0\n200 86400\n", False),     # its step read: the put-back must show
            ("100 0\n", False),               # only an earlier run's line
            ("", False),                      # the run never read its clock
            ("200 0\n200 -180\n200 0\n", True),  # an earlier step read and put back
        ]
        for text, unchanged in cases:
            with open(self.probe, "w") as f:
                f.write(text)
            at = os.path.getsize(self.probe)
            self.assertEqual(FS.step_no_change(self.probe, (at, 0, 1), pids), unchanged, text)
            # A line after the mark is not the run's last read before it.
            with open(self.probe, "a") as f:
                f.write("200 86400\n")
            self.assertEqual(FS.step_no_change(self.probe, (at, 0, 1), pids), unchanged, text)
        self.assertFalse(FS.step_no_change(self.probe + ".none", (0, 0, 0), [1]))

    def test_a_missing_probe_is_not_seen(self):
        self.assertFalse(FS.step_seen(self.probe + ".none", (0, 0, 0), [1]))

    def test_a_step_unread_for_longer_than_the_programs_clock_reads_allow_was_never_met(self):
        # The scheduler reads its clock as its minute turns: a step 28 s into
        # a minute is read 32 s later (seed 2's run), one unread for longer
        # than a minute and its cycle was missed. osd's passes read no clock
        # (seed 4's step back, unread to the run's end, 30 s and more). The
        # others read it every pass.
        for program, seconds, missed in (("scheduler", 32.4, False), ("scheduler", 76.0, True),
                                         ("osd", 30.1, False), ("osd", 600.0, False),
                                         ("ppv", 31.0, True), ("sigwatch", 31.0, True), ("sigwatch", 29.0, False),
                                         ("vigil", 50.0, False), ("vigil", 61.0, True)):
            self.assertEqual(FS.step_unread_is_error(program, seconds), missed, (program, seconds))


class SchedulerMinutes(unittest.TestCase):
    # A one-shot due at the minute 6000 (epoch seconds), the run from 5900 to 6300.
    def test_a_minute_jumped_over_is_skipped_and_one_run_through_is_due(self):
        cases = [
            ([], "due"),                                   # no step
            ([(5950.0, 3600)], "skipped"),                 # set forward an hour before it, for good
            ([(5950.0, 3600), (6100.0, 0)], "skipped"),    # forward, put back after it: run over 9550..9700
            ([(5950.0, -3600), (6200.0, 0)], "skipped"),   # back an hour, put back after it: jumped over
            ([(5950.0, -3600), (5980.0, 0)], "due"),       # back and put back before it
            ([(6010.0, -30)], "due"),                      # run through, then back past it: due again
            ([(5800.0, -3600), (5850.0, 0)], "due"),       # a step before the run
        ]
        for steps, what in cases:
            self.assertEqual(FS.scheduler_minute(6000, steps, 5900.0, 6300.0), what, steps)

    def test_a_minute_set_back_over_comes_again(self):
        self.assertEqual(FS.clock_passes(6000, [(6010.0, -30)], 5900.0, 6300.0), 2)
        self.assertEqual(FS.clock_passes(6000, [(6003.0, -5)], 5900.0, 6300.0), 2)  # back over its turn
        self.assertEqual(FS.clock_passes(6000, [(6010.0, -5)], 5900.0, 6300.0), 1)  # back within its minute
        self.assertEqual(FS.clock_passes(6000, [(6010.0, 5)], 5900.0, 6300.0), 1)


class DrawnToReachTheMends(unittest.TestCase):
    class Drawn:
        def __init__(self, kind, seed):
            self.kind, self.rnd = kind, random.Random(seed)
            self.kills, self.kill_hows, self.after_kill = [1.0], ["kill"], 0.5
            self.aim = self.at_start = True
            self.quiet = False

    def test_a_fault_over_a_minutes_turn_begins_before_it_after_now_and_ends_after_it(self):
        cases = [
            # (now, lead, tail, begin, length)
            (100.0, 0.5, 6.0, 119.5, 6.5),    # the next turn, 120
            (119.0, 0.5, 6.0, 119.5, 6.5),    # still before it by its lead
            (119.6, 0.5, 6.0, 179.5, 6.5),    # too late for 120: the one after
            (120.0, 1.0, 4.0, 179.0, 5.0),
        ]
        for t, lead, tail, begin, length in cases:
            got = FS.minute_window(t, lead, tail)
            self.assertAlmostEqual(got[0], begin, msg=(t, lead, tail))
            self.assertAlmostEqual(got[1], length, msg=(t, lead, tail))
            self.assertGreater(got[0], t)

    def test_a_hold_between_the_rounds_is_past_the_first_and_costs_the_unchanged_scheduler_nothing(self):
        # A refusal of the change's insert drawn over the minute 6000: the
        # first round's last attempt (3 s in) fails, the second round's last
        # gets through, and so the judge accepts no loss of that minute.
        rnd = random.Random(5)
        for _ in range(200):
            lead, tail = FS.between_rounds(rnd)
            begin, length = FS.minute_window(5990.0, lead, tail)
            turn, end = begin + lead, begin + length
            self.assertEqual(turn, 6000.0)
            self.assertGreater(end, turn + FS.FIRST_ROUND_LAST + 0.5, (lead, tail))
            self.assertLess(begin, turn)
            for kind, target, variant in (("hold", "tralun", "immediate"), ("hold", "tralun", "reader"),
                                          ("refuse", "variableModuloModif", "insert")):
                self.assertFalse(J.schedule_loss_accepted(6000, [], [(kind, target, variant, begin, end)]),
                                 (kind, variant, lead, tail))

    def test_a_fault_made_kill_free_has_no_kill_and_half_the_clock_steps_are(self):
        f = FS.kill_free(self.Drawn("hold", 1))
        self.assertEqual((f.kills, f.kill_hows, f.after_kill, f.aim, f.at_start, f.quiet),
                         ([], [], None, False, False, True))
        free = [FS.clock_kill_free_half(self.Drawn("clock", n)).quiet for n in range(400)]
        self.assertTrue(0.4 < sum(free) / len(free) < 0.6, sum(free))
        for n in range(50):
            self.assertFalse(FS.clock_kill_free_half(self.Drawn("hold", n)).quiet)



class OsdEndOrders(unittest.TestCase):
    """osd's shown list after a failed end order: every seed draws, within
    its first six faults, one end order's write failing with a kill after
    the failure and one with none (two different ways), both kill-free
    otherwise; its two renamings of `variableModulo` one of each kind; and
    its settings' reads failing in one of the next two."""

    def test_each_seed_has_one_killed_and_one_kill_free_end_order_early(self):
        import fault_bench_core as core
        import fault_run_osd as O

        class Inj:
            class ledger:
                add = staticmethod(lambda text: None)

        for seed in range(60):
            rnd = random.Random(seed)
            plan = core.Plan(rnd, [(2, "hold", "tralun", "", ""), (2, "hold", "config", "", ""),
                                   (1, "rename", "config", "configuracion", ""),
                                   (1, "own", "", "/tmp/.osd_mostrados", None)],
                             {"hold": (1, 30), "rename": (1, 30)}, own_write_fails=2, own_pass=O.PASS,
                             own_change_down=1.0)
            O.shape(plan, Inj, rnd)
            drawn = [plan.draw() for _ in range(6)]
            ends = [f for f in drawn if getattr(f, "end_order", False)]
            self.assertEqual(sorted(f.killed_after for f in ends), [False, True], seed)
            for f in ends:
                self.assertEqual((f.kills, f.after_kill, f.aim, f.at_start, f.quiet), ([], None, False, False, True))
                self.assertTrue(3 * O.PASS < f.length <= 6 * O.PASS, f.length)
                self.assertTrue(f.change_during and not f.keep_during and f.direction == 1)
            renames = [f.variant for f in drawn if f.kind == "rename" and f.target == "variableModulo"]
            self.assertEqual(sorted(renames), ["shown", "switched off"], seed)
            self.assertEqual(len(set((f.kind, f.target) for f in ends)), 2, seed)
            unread = [f for f in drawn + [plan.draw() for _ in range(2)] if f.db == "config"]
            self.assertTrue(any(f.kind == "rename" and f.target == "configuracion" or
                                f.kind == "hold" and f.variant == "" for f in unread), seed)


class PpvInsertsFailing(unittest.TestCase):
    def test_each_seed_refuses_and_holds_ppvs_insert_early_one_with_a_kill_after_it(self):
        import fault_bench_core as core
        import fault_run_module_setting as M

        for seed in range(60):
            rnd = random.Random(seed)
            plan = core.Plan(rnd, [(2, "hold", "tralun", "", ""), (1, "rename", "config", "configuracion", "")],
                             {"hold": (1, 30), "rename": (1, 30)}, start_on=("tralun", 0.5, 25.0))
            M.ppv_shape(plan, None, rnd)
            drawn = [f for f in (plan.draw() for _ in range(6)) if getattr(f, "insert_failing", None)]
            self.assertEqual(sorted((f.insert_failing, f.kind, f.variant) for f in drawn),
                             [("hold", "hold", "immediate"), ("refuse", "refuse", "insert")], seed)
            self.assertEqual(sorted(f.aim for f in drawn), [False, True], seed)
            for f in drawn:
                self.assertEqual((f.kills, f.after_kill, f.quiet), ([], None, True))
                self.assertTrue(3 * M.PPV_PASS < f.length <= 6 * M.PPV_PASS, f.length)


class ScriptedClockSteps(unittest.TestCase):
    """ppv's and cellwarden's steps of the clock: in most seeds two of the
    first six draws, clear of the program's other shaped draws, one back and
    one forward, one lived through (no kill in it nor after it) and one
    killed in it or right after its end; the rest of the sequence stands."""

    def plan(self, seed):
        import fault_bench_core as core
        return core.Plan(random.Random(seed), [(2, "hold", "status", "", ""), (1, "rename", "status", "ordenSms", "")],
                         {"hold": (1, 30), "rename": (1, 30)})

    def test_most_seeds_step_back_and_forward_once_lived_through_and_once_killed(self):
        import fault_bench_core as core
        saved, core.PRELOAD = core.PRELOAD, ["faultshim"]
        try:
            shaped = 0
            for seed in range(60):
                rnd = random.Random(seed)
                plan, plain = self.plan(seed), self.plan(seed)
                at = core.shape_clock_steps(plan, rnd, taken={1, 4})
                drawn, others = [plan.draw() for _ in range(8)], [plain.draw() for _ in range(8)]
                steps = [(i, f) for i, f in enumerate(drawn) if getattr(f, "scripted_step", False)]
                self.assertEqual(sorted(i for i, _ in steps), sorted(at), seed)
                for i, f in enumerate(drawn):
                    if i not in at:
                        self.assertEqual((f.kind, f.db, f.target, f.variant, f.length),
                                         (others[i].kind, others[i].db, others[i].target, others[i].variant,
                                          others[i].length), (seed, i))
                if not steps:
                    continue
                shaped += 1
                self.assertTrue(all(i < 6 and i not in (1, 4) for i, _ in steps), (seed, at))
                ways = sorted(core.CLOCK_STEPS[f.variant] > 0 for _, f in steps)
                self.assertEqual(ways, [False, True], seed)
                killed = sorted(bool(f.kills) or f.after_kill is not None for _, f in steps)
                self.assertEqual(killed, [False, True], seed)
                for _, f in steps:
                    self.assertTrue(8.0 <= f.length <= 20.0 and f.kind == "clock" and not f.at_start)
                    self.assertEqual(f.quiet, not (f.kills or f.after_kill is not None), seed)
                    self.assertTrue(all(0 < k < f.length for k in f.kills))
            self.assertGreaterEqual(shaped, 45)
        finally:
            core.PRELOAD = saved


class StayingClockStep(unittest.TestCase):
    """A step of the clock that stays to the run's end: back an hour in most
    seeds, forward in the others, at the first free draw, kill-free and
    alone for its quiet; never put back, and later steps go from it."""

    def plan(self, seed):
        import fault_bench_core as core
        return core.Plan(random.Random(seed), [(2, "hold", "status", "", ""), (1, "rename", "status", "ordenSms", "")],
                         {"hold": (1, 30), "rename": (1, 30)})

    def test_every_seed_steps_once_kill_free_at_its_first_free_draw_the_rest_standing(self):
        import fault_bench_core as core
        saved, core.PRELOAD = core.PRELOAD, ["faultshim"]
        try:
            ways = []
            for seed in range(60):
                plan, plain = self.plan(seed), self.plan(seed)
                index, variant, length = core.shape_staying_step(plan, random.Random(seed), taken={2, 3, 5})
                drawn, others = [plan.draw() for _ in range(8)], [plain.draw() for _ in range(8)]
                stays = [i for i, f in enumerate(drawn) if getattr(f, "stays", False)]
                self.assertEqual(stays, [index], seed)
                self.assertEqual(index, 4, seed)
                f = drawn[index]
                self.assertEqual((f.kind, f.variant, f.length), ("clock", variant, length))
                self.assertTrue(62.0 <= f.length <= 66.0, seed)
                self.assertEqual((f.kills, f.after_kill, f.at_start, f.aim), ([], None, False, False), seed)
                self.assertTrue(f.quiet and f.alone and f.settle > 0 and not f.forgood, seed)
                for i in set(range(8)) - {index}:
                    self.assertEqual((drawn[i].kind, drawn[i].variant, drawn[i].length),
                                     (others[i].kind, others[i].variant, others[i].length), (seed, i))
                ways.append(variant)
            self.assertEqual(set(ways), {"back 1h", "forward 1h"})
            self.assertGreaterEqual(ways.count("back 1h"), 45)
            # All draws taken: none; without the preload: none either.
            self.assertIsNone(core.shape_staying_step(self.plan(1), random.Random(1), taken=set(range(10))))
            core.PRELOAD = None
            self.assertIsNone(core.shape_staying_step(self.plan(1), random.Random(1)))
        finally:
            core.PRELOAD = saved

    def test_the_clock_stays_where_the_step_left_it_and_later_steps_go_from_there(self):
        fb, root, inj = injector_in(self, {})
        inj.b.scale = 30
        with open(os.path.join(root, "clock.offset"), "w") as f:
            f.write("+0\n")

        def offset():
            with open(os.path.join(root, "clock.offset")) as f:
                return int(f.read())

        stay = fb.Fault("clock", "", "", 64.0, variant="back 1h")
        stay.stays = True
        inj._begin(stay)
        self.assertEqual(offset(), -120)
        inj._end(stay)
        self.assertEqual(offset(), -120)
        self.assertIsNone(stay.end_mark)
        # A step made later, and its put-back, from where that one left it.
        step = fb.Fault("clock", "", "", 10.0, variant="forward 1d")
        inj._begin(step)
        self.assertEqual(offset(), (86400 - 3600) // 30)
        inj._end(step)
        self.assertEqual(offset(), -120)
        self.assertEqual([o for _, o in inj.clock_steps], [-3600, 86400 - 3600, -3600])
        # Nor put back when the run's faults are undone at its end.
        inj.undo_all()
        self.assertEqual(offset(), -120)
        self.assertIn("then stays", stay.describe())


class CommitHeldByAReader(unittest.TestCase):
    """The scheduler's run: a reader's hold of tralun.db aimed at the COMMIT
    of a minute made of the output-service list and a setting after it."""

    def setUp(self):
        import fault_run_scheduler
        self.S = fault_run_scheduler

    def test_the_window_keeps_the_lists_commit_out_in_both_rounds(self):
        rnd = random.Random(7)
        tails = []
        for _ in range(300):
            lead, tail = self.S.commit_window(rnd)
            begin, length = FS.minute_window(5990.0, lead, tail)
            end = begin + length
            self.assertLess(begin, 6000.0)
            # Past the second round's last attempt with a second's start of
            # the statements to spare: the list is not done, as the README.
            self.assertGreater(end, 6000.0 + 1.0 + J.LAST_ATTEMPT, (lead, tail))
            for kind, variant in (("hold", "reader"), ("io", "commit full"), ("io", "sync error")):
                self.assertTrue(J.schedule_loss_accepted(6000, [], [(kind, "tralun", variant, begin, end)],
                                                         writes=J.WRITES[5]), (kind, variant, lead, tail))
            tails.append(tail)
        # Some end within the setting's rounds (its first attempt once the
        # list gave up, 12 s in; its last 9 s after), some after them.
        self.assertTrue(any(t < J.ROUNDS + J.LAST_ATTEMPT - 1.0 for t in tails))
        self.assertTrue(any(t > J.ROUNDS + J.LAST_ATTEMPT + 2.0 for t in tails))

    def test_a_pair_is_made_only_of_a_minute_the_work_has_not_made(self):
        pairs = self.S.Pairs()
        self.assertEqual(pairs.kind(6000, 0), 0)  # made, as a setting
        at = pairs.take(5950.0)
        self.assertEqual(at, 6060)
        self.assertEqual((pairs.kind(at, 3), pairs.paired(at), pairs.paired(6000)), (5, True, False))
        self.assertEqual(pairs.take(5950.0), 6120)

    def test_the_setting_after_a_held_commit_is_judged_from_the_lists_giving_up(self):
        class G:
            kind, start, end = "hold", 5999.3, None
        pairs, aimed = self.S.Pairs(), G()
        at = pairs.take(5940.0)
        pairs.ids["600"] = (7, 5950.0)
        values = [("100", at - 60), ("600", at)]
        for end, lost in ((at + 14.6, 1), (at + 23.0, 0)):
            aimed.end = end
            hold = [("hold", "tralun", "reader", aimed.start, aimed.end)]
            judged, jumped = self.S.settings_as_judged(values, pairs, [aimed], set())
            self.assertEqual(judged, [("100", at - 60), ("600", at + J.ROUNDS)])
            # The setting never queued: lost once the hold ended within its
            # own rounds, accepted when it outlasted them too.
            v = J.judge_schedules(judged, {"100": [at - 59]}, [], hold)
            self.assertEqual((v["lost"], v["accepted"]), (lost, 1 - lost), (end, v["notes"]))
            # Queued 1 s after the hold's end: done in its minute.
            v = J.judge_schedules(judged, {"100": [at - 59], "600": [end + 1]}, [], hold)
            self.assertEqual(J.failures(v), 0, v["notes"])
        # Down across the turn (a restart delayed past it): the minute is
        # lost whole, as the README's entry, its setting judged from the turn.
        down = [(at - 45.0, at + 1.5)]
        judged, _ = self.S.settings_as_judged(values, pairs, [aimed], set(), down)
        self.assertEqual(judged, values)
        v = J.judge_schedules(judged, {"100": [at - 59]}, down, hold)
        self.assertEqual((v["lost"], v["accepted"]), (0, 1), v["notes"])

    def test_a_readers_hold_over_a_commit_comes_among_the_first_four_faults_of_every_seed(self):
        import fault_bench_core as core
        weights = [(1, "hold", "config", "", ""), (1, "rename", "config", "schedule", "")]
        kept = core.PRELOAD
        try:
            for preload, ios in ((None, (0, 0)), ("shim", (20, 50))):
                core.PRELOAD = preload
                with_io = refused = 0
                for seed in range(100):
                    rnd = random.Random(seed)
                    plan = Plan(rnd, weights, {"hold": (1, 20), "rename": (1, 40)})
                    taken = set(rnd.sample(range(4), 2)) if seed % 7 else set()
                    commits, aimed = self.S.aim_at_a_commit(plan, None, None, random.Random(seed), taken,
                                                            self.S.Pairs())
                    first = [plan.draw() for _ in range(6)]
                    held = [f for f in first[:4] if (f.kind, f.db, f.target, f.variant) in (
                        ("hold", "tralun", "", "reader"), ("refuse", "tralun", "variableModuloModif", "insert"))]
                    refused += held[0].kind == "refuse" if held else 0
                    io = [f for f in first[:4] if f.kind == "io" and f.db == "tralun"]
                    # With the preloads the other slot is a step of the
                    # clock when it is no I/O error, free of kills in it
                    # (the plain draws may bring others).
                    clock = [f for f in first[:4] if f.kind == "clock" and f.kills == [] and f.quiet]
                    self.assertTrue(len(io) + len(clock) >= 1 if preload else not io and not clock, seed)
                    self.assertEqual(len(held), 1, seed)
                    self.assertEqual((held[0].kills, held[0].after_kill, held[0].quiet), ([], None, True))
                    self.assertEqual(aimed, 1 + len(io), seed)
                    self.assertEqual(commits, held + io if io and first.index(io[0]) > first.index(held[0])
                                     else io + held, seed)
                    self.assertFalse(set(first.index(f) for f in held + io) & taken, seed)
                    with_io += bool(io)
                self.assertTrue(ios[0] <= with_io <= ios[1], (preload, with_io))
                # The change's insert refused instead of the COMMIT held in
                # about half of the seeds.
                self.assertTrue(35 <= refused <= 65, (preload, refused))
        finally:
            core.PRELOAD = kept

    def test_the_setting_after_a_commit_taken_back_by_an_io_error_is_judged_from_the_turn(self):
        # An I/O error ends the list's transaction and action at once: the
        # setting's rounds run from the turn, inside the fault, and a fault
        # that outlasts them costs it as the README's second round says.
        class G:
            kind, start, end = "io", 5999.3, None
        pairs, aimed = self.S.Pairs(), G()
        at = pairs.take(5940.0)
        pairs.ids["600"] = (7, 5950.0)
        values = [("100", at - 60), ("600", at)]
        aimed.end = at + 14.6
        judged, _ = self.S.settings_as_judged(values, pairs, [aimed], set())
        self.assertEqual(judged, values)
        io = [("io", "tralun", "commit-full", aimed.start, aimed.end)]
        v = J.judge_schedules(judged, {"100": [at - 59]}, [], io)
        self.assertEqual((v["lost"], v["accepted"]), (0, 1), v["notes"])

class ActionReadUnread(unittest.TestCase):
    """The scheduler's run: the table a minute's action reads first renamed
    away past both rounds of that read, the minute's schedule read."""

    def setUp(self):
        import fault_run_scheduler
        self.S = fault_run_scheduler

    def test_a_round_gives_up_at_the_last_attempt_of_that_tables_read(self):
        line = self.S.gave_up_line("ServiciosSalida")
        cases = [
            ("3 doSelect: Error reading data table ServiciosSalida . Attempt: 2", True),
            ("3 doSelect: Error reading data table ServiciosSalida . Attempt: 1", False),
            ("3 doSelect: Error reading data table ServiciosSalidaConf . Attempt: 2", False),
            ("3 Error deleting register in table ServiciosSalida . Attempt: 2", False),
            ("3 doSelect: Error reading data table ServiciosSalida . Attempt: 20", False),
        ]
        for text, gives_up in cases:
            self.assertEqual(bool(line.search(text)), gives_up, text)

    def test_the_first_failed_attempt_of_the_actions_own_first_read(self):
        # Lines as the follower reads them: a round's first attempt of the
        # table the type reads first (UNREAD), of another table, a later
        # attempt, a write's. Its own read's, from a second before the turn
        # to the first round's end; not in a pair's minute, whose list reads
        # the settings first.
        at = 6000
        lines = {
            "settings": "[ERROR_DB]doSelect: Error reading data table variableModuloConfTipo . Attempt: 0",
            "playlists": "[ERROR_DB]doSelect: Error reading data table playlistCanalInfo . Attempt: 0",
            "ppv": "[ERROR_DB]doSelect: Error reading data table configuracion . Attempt: 0",
            "list": "[ERROR_DB]doSelect: Error reading data table ServiciosSalidaConf . Attempt: 0",
            "later": "[ERROR_DB]doSelect: Error reading data table playlistCanalInfo . Attempt: 1",
            "osd": "3 update: Error updating register data in table configuracion . Attempt: 0",
        }
        cases = [
            # (tipo, [(line, seconds after the turn)], paired, met)
            (3, [("playlists", 3.3)], False, at + 3.3),
            (3, [("later", 3.3)], False, None),
            (3, [("settings", 0.5)], False, None),
            (3, [("playlists", -1.5), ("playlists", 7.0)], False, None),  # another minute's, another round's
            (5, [("settings", 0.5), ("list", 2.0)], False, at + 2.0),
            (5, [("list", 2.0)], True, None),
            (0, [("settings", 1.0), ("settings", 4.0)], False, at + 1.0),
            (0, [("settings", 1.0)], True, None),
            (1, [("osd", 0.5)], False, None),
            (1, [("ppv", 0.8)], False, at + 0.8),
        ]
        for tipo, seen, paired, met in cases:
            reads = []
            for name, after in seen:
                m = self.S.READ_ATTEMPT.search(lines[name])
                if m:
                    reads.append((m.group(1), at + after))
            pairs = self.S.Pairs()
            if paired:
                pairs.pairs.add(at)
            self.assertEqual(self.S.read_first(reads, tipo, at, pairs), met, (tipo, seen, paired))

    def test_its_minute_is_of_its_types_and_no_pairs(self):
        kind_of = lambda at: self.S.TURN[(int(at) // 60) % len(self.S.TURN)]  # noqa: E731
        pairs = self.S.Pairs()
        paired = pairs.take(5950.0)
        self.assertEqual(kind_of(paired), 0)
        ats = []
        for tipos in ((0,), (5,), (1,), (3,), (0, 3)):
            at = self.S.unread_turn(5950.0, tipos, kind_of, pairs)
            self.assertIn(kind_of(at), tipos)
            self.assertGreater(at, 5950.0)
            self.assertLess(at, 5950.0 + 60 * (len(self.S.TURN) + 2))
            ats.append(at)
        # The paired minute passed over; each minute taken, so that no pair
        # is made of it afterwards.
        self.assertEqual(ats, [6240, 6060, 6120, 6180, 6180])
        self.assertEqual(pairs.take(6030.0), 6300)

    def aimed(self, seed, log="/nonexistent"):
        """The sixth and seventh faults of a seed's plan, each made ready
        (its minute chosen) in turn, the first at 5950 s, the second once
        the first ended; the minutes' types from a point the seed draws."""
        weights = [(1, "hold", "config", "", ""), (1, "rename", "config", "schedule", "")]
        plan = Plan(random.Random(seed), weights, {"hold": (1, 20), "rename": (1, 40)})
        first = random.Random(seed).randrange(len(self.S.TURN))
        kind_of = lambda at: self.S.TURN[(int(at) // 60 + first) % len(self.S.TURN)]  # noqa: E731

        class Inj:
            lock, quiet_until = threading.Lock(), 0.0

        class Ledger:
            def add(self, text):
                pass

        class B:
            ledger = Ledger()
        inj = Inj()
        aimed = self.S.aim_at_unread(plan, inj, B(), kind_of, self.S.Pairs(), [log])
        drawn = [plan.draw() for _ in range(self.S.UNREAD_INDEXES[-1] + 2)]
        clock = [5950.0]
        with mock.patch.object(self.S, "now", lambda: clock[0]), mock.patch.object(self.S.time, "sleep"):
            for i in self.S.UNREAD_INDEXES:
                drawn[i].before()
                # The next once this one ended (it is alone).
                clock[0] = aimed[-1][1] + drawn[i].bound + J.ROUNDS
        return drawn, aimed, inj, kind_of

    def test_two_reads_aimed_in_every_seed_the_first_of_a_type_that_shows_it(self):
        types = set()
        for seed in range(60):
            drawn, aimed, inj, kind_of = self.aimed(seed)
            self.assertEqual([g for g, _ in aimed], [drawn[i] for i in self.S.UNREAD_INDEXES])
            (g, at), (h, later) = aimed
            # The first of a type whose unread table shows in what it
            # writes: the output-service list, an OSD message, a playlist.
            self.assertIn(kind_of(at), (5, 1, 3), seed)
            self.assertNotEqual(kind_of(later), kind_of(at), seed)
            self.assertGreater(later, at)
            for f, t in aimed:
                tipo = kind_of(t)
                self.assertEqual((f.kind, f.db, f.target), ("rename", "config", self.S.UNREAD[tipo]))
                self.assertEqual((f.kills, f.after_kill, f.quiet, f.aim, f.at_start, f.alone),
                                 ([], None, True, False, False, True), seed)
                # Begun before the turn, put back by the end of its reads'
                # rounds (an OSD message's two) and 2 s more at the latest.
                reads = 2 if tipo == 1 else 1
                self.assertTrue(0.3 <= f.length - f.bound <= 1.0)
                self.assertEqual(f.bound, reads * J.ROUNDS + 2.0)
                types.add(tipo)
            self.assertGreaterEqual(inj.quiet_until, later + h.bound + J.ROUNDS)
        self.assertEqual(types, {0, 5, 1, 3})

    def test_put_back_right_after_the_last_attempt_of_the_reads_second_round(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        log = os.path.join(root, "scheduler.syslog")
        checked = set()
        for seed in range(12):
            drawn, aimed, _, _ = self.aimed(seed, log)
            for g, _ in aimed:
                open(log, "w").close()
                g.during()
                gave_up = "3 doSelect: Error reading data table %s . Attempt: 2" % g.target
                with open(log, "a") as fh:
                    # The first read's first round, a line of another table
                    # and another attempt, then the rounds after it.
                    fh.write("1 %s\n3 doSelect: Error reading data table schedule . Attempt: 2\n" % gave_up)
                    fh.write("3 doSelect: Error reading data table %s . Attempt: 1\n" % g.target)
                    for n in range(2, 6):
                        fh.write("%d %s\n" % (n, gave_up))
                self.assertTrue(g.end_now.wait(10.0))
                # An OSD message's after the second read's (its msj_osd
                # row), the others' after their one read's.
                self.assertEqual(g.end_line, "%d %s" % (4 if g.target == "configuracion" else 2, gave_up), seed)
                checked.add(g.target)
        self.assertEqual(checked, set(self.S.UNREAD.values()))


class SettingsRead(unittest.TestCase):
    changes = [(100.0, "A"), (300.0, "B")]

    def test_a_use_after_the_period_carries_the_newest_value_read(self):
        cases = [
            ([(200.0, "A"), (400.0, "B")], []),
            ([(110.0, "X")], []),                          # within the period of the first change
            ([(310.0, "A")], []),                          # within the period of the second: either
            ([(310.0, "B")], []),
            ([(400.0, "A")], [(400.0, "A", "B")]),         # the second change not read in its period
            ([(200.0, "B")], [(200.0, "B", "A")]),         # a value nobody had set yet
        ]
        for uses, bad in cases:
            self.assertEqual(FS.settings_read(self.changes, uses, 10, 20), bad, uses)

    def test_a_fault_on_the_settings_puts_off_the_read(self):
        uses = [(400.0, "A")]
        cases = [
            ([(290.0, 350.0)], [(400.0, "A", "B")]),  # unreadable until 350: due at 380
            ([(290.0, 375.0)], []),                  # until 375: due at 405
            ([(290.0, None)], []),                   # for good
            ([(200.0, 250.0)], [(400.0, "A", "B")]),  # before the change
            ([(325.0, 380.0)], []),                  # begun before it was due: due at 410
            ([(340.0, 380.0)], [(400.0, "A", "B")]),  # begun after it was due (330)
        ]
        for windows, bad in cases:
            self.assertEqual(FS.settings_read(self.changes, uses, 10, 20, windows), bad, windows)


class OrderKept(unittest.TestCase):
    # Rows 1 and 2 queued together for module 1 (to 11, then 18), row 3 later to module 2.
    changes = [(1, 1, 11, 1000), (2, 1, 18, 1001), (3, 2, 12, 5000)]

    def test_the_newer_change_is_the_one_the_module_keeps(self):
        cases = [
            ([(1100, 1, 2, "0b"), (1200, 1, 2, "12"), (5100, 2, 2, "0c")], []),
            ([(1200, 1, 2, "12"), (1300, 1, 2, "0b")], [(1, 2)]),                  # the older after the newer
            ([(1100, 1, 2, "0b"), (1200, 1, 2, "12"), (1300, 1, 2, "0b")], [(1, 2)]),  # and again after it
            ([(1100, 1, 2, "0b"), (1200, 1, 2, "12"), (1300, 1, 2, "0b"), (1400, 1, 2, "12")], []),  # put right
            ([(1200, 1, 2, "12"), (1300, 1, 3, "0b")], []),                       # a write the module refused
            ([(1200, 2, 2, "12"), (1300, 1, 2, "0b")], []),                       # another module's value
        ]
        for writes, broken in cases:
            got = [(a[0], b[0]) for a, b in FS.order_broken(self.changes, writes)]
            self.assertEqual(got, broken, writes)

    def test_a_write_of_the_older_value_for_a_later_change_is_not_the_older_one(self):
        # Row 4 to 11 again later: its write is its own.
        changes = self.changes + [(4, 1, 11, 9000)]
        writes = [(1100, 1, 2, "0b"), (1200, 1, 2, "12"), (9100, 1, 2, "0b")]
        self.assertEqual(FS.order_broken(changes, writes), [])

    def test_the_older_of_two_taken_together_is_replaced_by_the_newer(self):
        cases = [
            ([(1200, 1, 2, "12"), (5100, 2, 2, "0c")], [0]),     # the older never sent, the newer sent
            ([(1100, 1, 2, "0b"), (1200, 1, 2, "12")], []),      # both sent: nothing replaced
            ([(5100, 2, 2, "0c")], []),                          # neither sent: a loss, not a replacement
            ([(1200, 1, 2, "12"), (1300, 1, 3, "0b")], [0]),     # the older refused by the module: not sent
        ]
        for writes, got in cases:
            self.assertEqual(FS.replaced(self.changes, writes, lambda n, m: n == 0), got, writes)

    def test_a_change_written_after_a_newer_one_was_queued_is_not_replaced_by_it(self):
        # Row 2 (to 20) waits; rows 3 and 4 come together (to 10, then 17)
        # and row 2 is written after them, then row 4: nothing replaced row
        # 2, and its write is its own, not that of an earlier change to 20.
        changes = [(1, 2, 20, 1000), (2, 2, 20, 126740), (3, 2, 10, 137110), (4, 2, 17, 137130)]
        writes = [(1100, 2, 2, "14"), (137290, 2, 2, "14"), (137470, 2, 2, "11")]
        snapshots = [(137.2, {(2, 2, 20), (3, 2, 10), (4, 2, 17)})]
        v = FS.judge_changes(changes, writes, {2}, snapshots, [])
        self.assertEqual((v["lost"], v["repeated"], v["accepted"], v["done"]), (0, 0, 1, 3), v)

    def test_a_value_a_waiting_change_carries_is_never_queued_again(self):
        cases = [
            ([6, 18], set(), [6, 18]),
            ([6, 18], {18}, [6, 19]),            # the pair's newer as a change still waiting
            ([6, 18], {18, 19, 6}, [7, 20]),
            ([25, 11], {25}, [0, 11]),           # past the last value, the first
            ([6, 7], {6}, [7, 8]),               # nor the value of the one before it
        ]
        for values, waiting, got in cases:
            self.assertEqual(FS.distinct_values(values, waiting), got, (values, waiting))
        # Nor the value the module holds (its newest change), which tralun
        # never writes again: the pair's newer, or a single change.
        for values, current, got in [([6, 18], 18, [6, 19]), ([18], 18, [19]), ([6, 18], 5, [6, 18])]:
            self.assertEqual(FS.distinct_values(values, set(), current), got, (values, current))

    def test_a_change_still_waiting_when_a_pair_of_its_variable_comes_is_replaced_with_them(self):
        # Row 7 (module 2 to 20) waits; rows 8 and 9 come together (to 8,
        # then to 20 again) and tralun takes the three as one entry: the
        # module gets 20 once, for row 9.
        changes = [(7, 2, 20, 1000), (8, 2, 8, 2000), (9, 2, 20, 2001)]
        together = {1}
        once = [(2500, 2, 2, "14")]
        all_three = [(2.002, {(7, 2, 20), (8, 2, 8), (9, 2, 20)})]
        gone_first = [(1.5, {(7, 2, 20)}), (1.9, set()), (2.002, {(8, 2, 8), (9, 2, 20)})]
        cases = [
            ("all three waiting together", once, all_three, (0, 0, 2)),
            # Row 7 had left the queue unwritten before the pair: a loss.
            ("row 7 gone before the pair", once, gone_first, (1, 0, 1)),
            ("no read of the queue", once, [(2.002, None)], (1, 0, 1)),
            ("a read before the pair only", once, [(1.5, {(7, 2, 20)})], (1, 0, 1)),
            ("nothing written", [], all_three, (3, 0, 0)),
            # The module left at the older value of the pair (row 8 written,
            # after the newest: row 7 replaced by it all the same).
            ("row 8 after the newest", once + [(2600, 2, 2, "08")], all_three, (1, 0, 1)),
        ]
        for name, writes, snapshots, (lost, repeated, accepted) in cases:
            v = FS.judge_changes(changes, writes, together, snapshots, [])
            self.assertEqual((v["lost"], v["repeated"], v["accepted"]), (lost, repeated, accepted), (name, v))
            self.assertEqual(v["queued"], 3, name)


class ServicesSilent(unittest.TestCase):
    def test_each_service_failing_with_the_watched_one_gives_its_error_in_that_outage(self):
        outages = [dict(pull=100.0, next=300.0, error_seen=True), dict(pull=300.0, next=500.0, error_seen=True),
                   dict(pull=500.0, next=700.0, error_seen=False)]
        both = [(250.0, "ERROR. cam x"), (260.0, "ERROR. syncadquired y"), (450.0, "ERROR. cam x"),
                (460.0, "ERROR. syncadquired y")]
        cases = [
            (both, []),
            (both[:3], [(1, "syncadquired")]),                          # one service silent in one outage
            ([o for o in both if "cam" not in o[1]], [(0, "cam"), (1, "cam")]),  # a checker never made
            ([(250.0, "RECOVER. cam x")] + both[1:], [(0, "cam")]),      # a RECOVER is no ERROR
            ([(90.0, "ERROR. cam x")] + both[1:], [(0, "cam")]),         # before the pull
        ]
        both_hard = [{"cam", "syncadquired"}] * 3
        for orders, silent in cases:
            self.assertEqual(FS.services_silent(outages, orders, ("cam", "syncadquired"), both_hard), silent,
                             orders)
        # A service whose alarm the outage did not open owes no ERROR; one
        # that it opened still does.
        self.assertEqual(FS.services_silent(outages, both[:3], ("cam", "syncadquired"),
                                            [{"cam", "syncadquired"}, {"cam"}, set()]), [])
        self.assertEqual(FS.services_silent(outages, both[:3], ("cam", "syncadquired"),
                                            [{"cam", "syncadquired"}, {"syncadquired"}, set()]),
                         [(1, "syncadquired")])

    def test_the_alarms_each_outage_opened_from_vigils_log(self):
        mark = "0 bench: outage "

        def err(s):
            return "2 procesaNotificacionEvento: HARD_ERROR: idServicio: " + s

        def rec(s):
            return "2 procesaNotificacionEvento: HARD_RECOVER: idServicio: " + s
        services = ("cam", "syncadquired")
        cases = [
            # Both reach HARD and recover in each outage.
            ([mark + "1", err("cam"), err("syncadquired"), rec("cam"), rec("syncadquired"),
              mark + "2", err("cam"), err("syncadquired"), rec("cam"), rec("syncadquired")],
             [{"cam", "syncadquired"}, {"cam", "syncadquired"}]),
            # The module back before the other services' eleventh checks:
            # only the module count reached HARD in outage 2.
            ([mark + "1", err("cam"), err("syncadquired"), rec("cam"), rec("syncadquired"), mark + "2",
              "3 doCheck: service nummodulos: HARD error", err("nummodulos"), rec("nummodulos")],
             [{"cam", "syncadquired"}, set()]),
            # syncadquired not recovered before the next pull: its HARD_ERROR
            # in outage 2 (a restarted run's too) continues its open row.
            ([mark + "1", err("cam"), err("syncadquired"), rec("cam"), mark + "2", err("syncadquired"),
              err("cam"), err("cam"), rec("cam"), rec("syncadquired")],
             [{"cam", "syncadquired"}, {"cam"}]),
            # A service recovered before the bench's first outage opens its alarm in it.
            ([err("cam"), rec("cam"), mark + "1", err("cam")], [{"cam"}]),
        ]
        for lines, hard in cases:
            self.assertEqual(FS.services_hard(lines, services, mark), hard, lines)


def fault_bench():
    import fault_bench_core
    return fault_bench_core


class Stand:
    """A program that is only killed and started again, never running."""
    returncode = None

    def poll(self):
        return None

    def send_signal(self, sig):
        pass

    def wait(self, timeout=None):
        return 0


class Bench:
    """What the injector uses of a bench: its folder, its program's runs."""
    name = "tralun"
    argv = []

    def __init__(self, root):
        self.root, self.proc, self.kill_times, self.pids = root, Stand(), [], [1]

    def path(self, name):
        return os.path.join(self.root, name)

    def start(self, argv):
        self.proc = Stand()


class NoDelay:
    def uniform(self, a, b):
        return a


def injector_in(test, dbs):
    """The fault bench, a fresh folder with databases {name: [tables]} and
    an injector on it, all undone after `test`."""
    fb = fault_bench()
    root = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, root, True)
    for name, tables in dbs.items():
        c = sqlite3.connect(os.path.join(root, name + ".db"))
        for table in tables:
            c.execute("CREATE TABLE %s (idTralun INTEGER)" % table)
        c.commit()
        c.close()
    inj = fb.Injector(Bench(root), fb.Ledger(os.path.join(root, "ledger.txt"), time.time()), random.Random(1))
    test.addCleanup(inj.undo_all)
    return fb, root, inj


class DelayedRestartWindow(unittest.TestCase):
    """A restart delayed past a minute's turn holds back all of the
    program's work from its kill: a bound drawn while it is under way takes
    it (else work queued before it is given up while the program is down)."""

    def test_a_restart_under_way_is_a_window_to_now(self):
        fb, root, inj = injector_in(self, {})
        self.assertEqual(inj.windows(), [])
        inj.down_since = time.time() - 5.0
        (start, end), = inj.windows(lambda f: False)
        self.assertEqual(start, inj.down_since)
        self.assertAlmostEqual(end, time.time(), delta=1.0)
        inj.down_since = None
        inj.downtimes.append((1.0, 2.0))
        self.assertEqual(inj.windows(), [(1.0, 2.0)])


class HoldAndRestartIntoAFault(unittest.TestCase):
    """A restart into a fault on a database the bench holds, while that
    hold's own kill is due: both end, the fault made after the hold."""

    def setUp(self):
        self.fb, self.root, self.inj = injector_in(self, {"tralun": ["modulo"]})
        self.inj.delay_rnd = NoDelay()
        self.inj.busy_timeout = 3.0  # a begin stuck behind the hold fails in 3 s instead of 600

    def wait(self, cond, seconds=15.0):
        end = time.monotonic() + seconds
        while not cond() and time.monotonic() < end:
            time.sleep(0.02)
        return cond()

    def test_the_restart_waits_for_the_hold_and_both_end(self):
        hold = self.fb.Fault("hold", "tralun", "", 1.0)
        self.inj.run_fault(hold, kills=[0.5])
        self.assertTrue(self.wait(lambda: hold.start is not None))
        refuse = self.fb.Fault("refuse", "tralun", "modulo", 0.2, variant="insert")
        refuse.at_start = True
        self.inj.run_fault(refuse)
        self.assertTrue(self.wait(lambda: refuse.end is not None and hold.end is not None), self.inj.ledger.lines)
        self.assertEqual(self.inj.errors, [])
        self.assertEqual(len(self.inj.kills), 2)  # the hold's own and the restart into the refusal
        self.assertGreaterEqual(refuse.start, hold.end)

    def test_a_fault_aimed_at_a_line_ends_right_after_it_and_keeps_its_settling_window_quiet(self):
        # Ends right after the program's line, or at its length when only
        # other lines come; no kill in its settling window after it.
        log = self.inj.b.path("tralun.syslog")
        for line, length, ends_by in (("update: Error updating register data in table t . Attempt: 2", 20.0, 5.0),
                                      ("update: Error updating register data in table t . Attempt: 1", 1.5, 1.5)):
            f = self.fb.Fault("hold", "tralun", "", length, variant="immediate")
            f.end_at, f.end_now, f.settle = re.compile(r"table t \. Attempt: 2"), threading.Event(), 3.0
            self.inj.run_fault(f)
            self.assertTrue(self.wait(lambda: f.start is not None))
            time.sleep(0.3)
            with open(log, "a") as out:
                out.write(line + "\n")
            self.assertTrue(self.wait(lambda: f.end is not None, 25), line)
            self.assertLess(f.end - f.start, ends_by + 1.0, line)
            self.assertGreaterEqual(f.end - f.start, min(length, 0.3), line)
            self.assertTrue(self.inj.quiet(), line)
            self.assertEqual(("right after" in self.inj.ledger.lines[-1]), length > 10, self.inj.ledger.lines[-1])



class LockProbe(unittest.TestCase):
    """The bench's own write once a fault on a database ends: how long the
    program still holds that database's write lock."""

    def setUp(self):
        self.fb, self.root, self.inj = injector_in(self, {"tralun": ["modulo"], "config": ["schedule"]})
        self.path = os.path.join(self.root, "tralun.db")

    def program_holds(self, seconds):
        """A program's transaction left open for `seconds`, then rolled back."""
        c = sqlite3.connect(self.path, isolation_level=None, check_same_thread=False)
        c.execute("BEGIN IMMEDIATE")
        c.execute("INSERT INTO modulo VALUES (1)")

        def release():
            time.sleep(seconds)
            c.execute("ROLLBACK")
            c.close()
        t = threading.Thread(target=release)
        t.start()
        return t

    def test_the_wait_after_a_faults_end_is_the_programs_hold(self):
        for held in (0.0, 1.5):
            with self.subTest(held=held):
                probe = self.inj.lock_probe = self.fb.LockProbe(self.inj)
                releaser = self.program_holds(held) if held else None
                f = self.fb.Fault("refuse", "tralun", "modulo", 0.1, variant="insert")
                f.end = time.time()
                probe.after(f)
                probe.at_end(held + 5.0)
                if releaser:
                    releaser.join()
                first = probe.records[0]
                self.assertEqual((first["db"], first["what"]), ("tralun", f.describe()))
                self.assertAlmostEqual(first["got"] - f.end, held, delta=0.6)
                # At the run's end every database is free.
                self.assertEqual(sorted(r["db"] for r in probe.records[1:] if r["got"] is not None),
                                 ["config", "tralun"])

    def test_a_lock_held_past_the_runs_end_is_recorded_at_the_last_try(self):
        probe = self.inj.lock_probe = self.fb.LockProbe(self.inj)
        releaser = self.program_holds(4.0)
        probe.at_end(1.0)
        releaser.join()
        r = [r for r in probe.records if r["db"] == "tralun"][0]
        self.assertIsNone(r["got"])
        self.assertGreater(r["last"] - r["end"], 0.7)
        v = J.judge_locks(probe.records, (0.5, "test"), probe.excuses())
        self.assertEqual(v["missed_bound"], 1, v["notes"])

    def test_a_fault_made_before_its_start_holds_the_probe_from_its_making(self):
        # A fault a restart starts into is made while the program is down,
        # its start recorded after the restart's pause; the probe after the
        # fault that ended just before cannot take the file it moved from
        # its making on. What the probe waited before that making is the
        # program's.
        probe = self.inj.lock_probe = self.fb.LockProbe(self.inj)
        f = self.fb.Fault("file", "tralun", "", 1.0, variant="other")
        made = time.time()
        self.inj._begin(f)
        self.inj._undo(f)
        f.start, f.end = made + 3.0, made + 5.0
        self.inj.faults.append(f)
        for before, missed in ((0.2, 0), (1.0, 1)):
            with self.subTest(before=before):
                records = [dict(db="tralun", what="hold", end=made - before, got=f.end, last=f.end)]
                v = J.judge_locks(records, (0.5, "test"), probe.excuses())
                self.assertEqual(v["missed_bound"], missed, v["notes"])

    def test_never_made_where_a_file_fault_moved_the_database(self):
        probe = self.inj.lock_probe = self.fb.LockProbe(self.inj)
        f = self.fb.Fault("file", "tralun", "", 1.0, variant="empty")
        self.inj._begin(f)
        try:
            self.assertFalse(probe._take("tralun"))
            self.assertEqual(os.path.getsize(self.path), 0)  # the empty file left as it is
        finally:
            self.inj._undo(f)
        self.assertTrue(probe._take("tralun"))

class BenchReadsThePath(unittest.TestCase):
    """The bench's connections read the file that stands at the path, as the
    programs do, across a file fault that puts another file there."""

    def setUp(self):
        self.fb, self.root, self.inj = injector_in(self, {"tralun": ["modulo"], "config": ["configuracion"]})

    def test_a_connection_follows_the_file_at_the_path(self):
        path = os.path.join(self.root, "tralun.db")

        def rows(db):
            return self.fb.try_q(db, "SELECT count(*) FROM modulo WHERE idTralun = 5")

        def program_writes():  # a program's own connection, opened at the path
            c = sqlite3.connect(path, isolation_level=None)
            c.execute("INSERT INTO modulo VALUES (5)")
            c.close()

        for variant in ("other", "empty", "text", "folder"):
            for first_use in ("before", "during"):
                with self.subTest(variant=variant, first_use=first_use):
                    c = sqlite3.connect(path, isolation_level=None)
                    c.execute("DELETE FROM modulo")
                    c.close()
                    db = self.fb.SharedDb(path)
                    if first_use == "before":
                        self.assertEqual(rows(db), [(0,)])
                    f = self.fb.Fault("file", "tralun", "", 1.0, variant=variant)
                    self.inj._begin(f)
                    try:
                        # What stands at the path during the fault has no such
                        # row to read: the moved-away file is not read either.
                        during = rows(db)
                    finally:
                        self.inj._undo(f)
                    self.assertIsNone(during)
                    program_writes()
                    self.assertEqual(rows(db), [(1,)])
                    self.assertFalse(os.path.exists(path + ".fb_away"))

    def test_a_journal_left_beside_another_file_stays_for_the_moved_one(self):
        # A write of tralun's cut short by a kill leaves its journal beside
        # the file; a file fault then moves the file away and the journal
        # stays at the path, beside what the fault put there. A connection
        # opened on that would take the journal for its own (deleted beside
        # an empty file, played into another): the file put back would keep
        # half the write, damaged, and the run judged on it.
        path = os.path.join(self.root, "tralun.db")
        for variant in ("", "other", "empty", "text", "folder"):
            for first_use in ("before", "during"):
                with self.subTest(variant=variant, first_use=first_use):
                    c = sqlite3.connect(path, isolation_level=None)
                    c.execute("CREATE TABLE IF NOT EXISTS pages (id INTEGER, pad TEXT)")
                    c.execute("DELETE FROM pages")
                    c.executemany("INSERT INTO pages VALUES (?, ?)", [(i, "x" * 500) for i in range(400)])
                    c.close()
                    db = self.fb.SharedDb(path)
                    if first_use == "before":
                        self.assertEqual(self.fb.try_q(db, "SELECT count(*) FROM pages"), [(400,)])
                    # Its pages spilled to the file before the kill: the
                    # journal holds what they were.
                    subprocess.run([sys.executable, "-c", (
                        "import os, sqlite3\n"
                        "c = sqlite3.connect(%r, isolation_level=None)\n"
                        "c.execute('PRAGMA cache_size=1')\n"
                        "c.execute('BEGIN')\n"
                        "c.execute(\"UPDATE pages SET pad = 'y' || pad\")\n"
                        "os.kill(os.getpid(), 9)\n") % path], check=False)
                    self.assertTrue(os.path.exists(path + "-journal"))
                    f = self.fb.Fault("file", "tralun", "", 1.0, variant=variant)
                    self.inj._begin(f)
                    try:
                        during = self.fb.try_q(db, "SELECT count(*) FROM pages")
                    finally:
                        self.inj._undo(f)
                    self.assertIsNone(during)
                    # The file back with its journal: the write undone.
                    self.assertEqual(self.fb.try_q(db, "SELECT count(*), sum(pad LIKE 'y%') FROM pages"), [(400, 0)])
                    self.assertEqual(self.fb.try_q(db, "PRAGMA integrity_check"), [("ok",)])

    def test_the_rows_a_file_holds_as_it_is_put_back_are_read_from_the_moved_file(self):
        # tralun confirms a change (its row deleted) after the bench's last
        # read and before a file fault moves the file away: the file put back
        # at the fault's end no longer holds that row. The bench's record of
        # the queue (the rows a kill in the fault or the file's takeup at its
        # end finds) must not keep it from that last read: a resend of the
        # confirmed change after the takeup would pass as accepted.
        path = os.path.join(self.root, "tralun.db")
        sql = "SELECT id FROM queue ORDER BY id"
        for variant in ("", "other", "empty", "text", "folder"):
            with self.subTest(variant=variant):
                program = sqlite3.connect(path, isolation_level=None)
                program.execute("CREATE TABLE IF NOT EXISTS queue (id INTEGER)")
                program.execute("DELETE FROM queue")
                program.execute("INSERT INTO queue VALUES (1), (2)")
                self.assertEqual(self.fb.read_own(self.inj, "tralun", sql), [(1,), (2,)])
                program.execute("DELETE FROM queue WHERE id = 1")
                program.close()
                f = self.fb.Fault("file", "tralun", "", 1.0, variant=variant)
                at_end = []
                f.before_end = lambda: at_end.append((self.fb.read_own(self.inj, "tralun", sql),
                                                      os.path.exists(path + ".fb_away")))
                self.inj._begin(f)
                try:
                    during = self.fb.read_own(self.inj, "tralun", sql)
                    # A journal at the path: a write of the moved file cut
                    # short, the file's content not all in it.
                    with open(path + "-journal", "wb") as j:
                        j.write(b"\0" * 512)
                    cut = self.fb.read_own(self.inj, "tralun", sql)
                    os.unlink(path + "-journal")
                finally:
                    self.inj._end(f)
                self.assertEqual(during, [(2,)])
                self.assertIsNone(cut)
                self.assertEqual(at_end, [([(2,)], True)])  # read before it was put back
                self.assertEqual(self.fb.read_own(self.inj, "tralun", sql), [(2,)])
                self.assertEqual(self.inj.moved, {})


class CopyOverThePath(unittest.TestCase):
    """A copy of a database file renamed over its path: the program's look
    finds another file there and never an empty path (unless asked), the
    file itself is kept aside and put back over the copy."""

    def setUp(self):
        self.fb, self.root, self.inj = injector_in(self, {"tralun": ["modulo"]})
        self.path = os.path.join(self.root, "tralun.db")
        c = sqlite3.connect(self.path, isolation_level=None)
        c.execute("INSERT INTO modulo VALUES (5)")
        c.execute("CREATE TRIGGER fb_refuse_modulo_delete BEFORE DELETE ON modulo BEGIN "
                  "SELECT RAISE(ABORT, 'refused'); END")
        c.close()

    def path_watched(self):
        # Whether something stood at the path after each rename or unlink.
        seen, rename, unlink = [], os.rename, os.unlink

        def renamed(a, b):
            rename(a, b)
            seen.append(os.path.lexists(self.path))

        def unlinked(a):
            unlink(a)
            seen.append(os.path.lexists(self.path))
        patches = [mock.patch.object(self.fb.os, "rename", renamed), mock.patch.object(self.fb.os, "unlink", unlinked)]
        for p in patches:
            p.start()
            self.addCleanup(p.stop)
        return seen

    def test_the_copy_holds_the_files_rows_and_the_prepared_change_then_the_file_comes_back(self):
        own = os.stat(self.path).st_ino
        db = self.fb.SharedDb(self.path)
        self.assertEqual(self.fb.try_q(db, "SELECT idTralun FROM modulo"), [(5,)])
        f = self.fb.Fault("file", "tralun", "", 1.0, variant="copy")
        f.prepare = lambda c: (c.execute("INSERT INTO modulo VALUES (6)"),
                               self.fb.drop_refusal(c, "nothing_there"))
        at_end = []
        f.before_end = lambda: at_end.append(self.fb.read_own(self.inj, "tralun", "SELECT idTralun FROM modulo"))
        seen = self.path_watched()
        self.inj._begin(f)
        try:
            program = sqlite3.connect(self.path, isolation_level=None)
            during = program.execute("SELECT idTralun FROM modulo ORDER BY idTralun").fetchall()
            # The trigger came with the copy.
            with self.assertRaises(sqlite3.Error):
                program.execute("DELETE FROM modulo")
            program.close()
            self.assertNotEqual(os.stat(self.path).st_ino, own)
            # The bench's connection stays on the database's own file.
            self.assertIsNone(self.fb.try_q(db, "SELECT idTralun FROM modulo"))
        finally:
            self.inj._end(f)
        self.assertEqual(during, [(5,), (6,)])
        self.assertEqual(at_end, [[(5,)]])  # the file kept aside, read before it came back
        self.assertEqual(os.stat(self.path).st_ino, own)
        self.assertEqual(self.fb.try_q(db, "SELECT idTralun FROM modulo"), [(5,)])
        self.assertEqual(sorted(x for x in os.listdir(self.root) if x.startswith("tralun")), ["tralun.db"])
        self.assertEqual(self.inj.moved, {})
        self.assertTrue(seen and all(seen), seen)

    def test_nothing_at_the_path_a_moment_before_the_file_comes_back_when_asked(self):
        f = self.fb.Fault("file", "tralun", "", 1.0, variant="copy")
        f.empty_for = 0.1
        seen = self.path_watched()
        self.inj._begin(f)
        self.inj._end(f)
        self.assertIn(False, seen)
        self.assertTrue(seen[-1])
        self.assertEqual(self.fb.try_q(self.fb.SharedDb(self.path), "SELECT idTralun FROM modulo"), [(5,)])

    def test_the_trigger_of_a_refusal_dropped_from_a_file(self):
        c = sqlite3.connect(self.path, isolation_level=None)
        self.fb.drop_refusal(c, "modulo")
        c.execute("DELETE FROM modulo")
        self.assertEqual(c.execute("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'").fetchall(), [(0,)])
        c.close()


class FaultsOnOneDatabase(unittest.TestCase):
    """Which faults may run beside one another on one database: each made
    on the file at the path, and undone with what it made."""

    def setUp(self):
        self.fb, self.root, self.inj = injector_in(self, {"tralun": ["modulo", "queue"]})

    def test_a_fault_waits_for_one_it_cannot_be_made_beside(self):
        F = self.fb.Fault
        cases = [
            (F("refuse", "tralun", "modulo", 1, variant="delete"), F("rename", "tralun", "modulo", 1), True),
            (F("refuse", "tralun", "queue", 1, variant="delete"), F("rename", "tralun", "modulo", 1), False),
            (F("rename", "tralun", "modulo", 1), F("refuse", "tralun", "modulo", 1, variant="delete"), False),
            (F("hold", "tralun", "", 1), F("rename", "tralun", "modulo", 1), False),
            (F("file", "tralun", "", 1), F("hold", "tralun", "", 1, variant="reader"), True),
            (F("rename", "tralun", "modulo", 1), F("file", "tralun", "", 1, variant="other"), True),
            (F("file", "tralun", "", 1), F("hold", "config", "", 1), False),
        ]
        alone = F("hold", "tralun", "", 1, variant="reader")
        alone.alone = True  # (cellwarden's data call: no other fault beside it)
        cases += [(alone, F("hold", "config", "", 1), True), (F("rename", "status", "t", 1), alone, True)]
        for f, g, clash in cases:
            self.assertEqual(self.fb.clashes(f, [g]) == [g], clash, (f.describe(), g.describe()))

    def test_a_trigger_is_made_on_a_table_at_its_name_and_follows_a_renaming_after_it(self):
        # A trigger on a table renamed away cannot be made (no such table):
        # that refusal waits (above). Made first, it follows the table away
        # and back, and its end drops it.
        rename = self.fb.Fault("rename", "tralun", "modulo", 1.0)
        refuse = self.fb.Fault("refuse", "tralun", "modulo", 1.0, variant="delete")
        self.inj._begin(rename)
        with self.assertRaises(sqlite3.Error):
            self.inj._begin(refuse)
        self.inj._undo(refuse)
        self.inj._undo(rename)
        for first, second in ((refuse, rename), (rename, refuse)):
            self.inj._begin(refuse)
            self.inj._begin(rename)
            self.inj._undo(first)
            self.inj._undo(second)
            c = sqlite3.connect(self.inj.dbpath("tralun"))
            self.assertEqual(c.execute("SELECT type, name FROM sqlite_master WHERE name LIKE '%modulo%' "
                                       "OR type = 'trigger'").fetchall(), [("table", "modulo")])
            c.close()


class OwnFileLinked(unittest.TestCase):
    """A program's own file with a link at its name (a program that takes
    only its own regular file counts it as absent): put back as it was at
    the end, unless the program wrote its own file in the link's place."""

    def test_a_link_made_and_undone(self):
        fb, root, inj = injector_in(self, {})
        os.makedirs(os.path.join(root, "tmp"))
        p = os.path.join(root, "tmp/.state")
        for written in (False, True):
            with open(p, "wb") as f:
                f.write(b"saved\n")
            f = fb.Fault("own", "", "tmp/.state", 1.0, variant="link")  # (the stand-in bench joins it as it stands)
            inj._begin(f)
            self.assertTrue(os.path.islink(p))
            self.assertEqual(open(p, "rb").read(), b"saved\n")
            if written:  # the program's own file over the link
                with open(p + ".new", "wb") as out:
                    out.write(b"program\n")
                os.rename(p + ".new", p)
            inj._undo(f)
            self.assertFalse(os.path.islink(p))
            self.assertEqual(open(p, "rb").read(), b"program\n" if written else b"saved\n", written)
            self.assertEqual(sorted(os.listdir(os.path.join(root, "tmp"))), [".state"], written)


class OneSequencePerSeed(unittest.TestCase):
    """A seed gives one sequence of faults and of background kills, whatever
    runs when each is drawn: a fault that may not run beside one still
    running waits for its end, never drawn anew."""

    class Lines(list):
        add = list.append

    class Drive:
        """What the timeline uses of an injector: each fault it makes runs
        `hold` s (0: ended as soon as made), its kills are recorded."""

        def __init__(self, root, hold):
            self.hold, self.faults, self.kills, self.threads, self.not_made = hold, [], [], [], []
            self.ledger = OneSequencePerSeed.Lines()
            self.b = Bench(root)
            self.b.proc = None

        def run_fault(self, f, kills=(), after_kill=None):
            self.faults.append(f)
            f.start = time.time()
            if not self.hold:
                f.end = f.start
            else:
                t = threading.Timer(self.hold, lambda: setattr(f, "end", time.time()))
                t.start()
                self.threads.append(t)
            return f

        def kill(self, why="", how="kill"):
            self.kills.append(how)

        def quiet(self):
            return False

        def restart_if_ended(self):
            pass

        def wait_all(self, seconds):
            for t in self.threads:
                t.join(seconds)

    @staticmethod
    def seen(f):
        # Whether the next one overlaps it, unless drawn as the run's last
        # (a time that follows the run), which has none.
        return (f.kind, f.db, f.target, f.variant, f.length, f.kills, f.kill_hows, f.after_kill, f.aim, f.at_start,
                f.forgood, f.overlap_at if not f.last else "last")

    def drive(self, fb, hold):
        plan = fb.Plan(random.Random("7/test"), [(1, "hold", "status", "", ""), (0.2, "rename", "status", "alarma", "")],
                       {"hold": (0.3, 0.8), "rename": (0.3, 0.8)}, forgood=0.0, overlap=0.7)
        inj = self.Drive(tempfile.gettempdir(), hold)
        fb.timeline(inj, plan, 5.0, 0.4, 20, lambda: True)
        return inj

    def test_faults_that_clash_wait_and_the_sequence_stays(self):
        fb = fault_bench()
        # Faults ended as soon as made (none running at a draw), then
        # lasting 1.2 s (the overlaps drawn meet the one before).
        quick, slow = self.drive(fb, 0), self.drive(fb, 1.2)
        n = min(len([f for f in quick.faults if not f.last]), len([f for f in slow.faults if not f.last]))
        self.assertGreaterEqual(n, 3)
        self.assertEqual([self.seen(f) for f in quick.faults[:n]], [self.seen(f) for f in slow.faults[:n]])
        k = min(len(quick.kills), len(slow.kills))
        self.assertGreaterEqual(k, 3)
        self.assertEqual(quick.kills[:k], slow.kills[:k])
        self.assertFalse([line for line in quick.ledger if "waits" in line], quick.ledger)
        waits = [line for line in slow.ledger if "waits for the end of" in line]
        self.assertTrue(waits, slow.ledger)
        # Each waited: it began once the one it clashed with had ended.
        for i, f in enumerate(slow.faults):
            for g in fb.clashes(f, slow.faults[:i]):
                self.assertGreaterEqual(f.start, g.end, (f.describe(), g.describe()))

    def test_a_fault_that_waited_to_the_runs_end_is_named_as_never_made(self):
        fb = fault_bench()
        # Holds of one database lasting past the run, each overlapped by
        # the next: the second drawn waits for the first to the run's end.
        plan = fb.Plan(random.Random("7/test"), [(1, "hold", "status", "", "")], {"hold": (0.3, 0.8)},
                       forgood=0.0, overlap=1.0, clock=False)
        plan.weights = [x for x in plan.weights if x[1] == "hold" and x[4] == ""]
        inj = self.Drive(tempfile.gettempdir(), 4.0)
        fb.timeline(inj, plan, 3.0, 0.4, 1, lambda: True)
        self.assertEqual(len(inj.faults), 1, inj.ledger)
        self.assertEqual(len(inj.not_made), 1, inj.ledger)
        self.assertTrue(any("not made" in line for line in inj.ledger), inj.ledger)

    def test_a_draw_takes_the_same_share_of_the_sequence_whether_last_or_not(self):
        fb = fault_bench()
        weights = [(1, "rename", "status", "alarma", ""), (1, "hold", "config", "", ""),
                   (1, "refuse", "config", "schedule", "update")]
        cases = [
            ([False] * 6, 1.0),
            ([False, False, True, False, True, False], 1.0),  # for good when last
            ([True] * 6, 0.0),
        ]
        base = None
        for lasts, forgood in cases:
            plan = fb.Plan(random.Random("11/test"), weights, {"hold": (1, 20), "rename": (1, 20), "refuse": (1, 20)},
                           forgood=forgood)
            faults = [plan.draw(last=last) for last in lasts]
            got = [(f.kind, f.db, f.target, f.variant, f.length, f.kills, f.kill_hows, f.aim, f.rnd.random())
                   for f in faults]
            base = base or got
            self.assertEqual(got, base, lasts)
            for f, last in zip(faults, lasts):
                self.assertEqual(f.forgood, last and forgood == 1.0 and f.kind in ("rename", "refuse"), lasts)
        self.assertEqual(len(set(f[0] for f in base)), 3)  # the draws cover the kinds


class OwnFileWritesFail(unittest.TestCase):
    """A program that writes its own file as its work changes: its writes
    made to fail (a folder at the name) early in every run, the work changed
    while they fail, and a kill once a pass could have written it again."""

    WEIGHTS = [(5, "hold", "status", "", ""), (1, "rename", "status", "alarma", ""),
               (0.01, "own", "", "/tmp/.a", None), (0.01, "own", "", "/tmp/.b", None)]
    LENGTHS = {"hold": (1, 20), "rename": (1, 20)}

    def plan(self, fb, **kw):
        return fb.Plan(random.Random("5/test"), self.WEIGHTS, self.LENGTHS, **kw)

    def test_each_file_gets_both_directions_among_the_first_draws_the_rest_unchanged(self):
        fb = fault_bench()
        for down in (0.0, 1.0):
            plan, plain = self.plan(fb, own_write_fails=2, own_pass=2.0, own_change_down=down), self.plan(fb)
            got, base = [plan.draw() for _ in range(10)], [plain.draw() for _ in range(10)]
            forced = [f for f in got if getattr(f, "change_during", False)]
            self.assertEqual(len(forced), 4)
            self.assertLess(max(got.index(f) for f in forced), 8)
            for target in ("/tmp/.a", "/tmp/.b"):
                mine = [f for f in forced if f.target == target]
                self.assertEqual(sorted(f.direction for f in mine), [0, 1], target)
            for f in forced:
                self.assertEqual((f.kind, f.variant, f.at_start, f.quiet), ("own", "unwritable", False, False))
                self.assertTrue(3.0 <= f.after_kill <= 5.0, f.after_kill)
                # No background kill nor other fault between its end and
                # its own kill, nor in the restarted run's first passes.
                self.assertGreater(f.settle, f.after_kill + f.hold_after)
                self.assertGreaterEqual(f.hold_after, 2 * 2.0)
                self.assertEqual(f.change_down, down == 1.0)
            # The other draws are those of the plan without them.
            seen = lambda f: (f.kind, f.db, f.target, f.variant, f.length, f.kills, f.after_kill, f.at_start)
            self.assertEqual([seen(f) for f in got if f not in forced],
                             [seen(f) for f, g in zip(base, got) if g not in forced])
            # It begins alone: whatever runs when it is due, it waits for.
            hold, own = fb.Fault("hold", "config", "", 5.0), fb.Fault("own", "", "/tmp/.a", 5.0, variant="replaced")
            self.assertEqual([fb.clashes(f, [hold, own]) for f in forced], [[hold, own]] * 4)
            self.assertEqual(fb.clashes(own, [hold]), [])
        # Without the option, the weights alone (an own file rarely drawn).
        self.assertFalse(any(getattr(self.plan(fb).draw(), "change_during", False) for _ in range(10)))

    def test_faults_on_one_database_begin_with_a_restart_in_the_share_given(self):
        fb = fault_bench()
        plan = self.plan(fb, at_start=0.0, start_on=("status", 1.0, 25.0))
        plain = self.plan(fb, at_start=0.0)
        for _ in range(30):
            f, g = plan.draw(), plain.draw()
            self.assertEqual((f.kind, f.db, f.length), (g.kind, g.db, g.length))
            self.assertFalse(g.at_start)
            on = f.db == "status" and f.kind != "stop"
            self.assertEqual(f.at_start, on and not f.forgood, f.describe())
            if f.at_start:
                self.assertEqual((f.settle, f.after_kill, f.kills, f.aim, f.quiet), (25.0, None, [], False, True))

    def test_the_work_changes_during_the_fault_and_while_down_after_it(self):
        fb, root, inj = injector_in(self, {})
        os.makedirs(os.path.join(root, "tmp"))
        path = os.path.join(root, "tmp", ".a")
        with open(path, "w") as f:
            f.write("7\n")
        calls = []

        class Changer:
            def hold(self):
                calls.append("hold")

            def release(self):
                calls.append("release")

            def bring_to(self, parity, why):
                calls.append(("bring_to", parity, fb.file_state(path)))

            def change(self, why, timeout=None):
                calls.append(("change", why.split()[0], fb.file_state(path), len(inj.kills)))
                return True

        inj.changer = Changer()
        inj.b.path = lambda name: os.path.join(root, name.lstrip("/"))
        f = fb.Fault("own", "", "/tmp/.a", 0.3, variant="unwritable")
        f.change_during, f.direction, f.change_down, f.hold_after = True, 1, True, 0.0
        inj.run_fault(f, after_kill=0.1)
        inj.wait_all(20)
        self.assertEqual(calls, ["hold", ("bring_to", 1, b"7\n"), ("change", "during", "folder", 0),
                                 ("change", "while", b"7\n", 1), "release"])
        # Without a changer (a run with no worker) the fault runs as before.
        calls.clear()
        inj.changer = None
        g = fb.Fault("own", "", "/tmp/.a", 0.2, variant="unwritable")
        g.change_during, g.direction, g.change_down = True, 0, True
        inj.run_fault(g, after_kill=0.1)
        inj.wait_all(20)
        self.assertEqual((calls, len(inj.kills), inj.errors), ([], 2, []))


    def test_an_unwritable_file_not_put_back_leaves_nothing_at_its_name(self):
        for put_back, after in ((True, b"7\n"), (False, None)):
            fb, root, inj = injector_in(self, {})
            os.makedirs(os.path.join(root, "tmp"))
            path = os.path.join(root, "tmp", ".a")
            with open(path, "w") as f:
                f.write("7\n")
            inj.b.path = lambda name, root=root: os.path.join(root, name.lstrip("/"))
            inj.own_put_back = put_back
            f = fb.Fault("own", "", "/tmp/.a", 0.2, variant="unwritable")
            inj.run_fault(f)
            inj.wait_all(20)
            self.assertEqual((fb.file_state(path), f.found), (after, "folder"), put_back)
            self.assertFalse(os.path.lexists(path + ".fb_away"))


class OwnFileQuietSwitchOn(unittest.TestCase):
    """In most seeds the unwritable file's fault with the work switched on
    has no kill before its end (a run lives through its writes failing),
    and the other one a kill in it."""

    def test_the_switch_on_lives_through_it_in_most_seeds(self):
        fb = fault_bench()
        weights = OwnFileWritesFail.WEIGHTS[:3]
        quiet = 0
        for seed in range(200):
            plan = fb.Plan(random.Random(seed), weights, OwnFileWritesFail.LENGTHS, own_write_fails=2,
                           own_pass=2.0, own_change_down=1.0, own_quiet_on=0.9)
            plain = fb.Plan(random.Random(seed), weights, OwnFileWritesFail.LENGTHS, own_write_fails=2,
                            own_pass=2.0, own_change_down=1.0)
            got, base = [plan.draw() for _ in range(8)], [plain.draw() for _ in range(8)]
            forced = {f.direction: f for f in got if getattr(f, "change_during", False)}
            self.assertEqual(sorted(forced), [0, 1], seed)
            on, off = forced[0], forced[1]
            if on.quiet:
                quiet += 1
                self.assertEqual((on.kills, off.quiet, len(off.kills)), ([], False, 1), seed)
                self.assertTrue(0.3 * off.length <= off.kills[0] <= 0.7 * off.length)
                self.assertGreaterEqual(on.length, 4 * 2.0)
                self.assertTrue(on.change_down and on.after_kill > 2.0 and on.settle > on.after_kill, seed)
            else:
                # The draw without the option.
                for f, g in zip(got, base):
                    self.assertEqual((f.kills, f.after_kill, f.quiet), (g.kills, g.after_kill, g.quiet), seed)
            seen = lambda f: (f.kind, f.target, f.length, f.direction)
            self.assertEqual([seen(f) for f in got if f in forced.values()],
                             [seen(f) for f in base if getattr(f, "change_during", False)], seed)
        self.assertTrue(0.8 * 200 <= quiet <= 0.97 * 200, quiet)

    def test_background_kills_wait_for_the_kill_after_its_end(self):
        fb, root, inj = injector_in(self, {})
        os.makedirs(os.path.join(root, "tmp"))
        inj.b.path = lambda name: os.path.join(root, name.lstrip("/"))
        plan = fb.Plan(random.Random(3), OwnFileWritesFail.WEIGHTS[:3], OwnFileWritesFail.LENGTHS,
                       own_write_fails=1, own_pass=0.1, own_change_down=0.0, own_quiet_on=1.0)
        f = plan.write_failing(random.Random(1), "/tmp/.a", 0, "quiet")
        f.length, f.after_kill = 0.3, 0.2
        f.settle = f.after_kill + 0.5
        inj.run_fault(f, kills=f.kills, after_kill=f.after_kill)
        quiet = []
        while f.end is None or not inj.kills:
            quiet.append(inj.quiet() or f.start is None)
            time.sleep(0.01)
        inj.wait_all(20)
        self.assertTrue(all(quiet))
        self.assertEqual(len(inj.kills), 1)
        with open(os.path.join(root, "ledger.txt")) as led:
            self.assertIn("no kill before its end", led.read())


class ShownListAsWritten(unittest.TestCase):
    """osd's shown list as it last wrote it, told from what stands at its
    name while the bench's faults on it run."""

    def test_what_the_bench_put_is_not_the_programs(self):
        import fault_run_osd as O
        put = b"fault bench: not this program's file\n"
        cases = [  # (state, puts, changing) -> text
            ((b"7\n", [], False), b"7\n"),
            ((None, [], False), b""),
            ((None, [None], False), None),
            ((None, [], True), None),
            (("folder", [], False), None),
            ((put, [put], False), None),
            ((b"", [put], False), None),          # the bench's write under way
            ((put[:5], [put], False), None),
            ((b"7\n", [put], False), b"7\n"),     # the program wrote over it
            ((b"7\n", [b"7"], False), b"7\n"),
            ((b"7", [b"7"], False), None),
            ((b"7\n", [None], False), b"7\n"),    # before the folder is made
        ]
        for args, text in cases:
            self.assertEqual(O.written_text(*args), text, args)

    def test_switch_on_orders_with_the_list_then(self):
        import fault_bench_core as core
        import fault_run_osd as O
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(os.path.join(root, "tmp"))
        path = os.path.join(root, "tmp", ".osd_mostrados")

        # One drawn and never made (its turn not come by the run's end).
        never = core.Fault("own", "", O.LIST, 5.0, variant="replaced")
        never.end = 0.5

        class B:
            class injector:
                faults = [never]

            class ledger:
                t0 = 0.0
            path = staticmethod(lambda name: os.path.join(root, name.lstrip("/")))
        rows, applying = [], [False]

        def q(sql, *args):
            if sql.startswith("SELECT idVariableModuloModif"):
                return list(rows)
            if not applying[0]:
                return None  # the main daemon's part held back: rows stay queued
            if sql.startswith("DELETE"):
                rows[:] = [r for r in rows if r[0] != args[0]]
            return [("02FFFFFF",)] if sql.startswith("SELECT") else []
        apply_queue, applied, _, ons = O.applier_in_force(B, 7, "RVZ_M_SINT", q, lambda v: v)
        apply_queue()
        with open(path, "w") as f:
            f.write("7\n")
        rows.append((1, "RVZ_M_SINT", "01"))
        apply_queue()
        # Applied; the emptied queue's next row takes its number again.
        applying[0] = True
        apply_queue()
        applying[0] = False
        self.assertEqual((rows, applied), ([], ["01"]))
        rows.append((1, "RVZ_M_SINT", "01"))
        apply_queue()
        # Made unwritable; a switch on seen while the folder stands.
        fault = core.Fault("own", "", O.LIST, 5.0, variant="unwritable")
        B.injector.faults.append(fault)
        with open(path, "w") as f:
            f.write("3\n7\n")  # osd's write before the folder is made
        apply_queue()
        os.rename(path, path + ".fb_away")
        os.mkdir(path)
        rows.append((2, "RVZ_M_SINT", "01"))
        apply_queue()            # being made: not told
        fault.start = 1.0
        apply_queue()
        rows.append((3, "RVZ_M_SINT", "01"))
        apply_queue()            # the list osd wrote last, before the folder
        os.rmdir(path)
        with open(path, "w") as f:
            f.write("")
        rows.append((4, "RVZ_M_SINT", "01"))
        apply_queue()            # osd's own write over the folder
        os.rename(path + ".fb_away", path + ".old")
        with open(path, "w") as f:
            f.write("12\n")
        rows.append((5, "RVZ_M_SINT", "01"))
        rows.append((6, "RVZ_M_SINT", "02FFFFFF"))
        apply_queue()
        self.assertEqual([o[2] for o in ons], [b"7\n", b"7\n", None, b"3\n7\n", b"", b"12\n"])
        self.assertTrue(all(a <= b for a, b, _ in ons))
        v = J.switched_on_unnamed(ons, [], 7)
        self.assertEqual(v["false_alerts"], 2)


class WorkerChanges(unittest.TestCase):
    """The run's worker as the faults ask it: held, it queues nothing by
    itself; asked, it queues at once; brought to a parity, its next item is
    of it."""

    def test_held_asked_and_brought_to(self):
        fb = fault_bench()
        ledger = OneSequencePerSeed.Lines()
        ch = fb.Changer(ledger, 5.0)
        alive = [True]

        def work():
            while alive[0]:
                ch.queued_one()
                ch.wait_next(0.3, alive)
        ch.hold()
        t = threading.Thread(target=work, daemon=True)
        t.start()
        time.sleep(1.0)
        self.assertEqual(ch.queued, 1)  # held: none after the first
        self.assertTrue(ch.change("now"))
        self.assertEqual(ch.queued, 2)
        for parity in (1, 1, 0):
            self.assertTrue(ch.bring_to(parity, "to %d" % parity))
            self.assertEqual(ch.queued % 2, parity)
        n = ch.queued
        time.sleep(0.6)
        self.assertEqual(ch.queued, n)
        ch.release()
        time.sleep(1.0)
        self.assertGreater(ch.queued, n + 1)  # released: its own pace again
        alive[0] = False
        t.join(2)
        self.assertFalse(t.is_alive())

    def test_a_worker_not_free_gives_no_change(self):
        fb = fault_bench()
        ledger = OneSequencePerSeed.Lines()
        ch = fb.Changer(ledger, 0.3)
        self.assertFalse(ch.change("during x"))
        self.assertTrue(any("no change during x" in line for line in ledger), ledger)


class FirstOrdersOfRuns(unittest.TestCase):
    """An order each run gives once (ppv's OSD file to its module): every
    run that lived past its bound gave it within it."""

    def test_runs_that_lived_past_the_bound_each_gave_theirs(self):
        runs = [(0.0, 30.0), (30.5, 33.0), (34.0, 80.0), (80.2, None)]
        orders = [5.0, 40.0, 95.0]
        self.assertEqual(FS.first_orders_missing(runs, orders, 20.0, [], 200.0), (3, []))
        cases = [
            ([5.0, 95.0], [], [(34.0, 54.0)]),              # the third run gave none
            ([5.0, 40.0, 101.0], [], [(80.2, 100.2)]),      # past the bound
            ([5.0, 40.0, 101.0], [(85.0, 90.0)], []),       # a fault on its path till 90: due 110
            ([5.0, 33.5, 95.0], [], [(34.0, 54.0)]),        # the earlier run's, before its start
            ([5.0, 40.0, 95.0], [(36.0, None)], []),        # a fault for good: nothing judged after it
        ]
        for got, windows, missing in cases:
            self.assertEqual(FS.first_orders_missing(runs, got, 20.0, windows, 200.0)[1], missing, (got, windows))
        # A run whose bound passes after the judging is not judged yet.
        self.assertEqual(FS.first_orders_missing(runs, [5.0, 40.0], 20.0, [], 95.0), (2, []))


class LongCycles(unittest.TestCase):
    def test_a_gap_between_cycles_of_one_run_beyond_the_bound_unless_held(self):
        marks = [(0.0, "start"), (10.0, "check"), (20.5, "check"), (31.0, "check")]
        cases = [
            (marks, [], []),
            (marks + [(146.0, "check")], [], [(31.0, 115.0)]),                   # one cycle of 115 s
            (marks + [(146.0, "check")], [(40.0, 100.0)], []),                   # a hold within it
            (marks + [(146.0, "check")], [(140.0, None)], []),                   # a hold for good from within it
            (marks + [(146.0, "check")], [(150.0, 160.0)], [(31.0, 115.0)]),     # a hold after it
            (marks + [(100.0, "start"), (146.0, "check")], [], []),              # a restart between
            ([(0.0, "check"), (41.0, "check")], [], [(0.0, 41.0)]),             # no start line needed
        ]
        for m, windows, long_ in cases:
            self.assertEqual(FS.long_cycles(m, windows, 40.0), long_, (m, windows))


class Drawn(unittest.TestCase):
    class F:
        def __init__(self, kind, start, end, variant="", **kw):
            self.kind, self.start, self.end, self.variant = kind, start, end, variant
            self.__dict__.update(kw)

    def test_each_kind_counted_and_an_overlap_is_a_fault_begun_inside_another(self):
        F = self.F
        faults = [F("clock", 10, 50), F("hold", 20, 30, "reader"), F("hold", 60, 70, "immediate", at_start=True),
                  F("io", 80, 90, aimed=True), F("stop", 95, 99), F("file", 100, 101), F("own", 102, 103), F("clock", 110, None),
                  F("rename", None, None)]
        n = FS.drawn(faults, ["kill", "term", "late", "late"])
        self.assertEqual(n["clock steps"], 3)
        # One that stays is never put back: one step.
        self.assertEqual(FS.drawn([F("clock", 10, 50, stays=True)], [])["clock steps"], 1)
        self.assertEqual(n["overlaps"], 1)
        self.assertEqual((n["reader locks"], n["immediate holds"], n["I/O errors"], n["stops"]), (1, 1, 1, 1))
        self.assertEqual((n["file faults"], n["start faults"], n["aimed kills"]), (2, 1, 1))
        self.assertEqual((n["SIGTERMs"], n["delayed restarts"]), (1, 2))

    def test_io_met_counts_by_operation_and_file(self):
        text = ("12 write /r/status.db-journal\n13 write /r/status.db-journal\n13 sync /r/status.db\n"
                "14 stopped /r/status.db-journal\n")
        self.assertEqual(FS.io_met(text), "sync status.db x1, write status.db-journal x2")
        self.assertEqual(FS.io_met(text, stops=True), "stopped status.db-journal x1")
        self.assertEqual(FS.io_met(""), "none")
        # A file's temporary ones count as one; a name that only looks
        # like one stays its own.
        text = ("7 write /r/tmp/.trap_estado.0CnShU\n7 write /r/tmp/.trap_estado.Z9km4g\n"
                "7 write /r/tmp/.trap_estado\n8 read /r/x.config\n")
        self.assertEqual(FS.io_met(text), "read x.config x1, write .trap_estado x1, "
                                          "write .trap_estado.XXXXXX x2")


class KeptStarted(unittest.TestCase):
    """vigil's run waits on its outages, not on the timeline: a run that
    ended by itself (started into a read error of config.db, seed 8) is
    started again all the same while the run goes, and no longer after."""

    def test_a_program_that_ended_is_started_again_while_the_run_goes(self):
        fb = fault_bench()

        class Injector:
            def __init__(self):
                self.ended, self.starts = True, 0

            def restart_if_ended(self):
                if self.ended:
                    self.ended, self.starts = False, self.starts + 1

        inj, alive = Injector(), [True]
        t = fb.keep_started(inj, lambda: alive[0])
        deadline = time.monotonic() + 30
        while inj.starts == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(inj.starts, 1)
        alive[0] = False
        t.join(30)
        self.assertFalse(t.is_alive())
        inj.ended = True
        time.sleep(0.2)
        self.assertEqual(inj.starts, 1)  # the run over: left as it is


class RunsEnd(unittest.TestCase):
    """When the run's time is up, a program that ended by itself in the last
    fault (a database missing at its start) is started again once that fault
    ends, so that the work the fault held back is done before it is judged."""

    def test_a_program_ended_in_the_last_fault_runs_again_after_it(self):
        import threading
        fb = fault_bench()

        class Proc:
            def __init__(self, rc):
                self.rc = rc

            def poll(self):
                return self.rc

        class Injector:
            def __init__(self, fault_s):
                self.b = Bench(tempfile.gettempdir())
                self.b.proc = Proc(1)
                self.threads = [threading.Thread(target=time.sleep, args=(fault_s,))]
                self.threads[0].start()
                self.ended_at, self.starts = None, []

            def restart_if_ended(self):
                # As the injector: started again a little after its end.
                if self.b.proc.poll() is None:
                    return
                if self.ended_at is None:
                    self.ended_at = time.monotonic()
                elif time.monotonic() - self.ended_at >= 0.1:
                    self.b.proc, self.ended_at = Proc(None), None
                    self.starts.append(self.threads[0].is_alive())

            def wait_all(self, seconds):
                for t in self.threads:
                    t.join(seconds)

        for fault_s in (0.0, 0.3):
            inj = Injector(fault_s)
            fb.finish_faults(inj, 30)
            self.assertFalse(inj.threads[0].is_alive())
            self.assertIsNone(inj.b.proc.poll(), fault_s)
            self.assertEqual(len(inj.starts), 1, fault_s)


class VigilOrdersAwayEnd(unittest.TestCase):
    """ordenSms is put back (and the status database held) right after the
    restarted run's first failed look-up of the continued row's orders:
    never on a failed read before that run's step on the row, nor on
    another service's, nor before the read's last attempt."""
    STARTS = "5 main: ********************** Vigil STARTS ********************************"
    READ = "3 doSelect: Error reading data table ordenSms . Attempt: %d"

    def test_the_end_line(self):
        import fault_run_vigil as V
        hard = "2 procesaNotificacionEvento: HARD_%s: idServicio: %s"
        cases = [
            # (lines, index of the line that ends the rename, or None)
            ([self.STARTS, hard % ("ERROR", "nummodulos"), self.READ % 1, self.READ % 2], 3),
            ([self.STARTS, hard % ("RECOVER", "nummodulos"), self.READ % 2], 2),
            # The earlier run's lines, before the restart.
            ([hard % ("ERROR", "nummodulos"), self.READ % 2, self.STARTS, self.READ % 2], None),
            ([self.STARTS, hard % ("ERROR", "cam"), self.READ % 2, hard % ("ERROR", "nummodulosx"),
              self.READ % 2], None),
            ([self.STARTS, hard % ("ERROR", "nummodulos"),
              "3 doSelect: Error reading data table alarma . Attempt: 2",
              "3 insertaSms: Error inserting register in table ordenSms . Attempt: 2", self.READ % 2], 4),
        ]
        for lines, want in cases:
            with self.subTest(lines=lines):
                end = V.LineSequence(V.CONTINUED_ROW, V.ORDERS_LOOKUP_FAILED)
                self.assertEqual([i for i, x in enumerate(lines) if end.search(x)], [])
                end = V.LineSequence(V.CONTINUED_ROW, V.ORDERS_LOOKUP_FAILED)
                end.on = True
                got = [i for i, x in enumerate(lines) if end.search(x)]
                self.assertEqual(got[:1], [] if want is None else [want])

    def test_the_hold_lasts_through_each_services_look_up(self):
        # The hold ends `quiet` s after a look-up's last attempt, unless the
        # next service's look-up begins first: cam's, the module count's and
        # syncadquired's, one after the other, all fail under it.
        import fault_run_vigil as V
        timers = []

        class Timer:
            def __init__(self, delay, fn):
                self.fn, self.cancelled = fn, False
                timers.append(self)

            def start(self):
                pass

            def cancel(self):
                self.cancelled = True

        def live():
            return [t for t in timers if not t.cancelled]

        end = threading.Event()
        hold = V.ArmedUntilQuiet(V.ORDERS_LOOKUP_FAILED, V.ORDERS_LOOKUP_BEGUN, end, 5.0, timer=Timer)
        self.assertIsNone(hold.search(self.READ % 2))
        self.assertEqual(timers, [])  # not armed yet
        hold.on = True
        for service in range(3):
            for attempt in range(3):
                hold.search("3 doSelect: database is locked")
                hold.search(self.READ % attempt)
                # While a look-up's attempts go on no end is pending.
                if attempt < 2:
                    self.assertEqual(live(), [], (service, attempt))
            self.assertEqual(len(live()), 1, service)
        hold.search("3 doSelect: Error reading data table alarma . Attempt: 0")
        self.assertEqual(len(live()), 1)
        live()[0].fn()
        self.assertTrue(end.is_set())


if __name__ == "__main__":
    unittest.main()
