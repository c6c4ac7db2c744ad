// Support-status warnings: drivers and modules call these from their probe
// or initialisation code with the device or driver name. Only the
// technology-preview marker taints, the kernel and the calling module.
#include <zorva/support_status.h>
#include <zorva/module.h>
#include <zorva/taint.h>
#include <zorva/printk.h>
#include <zorva/bitops.h>
#include <zorva/config.h>

extern "C" {

void mark_hardware_unsupported(const char *text)
{
	printk(KERN_CRIT "Warning: %s - this hardware has not undergone testing by TX4M and might not be "
	                 "certified. Please consult " CONFIG_SUPPORT_HARDWARE_URL " for certified hardware.\n",
	       text);
}

void mark_hardware_deprecated(const char *text)
{
	printk(KERN_CRIT "Warning: %s - this hardware is not recommended for new deployments. It continues "
	                 "to be supported in this Tessaryn release, but it is likely to be removed in the next "
	                 "major release. Driver updates and fixes for this device will be limited to critical "
	                 "issues. Please contact TX4M Support or your device's hardware vendor for additional "
	                 "information.\n",
	       text);
}

void mark_driver_unsupported(const char *name)
{
	printk(KERN_CRIT "Warning: %s - This driver has not undergone sufficient testing by TX4M for this "
	                 "release and therefore cannot be used in production systems.\n",
	       name ? name : "kernel");
}

void mark_tech_preview(const char *text, struct module *mod)
{
	const char *what = text ? text : mod ? mod->name : "kernel";
	printk(KERN_WARNING "TECH PREVIEW: %s may not be fully supported.\n"
	                    "Please review provided documentation for limitations.\n",
	       what);
	add_taint(TAINT_SUPPORT_29, LOCKDEP_STILL_OK);
	if (mod)
		set_bit(TAINT_SUPPORT_29, &mod->taints);
}

}
