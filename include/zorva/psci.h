// PSCI: asking the secure firmware or the hypervisor to power CPUs on and
// off, suspend them, and reset or power off the machine.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Function identifiers (the 64-bit forms where one exists).
#define PSCI_0_2_FN_PSCI_VERSION 0x84000000U
#define PSCI_0_2_FN64_CPU_SUSPEND 0xC4000001U
#define PSCI_0_2_FN_CPU_OFF 0x84000002U
#define PSCI_0_2_FN64_CPU_ON 0xC4000003U
#define PSCI_0_2_FN64_AFFINITY_INFO 0xC4000004U
#define PSCI_0_2_FN64_MIGRATE 0xC4000005U
#define PSCI_0_2_FN_MIGRATE_INFO_TYPE 0x84000006U
#define PSCI_0_2_FN64_MIGRATE_INFO_UP_CPU 0xC4000007U
#define PSCI_0_2_FN_SYSTEM_OFF 0x84000008U
#define PSCI_0_2_FN_SYSTEM_RESET 0x84000009U
#define PSCI_1_0_FN_PSCI_FEATURES 0x8400000AU
#define PSCI_1_0_FN64_SYSTEM_SUSPEND 0xC400000EU

// Results of the firmware.
#define PSCI_RET_SUCCESS 0
#define PSCI_RET_NOT_SUPPORTED -1
#define PSCI_RET_INVALID_PARAMS -2
#define PSCI_RET_DENIED -3
#define PSCI_RET_ALREADY_ON -4
#define PSCI_RET_ON_PENDING -5
#define PSCI_RET_INTERNAL_FAILURE -6
#define PSCI_RET_NOT_PRESENT -7
#define PSCI_RET_DISABLED -8
#define PSCI_RET_INVALID_ADDRESS -9

// MIGRATE_INFO_TYPE answers.
#define PSCI_0_2_TOS_UP_MIGRATE 0
#define PSCI_0_2_TOS_UP_NO_MIGRATE 1
#define PSCI_0_2_TOS_MP 2

#define PSCI_VERSION_MAJOR(v) (((v) >> 16) & 0xffff)
#define PSCI_VERSION_MINOR(v) ((v) & 0xffff)

// The CPU_SUSPEND feature bit for the extended power-state format, and the
// power-state fields of both formats.
#define PSCI_1_0_FEATURES_CPU_SUSPEND_PF_MASK 0x2U
#define PSCI_0_2_POWER_STATE_VALID_MASK 0x0301ffffU
#define PSCI_0_2_POWER_STATE_TYPE_MASK 0x00010000U
#define PSCI_1_0_EXT_POWER_STATE_VALID_MASK 0x4fffffffU
#define PSCI_1_0_EXT_POWER_STATE_TYPE_MASK 0x40000000U

enum psci_conduit : u32 {
	PSCI_CONDUIT_NONE = 0,
	PSCI_CONDUIT_SMC = 1,
	PSCI_CONDUIT_HVC = 2,
};

enum psci_smccc_version : u32 {
	SMCCC_VERSION_1_0 = 0,
	SMCCC_VERSION_1_1 = 1,
};

// Indexes of `psci_fn_ids`.
enum psci_function {
	PSCI_FN_CPU_SUSPEND,
	PSCI_FN_CPU_ON,
	PSCI_FN_CPU_OFF,
	PSCI_FN_MIGRATE,
	PSCI_FN_MAX,
};

// The operations the firmware offers; an empty slot is not supported.
struct psci_operations {
	u32 (*get_version)(void);
	int (*cpu_suspend)(u32 state, unsigned long entry_point);
	int (*cpu_off)(u32 state);
	int (*cpu_on)(unsigned long cpuid, unsigned long entry_point);
	int (*migrate)(unsigned long cpuid);
	int (*affinity_info)(unsigned long target_affinity, unsigned long lowest_affinity_level);
	int (*migrate_info_type)(void);
	enum psci_conduit conduit;
	enum psci_smccc_version smccc_version;
};

// One firmware call: function identifier and three arguments; the first
// result register.
typedef unsigned long(psci_fn)(unsigned long function_id, unsigned long arg0, unsigned long arg1,
                               unsigned long arg2);

__BEGIN_C
extern struct psci_operations psci_ops;
extern psci_fn *psci_invoke;
extern u32 psci_fn_ids[PSCI_FN_MAX];
extern u32 psci_cpu_suspend_feature;
extern int resident_cpu;

int psci_dt_init(void);
int psci_acpi_init(void);
int psci_probe(void);
void psci_select_conduit(enum psci_conduit conduit);

u32 psci_get_version(void);
int psci_cpu_suspend(u32 state, unsigned long entry_point);
int psci_cpu_off(u32 state);
int psci_cpu_on(unsigned long cpuid, unsigned long entry_point);
int psci_migrate(unsigned long cpuid);
int psci_affinity_info(unsigned long target_affinity, unsigned long lowest_affinity_level);
int psci_query_migrate_type(void);
int psci_features(u32 psci_func_id);
void psci_system_reset(int mode, const char *cmd);
void psci_system_off(void);

// The error number of a PSCI result.
int psci_to_errno(int err);
bool psci_tos_resident_on(int cpu);
bool psci_power_state_is_valid(u32 state);
bool psci_power_state_loses_context(u32 state);

int psci_cpu_init_idle(unsigned int cpu);
int psci_cpu_suspend_enter(unsigned long index);
__END_C
