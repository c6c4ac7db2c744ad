// Signals on the host: a fatal signal is pending only while a test says so
// (host_fatal_signal_set).
#include "host_shims.h"
#include <zorva/sched.h>

namespace {
bool fatal;
} // namespace

void host_fatal_signal_set(bool pending) { fatal = pending; }

extern "C" int fatal_signal_pending(struct task_struct *task) { return fatal; }
