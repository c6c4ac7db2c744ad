// The vDSO page list: the data page the kernel updates and the image's code
// pages, named "[vvar]" and "[vdso]" for the mappings into user processes.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <asm/memory.h>
#include <asm/vdso.h>
#include <asm/sections.h>

extern "C" {

// The data page the kernel keeps the time values in for user processes.
alignas(PAGE_SIZE) u8 vdso_data_store[PAGE_SIZE];

struct vm_special_mapping vdso_spec[2] = {
	{"[vvar]", nullptr},
	{"[vdso]", nullptr},
};
}

// Builds the page list for the image [start, end): entry 0 the data page,
// then the code pages.
extern "C" int arm64_vdso_setup_image(const char *start, const char *end)
{
	if (end - start < 4 || start[0] != 0x7f || start[1] != 'E' || start[2] != 'L' ||
	    start[3] != 'F') {
		printk(KERN_ERR "vDSO is not a valid ELF object!\n");
		return -EINVAL;
	}
	long code_pages = (end - start) >> PAGE_SHIFT;
	printk(KERN_INFO "vdso: %ld pages (%ld code @ %p, %ld data @ %p)\n", code_pages + 1,
	       code_pages, start, 1L, vdso_data_store);

	struct page **pages = (struct page **)kzalloc(sizeof(*pages) * (code_pages + 1), GFP_KERNEL);
	if (!pages)
		return -ENOMEM;
	pages[0] = virt_to_page(vdso_data_store);
	for (long i = 0; i < code_pages; i++)
		pages[i + 1] = virt_to_page(start + i * PAGE_SIZE);
	vdso_spec[0].pages = &pages[0];
	vdso_spec[1].pages = &pages[1];
	return 0;
}

extern "C" int __init arm64_vdso_setup(void)
{
	return arm64_vdso_setup_image(vdso_start, vdso_end);
}
arch_initcall(arm64_vdso_setup);

#include <zorva/pending.h>

// The time data page is filled once the vDSO's time functions exist; no
// user process reads it before.
extern "C" void arm64_vdso_update_time(const struct timekeeper_record *tk)
{
	TALVEK_PENDING_QUIET();
}

extern "C" void arm64_vdso_update_timezone(void)
{
	TALVEK_PENDING();
}
