#!/usr/bin/env python3
"""Mutation runner: breaks the code one line at a time, on purpose, and
tells which breaks the tests did not notice.

    bench/mutate.py [--base REV] [--rev REV] [PATH ...] [--line FILE:N[,N]] [-j N]
                    [--max N [--per-folder] --seed S] [--one-per-line] [--timeout S]
                    [--coverage-dir DIR] [--keep] [--scratch DIR] [--list]

Without PATH, the lines that the change from the merge base with main (or
--base REV) to --rev (default HEAD) adds or changes are broken, every one
and with every operator unless --max draws some; with PATH (folders or
files of the checkout), every line of their C++ sources, or with --base
the change's lines within them; with --line, those lines only (a survivor
run again once its test is in). Only the sources of the programs and
libraries are broken, never tests/, bench/ or demo/. The committed tree of
--rev is what runs: uncommitted edits are not seen.

Each changed copy ("mutant") changes one line by one operator:
  rel     a relational or equality operator by its neighbour
          (< <=, > >=, == !=, each way)
  lit     an integer literal by itself + 1 and - 1
  cond    the condition of an if or while forced true, and false
  logic   && by || and || by &&
  call    a call statement (a line that is one whole call) removed
  ret     a returned value by its opposite (!(x)) and by 0
Left out: blank, comment and preprocessor lines; lines that only log (a
statement calling log, SYS_LOG, syslog, log<Name>, std::cerr/std::cout or
fprintf to stderr, with every line it spans, and a guard on logEnabled);
declarations (function heads and prototypes, class, struct, enum and
namespace heads, using, typedef, access labels, variables declared without
an initializer, static_assert); texts inside string and character literals.
A declaration with an initializer is broken like any other line: its value
is a rule.

Only the tests that reach a line judge its copies (never a disabled case
nor a test labelled faultloop-full, which runs only when asked). A coverage build of
the revision (clang's source-based coverage in continuous mode, see
mutate_coverage.py), kept in --coverage-dir (build/mutate-coverage of the
checkout) for the next run, runs the tests of the executables that compile
the candidates' files or start a program that does (the CMake file API),
one ctest call and one profile each; its map of the lines each test
executed is kept per revision beside it. Each candidate line then runs:
  the tests that executed it; none: "not reached" when the line has a
  coverage record (a survivor, neither built nor run);
  with no record (a header's inline code not instantiated, say), the tests
  of every executable that compiles the file or starts a program that does;
  when one of those tests failed or hung in the coverage pass, the tests of
  the file's folder (tests/<folder>, the deepest such folder).
The copies are judged in a scratch clone of --rev and a build of its own
(Ninja, -O1, no sanitizers, no fuzz targets) per worker, in a temporary
folder outside the checkout. The unchanged tree is built and the tests the
copies will run are run first; when one fails the run stops (status 2).
Then each copy is applied alone in a free worker: its tests' targets are
built with cmake --build --target (the programs a test starts with them)
and the tests run under ctest one at a time, quickest first by the
unchanged run (those that caught an earlier copy of the same file within
10 s before them), stopping at the first failure, with a time limit of
three times their one-by-one time in the unchanged run (their own times
and ctest's start for each), --timeout seconds at least. The first test's
executable is built and run alone before the others are built, so a caught
copy mostly costs one compile, one link and one short run. With
--one-per-line each line gets one copy: its kinds tried in the order rel,
lit, cond, logic, call, ret, the next when a copy does not compile.
Outcomes: caught (a test failed), timed out (counted as caught), survived,
not reached (counted as a survivor), not compiled (counted apart). The
report gives per folder the lines and copies of each outcome, the coverage
build's, the coverage pass's and the copies' times, and the time of a
caught and of a survived copy. A build that runs past --build-timeout is a
runner error (status 2). The scratch tree is removed on any exit unless
--keep.

ccache is used when installed (on PATH) and no CMAKE_CXX_COMPILER_LAUNCHER
is set in the environment; it honours the CCACHE_* variables of the
environment (CCACHE_DIR for a cache shared with other builds,
CCACHE_NOHASHDIR, CCACHE_MAXSIZE, ...), except CCACHE_BASEDIR, which the
runner sets to its scratch folder (the coverage build's folder for that
build) so that the workers' builds share their compiles.

Exit status: 0 nothing survived, 1 a copy survived or was not reached, 2 the runner could not
judge (unchanged tree failing, hung build, bad arguments).
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import mutate_coverage as C

SOURCE_EXT = (".cpp", ".cc", ".h", ".hpp")
# Top folders that are not programs or libraries.
NOT_SOURCES = ("tests/", "bench/", "demo/", "cmake/", "build/", ".ci/")

DEFAULT_CMAKE_ARGS = [
    "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O1", "-DCMAKE_C_FLAGS_RELEASE=-O1",
    "-DHEADEND_FUZZ=OFF", "-DHEADEND_SANITIZE=OFF", "-DHEADEND_WERROR=OFF",
    "-DHEADEND_TEST_CXX_FLAGS=-O0",
]


# A test that caught a copy within this many seconds is tried first on the
# next copies of the same file.
QUICK_FAIL = 10.0
# The label of the tests run only on demand (a fault loop's whole product).
OPT_IN_LABEL = "faultloop-full"


class RunnerError(Exception):
    pass


# Set when the runner ends: the workers take no further copy.
STOP = threading.Event()
# Set while copies are judged: a signal then stops the run with a report.
JUDGING = threading.Event()


# ---------------------------------------------------------------------------
# Reading a source: code with texts and comments masked

def mask_code(lines):
    """Per line, the code with string/char literal contents and comments
    replaced by spaces (same length), so operators are found in code only."""
    out = []
    in_block = False
    for line in lines:
        res = []
        i, n = 0, len(line)
        while i < n:
            c = line[i]
            if in_block:
                if line.startswith("*/", i):
                    in_block = False
                    res.append("  ")
                    i += 2
                else:
                    res.append(" ")
                    i += 1
                continue
            if line.startswith("//", i):
                res.append(" " * (n - i))
                break
            if line.startswith("/*", i):
                in_block = True
                res.append("  ")
                i += 2
                continue
            if line.startswith('R"', i) and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == "_")):
                m = re.match(r'R"([^(]*)\(', line[i:])
                if m:
                    end = line.find(")" + m.group(1) + '"', i)
                    stop = n if end < 0 else end + len(m.group(1)) + 2
                    res.append('"' + " " * (stop - i - 2) + '"' if stop - i >= 2 else " " * (stop - i))
                    i = stop
                    continue
            if c in "\"'":
                j = i + 1
                while j < n and line[j] != c:
                    j += 2 if line[j] == "\\" else 1
                j = min(j, n - 1)
                res.append(c + " " * (j - i - 1) + (line[j] if j > i else ""))
                i = j + 1
                continue
            res.append(c)
            i += 1
        out.append("".join(res)[:len(line)].ljust(len(line)))
    return out


LOG_CALL = re.compile(r"^\s*(?:sys::)?(?:log|SYS_LOG|syslog|log(?!Open|SetMask|Enabled)[A-Z]\w*|fprintf\s*\(\s*stderr"
                      r"|std::cerr|std::cout)\b\s*(?:\(|<<|,)")
LOG_GUARD = re.compile(r"\blogEnabled\s*\(")
KEYWORDS = ("if", "else", "while", "for", "do", "switch", "return", "case", "default", "break",
            "continue", "goto", "throw", "try", "catch", "delete", "new", "sizeof")
DECL_HEAD = re.compile(r"^\s*(?:template\b|namespace\b|class\b|struct\b|union\b|enum\b|using\b|typedef\b"
                       r"|public:|private:|protected:|static_assert\b|extern\s+\"|friend\b)")
# A declaration without initializer: type words then a name, ending in ';'.
PLAIN_DECL = re.compile(r"^\s*(?:(?:static|const|constexpr|inline|volatile|mutable|unsigned|signed|struct)\s+)*"
                        r"[A-Za-z_][\w:<>,\s\*&]*[\s\*&]+[A-Za-z_]\w*(?:\s*\[[^\]]*\])*\s*;\s*$")


def paren_balance(s):
    return s.count("(") + s.count("[") + s.count("{") - s.count(")") - s.count("]") - s.count("}")


def function_head(code):
    """A function head or prototype: type name(params) [const] [{|;] with no
    statement keyword."""
    s = code.strip()
    if not s or "=" in s.replace("==", "").replace("!=", "").replace("<=", "").replace(">=", "") \
            and not re.search(r"\)\s*(?:const\s*)?(?:=\s*(?:default|delete|0))\s*;", s):
        return False
    first = re.match(r"[A-Za-z_]\w*", s)
    if not first or first.group(0) in KEYWORDS:
        return False
    return bool(re.match(r"^(?:[\w:<>,\*&~]+\s+)*[\w:<>\*&~]+\s*\(.*\)\s*(?:const\s*)?(?:override\s*)?(?:noexcept\s*)?"
                         r"(?::.*)?[{;]?\s*$", s)) and bool(re.match(r"^[\w:<>,\*&~]+[\s\*&]+[~\w:]+\s*\(", s)
                                                           or re.match(r"^[~\w]+::[~\w]+\s*\(", s))


def skipped_lines(code_lines):
    """Indexes of lines left out: logging statements (all their lines) and
    declarations."""
    skip = set()
    i = 0
    while i < len(code_lines):
        c = code_lines[i]
        s = c.strip()
        if not s or s.startswith("#") or re.fullmatch(r"[{}();,\s]*", s):
            skip.add(i)
        elif LOG_CALL.match(c) or LOG_GUARD.search(c):
            # The whole statement: until the brackets close and a ';' ends it.
            bal = 0
            j = i
            while j < len(code_lines):
                skip.add(j)
                bal += paren_balance(code_lines[j])
                if bal <= 0 and code_lines[j].rstrip().endswith((";", "{", "}")):
                    break
                j += 1
            i = j
        elif DECL_HEAD.match(c) or (PLAIN_DECL.match(c) and s.split()[0] not in KEYWORDS) or function_head(c):
            skip.add(i)
        i += 1
    return skip


# ---------------------------------------------------------------------------
# Operators: each gives (operator, new line) for one line

REL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
REL_RE = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)")
LIT_RE = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])")
LOGIC_RE = re.compile(r"(&&|\|\|)")


def matching_paren(code, open_at):
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def mutants_of_line(line, code):
    out = []
    for m in REL_RE.finditer(code):
        out.append(("rel", line[:m.start()] + REL[m.group(1)] + line[m.end():]))
    for m in LIT_RE.finditer(code):
        # Not inside an include, an array size of a declaration or a line number.
        text, suffix = m.group(1), m.group(2)
        value = int(text, 16) if text.lower().startswith("0x") else int(text)
        for d in (1, -1):
            v = value + d
            if v < 0:
                continue
            new = (("0x%X" % v) if text.lower().startswith("0x") else str(v)) + suffix
            out.append(("lit", line[:m.start()] + new + line[m.end():]))
    for m in LOGIC_RE.finditer(code):
        other = "||" if m.group(1) == "&&" else "&&"
        out.append(("logic", line[:m.start()] + other + line[m.end():]))
    for m in re.finditer(r"\b(?:if|while)\s*\(", code):
        o = m.end() - 1
        c = matching_paren(code, o)
        if c > o + 1:
            for forced in ("true", "false"):
                out.append(("cond", line[:o + 1] + forced + line[c:]))
    s = code.strip()
    call = re.match(r"^(?:[A-Za-z_][\w]*(?:::|\.|->))*[A-Za-z_]\w*\s*\(.*\)\s*;$", s)
    if call and s.split("(")[0].strip() not in KEYWORDS and paren_balance(s) == 0:
        indent = line[:len(line) - len(line.lstrip())]
        out.append(("call", indent + ";  // removed: " + line.strip()))
    r = re.search(r"\breturn\s+(.+?)\s*;", code)
    if r and paren_balance(r.group(1)) == 0:
        value = line[r.start(1):r.end(1)]
        head, tail = line[:r.start(1)], line[r.end(1):]
        v = value.strip()
        if v == "true":
            out.append(("ret", head + "false" + tail))
        elif v == "false":
            out.append(("ret", head + "true" + tail))
        elif v not in ("0", "nullptr", "NULL"):
            if not re.fullmatch(r"-?\d+", v):
                out.append(("ret", head + "!(" + value + ")" + tail))
            out.append(("ret", head + "0" + tail))
    seen, res = set(), []
    for op, new in out:
        if new != line and new not in seen:
            seen.add(new)
            res.append((op, new))
    return res


def candidates_in_file(root, rel, only_lines=None):
    path = os.path.join(root, rel)
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    code = mask_code(lines)
    skip = skipped_lines(code)
    res = []
    for i, line in enumerate(lines):
        if i in skip or (only_lines is not None and i + 1 not in only_lines):
            continue
        for op, new in mutants_of_line(line, code[i]):
            res.append(dict(file=rel, line=i + 1, op=op, before=line, after=new))
    return res


def is_source(rel):
    return rel.endswith(SOURCE_EXT) and not rel.startswith(NOT_SOURCES)


# ---------------------------------------------------------------------------
# What to break

def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, text=True,
                          stdout=subprocess.PIPE).stdout


def changed_lines(repo, base, rev):
    diff = git(repo, "diff", "--unified=0", "--no-color", "--no-renames", base, rev)
    res, cur = {}, None
    for line in diff.split("\n"):
        if line.startswith("+++ "):
            cur = line[6:] if line.startswith("+++ b/") else None
        elif line.startswith("@@") and cur:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            start, count = int(m.group(1)), int(m.group(2) or "1")
            res.setdefault(cur, set()).update(range(start, start + count))
    return res


def pick_candidates(args, repo, rev, src_root):
    tracked = git(repo, "ls-tree", "-r", "--name-only", rev).split("\n")
    tracked = [t for t in tracked if t and is_source(t)]
    if args.line:
        wanted = {}
        for named in args.line:
            f, _, ns = named.rpartition(":")
            if f not in tracked or not ns:
                raise RunnerError("--line %s: not FILE:N[,N...] of a C++ source of a program or library" % named)
            wanted.setdefault(f, set()).update(int(n) for n in ns.split(","))
    elif args.paths and not args.base:
        wanted = {}
        for p in args.paths:
            p = os.path.relpath(os.path.abspath(p), repo) if os.path.exists(p) else p
            p = p.rstrip("/")
            files = [t for t in tracked if t == p or t.startswith(p + "/")]
            if not files:
                raise RunnerError("no C++ source of a program or library at %s" % p)
            for t in files:
                wanted.setdefault(t, None)
    else:
        base = args.base or git(repo, "merge-base", "main", rev).strip()
        wanted = {f: ls for f, ls in changed_lines(repo, base, rev).items() if is_source(f) and f in tracked}
        if args.paths:
            # The change's lines within the folders and files named.
            named = [os.path.relpath(os.path.abspath(p), repo).rstrip("/") if os.path.exists(p) else p.rstrip("/")
                     for p in args.paths]
            wanted = {f: ls for f, ls in wanted.items() if any(f == p or f.startswith(p + "/") for p in named)}
    cands = []
    for f in (wanted if (args.paths and not args.base) or args.line else sorted(wanted)):
        cands += candidates_in_file(src_root, f, wanted[f])
    return cands


# ---------------------------------------------------------------------------
# Workers: a clone and a build each

class Worker:
    def __init__(self, n, scratch, repo, rev, cmake_args, env, root=None):
        self.n = n
        self.root = root or os.path.join(scratch, "w%d" % n)
        self.src = os.path.join(self.root, "src")
        self.build = os.path.join(self.root, "build")
        self.repo, self.rev, self.cmake_args, self.env = repo, rev, cmake_args, env
        self.exes = {}
        self.exe_sources = {}
        self.labels = {}
        self.last_failed = None
        self.last_failed_seconds = 0.0

    def clone(self):
        os.makedirs(self.root, exist_ok=True)
        if os.path.isdir(os.path.join(self.src, ".git")):
            # A kept clone (the coverage build's): brought to the revision.
            subprocess.run(["git", "-C", self.src, "fetch", "-q", "origin", "+refs/heads/*:refs/remotes/origin/*"],
                           check=True)
            subprocess.run(["git", "-C", self.src, "checkout", "-q", "--force", "--detach", self.rev], check=True)
            return
        subprocess.run(["git", "clone", "-q", "--no-checkout", self.repo, self.src], check=True)
        subprocess.run(["git", "-C", self.src, "checkout", "-q", "--detach", self.rev], check=True)

    def prepare(self):
        if not os.path.isdir(self.src):
            self.clone()
        # CMake's file API tells which executables each folder declares.
        query = os.path.join(self.build, ".cmake", "api", "v1", "query")
        os.makedirs(query, exist_ok=True)
        open(os.path.join(query, "codemodel-v2"), "w").close()
        r = subprocess.run(["cmake", "-G", "Ninja", "-S", self.src, "-B", self.build, "-Wno-dev",
                            *self.cmake_args], env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            raise RunnerError("configure of the unchanged tree failed:\n" + r.stdout[-3000:])

    def executables(self):
        """{target name: folder of the source tree that declares it}, of the
        executables; the whole model in self.model."""
        self.model = C.read_codemodel(self.build, self.src)
        self.exe_sources = {n: m["sources"] for n, m in self.model.items() if m["type"] == "EXECUTABLE"}
        return {n: m["folder"] for n, m in self.model.items() if m["type"] == "EXECUTABLE"}

    def build_targets(self, targets, jobs, timeout):
        """True when built, False when the build failed; RunnerError when
        it runs past the time limit."""
        cmd = ["cmake", "--build", self.build, "-j", str(jobs), "--target", *sorted(targets)]
        p = start(cmd, self.env)
        try:
            out, _ = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_group(p)
            raise RunnerError("the build in %s ran past %d s (hung build)" % (self.build, timeout))
        finally:
            finished(p)
        self.last_build_output = out
        return p.returncode == 0

    def list_tests(self):
        out = subprocess.run(["ctest", "--show-only=json-v1", "--test-dir", self.build], env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
        info = json.loads(out)
        graph = info.get("backtraceGraph", {})
        files, nodes = graph.get("files", []), graph.get("nodes", [])
        tests = []
        for k, t in enumerate(info.get("tests", [])):
            where = None
            b = t.get("backtrace")
            while b is not None and where is None:
                node = nodes[b]
                f = files[node["file"]]
                for top in (self.src, self.build):
                    if f.startswith(top + "/"):
                        relf = os.path.relpath(f, top)
                        if relf.startswith("tests/"):
                            where = os.path.dirname(relf)
                b = node.get("parent")
            cmd = t.get("command") or []
            exe = cmd[0] if cmd else ""
            target = os.path.basename(exe) if exe.startswith(self.build + "/") else None
            if target in self.exes:
                where = self.exes[target]
            labels = ()
            disabled = False
            for prop in t.get("properties", []):
                if prop.get("name") == "LABELS":
                    labels = tuple(prop.get("value") or ())
                if prop.get("name") == "DISABLED" and prop.get("value"):
                    disabled = True
            self.labels[k + 1] = labels
            # A disabled case, or a fault loop's whole product (run on demand
            # under its own label), judges nothing here: run alone it fails
            # or outlasts any limit, and would send every line it reaches to
            # the folder rule.
            if disabled or OPT_IN_LABEL in labels:
                continue
            tests.append(dict(index=k + 1, name=t["name"], folder=where, target=target))
        return tests

    def run_tests(self, indexes, jobs, limit, stop_on_failure=True, one_by_one=False, env=None):
        """'passed', 'failed' or 'timeout', with the output. Without
        one_by_one the quick tests run first and the programs' (label
        program) after them; with it each test runs alone in the order
        given, the next only when it passed."""
        deadline = None if limit is None else time.monotonic() + limit
        self.last_failed = None
        if one_by_one:
            parts = [[i] for i in indexes]
        else:
            parts = [[i for i in indexes if "program" not in self.labels.get(i, ())],
                     [i for i in indexes if "program" in self.labels.get(i, ())]]
        out_all = ""
        for part in parts:
            if not part:
                continue
            # A listing of its own per call: the coverage pass runs several at once.
            fd, listing = tempfile.mkstemp(prefix="tests-", suffix=".txt", dir=self.root)
            with os.fdopen(fd, "w") as f:
                f.write("0,0,0," + ",".join(str(i) for i in part) + "\n")
            cmd = ["ctest", "--test-dir", self.build, "-I", listing, "-j", str(jobs), "--output-on-failure",
                   "--no-tests=error"]
            if stop_on_failure:
                cmd.append("--stop-on-failure")
            p = start(cmd, env or self.env)
            started = time.monotonic()
            try:
                left = None if deadline is None else max(1.0, deadline - time.monotonic())
                out, _ = p.communicate(timeout=left)
            except subprocess.TimeoutExpired:
                kill_group(p)
                return "timeout", out_all
            finally:
                finished(p)
                os.unlink(listing)
            out_all += out
            if p.returncode != 0:
                self.last_failed = part[0] if len(part) == 1 else None
                self.last_failed_seconds = time.monotonic() - started
                return ("timeout" if re.search(r"\(Timeout\)", out) else "failed"), out_all
        return "passed", out_all

    def write(self, rel, text):
        with open(os.path.join(self.src, rel), "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)


# The builds and test runs in progress, each in a process group of its own:
# ended with the runner, whatever ends it.
ACTIVE = set()
ACTIVE_LOCK = threading.Lock()


def start(cmd, env):
    # A failing test may print bytes that are no UTF-8 (a text under test):
    # they are replaced, not a stop of the run.
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         errors="replace", start_new_session=True)
    with ACTIVE_LOCK:
        ACTIVE.add(p)
    return p


def finished(p):
    with ACTIVE_LOCK:
        ACTIVE.discard(p)


def kill_all():
    with ACTIVE_LOCK:
        ps = list(ACTIVE)
    for p in ps:
        kill_group(p)


def kill_group(p):
    """SIGTERM first, so that ninja ends the compiles it started in groups of
    their own; SIGKILL to what is left."""
    for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, None)):
        try:
            os.killpg(p.pid, sig)
        except ProcessLookupError:
            break
        try:
            p.wait(timeout=wait)
            break
        except subprocess.TimeoutExpired:
            continue
    p.wait()


def covering_folder(rel, test_folders):
    """The deepest tests/<folder> that mirrors the source's folder."""
    parts = os.path.dirname(rel).split("/")
    while parts and parts[0]:
        d = "tests/" + "/".join(parts)
        if any(f == d or f.startswith(d + "/") for f in test_folders):
            return d
        parts.pop()
    return None


