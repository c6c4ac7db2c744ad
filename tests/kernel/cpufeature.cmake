# The capability suite runs once per CPU model of the test machines, and on
# max also with virtualisation on (the kernel stays at EL2 with VHE): the
# suite checks what each model's identification registers must yield.
set_tests_properties(ktest.cpufeature PROPERTIES ENVIRONMENT KTEST_CPU=cortex-a72)
foreach(_run cortex-a57 max max-vhe)
  set(_env KTEST_CPU=${_run})
  if(_run STREQUAL "max-vhe")
    set(_env "KTEST_CPU=max;KTEST_MACHINE=virt,gic-version=3,virtualization=on")
  endif()
  add_test(NAME ktest.cpufeature.${_run}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test cpufeature)
  set_tests_properties(ktest.cpufeature.${_run} PROPERTIES TIMEOUT 120 ENVIRONMENT "${_env}")
endforeach()

# What the boot's initcalls and capability enable hooks set up, once more on
# a CPU model with Privileged Access Never, with two CPUs.
add_test(NAME ktest.initcall.max
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test initcall.boot "" -- -smp 2)
set_tests_properties(ktest.initcall.max PROPERTIES TIMEOUT 120 ENVIRONMENT KTEST_CPU=max)
