// MD5 (RFC 1321): sizes, the running state (also its exported form) and the
// digest of the empty message.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define MD5_DIGEST_SIZE 16
#define MD5_HMAC_BLOCK_SIZE 64
#define MD5_BLOCK_WORDS 16
#define MD5_HASH_WORDS 4

struct md5_state {
	u32 hash[MD5_HASH_WORDS];
	u32 block[MD5_BLOCK_WORDS];
	u64 byte_count;
};

__BEGIN_C
extern const u8 md5_zero_message_hash[MD5_DIGEST_SIZE];

int md5_mod_init(void);
void md5_mod_fini(void);
__END_C
