// BUG sites in assembly: the trap and its bug-table entry, with the source
// file and line of the use.
#pragma once

#ifdef __ASSEMBLY__
#define ASM_BUG()                                                              \
	9900: brk #0x800;                                                          \
	.pushsection __bug_table, "aw";                                            \
	.p2align 2;                                                                \
	9901: .long 9900b - 9901b;                                                 \
	.long 9902f - 9901b;                                                       \
	.short __LINE__;                                                           \
	.short 0;                                                                  \
	.popsection;                                                               \
	.pushsection .rodata.str1.1, "aMS", @progbits, 1;                          \
	9902: .asciz __FILE__;                                                     \
	.popsection
#endif
