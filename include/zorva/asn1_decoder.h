// The ASN.1 BER decoder: runs a compiled grammar (a byte program made from
// an ASN.1 module) over BER/DER data and calls the grammar's actions for
// the elements it recognises. All meaning lives in the grammar's owner.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// An action: (context, header length of the element, its tag, its
// content, the content's length). A negative result stops decoding with
// that result.
typedef int (*asn1_action_t)(void *context, size_t hdrlen, unsigned char tag, const void *value,
                             size_t vlen);

struct asn1_decoder {
	const unsigned char *machine;
	size_t machlen;
	const asn1_action_t *actions;
};

// The grammar's instructions: an opcode byte, then its operands (the
// expected tag, a jump target and/or an action index, one byte each).
// Among the tag-consuming ops (up to 0x1b) the low bits are flags.
enum asn1_opcode : unsigned char {
	ASN1_OP_MATCH = 0x00,                    // tag
	ASN1_OP_MATCH_OR_SKIP = 0x01,            // tag
	ASN1_OP_MATCH_ACT = 0x02,                // tag, action
	ASN1_OP_MATCH_ACT_OR_SKIP = 0x03,        // tag, action
	ASN1_OP_MATCH_JUMP = 0x04,               // tag, target
	ASN1_OP_MATCH_JUMP_OR_SKIP = 0x05,       // tag, target
	ASN1_OP_MATCH_ANY = 0x08,
	ASN1_OP_MATCH_ANY_OR_SKIP = 0x09,
	ASN1_OP_MATCH_ANY_ACT = 0x0a,            // action
	ASN1_OP_MATCH_ANY_ACT_OR_SKIP = 0x0b,    // action
	ASN1_OP_COND_MATCH_OR_SKIP = 0x11,       // tag
	ASN1_OP_COND_MATCH_ACT_OR_SKIP = 0x13,   // tag, action
	ASN1_OP_COND_MATCH_JUMP_OR_SKIP = 0x15,  // tag, target
	ASN1_OP_COND_MATCH_ANY = 0x18,
	ASN1_OP_COND_MATCH_ANY_OR_SKIP = 0x19,
	ASN1_OP_COND_MATCH_ANY_ACT = 0x1a,       // action
	ASN1_OP_COND_MATCH_ANY_ACT_OR_SKIP = 0x1b, // action
	ASN1_OP_COND_FAIL = 0x1c,
	ASN1_OP_COMPLETE = 0x1d,
	ASN1_OP_ACT = 0x1e,                      // action
	ASN1_OP_MAYBE_ACT = 0x1f,                // action: only when the last element matched
	ASN1_OP_END_SEQ = 0x20,
	ASN1_OP_END_SET = 0x21,
	ASN1_OP_END_SEQ_OF = 0x22,               // loop target
	ASN1_OP_END_SET_OF = 0x23,               // loop target
	ASN1_OP_END_SEQ_ACT = 0x24,              // action
	ASN1_OP_END_SET_ACT = 0x25,              // action
	ASN1_OP_END_SEQ_OF_ACT = 0x26,           // loop target, action
	ASN1_OP_END_SET_OF_ACT = 0x27,           // loop target, action
	ASN1_OP_RETURN = 0x28,
};

// Flag bits of the tag-consuming opcodes and of the end opcodes.
enum : unsigned char {
	ASN1_OP_MATCH__SKIP = 0x01,
	ASN1_OP_MATCH__ACT = 0x02,
	ASN1_OP_MATCH__JUMP = 0x04,
	ASN1_OP_MATCH__ANY = 0x08,
	ASN1_OP_MATCH__COND = 0x10,
	ASN1_OP_END__SET = 0x01,
	ASN1_OP_END__OF = 0x02,
	ASN1_OP_END__ACT = 0x04,
};

__BEGIN_C
// 0 when the program reached its complete opcode with both stacks empty;
// -EMSGSIZE when datalen exceeds 65535; an action's negative result
// unchanged; -EBADMSG for every decoding error.
int asn1_ber_decoder(const struct asn1_decoder *decoder, void *context, const unsigned char *data,
                     size_t datalen);
__END_C
