// Netlink attributes: validation against a policy, parsing into a table by
// type, single-attribute helpers and appending to a socket buffer.
#include <zorva/nlattr.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/ratelimit.h>
#include <zorva/sched.h>
#include <zorva/skbuff.h>
#include <zorva/slab.h>
#include <zorva/string.h>

namespace {

// Minimum payload lengths of the types checked by length alone, used when
// the policy entry's `len` is 0.
constexpr u8 nla_attr_minlen[__NLA_TYPE_MAX] = {
	0,  // NLA_UNSPEC
	1,  // NLA_U8
	2,  // NLA_U16
	4,  // NLA_U32
	8,  // NLA_U64
	0,  // NLA_STRING
	0,  // NLA_FLAG
	8,  // NLA_MSECS
	4,  // NLA_NESTED
	0,  // NLA_NESTED_COMPAT
	0,  // NLA_NUL_STRING
	0,  // NLA_BINARY
	1,  // NLA_S8
	2,  // NLA_S16
	4,  // NLA_S32
	8,  // NLA_S64
	0,  // NLA_BITFIELD32
};

// The largest payload whose length still fits the 16-bit nla_len.
constexpr int nla_max_payload = U16_MAX - NLA_HDRLEN;

int validate_bitfield32(const struct nlattr *nla, const u32 *valid_flags)
{
	struct nla_bitfield32 bf;
	if (!valid_flags)
		return -EINVAL;
	memcpy(&bf, nla_data(nla), sizeof(bf));
	if (bf.selector & ~*valid_flags)
		return -EINVAL;
	if (bf.value & ~*valid_flags)
		return -EINVAL;
	// Only selected flags may carry a value.
	if (bf.value & ~bf.selector)
		return -EINVAL;
	return 0;
}

int validate_nla(const struct nlattr *nla, int maxtype, const struct nla_policy *policy)
{
	int type = nla_type(nla);
	int attrlen = nla_len(nla);

	if (type <= 0 || type > maxtype)
		return 0;

	const struct nla_policy *pt = &policy[type];
	BUG_ON(pt->type > NLA_TYPE_MAX);

	switch (pt->type) {
	case NLA_FLAG:
		if (attrlen > 0)
			return -ERANGE;
		return 0;

	case NLA_BITFIELD32:
		if (attrlen != sizeof(struct nla_bitfield32))
			return -ERANGE;
		return validate_bitfield32(nla, (const u32 *)pt->validation_data);

	case NLA_NUL_STRING:
	case NLA_STRING: {
		const char *buf = (const char *)nla_data(nla);
		if (pt->type == NLA_NUL_STRING) {
			// The NUL must come within len + 1 bytes (anywhere when no
			// length is set).
			int search = pt->len ? min(attrlen, pt->len + 1) : attrlen;
			if (!search || !memchr(buf, '\0', search))
				return -EINVAL;
		}
		if (attrlen < 1)
			return -ERANGE;
		if (pt->len) {
			// One trailing NUL does not count against the length.
			if (buf[attrlen - 1] == '\0')
				attrlen--;
			if (attrlen > pt->len)
				return -ERANGE;
		}
		return 0;
	}

	case NLA_BINARY:
		if (pt->len && attrlen > pt->len)
			return -ERANGE;
		return 0;

	case NLA_NESTED_COMPAT: {
		// A fixed structure of len bytes, optionally followed (after
		// alignment) by a stream of nested attributes whose first one must
		// be whole.
		int aligned = NLA_ALIGN(pt->len);
		if (attrlen < pt->len)
			return -ERANGE;
		if (attrlen < aligned)
			return 0;
		if (attrlen < aligned + NLA_HDRLEN)
			return -ERANGE;
		const struct nlattr *inner = (const struct nlattr *)((const char *)nla_data(nla) + aligned);
		if (attrlen < aligned + NLA_HDRLEN + nla_len(inner))
			return -ERANGE;
		return 0;
	}

	case NLA_NESTED:
		// An empty nest is allowed.
		if (attrlen == 0)
			return 0;
		[[fallthrough]];
	default: {
		int minlen = pt->len ? pt->len : nla_attr_minlen[pt->type];
		if (attrlen < minlen)
			return -ERANGE;
		return 0;
	}
	}
}

// Rate-limit state for the leftover-bytes warning of nla_parse.
DEFINE_RATELIMIT_STATE(nla_parse_rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST);

} // namespace

