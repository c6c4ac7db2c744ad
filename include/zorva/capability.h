// Capabilities: the privileges a task's credentials hold, one bit each, and
// the checks every privileged operation makes.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// A capability set: 64 bits, capability n is bit n.
typedef u64 kernel_cap_t;

struct task_struct;
struct user_namespace;
struct file;
struct inode;

#define CAP_CHOWN 0
#define CAP_DAC_OVERRIDE 1
#define CAP_DAC_READ_SEARCH 2
#define CAP_FOWNER 3
#define CAP_FSETID 4
#define CAP_KILL 5
#define CAP_SETGID 6
#define CAP_SETUID 7
#define CAP_SETPCAP 8
#define CAP_ZORVA_IMMUTABLE 9
#define CAP_NET_BIND_SERVICE 10
#define CAP_NET_BROADCAST 11
#define CAP_NET_ADMIN 12
#define CAP_NET_RAW 13
#define CAP_IPC_LOCK 14
#define CAP_IPC_OWNER 15
#define CAP_SYS_MODULE 16
#define CAP_SYS_RAWIO 17
#define CAP_SYS_CHROOT 18
#define CAP_SYS_PTRACE 19
#define CAP_SYS_PACCT 20
#define CAP_SYS_ADMIN 21
#define CAP_SYS_BOOT 22
#define CAP_SYS_NICE 23
#define CAP_SYS_RESOURCE 24
#define CAP_SYS_TIME 25
#define CAP_SYS_TTY_CONFIG 26
#define CAP_MKNOD 27
#define CAP_LEASE 28
#define CAP_AUDIT_WRITE 29
#define CAP_AUDIT_CONTROL 30
#define CAP_SETFCAP 31
#define CAP_MAC_OVERRIDE 32
#define CAP_MAC_ADMIN 33
#define CAP_SYSLOG 34
#define CAP_WAKE_ALARM 35
#define CAP_BLOCK_SUSPEND 36
#define CAP_AUDIT_READ 37
#define CAP_LAST_CAP CAP_AUDIT_READ
#define cap_valid(cap) ((cap) >= 0 && (cap) <= CAP_LAST_CAP)

// Every capability, and the empty set.
#define CAP_FULL_SET ((1ULL << (CAP_LAST_CAP + 1)) - 1)
#define CAP_EMPTY_SET 0ULL
#define CAP_TO_MASK(cap) (1ULL << (cap))

// The user interface: header versions and the data records.
#define ZORVA_CAPABILITY_VERSION_1 0x19980330
#define ZORVA_CAPABILITY_U32S_1 1
#define ZORVA_CAPABILITY_VERSION_2 0x20071026
#define ZORVA_CAPABILITY_VERSION_3 0x20080522
#define ZORVA_CAPABILITY_U32S_3 2

struct cap_user_header {
	u32 version;
	int pid;
};
struct cap_user_data {
	u32 effective;
	u32 permitted;
	u32 inheritable;
};

__BEGIN_C
// The switch "no_file_caps" clears.
extern int file_caps_enabled;

bool capable(int cap);
bool ns_capable(struct user_namespace *ns, int cap);
bool ns_capable_noaudit(struct user_namespace *ns, int cap);
bool file_ns_capable(const struct file *file, struct user_namespace *ns, int cap);
bool has_capability(struct task_struct *task, int cap);
bool task_has_ns_cap(struct task_struct *task, struct user_namespace *ns, int cap);
// Whether the task's objective credentials hold `cap`, without an audit
// record.
bool task_has_cap_noaudit(struct task_struct *task, int cap);
bool task_has_ns_cap_noaudit(struct task_struct *task, struct user_namespace *ns, int cap);
bool capable_wrt_inode_uidgid(const struct inode *inode, int cap);
bool tracer_has_ns_cap(struct task_struct *task, struct user_namespace *ns);
long sys_capget(struct cap_user_header __user *header, struct cap_user_data __user *dataptr);
long sys_capset(struct cap_user_header __user *header, const struct cap_user_data __user *data);
__END_C
