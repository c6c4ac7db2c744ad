# make run   : set up, build and boot the kernel under QEMU (log on the terminal)
# make run-efi: the same, started by UEFI firmware (edk2) through the boot stub
# make test  : set up, build and run every test (ctest, in parallel)
# make build : build/Image (flat) and build/Image.elf
# make bench : instruction counts under QEMU (see README)
# make debug : build and start QEMU halted, with its gdb stub on tcp::1234 (GDB_PORT; see README)
JOBS ?= $(shell nproc)
BUILD := build
HOST_BUILD := build/host
CMDLINE ?= earlycon=pl011,0x9000000 console=ttyAMA0
QEMU_RUN := qemu-system-aarch64 -machine virt,gic-version=3 -cpu cortex-a72 -m 1G -nographic -nic none

.PHONY: setup build run run-efi test bench debug clean

setup:
	@./scripts/setup.sh

# A tree without build.ninja was never configured, or its configure failed:
# what a failed configure left in the cache (compiler and flag values found
# while something was missing) is dropped, so the tree is configured afresh.
FRESH_CONFIGURE = rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles

$(BUILD)/build.ninja: | setup
	@$(call FRESH_CONFIGURE,$(BUILD))
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-kernel.cmake \
	      -DCMAKE_BUILD_TYPE=Release

$(HOST_BUILD)/build.ninja: | setup
	@$(call FRESH_CONFIGURE,$(HOST_BUILD))
	cmake -S . -B $(HOST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-host: setup $(HOST_BUILD)/build.ninja
	cmake --build $(HOST_BUILD) -j $(JOBS)

run: build
	$(QEMU_RUN) -kernel $(BUILD)/Image -append "$(CMDLINE)"

# The same image started by UEFI firmware (Debian's edk2) through its boot
# stub; without ACPI the firmware hands over QEMU's device tree.
EDK2 ?= /usr/share/qemu-efi-aarch64/QEMU_EFI.fd
run-efi: build
	$(QEMU_RUN) -machine virt,gic-version=3,acpi=off -bios $(EDK2) -kernel $(BUILD)/Image \
	  -append "$(CMDLINE)"

# The CPU waits at its reset vector (-S) for gdb on GDB_PORT.
GDB_PORT ?= 1234
debug: build
	$(QEMU_RUN) -kernel $(BUILD)/Image -append "$(CMDLINE)" -gdb tcp::$(GDB_PORT) -S

test: build build-host
	./scripts/run-tests.sh $(BUILD) $(HOST_BUILD)

bench: build
	./tools/bench/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)/CMakeFiles $(BUILD)/build.ninja $(HOST_BUILD)
