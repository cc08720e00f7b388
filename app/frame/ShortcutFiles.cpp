// The stored shortcut tables and menu layouts: bounded, checked readers and writers that
// replace the file once and only when its values differ.
#include "app/frame/ShortcutFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Ini.h"

namespace {

constexpr const char* kMissing = "\x01";

// The key of a layout's line i, "L<i>", built by appending (GCC 12 warns falsely on "L" + ...).
std::string LineKey(int32_t i) {
    std::string key = "L";
    key += std::to_string(i);
    return key;
}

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


}  // namespace

std::string ShortcutSection(int32_t table) {
    return table > 0 ? "Accelerators" + std::to_string(table) : std::string("Accelerators");
}

std::string ShortcutKeyName(int32_t index) {
    char key[24];
    std::snprintf(key, sizeof key, "Acc%03ld", long(index));
    return key;
}

std::string FormatShortcutEntry(const ShortcutEntry& e) {
    char text[48];
    std::snprintf(text, sizeof text, "%lx %lx %lx", (unsigned long)e.flags, (unsigned long)e.key,
                  (unsigned long)e.cmd);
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
    for (int32_t i = 0; i < count; ++i) {
        ShortcutEntry e;
        if (ParseShortcutEntry(ShortcutFilesGetText(file, section.c_str(), ShortcutKeyName(i).c_str()).c_str(), &e))
            entries.push_back(e);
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
    // The same values already there: the file stays as it is.
    bool same = plat::IniGetInt(file, section.c_str(), "AccelNumbers", -1) == count;
    for (int32_t i = 0; same && i < count; ++i)
        same = ShortcutFilesGetText(file, section.c_str(), ShortcutKeyName(i).c_str()) == FormatShortcutEntry(entries[size_t(i)]);
    if (same) return true;
    bool ok = plat::IniWriteInt(file, section.c_str(), "AccelNumbers", count);
    for (int32_t i = 0; i < count; ++i)
        ok = plat::IniWriteString(file, section.c_str(), ShortcutKeyName(i).c_str(),
                                  FormatShortcutEntry(entries[size_t(i)]).c_str()) && ok;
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
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = plat::IniGetInt(file, section.c_str(), LineKey(i).c_str(), 0);
        if (id > 0 && id <= 0xFFFF) ids.push_back(uint32_t(id));
    }
    return ids;
}

bool WriteMenuLayoutIds(const char* file, int32_t workspace, const std::vector<uint32_t>& ids) {
    if (!file) return false;
    const std::string section = MenuLayoutSection(workspace);
    const int32_t count = int32_t(ids.size() > size_t(kMaxMenuLayoutEntries) ? kMaxMenuLayoutEntries : ids.size());
    plat::IniHold hold(file);
    bool same = plat::IniGetInt(file, section.c_str(), "MenuConfigEntries", -1) == count;
    for (int32_t i = 0; same && i < count; ++i)
        same = ShortcutFilesGetText(file, section.c_str(), LineKey(i).c_str()) == std::to_string(ids[size_t(i)]);
    if (same) return true;
    bool ok = plat::IniWriteInt(file, section.c_str(), "MenuConfigEntries", count);
    for (int32_t i = 0; i < count; ++i)
        ok = plat::IniWriteInt(file, section.c_str(), LineKey(i).c_str(), int32_t(ids[size_t(i)])) && ok;
    return hold.End() && ok;
}
