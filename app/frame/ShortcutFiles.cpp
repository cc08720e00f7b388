// The stored shortcut tables and menu layouts: bounded, checked readers and writers that
// replace the file once and only when its values differ.
#include "app/frame/ShortcutFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/Ini.h"

namespace {

constexpr const char* kMissing = "\x01";

std::string ShortcutFilesGetText(const char* file, const char* section, const char* key) {
    char buffer[128];
    const int n = plat::IniGetString(file, section, key, kMissing, buffer, sizeof buffer);
    return std::string(buffer, size_t(n > 0 ? n : 0));
}

// A hexadecimal number up to limit; the text moves past it.
bool Hex(const char** text, unsigned long limit, unsigned long* value) {
    const char* s = *text;
    while (*s == ' ' || *s == '\t') ++s;
    if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'f') || (*s >= 'A' && *s <= 'F'))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 16);
    if (errno || end == s || v > limit) return false;
    *value = v;
    *text = end;
    return true;
}

// A decimal count: none or below 0 is 0, above the limit the limit.
int32_t Count(const char* file, const char* section, const char* key, int32_t limit) {
    const int32_t n = plat::IniGetInt(file, section, key, 0);
    return n <= 0 ? 0 : n > limit ? limit : n;
}

// Keys of a table read and written a run at a time (IniSection::GetMany and WriteMany): the
// file and section found once per run rather than once per key, and no string per key.
constexpr int32_t kRun = 64;
struct KeyRun {
    char names[kRun][16];
    const char* keys[kRun];
    char texts[kRun][16];
    const char* values[kRun];
    size_t count = 0;
};

