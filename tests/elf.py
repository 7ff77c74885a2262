"""Reads what the tests need of a 64-bit little-endian ELF file: its type, its segments, its
dynamic section and the types of its sections."""

import struct

ET_DYN = 3
PT_DYNAMIC, PT_INTERP = 2, 3
PT_GNU_STACK, PT_GNU_RELRO = 0x6474E551, 0x6474E552
PF_X = 1
SHT_SYMTAB = 2
DT_BIND_NOW, DT_FLAGS, DT_FLAGS_1 = 24, 30, 0x6FFFFFFB
DF_BIND_NOW, DF_1_NOW = 8, 1


def read(path):
    """Returns (type, [(segment type, flags)], {dynamic tag: value}, {section types})."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:6] == b"\x7fELF\x02\x01", f"{path}: not a 64-bit little-endian ELF file"
    (etype,) = struct.unpack_from("<H", data, 16)
    phoff, shoff = struct.unpack_from("<QQ", data, 32)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 54)
    segments, dynamic = [], {}
    for i in range(phnum):
        at = phoff + i * phentsize
        ptype, flags, offset, _, _, size = struct.unpack_from("<IIQQQQ", data, at)
        segments.append((ptype, flags))
        if ptype == PT_DYNAMIC:
            for at in range(offset, offset + size, 16):
                tag, value = struct.unpack_from("<qQ", data, at)
                dynamic.setdefault(tag, value)
    sections = {struct.unpack_from("<I", data, shoff + i * shentsize + 4)[0] for i in range(shnum)}
    return etype, segments, dynamic, sections
