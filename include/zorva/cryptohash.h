// The SHA-1 compression function, for callers that do their own padding and
// length counting (the random-number driver, the crypto API's SHA-1, IPv6
// addresses, BPF program tags).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define SHA_DIGEST_WORDS 5
#define SHA_BLOCK_BYTES 64
#define SHA_WORKSPACE_WORDS 16

__BEGIN_C
// Sets the five state words to the SHA-1 initial values.
void sha_init(u32 *buf);
// Adds the compression of one 64-byte block (big-endian words) into the five
// digest words. The workspace (16 words) is the caller's; it holds message
// material afterwards and should be cleared when that is sensitive.
void sha_transform(u32 *digest, const char *data, u32 *workspace);
__END_C