// snprintf("%03ld")'s digits of a count within 0..9999999, ended by a zero; past the end.
char* Digits(int32_t n, int32_t width, char* out) {
    char digits[12];
    int32_t d = 0;
    do {
        digits[d++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (int32_t pad = d; pad < width; ++pad) *out++ = '0';
    while (d > 0) *out++ = digits[--d];
    *out = 0;
    return out;
}

// "%lx" of a value, ended by a zero; past the end.
char* HexDigits(unsigned long v, char* out) {
    char digits[16];
    int32_t d = 0;
    do {
        digits[d++] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    } while (v > 0);
    while (d > 0) *out++ = digits[--d];
    *out = 0;
    return out;
}

// FormatShortcutEntry's text (at most "1f ffff ffff" for the stored ranges; 16 bytes hold any).
void EntryText(const ShortcutEntry& e, char (&text)[16]) {
    char* p = HexDigits(e.flags, text);
    *p++ = ' ';
    p = HexDigits(e.key, p);
    *p++ = ' ';
    HexDigits(e.cmd, p);
}

// The names of keys first .. first + count - 1: "Acc%03ld" or "L%d".
void NameRun(KeyRun& run, int32_t first, int32_t count, bool shortcut) {
    run.count = size_t(count);
    for (int32_t i = 0; i < count; ++i) {
        char* p = run.names[i];
        if (shortcut) {
            std::memcpy(p, "Acc", 3);
            Digits(first + i, 3, p + 3);
        } else {
            *p = 'L';
            Digits(first + i, 1, p + 1);
        }
        run.keys[i] = p;
        run.values[i] = run.texts[i];
    }
}

// Whether each key of the run holds its text (a missing key never does), for GetMany.
struct SameRun {
    const KeyRun* run;
    bool same;
};
void SameValue(void* context, size_t i, const char* value, size_t size) {
    auto* c = static_cast<SameRun*>(context);
    c->same = c->same && value && size == std::strlen(c->run->texts[i]) && std::memcmp(value, c->run->texts[i], size) == 0;
}

// The value as ShortcutFilesGetText would give it (cut to 127 bytes), ended by a zero.
void ValueText(const char* value, size_t size, char (&text)[128]) {
    const size_t n = std::min(size, sizeof text - 1);
    std::memcpy(text, value, n);
    text[n] = 0;
}


}  // namespace

std::string ShortcutSection(int32_t table) {
    return table > 0 ? "Accelerators" + std::to_string(table) : std::string("Accelerators");
}

std::string ShortcutKeyName(int32_t index) {
    if (index >= 0 && index < 10000000) {
        char key[16] = "Acc";
        Digits(index, 3, key + 3);
        return key;
    }
    char key[24];
    std::snprintf(key, sizeof key, "Acc%03ld", long(index));
    return key;
}

std::string FormatShortcutEntry(const ShortcutEntry& e) {
    char text[16];
    EntryText(e, text);
    return text;
}

bool ParseShortcutEntry(const char* text, ShortcutEntry* e) {
    if (!text || !e) return false;
    unsigned long flags = 0, key = 0, cmd = 0;
    if (!Hex(&text, 0x1F, &flags) || !Hex(&text, 0xFFFF, &key) || !Hex(&text, 0xFFFF, &cmd) || cmd == 0)
        return false;
    e->flags = uint8_t(flags);
    e->key = uint16_t(key);
    e->cmd = uint16_t(cmd);
    return true;
}

std::vector<ShortcutEntry> ReadShortcutTable(const char* file, int32_t table, int32_t* countStored) {
    std::vector<ShortcutEntry> entries;
    if (countStored) *countStored = 0;
    if (!file) return entries;
    const std::string section = ShortcutSection(table);
    const plat::IniHold hold(file);  // the file found once for all its keys
    const int32_t count = Count(file, section.c_str(), "AccelNumbers", kMaxShortcutEntries);
    if (countStored) *countStored = count;
    entries.reserve(size_t(count));
    const plat::IniSection keys(file, section.c_str());
    KeyRun run;
    for (int32_t first = 0; first < count; first += kRun) {
        NameRun(run, first, std::min(kRun, count - first), true);
        keys.GetMany(run.keys, run.count, [](void* context, size_t, const char* value, size_t size) {
            if (!value) return;  // missing: not an entry
            char text[128];
            ValueText(value, size, text);
            ShortcutEntry e;
            if (ParseShortcutEntry(text, &e)) static_cast<std::vector<ShortcutEntry>*>(context)->push_back(e);
        }, &entries);
    }
    return entries;
}

bool WriteShortcutTable(const char* file, const std::vector<ShortcutEntry>& entries, int32_t table, bool* written) {
    if (written) *written = false;
    if (!file) return false;
    const std::string section = ShortcutSection(table);
    const int32_t count = int32_t(entries.size() > size_t(kMaxShortcutEntries) ? kMaxShortcutEntries : entries.size());
    // Read and written in one hold: the file found once, replaced once.
    plat::IniHold hold(file);
    const plat::IniSection keys(file, section.c_str());
    KeyRun run;
    const auto textRun = [&](int32_t first) {
        NameRun(run, first, std::min(kRun, count - first), true);
        for (size_t i = 0; i < run.count; ++i) EntryText(entries[size_t(first) + i], run.texts[i]);
    };
    // The same values already there: the file stays as it is.
    bool same = plat::IniGetInt(file, section.c_str(), "AccelNumbers", -1) == count;
    for (int32_t first = 0; same && first < count; first += kRun) {
        textRun(first);
        SameRun check{&run, true};
        keys.GetMany(run.keys, run.count, SameValue, &check);
        same = check.same;
    }
    if (same) return true;
    bool ok = plat::IniWriteInt(file, section.c_str(), "AccelNumbers", count);
    for (int32_t first = 0; first < count; first += kRun) {
        textRun(first);
        ok = keys.WriteMany(run.keys, run.values, run.count) && ok;
    }
    ok = hold.End() && ok;
    if (written) *written = ok;
    return ok;
}

std::string MenuLayoutSection(int32_t workspace) {
    return workspace <= 0 ? std::string("MenuConfig") : "MenuConfig" + std::to_string(workspace);
}

bool HasMenuLayoutSection(const char* file, int32_t workspace) {
    return file && ShortcutFilesGetText(file, MenuLayoutSection(workspace).c_str(), "MenuConfigEntries") != kMissing;
}

std::vector<uint32_t> ReadMenuLayoutIds(const char* file, int32_t workspace) {
    std::vector<uint32_t> ids;
    if (!file) return ids;
    const std::string section = MenuLayoutSection(workspace);
    const plat::IniHold hold(file);  // the file found once for all its keys
    const int32_t count = Count(file, section.c_str(), "MenuConfigEntries", kMaxMenuLayoutEntries);
    ids.reserve(size_t(count));
    const plat::IniSection keys(file, section.c_str());
    KeyRun run;
    for (int32_t first = 0; first < count; first += kRun) {
        NameRun(run, first, std::min(kRun, count - first), false);
        keys.GetMany(run.keys, run.count, [](void* context, size_t, const char* value, size_t size) {
            int32_t id = 0;  // IniGetInt's default
            if (value) plat::ParseIniInt(value, size, &id);
            if (id > 0 && id <= 0xFFFF) static_cast<std::vector<uint32_t>*>(context)->push_back(uint32_t(id));
        }, &ids);
    }
    return ids;
}

bool WriteMenuLayoutIds(const char* file, int32_t workspace, const std::vector<uint32_t>& ids) {
    if (!file) return false;
    const std::string section = MenuLayoutSection(workspace);
    const int32_t count = int32_t(ids.size() > size_t(kMaxMenuLayoutEntries) ? kMaxMenuLayoutEntries : ids.size());
    plat::IniHold hold(file);
    const plat::IniSection keys(file, section.c_str());
    KeyRun run;
    // The texts compared are the ids unsigned; those written, as IniWriteInt writes them.
    bool same = plat::IniGetInt(file, section.c_str(), "MenuConfigEntries", -1) == count;
    for (int32_t first = 0; same && first < count; first += kRun) {
        NameRun(run, first, std::min(kRun, count - first), false);
        for (size_t i = 0; i < run.count; ++i)
            *std::to_chars(run.texts[i], run.texts[i] + 15, ids[size_t(first) + i]).ptr = 0;
        SameRun check{&run, true};
        keys.GetMany(run.keys, run.count, SameValue, &check);
        same = check.same;
    }
    if (same) return true;
    bool ok = plat::IniWriteInt(file, section.c_str(), "MenuConfigEntries", count);
    for (int32_t first = 0; first < count; first += kRun) {
        NameRun(run, first, std::min(kRun, count - first), false);
        for (size_t i = 0; i < run.count; ++i)
            *std::to_chars(run.texts[i], run.texts[i] + 15, int32_t(ids[size_t(first) + i])).ptr = 0;
        ok = keys.WriteMany(run.keys, run.values, run.count) && ok;
    }
    return hold.End() && ok;
}
