// The kernel image's section bounds that host-compiled kernel code asks
// about: on the host the kernel's read-only data is an empty range (both
// bounds are one address).
__asm__(".pushsection .rodata\n"
        ".globl __start_rodata\n"
        ".globl __end_rodata\n"
        "__start_rodata:\n"
        "__end_rodata:\n"
        ".byte 0\n"
        ".popsection\n");
