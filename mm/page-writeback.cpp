// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/types.h>

struct pglist_data;

extern "C" {

// Until dirty limits exist every node is under its limit.
bool node_dirty_ok(struct pglist_data *pgdat)
{
	TALVEK_PENDING();
	return true;
}

}
