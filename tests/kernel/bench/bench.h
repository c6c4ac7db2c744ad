// Markers for instruction counting under the emulator's counting plugin
// (tools/bench/insncount.c): the processor executes them as no-ops.
#pragma once

#define BENCH_WINDOW_START() __asm__ __volatile__("hint #100" ::: "memory")
#define BENCH_WINDOW_STOP() __asm__ __volatile__("hint #101" ::: "memory")
