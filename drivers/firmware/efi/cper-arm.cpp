// The Arm processor error section of a CPER record: the section's
// identification, each error-information record with its decoded
// error-information word, each register-context record, and the vendor
// bytes that follow.
#include <zorva/cper.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/hexdump.h>
#include <zorva/kernel.h>

namespace {

#define CPER_ARM_VALID_MPIDR 0x1
#define CPER_ARM_VALID_AFFINITY_LEVEL 0x2
#define CPER_ARM_VALID_RUNNING_STATE 0x4

#define CPER_ARM_INFO_VALID_MULTI_ERR 0x1
#define CPER_ARM_INFO_VALID_FLAGS 0x2
#define CPER_ARM_INFO_VALID_ERR_INFO 0x4
#define CPER_ARM_INFO_VALID_VIRT_ADDR 0x8
#define CPER_ARM_INFO_VALID_PHYSICAL_ADDR 0x10

#define CPER_ARM_INFO_FLAGS_FIRST 0x1
#define CPER_ARM_INFO_FLAGS_LAST 0x2
#define CPER_ARM_INFO_FLAGS_PROPAGATED 0x4
#define CPER_ARM_INFO_FLAGS_OVERFLOW 0x8

#define CPER_ARM_CACHE_ERROR 0
#define CPER_ARM_TLB_ERROR 1
#define CPER_ARM_BUS_ERROR 2
#define CPER_ARM_MAX_TYPE 8

const char *const proc_error_type_strs[] = {"cache error", "TLB error", "bus error",
                                            "micro-architectural error"};

const char *const arm_reg_ctx_strs[] = {
	"AArch32 general purpose registers",
	"AArch32 EL1 context registers",
	"AArch32 EL2 context registers",
	"AArch32 secure context registers",
	"AArch64 general purpose registers",
	"AArch64 EL1 context registers",
	"AArch64 EL2 context registers",
	"AArch64 EL3 context registers",
	"Misc. system register structure",
};

const char *const arm_err_trans_type_strs[] = {"Instruction", "Data Access", "Generic"};

const char *const arm_bus_err_op_strs[] = {
	"Generic error (type cannot be determined)",
	"Generic read (type of instruction or data request cannot be determined)",
	"Generic write (type of instruction of data request cannot be determined)",
	"Data read",
	"Data write",
	"Instruction fetch",
	"Prefetch",
};

const char *const arm_cache_err_op_strs[] = {
	"Generic error (type cannot be determined)",
	"Generic read (type of instruction or data request cannot be determined)",
	"Generic write (type of instruction of data request cannot be determined)",
	"Data read",
	"Data write",
	"Instruction fetch",
	"Prefetch",
	"Eviction",
	"Snooping (processor initiated a cache snoop that resulted in an error)",
	"Snooped (processor raised a cache error caused by another processor or device snooping its cache)",
	"Management",
};

const char *const arm_tlb_err_op_strs[] = {
	"Generic error (type cannot be determined)",
	"Generic read (type of instruction or data request cannot be determined)",
	"Generic write (type of instruction of data request cannot be determined)",
	"Data read",
	"Data write",
	"Instruction fetch",
	"Prefetch",
	"Local management operation (processor initiated a TLB management operation that resulted in an error)",
	"External management operation (processor raised a TLB error caused by another processor or device broadcasting TLB operations)",
};

const char *const arm_bus_err_part_type_strs[] = {
	"Local processor originated request",
	"Local processor responded to request",
	"Local processor observed",
	"Generic",
};

const char *const arm_bus_err_addr_space_strs[] = {
	"External Memory Access",
	"Internal Memory Access",
	"Unknown",
	"Device Memory Access",
};

// Validity bits and fields of the error-information word.
#define ERR_INFO_VALID_TRANS_TYPE 0x1
#define ERR_INFO_VALID_OPERATION 0x2
#define ERR_INFO_VALID_LEVEL 0x4
#define ERR_INFO_VALID_PROC_CONTEXT_CORRUPT 0x8
#define ERR_INFO_VALID_CORRECTED 0x10
#define ERR_INFO_VALID_PRECISE_PC 0x20
#define ERR_INFO_VALID_RESTARTABLE_PC 0x40
#define ERR_INFO_VALID_PARTICIPATION_TYPE 0x80
#define ERR_INFO_VALID_TIME_OUT 0x100
#define ERR_INFO_VALID_ADDRESS_SPACE 0x200
#define ERR_INFO_VALID_MEM_ATTRIBUTES 0x400
#define ERR_INFO_VALID_ACCESS_MODE 0x800

u64 field(u64 v, int shift, u64 mask) { return (v >> shift) & mask; }

void cper_print_arm_err_info(const char *pfx, u32 type, u64 error_info)
{
	if (type > CPER_ARM_BUS_ERROR)
		return;
	u16 valid = (u16)(error_info & 0xfff);
	if (valid & ERR_INFO_VALID_TRANS_TYPE) {
		u8 trans = (u8)field(error_info, 16, 0x3);
		if (trans < ARRAY_SIZE(arm_err_trans_type_strs))
			printk("%stransaction type: %s\n", pfx, arm_err_trans_type_strs[trans]);
	}
	if (valid & ERR_INFO_VALID_OPERATION) {
		u8 op = (u8)field(error_info, 18, 0xf);
		const char *str = nullptr;
		if (type == CPER_ARM_CACHE_ERROR && op < ARRAY_SIZE(arm_cache_err_op_strs))
			str = arm_cache_err_op_strs[op];
		else if (type == CPER_ARM_TLB_ERROR && op < ARRAY_SIZE(arm_tlb_err_op_strs))
			str = arm_tlb_err_op_strs[op];
		else if (type == CPER_ARM_BUS_ERROR && op < ARRAY_SIZE(arm_bus_err_op_strs))
			str = arm_bus_err_op_strs[op];
		if (str)
			printk("%soperation type: %s\n", pfx, str);
	}
	if (valid & ERR_INFO_VALID_LEVEL) {
		int level = (int)field(error_info, 22, 0x7);
		if (type == CPER_ARM_CACHE_ERROR)
			printk("%scache level: %d\n", pfx, level);
		else if (type == CPER_ARM_TLB_ERROR)
			printk("%sTLB level: %d\n", pfx, level);
		else
			printk("%saffinity level at which the bus error occurred: %d\n", pfx, level);
	}
	if (valid & ERR_INFO_VALID_PROC_CONTEXT_CORRUPT)
		printk(field(error_info, 25, 1) ? "%sprocessor context corrupted\n"
		                                : "%sprocessor context not corrupted\n",
		       pfx);
	if (valid & ERR_INFO_VALID_CORRECTED)
		printk(field(error_info, 26, 1) ? "%sthe error has been corrected\n"
		                                : "%sthe error has not been corrected\n",
		       pfx);
	if (valid & ERR_INFO_VALID_PRECISE_PC)
		printk(field(error_info, 27, 1) ? "%sPC is precise\n" : "%sPC is imprecise\n", pfx);
	if ((valid & ERR_INFO_VALID_RESTARTABLE_PC) && field(error_info, 28, 1))
		printk("%sProgram execution can be restarted reliably at the PC associated with the error.\n",
		       pfx);
	if (type != CPER_ARM_BUS_ERROR)
		return;
	if (valid & ERR_INFO_VALID_PARTICIPATION_TYPE)
		printk("%sparticipation type: %s\n", pfx,
		       arm_bus_err_part_type_strs[field(error_info, 29, 0x3)]);
	if ((valid & ERR_INFO_VALID_TIME_OUT) && field(error_info, 31, 1))
		printk("%srequest timed out\n", pfx);
	if (valid & ERR_INFO_VALID_ADDRESS_SPACE)
		printk("%saddress space: %s\n", pfx, arm_bus_err_addr_space_strs[field(error_info, 32, 0x3)]);
	if (valid & ERR_INFO_VALID_MEM_ATTRIBUTES)
		printk("%smemory access attributes:0x%x\n", pfx, (unsigned)field(error_info, 34, 0x1ff));
	if (valid & ERR_INFO_VALID_ACCESS_MODE)
		printk(field(error_info, 43, 1) ? "%saccess mode: normal\n" : "%saccess mode: secure\n",
		       pfx);
}

} // namespace