extern "C" int nla_validate(const struct nlattr *head, int len, int maxtype,
                            const struct nla_policy *policy, struct netlink_ext_ack *extack)
{
	const struct nlattr *nla;
	int rem;

	nla_for_each_attr(nla, head, len, rem) {
		int err = validate_nla(nla, maxtype, policy);
		if (err < 0) {
			if (extack)
				extack->bad_attr = nla;
			return err;
		}
	}
	return 0;
}

extern "C" int nla_parse(struct nlattr **tb, int maxtype, const struct nlattr *head, int len,
                         const struct nla_policy *policy, struct netlink_ext_ack *extack)
{
	const struct nlattr *nla;
	int rem;

	memset(tb, 0, sizeof(struct nlattr *) * (maxtype + 1));

	nla_for_each_attr(nla, head, len, rem) {
		int type = nla_type(nla);
		if (type <= 0 || type > maxtype)
			continue;
		if (policy) {
			int err = validate_nla(nla, maxtype, policy);
			if (err < 0) {
				if (extack)
					extack->bad_attr = nla;
				return err;
			}
		}
		tb[type] = (struct nlattr *)nla;
	}

	if (unlikely(rem > 0) && __ratelimit(&nla_parse_rs))
		pr_warn("netlink: %d bytes leftover after parsing attributes in process `%s'.\n", rem,
		        current->comm);
	return 0;
}

extern "C" int nla_policy_len(const struct nla_policy *policy, int n)
{
	int len = 0;
	for (int i = 0; i < n; i++) {
		const struct nla_policy *p = &policy[i];
		int payload = p->len;
		if (!payload && p->type <= NLA_TYPE_MAX)
			payload = nla_attr_minlen[p->type];
		if (payload)
			len += nla_total_size(payload);
	}
	return len;
}

extern "C" struct nlattr *nla_find(const struct nlattr *head, int len, int attrtype)
{
	const struct nlattr *nla;
	int rem;

	nla_for_each_attr(nla, head, len, rem) {
		if (nla_type(nla) == attrtype)
			return (struct nlattr *)nla;
	}
	return nullptr;
}

namespace {

// The payload length of a string attribute without one trailing NUL.
size_t nla_string_len(const struct nlattr *nla)
{
	size_t len = nla_len(nla);
	const char *src = (const char *)nla_data(nla);
	if (len > 0 && src[len - 1] == '\0')
		len--;
	return len;
}

} // namespace

extern "C" size_t nla_strlcpy(char *dst, const struct nlattr *nla, size_t dstsize)
{
	size_t srclen = nla_string_len(nla);
	if (dstsize > 0) {
		size_t len = srclen >= dstsize ? dstsize - 1 : srclen;
		memset(dst, 0, dstsize);
		memcpy(dst, nla_data(nla), len);
	}
	return srclen;
}

extern "C" char *nla_strdup(const struct nlattr *nla, gfp_t flags)
{
	size_t srclen = nla_string_len(nla);
	char *dst = (char *)kmalloc(srclen + 1, flags);
	if (dst) {
		memcpy(dst, nla_data(nla), srclen);
		dst[srclen] = '\0';
	}
	return dst;
}

extern "C" int nla_memcpy(void *dest, const struct nlattr *src, int count)
{
	int copied = min(count, nla_len(src));
	memcpy(dest, nla_data(src), copied);
	if (count > copied)
		memset((char *)dest + copied, 0, count - copied);
	return copied;
}

extern "C" int nla_memcmp(const struct nlattr *nla, const void *data, size_t size)
{
	int d = nla_len(nla) - (int)size;
	if (d == 0)
		d = memcmp(nla_data(nla), data, size);
	return d;
}

