// Restarting and powering off through the UEFI runtime services.
#include <zorva/efi.h>
#include <zorva/reboot.h>

extern "C" void efi_reboot(int mode, const char *cmd)
{
	if (!efi_enabled(EFI_RUNTIME_SERVICES) || !efi.reset_system)
		return;
	int type = mode == REBOOT_WARM || mode == REBOOT_SOFT ? EFI_RESET_WARM : EFI_RESET_COLD;
	efi.reset_system(type, EFI_SUCCESS, 0, nullptr);
}
