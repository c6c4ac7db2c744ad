// The leak detector's debugfs file "kmemleak" (reading lists the reported
// leaks, writing runs one command), its automatic scan thread, and its late
// set-up.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/hexdump.h>
#include <zorva/kstrtox.h>
#include <zorva/jiffies.h>
#include <zorva/sched.h>
#include <zorva/kthread.h>
#include <zorva/rcupdate.h>
#include <zorva/uaccess.h>
#include <zorva/seq_file.h>
#include <zorva/fs.h>
#include <zorva/debugfs.h>
#include <zorva/memblock.h>
#include <zorva/spinlock.h>
#include <zorva/workqueue.h>
#include "kmemleak_internal.h"

#undef pr_fmt
#define pr_fmt(fmt) "kmemleak: " fmt

namespace {

constexpr size_t kHexMaxLines = 2;  // 32 bytes, 16 a line

// ---- Reading: the reported, still unreferenced objects ----

void print_unreferenced(struct seq_file *seq, struct kmemleak_object *object)
{
	unsigned long msecs_age = (jiffies - object->jiffies) * (1000 / HZ);
	seq_printf(seq, "unreferenced object 0x%08lx (size %zu):\n", object->pointer, object->size);
	seq_printf(seq, "  comm \"%s\", pid %d, jiffies %lu (age %d.%03ds)\n", object->comm, object->pid,
	           object->jiffies, (int)(msecs_age / 1000), (int)(msecs_age % 1000));

	size_t len = min(object->size, kHexMaxLines * 16);
	seq_printf(seq, "  hex dump (first %zu bytes):\n", len);
	const u8 *p = (const u8 *)object->pointer;
	for (size_t off = 0; off < len; off += 16) {
		char line[80];
		hex_dump_to_buffer(p + off, min(len - off, (size_t)16), 16, 1, line, sizeof(line), true);
		seq_printf(seq, "    %s\n", line);
	}

	seq_printf(seq, "  backtrace:\n");
	for (unsigned int i = 0; i < object->trace_len; i++) {
		void *ptr = (void *)object->trace[i];
		seq_printf(seq, "    [<%p>] %pS\n", ptr, ptr);
	}
}

// The walk holds a reference on the current object; the list is walked
// under RCU from start to stop.
struct kmemleak_object *next_live(struct list_head *from)
{
	for (struct list_head *n = __atomic_load_n(&from->next, __ATOMIC_ACQUIRE); n != &kmemleak_object_list;
	     n = __atomic_load_n(&n->next, __ATOMIC_ACQUIRE)) {
		auto object = list_entry(n, struct kmemleak_object, object_list);
		if (kmemleak_object_get(object->pointer, false) == object)
			return object;
	}
	return nullptr;
}

void *seq_start(struct seq_file *seq, long long *pos)
{
	// The reader may be interrupted while waiting: the read ends then.
	mutex_lock(&kmemleak_scan_mutex);
	rcu_read_lock();
	long long n = *pos;
	struct kmemleak_object *object = next_live(&kmemleak_object_list);
	while (object && n-- > 0) {
		struct kmemleak_object *next = next_live(&object->object_list);
		kmemleak_object_put(object);
		object = next;
	}
	return object;
}

void *seq_next(struct seq_file *seq, void *v, long long *pos)
{
	auto prev = (struct kmemleak_object *)v;
	++*pos;
	struct kmemleak_object *next = next_live(&prev->object_list);
	kmemleak_object_put(prev);
	return next;
}

void seq_stop(struct seq_file *seq, void *v)
{
	if (v)
		kmemleak_object_put((struct kmemleak_object *)v);
	rcu_read_unlock();
	mutex_unlock(&kmemleak_scan_mutex);
}

int seq_show(struct seq_file *seq, void *v)
{
	auto object = (struct kmemleak_object *)v;
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	if ((object->flags & OBJECT_REPORTED) && kmemleak_object_unreferenced(object))
		print_unreferenced(seq, object);
	spin_unlock_irqrestore(&object->lock, flags);
	return 0;
}

int dump_str_object_info(const char *str)
{
	unsigned long addr;
	if (kstrtoul(str, 0, &addr))
		return -EINVAL;
	struct kmemleak_object *object = kmemleak_object_get(addr, false);
	if (!object) {
		pr_info("Unknown object at 0x%08lx\n", addr);
		return -EINVAL;
	}
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	kmemleak_object_dump(object);
	spin_unlock_irqrestore(&object->lock, flags);
	kmemleak_object_put(object);
	return 0;
}

bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

int scan_thread_fn(void *)
{
	static bool first_run = true;
	pr_info("Automatic memory scanning thread started\n");
	set_user_nice(current, 10);

	// Wait before the first scan so that boot-time allocations settle.
	if (first_run) {
		first_run = false;
		signed long timeout = msecs_to_jiffies(60 * 1000);
		while (timeout && !kthread_should_stop())
			{
			set_current_state(TASK_INTERRUPTIBLE);
			timeout = schedule_timeout(timeout);
		}
	}
	while (!kthread_should_stop()) {
		signed long timeout = kmemleak_scan_period;
		mutex_lock(&kmemleak_scan_mutex);
		kmemleak_full_scan();
		mutex_unlock(&kmemleak_scan_mutex);
		while (timeout && !kthread_should_stop())
			{
			set_current_state(TASK_INTERRUPTIBLE);
			timeout = schedule_timeout(timeout);
		}
	}
	pr_info("Automatic memory scanning thread ended\n");
	return 0;
}

} // namespace

