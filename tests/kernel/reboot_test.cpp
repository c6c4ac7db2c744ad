// Reboot, halt and power-off: the "reboot=" option and the reboot system
// call's refusals from EL0 here; bringing the machine down is tested by boots
// of their own (see machine.cmake), one suite each.
#include "ktest.h"
#include <zorva/cred.h>
#include <zorva/capability.h>
#include "user_mode.h"
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/reboot.h>
#include <zorva/unistd.h>
#include <asm/machine.h>

USER_PROGRAM(prog_reboot);

// Calls reboot (142) four times and exits with the four results: the right
// magic values with command CAD_OFF, then with POWER_OFF, then a wrong first
// and a wrong second magic value (both with CAD_OFF).
asm(R"(
	.section .rodata
	.p2align 2
	.globl	prog_reboot_start, prog_reboot_end
	.macro	magic1 reg
	movz	\reg, #0x7276
	movk	\reg, #0x5a6f, lsl #16
	.endm
	.macro	magic2 reg
	movz	\reg, #0x6c76
	movk	\reg, #0x5461, lsl #16
	.endm
prog_reboot_start:
	magic1	w0
	magic2	w1
	mov	x2, #0
	mov	x3, #0
	mov	x8, #142
	svc	#0
	mov	x19, x0
	magic1	w0
	magic2	w1
	movz	w2, #0xfedc
	movk	w2, #0x4321, lsl #16
	mov	x8, #142
	svc	#0
	mov	x20, x0
	mov	w0, #1
	magic2	w1
	mov	x2, #0
	mov	x8, #142
	svc	#0
	mov	x21, x0
	magic1	w0
	mov	w1, #2
	mov	x2, #0
	mov	x8, #142
	svc	#0
	mov	x22, x0
	mov	x0, x19
	mov	x1, x20
	mov	x2, x21
	mov	x3, x22
	mov	x8, #93
	svc	#0
prog_reboot_end:
	.text
)");
static_assert(__NR_reboot == 142 && REBOOT_MAGIC1 == 0x5a6f7276 && REBOOT_MAGIC2 == 0x54616c76 &&
              REBOOT_CMD_POWER_OFF == 0x4321fedc && REBOOT_CMD_CAD_OFF == 0);

namespace {

struct option_case {
	const char *value;
	int result;
	int mode;
	int cpu;
	char letter;
	bool force;
};

// Each case starts from cold mode on CPU 0.
const option_case kOptionCases[] = {
	{"w", 1, REBOOT_WARM, 0, 0, false},
	{"warm", 1, REBOOT_WARM, 0, 0, false},
	{"c,h", 1, REBOOT_HARD, 0, 0, false},
	{"g", 1, REBOOT_GPIO, 0, 0, false},
	{"s", 1, REBOOT_SOFT, 0, 0, false},
	{"soft", 1, REBOOT_SOFT, 0, 0, false},
	{"smp", 1, REBOOT_SOFT, 0, 0, false},
	{"s-1", 1, REBOOT_SOFT, 0, 0, false},
	{"s2", 1, REBOOT_COLD, 2, 0, false},
	{"smp3", 1, REBOOT_COLD, 3, 0, false},
	{"s0x10", 1, REBOOT_COLD, 16, 0, false},
	{"s010", 1, REBOOT_COLD, 8, 0, false},
	{"s08", -22, REBOOT_COLD, 0, 0, false},
	{"warm,s2", 1, REBOOT_WARM, 2, 0, false},
	{"s2,w", 1, REBOOT_WARM, 2, 0, false},
	{"s2x,w", -22, REBOOT_COLD, 0, 0, false},
	{"w,s2x", -22, REBOOT_WARM, 0, 0, false},
	{"s99999999999", -34, REBOOT_COLD, 0, 0, false},
	{"", 1, REBOOT_COLD, 0, 0, false},
	{"x", 1, REBOOT_COLD, 0, 0, false},
	{"W", 1, REBOOT_COLD, 0, 0, false},
	{",,", 1, REBOOT_COLD, 0, 0, false},
	{",w", 1, REBOOT_WARM, 0, 0, false},
	{"s1000", 1, REBOOT_COLD, 1000, 0, false},
	{"bios,f", 1, REBOOT_COLD, 0, 'b', true},
	{"e,p", 1, REBOOT_COLD, 0, 'p', false},
};

void reboot_option(struct ktest *t)
{
	int mode = restart_mode, cpu = restart_cpu;
	char letter = restart_type_letter;
	bool force = restart_force, by_default = restart_mode_default;

	for (const auto &c : kOptionCases) {
		char buf[32];
		strlcpy(buf, c.value, sizeof(buf));
		restart_mode = REBOOT_COLD;
		restart_cpu = 0;
		restart_type_letter = 0;
		restart_force = false;
		restart_mode_default = true;
		int rc = reboot_option_parse(buf);
		if (rc != c.result || restart_mode != c.mode || restart_cpu != c.cpu ||
		    restart_type_letter != c.letter || restart_force != c.force)
			ktest_fail(t, __FILE__, __LINE__,
			           "\"%s\": result %d mode %d cpu %d letter %d force %d", c.value, rc,
			           restart_mode, restart_cpu, restart_type_letter, restart_force);
		if (restart_mode_default)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": still the default mode", c.value);
		// The text is handed back as it came.
		if (strcmp(buf, c.value))
			ktest_fail(t, __FILE__, __LINE__, "\"%s\" became \"%s\"", c.value, buf);
	}
	restart_mode = mode;
	restart_cpu = cpu;
	restart_type_letter = letter;
	restart_force = force;
	restart_mode_default = by_default;
}

