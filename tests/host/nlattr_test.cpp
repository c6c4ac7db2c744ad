// Netlink attributes: validation per policy type, parsing of streams,
// single-attribute helpers and appending to a socket buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/errno.h>
#include <zorva/nlattr.h>
#include <zorva/skbuff.h>
#include <zorva/slab.h>

namespace {

// Builds a stream of attributes, each padded to 4 bytes.
struct Stream {
	std::vector<unsigned char> bytes;

	Stream &add(uint16_t type, const std::string &payload, int nla_len = -1)
	{
		uint16_t len = nla_len >= 0 ? nla_len : 4 + payload.size();
		size_t at = bytes.size();
		bytes.resize(at + 4);
		memcpy(&bytes[at], &len, 2);
		memcpy(&bytes[at + 2], &type, 2);
		bytes.insert(bytes.end(), payload.begin(), payload.end());
		while (bytes.size() % 4)
			bytes.push_back(0);
		return *this;
	}
	const struct nlattr *head() const { return (const struct nlattr *)bytes.data(); }
	const struct nlattr *at(size_t offset) const { return (const struct nlattr *)(bytes.data() + offset); }
	int len() const { return bytes.size(); }
};

std::string u32s(uint32_t a, uint32_t b)
{
	std::string s(8, '\0');
	memcpy(&s[0], &a, 4);
	memcpy(&s[4], &b, 4);
	return s;
}

const uint32_t allowed_flags = 0x3;

TEST(Nlattr, ValidationPerPolicyType)
{
	struct {
		uint16_t type, len;
		const void *validation_data;
		std::string payload;
		int ret;
	} cases[] = {
		{NLA_FLAG, 0, nullptr, "", 0},
		{NLA_FLAG, 0, nullptr, "x", -ERANGE},
		{NLA_U8, 0, nullptr, "", -ERANGE},
		{NLA_U8, 0, nullptr, "x", 0},
		{NLA_U16, 0, nullptr, "x", -ERANGE},
		{NLA_U16, 4, nullptr, "xyz", -ERANGE},  // len replaces the type's minimum
		{NLA_U16, 4, nullptr, "wxyz", 0},
		{NLA_U32, 0, nullptr, "xyz", -ERANGE},
		{NLA_U32, 0, nullptr, "xyzw", 0},
		{NLA_U32, 0, nullptr, "abcdef", 0},  // longer is fine
		{NLA_U64, 0, nullptr, "1234567", -ERANGE},
		{NLA_MSECS, 0, nullptr, "1234567", -ERANGE},
		{NLA_MSECS, 0, nullptr, "12345678", 0},
		{NLA_S8, 0, nullptr, "", -ERANGE},
		{NLA_S16, 0, nullptr, "x", -ERANGE},
		{NLA_S32, 0, nullptr, "xyz", -ERANGE},
		{NLA_S64, 0, nullptr, "1234567", -ERANGE},
		{NLA_S64, 0, nullptr, "12345678", 0},
		{NLA_UNSPEC, 0, nullptr, "", 0},
		{NLA_UNSPEC, 3, nullptr, "ab", -ERANGE},
		{NLA_STRING, 4, nullptr, std::string("abcd\0", 5), 0},  // one trailing NUL is free
		{NLA_STRING, 4, nullptr, "abcde", -ERANGE},
		{NLA_STRING, 4, nullptr, "abcd", 0},
		{NLA_STRING, 0, nullptr, "", -ERANGE},
		{NLA_STRING, 0, nullptr, "anything long", 0},
		{NLA_NUL_STRING, 3, nullptr, "abcd", -EINVAL},
		{NLA_NUL_STRING, 3, nullptr, std::string("abcd\0", 5), -EINVAL},  // NUL past len + 1
		{NLA_NUL_STRING, 3, nullptr, std::string("abc\0", 4), 0},
		{NLA_NUL_STRING, 3, nullptr, std::string("a\0", 2), 0},
		{NLA_NUL_STRING, 0, nullptr, "abc", -EINVAL},
		{NLA_NUL_STRING, 0, nullptr, "", -EINVAL},
		{NLA_NUL_STRING, 0, nullptr, std::string("abc\0", 4), 0},
		{NLA_BINARY, 4, nullptr, "abcde", -ERANGE},
		{NLA_BINARY, 4, nullptr, "abcd", 0},
		{NLA_BINARY, 0, nullptr, std::string(100, 'b'), 0},
		{NLA_NESTED, 0, nullptr, "", 0},
		{NLA_NESTED, 0, nullptr, "ab", -ERANGE},
		{NLA_NESTED, 0, nullptr, "abcd", 0},
		{NLA_NESTED, 8, nullptr, "abcdef", -ERANGE},
		{NLA_NESTED_COMPAT, 6, nullptr, "abcde", -ERANGE},
		{NLA_NESTED_COMPAT, 6, nullptr, "abcdef", 0},   // shorter than len aligned
		{NLA_NESTED_COMPAT, 6, nullptr, "abcdefg", 0},
		{NLA_NESTED_COMPAT, 6, nullptr, "abcdefgh", -ERANGE},  // no room for a header
		{NLA_NESTED_COMPAT, 6, nullptr, "abcdefgh" + std::string("\x04\0\x01\0", 4), 0},
		{NLA_NESTED_COMPAT, 6, nullptr, "abcdefgh" + std::string("\x08\0\x01\0", 4), -ERANGE},
		{NLA_NESTED_COMPAT, 6, nullptr, "abcdefgh" + std::string("\x08\0\x01\0wxyz", 8), 0},
		{NLA_BITFIELD32, 0, &allowed_flags, u32s(0x3, 0x1), -EINVAL},  // value outside selector
		{NLA_BITFIELD32, 0, &allowed_flags, u32s(0x1, 0x3), 0},
		{NLA_BITFIELD32, 0, &allowed_flags, u32s(0x1, 0x7), -EINVAL},  // selector not allowed
		{NLA_BITFIELD32, 0, &allowed_flags, u32s(0x4, 0x7), -EINVAL},
		{NLA_BITFIELD32, 0, nullptr, u32s(0x1, 0x1), -EINVAL},
		{NLA_BITFIELD32, 0, &allowed_flags, u32s(0x1, 0x1).substr(0, 7), -ERANGE},
		{NLA_BITFIELD32, 0, &allowed_flags, u32s(0x1, 0x1) + "x", -ERANGE},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "type " << c.type << " len " << c.len << " payload of "
		                                << c.payload.size());
		struct nla_policy policy[2] = {{}, {c.type, c.len, const_cast<void *>(c.validation_data)}};
		Stream s;
		s.add(NLA_F_NET_BYTEORDER | 1, c.payload);
		struct netlink_ext_ack ack = {nullptr};
		EXPECT_EQ(nla_validate(s.head(), s.len(), 1, policy, &ack), c.ret);
		EXPECT_EQ(ack.bad_attr, c.ret ? s.head() : nullptr);
		struct nlattr *tb[2];
		EXPECT_EQ(nla_parse(tb, 1, s.head(), s.len(), policy, nullptr), c.ret);
	}
}

