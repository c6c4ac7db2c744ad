// The Arm generic timer: the per-CPU system-register timers (virtual,
// physical, hypervisor) as each CPU's clock event device, and the system
// counter as the clock source, the scheduler clock and the delay loop's time
// base. It chooses the timer and interrupt, applies counter errata
// workarounds, gives user space the virtual counter, runs the event stream
// and reports itself in one banner line. The memory-mapped timer frames are
// in arm_arch_timer_mem.cpp.
#include <zorva/arm_arch_timer.h>
#include <zorva/bug.h>
#include <zorva/clockchips.h>
#include <zorva/clocksource.h>
#include <zorva/cpu_pm.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/init.h>
#include <zorva/interrupt.h>
#include <zorva/irq.h>
#include <zorva/jump_label.h>
#include <zorva/kstrtox.h>
#include <zorva/notifier.h>
#include <zorva/of.h>
#include <zorva/of_irq.h>
#include <zorva/percpu.h>
#include <zorva/printk.h>
#include <zorva/sched_clock.h>
#include <zorva/string.h>
#include <asm/arch_timer.h>
#include <asm/cpufeature.h>
#include <asm/hwcap.h>
#include <asm/virt.h>
#include "arm_arch_timer_internal.h"

namespace {

int arch_timer_ppi[ARCH_TIMER_MAX_TIMER_PPI];
enum arch_timer_ppi_nr arch_timer_uses_ppi = ARCH_TIMER_VIRT_PPI;
bool arch_timer_c3stop;
bool arch_counter_suspend_stop;
bool evtstrm_enable = true;
struct arch_timer_kvm_info kvm_info;

// One CPU's timer: its clock event device and the counter-access control
// kept across low-power states.
struct arch_timer_cpu {
	struct clockevent_device evt;
	u32 saved_cntkctl;
};

struct arch_timer_cpu __percpu *arch_timer_cpus;

// Errata workarounds: a global one from the device tree or ACPI, or one
// local to a CPU from its capabilities. The gate keeps the path without any
// workaround down to one test.
enum ate_match_type {
	ate_match_dt = 0,
	ate_match_local_cap_id = 1,
	ate_match_acpi_oem_info = 2,
};

struct arch_timer_erratum_workaround {
	enum ate_match_type match_type;
	const void *id;
	const char *desc;
	u32 (*read_cntp_tval_el0)(void);
	u32 (*read_cntv_tval_el0)(void);
	u64 (*read_cntvct_el0)(void);
	int (*set_next_event_phys)(unsigned long evt, struct clockevent_device *clk);
	int (*set_next_event_virt)(unsigned long evt, struct clockevent_device *clk);
};

struct static_key arch_timer_read_ool_enabled;
DEFINE_PER_CPU(const struct arch_timer_erratum_workaround *, timer_unstable_counter_workaround);

const struct arch_timer_erratum_workaround *this_cpu_workaround()
{
	return __this_cpu_read(timer_unstable_counter_workaround);
}

// Re-reads until two reads agree (Freescale) or lie within 32 ticks of
// each other (HiSilicon); a loop that runs out warns and uses the last.
#define STABLE_READ(reg, retries, unstable)                                           \
	({                                                                                \
		u64 _old, _new;                                                               \
		int _left = (retries);                                                        \
		do {                                                                          \
			_old = read_sysreg(reg);                                                  \
			_new = read_sysreg(reg);                                                  \
			_left--;                                                                  \
		} while (unlikely(unstable(_old, _new)) && _left);                            \
		WARN_ON_ONCE(!_left);                                                         \
		_new;                                                                         \
	})

#define FSL_UNSTABLE(o, n) ((o) != (n))
#define HISI_UNSTABLE(o, n) (((n) - (o)) >> 5)

u32 fsl_a008585_read_cntp_tval_el0() { return (u32)STABLE_READ(cntp_tval_el0, 200, FSL_UNSTABLE); }
u32 fsl_a008585_read_cntv_tval_el0() { return (u32)STABLE_READ(cntv_tval_el0, 200, FSL_UNSTABLE); }
u64 fsl_a008585_read_cntvct_el0() { return STABLE_READ(cntvct_el0, 200, FSL_UNSTABLE); }
u32 hisi_161010101_read_cntp_tval_el0() { return (u32)STABLE_READ(cntp_tval_el0, 50, HISI_UNSTABLE); }
u32 hisi_161010101_read_cntv_tval_el0() { return (u32)STABLE_READ(cntv_tval_el0, 50, HISI_UNSTABLE); }
u64 hisi_161010101_read_cntvct_el0() { return STABLE_READ(cntvct_el0, 50, HISI_UNSTABLE); }

// Cortex-A73 858921: a read whose bit 32 changed between two reads is the
// first one.
u64 arm64_858921_read_cntvct_el0()
{
	u64 old = read_sysreg(cntvct_el0);
	u64 fresh = read_sysreg(cntvct_el0);
	return (((old ^ fresh) >> 32) & 1) ? old : fresh;
}

u64 counter_read_workaround()
{
	const struct arch_timer_erratum_workaround *wa = this_cpu_workaround();
	isb();
	if (wa && wa->read_cntvct_el0)
		return wa->read_cntvct_el0();
	return read_sysreg(cntvct_el0);
}

inline u64 counter_read()
{
	if (static_key_false(&arch_timer_read_ool_enabled))
		return counter_read_workaround();
	return arch_counter_read_cntvct();
}

// Programming through CVAL: compare value = counter + delta.
void erratum_program(bool phys, unsigned long evt)
{
	u32 ctrl = phys ? arch_timer_phys_read(ARCH_TIMER_REG_CTRL) : arch_timer_virt_read(ARCH_TIMER_REG_CTRL);
	ctrl |= ARCH_TIMER_CTRL_ENABLE;
	ctrl &= ~ARCH_TIMER_CTRL_IT_MASK;
	if (phys) {
		isb();
		arch_timer_phys_cval_write(evt + read_sysreg(cntpct_el0));
		arch_timer_phys_write(ARCH_TIMER_REG_CTRL, ctrl);
	} else {
		arch_timer_virt_cval_write(evt + counter_read_workaround());
		arch_timer_virt_write(ARCH_TIMER_REG_CTRL, ctrl);
	}
}

int erratum_set_next_event_virt(unsigned long evt, struct clockevent_device *clk)
{
	erratum_program(false, evt);
	return 0;
}

int erratum_set_next_event_phys(unsigned long evt, struct clockevent_device *clk)
{
	erratum_program(true, evt);
	return 0;
}

const char *const kHisiOemTableIds[] = {"HIP05   ", "HIP06   ", "HIP07   "};

const struct arch_timer_erratum_workaround ool_workarounds[] = {
	{ate_match_dt, "fsl,erratum-a008585", "Freescale erratum a005858",
	 fsl_a008585_read_cntp_tval_el0, fsl_a008585_read_cntv_tval_el0, fsl_a008585_read_cntvct_el0,
	 erratum_set_next_event_phys, erratum_set_next_event_virt},
	{ate_match_dt, "hisilicon,erratum-161010101", "HiSilicon erratum 161010101",
	 hisi_161010101_read_cntp_tval_el0, hisi_161010101_read_cntv_tval_el0,
	 hisi_161010101_read_cntvct_el0, erratum_set_next_event_phys, erratum_set_next_event_virt},
	{ate_match_acpi_oem_info, kHisiOemTableIds, "HiSilicon erratum 161010101",
	 hisi_161010101_read_cntp_tval_el0, hisi_161010101_read_cntv_tval_el0,
	 hisi_161010101_read_cntvct_el0, erratum_set_next_event_phys, erratum_set_next_event_virt},
	{ate_match_local_cap_id, (const void *)(unsigned long)ARM64_WORKAROUND_858921,
	 "ARM erratum 858921", nullptr, nullptr, arm64_858921_read_cntvct_el0, nullptr, nullptr},
};

struct acpi_oem_match {
	char oem_id[7];
	char oem_table_id[9];
	u32 oem_revision;
};

bool workaround_matches(const struct arch_timer_erratum_workaround *wa, const void *arg)
{
	switch (wa->match_type) {
	case ate_match_dt:
		return of_property_read_bool((const struct dt_node *)arg, (const char *)wa->id);
	case ate_match_local_cap_id:
		return arm64_this_cpu_has_capability((unsigned int)(unsigned long)wa->id);
	case ate_match_acpi_oem_info: {
		auto *oem = (const struct acpi_oem_match *)arg;
		auto *ids = (const char *const *)wa->id;
		if (memcmp(oem->oem_id, "HISI  ", 6) || oem->oem_revision != 0)
			return false;
		for (int i = 0; i < 3; i++) {
			if (!memcmp(oem->oem_table_id, ids[i], 8))
				return true;
		}
		return false;
	}
	}
	return false;
}

void workaround_install(enum ate_match_type type, const struct arch_timer_erratum_workaround *wa,
                        bool local)
{
	unsigned int cpu;
	if (local) {
		__this_cpu_write(timer_unstable_counter_workaround, wa);
	} else {
		for_each_possible_cpu(cpu)
			per_cpu(timer_unstable_counter_workaround, cpu) = wa;
	}
	// A workaround with its own counter read makes the vDSO use the system
	// call instead of reading the counter itself.
	if (wa->read_cntvct_el0)
		arch_timer_vdso_direct_disable();
	if (!static_key_enabled(&arch_timer_read_ool_enabled))
		static_key_slow_inc(&arch_timer_read_ool_enabled);
}

void workaround_check(enum ate_match_type type, const void *arg)
{
	const struct arch_timer_erratum_workaround *wa = nullptr;
	for (const auto &entry : ool_workarounds) {
		if (entry.match_type == type && workaround_matches(&entry, arg)) {
			wa = &entry;
			break;
		}
	}
	if (!wa)
		return;

	bool local = type == ate_match_local_cap_id;
	if (local) {
		const struct arch_timer_erratum_workaround *cur = this_cpu_workaround();
		if (cur) {
			if (cur != wa)
				printk(KERN_WARNING "arch_timer: Can't enable workaround for %s (clashes with "
				       "%s\n)", wa->desc, cur->desc);
			return;
		}
	}
	workaround_install(type, wa, local);
	printk(KERN_INFO "arch_timer: Enabling %s workaround for %s\n", local ? "local" : "global",
	       wa->desc);
}

// The timer operations.

template <bool Phys> u32 reg_read(enum arch_timer_reg reg)
{
	if (static_key_false(&arch_timer_read_ool_enabled) && reg == ARCH_TIMER_REG_TVAL) {
		const struct arch_timer_erratum_workaround *wa = this_cpu_workaround();
		u32 (*fn)(void) = wa ? (Phys ? wa->read_cntp_tval_el0 : wa->read_cntv_tval_el0) : nullptr;
		if (fn)
			return fn();
	}
	return Phys ? arch_timer_phys_read(reg) : arch_timer_virt_read(reg);
}

template <bool Phys> void reg_write(enum arch_timer_reg reg, u32 value)
{
	if (Phys)
		arch_timer_phys_write(reg, value);
	else
		arch_timer_virt_write(reg, value);
}

template <bool Phys> int timer_handler(int irq, void *dev_id)
{
	auto *evt = (struct clockevent_device *)dev_id;
	u32 ctrl = reg_read<Phys>(ARCH_TIMER_REG_CTRL);
	if (!(ctrl & ARCH_TIMER_CTRL_IT_STAT))
		return IRQ_RET_NONE;
	ctrl |= ARCH_TIMER_CTRL_IT_MASK;
	reg_write<Phys>(ARCH_TIMER_REG_CTRL, ctrl);
	evt->event_handler(evt);
	return IRQ_RET_HANDLED;
}

template <bool Phys> int timer_shutdown(struct clockevent_device *clk)
{
	u32 ctrl = reg_read<Phys>(ARCH_TIMER_REG_CTRL);
	ctrl &= ~ARCH_TIMER_CTRL_ENABLE;
	reg_write<Phys>(ARCH_TIMER_REG_CTRL, ctrl);
	return 0;
}

template <bool Phys> int timer_set_next_event(unsigned long evt, struct clockevent_device *clk)
{
	if (static_key_false(&arch_timer_read_ool_enabled)) {
		const struct arch_timer_erratum_workaround *wa = this_cpu_workaround();
		int (*fn)(unsigned long, struct clockevent_device *) =
			wa ? (Phys ? wa->set_next_event_phys : wa->set_next_event_virt) : nullptr;
		if (fn)
			return fn(evt, clk);
	}
	u32 ctrl = reg_read<Phys>(ARCH_TIMER_REG_CTRL);
	ctrl |= ARCH_TIMER_CTRL_ENABLE;
	ctrl &= ~ARCH_TIMER_CTRL_IT_MASK;
	reg_write<Phys>(ARCH_TIMER_REG_TVAL, (u32)evt);
	reg_write<Phys>(ARCH_TIMER_REG_CTRL, ctrl);
	return 0;
}

bool has_nonsecure_ppi()
{
	return arch_timer_uses_ppi == ARCH_TIMER_PHYS_SECURE_PPI &&
	       arch_timer_ppi[ARCH_TIMER_PHYS_NONSECURE_PPI];
}

enum arch_timer_ppi_nr select_ppi()
{
	if (arm64_kernel_in_hyp_mode())
		return ARCH_TIMER_HYP_PPI;
	// Leave the virtual timer to guests when a hypervisor may run.
	if (arm64_hyp_mode_available())
		return ARCH_TIMER_PHYS_NONSECURE_PPI;
	if (arch_timer_ppi[ARCH_TIMER_VIRT_PPI])
		return ARCH_TIMER_VIRT_PPI;
	return ARCH_TIMER_PHYS_NONSECURE_PPI;
}

// Only level triggers make sense for the timer.
u32 ppi_trigger(int irq)
{
	struct irq_data *data = irq_get_irq_data((unsigned int)irq);
	u32 flags = data ? irqd_get_trigger_type(data) : 0;
	if (flags != IRQ_TYPE_LEVEL_HIGH && flags != IRQ_TYPE_LEVEL_LOW) {
		printk(KERN_WARNING "arch_timer: WARNING: Invalid trigger for IRQ%d, assuming level low\n",
		       irq);
		printk(KERN_WARNING "arch_timer: WARNING: Please fix your firmware\n");
		flags = IRQ_TYPE_LEVEL_LOW;
	}
	return flags;
}

void counter_user_access_set()
{
	u32 cntkctl = arch_timer_cntkctl_get();
	cntkctl &= ~(ARCH_TIMER_USR_PT_ACCESS_EN | ARCH_TIMER_USR_VT_ACCESS_EN |
	             ARCH_TIMER_USR_VCT_ACCESS_EN | ARCH_TIMER_VIRT_EVT_EN |
	             ARCH_TIMER_USR_PCT_ACCESS_EN);
	// A CPU whose counter needs a workaround traps user reads, which the
	// kernel then emulates.
	const struct arch_timer_erratum_workaround *wa = this_cpu_workaround();
	if (wa && wa->read_cntvct_el0)
		printk(KERN_INFO "arch_timer: CPU%d: Trapping CNTVCT access\n", smp_processor_id());
	else
		cntkctl |= ARCH_TIMER_USR_VCT_ACCESS_EN;
	arch_timer_cntkctl_set(cntkctl);
}

void evtstream_configure()
{
	u32 pos = arch_timer_evtstrm_trigger(arch_timer_rate);
	u32 cntkctl = arch_timer_cntkctl_get();
	cntkctl &= ~ARCH_TIMER_EVT_TRIGGER_MASK;
	cntkctl |= ((u32)pos << ARCH_TIMER_EVT_TRIGGER_SHIFT) | ARCH_TIMER_VIRT_EVT_EN;
	arch_timer_cntkctl_set(cntkctl);
	elf_hwcap |= HWCAP_EVTSTRM;
}

void setup_cpu_device(struct clockevent_device *clk)
{
	unsigned int cpu = smp_processor_id();

	clk->features = CLOCK_EVT_FEAT_ONESHOT;
	if (arch_timer_c3stop)
		clk->features |= CLOCK_EVT_FEAT_C3STOP;
	clk->name = "arch_sys_timer";
	clk->rating = 450;
	clk->cpumask = cpumask_of(cpu);
	clk->irq = arch_timer_ppi[arch_timer_uses_ppi];
	switch (arch_timer_uses_ppi) {
	case ARCH_TIMER_VIRT_PPI:
		clk->set_state_shutdown = timer_shutdown<false>;
		clk->set_state_oneshot_stopped = timer_shutdown<false>;
		clk->set_next_event = timer_set_next_event<false>;
		break;
	case ARCH_TIMER_PHYS_SECURE_PPI:
	case ARCH_TIMER_PHYS_NONSECURE_PPI:
	case ARCH_TIMER_HYP_PPI:
		clk->set_state_shutdown = timer_shutdown<true>;
		clk->set_state_oneshot_stopped = timer_shutdown<true>;
		clk->set_next_event = timer_set_next_event<true>;
		break;
	default:
		BUG();
	}
	workaround_check(ate_match_local_cap_id, nullptr);
	clk->set_state_shutdown(clk);
	clockevents_config_and_register(clk, arch_timer_rate, 0xf, 0x7fffffff);
}

int arch_timer_cpu_start(unsigned int cpu)
{
	struct clockevent_device *clk = &per_cpu_ptr(arch_timer_cpus, cpu)->evt;

	setup_cpu_device(clk);
	int irq = arch_timer_ppi[arch_timer_uses_ppi];
	enable_percpu_irq((unsigned int)irq, ppi_trigger(irq));
	if (has_nonsecure_ppi()) {
		irq = arch_timer_ppi[ARCH_TIMER_PHYS_NONSECURE_PPI];
		enable_percpu_irq((unsigned int)irq, ppi_trigger(irq));
	}
	counter_user_access_set();
	if (evtstrm_enable)
		evtstream_configure();
	return 0;
}

void arch_timer_stop(struct clockevent_device *clk)
{
	printk(KERN_DEBUG "arch_timer: disable IRQ%d cpu #%d\n", clk->irq, smp_processor_id());
	disable_percpu_irq((unsigned int)arch_timer_ppi[arch_timer_uses_ppi]);
	if (has_nonsecure_ppi())
		disable_percpu_irq((unsigned int)arch_timer_ppi[ARCH_TIMER_PHYS_NONSECURE_PPI]);
	clk->set_state_shutdown(clk);
}

int arch_timer_cpu_dying(unsigned int cpu)
{
	arch_timer_stop(&per_cpu_ptr(arch_timer_cpus, cpu)->evt);
	return 0;
}

int cpu_pm_notify(struct notifier_entry *self, unsigned long action, void *unused)
{
	struct arch_timer_cpu *t = this_cpu_ptr(arch_timer_cpus);
	if (action == CPU_PM_ENTER)
		t->saved_cntkctl = arch_timer_cntkctl_get();
	else if (action == CPU_PM_ENTER_FAILED || action == CPU_PM_EXIT)
		arch_timer_cntkctl_set(t->saved_cntkctl);
	return NOTIFY_OK;
}

struct notifier_entry cpu_pm_nb = {cpu_pm_notify, nullptr, 0};

int register_timer()
{
	int err;

	arch_timer_cpus = alloc_percpu(struct arch_timer_cpu);
	if (!arch_timer_cpus)
		return -ENOMEM;

	int ppi = arch_timer_ppi[arch_timer_uses_ppi];
	irq_handler_t handler =
		arch_timer_uses_ppi == ARCH_TIMER_VIRT_PPI ? timer_handler<false> : timer_handler<true>;
	err = request_percpu_irq((unsigned int)ppi, handler, "arch_timer", arch_timer_cpus);
	if (!err && has_nonsecure_ppi()) {
		ppi = arch_timer_ppi[ARCH_TIMER_PHYS_NONSECURE_PPI];
		err = request_percpu_irq((unsigned int)ppi, handler, "arch_timer", arch_timer_cpus);
		if (err)
			free_percpu_irq((unsigned int)arch_timer_ppi[ARCH_TIMER_PHYS_SECURE_PPI],
			                arch_timer_cpus);
	}
	if (err) {
		printk(KERN_ERR "arch_timer: can't register interrupt %d (%d)\n", ppi, err);
		goto out_free;
	}

	err = cpu_pm_register_notifier(&cpu_pm_nb);
	if (err)
		goto out_unreg_irq;
	err = __cpuhp_setup_state(CPUHP_AP_ARM_ARCH_TIMER_STARTING, "clockevents/arm/arch_timer:starting",
	                          true, arch_timer_cpu_start, arch_timer_cpu_dying, false);
	if (err)
		goto out_unreg_cpupm;
	return 0;

out_unreg_cpupm:
	cpu_pm_unregister_notifier(&cpu_pm_nb);
out_unreg_irq:
	free_percpu_irq((unsigned int)arch_timer_ppi[arch_timer_uses_ppi], arch_timer_cpus);
	if (has_nonsecure_ppi())
		free_percpu_irq((unsigned int)arch_timer_ppi[ARCH_TIMER_PHYS_NONSECURE_PPI],
		                arch_timer_cpus);
out_free:
	free_percpu(arch_timer_cpus);
	arch_timer_cpus = nullptr;
	return err;
}

// The clock source: the counter, 56 bits wide.
u64 clocksource_counter_read(struct clocksource *cs) { return arch_timer_counter_read(); }

struct clocksource clocksource_counter = {
	.read = clocksource_counter_read,
	.mask = CLOCKSOURCE_MASK(56),
	.vdso_direct = 1,
	.name = "arch_sys_counter",
	.rating = 400,
	.flags = CLOCK_SOURCE_IS_CONTINUOUS,
};

u64 cyclecounter_read(const struct cyclecounter *cc) { return arch_timer_counter_read(); }

struct cyclecounter counter_cc = {
	.read = cyclecounter_read,
	.mask = CLOCKSOURCE_MASK(56),
};

int __init evtstrm_option(char *str)
{
	return kstrtobool(str, &evtstrm_enable);
}

} // namespace

