// Alternative instruction patching: once the capabilities are final, every
// default sequence whose capability the system has is replaced by its
// alternative (moved instructions keep their targets), and every callback
// entry rewrites its sequence itself. The kernel image is patched once, on
// CPU 0 under stop-machine through the linear alias of its text (the text
// itself may be read-only), while the other CPUs wait outside any patched
// code; a module is patched in place before its code can run.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/stop_machine.h>
#include <asm/alternative.h>
#include <asm/cpufeature.h>
#include <asm/cacheflush.h>
#include <asm/insn.h>
#include <asm/memory.h>
#include <asm/smp.h>
#include <asm/sysreg.h>

extern "C" {

// Set to 1 once the kernel image has been patched.
int arm64_alternatives_done;

}

namespace {

bool patching_reported;

void *rel_target(const s32 *field) { return (char *)field + *field; }

__le32 *orig_of(struct alt_entry *alt) { return (__le32 *)rel_target(&alt->orig_offset); }
__le32 *repl_of(struct alt_entry *alt) { return (__le32 *)rel_target(&alt->alt_offset); }

bool in_kernel_text(unsigned long addr)
{
	return (addr >= (unsigned long)_stext && addr < (unsigned long)_etext) ||
	       (addr >= (unsigned long)_sinittext && addr < (unsigned long)_einittext);
}

// A branch taken from the replacement must reach the same target from the
// default sequence's place, unless it stays inside the replacement itself
// (its end included: a branch past the last instruction).
bool branch_needs_update(struct alt_entry *alt, unsigned long target)
{
	unsigned long start = (unsigned long)repl_of(alt);
	if (target >= start && target <= start + alt->alt_len)
		return false;
	BUG_ON(!in_kernel_text(target));
	return true;
}

// The replacement instruction at `repl` as it must read at `orig`.
u32 moved_insn(struct alt_entry *alt, const __le32 *repl, const __le32 *orig)
{
	u32 insn = (u32)*repl;

	if (arm64_insn_is_branch_imm(insn)) {
		unsigned long target = (unsigned long)repl + arm64_insn_get_branch_offset(insn);
		if (branch_needs_update(alt, target))
			insn = arm64_insn_set_branch_offset(insn, (s32)(target - (unsigned long)orig));
	} else if (arm64_insn_is_adrp(insn)) {
		// The same 4 KiB page, addressed from the new place.
		unsigned long page = ((unsigned long)repl & ~0xfffUL) + arm64_insn_adrp_get_offset(insn);
		insn = arm64_insn_adrp_set_offset(insn, (s64)(page - ((unsigned long)orig & ~0xfffUL)));
	} else {
		// A literal load cannot be moved: its data stays behind.
		BUG_ON(arm64_insn_is_ldr_lit(insn) || arm64_insn_is_ldrsw_lit(insn) ||
		       arm64_insn_is_prfm_lit(insn));
	}
	return insn;
}

void default_patcher(struct alt_entry *alt, __le32 *orig, __le32 *write, int count)
{
	__le32 *repl = repl_of(alt);
	for (int i = 0; i < count; i++)
		write[i] = (__le32)moved_insn(alt, repl + i, orig + i);
}

void patch_region(struct alt_entry *begin, struct alt_entry *end, bool use_linear_alias)
{
	for (struct alt_entry *alt = begin; alt < end; alt++) {
		if (alt->feature < ALT_CALLBACK_FEATURE && !cpus_have_cap(alt->feature))
			continue;
		if (alt->feature == ALT_CALLBACK_FEATURE)
			BUG_ON(alt->alt_len != 0);
		else
			BUG_ON(alt->alt_len != alt->orig_len);

		if (!patching_reported) {
			patching_reported = true;
			printk(KERN_INFO "alternatives: patching kernel code\n");
		}

		__le32 *orig = orig_of(alt);
		__le32 *write = use_linear_alias ? (__le32 *)lm_alias(orig) : orig;
		int count = alt->orig_len / AARCH64_INSN_SIZE;
		alt_cb_t patch = alt->feature < ALT_CALLBACK_FEATURE ? default_patcher
		                                                     : (alt_cb_t)repl_of(alt);
		patch(alt, orig, write, count);
		flush_icache_range((unsigned long)orig, (unsigned long)(orig + count));
	}
}

// Runs on every online CPU at once. CPU 0 rewrites the text; the others wait
// in this loop, which touches no patched code, and then discard whatever
// they may have fetched before.
int apply_alternatives_multi_stop(void *)
{
	if (smp_processor_id()) {
		while (!__atomic_load_n(&arm64_alternatives_done, __ATOMIC_ACQUIRE))
			cpu_relax();
		isb();
	} else {
		BUG_ON(arm64_alternatives_done);
		patch_region(__alt_instructions, __alt_instructions_end, true);
		__atomic_store_n(&arm64_alternatives_done, 1, __ATOMIC_RELEASE);
	}
	return 0;
}

} // namespace

extern "C" {

void arm64_apply_alternatives_all(void)
{
	stop_machine(apply_alternatives_multi_stop, nullptr, cpu_online_mask);
}

void arm64_apply_module_alternatives(void *start, size_t length)
{
	patch_region((struct alt_entry *)start, (struct alt_entry *)((char *)start + length), false);
}

}
