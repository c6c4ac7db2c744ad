// Execution domains: the personality word of the current task and the
// read-only "execdomains" file listing the one domain this kernel runs.
#include <zorva/personality.h>
#include <zorva/sched.h>
#include <zorva/seq_file.h>
#include <zorva/proc_fs.h>
#include <zorva/fs.h>
#include <zorva/init.h>

namespace {

int execdomains_show(struct seq_file *m, void *v)
{
	seq_puts(m, "0-0\tZorva           \t[kernel]\n");
	return 0;
}

int execdomains_open(struct inode *inode, struct file *file) { return single_open(file, execdomains_show, nullptr); }

const struct file_operations execdomains_fops = {execdomains_open, seq_read, nullptr, seq_lseek, single_release};

int __init execdomains_proc_setup(void)
{
	proc_create("execdomains", 0444, nullptr, &execdomains_fops);
	return 0;
}

} // namespace

device_initcall(execdomains_proc_setup);

extern "C" unsigned int personality_exchange(unsigned int value)
{
	unsigned int old = current->personality;
	if (value != 0xffffffff)
		current->personality = value;
	return old;
}
