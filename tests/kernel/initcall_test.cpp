// The initcall levels: probes registered at every level record that the
// first kernel thread ran them in level order; a single initcall run with
// the black list, the debug reports and the imbalance repairs. And what the
// image's initcalls set up at boot (watermarks, contiguous zones, the entry
// trampoline, the EL0 MRS emulation, the T10 DIF checksum, the capability
// enable hooks run on every CPU through stop-machine).
#include "ktest.h"
#include "log_capture.h"
#include <zorva/printk.h>
#include "user_mode.h"
#include <zorva/init.h>
#include <zorva/start.h>
#include <zorva/sched.h>
#include <zorva/pid.h>
#include <zorva/kallsyms.h>
#include <zorva/mmzone.h>
#include <zorva/crc-t10dif.h>
#include <zorva/irqflags.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <asm/fixmap.h>
#include <asm/pgtable.h>
#include <asm/cputype.h>
#include <asm/sections.h>
#include <asm/cpufeature.h>
#include <asm/sysreg.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/pid_namespace.h>
#include <zorva/vmstat.h>
#include <zorva/jiffies.h>
#include <zorva/delay.h>

namespace {

// ---- Level order ----

constexpr int kEarly = -1;
int level_log[16];
int level_count;
int level_pids[16];

void note_level(int level)
{
	if (level_count < (int)ARRAY_SIZE(level_log)) {
		level_log[level_count] = level;
		level_pids[level_count] = task_pid_nr_ns(current, &init_pid_ns);
		level_count++;
	}
}

int probe_early(void) { note_level(kEarly); return 0; }
int probe_pure(void) { note_level(0); return 0; }
int probe_core(void) { note_level(1); return 0; }
int probe_postcore(void) { note_level(2); return 0; }
int probe_arch(void) { note_level(3); return 0; }
int probe_subsys(void) { note_level(4); return 0; }
int probe_fs(void) { note_level(5); return 0; }
int probe_device(void) { note_level(6); return 0; }
int probe_late(void) { note_level(7); return 0; }

} // namespace

// Registered out of order on purpose: the table, not the source, sets it.
late_initcall(probe_late);
early_initcall(probe_early);
device_initcall(probe_device);
pure_initcall(probe_pure);
fs_initcall(probe_fs);
core_initcall(probe_core);
subsys_initcall(probe_subsys);
postcore_initcall(probe_postcore);
arch_initcall(probe_arch);

