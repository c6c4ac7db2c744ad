# One ctest test per in-kernel suite file: tests/kernel/<area>_test.cpp holds
# the suites named "<area>" or "<area>.<something>", and its test boots the
# test image with "ktest=<area>" and the words KTEST_WORDS_<area>, if any.
set(KTEST_WORDS_cmdline "ktest_early=boot ktest_claim=boot init=/sbin/ktest foo=bar nosuchflag \
foo=baz qv=\"a b\" otherdrv.x=1 ktestcl.knob=9 ktest_boot_core=5 initcall_blacklist=fn_a,fn_b \
coredump_filter=0x3ff reset_devices rodata=off -- after1 k=v")

set(KTEST_WORDS_memblock "memblock=debug")
set(KTEST_WORDS_slub_debug "slub_debug=FZPU,ktest_dbg")
set(KTEST_WORDS_kmemleak "kmemleak=on")
set(KTEST_WORDS_schedsmp "sched_debug ignore_loglevel")
set(KTEST_WORDS_schedisol "isolcpus=3")
# The shortest stall time-out (3 s, plus the 5 s every time-out has).
set(KTEST_WORDS_rcustall "rcupdate.rcu_cpu_stall_timeout=3")

# The decompressors' archives, made by the standard tools at build time and
# read by the suite (and the benchmark) through semihosting.
set(DECOMPRESS_SAMPLES ${CMAKE_BINARY_DIR}/decompress-samples)
set(_samples)
foreach(_base sample.cpio small.cpio)
  list(APPEND _samples ${DECOMPRESS_SAMPLES}/${_base})
  foreach(_ext gz bz2 lzma xz lzo lz4)
    list(APPEND _samples ${DECOMPRESS_SAMPLES}/${_base}.${_ext})
  endforeach()
endforeach()
list(APPEND _samples ${DECOMPRESS_SAMPLES}/stored.lzo)
add_custom_command(OUTPUT ${_samples}
  COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/decompress/make-samples.sh ${CMAKE_SOURCE_DIR} ${DECOMPRESS_SAMPLES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/kernel/decompress/make-samples.sh VERBATIM)
add_custom_target(decompress_samples ALL DEPENDS ${_samples})
set(KTEST_WORDS_decompress "decompress_dir=${DECOMPRESS_SAMPLES}")

# Extra QEMU options of an area: time runs with exact virtual time (one
# nanosecond per instruction, no real-time sleeping while the CPU idles).
set(KTEST_QEMU_time -icount shift=0,sleep=off)
set(KTEST_QEMU_sched_time -icount shift=0,sleep=off)

# Areas that need several CPUs: extra QEMU arguments.
set(KTEST_QEMU_errata -smp 4)
set(KTEST_QEMU_topology -smp 4)
# Memory above 4 GiB: the software I/O TLB is set up at boot.
set(KTEST_QEMU_dma -m 5G)
set(KTEST_QEMU_smp_call -smp 4)
set(KTEST_QEMU_rhashtable -smp 4)
set(KTEST_QEMU_schedsmp -smp 4)
set(KTEST_QEMU_schedisol -smp 4)
set(KTEST_QEMU_addrspace_smp -smp 4)
set(KTEST_QEMU_rcu -smp 4)
set(KTEST_QEMU_rcustall -smp 4)
set(KTEST_QEMU_workqueue -smp 2)
set(KTEST_QEMU_mutex -smp 4)
set(KTEST_QEMU_rwsem -smp 4)
set(KTEST_QEMU_rtmutex -smp 4)

# The UEFI suites boot the test image through the boot stub under edk2
# (no ACPI, so that the firmware hands over the device tree).
set(KTEST_QEMU_efi -bios /usr/share/qemu-efi-aarch64/QEMU_EFI.fd)

# Areas whose tests compare with what QEMU's own device tree says run
# through a script that reads it and passes it on.
set(KTEST_RUNNER_fdt ${CMAKE_SOURCE_DIR}/tests/kernel/run-with-virt-machine.sh)
set(KTEST_RUNNER_of_unflatten ${KTEST_RUNNER_fdt})

file(GLOB _suite_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/kernel/*_test.cpp)
foreach(f ${_suite_files})
  get_filename_component(_stem ${f} NAME_WE)
  string(REGEX REPLACE "_test$" "" _area ${_stem})
  set(_runner ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh)
  if(DEFINED KTEST_RUNNER_${_area})
    set(_runner ${KTEST_RUNNER_${_area}})
  endif()
  set(_qemu_args)
  if(DEFINED KTEST_QEMU_${_area})
    set(_qemu_args -- ${KTEST_QEMU_${_area}})
  endif()
  add_test(NAME ktest.${_area}
    COMMAND ${_runner} ${CMAKE_BINARY_DIR}/Image-test ${_area} "${KTEST_WORDS_${_area}}" ${_qemu_args})
  set_tests_properties(ktest.${_area} PROPERTIES TIMEOUT 120)
endforeach()

set_tests_properties(ktest.efi PROPERTIES ENVIRONMENT "KTEST_MACHINE=virt,gic-version=3,acpi=off")

include(${CMAKE_SOURCE_DIR}/tests/kernel/dts/dts.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/boot_checks.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/cpufeature.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/machine.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/mm_boot.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/memory.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/harness.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/gic.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/time.cmake)

# The RAM disk edk2 passes as "initrd=initrd" (QEMU's -initrd) loaded by the
# stub; a variable written before a ResetSystem reset read after it.
file(SIZE ${CMAKE_SOURCE_DIR}/LICENSE _license_size)
add_test(NAME ktest.efi_initrd COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test
  efi_initrd "efi_initrd_size=${_license_size}" -- ${KTEST_QEMU_efi} -initrd ${CMAKE_SOURCE_DIR}/LICENSE)
add_test(NAME ktest.efi_persist COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/efi-persist.sh
  ${CMAKE_BINARY_DIR}/Image-test)
set_tests_properties(ktest.efi_initrd PROPERTIES TIMEOUT 120
  ENVIRONMENT "KTEST_MACHINE=virt,gic-version=3,acpi=off")
set_tests_properties(ktest.efi_persist PROPERTIES TIMEOUT 120)
include(${CMAKE_SOURCE_DIR}/tests/kernel/crypto.cmake)
