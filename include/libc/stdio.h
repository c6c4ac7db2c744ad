// C library view of stdio for the Debian libraries (libbz2's bzlib.h names
// FILE; its file functions, which the kernel never calls, refer to the
// functions below). The kernel has no C streams: opening fails, reading
// and writing move nothing, and what a library prints to stderr or stdout
// goes to the kernel log (lib/libc_stdio.cpp).
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <stdarg.h>

typedef struct libc_file FILE;
#define EOF (-1)

__BEGIN_C
extern FILE *stdin;
extern FILE *stdout;
extern FILE *stderr;

FILE *fopen64(const char *path, const char *mode);
FILE *fdopen(int fd, const char *mode);
int fclose(FILE *stream);
int fflush(FILE *stream);
int ferror(FILE *stream);
size_t fread(void *ptr, size_t size, size_t count, FILE *stream);
size_t fwrite(const void *ptr, size_t size, size_t count, FILE *stream);
int fgetc(FILE *stream);
int ungetc(int c, FILE *stream);
int fputc(int c, FILE *stream);
int __fprintf_chk(FILE *stream, int flag, const char *fmt, ...) __printf(3, 4);
// glibc's character-class table: the classes of the characters -128..255,
// as the ctype macros of glibc's headers read them.
const unsigned short **__ctype_b_loc(void);
__END_C
