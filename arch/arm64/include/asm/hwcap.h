// Hardware capabilities user programs see: the bits of `elf_hwcap`, handed to
// every program in its auxiliary vector and listed in /proc/cpuinfo.
#pragma once

#define HWCAP_FP (1UL << 0)
#define HWCAP_ASIMD (1UL << 1)
#define HWCAP_EVTSTRM (1UL << 2)
#define HWCAP_AES (1UL << 3)
#define HWCAP_PMULL (1UL << 4)
#define HWCAP_SHA1 (1UL << 5)
#define HWCAP_SHA2 (1UL << 6)
#define HWCAP_CRC32 (1UL << 7)
#define HWCAP_ATOMICS (1UL << 8)
#define HWCAP_FPHP (1UL << 9)
#define HWCAP_ASIMDHP (1UL << 10)
#define HWCAP_CPUID (1UL << 11)
#define HWCAP_ASIMDRDM (1UL << 12)
#define HWCAP_JSCVT (1UL << 13)
#define HWCAP_FCMA (1UL << 14)
#define HWCAP_LRCPC (1UL << 15)
#define HWCAP_DCPOP (1UL << 16)
#define HWCAP_ASIMDFHM (1UL << 23)

// Kinds of hardware-capability table entries: only native (64-bit) words exist.
#define CAP_HWCAP 1

#ifndef __ASSEMBLY__
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
extern u64 elf_hwcap;
// The /proc/cpuinfo name of each `elf_hwcap` bit; null for bits without one.
extern const char *const arm64_hwcap_str[64];
__END_C

static inline bool cpu_have_hwcap(u64 bits) { return (elf_hwcap & bits) == bits; }
#endif
