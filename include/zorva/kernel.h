// Small helpers every file uses: sizes, alignment, min/max, container_of.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define ALIGN(x, a) (((x) + ((__typeof__(x))(a) - 1)) & ~((__typeof__(x))(a) - 1))
#define ALIGN_DOWN(x, a) ((x) & ~((__typeof__(x))(a) - 1))
#define IS_ALIGNED(x, a) (((x) & ((__typeof__(x))(a) - 1)) == 0)
#define DIV_ROUND_UP(n, d) (((n) + (d) - 1) / (d))
#define BIT(n) (1UL << (n))
#define BIT_ULL(n) (1ULL << (n))
#define GENMASK(h, l) (((~0UL) << (l)) & (~0UL >> (63 - (h))))
#define GENMASK_ULL(h, l) (((~0ULL) << (l)) & (~0ULL >> (63 - (h))))
#define SZ_1K 0x400UL
#define SZ_2K 0x800UL
#define SZ_4K 0x1000UL
#define SZ_8K 0x2000UL
#define SZ_16K 0x4000UL
#define SZ_64K 0x10000UL
#define SZ_1M 0x100000UL
#define SZ_2M 0x200000UL
#define SZ_512M 0x20000000UL
#define SZ_1G 0x40000000UL

#define U8_MAX ((u8)~0U)
#define U16_MAX ((u16)~0U)
#define U32_MAX ((u32)~0U)
#define U64_MAX ((u64)~0ULL)
#define S32_MAX ((s32)(U32_MAX >> 1))
#define S32_MIN ((s32)(-S32_MAX - 1))
#define S64_MAX ((s64)(U64_MAX >> 1))
#define S64_MIN ((s64)(-S64_MAX - 1))
#ifndef INT_MAX
#define INT_MAX ((int)(~0U >> 1))
#endif
#ifndef UINT_MAX
#define UINT_MAX (~0U)
#endif
#ifndef LONG_MAX
#define LONG_MAX ((long)(~0UL >> 1))
#endif
#ifndef ULONG_MAX
#define ULONG_MAX (~0UL)
#endif

#ifdef __cplusplus
template <class T> constexpr T min_t_impl(T a, T b) { return a < b ? a : b; }
template <class T> constexpr T max_t_impl(T a, T b) { return a > b ? a : b; }
#define min(a, b) min_t_impl<__typeof__((a) + (b))>((a), (b))
#define max(a, b) max_t_impl<__typeof__((a) + (b))>((a), (b))
#define min_t(type, a, b) min_t_impl<type>((type)(a), (type)(b))
#define max_t(type, a, b) max_t_impl<type>((type)(a), (type)(b))
#define clamp(v, lo, hi) min(max(v, lo), hi)

// Typed container_of: the record that holds `ptr` as its `member`.
#define container_of(ptr, type, member) \
	((type *)((char *)(ptr) - __builtin_offsetof(type, member)))
#endif

#define swap(a, b)                      \
	do {                                \
		__typeof__(a) __tmp = (a);      \
		(a) = (b);                      \
		(b) = __tmp;                    \
	} while (0)
