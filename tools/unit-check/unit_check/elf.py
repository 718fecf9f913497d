"""One ELF file, read as the loader reads it: the header, the program
headers, the dynamic section they point to and, through its addresses, the
dynamic symbols and their versions. Section headers are read only for the
FP ABI of old MIPS files, which the loader does not need. Every count and
offset taken from the file is held to the file's size, and the file is read
where its headers point, never as a whole: it may be a disk image given by
mistake.

tools/unit-check/elf-info prints, one a line, what a file needs (NEEDED
names, symbol versions, program interpreter, SONAME), the dynamic symbols it needs
(name, version and the library the version is needed from) or those it
defines (name and version); see main."""
import os
import stat
import struct
import sys

from .output import answered, shown

EF_MIPS_ARCH = 0xF0000000
EF_MIPS_ABI2 = 0x20
EF_MIPS_ABI_O32 = 0x1000
EF_MIPS_NAN2008 = 0x400
MIPS_ARCHES = ["mips1", "mips2", "mips3", "mips4", "mips5", "mips32", "mips64", "mips32r2", "mips64r2",
               "mips32r6", "mips64r6"]
# Val_GNU_MIPS_ABI_FP, in the words binutils uses for them.
FP_NAMES = {0: "Hard or soft float", 1: "Hard float (double precision)", 2: "Hard float (single precision)",
            3: "Soft float", 4: "Hard float (MIPS32r2 64-bit FPU 12 callee-saved)",
            5: "Hard float (32-bit CPU, Any FPU)", 6: "Hard float (32-bit CPU, 64-bit FPU)",
            7: "Hard float compat (32-bit CPU, 64-bit FPU)"}
PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_NOTE, PT_MIPS_ABIFLAGS = 1, 2, 3, 4, 0x70000003
SEGMENT_NAMES = {PT_LOAD: "PT_LOAD", PT_DYNAMIC: "PT_DYNAMIC", PT_INTERP: "PT_INTERP", PT_NOTE: "PT_NOTE",
                 PT_MIPS_ABIFLAGS: "PT_MIPS_ABIFLAGS"}
# Notes: the GNU build id, and the release a plug-in of this project carries.
NT_GNU_BUILD_ID, NT_RELEASE, RELEASE_OWNER = 3, 1, b"power_7kq"
SHT_DYNSYM, SHT_NOBITS, SHT_MIPS_ABIFLAGS, SHT_GNU_ATTRIBUTES = 11, 8, 0x7000002A, 0x6FFFFFF5
DT_NEEDED, DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ, DT_SYMENT, DT_SONAME, DT_RPATH = 1, 4, 5, 6, 10, 11, 14, 15
DT_RUNPATH, DT_GNU_HASH, DT_VERSYM, DT_FLAGS_1 = 29, 0x6FFFFEF5, 0x6FFFFFF0, 0x6FFFFFFB
DT_VERDEF, DT_VERNEED, DT_MIPS_SYMTABNO = 0x6FFFFFFC, 0x6FFFFFFE, 0x70000011
TAG_GNU_MIPS_ABI_FP = 4
DF_1_PIE = 0x08000000
VER_FLG_BASE = 1
MACHINE_NAMES = {8: "MIPS R3000", 62: "Advanced Micro Devices X86-64", 3: "Intel 80386", 183: "AArch64",
                 40: "ARM"}
TYPE_NAMES = {1: "REL", 2: "EXEC", 3: "DYN", 4: "CORE"}
# Per class: header after e_ident, program header, section header, dynamic entry, symbol.
LAYOUTS = {1: ("HHIIIIIHHHHHH", "IIIIIIII", "IIIIIIIIII", "II", "IIIBBH"),
           2: ("HHIQQQIHHHHHH", "IIQQQQQQ", "IIQQQQIIQQ", "QQ", "IBBHQQ")}
