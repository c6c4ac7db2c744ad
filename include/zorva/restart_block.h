// The restart record of an interrupted system call: what the restart
// system call resumes. The nanosleep part is used by the sleeping calls of
// the time code.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>


enum timespec_type {
	TT_NONE = 0,   // no remaining time to copy out
	TT_NATIVE = 1, // a native user timespec64
};

struct restart_block {
	long (*fn)(struct restart_block *restart);
	union {
		struct {
			s32 clockid;
			u32 type; // enum timespec_type
			void __user *rmtp;
			s64 expires; // absolute ns on the clock
		} nanosleep;
	};
};
