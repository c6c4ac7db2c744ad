// PSCI: the conduit and probing against the machine's own firmware, and the
// set-up paths against device-tree fixtures and a scripted firmware.
#include "ktest.h"
#include "log_capture.h"
#include "dt_blobs.h"
#include <zorva/kernel.h>
#include <zorva/psci.h>
#include <zorva/reboot.h>
#include <zorva/arm-smccc.h>
#include <asm/machine.h>
#include <asm/smp.h>
#include <libfdt.h>

extern "C" const char ktest_dtb_psci[];

namespace {

// Everything the PSCI set-up writes, put back when the sandbox ends.
class PsciSandbox {
public:
	PsciSandbox()
	    : ops_(psci_ops), invoke_(psci_invoke), feature_(psci_cpu_suspend_feature),
	      resident_(resident_cpu), power_off_(pm_power_off), restart_(arm64_restart_hook)
	{
		memcpy(ids_, psci_fn_ids, sizeof(ids_));
	}
	~PsciSandbox()
	{
		psci_ops = ops_;
		psci_invoke = invoke_;
		psci_cpu_suspend_feature = feature_;
		resident_cpu = resident_;
		pm_power_off = power_off_;
		arm64_restart_hook = restart_;
		memcpy(psci_fn_ids, ids_, sizeof(ids_));
	}
	// Starts from nothing set up.
	void clear()
	{
		memset(&psci_ops, 0, sizeof(psci_ops));
		memset(psci_fn_ids, 0, sizeof(psci_fn_ids));
		psci_invoke = nullptr;
		psci_cpu_suspend_feature = 0;
		resident_cpu = -1;
		pm_power_off = nullptr;
		arm64_restart_hook = nullptr;
	}
	PsciSandbox(const PsciSandbox &) = delete;
	PsciSandbox &operator=(const PsciSandbox &) = delete;

private:
	struct psci_operations ops_;
	psci_fn *invoke_;
	u32 feature_;
	int resident_;
	void (*power_off_)(void);
	void (*restart_)(int, const char *);
	u32 ids_[PSCI_FN_MAX];
};

// The conduit the machine's firmware uses: "smc" when the suite is booted
// with "ktest_psci_conduit=smc", else "hvc".
enum psci_conduit expected_conduit(void)
{
	return strstr(cmdline_raw, "ktest_psci_conduit=smc") ? PSCI_CONDUIT_SMC : PSCI_CONDUIT_HVC;
}

void boot_setup_used_the_firmware(struct ktest *t)
{
	KT_EXPECT_EQ(t, psci_ops.conduit, expected_conduit());
	KT_EXPECT(t, psci_ops.cpu_on == psci_cpu_on && psci_ops.cpu_off == psci_cpu_off &&
	                 psci_ops.cpu_suspend == psci_cpu_suspend && psci_ops.migrate == psci_migrate &&
	                 psci_ops.affinity_info && psci_ops.migrate_info_type && psci_ops.get_version);
	KT_EXPECT_EQ(t, psci_fn_ids[PSCI_FN_CPU_ON], 0xC4000003);
	KT_EXPECT_EQ(t, psci_fn_ids[PSCI_FN_CPU_OFF], 0x84000002);
	KT_EXPECT(t, pm_power_off == psci_system_off);
	KT_EXPECT(t, arm64_restart_hook == psci_system_reset);
	// The emulator's firmware: PSCI 1.x with CPU_ON and without a Trusted OS.
	KT_EXPECT_EQ(t, PSCI_VERSION_MAJOR(psci_get_version()), 1);
	KT_EXPECT_EQ(t, resident_cpu, -1);
}

void firmware_calls(struct ktest *t)
{
	KT_EXPECT_EQ(t, psci_features(PSCI_0_2_FN64_CPU_ON), 0);
	KT_EXPECT_EQ(t, psci_features(0x840000ff), PSCI_RET_NOT_SUPPORTED);
	// This CPU is on; starting it again is refused, as is a CPU that does
	// not exist.
	KT_EXPECT_EQ(t, psci_affinity_info(cpu_hwid_map[0], 0), 0);
	KT_EXPECT_EQ(t, psci_cpu_on(cpu_hwid_map[0], 0x40080000), -22);
	KT_EXPECT_EQ(t, psci_cpu_on(0xff00, 0x40080000), -22);
	KT_EXPECT_EQ(t, psci_query_migrate_type(), PSCI_0_2_TOS_MP);
}

void probe_again_from_the_boot_tree(struct ktest *t)
{
	PsciSandbox sandbox;
	sandbox.clear();
	ktest_log::start();
	int rc = psci_dt_init();
	ktest_log::stop();
	KT_EXPECT_EQ(t, rc, 0);
	KT_EXPECT_EQ(t, psci_ops.conduit, expected_conduit());
	KT_EXPECT(t, ktest_log::contains("psci: probing for conduit method from DT.\n"));
	KT_EXPECT(t, ktest_log::contains("psci: PSCIv1."));
	KT_EXPECT(t, ktest_log::contains(" detected in firmware.\n"));
	KT_EXPECT(t, ktest_log::contains("psci: Using standard PSCI v0.2 function IDs\n"));
	KT_EXPECT(t, ktest_log::contains("psci: Trusted OS migration not required\n"));
	KT_EXPECT(t, ktest_log::contains("psci: SMC Calling Convention v1."));
	KT_EXPECT(t, pm_power_off == psci_system_off);
}

// ---- A scripted firmware ----

struct answer {
	u32 fn;
	unsigned long arg0; // 0: any argument
	unsigned long result;
};

const answer *script;
size_t script_len;
u32 last_fn;
unsigned long last_args[3];

unsigned long scripted(unsigned long fn, unsigned long a0, unsigned long a1, unsigned long a2)
{
	last_fn = (u32)fn;
	last_args[0] = a0;
	last_args[1] = a1;
	last_args[2] = a2;
	for (size_t i = 0; i < script_len; i++)
		if (script[i].fn == fn && (!script[i].arg0 || script[i].arg0 == a0))
			return script[i].result;
	return (unsigned long)(long)PSCI_RET_NOT_SUPPORTED;
}

template <size_t N> void use_script(const answer (&a)[N])
{
	script = a;
	script_len = N;
	psci_invoke = scripted;
}

void error_numbers(struct ktest *t)
{
	PsciSandbox sandbox;
	static const struct {
		long firmware;
		int result;
	} cases[] = {{0, 0}, {-1, -95}, {-2, -22}, {-3, -1}, {-4, -22}, {-5, -22},
	             {-9, -22}, {-10, -22}, {5, -22}};
	for (const auto &c : cases) {
		const answer a[] = {{0xC4000003, 0, (unsigned long)c.firmware}};
		use_script(a);
		psci_fn_ids[PSCI_FN_CPU_ON] = 0xC4000003;
		int rc = psci_cpu_on(0x101, 0x40080000);
		if (rc != c.result)
			ktest_fail(t, __FILE__, __LINE__, "firmware %ld gave %d", c.firmware, rc);
	}
	KT_EXPECT_EQ(t, last_args[0], 0x101);
	KT_EXPECT_EQ(t, last_args[1], 0x40080000);
	KT_EXPECT_EQ(t, last_args[2], 0);
}

struct probe_case {
	const char *what;
	answer firmware[6];
	int result;
	const char *message;      // printed
	const char *absent;       // not printed
	u32 smccc_version;
	u32 suspend_feature;
	int resident;
};

const probe_case kProbeCases[] = {
	{"0.1 behind a 0.2 name", {{0x84000000, 0, 0x00000001}}, -22,
	 "psci: Conflicting PSCI version detected.\n", "function IDs", 0, 0, -1},
	{"0.2: no 1.0 probing",
	 {{0x84000000, 0, 0x00000002}, {0x84000006, 0, 2}, {0x8400000A, 0, 0}},
	 0, "psci: PSCIv0.2 detected in firmware.\n", "SMC Calling Convention", 0, 0, -1},
	{"1.0 without SMCCC_VERSION", {{0x84000000, 0, 0x10000}, {0x84000006, 0, 2}}, 0,
	 "psci: SMC Calling Convention v1.0\n", nullptr, 0, 0, -1},
	{"1.0 with SMCCC 1.1 and the extended format",
	 {{0x84000000, 0, 0x10000}, {0x84000006, 0, 2}, {0x8400000A, 0x80000000, 0},
	  {0x80000000, 0, 0x10001}, {0x8400000A, 0xC4000001, 2}},
	 0, "psci: SMC Calling Convention v1.1\n", nullptr, 1, 2, -1},
	{"SMCCC answering something else",
	 {{0x84000000, 0, 0x10000}, {0x8400000A, 0x80000000, 0}, {0x80000000, 0, 0x10002}}, 0,
	 "psci: SMC Calling Convention v1.0\n", nullptr, 0, 0, -1},
	{"MIGRATE_INFO_TYPE unsupported", {{0x84000000, 0, 0x10001}}, 0,
	 "psci: MIGRATE_INFO_TYPE not supported.\n", nullptr, 0, 0, -1},
	{"MIGRATE_INFO_TYPE unknown", {{0x84000000, 0, 0x10000}, {0x84000006, 0, 5}}, 0,
	 "psci: MIGRATE_INFO_TYPE returned unknown type (5)\n", nullptr, 0, 0, -1},
	{"Trusted OS on affinity level 3",
	 {{0x84000000, 0, 0x10000}, {0x84000006, 0, 1}, {0xC4000007, 0, 0x100000000UL}}, 0,
	 "psci: Trusted OS resident on physical CPU 0x100000000\n", nullptr, 0, 0, -1},
	{"Trusted OS id with bit 24",
	 {{0x84000000, 0, 0x10000}, {0x84000006, 0, 0}, {0xC4000007, 0, 0x1000000}}, 0,
	 "psci: MIGRATE_INFO_UP_CPU reported invalid physical ID (0x1000000)\n", "resident on", 0, 0,
	 -1},
};

void probe_scripted_firmware(struct ktest *t)
{
	for (const auto &c : kProbeCases) {
		PsciSandbox sandbox;
		sandbox.clear();
		script = c.firmware;
		script_len = 0;
		while (script_len < ARRAY_SIZE(c.firmware) && c.firmware[script_len].fn)
			script_len++;
		psci_invoke = scripted;
		ktest_log::start();
		int rc = psci_probe();
		ktest_log::stop();
		if (rc != c.result)
			ktest_fail(t, __FILE__, __LINE__, "%s: result %d", c.what, rc);
		if (!ktest_log::contains(c.message))
			ktest_fail(t, __FILE__, __LINE__, "%s: no \"%s\"", c.what, c.message);
		if (c.absent && ktest_log::contains(c.absent))
			ktest_fail(t, __FILE__, __LINE__, "%s: printed \"%s\"", c.what, c.absent);
		if (psci_ops.smccc_version != c.smccc_version ||
		    psci_cpu_suspend_feature != c.suspend_feature || resident_cpu != c.resident)
			ktest_fail(t, __FILE__, __LINE__, "%s: smccc %u, feature %u, resident %d", c.what,
			           psci_ops.smccc_version, psci_cpu_suspend_feature, resident_cpu);
		// Usable exactly when the probe succeeded.
		bool usable = psci_ops.cpu_on && pm_power_off == psci_system_off &&
		              arm64_restart_hook == psci_system_reset;
		if (usable != (c.result == 0))
			ktest_fail(t, __FILE__, __LINE__, "%s: operations %s", c.what,
			           usable ? "filled" : "empty");
	}

	// The Trusted OS on this CPU.
	PsciSandbox sandbox;
	const answer a[] = {{0x84000000, 0, 0x10000}, {0x84000006, 0, 1},
	                    {0xC4000007, 0, (unsigned long)cpu_hwid_map[0]}};
	use_script(a);
	psci_probe();
	KT_EXPECT_EQ(t, resident_cpu, 0);
	KT_EXPECT(t, psci_tos_resident_on(0));
}

// ---- Device-tree fixtures (PSCI 0.1 makes no firmware call) ----

struct dt_case {
	const char *what;
	const char *method;   // null: property removed
	const char *status;   // null: none
	const char *compat;   // null: unchanged
	int result;
	const char *message;
};

const dt_case kDtCases[] = {
	{"0.1 with smc", "smc", nullptr, nullptr, 0, "psci: Using PSCI v0.1 Function IDs from DT\n"},
	{"method in capitals", "HVC", nullptr, nullptr, -22, "psci: invalid \"method\" property: HVC\n"},
	{"no method", nullptr, nullptr, nullptr, -6, "psci: missing \"method\" property\n"},
	{"disabled", "smc", "disabled", nullptr, -19, nullptr},
	{"no psci node", "smc", nullptr, "arm,not-psci", -19, nullptr},
	{"okay", "hvc", "okay", nullptr, 0, "psci: Using PSCI v0.1 Function IDs from DT\n"},
};

void device_tree_setups(struct ktest *t)
{
	for (const auto &c : kDtCases) {
		void *blob = blob_edit_copy(ktest_dtb_psci);
		int node = blob ? blob_node(blob, "/firmware/psci") : -1;
		if (node < 0) {
			ktest_fail(t, __FILE__, __LINE__, "%s: no fixture", c.what);
			continue;
		}
		if (c.method)
			fdt_setprop_string(blob, node, "method", c.method);
		else
			fdt_delprop(blob, node, "method");
		if (c.status)
			fdt_setprop_string(blob, node, "status", c.status);
		if (c.compat)
			fdt_setprop_string(blob, node, "compatible", c.compat);

		PsciSandbox sandbox;
		sandbox.clear();
		BootBlobSandbox dt(blob);
		ktest_log::start();
		int rc = psci_dt_init();
		ktest_log::stop();
		if (rc != c.result)
			ktest_fail(t, __FILE__, __LINE__, "%s: result %d", c.what, rc);
		if (c.message && !ktest_log::contains(c.message))
			ktest_fail(t, __FILE__, __LINE__, "%s: no \"%s\"", c.what, c.message);
		if (rc == 0) {
			// The two identifiers the node names, and only their operations.
			enum psci_conduit want = !strcmp(c.method, "smc") ? PSCI_CONDUIT_SMC : PSCI_CONDUIT_HVC;
			KT_EXPECT_EQ(t, psci_ops.conduit, want);
			KT_EXPECT_EQ(t, psci_fn_ids[PSCI_FN_CPU_ON], 0x95c1ba5e);
			KT_EXPECT_EQ(t, psci_fn_ids[PSCI_FN_CPU_OFF], 0x95c1ba5f);
			KT_EXPECT_EQ(t, psci_fn_ids[PSCI_FN_CPU_SUSPEND], 0);
			KT_EXPECT(t, psci_ops.cpu_on == psci_cpu_on && psci_ops.cpu_off == psci_cpu_off);
			KT_EXPECT(t, !psci_ops.cpu_suspend && !psci_ops.migrate && !psci_ops.get_version);
			KT_EXPECT(t, !pm_power_off && !arm64_restart_hook);
		} else {
			KT_EXPECT(t, !psci_ops.cpu_on);
		}
	}
}

struct state_case {
	u32 state;
	u32 feature;
	bool valid;
	bool loses_context;
};

void power_state_formats(struct ktest *t)
{
	static const state_case cases[] = {
		{0x40000000, 0, false, false}, // type bit of the extended format
		{0x40000000, 2, true, true},
		{0x00010000, 0, true, true},   // type bit of the standard format
		{0x00010000, 2, true, false},
		{0x0301ffff, 0, true, true},
		{0x04000000, 0, false, false},
		{0x0fffffff, 2, true, false},
		{0x80000000, 2, false, false},
	};
	u32 saved = psci_cpu_suspend_feature;
	for (const auto &c : cases) {
		psci_cpu_suspend_feature = c.feature;
		if (psci_power_state_is_valid(c.state) != c.valid ||
		    (c.valid && psci_power_state_loses_context(c.state) != c.loses_context))
			ktest_fail(t, __FILE__, __LINE__, "state %#x with feature %u", c.state, c.feature);
	}
	psci_cpu_suspend_feature = saved;
}

} // namespace

KTEST_SUITE(psci, "psci",
	KTEST_CASE(boot_setup_used_the_firmware),
	KTEST_CASE(firmware_calls),
	KTEST_CASE(probe_again_from_the_boot_tree),
	KTEST_CASE(error_numbers),
	KTEST_CASE(probe_scripted_firmware),
	KTEST_CASE(device_tree_setups),
	KTEST_CASE(power_state_formats));
