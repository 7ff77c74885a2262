"""Reads what the tests need of a little-endian ELF file, 32-bit (as armhf's) or 64-bit: its
type, its segments, its dynamic section, the types of its sections and the symbols it uses but
does not define."""

import collections
import struct

ET_DYN = 3
PT_DYNAMIC, PT_INTERP = 2, 3
PT_GNU_STACK, PT_GNU_RELRO = 0x6474E551, 0x6474E552
PF_X = 1
SHT_SYMTAB = 2
SHN_UNDEF = 0
DT_BIND_NOW, DT_FLAGS, DT_FLAGS_1 = 24, 30, 0x6FFFFFFB
DF_BIND_NOW, DF_1_NOW = 8, 1
ELFCLASS32, ELFCLASS64 = 1, 2

# type; [(segment type, flags)]; {dynamic tag: value}; {section types}; {names of the symbols of
# the symbol table that it uses and another file defines}
Elf = collections.namedtuple("Elf", "type segments dynamic sections undefined")


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF" and data[4] in (ELFCLASS32, ELFCLASS64) and data[5] == 1, \
        f"{path}: not a little-endian ELF file"
    wide = data[4] == ELFCLASS64
    (etype,) = struct.unpack_from("<H", data, 16)
    if wide:
        phoff, shoff = struct.unpack_from("<QQ", data, 32)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 54)
    else:
        phoff, shoff = struct.unpack_from("<II", data, 28)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 42)

    segments, dynamic = [], {}
    for i in range(phnum):
        at = phoff + i * phentsize
        if wide:
            ptype, flags, offset, _, _, size = struct.unpack_from("<IIQQQQ", data, at)
        else:
            ptype, offset, _, _, size, _, flags = struct.unpack_from("<7I", data, at)
        segments.append((ptype, flags))
        if ptype == PT_DYNAMIC:
            entry = "<qQ" if wide else "<iI"
            for at in range(offset, offset + size, struct.calcsize(entry)):
                tag, value = struct.unpack_from(entry, data, at)
                dynamic.setdefault(tag, value)

    # (type, offset, size, linked section, entry size) of each section
    headers = []
    for i in range(shnum):
        fields = struct.unpack_from("<IIQQQQIIQQ" if wide else "<10I", data, shoff + i * shentsize)
        headers.append((fields[1], *fields[4:7], fields[9]))
    undefined = set()
    for stype, offset, size, link, entsize in headers:
        if stype != SHT_SYMTAB:
            continue
        strings = headers[link][1]
        for at in range(offset, offset + size, entsize):
            # the name's offset in the string table, and the index of the defining section
            name, shndx = struct.unpack_from("<I2xH" if wide else "<I10xH", data, at)
            if name and shndx == SHN_UNDEF:
                start = strings + name
                undefined.add(data[start:data.index(b"\0", start)].decode())
    return Elf(etype, segments, dynamic, {h[0] for h in headers}, undefined)
