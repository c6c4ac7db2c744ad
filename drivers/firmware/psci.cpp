// PSCI: finds the firmware interface in the device tree or in ACPI, picks
// the call instruction (the conduit), learns the function identifiers,
// probes the optional features and offers the operations in `psci_ops`.
//
// The device-tree node is read from the flattened boot tree (through libfdt):
// this runs during the architecture set-up, where the flat tree is always at
// hand.
#define pr_fmt(fmt) "psci: " fmt

#include <zorva/psci.h>
#include <zorva/arm-smccc.h>
#include <zorva/of_fdt.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include <zorva/config.h>
#include <zorva/cpumask.h>
#include <zorva/reboot.h>
#include <zorva/suspend.h>
#include <zorva/acpi.h>
#include <zorva/pending.h>
#include <asm/acpi.h>
#include <asm/smp.h>
#include <asm/sysreg.h>
#include <asm/memory.h>
#include <asm/machine.h>
#include <asm/suspend.h>
#include <libfdt.h>
#include <zorva/percpu.h>

extern "C" {
struct psci_operations psci_ops;
psci_fn *psci_invoke;
u32 psci_fn_ids[PSCI_FN_MAX];
u32 psci_cpu_suspend_feature;
int resident_cpu = -1;
// Per CPU: the power-state parameter of each idle state above state 0.
DEFINE_PER_CPU(u32 *, psci_power_state);
}

namespace {

unsigned long invoke_psci_fn_smc(unsigned long function_id, unsigned long arg0, unsigned long arg1,
                                 unsigned long arg2)
{
	struct arm_smccc_res res;
	__arm_smccc_smc((u32)function_id, arg0, arg1, arg2, 0, 0, 0, 0, &res, nullptr);
	return res.a0;
}

unsigned long invoke_psci_fn_hvc(unsigned long function_id, unsigned long arg0, unsigned long arg1,
                                 unsigned long arg2)
{
	struct arm_smccc_res res;
	__arm_smccc_hvc((u32)function_id, arg0, arg1, arg2, 0, 0, 0, 0, &res, nullptr);
	return res.a0;
}

// PSCI results are signed 32-bit values in the first result register.
int call(u32 function_id, unsigned long arg0 = 0, unsigned long arg1 = 0, unsigned long arg2 = 0)
{
	return (int)psci_invoke(function_id, arg0, arg1, arg2);
}

int logical_index_of(u64 hwid)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (cpu_hwid_map[cpu] == hwid)
			return (int)cpu;
	return -1;
}

void psci_init_migrate(void)
{
	int type = psci_ops.migrate_info_type();

	if (type == PSCI_0_2_TOS_MP) {
		pr_info("Trusted OS migration not required\n");
		return;
	}
	if (type == PSCI_RET_NOT_SUPPORTED) {
		pr_info("MIGRATE_INFO_TYPE not supported.\n");
		return;
	}
	if (type != PSCI_0_2_TOS_UP_MIGRATE && type != PSCI_0_2_TOS_UP_NO_MIGRATE) {
		pr_err("MIGRATE_INFO_TYPE returned unknown type (%d)\n", type);
		return;
	}
	unsigned long cpuid = psci_invoke(PSCI_0_2_FN64_MIGRATE_INFO_UP_CPU, 0, 0, 0);
	if (cpuid & ~MPIDR_HWID_MASK) {
		pr_warn("MIGRATE_INFO_UP_CPU reported invalid physical ID (0x%lx)\n", cpuid);
		return;
	}
	resident_cpu = logical_index_of(cpuid);
	pr_info("Trusted OS resident on physical CPU 0x%lx\n", cpuid);
}

void psci_init_smccc(void)
{
	u32 version = ARM_SMCCC_VERSION_1_0;

	if (psci_features(ARM_SMCCC_VERSION_FUNC_ID) != PSCI_RET_NOT_SUPPORTED) {
		if ((u32)call(ARM_SMCCC_VERSION_FUNC_ID) == ARM_SMCCC_VERSION_1_1) {
			psci_ops.smccc_version = SMCCC_VERSION_1_1;
			version = ARM_SMCCC_VERSION_1_1;
		}
	}
	pr_info("SMC Calling Convention v%d.%d\n", (int)(version >> 16), (int)(version & 0xffff));
}

void psci_init_cpu_suspend(void)
{
	int feature = psci_features(psci_fn_ids[PSCI_FN_CPU_SUSPEND]);
	if (feature != PSCI_RET_NOT_SUPPORTED)
		psci_cpu_suspend_feature = (u32)feature;
}

int psci_system_suspend_finisher(unsigned long)
{
	return psci_to_errno(call(PSCI_1_0_FN64_SYSTEM_SUSPEND,
	                          __kimg_to_phys(arm64_cpu_resume_entry), 0));
}

