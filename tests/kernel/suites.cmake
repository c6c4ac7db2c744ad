# One ctest test per in-kernel suite file: tests/kernel/<area>_test.cpp holds
# the suites named "<area>" or "<area>.<something>", and its test boots the
# test image with "ktest=<area>".
file(GLOB _suite_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/kernel/*_test.cpp)
foreach(f ${_suite_files})
  get_filename_component(_stem ${f} NAME_WE)
  string(REGEX REPLACE "_test$" "" _area ${_stem})
  add_test(NAME ktest.${_area}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-ktest.sh ${CMAKE_BINARY_DIR}/Image-test ${_area})
  set_tests_properties(ktest.${_area} PROPERTIES TIMEOUT 120)
endforeach()

include(${CMAKE_SOURCE_DIR}/tests/kernel/dts/dts.cmake)
include(${CMAKE_SOURCE_DIR}/tests/kernel/boot_checks.cmake)
