"""Guest itself on recorded consoles, no boot: what it makes of the lines
the console carries."""
import os
import socket
import tempfile
import threading
import time
import unittest

from unit import variants
from unit.guest import Guest

CONSOLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consoles")

with open(os.path.join(CONSOLES, "panic-after-cut.txt"), encoding="utf-8") as f:
    PANIC = f.read()
UP = "\n".join(l for l in PANIC.splitlines() if "Kernel panic" not in l) + "\n"
RECORDED = "6.1.0-28-4kc-malta"  # the kernel the recording's up line names


class Console(unittest.TestCase):
    def guest(self, console, row="24Kf-debian", release=RECORDED):
        """A Guest of `row` whose image's kernel says `release`, and whose
        console carried `console`, read as a boot's is."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        work = tmp.name
        image = os.path.join(work, variants.variant(row).kernel)
        os.makedirs(image)
        with open(os.path.join(image, "kernel"), "w") as f:
            f.write(f"vmlinuz\n{release}\n")
        guest = Guest(work, "cut", row, workdir=work)
        guest.started = time.monotonic()
        desk, unit = socket.socketpair()
        guest.sockets["console"] = desk
        writer = threading.Thread(target=lambda: (unit.sendall(console.encode()), unit.close()))
        writer.start()
        guest._log_console()
        writer.join()
        desk.close()
        return guest

    def test_what_ends_a_guest_early(self):
        mine = "6.1.197-unit-0123456789ab"
        for name, console, row, release, why in [
            ("a boot that went well", UP, "24Kf-debian", RECORDED, None),
            ("a kernel panic after a cut", PANIC, "24Kf-debian", RECORDED, "Kernel panic"),
            ("an initramfs that did not unpack",
             "[    1.2] Initramfs unpacking failed: write error\n", "24Kf-debian", RECORDED,
             "Initramfs unpacking failed"),
            ("no root file system", "unit: no root file system on /dev/vda\n", "24Kf-debian",
             RECORDED, "unit: no root"),
            ("an FPU the variant has not", UP, "24Kc", RECORDED,
             "the guest shows 1 FPU for -cpu 24Kc, want 0"),
            ("a kernel other than the row's", UP, "24Kf", mine,
             f"the guest runs kernel {RECORDED} for the row 24Kf, want {mine} (unit)"),
            ("an up line that names no kernel", UP.replace(f", kernel {RECORDED}", ""),
             "24Kf-debian", RECORDED,
             f"the guest runs kernel unnamed for the row 24Kf-debian, want {RECORDED} (debian)"),
        ]:
            with self.subTest(name):
                guest = self.guest(console, row, release)
                self.assertEqual(guest.ended_early(), why)
                self.assertEqual(guest.console_tail(2), "\n".join(console.splitlines()[-2:]))

    def test_the_console_kept_from_the_next_boot(self):
        guest = self.guest(PANIC)
        kept = guest.keep_console("console-3.log")
        self.assertEqual(os.path.basename(kept), "console-3.log")
        self.assertFalse(os.path.exists(os.path.join(guest.workdir, "console.log")))
        self.assertIn("Kernel panic", guest.console_tail(1))


if __name__ == "__main__":
    unittest.main()
