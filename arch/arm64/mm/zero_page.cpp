// The page of zeroes: mapped wherever a read must see nothing, and the
// harmless target of TTBR1 while the kernel tables are being replaced.
#include <zorva/types.h>
#include <asm/memory.h>

extern "C" {
alignas(PAGE_SIZE) u8 empty_zero_page[PAGE_SIZE];
}
