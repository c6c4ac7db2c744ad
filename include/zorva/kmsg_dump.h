// Kernel message dumpers: callbacks that save the kernel log somewhere that
// survives (a persistent store) when the system dies or restarts, pulling it
// out through an iterator kept in their own record.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

enum kmsg_dump_reason {
	KMSG_DUMP_UNDEF,
	KMSG_DUMP_PANIC,
	KMSG_DUMP_OOPS,
	KMSG_DUMP_EMERG,
	KMSG_DUMP_RESTART,
	KMSG_DUMP_HALT,
	KMSG_DUMP_POWEROFF,
};

// Owned by the back end, which fills `dump` and `max_reason` before
// registering it; the rest belongs to the log.
struct kmsg_dumper {
	struct list_head list;
	void (*dump)(struct kmsg_dumper *dumper, enum kmsg_dump_reason reason);
	// The highest reason the dumper wants; KMSG_DUMP_UNDEF for every one.
	enum kmsg_dump_reason max_reason;
	bool active;     // set only while its dump operation runs
	bool registered;
	// The iterator: the next record to return and the end of the window.
	u32 cur_idx;
	u32 next_idx;
	u64 cur_seq;
	u64 next_seq;
};

__BEGIN_C
// Reasons above KMSG_DUMP_OOPS are dumped only when this is set
// ("printk.always_kmsg_dump").
extern bool always_kmsg_dump;

// 0; -EINVAL without a dump operation; -EBUSY when already registered.
int kmsg_dump_register(struct kmsg_dumper *dumper);
// 0 once no running dump uses it any more; -EINVAL when not registered.
int kmsg_dump_unregister(struct kmsg_dumper *dumper);
// Calls the registered dumpers that want `reason`.
void kmsg_dump_run(enum kmsg_dump_reason reason);

// The next record, oldest first, as text lines (with the "<priority>" prefix
// in syslog form); false (length 0) outside a dump or at the end of the log.
// The _unlocked forms are for callers that hold logbuf_lock or cannot take it.
bool kmsg_dump_get_line(struct kmsg_dumper *dumper, bool syslog, char *line, size_t size,
                        size_t *len);
bool kmsg_dump_get_line_unlocked(struct kmsg_dumper *dumper, bool syslog, char *line,
                                 size_t size, size_t *len);
// The newest records of the window that fit, as one block; each call
// returns the block before the previous one. False (length 0) outside a
// dump or when the window is empty.
bool kmsg_dump_get_buffer(struct kmsg_dumper *dumper, bool syslog, char *buf, size_t size,
                          size_t *len);
// Resets the window to the whole log since the last clear.
void kmsg_dump_rewind(struct kmsg_dumper *dumper);
void kmsg_dump_rewind_unlocked(struct kmsg_dumper *dumper);
__END_C

// The panic and oops paths' name for kmsg_dump_run.
static inline void kmsg_dump(int reason) { kmsg_dump_run((enum kmsg_dump_reason)reason); }
