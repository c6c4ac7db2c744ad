// Reboot, halt and power-off: the "reboot=" option here; bringing the machine
// down is tested by boots of their own (see machine.cmake), one suite each.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/reboot.h>
#include <asm/machine.h>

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
	KTEST_CASE(reboot_option));

KTEST_SUITE_ENDING(machine_off, "machine_off", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(power_off));
KTEST_SUITE_ENDING(machine_reset, "machine_reset", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(restart));
KTEST_SUITE_ENDING(machine_halt, "machine_halt", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(halt));
KTEST_SUITE_ENDING(machine_no_reset, "machine_no_reset", KTEST_ENDS_MACHINE_DOWN, KTEST_CASE(restart_without_hook));
