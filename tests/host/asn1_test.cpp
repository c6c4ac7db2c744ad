// The ASN.1 BER decoder and the OID registry: X.509 certificates made by
// the host's openssl at build time (an RSA one and an EC one) run through a
// certificate grammar; malformed lengths and tags, the stack limits, loops,
// indefinite lengths and choices on small programs; the registry's lookups
// and text forms.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/asn1_decoder.h>
#include <zorva/oid_registry.h>
#include <zorva/errno.h>

namespace {

// A grammar assembler: instructions with labels resolved at the end.
struct program {
	std::vector<unsigned char> code;
	std::vector<std::pair<size_t, std::string>> fixups;
	std::vector<std::pair<std::string, size_t>> labels;

	program &op(unsigned char o) { code.push_back(o); return *this; }
	program &op(unsigned char o, unsigned char a) { code.push_back(o); code.push_back(a); return *this; }
	program &op(unsigned char o, unsigned char a, unsigned char b)
	{
		code.push_back(o), code.push_back(a), code.push_back(b);
		return *this;
	}
	// An instruction whose operand at `slot` (1 or 2) is a label.
	program &jump(unsigned char o, const std::string &target, unsigned char other = 0, int slot = 2)
	{
		code.push_back(o);
		if (slot == 2) {
			code.push_back(other);
			fixups.push_back({code.size(), target});
			code.push_back(0);
		} else {
			fixups.push_back({code.size(), target});
			code.push_back(0);
			if (o == ASN1_OP_END_SEQ_OF_ACT || o == ASN1_OP_END_SET_OF_ACT)
				code.push_back(other);
		}
		return *this;
	}
	program &label(const std::string &name) { labels.push_back({name, code.size()}); return *this; }
	std::vector<unsigned char> build()
	{
		for (auto &[at, name] : fixups)
			for (auto &[n, pos] : labels)
				if (n == name)
					code[at] = (unsigned char)pos;
		return code;
	}
};

constexpr unsigned char SEQ = 0x30, SET = 0x31, INT = 0x02, OID_TAG = 0x06, BITS = 0x03;

// What the certificate grammar's actions record.
struct cert_info {
	std::vector<unsigned char> serial;
	long version = -1;
	std::vector<enum OID> algorithms; // every AlgorithmIdentifier, in order
	std::vector<std::string> algorithm_text;
	int names_done = 0;
	enum OID attr = OID__NR;
	std::string issuer_cn, subject_cn;
	size_t key_bits = 0, signature_bits = 0;
};

enum { A_SERIAL, A_VERSION, A_ALGO, A_ATTR_TYPE, A_ATTR_VALUE, A_NAME_DONE, A_KEY, A_SIGNATURE };

int act_serial(void *c, size_t, unsigned char, const void *v, size_t n)
{
	auto p = (const unsigned char *)v;
	((cert_info *)c)->serial.assign(p, p + n);
	return 0;
}
int act_version(void *c, size_t, unsigned char, const void *v, size_t n)
{
	((cert_info *)c)->version = n == 1 ? *(const unsigned char *)v : -1;
	return 0;
}
int act_algo(void *c, size_t, unsigned char, const void *v, size_t n)
{
	auto info = (cert_info *)c;
	info->algorithms.push_back(look_up_OID(v, n));
	char text[64];
	int len = sprint_oid(v, n, text, sizeof(text));
	info->algorithm_text.push_back(len > 0 ? text : "");
	return 0;
}
int act_attr_type(void *c, size_t, unsigned char, const void *v, size_t n)
{
	((cert_info *)c)->attr = look_up_OID(v, n);
	return 0;
}
int act_attr_value(void *c, size_t, unsigned char, const void *v, size_t n)
{
	auto info = (cert_info *)c;
	if (info->attr == OID_commonName)
		(info->names_done ? info->subject_cn : info->issuer_cn).assign((const char *)v, n);
	return 0;
}
int act_name_done(void *c, size_t, unsigned char, const void *, size_t)
{
	((cert_info *)c)->names_done++;
	return 0;
}
int act_key(void *c, size_t, unsigned char, const void *, size_t n)
{
	((cert_info *)c)->key_bits = n;
	return 0;
}
int act_signature(void *c, size_t, unsigned char, const void *, size_t n)
{
	((cert_info *)c)->signature_bits = n;
	return 0;
}

const asn1_action_t cert_actions[] = {act_serial, act_version, act_algo, act_attr_type,
                                      act_attr_value, act_name_done, act_key, act_signature};

// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature }
std::vector<unsigned char> certificate_grammar()
{
	program p;
	p.op(ASN1_OP_MATCH, SEQ)
	 .op(ASN1_OP_MATCH, SEQ)
	 .jump(ASN1_OP_MATCH_JUMP_OR_SKIP, "version", 0xa0)
	 .op(ASN1_OP_MATCH_ACT, INT, A_SERIAL)
	 .jump(ASN1_OP_MATCH_JUMP, "algorithm", SEQ)
	 .jump(ASN1_OP_MATCH_JUMP, "name", SEQ)
	 .op(ASN1_OP_ACT, A_NAME_DONE)
	 .op(ASN1_OP_MATCH, SEQ).op(ASN1_OP_MATCH_ANY).op(ASN1_OP_MATCH_ANY).op(ASN1_OP_END_SEQ)
	 .jump(ASN1_OP_MATCH_JUMP, "name", SEQ)
	 .op(ASN1_OP_MATCH, SEQ)
	 .jump(ASN1_OP_MATCH_JUMP, "algorithm", SEQ)
	 .op(ASN1_OP_MATCH_ACT, BITS, A_KEY)
	 .op(ASN1_OP_END_SEQ)
	 .jump(ASN1_OP_MATCH_JUMP_OR_SKIP, "extensions", 0xa3)
	 .op(ASN1_OP_END_SEQ)
	 .jump(ASN1_OP_MATCH_JUMP, "algorithm", SEQ)
	 .op(ASN1_OP_MATCH_ACT, BITS, A_SIGNATURE)
	 .op(ASN1_OP_END_SEQ)
	 .op(ASN1_OP_COMPLETE)
	 .label("version").op(ASN1_OP_MATCH_ACT, INT, A_VERSION).op(ASN1_OP_END_SEQ).op(ASN1_OP_RETURN)
	 .label("algorithm").op(ASN1_OP_MATCH_ACT, OID_TAG, A_ALGO).op(ASN1_OP_MATCH_ANY_OR_SKIP)
	 .op(ASN1_OP_END_SEQ).op(ASN1_OP_RETURN)
	 // Name ::= SEQUENCE OF SET OF SEQUENCE { type OID, value ANY }
	 .label("name").label("rdn").op(ASN1_OP_MATCH, SET)
	 .label("atv").op(ASN1_OP_MATCH, SEQ).op(ASN1_OP_MATCH_ACT, OID_TAG, A_ATTR_TYPE)
	 .op(ASN1_OP_MATCH_ANY_ACT, A_ATTR_VALUE).op(ASN1_OP_END_SEQ)
	 .jump(ASN1_OP_END_SET_OF, "atv", 0, 1)
	 .jump(ASN1_OP_END_SEQ_OF, "rdn", 0, 1)
	 .op(ASN1_OP_RETURN)
	 .label("extensions").op(ASN1_OP_MATCH_ANY).op(ASN1_OP_END_SEQ).op(ASN1_OP_RETURN);
	return p.build();
}

std::vector<unsigned char> read_file(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int decode(const std::vector<unsigned char> &machine, const asn1_action_t *actions, void *ctx,
           const std::vector<unsigned char> &data)
{
	asn1_decoder d = {machine.data(), machine.size(), actions};
	return asn1_ber_decoder(&d, ctx, data.data(), data.size());
}

} // namespace

TEST(Asn1, RsaCertificateFromOpenssl)
{
	auto der = read_file(std::string(ASN1_CERT_DIR) + "/rsa.der");
	ASSERT_GT(der.size(), 500u);
	auto grammar = certificate_grammar();
	cert_info info;
	ASSERT_EQ(decode(grammar, cert_actions, &info, der), 0);
	EXPECT_EQ(info.version, 2); // v3
	EXPECT_EQ(info.serial, (std::vector<unsigned char>{0x12, 0x34, 0x56}));
	ASSERT_EQ(info.algorithms.size(), 3u);
	EXPECT_EQ(info.algorithms[0], OID_sha256WithRSAEncryption);
	EXPECT_EQ(info.algorithms[1], OID_rsaEncryption);
	EXPECT_EQ(info.algorithms[2], OID_sha256WithRSAEncryption);
	EXPECT_EQ(info.algorithm_text[1], "1.2.840.113549.1.1.1");
	EXPECT_EQ(info.issuer_cn, "talvek-test-rsa");
	EXPECT_EQ(info.subject_cn, "talvek-test-rsa");
	EXPECT_EQ(info.names_done, 1);
	EXPECT_EQ(info.key_bits, 271u); // a 2048-bit key in its BIT STRING
	EXPECT_EQ(info.signature_bits, 257u);
}

TEST(Asn1, EcCertificateFromOpenssl)
{
	auto der = read_file(std::string(ASN1_CERT_DIR) + "/ec.der");
	ASSERT_GT(der.size(), 200u);
	cert_info info;
	ASSERT_EQ(decode(certificate_grammar(), cert_actions, &info, der), 0);
	ASSERT_EQ(info.algorithms.size(), 3u);
	// ecdsa-with-SHA256 is not in the registry; the key type is.
	EXPECT_EQ(info.algorithms[0], OID__NR);
	EXPECT_EQ(info.algorithm_text[0], "1.2.840.10045.4.3.2");
	EXPECT_EQ(info.algorithms[1], OID_id_ecPublicKey);
	EXPECT_EQ(info.subject_cn, "talvek-test-ec");
}

TEST(Asn1, DamagedCertificatesFail)
{
	auto der = read_file(std::string(ASN1_CERT_DIR) + "/rsa.der");
	ASSERT_FALSE(der.empty());
	auto grammar = certificate_grammar();
	struct {
		const char *what;
		std::vector<unsigned char> data;
	} cases[] = {
		{"cut in half", {der.begin(), der.begin() + der.size() / 2}},
		{"inner tag", der},
		{"outer tag", der},
		{"length too long", der},
	};
	cases[1].data[4] = 0x31; // tbsCertificate is a SEQUENCE, not a SET
	cases[2].data[0] = 0x31;
	cases[3].data[1] = 0x83; // three length octets
	for (auto &c : cases) {
		cert_info info;
		EXPECT_EQ(decode(grammar, cert_actions, &info, c.data), -EBADMSG) << c.what;
	}
	std::vector<unsigned char> big(65536, 0);
	cert_info info;
	EXPECT_EQ(decode(grammar, cert_actions, &info, big), -EMSGSIZE);
}

namespace {

struct counts {
	int members = 0, ends = 0, a = 0, b = 0, c = 0;
	size_t end_len = 99;
	unsigned char end_tag = 99;
	size_t any_len = 0;
};
int count_member(void *c, size_t, unsigned char, const void *, size_t) { return ((counts *)c)->members++, 0; }
int count_end(void *c, size_t, unsigned char tag, const void *, size_t n)
{
	auto k = (counts *)c;
	k->ends++, k->end_len = n, k->end_tag = tag;
	return 0;
}
int count_a(void *c, size_t, unsigned char, const void *, size_t) { return ((counts *)c)->a++, 0; }
int count_b(void *c, size_t, unsigned char, const void *, size_t) { return ((counts *)c)->b++, 0; }
int count_c(void *c, size_t, unsigned char, const void *, size_t) { return ((counts *)c)->c++, 0; }
int note_any(void *c, size_t, unsigned char, const void *, size_t n) { return ((counts *)c)->any_len = n, 0; }
int refuse(void *, size_t, unsigned char, const void *, size_t) { return -EINVAL; }
const asn1_action_t count_actions[] = {count_member, count_end, count_a, count_b, count_c, note_any, refuse};

} // namespace

TEST(Asn1, SequenceOfLoopsThenActsOnce)
{
	program p;
	p.op(ASN1_OP_MATCH, SEQ).label("m").op(ASN1_OP_MATCH_ACT, INT, 0)
	 .jump(ASN1_OP_END_SEQ_OF_ACT, "m", 1, 1).op(ASN1_OP_COMPLETE);
	std::vector<unsigned char> data = {0x30, 9, 2, 1, 1, 2, 1, 2, 2, 1, 3};
	counts k;
	EXPECT_EQ(decode(p.build(), count_actions, &k, data), 0);
	EXPECT_EQ(k.members, 3);
	EXPECT_EQ(k.ends, 1);
	EXPECT_EQ(k.end_tag, 0);
	EXPECT_EQ(k.end_len, 9u);
}

TEST(Asn1, IndefiniteLengths)
{
	program p;
	p.op(ASN1_OP_MATCH, SEQ).op(ASN1_OP_MATCH_ACT, INT, 0).op(ASN1_OP_END_SEQ_ACT, 1).op(ASN1_OP_COMPLETE);
	auto prog = p.build();
	counts k;
	EXPECT_EQ(decode(prog, count_actions, &k, {0x30, 0x80, 2, 1, 5, 0, 0}), 0);
	EXPECT_EQ(k.end_len, 3u);
	EXPECT_EQ(decode(prog, count_actions, &k, {0x30, 0x80, 2, 1, 5}), -EBADMSG);        // no EOC
	EXPECT_EQ(decode(prog, count_actions, &k, {0x30, 0x80, 2, 1, 5, 0, 1}), -EBADMSG);  // bad EOC
	EXPECT_EQ(decode(prog, count_actions, &k, {0x30, 0x80, 2, 1, 5, 2, 1}), -EBADMSG);  // not an EOC

	// A constructed element of indefinite length taken by "any" is
	// measured by walking to its EOC.
	program any;
	any.op(ASN1_OP_MATCH_ANY_ACT, 5).op(ASN1_OP_MATCH, INT).op(ASN1_OP_COMPLETE);
	counts m;
	EXPECT_EQ(decode(any.build(), count_actions, &m, {0x30, 0x80, 4, 1, 0xaa, 0, 0, 2, 1, 7}), 0);
	EXPECT_EQ(m.any_len, 3u);
	// An indefinite length on a primitive element is refused.
	program prim;
	prim.op(ASN1_OP_MATCH, 0x04).op(ASN1_OP_COMPLETE);
	EXPECT_EQ(decode(prim.build(), count_actions, &m, {0x04, 0x80, 1, 0, 0}), -EBADMSG);
}

TEST(Asn1, MalformedHeaders)
{
	program octets;
	octets.op(ASN1_OP_MATCH, 0x04).op(ASN1_OP_COMPLETE);
	auto prog = octets.build();
	counts k;
	struct {
		std::vector<unsigned char> data;
		int result;
	} cases[] = {
		{{0x04, 0x01, 0xaa}, 0},
		{{0x04, 0x81, 0x01, 0xaa}, 0},
		{{0x04, 0x82, 0x00, 0x01, 0xaa}, 0},
		{{0x04, 0x83, 0x00, 0x00, 0x01, 0xaa}, -EBADMSG}, // three length octets
		{{0x04, 0x02, 0xaa}, -EBADMSG},                   // content past the end
		{{0x04, 0x82, 0x00}, -EBADMSG},                   // length octets past the end
		{{0x1f, 0x04, 0x01, 0xaa}, -EBADMSG},             // a multi-byte tag
		{{0x05, 0x01, 0xaa}, -EBADMSG},                   // another tag
		{{0x24, 0x01, 0xaa}, -EBADMSG},                   // constructed where primitive is expected
		{{0x04}, -EBADMSG},                               // one byte only
	};
	for (auto &c : cases)
		EXPECT_EQ(decode(prog, count_actions, &k, c.data), c.result) << (int)c.data[1];

	// An expected constructed tag also accepts the primitive encoding.
	program seq;
	seq.op(ASN1_OP_MATCH, SEQ).op(ASN1_OP_END_SEQ).op(ASN1_OP_COMPLETE);
	EXPECT_EQ(decode(seq.build(), count_actions, &k, {0x10, 0x00}), 0);
}

TEST(Asn1, StackLimits)
{
	for (int depth : {10, 11}) {
		program p;
		std::vector<unsigned char> data;
		for (int i = 0; i < depth; i++)
			p.op(ASN1_OP_MATCH, SEQ);
		for (int i = 0; i < depth; i++)
			p.op(ASN1_OP_END_SEQ);
		p.op(ASN1_OP_COMPLETE);
		for (int i = 0; i < depth; i++)
			data.push_back(SEQ), data.push_back((unsigned char)(2 * (depth - 1 - i)));
		counts k;
		EXPECT_EQ(decode(p.build(), count_actions, &k, data), depth == 10 ? 0 : -EBADMSG) << depth;
	}
	// Eleven nested calls overflow the jump stack.
	program calls;
	calls.label("in").jump(ASN1_OP_MATCH_JUMP, "in", SEQ);
	std::vector<unsigned char> nested;
	for (int i = 0; i < 11; i++)
		nested.push_back(SEQ), nested.push_back((unsigned char)(2 * (10 - i)));
	counts k;
	EXPECT_EQ(decode(calls.build(), count_actions, &k, nested), -EBADMSG);
}

TEST(Asn1, ChoiceAndErrorsReported)
{
	program p;
	p.op(ASN1_OP_COND_MATCH_ACT_OR_SKIP, INT, 2).op(ASN1_OP_COND_MATCH_ACT_OR_SKIP, 0x04, 3)
	 .op(ASN1_OP_COND_MATCH_ACT_OR_SKIP, 0x01, 4).op(ASN1_OP_COND_FAIL).op(ASN1_OP_COMPLETE);
	auto choice = p.build();
	counts k;
	EXPECT_EQ(decode(choice, count_actions, &k, {0x04, 0x01, 0x00}), 0);
	EXPECT_EQ(k.a + k.b * 10 + k.c * 100, 10);
	EXPECT_EQ(decode(choice, count_actions, &k, {0x05, 0x00}), -EBADMSG);

	// An action's error comes back unchanged.
	program act;
	act.op(ASN1_OP_MATCH_ACT, INT, 6).op(ASN1_OP_COMPLETE);
	EXPECT_EQ(decode(act.build(), count_actions, &k, {0x02, 0x01, 0x01}), -EINVAL);

	host_log().clear();
	program open;
	open.op(ASN1_OP_MATCH, SEQ).op(ASN1_OP_COMPLETE);
	EXPECT_EQ(decode(open.build(), count_actions, &k, {0x30, 0x00}), -EBADMSG);
	EXPECT_NE(host_log().find("ASN.1 decoder error: Stacks not empty at completion (0, 1)\n"),
	          std::string::npos);
	EXPECT_EQ(decode({0x06, 0x30}, count_actions, &k, {0x30, 0x00}), -EBADMSG);
	EXPECT_NE(host_log().find("ASN.1 decoder error: Found reserved opcode (6) pc=0\n"), std::string::npos);
	EXPECT_EQ(decode({ASN1_OP_MATCH_ANY, 0x29}, count_actions, &k, {0x30, 0x00}), -EBADMSG);
	EXPECT_NE(host_log().find("ASN.1 decoder error: Found reserved opcode (41) pc=1\n"), std::string::npos);
	// Data after the grammar's end is the grammar's business: it completes.
	program whole;
	whole.op(ASN1_OP_MATCH, INT).op(ASN1_OP_COMPLETE);
	EXPECT_EQ(decode(whole.build(), count_actions, &k, {0x02, 0x01, 0x01, 0xff}), 0);
	// A program that runs off its end.
	EXPECT_EQ(decode({ASN1_OP_MATCH_ACT, INT}, count_actions, &k, {0x02, 0x01, 0x01}), -EBADMSG);
}

namespace {

// The registry's identifiers in order, as the registry lists them.
const char *const registry_text[OID__NR] = {
	"1.2.840.10030.4.3", "1.2.840.10040.4.1", "1.2.840.10045.4.1", "1.2.840.10045.2.1",
	"1.2.840.113549.1.1.1", "1.2.840.113549.1.1.2", "1.2.840.113549.1.1.3", "1.2.840.113549.1.1.4",
	"1.2.840.113549.1.1.5", "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12",
	"1.2.840.113549.1.1.13", "1.2.840.113549.1.1.14", "1.2.840.113549.1.7.1",
	"1.2.840.113549.1.7.2", "1.2.840.113549.1.9.1", "1.2.840.113549.1.9.3",
	"1.2.840.113549.1.9.4", "1.2.840.113549.1.9.5", "1.2.840.113549.1.9.15",
	"1.2.840.113549.1.9.16.2.11", "1.2.840.113549.2.2", "1.2.840.113549.2.4",
	"1.2.840.113549.2.5", "1.3.6.1.4.1.311.2.1.4", "1.3.6.1.4.1.311.2.1.11",
	"1.3.6.1.4.1.311.2.1.12", "1.3.6.1.4.1.311.2.1.15", "1.3.6.1.4.1.311.2.1.21",
	"1.3.6.1.4.1.311.16.4", "1.3.6.1.5.5.7.1.1", "1.3.14.3.2.26", "2.16.840.1.101.3.4.2.1",
	"2.16.840.1.101.3.4.2.2", "2.16.840.1.101.3.4.2.3", "2.16.840.1.101.3.4.2.4", "2.5.4.3",
	"2.5.4.4", "2.5.4.6", "2.5.4.7", "2.5.4.8", "2.5.4.10", "2.5.4.11", "2.5.4.12", "2.5.4.13",
	"2.5.4.41", "2.5.4.42", "2.5.4.43", "2.5.4.44", "2.5.29.14", "2.5.29.15", "2.5.29.17",
	"2.5.29.18", "2.5.29.19", "2.5.29.31", "2.5.29.32", "2.5.29.35", "2.5.29.37",
};

// The content octets of a dotted identifier (the test's own encoder).
std::vector<unsigned char> encode(const std::string &text)
{
	std::vector<unsigned long> arcs;
	size_t at = 0;
	while (at <= text.size()) {
		size_t dot = text.find('.', at);
		arcs.push_back(std::stoul(text.substr(at, dot - at)));
		if (dot == std::string::npos)
			break;
		at = dot + 1;
	}
	std::vector<unsigned char> out = {(unsigned char)(arcs[0] * 40 + arcs[1])};
	for (size_t i = 2; i < arcs.size(); i++) {
		std::vector<unsigned char> groups;
		unsigned long v = arcs[i];
		do {
			groups.insert(groups.begin(), (unsigned char)((v & 0x7f) | (groups.empty() ? 0 : 0x80)));
			v >>= 7;
		} while (v);
		out.insert(out.end(), groups.begin(), groups.end());
	}
	return out;
}

} // namespace

TEST(OidRegistry, EveryEntryLooksUpAndPrints)
{
	for (int i = 0; i < OID__NR; i++) {
		auto octets = encode(registry_text[i]);
		EXPECT_EQ(look_up_OID(octets.data(), octets.size()), (enum OID)i) << registry_text[i];
		char text[64];
		EXPECT_EQ(sprint_OID((enum OID)i, text, sizeof(text)), (int)strlen(registry_text[i]));
		EXPECT_STREQ(text, registry_text[i]);
	}
	const unsigned char rsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
	EXPECT_EQ(look_up_OID(rsa, sizeof(rsa)), OID_rsaEncryption);
	EXPECT_EQ((int)OID_rsaEncryption, 4);
	// Near misses: another last arc, one arc more, one arc less.
	for (const char *text : {"1.2.840.113549.1.1.15", "2.5.4.3.1", "2.5.4", "1.2.840.10045.4.3.2"}) {
		auto octets = encode(text);
		EXPECT_EQ(look_up_OID(octets.data(), octets.size()), OID__NR) << text;
	}
}

TEST(OidRegistry, TextForms)
{
	char buf[32];
	const unsigned char prefix[] = {0x2a, 0x86, 0x48};
	EXPECT_EQ(sprint_oid(prefix, 3, buf, sizeof(buf)), 7);
	EXPECT_STREQ(buf, "1.2.840");
	EXPECT_EQ(sprint_oid(prefix, 2, buf, sizeof(buf)), -EBADMSG); // cut sub-identifier
	EXPECT_EQ(sprint_oid(prefix, 0, buf, sizeof(buf)), -EBADMSG);
	EXPECT_EQ(sprint_oid(prefix, 3, buf, 3), -ENOBUFS);
	EXPECT_EQ(sprint_oid(prefix, 3, buf, 7), -ENOBUFS);
	EXPECT_EQ(sprint_oid(prefix, 3, buf, 8), 7);
	EXPECT_EQ(sprint_OID(OID_commonName, buf, 7), -ENOBUFS); // "2.5.4.3" needs 8
}
