// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/proc_fs.h>

extern "C" {

void proc_root_setup(void)
{
	TALVEK_PENDING();
}

}

// Until /proc exists no entry can be made.
extern "C" struct proc_dir_entry *proc_create(const char *name, unsigned short mode,
                                              struct proc_dir_entry *parent,
                                              const struct file_operations *fops)
{
	TALVEK_PENDING();
	return nullptr;
}
