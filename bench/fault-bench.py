#!/usr/bin/env python3
"""The fault bench: database and file faults injected from outside beside
the kills of bench/kill-restart.py, at moments and for lengths drawn from
the seed, each program judged as the kill bench judges it and more.

    bench/fault-bench.py [build-dir] [program...]
    FAULT_BENCH_SEEDS="1 2 3" bench/fault-bench.py build/demo   # several seeds

build-dir defaults to build/demo; a build of another checkout will do (the
schema, the sample configuration and the simulated peers are taken from the
source folder its CMakeCache.txt names). Programs: tralun, sigwatch, vigil,
cellwarden, ppv, osd, trapcast, scheduler (default: all).

Faults, on a second connection of Python's sqlite3 or on the files:
  hold      BEGIN EXCLUSIVE on one database, from 1 s to well past the
            statements' attempts
  rename    a table the program reads or writes renamed away and back, or
            for good (only as a run's last fault)
  refuse    triggers with RAISE(ABORT) refusing INSERT, UPDATE, DELETE or all
            three on one table (a full disk while reads pass)
  file      (tralun) a database file renamed away, and an empty file, a text
            file, a folder or a copy of the other database put in its place;
            the original renamed back at the end
  clock     the program's wall clock set back or forward (an hour, a day, a
            year) and put back at the end, the monotonic clock left alone
            (libfaketime's time stamp file); each step must be seen by the
            program (the preloaded probe's lines), else the run fails
  io        real I/O errors with their own result codes in SQLite: a full
            disk on the journal or at the commit, a failed sync, a read
            error, a damaged page (the preloaded faultshim's rules)
  stop      SIGSTOP of the program for 10 to 120 s, then SIGCONT (its open
            transaction a real hold on the others)
    own       a program's own file (trapcast's saved state, osd's shown list,
            cellwarden's PPP files, tralun's SI files) cut to half, replaced
            by another text or made unwritable (cellwarden's and tralun's
            also removed), put back at the end unless the program wrote it
            meanwhile; tralun's judged by their tables as libdvbpsi decodes
            them (tests/support/si_checker) against those read before the
            first fault; trapcast's and osd's made unwritable twice among
            each run's first faults, their work changed meanwhile and a
            kill after the end once a pass could write the file again
Holds come as BEGIN EXCLUSIVE, as BEGIN IMMEDIATE (reads pass, writes fail)
and as a reader's BEGIN and SELECT kept open over the program's writes (its
COMMIT fails, its transaction left open). Kills (SIGKILL and a restart, or
SIGTERM, or a restart delayed past the next minute's turn) come during
faults, right after one ends, right after the program's own line that a
statement failed or is tried again, and between; some fault windows are
kept free of kills. Some faults overlap another; some begin with a restart
of the program, before its first cycle ends. The clock, io and stop faults
need a plain build (build/demo): a sanitizer build takes no second preload,
and they are left out there. Whatever ends the bench ends its faults first
(a stopped program continued, holds closed, triggers dropped, files and the
clock put back). Everything goes into
the run's ledger (KILL_RESTART_KEEP=1 keeps the work folder with ledger.txt,
and for tralun changes.txt, each change as queued)
and the report lists it per program and seed with the verdict.

Environment: KILL_RESTART_SEED (one seed) or FAULT_BENCH_SEEDS (several),
KILL_RESTART_KEEP=1, FAULT_BENCH_QUIET=1 (the verdicts only).
Exit 1 on any loss, repeat, false alert, missed bound or crash.
"""
import os
import random
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_bench_core as core  # noqa: E402
import fault_steps as FS  # noqa: E402
import fault_judges as J  # noqa: E402
from fault_bench_core import kr, source_dir, faultshim, LIBFAKETIME  # noqa: E402
from fault_run_cellwarden import run_cellwarden  # noqa: E402
from fault_run_module_setting import run_ppv  # noqa: E402
from fault_run_osd import run_osd  # noqa: E402
from fault_run_scheduler import run_scheduler  # noqa: E402
from fault_run_sigwatch import run_sigwatch  # noqa: E402
from fault_run_tralun import run_tralun  # noqa: E402
from fault_run_trapcast import run_trapcast  # noqa: E402
from fault_run_vigil import run_vigil  # noqa: E402

QUIET = os.environ.get("FAULT_BENCH_QUIET", "0") == "1"


RUNS = {"tralun": run_tralun, "sigwatch": run_sigwatch, "vigil": run_vigil, "cellwarden": run_cellwarden,
        "ppv": run_ppv, "osd": run_osd, "trapcast": run_trapcast, "scheduler": run_scheduler}


def failed(v):
    """A run fails on what its judge counts, and on a fault its program never
    met or a record it could not read (a bench error: J.failures counts them)."""
    return J.failures(v)


def report(name, seed, v):
    print("  %-10s seed %-6d queued %3d done %3d lost %2d repeated %2d accepted %2d false %2d bound %2d "
          "impossible %2d crashed %2d kills %3d faults %2d  %s" % (
              name, seed, v["queued"], v["done"], v["lost"], v["repeated"], v["accepted"], v["false_alerts"],
              v["missed_bound"], v["impossible"], v["crashed"], v["kills"], len(v["faults"]),
              "FAIL" if failed(v) else "pass"))
    if v.get("drawn"):
        print("      drawn: %s" % FS.drawn_text(v["drawn"]))
    for n in v.get("bench_errors", []):
        print("      - bench error: %s" % n)
    for n in v["notes"]:
        print("      - %s" % n)
    if not QUIET:
        print("      bound: %s" % v["bound"])
        for line in v["ledger"]:
            print("      | %s" % line)
    sys.stdout.flush()


def main():
    # A terminated bench still stops its programs and peers (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    args = sys.argv[1:]
    build = os.path.join(kr.ROOT, "build/demo")
    if args and os.path.isdir(args[0]):
        build = os.path.abspath(args.pop(0))
    kr.ROOT = source_dir(build)
    try:
        shim = faultshim(build)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        print("== Fault bench: not run: the fault preload could not be made ready: %s" % e)
        return 1
    core.PRELOAD = [shim, LIBFAKETIME[0]] if shim else None
    names = args or list(RUNS)
    seeds = [int(s) for s in os.environ.get("FAULT_BENCH_SEEDS", "").split()] or [kr.SEED]
    print("== Fault bench: seeds %s, programs from %s (sources %s)%s" % (
        " ".join(map(str, seeds)), build, kr.ROOT,
        "" if core.PRELOAD else "; no clock, io or stop faults (a sanitizer build, or libfaketime missing)"))
    bad = 0
    for seed in seeds:
        for name in names:
            if name not in RUNS:
                print("  %-10s not driven by this script" % name)
                continue
            rnd = random.Random("%d/%s" % (seed, name))
            # The kill bench's helpers draw from their own: their draws come
            # at moments set by the run, never between the plan's.
            kr.rnd = random.Random("%d/%s/helpers" % (seed, name))
            try:
                v = RUNS[name](build, rnd)
            except (FileNotFoundError, RuntimeError) as e:
                print("  %-10s seed %-6d not run: %s" % (name, seed, e))
                bad += 1
                continue
            report(name, seed, v)
            bad += failed(v)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
