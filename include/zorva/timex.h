// The clock discipline's user interface: the 208-byte timex record of
// adjtimex and clock_adjtime, its mode and status bits, and the clock
// adjustment operation.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/time64.h>

// Mode bits.
#define ADJ_OFFSET 0x0001
#define ADJ_FREQUENCY 0x0002
#define ADJ_MAXERROR 0x0004
#define ADJ_ESTERROR 0x0008
#define ADJ_STATUS 0x0010
#define ADJ_TIMECONST 0x0020
#define ADJ_TAI 0x0080
#define ADJ_SETOFFSET 0x0100
#define ADJ_MICRO 0x1000
#define ADJ_NANO 0x2000
#define ADJ_TICK 0x4000
#define ADJ_ADJTIME 0x8000
// With ADJ_ADJTIME: only read the remaining offset.
#define ADJ_OFFSET_READONLY 0x2000
// The one-shot adjtime offset, and reading what remains of it.
#define ADJ_OFFSET_SINGLESHOT 0x8001
#define ADJ_OFFSET_SS_READ 0xa001

// Status bits; 0x0100 and above are read-only.
#define STA_PLL 0x0001
#define STA_PPSFREQ 0x0002
#define STA_PPSTIME 0x0004
#define STA_FLL 0x0008
#define STA_INS 0x0010
#define STA_DEL 0x0020
#define STA_UNSYNC 0x0040
#define STA_FREQHOLD 0x0080
#define STA_PPSSIGNAL 0x0100
#define STA_PPSJITTER 0x0200
#define STA_PPSWANDER 0x0400
#define STA_PPSERROR 0x0800
#define STA_CLOCKERR 0x1000
#define STA_NANO 0x2000
#define STA_MODE 0x4000
#define STA_CLK 0x8000
#define STA_RONLY (STA_PPSSIGNAL | STA_PPSJITTER | STA_PPSWANDER | STA_PPSERROR | STA_CLOCKERR | STA_NANO | STA_MODE | STA_CLK)

// Clock states (the result of an adjustment).
#define TIME_OK 0
#define TIME_INS 1
#define TIME_DEL 2
#define TIME_OOP 3
#define TIME_WAIT 4
#define TIME_ERROR 5

// The user record, little endian, 208 bytes.
struct kernel_timex {
	u32 modes;
	u32 pad0;
	s64 offset;    // us, or ns with STA_NANO
	s64 freq;      // ppm << 16
	s64 maxerror;  // us
	s64 esterror;  // us
	s32 status;
	u32 pad1;
	s64 constant;  // also the TAI value for ADJ_TAI
	s64 precision; // us
	s64 tolerance; // ppm << 16
	struct timeval64 time; // usec, or nsec with STA_NANO / ADJ_NANO
	s64 tick;      // us
	s64 ppsfreq;
	s64 jitter;
	s32 shift;
	u32 pad2;
	s64 stabil;
	s64 jitcnt;
	s64 calcnt;
	s64 errcnt;
	s64 stbcnt;
	s32 tai;
	u8 reserved[44];
};
static_assert(sizeof(struct kernel_timex) == 208);
static_assert(__builtin_offsetof(struct kernel_timex, time) == 72);
static_assert(__builtin_offsetof(struct kernel_timex, tai) == 160);

__BEGIN_C
// Reads or adjusts the clock discipline: the clock state (0-5) or a
// negative error. Used by adjtimex and by clock_adjtime on the real-time
// clock.
int clock_adjust(struct kernel_timex *txc);
__END_C
