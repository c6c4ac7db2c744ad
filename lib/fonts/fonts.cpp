// Choosing among the built-in console fonts.
#include <zorva/font.h>
#include <zorva/string.h>
#include <zorva/kernel.h>

static const struct font_desc *const fonts[] = {
	&font_vga_8x8,
	&font_vga_8x16,
};

extern "C" const struct font_desc *find_font(const char *name)
{
	for (const struct font_desc *f : fonts)
		if (!strcmp(f->name, name))
			return f;
	return nullptr;
}

// Each font scores its preference, 1000 when it suits the screen height
// (small fonts below 400 lines, larger ones from 400) and 1000 when its size
// is allowed; the highest score wins, the first one on a tie.
extern "C" const struct font_desc *get_default_font(int xres, int yres, u32 font_w, u32 font_h)
{
	const struct font_desc *best = nullptr;
	int best_score = -10000;

	for (const struct font_desc *f : fonts) {
		int score = f->pref;

		if ((yres < 400) == (f->height <= 8))
			score += 1000;
		if ((font_w & (1U << (f->width - 1))) && (font_h & (1U << (f->height - 1))))
			score += 1000;
		if (score > best_score) {
			best_score = score;
			best = f;
		}
	}
	return best;
}
