// Bringing the machine down in order: tell the interested subsystems, stop
// the user-mode helpers, shut the devices down, move to the reboot CPU, run
// the late shutdown hooks and hand over to the architecture's restart, halt
// or power-off. Also the reboot system call, the orderly power-off and
// reboot that run a user program first, Ctrl-Alt-Del and "reboot=".
#define pr_fmt(fmt) "reboot: " fmt

#include <zorva/reboot.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/start.h>
#include <zorva/sched.h>
#include <zorva/mutex.h>
#include <zorva/kstrtox.h>
#include <zorva/ctype.h>
#include <zorva/kmsg_dump.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/device.h>
#include <zorva/workqueue.h>
#include <zorva/umh.h>
#include <zorva/fs.h>
#include <zorva/capability.h>
#include <zorva/pid_namespace.h>
#include <zorva/kexec.h>
#include <zorva/suspend.h>
#include <zorva/slab.h>
#include <zorva/bug.h>
#include <asm/machine.h>

#define SIGINT 2

extern "C" {
int restart_mode = REBOOT_COLD;
int restart_cpu;
char restart_type_letter;
bool restart_force;
bool restart_mode_default = true;
int cad_enabled = 1;
struct pid *cad_pid;
char poweroff_cmd[POWEROFF_CMD_SIZE] = "/sbin/poweroff";
bool poweroff_forced;
void (*pm_power_off)(void);
void (*power_off_prepare_hook)(void);
struct blocking_notifier_head reboot_notifier_list = BLOCKING_NOTIFIER_INIT(reboot_notifier_list);
struct atomic_notifier_head restart_handler_list = ATOMIC_NOTIFIER_INIT(restart_handler_list);
}

namespace {

DEFINE_MUTEX(reboot_mutex);

const char kRebootCmd[] = "/sbin/reboot";

// Prepares halt and power-off the way reboot_prepare_restart prepares a
// restart.
void shutdown_prepare(unsigned long event, u32 state)
{
	blocking_notifier_call_chain(&reboot_notifier_list, event, nullptr);
	kernel_state = state;
	umh_disable_and_wait(UMH_STATE_DISABLED);
	devices_shutdown_all();
}

// Runs `program` (split into words) as a user-mode helper, waiting only
// until it has started.
int run_cmd(const char *program)
{
	static char *const envp[] = {(char *)"HOME=/", (char *)"PATH=/sbin:/bin:/usr/sbin:/usr/bin",
	                             nullptr};
	char **argv = argv_split(GFP_KERNEL, program, nullptr);
	if (!argv)
		return -ENOMEM;
	int ret = call_usermodehelper(argv[0], argv, (char **)envp, UMH_MODE_EXEC);
	argv_free(argv);
	return ret;
}

void poweroff_work_func(struct work_item *)
{
	int ret = run_cmd(poweroff_cmd);
	if (ret && poweroff_forced) {
		pr_warn("Failed to start orderly shutdown: forcing the issue\n");
		// The power-off program did not start: sync what we can and power
		// off ourselves.
		sync_emergency_queue();
		kernel_power_off();
	}
}

void reboot_work_func(struct work_item *)
{
	int ret = run_cmd(kRebootCmd);
	if (ret) {
		pr_warn("Failed to start orderly reboot: forcing the issue\n");
		sync_emergency_queue();
		kernel_restart(nullptr);
	}
}

void cad_work_func(struct work_item *)
{
	kernel_restart(nullptr);
}

DECLARE_WORK(poweroff_work, poweroff_work_func);
DECLARE_WORK(reboot_work, reboot_work_func);
DECLARE_WORK(cad_work, cad_work_func);

bool magic_valid(u32 magic1, u32 magic2)
{
	return magic1 == REBOOT_MAGIC1 &&
	       (magic2 == REBOOT_MAGIC2 || magic2 == REBOOT_MAGIC2A || magic2 == REBOOT_MAGIC2B ||
	        magic2 == REBOOT_MAGIC2C);
}

} // namespace

extern "C" {

int register_reboot_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_register(&reboot_notifier_list, nb);
}

int unregister_reboot_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_unregister(&reboot_notifier_list, nb);
}

int register_restart_handler(struct notifier_entry *nb)
{
	return atomic_notifier_chain_register(&restart_handler_list, nb);
}

int unregister_restart_handler(struct notifier_entry *nb)
{
	return atomic_notifier_chain_unregister(&restart_handler_list, nb);
}

void restart_handlers_run(const char *cmd)
{
	atomic_notifier_call_chain(&restart_handler_list, (unsigned long)restart_mode, (void *)cmd);
}

void reboot_prepare_restart(const char *cmd)
{
	blocking_notifier_call_chain(&reboot_notifier_list, SYS_RESTART, (void *)cmd);
	kernel_state = KERNEL_STATE_RESTART;
	umh_disable_and_wait(UMH_STATE_DISABLED);
	devices_shutdown_all();
}

void reboot_bind_to_boot_cpu(void)
{
	// For good: there is no way back from a shutdown.
	cpu_hotplug_disable();
	unsigned int cpu = (unsigned int)restart_cpu;
	if (restart_cpu < 0 || cpu >= nr_cpu_ids || !cpu_online(cpu)) {
		cpu = 0;
		while (cpu < nr_cpu_ids && !cpu_online(cpu))
			cpu++;
	}
	current->flags |= TF_NO_SETAFFINITY;
	set_cpus_allowed_ptr(current, cpumask_of(cpu));
}

