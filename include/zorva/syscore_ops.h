// System-core operations: hooks run on one CPU with interrupts off, after
// the devices, at system suspend, resume and shutdown.
#pragma once

#include <zorva/compiler.h>
#include <zorva/list.h>

struct syscore_ops {
	struct list_head node;
	int (*suspend)(void);
	void (*resume)(void);
	void (*shutdown)(void);
};

__BEGIN_C
void register_syscore_ops(struct syscore_ops *ops);
__END_C
