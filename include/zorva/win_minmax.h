// Windowed running maximum and minimum: the best value seen within the last
// `win` time units, kept in three samples (the best of the whole window and
// the best of two later sub-windows) so that it can expire without a
// history.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct minmax_sample {
	u32 t; // time
	u32 v; // value
};

struct minmax {
	struct minmax_sample s[3];
};

static inline u32 minmax_get(const struct minmax *m) { return m->s[0].v; }

// Forgets everything but the given sample.
static inline u32 minmax_reset(struct minmax *m, u32 t, u32 meas)
{
	struct minmax_sample val = {t, meas};
	m->s[2] = m->s[1] = m->s[0] = val;
	return m->s[0].v;
}

__BEGIN_C
// Feed a sample; the current windowed maximum (minimum).
u32 minmax_running_max(struct minmax *m, u32 win, u32 t, u32 meas);
u32 minmax_running_low(struct minmax *m, u32 win, u32 t, u32 meas);
__END_C
