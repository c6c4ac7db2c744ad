// The ChaCha20 block function (RFC 7539), used by the random-number
// generator without the crypto API.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define CHACHA20_BLOCK_SIZE 64
#define CHACHA20_BLOCK_WORDS (CHACHA20_BLOCK_SIZE / sizeof(u32))

__BEGIN_C
// Writes the 64-byte key-stream block of `state` (4 constant words, 8 key
// words, the block counter in word 12, the nonce in words 13-15) to `stream`
// and advances the counter by one (32-bit wrap, word 13 untouched).
void chacha20_block(u32 *state, u8 *stream);
__END_C
