"""Edits of a built ELF file's bytes, for fixtures the toolchain does not
make: written here from the ELF layout, apart from the reader under test."""
import struct

# name -> (offset, format) in the ELF header, per class.
HEADER = {1: {"class": (4, "B"), "type": (16, "H"), "shoff": (32, "I"), "phentsize": (42, "H"), "phnum": (44, "H"),
              "shentsize": (46, "H"), "shnum": (48, "H"), "shstrndx": (50, "H"), "flags": (36, "I"),
              "phoff": (28, "I")},
          2: {"class": (4, "B"), "type": (16, "H"), "shoff": (40, "Q"), "phentsize": (54, "H"), "phnum": (56, "H"),
              "shentsize": (58, "H"), "shnum": (60, "H"), "shstrndx": (62, "H"), "flags": (48, "I"),
              "phoff": (32, "Q")}}
DT_NEEDED, DT_STRTAB, DT_VERDEF, DT_VERNEED, DT_MIPS_SYMTABNO = 1, 5, 0x6FFFFFFC, 0x6FFFFFFE, 0x70000011


def order(data):
    return "<" if data[5] == 1 else ">"


def get(data, name):
    at, fmt = HEADER[data[4]][name]
    return struct.unpack_from(order(data) + fmt, data, at)[0]


def put(data, at, fmt, value):
    struct.pack_into(order(data) + fmt, data, at, value)


def set_header(data, name, value):
    at, fmt = HEADER[data[4]][name]
    put(data, at, fmt, value)


def segments(data):
    """(type, offset, vaddr, filesz) of each program header."""
    phoff, phnum, size = get(data, "phoff"), get(data, "phnum"), get(data, "phentsize")
    wide = data[4] == 2
    out = []
    for i in range(phnum):
        if wide:
            t, _f, off, vaddr, _p, filesz = struct.unpack_from(order(data) + "IIQQQQ", data, phoff + i * size)
        else:
            t, off, vaddr, _p, filesz = struct.unpack_from(order(data) + "IIIII", data, phoff + i * size)
        out.append((t, off, vaddr, filesz))
    return out


def file_offset(data, address):
    for t, off, vaddr, filesz in segments(data):
        if t == 1 and vaddr <= address < vaddr + filesz:
            return address - vaddr + off
    raise ValueError(f"{address:#x} is in no PT_LOAD")


def dynamic(data):
    """[(tag, offset of its value)] of the PT_DYNAMIC entries."""
    off, filesz = next((o, s) for t, o, _v, s in segments(data) if t == 2)
    fmt, width = ("qQ", 16) if data[4] == 2 else ("iI", 8)
    out = []
    for at in range(off, off + filesz, width):
        tag, _value = struct.unpack_from(order(data) + fmt, data, at)
        if tag == 0:
            break
        out.append((tag, at + width // 2))
    return out


def set_dynamic(data, tag, value):
    """Sets the value of the first entry of TAG."""
    at = next(a for t, a in dynamic(data) if t == tag)
    put(data, at, "Q" if data[4] == 2 else "I", value)


def dynamic_value(data, tag):
    at = next(a for t, a in dynamic(data) if t == tag)
    return struct.unpack_from(order(data) + ("Q" if data[4] == 2 else "I"), data, at)[0]


def table(data, tag):
    """The file offset of what the dynamic entry TAG points to."""
    return file_offset(data, dynamic_value(data, tag))


def set_sections(data, field, value):
    """Sets FIELD ('name' or 'link') of every section header; 'link' as -1 is each one's own index."""
    shoff, shnum, size = get(data, "shoff"), get(data, "shnum"), get(data, "shentsize")
    at = {"name": 0, "link": 24 if data[4] == 1 else 40}[field]
    for i in range(shnum):
        put(data, shoff + i * size + at, "I", i if value == -1 else value)


def sstrip(data):
    """As sstrip does: no section headers, nothing after the last segment's bytes."""
    for name in ("shoff", "shnum", "shstrndx"):
        set_header(data, name, 0)
    end = max(off + filesz for t, off, _v, filesz in segments(data) if t != 0)
    del data[end:]
