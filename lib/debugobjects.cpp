// The object debugger: one tracking record per registered object, found by
// the object's address in a hash of 16384 buckets (one bucket per 64 KiB
// chunk of addresses, so that a freed range is checked bucket by bucket).
// Records come from a pool that starts as a static array in the image and
// is refilled from the slab before each initialisation once the slab
// allocator works; a work item trims the pool when it grows past its size.
// Running out of records switches the debugger off for good.
//
// The buckets and the static records are set up lazily: a bucket's lock and
// chain on its first use, a static record when it is first handed out, so
// that the boot does not pay for 16384 locks before anything is tracked.
#define pr_fmt(fmt) "ODEBUG: " fmt
#include <zorva/debugobjects.h>
#include <zorva/spinlock.h>
#include <zorva/irqflags.h>
#include <zorva/list.h>
#include <zorva/slab.h>
#include <zorva/kmemleak.h>
#include <zorva/workqueue.h>
#include <zorva/sched.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/init.h>
#include <zorva/cpumask.h>
#include <zorva/debugfs.h>
#include <zorva/seq_file.h>
#include <zorva/fs.h>
#include <zorva/string.h>

namespace {

constexpr unsigned int ODEBUG_HASH_BITS = 14;
constexpr unsigned long ODEBUG_HASH_SIZE = 1UL << ODEBUG_HASH_BITS;
constexpr int ODEBUG_POOL_SIZE = 1024;
constexpr int ODEBUG_POOL_MIN_LEVEL = 256;
constexpr unsigned int ODEBUG_CHUNK_SHIFT = 16;
constexpr unsigned long ODEBUG_CHUNK_SIZE = 1UL << ODEBUG_CHUNK_SHIFT;
constexpr unsigned long ODEBUG_CHUNK_MASK = ~(ODEBUG_CHUNK_SIZE - 1);
constexpr int ODEBUG_FREE_BATCH = 4;
constexpr int ODEBUG_REPORT_LIMIT = 5;

struct debug_obj {
	struct hash_chain_node node;
	unsigned int state;
	unsigned int astate;
	void *object;
	const struct debug_obj_descr *descr;
};

struct debug_bucket {
	struct hash_chain_head list;
	raw_spinlock_t lock;
};

const char *const obj_states[ODEBUG_STATE_MAX] = {
	"none", "initialized", "inactive", "active", "destroyed", "not available",
};

// Buckets and static records: not cleared at boot (set up on first use).
__noclear struct debug_bucket obj_hash[ODEBUG_HASH_SIZE];
__noclear struct debug_obj obj_static_pool[ODEBUG_POOL_SIZE];
// Per bucket: 0 not set up, 1 being set up, 2 ready.
u8 bucket_state[ODEBUG_HASH_SIZE];

DEFINE_RAW_SPINLOCK(pool_lock);
struct hash_chain_head obj_pool __guarded_by(&pool_lock);
// Static records not handed out yet (the tail of obj_static_pool).
int obj_static_left __guarded_by(&pool_lock) = ODEBUG_POOL_SIZE;

int obj_pool_min_free = ODEBUG_POOL_SIZE;
int obj_pool_free = ODEBUG_POOL_SIZE;
int obj_pool_used;
int obj_pool_max_used;
struct kmem_cache *obj_cache;

int debug_objects_maxchain;
int debug_objects_fixups;
int debug_objects_warnings;
int debug_objects_enabled = 1;
int debug_objects_pool_size = ODEBUG_POOL_SIZE;
int debug_objects_pool_min_level = ODEBUG_POOL_MIN_LEVEL;
int debug_objects_allocated;
int debug_objects_freed;

void free_obj_work(struct work_item *work);
DECLARE_WORK(debug_obj_work, free_obj_work);

int __init enable_object_debug(char *str)
{
	debug_objects_enabled = 1;
	return 0;
}
early_param("debug_objects", enable_object_debug);

int __init disable_object_debug(char *str)
{
	debug_objects_enabled = 0;
	return 0;
}
early_param("no_debug_objects", disable_object_debug);

unsigned long bucket_index(unsigned long addr)
{
	return (unsigned long)(((u64)(addr >> ODEBUG_CHUNK_SHIFT) * 0x61c8864680b583ebULL) >>
	                       (64 - ODEBUG_HASH_BITS));
}

// The bucket of an address, set up on first use.
struct debug_bucket *get_bucket(unsigned long addr)
{
	unsigned long i = bucket_index(addr);
	struct debug_bucket *db = &obj_hash[i];

