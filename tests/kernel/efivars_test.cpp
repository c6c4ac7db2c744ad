// The EFI variable store over a scripted back end: the content checks of
// the global variables, the status translation, the entry lists (a name
// already listed is refused before the firmware is asked), the enumeration
// that stops at a repeated variable, and the back end's registration.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/efi.h>
#include <zorva/errno.h>
#include <zorva/list.h>

namespace {

efi_guid_t global = EFI_GLOBAL_VARIABLE_GUID;
efi_guid_t other = EFI_GUID(0x11111111, 0x2222, 0x3333, 4, 4, 5, 5, 6, 6, 7, 7);

// A UCS-2 copy of an ASCII name.
struct Name {
	efi_char16_t s[64] = {};
	explicit Name(const char *a)
	{
		for (int i = 0; a[i] && i < 63; i++)
			s[i] = (u8)a[i];
	}
};

void validation_table(struct ktest *t)
{
	// A load option: attributes, file-path length 4, description "A", then
	// the end node of a device path.
	u8 load_option[] = {1, 0, 0, 0, 4, 0, 'A', 0, 0, 0, 0x7f, 0xff, 4, 0};
	u8 short_desc[] = {1, 0, 0, 0, 40, 0, 'A', 0, 0, 0, 0x7f, 0xff, 4, 0};
	u8 end_path[] = {0x7f, 0xff, 4, 0};
	u8 no_end[] = {0x01, 0x01, 4, 0};
	u8 lang_ok[] = {'e', 'n', 0}, lang_high[] = {'e', 0x80, 0}, lang_unterminated[] = {'e', 'n'};
	u8 two[2] = {}, three[3] = {};
	struct {
		efi_guid_t *vendor;
		const char *name;
		u8 *data;
		unsigned long len;
		bool ok;
	} cases[] = {
		{&global, "BootNext", three, 3, false},
		{&global, "BootNext", two, 2, true},
		{&global, "BootOrder", three, 3, false},
		{&global, "Boot0001", load_option, sizeof(load_option), true},
		{&global, "Boot0001", short_desc, sizeof(short_desc), false},
		{&global, "BootXYZW", three, 3, true},   // not a load option: unchecked
		{&global, "Boot00010", load_option, sizeof(load_option), false},
		{&global, "ConOut", no_end, sizeof(no_end), false},
		{&global, "ConOut", end_path, sizeof(end_path), true},
		{&global, "Lang", lang_ok, sizeof(lang_ok), true},
		{&global, "Lang", lang_high, sizeof(lang_high), false},
		{&global, "Lang", lang_unterminated, sizeof(lang_unterminated), false},
		{&global, "Timeout", three, 3, false},
		{&global, "OsIndications", three, 3, true},
		{&other, "BootNext", three, 3, true},    // another vendor: never checked
	};
	for (auto &c : cases) {
		Name n(c.name);
		bool got = efivar_validate(*c.vendor, n.s, c.data, c.len);
		if (got != c.ok)
			ktest_fail(t, __FILE__, __LINE__, "%s: validated %d, expected %d", c.name, got, c.ok);
	}
	KT_EXPECT(t, efivar_variable_is_removable(global, "BootNext", 8));
	KT_EXPECT(t, !efivar_variable_is_removable(global, "Unknown", 7));
	KT_EXPECT(t, efivar_variable_is_removable(EFI_CERT_TYPE_CRASH_GUID, "dump-type0", 10));
}

void status_translation(struct ktest *t)
{
	struct {
		efi_status_t s;
		int err;
	} cases[] = {
		{EFI_SUCCESS, 0},          {EFI_DEVICE_ERROR, -EIO},         {EFI_WRITE_PROTECTED, -EROFS},
		{EFI_OUT_OF_RESOURCES, -ENOSPC}, {EFI_NOT_FOUND, -ENOENT},   {EFI_ABORTED, -EINTR},
		{EFI_SECURITY_VIOLATION, -EACCES}, {EFI_INVALID_PARAMETER, -EINVAL}, {EFI_NOT_READY, -EINVAL},
	};
	for (auto &c : cases)
		KT_EXPECT_EQ(t, efi_status_to_err(c.s), c.err);
}

// --- a scripted back end ---------------------------------------------------------

int set_calls;
const char *enum_names[4];
int enum_pos;

efi_status_t fake_set(efi_char16_t *, efi_guid_t *, u32, unsigned long, void *)
{
	set_calls++;
	return EFI_SUCCESS;
}

efi_status_t fake_get(efi_char16_t *, efi_guid_t *, u32 *, unsigned long *size, void *)
{
	*size = 4;
	return EFI_BUFFER_TOO_SMALL;
}

// Hands out enum_names in order, then EFI_NOT_FOUND.
efi_status_t fake_next(unsigned long *name_size, efi_char16_t *name, efi_guid_t *vendor)
{
	if (enum_pos >= 4 || !enum_names[enum_pos])
		return EFI_NOT_FOUND;
	Name n(enum_names[enum_pos++]);
	memcpy(name, n.s, sizeof(n.s));
	*name_size = 1024;
	*vendor = other;
	return EFI_SUCCESS;
}

const struct efivar_operations fake_ops = {fake_get, fake_next, fake_set, fake_set, nullptr};

struct Seen {
	struct list_head head;
	struct efivar_entry entries[4];
	int n;
};

int collect(efi_char16_t *name, efi_guid_t vendor, unsigned long name_size, void *data)
{
	auto *seen = (Seen *)data;
	struct efivar_entry *e = &seen->entries[seen->n++];
	memset(e, 0, sizeof(*e));
	memcpy(e->var.VariableName, name, name_size);
	e->var.VendorGuid = vendor;
	list_add_tail(&e->list, &seen->head);
	return 0;
}

void store_over_fake_backend(struct ktest *t)
{
	static struct efivars fake;
	KT_EXPECT_EQ(t, efivars_register(&fake, &fake_ops, nullptr), 0);

	// The enumeration stops at the first repeat, with the warning, and
	// the refresher is off for good.
	static Seen seen;
	INIT_LIST_HEAD(&seen.head);
	seen.n = 0;
	enum_names[0] = "Alpha";
	enum_names[1] = "Beta";
	enum_names[2] = "Alpha";
	enum_names[3] = "Gamma";
	enum_pos = 0;
	bool wq_before = efivar_wq_enabled;
	ktest_log::start();
	KT_EXPECT_EQ(t, efivar_init(collect, &seen, true, &seen.head), 0);
	ktest_log::stop();
	KT_EXPECT_EQ(t, seen.n, 2);
	KT_EXPECT(t, ktest_log::contains("efivars: duplicate variable: Alpha-11111111-2222-3333-0404-050506060707"));
	KT_EXPECT(t, !efivar_wq_enabled);
	efivar_wq_enabled = wq_before;

	// A name already on the list is refused before the firmware is asked.
	Name beta("Beta");
	struct efivar_entry *found = efivar_entry_find(beta.s, other, &seen.head, false);
	KT_EXPECT(t, found == &seen.entries[1]);
	set_calls = 0;
	u8 data[4] = {};
	KT_EXPECT_EQ(t, efivar_entry_set(found, EFI_VARIABLE_NON_VOLATILE, 4, data, &seen.head), -EEXIST);
	KT_EXPECT_EQ(t, set_calls, 0);
	KT_EXPECT_EQ(t, efivar_entry_set(found, EFI_VARIABLE_NON_VOLATILE, 4, data, nullptr), 0);
	KT_EXPECT_EQ(t, set_calls, 1);
	unsigned long size = 0;
	KT_EXPECT_EQ(t, efivar_entry_size(found, &size), 0);
	KT_EXPECT_EQ(t, size, 4);
	// Without a storage query the safe setter refuses.
	KT_EXPECT_EQ(t, efivar_entry_set_safe(beta.s, other, 0, false, 4, data), -ENOSYS);
	// Found with removal: unlinked.
	KT_EXPECT(t, efivar_entry_find(beta.s, other, &seen.head, true) == found);
	KT_EXPECT(t, !efivar_entry_find(beta.s, other, &seen.head, false));

	ktest_log::start();
	KT_EXPECT_EQ(t, efivars_unregister(&fake), 0);
	KT_EXPECT_EQ(t, efivars_unregister(&fake), -EINVAL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::in_order("Unregistered efivars operations", "efivars not registered"));
	KT_EXPECT(t, efivars_kobject() == nullptr);
}

} // namespace

KTEST_SUITE(efivars, "efivars", KTEST_CASE(validation_table), KTEST_CASE(status_translation),
            KTEST_CASE(store_over_fake_backend));
