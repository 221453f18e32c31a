#!/usr/bin/env python3
"""Writes docs/performance.md (to standard output) from the JSON results of
the benchmark programs (Google Benchmark's --benchmark_out format).

Each figure comes from the counters that bench/figure.h sets:
<statistic>_<unit> (measured), floor_<statistic>_<unit> (its floor, taken in
the same run) and ratio_<statistic>; the benchmark's label is
"<what is measured> | floor: <what the floor is>".
"""

import datetime
import json
import os
import sys

# The order of the report; programs not listed follow in name order.
PROGRAM_ORDER = [
    "bench_read_latency",
    "bench_read_transaction",
    "bench_settle_delay",
    "bench_queue",
    "bench_supervision",
    "bench_allocations",
    "bench_device_search",
]

UNITS = {"us": "µs", "ns": "ns", "ms": "ms", "count": ""}
STATISTICS = {
    "median": "median",
    "p99": "p99",
    "cpu": "CPU time",
    "new": "operator new calls",
    "heapalloc": "HeapAlloc calls",
}

NOTES = """\
## How to read it

- Every figure is measured beside its floor in the same run, one sample of
  each in turn, so that a machine that gets busier slows both alike; the
  ratio is the figure divided by its floor. Timings vary from run to run on
  a shared machine by some tenths of the ratio; the raw values show how far.
- Read with the answer ready: between two samples the benchmark waits until
  the last sample's threads have ended and 0.2 ms more, so that every
  sample starts its thread from the same state, as a host's Reads do, which
  come one at a time. Its floor is a thread started with CreateThread that
  releases a semaphore once for the thread that started it. What stays above
  it: the hook's installation and removal, the reader thread's module
  reference, its fetch of the answer's two feature reports, the queue's
  mutex on both sides and the slot's release. The producer protocol
  releases the semaphore while it holds the mutex; winsim wakes the Read
  once the reader thread has let the mutex go, as a Windows machine with an
  idle processor in effect does (the woken thread starts there while the
  reader goes on), so the Read, which here mostly runs on the reader
  thread's own processor, finds the mutex free rather than handing the
  processor back and forth twice to get it. On a busy machine its p99
  moves by a few tenths from run to run (a sample that loses its processor
  to another program); the median holds.
- Read with the answer ready, the session trace on: the same Read in a
  session whose trace is on (TRACE 1), beside the same floor, so that its
  ratio stands beside the row above it. What the trace adds is the Read's
  call record and its two reports' records, each made on the calling
  thread's stack and copied into the trace's buffer under its lock, and
  the writer thread's turn every 20 ms; on this machine 2 to 7 µs a Read,
  one to two tenths of the floor, the more the busier the machine. Every other row is measured with the
  trace off, where a trace point costs one atomic load: their ratios stay
  within their noise of the same build without the trace.
- Settle-delay error: the writer waits by reading the performance counter
  until the delay has passed, so it overshoots by one lap of its loop;
  Sleep(25), the platform's timed wait, overshoots by the timer's and the
  scheduler's wake-up, about a tenth of a millisecond here, hence ratios far
  below 1. The Write's row adds what a Write does around the wait (the
  session's checks, framing and sending the report), and shows that the
  delay it waits is DELAY's. The p99 of either row is noisy on a busy
  machine: a thread that spins for 25 ms uses up its time slice, so when
  other programs want the processor it can lose it for a millisecond or
  more near the end of its wait, and the p99 (the second-worst of 200
  samples) then jumps from microseconds to about a millisecond, and its
  ratio above 1, from one run to the next.
- Queue append + take: what stays above the floor is the queue's own work
  on each entry (claiming a slot, copying the entry in, checking and
  shifting the entry list, copying nothing out, wiping the slot's 2048 bytes
  on release, which the contract requires so that card data does not
  linger in a free slot) and, for 2048-byte entries, the copy itself. The
  floor makes the same six kernel-object calls with nothing between them.
- Idle CPU: a floor of (nearly) 0 makes the ratio unsteady; the raw CPU
  times are the figure.
- Close: besides the monitor's stop (1000 + 100 + 210 ms of waits), Close
  drains the queue, which ends with one wait of 100 ms that finds nothing;
  the contract gives both, so about 1410 ms is what Close cannot go below.
- Heap allocations: the floor is none at all; "= floor" means none was
  made. Calls are counted by the module whose code made them; the
  platform's own (winsim's, for each thread a Read starts) are not the
  connector's and are not counted here.
"""


def number(value):
    if value is None:
        return "—"
    if value == float("inf"):
        return "∞"
    if value == 0:
        return "0"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.3g}"


def with_unit(value, unit):
    text = number(value)
    return f"{text} {UNITS.get(unit, unit)}".rstrip()


def ratio_text(measured, floor, ratio):
    if floor == 0:
        return "= floor" if measured == 0 else "above a floor of 0"
    if ratio < 0.095:  # two decimals would round it to 0.00 or 0.01
        return f"{ratio:.2g}"
    return f"{ratio:.2f}"


def figures(benchmark):
    """(statistic, unit, measured, floor, ratio) for each figure of one run."""
    found = []
    for key, ratio in benchmark.items():
        if not key.startswith("ratio_"):
            continue
        statistic = key[len("ratio_"):]
        for measured_key, measured in benchmark.items():
            floor_key = "floor_" + measured_key
            if measured_key.startswith(statistic + "_") and floor_key in benchmark:
                unit = measured_key[len(statistic) + 1:]
                found.append((statistic, unit, measured, benchmark[floor_key], ratio))
    order = list(STATISTICS)
    return sorted(found, key=lambda f: order.index(f[0]) if f[0] in order else len(order))


def rows(program, results):
    for benchmark in results.get("benchmarks", []):
        if benchmark.get("run_type") == "aggregate":
            continue
        what, _, floor_text = benchmark.get("label", benchmark["name"]).partition(" | floor: ")
        if benchmark.get("error_occurred"):
            yield f"| {what} | — | failed: {benchmark.get('error_message', '')} | | {floor_text} |"
            continue
        for statistic, unit, measured, floor, ratio in figures(benchmark):
            name = STATISTICS.get(statistic, statistic)
            yield (f"| {what} | {name} | **{ratio_text(measured, floor, ratio)}** | "
                   f"{with_unit(measured, unit)} | {with_unit(floor, unit)}: {floor_text} |")


def main(paths):
    results = {}
    for path in paths:
        with open(path, encoding="utf-8") as file:
            results[os.path.splitext(os.path.basename(path))[0]] = json.load(file)
    programs = [p for p in PROGRAM_ORDER if p in results] + sorted(p for p in results if p not in PROGRAM_ORDER)

    context = next(iter(results.values())).get("context", {}) if results else {}
    cores = os.cpu_count()
    load = " ".join(f"{value:.2f}" for value in os.getloadavg())
    today = datetime.date.today().isoformat()
    out = [
        "# Performance",
        "",
        "Generated by `scripts/bench` (do not edit by hand): the `linux` preset's",
        "benchmarks over winsim, each figure as a ratio to its floor, with the raw",
        "values beside it.",
        "",
        f"- Date: {today}",
        f"- Machine: {cores} cores at {context.get('mhz_per_cpu', '?')} MHz; "
        f"load average {load} when the report was written",
        "- Build: the `linux` preset (RelWithDebInfo)",
        "",
        "| Figure | Statistic | Ratio | Measured | Floor |",
        "|---|---|---|---|---|",
    ]
    for program in programs:
        out.extend(rows(program, results[program]))
    out.append("")
    out.append(NOTES.rstrip())
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: write_report.py RESULT.json...")
    main(sys.argv[1:])
