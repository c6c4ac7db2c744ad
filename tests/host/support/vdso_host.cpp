// The vDSO's time data on the host: there is no user process to read it.
#include <asm/vdso.h>

extern "C" void arm64_vdso_update_time(const struct timekeeper_record *tk) {}
extern "C" void arm64_vdso_update_timezone(void) {}
