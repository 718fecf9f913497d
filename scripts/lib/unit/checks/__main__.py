import sys

from unit import checks, runner

args = sys.argv[1:]
if len(args) == 2 and args[0] == "list":
    print("\n".join(" ".join(r) for r in checks.runs(args[1])))
elif len(args) in (5, 6) and args[0] == "run" and args[1] in checks.registry():
    sys.exit(runner.run(checks.registry()[args[1]], *args[1:]))
else:
    sys.exit(checks.__doc__)