	if (likely(__atomic_load_n(&bucket_state[i], __ATOMIC_ACQUIRE) == 2))
		return db;
	u8 expected = 0;
	if (__atomic_compare_exchange_n(&bucket_state[i], &expected, 1, false, __ATOMIC_ACQUIRE,
	                                __ATOMIC_RELAXED)) {
		INIT_HASH_CHAIN_HEAD(&db->list);
		raw_spin_lock_init(&obj_hash[i].lock);
		__atomic_store_n(&bucket_state[i], 2, __ATOMIC_RELEASE);
	} else {
		while (__atomic_load_n(&bucket_state[i], __ATOMIC_ACQUIRE) != 2)
			barrier();
	}
	return db;
}

// The bucket of an address if it was ever used (an unused one is empty).
struct debug_bucket *used_bucket(unsigned long addr)
{
	unsigned long i = bucket_index(addr);

	if (__atomic_load_n(&bucket_state[i], __ATOMIC_ACQUIRE) != 2)
		return nullptr;
	return &obj_hash[i];
}

void fill_pool(void)
{
	gfp_t gfp = GFP_ATOMIC | __GFP_NORETRY | __GFP_NOWARN;
	unsigned long flags;

	if (likely(READ_ONCE(obj_pool_free) >= debug_objects_pool_min_level))
		return;
	if (unlikely(!obj_cache))
		return;
	while (READ_ONCE(obj_pool_free) < debug_objects_pool_min_level) {
		struct debug_obj *obj = (struct debug_obj *)kmem_cache_alloc(obj_cache, gfp | __GFP_ZERO);
		if (!obj)
			return;
		kmemleak_ignore(obj);
		raw_spin_lock_irqsave(&pool_lock, flags);
		hash_chain_add_head(&obj->node, &obj_pool);
		debug_objects_allocated++;
		obj_pool_free++;
		raw_spin_unlock_irqrestore(&pool_lock, flags);
	}
}

struct debug_obj *lookup_object(void *addr, struct debug_bucket *b)
{
	struct debug_obj *obj;
	int cnt = 0;

	hash_chain_for_each_entry(obj, &b->list, node) {
		cnt++;
		if (obj->object == addr)
			return obj;
	}
	if (cnt > debug_objects_maxchain)
		debug_objects_maxchain = cnt;
	return nullptr;
}

// A record for addr from the pool, linked into its bucket (bucket lock
// held); null when the pool is empty.
struct debug_obj *alloc_object(void *addr, struct debug_bucket *b, const struct debug_obj_descr *descr)
{
	struct debug_obj *obj = nullptr;

