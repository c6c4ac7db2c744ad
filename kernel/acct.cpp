// Placeholders for services this file's owner provides once it is built.
// Until process accounting exists it is never switched on.
#include <zorva/pending.h>
#include <zorva/acct.h>

extern "C" {

void acct_usage_collect(long exit_code, bool group_dead)
{
	TALVEK_PENDING();
}

void acct_write_record(void)
{
	TALVEK_PENDING();
}

}
