"""A root file system on this machine, read as the unit's loader reads it:
every path, and every link, taken inside the root."""
import glob
import os
import re

from .elf import Damaged, Elf, NotElf, NotRegular, read_regular

CONF_LIMIT = 64 << 10  # an ld.so.conf is a few lines; more is no ld.so.conf
CONF_DEPTH = 8


class BadInput(Exception):
    """An argument that cannot be read: status 2."""


class Resolved:
    """Where a path of the unit leads: its final path in the unit, that
    file on this machine, and the last link followed on the way."""

    def __init__(self, path, host, link, loop=False):
        self.path, self.host, self.link, self.loop = path, host, link, loop

    @property
    def exists(self):
        return not self.loop and os.path.lexists(self.host) and not os.path.islink(self.host)

    def why_missing(self):
        if self.loop:
            return "a loop of links in the unit"
        if self.link:
            return f"a link to {self.link}, which is not in the unit"
        return "not in the unit"


class Unit:
    def __init__(self, root):
        if not os.path.isdir(root):
            raise BadInput(f"{root}: not a folder (give a copy or mount of the unit's root file system)")
        try:
            os.listdir(root)
        except OSError as error:
            raise BadInput(f"{root}: cannot be read ({error.strerror})") from None
        self.root = os.path.abspath(root)
        self._elves = {}
        self.faults = []  # what of the unit's configuration cannot be read, told as problems

    def resolve(self, path):
        """PATH of the unit (absolute), following links as the unit does:
        absolute targets start at the root, and '..' stops there."""
        parts = [p for p in path.split("/") if p]
        done, hops, link = "", 0, None
        while parts:
            part = parts.pop(0)
            if part == ".":
                continue
            if part == "..":
                done = os.path.dirname(done).rstrip("/")
                continue
            here = self.root + done + "/" + part
            if os.path.islink(here):
                hops += 1
                if hops > 40:
                    return Resolved(done + "/" + part, here, link, loop=True)
                target = os.readlink(here)
                if not parts:  # the link that names the file itself, not a folder on the way
                    link = target
                if target.startswith("/"):
                    done = ""
                parts = [p for p in target.split("/") if p] + parts
                continue
            done = done + "/" + part
        return Resolved(done or "/", self.root + done, link)

    def unit_path(self, host_path):
        """The unit's path of a file on this machine inside the root, else None."""
        path = os.path.abspath(host_path)
        for root in dict.fromkeys((self.root, os.path.realpath(self.root))):
            if path.startswith(root + "/"):
                return path[len(root):]
        return None

    def exists(self, path):
        return self.resolve(path).exists

    def elf(self, path):
        """(Elf, None) for the unit's file PATH, or (None, why it is none)."""
        if path not in self._elves:
            self._elves[path] = self._read(path)
        return self._elves[path]

    def _read(self, path):
        where = self.resolve(path)
        if not where.exists:
            return None, where.why_missing()
        if os.path.isdir(where.host):
            return None, "a folder, not a file"
        try:
            return Elf(where.host, path), None
        except (NotElf, Damaged) as error:
            return None, str(error).split(": ", 1)[1]
        except NotRegular as error:
            return None, error.strerror
        except OSError as error:
            return None, f"cannot be read ({error.strerror})"

    def listdir(self, path):
        """The names in the unit's folder PATH; none where there is no such
        folder; BadInput where there is one that cannot be read."""
        where = self.resolve(path)
        if not where.exists or not os.path.isdir(where.host):
            return []
        try:
            return sorted(os.listdir(where.host))
        except OSError as error:
            raise BadInput(f"{self.root}{where.path}: cannot be read ({error.strerror})") from None

    def read(self, path):
        """The text of the unit's configuration file PATH; "" where there is
        none, and where it cannot be read, told in faults."""
        where = self.resolve(path)
        if not where.exists:
            return ""
        try:
            data = read_regular(where.host, CONF_LIMIT + 1)
        except OSError as error:
            self.faults.append(f"{path}: cannot be read ({error.strerror})")
            return ""
        if len(data) > CONF_LIMIT:
            self.faults.append(f"{path}: larger than {CONF_LIMIT} bytes: not read")
            return ""
        return data.decode("utf-8", "replace")

    def conf_dirs(self, path="/etc/ld.so.conf", depth=0, read=None):
        """The folders of ld.so.conf and the files it includes, each file
        read once and includes followed CONF_DEPTH deep."""
        read = set() if read is None else read
        where = self.resolve(path).path
        if where in read:
            return []
        read.add(where)
        if depth > CONF_DEPTH:
            self.faults.append(f"{path}: included more than {CONF_DEPTH} deep: not read")
            return []
        dirs = []
        for line in self.read(path).splitlines():
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("include"):
                pattern = line.split(None, 1)[1] if len(line.split(None, 1)) > 1 else ""
                if not pattern.startswith("/"):
                    pattern = os.path.dirname(path) + "/" + pattern
                folder, name = os.path.split(pattern)
                where = self.resolve(folder)
                # The root's own path is taken literally: only the pattern globs.
                for found in sorted(glob.glob(glob.escape(where.host) + "/" + name)):
                    dirs += self.conf_dirs(folder + "/" + os.path.basename(found), depth + 1, read)
            elif not line.startswith("hwcap"):
                dirs += [d for d in re.split(r"[\s:,=]+", line) if d.startswith("/")]
        return dirs

    def library_dirs(self, extra):
        """Where the loader looks, in order: EXTRA (the RPATH and RUNPATH
        folders, in the loader's order), ld.so.conf, musl's path file, /lib
        and /usr/lib and their multiarch folders. A folder among them that
        cannot be read is BadInput."""
        dirs = list(extra) + self.conf_dirs()
        for path_file in self.listdir("/etc"):
            if re.fullmatch(r"ld-musl-.*\.path", path_file):
                dirs += [d for d in re.split(r"[\s:]+", self.read("/etc/" + path_file)) if d]
        for base in ("/lib", "/usr/lib"):
            dirs += [f"{base}/{d}" for d in self.listdir(base) if re.fullmatch(r"\w+-linux-\w+", d)]
        dirs = list(dict.fromkeys(dirs + ["/lib", "/usr/lib"]))
        for folder in dirs:
            self.listdir(folder)
        return dirs

    def loaders(self):
        """The names of dynamic loaders in /lib and its 32- and 64-bit siblings."""
        found = []
        for base in ("/lib", "/lib32", "/lib64"):
            for name in self.listdir(base):
                if re.fullmatch(r"ld(-linux[\w-]*)?\.so\.\d+|ld-uClibc[\w.-]*\.so\.\d+|ld-musl-[\w-]+\.so\.1",
                                name):
                    found.append(f"{base}/{name}")
        return found
