// Tracing controls.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void tracing_off(void);
void disable_trace_on_warning(void);
__END_C
