// BPF program symbols (placeholder until BPF programs exist).
#include <zorva/module.h>
#include <zorva/pending.h>

extern "C" const char *bpf_address_lookup(unsigned long addr, unsigned long *size,
                                          unsigned long *offset, char **modname, char *namebuf)
{
	TALVEK_PENDING();
	return nullptr;
}
