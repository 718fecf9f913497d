"""The benchmarks on the booted unit, for scripts/bench --unit.

usage: python3 -m unit.checks.bench BUILD CPU MEMORY LIMIT REPS SECONDS LOADS OUT.json OUT.load

Boots the unit with the benchmark job, runs p7_bench there with REPS
interleaved repetitions of SECONDS each, and writes its JSON to OUT.json;
then p7_load_cost with LOADS fresh processes a library, whose table goes to
OUT.load.
"""
import os
import sys

from unit import runner, variants


def main(build, cpu, memory, limit, reps, seconds, loads, out_json, out_load):
    memory = int(memory) or variants.variant(cpu).memory
    workdir = os.path.join(os.path.abspath(build), "unit", f"bench-{cpu}-{memory}")
    os.makedirs(workdir, exist_ok=True)
    text, load, status = [], [], None
    into = None
    # The benchmarks measure the meter's library, the first the package ships.
    with runner.boot(build, "bench", cpu, memory, int(limit), workdir,
                     runner.kind_of(build)) as guest:
        for line in guest.lines(guest.uart2):
            if line == "@ready":
                guest.uart2.sendall(f"{reps} {seconds} {loads}\n".encode())
            elif line == "@json":
                into = text
            elif line == "@load":
                into = load
            elif line.startswith("@exit "):
                status = int(line.split()[1])
                break
            elif into is not None:
                into.append(line)
        guest.wait()
        problems = runner.guest_problems(guest, status is None)
        if status != 0 or problems:
            print("\n".join(load), file=sys.stderr)
            print(f"p7_bench or p7_load_cost on the unit ({cpu}) failed"
                  + "".join(f"; {p}" for p in problems) + "; the console's last lines:\n"
                  f"{guest.console_tail()}", file=sys.stderr)
            return 1
    with open(out_json, "w") as f:
        f.write("\n".join(text) + "\n")
    with open(out_load, "w") as f:
        f.write("\n".join(load) + "\n")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 10:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
