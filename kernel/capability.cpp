// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/capability.h>

// Until credentials exist nobody holds a capability.
extern "C" bool ns_capable(struct user_namespace *ns, int cap)
{
	TALVEK_PENDING();
	return false;
}
