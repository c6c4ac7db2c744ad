// Kernel message dumpers.
#pragma once
#include <zorva/compiler.h>
enum kmsg_dump_reason { KMSG_DUMP_UNDEF, KMSG_DUMP_PANIC, KMSG_DUMP_OOPS, KMSG_DUMP_EMERG, KMSG_DUMP_RESTART, KMSG_DUMP_HALT, KMSG_DUMP_POWEROFF };
__BEGIN_C
void kmsg_dump(int reason);
__END_C
