// The built-in console fonts.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct font_desc {
	int idx;
	const char *name;
	int width, height;
	const void *data;
	int pref; // preference when scores tie otherwise
};

#define VGA8x8_IDX 0
#define VGA8x16_IDX 1

__BEGIN_C
extern const struct font_desc font_vga_8x8, font_vga_8x16;

// The font of that name, or null.
const struct font_desc *find_font(const char *name);
// The best font for a screen of xres by yres pixels; font_w and font_h are
// bit masks of the allowed sizes (bit n - 1 allows size n).
const struct font_desc *get_default_font(int xres, int yres, u32 font_w, u32 font_h);
__END_C
