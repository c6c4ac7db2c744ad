// The key retention service: keys and keyrings of the kernel and its users.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void keys_boot_setup(void);
__END_C

struct key;
struct cred;
struct task_struct;

__BEGIN_C
// Drops a key reference; null is ignored.
void key_put(struct key *key);
// Takes a key reference; returns the key (null passes through).
struct key *key_get(struct key *key);
// Gives the credentials a new thread keyring; 0 or an error.
int key_thread_keyring_install(struct cred *cred);
// The key service's view of a changed file-system uid or gid.
void key_fsuid_changed(struct task_struct *task);
void key_fsgid_changed(struct task_struct *task);
__END_C
