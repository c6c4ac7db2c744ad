// The bounds of the kernel's read-only data on the host: an empty range, so
// that no host string counts as a kernel constant.
extern "C" char __start_rodata[1];
char __start_rodata[1];
__asm__(".globl __end_rodata\n.set __end_rodata, __start_rodata\n");
