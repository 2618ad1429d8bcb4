"""cellwarden's run under the fault bench."""
import os
import random
import re
import signal
import threading
import time

import fault_judges as J
import fault_steps as FS
from fault_bench_core import (Fault, Injector, OWN_VARIANTS, PPP_FILES, PPP_TEXTS, Plan, finish, follow_log,
                              keep_started, kr, must_q, new_bench, now, run_items, shape_clock_steps,
                              shape_staying_step, try_q)

KEPT = "Error updating SMS order status"
# A pass's write of an outcome stopped: its update failed (the order's row
# id), or the pass could not read the order rows (none).
STOPPED = re.compile(r"Error updating SMS order status\. idOrdenSMS: (\d+)|Error reading data table ordenSms\b")
UNWRITTEN = re.compile(r"SMS order outcome not written before the data call: idOrdenSMS: (\d+)")
HANDED = "arrancando PPPd"


def run_cellwarden(build, rnd):
    cw = kr.program(build, "cellwarden/cellwarden")
    modem = kr.program(build, "tests/support/gsmmodem/simmodem")
    b = new_bench("cellwarden", build, 30)
    inj = Injector(b, b.ledger, rnd)
    try:
        kr.sample_config(b)
        sms, record = b.path("sms.txt"), b.path("sms.record")
        open(sms, "w").close()
        open(record, "w").close()
        # The unit's PPP folder, where it writes its PPP files at its start.
        os.makedirs(b.path("/etc/ppp"), exist_ok=True)
        kr.start_cellwarden(b, cw, modem, sms, modem_args=["--record", record])

        # text -> the time before its insert: no later than its row, so a
        # row in the table before a fault ended is never taken for a later one
        queued_at = {}
        queued = []  # the texts in their queueing order

        def queue_item(n):
            text = "fault-bench %d" % n
            queued_at[text] = now()
            queued.append(text)
            rid = must_q(b.status, "INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                                   "numIntentosRealizados) VALUES ('+34600111222', ?, ?, 0, 0, 0) "
                                   "RETURNING idOrdenSms", text, int(now()))[0][0]
            return text, text, dict(row=rid)

        def observe():
            return kr.modem_record(record)

        plan = Plan(rnd, [(2, "hold", "status", "", ""), (1, "hold", "config", "", ""),
                          (2, "rename", "status", "ordenSms", ""), (2, "refuse", "status", "ordenSms", "update"),
                          (1, "refuse", "status", "ordenSms", "writes"), (1, "rename", "config", "configuracion", ""),
                          # The PPP files it writes at its start when they
                          # are missing (and leaves as they stand otherwise).
                          (0.5, "own", "", PPP_FILES[0], None), (0.5, "own", "", PPP_FILES[1], None)],
                    {"hold": (1, 30), "rename": (1, 30), "refuse": (1, 30)},
                    own_variants=OWN_VARIANTS + ("removed",))
        # Data calls: a reader's hold of the status database (its COMMITs
        # fail, reads and the other statements pass) over a text queued just
        # before it, kill-free; once the text's outcome is kept in memory (its
        # "Error updating SMS order status" line) the modem rings, and the
        # call writes the outcomes kept in its three rounds (pauses of 1 and
        # 2 s of its clock) before it hands the line to the PPP daemon (here
        # the run ends: no daemon stands at its path). The hold ends right
        # after the failed COMMIT of the first or the second round (the
        # next one writes them), or outlasts all three (each outcome logged
        # unwritten: its text may go out again from the next run, the
        # README's entry). Two of a run's first six faults, drawn.
        modem_proc = [p for p in b.peers if p.args[0] == modem][0]
        logs = [b.path("cellwarden.syslog"), b.path("cellwarden.out")]
        calls = []
        crnd = random.Random(rnd.getrandbits(64))
        call_at = {crnd.randint(0, 2), crnd.randint(3, 5)}

        def data_call(r):
            f = Fault("hold", "status", "", 60.0, variant="reader")
            FS.kill_free(f)
            f.rnd, f.settle, f.data_call, f.alone = r, 8.0, True, True
            f.end_at, f.end_now = re.compile(r"(?!)"), threading.Event()
            f.round = r.choice((0, 0, 1, 1, None))

            def before():
                # The text queued, then the worker held until the hold's end:
                # its next insert, waiting for the hold, would keep a write
                # lock that fails the program's BEGIN as well.
                if inj.changer is not None:
                    inj.changer.change("before %s" % f.describe(), 20.0)
                    hold_changes_through(inj, f)

            def call():
                kept = next((line for line in follow_log(logs, lambda: f.end is not None, 30.0, 0.05) if KEPT in line),
                            None)
                if kept is None:
                    b.ledger.add("  no outcome kept in memory within 30 s: no data call")
                    return
                c = dict(at=now(), pid=b.proc.pid, unwritten=set(), handed=None, hold_round=f.round)
                modem_proc.send_signal(signal.SIGUSR1)
                calls.append(c)
                b.ledger.add("  data call placed, right after: %s" % kept.strip()[:90])
                # A round's failure: its BEGIN or its COMMIT (the statements'
                # own attempts say "Attempt" too, under other names).
                aim = None if f.round is None else re.compile(
                    r"transaction: Error \(\d+\) (beginning|committing) transaction \. Attempt: %d" % f.round)
                # (Until a run hands the line over: one started after a kill
                # answers the call still ringing.)
                handed = lambda: c["handed"] is not None and now() > c["handed"] + 1.0  # noqa: E731
                for line in follow_log(logs, handed, 150.0, 0.002):
                    if aim is not None and aim.search(line) and not f.end_now.is_set():
                        f.end_line = line.strip()[:90]
                        f.end_now.set()
                    m = UNWRITTEN.search(line)
                    if m:
                        c["unwritten"].add(int(m.group(1)))
                    if HANDED in line and c["handed"] is None:
                        c["handed"], c["pid"] = now(), b.proc.pid
                b.ledger.add("  data call: %s, outcomes logged unwritten: %s" % (
                    "line handed over" if c["handed"] else "never handed over",
                    ", ".join(map(str, sorted(c["unwritten"]))) or "none"))

            f.before = before
            f.during = lambda: threading.Thread(target=call, daemon=True).start()
            return f

        # Kept outcomes: a refusal of the order rows' updates or a hold of
        # the status database that lets reads pass (BEGIN IMMEDIATE), begun
        # right after a text is queued (before the pass that sends it), and
        # ended a drawn part of a pass after the modem took the text (most
        # within the next pass, some past two), so that the outcome is kept
        # and must be written by the first pass after the end; in half of
        # them cellwarden is killed while the outcome is kept, and the run
        # started again sends the text again (the README's resend) and keeps
        # that outcome in turn. Two of a run's first eight faults in every
        # seed, a refusal and a hold, one of them with the kill; none
        # beside them.
        kept = []
        slots = [k for k in range(8) if k not in call_at]
        # One refusal of the updates and one hold, one of the two with a
        # kill while the outcome is kept (each pairing drawn).
        kept_hows = [("refuse", "ordenSms", "update"), ("hold", "", "immediate")]
        kept_kills = [True, False]
        crnd.shuffle(kept_hows)
        crnd.shuffle(kept_kills)
        kept_at = dict(zip(crnd.sample(slots, 2), zip(kept_hows, kept_kills)))

        def kept_outcome(r, how, killed):
            kind, target, variant = how
            f = Fault(kind, "status", target, 90.0, variant=variant)
            FS.kill_free(f)
            f.rnd, f.settle, f.alone = r, 2.0, True
            f.end_at, f.end_now = re.compile(r"(?!)"), threading.Event()
            passes = r.uniform(0.3, 1.0) if r.random() < 0.7 else r.uniform(1.2, 2.0)
            kill_at = r.uniform(0.2, 0.6) if killed else None
            k = dict(text=None, passes=passes, kill_at=kill_at, takes=0)

            def before():
                # The worker held until the fault's end once its text is
                # queued: one queued meanwhile waits (a hold's insert would
                # keep a write lock that fails the program's reads too).
                if inj.changer is None or not inj.changer.change("before %s" % f.describe(), 20.0):
                    return
                k["text"] = queued[-1]
                hold_changes_through(inj, f)

            def takes():
                return sum(1 for _, w in observe() if w == k["text"])

            def during():
                def watch():
                    if k["text"] is None:
                        f.end_now.set()
                        return
                    kept.append(k)
                    if not kr.wait_for(lambda: takes() >= 1 or inj.closing, 40.0, step=0.1):
                        b.ledger.add("  %s: the modem did not take it within 40 s" % k["text"])
                        f.end_now.set()
                        return
                    if kill_at is not None:
                        time.sleep(kill_at * pass_s)
                        inj.kill("during %s, the outcome of %s kept" % (f.describe(), k["text"]))
                        # The run started again sends the text again.
                        kr.wait_for(lambda: takes() >= 2 or inj.closing, 40.0, step=0.1)
                    k["takes"] = takes()
                    time.sleep(passes * pass_s)
                    f.end_line = "%.1f passes after the modem took %s (%d times)" % (passes, k["text"], k["takes"])
                    f.end_now.set()
                threading.Thread(target=watch, daemon=True).start()
            f.before, f.during = before, during
            return f

        plain_draw = plan.draw

        def draw(**kw):
            index = plan.draws
            f = plain_draw(**kw)
            if index in call_at:
                return data_call(f.rnd)
            if index in kept_at:
                return kept_outcome(f.rnd, *kept_at[index])
            # One drawn while a data call or a kept outcome is still to
            # come or runs begins no earlier than its end: a kill aimed at a
            # failure line then would hit the call's rounds (leaving the
            # modem's line in the call) or the writing of the kept outcomes.
            if any(getattr(g, "alone", False) and (g.end is None or now() < g.end + g.settle) for g in inj.faults):
                f.aim = False
            return f
        plan.draw = draw
        # Steps of its clock, one lived through and one killed, in most
        # seeds, clear of the data calls and the kept outcomes.
        steps = shape_clock_steps(plan, rnd, taken=set(call_at) | set(kept_at))
        # A step of its clock that stays to the run's end (back an hour in
        # most seeds, forward in the others), made right after the modem
        # took a text: the pass is then in a wait on the modem's line (the
        # next text's prompt or the call wait, which the texts queued
        # meanwhile wait behind). No kill for longer than the bound after
        # it: a restart would cut short a wait the step stretched.
        srnd = random.Random(crnd.getrandbits(64))

        def pending():
            sent = set(w for _, w in observe())
            return sum(w not in sent for w in queued)

        def step_after_take():
            # Right after a take that leaves a text pending (one queued
            # since the pass read its orders), else after the last take
            # seen within 20 s.
            end = now() + 20.0
            while now() < end and not inj.closing:
                taken = len(observe())
                if not kr.wait_for(lambda: len(observe()) > taken or inj.closing, end - now(), step=0.05):
                    b.ledger.add("  no text taken by the modem within 20 s before the clock step that stays")
                    break
                time.sleep(srnd.uniform(0.3, 1.0))
                if pending():
                    break
            b.ledger.add("  clock step that stays made with %d texts pending" % pending())
        stay = shape_staying_step(plan, rnd, taken=set(call_at) | set(kept_at) | set(steps), before=step_after_take)

        # When each order's row first reads sent: read four times a second
        # (a read that fails is no sample).
        written = {}
        sampling = [True]

        def sample():
            while sampling[0]:
                r = try_q(b.status, "SELECT texto, estado FROM ordenSms WHERE texto LIKE 'fault-bench %'")
                t = now()
                for text, st in r or []:
                    if st == 1:
                        written.setdefault(text, t)
                time.sleep(0.25)
        threading.Thread(target=sample, daemon=True).start()

        # When the program logged a write of an outcome stopped (see
        # STOPPED): a fault begun after the one that held an outcome holds
        # it too only when it stopped its write itself.
        stops = []

        def follow_stops():
            for line in follow_log(logs, lambda: not sampling[0], 1e9, 0.05):
                m = STOPPED.search(line)
                if m:
                    stops.append((now(), int(m.group(1)) if m.group(1) else None))
        threading.Thread(target=follow_stops, daemon=True).start()

        def mark_stopped(item):
            item["stopped"] = [t for t, row in list(stops) if row is None or row == item.get("row")]
            return item

        def handed_over(run):
            """A run that answered a call ends there, status 0."""
            if run.get("rc") == 0 and any(c["pid"] == run["pid"] and c["handed"] for c in calls):
                return "after it answered a data call (no PPP daemon stands at its path)"
            return False

        bound = 60.0
        # The README's resend: a kill after the modem took a text and before
        # its outcome was written. The outcome follows the modem's "OK" at
        # once (1 s for the bench's load) unless a fault on the status
        # database holds it; cellwarden then keeps it and writes it in its
        # first pass after the fault ends: after the 60 s call wait and its
        # 3 s margin (a wait on the modem's line, which a time scale shortens
        # to no less than a tenth: 6.3 s), and the next pass's purge, modem
        # check and status rows (1 s and 30 s of its clock), each text sent
        # before its row adding its exchange (75 s of its clock): those the
        # pass in progress still sends and those queued before it, all
        # queued before the fault ended; a text queued later comes after its
        # row. A kill later than that found the outcome written: a resend
        # after it is a repeat, and one kill explains one resend of a text.
        call_wait = max(63.0 / b.scale, 6.3)
        settle, pass_s, text_s = 1.0, call_wait + 1.0 + 30.0 / b.scale, 75.0 / b.scale

        def resend_listed(item, n):
            mark_stopped(item)
            texts = [(t, queued_at.get(w, 0.0)) for t, w in observe()]
            held = inj.windows(lambda f: f.db == "status")
            ok = J.killed_before_write(item, n, inj.kills, held, texts, settle, pass_s, text_s)
            by_call = not ok and J.call_resend(item, n, [dict(c, end=b.ends.get(c["pid"])) for c in calls])
            due, _ = J.outcome_due(item["done"][n - 1], held, settle, pass_s, item["stopped"])
            b.ledger.add("resend of %s (taken at %.2f, again at %.2f, outcome due by %s): %s" % (
                item["name"], item["done"][n - 1] - b.ledger.t0, item["done"][n] - b.ledger.t0,
                "a fault for good" if due is None else "%.2f" % (due - b.ledger.t0),
                "a kill before it, accepted" if ok else "its outcome logged unwritten by a data call, accepted"
                if by_call else "no kill before it, a repeat"))
            return ok or ("README, cellwarden's data call: an outcome still not written after its three rounds"
                          if by_call else False)

        path = [("status", "ordenSms"), ("status", "paramStatus"), ("config", "configuracion")]
        # A call answered late (its pass long under the hold) may end a run
        # after the faults, in the settling: started again then too.
        settling = [True]
        keep_started(inj, lambda: settling[0])
        # (The run longer by the quiet after the step that stays, so the
        # other faults keep their time.)
        v, items = run_items(b, inj, rnd, plan, 150 + (stay[2] if stay else 0), bound, path, queue_item, observe, resend_listed,
                             spacing=(2.0, 6.0), wait_done=False,
                             entry="README, a cellwarden killed between the modem's acceptance of a text and the "
                                   "write of its outcome")
        settling[0] = False

        # Each order's row tells what became of its text, once the outcomes
        # held by the faults are written (a pass after their end); one a
        # fault for good still holds is never written, so no wait for it.
        def states():
            r = try_q(b.status, "SELECT texto, estado FROM ordenSms WHERE texto LIKE 'fault-bench %'")
            return None if r is None else dict(r)
        held = inj.windows(lambda f: f.db == "status")
        for it in items:
            mark_stopped(it)
        writable = [it for it in items if it["done"] and not J.outcome_held_for_good(it, held, settle, pass_s)]
        kr.wait_for(lambda: all((states() or {}).get(it["name"]) == 1 for it in writable), pass_s + 10, step=0.5)
        got = states()
        # A read that failed is no empty table: read again once the faults
        # are undone (a table away for good put back); still failing, the
        # bench could not judge the rows.
        for_good = any(f.forgood and f.db == "status" and f.target in ("", "ordenSms") for f in inj.faults
                       if f.start is not None)
        if got is None:
            b.ledger.add("the order rows could not be read: read again once the faults are undone")
            inj.undo_all()
            got = states()
        v = J.merge(v, J.judge_sms_states(items, got, held, settle, pass_s, for_good and got is None))
        # Each row read sent by cellwarden's own wait after its take (a pass
        # after the end of a fault that kept its outcome).
        for it in items:
            mark_stopped(it)
        sampling[0] = False
        texts = [(t, queued_at.get(w, 0.0), w) for t, w in observe()]
        v = J.merge(v, dict(J.judge_sms_written(items, written, held, texts, settle, pass_s, text_s), queued=0))
        v["notes"].append("kept outcomes: %d aimed (%s)" % (len(kept), "; ".join(
            "%s taken %d times, the fault ended %.1f passes after%s" % (
                k["text"], k["takes"], k["passes"], ", a kill while it was kept" if k["kill_at"] is not None
                else "") for k in kept)))
        v["queued"] = len(items)
        files = [dict(name=f.target, variant=f.variant, start=f.start, end=f.end, put=f.put if f.variant !=
                      "unwritable" else "folder", found=f.found) for f in inj.faults
                 if f.kind == "own" and f.end is not None and hasattr(f, "found")]
        vf = J.judge_start_files(files, [r["start"] for r in b.runs()], PPP_TEXTS)
        v = J.merge(v, dict(vf, queued=0, done=0))
        v["notes"].append("PPP files: %d faults, %d judged by their start rule" % (len(files), vf["done"]))
        v["notes"].append("data calls: %d placed (%s)" % (len(calls), "; ".join(
            "hold ending after the failed round %s, %s, %d outcomes logged unwritten" % (
                "none (outlasting them)" if c["hold_round"] is None else c["hold_round"],
                "handed over" if c["handed"] else "not handed over", len(c["unwritten"])) for c in calls)))
        return finish(b, inj, v, "a text reaches the modem %.0f s (%.0f s of its clock) after its queueing or the "
                                 "end of the faults, and its row reads sent; a resend is the README's only after "
                                 "a kill before its outcome "
                                 "was due (%.1f s after a fault on the status database ended, more for the texts "
                                 "sent meanwhile), or after a data call that logged its outcome unwritten" % (
                                     bound, bound * b.scale, pass_s), exit_given=handed_over)
    finally:
        b.stop()


def hold_changes_through(inj, f):
    """Keep the changer's changes back until fault `f` has ended (or the run
    closes)."""
    inj.changer.hold()

    def release():
        while f.end is None and not inj.closing:
            time.sleep(0.1)
        inj.changer.release()
    threading.Thread(target=release, daemon=True).start()
