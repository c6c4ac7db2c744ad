// Byte and record FIFOs: ring buffers of fixed-size elements whose capacity
// is a power of two, so that positions are free-running 32-bit counters and
// an index is a counter masked by capacity - 1. One producer (which only
// advances `in`) and one consumer (which only advances `out`) may use a FIFO
// at the same time without a lock. Record FIFOs put a 1- or 2-byte length
// header before each record so that records come out as they went in.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/uaccess.h>

struct scatterlist;

struct kfifo {
	u32 in;     // elements ever written
	u32 out;    // elements ever read
	u32 mask;   // capacity - 1; 0 marks an unusable FIFO
	u32 esize;  // element size in bytes
	void *data;
};

__BEGIN_C
int __kfifo_alloc(struct kfifo *fifo, unsigned int size, size_t esize, gfp_t gfp);
void __kfifo_free(struct kfifo *fifo);
int __kfifo_init(struct kfifo *fifo, void *buffer, unsigned int size, size_t esize);

unsigned int __kfifo_in(struct kfifo *fifo, const void *buf, unsigned int len);
unsigned int __kfifo_out(struct kfifo *fifo, void *buf, unsigned int len);
unsigned int __kfifo_out_peek(struct kfifo *fifo, void *buf, unsigned int len);
int __kfifo_from_user(struct kfifo *fifo, const void __user *from, unsigned long len,
                      unsigned int *copied);
int __kfifo_to_user(struct kfifo *fifo, void __user *to, unsigned long len, unsigned int *copied);
unsigned int __kfifo_dma_in_prepare(struct kfifo *fifo, struct scatterlist *sgl, int nents,
                                    unsigned int len);
unsigned int __kfifo_dma_out_prepare(struct kfifo *fifo, struct scatterlist *sgl, int nents,
                                     unsigned int len);

unsigned int __kfifo_max_r(unsigned int len, size_t recsize);
unsigned int __kfifo_len_r(struct kfifo *fifo, size_t recsize);
unsigned int __kfifo_in_r(struct kfifo *fifo, const void *buf, unsigned int len, size_t recsize);
unsigned int __kfifo_out_r(struct kfifo *fifo, void *buf, unsigned int len, size_t recsize);
unsigned int __kfifo_out_peek_r(struct kfifo *fifo, void *buf, unsigned int len, size_t recsize);
void __kfifo_skip_r(struct kfifo *fifo, size_t recsize);
int __kfifo_from_user_r(struct kfifo *fifo, const void __user *from, unsigned long len,
                        unsigned int *copied, size_t recsize);
int __kfifo_to_user_r(struct kfifo *fifo, void __user *to, unsigned long len,
                      unsigned int *copied, size_t recsize);
unsigned int __kfifo_dma_in_prepare_r(struct kfifo *fifo, struct scatterlist *sgl, int nents,
                                      unsigned int len, size_t recsize);
void __kfifo_dma_in_finish_r(struct kfifo *fifo, unsigned int len, size_t recsize);
unsigned int __kfifo_dma_out_prepare_r(struct kfifo *fifo, struct scatterlist *sgl, int nents,
                                       unsigned int len, size_t recsize);
void __kfifo_dma_out_finish_r(struct kfifo *fifo, size_t recsize);
__END_C
