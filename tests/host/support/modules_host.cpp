// The module list printed in reports: the host has no modules.
#include <zorva/module.h>

extern "C" void print_modules(void) {}
