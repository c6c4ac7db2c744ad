// The object debugger: tracks the life cycle of registered objects (timers,
// work items) and reports misuse such as freeing memory that still holds a
// live object.
#pragma once

#include <zorva/compiler.h>

// Object states, as the fix-up callbacks receive them.
enum debug_obj_state {
	ODEBUG_STATE_NONE,
	ODEBUG_STATE_INIT,
	ODEBUG_STATE_INACTIVE,
	ODEBUG_STATE_ACTIVE,
	ODEBUG_STATE_DESTROYED,
	ODEBUG_STATE_NOTAVAILABLE,
};

// One object type: its name, the address that identifies an object's user,
// whether an object was initialised statically, and the repairs of misuse
// (each returns whether it repaired the object).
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
// The life cycle of a tracked object; activation returns 0 or -EINVAL.
void debug_object_init(void *addr, const struct debug_obj_descr *descr);
void debug_object_init_on_stack(void *addr, const struct debug_obj_descr *descr);
int debug_object_activate(void *addr, const struct debug_obj_descr *descr);
void debug_object_deactivate(void *addr, const struct debug_obj_descr *descr);
void debug_object_destroy(void *addr, const struct debug_obj_descr *descr);
void debug_object_free(void *addr, const struct debug_obj_descr *descr);
// No tracked object may lie in [address, address + size), which is freed.
void debug_check_no_obj_freed(const void *address, unsigned long size);
__END_C

__BEGIN_C
void debug_objects_early_setup(void);
void debug_objects_cache_setup(void);
__END_C
