# Host unit tests of kernel logic that needs no hardware (GoogleTest).
#
# Kernel sources are compiled for the host with TALVEK_HOST defined: the
# kernel's headers then take the C library's declarations of the standard
# string functions instead of declaring their own, so kernel code and the host
# C library never define the same symbol. Sources that define C library names
# (the kernel's own string and printf engines) are tested in-kernel instead.
# Services a tested file calls but the host lacks (printk, panic, the
# placeholders) come from tests/host/support. Test files include standard
# headers before kernel headers: the kernel's attribute macros (__init, ...)
# would otherwise rename identifiers inside the standard library.
find_package(GTest REQUIRED)
# The host shims under tests/host/support/include come before the
# architecture's headers, which they partly replace.
set(HOST_KERNEL_INCLUDES ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/host/support/include
    ${CMAKE_SOURCE_DIR}/arch/arm64/include)
file(GLOB HOST_SUPPORT_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/support/*.cpp)
# The real spinlocks: library code that locks runs them on the host too.
set(HOST_LOCKING_SRCS kernel/locking/spinlock.cpp kernel/locking/spinlock_debug.cpp
    kernel/locking/qspinlock.cpp kernel/locking/qrwlock.cpp)
list(TRANSFORM HOST_LOCKING_SRCS PREPEND ${CMAKE_SOURCE_DIR}/)
add_library(host_support STATIC ${HOST_SUPPORT_SRCS} ${HOST_LOCKING_SRCS})
target_include_directories(host_support PUBLIC ${HOST_KERNEL_INCLUDES})
target_compile_definitions(host_support PUBLIC TALVEK_HOST=1)

# talvek_host_objects(<name> <kernel sources...>): kernel sources that several
# tests build with, compiled once (an object library host_objs_<name>).
function(talvek_host_objects name)
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE _srcs)
  add_library(host_objs_${name} OBJECT ${_srcs})
  target_link_libraries(host_objs_${name} PUBLIC host_support)
  target_compile_options(host_objs_${name} PRIVATE -Wall -Wno-unused-parameter)
endfunction()

# talvek_host_test(<area> [SOURCES <kernel sources...>] [OBJECTS <names...>])
# builds tests/host/<area>_test.cpp with the named kernel sources and object
# libraries into one test binary.
function(talvek_host_test area)
  cmake_parse_arguments(T "" "" "SOURCES;OBJECTS" ${ARGN})
  set(_srcs)
  foreach(s ${T_SOURCES})
    list(APPEND _srcs ${CMAKE_SOURCE_DIR}/${s})
  endforeach()
  foreach(o ${T_OBJECTS})
    list(APPEND _srcs $<TARGET_OBJECTS:host_objs_${o}>)
  endforeach()
  add_executable(host_${area}_test ${CMAKE_SOURCE_DIR}/tests/host/${area}_test.cpp ${_srcs})
  target_link_libraries(host_${area}_test PRIVATE host_support GTest::gtest GTest::gtest_main)
  target_compile_options(host_${area}_test PRIVATE -Wall -Wno-unused-parameter)
  add_test(NAME host.${area} COMMAND host_${area}_test)
  set_tests_properties(host.${area} PROPERTIES TIMEOUT 120)
endfunction()

include(${CMAKE_SOURCE_DIR}/tests/host/host.cmake)

# Every cross-file declaration of the host tests and their stand-ins once
# (scripts/check-declarations.py, as for the kernel tree).
add_test(NAME host.declarations COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-declarations.py ${CMAKE_BINARY_DIR})
