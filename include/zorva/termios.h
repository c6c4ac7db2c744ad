// The kernel's termios record and the flag bits the serial layer reads.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define NCCS 19

// 44 bytes: the flag words, the line discipline, the control characters and
// the two speeds.
struct ktermios {
	u32 c_iflag;
	u32 c_oflag;
	u32 c_cflag;
	u32 c_lflag;
	u8 c_line;
	u8 c_cc[NCCS];
	u32 c_ispeed;
	u32 c_ospeed;
};

// Input flags.
#define IGNBRK 0x1
#define BRKINT 0x2
#define IGNPAR 0x4
#define PARMRK 0x8
#define INPCK 0x10
#define IXON 0x400
#define IXANY 0x800
#define IXOFF 0x1000

// Control flags.
#define CBAUD 0x100f
#define CBAUDEX 0x1000
#define BOTHER 0x1000
#define CSIZE 0x30
#define CS5 0x00
#define CS6 0x10
#define CS7 0x20
#define CS8 0x30
#define CSTOPB 0x40
#define CREAD 0x80
#define PARENB 0x100
#define PARODD 0x200
#define HUPCL 0x400
#define CLOCAL 0x800
#define CIBAUD (CBAUD << 16)
#define CRTSCTS 0x80000000U

// Control-character slots.
#define VSTART 8
#define VSTOP 9

__BEGIN_C
void tty_termios_encode_baud_rate(struct ktermios *termios, u32 ibaud, u32 obaud);
__END_C
