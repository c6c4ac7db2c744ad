# Boot tests of the shipped image: the boot lines on each CPU and entry level,
# and the boot-mode words the primary entry records.
set(_bc ${CMAKE_SOURCE_DIR}/scripts/boot-check.py --image ${CMAKE_BINARY_DIR}/Image
        --elf ${CMAKE_BINARY_DIR}/Image.elf)
set(_boot_lines --expect "Booting Zorva on physical CPU 0x0"
    --expect "Zorva version 4\\.14\\.0-115\\.26\\.1\\.qd4x\\.51\\.aarch64\\.debug Tessaryn Zorva Harrowd Server @ TX4M \\(talvek@"
    --expect "Kernel command line: earlycon=pl011,0x9000000 boot-test-word")
set(_append --append "earlycon=pl011,0x9000000 boot-test-word")

# Entered at EL1: both words read EL1.
add_test(NAME boot.cortex-a57-el1 COMMAND ${_bc} --cpu cortex-a57 --machine virt,gic-version=3
         ${_append} ${_boot_lines} --words cpu_boot_modes=0xe11,0xe11)
# Entered at EL2 without VHE: drops to EL1, recorded as EL2.
add_test(NAME boot.cortex-a72-el2-drop COMMAND ${_bc} --cpu cortex-a72
         --machine virt,gic-version=3,virtualization=on ${_append} ${_boot_lines}
         --words cpu_boot_modes=0xe12,0xe12)
# Entered at EL2 with VHE: stays at EL2.
add_test(NAME boot.max-vhe COMMAND ${_bc} --cpu max --machine virt,gic-version=3,virtualization=on
         ${_append} ${_boot_lines} --words cpu_boot_modes=0xe12,0xe12)
# The first kernel thread runs every initcall level (each one reported with
# "initcall_debug"), frees the init memory and ends in the panic for a
# missing init program; the dumpers the initcalls registered report with it.
add_test(NAME boot.first-kernel-thread COMMAND ${_bc} --cpu cortex-a57 --machine virt,gic-version=3
         --append "earlycon=pl011,0x9000000 initcall_debug loglevel=8"
         --expect "initcall watermark_boot_init\\+0x0/0x[0-9a-f]+ returned 0 after [0-9]+ usecs"
         --expect "initcall arm64_map_entry_trampoline\\+0x0/0x[0-9a-f]+ returned 0 after"
         --expect "initcall [^ ]*enable_mrs_emulation[^ ]* returned 0 after"
         --expect "initcall crc_t10dif_mod_init\\+0x0/0x[0-9a-f]+ returned 0 after"
         --expect "calling  [^ ]*printk_late_setup[^ ]* @ 1"
         --expect "Freeing unused kernel memory: [0-9]+K"
         --expect "Kernel panic - not syncing: No working init found\\.  Try passing init= option to kernel\\. See Zorva Documentation/admin-guide/init\\.rst for guidance\\."
         --expect "CPU features: 0x" --expect "Kernel Offset: disabled" --expect "Memory Limit: none")
# A requested init program that cannot run is fatal at once.
add_test(NAME boot.init-requested COMMAND ${_bc} --cpu cortex-a57 --machine virt,gic-version=3
         --append "earlycon=pl011,0x9000000 init=/nonexistent"
         --expect "Kernel panic - not syncing: Requested init /nonexistent failed \\(error -2\\)\\.")
set_tests_properties(boot.first-kernel-thread boot.init-requested PROPERTIES TIMEOUT 90)

