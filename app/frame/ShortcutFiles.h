#pragma once
// The stored forms of the keyboard shortcuts (section "Accelerators" of the settings file and
// of ".ssc" files) and of menu layouts (sections "MenuConfig..." of the "_TB.ini" file and of
// ".men" files). Plain ini readers and writers over platform/base, with no window code, so the
// fuzzers run them alone. thread: ui (the ini lock makes them safe anywhere); not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

// One shortcut as stored: flags (0x1 virtual key, 0x2 no menu highlight, 0x4 Shift, 0x8 Ctrl,
// 0x10 Alt), the key (a virtual-key code with 0x1, else a character) and the command.
struct ShortcutEntry {
    uint8_t flags = 0;
    uint16_t key = 0;
    uint16_t cmd = 0;
    bool operator==(const ShortcutEntry&) const = default;
};

constexpr int32_t kMaxShortcutEntries = 4096;
constexpr int32_t kMaxMenuLayoutEntries = 4096;

// "Accelerators", or "Accelerators<n>" for a table number above 0.
std::string ShortcutSection(int32_t table);
// "Acc000", "Acc001", ...
std::string ShortcutKeyName(int32_t index);
// "%lx %lx %lx" of flags, key and command.
std::string FormatShortcutEntry(const ShortcutEntry& e);
// Three hexadecimal numbers; false when the text does not hold them or they leave the stored
// ranges (flags within 0x1F, key within 16 bits, command 1..65535).
bool ParseShortcutEntry(const char* text, ShortcutEntry* e);

// The entries of the section, "AccelNumbers" of them at most kMaxShortcutEntries; entries
// that do not parse are left out. countStored (may be null): the count the file gives, 0
// when it has none. Empty when the file has no table.
std::vector<ShortcutEntry> ReadShortcutTable(const char* file, int32_t table = 0, int32_t* countStored = nullptr);
// Writes "AccelNumbers" and one key per entry, by one replace of the file; keys beyond the
// count from an earlier, longer table stay. Nothing is written when the file holds these
// entries already (written stays false). False when the write failed.
bool WriteShortcutTable(const char* file, const std::vector<ShortcutEntry>& entries, int32_t table = 0,
                        bool* written = nullptr);

// "MenuConfig" for workspace 0 or below, else "MenuConfig<id>".
std::string MenuLayoutSection(int32_t workspace);
// true when the file has the workspace's section with a "MenuConfigEntries" key.
bool HasMenuLayoutSection(const char* file, int32_t workspace);
// The hidden command ids of the section: "MenuConfigEntries" of them at most
// kMaxMenuLayoutEntries, ids outside 1..65535 left out.
std::vector<uint32_t> ReadMenuLayoutIds(const char* file, int32_t workspace);
// "MenuConfigEntries" and the "L<n>" keys, by one replace of the file, and only when the file
// holds other values. False when the write failed.
bool WriteMenuLayoutIds(const char* file, int32_t workspace, const std::vector<uint32_t>& ids);
