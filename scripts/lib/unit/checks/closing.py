"""The end of a check's run: what failed, the closing line, and the console's
last lines where anything failed."""


def closing(label, checks, problems, console, log):
    """Prints each of `problems` ((check, what) pairs), then `label: N passed,
    M failed` of `checks` (a check failed once however many problems it has),
    and on a failure `console` (the last lines of the console log `log`).
    Returns the run's status."""
    for check, what in problems:
        print(f"{label}: FAILED {check}: {what}")
    failed = min(checks, len({check for check, _ in problems}))
    print(f"{label}: {checks - failed} passed, {failed} failed")
    if problems:
        print(f"{label}: the console's last lines ({log}):\n{console}")
    return 1 if problems else 0