def tests_of(folder, tests):
    return [t for t in tests if t["folder"] and (t["folder"] == folder or t["folder"].startswith(folder + "/"))]


# Seconds of each test in the unchanged run, from ctest's lines
# "Test #N: name ......   Passed    1.23 sec".
PASSED_RE = re.compile(r"Test\s+#(\d+):\s+\S+\s+\.*\s*Passed\s+([\d.]+)\s+sec")


def test_seconds(ctest_output):
    return {int(m.group(1)): float(m.group(2)) for m in PASSED_RE.finditer(ctest_output)}


def copy_limit(floor, folder_seconds, own_seconds, start_seconds):
    """The time limit of a copy's tests: --timeout, or three times the
    unchanged run, whichever is more. The unchanged folder runs in one
    parallel ctest call, a copy its tests one by one, a ctest call each: the
    longer of the two measures counts, the latter being the tests' own
    times plus ctest's start per test. Measured by the parallel call alone,
    a survivor of a folder of many tests ran past the limit and was counted
    caught as timed out."""
    one_by_one = sum(own_seconds) + len(own_seconds) * start_seconds
    return max(floor, 3 * folder_seconds, 3 * one_by_one)


# ---------------------------------------------------------------------------

def make_scratch(parent):
    """The first free "mutate-<n>" folder in `parent`: the same paths from
    one run to the next, so that ccache serves the compiles again. A
    `parent` not there yet is made."""
    os.makedirs(parent, exist_ok=True)
    for n in range(1, 1000):
        path = os.path.join(parent, "mutate-%d" % n)
        try:
            os.mkdir(path, 0o700)
            return path
        except FileExistsError:
            continue
    return tempfile.mkdtemp(prefix="mutate-", dir=parent)


