// UUIDs and GUIDs: 16 bytes, written as 36 characters of hex digits with
// '-' at positions 8, 13, 18 and 23. A GUID stores its first three fields
// little-endian.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define UUID_SIZE 16
#define UUID_STRING_LEN 36

typedef struct {
	u8 b[UUID_SIZE];
} uuid_t;

typedef struct {
	u8 b[UUID_SIZE];
} guid_t;

__BEGIN_C
// The byte each hex pair of the text goes to.
extern const u8 guid_index[16];
extern const u8 uuid_index[16];

// A random (version 4) UUID from the kernel's random generator.
void generate_random_uuid(unsigned char uuid[16]);
// The same from the pseudo-random generator, in UUID and GUID byte order.
void uuid_gen(uuid_t *u);
void guid_gen(guid_t *u);
// The first 36 characters have the text form (the string may go on).
bool uuid_is_valid(const char *uuid);
// 0, or -EINVAL for text that is not a UUID.
int uuid_parse(const char *uuid, uuid_t *u);
int guid_parse(const char *uuid, guid_t *u);
__END_C
