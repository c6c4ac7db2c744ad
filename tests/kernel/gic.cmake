# The interrupt-controller suites run on the machine of their controller:
# GICv3 with the ITS, GICv2 with its GICv2m frame; each again entered at EL2,
# where the drivers use the split EOI/deactivate mode.
set_tests_properties(ktest.gicv3 PROPERTIES ENVIRONMENT "KTEST_MACHINE=virt,gic-version=3,its=on")
set_tests_properties(ktest.gicv2 PROPERTIES ENVIRONMENT "KTEST_MACHINE=virt,gic-version=2")
foreach(_gic gicv3 gicv2)
  add_test(NAME ktest.${_gic}.split-eoi
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test ${_gic})
endforeach()
set_tests_properties(ktest.gicv3.split-eoi PROPERTIES TIMEOUT 120
  ENVIRONMENT "KTEST_MACHINE=virt,gic-version=3,its=on,virtualization=on")
set_tests_properties(ktest.gicv2.split-eoi PROPERTIES TIMEOUT 120
  ENVIRONMENT "KTEST_MACHINE=virt,gic-version=2,virtualization=on")

# The controllers' boot lines on the shipped image.
set(_gic_bc ${CMAKE_SOURCE_DIR}/scripts/boot-check.py --image ${CMAKE_BINARY_DIR}/Image
    --elf ${CMAKE_BINARY_DIR}/Image.elf --cpu cortex-a72 --append "earlycon=pl011,0x9000000")
add_test(NAME boot.gicv3-its COMMAND ${_gic_bc} --machine virt,gic-version=3,its=on
  --expect "GICv3: Distributor has no Range Selector support"
  --expect "GICv3: no VLPI support, no direct LPI support"
  --expect "ITS \\[mem 0x08080000-0x0809ffff\\]"
  --expect "ITS@0x0000000008080000: allocated 8192 Devices @[0-9a-f]+ \\(indirect, esz 8, psz 64K, shr 1\\)"
  --expect "ITS@0x0000000008080000: allocated 8192 Interrupt Collections @[0-9a-f]+ \\(flat, esz 8, psz 64K, shr 1\\)"
  --expect "GIC: using LPI property table @0x[0-9a-f]{16}"
  --expect "GICv3: CPU0: found redistributor 0 region 0:0x00000000080a0000"
  --expect "CPU0: using LPI pending table @0x[0-9a-f]{16}")
add_test(NAME boot.gicv3-split-eoi COMMAND ${_gic_bc} --machine virt,gic-version=3,virtualization=on
  --expect "GICv3: GIC: Using split EOI/Deactivate mode"
  --expect "GICv3: Distributor has no Range Selector support"
  --expect "GICv3: CPU0: found redistributor 0 region 0:0x00000000080a0000")
add_test(NAME boot.gicv2 COMMAND ${_gic_bc} --machine virt,gic-version=2
  --expect "GICv2m: range\\[mem 0x08020000-0x08020fff\\], SPI\\[80:143\\]")
add_test(NAME boot.gicv2-split-eoi COMMAND ${_gic_bc} --machine virt,gic-version=2,virtualization=on
  --expect "GIC: Using split EOI/Deactivate mode"
  --expect "GICv2m: range\\[mem 0x08020000-0x08020fff\\], SPI\\[80:143\\]")
set_tests_properties(boot.gicv3-its boot.gicv3-split-eoi boot.gicv2 boot.gicv2-split-eoi PROPERTIES TIMEOUT 90)
