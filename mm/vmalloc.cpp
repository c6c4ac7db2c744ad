// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/mm.h>

extern "C" {

void vmalloc_boot_setup(void)
{
	TALVEK_PENDING();
}

struct page *vmalloc_to_page(const void *addr)
{
	TALVEK_PENDING();
	return nullptr;
}

}

#include <zorva/vmalloc.h>

// Until the vmalloc area exists nothing can be had from it.
extern "C" void *vmalloc_aligned_on_node(unsigned long size, unsigned long align, gfp_t gfp, int node,
                                         const void *caller)
{
	TALVEK_PENDING();
	return nullptr;
}

extern "C" {

void vm_area_add_early(struct vm_struct *vm)
{
	TALVEK_PENDING();
}

struct vm_struct *get_vm_area_caller(unsigned long size, unsigned long flags, const void *caller)
{
	TALVEK_PENDING();
	return nullptr;
}

void vunmap(const void *addr)
{
	TALVEK_PENDING();
}

void unmap_kernel_range(unsigned long addr, unsigned long size)
{
	TALVEK_PENDING();
}

}

extern "C" void *__vmalloc(unsigned long size, gfp_t gfp, u64 prot)
{
	TALVEK_PENDING();
	return nullptr;
}
