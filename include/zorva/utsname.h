// The system identification (uname): the names the kernel reports.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Sets the machine name ("aarch64").
void utsname_set_machine(const char *machine);
__END_C