namespace {

void levels_run_in_order(struct ktest *t)
{
	KT_EXPECT_EQ(t, level_count, 9);
	for (int i = 0; i < level_count; i++) {
		if (level_log[i] != i - 1)
			ktest_fail(t, __FILE__, __LINE__, "slot %d ran level %d", i, level_log[i]);
		// In the first kernel thread.
		KT_EXPECT_EQ(t, level_pids[i], 1);
	}
}

// ---- One initcall ----

int calls;
int counting_initcall(void)
{
	calls++;
	return 3;
}

int preempt_leaking_initcall(void)
{
	preempt_disable();
	return 0;
}

int irq_masking_initcall(void)
{
	arch_local_irq_disable();
	return 0;
}

void blacklist_skips(struct ktest *t)
{
	struct initcall_blacklist_entry entry;
	char name[KSYM_SYMBOL_LEN];
	sprint_symbol_no_offset(name, (unsigned long)counting_initcall);
	entry.name = name;

	calls = 0;
	list_add_tail(&entry.next, &initcall_blacklist);
	KT_EXPECT(t, initcall_blacklisted(counting_initcall));
	KT_EXPECT(t, !initcall_blacklisted(probe_core));
	KT_EXPECT_EQ(t, initcall_run_one(counting_initcall), -EPERM);
	KT_EXPECT_EQ(t, calls, 0);
	list_del(&entry.next);
	KT_EXPECT_EQ(t, initcall_run_one(counting_initcall), 3);
	KT_EXPECT_EQ(t, calls, 1);
}

void debug_reports(struct ktest *t)
{
	bool saved = initcall_debug;
	int loglevel = console_loglevel;
	// The reports are debug-level messages.
	initcall_debug = true;
	console_loglevel = 8;
	ktest_log::start();
	KT_EXPECT_EQ(t, initcall_run_one(counting_initcall), 3);
	ktest_log::stop();
	console_loglevel = loglevel;
	initcall_debug = saved;
	KT_EXPECT(t, ktest_log::contains("calling  "));
	KT_EXPECT(t, ktest_log::contains("counting_initcall"));
	KT_EXPECT(t, ktest_log::contains(" returned 3 after "));
	KT_EXPECT(t, ktest_log::contains(" usecs\n"));
}

void imbalances_repaired(struct ktest *t)
{
	int count = preempt_count();
	ktest_log::start();
	KT_EXPECT_EQ(t, initcall_run_one(preempt_leaking_initcall), 0);
	ktest_log::stop();
	KT_EXPECT_EQ(t, preempt_count(), count);
	KT_EXPECT(t, ktest_log::contains("returned with preemption imbalance"));

	ktest_log::start();
	KT_EXPECT_EQ(t, initcall_run_one(irq_masking_initcall), 0);
	ktest_log::stop();
	KT_EXPECT(t, !arch_irqs_disabled());
	KT_EXPECT(t, ktest_log::contains("returned with disabled interrupts"));
}

// ---- What the image's initcalls set up ----

void watermarks_and_contiguous_zones(struct ktest *t)
{
	int populated = 0;
	for_each_online_node(nid) {
		for (int j = 0; j < MAX_NR_ZONES; j++) {
			struct zone *zone = &NODE_DATA(nid)->node_zones[j];
			if (!populated_zone(zone))
				continue;
			populated++;
			KT_EXPECT(t, min_wmark_pages(zone) > 0);
			KT_EXPECT(t, low_wmark_pages(zone) > min_wmark_pages(zone));
			KT_EXPECT(t, zone->contiguous);
		}
	}
	KT_EXPECT(t, populated > 0);
}

// Privileged Access Never, where the CPU has it: each CPU's enable hook
// cleared SCTLR_EL1.SPAN (exceptions set PSTATE.PAN) and set PSTATE.PAN in
// the stopper thread, which every later task on that CPU inherits.
struct pan_state {
	cpumask_t span_clear;
	cpumask_t pan_set;
};

u64 read_pstate_pan(void)
{
	u64 v;
	__asm__ __volatile__("mrs %0, S3_0_C4_C2_3" : "=r"(v));
	return v & (1UL << 22);
}

void note_pan(void *arg)
{
	auto *st = static_cast<struct pan_state *>(arg);
	int cpu = (int)smp_processor_id();
	if (!(read_sysreg(sctlr_el1) & SCTLR_EL1_SPAN))
		cpumask_set_cpu(cpu, &st->span_clear);
	if (read_pstate_pan())
		cpumask_set_cpu(cpu, &st->pan_set);
}

void capability_enable_hooks_ran(struct ktest *t)
{
	if (!cpus_have_cap(ARM64_HAS_PRIV_ACCESS_NEVER)) {
		printk(KERN_INFO "ktest: no PAN on this CPU model: nothing to check\n");
		return;
	}
	KT_EXPECT(t, read_pstate_pan() != 0);
	static struct pan_state st;
	cpumask_clear(&st.span_clear);
	cpumask_clear(&st.pan_set);
	on_each_cpu(note_pan, &st, 1);
	KT_EXPECT(t, cpumask_equal(&st.span_clear, cpu_online_mask));
	// Taken in an interrupt: the exception entry set PAN.
	KT_EXPECT(t, cpumask_equal(&st.pan_set, cpu_online_mask));
	KT_EXPECT(t, num_online_cpus() >= 1);
}

void entry_trampoline_mapped(struct ktest *t)
{
	u64 va = fix_to_virt(FIX_ENTRY_TRAMP_TEXT);
	KT_EXPECT(t, pte_is_table(trampoline_tables[pgd_index(va)]));
	KT_EXPECT_EQ(t, *(const u32 *)va, *(const u32 *)__entry_tramp_text_start);
}

USER_PROGRAM(prog_read_midr);
asm(R"(
	.section .rodata
	.p2align 2
	.globl	prog_read_midr_start, prog_read_midr_end
prog_read_midr_start:
	mrs	x0, midr_el1
	mov	x8, #93
	svc	#0
prog_read_midr_end:
	.text
)");

// The emulation hook answers MRS of identification registers at EL0.
void mrs_emulated_at_el0(struct ktest *t)
{
	int mapped = user_mode_map();
	KT_EXPECT(t, mapped == 0 || mapped == -EBUSY);
	struct user_result res;
	KT_EXPECT(t, user_mode_run(prog_read_midr_start, USER_PROGRAM_LEN(prog_read_midr), &res));
	KT_EXPECT_EQ(t, res.arg[0], read_cpuid_id());
	if (!mapped)
		user_mode_unmap();
}

// The VM counter refresh the initcalls start folds a CPU's differentials
// into the zone's counter within a few of its one-second rounds.
struct counter_change {
	struct zone *zone;
	long delta;
};

void change_mlock_counter(void *arg)
{
	auto *c = static_cast<struct counter_change *>(arg);
	mod_zone_page_state(c->zone, NR_MLOCK, c->delta);
}

struct fold_wait {
	struct zone *zone;
	unsigned long before;
};

int wait_for_fold(void *arg)
{
	auto *w = static_cast<struct fold_wait *>(arg);
	for (int i = 0; i < 50 && zone_counter_read(w->zone, NR_MLOCK) == w->before; i++)
		msleep(100);
	return 0;
}

void vm_counter_refresh_runs(struct ktest *t)
{
	struct zone *zone = nullptr;
	for_each_online_node(nid) {
		for (int j = 0; j < MAX_NR_ZONES && !zone; j++)
			if (populated_zone(&NODE_DATA(nid)->node_zones[j]))
				zone = &NODE_DATA(nid)->node_zones[j];
	}
	KT_EXPECT(t, zone != nullptr);
	if (!zone)
		return;
	// Another CPU where there is one: its kworker folds while this one waits.
	unsigned int cpu = cpumask_any_but(cpu_online_mask, smp_processor_id());
	if (cpu >= nr_cpu_ids)
		cpu = smp_processor_id();

	unsigned long before = zone_counter_read(zone, NR_MLOCK);
	struct counter_change up = {zone, 1}, down = {zone, -1};
	smp_call_function_single((int)cpu, change_mlock_counter, &up, 1);
	// One page is below every threshold: it stays in the differential.
	KT_EXPECT_EQ(t, zone_counter_read(zone, NR_MLOCK), before);
	// Waited for in a thread, which sleeps and so lets this CPU's kworker
	// run too.
	struct fold_wait w = {zone, before};
	KT_EXPECT_EQ(t, ktest_run_in_thread(wait_for_fold, &w), 0);
	KT_EXPECT_EQ(t, zone_counter_read(zone, NR_MLOCK), before + 1);
	smp_call_function_single((int)cpu, change_mlock_counter, &down, 1);
}

// The checksum's set-up chose its implementation.
void t10dif_checksum(struct ktest *t)
{
	static const unsigned char check[] = "123456789";
	KT_EXPECT_EQ(t, crc_t10dif(check, 9), 0xd0db);
}

} // namespace

KTEST_SUITE(initcall, "initcall",
	KTEST_CASE(levels_run_in_order),
	KTEST_CASE(blacklist_skips),
	KTEST_CASE(debug_reports),
	KTEST_CASE(imbalances_repaired));

KTEST_SUITE(initcall_boot, "initcall.boot",
	KTEST_CASE(watermarks_and_contiguous_zones),
	KTEST_CASE(entry_trampoline_mapped),
	KTEST_CASE(mrs_emulated_at_el0),
	KTEST_CASE(capability_enable_hooks_ran),
	KTEST_CASE(t10dif_checksum),
	KTEST_CASE(vm_counter_refresh_runs));
