// The bounds of the kernel's read-only data on the host: an empty range, so
// that no host string counts as a kernel constant.
#include <zorva/init.h>

char __start_rodata[1];
__asm__(".globl __end_rodata\n.set __end_rodata, __start_rodata\n");
