# Host unit tests of logic that needs no hardware (GoogleTest).
find_package(GTest REQUIRED)
file(GLOB_RECURSE HOST_TESTS CONFIGURE_DEPENDS tests/host/*_test.cpp)
if(HOST_TESTS)
  include(${CMAKE_SOURCE_DIR}/tests/host/host.cmake)
endif()
