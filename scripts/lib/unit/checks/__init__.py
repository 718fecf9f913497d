"""The checks on the booted unit, one module a check. A module that names
its guest's `JOB` is registered: scripts/check-booted runs it on each row
of variants.py that its `ROWS` says, through unit/runner.py. What such a
module holds:

    JOB      the guest's job, jobs/job-JOB
    LIMIT    seconds before its guest is ended and fails
    SECONDS  about how long its guest runs: the longest start first
    ROWS     "each" (every row of variants.py) or "default" (its default)
    LABEL    the first word of its lines ("" for none)
    EACH_KIND  True: a run for each kind the package ships (else its first)
    FOLDER   the run's folder under BUILD/unit (default NAME-ROW-MEMORY)
    prepare(ctx)              optional: the run's plan, a dict handed to the
                              steps below; its "drives", "words" and "guest"
                              (a Guest class) go to the boot
    talk(ctx, plan, talk)     the talk with the guest (runner.Talk): its outcome
    judge(ctx, plan, outcome) (checks, problems), each problem (check, text)
    notes(ctx, plan, outcome, guest)  optional: lines before the closing line

    python3 -m unit.checks list BUILD         the runs, NAME ROW KIND a line, longest first
    python3 -m unit.checks run NAME BUILD ROW MEMORY [KIND]
                                              one run (MEMORY 0: the row's least)
"""
import importlib
import pkgutil

from unit import runner, variants


def registry():
    """Every registered check module by name."""
    found = {}
    for info in sorted(pkgutil.iter_modules(__path__), key=lambda i: i.name):
        if info.name.startswith("_"):
            continue
        module = importlib.import_module(f"{__name__}.{info.name}")
        if hasattr(module, "JOB"):
            found[info.name] = module
    return found


def rows(check):
    if check.ROWS == "default":
        return [variants.DEFAULT]
    return [v.name for v in variants.VARIANTS]


def runs(build, checks=None):
    """(name, row, kind type) of every run, the longest first: by each check's
    SECONDS, its rows slowest first (the table's order)."""
    checks = registry() if checks is None else checks
    shipped = [k.type for k in runner.shipped(build)]
    out = []
    for name, check in sorted(checks.items(), key=lambda c: -c[1].SECONDS):
        for row in rows(check):
            for type_ in shipped if getattr(check, "EACH_KIND", False) else shipped[:1]:
                out.append((name, row, type_))
    return out
