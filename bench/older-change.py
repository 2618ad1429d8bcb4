#!/usr/bin/env python3
"""Two changes of one variable queued while the main daemon's writes to the
module database fail and its reads pass, the fault ended at a random moment:
the newer value must be the module's last, and each change written once.

    bench/older-change.py [build-dir]

build-dir defaults to build/demo (the daemon and the simulated rack);
OLDER_CHANGE_TRALUN names another daemon to drive (a base revision's).
Each round starts tralun alone in a temporary root on the simulated rack
with one KOP module (address 1, output level KOP_12 at 10) and, once the
module is found, queues A (11) then B (12) for KOP_12 under the fault:
  - hold: another connection holds the module database with BEGIN IMMEDIATE
    (the daemon reads, its writes wait and fail), released after a random
    time;
  - disk: the module database on a small tmpfs filled up (the daemon reads,
    its writes fail for want of space), freed after a random time. The
    tmpfs is mounted in a private mount namespace of this script (unshare),
    so nothing of the machine changes; without it the mode is not run.
It waits for the queue to empty and judges from the rack's record of the
module's writes: the last value written, and how many times each change was
written (A may be written once, before B; B must be written once).

Environment: OLDER_CHANGE_ROUNDS (10), OLDER_CHANGE_SEED (random seed),
OLDER_CHANGE_MODES ("hold disk"), OLDER_CHANGE_HOLD (longest fault, s of
real time, 4). Exit 1 when a round left the older value last or wrote a
change twice.
"""
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import script_module  # noqa: E402

kr = script_module.load("kill_restart", "kill-restart.py")

ROUNDS = int(os.environ.get("OLDER_CHANGE_ROUNDS", "10"))
SEED = int(os.environ.get("OLDER_CHANGE_SEED", str(os.getpid())))
MODES = os.environ.get("OLDER_CHANGE_MODES", "hold disk").split()
LONGEST = float(os.environ.get("OLDER_CHANGE_HOLD", "4"))
A, B = 11, 12
rnd = random.Random(SEED)


def in_namespace():
    """Runs this script again in a private mount namespace (for the tmpfs)."""
    if os.environ.get("OLDER_CHANGE_NS") == "1":
        return True
    env = dict(os.environ, OLDER_CHANGE_NS="1", OLDER_CHANGE_SEED=str(SEED))
    try:
        return subprocess.call(["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv, env=env)
    except OSError:
        return None


def fill(path):
    """Fills the file system of `path` with the file `path`."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(fd)


def round_(build, tralun, mode):
    rack = kr.program(build, "tests/support/rack/simrack")
    b = kr.Bench("tralun", build, 20)
    disk = b.path("disk")
    try:
        kr.sample_config(b)
        db = b.path("tralun.db")
        if mode == "disk":
            os.makedirs(disk)
            subprocess.check_call(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk])
            b.tralun.c.close()
            shutil.move(db, os.path.join(disk, "tralun.db"))
            db = os.path.join(disk, "tralun.db")
            b.tralun = kr.Db(db)
        record = b.path("rack.record")
        b.peer([rack, "--module", "1:8:0", "--path-file", b.path("rack.path"), "--record", record], "rack.log")
        if not kr.wait_for(lambda: os.path.exists(b.path("rack.path")) and os.path.getsize(b.path("rack.path")) > 0,
                           10):
            raise RuntimeError("the simulated rack did not start")
        os.symlink(open(b.path("rack.path")).read().strip(), b.path("/dev/tralun"))
        b.start([tralun, "--configDB", b.path("config.db"), "--tralunDB", db, "--tralunStatsFreq", "60"])

        def found():
            if b.proc.poll() is not None:
                raise RuntimeError("tralun ended by itself (see %s)" % b.path("tralun.out"))
            return b.tralun.one("SELECT count(*) FROM variableModulo WHERE idTipoVariableModulo = 'KOP_12'") >= 1

        if not kr.wait_for(found, 120):
            raise RuntimeError("tralun did not find the rack's module")
        # The two changes go in under a hold, so that the daemon meets the
        # fault from its first look at them.
        h = sqlite3.connect(db, timeout=30, isolation_level=None)
        h.execute("BEGIN IMMEDIATE")
        for v in (A, B):
            h.execute("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                      "VALUES ('KOP_12', 1, ?, '0')", (str(v),))
        h.execute("COMMIT")
        h.execute("BEGIN IMMEDIATE")
        filler = os.path.join(disk, "filler")
        if mode == "disk":
            fill(filler)
            h.execute("ROLLBACK")
        length = rnd.uniform(0.2, LONGEST)
        time.sleep(length)
        if mode == "disk":
            os.remove(filler)
        else:
            h.execute("ROLLBACK")
        h.close()
        kr.wait_for(lambda: not b.tralun.q("SELECT * FROM variableModuloModif"), 60)
        time.sleep(1)
        writes = [w for w in kr.record_writes(record) if w[1] == 1 and w[2] == 2]
        values = [int(w[3], 16) for w in writes]
        left = b.tralun.one("SELECT count(*) FROM variableModuloModif")
        return dict(length=length, last=values[-1] if values else None, a=values.count(A), b=values.count(B),
                    left=left)
    finally:
        if b.proc is not None and b.proc.poll() is None:
            b.proc.kill()
            b.proc.wait()
        if mode == "disk" and os.path.ismount(disk):
            subprocess.call(["umount", "-l", disk])
        b.stop()


def main():
    args = sys.argv[1:]
    build = os.path.join(kr.ROOT, "build/demo")
    if args and os.path.isdir(args[0]):
        build = os.path.abspath(args.pop(0))
    tralun = os.environ.get("OLDER_CHANGE_TRALUN") or kr.program(build, "tralun/tralun")
    if "disk" in MODES and os.environ.get("OLDER_CHANGE_NS") != "1":
        r = in_namespace()
        if r is not None and r is not True:
            return r
        if r is None:
            print("== disk: no private mount namespace here (unshare): the full disk is not run")
            MODES.remove("disk")
    print("== Two changes of one variable under a write fault: %d rounds per mode, seed %d, daemon %s"
          % (ROUNDS, SEED, tralun))
    bad = 0
    for mode in MODES:
        older = twice = left = 0
        print("  %-5s %5s %8s %6s %7s %7s %5s" % ("mode", "round", "fault s", "last", "A sent", "B sent", "left"))
        for i in range(ROUNDS):
            try:
                r = round_(build, tralun, mode)
            except (RuntimeError, subprocess.CalledProcessError, OSError) as e:
                print("  %-5s %5d not run: %s" % (mode, i + 1, e))
                bad += 1
                continue
            older += r["last"] != B
            twice += (r["a"] > 1) + (r["b"] != 1)
            left += r["left"] != 0
            print("  %-5s %5d %8.2f %6s %7d %7d %5d" % (mode, i + 1, r["length"], r["last"], r["a"], r["b"], r["left"]))
        print("  %s: %d of %d rounds with the older value last, %d changes written other than once, %d with rows left"
              % (mode, older, ROUNDS, twice, left))
        bad += older + twice + left
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
