// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/audit.h>
#include <zorva/errno.h>

// Until audit rules exist there is nothing to register a class with.
extern "C" int audit_register_class(int class_nr, const unsigned int *list)
{
	TALVEK_PENDING();
	return -ENOSYS;
}
