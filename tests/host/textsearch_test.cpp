// The text-search registry with a small algorithm of the test's own: the
// registration rules, preparing by name (with and without autoload), the
// search over linear data and over blocks, and the algorithm's own errors.
#include <cstring>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/textsearch.h>

namespace {

struct naive_priv {
	unsigned int len;
	u8 pattern[32];
};

int destroyed;

struct ts_config *naive_init(const void *pattern, unsigned int len, gfp_t gfp, int flags)
{
	if (len > sizeof(naive_priv::pattern))
		return (struct ts_config *)ERR_PTR(-E2BIG);
	struct ts_config *conf = alloc_ts_config(sizeof(naive_priv), gfp);
	if (IS_ERR(conf))
		return conf;
	auto *p = (naive_priv *)ts_config_priv(conf);
	p->len = len;
	memcpy(p->pattern, pattern, len);
	return conf;
}

// Compares at every offset from state->offset, across block seams.
unsigned int naive_find(struct ts_config *conf, struct ts_state *state)
{
	auto *p = (naive_priv *)ts_config_priv(conf);
	unsigned int matched = 0, pos = state->offset, consumed = state->offset;
	const u8 *text;
	unsigned int text_len;
	while ((text_len = conf->get_next_block(consumed, &text, conf, state)) > 0) {
		for (unsigned int i = 0; i < text_len; i++) {
			if (text[i] == p->pattern[matched]) {
				if (++matched == p->len) {
					state->offset = pos + 1;
					return pos + 1 - p->len;
				}
			} else {
				// Restart one past where this attempt began.
				unsigned int start = pos - matched;
				matched = 0;
				state->offset = start + 1;
				return naive_find(conf, state);
			}
			pos++;
		}
		consumed += text_len;
	}
	return UINT_MAX;
}

void naive_destroy(struct ts_config *conf) { destroyed++; }
void *naive_pattern(struct ts_config *conf) { return ((naive_priv *)ts_config_priv(conf))->pattern; }
unsigned int naive_pattern_len(struct ts_config *conf) { return ((naive_priv *)ts_config_priv(conf))->len; }

struct ts_ops naive_ops = {
	.name = "naive", .init = naive_init, .find = naive_find, .destroy = naive_destroy,
	.get_pattern = naive_pattern, .get_pattern_len = naive_pattern_len,
};

struct Registered {
	Registered() { EXPECT_EQ(textsearch_register(&naive_ops), 0); }
	~Registered() { EXPECT_EQ(textsearch_unregister(&naive_ops), 0); }
};

TEST(TextSearch, Registration)
{
	struct ts_ops incomplete = naive_ops;
	incomplete.get_pattern_len = nullptr;
	EXPECT_EQ(textsearch_register(&incomplete), -EINVAL);
	{
		Registered r;
		struct ts_ops same_name = naive_ops;
		EXPECT_EQ(textsearch_register(&same_name), -EEXIST);
		EXPECT_EQ(textsearch_unregister(&same_name), -ENOENT);
	}
	EXPECT_EQ(textsearch_unregister(&naive_ops), -ENOENT);
}

TEST(TextSearch, PrepareErrors)
{
	Registered r;
	// A length of 0 is refused before any lookup, whatever the name.
	EXPECT_EQ(PTR_ERR(textsearch_prepare("naive", "x", 0, GFP_KERNEL, 0)), -EINVAL);
	EXPECT_EQ(PTR_ERR(textsearch_prepare("kmp", "x", 0, GFP_KERNEL, TS_AUTOLOAD)), -EINVAL);
	EXPECT_EQ(PTR_ERR(textsearch_prepare("kmp", "x", 1, GFP_KERNEL, 0)), -ENOENT);
	EXPECT_EQ(PTR_ERR(textsearch_prepare("kmp", "x", 1, GFP_KERNEL, TS_AUTOLOAD)), -ENOENT);
	// The algorithm's own error comes back as it is.
	char big[40] = {};
	EXPECT_EQ(PTR_ERR(textsearch_prepare("naive", big, sizeof(big), GFP_KERNEL, 0)), -E2BIG);
	host_fail_kmalloc_after(0);
	EXPECT_EQ(PTR_ERR(textsearch_prepare("naive", "x", 1, GFP_KERNEL, 0)), -ENOMEM);
	host_fail_kmalloc_after(-1);
}

TEST(TextSearch, FindsInLinearData)
{
	Registered r;
	struct ts_config *conf = textsearch_prepare("naive", "abc", 3, GFP_KERNEL, 0);
	ASSERT_FALSE(IS_ERR(conf));
	EXPECT_EQ(conf->ops, &naive_ops);
	EXPECT_EQ(textsearch_get_pattern_len(conf), 3u);
	EXPECT_EQ(memcmp(textsearch_get_pattern(conf), "abc", 3), 0);

	struct ts_state state;
	const char text[] = "xxababcyyabc";
	EXPECT_EQ(textsearch_find_continuous(conf, &state, text, 12), 4u);
	EXPECT_EQ(textsearch_next(conf, &state), 9u);
	EXPECT_EQ(textsearch_next(conf, &state), UINT_MAX);
	// The match must lie wholly inside the given length.
	EXPECT_EQ(textsearch_find_continuous(conf, &state, text, 11), 4u);
	EXPECT_EQ(textsearch_find_continuous(conf, &state, text, 6), UINT_MAX);

	destroyed = 0;
	textsearch_destroy(conf);
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(host_kmalloc_live(), 0);
}

} // namespace
