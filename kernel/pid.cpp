// Process identifiers: the number allocator (one bitmap of 4194304 numbers
// per pid namespace, allocated a 64 KiB page at a time), the identifier
// records with one number per namespace level, the hash from (number,
// namespace) to record, attaching tasks to records by type, and the
// conversions between records, numbers and tasks.
#include <zorva/pid.h>
#include <zorva/pid_namespace.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/bitops.h>
#include <zorva/find_bit.h>
#include <zorva/boot_hash_table.h>
#include <zorva/cpumask.h>
#include <zorva/init.h>
#include <zorva/bug.h>
#include <zorva/lockdep.h>
#include <zorva/nsproxy.h>
#include <zorva/proc_fs.h>
#include <zorva/panic.h>

extern "C" {
int pid_max = PID_MAX_DEFAULT;
int pid_max_min = RESERVED_PIDS + 1;
int pid_max_max = PID_MAX_LIMIT;
unsigned int pidhash_shift = 4;

struct pid init_struct_pid = {
	.count = ATOMIC_INIT(1),
	.level = 0,
	.tasks = {HASH_CHAIN_HEAD_INIT, HASH_CHAIN_HEAD_INIT, HASH_CHAIN_HEAD_INIT},
	.rcu = {},
	.numbers = {{.nr = 0, .ns = &init_pid_ns, .chain = {}}},
};
}

namespace {

struct hash_chain_head *pid_hash;

// Guards bitmap page installation, hashing and nr_hashed; taken with
// interrupts off because identifiers are released from RCU callbacks.
DEFINE_SPINLOCK(pidmap_lock);

unsigned long pid_hashfn(int nr, const struct pid_namespace *ns)
{
	return (((unsigned long)(long)nr + (unsigned long)ns) * 0x61c8864680b583ebUL) >> (64 - pidhash_shift);
}

int mk_pid(const struct pid_namespace *ns, const struct pidmap *map, unsigned int offset)
{
	return (int)((map - ns->pidmap) * PID_BITS_PER_PAGE + offset);
}

// Whether b comes after a, seen from base (numbers wrap back to base).
bool pid_before(int base, int a, int b)
{
	return (unsigned int)(a - base) < (unsigned int)(b - base);
}

// Moves last_pid forward to pid unless a racing allocator already moved it
// further (seen from the old value).
void set_last_pid(struct pid_namespace *ns, int base, int pid)
{
	int prev;
	int last_write = base;
	do {
		prev = last_write;
		last_write = __sync_val_compare_and_swap(&ns->last_pid, prev, pid);
	} while (prev != last_write && pid_before(base, last_write, pid));
}

// Installs a zeroed bitmap page; false when there is no memory for one.
bool pidmap_populate(struct pidmap *map)
{
	if (READ_ONCE(map->page))
		return true;
	void *page = kzalloc(PAGE_SIZE, GFP_KERNEL);
	unsigned long flags;
	spin_lock_irqsave(&pidmap_lock, flags);
	if (!map->page) {
		WRITE_ONCE(map->page, page);
		page = nullptr;
	}
	spin_unlock_irqrestore(&pidmap_lock, flags);
	kfree(page);
	return READ_ONCE(map->page) != nullptr;
}

// Takes the next free number of one namespace after last_pid; wraps to
// RESERVED_PIDS after pid_max. -ENOMEM or -EAGAIN when none.
int alloc_pidmap(struct pid_namespace *ns)
{
	int last = READ_ONCE(ns->last_pid);
	int limit = READ_ONCE(pid_max);
	int pid = last + 1;
	if (pid >= limit)
		pid = RESERVED_PIDS;
	unsigned int offset = (unsigned int)pid & PID_BITS_PER_PAGE_MASK;
	struct pidmap *map = &ns->pidmap[pid / PID_BITS_PER_PAGE];
	struct pidmap *last_map = &ns->pidmap[(limit - 1) / PID_BITS_PER_PAGE];
	// Every page once, and the starting page twice when the scan starts
	// inside it (its lower part comes last).
	int max_scan = DIV_ROUND_UP(limit, PID_BITS_PER_PAGE) - !offset;

	for (int i = 0; i <= max_scan; i++) {
		if (!pidmap_populate(map))
			return -ENOMEM;
		if (atomic_read(&map->nr_free)) {
			for (;;) {
				if (!test_and_set_bit(offset, (unsigned long *)map->page)) {
					atomic_dec(&map->nr_free);
					set_last_pid(ns, last, pid);
					return pid;
				}
				offset = (unsigned int)find_next_zero_bit((unsigned long *)map->page,
				                                          PID_BITS_PER_PAGE, offset);
				if (offset >= PID_BITS_PER_PAGE)
					break;
				pid = mk_pid(ns, map, offset);
				if (pid >= limit)
					break;
			}
		}
		if (map < last_map) {
			map++;
			offset = 0;
		} else {
			map = &ns->pidmap[0];
			offset = RESERVED_PIDS;
			if (unlikely(last == (int)offset))
				break;
		}
		pid = mk_pid(ns, map, offset);
	}
	return -EAGAIN;
}

void free_pidmap(struct upid *upid)
{
	int nr = upid->nr;
	struct pidmap *map = upid->ns->pidmap + nr / PID_BITS_PER_PAGE;
	clear_bit((unsigned int)nr & PID_BITS_PER_PAGE_MASK, (unsigned long *)map->page);
	atomic_inc(&map->nr_free);
}

void delayed_put_pid(struct rcu_head *rcu) { put_pid(container_of(rcu, struct pid, rcu)); }

// hash_chain_add_head, published for lock-free readers.
void hash_chain_add_head_published(struct hash_chain_node *node, struct hash_chain_head *head)
{
	struct hash_chain_node *first = head->first;
	node->next = first;
	node->pprev = &head->first;
	if (first)
		first->pprev = &node->next;
	__atomic_store_n(&head->first, node, __ATOMIC_RELEASE);
}

} // namespace

