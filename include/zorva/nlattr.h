// Netlink attributes: the type-length-value records that follow the fixed
// header of every netlink message. Each attribute starts on a 4-byte
// boundary with a 4-byte header; `nla_len` counts header and payload but not
// the padding up to the next attribute. This layout is part of the user
// interface.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/netlink.h>

struct skbuff;

struct nlattr {
	u16 nla_len;
	u16 nla_type;
};

// Flag bits of nla_type; the attribute type is the low 14 bits.
#define NLA_F_NESTED (1 << 15)
#define NLA_F_NET_BYTEORDER (1 << 14)
#define NLA_TYPE_MASK ~(NLA_F_NESTED | NLA_F_NET_BYTEORDER)

#define NLA_ALIGNTO 4
#define NLA_ALIGN(len) (((len) + NLA_ALIGNTO - 1) & ~(NLA_ALIGNTO - 1))
#define NLA_HDRLEN ((int)NLA_ALIGN(sizeof(struct nlattr)))

// Policy types.
enum {
	NLA_UNSPEC,
	NLA_U8,
	NLA_U16,
	NLA_U32,
	NLA_U64,
	NLA_STRING,
	NLA_FLAG,
	NLA_MSECS,
	NLA_NESTED,
	NLA_NESTED_COMPAT,
	NLA_NUL_STRING,
	NLA_BINARY,
	NLA_S8,
	NLA_S16,
	NLA_S32,
	NLA_S64,
	NLA_BITFIELD32,
	__NLA_TYPE_MAX,
};
#define NLA_TYPE_MAX (__NLA_TYPE_MAX - 1)

// One entry per attribute type. `len` is a minimum or maximum length
// depending on the type; `validation_data` points to the u32 mask of allowed
// flags for NLA_BITFIELD32.
struct nla_policy {
	u16 type;
	u16 len;
	void *validation_data;
};

struct nla_bitfield32 {
	u32 value;
	u32 selector;
};

static inline int nla_attr_size(int payload) { return NLA_HDRLEN + payload; }
static inline int nla_total_size(int payload) { return NLA_ALIGN(nla_attr_size(payload)); }
static inline int nla_padlen(int payload) { return nla_total_size(payload) - nla_attr_size(payload); }
static inline int nla_type(const struct nlattr *nla) { return nla->nla_type & NLA_TYPE_MASK; }
static inline void *nla_data(const struct nlattr *nla) { return (char *)nla + NLA_HDRLEN; }
static inline int nla_len(const struct nlattr *nla) { return nla->nla_len - NLA_HDRLEN; }

// Whether a whole attribute starts here within `remaining` bytes.
static inline bool nla_ok(const struct nlattr *nla, int remaining)
{
	return remaining >= (int)sizeof(*nla) && nla->nla_len >= sizeof(*nla) &&
	       nla->nla_len <= remaining;
}

static inline struct nlattr *nla_next(const struct nlattr *nla, int *remaining)
{
	int totlen = NLA_ALIGN(nla->nla_len);
	*remaining -= totlen;
	return (struct nlattr *)((char *)nla + totlen);
}

#define nla_for_each_attr(pos, head, len, rem) \
	for (pos = head, rem = len; nla_ok(pos, rem); pos = nla_next(pos, &(rem)))
#define nla_for_each_nested(pos, nla, rem) \
	nla_for_each_attr(pos, (struct nlattr *)nla_data(nla), nla_len(nla), rem)

__BEGIN_C
int nla_validate(const struct nlattr *head, int len, int maxtype, const struct nla_policy *policy,
                 struct netlink_ext_ack *extack);
int nla_parse(struct nlattr **tb, int maxtype, const struct nlattr *head, int len,
              const struct nla_policy *policy, struct netlink_ext_ack *extack);
int nla_policy_len(const struct nla_policy *policy, int n);
struct nlattr *nla_find(const struct nlattr *head, int len, int attrtype);
size_t nla_strlcpy(char *dst, const struct nlattr *nla, size_t dstsize);
char *nla_strdup(const struct nlattr *nla, gfp_t flags);
int nla_memcpy(void *dest, const struct nlattr *src, int count);
int nla_memcmp(const struct nlattr *nla, const void *data, size_t size);
int nla_strcmp(const struct nlattr *nla, const char *str);

struct nlattr *__nla_reserve(struct skbuff *skb, int attrtype, int attrlen);
struct nlattr *__nla_reserve_64bit(struct skbuff *skb, int attrtype, int attrlen, int padattr);
void *__nla_reserve_nohdr(struct skbuff *skb, int attrlen);
struct nlattr *nla_reserve(struct skbuff *skb, int attrtype, int attrlen);
struct nlattr *nla_reserve_64bit(struct skbuff *skb, int attrtype, int attrlen, int padattr);
void *nla_reserve_nohdr(struct skbuff *skb, int attrlen);
void __nla_put(struct skbuff *skb, int attrtype, int attrlen, const void *data);
void __nla_put_64bit(struct skbuff *skb, int attrtype, int attrlen, const void *data, int padattr);
void __nla_put_nohdr(struct skbuff *skb, int attrlen, const void *data);
int nla_put(struct skbuff *skb, int attrtype, int attrlen, const void *data);
int nla_put_64bit(struct skbuff *skb, int attrtype, int attrlen, const void *data, int padattr);
int nla_put_nohdr(struct skbuff *skb, int attrlen, const void *data);
int nla_append(struct skbuff *skb, int attrlen, const void *data);
__END_C

// A nested attribute's payload is itself a stream of attributes.
static inline int nla_parse_nested(struct nlattr **tb, int maxtype, const struct nlattr *nla,
                                   const struct nla_policy *policy, struct netlink_ext_ack *extack)
{
	return nla_parse(tb, maxtype, (const struct nlattr *)nla_data(nla), nla_len(nla), policy, extack);
}
