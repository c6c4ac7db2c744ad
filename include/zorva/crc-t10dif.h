// The T10 Data Integrity Field CRC of storage protection information
// (polynomial 0x8BB7, most significant bit first, no inversion). It is
// computed through the crypto API's "crct10dif" hash so that an accelerated
// implementation is used where one is registered, and with the table routine
// when none could be had.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define CRC_T10DIF_DIGEST_SIZE 2
#define CRC_T10DIF_BLOCK_SIZE 1

__BEGIN_C
u16 crc_t10dif_update(u16 crc, const unsigned char *buffer, size_t len);
u16 crc_t10dif(const unsigned char *buffer, size_t len);
// The table routine of the generic "crct10dif" algorithm.
u16 crc_t10dif_generic(u16 crc, const unsigned char *buffer, size_t len);
// The device initcall that looks up the "crct10dif" transform; 0 or an error.
int crc_t10dif_mod_init(void);
__END_C
