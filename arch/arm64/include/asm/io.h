// Mappings of device registers and other memory outside the linear map.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/memory.h>
#include <asm/sysreg.h>

__BEGIN_C
// A kernel mapping of [phys, phys + size) with the page attributes `prot`,
// or none.
void *__ioremap(phys_addr_t phys, size_t size, u64 prot);
void __iounmap(volatile void *addr);
// A cacheable mapping: RAM at its linear address, anything else ioremapped
// as normal memory.
void *ioremap_cache(phys_addr_t phys, size_t size);
void *arm64_ioremap_caller(phys_addr_t phys, size_t size, u64 prot, const void *caller);
// Copies between normal and device memory, and filling device memory, in
// single accesses of 8 bytes where both sides are aligned and of one byte
// elsewhere.
void __memcpy_fromio(void *to, const volatile void *from, size_t count);
void __memcpy_toio(volatile void *to, const void *from, size_t count);
void __memset_io(volatile void *dst, int c, size_t count);
__END_C

// The CPU's window onto PCI I/O space: port p is at PCI_IOBASE + p.
#define PCI_IOBASE ((void *)PCI_IO_START)
// Ports up to here are memory-mapped; the 16 KiB above are served by host
// drivers' accessors, and nothing lies above IO_SPACE_LIMIT.
#define IO_SPACE_LIMIT 0xffffffUL
#define PIO_INDIRECT_SIZE 0x4000UL
#define MMIO_UPPER_LIMIT (IO_SPACE_LIMIT - PIO_INDIRECT_SIZE)

// Register accessors. Each is one single-copy-atomic access of its width;
// the relaxed forms carry no ordering against normal memory, the plain
// forms order it as a driver expects (a write after the stores before it, a
// read before the loads after it).
#ifndef TALVEK_HOST
#define __IO_ACCESSORS(bits, type, suffix, reg)                                        \
	static __always_inline type __raw_read##bits(const volatile void *addr)            \
	{                                                                                  \
		type val;                                                                      \
		__asm__ __volatile__("ldr" suffix " %" reg "0, [%1]"                           \
		                     : "=r"(val) : "r"(addr) : "memory");                      \
		return val;                                                                    \
	}                                                                                  \
	static __always_inline void __raw_write##bits(type val, volatile void *addr)       \
	{                                                                                  \
		__asm__ __volatile__("str" suffix " %" reg "0, [%1]"                           \
		                     :: "rZ"(val), "r"(addr) : "memory");                      \
	}
#else
// Host unit tests run the drivers' register logic against plain memory.
#define __IO_ACCESSORS(bits, type, suffix, reg)                                        \
	static __always_inline type __raw_read##bits(const volatile void *addr)            \
	{                                                                                  \
		return *(const volatile type *)addr;                                           \
	}                                                                                  \
	static __always_inline void __raw_write##bits(type val, volatile void *addr)       \
	{                                                                                  \
		*(volatile type *)addr = val;                                                  \
	}
#endif
__IO_ACCESSORS(b, u8, "b", "w")
__IO_ACCESSORS(w, u16, "h", "w")
__IO_ACCESSORS(l, u32, "", "w")
__IO_ACCESSORS(q, u64, "", "x")
#undef __IO_ACCESSORS

#define readb_relaxed(c) __raw_readb(c)
#define readw_relaxed(c) __raw_readw(c)
#define readl_relaxed(c) __raw_readl(c)
#define readq_relaxed(c) __raw_readq(c)
#define writeb_relaxed(v, c) __raw_writeb((u8)(v), c)
#define writew_relaxed(v, c) __raw_writew((u16)(v), c)
#define writel_relaxed(v, c) __raw_writel((u32)(v), c)
#define writeq_relaxed(v, c) __raw_writeq((u64)(v), c)

#define __io_ar() dsb(ld)
#define __io_bw() dsb(st)
#define readb(c) ({ u8 __v = readb_relaxed(c); __io_ar(); __v; })
#define readw(c) ({ u16 __v = readw_relaxed(c); __io_ar(); __v; })
#define readl(c) ({ u32 __v = readl_relaxed(c); __io_ar(); __v; })
#define readq(c) ({ u64 __v = readq_relaxed(c); __io_ar(); __v; })
#define writeb(v, c) ({ __io_bw(); writeb_relaxed((v), (c)); })
#define writew(v, c) ({ __io_bw(); writew_relaxed((v), (c)); })
#define writel(v, c) ({ __io_bw(); writel_relaxed((v), (c)); })
#define writeq(v, c) ({ __io_bw(); writeq_relaxed((v), (c)); })
