// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/mutex.h>

extern "C" {

void mutex_lock_nested(struct mutex *lock, unsigned int subclass)
{
	TALVEK_PENDING();
}

void mutex_unlock(struct mutex *lock)
{
	TALVEK_PENDING();
}

// Callers assert that they hold a lock; until locks exist, assume they do.
bool mutex_is_locked(struct mutex *lock)
{
	TALVEK_PENDING();
	return true;
}

// Until locks exist every try succeeds.
bool mutex_trylock(struct mutex *lock)
{
	TALVEK_PENDING();
	return true;
}

}
