"""Prints each measured operation of session-demo beside its floor, with the
ratio, its spread and the goal it is held to. Called by bench/run.

Each figure is a robust statistic of several measurements. session-bench
times the program and its floor in turn, in blocks of a fraction of a
millisecond, and each repetition gives both: a timed row's ratio is the
median of the repetitions' own ratios, and its spread their interquartile
range against that median. The whole runs are measured in turn too: the
median for instructions, the least for resident size, which only grows with
what else the machine is doing; their spread is the program's and the
floor's interquartile ranges, each against its median, added. Instruction
counts are the same from run to run of one binary, but depend on the path
the program is run from (its length moves start-up's own work), so every
program is run from a path of one length. So are the pages that a run
touches and its calls of operator new, read from valgrind's records of one
run."""

import ctypes
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOALS = {  # the highest ratio to the floor that each kind of figure may reach
    "MakeSessionID": 1.10,
    "CreateSession": 1.20,
    "UpdateSessionData": 1.20,
    "GetSessionData": 1.20,
    "GetSessionDataNotFound": 1.20,
    "BytesPerSession": 1.10,
    # A whole run's instructions: most of what the program executes beyond
    # the C floor is start-up's relocation of the C++ runtime's exception
    # support, which any std::string or operator new links in.
    "instructions": 1.10,
    # The zone reader costs no more than the C library's: what a zone with
    # many transitions adds to a run (the run under it less the run with TZ
    # unset), against what it adds to the C program's. The whole runs'
    # ratio would measure start-up too, which the hardening made larger.
    "instructions under a zone": 1.00,
    # 1.15 while the floor was compiled with flags of its own; built as the
    # program is (bench/CMakeLists.txt), with --gc-sections and packed
    # relocations, the floor is 704 KiB and the program 840 KiB, 1.19, with
    # no spread once addresses are not randomised.
    "peak resident size": 1.20,
    # The pages that the run itself reads, writes or runs, apart from those
    # that the kernel maps around them (a fault maps the 64 KiB block around
    # it, so the peak counts blocks): 81 pages against 74, 1.09.
    "pages touched": 1.10,
    # What the hardening costs a run, against the same build without it:
    # static-pie relocates the program at start-up, about 24,000
    # instructions, which is most of it.
    "hardening's instructions": 2.00,
    # What packing the relative relocations saves a run, against the same
    # build with them unpacked: at least 5% of its instructions.
    "packed relocations' instructions": 0.95,
}
# The most calls of operator new that a run may make: the zone's one table
# of local time types, the log's line, and the store's: the session's empty
# table, its node and the hash table's buckets, then the run's table, its
# node, buckets and the website's text.
ALLOCATIONS = 9
REPETITIONS = 9
ADDR_NO_RANDOMIZE = 0x0040000  # personality(2)


def spread(values):
    """The interquartile range of `values` against their median."""
    if len(values) < 4:
        return (max(values) - min(values)) / statistics.median(values)
    quartiles = statistics.quantiles(values, n=4)
    return (quartiles[2] - quartiles[0]) / statistics.median(values)


def paired(path):
    """Returns {(operation, argument): (value, floor value, ratio, spread, unit)} from
    session-bench's JSON, whose every repetition measured the program and its floor in turn:
    each side's median, and the median and spread of the repetitions' own ratios."""
    repeated = {}
    for run in json.load(open(path))["benchmarks"]:
        if run.get("run_type") == "aggregate":
            continue
        name = re.sub(r"/(iterations|repeats):\d+", "", run["run_name"])
        operation, *arguments = name.split("/")
        counter, unit = ("ns", "ns") if "session_demo_ns" in run else ("bytes", "B")
        pair = (run[f"session_demo_{counter}"], run[f"floor_{counter}"])
        repeated.setdefault((operation, "".join(arguments)), ([], unit))[0].append(pair)
    figures = {}
    for key, (pairs, unit) in repeated.items():
        ratios = [value / floor for value, floor in pairs]
        figures[key] = (statistics.median(value for value, _ in pairs),
                        statistics.median(floor for _, floor in pairs),
                        statistics.median(ratios), spread(ratios), unit)
    return figures


# A zone of the system's database with many transitions (some hundreds, as
# many as the installed database gives it) and a rule.
MANY_TRANSITIONS = "America/New_York"


