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

}
