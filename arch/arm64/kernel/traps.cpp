// Synchronous exception handlers: undefined and trapped instructions, SP/PC
// alignment faults, the reports of unexpected exceptions, SError and kernel
// stack overflow, the conversion of a fault into a signal or an oops, and the
// oops report itself with its BUG handling.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/spinlock.h>
#include <zorva/bug.h>
#include <zorva/panic.h>
#include <zorva/taint.h>
#include <zorva/module.h>
#include <zorva/notifier.h>
#include <zorva/kexec.h>
#include <zorva/cpumask.h>
#include <zorva/debug_locks.h>
#include <zorva/ratelimit.h>
#include <zorva/mm_types.h>
#include <zorva/start.h>
#include <zorva/lockdep.h>
#include <zorva/nmi.h>
#include <asm/ptrace.h>
#include <asm/esr.h>
#include <asm/traps.h>
#include <asm/exception.h>
#include <asm/debug-monitors.h>
#include <asm/stacktrace.h>
#include <asm/cpufeature.h>
#include <asm/mitigations.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>
#include <asm/nofault.h>

extern "C" {
// The "exception-trace" setting: report fatal user faults in the log.
int show_unhandled_signals = 1;

// Each CPU's overflow stack: the vectors switch to it when a kernel stack
// overflows.
DEFINE_PER_CPU_ALIGNED(unsigned long[OVERFLOW_STACK_SIZE / sizeof(unsigned long)], overflow_stack, 16);

unsigned int arm64_die_counter;
}

