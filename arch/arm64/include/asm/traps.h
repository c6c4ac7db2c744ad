// The architecture's trap handlers: what the exception entry calls, the hook
// lists other code registers on, the fault tables and the oops report.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

struct pt_regs;
struct siginfo;

// Undefined-instruction hook: matches when (instruction & instr_mask) ==
// instr_val and (pstate & pstate_mask) == pstate_val; the handler returns 0
// when it handled the instruction.
struct undef_hook {
	struct list_head node;
	u32 instr_mask;
	u32 instr_val;
	u64 pstate_mask;
	u64 pstate_val;
	int (*fn)(struct pt_regs *regs, u32 instr);
};

// A row of the trapped system-instruction table.
struct sys64_hook {
	unsigned int esr_mask;
	unsigned int esr_val;
	void (*handler)(unsigned int esr, struct pt_regs *regs);
};

// A row of a fault table: the handler returns 0 when it dealt with the fault;
// otherwise the row's signal and code are raised.
struct fault_info {
	int (*fn)(unsigned long addr, unsigned int esr, struct pt_regs *regs);
	int sig;
	int code;
	const char *name;
};

// The debug-exception table rows (bits 1-3 of the exception class).
#define DBG_ESR_EVT(ec) (((ec) >> 1) & 0x7)
#define DBG_ESR_EVT_HWBP 0x0
#define DBG_ESR_EVT_HWSS 0x1
#define DBG_ESR_EVT_HWWP 0x2
#define DBG_ESR_EVT_BRK 0x6

__BEGIN_C
extern struct fault_info arm64_fault_table[64];
extern struct fault_info arm64_debug_fault_table[8];

const char *esr_class_name(unsigned int esr);
const struct fault_info *esr_to_fault_info(unsigned int esr);

void undef_hook_add(struct undef_hook *hook);
void undef_hook_remove(struct undef_hook *hook);

// Entry points of the exception entry code.
void arm64_mem_abort(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void arm64_el0_ia_bp_hardening(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void arm64_el0_irq_bp_hardening(void);
void do_sp_pc_abort(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void arm64_undef_instr(struct pt_regs *regs);
void arm64_sys_instr_trap(unsigned int esr, struct pt_regs *regs);
int arm64_debug_exception(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void arm64_bad_mode(struct pt_regs *regs, int reason, unsigned int esr);
void arm64_bad_el0_sync(struct pt_regs *regs, int reason, unsigned int esr);
void arm64_serror(struct pt_regs *regs, unsigned int esr);
void arm64_bad_stack(struct pt_regs *regs);

// Faults and their reports.
void force_signal_inject(int signal, int code, struct pt_regs *regs, unsigned long address);
void arm64_fault_notify(const char *str, struct pt_regs *regs, struct siginfo *info,
                        unsigned int err);
void arm64_segv_by_mapping(unsigned long addr);
void arm64_die(const char *str, struct pt_regs *regs, int err);
void arm64_dump_instr(const char *lvl, struct pt_regs *regs);
void arm64_dump_mem(const char *lvl, const char *str, unsigned long bottom, unsigned long top);
int arm64_bug_handler(struct pt_regs *regs, unsigned int esr);
int arm64_early_brk(unsigned long addr, unsigned int esr, struct pt_regs *regs);
void arm64_debug_fault_hook(int nr, int (*fn)(unsigned long, unsigned int, struct pt_regs *),
                            int sig, int code, const char *name);
bool arm64_fixup_exception(struct pt_regs *regs);
void arm64_abort_decode(unsigned int esr);

// The BRK that follows a handler that must not return.
extern unsigned int arm64_die_counter;
__END_C

__BEGIN_C
void arm64_trap_setup(void);
__END_C
