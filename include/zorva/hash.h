// Multiplicative (golden-ratio) hashing of integers and pointers into a
// table of 2^bits buckets: the top bits of the product are the best mixed.
#pragma once

#include <zorva/types.h>

#define GOLDEN_RATIO_32 0x61C88647U
#define GOLDEN_RATIO_64 0x61C8864680B583EBULL

static inline u32 hash_32(u32 val, unsigned int bits) { return (val * GOLDEN_RATIO_32) >> (32 - bits); }
static inline u32 hash_64(u64 val, unsigned int bits) { return (u32)((val * GOLDEN_RATIO_64) >> (64 - bits)); }
static inline u32 hash_ptr(const void *ptr, unsigned int bits) { return hash_64((u64)(unsigned long)ptr, bits); }
