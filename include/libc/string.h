// C library view of the kernel's string routines, for the Debian libraries'
// headers that include <string.h>.
#pragma once
#include <zorva/string.h>
