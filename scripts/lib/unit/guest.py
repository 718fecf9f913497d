"""One boot of the unit: qemu-system-mipsel (the board of variants.py) with the image that
scripts/boot-unit made for the row's kernel (kernel, initramfs, root disk
read-only, in the image's folder of that kernel), the
console and the second and third UARTs on Unix sockets that
this side listens on, under a hard time limit. qemu is this process's child
and is killed when the limit passes, when the guest's job is done, on any
exception or stop signal, and by the kernel if this process dies
(PR_SET_PDEATHSIG), and this side is stopped when the command that started
it dies: no qemu outlives its command.

    with Guest("build/mipsel/unit", job="suite", row="24Kf", limit=600,
               workdir=tmp) as g:
        for line in g.lines(g.uart2): ...
"""
import ctypes
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

from unit import variants

PR_SET_PDEATHSIG = 1


def die_with_parent(signum=signal.SIGKILL):
    """The kernel sends this process `signum` when its parent dies."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signum)


class Stopped(Exception):
    """A stop signal reached this side."""


def _stop(signum, _frame):
    raise Stopped(signal.Signals(signum).name)


class Guest:
    # How the console and each UART are carried: ttyS0 the console, ttyS1
    # the meter's line, ttyS2 the guest's results to the desk.
    UARTS = ("console", "uart1", "uart2")
    BOOTS = 4  # boots that fail before the root's init, at the most
    BOOT_SECONDS = 120  # from qemu's start to the root's init (about 10 s)
    SILENT_SECONDS = 30  # from qemu's start to the kernel's first line (well under 1 s)

    def __init__(self, image, job, row=variants.DEFAULT, memory=None, limit=600, workdir=".",
                 console_stdio=False, drives=(), words=""):
        """`row`: of variants.py; `memory`: in MB, the row's least unless
        given; `drives`: more of qemu's arguments (a medium's, media/);
        `words`: more of the kernel's command line (unit.fs=jffs2)."""
        self.variant = variants.variant(row)
        memory = memory or self.variant.memory
        self.limit = limit
        self.workdir = workdir
        self.console_stdio = console_stdio
        image = os.path.join(image, self.variant.kernel)
        # The kernel's path and what its uname -r says, in one file: an
        # image made meanwhile replaces both at once.
        with open(os.path.join(image, "kernel")) as f:
            kernel, self.release = (f.read().splitlines() + ["", ""])[:2]
        # The root file system read-only: guests side by side share it.
        disk = os.path.join(image, "disk.img")
        self.argv = ["qemu-system-mipsel", "-M", variants.BOARD, "-cpu", self.variant.cpu,
                     "-m", str(memory),
                     "-kernel", kernel, "-initrd", os.path.join(image, "initrd.gz"),
                     "-append", f"console=ttyS0 quiet panic=-1 nokaslr unit.job={job} {words}".strip(),
                     "-drive", f"file={disk},if=none,id=root,format=raw,readonly=on",
                     "-device", "virtio-blk-pci,drive=root",
                     "-no-reboot", "-nic", "none", "-vga", "none", "-display", "none",
                     "-monitor", "none"] + list(drives)
        self.proc = None
        self.timer = None
        self.timed_out = False
        self.started = None
        self.listeners = {}
        self.console_thread = None
        self.sockets = {}
        self.console_log = os.path.join(workdir, "console.log")
        self.up_seconds = None  # from qemu's start to the root's init, on the desk's clock
        self.fpus = None  # the FPUs /proc/cpuinfo shows
        self.kernel = None  # the release the guest's uname -r shows
        self.fatal = None  # what the console said before the guest was ended early
        self.up = threading.Event()  # the root's init has begun
        self.heard = False  # the console has said something
        self.retries = []  # why each boot that was made again failed

    def _listen(self, name):
        path = os.path.join(self.workdir, name + ".sock")
        if os.path.exists(path):
            os.unlink(path)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(path)
        s.listen(1)
        self.listeners[name] = s
        return path

    def __enter__(self):
        self.old_handlers = {s: signal.signal(s, _stop)
                             for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)}
        # A command that started this side and was killed stops it too.
        die_with_parent(signal.SIGTERM)
        if self.console_stdio:
            self._start()  # a person sees the console and boots again if need be
            return self
        # A boot that never reaches the root's init is ended and made again;
        # a guest that failed after its init began is never booted again.
        # Debian's kernel places itself at a random offset drawn from the
        # CPU's cycle counter, whose value at boot depends on the desk's load;
        # some offsets overwrite what qemu's boot loader left for it ("The
        # bootloader didn't provide memsize", "Initramfs unpacking failed",
        # or a silent console: 9 boots in 54 at 48 MB on 2 loaded cores).
        # nokaslr keeps it in place (none in 72), and what may still fail so
        # early is retried.
        for attempt in range(1, self.BOOTS + 1):
            self._start()
            if self._wait_up():
                return self
            why = self.fatal or f"qemu ended with status {self.proc.returncode}"
            self.retries.append(why)
            if attempt == self.BOOTS:
                self.kill()  # the caller sees the guest end and reports it
                return self
            print(f"boot-unit: the boot failed before the root's init ({why}); booting again",
                  file=sys.stderr)
            self._end()
        return self

    def _wait_up(self):
        """Whether the root's init began, before a fatal line, the end of qemu
        or BOOT_SECONDS."""
        start = time.monotonic()
        while not self.fatal and self.proc.poll() is None:
            if self.up.wait(0.5):
                return True
            waited = time.monotonic() - start
            if waited > self.BOOT_SECONDS or (waited > self.SILENT_SECONDS and not self.heard):
                self.fatal = f"no init after {waited:.0f} s" + ("" if self.heard else ", no console")
        return False

    def _start(self):
        self.fatal = None
        self.heard = False
        self.timed_out = False
        self.up.clear()
        argv = list(self.argv)
        if self.console_stdio:
            # A person's console: Ctrl-A x ends qemu, Ctrl-C goes to the guest.
            argv += ["-serial", "mon:stdio"]
            names = self.UARTS[1:]
        else:
            names = self.UARTS
        for name in names:
            path = self._listen(name)
            argv += ["-chardev", f"socket,id={name},path={path}", "-serial", f"chardev:{name}"]
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, preexec_fn=die_with_parent,
                                     stdin=None if self.console_stdio else subprocess.DEVNULL)
        self.timer = threading.Timer(self.limit, self._time_out)
        self.timer.daemon = True
        self.timer.start()
        for name in names:
            self.sockets[name] = self._accept(self.listeners[name])
        if not self.console_stdio:
            self.console_thread = threading.Thread(target=self._log_console, daemon=True)
            self.console_thread.start()

    def _accept(self, listener):
        listener.settimeout(1.0)
        while True:
            try:
                conn, _ = listener.accept()
                conn.settimeout(None)
                return conn
            except socket.timeout:
                if self.proc.poll() is not None:
                    raise RuntimeError(f"qemu ended at start with status {self.proc.returncode}")

    def _log_console(self):
        with open(self.console_log, "w", encoding="utf-8") as log:
            for line in self.lines(self.sockets["console"]):
                log.write(line + "\n")
                log.flush()
                self._console_line(line)

    def _console_line(self, line):
        self.heard = True
        # A guest that cannot go on is ended now, not at the limit.
        for fatal in ("Kernel panic", "Initramfs unpacking failed", "unit: no root"):
            if fatal in line and not self.fatal:
                self.fatal = fatal
                threading.Timer(1.0, self.kill).start()
        m = re.search(r"unit: up after [0-9.]+ s, (\d+) FPU, .*?(?:, kernel (\S+))?$", line)
        if m and not self.up.is_set():
            self.up_seconds = time.monotonic() - self.started
            self.fpus = int(m.group(1))
            self.kernel = m.group(2)
            self.up.set()  # up first: a guest that fails from here is not booted again
            # A CPU or a kernel that is not the row's proves nothing of it:
            # the guest fails.
            problem = self.fpu_problem() or self.kernel_problem()
            if problem and not self.fatal:
                self.fatal = problem
                self.kill()

    def _time_out(self):
        self.timed_out = True
        self.kill()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()

    @property
    def uart1(self):
        return self.sockets["uart1"]

    @property
    def uart2(self):
        return self.sockets["uart2"]

    def lines(self, conn):
        """The lines the guest writes to a UART, as text, until it ends."""
        pending = b""
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                if pending:
                    yield pending.decode("utf-8", "replace")
                return
            pending += chunk
            *done, pending = pending.split(b"\n")
            for line in done:
                yield line.rstrip(b"\r").decode("utf-8", "replace")

    def wait(self):
        """Waits for qemu to end (the guest powers off, or the limit kills it)."""
        status = self.proc.wait()
        self.seconds = time.monotonic() - self.started
        if self.console_thread:
            self.console_thread.join(timeout=5)
        return status

    def ended_early(self):
        """Why the guest was ended before its job was done: "the time limit",
        what the console said, or None."""
        return "the time limit" if self.timed_out else self.fatal

    def fpu_problem(self):
        """What is wrong with the guest's FPU for its variant, if anything."""
        want = 1 if self.variant.fpu else 0
        if self.fpus != want:
            return f"the guest shows {self.fpus} FPU for -cpu {self.variant.cpu}, want {want}"
        return None

    def kernel_problem(self):
        """What is wrong with the guest's kernel for its row, if anything."""
        if self.kernel != self.release:
            return (f"the guest runs kernel {self.kernel or 'unnamed'} for the row "
                    f"{self.variant.name}, want {self.release} ({self.variant.kernel})")
        return None

    def console_tail(self, count=40):
        try:
            with open(self.console_log, "rb") as log:
                text = log.read().decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n".join(text.replace("\r", "").splitlines()[-count:])

    def keep_console(self, name):
        """Moves the ended guest's console log to NAME in the workdir, where
        the next boot does not write; its path."""
        path = os.path.join(self.workdir, name)
        os.replace(self.console_log, path)
        self.console_log = path
        return path

    def __exit__(self, *exc):
        self._end()
        for s, handler in self.old_handlers.items():
            signal.signal(s, handler)
        return False

    def _end(self):
        if self.timer:
            self.timer.cancel()
        self.kill()
        if self.proc:
            self.proc.wait()
        if self.console_thread:
            self.console_thread.join(timeout=5)
        for s in list(self.sockets.values()) + list(self.listeners.values()):
            s.close()
        for name in self.listeners:
            try:
                os.unlink(os.path.join(self.workdir, name + ".sock"))
            except OSError:
                pass
        self.sockets, self.listeners = {}, {}
