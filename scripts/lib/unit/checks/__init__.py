"""One file per check on the booted unit; each runs as `python3 -m unit.checks.NAME`."""