	raw_spin_lock(&pool_lock);
	if (obj_pool.first) {
		obj = hash_chain_entry(obj_pool.first, struct debug_obj, node);
		hash_chain_del(&obj->node);
	} else if (obj_static_left) {
		obj = &obj_static_pool[ODEBUG_POOL_SIZE - obj_static_left--];
	}
	if (obj) {
		obj->object = addr;
		obj->descr = descr;
		obj->state = ODEBUG_STATE_NONE;
		obj->astate = 0;
		hash_chain_add_head(&obj->node, &b->list);
		obj_pool_used++;
		if (obj_pool_used > obj_pool_max_used)
			obj_pool_max_used = obj_pool_used;
		obj_pool_free--;
		if (obj_pool_free < obj_pool_min_free)
			obj_pool_min_free = obj_pool_free;
	}
	raw_spin_unlock(&pool_lock);
	return obj;
}

// Gives the pool back to the slab in batches while it holds more than its
// size; it never waits for the pool lock.
void free_obj_work(struct work_item *)
{
	struct debug_obj *objs[ODEBUG_FREE_BATCH];
	unsigned long flags;

	local_irq_save(flags);
	if (!raw_spin_trylock(&pool_lock)) {
		local_irq_restore(flags);
		return;
	}
	while (obj_pool_free >= debug_objects_pool_size + ODEBUG_FREE_BATCH) {
		for (struct debug_obj *&o : objs) {
			o = hash_chain_entry(obj_pool.first, struct debug_obj, node);
			hash_chain_del(&o->node);
		}
		obj_pool_free -= ODEBUG_FREE_BATCH;
		debug_objects_freed += ODEBUG_FREE_BATCH;
		raw_spin_unlock(&pool_lock);
		local_irq_restore(flags);
		for (struct debug_obj *o : objs)
			kmem_cache_free(obj_cache, o);
		local_irq_save(flags);
		if (!raw_spin_trylock(&pool_lock)) {
			local_irq_restore(flags);
			return;
		}
	}
	raw_spin_unlock(&pool_lock);
	local_irq_restore(flags);
}

void free_object(struct debug_obj *obj)
{
	unsigned long flags;
	bool sched = false;

	raw_spin_lock_irqsave(&pool_lock, flags);
	// Trim once the pool is over its size and the slab can take records.
	if (obj_pool_free > debug_objects_pool_size && obj_cache)
		sched = true;
	hash_chain_add_head(&obj->node, &obj_pool);
	obj_pool_free++;
	obj_pool_used--;
	raw_spin_unlock_irqrestore(&pool_lock, flags);
	if (sched)
		schedule_work(&debug_obj_work);
}

// Out of records: the debugger is off, and every tracked record goes back.
void debug_objects_oom(void)
{
	unsigned long flags;

	pr_warn("Out of memory. ODEBUG disabled\n");
	for (unsigned long i = 0; i < ODEBUG_HASH_SIZE; i++) {
		if (__atomic_load_n(&bucket_state[i], __ATOMIC_ACQUIRE) != 2)
			continue;
		struct debug_bucket *db = &obj_hash[i];
		struct hash_chain_head freelist = HASH_CHAIN_HEAD_INIT;

		raw_spin_lock_irqsave(&db->lock, flags);
		freelist.first = db->list.first;
		if (freelist.first)
			freelist.first->pprev = &freelist.first;
		db->list.first = nullptr;
		raw_spin_unlock_irqrestore(&db->lock, flags);
		while (freelist.first) {
			struct debug_obj *obj = hash_chain_entry(freelist.first, struct debug_obj, node);
			hash_chain_del(&obj->node);
			free_object(obj);
		}
	}
}

bool object_is_on_stack(void *addr)
{
	unsigned long stack = (unsigned long)current->stack;

	return (unsigned long)addr >= stack && (unsigned long)addr < stack + THREAD_SIZE;
}

void debug_object_is_on_stack(void *addr, int onstack)
{
	static int limit;

	if (limit >= ODEBUG_REPORT_LIMIT)
		return;
	bool is_on_stack = object_is_on_stack(addr);
	if (is_on_stack == !!onstack)
		return;
	limit++;
	if (is_on_stack)
		pr_warn("object is on stack, but not annotated\n");
	else
		pr_warn("object is not on stack, but annotated\n");
	WARN_ON(1);
}

void debug_print_object(struct debug_obj *obj, const char *msg)
{
	static int limit;
	const struct debug_obj_descr *descr = obj->descr;

	if (limit < ODEBUG_REPORT_LIMIT) {
		void *hint = descr->debug_hint ? descr->debug_hint(obj->object) : nullptr;
		limit++;
		WARN(1, KERN_ERR "ODEBUG: %s %s (active state %u) object type: %s hint: %pS\n", msg,
		     obj_states[obj->state], obj->astate, descr->name, hint);
	}
	debug_objects_warnings++;
}

// Runs a fix-up; 1 when it repaired the object.
int debug_object_fixup(bool (*fixup)(void *addr, enum debug_obj_state state), void *addr,
                       enum debug_obj_state state)
{
	if (fixup && fixup(addr, state)) {
		debug_objects_fixups++;
		return 1;
	}
	return 0;
}

void __debug_object_init(void *addr, const struct debug_obj_descr *descr, int onstack)
{
	unsigned long flags;

	fill_pool();
	struct debug_bucket *db = get_bucket((unsigned long)addr);
	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	if (!obj) {
		obj = alloc_object(addr, db, descr);
		if (!obj) {
			debug_objects_enabled = 0;
			raw_spin_unlock_irqrestore(&db->lock, flags);
			debug_objects_oom();
			return;
		}
		debug_object_is_on_stack(addr, onstack);
	}
	switch (obj->state) {
	case ODEBUG_STATE_NONE:
	case ODEBUG_STATE_INIT:
	case ODEBUG_STATE_INACTIVE:
		obj->state = ODEBUG_STATE_INIT;
		break;
	case ODEBUG_STATE_ACTIVE: {
		debug_print_object(obj, "init");
		enum debug_obj_state state = (enum debug_obj_state)obj->state;
		raw_spin_unlock_irqrestore(&db->lock, flags);
		debug_object_fixup(descr->fixup_init, addr, state);
		return;
	}
	case ODEBUG_STATE_DESTROYED:
		debug_print_object(obj, "init");
		break;
	default:
		break;
	}
	raw_spin_unlock_irqrestore(&db->lock, flags);
}

// Forgets the record of an object whose memory is gone although it is
// still active (its free fix-up could not repair it).
void forget_object(void *addr)
{
	unsigned long flags;
	struct debug_bucket *db = get_bucket((unsigned long)addr);

	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	if (obj)
		hash_chain_del(&obj->node);
	raw_spin_unlock_irqrestore(&db->lock, flags);
	if (obj)
		free_object(obj);
}

int debug_stats_show(struct seq_file *m, void *)
{
	seq_printf(m, "max_chain     :%d\n", debug_objects_maxchain);
	seq_printf(m, "warnings      :%d\n", debug_objects_warnings);
	seq_printf(m, "fixups        :%d\n", debug_objects_fixups);
	seq_printf(m, "pool_free     :%d\n", obj_pool_free);
	seq_printf(m, "pool_min_free :%d\n", obj_pool_min_free);
	seq_printf(m, "pool_used     :%d\n", obj_pool_used);
	seq_printf(m, "pool_max_used :%d\n", obj_pool_max_used);
	seq_printf(m, "objs_allocated:%d\n", debug_objects_allocated);
	seq_printf(m, "objs_freed    :%d\n", debug_objects_freed);
	return 0;
}

// "stats" is one record.
void *stats_start(struct seq_file *, long long *pos) { return *pos ? nullptr : (void *)1; }
void *stats_next(struct seq_file *, void *, long long *pos)
{
	++*pos;
	return nullptr;
}
void stats_stop(struct seq_file *, void *) {}
const struct seq_operations stats_seq_ops = {stats_start, stats_stop, stats_next, debug_stats_show};
int stats_open(struct inode *, struct file *file) { return seq_open(file, &stats_seq_ops); }
const struct file_operations debug_stats_fops = {stats_open, seq_read, nullptr, seq_lseek, seq_release};

int __init debug_objects_init_debugfs(void)
{
	if (!debug_objects_enabled)
		return 0;
	struct dentry *dir = debugfs_create_dir("debug_objects", nullptr);
	if (IS_ERR_OR_NULL(dir))
		return -ENOMEM;
	struct dentry *stats = debugfs_create_file("stats", 0444, dir, nullptr, &debug_stats_fops);
	if (IS_ERR_OR_NULL(stats)) {
		debugfs_remove(dir);
		return -ENOMEM;
	}
	return 0;
}
device_initcall(debug_objects_init_debugfs);

// Replaces the static records by slab ones (one CPU runs, interrupts off).
int __init debug_objects_replace_static_objects(void)
{
	struct hash_chain_head objects = HASH_CHAIN_HEAD_INIT;
	int cnt = 0;

	for (int i = 0; i < ODEBUG_POOL_SIZE; i++) {
		struct debug_obj *obj = (struct debug_obj *)kmem_cache_alloc(obj_cache, GFP_KERNEL | __GFP_ZERO);
		if (!obj) {
			while (objects.first) {
				struct debug_obj *o = hash_chain_entry(objects.first, struct debug_obj, node);
				hash_chain_del(&o->node);
				kmem_cache_free(obj_cache, o);
			}
			return -ENOMEM;
		}
		kmemleak_ignore(obj);
		hash_chain_add_head(&obj->node, &objects);
	}

	unsigned long flags;
	local_irq_save(flags);
	raw_spin_lock(&pool_lock);
	// The pool holds only static records until now: drop them all.
	obj_pool.first = objects.first;
	if (obj_pool.first)
		obj_pool.first->pprev = &obj_pool.first;
	obj_static_left = 0;
	// Each tracked record is copied into a slab record.
	for (unsigned long i = 0; i < ODEBUG_HASH_SIZE; i++) {
		if (__atomic_load_n(&bucket_state[i], __ATOMIC_ACQUIRE) != 2)
			continue;
		struct debug_bucket *db = &obj_hash[i];
		struct hash_chain_head tracked = db->list;
		if (tracked.first)
			tracked.first->pprev = &tracked.first;
		db->list.first = nullptr;
		while (tracked.first) {
			struct debug_obj *obj = hash_chain_entry(tracked.first, struct debug_obj, node);
			struct debug_obj *repl = hash_chain_entry(obj_pool.first, struct debug_obj, node);
			hash_chain_del(&obj->node);
			hash_chain_del(&repl->node);
			repl->state = obj->state;
			repl->astate = obj->astate;
			repl->object = obj->object;
			repl->descr = obj->descr;
			hash_chain_add_head(&repl->node, &db->list);
			cnt++;
		}
	}
	raw_spin_unlock(&pool_lock);
	local_irq_restore(flags);
	pr_debug("%d of %d active objects replaced\n", cnt, obj_pool_used);
	return 0;
}

} // namespace

