"""A person's shell on the booted unit: the console on this terminal, the
build folder shared read-only (9p) at /mnt/build, with the next build of the
plug-in made as the install check makes it (BUILD/unit/shell/builds/new/), and
the build's meter-sim on the desk (through the build's emulator) sending a
frame a second into the guest's /dev/ttyS1.

usage: python3 -m unit.checks.shell BUILD CPU MEMORY LIMIT  (MEMORY 0: the variant's)
"""
import os
import subprocess
import sys
import threading

import kinds
from unit.checks.install import builds
from unit.frames import TYPE, meter_sim_argv
from unit.guest import Guest, die_with_parent


def feed(meter, line, size):
    """Each frame of `size` bytes as one burst. The guest holds the port open
    and reads it (jobs/job-shell), so the socket holds no frame for long."""
    while True:
        frame = meter.stdout.read(size)
        if len(frame) < size:
            return
        try:
            line.sendall(frame)
        except OSError:
            return


def share(build):
    """qemu's arguments that give the guest `build`, read-only, as the 9p tag `build`."""
    return ["-fsdev", f"local,id=build,path={build},security_model=none,readonly=on",
            "-device", "virtio-9p-pci,fsdev=build,mount_tag=build"]


def main(build, cpu, memory, limit):
    build = os.path.abspath(build)
    size = kinds.kind(build, TYPE).frame_bytes
    workdir = os.path.join(build, "unit", "shell")
    os.makedirs(workdir, exist_ok=True)
    builds(build, workdir)
    meter = None
    try:
        with Guest(os.path.join(build, "unit"), "shell", cpu, int(memory) or None, int(limit), workdir,
                   console_stdio=True, drives=share(build)) as guest:
            meter = subprocess.Popen(meter_sim_argv(build, ["--count", "0", "--interval-ms", "1000"]),
                                     stdout=subprocess.PIPE, preexec_fn=die_with_parent)
            threading.Thread(target=feed, args=(meter, guest.uart1, size), daemon=True).start()
            status = guest.wait()
            if guest.timed_out:
                print(f"\nboot-unit: the unit was ended after its limit of {limit} s")
    finally:
        if meter:
            meter.kill()
            meter.wait()
    return status


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
