"""The release on the unit: devhost in the guest loads each shipped library
from /usr/lib/qtx/plugins/, by the unit's own loader, and must name the
release and the build id that the desk's devhost names for the build's own
library: the package installed on the unit is this build's, whole enough to
load. devhost ends at its empty input with status 0."""
import os

from unit.checks.install import loaded_line

JOB = "release"
LIMIT = 120
SECONDS = 8
ROWS = "default"
LABEL = "release"
EACH_KIND = True


def named(line):
    """What a `devhost: loaded PATH RELEASE, build id ID` line says beyond the
    path: (release, build id), None for another line."""
    words = (line or "").split(" ", 3)
    if words[:2] != ["devhost:", "loaded"] or len(words) < 4 or ", " not in words[3]:
        return None
    release, _, build_id = words[3].rpartition(", ")
    return release, build_id


def prepare(ctx):
    library = os.path.join(ctx.build, ctx.kind.library)
    desk = named(loaded_line(ctx.build, library))
    if desk is None:
        raise SystemExit(f"{ctx.label}: the desk's devhost does not load {library}")
    return {"desk": desk}


def talk(ctx, plan, talk):
    return talk.until(lambda l: l.startswith("@exit ")) or []


def judge(ctx, plan, lines):
    """Three checks: the release, the build id, devhost's exit."""
    release, build_id = plan["desk"]
    got = next((named(l) for l in lines if named(l)), None)
    problems = []
    if got is None:
        said = " | ".join(lines[-3:]) or "no line"
        problems += [(check, f"devhost named no loaded library: {said}")
                     for check in ("release", "build id")]
    else:
        if got[0] != release:
            problems.append(("release", f"{got[0]}, the build's {release}"))
        if got[1] != build_id:
            problems.append(("build id", f"{got[1]}, the build's {build_id}"))
    if "@exit 0" not in lines:
        problems.append(("exit", lines[-1] if lines else "no exit status"))
    return 3, problems
