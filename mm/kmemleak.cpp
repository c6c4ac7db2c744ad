// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/kmemleak.h>

extern "C" {

void kmemleak_boot_setup(void) { TALVEK_PENDING(); }
void kmemleak_alloc(const void *ptr, size_t size, int min_count, gfp_t gfp) { TALVEK_PENDING(); }
void kmemleak_alloc_percpu(const void __percpu *ptr, size_t size, gfp_t gfp) { TALVEK_PENDING(); }
void kmemleak_vmalloc(const struct vm_kernel_area *area, size_t size, gfp_t gfp) { TALVEK_PENDING(); }
void kmemleak_free(const void *ptr) { TALVEK_PENDING(); }
void kmemleak_free_part(const void *ptr, size_t size) { TALVEK_PENDING(); }
void kmemleak_free_percpu(const void __percpu *ptr) { TALVEK_PENDING(); }
void kmemleak_update_trace(const void *ptr) { TALVEK_PENDING(); }
void kmemleak_not_leak(const void *ptr) { TALVEK_PENDING(); }
void kmemleak_ignore(const void *ptr) { TALVEK_PENDING(); }
void kmemleak_scan_area(const void *ptr, size_t size, gfp_t gfp) { TALVEK_PENDING(); }
void kmemleak_no_scan(const void *ptr) { TALVEK_PENDING(); }
void kmemleak_alloc_phys(phys_addr_t phys, size_t size, int min_count, gfp_t gfp) { TALVEK_PENDING(); }
void kmemleak_free_part_phys(phys_addr_t phys, size_t size) { TALVEK_PENDING(); }
void kmemleak_not_leak_phys(phys_addr_t phys) { TALVEK_PENDING(); }
void kmemleak_ignore_phys(phys_addr_t phys) { TALVEK_PENDING(); }

}
