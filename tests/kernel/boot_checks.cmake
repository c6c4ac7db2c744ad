# Boots with command lines and device trees that the plain suite runs do not
# use: the early console from "earlycon=<device>" and from the device tree's
# stdout path ("earlycon" alone), and /chosen initial RAM disk bounds.
set(_kt ${CMAKE_SOURCE_DIR}/tests/kernel)
add_test(NAME ktest.boot_earlycon_option
  COMMAND ${_kt}/boot-console.sh ${CMAKE_BINARY_DIR}/Image-test earlycon_boot_option
          "earlycon=pl011,0x9000000")
add_test(NAME ktest.boot_earlycon_stdout_path
  COMMAND ${_kt}/boot-console.sh ${CMAKE_BINARY_DIR}/Image-test earlycon_boot_dt "earlycon")
add_test(NAME ktest.boot_fdt_initrd
  COMMAND ${_kt}/boot-fdt-initrd.sh ${CMAKE_BINARY_DIR}/Image-test fdt_initrd)
set_tests_properties(ktest.boot_earlycon_option ktest.boot_earlycon_stdout_path
  ktest.boot_fdt_initrd PROPERTIES TIMEOUT 120)
