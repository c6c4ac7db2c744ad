# Boots of their own: suites that need options on the command line, the PSCI
# conduit of a machine with EL2 (firmware at EL3: "smc"), and the ways the
# machine goes down through the firmware.
set(_kt ${CMAKE_SOURCE_DIR}/tests/kernel)
set(_run ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test)
set(_mc ${_kt}/machine-control.sh ${CMAKE_BINARY_DIR}/Image-test)

add_test(NAME ktest.setup_options COMMAND ${_run} setup_options "lpj=0x1234")
add_test(NAME ktest.resource_options COMMAND ${_run} resource_options
  "reserve=0x100,0x10,0x300,0x10,0x108,0x10,0x400,0x10,0x500,0x10,0x600,0x10 iomem=relaxed")
add_test(NAME ktest.psci_smc COMMAND ${_run} psci "ktest_psci_conduit=smc")
set_tests_properties(ktest.psci_smc PROPERTIES ENVIRONMENT "KTEST_MACHINE=virt,gic-version=3,virtualization=on")

# SYSTEM_OFF ends QEMU with status 0; without -no-reboot a reset would boot
# again and never end.
add_test(NAME machine.power_off COMMAND ${_mc} machine_off "reboot: Power down" exit)
# SYSTEM_RESET with -no-reboot ends QEMU; without it the machine boots
# again (and again), which a power-off would not do.
add_test(NAME machine.restart COMMAND ${_mc} machine_reset
  "reboot: Restarting system with command 'ktest'" exit -no-reboot)
add_test(NAME machine.restart_boots_again COMMAND ${_mc} machine_reset
  "reboot: Restarting system with command 'ktest'" again)
add_test(NAME machine.halt COMMAND ${_mc} machine_halt "reboot: System halted" hang -no-reboot)
# No restart hook: the restart handlers run, then the machine stops.
add_test(NAME machine.restart_without_hook COMMAND ${_mc} machine_no_reset
  "Reboot failed -- System halted" hang -no-reboot)
set_tests_properties(ktest.setup_options ktest.resource_options ktest.psci_smc machine.power_off
  machine.restart machine.restart_boots_again machine.halt machine.restart_without_hook
  PROPERTIES TIMEOUT 120)

# The EL2 stub: entered at EL2 on a CPU without the host extensions, so the
# kernel drops to EL1 and leaves the stub behind.
set_tests_properties(ktest.hyp_stub PROPERTIES ENVIRONMENT "KTEST_MACHINE=virt,gic-version=3,virtualization=on")
