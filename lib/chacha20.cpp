// The ChaCha20 block function: ten double rounds (a column round and a
// diagonal round of quarter-rounds) over a copy of the state, the input state
// added back, the words stored little-endian.
#include <zorva/chacha20.h>

namespace {

inline u32 rol32(u32 x, unsigned int n) { return (x << n) | (x >> (32 - n)); }

inline void quarter_round(u32 *x, int a, int b, int c, int d)
{
	x[a] += x[b];
	x[d] = rol32(x[d] ^ x[a], 16);
	x[c] += x[d];
	x[b] = rol32(x[b] ^ x[c], 12);
	x[a] += x[b];
	x[d] = rol32(x[d] ^ x[a], 8);
	x[c] += x[d];
	x[b] = rol32(x[b] ^ x[c], 7);
}

} // namespace

extern "C" void chacha20_block(u32 *state, u8 *stream)
{
	u32 x[16];

	for (int i = 0; i < 16; i++)
		x[i] = state[i];

	for (int i = 0; i < 10; i++) {
		quarter_round(x, 0, 4, 8, 12);
		quarter_round(x, 1, 5, 9, 13);
		quarter_round(x, 2, 6, 10, 14);
		quarter_round(x, 3, 7, 11, 15);
		quarter_round(x, 0, 5, 10, 15);
		quarter_round(x, 1, 6, 11, 12);
		quarter_round(x, 2, 7, 8, 13);
		quarter_round(x, 3, 4, 9, 14);
	}

	for (int i = 0; i < 16; i++) {
		u32 v = x[i] + state[i];
		stream[4 * i] = (u8)v;
		stream[4 * i + 1] = (u8)(v >> 8);
		stream[4 * i + 2] = (u8)(v >> 16);
		stream[4 * i + 3] = (u8)(v >> 24);
	}

	state[12]++;
}
