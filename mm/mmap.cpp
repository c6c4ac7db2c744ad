// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/mm_types.h>
#include <zorva/errno.h>

extern "C" {

struct vm_area_struct *find_vma(struct mm_struct *mm, unsigned long addr)
{
	TALVEK_PENDING();
	return nullptr;
}

// mmap with the file offset in pages.
long sys_mmap_pgoff(unsigned long addr, unsigned long len, unsigned long prot,
                    unsigned long flags, unsigned long fd, unsigned long pgoff)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

unsigned long arch_get_unmapped_area(struct file *file, unsigned long addr, unsigned long len,
                                     unsigned long pgoff, unsigned long flags)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

unsigned long arch_get_unmapped_area_topdown(struct file *file, unsigned long addr,
                                             unsigned long len, unsigned long pgoff,
                                             unsigned long flags)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

// Tuning values of the mmap code (its sysctls, with their defaults).
int mmap_rnd_bits = 14;
int sysctl_legacy_va_layout;
unsigned long stack_guard_gap = 256UL << 16;

}
