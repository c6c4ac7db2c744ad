// The object debugger: tracks the life cycle of registered objects (timers,
// work items, per-CPU counters, RCU heads) by their address, and reports
// misuse: initialising an active object, activating twice, freeing an
// active object, using an object never initialised, or freeing memory that
// still holds an active object. Each object type supplies a descriptor with
// its name and optional fix-ups that repair the object when misuse is found.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Object states, by number (reports print their names).
enum debug_obj_state {
	ODEBUG_STATE_NONE,
	ODEBUG_STATE_INIT,
	ODEBUG_STATE_INACTIVE,
	ODEBUG_STATE_ACTIVE,
	ODEBUG_STATE_DESTROYED,
	ODEBUG_STATE_NOTAVAILABLE,
	ODEBUG_STATE_MAX,
};

// What an object type tells the debugger: its name, an address naming the
// object's user for reports (hint), whether an untracked object is a static
// one that starts being tracked on first use, and the fix-ups, each
// returning true when it repaired the object.
struct debug_obj_descr {
	const char *name;
	void *(*debug_hint)(void *addr);
	bool (*is_static_object)(void *addr);
	bool (*fixup_init)(void *addr, enum debug_obj_state state);
	bool (*fixup_activate)(void *addr, enum debug_obj_state state);
	bool (*fixup_destroy)(void *addr, enum debug_obj_state state);
	bool (*fixup_free)(void *addr, enum debug_obj_state state);
	bool (*fixup_assert_init)(void *addr, enum debug_obj_state state);
};

__BEGIN_C
void debug_object_init(void *addr, const struct debug_obj_descr *descr);
// The same for an object on the current task's stack.
void debug_object_init_on_stack(void *addr, const struct debug_obj_descr *descr);
// 0, or -EINVAL when the object may not be activated (and was not repaired).
int debug_object_activate(void *addr, const struct debug_obj_descr *descr);
void debug_object_deactivate(void *addr, const struct debug_obj_descr *descr);
void debug_object_destroy(void *addr, const struct debug_obj_descr *descr);
void debug_object_free(void *addr, const struct debug_obj_descr *descr);
void debug_object_assert_init(void *addr, const struct debug_obj_descr *descr);
// For an active object whose caller-defined sub-state is `expect`, sets it
// to `next`.
void debug_object_active_state(void *addr, const struct debug_obj_descr *descr, unsigned int expect,
                               unsigned int next);
// Called by the allocators when [address, address + size) is freed: no
// active tracked object may lie there; inactive ones stop being tracked.
void debug_objects_check_free_range(const void *address, unsigned long size);
// The start-up steps: early (the static record pool) and once the slab
// allocator works (its records replace the static ones).
void debug_objects_early_setup(void);
void debug_objects_cache_setup(void);
__END_C