int psci_system_suspend_enter(int)
{
	return arm64_cpu_suspend(0, psci_system_suspend_finisher);
}

int psci_system_suspend_valid(int state)
{
	return state == PM_SUSPEND_MEM;
}

const struct platform_suspend_ops psci_suspend_ops = {
	.valid = psci_system_suspend_valid,
	.enter = psci_system_suspend_enter,
};

void psci_init_system_suspend(void)
{
	if (psci_features(PSCI_1_0_FN64_SYSTEM_SUSPEND) != PSCI_RET_NOT_SUPPORTED)
		suspend_set_ops(&psci_suspend_ops);
}

void psci_0_2_set_functions(void)
{
	pr_info("Using standard PSCI v0.2 function IDs\n");
	psci_ops.get_version = psci_get_version;
	psci_fn_ids[PSCI_FN_CPU_SUSPEND] = PSCI_0_2_FN64_CPU_SUSPEND;
	psci_ops.cpu_suspend = psci_cpu_suspend;
	psci_fn_ids[PSCI_FN_CPU_OFF] = PSCI_0_2_FN_CPU_OFF;
	psci_ops.cpu_off = psci_cpu_off;
	psci_fn_ids[PSCI_FN_CPU_ON] = PSCI_0_2_FN64_CPU_ON;
	psci_ops.cpu_on = psci_cpu_on;
	psci_fn_ids[PSCI_FN_MIGRATE] = PSCI_0_2_FN64_MIGRATE;
	psci_ops.migrate = psci_migrate;
	psci_ops.affinity_info = psci_affinity_info;
	psci_ops.migrate_info_type = psci_query_migrate_type;
	arm64_restart_hook = psci_system_reset;
	pm_power_off = psci_system_off;
}

// ---- The device-tree node ----

// The value of a string property, or null when it is absent or not a
// terminated string.
const char *node_string(const void *blob, int node, const char *name)
{
	int len;
	const char *p = (const char *)fdt_getprop(blob, node, name, &len);
	if (!p || len <= 0 || p[len - 1] != '\0')
		return nullptr;
	return p;
}

bool node_available(const void *blob, int node)
{
	const char *status = node_string(blob, node, "status");
	return !status || !strcmp(status, "okay") || !strcmp(status, "ok");
}

int psci_dt_conduit_setup(const void *blob, int node)
{
	pr_info("probing for conduit method from DT.\n");
	const char *method = node_string(blob, node, "method");
	if (!method) {
		pr_warn("missing \"method\" property\n");
		return -ENXIO;
	}
	if (!strcmp("hvc", method)) {
		psci_select_conduit(PSCI_CONDUIT_HVC);
	} else if (!strcmp("smc", method)) {
		psci_select_conduit(PSCI_CONDUIT_SMC);
	} else {
		pr_warn("invalid \"method\" property: %s\n", method);
		return -EINVAL;
	}
	return 0;
}

// PSCI 0.1: the firmware names its own function identifiers.
int psci_0_1_init(const void *blob, int node)
{
	static const struct {
		const char *name;
		enum psci_function fn;
	} kIds[] = {
		{"cpu_suspend", PSCI_FN_CPU_SUSPEND},
		{"cpu_off", PSCI_FN_CPU_OFF},
		{"cpu_on", PSCI_FN_CPU_ON},
		{"migrate", PSCI_FN_MIGRATE},
	};

	int err = psci_dt_conduit_setup(blob, node);
	if (err)
		return err;
	pr_info("Using PSCI v0.1 Function IDs from DT\n");
	for (const auto &id : kIds) {
		int len;
		const void *p = fdt_getprop(blob, node, id.name, &len);
		if (!p || len < 4)
			continue;
		psci_fn_ids[id.fn] = fdt32_ld((const fdt32_t *)p);
		switch (id.fn) {
		case PSCI_FN_CPU_SUSPEND:
			psci_ops.cpu_suspend = psci_cpu_suspend;
			break;
		case PSCI_FN_CPU_OFF:
			psci_ops.cpu_off = psci_cpu_off;
			break;
		case PSCI_FN_CPU_ON:
			psci_ops.cpu_on = psci_cpu_on;
			break;
		case PSCI_FN_MIGRATE:
			psci_ops.migrate = psci_migrate;
			break;
		default:
			break;
		}
	}
	return 0;
}

int psci_0_2_init(const void *blob, int node)
{
	int err = psci_dt_conduit_setup(blob, node);
	if (err)
		return err;
	return psci_probe();
}

struct psci_dt_match {
	const char *compatible;
	int (*init)(const void *blob, int node);
};