void kernel_restart(const char *cmd)
{
	reboot_prepare_restart(cmd);
	reboot_bind_to_boot_cpu();
	syscore_run_shutdown();
	if (!cmd)
		pr_emerg("Restarting system\n");
	else
		pr_emerg("Restarting system with command '%s'\n", cmd);
	kmsg_dump(KMSG_DUMP_RESTART);
	arm64_machine_restart(cmd);
}

void kernel_halt(void)
{
	shutdown_prepare(SYS_HALT, KERNEL_STATE_HALT);
	reboot_bind_to_boot_cpu();
	syscore_run_shutdown();
	pr_emerg("System halted\n");
	kmsg_dump(KMSG_DUMP_HALT);
	arm64_machine_halt();
}

void kernel_power_off(void)
{
	shutdown_prepare(SYS_POWER_OFF, KERNEL_STATE_POWER_OFF);
	if (power_off_prepare_hook)
		power_off_prepare_hook();
	reboot_bind_to_boot_cpu();
	syscore_run_shutdown();
	pr_emerg("Power down\n");
	kmsg_dump(KMSG_DUMP_POWEROFF);
	arm64_machine_power_off();
}

void emergency_restart(void)
{
	kmsg_dump(KMSG_DUMP_EMERG);
	arm64_machine_restart(nullptr);
}

void orderly_poweroff(bool force)
{
	if (force)
		poweroff_forced = true;
	queue_work_on(WORK_CPU_UNBOUND, system_wq, &poweroff_work);
}

void orderly_reboot(void)
{
	queue_work_on(WORK_CPU_UNBOUND, system_wq, &reboot_work);
}

void reboot_ctrl_alt_del(void)
{
	if (cad_enabled)
		queue_work_on(WORK_CPU_UNBOUND, system_wq, &cad_work);
	else
		kill_pid(cad_pid, SIGINT, 1);
}

long sys_reboot(int magic1, int magic2, unsigned int cmd, void __user *arg)
{
	struct pid_namespace *pid_ns = task_active_pid_ns(current);

	if (!ns_capable(pidns_owner_ns(pid_ns), CAP_SYS_BOOT))
		return -EPERM;
	if (!magic_valid((u32)magic1, (u32)magic2))
		return -EINVAL;

	// Inside a child PID namespace only that namespace goes down.
	int ret = pidns_reboot_request(pid_ns, (int)cmd);
	if (ret)
		return ret;

	// Without a power-off the machine can only halt.
	if (cmd == REBOOT_CMD_POWER_OFF && !pm_power_off)
		cmd = REBOOT_CMD_HALT;

	mutex_lock(&reboot_mutex);
	switch (cmd) {
	case REBOOT_CMD_RESTART:
		kernel_restart(nullptr);
		break;
	case REBOOT_CMD_CAD_ON:
		cad_enabled = 1;
		break;
	case REBOOT_CMD_CAD_OFF:
		cad_enabled = 0;
		break;
	case REBOOT_CMD_HALT:
		kernel_halt();
		do_exit(0);
		break;
	case REBOOT_CMD_POWER_OFF:
		kernel_power_off();
		do_exit(0);
		break;
	case REBOOT_CMD_RESTART2: {
		char buffer[256];
		long len = strncpy_from_user(buffer, (const char __user *)arg, sizeof(buffer) - 1);
		if (len < 0) {
			ret = -EFAULT;
			break;
		}
		buffer[len] = '\0';
		kernel_restart(buffer);
		break;
	}
	case REBOOT_CMD_KEXEC:
		ret = kexec_reboot();
		break;
	case REBOOT_CMD_SW_SUSPEND:
		ret = hibernation_start();
		break;
	default:
		ret = -EINVAL;
		break;
	}
	mutex_unlock(&reboot_mutex);
	return ret;
}

// Each word is judged by its first letters; a CPU number that does not
// convert ends the walk with its error.
int reboot_option_parse(char *str)
{
	restart_mode_default = false;
	while (str) {
		char *next = strchr(str, ',');
		if (next)
			*next = '\0';
		switch (*str) {
		case 'w':
			restart_mode = REBOOT_WARM;
			break;
		case 'c':
			restart_mode = REBOOT_COLD;
			break;
		case 'h':
			restart_mode = REBOOT_HARD;
			break;
		case 'g':
			restart_mode = REBOOT_GPIO;
			break;
		case 's': {
			const char *digits = nullptr;
			if (isdigit(str[1]))
				digits = str + 1;
			else if (str[1] == 'm' && str[2] == 'p' && isdigit(str[3]))
				digits = str + 3;
			if (!digits) {
				restart_mode = REBOOT_SOFT;
				break;
			}
			int cpu;
			int rc = kstrtoint(digits, 0, &cpu);
			if (next)
				*next = ',';
			if (rc)
				return rc;
			restart_cpu = cpu;
			break;
		}
		case 'b':
		case 'a':
		case 'k':
		case 't':
		case 'e':
		case 'p':
			restart_type_letter = *str;
			break;
		case 'f':
			restart_force = true;
			break;
		default:
			break;
		}
		if (next)
			*next = ',';
		str = next ? next + 1 : nullptr;
	}
	return 1;
}

}

static int __init reboot_setup(char *str)
{
	return reboot_option_parse(str);
}
__setup("reboot=", reboot_setup);
