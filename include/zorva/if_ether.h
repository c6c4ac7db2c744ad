// Ethernet (MAC) addresses.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define ETH_ALEN 6

__BEGIN_C
// Parses "xx:xx:xx:xx:xx:xx" (hexadecimal digits of either case) at the
// start of s into mac; false, with mac untouched, for anything else.
bool mac_pton(const char *s, u8 *mac);
__END_C