const struct psci_dt_match kPsciMatches[] = {
	{"arm,psci", psci_0_1_init},
	{"arm,psci-0.2", psci_0_2_init},
	{"arm,psci-1.0", psci_0_2_init},
};

// The CPU node whose "reg" is `cpu`'s hardware id, under "/cpus".
int cpu_node_offset(const void *blob, unsigned int cpu)
{
	int cpus = fdt_path_offset(blob, "/cpus");
	if (cpus < 0 || cpu >= CONFIG_NR_CPUS)
		return -1;
	int len;
	const void *ac = fdt_getprop(blob, cpus, "#address-cells", &len);
	int cells = ac && len >= 4 ? (int)fdt32_ld((const fdt32_t *)ac) : 2;
	int node;
	fdt_for_each_subnode(node, blob, cpus) {
		const char *type = node_string(blob, node, "device_type");
		if (!type || strcmp(type, "cpu"))
			continue;
		const __be32 *reg = (const __be32 *)fdt_getprop(blob, node, "reg", &len);
		if (!reg || len < cells * 4)
			continue;
		u64 hwid = 0;
		for (int i = 0; i < cells; i++)
			hwid = (hwid << 32) | fdt32_ld((const fdt32_t *)&reg[i]);
		if (hwid == cpu_hwid_map[cpu])
			return node;
	}
	return -1;
}

int psci_dt_cpu_init_idle(unsigned int cpu)
{
	const void *blob = dt_boot_blob;
	int cpu_node = blob ? cpu_node_offset(blob, cpu) : -1;
	if (cpu_node < 0)
		return -ENODEV;
	int len;
	const fdt32_t *phandles = (const fdt32_t *)fdt_getprop(blob, cpu_node, "cpu-idle-states", &len);
	int count = phandles ? len / 4 : 0;
	if (count <= 0)
		return -ENODEV;
	u32 *states = (u32 *)kmalloc(count * sizeof(u32), GFP_KERNEL);
	if (!states)
		return -ENOMEM;
	for (int i = 0; i < count; i++) {
		int state_node = fdt_node_offset_by_phandle(blob, fdt32_ld(&phandles[i]));
		const void *p = state_node >= 0 ? fdt_getprop(blob, state_node, "arm,psci-suspend-param", &len)
		                                : nullptr;
		if (!p || len < 4) {
			char path[256];
			if (state_node < 0 || fdt_get_path(blob, state_node, path, sizeof(path)))
				strcpy(path, "<unknown>");
			pr_warn(" * %s missing arm,psci-suspend-param property\n", path);
			kfree(states);
			return -EINVAL;
		}
		u32 state = fdt32_ld((const fdt32_t *)p);
		pr_debug("psci-power-state %#x index %d\n", state, i);
		if (!psci_power_state_is_valid(state)) {
			pr_warn("Invalid PSCI power state %#x\n", state);
			kfree(states);
			return -EINVAL;
		}
		states[i] = state;
	}
	per_cpu(psci_power_state, cpu) = states;
	return 0;
}

// ACPI machines: the power-state parameters come from the CPU's ACPI
// processor record, which the ACPI support does not provide yet.
int psci_acpi_cpu_init_idle(unsigned int cpu)
{
	TALVEK_PENDING();
	return -EINVAL;
}

int psci_suspend_finisher(unsigned long index)
{
	u32 state = this_cpu_read(psci_power_state)[index - 1];
	return psci_ops.cpu_suspend(state, __kimg_to_phys(arm64_cpu_resume_entry));
}

} // namespace

