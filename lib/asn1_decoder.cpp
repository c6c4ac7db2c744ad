// The ASN.1 BER decoder: a small machine that walks a grammar's byte
// program over BER/DER data (ITU-T X.690). Tag-consuming instructions read
// one element header (identifier, length); constructed elements the grammar
// expects are pushed on a stack of at most 10 levels and closed by the end
// instructions; jumps into sub-programs push a return address (at most 10).
// The state lives on the caller's stack: the decoder is re-entrant.
#include <zorva/asn1_decoder.h>
#include <zorva/errno.h>
#include <zorva/printk.h>

namespace {

// Length of every instruction; reserved opcodes count as 0.
struct op_length_table {
	unsigned char v[256];
	constexpr op_length_table() : v()
	{
		struct {
			unsigned char op, length;
		} known[] = {
			{ASN1_OP_MATCH, 2},
			{ASN1_OP_MATCH_OR_SKIP, 2},
			{ASN1_OP_MATCH_ACT, 3},
			{ASN1_OP_MATCH_ACT_OR_SKIP, 3},
			{ASN1_OP_MATCH_JUMP, 3},
			{ASN1_OP_MATCH_JUMP_OR_SKIP, 3},
			{ASN1_OP_MATCH_ANY, 1},
			{ASN1_OP_MATCH_ANY_OR_SKIP, 1},
			{ASN1_OP_MATCH_ANY_ACT, 2},
			{ASN1_OP_MATCH_ANY_ACT_OR_SKIP, 2},
			{ASN1_OP_COND_MATCH_OR_SKIP, 2},
			{ASN1_OP_COND_MATCH_ACT_OR_SKIP, 3},
			{ASN1_OP_COND_MATCH_JUMP_OR_SKIP, 3},
			{ASN1_OP_COND_MATCH_ANY, 1},
			{ASN1_OP_COND_MATCH_ANY_OR_SKIP, 1},
			{ASN1_OP_COND_MATCH_ANY_ACT, 2},
			{ASN1_OP_COND_MATCH_ANY_ACT_OR_SKIP, 2},
			{ASN1_OP_COND_FAIL, 1},
			{ASN1_OP_COMPLETE, 1},
			{ASN1_OP_ACT, 2},
			{ASN1_OP_MAYBE_ACT, 2},
			{ASN1_OP_END_SEQ, 1},
			{ASN1_OP_END_SET, 1},
			{ASN1_OP_END_SEQ_OF, 2},
			{ASN1_OP_END_SET_OF, 2},
			{ASN1_OP_END_SEQ_ACT, 2},
			{ASN1_OP_END_SET_ACT, 2},
			{ASN1_OP_END_SEQ_OF_ACT, 3},
			{ASN1_OP_END_SET_OF_ACT, 3},
			{ASN1_OP_RETURN, 1},
		};
		for (auto k : known)
			v[k.op] = k.length;
	}
};
constexpr op_length_table op_lengths;

constexpr size_t kMaxData = 65535;
constexpr int kStackDepth = 10;
constexpr unsigned char kConstructed = 0x20;
constexpr unsigned char kLongTag = 0x1f;
constexpr unsigned char kIndefinite = 0x80;

// Decoder flags.
enum : unsigned char {
	FLAG_INDEFINITE = 0x01,
	FLAG_MATCHED = 0x02,
	FLAG_LAST_MATCHED = 0x04,
	FLAG_CONS = 0x20, // a constructed element was expected
};

struct cons_entry {
	u16 start;       // where the element's content starts
	size_t data_end; // the end of data outside it (0: indefinite length)
	unsigned char hdr;
};

// The content length of an element of indefinite length that starts at
// *dp, found by walking the elements inside it down to the end-of-contents
// marker that closes it; *dp ends past that marker. Null error text on
// success.
const char *indefinite_length(const unsigned char *data, size_t datalen, size_t *dp, size_t *len)
{
	size_t start = *dp, pos = *dp;
	unsigned int level = 1;
	for (;;) {
		if (datalen - pos < 2)
			return datalen == pos ? "Missing EOC in indefinite len cons" : "Data overrun error";
		unsigned char tag = data[pos++];
		if (tag == 0) {
			// End-of-contents: two zero octets.
			if (data[pos++] != 0)
				return "Invalid length EOC";
			if (--level == 0) {
				*len = pos - start - 2;
				*dp = pos;
				return nullptr;
			}
			continue;
		}
		if ((tag & kLongTag) == kLongTag) {
			// A multi-byte tag: its number continues while bit 7 is set.
			do {
				if (pos >= datalen)
					return "Data overrun error";
			} while (data[pos++] & 0x80);
		}
		if (pos >= datalen)
			return "Data overrun error";
		size_t n = data[pos++];
		if (n >= 0x80) {
			if (n == kIndefinite) {
				if (!(tag & kConstructed))
					return "Indefinite len primitive not permitted";
				level++;
				continue;
			}
			size_t octets = n - 0x80;
			if (octets > 7)
				return "Unsupported length";
			if (datalen - pos < octets)
				return "Data overrun error";
			n = 0;
			while (octets--)
				n = n << 8 | data[pos++];
		}
		if (n > datalen - pos)
			return "Data overrun error";
		pos += n;
	}
}

} // namespace

