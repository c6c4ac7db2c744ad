// Task records and their kernel stacks: the record caches, the 64 KiB
// stacks mapped in the kernel's virtual-map area (each CPU keeps two freed
// ones for reuse), the reference counts of record and stack and their
// release, the task-list lock, the thread limit, and walks over the process
// tree.
#include <zorva/rtmutex.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cred.h>
#include <zorva/signal.h>
#include <zorva/kthread.h>
#include <zorva/security.h>
#include <zorva/cgroup.h>
#include <zorva/user_namespace.h>
#include <zorva/perf_event.h>
#include <zorva/delayacct.h>
#include <zorva/seccomp.h>
#include <zorva/profile.h>
#include <zorva/kernel.h>
#include <zorva/mm_memory.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/vmalloc.h>
#include <zorva/vmstat.h>
#include <zorva/mm.h>
#include <zorva/mmzone.h>
#include <zorva/percpu.h>
#include <zorva/cpuhotplug.h>
#include <zorva/rwlock.h>
#include <zorva/spinlock.h>
#include <zorva/wait.h>
#include <zorva/nsproxy.h>
#include <zorva/taskstats.h>
#include <zorva/signalfd.h>
#include <zorva/memblock.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <asm/memory.h>
#include <asm/pgtable.h>
#include "task_internal.h"

extern "C" {
rwlock_t tasklist_lock = __RW_LOCK_UNLOCKED(tasklist_lock);
int nr_threads;
int max_threads;
unsigned long total_forks;
}

namespace {

constexpr int kStackCacheSlots = 2;
DEFINE_PER_CPU(struct vm_kernel_area *, thread_stack_cache[kStackCacheSlots]);
DEFINE_PER_CPU(unsigned long, process_counts);

// Accounts a stack's 64 KiB to the zone of its first page.
void account_kernel_stack(void *stack, int sign)
{
	struct page *page = vmalloc_to_page(stack);
	if (page)
		mod_zone_page_state(page_zone(page), NR_KERNEL_STACK_KB, sign * (long)(THREAD_SIZE / 1024));
}

// Built once per slab object: the lock and the wait queue outlive a free
// because lock-free readers may look at a recycled table.
void sighand_ctor(void *data)
{
	auto *sighand = (struct sighand_table *)data;
	spin_lock_init(&sighand->siglock);
	init_waitqueue_head(&sighand->signalfd_wqh);
}

int stack_cache_cpu_dead(unsigned int cpu)
{
	thread_stack_cache_drain(cpu);
	return 0;
}

} // namespace