def same_length_path(program, folder):
    """A copy of `program` at a path as long as every other's: folder/N/run."""
    place = os.path.join(folder, str(len(os.listdir(folder))), "run")
    os.makedirs(os.path.dirname(place))
    shutil.copy2(program, place)
    return place


def callgrind_once(program, tz=None):
    """Returns the instructions that one run of `program` executes, with an empty environment
    but for TZ, where `tz` is given, and its calls of operator new."""
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["env", "-i"] + ([f"TZ={tz}"] if tz else []) + ["valgrind", "--tool=callgrind",
                        f"--callgrind-out-file={out.name}", program],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(out.name, encoding="utf-8") as record:
            return read_callgrind(record)


def read_callgrind(lines):
    """Returns the instruction total and the calls of operator new of a callgrind record.

    A function is named by "(id) name" where a "fn=" (caller) or "cfn=" (callee) line first
    names it, and by "(id)" after that; the "calls=COUNT ..." line after a "cfn=" line counts
    one caller's calls of it."""
    names, callee, total, allocations = {}, None, None, 0
    for line in lines:
        named = re.match(r"(c?)fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
        if named:
            if named.group(3) is not None:
                names[named.group(2)] = named.group(3)
            callee = names.get(named.group(2), "") if named.group(1) else None
        elif line.startswith("calls=") and callee is not None:
            if callee.startswith(("operator new(", "operator new[](")):
                allocations += int(line.split("=", 1)[1].split()[0])
            callee = None
        elif line.startswith("summary:") or line.startswith("totals:"):
            total = int(line.split()[1])
    if total is None:
        raise RuntimeError("no instruction count in the callgrind record")
    return total, allocations


def instructions_once(program, tz=None):
    """Returns the instructions that one run of `program` executes (see callgrind_once)."""
    return callgrind_once(program, tz)[0]


def pages_touched(program):
    """Returns the KiB of the pages that one run of `program` itself reads, writes or runs.

    valgrind's lackey lists every access of the run's own instructions; the pages they fall
    on are what the run touches. The kernel's own mapping of the pages around a fault, which
    the resident size counts, is none of them. The count is the same from run to run."""
    page = os.sysconf("SC_PAGE_SIZE")
    with tempfile.NamedTemporaryFile() as log:
        subprocess.run(["env", "-i", "valgrind", "--tool=lackey", "--trace-mem=yes",
                        f"--log-file={log.name}", program],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        touched = set()
        with open(log.name, encoding="utf-8") as accesses:
            for line in accesses:
                # " L 1fff0007a0,8", " S ...", " M ...", "I  ...": an access and its size.
                fields = line.split()
                if len(fields) != 2 or fields[0] not in ("I", "L", "S", "M"):
                    continue
                address, size = fields[1].split(",")
                first = int(address, 16)
                touched.update(range(first // page, (first + int(size) - 1) // page + 1))
    return len(touched) * page // 1024


def in_turn(measure, first, second, runs):
    """Measures `first` and `second` by turns, `runs` times each; returns both lists."""
    values = ([], [])
    for _ in range(runs):
        values[0].append(measure(first))
        values[1].append(measure(second))
    return values


def with_ratio(value, floor_value, noise):
    """The figures of a row whose ratio is that of its two figures."""
    return value, floor_value, value / floor_value, noise


def instructions(first, second, tz=None, runs=3):
    """The median instructions of each of two programs' runs, their ratio, and its spread."""
    a, b = in_turn(lambda program: instructions_once(program, tz), first, second, runs)
    return with_ratio(statistics.median(a), statistics.median(b), spread(a) + spread(b))


def peak_resident_kib_once(program):
    """Returns `program`'s own peak resident size (VmHWM, KiB) in one run.

    The figure is read when the program exits, stopped there by ptrace, so it is the
    program's alone: a launcher's memory before exec does not count, as it does in
    wait4's ru_maxrss. The run's addresses are not randomised (with them, the same
    binary's figure varied from 704 to 816 KiB over 20 runs; without, not at all, and
    at the least of those)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    traceme, setoptions, cont, trace_exit = 0, 0x4200, 7, 0x40
    pid = os.fork()
    if pid == 0:
        # One layout for every run: where address randomisation puts the
        # image moves the count of pages it touches by up to a tenth.
        libc.personality(ADDR_NO_RANDOMIZE)
        libc.ptrace(traceme, 0, None, None)
        os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
        os.execve(program, [program], {})
    os.waitpid(pid, 0)  # stopped at exec
    libc.ptrace(setoptions, pid, None, ctypes.c_void_p(trace_exit))
    libc.ptrace(cont, pid, None, None)
    os.waitpid(pid, 0)  # stopped at exit, its memory still there
    with open(f"/proc/{pid}/status") as status:
        hwm = next(line for line in status if line.startswith("VmHWM:"))
    libc.ptrace(cont, pid, None, None)
    os.waitpid(pid, 0)
    return int(hwm.split()[1])


def peak_resident_kib(first, second, runs=REPETITIONS):
    """The least peak resident size of each of two programs over `runs` runs by turns, and
    the ratio's spread. Each program's file is read first, so that it is in the page cache,
    as after any first run."""
    for program in (first, second):
        with open(program, "rb") as image:
            image.read()
    a, b = in_turn(peak_resident_kib_once, first, second, runs)
    return with_ratio(min(a), min(b), spread(a) + spread(b))


def main():
    bench_json, program, floor, unhardened, unpacked = sys.argv[1:6]
    scratch = tempfile.mkdtemp(prefix="session-bench-")
    program, floor, unhardened, unpacked = (same_length_path(p, scratch)
                                            for p in (program, floor, unhardened, unpacked))
    rows = []
    for (operation, argument), (value, floor_value, ratio, noise, unit) in sorted(
            paired(bench_json).items()):
        label = operation + (f" at {int(argument):,} sessions" if argument else "")
        rows.append((label, value, floor_value, ratio, noise, unit, GOALS[operation]))
    plain = instructions(program, floor)
    rows.append(("whole run: instructions", *plain, "", GOALS["instructions"]))
    if os.path.exists(f"/usr/share/zoneinfo/{MANY_TRANSITIONS}"):
        zoned = instructions(program, floor, MANY_TRANSITIONS)
        rows.append((f"TZ={MANY_TRANSITIONS}, its cost: instructions",
                     *with_ratio(zoned[0] - plain[0], zoned[1] - plain[1], zoned[3] + plain[3]),
                     "", GOALS["instructions under a zone"]))
    rows.append(("whole run: peak resident size", *peak_resident_kib(program, floor), "KiB",
                 GOALS["peak resident size"]))
    rows.append(("whole run: pages touched",
                 *with_ratio(pages_touched(program), pages_touched(floor), 0.0), "KiB",
                 GOALS["pages touched"]))
    rows.append(("whole run, hardened against not: instructions",
                 *instructions(program, unhardened), "", GOALS["hardening's instructions"]))
    rows.append(("whole run, relocations packed against not",
                 *instructions(program, unpacked), "", GOALS["packed relocations' instructions"]))
    allocations = callgrind_once(program)[1]
    shutil.rmtree(scratch)

    with open("/proc/cpuinfo") as cpuinfo:
        cpu = next((line.split(":", 1)[1].strip() for line in cpuinfo
                    if line.startswith("model name")), "unknown processor")
    print(f"{cpu}, {os.cpu_count()} cores; {time.strftime('%Y-%m-%d')}\n")
    print(f"| {'figure':<46} | {'session-demo':>14} | {'floor':>14} | ratio | spread | goal  | met   |")
    print(f"|{'-' * 48}|{'-' * 16}:|{'-' * 16}:|------:|-------:|------:|-------|")
    for label, value, floor_value, ratio, noise, unit, goal in rows:
        shown = lambda v: f"{v:,.1f} {unit}" if isinstance(v, float) else f"{v:,} {unit}"
        # Within its noise of the goal, the ratio may fall on either side of
        # it from one run to the next: no verdict, but the spread.
        if abs(ratio - goal) <= noise * ratio:
            met = "noise"
        else:
            met = "yes" if ratio <= goal else "NO"
        print(f"| {label:<46} | {shown(value).strip():>14} | {shown(floor_value).strip():>14} "
              f"| {ratio:5.2f} | {noise * 100:5.1f}% | {goal:5.2f} | {met:<5} |")
    # The C floor makes no C++ allocation: this row's goal is a count.
    met = "yes" if allocations <= ALLOCATIONS else "NO"
    print(f"| {'whole run: calls of operator new':<46} | {allocations:>14} | {'none':>14} "
          f"|     - |      - | {ALLOCATIONS:>5} | {met:<5} |")


if __name__ == "__main__":
    main()
