// The checksum and compression providers of the crypto API: "crc32c",
// "crct10dif" and "lzo" (with "lzo-scomp"), their boot-time registration and
// removal.
#pragma once

#include <zorva/compiler.h>


__BEGIN_C
int crc32c_mod_init(void);
void crc32c_mod_fini(void);
int crct10dif_mod_init(void);
void crct10dif_mod_fini(void);
int lzo_mod_init(void);
void lzo_mod_fini(void);
__END_C
