// The audit classes of the generic 64-bit system-call numbering, and the
// classification of this architecture's calls.
#include <zorva/audit.h>
#include <zorva/init.h>

namespace {

constexpr unsigned int kEnd = ~0U;

const unsigned int write_class[] = {34, 33, 35, 38, 37, 36, 89, 224, 60, 45, 46, 200, kEnd};
const unsigned int read_class[] = {60, 11, 12, 13, 8, 9, 10, 78, kEnd};
const unsigned int dir_class[] = {34, 33, 35, 38, 37, 36, kEnd};
const unsigned int chattr_class[] = {52, 55, 5, 6, 7, 14, 15, 16, 54, 53, 37, kEnd};
const unsigned int signal_class[] = {129, 131, 130, kEnd};

constexpr unsigned int kOpenat = 56, kExecve = 221, kExecveat = 281;

} // namespace

extern "C" {

int audit_arch_kind(int arch) { return 0; }

int audit_syscall_class(int abi, unsigned int syscall)
{
	switch (syscall) {
	case kExecve:
	case kExecveat:
		return 5;
	case kOpenat:
		return 3;
	default:
		return 0;
	}
}

int __init audit_classes_setup(void)
{
	static const struct {
		int nr;
		const unsigned int *list;
	} classes[] = {
		{AUDIT_CLASS_WRITE, write_class},   {AUDIT_CLASS_READ, read_class},
		{AUDIT_CLASS_DIR_WRITE, dir_class}, {AUDIT_CLASS_CHATTR, chattr_class},
		{AUDIT_CLASS_SIGNAL, signal_class},
	};
	int err = 0;
	for (const auto &c : classes)
		if (int ret = audit_register_class(c.nr, c.list))
			err = err ? err : ret;
	return err;
}

}

device_initcall(audit_classes_setup);
