// UEFI: the firmware's tables and runtime services as the kernel uses them.
#pragma once
#include <zorva/compiler.h>

// Bits of the UEFI state tested with efi_enabled().
#define EFI_BOOT 0
#define EFI_CONFIG_TABLES 2
#define EFI_RUNTIME_SERVICES 3

__BEGIN_C
void efi_init(void);
bool efi_enabled(int bit);
// Resets the machine through the runtime services; returns only when they
// are unusable or the firmware returns.
void efi_reboot(int mode, const char *cmd);
__END_C
