// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/key.h>
#include <zorva/errno.h>

extern "C" {

void keys_boot_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" {

// Until keys exist no credential holds one: there is nothing to count.
void key_put(struct key *key)
{
	if (key)
		TALVEK_PENDING();
}

struct key *key_get(struct key *key)
{
	if (key)
		TALVEK_PENDING();
	return key;
}

// No keyring can be made until keys exist.
int key_thread_keyring_install(struct cred *cred)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

void key_fsuid_changed(struct task_struct *task)
{
	TALVEK_PENDING();
}

void key_fsgid_changed(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
