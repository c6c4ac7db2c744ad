// Vectored I/O: copying and checking a caller's vector of user segments.
#include <zorva/uio.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/uaccess.h>
#include <zorva/sched.h>

extern "C" ssize_t iovec_copy_in_checked(int type, const struct iovec __user *uvector, unsigned long nr_segs,
                                         unsigned long fast_segs, struct iovec *fast_pointer,
                                         struct iovec **ret_pointer)
{
	struct iovec *iov = fast_pointer;
	*ret_pointer = iov;
	if (nr_segs == 0)
		return 0;
	if (nr_segs > UIO_MAXIOV)
		return -EINVAL;
	if (nr_segs > fast_segs) {
		iov = (struct iovec *)kmalloc(nr_segs * sizeof(struct iovec), GFP_KERNEL);
		if (!iov)
			return -ENOMEM;
		*ret_pointer = iov;
	}
	// Everything the task reads lies below its address limit.
	unsigned long limit = current->addr_limit, bytes = nr_segs * sizeof(*uvector);
	unsigned long v = (unsigned long)uvector;
	if (bytes > limit || v > limit - bytes || __arch_copy_from_user(iov, uvector, bytes))
		return -EFAULT;
	// Each segment must lie below the limit too; the total is cut to
	// MAX_RW_COUNT by shortening the segment that crosses it.
	ssize_t total = 0;
	for (unsigned long seg = 0; seg < nr_segs; seg++) {
		void __user *buf = iov[seg].iov_base;
		ssize_t len = (ssize_t)iov[seg].iov_len;
		if (len < 0)
			return -EINVAL;
		unsigned long a = (unsigned long)buf;
		if ((unsigned long)len > limit || a > limit - (unsigned long)len)
			return -EFAULT;
		if ((size_t)len > MAX_RW_COUNT - (size_t)total) {
			len = (ssize_t)(MAX_RW_COUNT - (size_t)total);
			iov[seg].iov_len = (size_t)len;
		}
		total += len;
	}
	return total;
}
