// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/io.h>

extern "C" {

void *__ioremap(phys_addr_t phys, size_t size, u64 prot)
{
	TALVEK_PENDING();
	return nullptr;
}

void __iounmap(volatile void *addr)
{
	TALVEK_PENDING();
}

}
