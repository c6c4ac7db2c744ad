# The kernel image, its test build, and the tests that boot them under QEMU.
set(TALVEK_ROOT ${CMAKE_SOURCE_DIR})
set(ARM64PK ${CMAKE_SOURCE_DIR}/build/arm64pk CACHE PATH "unpacked Debian arm64 libraries")
find_program(QEMU qemu-system-aarch64 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KERNEL_DIRS arch init kernel mm crypto lib drivers fs ipc block security net)
set(KERNEL_SRCS)
foreach(d ${KERNEL_DIRS})
  file(GLOB_RECURSE _s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.S ${d}/*.c)
  list(APPEND KERNEL_SRCS ${_s})
endforeach()

# Code that runs with the MMU off: strict alignment, PC-relative only.
set(EARLY_SRCS ${CMAKE_SOURCE_DIR}/arch/arm64/kernel/early_tables.cpp)
list(REMOVE_ITEM KERNEL_SRCS ${EARLY_SRCS})

string(TIMESTAMP BUILD_DATE "%a %b %d %H:%M:%S UTC %Y" UTC)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE _ccver
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[^\n]*" COMPILER_LINE "${_ccver}")
cmake_host_system_information(RESULT BUILD_HOST QUERY HOSTNAME)

set(KERNEL_INCLUDES ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/arch/arm64/include
    ${CMAKE_SOURCE_DIR}/include/libc ${ARM64PK}/include)
set(KERNEL_WARNINGS -Wall -Wextra -Wthread-safety -Wno-unused-parameter -Wno-missing-field-initializers
    -Wno-c99-designator -Wno-gnu-designator -Wno-unused-function)
# Source paths in BUG/WARN reports are relative to the tree.
set(KERNEL_COPTS -O2 -g -fstack-protector-strong -mstack-protector-guard=global
    -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/= ${KERNEL_WARNINGS})

add_library(kernel_early OBJECT ${EARLY_SRCS})
target_include_directories(kernel_early PRIVATE ${KERNEL_INCLUDES})
target_compile_options(kernel_early PRIVATE -O2 -g -mstrict-align -fno-stack-protector ${KERNEL_WARNINGS})

# The EFI boot stub runs at the firmware's load address: no jump tables (nor
# any other table of absolute addresses).
file(GLOB STUB_SRCS CONFIGURE_DEPENDS drivers/firmware/efi/libstub/*.cpp)
set_source_files_properties(${STUB_SRCS} PROPERTIES COMPILE_OPTIONS "-fno-jump-tables")

# Each source's module name (its base name), for its dynamic-debug sites.
function(talvek_module_names)
  foreach(src ${ARGN})
    get_filename_component(_mod ${src} NAME_WE)
    string(REPLACE "-" "_" _mod ${_mod})
    set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS "DEBUG_MODULE_NAME=\"${_mod}\"")
  endforeach()
endfunction()
talvek_module_names(${KERNEL_SRCS})

add_library(kernel_core OBJECT ${KERNEL_SRCS})
target_include_directories(kernel_core PRIVATE ${KERNEL_INCLUDES})
target_compile_options(kernel_core PRIVATE ${KERNEL_COPTS})
set_source_files_properties(${CMAKE_SOURCE_DIR}/init/version.cpp PROPERTIES COMPILE_DEFINITIONS
  "ZORVA_BUILD_ACCOUNT=\"talvek@${BUILD_HOST}\";ZORVA_COMPILER=\"${COMPILER_LINE}\";ZORVA_BUILD_DATE=\"${BUILD_DATE}\"")

# The early objects may carry only PC-relative relocations in their code.
add_custom_target(check_early_relocs ALL
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-early-relocs.sh $<TARGET_OBJECTS:kernel_early>
  DEPENDS kernel_early COMMAND_EXPAND_LISTS VERBATIM)

set(LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/arch/arm64/kernel/kernel.ld)
# Debian's static libraries: the device-tree library and the decompressors' zlib,
# libbz2, liblzma, liblzo2 and liblz4 (all called, never rebuilt; NOTICE names them).
set(KERNEL_LIBS ${ARM64PK}/lib/libfdt.a ${ARM64PK}/lib/libz.a ${ARM64PK}/lib/libbz2.a
    ${ARM64PK}/lib/liblzma.a ${ARM64PK}/lib/liblzo2.a ${ARM64PK}/lib/liblz4.a)

# Links an image from the kernel objects plus extra objects, with its symbol
# table (scripts/link-kernel.sh), and flattens it.
function(talvek_image name)
  set(_objs $<TARGET_OBJECTS:kernel_early> $<TARGET_OBJECTS:kernel_core> ${ARGN})
  add_custom_command(OUTPUT ${name}.elf
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/link-kernel.sh ${name}.elf ${LINKER_SCRIPT} ${_objs} ${KERNEL_LIBS}
    DEPENDS ${_objs} ${LINKER_SCRIPT} ${KERNEL_LIBS} ${CMAKE_SOURCE_DIR}/scripts/link-kernel.sh
            ${CMAKE_SOURCE_DIR}/scripts/gen-kallsyms.py
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_command(OUTPUT ${name}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${name}.elf ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-image-header.py ${name} ${name}.elf
    DEPENDS ${name}.elf ${CMAKE_SOURCE_DIR}/scripts/check-image-header.py VERBATIM)
  add_custom_target(${name}_flat ALL DEPENDS ${name})
endfunction()

talvek_image(Image)

# The test build: the same kernel plus the in-kernel suites and their runner.
file(GLOB_RECURSE KTEST_SRCS CONFIGURE_DEPENDS tests/kernel/*.cpp)
talvek_module_names(${KTEST_SRCS})
add_library(ktest_objs OBJECT ${KTEST_SRCS})
target_include_directories(ktest_objs PRIVATE ${KERNEL_INCLUDES} ${CMAKE_SOURCE_DIR}/tests/kernel)
# The suites take and drop locks in separate steps and misuse them on
# purpose (lock in one case function, unlock in another): no lock analysis.
target_compile_options(ktest_objs PRIVATE ${KERNEL_COPTS} -Wno-thread-safety-analysis)
talvek_image(Image-test $<TARGET_OBJECTS:ktest_objs>)

include(${CMAKE_SOURCE_DIR}/tests/kernel/suites.cmake)
include(${CMAKE_SOURCE_DIR}/tests/boot/boot.cmake)

# Every cross-file declaration once, in its owner's header, with one
# signature (scripts/check-declarations.py reads compile_commands.json).
add_test(NAME declarations COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-declarations.py ${CMAKE_BINARY_DIR})
add_test(NAME declarations.selftest COMMAND ${CMAKE_SOURCE_DIR}/tests/declcheck/run.sh)

# NOTICE names every Debian library the image links; and a NOTICE that
# names none is caught.
add_test(NAME notice COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-notice.sh ${CMAKE_SOURCE_DIR}/NOTICE
         ${ARM64PK} ${KERNEL_LIBS})
add_test(NAME notice.selftest COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/harness-check.sh 1
         "check-notice: NOTICE does not name libfdt-dev (libfdt.a)" --
         ${CMAKE_SOURCE_DIR}/scripts/check-notice.sh /dev/null ${ARM64PK} ${KERNEL_LIBS})
