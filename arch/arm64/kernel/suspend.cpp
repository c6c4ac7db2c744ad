// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void arm64_cpu_resume_continue(void)
{
	TALVEK_PENDING();
}

}

#include <asm/suspend.h>
#include <zorva/errno.h>

extern "C" int arm64_cpu_suspend(unsigned long arg, int (*finisher)(unsigned long))
{
	TALVEK_PENDING();
	return -EOPNOTSUPP;
}

