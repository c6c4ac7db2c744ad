// The vDSO page list: the data page the kernel updates and the image's code
// pages, named "[vvar]" and "[vdso]" for the mappings into user processes.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <asm/memory.h>
#include <asm/vdso.h>
#include <asm/sections.h>
#include <asm/sysreg.h>
#include <zorva/clocksource.h>
#include <zorva/time64.h>
#include "../../../kernel/time/timekeeping_internal.h"

extern "C" {

// The data page the kernel keeps the time values in for user processes.
alignas(PAGE_SIZE) u8 vdso_data_store[PAGE_SIZE];

struct vm_special_mapping vdso_spec[2] = {
	{"[vvar]", nullptr},
	{"[vdso]", nullptr},
};
}

// Builds the page list for the image [start, end): entry 0 the data page,
// then the code pages.
extern "C" int arm64_vdso_setup_image(const char *start, const char *end)
{
	if (end - start < 4 || start[0] != 0x7f || start[1] != 'E' || start[2] != 'L' ||
	    start[3] != 'F') {
		printk(KERN_ERR "vDSO is not a valid ELF object!\n");
		return -EINVAL;
	}
	long code_pages = (end - start) >> PAGE_SHIFT;
	printk(KERN_INFO "vdso: %ld pages (%ld code @ %p, %ld data @ %p)\n", code_pages + 1,
	       code_pages, start, 1L, vdso_data_store);

	struct page **pages = (struct page **)kzalloc(sizeof(*pages) * (code_pages + 1), GFP_KERNEL);
	if (!pages)
		return -ENOMEM;
	pages[0] = virt_to_page(vdso_data_store);
	for (long i = 0; i < code_pages; i++)
		pages[i + 1] = virt_to_page(start + i * PAGE_SIZE);
	vdso_spec[0].pages = &pages[0];
	vdso_spec[1].pages = &pages[1];
	return 0;
}

extern "C" int __init arm64_vdso_setup(void)
{
	return arm64_vdso_setup_image(vdso_start, vdso_end);
}
arch_initcall(arm64_vdso_setup);

// The data page's time fields, rewritten under its sequence count after
// every timekeeper update (the updater holds the timekeeping lock). The
// clock fields are only kept while the clock source is readable from user
// mode; the coarse time and the wall-to-monotonic offset always are.
extern "C" void arm64_vdso_update_time(const struct timekeeper_record *tk)
{
	struct vdso_data *vd = (struct vdso_data *)vdso_data_store;
	bool use_syscall = !tk->mono.clock || !tk->mono.clock->vdso_direct;

	WRITE_ONCE(vd->tb_seq_count, vd->tb_seq_count + 1);
	smp_wmb();
	vd->use_syscall = use_syscall;
	vd->xtime_coarse_sec = tk->wall_sec;
	vd->xtime_coarse_nsec = tk->mono.nsec >> tk->mono.shift;
	vd->wtm_clock_sec = tk->wall_to_monotonic.tv_sec;
	vd->wtm_clock_nsec = tk->wall_to_monotonic.tv_nsec;
	if (!use_syscall) {
		vd->cs_cycle_last = tk->mono.cycle_last;
		vd->raw_time_sec = tk->raw_sec;
		vd->raw_time_nsec = tk->raw.nsec;
		vd->xtime_clock_sec = tk->wall_sec;
		vd->xtime_clock_nsec = tk->mono.nsec;
		vd->cs_mono_mult = tk->mono.mult;
		vd->cs_raw_mult = tk->raw.mult;
		vd->cs_shift = tk->mono.shift;
	}
	smp_wmb();
	WRITE_ONCE(vd->tb_seq_count, vd->tb_seq_count + 1);
}

extern "C" void arm64_vdso_update_timezone(void)
{
	struct vdso_data *vd = (struct vdso_data *)vdso_data_store;
	vd->tz_minuteswest = sys_tz.tz_minuteswest;
	vd->tz_dsttime = sys_tz.tz_dsttime;
}
