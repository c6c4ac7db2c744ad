// Memory aborts and debug exceptions: the dispatch by fault status through
// the fault tables, the kernel-mode fault path with its exception-table
// fixups, and the abort report.
#include <zorva/kernel.h>
#include <zorva/lockdep.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/extable.h>
#include <zorva/bug.h>
#include <zorva/debug_locks.h>
#include <zorva/pending.h>
#include <asm/ptrace.h>
#include <asm/esr.h>
#include <asm/traps.h>
#include <asm/memory.h>
#include <asm/exception.h>
#include <asm/frame.h>
#include <zorva/ratelimit.h>
#include <zorva/mm_area.h>
#include <zorva/mm_memory.h>

extern "C" {
int arm64_fault_unhandled(unsigned long addr, unsigned int esr, struct pt_regs *regs);
int arm64_translation_fault(unsigned long addr, unsigned int esr, struct pt_regs *regs);
int arm64_page_fault(unsigned long addr, unsigned int esr, struct pt_regs *regs);
int arm64_fault_alignment(unsigned long addr, unsigned int esr, struct pt_regs *regs);
int arm64_fault_external_abort(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void arm64_fault_bad_area(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void arm64_kernel_fault(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void __do_user_fault(struct task_struct *tsk, unsigned long addr, unsigned int esr, int sig,
                     int code, struct pt_regs *regs, int fault);
void arm64_show_page_tables(unsigned long addr);
}

#define UNHANDLED(name) {arm64_fault_unhandled, SIGBUS, 0, name}
#define TRANSLATION(name) {arm64_translation_fault, SIGSEGV, SEGV_MAPERR, name}
#define PAGE_FAULT(name) {arm64_page_fault, SIGSEGV, SEGV_ACCERR, name}
#define EXTERNAL(name) {arm64_fault_external_abort, SIGBUS, 0, name}

extern "C" {

// Indexed by the fault-status code (ESR bits 0-5).
struct fault_info arm64_fault_table[64] = {
	UNHANDLED("ttbr address size fault"),
	UNHANDLED("level 1 address size fault"),
	UNHANDLED("level 2 address size fault"),
	UNHANDLED("level 3 address size fault"),
	TRANSLATION("level 0 translation fault"),
	TRANSLATION("level 1 translation fault"),
	TRANSLATION("level 2 translation fault"),
	TRANSLATION("level 3 translation fault"),
	UNHANDLED("unknown 8"),
	PAGE_FAULT("level 1 access flag fault"),
	PAGE_FAULT("level 2 access flag fault"),
	PAGE_FAULT("level 3 access flag fault"),
	UNHANDLED("unknown 12"),
	PAGE_FAULT("level 1 permission fault"),
	PAGE_FAULT("level 2 permission fault"),
	PAGE_FAULT("level 3 permission fault"),
	EXTERNAL("synchronous external abort"),
	UNHANDLED("unknown 17"),
	UNHANDLED("unknown 18"),
	UNHANDLED("unknown 19"),
	EXTERNAL("level 0 (translation table walk)"),
	EXTERNAL("level 1 (translation table walk)"),
	EXTERNAL("level 2 (translation table walk)"),
	EXTERNAL("level 3 (translation table walk)"),
	EXTERNAL("synchronous parity or ECC error"),
	UNHANDLED("unknown 25"),
	UNHANDLED("unknown 26"),
	UNHANDLED("unknown 27"),
	EXTERNAL("level 0 synchronous parity error (translation table walk)"),
	EXTERNAL("level 1 synchronous parity error (translation table walk)"),
	EXTERNAL("level 2 synchronous parity error (translation table walk)"),
	EXTERNAL("level 3 synchronous parity error (translation table walk)"),
	UNHANDLED("unknown 32"),
	{arm64_fault_alignment, SIGBUS, BUS_ADRALN, "alignment fault"},
	UNHANDLED("unknown 34"),
	UNHANDLED("unknown 35"),
	UNHANDLED("unknown 36"),
	UNHANDLED("unknown 37"),
	UNHANDLED("unknown 38"),
	UNHANDLED("unknown 39"),
	UNHANDLED("unknown 40"),
	UNHANDLED("unknown 41"),
	UNHANDLED("unknown 42"),
	UNHANDLED("unknown 43"),
	UNHANDLED("unknown 44"),
	UNHANDLED("unknown 45"),
	UNHANDLED("unknown 46"),
	UNHANDLED("unknown 47"),
	UNHANDLED("TLB conflict abort"),
	UNHANDLED("unknown 49"),
	UNHANDLED("unknown 50"),
	UNHANDLED("unknown 51"),
	UNHANDLED("implementation fault (lockdown abort)"),
	UNHANDLED("implementation fault (unsupported exclusive)"),
	UNHANDLED("unknown 54"),
	UNHANDLED("unknown 55"),
	UNHANDLED("unknown 56"),
	UNHANDLED("unknown 57"),
	UNHANDLED("unknown 58"),
	UNHANDLED("unknown 59"),
	UNHANDLED("unknown 60"),
	UNHANDLED("section domain fault"),
	UNHANDLED("page domain fault"),
	UNHANDLED("unknown 63"),
};

// Indexed by bits 1-3 of the exception class. The BRK row starts with the
// early handler (BUG and WARN sites only); the debug monitors and the
// breakpoint code hook their handlers in at boot.
struct fault_info arm64_debug_fault_table[8] = {
	{arm64_fault_unhandled, SIGTRAP, TRAP_HWBKPT, "hardware breakpoint"},
	{arm64_fault_unhandled, SIGTRAP, TRAP_HWBKPT, "hardware single-step"},
	{arm64_fault_unhandled, SIGTRAP, TRAP_HWBKPT, "hardware watchpoint"},
	{arm64_fault_unhandled, SIGBUS, 0, "unknown 3"},
	{arm64_fault_unhandled, SIGTRAP, TRAP_BRKPT, "aarch32 BKPT"},
	{arm64_fault_unhandled, SIGTRAP, 0, "aarch32 vector catch"},
	{arm64_early_brk, SIGTRAP, TRAP_BRKPT, "aarch64 BRK"},
	{arm64_fault_unhandled, SIGBUS, 0, "unknown 7"},
};

const struct fault_info *esr_to_fault_info(unsigned int esr)
{
	return &arm64_fault_table[esr & ESR_ELx_FSC];
}

void arm64_debug_fault_hook(int nr, int (*fn)(unsigned long, unsigned int, struct pt_regs *),
                            int sig, int code, const char *name)
{
	BUG_ON(nr < 0 || nr >= (int)ARRAY_SIZE(arm64_debug_fault_table));

	arm64_debug_fault_table[nr].fn = fn;
	arm64_debug_fault_table[nr].sig = sig;
	arm64_debug_fault_table[nr].code = code;
	arm64_debug_fault_table[nr].name = name;
}

void arm64_mem_abort(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	const struct fault_info *inf = esr_to_fault_info(esr);

	if (!inf->fn(addr, esr, regs))
		return;

	printk(KERN_ALERT "Unhandled fault: %s (0x%08x) at 0x%016lx\n", inf->name, esr, addr);
	arm64_abort_decode(esr);

	struct siginfo info = {};
	info.si_signo = inf->sig;
	info.si_errno = 0;
	info.si_code = inf->code;
	info.si_addr = (void *)addr;
	arm64_fault_notify("", regs, &info, esr);
}

int arm64_debug_exception(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	const struct fault_info *inf = &arm64_debug_fault_table[DBG_ESR_EVT(ESR_ELx_EC(esr))];
	bool irqs_were_on = interrupts_enabled(regs);
	int handled;

	// The entry left interrupts masked; say so when the interrupted context
	// had them on.
	if (irqs_were_on)
		trace_hardirqs_off();

	if (user_mode(regs) && instruction_pointer(regs) > TASK_SIZE)
		arm64_el0_irq_bp_hardening();

	if (!inf->fn(addr, esr, regs)) {
		handled = 1;
	} else {
		printk(KERN_ALERT "Unhandled debug exception: %s (0x%08x) at 0x%016lx\n", inf->name, esr,
		       addr);
		struct siginfo info = {};
		info.si_signo = inf->sig;
		info.si_errno = 0;
		info.si_code = inf->code;
		info.si_addr = (void *)addr;
		arm64_fault_notify("", regs, &info, 0);
		handled = 0;
	}

	if (irqs_were_on)
		trace_hardirqs_on();
	return handled;
}

int arm64_fault_unhandled(unsigned long addr, unsigned int esr, struct pt_regs *regs) { return 1; }

int arm64_translation_fault(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	if (addr < TASK_SIZE)
		return arm64_page_fault(addr, esr, regs);
	arm64_fault_bad_area(addr, esr, regs);
	return 0;
}

int arm64_fault_alignment(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	arm64_fault_bad_area(addr, esr, regs);
	return 0;
}

void arm64_fault_bad_area(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	if (user_mode(regs)) {
		const struct fault_info *inf = esr_to_fault_info(esr);
		__do_user_fault(current, addr, esr, inf->sig, inf->code, regs, 0);
	} else {
		arm64_kernel_fault(addr, esr, regs);
	}
}

bool arm64_fixup_exception(struct pt_regs *regs)
{
	const struct exception_table_entry *fixup = exception_table_lookup(instruction_pointer(regs));
	if (!fixup)
		return false;
	regs->pc = extable_fixup(fixup);
	return true;
}

}

namespace {

bool is_el1_permission_fault(unsigned int esr)
{
	unsigned int ec = ESR_ELx_EC(esr);
	unsigned int fsc_type = esr & ESR_ELx_FSC_TYPE;
	return (ec == ESR_ELx_EC_DABT_CUR || ec == ESR_ELx_EC_IABT_CUR) &&
	       fsc_type == ESR_ELx_FSC_PERM;
}

void data_abort_decode(unsigned int esr)
{
	printk(KERN_ALERT "Data abort info:\n");
	if (esr & ESR_ELx_ISV) {
		printk(KERN_ALERT "  Access size = %u byte(s)\n",
		       1U << ((esr & ESR_ELx_SAS) >> ESR_ELx_SAS_SHIFT));
		printk(KERN_ALERT "  SSE = %lu, SRT = %lu\n", (esr & ESR_ELx_SSE) >> 21,
		       (esr & ESR_ELx_SRT_MASK) >> ESR_ELx_SRT_SHIFT);
		printk(KERN_ALERT "  SF = %lu, AR = %lu\n", (esr & ESR_ELx_SF) >> 15,
		       (esr & ESR_ELx_AR) >> 14);
	} else {
		printk(KERN_ALERT "  ISV = 0, ISS = 0x%08lx\n", esr & ESR_ELx_ISS_MASK);
	}
	printk(KERN_ALERT "  CM = %lu, WnR = %lu\n", (esr & ESR_ELx_CM) >> 8,
	       (esr & ESR_ELx_WNR) >> 6);
}

} // namespace

extern "C" {

void arm64_abort_decode(unsigned int esr)
{
	printk(KERN_ALERT "Mem abort info:\n");
	printk(KERN_ALERT "  Exception class = %s, IL = %u bits\n", esr_class_name(esr),
	       (esr & ESR_ELx_IL) ? 32 : 16);
	printk(KERN_ALERT "  SET = %lu, FnV = %lu\n", (esr & ESR_ELx_SET_MASK) >> ESR_ELx_SET_SHIFT,
	       (esr & ESR_ELx_FnV) >> 10);
	printk(KERN_ALERT "  EA = %lu, S1PTW = %lu\n", (esr & ESR_ELx_EA) >> 9,
	       (esr & ESR_ELx_S1PTW) >> 7);
	unsigned int ec = ESR_ELx_EC(esr);
	if (ec == ESR_ELx_EC_DABT_LOW || ec == ESR_ELx_EC_DABT_CUR)
		data_abort_decode(esr);
}

// A fault in kernel mode: resume at the instruction's exception-table fixup
// when it has one (a user access that failed), else the oops.
void arm64_kernel_fault(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	// An instruction abort at EL1 is never fixed up.
	if (ESR_ELx_EC(esr) != ESR_ELx_EC_IABT_CUR && arm64_fixup_exception(regs))
		return;

	bust_spinlocks(1);
	const char *msg;
	if (is_el1_permission_fault(esr))
		msg = (esr & ESR_ELx_WNR) ? "write to read-only memory" : "read from unreadable memory";
	else if (addr < PAGE_SIZE)
		msg = "NULL pointer dereference";
	else
		msg = "paging request";
	printk(KERN_ALERT "Unable to handle kernel %s at virtual address %08lx\n", msg, addr);
	arm64_abort_decode(esr);
	arm64_show_page_tables(addr);
	arm64_die("Oops", regs, esr);
	bust_spinlocks(0);
	do_exit(SIGKILL);
}

// ---- The page-fault handler ----

namespace {

// Internal results besides the memory manager's: no area covers the
// address, and the area forbids the access.
constexpr int kFaultBadMap = 0x10000;
constexpr int kFaultBadAccess = 0x20000;
constexpr int kFaultErrorMask = VM_FAULT_ERROR | kFaultBadMap | kFaultBadAccess;

bool is_permission_fault(unsigned int esr)
{
	unsigned int ec = ESR_ELx_EC(esr);
	return (ec == ESR_ELx_EC_DABT_CUR || ec == ESR_ELx_EC_IABT_CUR) &&
	       (esr & ESR_ELx_FSC_TYPE) == ESR_ELx_FSC_PERM;
}

int do_page_fault_area(struct mm_struct *mm, unsigned long addr, unsigned int flags,
                       unsigned long required)
{
	struct vm_area_struct *area = find_vma(mm, addr);
	if (!area)
		return kFaultBadMap;
	if (area->vm_start > addr) {
		if (!(area->vm_flags & VM_GROWSDOWN) || stack_expand(area, addr))
			return kFaultBadMap;
	}
	if (!(area->vm_flags & required))
		return kFaultBadAccess;
	return handle_mm_fault(area, addr & PAGE_MASK, flags);
}

} // namespace

int arm64_page_fault(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	struct task_struct *tsk = current;
	struct mm_struct *mm = tsk->mm;

	if (preempt_count() || !mm)
		goto no_context;

	{
		unsigned int flags = FAULT_FLAG_ALLOW_RETRY | FAULT_FLAG_KILLABLE;
		unsigned long required = VM_READ | VM_WRITE;
		if (user_mode(regs))
			flags |= FAULT_FLAG_USER;
		if (ESR_ELx_EC(esr) == ESR_ELx_EC_IABT_LOW) {
			required = VM_EXEC;
		} else if ((esr & ESR_ELx_WNR) && !(esr & ESR_ELx_CM)) {
			required = VM_WRITE;
			flags |= FAULT_FLAG_WRITE;
		}

		if (addr < TASK_SIZE && is_permission_fault(esr)) {
			if (ESR_ELx_EC(esr) == ESR_ELx_EC_IABT_CUR)
				arm64_die("Attempting to execute userspace memory", regs, esr);
			if (!exception_table_lookup(instruction_pointer(regs)))
				arm64_die("Accessing user space memory outside uaccess.h routines", regs, esr);
		}

		down_read(&mm->mmap_sem);
		int fault = do_page_fault_area(mm, addr, flags, required);
		up_read(&mm->mmap_sem);

		if (!(fault & kFaultErrorMask)) {
			if (fault & VM_FAULT_MAJOR)
				tsk->maj_flt++;
			else
				tsk->min_flt++;
			return 0;
		}
		if (!user_mode(regs))
			goto no_context;
		if (fault & VM_FAULT_OOM) {
			// The out-of-memory killer comes with reclaim: the task that
			// cannot get memory is the one that goes.
			__do_user_fault(tsk, addr, esr, SIGKILL, 0, regs, fault);
			return 0;
		}
		int sig, code;
		if (fault & VM_FAULT_SIGBUS) {
			sig = SIGBUS;
			code = BUS_ADRERR;
		} else if (fault & (VM_FAULT_HWPOISON | VM_FAULT_HWPOISON_LARGE)) {
			sig = SIGBUS;
			code = BUS_MCEERR_AR;
		} else {
			sig = SIGSEGV;
			code = fault == kFaultBadAccess ? SEGV_ACCERR : SEGV_MAPERR;
		}
		__do_user_fault(tsk, addr, esr, sig, code, regs, fault);
		return 0;
	}

no_context:
	if (user_mode(regs)) {
		const struct fault_info *inf = esr_to_fault_info(esr);
		__do_user_fault(tsk, addr, esr, inf->sig, inf->code, regs, 0);
		return 0;
	}
	arm64_kernel_fault(addr, esr, regs);
	return 0;
}

void __do_user_fault(struct task_struct *tsk, unsigned long addr, unsigned int esr, int sig,
                     int code, struct pt_regs *regs, int fault)
{
	static DEFINE_RATELIMIT_STATE(rs, 500, 10);
	const struct fault_info *inf = esr_to_fault_info(esr);

	if (signal_unhandled(tsk, sig) && show_unhandled_signals && ___ratelimit(&rs, "do_user_fault")) {
		printk(KERN_INFO "%s[%d]: unhandled %s (%d) at 0x%08lx, esr 0x%03x\n", tsk->comm,
		       tsk->pid, inf->name, sig, addr, esr);
		arm64_dump_regs(regs);
	}
	tsk->thread.fault_address = addr;
	tsk->thread.fault_code = esr;

	struct siginfo info = {};
	info.si_signo = sig;
	info.si_errno = 0;
	info.si_code = code;
	info.si_addr = (void *)addr;
	if (fault & VM_FAULT_HWPOISON_LARGE)
		info.si_addr_lsb = (short)(((fault >> 12) & 0xf) + PAGE_SHIFT);
	else if (fault & VM_FAULT_HWPOISON)
		info.si_addr_lsb = PAGE_SHIFT;
	signal_force_info(sig, &info, tsk);
}

// Reported as an unhandled fault until the external-abort handling exists.
int arm64_fault_external_abort(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	TALVEK_PENDING();
	return 1;
}

void arm64_show_page_tables(unsigned long addr)
{
	TALVEK_PENDING();
}

}