namespace {

// Exception-class names; classes without a name read "UNRECOGNIZED EC".
const char *const esr_class_str[64] = {
	[0x00] = "Unknown/Uncategorized",
	[0x01] = "WFI/WFE",
	[0x03] = "CP15 MCR/MRC",
	[0x04] = "CP15 MCRR/MRRC",
	[0x05] = "CP14 MCR/MRC",
	[0x06] = "CP14 LDC/STC",
	[0x07] = "ASIMD",
	[0x08] = "CP10 MRC/VMRS",
	[0x0c] = "CP14 MCRR/MRRC",
	[0x0e] = "PSTATE.IL",
	[0x11] = "SVC (AArch32)",
	[0x12] = "HVC (AArch32)",
	[0x13] = "SMC (AArch32)",
	[0x15] = "SVC (AArch64)",
	[0x16] = "HVC (AArch64)",
	[0x17] = "SMC (AArch64)",
	[0x18] = "MSR/MRS (AArch64)",
	[0x19] = "SVE",
	[0x1f] = "EL3 IMP DEF",
	[0x20] = "IABT (lower EL)",
	[0x21] = "IABT (current EL)",
	[0x22] = "PC Alignment",
	[0x24] = "DABT (lower EL)",
	[0x25] = "DABT (current EL)",
	[0x26] = "SP Alignment",
	[0x28] = "FP (AArch32)",
	[0x2c] = "FP (AArch64)",
	[0x2f] = "SError",
	[0x30] = "Breakpoint (lower EL)",
	[0x31] = "Breakpoint (current EL)",
	[0x32] = "Software Step (lower EL)",
	[0x33] = "Software Step (current EL)",
	[0x34] = "Watchpoint (lower EL)",
	[0x35] = "Watchpoint (current EL)",
	[0x38] = "BKPT (AArch32)",
	[0x3a] = "Vector catch (AArch32)",
	[0x3c] = "BRK (AArch64)",
};

const char *const handler_name[] = {"Synchronous Abort", "IRQ", "FIQ", "Error"};

// Everything reaches the console from here on (the log level goes to 15
// unless the console was silenced with 0).
void console_verbose(void)
{
	if (console_loglevel)
		console_loglevel = 15;
}

// --- undefined instructions --------------------------------------------------

LIST_HEAD(undef_hooks);
DEFINE_RAW_SPINLOCK(undef_lock);

// Returns 0 when a hook handled the instruction. The last matching hook in
// list order wins: hooks are added at the front, so that is the earliest
// registered one.
int call_undef_hook(struct pt_regs *regs)
{
	u32 instr;
	int (*fn)(struct pt_regs *, u32) = nullptr;

	if (regs->pc >= TASK_SIZE || arm64_read_user_u32_nofault(regs->pc, &instr))
		return 1;

	unsigned long flags;
	raw_spin_lock_irqsave(&undef_lock, flags);
	struct undef_hook *hook;
	list_for_each_entry(hook, &undef_hooks, node) {
		if ((instr & hook->instr_mask) == hook->instr_val &&
		    (regs->pstate & hook->pstate_mask) == hook->pstate_val)
			fn = hook->fn;
	}
	raw_spin_unlock_irqrestore(&undef_lock, flags);
	return fn ? fn(regs, instr) : 1;
}

// --- trapped system instructions ---------------------------------------------

void skip_instruction(struct pt_regs *regs) { regs->pc += 4; }

void set_dest_reg(struct pt_regs *regs, unsigned int esr, u64 val)
{
	unsigned int rt = (esr & ESR_ELx_SYS64_ISS_RT_MASK) >> ESR_ELx_SYS64_ISS_RT_SHIFT;
	if (rt != 31)
		regs->regs[rt] = val;
}

// Cache maintenance by address: the instruction at EL0 trapped (an erratum
// workaround); the kernel performs it on the user address.
enum : unsigned int {
	CRM_IC_IVAU = 5,
	CRM_DC_CVAC = 10,
	CRM_DC_CVAU = 11,
	CRM_DC_CVAP = 12,
	CRM_DC_CIVAC = 14,
};

#define USER_CACHE_OP(insn, addr, err)                                         \
	__asm__ __volatile__("1:	" insn ", %x[a]\n"                               \
	                     "2:\n"                                            \
	                     "	.pushsection .fixup, \"ax\"\n"                  \
	                     "3:	mov	%w[e], %w[ef]\n"                         \
	                     "	b	2b\n"                                        \
	                     "	.popsection\n" _ASM_EXTABLE(1b, 3b)            \
	                     : [e] "+r"(err)                                   \
	                     : [a] "r"(addr), [ef] "r"(-EFAULT)                \
	                     : "memory")

void user_cache_maint_handler(unsigned int esr, struct pt_regs *regs)
{
	unsigned int rt = (esr & ESR_ELx_SYS64_ISS_RT_MASK) >> ESR_ELx_SYS64_ISS_RT_SHIFT;
	unsigned int crm = (esr & ESR_ELx_SYS64_ISS_CRM_MASK) >> ESR_ELx_SYS64_ISS_CRM_SHIFT;
	unsigned long address = rt == 31 ? 0 : regs->regs[rt];
	int ret = 0;

	// The top byte is a tag, not part of the address.
	address &= ~(0xffUL << 56);
	if (address >= TASK_SIZE) {
		arm64_segv_by_mapping(address);
		return;
	}

	switch (crm) {
	case CRM_DC_CVAU:
	case CRM_DC_CVAC:
	case CRM_DC_CIVAC:
		USER_CACHE_OP("dc civac", address, ret);
		break;
	case CRM_DC_CVAP:
		// DC CVAP by its system-instruction encoding (op1 3, CRn 7, CRm 12, op2 1).
		USER_CACHE_OP("sys #3, c7, c12, #1", address, ret);
		break;
	case CRM_IC_IVAU:
		USER_CACHE_OP("ic ivau", address, ret);
		break;
	default:
		force_signal_inject(SIGILL, ILL_ILLOPC, regs, 0);
		return;
	}

	if (ret)
		arm64_segv_by_mapping(address);
	else
		skip_instruction(regs);
}

void ctr_read_handler(unsigned int esr, struct pt_regs *regs)
{
	set_dest_reg(regs, esr, cpufeature_sanitised_reg_value(SYS_CTR_EL0));
	skip_instruction(regs);
}

void cntvct_read_handler(unsigned int esr, struct pt_regs *regs)
{
	isb();
	set_dest_reg(regs, esr, read_sysreg(cntvct_el0));
	skip_instruction(regs);
}

void cntfrq_read_handler(unsigned int esr, struct pt_regs *regs)
{
	set_dest_reg(regs, esr, read_sysreg(cntfrq_el0));
	skip_instruction(regs);
}

const struct sys64_hook sys64_hooks[] = {
	{0x3ffc01, 0x12dc00, user_cache_maint_handler},
	{0x3ffc1f, 0x32c001, ctr_read_handler},
	{0x3ffc1f, 0x34f801, cntvct_read_handler},
	{0x3ffc1f, 0x30f801, cntfrq_read_handler},
};

// --- oops ----------------------------------------------------------------------

// The die lock serialises oops reports across CPUs; the CPU holding it may
// nest (an oops inside an oops report) without taking it again.
DEFINE_RAW_SPINLOCK(die_lock);
int die_owner = -1;

int die_report(const char *str, int err, struct pt_regs *regs)
{
	struct task_struct *tsk = current;

	printk(KERN_EMERG "Internal error: %s: %x [#%d] SMP\n", str, err, ++arm64_die_counter);
	int ret = notify_die(DIE_OOPS, str, regs, err, 0, SIGSEGV);
	if (ret == NOTIFY_STOP)
		return ret;

	print_modules();
	arm64_dump_regs(regs);
	printk(KERN_EMERG "Process %.*s (pid: %d, stack limit = 0x%p)\n", TASK_COMM_LEN, tsk->comm,
	       tsk->pid, tsk->stack);
	if (!user_mode(regs)) {
		dump_backtrace(regs, tsk);
		arm64_dump_instr(KERN_EMERG, regs);
	}
	return ret;
}

// The words the reports read: any address for a kernel-mode frame, user
// addresses only for a user-mode one.
bool report_read_u32(const struct pt_regs *regs, unsigned long addr, u32 *val)
{
	if (user_mode(regs))
		return !arm64_read_user_u32_nofault(addr, val);
	return !arm64_read_u32_nofault(addr, val);
}

// --- SError ---------------------------------------------------------------------

bool serror_is_fatal(unsigned int esr)
{
	if (esr & ESR_ELx_IDS)
		return true;
	if (!arm64_this_cpu_has_capability(ARM64_HAS_RAS_EXT))
		return true;
	if ((esr & ESR_ELx_FSC) != ESR_ELx_FSC_SERROR)
		return true;
	unsigned long aet = esr & ESR_ELx_AET;
	return aet != ESR_ELx_AET_UEO && aet != ESR_ELx_AET_CE;
}

} // namespace

