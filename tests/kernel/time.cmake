# The timer's boot lines on the shipped image: the architected timer's
# banner (the virtual timer at EL1, the physical one when the kernel could
# run a hypervisor), the counter as clock source and scheduler clock, and
# the delay calibration from the timer frequency or from "lpj=".
set(_time_bc ${CMAKE_SOURCE_DIR}/scripts/boot-check.py --image ${CMAKE_BINARY_DIR}/Image
    --elf ${CMAKE_BINARY_DIR}/Image.elf --cpu cortex-a72)
add_test(NAME boot.timer COMMAND ${_time_bc} --append "earlycon=pl011,0x9000000"
  --expect "arch_timer: cp15 timer\\(s\\) running at 62.50MHz \\(virt\\)\\."
  --expect "clocksource: arch_sys_counter: mask: 0xffffffffffffff max_cycles: 0x1cd42e208c, max_idle_ns: 881590405314 ns"
  --expect "sched_clock: 56 bits at 62MHz, resolution 16ns, wraps every 4398046511096ns"
  --expect "Calibrating delay loop \\(skipped\\), value calculated using timer frequency\\.\\. 125\\.00 BogoMIPS \\(lpj=625000\\)")
add_test(NAME boot.timer-el2 COMMAND ${_time_bc} --machine virt,gic-version=3,virtualization=on
  --append "earlycon=pl011,0x9000000"
  --expect "arch_timer: cp15 timer\\(s\\) running at 62.50MHz \\(phys\\)\\.")
add_test(NAME boot.timer-lpj COMMAND ${_time_bc} --append "earlycon=pl011,0x9000000 lpj=1234567"
  --expect "Calibrating delay loop \\(skipped\\) preset value\\.\\. 246\\.91 BogoMIPS \\(lpj=1234567\\)")
set_tests_properties(boot.timer boot.timer-el2 boot.timer-lpj PROPERTIES TIMEOUT 90)
