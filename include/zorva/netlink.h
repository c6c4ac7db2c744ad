// Netlink. Only what the code built so far uses is here; the netlink core
// extends it.
#pragma once

#include <zorva/types.h>

struct nlattr;

// Extended acknowledgement: what a request handler reports back to user
// space beside the error number.
struct netlink_ext_ack {
	const struct nlattr *bad_attr;  // the attribute that failed validation
};