extern "C" {

const char *esr_class_name(unsigned int esr)
{
	const char *name = esr_class_str[ESR_ELx_EC(esr)];
	return name ? name : "UNRECOGNIZED EC";
}

void undef_hook_add(struct undef_hook *hook)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&undef_lock, flags);
	list_add(&hook->node, &undef_hooks);
	raw_spin_unlock_irqrestore(&undef_lock, flags);
}

void undef_hook_remove(struct undef_hook *hook)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&undef_lock, flags);
	list_del(&hook->node);
	raw_spin_unlock_irqrestore(&undef_lock, flags);
}

void arm64_undef_instr(struct pt_regs *regs)
{
	// A 32-bit breakpoint instruction (only from 32-bit user programs).
	if (!dbgmon_a32_break(regs))
		return;
	// Hooks emulate user instructions only.
	if (user_mode(regs) && call_undef_hook(regs) == 0)
		return;
	force_signal_inject(SIGILL, ILL_ILLOPC, regs, 0);
}

void arm64_sys_instr_trap(unsigned int esr, struct pt_regs *regs)
{
	for (const struct sys64_hook &hook : sys64_hooks) {
		if ((esr & hook.esr_mask) == hook.esr_val) {
			hook.handler(esr, regs);
			return;
		}
	}
	arm64_undef_instr(regs);
}