extern "C" int asn1_ber_decoder(const struct asn1_decoder *decoder, void *context,
                                const unsigned char *data, size_t datalen)
{
	const unsigned char *machine = decoder->machine;
	const asn1_action_t *actions = decoder->actions;
	const size_t machlen = decoder->machlen;

	size_t pc = 0, dp = 0, tdp = 0, len = 0;
	unsigned char tag = 0, optag = 0, hdr = 0, flags = 0;
	cons_entry cons[kStackDepth];
	unsigned char jumps[kStackDepth];
	int csp = 0, jsp = 0;
	const char *errmsg;

	if (datalen > kMaxData)
		return -EMSGSIZE;

	for (;;) {
		if (pc >= machlen) {
			errmsg = "Machine overrun error";
			goto error;
		}
		unsigned char op = machine[pc];
		size_t oplen = op_lengths.v[op];
		if (pc + oplen > machlen) {
			errmsg = "Machine overrun error";
			goto error;
		}

		if (oplen == 0) {
			// Reserved opcodes, including those among the matching ones.
			printk(KERN_ERR "ASN.1 decoder error: Found reserved opcode (%u) pc=%zu\n",
			       (unsigned int)op, pc);
			return -EBADMSG;
		}

		if (op <= ASN1_OP_COND_MATCH_ANY_ACT_OR_SKIP) {
			// A conditional op after a match, or an optional element
			// where the data has ended, is passed over.
			if (((op & ASN1_OP_MATCH__COND) && (flags & FLAG_MATCHED)) ||
			    ((op & ASN1_OP_MATCH__SKIP) && dp == datalen)) {
				flags &= (unsigned char)~FLAG_LAST_MATCHED;
				pc += oplen;
				continue;
			}
			flags = 0;
			hdr = 2;
			if (datalen - dp < 2) {
				errmsg = "Data overrun error";
				goto error;
			}
			tag = data[dp++];
			if ((tag & kLongTag) == kLongTag) {
				errmsg = "Long tag not supported";
				goto error;
			}
			if (!(op & ASN1_OP_MATCH__ANY)) {
				optag = machine[pc + 1];
				flags |= optag & FLAG_CONS;
				// An expected constructed tag accepts either encoding;
				// an expected primitive one only the primitive one.
				unsigned char diff = optag ^ tag;
				diff &= (unsigned char)~(optag & kConstructed);
				if (diff) {
					if (op & ASN1_OP_MATCH__SKIP) {
						dp--;
						pc += oplen;
						continue;
					}
					errmsg = "Unexpected tag";
					goto error;
				}
			}
			flags |= FLAG_MATCHED | FLAG_LAST_MATCHED;

			len = data[dp++];
			if (len == kIndefinite) {
				if (!(tag & kConstructed)) {
					errmsg = "Indefinite len primitive not permitted";
					goto error;
				}
				flags |= FLAG_INDEFINITE;
				len = 0;
				if (datalen - dp < 2) {
					errmsg = "Data overrun error";
					goto error;
				}
			} else if (len > 0x80) {
				size_t octets = len - 0x80;
				if (octets > 2) {
					errmsg = "Unsupported length";
					goto error;
				}
				if (datalen - dp < octets) {
					errmsg = "Data overrun error";
					goto error;
				}
				hdr = (unsigned char)(hdr + octets);
				len = 0;
				while (octets--)
					len = len << 8 | data[dp++];
			}
			if (!(flags & FLAG_INDEFINITE) && len > datalen - dp) {
				errmsg = "Data overrun error";
				goto error;
			}

			if (flags & FLAG_CONS) {
				if (csp >= kStackDepth) {
					errmsg = "Cons stack overflow";
					goto error;
				}
				cons[csp].start = (u16)dp;
				cons[csp].hdr = hdr;
				if (flags & FLAG_INDEFINITE) {
					cons[csp].data_end = 0;
				} else {
					cons[csp].data_end = datalen;
					datalen = dp + len;
				}
				csp++;
			}
			tdp = dp;
		}

		switch (op) {
		case ASN1_OP_MATCH:
		case ASN1_OP_MATCH_OR_SKIP:
		case ASN1_OP_MATCH_ACT:
		case ASN1_OP_MATCH_ACT_OR_SKIP:
		case ASN1_OP_MATCH_ANY:
		case ASN1_OP_MATCH_ANY_OR_SKIP:
		case ASN1_OP_MATCH_ANY_ACT:
		case ASN1_OP_MATCH_ANY_ACT_OR_SKIP:
		case ASN1_OP_COND_MATCH_OR_SKIP:
		case ASN1_OP_COND_MATCH_ACT_OR_SKIP:
		case ASN1_OP_COND_MATCH_ANY:
		case ASN1_OP_COND_MATCH_ANY_OR_SKIP:
		case ASN1_OP_COND_MATCH_ANY_ACT:
		case ASN1_OP_COND_MATCH_ANY_ACT_OR_SKIP: {
			size_t next_dp = dp + len;
			if (!(flags & FLAG_CONS) && (flags & FLAG_INDEFINITE)) {
				size_t end = dp;
				errmsg = indefinite_length(data, datalen, &end, &len);
				if (errmsg)
					goto error;
				next_dp = end;
			}
			if (op & ASN1_OP_MATCH__ACT) {
				unsigned char act = machine[pc + ((op & ASN1_OP_MATCH__ANY) ? 1 : 2)];
				int ret = actions[act](context, hdr, tag, data + dp, len);
				if (ret < 0)
					return ret;
			}
			if (!(flags & FLAG_CONS))
				dp = next_dp;
			pc += oplen;
			continue;
		}

		case ASN1_OP_MATCH_JUMP:
		case ASN1_OP_MATCH_JUMP_OR_SKIP:
		case ASN1_OP_COND_MATCH_JUMP_OR_SKIP:
			if (jsp >= kStackDepth) {
				errmsg = "Jump stack overflow";
				goto error;
			}
			jumps[jsp++] = (unsigned char)(pc + oplen);
			pc = machine[pc + 2];
			continue;

		case ASN1_OP_COND_FAIL:
			if (!(flags & FLAG_MATCHED)) {
				errmsg = "Unexpected tag";
				goto error;
			}
			pc += oplen;
			continue;

		case ASN1_OP_COMPLETE:
			if (jsp != 0 || csp != 0) {
				printk(KERN_ERR "ASN.1 decoder error: Stacks not empty at completion (%u, %u)\n",
				       (unsigned int)jsp, (unsigned int)csp);
				return -EBADMSG;
			}
			return 0;

		case ASN1_OP_END_SET:
		case ASN1_OP_END_SET_ACT:
			if (!(flags & FLAG_MATCHED)) {
				errmsg = "Unexpected tag";
				goto error;
			}
			[[fallthrough]];
		case ASN1_OP_END_SEQ:
		case ASN1_OP_END_SET_OF:
		case ASN1_OP_END_SEQ_OF:
		case ASN1_OP_END_SEQ_ACT:
		case ASN1_OP_END_SET_OF_ACT:
		case ASN1_OP_END_SEQ_OF_ACT: {
			if (csp <= 0) {
				errmsg = "Cons stack underflow";
				goto error;
			}
			csp--;
			tdp = cons[csp].start;
			hdr = cons[csp].hdr;
			size_t outer_end = cons[csp].data_end;
			if (outer_end == 0) {
				// Indefinite length: the content ends at an EOC.
				if (datalen - dp < 2) {
					errmsg = "Data overrun error";
					goto error;
				}
				if (data[dp] != 0) {
					if (op & ASN1_OP_END__OF) {
						csp++;
						pc = machine[pc + 1];
						continue;
					}
					errmsg = "Missing EOC in indefinite len cons";
					goto error;
				}
				if (data[dp + 1] != 0) {
					errmsg = "Invalid length EOC";
					goto error;
				}
				dp += 2;
				len = dp - tdp - 2;
			} else {
				if (dp < datalen && (op & ASN1_OP_END__OF)) {
					csp++;
					pc = machine[pc + 1];
					continue;
				}
				if (dp != datalen) {
					errmsg = "Cons length error";
					goto error;
				}
				len = dp - tdp;
				datalen = outer_end;
			}
			if (op & ASN1_OP_END__ACT) {
				unsigned char act = machine[pc + ((op & ASN1_OP_END__OF) ? 2 : 1)];
				int ret = actions[act](context, hdr, 0, data + tdp, len);
				if (ret < 0)
					return ret;
			}
			pc += oplen;
			continue;
		}

		case ASN1_OP_MAYBE_ACT:
			if (!(flags & FLAG_LAST_MATCHED)) {
				pc += oplen;
				continue;
			}
			[[fallthrough]];
		case ASN1_OP_ACT: {
			int ret = actions[machine[pc + 1]](context, hdr, tag, data + tdp, len);
			if (ret < 0)
				return ret;
			pc += oplen;
			continue;
		}

		case ASN1_OP_RETURN:
			if (jsp <= 0) {
				errmsg = "Jump stack underflow";
				goto error;
			}
			pc = jumps[--jsp];
			flags |= FLAG_MATCHED | FLAG_LAST_MATCHED;
			continue;

		default:
			// Every other opcode has length 0 and was refused above.
			return -EBADMSG;
		}
	}

error:
	pr_debug("\nASN1: %s [m=%zu d=%zu ot=%02x t=%02x l=%zu]\n", errmsg, pc, dp, optag, tag, len);
	return -EBADMSG;
}
