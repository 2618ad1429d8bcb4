"""Which tests execute which lines, for the mutation runner.

A coverage build of its own (clang's source-based coverage in continuous
mode: the counters live in a file mapped while the process runs, so a
program killed with SIGKILL keeps what it executed) and a profile per test:
each test runs in a ctest call of its own, its processes writing into a
folder of the test through LLVM_PROFILE_FILE. A process started with an
empty environment (the daemons clear theirs and start their tools so) has
no LLVM_PROFILE_FILE: it writes into the build's own folder of profiles
without an owner, named at compile time. Those are credited to the test
that ran alone when they appeared, or to every test of a parallel batch.

The map of one revision is kept as JSON beside the build (the build itself
is kept for the next revision, rebuilt incrementally):
    {"tests": {name: {"ok": bool, "lines": {file: [line, ...]}}},
     "records": {file: [line, ...]}}
"lines" are the lines a test executed, "records" every line with a
coverage record in the binaries exported (a line of code the compiler
mapped). A line with a record that no test executed is not reached.
"""
import json
import os
import shutil
import subprocess
import threading
import time

CLANG = ("clang-14", "clang++-14")
PROFDATA = "llvm-profdata-14"
COV = "llvm-cov-14"


def tool(name):
    """The versioned tool, or the plain one."""
    return shutil.which(name) or shutil.which(name.rsplit("-", 1)[0]) or name


def missing_tools():
    """The tools of the coverage build not installed (clang 14 and its
    profile tools: packages clang and libclang-rt-14-dev)."""
    return [n for n in (CLANG[1], PROFDATA, COV) if not (shutil.which(n) or shutil.which(n.rsplit("-", 1)[0]))]


def coverage_flags(orphans):
    return ("-fprofile-instr-generate=%s/%%c%%p-%%m.profraw -fcoverage-mapping -mllvm -runtime-counter-relocation"
            % orphans)


def cmake_args(base_args, orphans):
    cc, cxx = (tool(c) for c in CLANG)
    flags = coverage_flags(orphans)
    return [a for a in base_args if not a.startswith(("-DCMAKE_C_COMPILER=", "-DCMAKE_CXX_COMPILER="))] + [
        "-DCMAKE_C_COMPILER=" + cc, "-DCMAKE_CXX_COMPILER=" + cxx,
        "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_CXX_FLAGS=" + flags,
        "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate",
        "-DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate",
        "-DCMAKE_MODULE_LINKER_FLAGS=-fprofile-instr-generate",
    ]


# ---------------------------------------------------------------------------
# The CMake file API: targets, their sources and what they depend on

def read_codemodel(build, src):
    """{target: dict(type, folder, sources, deps, artifacts)}: sources
    relative to `src`, deps the names of the targets it depends on directly
    (linked libraries and add_dependencies, programs included), artifacts
    absolute paths."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = sorted(f for f in os.listdir(reply) if f.startswith("index-"))[-1]
    with open(os.path.join(reply, index)) as f:
        cm = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, cm)) as f:
        conf = json.load(f)["configurations"][0]
    dirs = [d["source"] for d in conf["directories"]]
    by_id, model = {}, {}
    for t in conf["targets"]:
        with open(os.path.join(reply, t["jsonFile"])) as f:
            tj = json.load(f)
        by_id[tj["id"]] = tj["name"]
        srcs = []
        for s in tj.get("sources", []):
            p = s["path"]
            if os.path.isabs(p):
                if not p.startswith(src + "/"):
                    continue
                p = os.path.relpath(p, src)
            srcs.append(os.path.normpath(p))
        model[tj["name"]] = dict(type=tj.get("type"), folder=dirs[t["directoryIndex"]], sources=srcs,
                                 deps=[d["id"] for d in tj.get("dependencies", [])],
                                 artifacts=[a["path"] if os.path.isabs(a["path"]) else os.path.join(build, a["path"])
                                            for a in tj.get("artifacts", [])])
    for m in model.values():
        m["deps"] = [by_id[i] for i in m["deps"] if i in by_id]
    return model


def closure(model, name):
    """The target and everything it depends on, programs it starts included."""
    seen, todo = set(), [name]
    while todo:
        n = todo.pop()
        if n in seen or n not in model:
            continue
        seen.add(n)
        todo += model[n]["deps"]
    return seen


def compiled_sources(model, name):
    """Sources compiled into the target or into what it depends on (the
    programs a test starts included)."""
    return {s for n in closure(model, name) for s in model[n]["sources"]}


def binaries(model, name):
    """The instrumented binaries a test's processes may run: its own, the
    programs it starts and the shared libraries of either."""
    res = []
    for n in sorted(closure(model, name)):
        if model[n]["type"] in ("EXECUTABLE", "SHARED_LIBRARY", "MODULE_LIBRARY"):
            res += [a for a in model[n]["artifacts"] if not a.endswith((".pdb", ".lib"))]
    return res


def starts_programs(model, name):
    return any(model[n]["type"] == "EXECUTABLE" for n in closure(model, name) if n != name)


def compiles(model, name, rel):
    """Whether the target (with what it depends on) compiles `rel`: a source
    listed, or for a header a source of the header's folder."""
    srcs = compiled_sources(model, name)
    if rel in srcs:
        return True
    if rel.endswith((".h", ".hpp")):
        d = os.path.dirname(rel)
        return any(os.path.dirname(s) == d for s in srcs)
    return False


# ---------------------------------------------------------------------------
# Profiles to lines

