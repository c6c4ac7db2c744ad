// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/wait.h>

extern "C" {

void __wake_up(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, void *key)
{
	TALVEK_PENDING();
}

void __init_waitqueue_head(struct waitqueue_head *wq_head, const char *name,
                           struct lockdep_class_key *key)
{
	TALVEK_PENDING();
}

}