def build_env(scratch):
    env = dict(os.environ)
    if shutil.which("ccache") and "CMAKE_CXX_COMPILER_LAUNCHER" not in env:
        env["CMAKE_CXX_COMPILER_LAUNCHER"] = "ccache"
        env["CMAKE_C_COMPILER_LAUNCHER"] = "ccache"
    if env.get("CMAKE_CXX_COMPILER_LAUNCHER", "").endswith("ccache"):
        # Paths below the scratch folder hashed relative to it: the workers'
        # builds share their compiles.
        env["CCACHE_BASEDIR"] = scratch
    return env


def draw(cands, n, seed, per_folder=False):
    """At most n candidates drawn by the seed, in file and line order; with
    per_folder, at most n of each top folder, each folder drawn by a seed of
    its own: its copies are the same whichever other folders are named, so
    runs over parts of the tree add up to the run over the whole."""
    groups = {}
    for c in cands:
        groups.setdefault(c["file"].split("/")[0] if per_folder else "", []).append(c)
    res = []
    for g in sorted(groups):
        rnd = random.Random(seed if g == "" else "%s/%s" % (seed, g))
        res += groups[g] if len(groups[g]) <= n else rnd.sample(groups[g], n)
    return sorted(res, key=lambda c: (c["file"], c["line"], c["after"]))


