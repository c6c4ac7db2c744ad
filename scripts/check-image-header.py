#!/usr/bin/env python3
"""Checks the flat image's loader header and PE/COFF header field by field.

Fixed fields must hold their fixed values; sizes must agree with the link map
(symbols of the ELF). Exits non-zero with one line per mismatch."""
import struct, subprocess, sys

def symbols(elf):
    out = subprocess.run(["llvm-nm-19", elf], capture_output=True, text=True, check=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            syms[parts[2]] = int(parts[0], 16)
    return syms

def main(image, elf):
    data = open(image, "rb").read()
    sym = symbols(elf)
    head = sym["_head"]
    size = sym["_end"] - head
    sdata = sym["_sdata"] - head
    edata = sym["_edata"] - head
    entry = sym["stub_pe_entry"] - head
    errors = []

    def expect(what, got, want):
        if got != want:
            errors.append(f"{what}: 0x{got:x}, expected 0x{want:x}")

    u32 = lambda o: struct.unpack_from("<I", data, o)[0]
    u16 = lambda o: struct.unpack_from("<H", data, o)[0]
    u64 = lambda o: struct.unpack_from("<Q", data, o)[0]

    expect("code0", u32(0), 0x91005a4d)
    branch = u32(4)
    expect("branch opcode", branch >> 26, 0b000101)
    expect("branch target", 4 + ((branch & 0x3ffffff) << 2), sym["arm64_primary_entry"] - head)
    expect("text offset", u64(8), 0x80000)
    expect("image size", u64(0x10), size)
    expect("flags", u64(0x18), 0xe)
    for o in (0x20, 0x28, 0x30):
        expect(f"reserved at 0x{o:x}", u64(o), 0)
    expect("magic", u32(0x38), 0x644d5241)
    expect("PE offset", u32(0x3c), 0x40)
    pe = 0x40
    expect("PE signature", u32(pe), 0x4550)
    expect("Machine", u16(pe + 4), 0xaa64)
    expect("NumberOfSections", u16(pe + 6), 2)
    expect("TimeDateStamp", u32(pe + 8), 0)
    expect("PointerToSymbolTable", u32(pe + 12), 0)
    expect("NumberOfSymbols", u32(pe + 16), 0)
    expect("SizeOfOptionalHeader", u16(pe + 20), 0xa0)
    expect("Characteristics", u16(pe + 22), 0x206)
    oh = pe + 24
    expect("Magic", u16(oh), 0x20b)
    expect("LinkerVersion", u16(oh + 2), 0x1402)
    expect("SizeOfCode", u32(oh + 4), sdata - 0x1000)
    expect("SizeOfInitializedData", u32(oh + 8), size - sdata)
    expect("SizeOfUninitializedData", u32(oh + 12), 0)
    expect("AddressOfEntryPoint", u32(oh + 16), entry)
    expect("BaseOfCode", u32(oh + 20), 0x1000)
    expect("ImageBase", u64(oh + 24), 0)
    expect("SectionAlignment", u32(oh + 32), 0x1000)
    expect("FileAlignment", u32(oh + 36), 0x200)
    for i in range(6):
        expect(f"version field {i}", u16(oh + 40 + 2 * i), 0)
    expect("Win32VersionValue", u32(oh + 52), 0)
    expect("SizeOfImage", u32(oh + 56), size)
    expect("SizeOfHeaders", u32(oh + 60), 0x1000)
    expect("CheckSum", u32(oh + 64), 0)
    expect("Subsystem", u16(oh + 68), 10)
    expect("DllCharacteristics", u16(oh + 70), 0)
    for i in range(4):
        expect(f"stack/heap field {i}", u64(oh + 72 + 8 * i), 0)
    expect("LoaderFlags", u32(oh + 104), 0)
    expect("NumberOfRvaAndSizes", u32(oh + 108), 6)
    for i in range(6):
        expect(f"data directory {i}", u64(oh + 112 + 8 * i), 0)
    st = oh + 0xa0
    def section(off, name, vsize, vaddr, rawsize, rawptr, chars):
        expect(f"{name} name", int.from_bytes(data[off:off + 8], "little"),
               int.from_bytes(name.encode().ljust(8, b"\0"), "little"))
        expect(f"{name} VirtualSize", u32(off + 8), vsize)
        expect(f"{name} VirtualAddress", u32(off + 12), vaddr)
        expect(f"{name} SizeOfRawData", u32(off + 16), rawsize)
        expect(f"{name} PointerToRawData", u32(off + 20), rawptr)
        for k in (24, 28):
            expect(f"{name} pointer at +{k}", u32(off + k), 0)
        expect(f"{name} counts", u32(off + 32), 0)
        expect(f"{name} Characteristics", u32(off + 36), chars)
    section(st, ".text", sdata - 0x1000, 0x1000, sdata - 0x1000, 0x1000, 0x60000020)
    section(st + 40, ".data", size - sdata, sdata, edata - sdata, sdata, 0xc0000040)
    expect("end of section table", st + 80, 0x148)
    for o in range(0x148, 0x1000, 4):
        if u32(o) != 0xd503201f:
            errors.append(f"fill at 0x{o:x} is not a NOP")
            break
    expect("file size", len(data), edata)
    expect("raw data alignment", (edata - sdata) % 0x200, 0)
    if errors:
        for e in errors:
            print(f"{image}: {e}", file=sys.stderr)
        return 1
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