TEST(Nlattr, TypesOutsideThePolicyAreNotChecked)
{
	struct nla_policy policy[3] = {{NLA_FLAG, 0, nullptr}, {NLA_FLAG, 0, nullptr}, {NLA_FLAG, 0, nullptr}};
	Stream s;
	s.add(0, "payload").add(3, "payload").add(NLA_F_NESTED | 2, "");
	EXPECT_EQ(nla_validate(s.head(), s.len(), 2, policy, nullptr), 0);
	struct nlattr *tb[3];
	EXPECT_EQ(nla_parse(tb, 2, s.head(), s.len(), policy, nullptr), 0);
	EXPECT_EQ(tb[0], nullptr);
	EXPECT_EQ(tb[1], nullptr);
	EXPECT_EQ(tb[2], s.at(24)) << "flag bits are not part of the type";
}

TEST(Nlattr, ParseKeepsTheLastOfATypeAndReportsTheFailingAttribute)
{
	struct nla_policy policy[3] = {{}, {NLA_U32, 0, nullptr}, {NLA_STRING, 3, nullptr}};
	Stream s;
	s.add(1, "1111").add(2, "ab").add(1, "2222");
	struct nlattr *tb[3];
	ASSERT_EQ(nla_parse(tb, 2, s.head(), s.len(), policy, nullptr), 0);
	EXPECT_EQ(tb[1], s.at(16));
	EXPECT_EQ(tb[2], s.at(8));
	EXPECT_EQ(nla_find(s.head(), s.len(), 1), s.at(0));
	EXPECT_EQ(nla_find(s.head(), s.len(), 5), nullptr);

	s.add(2, "abcd");  // too long for the policy
	struct netlink_ext_ack ack = {nullptr};
	EXPECT_EQ(nla_parse(tb, 2, s.head(), s.len(), policy, &ack), -ERANGE);
	EXPECT_EQ(ack.bad_attr, s.at(24));

	// Without a policy nothing is validated.
	EXPECT_EQ(nla_parse(tb, 2, s.head(), s.len(), nullptr, nullptr), 0);
	EXPECT_EQ(tb[2], s.at(24));
}

