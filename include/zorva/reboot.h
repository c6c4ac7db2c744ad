// Reboot, halt and power-off: bringing the machine down in order.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/notifier.h>
#include <zorva/uaccess.h>

// Events of the reboot notifier chain.
#define SYS_RESTART 0x0001
#define SYS_HALT 0x0002
#define SYS_POWER_OFF 0x0003

// How the machine restarts (`restart_mode`).
enum reboot_mode {
	REBOOT_COLD = 0,
	REBOOT_WARM = 1,
	REBOOT_HARD = 2,
	REBOOT_SOFT = 3,
	REBOOT_GPIO = 4,
};

// Commands of the reboot system call.
#define REBOOT_CMD_RESTART 0x01234567U
#define REBOOT_CMD_HALT 0xCDEF0123U
#define REBOOT_CMD_CAD_ON 0x89ABCDEFU
#define REBOOT_CMD_CAD_OFF 0x00000000U
#define REBOOT_CMD_POWER_OFF 0x4321FEDCU
#define REBOOT_CMD_RESTART2 0xA1B2C3D4U
#define REBOOT_CMD_SW_SUSPEND 0xD000FCE2U
#define REBOOT_CMD_KEXEC 0x45584543U

// The magic values the reboot system call must be given: the first, and one
// of the four second ones. User space uses the same values.
#define REBOOT_MAGIC1 0x5a6f7276U
#define REBOOT_MAGIC2 0x54616c76U
#define REBOOT_MAGIC2A 0x0b00700dU
#define REBOOT_MAGIC2B 0x2a1b0c4dU
#define REBOOT_MAGIC2C 0x70776f66U

#define POWEROFF_CMD_SIZE 256

struct pid;

__BEGIN_C
extern int restart_mode;
extern int restart_cpu;
extern char restart_type_letter;
extern bool restart_force;
extern bool restart_mode_default;
extern int cad_enabled;
extern struct pid *cad_pid;
extern char poweroff_cmd[POWEROFF_CMD_SIZE];
extern bool poweroff_forced;
extern void (*pm_power_off)(void);
extern void (*power_off_prepare_hook)(void);
extern struct blocking_notifier_head reboot_notifier_list;
extern struct atomic_notifier_head restart_handler_list;

int register_reboot_notifier(struct notifier_entry *nb);
int unregister_reboot_notifier(struct notifier_entry *nb);
int register_restart_handler(struct notifier_entry *nb);
int unregister_restart_handler(struct notifier_entry *nb);
void restart_handlers_run(const char *cmd);

void reboot_prepare_restart(const char *cmd);
void reboot_bind_to_boot_cpu(void);
void kernel_restart(const char *cmd);
void kernel_halt(void);
void kernel_power_off(void);
void emergency_restart(void);
void orderly_poweroff(bool force);
void orderly_reboot(void);
void reboot_ctrl_alt_del(void);

long sys_reboot(int magic1, int magic2, unsigned int cmd, void __user *arg);
// The "reboot=" boot option: 1, or the error of a CPU number that does not
// convert.
int reboot_option_parse(char *str);
__END_C