def parse_lcov(text, src):
    """({file: executed lines}, {file: lines with a record}) of llvm-cov's
    lcov export, files relative to `src` (others left out)."""
    executed, records = {}, {}
    cur = None
    for line in text.split("\n"):
        if line.startswith("SF:"):
            # Paths as compiled: relative to the build with ccache's base folder.
            p = os.path.normpath(line[3:])
            cur = os.path.relpath(p, src) if p.startswith(src + "/") else None
        elif line.startswith("DA:") and cur:
            n, count = line[3:].split(",")[:2]
            records.setdefault(cur, set()).add(int(n))
            if int(count) > 0:
                executed.setdefault(cur, set()).add(int(n))
        elif line == "end_of_record":
            cur = None
    return executed, records


def lines_of_profiles(prof_dir, objects, src, env):
    """The lines the profiles in `prof_dir` executed in `objects`; None when
    they cannot be read."""
    raws = [os.path.join(prof_dir, f) for f in os.listdir(prof_dir) if f.endswith(".profraw")] \
        if os.path.isdir(prof_dir) else []
    objects = [o for o in objects if os.path.exists(o)]
    if not objects:
        return {}, {}
    data = os.path.join(prof_dir, "merged.profdata")
    if raws:
        r = subprocess.run([tool(PROFDATA), "merge", "-sparse", "-o", data, *raws], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            return None
    else:
        # No process wrote a profile: nothing executed, the records still count.
        r = subprocess.run([tool(PROFDATA), "merge", "-sparse", "-o", data], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            return None
    cmd = [tool(COV), "export", "-format=lcov", "-instr-profile=" + data, objects[0]]
    for o in objects[1:]:
        cmd += ["-object", o]
    r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                       errors="replace")
    if r.returncode != 0:
        return None
    return parse_lcov(r.stdout, src)


class CoverageMap:
    """The lines each test executed at one revision, read from and saved to
    its JSON file."""

    def __init__(self, path):
        self.path = path
        self.tests, self.records = {}, {}
        if os.path.exists(path):
            with open(path) as f:
                d = json.load(f)
            self.tests = {k: dict(ok=v["ok"], lines={f: set(ls) for f, ls in v["lines"].items()})
                          for k, v in d["tests"].items()}
            self.records = {f: set(ls) for f, ls in d["records"].items()}

    def save(self):
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(dict(tests={k: dict(ok=v["ok"], lines={f: sorted(ls) for f, ls in v["lines"].items()})
                                  for k, v in self.tests.items()},
                           records={f: sorted(ls) for f, ls in self.records.items()}), f)
        os.replace(tmp, self.path)

    def add(self, name, ok, executed, records):
        t = self.tests.setdefault(name, dict(ok=ok, lines={}))
        t["ok"] = t["ok"] and ok
        for f, ls in executed.items():
            t["lines"].setdefault(f, set()).update(ls)
        for f, ls in records.items():
            self.records.setdefault(f, set()).update(ls)

    def executed(self, name, rel, line):
        return line in self.tests.get(name, {}).get("lines", {}).get(rel, ())

    def has_record(self, rel, line):
        return line in self.records.get(rel, ())


def run_pass(cov, tests, model, build, src, prof_root, orphans, env, jobs, limit, run_one, log):
    """Runs each test (dicts with index, name, target) in the coverage build,
    a ctest call each with a profile folder of its own, and adds what it
    executed to `cov`. Tests that start no program run `jobs` at once; those
    that start programs one at a time after them, so that the profiles of
    processes started with an empty environment are theirs. `run_one(index,
    env, limit)` runs one test and gives 'passed', 'failed' or 'timeout'.
    A test that fails or hangs is recorded not ok (its lines then fall back
    to the folder rule), never stops the pass."""
    shutil.rmtree(orphans, ignore_errors=True)
    os.makedirs(orphans, exist_ok=True)
    lock = threading.Lock()

    def one(t):
        d = os.path.join(prof_root, "t%d" % t["index"])
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        e = dict(env, LLVM_PROFILE_FILE=os.path.join(d, "%c%p-%m.profraw"))
        status = run_one(t["index"], e, limit)
        got = lines_of_profiles(d, binaries(model, t["target"]), src, env) if t.get("target") else ({}, {})
        ok = status == "passed" and got is not None
        with lock:
            cov.add(t["name"], ok, *(got or ({}, {})))
            if not ok:
                log("mutate: coverage pass: %s %s; its lines fall back to the folder rule"
                    % (t["name"], status if status != "passed" else "gave no readable profile"))
        shutil.rmtree(d, ignore_errors=True)

    def credit_orphans(ts):
        """Profiles without an owner go to every test in `ts`."""
        if not os.listdir(orphans):
            return
        objs = sorted({b for t in ts if t.get("target") for b in binaries(model, t["target"])})
        got = lines_of_profiles(orphans, objs, src, env)
        with lock:
            for t in ts:
                cov.add(t["name"], got is not None, *(got or ({}, {})))
        shutil.rmtree(orphans, ignore_errors=True)
        os.makedirs(orphans, exist_ok=True)

    alone = [t for t in tests if t.get("target") and starts_programs(model, t["target"])]
    batch = [t for t in tests if t not in alone]
    queue = list(batch)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                t = queue.pop(0)
            one(t)
    ths = [threading.Thread(target=worker, daemon=True) for _ in range(max(1, jobs))]
    for th in ths:
        th.start()
    for th in ths:
        th.join()
    credit_orphans(batch)
    for t in alone:
        one(t)
        credit_orphans([t])