extern "C" void cper_print_proc_arm(const char *pfx, const struct cper_sec_proc_arm *proc)
{
	char newpfx[64], infopfx[64];
	printk("%sMIDR: 0x%016llx\n", pfx, proc->midr);

	int len = (int)proc->section_length - (int)(sizeof(*proc) + proc->err_info_num *
	                                                              sizeof(struct cper_arm_err_info));
	if (len < 0) {
		printk("%ssection length: %d\n", pfx, proc->section_length);
		printk("%ssection length is too small\n", pfx);
		printk("%sfirmware-generated error record is incorrect\n", pfx);
		printk("%sERR_INFO_NUM is %d\n", pfx, proc->err_info_num);
		return;
	}
	if (proc->validation_bits & CPER_ARM_VALID_MPIDR)
		printk("%sMultiprocessor Affinity Register (MPIDR): 0x%016llx\n", pfx, proc->mpidr);
	if (proc->validation_bits & CPER_ARM_VALID_AFFINITY_LEVEL)
		printk("%serror affinity level: %d\n", pfx, proc->affinity_level);
	if (proc->validation_bits & CPER_ARM_VALID_RUNNING_STATE) {
		printk("%srunning state: 0x%x\n", pfx, proc->running_state);
		printk("%sPower State Coordination Interface state: %d\n", pfx, proc->psci_state);
	}

	snprintf(newpfx, sizeof(newpfx), "%s ", pfx);
	auto *err_info = (const struct cper_arm_err_info *)(proc + 1);
	for (int i = 0; i < proc->err_info_num; i++, err_info++) {
		printk("%sError info structure %d:\n", pfx, i);
		printk("%snum errors: %d\n", pfx, err_info->multiple_error + 1);
		if (err_info->validation_bits & CPER_ARM_INFO_VALID_FLAGS) {
			if (err_info->flags & CPER_ARM_INFO_FLAGS_FIRST)
				printk("%sfirst error captured\n", newpfx);
			if (err_info->flags & CPER_ARM_INFO_FLAGS_LAST)
				printk("%slast error captured\n", newpfx);
			if (err_info->flags & CPER_ARM_INFO_FLAGS_PROPAGATED)
				printk("%spropagated error captured\n", newpfx);
			if (err_info->flags & CPER_ARM_INFO_FLAGS_OVERFLOW)
				printk("%soverflow occurred, error info is incomplete\n", newpfx);
		}
		printk("%serror_type: %d, %s\n", newpfx, err_info->type,
		       err_info->type < ARRAY_SIZE(proc_error_type_strs)
		           ? proc_error_type_strs[err_info->type]
		           : "unknown");
		if (err_info->validation_bits & CPER_ARM_INFO_VALID_ERR_INFO) {
			printk("%serror_info: 0x%016llx\n", newpfx, err_info->error_info);
			snprintf(infopfx, sizeof(infopfx), "%s ", newpfx);
			cper_print_arm_err_info(infopfx, err_info->type, err_info->error_info);
		}
		if (err_info->validation_bits & CPER_ARM_INFO_VALID_VIRT_ADDR)
			printk("%svirtual fault address: 0x%016llx\n", newpfx, err_info->virt_fault_addr);
		if (err_info->validation_bits & CPER_ARM_INFO_VALID_PHYSICAL_ADDR)
			printk("%sphysical fault address: 0x%016llx\n", newpfx, err_info->physical_fault_addr);
	}

	auto *ctx_info = (const struct cper_arm_ctx_info *)err_info;
	for (int i = 0; i < proc->context_info_num; i++) {
		int size = (int)sizeof(*ctx_info) + (int)ctx_info->size;
		printk("%sContext info structure %d:\n", pfx, i);
		if (len < size) {
			printk("%ssection length is too small\n", newpfx);
			printk("%sfirmware-generated error record is incorrect\n", pfx);
			return;
		}
		if (ctx_info->type > CPER_ARM_MAX_TYPE) {
			printk("%sInvalid context type: %d (max: %d)\n", newpfx, ctx_info->type,
			       CPER_ARM_MAX_TYPE);
			return;
		}
		printk("%sregister context type: %s\n", newpfx, arm_reg_ctx_strs[ctx_info->type]);
		print_hex_dump(newpfx, "", DUMP_PREFIX_OFFSET, 16, 4, ctx_info + 1, ctx_info->size, false);
		len -= size;
		ctx_info = (const struct cper_arm_ctx_info *)((const u8 *)ctx_info + size);
	}
	if (len > 0) {
		printk("%sVendor specific error info has %u bytes:\n", pfx, len);
		print_hex_dump(newpfx, "", DUMP_PREFIX_OFFSET, 16, 4, ctx_info, len, true);
	}
}
