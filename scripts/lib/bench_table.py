#!/usr/bin/env python3
"""Prints the benchmark table: every row of bench/goals, from the instruction
counts of scripts/lib/bench_count.py and/or one Google Benchmark JSON output
with interleaved repetitions. The goals are judged on the instruction counts,
which are the same on every run; without them (the booted unit has no
valgrind) on the times. Each time is the best (least) of its repetitions,
since other work on the machine only ever adds time. Allocation counts are
the counted calls' exact ones, else the most of any repetition.

With --pins, the counts are also held to a pinned run's (bench/counts.*.json,
bench_count.py's output): where the toolchain is the same, every count must be
the pinned one exactly, so a floor or an operation that changes by a few
instructions is seen; where it is not, the pins are not compared and a line
says so. --doc DOC:NAME holds DOC's table of that name (between its marker
lines) to the table of these counts, or with --write-doc writes it there.

usage: bench_table.py GOALS [--counts COUNTS.json] [--times RESULTS.json]
                      [--emulated NOTE [--emulator NAME]] [--gate]
                      [--pins PINS.json] [--doc DOC:NAME [--write-doc]]
"""
import argparse
import json
import math
import os
import sys

parser = argparse.ArgumentParser()
parser.add_argument("goals")
parser.add_argument("--counts", help="bench_count.py's output")
parser.add_argument("--times", help="Google Benchmark's JSON output")
parser.add_argument("--emulator", default="qemu-mipsel",
                    help="with --emulated: what ran the benchmarks, for the line below the table")
parser.add_argument("--emulated", metavar="NOTE",
                    help="the run was under an emulator: print NOTE below the table")
parser.add_argument("--gate", action="store_true",
                    help="exit 1 when a goal is not met or a count is not its pin")
parser.add_argument("--pins", help="a pinned bench_count.py output the counts must equal")
parser.add_argument("--doc", metavar="DOC:NAME", help="the document's table NAME holds this table")
parser.add_argument("--write-doc", action="store_true", help="with --doc: write the table there")
args = parser.parse_args()
if not args.counts and not args.times:
    parser.error("give --counts, --times or both")
if (args.pins or args.doc) and not args.counts:
    parser.error("--pins and --doc need --counts")
if args.write_doc and not args.doc:
    parser.error("--write-doc needs --doc")

counted = json.load(open(args.counts)) if args.counts else None
counts = counted["counts"] if counted else None
runs = json.load(open(args.times)) if args.times else None
iterations = [b for b in runs["benchmarks"] if b.get("run_type") == "iteration"] if runs else []
best = {}
for b in iterations:
    name = b["run_name"]
    if name not in best or b["real_time"] < best[name]["real_time"]:
        best[name] = b


def instr(name):
    if name not in counts:
        raise SystemExit(f"bench/goals names {name}, which the count did not measure")
    return counts[name]["instructions"]


def ns(name):
    if name not in best:
        raise SystemExit(f"bench/goals names {name}, which the run did not measure")
    b = best[name]
    return b["real_time"] * {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]


def fmt_ns(t):
    return f"{t / 1000:.2f} us" if t >= 10000 else f"{t:.1f} ns"


def fmt_instr(n):
    return f"{n:.0f}" if n >= 100 else f"{n:.1f}"


# The measures shown, the judged one first: (column head, a name's value,
# its format, the unit a per-name figure adds).
measures = []
if counts is not None:
    measures.append(("instr/op", instr, fmt_instr, " instr"))
if runs is not None:
    measures.append(("time", ns, fmt_ns, ""))


def verdict(ok):
    return "met" if ok else "NOT MET"


rows = []
unmet = []


def judge(label, ok):
    if not ok:
        unmet.append(label)
    return verdict(ok)


def ratio(label, name, floor, goal):
    cells = []
    for _, value, fmt, _ in measures:
        t, f = value(name), value(floor)
        cells += [fmt(t), f"{fmt(f)} ({floor})" if not cells else fmt(f), f"{t / f:.2f}"]
    first = measures[0][1]
    is_goal = goal != "-"
    met = "info"
    if is_goal:
        met = judge(label, first(name) / first(floor) <= float(goal))
    rows.append((label, *cells, f"<= {float(goal):.2f}" if is_goal else "-", met))


# Each name walked costs a lookup in the aoValues map, a log factor (twice
# the depth at 256 names as at 16); a walk that grew quadratically would cost
# 16 times as much per name at 256. So the growth counts as linear while the
# per-name cost at the last argument stays within `factor` times that at the
# second.
def walk(label, name, arguments, factor):
    steps = [int(a) for a in arguments.split()]
    second, last = steps[1], steps[-1]
    floor = f"{name}/{steps[0]}"

    def per_name(value, n):
        return (value(f"{name}/{n}") - value(floor)) / n

    cells = [c for _, value, fmt, _ in measures for c in (fmt(value(floor)), "-", "1.00")]
    rows.append((label.format(n=steps[0]), *cells, "-", "floor of the walk"))
    for n in steps[1:]:
        cells, notes = [], []
        for i, (_, value, fmt, unit) in enumerate(measures):
            t, base = value(f"{name}/{n}"), value(floor)
            cells += [fmt(t), f"{fmt(base)} ({floor})" if i == 0 else fmt(base), f"{t / base:.2f}"]
            note = f"{fmt(per_name(value, n))}{unit}/name"
            if n == last:
                note += f", {per_name(value, last) / per_name(value, second):.2f}x of /{second}"
            notes.append(note)
        goal, met = "-", "; ".join(notes)
        if n == last:
            value = measures[0][1]
            goal = f"linear: per name <= {factor}x /{second}"
            ok = per_name(value, last) <= float(factor) * per_name(value, second)
            met += ": " + judge(label.format(n=n), ok)
        rows.append((label.format(n=n), *cells, goal, met))


