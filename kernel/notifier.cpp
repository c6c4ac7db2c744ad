// Notifier chains (placeholders until the chains are built).
#include <zorva/notifier.h>
#include <zorva/pending.h>

extern "C" {

int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v)
{
	TALVEK_PENDING();
	return NOTIFY_DONE;
}

int notify_die(int event, const char *str, struct pt_regs *regs, long err, int trap, int sig)
{
	TALVEK_PENDING();
	return NOTIFY_DONE;
}

int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *nb)
{
	TALVEK_PENDING();
	return 0;
}

int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *nb)
{
	TALVEK_PENDING();
	return 0;
}

int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v)
{
	TALVEK_PENDING();
	return NOTIFY_DONE;
}

int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *nb)
{
	TALVEK_PENDING();
	return 0;
}

int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh, struct notifier_block *nb)
{
	TALVEK_PENDING();
	return 0;
}

}