// A caller without the boot capability is refused before the magic values
// are looked at, and nothing happens: Ctrl-Alt-Del stays as it was and the
// machine stays up. (The test runner holds every capability: it gives up
// the boot capability for the run.)
void syscall_refusals_from_el0(struct ktest *t)
{
	int mapped = user_mode_map();
	KT_EXPECT(t, mapped == 0 || mapped == -EBUSY);
	int cad = cad_enabled;
	struct user_result res;
	const struct cred *saved = get_cred(current_cred());
	struct cred *without = prepare_creds();
	without->cap_effective &= ~CAP_TO_MASK(CAP_SYS_BOOT);
	commit_creds(without);
	KT_EXPECT(t, user_mode_run(prog_reboot_start, USER_PROGRAM_LEN(prog_reboot), &res));
	commit_creds((struct cred *)saved);
	put_cred(saved);
	const char *what[] = {"CAD_OFF", "POWER_OFF", "wrong magic1", "wrong magic2"};
	for (int i = 0; i < 4; i++)
		if ((long)res.arg[i] != -EPERM)
			ktest_fail(t, __FILE__, __LINE__, "%s: %ld", what[i], (long)res.arg[i]);
	KT_EXPECT_EQ(t, cad_enabled, cad);
	if (!mapped)
		user_mode_unmap();
}

// Each of these ends the machine; the boots that run them check how.
void power_off(struct ktest *)
{
	kernel_power_off();
}

void restart(struct ktest *)
{
	kernel_restart("ktest");
}

void halt(struct ktest *)
{
	kernel_halt();
}

void restart_without_hook(struct ktest *)
{
	arm64_restart_hook = nullptr;
	kernel_restart(nullptr);
}

} // namespace

KTEST_SUITE(reboot, "reboot",
	KTEST_CASE(reboot_option),
	KTEST_CASE(syscall_refusals_from_el0));

KTEST_SUITE_ENDING(machine_off, "machine_off", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(power_off));
KTEST_SUITE_ENDING(machine_reset, "machine_reset", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(restart));
KTEST_SUITE_ENDING(machine_halt, "machine_halt", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(halt));
KTEST_SUITE_ENDING(machine_no_reset, "machine_no_reset", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(restart_without_hook));