extern "C" {

void put_pid(struct pid *pid)
{
	if (!pid)
		return;
	struct pid_namespace *ns = pid->numbers[pid->level].ns;
	if (atomic_read(&pid->count) == 1 || atomic_dec_and_test(&pid->count)) {
		kmem_cache_free(ns->pid_cachep, pid);
		put_pid_ns(ns);
	}
}

void free_pid_chain(struct pid *pid)
{
	unsigned long flags;

	spin_lock_irqsave(&pidmap_lock, flags);
	for (unsigned int i = 0; i <= pid->level; i++) {
		struct upid *upid = pid->numbers + i;
		struct pid_namespace *ns = upid->ns;
		hash_chain_del_rcu(&upid->chain);
		switch (--ns->nr_hashed) {
		case 2:
		case 1:
			// The reaper may wait in pidns_kill_all for the others to go.
			if (ns->child_reaper)
				wake_up_process(ns->child_reaper);
			break;
		case PIDNS_HASH_ADDING:
			// The first fork in the namespace failed.
			WARN_ON(ns->child_reaper);
			ns->child_reaper = nullptr;
			[[fallthrough]];
		case 0:
			schedule_work(&ns->proc_work);
			break;
		}
	}
	spin_unlock_irqrestore(&pidmap_lock, flags);

	for (unsigned int i = 0; i <= pid->level; i++)
		free_pidmap(pid->numbers + i);
	call_rcu(&pid->rcu, delayed_put_pid);
}

struct pid *alloc_pid_chain(struct pid_namespace *ns)
{
	struct pid *pid = (struct pid *)kmem_cache_alloc(ns->pid_cachep, GFP_KERNEL);
	if (!pid)
		return (struct pid *)ERR_PTR(-ENOMEM);

	int i;
	int retval;
	struct pid_namespace *tmp = ns;
	pid->level = ns->level;
	for (i = (int)ns->level; i >= 0; i--) {
		int nr = alloc_pidmap(tmp);
		if (nr < 0) {
			retval = nr;
			goto out_free;
		}
		pid->numbers[i].nr = nr;
		pid->numbers[i].ns = tmp;
		tmp = tmp->parent;
	}

	if (unlikely(pid->numbers[ns->level].nr == 1)) {
		if (pidns_proc_prepare(ns)) {
			pid_allocation_disable(ns);
			retval = -ENOMEM;
			goto out_free;
		}
	}

	get_pid_ns(ns);
	atomic_set(&pid->count, 1);
	for (int type = 0; type < PIDTYPE_MAX; type++)
		INIT_HASH_CHAIN_HEAD(&pid->tasks[type]);

	{
		unsigned long flags;
		spin_lock_irqsave(&pidmap_lock, flags);
		if (!(ns->nr_hashed & PIDNS_HASH_ADDING)) {
			spin_unlock_irqrestore(&pidmap_lock, flags);
			put_pid_ns(ns);
			retval = -ENOMEM;
			goto out_free;
		}
		for (int level = (int)ns->level; level >= 0; level--) {
			struct upid *upid = pid->numbers + level;
			hash_chain_add_head_published(&upid->chain, &pid_hash[pid_hashfn(upid->nr, upid->ns)]);
			upid->ns->nr_hashed++;
		}
		spin_unlock_irqrestore(&pidmap_lock, flags);
	}
	return pid;

out_free:
	// The levels below i hold numbers.
	while (++i <= (int)ns->level)
		free_pidmap(pid->numbers + i);
	kmem_cache_free(ns->pid_cachep, pid);
	return (struct pid *)ERR_PTR(retval);
}

void pid_allocation_disable(struct pid_namespace *ns)
{
	unsigned long flags;
	spin_lock_irqsave(&pidmap_lock, flags);
	ns->nr_hashed &= ~PIDNS_HASH_ADDING;
	spin_unlock_irqrestore(&pidmap_lock, flags);
}

struct pid *find_pid_ns(int nr, struct pid_namespace *ns)
{
	struct upid *upid;
	hash_chain_for_each_entry(upid, &pid_hash[pid_hashfn(nr, ns)], chain) {
		if (upid->nr == nr && upid->ns == ns) {
			// The entry is numbers[ns->level] of its record.
			struct upid *first = upid - ns->level;
			return (struct pid *)((char *)first - __builtin_offsetof(struct pid, numbers));
		}
	}
	return nullptr;
}

struct pid *find_vpid(int nr) { return find_pid_ns(nr, task_active_pid_ns(current)); }

int pid_nr_ns(struct pid *pid, struct pid_namespace *ns)
{
	if (pid && ns->level <= pid->level) {
		struct upid *upid = &pid->numbers[ns->level];
		if (upid->ns == ns)
			return upid->nr;
	}
	return 0;
}

int pid_vnr(struct pid *pid) { return pid_nr_ns(pid, task_active_pid_ns(current)); }

struct task_struct *pid_task(struct pid *pid, enum pid_type type)
{
	if (!pid)
		return nullptr;
	struct hash_chain_node *first = __atomic_load_n(&pid->tasks[type].first, __ATOMIC_ACQUIRE);
	return first ? pid_link_owner(first, type) : nullptr;
}

struct task_struct *get_pid_task(struct pid *pid, enum pid_type type)
{
	rcu_read_lock();
	struct task_struct *task = pid_task(pid, type);
	if (task)
		task_struct_get(task);
	rcu_read_unlock();
	return task;
}

struct pid *find_get_pid(int nr)
{
	rcu_read_lock();
	struct pid *pid = get_pid(find_vpid(nr));
	rcu_read_unlock();
	return pid;
}

struct pid *get_task_pid(struct task_struct *task, enum pid_type type)
{
	rcu_read_lock();
	if (type == PIDTYPE_TGID)
		type = PIDTYPE_PID;
	else if (type != PIDTYPE_PID)
		task = task->group_leader;
	struct pid *pid = get_pid(READ_ONCE(task->pid_links[type].pid));
	rcu_read_unlock();
	return pid;
}

int __task_pid_nr_ns(struct task_struct *task, enum pid_type type, struct pid_namespace *ns)
{
	int nr = 0;

	rcu_read_lock();
	if (!ns)
		ns = task_active_pid_ns(current);
	if (likely(ns && READ_ONCE(task->pid_links[PIDTYPE_PID].pid))) {
		if (type != PIDTYPE_PID) {
			if (type == PIDTYPE_TGID)
				type = PIDTYPE_PID;
			task = task->group_leader;
		}
		nr = pid_nr_ns(READ_ONCE(task->pid_links[type].pid), ns);
	}
	rcu_read_unlock();
	return nr;
}

struct task_struct *find_task_by_pid_ns(int nr, struct pid_namespace *ns)
{
	return pid_task(find_pid_ns(nr, ns), PIDTYPE_PID);
}

struct task_struct *find_task_by_local_pid(int nr)
{
	return find_task_by_pid_ns(nr, task_active_pid_ns(current));
}

void pid_link_attach(struct task_struct *task, enum pid_type type)
{
	struct pid_link *link = &task->pid_links[type];
	hash_chain_add_head_published(&link->node, &link->pid->tasks[type]);
}

namespace {

void change_pid(struct task_struct *task, enum pid_type type, struct pid *new_pid)
{
	struct pid_link *link = &task->pid_links[type];
	struct pid *pid = link->pid;

	hash_chain_del_rcu(&link->node);
	WRITE_ONCE(link->pid, new_pid);
	for (int t = 0; t < PIDTYPE_MAX; t++)
		if (pid_has_task(pid, (enum pid_type)t))
			return;
	// The boot identifier is static and never hashed.
	if (pid != &init_struct_pid)
		free_pid_chain(pid);
}

} // namespace

void pid_link_detach(struct task_struct *task, enum pid_type type) { change_pid(task, type, nullptr); }

void pid_link_change(struct task_struct *task, enum pid_type type, struct pid *pid)
{
	change_pid(task, type, pid);
	pid_link_attach(task, type);
}

void pid_link_transfer(struct task_struct *old, struct task_struct *new_task, enum pid_type type)
{
	struct hash_chain_node *from = &old->pid_links[type].node;
	struct hash_chain_node *to = &new_task->pid_links[type].node;

	new_task->pid_links[type].pid = old->pid_links[type].pid;
	to->next = from->next;
	to->pprev = from->pprev;
	if (to->next)
		to->next->pprev = &to->next;
	__atomic_store_n(to->pprev, to, __ATOMIC_RELEASE);
	from->pprev = (struct hash_chain_node **)LIST_POISON2;
}

int pid_next_used(struct pid_namespace *ns, int last)
{
	if (last < -1 || last + 1 >= PID_MAX_LIMIT)
		return -1;
	unsigned int offset = (unsigned int)(last + 1) & PID_BITS_PER_PAGE_MASK;
	struct pidmap *map = &ns->pidmap[(last + 1) / PID_BITS_PER_PAGE];
	for (; map < &ns->pidmap[PIDMAP_ENTRIES]; map++, offset = 0) {
		void *page = READ_ONCE(map->page);
		if (!page)
			continue;
		offset = (unsigned int)find_next_bit((unsigned long *)page, PID_BITS_PER_PAGE, offset);
		if (offset < PID_BITS_PER_PAGE)
			return mk_pid(ns, map, offset);
	}
	return -1;
}

struct pid *pid_find_at_or_above(int nr, struct pid_namespace *ns)
{
	struct pid *pid;
	do {
		pid = find_pid_ns(nr, ns);
		if (pid)
			break;
		nr = pid_next_used(ns, nr);
	} while (nr > 0);
	return pid;
}

void __init pid_hash_setup(void)
{
	pidhash_shift = 4;
	pid_hash = (struct hash_chain_head *)boot_hash_table_alloc(
		"PID", sizeof(*pid_hash), 0, 18, HT_BOOT_MEMORY | HT_SMALL_OK | HT_ZEROED, &pidhash_shift,
		nullptr, 0, 4096);
	for (unsigned int i = 0; i < (1U << pidhash_shift); i++)
		INIT_HASH_CHAIN_HEAD(&pid_hash[i]);
}

// The limits scale with the CPU count; the initial namespace's first bitmap
// page, with number 0 reserved for the idle tasks, and the level-0 cache.
void __init pidmap_boot_setup(void)
{
	unsigned int cpus = num_possible_cpus();

	pid_max = (int)min(max((unsigned int)PID_MAX_DEFAULT, 1024 * cpus), (unsigned int)PID_MAX_LIMIT);
	pid_max_min = (int)max((unsigned int)RESERVED_PIDS + 1, 8 * cpus);
	printk(KERN_INFO "pid_max: default: %u minimum: %u\n", pid_max, pid_max_min);

	init_pid_ns.pidmap[0].page = kzalloc(PAGE_SIZE, GFP_KERNEL);
	if (!init_pid_ns.pidmap[0].page)
		panic("Could not allocate the first pid bitmap");
	set_bit(0, (unsigned long *)init_pid_ns.pidmap[0].page);
	atomic_dec(&init_pid_ns.pidmap[0].nr_free);
	init_pid_ns.pid_cachep = kmem_cache_create("pid", sizeof(struct pid), 0,
	                                           SLAB_HWCACHE_ALIGN | SLAB_PANIC, nullptr);
}

}
