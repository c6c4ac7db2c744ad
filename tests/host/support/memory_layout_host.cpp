// The memory layout on the host: physical and virtual addresses are the same
// (memstart_addr and kimage_voffset make __va, __pa and the image offsets
// the identity), and the memory map starts out empty until a test's
// synthetic memory installs one.
#include <zorva/types.h>
#include <asm/memory.h>

extern "C" {
s64 memstart_addr = (s64)PAGE_OFFSET;
u64 kimage_voffset = 0;
}