def allocs(label, name, goal):
    if counts is not None:
        a = counts[name]["allocs"] if name in counts else math.nan
    else:
        found = [b.get("allocs", math.nan) for b in iterations if b["run_name"] == name]
        a = max(found) if found else math.nan
    cells = [f"{a:g} allocs"] + ["-"] * (3 * len(measures) - 1)
    rows.append((label, *cells, goal, judge(label, a <= float(goal))))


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

head = ["benchmark"]
for i, (name, _, _, _) in enumerate(measures):
    head += [name, "floor", "ratio"] if i == 0 else [name, f"floor {name}", f"{name} ratio"]
head += ["goal", "met"]
width = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]


def line(r):
    return "| " + " | ".join(c.ljust(w) for c, w in zip(r, width)) + " |"


out = [line(head), "|" + "|".join("-" * (w + 2) for w in width) + "|"]
out += [line(r) for r in rows]
out.append("")
if counts is not None:
    out.append(f"Goals judged on instructions per call (valgrind's callgrind, "
               f"{counted['iterations']} counted calls each, the same on every run)" +
               ("; times informative." if runs else "."))
    made = counted.get("toolchain", {})
    if made:
        out.append("Counted with " + ", ".join(f"{k} {v}" for k, v in made.items()) + ".")
else:
    out.append("Goals judged on times: no instruction counts for this run.")
if runs is not None:
    ctx = runs["context"]
    reps = max(b.get("repetitions", 1) for b in runs["benchmarks"])
    model = "unknown CPU"
    for text in open("/proc/cpuinfo"):
        if text.startswith("model name"):
            model = text.split(":", 1)[1].strip()
            break
    where = f"{args.emulator} on {model}" if args.emulated else model
    out.append(f"Times: {where}, {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, "
               f"load {', '.join(f'{x:.2f}' for x in ctx.get('load_avg', []))}; {ctx['date']}; "
               f"best of {reps} interleaved runs each")
if args.emulated:
    out.append(args.emulated)
print("\n".join(out))


# Each count against its pin, where the pins were counted with the same
# toolchain; a difference is unmet like a goal.
def hold_to_pins(path):
    pinned = json.load(open(path))
    made, ours = pinned.get("toolchain", {}), counted.get("toolchain", {})
    if made != ours:
        differ = ", ".join(f"{k} {ours.get(k, '-')} (pinned: {made.get(k, '-')})"
                           for k in sorted(set(made) | set(ours)) if made.get(k) != ours.get(k))
        print(f"{path}: counted with another toolchain, counts not held to it: {differ}")
        return
    regenerate = f"; if the change is meant, scripts/check-bench --update writes {path}"
    differ = 0
    for name in sorted(set(pinned["counts"]) | set(counts)):
        was = pinned["counts"].get(name, {}).get("instructions")
        now = counts.get(name, {}).get("instructions")
        if was != now:
            said = f"{name}: {now} instructions per call, pinned {was}"
            print(f"{said} ({path}{regenerate})", file=sys.stderr)
            unmet.append(said)
            differ += 1
    if not differ:
        print(f"{path}: every count as pinned.")


# The document's table NAME: the lines between its two marker lines.
def doc_table(spec, table):
    path, _, name = spec.rpartition(":")
    if not path or not name:
        raise SystemExit(f"--doc takes DOC:NAME, not {spec}")
    begin = f"<!-- bench table {name}: scripts/check-bench --update writes it from bench/counts.{name}.json -->"
    end = f"<!-- end of bench table {name} -->"
    text = open(path).read().split("\n")
    if text.count(begin) != 1 or text.count(end) != 1 or text.index(begin) > text.index(end):
        raise SystemExit(f"{path} has no table {name} between the lines {begin} and {end}")
    first, last = text.index(begin) + 1, text.index(end)
    if args.write_doc:
        text[first:last] = table
        tmp = path + ".tmp"
        with open(tmp, "w") as f:
            f.write("\n".join(text))
        os.replace(tmp, path)
    elif text[first:last] != table:
        raise SystemExit(f"{path}: the bench table {name} is not that of bench/counts.{name}.json "
                         f"(scripts/check-bench --update writes it)")


if args.pins:
    hold_to_pins(args.pins)
if args.doc:
    doc_table(args.doc, out)
if args.gate and unmet:
    print(f"goals not met: {', '.join(unmet)}", file=sys.stderr)
    sys.exit(1)
