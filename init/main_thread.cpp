// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/completion.h>

extern "C" {

// The first kernel thread waits on this before it runs.
DECLARE_COMPLETION(kthreadd_ready);

int init_thread_main(void *unused)
{
	TALVEK_PENDING();
	return 0;
}

}

#include <zorva/init.h>
#include <zorva/list.h>

// Set by the boot options "init=", "rdinit=", "rodata=" and
// "initcall_blacklist=".
extern "C" {
char *init_program;
char *initramfs_program;
bool rodata_protect = true;
LIST_HEAD(initcall_blacklist);
}