extern "C" {

struct kmem_cache *task_struct_cachep;
struct kmem_cache *sighand_cachep;
struct kmem_cache *signal_cachep;

void task_mark_stack_end(struct task_struct *task) { *(u64 *)task->stack = STACK_END_MAGIC; }

// A stack from this CPU's cache (cleared) or a new mapping; null when out
// of memory.
void *task_stack_alloc(struct task_struct *task, int node)
{
	preempt_disable();
	for (int i = 0; i < kStackCacheSlots; i++) {
		struct vm_kernel_area *area = this_cpu_read(thread_stack_cache[i]);
		if (!area)
			continue;
		this_cpu_write(thread_stack_cache[i], nullptr);
		preempt_enable();
		memset(area->addr, 0, THREAD_SIZE);
		task->stack_vm_area = area;
		return area->addr;
	}
	preempt_enable();

	void *stack = vmalloc_range_alloc(THREAD_SIZE, THREAD_ALIGN, VMALLOC_START, VMALLOC_END,
	                                  GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, 0, node,
	                                  __builtin_return_address(0));
	if (stack)
		task->stack_vm_area = vm_area_lookup(stack);
	return stack;
}

// Gives a stack back: into a free slot of this CPU's cache, else unmapped.
void task_stack_free(struct task_struct *task)
{
	struct vm_kernel_area *area = task->stack_vm_area;

	preempt_disable();
	for (int i = 0; i < kStackCacheSlots; i++) {
		if (this_cpu_read(thread_stack_cache[i]))
			continue;
		this_cpu_write(thread_stack_cache[i], area);
		preempt_enable();
		return;
	}
	preempt_enable();
	vfree_from_atomic(task->stack);
}

void thread_stack_cache_drain(unsigned int cpu)
{
	for (int i = 0; i < kStackCacheSlots; i++) {
		struct vm_kernel_area *area = per_cpu(thread_stack_cache[i], cpu);
		if (!area)
			continue;
		per_cpu(thread_stack_cache[i], cpu) = nullptr;
		vfree(area->addr);
	}
}

void *task_stack_get_ref(struct task_struct *task)
{
	void *stack = READ_ONCE(task->stack);
	if (stack) {
		// A stack whose count already reached zero is being freed.
		int count = atomic_read(&task->stack_refcount);
		while (count) {
			int old = atomic_cmpxchg(&task->stack_refcount, count, count + 1);
			if (old == count)
				return stack;
			count = old;
		}
	}
	return nullptr;
}

void task_stack_release_ref(struct task_struct *task)
{
	if (!atomic_dec_and_test(&task->stack_refcount))
		return;
	WARN_ON(READ_ONCE(task->state) != TASK_DEAD);
	// A stack that did not come from the stack allocator (the boot task's,
	// or one its creator supplied) stays with its owner.
	if (!task->stack_vm_area)
		return;
	account_kernel_stack(task->stack, -1);
	task_stack_free(task);
	task->stack = nullptr;
	task->stack_vm_area = nullptr;
}

void free_task(struct task_struct *task)
{
	WARN_ON_ONCE(atomic_read(&task->stack_refcount) != 0);
	rt_mutex_debug_check_task_free(task);
	seccomp_free_task_filter(task);
	if (task->flags & TF_KTHREAD)
		kthread_info_free(task);
	kmem_cache_free(task_struct_cachep, task);
}

void __put_task_struct(struct task_struct *task)
{
	WARN_ON(!task->exit_state);
	WARN_ON(atomic_read(&task->usage));
	WARN_ON(task == current);

	cgroup_task_free(task);
	security_task_free(task);
	creds_release_task(task);
	delayacct_task_free(task);
	if (atomic_dec_and_test(&task->signal->sigcnt))
		signal_group_free(task->signal);
	if (!profile_handoff_task(task))
		free_task(task);
}

void sighand_put(struct sighand_table *sighand)
{
	if (atomic_dec_and_test(&sighand->count)) {
		signalfd_sighand_cleanup(sighand);
		// Freed after a grace period: lock-free readers may still look.
		kmem_cache_free(sighand_cachep, sighand);
	}
}

void signal_group_free(struct signal_group *sig)
{
	kmem_cache_free(signal_cachep, sig);
}

bool lockdep_tasklist_lock_is_held(void)
{
	// The lock validator does not track reader-writer spinlocks yet.
	return __atomic_load_n(&tasklist_lock.raw_lock.cnts, __ATOMIC_RELAXED) != 0;
}

unsigned long fork_count_processes(void)
{
	unsigned long total = 0;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		total += per_cpu(process_counts, cpu);
	return total;
}

void task_process_count_add(int delta) { __this_cpu_add(process_counts, (unsigned long)(long)delta); }

int max_threads_set(unsigned long suggested)
{
	u64 pages = totalram_pages;
	// One 64 KiB stack for every eight 64 KiB pages of memory.
	u64 threads = (pages >> 47) ? MAX_THREADS_LIMIT : pages / 8;
	if (threads > suggested)
		threads = suggested;
	max_threads = (int)clamp(threads, (u64)MIN_THREADS, (u64)MAX_THREADS_LIMIT);
	return 0;
}

void task_list_walk_threads(void (*fn)(struct task_struct *task, void *data), void *data)
{
	struct task_struct *leader;
	read_lock(&tasklist_lock);
	fn(&init_task, data);
	list_for_each_entry(leader, &init_task.tasks, tasks) {
		struct task_struct *t = leader;
		do {
			fn(t, data);
			t = list_entry(t->thread_group.next, struct task_struct, thread_group);
		} while (t != leader);
	}
	read_unlock(&tasklist_lock);
}

void process_tree_walk(struct task_struct *top, int (*visitor)(struct task_struct *, void *), void *data)
{
	struct task_struct *leader, *parent, *child;
	int res;

	read_lock(&tasklist_lock);
	leader = top = top->group_leader;
down:
	for_each_thread(leader, parent) {
		list_for_each_entry(child, &parent->children, sibling) {
			res = visitor(child, data);
			if (res) {
				if (res < 0)
					goto out;
				leader = child;
				goto down;
			}
up:;
		}
	}
	if (leader != top) {
		child = leader;
		parent = child->parent_process;
		leader = parent->group_leader;
		goto up;
	}
out:
	read_unlock(&tasklist_lock);
}

void __init fork_boot_setup(void)
{
	task_struct_cachep = kmem_cache_create("task_struct", sizeof(struct task_struct), 128,
	                                       SLAB_PANIC | SLAB_MEMCG_ACCOUNT, nullptr);
	max_threads_set(MAX_THREADS_LIMIT);
	init_task.signal->rlimits[RLIMIT_PROCESSES].rlim_cur = (u64)max_threads / 2;
	init_task.signal->rlimits[RLIMIT_PROCESSES].rlim_max = (u64)max_threads / 2;
	init_task.signal->rlimits[RLIMIT_SIGPENDING] = init_task.signal->rlimits[RLIMIT_PROCESSES];
	for (int i = 0; i < UCOUNT_COUNTS; i++)
		init_user_ns.ucount_max[i] = max_threads / 2;
}

void __init process_cache_setup(void)
{
	sighand_cachep = kmem_cache_create("sighand_cache", sizeof(struct sighand_table), 0,
	                                   SLAB_HWCACHE_ALIGN | SLAB_PANIC | SLAB_DESTROY_BY_RCU, sighand_ctor);
	signal_cachep = kmem_cache_create("signal_cache", sizeof(struct signal_group), 0,
	                                  SLAB_HWCACHE_ALIGN | SLAB_PANIC, nullptr);
	mm_caches_setup();
	nsproxy_cache_setup();
	user_namespace_boot_setup();
	if (__cpuhp_setup_state(CPUHP_BP_PREPARE_DYN, "fork:vm_stack_cache", false, nullptr,
	                        stack_cache_cpu_dead, false) < 0)
		printk(KERN_ERR "fork: failed to register the stack cache's hotplug state\n");
}

}
