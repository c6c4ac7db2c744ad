// The vDSO's page list and its special mappings.
#pragma once
#include <zorva/compiler.h>

struct page;

// A mapping of kernel pages into user processes, named for /proc.
struct vm_special_mapping {
	const char *name;
	struct page **pages;
};

__BEGIN_C
extern struct vm_special_mapping vdso_spec[2];
int arm64_vdso_setup_image(const char *start, const char *end);
int arm64_vdso_setup(void);
struct timekeeper_record;
// The user-visible time data: the clocks after every timekeeper update,
// and the time zone when it is set.
void arm64_vdso_update_time(const struct timekeeper_record *tk);
void arm64_vdso_update_timezone(void);
__END_C
