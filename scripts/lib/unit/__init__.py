"""The booted unit on the desk: one framework (the unit's variants, one boot
of a guest, what every check does around its talk with a guest (runner),
the build as the desk reads it, the meter's frames, the media of the power
cuts) and, in checks/, one file per check that runs on it.
Run as `scripts/lib/unit/py NAME ARGS...` (python3 -m unit.NAME with
scripts/lib on PYTHONPATH)."""
