// Calls into the Debian libraries the kernel links for decompression (zlib,
// libbz2, liblzma, liblzo2, liblz4). Their code uses the FP/SIMD registers,
// so every call into them is kernel-mode FP/SIMD use: fplib_call brackets it
// with kernel_neon_begin and kernel_neon_end. Memory a library asks for
// during such a call (malloc, calloc, free of the C library layer) is taken
// outside the bracket, so those allocations may sleep.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Enters and leaves a library call on this CPU (kernel-mode FP/SIMD use;
// not from interrupt context, not nested).
void fplib_enter(void);
void fplib_leave(void);
// Whether this CPU is inside a library call.
bool fplib_in_call(void);
__END_C

#ifdef __cplusplus
// Runs `call` (a library call and nothing else) inside the bracket and
// returns its result.
template <class F> inline auto fplib_call(F &&call)
{
	fplib_enter();
	auto result = call();
	fplib_leave();
	return result;
}

// Inside a library call: leaves the bracket for the lifetime of this
// object (the library's FP/SIMD registers are kept and put back after),
// so that the code in between may sleep. Outside a call: does nothing.
struct fplib_step_out {
	fplib_step_out();
	~fplib_step_out();
	fplib_step_out(const fplib_step_out &) = delete;
	fplib_step_out &operator=(const fplib_step_out &) = delete;

private:
	bool stepped_out_;
	alignas(16) unsigned char regs_[544];
};
#endif