void force_signal_inject(int signal, int code, struct pt_regs *regs, unsigned long address)
{
	static DEFINE_RATELIMIT_STATE(rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST);
	const char *desc;

	switch (signal) {
	case SIGILL:
		desc = "undefined instruction";
		break;
	case SIGSEGV:
		desc = "illegal memory access";
		break;
	default:
		desc = "bad mode";
		break;
	}

	if (signal_unhandled(current, signal) && show_unhandled_signals &&
	    ___ratelimit(&rs, "force_signal_inject")) {
		printk(KERN_INFO "%s[%d]: %s: pc=%p\n", current->comm, current->pid, desc,
		       (void *)regs->pc);
		arm64_dump_instr(KERN_INFO, regs);
	}

	struct siginfo info = {};
	info.si_signo = signal;
	info.si_errno = 0;
	info.si_code = code;
	info.si_addr = (void *)regs->pc;
	arm64_fault_notify(desc, regs, &info, 0);
}

void arm64_fault_notify(const char *str, struct pt_regs *regs, struct siginfo *info,
                        unsigned int err)
{
	if (user_mode(regs)) {
		current->thread.fault_address = 0;
		current->thread.fault_code = err;
		signal_force_info(info->si_signo, info, current);
	} else {
		arm64_die(str, regs, err);
	}
}

void arm64_segv_by_mapping(unsigned long addr)
{
	struct mm_struct *mm = current->mm;
	int code = SEGV_MAPERR;

	if (mm) {
		down_read(&mm->mmap_sem);
		struct vm_area_struct *vma = find_vma(mm, addr);
		if (vma && addr >= vma->vm_start)
			code = SEGV_ACCERR;
		up_read(&mm->mmap_sem);
	}
	force_signal_inject(SIGSEGV, code, task_pt_regs(current), addr);
}

// Branch-predictor hardening on entries from user space that may carry a
// poisoned prediction; the mitigation itself is chosen by the errata code.
void arm64_el0_irq_bp_hardening(void)
{
	if (!cpus_have_cap(ARM64_WORKAROUND_BP_HARDENING))
		return;
	void (*fn)(void) = READ_ONCE(this_cpu_ptr(&arm64_bp_hardening_data)->fn);
	if (fn)
		fn();
}

void arm64_el0_ia_bp_hardening(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	if (addr > TASK_SIZE)
		arm64_el0_irq_bp_hardening();
	trace_hardirqs_on();
	arch_local_irq_enable();
	arm64_mem_abort(addr, esr, regs);
}

void do_sp_pc_abort(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	static DEFINE_RATELIMIT_STATE(rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST);

	if (user_mode(regs)) {
		if (instruction_pointer(regs) > TASK_SIZE)
			arm64_el0_irq_bp_hardening();
		trace_hardirqs_on();
		arch_local_irq_enable();
		if (show_unhandled_signals && signal_unhandled(current, SIGBUS) &&
		    ___ratelimit(&rs, "do_sp_pc_abort"))
			printk(KERN_INFO "%s[%d]: %s exception: pc=%p sp=%p\n", current->comm,
			       current->pid, esr_class_name(esr), (void *)instruction_pointer(regs),
			       (void *)regs->sp);
	}

	struct siginfo info = {};
	info.si_signo = SIGBUS;
	info.si_errno = 0;
	info.si_code = BUS_ADRALN;
	info.si_addr = (void *)addr;
	arm64_fault_notify("Oops - SP/PC alignment exception", regs, &info, esr);
}

