"""Prints each measured operation of session-demo beside its floor, with the
ratio and the goal it is held to. Called by bench/run."""

import ctypes
import json
import os
import re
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
    "instructions": 1.50,
    # The zone reader costs no more than the C library's: what a zone with
    # many transitions adds to a run (the run under it less the run with TZ
    # unset), against what it adds to the C program's. The whole runs'
    # ratio would measure start-up too, which the hardening made larger.
    "instructions under a zone": 1.00,
    "peak resident size": 1.15,
    # What the hardening costs a run, against the same build without it:
    # static-pie relocates the program at start-up, about 24,000
    # instructions, which is most of it.
    "hardening's instructions": 2.00,
}


def medians(path):
    """Returns {(operation, argument, is_floor): (median, unit)} from session-bench's JSON."""
    found = {}
    for run in json.load(open(path))["benchmarks"]:
        # Repeated figures by their median; a figure measured once (bytes) as it is.
        if run.get("aggregate_name", "median") != "median":
            continue
        name = re.sub(r"/iterations:\d+", "", run["run_name"])
        parts = name.split("/")
        operation, is_floor = parts[0], "floor" in parts
        argument = next((p for p in parts[1:] if p.isdigit()), "")
        if "bytes_per_session" in run:
            found[(operation, argument, is_floor)] = (run["bytes_per_session"], "B")
        else:
            found[(operation, argument, is_floor)] = (run["real_time"], "ns")
    return found


# A zone of the system's database with many transitions (some hundreds, as
# many as the installed database gives it) and a rule.
MANY_TRANSITIONS = "America/New_York"


def instructions(program, tz=None):
    """Returns the instructions that one run of `program` executes, with an empty environment
    but for TZ, where `tz` is given."""
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["env", "-i"] + ([f"TZ={tz}"] if tz else []) + ["valgrind", "--tool=callgrind",
                        f"--callgrind-out-file={out.name}", program],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for line in open(out.name):
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError(f"no instruction count for {program}")


def peak_resident_kib(program, runs=5):
    """Returns the median of `program`'s own peak resident size (VmHWM, KiB) over `runs` runs.

    The figure is read when the program exits, stopped there by ptrace, so it is the
    program's alone: a launcher's memory before exec does not count, as it does in
    wait4's ru_maxrss. The program's file is read first, so that it is in the page
    cache, as after any first run."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    traceme, setoptions, cont, trace_exit = 0, 0x4200, 7, 0x40
    with open(program, "rb") as image:
        image.read()
    sizes = []
    for _ in range(runs):
        pid = os.fork()
        if pid == 0:
            libc.ptrace(traceme, 0, None, None)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
            os.execve(program, [program], {})
        os.waitpid(pid, 0)  # stopped at exec
        libc.ptrace(setoptions, pid, None, ctypes.c_void_p(trace_exit))
        libc.ptrace(cont, pid, None, None)
        os.waitpid(pid, 0)  # stopped at exit, its memory still there
        with open(f"/proc/{pid}/status") as status:
            hwm = next(line for line in status if line.startswith("VmHWM:"))
        sizes.append(int(hwm.split()[1]))
        libc.ptrace(cont, pid, None, None)
        os.waitpid(pid, 0)
    return sorted(sizes)[len(sizes) // 2]


def main():
    bench_json, program, floor, unhardened = sys.argv[1:5]
    rows = []
    for (operation, argument, is_floor), (value, unit) in sorted(medians(bench_json).items()):
        if is_floor:
            continue
        floor_value, _ = medians_cache[(operation, argument, True)]
        label = operation + (f" at {int(argument):,} sessions" if argument else "")
        rows.append((label, value, floor_value, unit, GOALS[operation]))
    rows.append(("whole run: instructions", instructions(program), instructions(floor), "",
                 GOALS["instructions"]))
    if os.path.exists(f"/usr/share/zoneinfo/{MANY_TRANSITIONS}"):
        rows.append((f"TZ={MANY_TRANSITIONS}, its cost: instructions",
                     instructions(program, MANY_TRANSITIONS) - instructions(program),
                     instructions(floor, MANY_TRANSITIONS) - instructions(floor),
                     "", GOALS["instructions under a zone"]))
    rows.append(("whole run: peak resident size", peak_resident_kib(program),
                 peak_resident_kib(floor), "KiB", GOALS["peak resident size"]))
    rows.append(("whole run, hardened against not: instructions", instructions(program),
                 instructions(unhardened), "", GOALS["hardening's instructions"]))

    with open("/proc/cpuinfo") as cpuinfo:
        cpu = next((line.split(":", 1)[1].strip() for line in cpuinfo
                    if line.startswith("model name")), "unknown processor")
    print(f"{cpu}, {os.cpu_count()} cores; {time.strftime('%Y-%m-%d')}\n")
    print(f"| {'figure':<46} | {'session-demo':>14} | {'floor':>14} | ratio | goal  | met |")
    print(f"|{'-' * 48}|{'-' * 16}:|{'-' * 16}:|------:|------:|-----|")
    for label, value, floor_value, unit, goal in rows:
        ratio = value / floor_value
        shown = lambda v: f"{v:,.1f} {unit}" if isinstance(v, float) else f"{v:,} {unit}"
        print(f"| {label:<46} | {shown(value).strip():>14} | {shown(floor_value).strip():>14} "
              f"| {ratio:5.2f} | {goal:5.2f} | {'yes' if ratio <= goal else 'NO':<3} |")


if __name__ == "__main__":
    medians_cache = medians(sys.argv[1])
    main()
