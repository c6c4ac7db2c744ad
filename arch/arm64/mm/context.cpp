// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/cpufeature.h>
#include <asm/mmu_context.h>

extern "C" {

void arm64_asid_bits_verify(void)
{
	TALVEK_PENDING();
}

// No user address space exists until address spaces are built.
void arm64_mm_switch_context(struct mm_struct *mm, unsigned int cpu)
{
	TALVEK_PENDING();
}

}