extern "C" {

void debug_object_init(void *addr, const struct debug_obj_descr *descr)
{
	if (!debug_objects_enabled)
		return;
	__debug_object_init(addr, descr, 0);
}

void debug_object_init_on_stack(void *addr, const struct debug_obj_descr *descr)
{
	if (!debug_objects_enabled)
		return;
	__debug_object_init(addr, descr, 1);
}

int debug_object_activate(void *addr, const struct debug_obj_descr *descr)
{
	unsigned long flags;
	int ret;

	if (!debug_objects_enabled)
		return 0;
	struct debug_bucket *db = get_bucket((unsigned long)addr);
	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	if (obj) {
		switch (obj->state) {
		case ODEBUG_STATE_INIT:
		case ODEBUG_STATE_INACTIVE:
			obj->state = ODEBUG_STATE_ACTIVE;
			ret = 0;
			break;
		case ODEBUG_STATE_ACTIVE: {
			debug_print_object(obj, "activate");
			enum debug_obj_state state = (enum debug_obj_state)obj->state;
			raw_spin_unlock_irqrestore(&db->lock, flags);
			return debug_object_fixup(descr->fixup_activate, addr, state) ? 0 : -EINVAL;
		}
		case ODEBUG_STATE_DESTROYED:
			debug_print_object(obj, "activate");
			ret = -EINVAL;
			break;
		default:
			ret = 0;
			break;
		}
		raw_spin_unlock_irqrestore(&db->lock, flags);
		return ret;
	}
	raw_spin_unlock_irqrestore(&db->lock, flags);

	// A static object starts being tracked on its first activation.
	if (descr->is_static_object && descr->is_static_object(addr)) {
		debug_object_init(addr, descr);
		debug_object_activate(addr, descr);
		return 0;
	}
	struct debug_obj o = {{nullptr, nullptr}, ODEBUG_STATE_NOTAVAILABLE, 0, addr, descr};
	debug_print_object(&o, "activate");
	return debug_object_fixup(descr->fixup_activate, addr, ODEBUG_STATE_NOTAVAILABLE) ? 0 : -EINVAL;
}

void debug_object_deactivate(void *addr, const struct debug_obj_descr *descr)
{
	unsigned long flags;

	if (!debug_objects_enabled)
		return;
	struct debug_bucket *db = get_bucket((unsigned long)addr);
	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	if (obj) {
		switch (obj->state) {
		case ODEBUG_STATE_INIT:
		case ODEBUG_STATE_INACTIVE:
		case ODEBUG_STATE_ACTIVE:
			if (!obj->astate)
				obj->state = ODEBUG_STATE_INACTIVE;
			else
				debug_print_object(obj, "deactivate");
			break;
		case ODEBUG_STATE_DESTROYED:
			debug_print_object(obj, "deactivate");
			break;
		default:
			break;
		}
	} else {
		struct debug_obj o = {{nullptr, nullptr}, ODEBUG_STATE_NOTAVAILABLE, 0, addr, descr};
		debug_print_object(&o, "deactivate");
	}
	raw_spin_unlock_irqrestore(&db->lock, flags);
}

void debug_object_destroy(void *addr, const struct debug_obj_descr *descr)
{
	unsigned long flags;

	if (!debug_objects_enabled)
		return;
	struct debug_bucket *db = get_bucket((unsigned long)addr);
	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	if (obj) {
		switch (obj->state) {
		case ODEBUG_STATE_NONE:
		case ODEBUG_STATE_INIT:
		case ODEBUG_STATE_INACTIVE:
			obj->state = ODEBUG_STATE_DESTROYED;
			break;
		case ODEBUG_STATE_ACTIVE: {
			debug_print_object(obj, "destroy");
			enum debug_obj_state state = (enum debug_obj_state)obj->state;
			raw_spin_unlock_irqrestore(&db->lock, flags);
			debug_object_fixup(descr->fixup_destroy, addr, state);
			return;
		}
		case ODEBUG_STATE_DESTROYED:
			debug_print_object(obj, "destroy");
			break;
		default:
			break;
		}
	}
	raw_spin_unlock_irqrestore(&db->lock, flags);
}

void debug_object_free(void *addr, const struct debug_obj_descr *descr)
{
	unsigned long flags;

	if (!debug_objects_enabled)
		return;
	struct debug_bucket *db = get_bucket((unsigned long)addr);
	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	if (!obj) {
		raw_spin_unlock_irqrestore(&db->lock, flags);
		return;
	}
	if (obj->state == ODEBUG_STATE_ACTIVE) {
		debug_print_object(obj, "free");
		enum debug_obj_state state = (enum debug_obj_state)obj->state;
		raw_spin_unlock_irqrestore(&db->lock, flags);
		debug_object_fixup(descr->fixup_free, addr, state);
		return;
	}
	hash_chain_del(&obj->node);
	raw_spin_unlock_irqrestore(&db->lock, flags);
	free_object(obj);
}

void debug_object_assert_init(void *addr, const struct debug_obj_descr *descr)
{
	unsigned long flags;

	if (!debug_objects_enabled)
		return;
	struct debug_bucket *db = get_bucket((unsigned long)addr);
	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	raw_spin_unlock_irqrestore(&db->lock, flags);
	if (obj)
		return;
	// A static object starts being tracked here; anything else was never
	// initialised.
	if (descr->is_static_object && descr->is_static_object(addr)) {
		debug_object_init(addr, descr);
		return;
	}
	struct debug_obj o = {{nullptr, nullptr}, ODEBUG_STATE_NOTAVAILABLE, 0, addr, descr};
	debug_print_object(&o, "assert_init");
	debug_object_fixup(descr->fixup_assert_init, addr, ODEBUG_STATE_NOTAVAILABLE);
}

void debug_object_active_state(void *addr, const struct debug_obj_descr *descr, unsigned int expect,
                               unsigned int next)
{
	unsigned long flags;

	if (!debug_objects_enabled)
		return;
	struct debug_bucket *db = get_bucket((unsigned long)addr);
	raw_spin_lock_irqsave(&db->lock, flags);
	struct debug_obj *obj = lookup_object(addr, db);
	if (obj) {
		if (obj->state == ODEBUG_STATE_ACTIVE && obj->astate == expect)
			obj->astate = next;
		else
			debug_print_object(obj, "active_state");
	} else {
		struct debug_obj o = {{nullptr, nullptr}, ODEBUG_STATE_NOTAVAILABLE, 0, addr, descr};
		debug_print_object(&o, "active_state");
	}
	raw_spin_unlock_irqrestore(&db->lock, flags);
}

void debug_objects_check_free_range(const void *address, unsigned long size)
{
	unsigned long flags;

	if (!debug_objects_enabled || !size)
		return;
	unsigned long saddr = (unsigned long)address;
	unsigned long eaddr = saddr + size;
	unsigned long paddr = saddr & ODEBUG_CHUNK_MASK;
	unsigned long chunks = ((eaddr - paddr) + (ODEBUG_CHUNK_SIZE - 1)) >> ODEBUG_CHUNK_SHIFT;

	for (; chunks > 0; chunks--, paddr += ODEBUG_CHUNK_SIZE) {
		struct debug_bucket *db = used_bucket(paddr);
		// A bucket never used, or empty now, holds nothing to check.
		if (!db || hash_chain_empty(&db->list))
			continue;
		struct hash_chain_head freelist = HASH_CHAIN_HEAD_INIT;
		int cnt;
repeat:
		cnt = 0;
		raw_spin_lock_irqsave(&db->lock, flags);
		struct debug_obj *obj;
		struct hash_chain_node *n = db->list.first;
		while (n) {
			obj = hash_chain_entry(n, struct debug_obj, node);
			n = n->next;
			cnt++;
			unsigned long oaddr = (unsigned long)obj->object;
			if (oaddr < saddr || oaddr >= eaddr)
				continue;
			if (obj->state == ODEBUG_STATE_ACTIVE) {
				debug_print_object(obj, "free");
				const struct debug_obj_descr *descr = obj->descr;
				enum debug_obj_state state = (enum debug_obj_state)obj->state;
				raw_spin_unlock_irqrestore(&db->lock, flags);
				// A fix-up that cannot repair leaves the object active in
				// memory that goes away: it stops being tracked, or the
				// walk would find it again forever.
				if (!debug_object_fixup(descr->fixup_free, (void *)oaddr, state))
					forget_object((void *)oaddr);
				goto repeat;
			}
			hash_chain_del(&obj->node);
			hash_chain_add_head(&obj->node, &freelist);
		}
		raw_spin_unlock_irqrestore(&db->lock, flags);
		while (freelist.first) {
			obj = hash_chain_entry(freelist.first, struct debug_obj, node);
			hash_chain_del(&obj->node);
			free_object(obj);
		}
		if (cnt > debug_objects_maxchain)
			debug_objects_maxchain = cnt;
	}
}

void debug_objects_early_setup(void)
{
	// The buckets and the static records are set up as they are first
	// used; the pool counts the static records from the start.
}

void __init debug_objects_cache_setup(void)
{
	if (debug_objects_enabled) {
		obj_cache = kmem_cache_create("debug_objects_cache", sizeof(struct debug_obj), 0,
		                              SLAB_DEBUG_OBJECTS_SKIP, nullptr);
		if (!obj_cache || debug_objects_replace_static_objects()) {
			debug_objects_enabled = 0;
			if (obj_cache)
				kmem_cache_destroy(obj_cache);
			obj_cache = nullptr;
			pr_warn("out of memory.\n");
		}
	}
	// Thresholds grow with the number of possible CPUs.
	debug_objects_pool_size += (int)num_possible_cpus() * 32;
	debug_objects_pool_min_level += (int)num_possible_cpus() * 4;
}

} // extern "C"
