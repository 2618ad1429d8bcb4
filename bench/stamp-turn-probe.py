#!/usr/bin/env python3
"""The scheduler's output-service list against a refusal of its stamp made
at the minute's turn, without the fault bench's draw.

    python3 bench/stamp-turn-probe.py [build] [instances] [modes]

Each instance is a scheduler of the build (`--vvv`, its `-l` file and its
syslog kept in its root under /tmp) with the fault bench's preloads; each
minute it gets one one-shot output-service list (type 5) and, at an offset
from the minute's turn (-1 s to +2 s, step 0.05 s, every offset once per
mode), the bench's refusal of `schedule` updates (its trigger), made:
  plain  at once;
  held   inside a BEGIN IMMEDIATE held 0.3 to 1 s before the trigger and
         the COMMIT (reads pass, the write lock is taken);
  excl   inside a BEGIN EXCLUSIVE held as long (reads kept out: a trigger
         whose creation's commit lasts that long);
  r...   (rplain, rheld, rexcl) the same after a kill and restart of the
         scheduler 5.5 to 12 s before the turn.
The trigger is dropped 17 s after the turn (past both rounds of the stamp).
Six busy loops run beside it. Judged 22 s after the turn: the list stands
whole in ServiciosSalida and one CHANNEL_MAPPING was queued (the README:
such a refusal holds back only the stamp). Exits 1 on any loss."""
import os
import random
import sqlite3
import subprocess
import sys
import threading
import time

import fault_bench_core as core
from fault_bench_core import kr

OFFSETS = [round(-1.0 + 0.05 * i, 2) for i in range(61)]
TRIGGER = ("CREATE TRIGGER fb_refuse_schedule_update BEFORE UPDATE ON schedule BEGIN "
           "SELECT RAISE(ABORT, 'database or disk is full'); END")
lock = threading.Lock()


def log(text):
    with lock:
        print("%.3f %s" % (time.time(), text), flush=True)


def make_trigger(path, mode, hold):
    """The refusal as the mode makes it; (start, end) wall times."""
    c = sqlite3.connect(path, timeout=600, isolation_level=None)
    t0 = time.time()
    opening = {"held": "BEGIN IMMEDIATE", "excl": "BEGIN EXCLUSIVE"}.get(mode.lstrip("r"))
    if opening:
        c.execute(opening)
        time.sleep(hold)
    c.execute(TRIGGER)
    if opening:
        c.execute("COMMIT")
    t1 = time.time()
    c.close()
    return t0, t1


def restart(b):
    b.proc.kill()
    b.proc.wait()
    b.start(b.argv)
    watch_exit(b)


def watch_exit(b):
    proc = b.proc

    def wait():
        rc = proc.wait()
        if rc not in (-9, -15):
            log("EXIT %s rc=%s at :%06.3f of its minute" % (b.work, rc, time.time() % 60))
    threading.Thread(target=wait, daemon=True).start()


def instance(build, trials, results):
    b = core.new_bench("scheduler", build, 1)
    sc = kr.program(build, "scheduler/scheduler")
    rnd = random.Random()
    try:
        kop = kr.start_scheduler(b, sc, ["--vvv", "-l", b.path("scheduler.log")])
        watch_exit(b)
        b.tralun.q("INSERT INTO ServiciosSalida (SID, LCN, Status) VALUES (1, 1, 0), (2, 2, 0)")
        for r, (mode, off) in enumerate(trials):
            at = (int(time.time()) // 60 + 1) * 60
            if at - time.time() < 13:
                at += 60
            conf, sids = 900 + r, (5000 + 10 * r + 1, 5000 + 10 * r + 2)
            b.config.q("INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) "
                       "VALUES (?, 'probe', 8, 2)", conf)
            for k, sid in enumerate(sids):
                b.config.q("INSERT INTO ServiciosSalidaConf (SID, LCN, fk_identificadorOSID, fk_idConfTipo) "
                           "VALUES (?, ?, 0, ?)", sid, k + 1, conf)
            b.config.q("INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, tipoRepeticion, "
                       "paramRepeticion, activa, idTipo) VALUES (?, ?, ?, 0, 0, 0, 1, 1, 5)", conf, kop, at)
            maps0 = b.tralun.one("SELECT count(*) FROM variableModuloModif WHERE idTipoVariableModulo = "
                                 "'CHANNEL_MAPPING'")
            if mode.startswith("r"):
                time.sleep(max(0.0, at - rnd.uniform(5.5, 12.0) - time.time()))
                restart(b)
            hold = rnd.uniform(0.3, 1.0)
            time.sleep(max(0.0, at + off - time.time()))
            t0, t1 = make_trigger(b.path("config.db"), mode, hold)
            time.sleep(max(0.0, at + 17 - time.time()))
            c = sqlite3.connect(b.path("config.db"), timeout=600, isolation_level=None)
            c.execute("DROP TRIGGER IF EXISTS fb_refuse_schedule_update")
            c.close()
            time.sleep(max(0.0, at + 22 - time.time()))
            got = sorted(x for x, in b.tralun.q("SELECT SID FROM ServiciosSalida"))
            maps = b.tralun.one("SELECT count(*) FROM variableModuloModif WHERE idTipoVariableModulo = "
                                "'CHANNEL_MAPPING'") - maps0
            ok = got == list(sids) and maps == 1
            with lock:
                results.append(ok)
            log("%s %-6s off %+.2f hold %.2f, trigger made from %+.3f to %+.3f: ServiciosSalida %s, "
                "CHANNEL_MAPPING %d  [%s]" % ("ok  " if ok else "LOST", mode, off, hold, t0 - at, t1 - at, got,
                                              maps, b.work))
    finally:
        if b.proc is not None and b.proc.poll() is None:
            b.proc.terminate()
            b.proc.wait()


def main():
    args = sys.argv[1:]
    build = os.path.abspath(args[0]) if args else os.path.join(kr.ROOT, "build/demo")
    n = int(args[1]) if len(args) > 1 else 21
    modes = args[2].split(",") if len(args) > 2 else ["plain", "held"]
    kr.ROOT = core.source_dir(build)
    shim = core.faultshim(build)
    core.PRELOAD = [shim, core.LIBFAKETIME[0]] if shim else None
    trials = [(m, o) for m in modes for o in OFFSETS]
    random.shuffle(trials)
    per = [trials[k::n] for k in range(n)]
    results = []
    loads = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(6)]
    try:
        threads = [threading.Thread(target=instance, args=(build, mine, results), daemon=True) for mine in per if mine]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        for p in loads:
            p.kill()
            p.wait()
    lost = results.count(False)
    print("trials %d, lost %d" % (len(results), lost))
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())