# The lock validator's boot lines, and no validator report during the boot.
add_test(NAME boot.lockdep COMMAND ${_bc} --cpu cortex-a72 --machine virt,gic-version=3 ${_append}
         --expect "Lock dependency validator: "
         --expect "\\.\\.\\. MAX_LOCKDEP_SUBCLASSES:  8"
         --expect "\\.\\.\\. MAX_LOCK_DEPTH:          48"
         --expect "\\.\\.\\. MAX_LOCKDEP_KEYS:        8191"
         --expect "\\.\\.\\. CLASSHASH_SIZE:          4096"
         --expect "\\.\\.\\. MAX_LOCKDEP_ENTRIES:     32768"
         --expect "\\.\\.\\. MAX_LOCKDEP_CHAINS:      65536"
         --expect "\\.\\.\\. CHAINHASH_SIZE:          32768"
         --expect " memory used by lock dependency info: [0-9]+ kB"
         --expect " per task-struct memory footprint: 1920 bytes"
         --reject "DEBUG_LOCKS_WARN_ON" --reject "WARNING: possible" --reject "WARNING: inconsistent lock state"
         --reject "lock order detected" --reject "WARNING: bad unlock balance" --reject "WARNING: held lock freed"
         --reject "still has locks held" --reject "Nested lock was not taken" --reject "BUG: MAX_"
         --reject "non-static key" --reject "invalid subclass" --reject "suspicious RCU usage")
set_tests_properties(boot.lockdep PROPERTIES TIMEOUT 90)
# The loader-facing headers of the flat image.
add_test(NAME boot.image-header COMMAND ${Python3_EXECUTABLE}
         ${CMAKE_SOURCE_DIR}/scripts/check-image-header.py ${CMAKE_BINARY_DIR}/Image
         ${CMAKE_BINARY_DIR}/Image.elf)
set_tests_properties(boot.cortex-a57-el1 boot.cortex-a72-el2-drop boot.max-vhe PROPERTIES TIMEOUT 90)

# Fatal exceptions: each boots the test image with one of the "fatal.*" suites
# of tests/kernel/traps_test.cpp, which provokes the exception, and checks the
# report and the panic on the serial line. The suites declare that they end
# in a panic, so the test runner ends QEMU with status 0 at the panic (and
# with a failing status when the kernel survives).
set(_fatal ${CMAKE_SOURCE_DIR}/scripts/boot-check.py --image ${CMAKE_BINARY_DIR}/Image-test
    --exit 0 --reject "kernel survived")
function(fatal_boot_test name)
  add_test(NAME boot.fatal.${name} COMMAND ${_fatal}
           --append "earlycon=pl011,0x9000000 ktest=fatal.${name}" ${ARGN})
  set_tests_properties(boot.fatal.${name} PROPERTIES TIMEOUT 90)
endfunction()
set(_oops_tail --expect "Process swapper/0 \\(pid: 0, stack limit = 0x[0-9a-f]+\\)"
    --expect "Call trace:" --expect "Code: ([0-9a-f]{8} ){4}\\([0-9a-f]{8}\\)"
    --expect "Kernel panic - not syncing: Fatal exception")
fatal_boot_test(bug --expect "------------\\[ cut here \\]------------"
  --expect "kernel BUG at tests/kernel/traps_test\\.cpp:[0-9]+!"
  --expect "Internal error: Oops - BUG: 0 \\[#1\\] SMP" ${_oops_tail})
fatal_boot_test(null_read
  --expect "Unable to handle kernel NULL pointer dereference at virtual address 00000008"
  --expect "Mem abort info:" --expect "Internal error: Oops: 9600000[4-7] \\[#1\\] SMP" ${_oops_tail})
fatal_boot_test(paging_request
  --expect "Unable to handle kernel paging request at virtual address ffff7ffffff00000"
  --expect "Internal error: Oops: 9600000[4-7] \\[#1\\] SMP" ${_oops_tail})
fatal_boot_test(undefined_instruction
  --expect "Internal error: undefined instruction: 0 \\[#1\\] SMP" ${_oops_tail})
fatal_boot_test(pc_alignment
  --expect "Internal error: Oops - SP/PC alignment exception: 8a000000 \\[#1\\] SMP" ${_oops_tail})
fatal_boot_test(bad_mode
  --expect "Bad mode in Synchronous Abort handler detected on CPU0, code 0x56000000 -- SVC \\(AArch64\\)"
  --expect "Internal error: Oops - bad mode: 0 \\[#1\\] SMP" ${_oops_tail})