early_param("clocksource.arm_arch_timer.evtstrm", evtstrm_option);

extern "C" {

u32 arch_timer_rate;
unsigned int arch_timers_present;
bool arch_timer_mem_use_virtual;

void arch_timer_vdso_direct_disable(void)
{
	clocksource_counter.vdso_direct = 0;
}

u64 arch_timer_counter_read(void)
{
	// Only a memory-mapped timer without the system registers reads its
	// frame; every CPU of this architecture has the virtual counter, so
	// delays before the probe count with it too.
	if (arch_timers_present == ARCH_TIMER_TYPE_MEM)
		return arch_timer_mem_counter_read();
	return counter_read();
}

u32 arch_timer_frequency_get(void)
{
	return arch_timer_rate;
}

struct arch_timer_kvm_info *arch_timer_kvm_info_get(void)
{
	return &kvm_info;
}

void arch_timer_workaround_check_acpi(const char *oem_id, const char *oem_table_id, u32 revision)
{
	struct acpi_oem_match oem = {};
	memcpy(oem.oem_id, oem_id, 6);
	memcpy(oem.oem_table_id, oem_table_id, 8);
	oem.oem_revision = revision;
	workaround_check(ate_match_acpi_oem_info, &oem);
}

void arch_timer_set_ppis(int phys_secure, int phys_nonsecure, int virt, int hyp)
{
	arch_timer_ppi[ARCH_TIMER_PHYS_SECURE_PPI] = phys_secure;
	arch_timer_ppi[ARCH_TIMER_PHYS_NONSECURE_PPI] = phys_nonsecure;
	arch_timer_ppi[ARCH_TIMER_VIRT_PPI] = virt;
	arch_timer_ppi[ARCH_TIMER_HYP_PPI] = hyp;
	kvm_info.virtual_irq = virt;
}

int arch_timer_slot_select(void)
{
	arch_timer_uses_ppi = select_ppi();
	return arch_timer_uses_ppi;
}

// Registers the per-CPU devices on the chosen slot; the caller has set the
// interrupts and the rate. -EINVAL without an interrupt.
int arch_timer_cp15_register(bool c3stop, bool no_tick_in_suspend)
{
	arch_timer_c3stop = c3stop;
	if (!arch_timer_ppi[arch_timer_uses_ppi]) {
		printk(KERN_ERR "arch_timer: No interrupt available, giving up\n");
		return -EINVAL;
	}
	arch_counter_suspend_stop = no_tick_in_suspend;
	return register_timer();
}

// The banner and the counter: the end of either probe.
int arch_timer_common_init(void)
{
	unsigned int type = arch_timers_present;
	bool both = type == (ARCH_TIMER_TYPE_CP15 | ARCH_TIMER_TYPE_MEM);

	printk(KERN_INFO "arch_timer: %s%s%s timer(s) running at %lu.%02luMHz (%s%s%s).\n",
	       (type & ARCH_TIMER_TYPE_CP15) ? "cp15" : "", both ? " and " : "",
	       (type & ARCH_TIMER_TYPE_MEM) ? "mmio" : "", (unsigned long)arch_timer_rate / 1000000,
	       (unsigned long)(arch_timer_rate / 10000) % 100,
	       (type & ARCH_TIMER_TYPE_CP15) ? (arch_timer_uses_ppi == ARCH_TIMER_VIRT_PPI ? "virt" : "phys")
	                                     : "",
	       both ? "/" : "",
	       (type & ARCH_TIMER_TYPE_MEM) ? (arch_timer_mem_use_virtual ? "virt" : "phys") : "");

	if (!arch_counter_suspend_stop)
		clocksource_counter.flags |= CLOCK_SOURCE_SUSPEND_NONSTOP;
	u64 start_count = arch_timer_counter_read();
	clocksource_register_hz(&clocksource_counter, arch_timer_rate);
	counter_cc.mult = clocksource_counter.mult;
	counter_cc.shift = clocksource_counter.shift;
	timecounter_init(&kvm_info.timecounter, &counter_cc, start_count);
	sched_clock_register(arch_timer_counter_read, 56, arch_timer_rate);
	return 0;
}

void arch_timer_rate_configure(u32 rate, struct dt_node *np)
{
	if (arch_timer_rate)
		return;
	if (!np || of_property_read_u32(np, "clock-frequency", &arch_timer_rate))
		arch_timer_rate = rate;
	if (!arch_timer_rate)
		printk(KERN_WARNING "arch_timer: frequency not available\n");
}

int arch_timer_dt_init(struct dt_node *np)
{
	if (arch_timers_present & ARCH_TIMER_TYPE_CP15) {
		printk(KERN_WARNING "arch_timer: multiple nodes in dt, skipping\n");
		return 0;
	}
	arch_timers_present |= ARCH_TIMER_TYPE_CP15;
	arch_timer_set_ppis((int)irq_of_parse_and_map(np, ARCH_TIMER_PHYS_SECURE_PPI),
	                    (int)irq_of_parse_and_map(np, ARCH_TIMER_PHYS_NONSECURE_PPI),
	                    (int)irq_of_parse_and_map(np, ARCH_TIMER_VIRT_PPI),
	                    (int)irq_of_parse_and_map(np, ARCH_TIMER_HYP_PPI));
	arch_timer_rate_configure(arch_timer_cntfrq(), np);
	bool c3stop = !of_property_read_bool(np, "always-on");
	workaround_check(ate_match_dt, np);
	arch_timer_slot_select();

	int ret = arch_timer_cp15_register(c3stop, of_property_read_bool(np, "arm,no-tick-in-suspend"));
	if (ret)
		return ret;
	// A memory-mapped timer still to come finishes the probe.
	if (arch_timer_mem_needs_probing())
		return 0;
	return arch_timer_common_init();
}

}