TEST(Nlattr, LeftoverBytesAreWarnedAboutAndParsingSucceeds)
{
	struct nlattr *tb[3];
	const std::string warning = "\0014netlink: %d bytes leftover after parsing attributes in process `host-test'.\n";
	auto expect_warning = [&](int n) {
		char want[200];
		snprintf(want, sizeof(want), warning.c_str(), n);
		EXPECT_EQ(host_log(), want);
	};

	// Three bytes hold no attribute.
	Stream three;
	three.bytes = {1, 2, 3};
	host_log().clear();
	EXPECT_EQ(nla_parse(tb, 2, three.head(), three.len(), nullptr, nullptr), 0);
	EXPECT_EQ(tb[0], nullptr);
	EXPECT_EQ(tb[1], nullptr);
	EXPECT_EQ(tb[2], nullptr);
	expect_warning(3);

	// An attribute claiming 2 bytes stops the walk: it and what follows are
	// left over.
	Stream s;
	s.add(1, "abcd").add(2, "efgh", 2);
	host_log().clear();
	EXPECT_EQ(nla_parse(tb, 2, s.head(), s.len(), nullptr, nullptr), 0);
	EXPECT_EQ(tb[1], s.at(0));
	EXPECT_EQ(tb[2], nullptr);
	expect_warning(8);

	// An attribute longer than the stream.
	Stream big;
	big.add(1, "abcd", 40);
	host_log().clear();
	EXPECT_EQ(nla_parse(tb, 2, big.head(), big.len(), nullptr, nullptr), 0);
	expect_warning(8);

	// A last attribute without its padding is whole: nothing is left.
	Stream unpadded;
	unpadded.add(1, "abcde");
	host_log().clear();
	EXPECT_EQ(nla_parse(tb, 2, unpadded.head(), 9, nullptr, nullptr), 0);
	EXPECT_EQ(tb[1], unpadded.head());
	EXPECT_TRUE(host_log().empty());
}

TEST(Nlattr, NestedStreams)
{
	Stream inner;
	inner.add(1, "in1").add(2, "in2!");
	Stream outer;
	outer.add(NLA_F_NESTED | 3, std::string(inner.bytes.begin(), inner.bytes.end()));
	struct nla_policy policy[4] = {{}, {}, {}, {NLA_NESTED, 0, nullptr}};
	struct nlattr *tb[4], *nested[3];
	ASSERT_EQ(nla_parse(tb, 3, outer.head(), outer.len(), policy, nullptr), 0);
	ASSERT_NE(tb[3], nullptr);
	ASSERT_EQ(nla_parse_nested(nested, 2, tb[3], nullptr, nullptr), 0);
	EXPECT_EQ(nla_strcmp(nested[1], "in1"), 0);
	EXPECT_EQ(nla_memcmp(nested[2], "in2!", 4), 0);
	int count = 0, rem;
	const struct nlattr *pos;
	nla_for_each_nested(pos, tb[3], rem)
		count++;
	EXPECT_EQ(count, 2);
}

