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

}
