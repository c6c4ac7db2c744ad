// The UEFI runtime-service wrappers: the firmware is not re-entrant and may
// clobber FP/SIMD state and the interrupt mask, so every call goes through
// one wrapper that serialises it behind `efi_runtime_lock`, runs it in the
// EFI address space with the FP/SIMD registers preserved, and checks (and
// repairs) DAIF afterwards. The installer fills the service slots of `efi`.
#define pr_fmt(fmt) "efi: " fmt
#include <zorva/efi.h>
#include <zorva/printk.h>
#include <zorva/semaphore.h>
#include <zorva/ratelimit.h>
#include <zorva/taint.h>
#include <zorva/bug.h>
#include <zorva/irqflags.h>
#include <asm/efi.h>
#include <asm/fpsimd.h>
#include <asm/sysreg.h>

namespace {

DEFINE_SEMAPHORE(efi_runtime_lock);

constexpr unsigned long DAIF_MASK = 0x3c0;
constexpr u64 DAIF_IRQ_BIT = 0x80;

efi_runtime_services_t *rt(void)
{
	return (efi_runtime_services_t *)efi.systab->runtime;
}

// Runs one firmware call in the EFI address space with FP/SIMD preserved.
template <typename F>
auto call_virt(const char *name, F &&call)
{
	efi_runtime_map_enter();
	arm64_efi_fpsimd_begin();
	unsigned long flags = read_sysreg(daif);
	auto status = call(rt());
	efi_call_virt_check_flags(flags, name);
	arm64_efi_fpsimd_end();
	efi_runtime_map_leave();
	return status;
}

// The same for services with no result.
template <typename F>
void call_virt_void(const char *name, F &&call)
{
	efi_runtime_map_enter();
	arm64_efi_fpsimd_begin();
	unsigned long flags = read_sysreg(daif);
	call(rt());
	efi_call_virt_check_flags(flags, name);
	arm64_efi_fpsimd_end();
	efi_runtime_map_leave();
}

// A sleeping wrapper: EFI_ABORTED when a signal interrupts the wait.
template <typename F>
efi_status_t locked_call(const char *name, F &&call)
{
	if (down_interruptible(&efi_runtime_lock))
		return EFI_ABORTED;
	efi_status_t status = call_virt(name, call);
	up(&efi_runtime_lock);
	return status;
}

// A wrapper for callers that must not sleep: EFI_NOT_READY when busy.
template <typename F>
efi_status_t trylocked_call(const char *name, F &&call)
{
	if (down_trylock(&efi_runtime_lock))
		return EFI_NOT_READY;
	efi_status_t status = call_virt(name, call);
	up(&efi_runtime_lock);
	return status;
}

bool before_uefi_2(void)
{
	return efi.runtime_version < EFI_2_00_SYSTEM_TABLE_REVISION;
}

efi_status_t virt_efi_get_time(efi_time_t *tm, efi_time_cap_t *tc)
{
	return locked_call("get_time", [&](efi_runtime_services_t *r) { return r->get_time(tm, tc); });
}

efi_status_t virt_efi_set_time(efi_time_t *tm)
{
	return locked_call("set_time", [&](efi_runtime_services_t *r) { return r->set_time(tm); });
}

efi_status_t virt_efi_get_wakeup_time(efi_bool_t *enabled, efi_bool_t *pending, efi_time_t *tm)
{
	return locked_call("get_wakeup_time", [&](efi_runtime_services_t *r) {
		return r->get_wakeup_time(enabled, pending, tm);
	});
}

efi_status_t virt_efi_set_wakeup_time(efi_bool_t enabled, efi_time_t *tm)
{
	return locked_call("set_wakeup_time",
	                   [&](efi_runtime_services_t *r) { return r->set_wakeup_time(enabled, tm); });
}

efi_status_t virt_efi_get_variable(efi_char16_t *name, efi_guid_t *vendor, u32 *attr,
                                   unsigned long *data_size, void *data)
{
	return locked_call("get_variable", [&](efi_runtime_services_t *r) {
		return r->get_variable(name, vendor, attr, data_size, data);
	});
}

efi_status_t virt_efi_get_next_variable(unsigned long *name_size, efi_char16_t *name,
                                        efi_guid_t *vendor)
{
	return locked_call("get_next_variable", [&](efi_runtime_services_t *r) {
		return r->get_next_variable(name_size, name, vendor);
	});
}

efi_status_t virt_efi_set_variable(efi_char16_t *name, efi_guid_t *vendor, u32 attr,
                                   unsigned long data_size, void *data)
{
	return locked_call("set_variable", [&](efi_runtime_services_t *r) {
		return r->set_variable(name, vendor, attr, data_size, data);
	});
}

efi_status_t virt_efi_set_variable_nonblocking(efi_char16_t *name, efi_guid_t *vendor, u32 attr,
                                               unsigned long data_size, void *data)
{
	return trylocked_call("set_variable", [&](efi_runtime_services_t *r) {
		return r->set_variable(name, vendor, attr, data_size, data);
	});
}

efi_status_t virt_efi_query_variable_info(u32 attr, u64 *storage_space, u64 *remaining_space,
                                          u64 *max_variable_size)
{
	if (before_uefi_2())
		return EFI_UNSUPPORTED;
	return locked_call("query_variable_info", [&](efi_runtime_services_t *r) {
		return r->query_variable_info(attr, storage_space, remaining_space, max_variable_size);
	});
}

efi_status_t virt_efi_query_variable_info_nonblocking(u32 attr, u64 *storage_space,
                                                      u64 *remaining_space, u64 *max_variable_size)
{
	if (before_uefi_2())
		return EFI_UNSUPPORTED;
	return trylocked_call("query_variable_info", [&](efi_runtime_services_t *r) {
		return r->query_variable_info(attr, storage_space, remaining_space, max_variable_size);
	});
}

efi_status_t virt_efi_update_capsule(efi_capsule_header_t **capsules, unsigned long count,
                                     unsigned long sg_list)
{
	if (before_uefi_2())
		return EFI_UNSUPPORTED;
	return locked_call("update_capsule", [&](efi_runtime_services_t *r) {
		return r->update_capsule(capsules, count, sg_list);
	});
}

efi_status_t virt_efi_query_capsule_caps(efi_capsule_header_t **capsules, unsigned long count,
                                         u64 *max_size, int *reset_type)
{
	if (before_uefi_2())
		return EFI_UNSUPPORTED;
	return locked_call("query_capsule_caps", [&](efi_runtime_services_t *r) {
		return r->query_capsule_caps(capsules, count, max_size, reset_type);
	});
}

efi_status_t virt_efi_get_next_high_mono_count(u32 *count)
{
	return locked_call("get_next_high_mono_count",
	                   [&](efi_runtime_services_t *r) { return r->get_next_high_mono_count(count); });
}

void virt_efi_reset_system(int reset_type, efi_status_t status, unsigned long data_size,
                           efi_char16_t *data)
{
	if (down_interruptible(&efi_runtime_lock)) {
		pr_warn("failed to invoke the reset_system() runtime service:\n"
		        "could not get exclusive access to the firmware\n");
		return;
	}
	call_virt_void("reset_system", [&](efi_runtime_services_t *r) {
		r->reset_system(reset_type, status, data_size, data);
	});
	up(&efi_runtime_lock);
}

} // namespace

