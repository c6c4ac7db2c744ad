// The bracket around calls into the FP/SIMD-using Debian libraries, and the
// way out of it for the allocations those libraries make while they run.
//
// A library's call into malloc happens with the library's values live in
// the callee-saved registers d8-d15 (and its FPCR/FPSR in force); the
// allocation may sleep, and another task may use the registers meanwhile.
// So the step-out keeps the whole register file, ends the bracket, and
// after the allocation enters it again (on whichever CPU the task now runs)
// and puts the registers back.
#include <zorva/fplib.h>
#include <zorva/percpu.h>
#include <zorva/bug.h>
#include <asm/fpsimd.h>

extern "C" {

DEFINE_PER_CPU(bool, fplib_call_active);

void fplib_enter(void)
{
	kernel_neon_begin();
	WARN_ON(__this_cpu_read(fplib_call_active));
	__this_cpu_write(fplib_call_active, true);
}

void fplib_leave(void)
{
	__this_cpu_write(fplib_call_active, false);
	kernel_neon_end();
}

// While a call is active preemption is off, so the flag read is the
// running CPU's; while none is active on this CPU, no task that is inside
// one can be running here.
bool fplib_in_call(void) { return this_cpu_read(fplib_call_active); }

}

static_assert(sizeof(struct arm64_fpsimd_state) <= 544);

fplib_step_out::fplib_step_out() : stepped_out_(fplib_in_call())
{
	if (!stepped_out_)
		return;
	arm64_fpsimd_save(reinterpret_cast<struct arm64_fpsimd_state *>(regs_));
	fplib_leave();
}

fplib_step_out::~fplib_step_out()
{
	if (!stepped_out_)
		return;
	fplib_enter();
	arm64_fpsimd_load(reinterpret_cast<const struct arm64_fpsimd_state *>(regs_));
}