TEST(Nlattr, PolicyLength)
{
	struct nla_policy policy[] = {
		{NLA_U32, 0, nullptr},     // 4 + 4
		{NLA_STRING, 10, nullptr}, // 4 + 10, aligned to 16
		{NLA_FLAG, 0, nullptr},    // no length: counts 0
		{NLA_U8, 0, nullptr},      // 4 + 1, aligned to 8
		{NLA_NESTED, 0, nullptr},  // 4 + 4
	};
	EXPECT_EQ(nla_policy_len(policy, 5), 8 + 16 + 0 + 8 + 8);
	EXPECT_EQ(nla_policy_len(policy, 0), 0);
}

TEST(Nlattr, StringAndMemoryHelpers)
{
	Stream s;
	s.add(1, std::string("hello\0", 6)).add(2, "hello").add(3, "");
	const struct nlattr *with_nul = s.at(0), *without = s.at(12), *empty = s.at(24);

	char dst[8];
	memset(dst, 'x', sizeof(dst));
	EXPECT_EQ(nla_strlcpy(dst, with_nul, 4), 5u);
	EXPECT_EQ(std::string(dst, 4), std::string("hel\0", 4));
	EXPECT_EQ(dst[4], 'x') << "only dstsize bytes are written";
	EXPECT_EQ(nla_strlcpy(dst, without, 8), 5u);
	EXPECT_EQ(std::string(dst, 8), std::string("hello\0\0\0", 8));
	EXPECT_EQ(nla_strlcpy(dst, without, 0), 5u);
	EXPECT_EQ(nla_strlcpy(dst, empty, 8), 0u);

	char *dup = nla_strdup(with_nul, GFP_KERNEL);
	ASSERT_NE(dup, nullptr);
	EXPECT_STREQ(dup, "hello");
	kfree(dup);
	dup = nla_strdup(without, GFP_KERNEL);
	EXPECT_STREQ(dup, "hello");
	kfree(dup);

	unsigned char buf[8];
	memset(buf, 0xee, sizeof(buf));
	EXPECT_EQ(nla_memcpy(buf, without, 8), 5);
	EXPECT_EQ(memcmp(buf, "hello\0\0\0", 8), 0) << "the rest of count is zeroed";
	EXPECT_EQ(nla_memcpy(buf, without, 3), 3);

	EXPECT_EQ(nla_memcmp(without, "hello", 5), 0);
	EXPECT_LT(nla_memcmp(without, "hellos", 6), 0);
	EXPECT_LT(nla_memcmp(without, "hellp", 5), 0);
	EXPECT_EQ(nla_strcmp(with_nul, "hello"), 0);
	EXPECT_EQ(nla_strcmp(without, "hello"), 0);
	EXPECT_GT(nla_strcmp(with_nul, "hell"), 0);
	EXPECT_LT(nla_strcmp(without, "hellz"), 0);
	EXPECT_EQ(nla_strcmp(empty, ""), 0);
}

class NlattrPut : public ::testing::Test {
protected:
	std::vector<unsigned char> storage;
	struct skbuff skb;

	void use(unsigned room)
	{
		storage.assign(room, 0xee);
		skb = {0, 0, 0, room, storage.data(), storage.data()};
	}
	const struct nlattr *attr(size_t offset) { return (const struct nlattr *)&storage[offset]; }
};

