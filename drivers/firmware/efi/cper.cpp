// Common Platform Error Records: the checks of a generic error status block,
// record identifiers, and the line-oriented log rendering of a block: its
// severity, then each section decoded by type (generic processor, memory,
// PCIe; Arm processor sections in cper-arm.cpp) or hex-dumped.
#include <zorva/cper.h>
#include <zorva/dmi.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/hexdump.h>
#include <zorva/bcd.h>
#include <zorva/timekeeping.h>
#include <zorva/kernel.h>

namespace {

// The location and DIMM texts share one buffer; their callers are
// serialised by the error-reporting paths.
char rcd_decode_str[256];
u64 record_id_seq;

const char *const severity_strs[] = {"recoverable", "fatal", "corrected", "info"};

const char *const mem_err_type_strs[] = {
	"unknown",
	"no error",
	"single-bit ECC",
	"multi-bit ECC",
	"single-symbol chipkill ECC",
	"multi-symbol chipkill ECC",
	"master abort",
	"target abort",
	"parity error",
	"watchdog timeout",
	"invalid address",
	"mirror Broken",
	"memory sparing",
	"scrub corrected error",
	"scrub uncorrected error",
	"physical memory map-out event",
};

const char *const proc_type_strs[] = {"IA32/X64", "IA64", "ARM"};
const char *const proc_isa_strs[] = {"IA32", "IA64", "X64", "ARM A32/T32", "ARM A64"};
const char *const proc_error_type_strs[] = {"cache error", "TLB error", "bus error",
                                            "micro-architectural error"};
const char *const proc_op_strs[] = {"unknown or generic", "data read", "data write",
                                    "instruction execution"};
const char *const proc_flag_strs[] = {"restartable", "precise IP", "overflow", "corrected"};
const char *const pcie_port_type_strs[] = {
	"PCIe end point",
	"legacy PCI end point",
	"unknown",
	"unknown",
	"root port",
	"upstream switch port",
	"downstream switch port",
	"PCIe to PCI/PCI-X bridge",
	"PCI/PCI-X to PCIe bridge",
	"root complex integrated endpoint device",
	"root complex event collector",
};

#define CPER_PROC_VALID_TYPE 0x0001
#define CPER_PROC_VALID_ISA 0x0002
#define CPER_PROC_VALID_ERROR_TYPE 0x0004
#define CPER_PROC_VALID_OPERATION 0x0008
#define CPER_PROC_VALID_FLAGS 0x0010
#define CPER_PROC_VALID_LEVEL 0x0020
#define CPER_PROC_VALID_VERSION 0x0040
#define CPER_PROC_VALID_ID 0x0100
#define CPER_PROC_VALID_TARGET_ADDRESS 0x0200
#define CPER_PROC_VALID_REQUESTOR_ID 0x0400
#define CPER_PROC_VALID_RESPONDER_ID 0x0800
#define CPER_PROC_VALID_IP 0x1000

#define CPER_PCIE_VALID_PORT_TYPE 0x0001
#define CPER_PCIE_VALID_VERSION 0x0002
#define CPER_PCIE_VALID_COMMAND_STATUS 0x0004
#define CPER_PCIE_VALID_DEVICE_ID 0x0008
#define CPER_PCIE_VALID_SERIAL_NUMBER 0x0010
#define CPER_PCIE_VALID_BRIDGE_CONTROL_STATUS 0x0020

const char *table_str(const char *const *table, unsigned int n, unsigned int i)
{
	return i < n ? table[i] : "unknown";
}

u32 entry_header_size(const struct acpi_hest_generic_data *gdata)
{
	return (gdata->revision >> 8) >= 3 ? sizeof(struct acpi_hest_generic_data_v300)
	                                   : sizeof(struct acpi_hest_generic_data);
}

const void *entry_payload(const struct acpi_hest_generic_data *gdata)
{
	return (const u8 *)gdata + entry_header_size(gdata);
}

void cper_print_proc_generic(const char *pfx, const struct cper_sec_proc_generic *proc)
{
	if (proc->validation_bits & CPER_PROC_VALID_TYPE)
		printk("%sprocessor_type: %d, %s\n", pfx, proc->proc_type,
		       table_str(proc_type_strs, ARRAY_SIZE(proc_type_strs), proc->proc_type));
	if (proc->validation_bits & CPER_PROC_VALID_ISA)
		printk("%sprocessor_isa: %d, %s\n", pfx, proc->proc_isa,
		       table_str(proc_isa_strs, ARRAY_SIZE(proc_isa_strs), proc->proc_isa));
	if (proc->validation_bits & CPER_PROC_VALID_ERROR_TYPE) {
		printk("%serror_type: 0x%02x\n", pfx, proc->proc_error_type);
		cper_print_bits(pfx, proc->proc_error_type, proc_error_type_strs,
		                ARRAY_SIZE(proc_error_type_strs));
	}
	if (proc->validation_bits & CPER_PROC_VALID_OPERATION)
		printk("%soperation: %d, %s\n", pfx, proc->operation,
		       table_str(proc_op_strs, ARRAY_SIZE(proc_op_strs), proc->operation));
	if (proc->validation_bits & CPER_PROC_VALID_FLAGS) {
		printk("%sflags: 0x%02x\n", pfx, proc->flags);
		cper_print_bits(pfx, proc->flags, proc_flag_strs, ARRAY_SIZE(proc_flag_strs));
	}
	if (proc->validation_bits & CPER_PROC_VALID_LEVEL)
		printk("%slevel: %d\n", pfx, proc->level);
	if (proc->validation_bits & CPER_PROC_VALID_VERSION)
		printk("%sversion_info: 0x%016llx\n", pfx, proc->cpu_version);
	if (proc->validation_bits & CPER_PROC_VALID_ID)
		printk("%sprocessor_id: 0x%016llx\n", pfx, proc->proc_id);
	if (proc->validation_bits & CPER_PROC_VALID_TARGET_ADDRESS)
		printk("%starget_address: 0x%016llx\n", pfx, proc->target_addr);
	if (proc->validation_bits & CPER_PROC_VALID_REQUESTOR_ID)
		printk("%srequestor_id: 0x%016llx\n", pfx, proc->requestor_id);
	if (proc->validation_bits & CPER_PROC_VALID_RESPONDER_ID)
		printk("%sresponder_id: 0x%016llx\n", pfx, proc->responder_id);
	if (proc->validation_bits & CPER_PROC_VALID_IP)
		printk("%sIP: 0x%016llx\n", pfx, proc->ip);
}

void cper_print_mem(const char *pfx, const struct cper_sec_mem_err *mem, int len)
{
	// The older, shorter form cannot carry the newer fields.
	if (len == CPER_MEM_ERR_OLD_SIZE && (mem->validation_bits & ~(CPER_MEM_VALID_RANK_NUMBER - 1))) {
		printk(KERN_ERR "[Firmware Warn]: valid bits set for fields beyond structure\n");
		return;
	}
	if (mem->validation_bits & CPER_MEM_VALID_ERROR_STATUS)
		printk("%serror_status: 0x%016llx\n", pfx, mem->error_status);
	if (mem->validation_bits & CPER_MEM_VALID_PA)
		printk("%sphysical_address: 0x%016llx\n", pfx, mem->physical_addr);
	if (mem->validation_bits & CPER_MEM_VALID_PA_MASK)
		printk("%sphysical_address_mask: 0x%016llx\n", pfx, mem->physical_addr_mask);
	struct cper_mem_err_compact cmem;
	cper_mem_err_pack(mem, &cmem);
	if (cper_mem_err_location(&cmem, rcd_decode_str))
		printk("%s%s\n", pfx, rcd_decode_str);
	if (mem->validation_bits & CPER_MEM_VALID_ERROR_TYPE) {
		u8 etype = mem->error_type;
		printk("%serror_type: %d, %s\n", pfx, etype, cper_mem_err_type_str(etype));
	}
	if (cper_dimm_err_location(&cmem, rcd_decode_str))
		printk("%s%s\n", pfx, rcd_decode_str);
}

void cper_print_pcie(const char *pfx, const struct cper_sec_pcie *pcie)
{
	if (pcie->validation_bits & CPER_PCIE_VALID_PORT_TYPE)
		printk("%sport_type: %d, %s\n", pfx, pcie->port_type,
		       table_str(pcie_port_type_strs, ARRAY_SIZE(pcie_port_type_strs), pcie->port_type));
	if (pcie->validation_bits & CPER_PCIE_VALID_VERSION)
		printk("%sversion: %d.%d\n", pfx, pcie->version.major, pcie->version.minor);
	if (pcie->validation_bits & CPER_PCIE_VALID_COMMAND_STATUS)
		printk("%scommand: 0x%04x, status: 0x%04x\n", pfx, pcie->command, pcie->status);
	if (pcie->validation_bits & CPER_PCIE_VALID_DEVICE_ID) {
		const u8 *p;
		printk("%sdevice_id: %04x:%02x:%02x.%x\n", pfx, pcie->device_id.segment,
		       pcie->device_id.bus, pcie->device_id.device, pcie->device_id.function);
		printk("%sslot: %d\n", pfx, pcie->device_id.slot >> 3);
		printk("%ssecondary_bus: 0x%02x\n", pfx, pcie->device_id.secondary_bus);
		printk("%svendor_id: 0x%04x, device_id: 0x%04x\n", pfx, pcie->device_id.vendor_id,
		       pcie->device_id.device_id);
		p = pcie->device_id.class_code;
		printk("%sclass_code: %02x%02x%02x\n", pfx, p[0], p[1], p[2]);
	}
	if (pcie->validation_bits & CPER_PCIE_VALID_SERIAL_NUMBER)
		printk("%sserial number: 0x%04x, 0x%04x\n", pfx, pcie->serial_number.lower,
		       pcie->serial_number.upper);
	if (pcie->validation_bits & CPER_PCIE_VALID_BRIDGE_CONTROL_STATUS)
		printk("%sbridge: secondary_status: 0x%04x, control: 0x%04x\n", pfx,
		       pcie->bridge.secondary_status, pcie->bridge.control);
}

void cper_print_tstamp(const char *pfx, const struct acpi_hest_generic_data_v300 *gdata)
{
	const u8 *t = (const u8 *)&gdata->time_stamp;
	u8 sec = bcd2bin(t[0]), min = bcd2bin(t[1]), hour = bcd2bin(t[2]);
	u8 day = bcd2bin(t[4]), mon = bcd2bin(t[5]), year = bcd2bin(t[6]), century = bcd2bin(t[7]);
	printk("%s%ststamp: %02d%02d-%02d-%02d %02d:%02d:%02d\n", pfx,
	       (t[3] & 0x1) ? "precise " : "imprecise ", century, year, mon, day, hour, min, sec);
}

void cper_estatus_print_section(const char *pfx, const struct acpi_hest_generic_data *gdata,
                                int sec_no)
{
	efi_guid_t sec_type;
	memcpy(&sec_type, gdata->section_type, sizeof(sec_type));
	char newpfx[64];

	if ((gdata->revision >> 8) >= 3 && (gdata->validation_bits & ACPI_HEST_GEN_VALID_TIMESTAMP))
		cper_print_tstamp(pfx, (const struct acpi_hest_generic_data_v300 *)gdata);

	printk("%sError %d, type: %s\n", pfx, sec_no, cper_severity_str(gdata->error_severity));
	if (gdata->validation_bits & ACPI_HEST_GEN_VALID_FRU_ID)
		printk("%sfru_id: %pUl\n", pfx, gdata->fru_id);
	if (gdata->validation_bits & ACPI_HEST_GEN_VALID_FRU_STRING)
		printk("%sfru_text: %.20s\n", pfx, gdata->fru_text);

	snprintf(newpfx, sizeof(newpfx), "%s ", pfx);
	const void *payload = entry_payload(gdata);
	u32 len = gdata->error_data_length;
	efi_guid_t proc_generic = CPER_SEC_PROC_GENERIC, mem = CPER_SEC_PLATFORM_MEM,
	           pcie = CPER_SEC_PCIE, arm = CPER_SEC_PROC_ARM;
	if (efi_guidcmp_eq(&sec_type, &proc_generic)) {
		printk("%ssection_type: general processor error\n", newpfx);
		if (len < sizeof(struct cper_sec_proc_generic))
			goto err_section_too_small;
		cper_print_proc_generic(newpfx, (const struct cper_sec_proc_generic *)payload);
	} else if (efi_guidcmp_eq(&sec_type, &mem)) {
		printk("%ssection_type: memory error\n", newpfx);
		if (len < CPER_MEM_ERR_OLD_SIZE)
			goto err_section_too_small;
		// An older, shorter record: only its own fields are read.
		struct cper_sec_mem_err m = {};
		memcpy(&m, payload, len < sizeof(m) ? len : sizeof(m));
		cper_print_mem(newpfx, &m, (int)len);
	} else if (efi_guidcmp_eq(&sec_type, &pcie)) {
		printk("%ssection_type: PCIe error\n", newpfx);
		if (len < sizeof(struct cper_sec_pcie))
			goto err_section_too_small;
		cper_print_pcie(newpfx, (const struct cper_sec_pcie *)payload);
	} else if (efi_guidcmp_eq(&sec_type, &arm)) {
		printk("%ssection_type: ARM processor error\n", newpfx);
		if (len < sizeof(struct cper_sec_proc_arm))
			goto err_section_too_small;
		cper_print_proc_arm(newpfx, (const struct cper_sec_proc_arm *)payload);
	} else {
		printk("%ssection type: unknown, %pUl\n", newpfx, gdata->section_type);
		printk("%ssection length: %#x\n", newpfx, len);
		print_hex_dump(newpfx, "", DUMP_PREFIX_OFFSET, 16, 4, payload, len, true);
	}
	return;

err_section_too_small:
	printk(KERN_ERR "[Firmware Warn]: error section length is too small\n");
}

} // namespace

