// Lock-plus-count operations, each under the lockref's own lock.
#include <zorva/lockref.h>
#include <zorva/bug.h>

extern "C" {

void lockref_get(struct lockref *lockref)
{
	spin_lock(&lockref->lock);
	lockref->count++;
	spin_unlock(&lockref->lock);
}

int lockref_get_not_zero(struct lockref *lockref)
{
	int retval = 0;

	spin_lock(&lockref->lock);
	if (lockref->count > 0) {
		lockref->count++;
		retval = 1;
	}
	spin_unlock(&lockref->lock);
	return retval;
}

__no_lock_analysis int lockref_get_or_lock(struct lockref *lockref)
{
	spin_lock(&lockref->lock);
	if (lockref->count <= 0)
		return 0; // the lock stays with the caller
	lockref->count++;
	spin_unlock(&lockref->lock);
	return 1;
}

// Without the lock the count cannot be changed here: -1 sends the caller to
// its locked path.
int lockref_put_return(struct lockref *lockref) { return -1; }

__no_lock_analysis int lockref_put_or_lock(struct lockref *lockref)
{
	spin_lock(&lockref->lock);
	if (lockref->count <= 1)
		return 0; // the lock stays with the caller
	lockref->count--;
	spin_unlock(&lockref->lock);
	return 1;
}

void lockref_mark_dead(struct lockref *lockref)
{
	BUG_ON(!spin_is_locked(&lockref->lock));
	lockref->count = -128;
}

int lockref_get_not_dead(struct lockref *lockref)
{
	int retval = 0;

	spin_lock(&lockref->lock);
	if (lockref->count >= 0) {
		lockref->count++;
		retval = 1;
	}
	spin_unlock(&lockref->lock);
	return retval;
}

}
