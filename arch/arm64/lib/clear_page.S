// Zeroes one page with the cache-zeroing instruction.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/memory.h>

	.text
// __cpu_clear_user_page(address, user address): a page about to be mapped
// into user space at that address; the user address plays no part here.
ENTRY(__cpu_clear_user_page)
// clear_page(address): x0 page-aligned. DC ZVA zeroes blocks of
// 4 << DCZID_EL0.BS bytes (at most 2 KiB); eight blocks per iteration,
// which a 64 KiB page always holds a whole number of.
ENTRY(clear_page)
	mrs	x1, dczid_el0
	and	w1, w1, #0xf
	mov	x2, #4
	lsl	x1, x2, x1
1:	dc	zva, x0
	add	x0, x0, x1
	dc	zva, x0
	add	x0, x0, x1
	dc	zva, x0
	add	x0, x0, x1
	dc	zva, x0
	add	x0, x0, x1
	dc	zva, x0
	add	x0, x0, x1
	dc	zva, x0
	add	x0, x0, x1
	dc	zva, x0
	add	x0, x0, x1
	dc	zva, x0
	add	x0, x0, x1
	tst	x0, #(PAGE_SIZE - 1)
	b.ne	1b
	ret
END(clear_page)
END(__cpu_clear_user_page)