extern "C" {

const char *cper_severity_str(unsigned int severity)
{
	return severity < ARRAY_SIZE(severity_strs) ? severity_strs[severity] : "unknown";
}

const char *cper_mem_err_type_str(unsigned int etype)
{
	return etype < ARRAY_SIZE(mem_err_type_strs) ? mem_err_type_strs[etype] : "unknown";
}

// The names of the set bits, comma-separated, in lines of at most 80
// characters that each start with the prefix.
void cper_print_bits(const char *pfx, unsigned int bits, const char *const strs[],
                     unsigned int strs_size)
{
	char buf[84];
	int len = 0;
	for (unsigned int i = 0; i < strs_size; i++) {
		if (!(bits & (1U << i)))
			continue;
		const char *str = strs[i];
		if (!str)
			continue;
		if (len && len + strlen(str) + 2 > 80) {
			printk("%s\n", buf);
			len = 0;
		}
		if (!len)
			len = snprintf(buf, sizeof(buf), "%s%s", pfx, str);
		else
			len += scnprintf(buf + len, sizeof(buf) - len, ", %s", str);
	}
	if (len)
		printk("%s\n", buf);
}

u64 cper_next_record_id(void)
{
	// Seeded once from the wall clock, so that identifiers differ across
	// boots.
	if (!__atomic_load_n(&record_id_seq, __ATOMIC_RELAXED)) {
		u64 seed = (u64)ktime_get_real_seconds() << 32;
		u64 expected = 0;
		__atomic_compare_exchange_n(&record_id_seq, &expected, seed, false, __ATOMIC_RELAXED,
		                            __ATOMIC_RELAXED);
	}
	return __atomic_add_fetch(&record_id_seq, 1, __ATOMIC_RELAXED);
}

void cper_mem_err_pack(const struct cper_sec_mem_err *mem, struct cper_mem_err_compact *cmem)
{
	cmem->validation_bits = mem->validation_bits;
	cmem->node = mem->node;
	cmem->card = mem->card;
	cmem->module = mem->module;
	cmem->bank = mem->bank;
	cmem->device = mem->device;
	cmem->row = mem->row;
	cmem->column = mem->column;
	cmem->bit_pos = mem->bit_pos;
	cmem->requestor_id = mem->requestor_id;
	cmem->responder_id = mem->responder_id;
	cmem->target_id = mem->target_id;
	cmem->rank = mem->rank;
	cmem->mem_array_handle = mem->mem_array_handle;
	cmem->mem_dev_handle = mem->mem_dev_handle;
}

int cper_mem_err_location(struct cper_mem_err_compact *mem, char *msg)
{
	u32 len = 0, n = sizeof(rcd_decode_str) - 1;
	if (!msg)
		return 0;
	u64 v = mem->validation_bits;
	if (v & CPER_MEM_VALID_NODE)
		len += scnprintf(msg + len, n - len, "node: %d ", mem->node);
	if (v & CPER_MEM_VALID_CARD)
		len += scnprintf(msg + len, n - len, "card: %d ", mem->card);
	if (v & CPER_MEM_VALID_MODULE)
		len += scnprintf(msg + len, n - len, "module: %d ", mem->module);
	if (v & CPER_MEM_VALID_RANK_NUMBER)
		len += scnprintf(msg + len, n - len, "rank: %d ", mem->rank);
	if (v & CPER_MEM_VALID_BANK)
		len += scnprintf(msg + len, n - len, "bank: %d ", mem->bank);
	if (v & CPER_MEM_VALID_DEVICE)
		len += scnprintf(msg + len, n - len, "device: %d ", mem->device);
	if (v & CPER_MEM_VALID_ROW)
		len += scnprintf(msg + len, n - len, "row: %d ", mem->row);
	if (v & CPER_MEM_VALID_COLUMN)
		len += scnprintf(msg + len, n - len, "column: %d ", mem->column);
	if (v & CPER_MEM_VALID_BIT_POSITION)
		len += scnprintf(msg + len, n - len, "bit_position: %d ", mem->bit_pos);
	if (v & CPER_MEM_VALID_REQUESTOR_ID)
		len += scnprintf(msg + len, n - len, "requestor_id: 0x%016llx ", mem->requestor_id);
	if (v & CPER_MEM_VALID_RESPONDER_ID)
		len += scnprintf(msg + len, n - len, "responder_id: 0x%016llx ", mem->responder_id);
	if (v & CPER_MEM_VALID_TARGET_ID)
		len += scnprintf(msg + len, n - len, "target_id: 0x%016llx ", mem->target_id);
	msg[len] = '\0';
	return (int)len;
}

int cper_dimm_err_location(struct cper_mem_err_compact *mem, char *msg)
{
	u32 len = 0, n = sizeof(rcd_decode_str) - 1;
	const char *bank = nullptr, *device = nullptr;
	if (!msg || !(mem->validation_bits & CPER_MEM_VALID_MODULE_HANDLE))
		return 0;
	dmi_memdev_name(mem->mem_dev_handle, &bank, &device);
	if (bank && device)
		len = scnprintf(msg, n, "DIMM location: %s %s ", bank, device);
	else
		len = scnprintf(msg, n, "DIMM location: not present. DMI handle: 0x%.4x ",
		                mem->mem_dev_handle);
	msg[len] = '\0';
	return (int)len;
}

int cper_estatus_check_header(const struct acpi_hest_generic_status *estatus)
{
	if (estatus->data_length && estatus->data_length < sizeof(struct acpi_hest_generic_data))
		return -EINVAL;
	if (estatus->raw_data_length &&
	    estatus->raw_data_offset < sizeof(*estatus) + estatus->data_length)
		return -EINVAL;
	return 0;
}

int cper_estatus_check(const struct acpi_hest_generic_status *estatus)
{
	int rc = cper_estatus_check_header(estatus);
	if (rc)
		return rc;
	u32 data_len = estatus->data_length;
	const u8 *p = (const u8 *)(estatus + 1);
	while (data_len >= sizeof(struct acpi_hest_generic_data)) {
		auto *gdata = (const struct acpi_hest_generic_data *)p;
		u32 hdr = entry_header_size(gdata);
		if (hdr > data_len)
			return -EINVAL;
		u32 record_size = gdata->error_data_length;
		if (record_size > data_len - hdr)
			return -EINVAL;
		data_len -= hdr + record_size;
		p += hdr + record_size;
	}
	if (data_len)
		return -EINVAL;
	return 0;
}

void cper_estatus_print(const char *pfx, const struct acpi_hest_generic_status *estatus)
{
	char newpfx[64];
	if (estatus->error_severity == CPER_SEV_CORRECTED)
		printk("%s%s\n", pfx, "It has been corrected by h/w and requires no further action");
	printk("%sevent severity: %s\n", pfx, cper_severity_str(estatus->error_severity));
	snprintf(newpfx, sizeof(newpfx), "%s ", pfx);

	u32 off = 0;
	int sec_no = 0;
	const u8 *data = (const u8 *)(estatus + 1);
	while (off < estatus->data_length) {
		auto *gdata = (const struct acpi_hest_generic_data *)(data + off);
		// An entry running past the block is not read (callers may print
		// blocks that failed cper_estatus_check).
		u32 left = estatus->data_length - off;
		if (left < sizeof(*gdata) || entry_header_size(gdata) > left ||
		    gdata->error_data_length > left - entry_header_size(gdata))
			break;
		cper_estatus_print_section(newpfx, gdata, sec_no);
		off += entry_header_size(gdata) + gdata->error_data_length;
		sec_no++;
	}
}

} // extern "C"