extern "C" {

int psci_to_errno(int err)
{
	switch (err) {
	case PSCI_RET_SUCCESS:
		return 0;
	case PSCI_RET_NOT_SUPPORTED:
		return -EOPNOTSUPP;
	case PSCI_RET_DENIED:
		return -EPERM;
	default:
		// Invalid parameters, already on, on pending, internal failure,
		// not present, disabled, invalid address and anything else.
		return -EINVAL;
	}
}

void psci_select_conduit(enum psci_conduit conduit)
{
	switch (conduit) {
	case PSCI_CONDUIT_SMC:
		psci_invoke = invoke_psci_fn_smc;
		break;
	case PSCI_CONDUIT_HVC:
		psci_invoke = invoke_psci_fn_hvc;
		break;
	default:
		WARN(1, "Unexpected PSCI conduit %d\n", (int)conduit);
		break;
	}
	psci_ops.conduit = conduit;
}

u32 psci_get_version(void)
{
	return (u32)psci_invoke(PSCI_0_2_FN_PSCI_VERSION, 0, 0, 0);
}

int psci_cpu_suspend(u32 state, unsigned long entry_point)
{
	return psci_to_errno(call(psci_fn_ids[PSCI_FN_CPU_SUSPEND], state, entry_point));
}

int psci_cpu_off(u32 state)
{
	return psci_to_errno(call(psci_fn_ids[PSCI_FN_CPU_OFF], state));
}

int psci_cpu_on(unsigned long cpuid, unsigned long entry_point)
{
	return psci_to_errno(call(psci_fn_ids[PSCI_FN_CPU_ON], cpuid, entry_point));
}

int psci_migrate(unsigned long cpuid)
{
	return psci_to_errno(call(psci_fn_ids[PSCI_FN_MIGRATE], cpuid));
}

int psci_affinity_info(unsigned long target_affinity, unsigned long lowest_affinity_level)
{
	return call(PSCI_0_2_FN64_AFFINITY_INFO, target_affinity, lowest_affinity_level);
}

int psci_query_migrate_type(void)
{
	return call(PSCI_0_2_FN_MIGRATE_INFO_TYPE);
}

int psci_features(u32 psci_func_id)
{
	return call(PSCI_1_0_FN_PSCI_FEATURES, psci_func_id);
}

void psci_system_reset(int, const char *)
{
	call(PSCI_0_2_FN_SYSTEM_RESET);
}

void psci_system_off(void)
{
	call(PSCI_0_2_FN_SYSTEM_OFF);
}

bool psci_tos_resident_on(int cpu)
{
	return cpu == resident_cpu;
}

bool psci_power_state_loses_context(u32 state)
{
	u32 mask = psci_cpu_suspend_feature & PSCI_1_0_FEATURES_CPU_SUSPEND_PF_MASK
	                   ? PSCI_1_0_EXT_POWER_STATE_TYPE_MASK
	                   : PSCI_0_2_POWER_STATE_TYPE_MASK;
	return state & mask;
}

bool psci_power_state_is_valid(u32 state)
{
	u32 valid = psci_cpu_suspend_feature & PSCI_1_0_FEATURES_CPU_SUSPEND_PF_MASK
	                    ? PSCI_1_0_EXT_POWER_STATE_VALID_MASK
	                    : PSCI_0_2_POWER_STATE_VALID_MASK;
	return !(state & ~valid);
}

int psci_probe(void)
{
	u32 version = psci_get_version();
	u32 major = PSCI_VERSION_MAJOR(version), minor = PSCI_VERSION_MINOR(version);

	pr_info("PSCIv%d.%d detected in firmware.\n", (int)major, (int)minor);
	if (major == 0 && minor < 2) {
		pr_err("Conflicting PSCI version detected.\n");
		return -EINVAL;
	}
	psci_0_2_set_functions();
	psci_init_migrate();
	if (major >= 1) {
		psci_init_smccc();
		psci_init_cpu_suspend();
		psci_init_system_suspend();
	}
	return 0;
}

int psci_dt_init(void)
{
	const void *blob = dt_boot_blob;
	if (!blob)
		return -ENODEV;

	for (int node = fdt_next_node(blob, -1, nullptr); node >= 0;
	     node = fdt_next_node(blob, node, nullptr)) {
		// Of the table entries the node is compatible with, the one named
		// first in its "compatible" list wins.
		const struct psci_dt_match *match = nullptr;
		int best = 0;
		for (const auto &m : kPsciMatches) {
			int score = of_fdt_compatible_index(blob, node, m.compatible);
			if (score > 0 && (!best || score < best)) {
				best = score;
				match = &m;
			}
		}
		if (!match)
			continue;
		if (!node_available(blob, node))
			return -ENODEV;
		return match->init(blob, node);
	}
	return -ENODEV;
}

int psci_acpi_init(void)
{
	if (!arm64_acpi_psci_present()) {
		pr_info("is not implemented in ACPI.\n");
		return -EOPNOTSUPP;
	}
	pr_info("probing for conduit method from ACPI.\n");
	psci_select_conduit(arm64_acpi_psci_uses_hvc() ? PSCI_CONDUIT_HVC : PSCI_CONDUIT_SMC);
	return psci_probe();
}

int psci_cpu_init_idle(unsigned int cpu)
{
	if (!psci_ops.cpu_suspend)
		return -EOPNOTSUPP;
	if (!acpi_disabled)
		return psci_acpi_cpu_init_idle(cpu);
	return psci_dt_cpu_init_idle(cpu);
}

int psci_cpu_suspend_enter(unsigned long index)
{
	if (WARN_ON_ONCE(!index))
		return -EINVAL;
	u32 state = this_cpu_read(psci_power_state)[index - 1];
	if (!psci_power_state_loses_context(state))
		return psci_ops.cpu_suspend(state, 0);
	return arm64_cpu_suspend(index, psci_suspend_finisher);
}

}
