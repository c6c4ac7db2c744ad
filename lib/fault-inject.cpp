// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/types.h>
#include <zorva/fault-inject.h>

extern "C" {

// Until fault injection exists nothing is failed on purpose.
bool should_fail(struct fault_attr *attr, long size)
{
	TALVEK_PENDING();
	return false;
}

// Without the attribute records there is nothing to set.
int setup_fault_attr(struct fault_attr *attr, char *str)
{
	TALVEK_PENDING();
	return 0;
}

}
