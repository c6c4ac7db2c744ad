// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void arm64_mem_init(void)
{
	TALVEK_PENDING();
}

}

#include <asm/memory.h>
// Physical start of RAM under the linear map; set from the memory map.
s64 memstart_addr;

// Boot memory layout.
extern "C" void arm64_boot_memory_setup(void)
{
	TALVEK_PENDING();
}

extern "C" void arm64_zones_setup(void)
{
	TALVEK_PENDING();
}
