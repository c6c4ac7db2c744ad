// Boot-time decompressors: the compression of a buffer is recognised by its
// first two bytes, and each format has one decompression function with one
// calling convention. gzip, bzip2, LZMA, XZ, LZO (lzop files) and LZ4
// (legacy frames) are decoded by Debian's zlib, libbz2, liblzma, liblzo2
// and liblz4.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Input comes from `inbuf` (len bytes) or, when inbuf is null, from
// `fill`, which places up to its size argument bytes in the buffer it is
// given and returns how many (0 at the end, negative on error). Output
// goes to `outbuf` (which the caller made large enough) or, when `flush`
// is given, to flush, which must consume all it is given. `posp`, when
// given, receives the input bytes consumed. Failures are reported through
// `error` (the decompressors never print) and return a negative value.
typedef int (*decompress_fn)(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
                             long (*flush)(void *, unsigned long), unsigned char *outbuf,
                             long *posp, void (*error)(const char *x));

struct compress_format {
	unsigned char magic[2];
	const char *name;
	decompress_fn decompressor;
};

__BEGIN_C
// The formats in search order, ended by an entry with no name.
extern const struct compress_format compressed_formats[];

// The decompressor for the data in inbuf (len bytes), and its name through
// `name` when given; none (and no name) when len < 2 or the magic is not
// known.
decompress_fn decompress_method(const unsigned char *inbuf, long len, const char **name);

int gunzip(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
           long (*flush)(void *, unsigned long), unsigned char *outbuf, long *posp,
           void (*error)(const char *x));
int bunzip2(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
            long (*flush)(void *, unsigned long), unsigned char *outbuf, long *posp,
            void (*error)(const char *x));
int unlzma(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
           long (*flush)(void *, unsigned long), unsigned char *outbuf, long *posp,
           void (*error)(const char *x));
int unxz(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
         long (*flush)(void *, unsigned long), unsigned char *outbuf, long *posp,
         void (*error)(const char *x));
int unlzo(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
          long (*flush)(void *, unsigned long), unsigned char *outbuf, long *posp,
          void (*error)(const char *x));
int unlz4(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
          long (*flush)(void *, unsigned long), unsigned char *outbuf, long *posp,
          void (*error)(const char *x));
__END_C
