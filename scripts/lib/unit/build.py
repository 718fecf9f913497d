"""The mipsel build as the desk reads it: its tests (ctest's list), the
emulator its test commands start programs with, and the folders that
emulator finds the target's libraries in.

    python3 -m unit.build libdirs BUILD    those folders, one a line: the guest gets the same
"""
import json
import os
import subprocess
import sys


def ctest_tests(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["tests"]


def emulator(build, tests=None):
    """The words before the program in the build's test commands."""
    build = os.path.abspath(build)
    for test in ctest_tests(build) if tests is None else tests:
        command = test.get("command") or []
        for i, word in enumerate(command):
            if word.startswith(build + "/"):
                return command[:i]
    return []


def libdirs(build):
    """The emulator's LD_LIBRARY_PATH and the library folders of its -L root."""
    words = emulator(build)
    dirs = []
    for i, word in enumerate(words):
        if word.startswith("LD_LIBRARY_PATH="):
            dirs += [d for d in word.split("=", 1)[1].split(":") if d]
        elif word == "-L" and i + 1 < len(words):
            dirs += [os.path.join(words[i + 1], sub) for sub in
                     ("lib", "usr/lib", "lib/mipsel-linux-gnu", "usr/lib/mipsel-linux-gnu")]
    return dirs


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "libdirs":
        print("\n".join(libdirs(sys.argv[2])))
    else:
        sys.exit(__doc__)
