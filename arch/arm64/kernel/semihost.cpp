// Ends an emulated machine with an exit status through semihosting SYS_EXIT.
#include <asm/semihost.h>
#include <asm/sysreg.h>

extern "C" __noreturn void semihost_exit(int status)
{
	u64 block[2] = {SEMIHOST_ADP_STOPPED_APPLICATION_EXIT, (u64)(s64)status};
	semihost_call(SEMIHOST_SYS_EXIT, (u64)block);
	for (;;)
		wfi();
}
