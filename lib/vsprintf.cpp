// Formatted printing (minimal engine; the full one replaces it).
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/kernel.h>

namespace {
struct Out {
	char *buf;
	size_t size;
	size_t pos;
	void put(char c)
	{
		if (pos + 1 < size)
			buf[pos] = c;
		pos++;
	}
};

void put_number(Out &o, unsigned long long v, unsigned base, bool neg, int width, bool zero,
                bool left, bool upper)
{
	char tmp[24];
	int n = 0;
	const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	do {
		tmp[n++] = digits[v % base];
		v /= base;
	} while (v);
	int len = n + (neg ? 1 : 0);
	if (!left && !zero)
		for (; width > len; width--)
			o.put(' ');
	if (neg)
		o.put('-');
	if (!left && zero)
		for (; width > len; width--)
			o.put('0');
	while (n)
		o.put(tmp[--n]);
	if (left)
		for (; width > len; width--)
			o.put(' ');
}
} // namespace

extern "C" int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	Out o{buf, size, 0};
	for (; *fmt; fmt++) {
		if (*fmt != '%') {
			o.put(*fmt);
			continue;
		}
		fmt++;
		bool left = false, zero = false;
		for (;; fmt++) {
			if (*fmt == '-')
				left = true;
			else if (*fmt == '0')
				zero = true;
			else
				break;
		}
		int width = 0, prec = -1;
		if (*fmt == '*') {
			width = va_arg(args, int);
			fmt++;
		}
		while (*fmt >= '0' && *fmt <= '9')
			width = width * 10 + (*fmt++ - '0');
		if (*fmt == '.') {
			fmt++;
			prec = 0;
			if (*fmt == '*') {
				prec = va_arg(args, int);
				fmt++;
			}
			while (*fmt >= '0' && *fmt <= '9')
				prec = prec * 10 + (*fmt++ - '0');
		}
		int lng = 0;
		while (*fmt == 'l' || *fmt == 'h' || *fmt == 'z') {
			if (*fmt == 'l' || *fmt == 'z')
				lng++;
			fmt++;
		}
		switch (*fmt) {
		case 'c':
			o.put((char)va_arg(args, int));
			break;
		case 's': {
			const char *s = va_arg(args, const char *);
			if (!s)
				s = "(null)";
			size_t len = strnlen(s, prec < 0 ? ~0UL : (size_t)prec);
			if (!left)
				for (int w = width; w > (int)len; w--)
					o.put(' ');
			for (size_t i = 0; i < len; i++)
				o.put(s[i]);
			if (left)
				for (int w = width; w > (int)len; w--)
					o.put(' ');
			break;
		}
		case 'p':
			put_number(o, (unsigned long)va_arg(args, void *), 16, false, 16, true, false, false);
			while (fmt[1] && ((fmt[1] >= 'a' && fmt[1] <= 'z') || (fmt[1] >= 'A' && fmt[1] <= 'Z')))
				fmt++;
			break;
		case 'd':
		case 'i': {
			long long v = lng ? va_arg(args, long long) : va_arg(args, int);
			put_number(o, v < 0 ? -(unsigned long long)v : v, 10, v < 0, width, zero, left, false);
			break;
		}
		case 'u':
		case 'x':
		case 'X':
		case 'o': {
			unsigned long long v = lng ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
			unsigned base = *fmt == 'u' ? 10 : *fmt == 'o' ? 8 : 16;
			put_number(o, v, base, false, width, zero, left, *fmt == 'X');
			break;
		}
		case '%':
			o.put('%');
			break;
		default:
			o.put('%');
			if (*fmt)
				o.put(*fmt);
			else
				fmt--;
		}
	}
	if (size)
		buf[o.pos < size ? o.pos : size - 1] = 0;
	return (int)o.pos;
}

extern "C" int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}
