// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/io.h>

extern "C" {

void ioremap_huge_setup(void)
{
	TALVEK_PENDING();
}

}

#include <asm/io.h>
#include <zorva/errno.h>

// Maps [addr, end) of the kernel's space to phys onwards; 0 or an error.
extern "C" int ioremap_page_range(unsigned long addr, unsigned long end, phys_addr_t phys, u64 prot)
{
	TALVEK_PENDING();
	return -ENOMEM;
}
