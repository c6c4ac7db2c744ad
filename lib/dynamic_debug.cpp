// Dynamic debug: the module tables of call-site descriptors, the query
// language that switches sites on and off, the boot options ("ddebug_query="
// and the "dyndbg" parameters), the control file's listing and writes, and
// the printing of an enabled site with its prefix.
#define MODULE_PARAM_PREFIX "dynamic_debug."
#include <zorva/dynamic_debug.h>
#include <zorva/bug.h>
#include <zorva/ctype.h>
#include <zorva/device.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/kernel.h>
#include <zorva/kstrtox.h>
#include <zorva/list.h>
#include <zorva/moduleparam.h>
#include <zorva/mutex.h>
#include <zorva/parser.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/slab.h>
#include <zorva/sprintf.h>
#include <zorva/start.h>
#include <zorva/string.h>
#include <zorva/string_helpers.h>

// Every message of this file names its reporting function.
#define dd_err(fmt, ...) printk(KERN_ERR "dynamic_debug:%s: " fmt "\n", __func__, ##__VA_ARGS__)
#define dd_warn(fmt, ...) printk(KERN_WARNING "dynamic_debug:%s: " fmt "\n", __func__, ##__VA_ARGS__)
#define dd_info(fmt, ...) printk(KERN_INFO "dynamic_debug:%s: " fmt "\n", __func__, ##__VA_ARGS__)
#define vpr_info(fmt, ...)                           \
	do {                                             \
		if (ddebug_verbose)                          \
			dd_info(fmt, ##__VA_ARGS__);             \
	} while (0)


namespace {

struct ddebug_table {
	struct list_head link;
	char *mod_name;
	unsigned int num_ddebugs;
	struct _ddebug *ddebugs;
};

struct ddebug_query {
	const char *filename;
	const char *module;
	const char *function;
	const char *format;
	unsigned int first_lineno, last_lineno;
};

LIST_HEAD(ddebug_tables);
DEFINE_MUTEX(ddebug_lock);
bool ddebug_init_success;

constexpr int kMaxWords = 9;
constexpr size_t kQueryParamSize = 1024;
constexpr size_t kPrefixSize = 64;
constexpr size_t kMaxWrite = 4096;
char ddebug_setup_string[kQueryParamSize];

struct flag_letter {
	unsigned int flag;
	char letter;
};
constexpr flag_letter opt_array[] = {
	{_DPRINTK_FLAGS_PRINT, 'p'},        {_DPRINTK_FLAGS_INCL_MODNAME, 'm'},
	{_DPRINTK_FLAGS_INCL_FUNCNAME, 'f'}, {_DPRINTK_FLAGS_INCL_LINENO, 'l'},
	{_DPRINTK_FLAGS_INCL_TID, 't'},      {_DPRINTK_FLAGS_NONE, '_'},
};

// The flag letters of a site, or "_" when none is set.
char *describe_flags(unsigned int flags, char *buf)
{
	char *p = buf;
	for (const auto &o : opt_array)
		if (flags & o.flag)
			*p++ = o.letter;
	if (p == buf)
		*p++ = '_';
	*p = '\0';
	return buf;
}

// The path's last component.
const char *trim_prefix(const char *path)
{
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

void vpr_info_dq(const ddebug_query *q, const char *msg)
{
	if (!ddebug_verbose)
		return;
	// Trailing newlines of the format are not shown.
	int fmtlen = q->format ? (int)strlen(q->format) : 0;
	while (fmtlen && q->format[fmtlen - 1] == '\n')
		fmtlen--;
	dd_info("%s: func=\"%s\" file=\"%s\" module=\"%s\" format=\"%.*s\" lineno=%u-%u", msg,
	        q->function ? q->function : "", q->filename ? q->filename : "", q->module ? q->module : "",
	        fmtlen, q->format ? q->format : "", q->first_lineno, q->last_lineno);
}

int ddebug_change(const ddebug_query *query, unsigned int flags, unsigned int mask)
{
	int nfound = 0;
	char flagbuf[10];
	mutex_lock(&ddebug_lock);
	ddebug_table *dt;
	list_for_each_entry(dt, &ddebug_tables, link) {
		if (query->module && !match_wildcard(query->module, dt->mod_name))
			continue;
		for (unsigned int i = 0; i < dt->num_ddebugs; i++) {
			struct _ddebug *dp = &dt->ddebugs[i];
			if (query->filename && !match_wildcard(query->filename, dp->filename) &&
			    !match_wildcard(query->filename, trim_prefix(dp->filename)))
				continue;
			if (query->function && !match_wildcard(query->function, dp->function))
				continue;
			if (query->format && !strstr(dp->format, query->format))
				continue;
			if (query->first_lineno && dp->lineno < query->first_lineno)
				continue;
			if (query->last_lineno && dp->lineno > query->last_lineno)
				continue;
			nfound++;
			unsigned int newflags = (dp->flags & mask) | flags;
			if (newflags == dp->flags)
				continue;
			dp->flags = newflags & 0xff;
			vpr_info("changed %s:%d [%s]%s =%s", dp->filename, dp->lineno, dt->mod_name,
			         dp->function, describe_flags(dp->flags, flagbuf));
		}
	}
	mutex_unlock(&ddebug_lock);
	if (!nfound && ddebug_verbose)
		dd_info("no matches for query");
	return nfound;
}

// Splits buf into at most kMaxWords words in place: their count, or -22.
int ddebug_tokenize(char *buf, char *words[], int maxwords)
{
	int nwords = 0;
	while (*buf) {
		buf = skip_spaces(buf);
		if (!*buf)
			break;
		if (*buf == '#')
			break;
		char *end;
		if (*buf == '"' || *buf == '\'') {
			int quote = *buf++;
			end = strchr(buf, quote);
			if (!end) {
				dd_err("unclosed quote: %s", buf);
				return -EINVAL;
			}
		} else {
			for (end = buf; *end && !isspace(*end); end++)
				;
		}
		if (nwords == maxwords) {
			dd_err("too many words, legal max <=%d", maxwords);
			return -EINVAL;
		}
		if (*end)
			*end++ = '\0';
		words[nwords++] = buf;
		buf = end;
	}
	if (ddebug_verbose) {
		char line[512];
		int at = snprintf(line, sizeof(line), "split into words:");
		for (int i = 0; i < nwords && at < (int)sizeof(line); i++)
			at += snprintf(line + at, sizeof(line) - at, " \"%s\"", words[i]);
		dd_info("%s", line);
	}
	return nwords;
}

int parse_lineno(const char *str, unsigned int *val)
{
	if (!*str) {
		*val = 0;
		return 0;
	}
	unsigned int v;
	if (kstrtouint(str, 10, &v) < 0) {
		dd_err("bad line-number: %s", str);
		return -EINVAL;
	}
	*val = v;
	return 0;
}

int check_set(const char **dest, char *src, const char *name)
{
	if (*dest) {
		dd_err("match-spec:%s val:%s overridden by %s", name, *dest, src);
		return -EINVAL;
	}
	*dest = src;
	return 0;
}

int ddebug_parse_query(char *words[], int nwords, ddebug_query *query, const char *modname)
{
	if (nwords % 2 != 0) {
		dd_err("expecting pairs of match-spec <value>");
		return -EINVAL;
	}
	memset(query, 0, sizeof(*query));
	if (modname)
		query->module = modname;
	for (int i = 0; i < nwords; i += 2) {
		char *key = words[i], *val = words[i + 1];
		int rc = 0;
		if (!strcmp(key, "func")) {
			rc = check_set(&query->function, val, "func");
		} else if (!strcmp(key, "file")) {
			rc = check_set(&query->filename, val, "file");
		} else if (!strcmp(key, "module")) {
			rc = check_set(&query->module, val, "module");
		} else if (!strcmp(key, "format")) {
			string_unescape(val, val, 0, UNESCAPE_SPACE | UNESCAPE_OCTAL | UNESCAPE_SPECIAL);
			rc = check_set(&query->format, val, "format");
		} else if (!strcmp(key, "line")) {
			if (query->first_lineno || query->last_lineno) {
				dd_err("match-spec: line used 2x");
				return -EINVAL;
			}
			char *last = strchr(val, '-');
			if (last)
				*last++ = '\0';
			if (parse_lineno(val, &query->first_lineno) < 0)
				return -EINVAL;
			if (last) {
				if (parse_lineno(last, &query->last_lineno) < 0)
					return -EINVAL;
				// "N-" leaves the last line 0, below any first line.
				if (query->last_lineno < query->first_lineno) {
					dd_err("last-line:%d < 1st-line:%d", query->last_lineno, query->first_lineno);
					return -EINVAL;
				}
			} else {
				query->last_lineno = query->first_lineno;
			}
		} else {
			dd_err("unknown keyword \"%s\"", key);
			return -EINVAL;
		}
		if (rc)
			return rc;
	}
	vpr_info_dq(query, "parsed");
	return 0;
}

// A flags argument: an operation, then flag letters; the pair
// (flags to add, mask of flags to keep).
int ddebug_parse_flags(const char *str, unsigned int *flagsp, unsigned int *maskp)
{
	int op = *str;
	if (op != '-' && op != '+' && op != '=') {
		dd_err("bad flag-op %c, at start of %s", *str, str);
		return -EINVAL;
	}
	vpr_info("op='%c'", op);
	unsigned int flags = 0;
	for (const char *p = str + 1; *p; p++) {
		bool known = false;
		for (const auto &o : opt_array)
			if (*p == o.letter) {
				flags |= o.flag;
				known = true;
				break;
			}
		if (!known) {
			dd_err("unknown flag '%c' in \"%s\"", *p, str);
			return -EINVAL;
		}
	}
	vpr_info("flags=0x%x", flags);
	switch (op) {
	case '=':
		*maskp = 0;
		*flagsp = flags;
		break;
	case '+':
		*maskp = ~0U;
		*flagsp = flags;
		break;
	case '-':
		*maskp = ~flags;
		*flagsp = 0;
		break;
	}
	vpr_info("*flagsp=0x%x *maskp=0x%x", *flagsp, *maskp);
	return 0;
}

int ddebug_exec_query(char *query_string, const char *modname)
{
	char *words[kMaxWords];
	int nwords = ddebug_tokenize(query_string, words, kMaxWords);
	if (nwords <= 0) {
		dd_err("tokenize failed");
		return -EINVAL;
	}
	unsigned int flags = 0, mask = 0;
	if (ddebug_parse_flags(words[nwords - 1], &flags, &mask)) {
		dd_err("flags parse failed");
		return -EINVAL;
	}
	ddebug_query query;
	if (ddebug_parse_query(words, nwords - 1, &query, modname)) {
		dd_err("query parse failed");
		return -EINVAL;
	}
	int nfound = ddebug_change(&query, flags, mask);
	vpr_info_dq(&query, nfound ? "applied" : "no-match");
	return nfound;
}

void ddebug_table_free(ddebug_table *dt)
{
	list_del(&dt->link);
	kfree(dt->mod_name);
	kfree(dt);
}

int __init ddebug_setup_query(char *str)
{
	if (strlen(str) >= kQueryParamSize) {
		dd_warn("ddebug boot param string too large");
		return 0;
	}
	strscpy(ddebug_setup_string, str, kQueryParamSize);
	return 1;
}

int __init dyndbg_boot_param_cb(char *param, char *val, const char *unused, void *arg)
{
	vpr_info("%s=\"%s\"", param, val ? val : "");
	return ddebug_dyndbg_param_cb(param, val, nullptr, 0);
}

// The listing's line of one site into buf.
int site_line(char *buf, size_t size, const struct _ddebug *dp, const char *mod_name)
{
	char flagbuf[10];
	int n = snprintf(buf, size, "%s:%u [%s]%s =%s \"", dp->filename, dp->lineno, mod_name,
	                 dp->function, describe_flags(dp->flags, flagbuf));
	for (const char *f = dp->format; *f && n < (int)size; f++) {
		if (*f == '\t' || *f == '\r' || *f == '\n' || *f == '"')
			n += snprintf(buf + n, size - n, "\\%03o", (unsigned char)*f);
		else
			buf[n++] = *f;
	}
	if (n < (int)size)
		n += snprintf(buf + n, size - n, "\"\n");
	return n;
}

} // namespace

__setup("ddebug_query=", ddebug_setup_query);

extern "C" {

int ddebug_verbose;

char *dynamic_emit_prefix(const struct _ddebug *desc, char *buf)
{
	int pos = 0;
	buf[0] = '\0';
	// Each piece goes into what is left of the buffer.
	auto room = [&]() -> size_t { return pos < (int)kPrefixSize ? kPrefixSize - (size_t)pos : 0; };
	auto at = [&]() { return buf + (pos < (int)kPrefixSize ? pos : (int)kPrefixSize - 1); };
	if (desc->flags & _DPRINTK_FLAGS_INCL_TID) {
		if (in_interrupt())
			pos += snprintf(at(), room(), "<intr> ");
		else
			pos += snprintf(at(), room(), "[%d] ", current->pid);
	}
	int pos_after_tid = pos;
	if (desc->flags & _DPRINTK_FLAGS_INCL_MODNAME)
		pos += snprintf(at(), room(), "%s:", desc->modname);
	if (desc->flags & _DPRINTK_FLAGS_INCL_FUNCNAME)
		pos += snprintf(at(), room(), "%s:", desc->function);
	if (desc->flags & _DPRINTK_FLAGS_INCL_LINENO)
		pos += snprintf(at(), room(), "%d:", desc->lineno);
	if (pos - pos_after_tid)
		pos += snprintf(at(), room(), " ");
	if (pos >= (int)kPrefixSize)
		buf[kPrefixSize - 1] = '\0';
	return buf;
}

void __dynamic_pr_debug(struct _ddebug *descriptor, const char *fmt, ...)
{
	char prefix[kPrefixSize];
	struct va_format vaf;
	va_list args;
	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	printk(KERN_DEBUG "%s%pV", dynamic_emit_prefix(descriptor, prefix), &vaf);
	va_end(args);
}

void __dynamic_dev_dbg(struct _ddebug *descriptor, const struct device *dev, const char *fmt, ...)
{
	char prefix[kPrefixSize];
	struct va_format vaf;
	va_list args;
	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	if (!dev) {
		printk(KERN_DEBUG "(NULL device *): %pV", &vaf);
	} else {
		// The driver model binds no drivers yet: the driver name is empty.
		const char *name = dev_name(dev);
		printk(KERN_DEBUG "%s%s %s: %pV", dynamic_emit_prefix(descriptor, prefix), "", name ? name : "",
		       &vaf);
	}
	va_end(args);
}

int ddebug_add_module(struct _ddebug *tab, unsigned int n, const char *name)
{
	auto *dt = (ddebug_table *)kzalloc(sizeof(ddebug_table), GFP_KERNEL);
	if (!dt)
		return -ENOMEM;
	dt->mod_name = kstrdup(name, GFP_KERNEL);
	if (!dt->mod_name) {
		kfree(dt);
		return -ENOMEM;
	}
	dt->num_ddebugs = n;
	dt->ddebugs = tab;
	mutex_lock(&ddebug_lock);
	list_add_tail(&dt->link, &ddebug_tables);
	mutex_unlock(&ddebug_lock);
	vpr_info("%u debug prints in module %s", n, dt->mod_name);
	return 0;
}

int ddebug_remove_module(const char *mod_name)
{
	int ret = -ENOENT;
	vpr_info("removing module \"%s\"", mod_name);
	mutex_lock(&ddebug_lock);
	ddebug_table *dt, *next;
	list_for_each_entry_safe(dt, next, &ddebug_tables, link) {
		if (!strcmp(dt->mod_name, mod_name)) {
			ddebug_table_free(dt);
			ret = 0;
		}
	}
	mutex_unlock(&ddebug_lock);
	return ret;
}

int ddebug_exec_queries(char *query, const char *modname)
{
	int i = 0, exitcode = 0, nfound = 0;
	char *split;
	for (; query; query = split) {
		split = strpbrk(query, ";\n");
		if (split)
			*split++ = '\0';
		query = skip_spaces(query);
		if (!query || !*query || *query == '#')
			continue;
		vpr_info("query %d: \"%s\"", i, query);
		int rc = ddebug_exec_query(query, modname);
		if (rc < 0)
			exitcode = rc;
		else
			nfound += rc;
		i++;
	}
	vpr_info("processed %d queries, with %d matches, %d errs", i, nfound, exitcode);
	return exitcode ? exitcode : nfound;
}

int ddebug_dyndbg_param_cb(char *param, char *val, const char *modname, int on_err)
{
	char *sep = strchr(param, '.');
	if (sep) {
		*sep = '\0';
		modname = param;
		param = sep + 1;
	}
	if (strcmp(param, "dyndbg"))
		return on_err;
	char plus_p[] = "+p";
	ddebug_exec_queries(val ? val : plus_p, modname);
	return 0;
}

int ddebug_dyndbg_module_param_cb(char *param, char *val, const char *module)
{
	vpr_info("module: %s %s=\"%s\"", module, param, val ? val : "");
	return ddebug_dyndbg_param_cb(param, val, module, -ENOENT);
}

ssize_t ddebug_control_read(char *buf, size_t size)
{
	size_t at = 0;
	const char header[] = "# filename:lineno [module]function flags format\n";
	if (size <= sizeof(header))
		return -EFBIG;
	memcpy(buf, header, sizeof(header));
	at = sizeof(header) - 1;
	mutex_lock(&ddebug_lock);
	ddebug_table *dt;
	list_for_each_entry(dt, &ddebug_tables, link) {
		for (unsigned int i = 0; i < dt->num_ddebugs; i++) {
			int n = site_line(buf + at, size - at, &dt->ddebugs[i], dt->mod_name);
			if (n < 0 || (size_t)n >= size - at) {
				mutex_unlock(&ddebug_lock);
				return -EFBIG;
			}
			at += (size_t)n;
		}
	}
	mutex_unlock(&ddebug_lock);
	return (ssize_t)at;
}

ssize_t ddebug_control_write(const char *ubuf, size_t len)
{
	if (len == 0)
		return 0;
	if (len > kMaxWrite - 1) {
		dd_warn("expected <%d bytes into control", (int)kMaxWrite);
		return -E2BIG;
	}
	char *tmp = (char *)kmalloc(len + 1, GFP_KERNEL);
	if (!tmp)
		return -ENOMEM;
	memcpy(tmp, ubuf, len);
	tmp[len] = '\0';
	vpr_info("read %d bytes from userspace", (int)len);
	int ret = ddebug_exec_queries(tmp, nullptr);
	kfree(tmp);
	return ret < 0 ? ret : (ssize_t)len;
}

int __init dynamic_debug_init(void)
{
	if (+__start___verbose == +__stop___verbose) {
		dd_warn("_ddebug table is empty in a CONFIG_DYNAMIC_DEBUG build");
		return 1;
	}
	struct _ddebug *iter = __start___verbose, *iter_start = iter;
	const char *modname = iter->modname;
	int n = 0, entries = 0, modct = 0;
	size_t verbose_bytes = 0;
	for (; iter < __stop___verbose; iter++) {
		entries++;
		verbose_bytes += strlen(iter->modname) + strlen(iter->function) + strlen(iter->filename) +
		                 strlen(iter->format);
		if (strcmp(modname, iter->modname)) {
			modct++;
			if (ddebug_add_module(iter_start, n, modname))
				goto out_err;
			n = 0;
			modname = iter->modname;
			iter_start = iter;
		}
		n++;
	}
	if (ddebug_add_module(iter_start, n, modname))
		goto out_err;
	modct++;
	ddebug_init_success = true;
	vpr_info("%d modules, %d entries and %d bytes in ddebug tables, %d bytes in (readonly) verbose section",
	         modct, entries, (int)(modct * sizeof(ddebug_table)), (int)verbose_bytes);

	if (ddebug_setup_string[0]) {
		dd_warn("ddebug_query param name is deprecated, change it to dyndbg");
		int ret = ddebug_exec_queries(ddebug_setup_string, nullptr);
		if (ret < 0)
			dd_warn("Invalid ddebug boot param %s", ddebug_setup_string);
		else
			dd_info("%d changes by ddebug_query", ret);
	}
	// The "dyndbg" options of the boot line take effect now that the sites
	// are registered.
	if (cmdline_saved) {
		char *cmdline = kstrdup(cmdline_saved, GFP_KERNEL);
		if (cmdline) {
			parse_args("dyndbg params", cmdline, nullptr, 0, 0, 0, nullptr, dyndbg_boot_param_cb);
			kfree(cmdline);
		}
	}
	return 0;

out_err:
	mutex_lock(&ddebug_lock);
	while (!list_empty(&ddebug_tables))
		ddebug_table_free(list_first_entry(&ddebug_tables, ddebug_table, link));
	mutex_unlock(&ddebug_lock);
	return 0;
}

}

early_initcall(dynamic_debug_init);
module_param_named(verbose, ddebug_verbose, int, 0644);
