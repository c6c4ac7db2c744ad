// Error sequences: one 32-bit word in an object that reports errors (for
// example an address space) through which many readers each learn once
// about an error a writer recorded. Bits 0-11 hold the last error (a
// positive errno), bit 12 says that some reader has seen it, bits 13-31
// count errors recorded after an earlier one was seen. 0 means that no
// error was ever recorded; once one is, the word never returns to 0.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

typedef u32 errseq_t;

__BEGIN_C
// Records err (-4095..-1); returns the word as it was, for diagnostics.
errseq_t errseq_set(errseq_t *eseq, int err);
// The current position, marking the current error as seen.
errseq_t errseq_sample(errseq_t *eseq);
// 0 when nothing was recorded since `since`, else the latest error.
int errseq_check(errseq_t *eseq, errseq_t since);
// The same, and moves *since up to the current position.
int errseq_check_and_advance(errseq_t *eseq, errseq_t *since);
__END_C