void arm64_bad_mode(struct pt_regs *regs, int reason, unsigned int esr)
{
	console_verbose();
	printk(KERN_CRIT "Bad mode in %s handler detected on CPU%d, code 0x%08x -- %s\n",
	       handler_name[reason & 3], smp_processor_id(), esr, esr_class_name(esr));
	arm64_die("Oops - bad mode", regs, 0);
	arch_local_irq_disable();
	panic("bad mode");
}

void arm64_bad_el0_sync(struct pt_regs *regs, int reason, unsigned int esr)
{
	console_verbose();
	printk(KERN_CRIT "Bad EL0 synchronous exception detected on CPU%d, code 0x%08x -- %s\n",
	       smp_processor_id(), esr, esr_class_name(esr));
	arm64_dump_regs(regs);

	current->thread.fault_address = 0;
	current->thread.fault_code = 0;
	struct siginfo info = {};
	info.si_signo = SIGILL;
	info.si_errno = 0;
	info.si_code = ILL_ILLOPC;
	info.si_addr = (void *)instruction_pointer(regs);
	signal_force_info(SIGILL, &info, current);
}

// Runs on this CPU's overflow stack.
void arm64_bad_stack(struct pt_regs *regs)
{
	unsigned long tsk_stk = (unsigned long)current->stack;
	unsigned long irq_stk = (unsigned long)this_cpu_read(irq_stack_ptr);
	unsigned long ovf_stk = (unsigned long)raw_cpu_ptr(&overflow_stack);
	unsigned int esr = read_sysreg(esr_el1);
	unsigned long far = read_sysreg(far_el1);

	console_verbose();
	printk(KERN_EMERG "Insufficient stack space to handle exception!\n");
	printk(KERN_EMERG "ESR: 0x%08x -- %s\n", esr, esr_class_name(esr));
	printk(KERN_EMERG "FAR: 0x%016lx\n", far);
	printk(KERN_EMERG "Task stack:     [0x%016lx..0x%016lx]\n", tsk_stk, tsk_stk + THREAD_SIZE);
	printk(KERN_EMERG "IRQ stack:      [0x%016lx..0x%016lx]\n", irq_stk, irq_stk + IRQ_STACK_SIZE);
	printk(KERN_EMERG "Overflow stack: [0x%016lx..0x%016lx]\n", ovf_stk,
	       ovf_stk + OVERFLOW_STACK_SIZE);
	arm64_dump_regs(regs);
	nmi_panic(nullptr, "kernel stack overflow");
}

void arm64_serror(struct pt_regs *regs, unsigned int esr)
{
	nmi_enter();
	if (serror_is_fatal(esr)) {
		console_verbose();
		printk(KERN_CRIT "SError Interrupt on CPU%d, code 0x%08x -- %s\n", smp_processor_id(),
		       esr, esr_class_name(esr));
		arm64_dump_regs(regs);
		nmi_panic(regs, "Asynchronous SError Interrupt");
	}
	nmi_exit();
}

// A nested oops on the CPU that holds die_lock does not take it again: the
// lock analysis cannot follow the conditional lock.
__no_lock_analysis void arm64_die(const char *str, struct pt_regs *regs, int err)
{
	unsigned long flags = arch_local_irq_save();
	int cpu = smp_processor_id();
	bool nested = READ_ONCE(die_owner) == cpu;

	if (!nested) {
		raw_spin_lock(&die_lock);
		WRITE_ONCE(die_owner, cpu);
	}
	oops_enter_quiesce();
	bust_spinlocks(1);

	int ret = die_report(str, err, regs);
	if (regs && kexec_should_crash(current))
		crash_kexec(regs);

	bust_spinlocks(0);
	add_taint(TAINT_DIE, LOCKDEP_NOW_UNRELIABLE);
	oops_exit_report();
	if (!nested) {
		WRITE_ONCE(die_owner, -1);
		raw_spin_unlock(&die_lock);
	}

	if (in_interrupt())
		panic("Fatal exception in interrupt");
	if (panic_on_oops)
		panic("Fatal exception");
	arch_local_irq_restore(flags);
	if (ret != NOTIFY_STOP)
		do_exit(SIGSEGV);
}

