# Checks of the test harness itself: runs that must be reported as failed,
# each for its own reason (the suites are in tests/kernel/framework/
# harness_cases.cpp), and the verdict on a table of outputs.
set(_kt ${CMAKE_SOURCE_DIR}/tests/kernel)
set(_hc ${_kt}/harness-check.sh)
set(_img ${CMAKE_BINARY_DIR}/Image-test)
set(_run ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${_img})
set(_bc ${CMAKE_SOURCE_DIR}/scripts/boot-check.py --image ${_img} --elf ${_img}.elf --timeout 30)
set(_harness_tests)
# harness_check(<name> <expected status> <texts...> -- <command...>)
function(harness_check name status)
  add_test(NAME harness.${name} COMMAND ${_hc} ${status} ${ARGN})
  set(_harness_tests ${_harness_tests} harness.${name} PARENT_SCOPE)
endfunction()

# A failed case: the closing line and the status say so.
harness_check(case_fails 1 "ktest: FAIL harness.fails.a_case_that_fails"
  "run-ktest: FAILED: 1 case(s) failed (QEMU status 1)" -- ${_run} harness.fails)
# A failure logged, then the machine powered off or restarted (which used to
# end QEMU with status 0): the run ends at once, saying why.
harness_check(power_off_after_failure 4
  "ktest: harness.fails_then_powers_off.fails_then_powers_off: unexpected power-off"
  "run-ktest: FAILED: no closing line" -- ${_run} harness.fails_then_powers_off)
harness_check(restart_after_failure 4
  "ktest: harness.fails_then_restarts.fails_then_restarts: unexpected restart"
  "run-ktest: FAILED: no closing line" -- ${_run} harness.fails_then_restarts)
# A panic and an oops end QEMU at once instead of spinning until the timeout.
harness_check(panic 3
  "ktest: harness.panics.panics: unexpected panic: planted by the harness check"
  -- ${_run} harness.panics)
harness_check(oops 3 "Unable to handle kernel NULL pointer dereference"
  "ktest: harness.oopses.oopses: unexpected panic: Fatal exception" -- ${_run} harness.oopses)
# The firmware powers off behind the kernel's back: QEMU's status is 0, but
# there is no closing line.
harness_check(firmware_power_off 1 "run-ktest: FAILED: no closing line 'ktest: N passed, M failed' (QEMU status 0)"
  -- ${_run} harness.firmware_power_off)
# Runs in which nothing ran.
harness_check(no_cases 1 "ktest: 0 passed, 0 failed" "run-ktest: FAILED: no case ran (QEMU status 0)"
  -- ${_run} harness.no_cases)
harness_check(no_such_suite 2 "ktest: no suite matches 'harness.nosuch'" -- ${_run} harness.nosuch)
harness_check(ending_suite_among_others 2 "selects a suite that ends the machine among others"
  -- ${_run} harness.forgets_to_power_off,harness.fails)
# A lock-validator report in a suite that does not expect one: every case
# passes, the run fails.
harness_check(lock_report 1 "ktest: 1 passed, 0 failed"
  "run-ktest: FAILED: lock validator report in harness.lock_report.releases_unheld_lock: "
  -- ${_run} harness.lock_report)
# A suite that should take the machine down returns instead.
harness_check(machine_stays_up 1
  "returned; the case should have taken the machine down"
  "ktest: FAIL harness.forgets_to_power_off.forgets_to_power_off"
  "machine-control: never printed: reboot: Power down"
  -- ${_kt}/machine-control.sh ${_img} harness.forgets_to_power_off "reboot: Power down" exit)
# boot-check: memory words of a machine that has already ended (the words
# are read 2 s after its last line, long after it ended), and a status other
# than the one expected.
harness_check(words_after_exit 1
  "boot-check: QEMU ended by itself with status 0 before the memory words could be read"
  -- ${_bc} --append "earlycon=pl011,0x9000000 ktest=harness.no_cases"
  --expect "ktest: 0 passed, 0 failed" --settle 2 --words cpu_boot_modes=0xe11,0xe11)
harness_check(exit_status 1 "boot-check: QEMU ended with status 1, expected 0"
  -- ${_bc} --append "earlycon=pl011,0x9000000 ktest=harness.fails" --exit 0)

add_test(NAME harness.verdict COMMAND ${_kt}/harness-verdict.sh)
set_tests_properties(${_harness_tests} harness.verdict PROPERTIES TIMEOUT 60)
