"""The benchmarks on the booted unit, for scripts/bench --unit.

usage: python3 -m unit.checks.bench BUILD CPU MEMORY LIMIT REPS SECONDS OUT.json

Boots the unit with the benchmark job, runs p7_bench there with REPS
interleaved repetitions of SECONDS each, and writes its JSON to OUT.json.
"""
import os
import sys

from unit import variants
from unit.guest import Guest


def main(build, cpu, memory, limit, reps, seconds, out_json):
    memory = int(memory) or variants.variant(cpu).memory
    workdir = os.path.join(os.path.abspath(build), "unit", f"bench-{cpu}-{memory}")
    os.makedirs(workdir, exist_ok=True)
    text, status = [], None
    with Guest(os.path.join(build, "unit"), "bench", cpu, memory, int(limit),
               workdir) as guest:
        inside = False
        for line in guest.lines(guest.uart2):
            if line == "@ready":
                guest.uart2.sendall(f"{reps} {seconds}\n".encode())
            elif line == "@json":
                inside = True
            elif line.startswith("@exit "):
                status = int(line.split()[1])
                break
            elif inside:
                text.append(line)
        guest.wait()
        if status != 0 or guest.fatal:
            print(f"p7_bench on the unit ({cpu}) failed{': ' + guest.fatal if guest.fatal else ''}; "
                  "the console's last lines:\n"
                  f"{guest.console_tail()}", file=sys.stderr)
            return 1
    with open(out_json, "w") as f:
        f.write("\n".join(text) + "\n")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
