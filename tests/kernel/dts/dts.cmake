# Hand-written device trees for the in-kernel suites: each tests/kernel/dts/<name>.dts
# is compiled with dtc and linked into the test image as the 8-byte aligned
# symbol ktest_dtb_<name>. Output is forced: some trees are malformed on purpose,
# and KTEST_DTC_FLAGS_<name> turns off dtc's checks of what is malformed on
# purpose in <name>.dts, so that the build prints no error for it.
find_program(DTC dtc REQUIRED)
set(KTEST_DTC_FLAGS_unflatten -E no-name_properties -E no-explicit_phandles)
file(GLOB _ktest_dts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/kernel/dts/*.dts)
set(_ktest_dtb_dir ${CMAKE_BINARY_DIR}/ktest-dtb)
set(_ktest_dtbs)
set(_ktest_dtb_asm "// Generated from tests/kernel/dts: the test device trees.\n\t.section .rodata.ktest_dtb, \"a\"\n")
foreach(f ${_ktest_dts})
  get_filename_component(_name ${f} NAME_WE)
  set(_out ${_ktest_dtb_dir}/${_name}.dtb)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_ktest_dtb_dir}
    COMMAND ${DTC} -q -f ${KTEST_DTC_FLAGS_${_name}} -I dts -O dtb -o ${_out} ${f}
    DEPENDS ${f} VERBATIM)
  list(APPEND _ktest_dtbs ${_out})
  string(APPEND _ktest_dtb_asm
    "\t.balign 8\n\t.global ktest_dtb_${_name}\nktest_dtb_${_name}:\n\t.incbin \"${_out}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${_ktest_dtb_dir}/blobs.S CONTENT "${_ktest_dtb_asm}")
set_source_files_properties(${_ktest_dtb_dir}/blobs.S PROPERTIES OBJECT_DEPENDS "${_ktest_dtbs}")
target_sources(ktest_objs PRIVATE ${_ktest_dtb_dir}/blobs.S)
