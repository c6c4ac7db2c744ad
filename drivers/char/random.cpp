// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/random.h>
#include <zorva/errno.h>

extern "C" {

void add_device_randomness(const void *buf, unsigned int len)
{
	TALVEK_PENDING();
}

void get_random_bytes(void *buf, int len)
{
	TALVEK_PENDING();
}

// Until the input pool exists interrupt timings are not collected.
void add_interrupt_randomness(int irq, int irq_flags)
{
	TALVEK_PENDING();
}

// There is no input pool yet, so it never becomes ready: a waiter cannot be
// served, and a readiness callback stays queued (it would run when the pool
// is seeded).
int wait_for_random_bytes(void)
{
	TALVEK_PENDING();
	return -EAGAIN;
}

// The pool is never seeded until it exists: as with a pool still being
// seeded, the registration is accepted and the callback has not run yet.
int add_random_ready_callback(struct random_ready_callback *rdy)
{
	TALVEK_PENDING();
	return 0;
}

void del_random_ready_callback(struct random_ready_callback *rdy)
{
	TALVEK_PENDING();
}

}