void arm64_dump_instr(const char *lvl, struct pt_regs *regs)
{
	unsigned long addr = instruction_pointer(regs);
	char str[sizeof("(00000000) ") * 5 + 1];
	char *p = str;

	for (int i = -4; i <= 0; i++) {
		u32 val;
		if (!report_read_u32(regs, addr + 4 * i, &val)) {
			printk("%sCode: bad PC value\n", lvl);
			return;
		}
		p += snprintf(p, str + sizeof(str) - p, i == 0 ? "(%08x) " : "%08x ", val);
	}
	printk("%sCode: %s\n", lvl, str);
}

void arm64_dump_mem(const char *lvl, const char *str, unsigned long bottom, unsigned long top)
{
	printk("%s%s(0x%016lx to 0x%016lx)\n", lvl, str, bottom, top);

	// 32 bytes per line: four 64-bit words.
	for (unsigned long first = bottom & ~31UL; first < top; first += 32) {
		char line[sizeof(" 0123456789abcdef") * 4 + 1];
		memset(line, ' ', sizeof(line) - 1);
		line[sizeof(line) - 1] = 0;
		unsigned long p = first;
		for (int i = 0; i < 4 && p < top; i++, p += 8) {
			if (p < bottom)
				continue;
			u64 val;
			if (!arm64_read_u64_nofault(p, &val))
				snprintf(line + i * 17, sizeof(line) - i * 17, " %016llx", val);
			else
				snprintf(line + i * 17, sizeof(line) - i * 17, " ????????????????");
		}
		printk("%s%04lx:%s\n", lvl, first & 0xffff, line);
	}
}

// Page-table corruption found by the generic page-table code.
void __pte_error(const char *file, int line, unsigned long val)
{
	printk(KERN_ERR "%s:%d: bad pte %016lx.\n", file, line, val);
}
void __pmd_error(const char *file, int line, unsigned long val)
{
	printk(KERN_ERR "%s:%d: bad pmd %016lx.\n", file, line, val);
}
void __pud_error(const char *file, int line, unsigned long val)
{
	printk(KERN_ERR "%s:%d: bad pud %016lx.\n", file, line, val);
}
void __pgd_error(const char *file, int line, unsigned long val)
{
	printk(KERN_ERR "%s:%d: bad pgd %016lx.\n", file, line, val);
}

// Every address may hold a BUG or WARN site on this architecture.
bool arm64_bug_address_valid(unsigned long bug_addr) { return true; }

// The BRK #0x800 hook: BUG and WARN sites in kernel code.
int arm64_bug_handler(struct pt_regs *regs, unsigned int esr)
{
	if (user_mode(regs))
		return DBG_HOOK_ERROR;

	switch (bug_handle_trap(regs->pc, regs)) {
	case BUG_TRAP_TYPE_BUG:
		arm64_die("Oops - BUG", regs, 0);
		break;
	case BUG_TRAP_TYPE_WARN:
		break;
	default:
		return DBG_HOOK_ERROR;
	}
	// A warning, or a BUG whose task survived: continue after the trap.
	regs->pc += 4;
	return DBG_HOOK_HANDLED;
}

// The BRK row of the debug-exception table until the debug monitors install
// theirs: only BUG and WARN sites are known this early.
int arm64_early_brk(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	if (user_mode(regs))
		return 1;
	return arm64_bug_handler(regs, esr) != DBG_HOOK_HANDLED;
}

}

namespace {
struct break_hook bug_break_hook = {
	.node = {},
	.esr_mask = 0xffffffff,
	.esr_val = (u32)ESR_ELx_VAL_BRK64(BUG_BRK_IMM),
	.fn = arm64_bug_handler,
};
} // namespace

extern "C" void arm64_trap_setup(void)
{
	dbgmon_break_hook_add(&bug_break_hook);
}
