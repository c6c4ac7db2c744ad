// Waiting for one event to happen.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct completion {
	unsigned int done;
};

__BEGIN_C
void complete(struct completion *x);
__END_C
