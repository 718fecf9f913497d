#!/usr/bin/env python3
"""Prints the benchmark table: every row of bench/goals, from one Google
Benchmark JSON output with interleaved repetitions. Each figure is the best
(least) time of its repetitions, since other work on the machine only ever
adds time; allocation counts are the most of any repetition.

usage: bench_table.py RESULTS.json GOALS [--emulated NOTE [--emulator NAME]]
"""
import argparse
import json
import math

parser = argparse.ArgumentParser()
parser.add_argument("results")
parser.add_argument("goals")
parser.add_argument("--emulator", default="qemu-mipsel",
                    help="with --emulated: what ran the benchmarks, for the line below the table")
parser.add_argument("--emulated", metavar="NOTE",
                    help="the run was under an emulator: print NOTE below the table")
args = parser.parse_args()

runs = json.load(open(args.results))
iterations = [b for b in runs["benchmarks"] if b.get("run_type") == "iteration"]
best = {}
for b in iterations:
    name = b["run_name"]
    if name not in best or b["real_time"] < best[name]["real_time"]:
        best[name] = b
reps = max(b.get("repetitions", 1) for b in runs["benchmarks"])


def ns(name):
    if name not in best:
        raise SystemExit(f"bench/goals names {name}, which the run did not measure")
    b = best[name]
    return b["real_time"] * {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]


def fmt(t):
    return f"{t / 1000:.2f} us" if t >= 10000 else f"{t:.1f} ns"


def verdict(ok):
    return "met" if ok else "NOT MET"


rows = []


def ratio(label, name, floor, goal):
    t, f = ns(name), ns(floor)
    judged = goal != "-"
    ok = not judged or t / f <= float(goal)
    rows.append((label, fmt(t), f"{fmt(f)} ({floor})", f"{t / f:.2f}",
                 f"<= {float(goal):.2f}" if judged else "-", verdict(ok) if judged else "info"))


# Each name walked costs a lookup in the aoValues map, a log factor (twice
# the depth at 256 names as at 16); a walk that grew quadratically would cost
# 16 times as much per name at 256. So the growth counts as linear while the
# per-name cost at the last argument stays within `factor` times that at the
# second.
def walk(label, name, arguments, factor):
    counts = [int(a) for a in arguments.split()]
    base = ns(f"{name}/{counts[0]}")
    per = {n: (ns(f"{name}/{n}") - base) / n for n in counts[1:]}
    rows.append((label.format(n=counts[0]), fmt(base), "-", "1.00", "-", "floor of the walk"))
    second, last = counts[1], counts[-1]
    for n in counts[1:]:
        t = ns(f"{name}/{n}")
        note = f"{per[n]:.1f} ns/name"
        goal = "-"
        if n == last:
            ok = per[last] <= float(factor) * per[second]
            note += f", {per[last] / per[second]:.2f}x of /{second}: {verdict(ok)}"
            goal = f"linear: per name <= {factor}x /{second}"
        rows.append((label.format(n=n), fmt(t), f"{fmt(base)} ({name}/{counts[0]})",
                     f"{t / base:.2f}", goal, note))


def allocs(label, name, goal):
    counts = [b.get("allocs", math.nan) for b in iterations if b["run_name"] == name]
    a = max(counts) if counts else math.nan
    ok = a <= float(goal)
    rows.append((label, f"{a:g} allocs", "-", "-", goal, verdict(ok)))


kinds = {"ratio": (ratio, 5), "walk": (walk, 5), "allocs": (allocs, 4)}
for number, text in enumerate(open(args.goals), 1):
    text = text.strip()
    if not text or text.startswith("#"):
        continue
    fields = [f.strip() for f in text.split("|")]
    kind = kinds.get(fields[0])
    if kind is None or len(fields) != kind[1]:
        raise SystemExit(f"{args.goals}:{number}: not a goal line: {text}")
    kind[0](*fields[1:])

head = ("benchmark", "time", "floor", "ratio", "goal", "met")
width = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]


def line(r):
    return "| " + " | ".join(c.ljust(w) for c, w in zip(r, width)) + " |"


print(line(head))
print("|" + "|".join("-" * (w + 2) for w in width) + "|")
for r in rows:
    print(line(r))

ctx = runs["context"]
model = "unknown CPU"
for text in open("/proc/cpuinfo"):
    if text.startswith("model name"):
        model = text.split(":", 1)[1].strip()
        break
where = f"{args.emulator} on {model}" if args.emulated else model
print(f"\n{where}, {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, "
      f"load {', '.join(f'{x:.2f}' for x in ctx.get('load_avg', []))}; {ctx['date']}; "
      f"best of {reps} interleaved runs each")
if args.emulated:
    print(args.emulated)
