// Zeroes user memory: 8 bytes while at least 8 remain, then 4, 2 and 1 as
// the rest requires. A fault reports the whole count as not cleared.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/uaccess.h>

	.text
// x0 destination, x1 count. Out: x0 = 0, or the count on a fault.
ENTRY(__arch_clear_user)
	uaccess_enable_not_uao
	mov	x2, x1			// kept for the fixup
	subs	x1, x1, #8
	b.mi	2f
1:	user_ldst	9f, str, sttr, xzr, x0, #8
	subs	x1, x1, #8
	b.pl	1b
2:	adds	x1, x1, #4
	b.mi	3f
	user_ldst	9f, str, sttr, wzr, x0, #4
	sub	x1, x1, #4
3:	adds	x1, x1, #2
	b.mi	4f
	user_ldst	9f, strh, sttrh, wzr, x0, #2
	sub	x1, x1, #2
4:	adds	x1, x1, #1
	b.mi	5f
	user_ldst	9f, strb, sttrb, wzr, x0, #1
5:	uaccess_disable_not_uao
	mov	x0, #0
	ret

9:	uaccess_disable_not_uao
	mov	x0, x2
	ret
END(__arch_clear_user)
