// The routing attribute header: a 16-bit length (header included) and a
// 16-bit type, followed by the payload, each attribute padded to 4 bytes.
// Routing messages carry their attributes in this form, and the crypto API
// passes template parameters in it.
#pragma once

#include <zorva/types.h>

struct rtattr_header {
	u16 rta_len;
	u16 rta_type;
};

#define RTA_ALIGNTO 4U
#define RTA_ALIGN(len) (((len) + RTA_ALIGNTO - 1) & ~(RTA_ALIGNTO - 1))
#define RTA_LENGTH(len) (RTA_ALIGN(sizeof(struct rtattr_header)) + (len))
#define RTA_DATA(rta) ((void *)(((char *)(rta)) + RTA_LENGTH(0)))
#define RTA_PAYLOAD(rta) ((int)((rta)->rta_len) - RTA_LENGTH(0))