extern "C" {

const struct seq_operations kmemleak_seq_ops = {seq_start, seq_stop, seq_next, seq_show};

void kmemleak_start_scan_thread(void)
{
	if (kmemleak_scan_thread_task)
		return;
	struct task_struct *task = kthread_create_on_node(scan_thread_fn, nullptr, NUMA_NO_NODE, "kmemleak");
	if (IS_ERR(task)) {
		pr_warn("Failed to create the scan thread\n");
		return;
	}
	kmemleak_scan_thread_task = task;
	wake_up_process(task);
}

void kmemleak_stop_scan_thread(void)
{
	if (kmemleak_scan_thread_task) {
		kthread_stop(kmemleak_scan_thread_task);
		kmemleak_scan_thread_task = nullptr;
	}
}

int kmemleak_command(const char *buf)
{
	int ret = 0;
	mutex_lock(&kmemleak_scan_mutex);
	if (strncmp(buf, "clear", 5) == 0) {
		if (kmemleak_enabled)
			kmemleak_clear();
		else
			kmemleak_free_all_objects();
		goto out;
	}
	if (!kmemleak_enabled) {
		ret = -EBUSY;
		goto out;
	}
	if (strncmp(buf, "off", 3) == 0) {
		kmemleak_shutdown();
	} else if (strncmp(buf, "stack=on", 8) == 0) {
		kmemleak_stack_scan = 1;
	} else if (strncmp(buf, "stack=off", 9) == 0) {
		kmemleak_stack_scan = 0;
	} else if (strncmp(buf, "scan=on", 7) == 0) {
		kmemleak_start_scan_thread();
	} else if (strncmp(buf, "scan=off", 8) == 0) {
		kmemleak_stop_scan_thread();
	} else if (strncmp(buf, "scan=", 5) == 0) {
		unsigned long secs;
		ret = kstrtoul(buf + 5, 0, &secs);
		if (ret < 0)
			goto out;
		kmemleak_stop_scan_thread();
		if (secs) {
			kmemleak_scan_period = msecs_to_jiffies(secs * 1000);
			kmemleak_start_scan_thread();
		}
	} else if (strncmp(buf, "scan", 4) == 0) {
		kmemleak_full_scan();
	} else if (strncmp(buf, "dump=", 5) == 0) {
		ret = dump_str_object_info(buf + 5);
	} else {
		ret = -EINVAL;
	}
out:
	mutex_unlock(&kmemleak_scan_mutex);
	return ret;
}

ssize_t kmemleak_write(struct file *file, const char *user_buf, size_t size, long long *ppos)
{
	char buf[64];
	size_t buf_size = min(size, sizeof(buf) - 1);
	if (copy_from_user(buf, user_buf, buf_size))
		return -EFAULT;
	buf[buf_size] = '\0';
	int ret = kmemleak_command(buf);
	if (ret < 0)
		return ret;
	// The rest of a longer write is ignored.
	return (ssize_t)size;
}

}

namespace {

int kmemleak_open(struct inode *, struct file *file) { return seq_open(file, &kmemleak_seq_ops); }

const struct file_operations kmemleak_fops = {kmemleak_open, seq_read, kmemleak_write, seq_lseek, seq_release};

} // namespace

extern "C" int __init kmemleak_late_setup(void)
{
	kmemleak_initialized = 1;
	if (kmemleak_error) {
		// The clean-up work frees what was tracked before the error.
		schedule_work(kmemleak_cleanup_work());
		return -ENOMEM;
	}
	struct dentry *dentry = debugfs_create_file("kmemleak", 0444, nullptr, nullptr, &kmemleak_fops);
	if (!dentry)
		pr_warn("Failed to create the debugfs kmemleak file\n");
	mutex_lock(&kmemleak_scan_mutex);
	kmemleak_start_scan_thread();
	mutex_unlock(&kmemleak_scan_mutex);
	pr_info("Kernel memory leak detector initialized\n");
	return 0;
}

late_initcall(kmemleak_late_setup);
