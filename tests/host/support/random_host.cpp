// Random bytes on the host: a fixed-seed generator, so runs repeat.
#include <random>
#include <zorva/start.h>
#include <zorva/random.h>

extern "C" void get_random_bytes(void *buf, int len)
{
	static std::mt19937 gen(12345);
	unsigned char *p = (unsigned char *)buf;
	for (int i = 0; i < len; i++)
		p[i] = (unsigned char)gen();
}
