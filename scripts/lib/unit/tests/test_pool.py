"""The guest pool on stand-in drivers: its verdict must hold every
driver's status, also of drivers that end at the same moment, one of
them failing, and of one that left none."""
import os
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))


def pool(script, jobs):
    """Runs `script` after sourcing pool.sh; its status and standard error."""
    text = f"""set -euo pipefail
root={ROOT}
source "$root/scripts/lib/prelude.sh"
P7_UNIT_JOBS={jobs}
source "$root/scripts/lib/unit/pool.sh"
{script}
"""
    p = subprocess.run(["bash", "-c", text], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


# Drivers that wait for one file end together once it is there.
AT_ONCE = "at=$(mktemp -u)\n"
RELEASE = ": >\"$at\"\n"


def driver(name, status):
    return (f"unit_pool_add {name} sh -c 'while [ ! -e \"$1\" ]; do sleep 0.01; done; "
            f"exit {status}' - \"$at\"\n")


WAIT = "unit_pool_wait\nrm -f \"${at:-}\"\necho \"failed=$unit_pool_failed\"\n"

CASES = [
    # name, jobs, script, failed
    ("all pass, ending together", 3, AT_ONCE + driver("a", 0) + driver("b", 0) + driver("c", 0)
     + RELEASE + WAIT, 0),
    ("one of three fails, ending together", 3, AT_ONCE + driver("a", 0) + driver("b", 3)
     + driver("c", 0) + RELEASE + WAIT, 1),
    ("the last fails, ending together", 4, AT_ONCE + "".join(driver(n, 0) for n in "abc")
     + driver("d", 1) + RELEASE + WAIT, 1),
    ("one fails while the pool is full", 2, "unit_pool_add a sh -c 'exit 3'\n"
     "unit_pool_add b sh -c 'exit 0'\nunit_pool_add c sh -c 'exit 0'\n"
     "unit_pool_add d sh -c 'exit 0'\n" + WAIT, 1),
    ("a driver killed", 2, "unit_pool_add a sh -c 'kill -9 $$'\nunit_pool_add b true\n" + WAIT, 1),
    ("a driver that left no status", 2, "unit_pool_add a true\nunit_pool_wait\n"
     "unit_pool_names+=(b)\nunit_pool_verdict || echo failed=1\n", 1),
]


class Pool(unittest.TestCase):
    def test_cases(self):
        for name, jobs, script, failed in CASES:
            with self.subTest(name):
                status, out, err = pool(script, jobs)
                self.assertEqual(status, 0, err)
                self.assertEqual(f"failed={failed}" in out, True, out + err)

    def test_every_log_is_kept(self):
        status, out, err = pool("unit_pool_add a echo from-a\nunit_pool_add b echo from-b\n"
                                "unit_pool_add c echo from-c\nunit_pool_wait\n"
                                "for n in a b c; do unit_pool_log $n; done\n", 2)
        self.assertEqual((status, out), (0, "from-a\nfrom-b\nfrom-c\n"), err)


if __name__ == "__main__":
    unittest.main()
