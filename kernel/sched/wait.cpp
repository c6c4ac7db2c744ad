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

extern "C" {

void prepare_to_wait(struct waitqueue_head *wq_head, struct waitqueue_entry *entry, int state)
{
	TALVEK_PENDING();
}

void finish_wait(struct waitqueue_head *wq_head, struct waitqueue_entry *entry)
{
	TALVEK_PENDING();
}

int autoremove_wake_function(struct waitqueue_entry *entry, unsigned int mode, int flags, void *key)
{
	TALVEK_PENDING();
	return 0;
}

}