def fmt_time(s):
    return "%dm%02ds" % (s // 60, s % 60) if s >= 60 else "%.1fs" % s


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n\n", 1)[1])
    ap.add_argument("paths", nargs="*", help="folders or files whose every line is broken")
    ap.add_argument("--line", action="append", metavar="FILE:N[,N]",
                    help="only these lines (repeatable): a survivor again once its test is in")
    ap.add_argument("--base", help="the change's base (default: the merge base with main)")
    ap.add_argument("--rev", default="HEAD", help="the revision that runs (default HEAD)")
    ap.add_argument("--repo", default=".", help="the checkout (default: the current folder)")
    ap.add_argument("-j", "--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                    help="changed copies at once, one clone and build each")
    ap.add_argument("--build-jobs", type=int, default=None, help="jobs of the first build (default -j)")
    ap.add_argument("--test-jobs", type=int, default=1, help="ctest jobs per copy (default 1)")
    ap.add_argument("--max", type=int, default=None, help="run at most N copies, drawn by --seed")
    ap.add_argument("--per-folder", action="store_true",
                    help="--max applies to each top folder (sys/, tralun/, ...) apart")
    ap.add_argument("--seed", default="1", help="seed of the draw (default 1)")
    ap.add_argument("--timeout", type=float, default=120.0,
                    help="least time limit of a copy's tests in s (default 120; at least 3x the unchanged run)")
    ap.add_argument("--build-timeout", type=float, default=1800.0, help="a build past this is hung (s)")
    ap.add_argument("--keep", action="store_true", help="keep the scratch tree")
    ap.add_argument("--scratch", default=None, help="folder for the scratch tree (default: a temporary one)")
    ap.add_argument("--cmake-arg", action="append", default=None,
                    help="configure argument, instead of the default build's (repeatable)")
    ap.add_argument("--list", action="store_true", help="only list the candidates, build nothing")
    ap.add_argument("--one-per-line", action="store_true",
                    help="one copy per line: its kinds tried in order, the next when a copy does not compile")
    ap.add_argument("--coverage-dir", default=None,
                    help="the coverage build, kept from run to run (default: build/mutate-coverage of the checkout)")
    args = ap.parse_args(argv)

    repo = os.path.abspath(args.repo)
    try:
        repo = git(repo, "rev-parse", "--show-toplevel").strip()
        rev = git(repo, "rev-parse", args.rev).strip()
    except subprocess.CalledProcessError:
        print("mutate: %s is not a git checkout or has no %s" % (repo, args.rev), file=sys.stderr)
        return 2

    scratch = make_scratch(args.scratch or tempfile.gettempdir())
    # Removed on any exit, a signal included, unless --keep.
    # A signal stops the run: the copies in progress are dropped, and the
    # report covers those judged (a signal before any was judged ends it).
    def on_signal(sig, _frame):
        if not JUDGING.is_set():
            raise SystemExit(128 + sig)
        STOP.set()
        kill_all()
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        return run(args, repo, rev, scratch)
    except RunnerError as e:
        print("mutate: runner error: %s" % e, flush=True)
        return 2
    except KeyboardInterrupt:
        print("mutate: interrupted", flush=True)
        return 2
    finally:
        STOP.set()
        kill_all()
        if args.keep:
            print("mutate: scratch tree kept in %s" % scratch, flush=True)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


KINDS = ("rel", "lit", "cond", "logic", "call", "ret")


def exe_tests(model):
    """The test executables: those declared under tests/."""
    return sorted(n for n, m in model.items() if m["type"] == "EXECUTABLE" and m["folder"].startswith("tests"))


def select_tests(c, cov, tests_by_target, model, failed_targets, folder_targets):
    """How a copy of candidate `c` is judged: (how, test names).
    reached       the tests that executed the line in the coverage pass
    not reached   a line with a coverage record that no test executed
    no record     the tests of every executable that compiles the file or
                  starts a program that does
    folder        a test of those executables failed or hung in the coverage
                  pass: the tests of the file's folder (tests/<folder>)"""
    exes = [n for n in exe_tests(model) if C.compiles(model, n, c["file"])]
    if not exes or any(n in failed_targets for n in exes):
        names = [t for n in sorted(folder_targets) for t in tests_by_target.get(n, ())]
        return ("folder", names) if names else ("no tests", [])
    names = [t for n in exes for t in tests_by_target.get(n, ())]
    hit = [t for t in names if cov.executed(t, c["file"], c["line"])]
    if hit:
        return "reached", hit
    if cov.has_record(c["file"], c["line"]):
        return "not reached", []
    return "no record", names


def coverage_stage(args, repo, rev, cands, model, env, log):
    """The coverage build of the revision (kept in --coverage-dir for the
    next run) and its pass over the tests of the executables that compile
    the candidates' files: the map of lines to tests, the coverage build's
    model, {target: test names} there, and its two times."""
    if C.missing_tools():
        raise RunnerError("the coverage build needs %s (clang 14)" % ", ".join(C.missing_tools()))
    covdir = os.path.abspath(args.coverage_dir or os.path.join(repo, "build", "mutate-coverage"))
    orphans = os.path.join(covdir, "orphans")
    cenv = dict(env)
    if cenv.get("CMAKE_CXX_COMPILER_LAUNCHER", "").endswith("ccache"):
        cenv["CCACHE_BASEDIR"] = covdir
    cw = Worker("coverage", None, repo, rev, C.cmake_args(args_cmake(args), orphans), cenv, root=covdir)
    tb = time.monotonic()
    cw.clone()
    cw.prepare()
    cw.exes = cw.executables()
    cmodel = cw.model
    files = sorted({c["file"] for c in cands})
    targets = sorted({n for n in exe_tests(cmodel) for f in files if C.compiles(cmodel, n, f)})
    if targets and not cw.build_targets(set(targets), args.build_jobs or args.jobs, args.build_timeout):
        raise RunnerError("the coverage build does not build:\n" + cw.last_build_output[-3000:])
    build_seconds = time.monotonic() - tb
    tests = [t for t in cw.list_tests() if t["target"] in targets and not t["name"].endswith("_NOT_BUILT")]
    by_target = {}
    for t in tests:
        by_target.setdefault(t["target"], []).append(t["name"])
    cov = C.CoverageMap(os.path.join(covdir, "map-%s.json" % rev))
    todo = [t for t in tests if t["name"] not in cov.tests]
    tp = time.monotonic()
    if todo:
        log("mutate: coverage pass: %d tests of %d executables (%d kept from an earlier run)"
            % (len(todo), len(targets), len(tests) - len(todo)))

        def run_one(index, e, limit):
            return cw.run_tests([index], 1, limit, one_by_one=True, env=e)[0]
        C.run_pass(cov, todo, cmodel, cw.build, cw.src, os.path.join(covdir, "profiles"), orphans, cenv,
                   max(1, args.jobs), args.timeout, run_one, log)
        cov.save()
    pass_seconds = time.monotonic() - tp
    log("mutate: coverage build %s, pass %s" % (fmt_time(build_seconds), fmt_time(pass_seconds)))
    failed = {t["target"] for t in tests if not cov.tests.get(t["name"], {}).get("ok", False)}
    return cov, by_target, failed, build_seconds, pass_seconds


def args_cmake(args):
    return args.cmake_arg if args.cmake_arg is not None else DEFAULT_CMAKE_ARGS


def run(args, repo, rev, scratch):
    t0 = time.monotonic()
    log = lambda text: print(text, flush=True)  # noqa: E731
    env = build_env(scratch)
    cmake_args = args_cmake(args)
    jobs = max(1, args.jobs)
    workers = [Worker(n, scratch, repo, rev, cmake_args, env) for n in range(jobs)]
    w0 = workers[0]
    w0.clone()

    cands = pick_candidates(args, repo, rev, w0.src)
    total, files = len(cands), len({c["file"] for c in cands})
    if args.max is not None:
        cands = draw(cands, args.max, args.seed, args.per_folder)
    log("mutate: %d candidates in %d files at %s; %d to run%s" % (
        total, files, rev[:7], len(cands),
        " (drawn with seed %s)" % args.seed if len(cands) < total else ""))
    if args.list:
        for c in cands:
            print("%s:%d [%s] %s" % (c["file"], c["line"], c["op"], c["after"].strip()))
        return 0
    if not cands:
        print("0 caught, 0 survived, 0 not compiled")
        return 0

    # Which tests reach each line: the coverage build and its pass.
    w0.prepare()
    w0.exes = w0.executables()
    model = w0.model
    cov, cov_by_target, cov_failed, cov_build, cov_pass = coverage_stage(args, repo, rev, cands, model, env, log)

    # The targets each candidate's copies build: those of its tests, or of its
    # folder's when it falls back to the folder rule.
    test_folders = {f for f in w0.exes.values() if f.startswith("tests/")}
    for c in cands:
        c["folder"] = covering_folder(c["file"], test_folders)
        folder_targets = {n for n, f in w0.exes.items()
                          if c["folder"] and (f == c["folder"] or f.startswith(c["folder"] + "/"))}
        c["how"], c["names"] = select_tests(c, cov, cov_by_target, model, cov_failed, folder_targets)
        if c["how"] in ("not reached", "no tests"):
            c["outcome"] = c["how"]
    to_run = [c for c in cands if not c.get("outcome")]
    # The targets (today's build): the coverage build's tests are named as its own.
    name_target = {n: t for t, ns in cov_by_target.items() for n in ns}
    for c in cands:
        if c["how"] == "folder":
            c["targets"] = {n for n, f in w0.exes.items() if f == c["folder"] or f.startswith(c["folder"] + "/")}
        else:
            c["targets"] = {name_target[n] for n in c["names"] if n in name_target}
    all_targets = set().union(*(c["targets"] for c in to_run)) if to_run else set()

    # Today's tree: built in every worker, the tests the copies run run once.
    log("mutate: building the unchanged tree (%d test executables, %d workers)" % (len(all_targets), jobs))
    tb = time.monotonic()
    build_jobs = args.build_jobs or jobs
    for w in workers[1:]:
        w.prepare()
        w.exes, w.model = w0.exes, w0.model

    def first_build(w):
        if all_targets and not w.build_targets(all_targets, build_jobs, args.build_timeout):
            raise RunnerError("the unchanged tree does not build:\n" + w.last_build_output[-3000:])
    errors = []

    def guarded(fn, *a):
        try:
            fn(*a)
        except BaseException as e:  # noqa: B902 - carried to the main thread
            errors.append(e)
    # One after the other: the later ones take the compiles from ccache.
    first_build(w0)
    ths = [threading.Thread(target=guarded, args=(first_build, w), daemon=True) for w in workers[1:]]
    for t in ths:
        t.start()
    tests = [t for t in w0.list_tests() if not t["name"].endswith("_NOT_BUILT")]
    for w in workers[1:]:
        w.labels = w0.labels
    by_name = {t["name"]: t for t in tests}
    for c in to_run:
        if c["how"] == "folder":
            c["names"] = [t["name"] for t in tests if t["target"] in c["targets"]]
        c["tests"] = [by_name[n]["index"] for n in c["names"] if n in by_name]
    indexes = sorted(set().union(*(c["tests"] for c in to_run))) if to_run else []
    seconds, start_seconds = {}, 0.0
    if indexes:
        ts = time.monotonic()
        status, out = w0.run_tests(indexes, max(args.test_jobs, build_jobs), None, stop_on_failure=False)
        seconds.update(test_seconds(out))
        log("mutate: unchanged tree: %d tests %s in %s" % (len(indexes), status, fmt_time(time.monotonic() - ts)))
        if status != "passed":
            for t in ths:
                t.join()
            folders = sorted({c["folder"] for c in to_run if c["folder"]})
            raise RunnerError("the unchanged tree fails its tests in %s; no copy can be judged:\n%s"
                              % (", ".join(folders), out[-4000:]))
        # ctest's own start, from the quickest test run alone as a copy runs it.
        quick = min(indexes, key=lambda i: seconds.get(i, float("inf")))
        ts = time.monotonic()
        w0.run_tests([quick], 1, None, one_by_one=True)
        start_seconds = max(0.0, time.monotonic() - ts - seconds.get(quick, 0.0))
    for t in ths:
        t.join()
    if errors:
        raise errors[0]
    unchanged_seconds = time.monotonic() - tb
    log("mutate: unchanged tree ready in %s" % fmt_time(unchanged_seconds))
    by_index = {t["index"]: t for t in tests}
    for c in to_run:
        c["limit"] = copy_limit(args.timeout, 0, [seconds.get(i, 0.0) for i in c["tests"]], start_seconds)

    # The copies: one job per copy, or with --one-per-line one per line, its
    # copies tried in the kinds' order until one compiles.
    if args.one_per_line:
        lines = {}
        for c in to_run:
            lines.setdefault((c["file"], c["line"]), []).append(c)
        queue = [sorted(cs, key=lambda c: KINDS.index(c["op"])) for _k, cs in sorted(lines.items())]
        for c in cands:
            if c.get("outcome") and c["how"] == "not reached":
                c["skipped"] = any(d is not c and d["file"] == c["file"] and d["line"] == c["line"]
                                   and KINDS.index(d["op"]) < KINDS.index(c["op"]) for d in cands)
        cands = [c for c in cands if not c.get("skipped")]
    else:
        queue = [[c] for c in to_run]
    jobs_total = len(queue)
    lock = threading.Lock()
    done = [0]

    def originals(w, rel, cache={}):
        key = (w.n, rel)
        if key not in cache:
            with open(os.path.join(w.src, rel), encoding="utf-8", errors="surrogateescape") as f:
                cache[key] = f.read()
        return cache[key]

    def judge(w, c):
        text = originals(w, c["file"])
        lines = text.split("\n")
        assert lines[c["line"] - 1] == c["before"]
        lines[c["line"] - 1] = c["after"]
        w.write(c["file"], "\n".join(lines))
        tc = time.monotonic()
        try:
            c["outcome"] = run_copy(w, c, order_for(c))
            if c["outcome"] == "caught" and w.last_failed is not None:
                with lock:
                    killers.setdefault(c["file"], {})[w.last_failed] = w.last_failed_seconds
        finally:
            w.write(c["file"], text)
        c["seconds"] = time.monotonic() - tc
        if STOP.is_set():
            c["outcome"] = None  # stopped midway: not judged

    # The tests that caught earlier copies of a file, with the seconds each
    # took to fail the last time: tried first on its next copies, which
    # mostly break the same rules, the quickest to fail first (a test that
    # catches by running into its own wait's bound, past QUICK_FAIL seconds,
    # keeps its place). The others quickest first by the unchanged run.
    killers = {}

    def order_for(c):
        static = sorted((by_index[i] for i in c["tests"]), key=lambda t: (seconds.get(t["index"], float("inf")),
                                                                          t["index"]))
        with lock:
            ks = sorted(killers.get(c["file"], {}).items(), key=lambda kv: kv[1])
            ks = [i for i, secs in ks if secs <= QUICK_FAIL]
        first = [t for i in ks for t in static if t["index"] == i]
        return first + [t for t in static if t["index"] not in ks]

    def run_copy(w, c, order):
        """The first test's executable is built and run alone first: a copy
        it catches costs no other link or run. Then the other tests' targets
        (the programs they start rebuilt with them), their tests one by one
        until one fails."""
        if not order:
            return "no tests"
        first, rest = order[0], order[1:]
        limit = c["limit"]
        if first.get("target"):
            if not w.build_targets({first["target"]}, 1, args.build_timeout):
                return "not compiled"
            ts = time.monotonic()
            status, _ = w.run_tests([first["index"]], args.test_jobs, limit, one_by_one=True)
            limit = max(1.0, limit - (time.monotonic() - ts))
            if status != "passed":
                return {"failed": "caught", "timeout": "timed out"}[status]
        else:
            rest = order
        if not rest:
            return "survived"
        if not w.build_targets({t["target"] for t in rest if t.get("target")} or c["targets"], 1,
                               args.build_timeout):
            return "not compiled"
        status, _ = w.run_tests([t["index"] for t in rest], args.test_jobs, limit, one_by_one=True)
        return {"passed": "survived", "failed": "caught", "timeout": "timed out"}[status]

    def work(w):
        while True:
            with lock:
                if not queue or errors or STOP.is_set():
                    return
                job = queue.pop(0)
            for k, c in enumerate(job):
                judge(w, c)
                if c["outcome"] != "not compiled" or k == len(job) - 1:
                    for d in job[k + 1:]:
                        d["outcome"] = "dropped"
                    break
            if c["outcome"] is None:
                return
            with lock:
                done[0] += 1
                log("mutate: [%d/%d] %s %s:%d [%s] (%s, %s)%s" % (
                    done[0], jobs_total, c["outcome"], c["file"], c["line"], c["op"], fmt_time(c["seconds"]),
                    describe_selection(c), ": " + c["after"].strip() if c["outcome"] == "survived" else ""))

    for c in cands:
        if c.get("outcome") == "not reached":
            log("mutate: not reached %s:%d [%s]" % (c["file"], c["line"], c["op"]))
    tm = time.monotonic()
    ths = [threading.Thread(target=guarded, args=(work, w), daemon=True) for w in workers]
    JUDGING.set()
    for t in ths:
        t.start()
    for t in ths:
        while t.is_alive():
            t.join(0.5)
    if errors:
        raise errors[0]
    copies_time = time.monotonic() - tm
    cands = [c for c in cands if c.get("outcome") != "dropped"]
    not_run = [c for c in cands if c.get("outcome") is None]
    if not_run:
        log("mutate: stopped by a signal; %d copies not run" % len(not_run))

    report(cands, total, dict(elapsed=time.monotonic() - t0, coverage_build=cov_build, coverage_pass=cov_pass,
                              unchanged=unchanged_seconds, copies=copies_time), jobs)
    if any(c.get("outcome") in ("survived", "not reached") for c in cands):
        return 1
    return 2 if not_run else 0


def describe_selection(c):
    n = len(c["tests"])
    return {"reached": "%d test%s reaching the line",
            "no record": "no coverage record: %d test%s of the executables compiling it",
            "folder": "coverage pass failed: %d test%s of its folder"}[c["how"]] % (n, "" if n == 1 else "s")


OUTCOMES = ("caught", "timed out", "survived", "not reached", "not compiled")


def report(cands, total, times, jobs):
    judged = [c for c in cands if c.get("outcome") not in (None, "no tests")]
    count = lambda o, cs=judged: sum(1 for c in cs if c["outcome"] == o)  # noqa: E731
    ran = [c for c in judged if c["outcome"] != "not reached"]
    print()
    print("Candidates: %d; copies judged: %d; time taken: %s" % (total, len(judged), fmt_time(times["elapsed"])))
    print("  coverage build %s, coverage pass %s, unchanged tree %s, copies %s with %d at once" % (
        fmt_time(times["coverage_build"]), fmt_time(times["coverage_pass"]), fmt_time(times["unchanged"]),
        fmt_time(times["copies"]), jobs))
    for o in ("caught", "survived"):
        cs = [c["seconds"] for c in ran if c["outcome"] == o]
        if cs:
            print("  a %s copy: %s on average (%s to %s)" % (o, fmt_time(sum(cs) / len(cs)), fmt_time(min(cs)),
                                                             fmt_time(max(cs))))
    print()
    print("%-30s %5s %6s %6s %9s %8s %11s %12s" % ("folder", "lines", "copies", "caught", "timed out", "survived",
                                                  "not reached", "not compiled"))
    for f in sorted({os.path.dirname(c["file"]) for c in judged}):
        cs = [c for c in judged if os.path.dirname(c["file"]) == f]
        print("%-30s %5d %6d %6d %9d %8d %11d %12d" % (
            f, len({(c["file"], c["line"]) for c in cs}), len(cs),
            *(count(o, cs) for o in OUTCOMES)))
    no_tests = [c for c in cands if c.get("outcome") == "no tests"]
    if no_tests:
        print("\nNo tests cover %d candidates (%s): not run." % (
            len(no_tests), ", ".join(sorted({os.path.dirname(c["file"]) for c in no_tests}))))
    survivors = [c for c in judged if c["outcome"] in ("survived", "not reached")]
    if survivors:
        print("\nSurvivors:")
    for c in survivors:
        print("\n%s:%d [%s]%s" % (c["file"], c["line"], c["op"],
                                  " not reached" if c["outcome"] == "not reached" else ""))
        print("-%s" % c["before"])
        print("+%s" % c["after"])
        if c["outcome"] == "survived":
            print("  tests run: %s" % describe_selection(c))
    print()
    print("%d caught, %d survived, %d not reached, %d not compiled" % (
        count("caught") + count("timed out"), count("survived"), count("not reached"), count("not compiled")))


if __name__ == "__main__":
    sys.exit(main())
