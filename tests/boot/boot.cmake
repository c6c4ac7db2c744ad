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
# The loader-facing headers of the flat image.
add_test(NAME boot.image-header COMMAND ${Python3_EXECUTABLE}
         ${CMAKE_SOURCE_DIR}/scripts/check-image-header.py ${CMAKE_BINARY_DIR}/Image
         ${CMAKE_BINARY_DIR}/Image.elf)
set_tests_properties(boot.cortex-a57-el1 boot.cortex-a72-el2-drop boot.max-vhe PROPERTIES TIMEOUT 90)