extern "C" {

void efi_call_virt_check_flags(unsigned long flags, const char *call)
{
	unsigned long cur = read_sysreg(daif);
	if (!((flags ^ cur) & DAIF_MASK))
		return;
	WARN_ON_ONCE(1);
	add_taint(TAINT_FIRMWARE_WORKAROUND, LOCKDEP_NOW_UNRELIABLE);
	static DEFINE_RATELIMIT_STATE(rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST);
	if (__ratelimit(&rs))
		pr_err("[Firmware Bug]: IRQ flags corrupted (0x%08lx=>0x%08lx) by EFI %s\n", flags, cur,
		       call);
	// Put the mask back, keeping the interrupt-state tracing consistent.
	if (flags & DAIF_IRQ_BIT) {
		write_sysreg(flags, daif);
		trace_hardirqs_off();
	} else {
		trace_hardirqs_on();
		write_sysreg(flags, daif);
	}
}

void efi_install_runtime_wrappers(void)
{
	efi.get_time = virt_efi_get_time;
	efi.set_time = virt_efi_set_time;
	efi.get_wakeup_time = virt_efi_get_wakeup_time;
	efi.set_wakeup_time = virt_efi_set_wakeup_time;
	efi.get_variable = virt_efi_get_variable;
	efi.get_next_variable = virt_efi_get_next_variable;
	efi.set_variable = virt_efi_set_variable;
	efi.set_variable_nonblocking = virt_efi_set_variable_nonblocking;
	efi.query_variable_info = virt_efi_query_variable_info;
	efi.query_variable_info_nonblocking = virt_efi_query_variable_info_nonblocking;
	efi.update_capsule = virt_efi_update_capsule;
	efi.query_capsule_caps = virt_efi_query_capsule_caps;
	efi.get_next_high_mono_count = virt_efi_get_next_high_mono_count;
	efi.reset_system = virt_efi_reset_system;
}

} // extern "C"
