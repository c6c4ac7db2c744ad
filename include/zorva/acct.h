// Process accounting as exit sees it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Gathers the accounting data of an exiting task.
void acct_usage_collect(long exit_code, bool group_dead);
// Writes the accounting record when the group is dead.
void acct_write_record(void);
__END_C
