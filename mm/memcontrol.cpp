// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/gfp.h>

extern "C" {

// Until memory cgroups exist no kernel memory is accounted.
bool memcg_kmem_enabled(void)
{
	TALVEK_PENDING();
	return false;
}

int memcg_kmem_charge(struct page *page, gfp_t gfp, unsigned int order)
{
	TALVEK_PENDING();
	return 0;
}

void memcg_kmem_uncharge(struct page *page, unsigned int order)
{
	TALVEK_PENDING();
}

}