TEST_F(NlattrPut, PutPadsToFourBytes)
{
	use(64);
	EXPECT_EQ(nla_put(&skb, 7, 5, "abcde"), 0);
	EXPECT_EQ(skb.len, 12u);
	EXPECT_EQ(attr(0)->nla_len, 9);
	EXPECT_EQ(attr(0)->nla_type, 7);
	EXPECT_EQ(memcmp(&storage[4], "abcde\0\0\0", 8), 0);

	EXPECT_EQ(nla_put_64bit(&skb, 8, 8, "12345678", 99), 0) << "no padding attribute is inserted";
	EXPECT_EQ(skb.len, 24u);
	EXPECT_EQ(attr(12)->nla_type, 8);

	// Reserving zeroes the padding, not the payload.
	struct nlattr *r = nla_reserve(&skb, 9, 2);
	ASSERT_EQ(r, attr(24));
	EXPECT_EQ(r->nla_len, 6);
	EXPECT_EQ(storage[28], 0xee);
	EXPECT_EQ(storage[30], 0);
	EXPECT_EQ(storage[31], 0);
	EXPECT_EQ(nla_reserve_64bit(&skb, 9, 2, 0), attr(32));
}

TEST_F(NlattrPut, CheckedFormsRefuseWhatDoesNotFit)
{
	use(11);
	EXPECT_EQ(nla_put(&skb, 1, 5, "abcde"), -EMSGSIZE);
	EXPECT_EQ(nla_reserve(&skb, 1, 5), nullptr);
	EXPECT_EQ(nla_put_64bit(&skb, 1, 5, "abcde", 0), -EMSGSIZE);
	EXPECT_EQ(nla_put_nohdr(&skb, 12, "abcdefghijkl"), -EMSGSIZE);
	EXPECT_EQ(nla_reserve_nohdr(&skb, 9), nullptr) << "9 rounds up to 12";
	EXPECT_EQ(nla_append(&skb, 9, "abcdefghi"), -EMSGSIZE);
	EXPECT_EQ(skb.len, 0u);

	// A buffer with paged data has no tail room.
	use(64);
	skb.data_len = 10;
	EXPECT_EQ(nla_put(&skb, 1, 1, "a"), -EMSGSIZE);
	EXPECT_EQ(nla_append(&skb, 1, "a"), -EMSGSIZE);
}

// nla_len is 16 bits: a payload whose length it cannot hold is refused
// instead of being recorded truncated.
TEST_F(NlattrPut, PayloadMustFitTheLengthField)
{
	use(70000);
	std::vector<unsigned char> data(65532, 'p');
	EXPECT_EQ(nla_put(&skb, 1, 65532, data.data()), -EMSGSIZE);
	EXPECT_EQ(nla_reserve(&skb, 1, 65532), nullptr);
	EXPECT_EQ(nla_put(&skb, 1, -4, data.data()), -EMSGSIZE);
	EXPECT_EQ(skb.len, 0u);
	EXPECT_EQ(nla_put(&skb, 1, 65531, data.data()), 0);
	EXPECT_EQ(attr(0)->nla_len, 65535);
}

TEST_F(NlattrPut, HeaderlessAndAppend)
{
	use(64);
	void *p = nla_reserve_nohdr(&skb, 5);
	ASSERT_EQ(p, &storage[0]);
	EXPECT_EQ(memcmp(&storage[0], "\0\0\0\0\0\0\0\0", 8), 0);
	EXPECT_EQ(skb.len, 8u);
	EXPECT_EQ(nla_put_nohdr(&skb, 3, "xyz"), 0);
	EXPECT_EQ(memcmp(&storage[8], "xyz\0", 4), 0);
	EXPECT_EQ(skb.len, 12u);
	EXPECT_EQ(nla_append(&skb, 5, "abcde"), 0);
	EXPECT_EQ(skb.len, 17u) << "append adds no padding";
	EXPECT_EQ(storage[17], 0xee);
	__nla_put_nohdr(&skb, 2, "qq");
	EXPECT_EQ(skb.len, 21u);
}

} // namespace
