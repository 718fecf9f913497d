"""One boot of the unit: qemu-system-mipsel (malta) with the image that
scripts/boot-unit made (kernel, initramfs, root disk read-only), the
console and the second and third UARTs on Unix sockets that
this side listens on, under a hard time limit. qemu is this process's child
and is killed when the limit passes, when the guest's job is done, on any
exception or stop signal, and by the kernel if this process dies
(PR_SET_PDEATHSIG), and this side is stopped when the command that started
it dies: no qemu outlives its command.

    with Guest("build/mipsel/unit", job="suite", cpu="24Kf", memory=48,
               limit=600, workdir=tmp) as g:
        for line in g.lines(g.uart2): ...
"""
import ctypes
import os
import re
import signal
import socket
import subprocess
import threading
import time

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

    def __init__(self, image, job, cpu="24Kf", memory=48, limit=600, workdir=".",
                 console_stdio=False):
        self.limit = limit
        self.workdir = workdir
        self.console_stdio = console_stdio
        with open(os.path.join(image, "kernel")) as f:
            kernel = f.read().strip()
        # The root file system read-only: guests side by side share it.
        disk = os.path.join(image, "disk.img")
        self.argv = ["qemu-system-mipsel", "-M", "malta", "-cpu", cpu, "-m", str(memory),
                     "-kernel", kernel, "-initrd", os.path.join(image, "initrd.gz"),
                     "-append", f"console=ttyS0 quiet panic=-1 unit.job={job}",
                     "-drive", f"file={disk},if=none,id=root,format=raw,readonly=on",
                     "-device", "virtio-blk-pci,drive=root",
                     "-no-reboot", "-nic", "none", "-vga", "none", "-display", "none",
                     "-monitor", "none"]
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
        self.fatal = None  # what the console said before the guest was ended early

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
        return self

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
        with open(self.console_log, "wb") as log:
            conn = self.sockets["console"]
            while True:
                try:
                    chunk = conn.recv(65536)
                except OSError:
                    return
                if not chunk:
                    return
                # A guest that cannot go on is ended now, not at the limit.
                for fatal in (b"Kernel panic", b"Initramfs unpacking failed", b"unit: no root"):
                    if fatal in chunk and not self.fatal:
                        self.fatal = fatal.decode()
                        threading.Timer(1.0, self.kill).start()
                if self.up_seconds is None and b"unit: up after" in chunk:
                    self.up_seconds = time.monotonic() - self.started
                    m = re.search(rb"unit: up after [0-9.]+ s, (\d+) FPU", chunk)
                    self.fpus = int(m.group(1)) if m else None
                log.write(chunk)
                log.flush()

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

    def fpu_problem(self, cpu):
        """What is wrong with the guest's FPU for the CPU asked for, if anything:
        24Kf has one, 24Kc none (the kernel emulates its instructions)."""
        want = 1 if cpu.endswith("f") else 0
        if self.fpus != want:
            return f"the guest shows {self.fpus} FPU for -cpu {cpu}, want {want}"
        return None

    def console_tail(self, count=40):
        try:
            with open(self.console_log, "rb") as log:
                text = log.read().decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n".join(text.replace("\r", "").splitlines()[-count:])

    def __exit__(self, *exc):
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
        for s, handler in self.old_handlers.items():
            signal.signal(s, handler)
        return False
