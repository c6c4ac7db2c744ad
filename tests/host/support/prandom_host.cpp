// The pseudo-random generator on the host: a fixed-seed generator, so that
// test runs repeat exactly.
#include <random>
#include <zorva/random.h>

static std::mt19937 &generator()
{
	static std::mt19937 g(20240611);
	return g;
}

extern "C" {

u32 prandom_u32(void) { return (u32)generator()(); }

void prandom_bytes(void *buf, size_t nbytes)
{
	unsigned char *p = (unsigned char *)buf;
	for (size_t i = 0; i < nbytes; i++)
		p[i] = (unsigned char)generator()();
}

}
