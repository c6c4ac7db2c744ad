// Wound-wait mutexes: a family of mutexes taken in any order under an
// acquire context that carries an age stamp. When two contexts contend, the
// younger one that already holds locks of the family is told to back off
// (-EDEADLK): it releases all of them and starts again, so no cycle of
// waits can form.
#pragma once

#include <zorva/mutex.h>

struct ww_class {
	long stamp;			// the next context's stamp (atomic)
	struct lockdep_class_key acquire_key;
	struct lockdep_class_key mutex_key;
	const char *acquire_name;
	const char *mutex_name;
};

#define DEFINE_WW_CLASS(classname)                                                     \
	struct ww_class classname = {.stamp = 0, .acquire_key = {}, .mutex_key = {},       \
	                             .acquire_name = #classname "_acquire",                \
	                             .mutex_name = #classname "_mutex"}

struct ww_context {
	struct task_struct *task;
	unsigned long stamp;		// smaller is older
	unsigned int acquired;		// ww mutexes held under the context
	unsigned int done_acquire;
	struct ww_mutex *contending_lock;	// the lock of the last -EDEADLK
	struct ww_class *ww_class;
	struct lockdep_map dep_map;	// the nest lock of every ww mutex taken
};

struct ww_mutex {
	struct mutex base;
	struct ww_context *ctx;		// the holder's context, or null
	struct ww_class *ww_class;
};

__BEGIN_C
void ww_mutex_init(struct ww_mutex *lock, struct ww_class *ww_class);
void ww_acquire_init(struct ww_context *ctx, struct ww_class *ww_class);
// Every lock of the set is held: no further ww_mutex_lock under ctx.
void ww_acquire_done(struct ww_context *ctx);
void ww_acquire_fini(struct ww_context *ctx);
// 0; -EALREADY when ctx already holds the lock; -EDEADLK when the caller
// must release every ww mutex of ctx and start again; -EINTR on a signal
// (interruptible form).
int ww_mutex_lock(struct ww_mutex *lock, struct ww_context *ctx);
int ww_mutex_lock_interruptible(struct ww_mutex *lock, struct ww_context *ctx);
void ww_mutex_unlock(struct ww_mutex *lock);
__END_C
