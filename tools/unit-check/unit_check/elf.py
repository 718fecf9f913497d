"""One ELF file, read with pyelftools: header, program headers, dynamic
section, symbol versions, dynamic symbols and the MIPS ABI flags."""
import struct

from elftools.common.exceptions import ELFError
from elftools.construct import ConstructError
from elftools.elf.elffile import ELFFile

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
# pyelftools names these types, or gives the number where it does not know them.
PT_MIPS_ABIFLAGS = ("PT_MIPS_ABIFLAGS", 0x70000003)
SHT_MIPS_ABIFLAGS = ("SHT_MIPS_ABIFLAGS", 0x7000002A)
SHT_GNU_ATTRIBUTES = ("SHT_GNU_ATTRIBUTES", 0x6FFFFFF5)
TAG_GNU_MIPS_ABI_FP = 4
DF_1_PIE = 0x08000000
MACHINE_NAMES = {"EM_MIPS": "MIPS R3000", "EM_X86_64": "Advanced Micro Devices X86-64", "EM_386": "Intel 80386",
                 "EM_AARCH64": "AArch64", "EM_ARM": "ARM"}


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


class NotElf(Exception):
    """The file is no ELF file at all."""


class Damaged(Exception):
    """The file starts as ELF but cannot be read through."""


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
        self.fp_value = None
        with open(path, "rb") as stream:
            head = stream.read(4)
            if head != b"\x7fELF":
                raise NotElf(f"{shown}: not an ELF file")
            stream.seek(0, 2)
            self.size = stream.tell()
            stream.seek(0)
            try:
                self._read(ELFFile(stream))
            except (ELFError, ConstructError, struct.error, ValueError, KeyError, AttributeError,
                    IndexError) as error:
                raise Damaged(f"{shown}: damaged ELF file ({error or type(error).__name__})") from None

    def _read(self, elf):
        ident = elf["e_ident"]
        self.cls = "ELF64" if ident["EI_CLASS"] == "ELFCLASS64" else "ELF32"
        self.data = "little endian" if ident["EI_DATA"] == "ELFDATA2LSB" else "big endian"
        self.machine = MACHINE_NAMES.get(elf["e_machine"], str(elf["e_machine"]))
        self.type = str(elf["e_type"])[3:]  # ET_DYN -> DYN
        self.e_flags = elf["e_flags"]
        self._check_extents(elf)
        for segment in elf.iter_segments():
            if segment["p_type"] == "PT_INTERP":
                self.interp = segment.get_interp_name()
            elif segment["p_type"] in PT_MIPS_ABIFLAGS and segment["p_filesz"] >= 24:
                self.fp_value = segment.data()[7]
        dynamic = elf.get_section_by_name(".dynamic")
        for tag in dynamic.iter_tags() if dynamic else ():
            kind = tag.entry.d_tag
            if kind == "DT_NEEDED":
                self.needed.append(tag.needed)
            elif kind == "DT_RUNPATH":
                self.runpath = tag.runpath
            elif kind == "DT_RPATH":
                self.rpath = tag.rpath
            elif kind == "DT_SONAME":
                self.soname = tag.soname
            elif kind == "DT_FLAGS_1":
                self.flags_1 = tag.entry.d_val
        self._read_versions(elf)
        if self.fp_value is None:
            self.fp_value = self._attribute_fp(elf)

    def _check_extents(self, elf):
        """Every segment and section that holds bytes lies inside the file."""
        for segment in elf.iter_segments():
            if segment["p_offset"] + segment["p_filesz"] > self.size:
                raise Damaged(f"{self.shown}: damaged ELF file (cut short: {self.size} bytes, its "
                              f"{segment['p_type']} segment ends at {segment['p_offset'] + segment['p_filesz']})")
        for section in elf.iter_sections():
            if section["sh_type"] != "SHT_NOBITS" and section["sh_offset"] + section["sh_size"] > self.size:
                raise Damaged(f"{self.shown}: damaged ELF file (cut short: {self.size} bytes, its "
                              f"{section.name or 'section'} ends at {section['sh_offset'] + section['sh_size']})")

    def _read_versions(self, elf):
        names = {}  # version index -> name
        for section in elf.iter_sections():
            kind = section["sh_type"]
            if kind == "SHT_GNU_verdef":
                for verdef, aux in section.iter_versions():
                    name = next(aux).name
                    names[verdef["vd_ndx"]] = name
                    if not verdef["vd_flags"] & 1:  # VER_FLG_BASE names the file itself
                        self.verdefs.add(name)
            elif kind == "SHT_GNU_verneed":
                for verneed, aux in section.iter_versions():
                    wanted = self.verneeds.setdefault(verneed.name, set())
                    for entry in aux:
                        names[entry["vna_other"]] = entry.name
                        wanted.add(entry.name)
        versym = next((s for s in elf.iter_sections() if s["sh_type"] == "SHT_GNU_versym"), None)
        dynsym = elf.get_section_by_name(".dynsym")
        for index, symbol in enumerate(dynsym.iter_symbols() if dynsym else ()):
            if index == 0 or symbol["st_info"]["bind"] == "STB_LOCAL" or not symbol.name:
                continue
            version = None
            if versym is not None:
                ndx = versym.get_symbol(index)["ndx"]
                if isinstance(ndx, int):
                    version = names.get(ndx & 0x7FFF)
            if symbol["st_shndx"] == "SHN_UNDEF":
                self.undefined.append((symbol.name, version, symbol["st_info"]["bind"] == "STB_WEAK"))
            elif symbol["st_other"]["visibility"] in ("STV_DEFAULT", "STV_PROTECTED"):
                self.defined.setdefault(symbol.name, set()).add(version)

    def _attribute_fp(self, elf):
        """Tag_GNU_MIPS_ABI_FP of .gnu.attributes, for files without ABI flags."""
        for section in elf.iter_sections():
            if section["sh_type"] in SHT_MIPS_ABIFLAGS and section["sh_size"] >= 24:
                return section.data()[7]
        section = next((s for s in elf.iter_sections() if s["sh_type"] in SHT_GNU_ATTRIBUTES), None)
        data = section.data() if section else b""
        if data[:1] != b"A":
            return None
        order = "<" if self.data == "little endian" else ">"
        at = 1
        while at + 4 <= len(data):  # vendor subsections: length, name, then tagged parts
            length = struct.unpack_from(order + "I", data, at)[0]
            vendor_end = data.index(b"\0", at + 4)
            if data[at + 4:vendor_end] == b"gnu":
                part = vendor_end + 1
                while part + 5 <= at + length:  # tag 1: the whole file
                    size = struct.unpack_from(order + "I", data, part + 1)[0]
                    if data[part] == 1:
                        return file_attribute(data[part + 5:part + size], TAG_GNU_MIPS_ABI_FP)
                    part += max(size, 5)
            at += max(length, 5)
        return None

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