fatal_boot_test(unknown_brk --expect "Unexpected kernel BRK exception at EL1"
  --expect "Unhandled debug exception: ptrace BRK handler \\(0xf20007ff\\) at 0x[0-9a-f]{16}"
  --expect "Internal error: : 0 \\[#1\\] SMP" ${_oops_tail})
fatal_boot_test(stack_overflow --expect "Insufficient stack space to handle exception!"
  --expect "ESR: 0xf2000800 -- BRK \\(AArch64\\)" --expect "FAR: 0x[0-9a-f]{16}"
  --expect "Task stack:     \\[0x[0-9a-f]{16}\\.\\.0x[0-9a-f]{16}\\]"
  --expect "IRQ stack:      \\[0x[0-9a-f]{16}\\.\\.0x[0-9a-f]{16}\\]"
  --expect "Overflow stack: \\[0x[0-9a-f]{16}\\.\\.0x[0-9a-f]{16}\\]"
  --expect "Kernel panic - not syncing: kernel stack overflow")
fatal_boot_test(serror --expect "SError Interrupt on CPU0, code 0xbf000000 -- SError"
  --expect "Kernel panic - not syncing: Asynchronous SError Interrupt")

# The entry suites once more at EL2 with the virtualisation host extensions
# (the kernel stays at EL2; user programs run in the EL2&0 regime).
foreach(_area entry traps)
  add_test(NAME ktest.${_area}.vhe
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test ${_area})
  set_tests_properties(ktest.${_area}.vhe PROPERTIES TIMEOUT 120
    ENVIRONMENT "KTEST_CPU=max;KTEST_MACHINE=virt,gic-version=3,virtualization=on")
endforeach()

# The same image entered by UEFI firmware (edk2, without ACPI so that the
# firmware hands over the device tree): the boot stub's messages, then the
# same boot lines as a direct boot, with the firmware's tables found. One
# boot per CPU model; "max" runs the firmware and the stub at EL2.
set(_edk2 -bios /usr/share/qemu-efi-aarch64/QEMU_EFI.fd)
set(_stub_lines --expect "EFI stub: Booting Zorva Kernel\\.\\.\\."
    --expect "EFI stub: Using DTB from configuration table"
    --expect "EFI stub: Exiting boot services and installing virtual address map\\.\\.\\.")
set(_efi_lines --expect "efi: EFI v2\\.[0-9]+ by EDK II" --expect "efi: +SMBIOS 3\\.0=0x[0-9a-f]+"
    --reject "WARNING: x1-x3 nonzero")
foreach(_cpu cortex-a57 cortex-a72 max)
  set(_m virt,gic-version=3,acpi=off)
  if(_cpu STREQUAL max)
    set(_m virt,gic-version=3,acpi=off,virtualization=on)
  endif()
  add_test(NAME boot.efi.${_cpu} COMMAND ${_bc} --cpu ${_cpu} --machine ${_m} ${_append}
           ${_stub_lines} ${_boot_lines} ${_efi_lines} -- ${_edk2})
  set_tests_properties(boot.efi.${_cpu} PROPERTIES TIMEOUT 90)
endforeach()
# "quiet" silences the stub's information, not the boot.
add_test(NAME boot.efi.quiet COMMAND ${_bc} --machine virt,gic-version=3,acpi=off
         --append "earlycon=pl011,0x9000000 quiet"
         --expect "Booting Zorva on physical CPU 0x0" --reject "EFI stub: Booting" -- ${_edk2})
# A device tree named on the command line that cannot be read: the stub
# refuses to boot, says why, and returns to the firmware.
add_test(NAME boot.efi.dtb_refused COMMAND ${_bc} --machine virt,gic-version=3,acpi=off
         --append "earlycon=pl011,0x9000000 dtb=missing.dtb"
         --expect "EFI stub: ERROR: Failed to open file: missing\\.dtb"
         --expect "EFI stub: ERROR: Failed to load device tree!"
         --settle 1 --reject "Booting Zorva on physical" -- ${_edk2})
set_tests_properties(boot.efi.quiet boot.efi.dtb_refused PROPERTIES TIMEOUT 90)