extern "C" int nla_strcmp(const struct nlattr *nla, const char *str)
{
	size_t len = strlen(str);
	int d = (int)nla_string_len(nla) - (int)len;
	if (d == 0)
		d = memcmp(nla_data(nla), str, len);
	return d;
}

extern "C" struct nlattr *__nla_reserve(struct skbuff *skb, int attrtype, int attrlen)
{
	struct nlattr *nla = (struct nlattr *)skb_put(skb, nla_total_size(attrlen));
	nla->nla_type = attrtype;
	nla->nla_len = nla_attr_size(attrlen);
	memset((char *)nla + nla->nla_len, 0, nla_padlen(attrlen));
	return nla;
}

// On a 64-bit machine no padding attribute is ever needed: the 64-bit forms
// are the plain ones.
extern "C" struct nlattr *__nla_reserve_64bit(struct skbuff *skb, int attrtype, int attrlen,
                                              int padattr)
{
	return __nla_reserve(skb, attrtype, attrlen);
}

extern "C" void *__nla_reserve_nohdr(struct skbuff *skb, int attrlen)
{
	return memset(skb_put(skb, NLA_ALIGN(attrlen)), 0, NLA_ALIGN(attrlen));
}

namespace {

// The checked forms also refuse a payload whose length would not fit the
// 16-bit nla_len: it would be recorded truncated and misframe the message.
bool attr_fits(struct skbuff *skb, int attrlen)
{
	return (unsigned int)attrlen <= (unsigned int)nla_max_payload &&
	       skb_tailroom(skb) >= nla_total_size(attrlen);
}

} // namespace

extern "C" struct nlattr *nla_reserve(struct skbuff *skb, int attrtype, int attrlen)
{
	if (unlikely(!attr_fits(skb, attrlen)))
		return nullptr;
	return __nla_reserve(skb, attrtype, attrlen);
}

extern "C" struct nlattr *nla_reserve_64bit(struct skbuff *skb, int attrtype, int attrlen,
                                            int padattr)
{
	return nla_reserve(skb, attrtype, attrlen);
}

extern "C" void *nla_reserve_nohdr(struct skbuff *skb, int attrlen)
{
	if (unlikely(skb_tailroom(skb) < NLA_ALIGN(attrlen)))
		return nullptr;
	return __nla_reserve_nohdr(skb, attrlen);
}

extern "C" void __nla_put(struct skbuff *skb, int attrtype, int attrlen, const void *data)
{
	struct nlattr *nla = __nla_reserve(skb, attrtype, attrlen);
	memcpy(nla_data(nla), data, attrlen);
}

extern "C" void __nla_put_64bit(struct skbuff *skb, int attrtype, int attrlen, const void *data,
                                int padattr)
{
	__nla_put(skb, attrtype, attrlen, data);
}

extern "C" void __nla_put_nohdr(struct skbuff *skb, int attrlen, const void *data)
{
	memcpy(__nla_reserve_nohdr(skb, attrlen), data, attrlen);
}

extern "C" int nla_put(struct skbuff *skb, int attrtype, int attrlen, const void *data)
{
	if (unlikely(!attr_fits(skb, attrlen)))
		return -EMSGSIZE;
	__nla_put(skb, attrtype, attrlen, data);
	return 0;
}

extern "C" int nla_put_64bit(struct skbuff *skb, int attrtype, int attrlen, const void *data,
                             int padattr)
{
	return nla_put(skb, attrtype, attrlen, data);
}

extern "C" int nla_put_nohdr(struct skbuff *skb, int attrlen, const void *data)
{
	if (unlikely(skb_tailroom(skb) < NLA_ALIGN(attrlen)))
		return -EMSGSIZE;
	__nla_put_nohdr(skb, attrlen, data);
	return 0;
}

// The room check allows for padding, but only the data itself is appended.
extern "C" int nla_append(struct skbuff *skb, int attrlen, const void *data)
{
	if (unlikely(skb_tailroom(skb) < NLA_ALIGN(attrlen)))
		return -EMSGSIZE;
	memcpy(skb_put(skb, attrlen), data, attrlen);
	return 0;
}
