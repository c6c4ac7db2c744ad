// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/percpu_counter.h>

extern "C" {

int percpu_counter_batch = 32;

// The per-CPU deltas cannot be allocated before the per-CPU allocator
// exists: the failure an initialisation would report then.
int __percpu_counter_init(struct percpu_counter *fbc, s64 amount, gfp_t gfp,
                          struct lockdep_class_key *key)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

void percpu_counter_destroy(struct percpu_counter *fbc)
{
	TALVEK_PENDING();
}

void percpu_counter_set(struct percpu_counter *fbc, s64 amount)
{
	TALVEK_PENDING();
}

void percpu_counter_add_batch(struct percpu_counter *fbc, s64 amount, s32 batch)
{
	TALVEK_PENDING();
}

s64 __percpu_counter_sum(struct percpu_counter *fbc)
{
	TALVEK_PENDING();
	return 0;
}

}
