# The crypto suite again on the CPU models that choose other
# implementations: cortex-a57 and max (with the AES and PMULL instructions);
# every algorithm registered at boot passes its self-test on each.
foreach(_cpu cortex-a57 max)
  add_test(NAME ktest.crypto.${_cpu}
    COMMAND ${CMAKE_COMMAND} -E env KTEST_CPU=${_cpu}
            ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test crypto)
  set_tests_properties(ktest.crypto.${_cpu} PROPERTIES TIMEOUT 120)
endforeach()
