// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/ioport.h>

extern "C" {

struct resource iomem_resource = {
	.start = 0,
	.end = ~0ULL,
	.name = "PCI mem",
	.flags = IORESOURCE_MEM,
};

struct resource *__request_region(struct resource *parent, resource_size_t start, resource_size_t n,
                                  const char *name, int flags)
{
	TALVEK_PENDING();
	return nullptr;
}

void __release_region(struct resource *parent, resource_size_t start, resource_size_t n)
{
	TALVEK_PENDING();
}

}