# What is read at most of one name, one note's description or attributes
# section, and at once of a table.
NAME_LIMIT, NOTE_LIMIT, CHUNK = 1 << 20, 64 << 10, 1 << 20
FILE_KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a device"),
              (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket"))


class NotElf(Exception):
    """The file is no ELF file at all."""


class Damaged(Exception):
    """The file starts as ELF but cannot be read through."""


class NotRegular(OSError):
    """A FIFO, a device or a folder where a file is named."""


def open_regular(path):
    """A descriptor of the regular file PATH. Opened without blocking, so
    that a FIFO is told of rather than waited on."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        what = next((name for test, name in FILE_KINDS if test(mode)), "not a regular file")
        raise NotRegular(0, f"{what}, not a file")
    return fd


def read_regular(path, limit):
    """At most LIMIT bytes from the start of the regular file PATH."""
    fd = open_regular(path)
    try:
        return FileBytes(fd).read(0, limit)
    finally:
        os.close(fd)


class FileBytes:
    """The bytes of an open file, read by offset where they are asked for."""

    def __init__(self, fd):
        self.fd = fd
        self.size = os.fstat(fd).st_size

    def __len__(self):
        return self.size

    def __getitem__(self, key):
        if isinstance(key, slice):
            start, stop, _step = key.indices(self.size)
            return self.read(start, stop - start)
        data = self.read(key, 1) if 0 <= key < self.size else b""
        if not data:
            raise IndexError(f"byte {key} past the end of the file ({self.size} bytes)")
        return data[0]

    def read(self, at, count):
        """COUNT bytes from AT, fewer where the file ends first."""
        parts = []
        while count > 0:
            part = os.pread(self.fd, min(count, CHUNK), at)
            if not part:
                break
            parts.append(part)
            at, count = at + len(part), count - len(part)
        return b"".join(parts)

    def find(self, byte, start, end):
        """Where BYTE first is in START..END, or -1."""
        while start < end:
            part = self.read(start, min(end - start, 4096))
            if not part:
                break
            found = part.find(byte)
            if found >= 0:
                return start + found
            start += len(part)
        return -1


def uleb128(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at += 1
        shift += 7
        if byte < 0x80:
            return value, at


def file_attribute(data, wanted):
    """The value of the integer attribute WANTED in a GNU attributes list:
    tag, then an integer (even tags) or a C string (odd tags)."""
    at = 0
    while at < len(data):
        tag, at = uleb128(data, at)
        if tag % 2:
            at = data.index(b"\0", at) + 1
            continue
        value, at = uleb128(data, at)
        if tag == wanted:
            return value
    return None


class Elf:
    """What the loader reads of one file."""

    def __init__(self, path, shown):
        self.path = path    # on this machine
        self.shown = shown  # as the unit names it
        self.interp = None
        self.needed, self.runpath, self.rpath, self.soname = [], None, None, None
        self.flags_1 = 0
        self.verdefs = set()
        self.verneeds = {}   # soname -> set of versions
        self.defined = {}    # name -> set of versions (None: unversioned)
        self.undefined = []  # (name, version, weak)
        self.imports = []    # (name, version, library) of the undefined; None where unversioned
        self.fp_value = None
        self.build_id = None  # hex, from the GNU note
        self.release = None   # text, from the project's own note
        fd = open_regular(path)
        try:
            self.data_bytes = FileBytes(fd)
            self.size = len(self.data_bytes)
            if self.data_bytes[:4] != b"\x7fELF":
                raise NotElf(f"{shown}: not an ELF file")
            self._read()
        except (struct.error, IndexError, ValueError) as error:
            raise Damaged(f"{shown}: damaged ELF file ({error or type(error).__name__})") from None
        finally:
            self.data_bytes = None
            os.close(fd)

    # Bounded reads -------------------------------------------------------------

    def damaged(self, why):
        return Damaged(f"{self.shown}: damaged ELF file ({why})")

    def unpack(self, layout, at, what):
        size = struct.calcsize(self.order + layout)
        if at < 0 or at + size > self.size:
            raise self.damaged(f"its {what} at {at} lies past the end of the file ({self.size} bytes)")
        return struct.unpack(self.order + layout, self.data_bytes.read(at, size))

    def entries(self, at, count, layout, what):
        """The COUNT entries of LAYOUT from AT, held to the file and read a
        chunk at a time."""
        entry = struct.calcsize(self.order + layout)
        self.table(at, count, entry, what)

        def chunks():
            step = max(1, CHUNK // entry)
            for first in range(0, count, step):
                n = min(step, count - first)
                data = self.data_bytes.read(at + first * entry, n * entry)
                if len(data) != n * entry:
                    raise self.damaged(f"cut short while its {what} were read")
                yield from struct.iter_unpack(self.order + layout, data)
        return chunks()

    def table(self, at, count, entry, what):
        """Checks that COUNT entries of ENTRY bytes from AT lie in the file."""
        if at < 0 or at + count * entry > self.size:
            raise self.damaged(f"{count} {what} of {entry} bytes at {at} run past the end of the file "
                               f"({self.size} bytes)")

    def offset(self, address, what):
        """The file offset of a loaded ADDRESS."""
        for start, offset, filesz in self.loads:
            if start <= address < start + filesz:
                return address - start + offset
        raise self.damaged(f"its {what} address {address:#x} is in no loaded segment")

    def string(self, at, what):
        if at >= self.strsz:
            raise self.damaged(f"a {what} name at {at} lies past the dynamic string table ({self.strsz} bytes)")
        start, table_end = self.strtab + at, self.strtab + self.strsz
        end = self.data_bytes.find(b"\0", start, min(table_end, start + NAME_LIMIT + 1))
        if end < 0 and table_end > start + NAME_LIMIT:
            raise self.damaged(f"a {what} name at {at} runs on past {NAME_LIMIT} bytes")
        if end < 0:
            raise self.damaged(f"a {what} name at {at} runs past the dynamic string table")
        return self.data_bytes.read(start, end - start).decode("utf-8", "backslashreplace")

    # The file --------------------------------------------------------------------

    def _read(self):
        if self.size < 16:
            raise self.damaged(f"cut short: {self.size} bytes, no whole ELF header")
        elf_class, encoding = self.data_bytes.read(4, 2)
        if elf_class not in LAYOUTS:
            raise self.damaged(f"ELF class {elf_class} is neither 32- nor 64-bit")
        if encoding not in (1, 2):
            raise self.damaged(f"byte order {encoding} is neither little nor big endian")
        self.cls = "ELF64" if elf_class == 2 else "ELF32"
        self.data = "little endian" if encoding == 1 else "big endian"
        self.order = "<" if encoding == 1 else ">"
        header, self.phdr, self.shdr, self.dyn, self.sym = LAYOUTS[elf_class]
        (e_type, e_machine, _version, _entry, phoff, shoff, self.e_flags, _ehsize, phentsize, phnum,
         shentsize, shnum, _shstrndx) = self.unpack(header, 16, "ELF header")
        self.machine = MACHINE_NAMES.get(e_machine, f"machine {e_machine}")
        self.type = TYPE_NAMES.get(e_type, f"{e_type:#x}")
        self._read_segments(phoff, phentsize, phnum)
        self.sections = list(self._sections(shoff, shentsize, shnum))
        if self.dynamic is not None:
            self._read_dynamic(*self.dynamic)
        if self.fp_value is None:
            try:
                self.fp_value = self._attribute_fp()
            except (struct.error, IndexError, ValueError):
                pass  # attributes the loader never reads: not known, not damage

    def _read_segments(self, phoff, phentsize, phnum):
        if phentsize != struct.calcsize(self.order + self.phdr):
            raise self.damaged(f"program header size {phentsize}, not the expected "
                               f"{struct.calcsize(self.order + self.phdr)}")
        self.table(phoff, phnum, phentsize, "program headers")
        self.loads, self.dynamic = [], None
        for index in range(phnum):
            fields = self.unpack(self.phdr, phoff + index * phentsize, "program header")
            if self.cls == "ELF32":
                p_type, offset, vaddr, _paddr, filesz = fields[:5]
            else:
                p_type, _flags, offset, vaddr, _paddr, filesz = fields[:6]
            if p_type not in SEGMENT_NAMES:
                continue
            if offset + filesz > self.size:
                raise self.damaged(f"cut short: {self.size} bytes, its {SEGMENT_NAMES[p_type]} segment "
                                   f"ends at {offset + filesz}")
            if p_type == PT_LOAD:
                self.loads.append((vaddr, offset, filesz))
            elif p_type == PT_DYNAMIC:
                self.dynamic = (offset, filesz)
            elif p_type == PT_INTERP:
                self.interp = self.segment_text(offset, filesz, "PT_INTERP")
            elif p_type == PT_NOTE:
                self._read_notes(offset, filesz, 8 if fields[-1] == 8 else 4)
            elif p_type == PT_MIPS_ABIFLAGS and filesz >= 24:
                self.fp_value = self.data_bytes[offset + 7]
        if not self.loads:
            raise self.damaged("no loadable segment")

    def segment_text(self, at, size, what):
        """The text up to the first NUL of the SIZE bytes at AT."""
        end = self.data_bytes.find(b"\0", at, at + min(size, NAME_LIMIT + 1))
        if end < 0 and size > NAME_LIMIT:
            raise self.damaged(f"its {what} runs on past {NAME_LIMIT} bytes with no end")
        return self.data_bytes.read(at, (at + size if end < 0 else end) - at).decode("utf-8", "backslashreplace")

    def _read_notes(self, at, size, align):
        """The build id and the release among the notes from AT, each header
        and field held to the segment; name and description padded to ALIGN
        (p_align 8, as in 64-bit property notes, else 4), as the loader and
        the host read them (host/elf_notes.h)."""
        end = at + size
        while at + 12 <= end:
            namesz, descsz, note_type = self.unpack("III", at, "note header")
            # The description and the next note start at a multiple of ALIGN
            # from the note's start; the last note's padding may lie past the end.
            name_at = at + 12
            desc_at = at + (12 + namesz + align - 1) // align * align
            if desc_at + descsz > end:
                raise self.damaged(f"a note at {at} runs past its PT_NOTE segment")
            next_at = at + (desc_at - at + descsz + align - 1) // align * align
            name = self.data_bytes.read(name_at, namesz).rstrip(b"\0") if namesz <= 16 else None
            if name == b"GNU" and note_type == NT_GNU_BUILD_ID:
                self.build_id = self.note_desc(desc_at, descsz, "build id").hex()
            elif name == RELEASE_OWNER and note_type == NT_RELEASE:
                desc = self.note_desc(desc_at, descsz, "release")
                self.release = desc.split(b"\0", 1)[0].decode("utf-8", "backslashreplace")
            at = next_at

    def note_desc(self, at, size, what):
        if size > NOTE_LIMIT:
            raise self.damaged(f"its {what} note is {size} bytes, more than the {NOTE_LIMIT} a note is read up to")
        return self.data_bytes.read(at, size)

    def _read_dynamic(self, start, size):
        entry = struct.calcsize(self.order + self.dyn)
        tags, needed = {}, []
        for at in range(start, start + size - entry + 1, entry):
            tag, value = self.unpack(self.dyn, at, "dynamic entry")
            if tag == 0:  # DT_NULL
                break
            if tag == DT_NEEDED:
                needed.append(value)
            else:
                tags.setdefault(tag, value)
        self.flags_1 = tags.get(DT_FLAGS_1, 0)
        if DT_STRTAB not in tags:
            if needed or DT_SONAME in tags:
                raise self.damaged("names in its dynamic section but no DT_STRTAB")
            return
        self.strtab = self.offset(tags[DT_STRTAB], "DT_STRTAB")
        self.strsz = min(tags.get(DT_STRSZ, self.size), self.size - self.strtab)
        self.needed = [self.string(n, "NEEDED") for n in needed]
        for tag, attribute in ((DT_SONAME, "soname"), (DT_RUNPATH, "runpath"), (DT_RPATH, "rpath")):
            if tag in tags:
                setattr(self, attribute, self.string(tags[tag], attribute.upper()))
        names, files = {}, {}  # version index -> name, and -> the library it is needed from
        if DT_VERDEF in tags:
            self._read_verdefs(self.offset(tags[DT_VERDEF], "DT_VERDEF"), names)
        if DT_VERNEED in tags:
            self._read_verneeds(self.offset(tags[DT_VERNEED], "DT_VERNEED"), names, files)
        if DT_SYMTAB in tags:
            self._read_symbols(tags, names, files)

    def _chain(self, at, layout, what):
        """The entries of a version chain from AT, each one's fields and
        offset: the loader follows each entry's next until it is 0."""
        while True:
            fields = self.unpack(layout, at, what)
            yield fields, at
            if fields[-1] == 0:
                return
            at += fields[-1]  # unsigned: the chain only moves on, so it ends at the file's end

    def _read_verdefs(self, at, names):
        for (_version, flags, ndx, count, _hash, aux, _next), here in self._chain(at, "HHHHIII", "version definition"):
            if count == 0:
                continue
            name = self.string(self.unpack("II", here + aux, "version definition name")[0], "version")
            names[ndx & 0x7FFF] = name
            if not flags & VER_FLG_BASE:  # the base names the file itself
                self.verdefs.add(name)

    def _read_verneeds(self, at, names, files):
        for (_version, count, file, aux, _next), here in self._chain(at, "HHIII", "version need"):
            soname = self.string(file, "version need file")
            wanted = self.verneeds.setdefault(soname, set())
            if count == 0:
                continue
            for (_hash, _flags, other, name, _next), _at in self._chain(here + aux, "IHHII", "version need entry"):
                names[other & 0x7FFF] = self.string(name, "version")
                files[other & 0x7FFF] = soname
                wanted.add(names[other & 0x7FFF])

    def _symbol_count(self, tags):
        """How many dynamic symbols there are. The loader needs no count; the
        section header of .dynsym has it where there is one, and MIPS files
        give it; else the hash tables bound the symbols they hash."""
        entry = struct.calcsize(self.order + self.sym)
        for kind, address, _offset, size in self.sections:
            if kind == SHT_DYNSYM and address == tags[DT_SYMTAB]:
                return size // entry
        if DT_MIPS_SYMTABNO in tags:
            return tags[DT_MIPS_SYMTABNO]
        if DT_HASH in tags:
            return self.unpack("II", self.offset(tags[DT_HASH], "DT_HASH"), "DT_HASH table")[1]
        if DT_GNU_HASH in tags:
            at = self.offset(tags[DT_GNU_HASH], "DT_GNU_HASH")
            buckets, first, bloom, _shift = self.unpack("IIII", at, "DT_GNU_HASH table")
            word = 4 if self.cls == "ELF32" else 8
            at += 16 + bloom * word
            last = max((b for (b,) in self.entries(at, buckets, "I", "hash buckets")), default=0)
            if last < first:
                return first
            chains = at + buckets * 4
            while not self.unpack("I", chains + (last - first) * 4, "hash chain")[0] & 1:
                last += 1
            return last + 1
        raise self.damaged("dynamic symbols but no DT_HASH or DT_GNU_HASH to look them up by")

    def _read_symbols(self, tags, names, files):
        at = self.offset(tags[DT_SYMTAB], "DT_SYMTAB")
        count = self._symbol_count(tags)
        symbols = self.entries(at, count, self.sym, "dynamic symbols")
        versyms = None
        if DT_VERSYM in tags:
            versyms = self.entries(self.offset(tags[DT_VERSYM], "DT_VERSYM"), count, "H", "symbol versions")
        for index, fields in enumerate(symbols):
            ndx = next(versyms)[0] & 0x7FFF if versyms is not None else 0
            if index == 0:
                continue
            if self.cls == "ELF32":
                name, _value, _size, info, other, shndx = fields
            else:
                name, info, other, shndx, _value, _size = fields
            bind = info >> 4
            if bind == 0 or name == 0:  # STB_LOCAL, or no name
                continue
            name = self.string(name, "symbol")
            version = names.get(ndx) if ndx > 1 else None  # 0 local, 1 global: unversioned
            if shndx == 0:  # SHN_UNDEF
                self.undefined.append((name, version, bind == 2))
                self.imports.append((name, version, files.get(ndx)))
            elif other & 3 in (0, 3):  # STV_DEFAULT, STV_PROTECTED
                self.defined.setdefault(name, set()).add(version)

    # Section headers: only for the FP ABI --------------------------------------

    def _sections(self, shoff, shentsize, shnum):
        """(type, address, offset, size) of each section with its bytes in
        the file; none where the headers do not fit the file, as the loader
        never reads them."""
        if shoff == 0 or shnum == 0 or shentsize != struct.calcsize(self.order + self.shdr):
            return
        if shoff + shnum * shentsize > self.size:
            return
        for fields in self.entries(shoff, shnum, self.shdr, "section headers"):
            kind, address, offset, size = fields[1], fields[3], fields[4], fields[5]
            if kind != SHT_NOBITS and offset + size <= self.size:
                yield kind, address, offset, size

    def _attribute_fp(self):
        """Tag_GNU_MIPS_ABI_FP of .gnu.attributes, for files without ABI flags."""
        sections = [(k, self.data_bytes.read(o, n)) for k, _a, o, n in self.sections
                    if k in (SHT_MIPS_ABIFLAGS, SHT_GNU_ATTRIBUTES) and n <= NOTE_LIMIT]
        for kind, data in sections:
            if kind == SHT_MIPS_ABIFLAGS and len(data) >= 24:
                return data[7]
        data = next((d for k, d in sections if k == SHT_GNU_ATTRIBUTES), b"")
        if data[:1] != b"A":
            return None
        at = 1
        while at + 4 <= len(data):  # vendor subsections: length, name, then tagged parts
            length = struct.unpack_from(self.order + "I", data, at)[0]
            vendor_end = data.index(b"\0", at + 4)
            if data[at + 4:vendor_end] == b"gnu":
                part = vendor_end + 1
                while part + 5 <= at + length:  # tag 1: the whole file
                    size = struct.unpack_from(self.order + "I", data, part + 1)[0]
                    if data[part] == 1:
                        return file_attribute(data[part + 5:part + size], TAG_GNU_MIPS_ABI_FP)
                    part += max(size, 5)
            at += max(length, 5)
        return None

    # What the checks ask ---------------------------------------------------------

    @property
    def is_mips(self):
        return self.machine == "MIPS R3000"

    @property
    def is_program(self):
        """A program, position-independent or not, rather than a library."""
        return self.type == "EXEC" or (self.type == "DYN" and (self.interp is not None or
                                                                bool(self.flags_1 & DF_1_PIE)))

    @property
    def fp(self):
        return FP_NAMES.get(self.fp_value, None if self.fp_value is None else f"FP ABI {self.fp_value}")

    @property
    def isa(self):
        arch = (self.e_flags & EF_MIPS_ARCH) >> 28
        return MIPS_ARCHES[arch] if self.is_mips and arch < len(MIPS_ARCHES) else None

    @property
    def mips_abi(self):
        if not self.is_mips:
            return None
        if self.cls == "ELF64":
            return "n64"
        if self.e_flags & EF_MIPS_ABI2:
            return "n32"
        return "o32" if self.e_flags & EF_MIPS_ABI_O32 or self.e_flags & 0xF000 == 0 else None

    @property
    def nan(self):
        return "2008 NaN" if self.e_flags & EF_MIPS_NAN2008 else "legacy NaN"

    @property
    def kind(self):
        return f"{self.cls} {self.data} {self.machine}"


def fields(*values):
    """One line of words for scripts; "-" stands for none."""
    return " ".join(value or "-" for value in values)


def main(argv, program="elf-info"):
    """For scripts: what one file needs or defines, one a line; status 2 when
    it is no ELF file or cannot be read, and when the answer cannot be written.
      needed     the NEEDED names, in the file's order
      versions   the symbol versions it needs
      interp     its program interpreter
      soname     its SONAME
      symbols    each undefined dynamic symbol: NAME VERSION LIBRARY
      defined    each defined dynamic symbol: NAME VERSION
      release    its release and GNU build id: RELEASE BUILD_ID"""
    queries = {"needed": lambda elf: elf.needed,
               "versions": lambda elf: sorted({v for vs in elf.verneeds.values() for v in vs}),
               "interp": lambda elf: [elf.interp] if elf.interp else [],
               "soname": lambda elf: [elf.soname] if elf.soname else [],
               "symbols": lambda elf: sorted(fields(*symbol) for symbol in set(elf.imports)),
               "defined": lambda elf: sorted(fields(name, version) for name, versions in elf.defined.items()
                                             for version in versions),
               "release": lambda elf: [fields(elf.release, elf.build_id)]}
    if len(argv) != 3 or argv[1] not in queries:
        print(f"usage: {program} {'|'.join(queries)} FILE", file=sys.stderr)
        return 2
    try:
        elf = Elf(argv[2], argv[2])
    except (NotElf, Damaged) as error:
        print(shown(f"{program}: {error}"), file=sys.stderr)
        return 2
    except OSError as error:
        print(shown(f"{program}: {argv[2]}: cannot be read ({error.strerror})"), file=sys.stderr)
        return 2

    def answer():
        for line in queries[argv[1]](elf):
            print(shown(line))  # what the file holds, on one line
        return 0
    return answered(program, answer, early_reader_ok=True)
