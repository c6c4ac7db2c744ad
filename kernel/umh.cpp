// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/umh.h>
#include <zorva/errno.h>

extern "C" {

int call_usermodehelper(const char *path, char **argv, char **envp, int wait)
{
	TALVEK_PENDING();
	return -ENOENT;
}

int umh_disable_and_wait(int state)
{
	TALVEK_PENDING();
	return 0;
}

}

extern "C" void umh_enable(void)
{
	TALVEK_PENDING();
}
