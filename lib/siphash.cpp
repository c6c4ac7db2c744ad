// SipHash (Aumasson and Bernstein): the 256-bit state v0..v3 is initialised
// from the key, each little-endian 64-bit block is mixed in with c
// compression rounds, the last block carries the leftover bytes and the
// input length in its top byte, and d finalisation rounds follow.
// SipHash-2-4 gives the 64-bit hash; the half-strength variant is
// SipHash-1-3 on the same 64-bit lanes with the result cut to 32 bits.
#include <zorva/siphash.h>
#include <zorva/string.h>

namespace {

inline u64 rol64(u64 x, unsigned int n) { return (x << n) | (x >> (64 - n)); }

inline u64 load_le64(const u8 *p)
{
	u64 v;
	memcpy(&v, p, sizeof(v));
	return v; // this machine is little-endian
}

template <int CompressionRounds, int FinalRounds> struct sip_state {
	u64 v0, v1, v2, v3;

	sip_state(u64 k0, u64 k1)
	    : v0(0x736f6d6570736575ULL ^ k0), v1(0x646f72616e646f6dULL ^ k1),
	      v2(0x6c7967656e657261ULL ^ k0), v3(0x7465646279746573ULL ^ k1)
	{
	}

	void round()
	{
		v0 += v1;
		v1 = rol64(v1, 13);
		v1 ^= v0;
		v0 = rol64(v0, 32);
		v2 += v3;
		v3 = rol64(v3, 16);
		v3 ^= v2;
		v0 += v3;
		v3 = rol64(v3, 21);
		v3 ^= v0;
		v2 += v1;
		v1 = rol64(v1, 17);
		v1 ^= v2;
		v2 = rol64(v2, 32);
	}

	void block(u64 m)
	{
		v3 ^= m;
		for (int i = 0; i < CompressionRounds; i++)
			round();
		v0 ^= m;
	}

	u64 finish()
	{
		v2 ^= 0xff;
		for (int i = 0; i < FinalRounds; i++)
			round();
		return v0 ^ v1 ^ v2 ^ v3;
	}
};

using siphash24 = sip_state<2, 4>;
using siphash13 = sip_state<1, 3>;

// The whole buffer: full blocks, then the tail with the length byte.
template <class State> u64 sip_bytes(State &s, const void *data, size_t len)
{
	const u8 *p = (const u8 *)data;
	const u8 *end = p + (len & ~(size_t)7);
	u64 last = (u64)len << 56;

	for (; p != end; p += 8)
		s.block(load_le64(p));
	for (size_t i = 0; i < (len & 7); i++)
		last |= (u64)p[i] << (8 * i);
	s.block(last);
	return s.finish();
}

} // namespace

extern "C" {

u64 __siphash_aligned(const void *data, size_t len, const siphash_key_t *key)
{
	siphash24 s(key->key[0], key->key[1]);
	return sip_bytes(s, data, len);
}

u64 siphash_1u64(const u64 first, const siphash_key_t *key)
{
	siphash24 s(key->key[0], key->key[1]);
	s.block(first);
	s.block(8ULL << 56);
	return s.finish();
}

u64 siphash_2u64(const u64 first, const u64 second, const siphash_key_t *key)
{
	siphash24 s(key->key[0], key->key[1]);
	s.block(first);
	s.block(second);
	s.block(16ULL << 56);
	return s.finish();
}

u64 siphash_3u64(const u64 first, const u64 second, const u64 third, const siphash_key_t *key)
{
	siphash24 s(key->key[0], key->key[1]);
	s.block(first);
	s.block(second);
	s.block(third);
	s.block(24ULL << 56);
	return s.finish();
}

u64 siphash_4u64(const u64 first, const u64 second, const u64 third, const u64 forth,
                 const siphash_key_t *key)
{
	siphash24 s(key->key[0], key->key[1]);
	s.block(first);
	s.block(second);
	s.block(third);
	s.block(forth);
	s.block(32ULL << 56);
	return s.finish();
}

u64 siphash_1u32(const u32 first, const siphash_key_t *key)
{
	siphash24 s(key->key[0], key->key[1]);
	s.block((4ULL << 56) | first);
	return s.finish();
}

u64 siphash_3u32(const u32 first, const u32 second, const u32 third, const siphash_key_t *key)
{
	siphash24 s(key->key[0], key->key[1]);
	s.block((u64)second << 32 | first);
	s.block((12ULL << 56) | third);
	return s.finish();
}

u32 __hsiphash_aligned(const void *data, size_t len, const hsiphash_key_t *key)
{
	siphash13 s(key->key[0], key->key[1]);
	return (u32)sip_bytes(s, data, len);
}

u32 hsiphash_1u32(const u32 first, const hsiphash_key_t *key)
{
	siphash13 s(key->key[0], key->key[1]);
	s.block((4ULL << 56) | first);
	return (u32)s.finish();
}

u32 hsiphash_2u32(const u32 first, const u32 second, const hsiphash_key_t *key)
{
	siphash13 s(key->key[0], key->key[1]);
	s.block((u64)second << 32 | first);
	s.block(8ULL << 56);
	return (u32)s.finish();
}

u32 hsiphash_3u32(const u32 first, const u32 second, const u32 third, const hsiphash_key_t *key)
{
	siphash13 s(key->key[0], key->key[1]);
	s.block((u64)second << 32 | first);
	s.block((12ULL << 56) | third);
	return (u32)s.finish();
}

u32 hsiphash_4u32(const u32 first, const u32 second, const u32 third, const u32 forth,
                  const hsiphash_key_t *key)
{
	siphash13 s(key->key[0], key->key[1]);
	s.block((u64)second << 32 | first);
	s.block((u64)forth << 32 | third);
	s.block(16ULL << 56);
	return (u32)s.finish();
}

}
