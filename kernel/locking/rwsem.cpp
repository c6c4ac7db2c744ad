// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/rwsem.h>

extern "C" {

void down_read(struct rw_semaphore *sem)
{
	TALVEK_PENDING();
}

void up_read(struct rw_semaphore *sem)
{
	TALVEK_PENDING();
}

void down_write(struct rw_semaphore *sem)
{
	TALVEK_PENDING();
}

void up_write(struct rw_semaphore *sem)
{
	TALVEK_PENDING();
}

}
