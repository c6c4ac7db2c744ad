// The speculative-store-bypass mitigation: the "ssbd" choice, the firmware
// query each CPU makes as it starts (the match of the errata table's
// store-bypass entry), and the two alternative callbacks of the entry code:
// the firmware conduit instruction and the branch that skips the per-task
// switch unless the kernel decides per task.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/arm-smccc.h>
#include <asm/irqflags.h>
#include <zorva/string.h>
#include <zorva/percpu.h>
#include <zorva/psci.h>
#include <zorva/sched.h>
#include <asm/alternative.h>
#include <asm/cpufeature.h>
#include <asm/frame.h>
#include <asm/insn.h>
#include <asm/mitigations.h>
#include <asm/sysreg.h>

extern "C" {
int arm64_ssb_mitigation_state = ARM64_SSBD_KERNEL;
DEFINE_PER_CPU(u32, arm64_ssbd_toggle_needed);
}

namespace {

constexpr int kFeatureNotSupported = -1;
constexpr int kFeatureNotRequired = -2;

struct ssbd_option {
	const char *name;
	int state;
};

constexpr ssbd_option kSsbdOptions[] = {
	{"force-on", ARM64_SSBD_FORCE_ENABLE},
	{"force-off", ARM64_SSBD_FORCE_DISABLE},
	{"kernel", ARM64_SSBD_KERNEL},
};

int ssbd_cfg(char *buf)
{
	if (!buf || !buf[0])
		return -EINVAL;
	for (const ssbd_option &opt : kSsbdOptions) {
		if (!strcmp(buf, opt.name)) {
			arm64_ssb_mitigation_state = opt.state;
			return 0;
		}
	}
	return -EINVAL;
}

} // namespace

early_param("ssbd", ssbd_cfg);

extern "C" {

void arm64_set_ssbd_mitigation(bool state)
{
	(void)arm64_smccc_call(ARM_SMCCC_ARCH_WORKAROUND_2, state);
}

bool arm64_has_ssbd_mitigation(const struct arm64_capability *entry, int scope)
{
	static bool not_required_said, disabled_said, forced_said;
	bool required;

	WARN_ON(scope != CAP_SCOPE_CPU || (preempt_count() == 0 && !arch_irqs_disabled()));

	if (psci_ops.smccc_version == SMCCC_VERSION_1_0 || psci_ops.conduit == PSCI_CONDUIT_NONE) {
		arm64_ssb_mitigation_state = ARM64_SSBD_UNKNOWN;
		return false;
	}

	switch (arm64_smccc_call(ARM_SMCCC_ARCH_FEATURES_FUNC_ID, ARM_SMCCC_ARCH_WORKAROUND_2)) {
	case kFeatureNotSupported:
		arm64_ssb_mitigation_state = ARM64_SSBD_UNKNOWN;
		return false;
	case kFeatureNotRequired:
		if (!not_required_said) {
			not_required_said = true;
			printk(KERN_INFO "%s mitigation not required\n", entry->description);
		}
		arm64_ssb_mitigation_state = ARM64_SSBD_MITIGATED;
		return false;
	case 0:
		required = true;
		break;
	case 1:
		required = false;
		break;
	default:
		WARN_ON(1);
		return false;
	}

	switch (arm64_ssb_mitigation_state) {
	case ARM64_SSBD_FORCE_DISABLE:
		if (!disabled_said) {
			disabled_said = true;
			printk(KERN_INFO "%s disabled from command-line\n", entry->description);
		}
		arm64_set_ssbd_mitigation(false);
		required = false;
		break;
	case ARM64_SSBD_KERNEL:
		if (required) {
			__this_cpu_write(arm64_ssbd_toggle_needed, 1);
			arm64_set_ssbd_mitigation(true);
		}
		break;
	case ARM64_SSBD_FORCE_ENABLE:
		if (!forced_said) {
			forced_said = true;
			printk(KERN_INFO "%s forced from command-line\n", entry->description);
		}
		arm64_set_ssbd_mitigation(true);
		required = true;
		break;
	default:
		WARN_ON(1);
		break;
	}
	return required;
}

void arm64_update_smccc_conduit(struct alt_entry *, __le32 *, __le32 *write, int count)
{
	BUG_ON(count != 1);
	switch (psci_ops.conduit) {
	case PSCI_CONDUIT_HVC:
		write[0] = (__le32)0xd4000002;	// hvc #0
		break;
	case PSCI_CONDUIT_SMC:
		write[0] = (__le32)0xd4000003;	// smc #0
		break;
	default:
		break;
	}
}

void arm64_enable_wa2_handling(struct alt_entry *, __le32 *, __le32 *write, int count)
{
	BUG_ON(count != 1);
	if (arm64_ssb_mitigation_state == ARM64_SSBD_KERNEL)
		write[0] = (__le32)aarch64_insn_make_nop();
}

}
