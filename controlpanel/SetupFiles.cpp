#include "controlpanel/SetupFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/base/ByteScan.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "controlpanel/Panel.h"
#include "platform/base/Untraced.h"

namespace panel {
namespace {

constexpr const char* kMidiConfig = "MidiConfig";
constexpr int32_t kIniValueChars = 256;

struct FileState {
    int32_t layoutFlag = 1;
    bool motorFaders = false;
};
FileState gFiles;

// "ZP_<kind><n>_b<byte>", formatted by hand: ~1,100 of these per setup file.
struct KeyText {
    char text[32];
    const char* c_str() const { return text; }
};
KeyText Key(const char* kind, int32_t n, int32_t byte) {
    KeyText k;
    char* p = k.text;
    char* const end = k.text + sizeof k.text - 1;
    *p++ = 'Z', *p++ = 'P', *p++ = '_';
    const size_t kindLength = std::min(std::strlen(kind), size_t(end - 24 - p));  // room for "_b" and two int32
    std::memcpy(p, kind, kindLength);
    p += kindLength;
    p = std::to_chars(p, end, n).ptr;
    *p++ = '_', *p++ = 'b';
    p = std::to_chars(p, end, byte).ptr;
    *p = 0;
    return k;
}

// The fixed control i (0-31) as its key kind and number: "B1" ... "B16", "F1" ... "F16".
const char* FixedKind(int32_t i) { return i < 16 ? "B" : "F"; }
int32_t FixedNumber(int32_t i) { return i % 16 + 1; }

// Key(FixedKind(i), FixedNumber(i), byte), made once: every setup and profile read uses them.
const KeyText& FixedKey(int32_t i, int32_t byte) {
    static const auto keys = [] {
        std::array<std::array<KeyText, 2>, kLearnedControls> k{};
        for (int32_t n = 0; n < kLearnedControls; ++n)
            for (int32_t b = 0; b < 2; ++b) k[size_t(n)][size_t(b)] = Key(FixedKind(n), FixedNumber(n), b);
        return k;
    }();
    return keys[size_t(i)][size_t(byte)];
}

// The fixed controls' keys in the order status, data 1 of control 0, 1, ..., as a list made once
// (an object, not a block kept by a pointer: the library may be unloaded).
const plat::IniKeyList& FixedKeyNames() {
    static const plat::IniKeyList list = [] {
        std::array<std::string_view, 2 * kLearnedControls> n{};
        for (int32_t i = 0; i < 2 * kLearnedControls; ++i) n[size_t(i)] = FixedKey(i / 2, i % 2).c_str();
        return plat::IniKeyList(n.data(), n.size());
    }();
    return list;
}

// GetInt of every fixed key (FixedKeyNames' order) into values, in one read of the section;
// fallback(j) is key j's default.
template <class Fallback>
void ReadFixedInts(const plat::IniSection& keys, int32_t* values, Fallback fallback) {
    for (int32_t j = 0; j < 2 * kLearnedControls; ++j) values[j] = fallback(j);
    keys.GetMany(FixedKeyNames(), [](void* context, size_t j, const char* value, size_t size) {
        if (value) plat::ParseIniInt(value, size, static_cast<int32_t*>(context) + j);
    }, values);
}

constexpr std::array<int8_t, 256> kHexValue = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = int8_t(c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1);
    return t;
}();
int HexDigit(char c) { return kHexValue[uint8_t(c)]; }

// "F0 43 xx F7 ": blank-separated two-digit bytes, one of them possibly "xx"; more than one.
[[gnu::noinline]] bool ReadPattern(const char* text, ControlEntry* c) {
    uint8_t bytes[midictl::kSysExPatternBytes] = {};  // zeros past the pattern: copied whole
    static_assert(sizeof bytes == sizeof c->sysExBytes);
    int32_t count = 0, valuePos = -1;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        if (count == midictl::kSysExPatternBytes || !p[1] || (p[2] && p[2] != ' ')) return false;
        if ((p[0] == 'x' || p[0] == 'X') && (p[1] == 'x' || p[1] == 'X')) {
            if (valuePos >= 0) return false;
            valuePos = count;
            bytes[count++] = 0;
        } else {
            const int hi = HexDigit(p[0]), lo = HexDigit(p[1]);
            if (hi < 0 || lo < 0) return false;
            bytes[count++] = uint8_t(hi << 4 | lo);
        }
        p += 2;
    }
    if (count < 2) return false;
    c->midiStatus = c->midiData1 = c->midiData2 = 0;
    c->sysExLength = count;
    c->sysExValuePos = valuePos;
    c->sysExFlags = 0;
    // One copy of a fixed size: a clear and a copy of the pattern's length were two checked
    // library calls in the sanitizer build.
    std::memcpy(c->sysExBytes, bytes, sizeof bytes);
    return true;
}

// ReadPattern. Most values are short messages ("b0071f"), whose first item is no two-character
// one: that is told before the reading sets up its buffer (in the sanitizer build a guarded
// frame for every key).
bool ReadPatternText(const char* text, ControlEntry* c) {
    const char* p = text;
    while (*p == ' ') ++p;
    if (!*p || !p[1] || (p[2] && p[2] != ' ')) return false;
    return ReadPattern(text, c);
}

// Untraced: a pass over the program's own table of controls, the same for every file (see
// IndexById); out of line, as inlined into a traced caller it would be traced after all.

// NamedControls of a setup with the program's vocabulary, found once: the keys measured, and
// the slot of each control (0-31 the fixed controls, then the table's). A setup's keys are
// those texts (the same pointers, in the same places) but where a caller set others; one whose
// table ids and keys are all the vocabulary's has exactly these controls.
struct KeyList {
    std::string_view names[kMaxControlId];
    uint16_t slots[kMaxControlId];
    size_t count = 0;
    int32_t tableIds[kTableSlots];
    const char* keys[kLearnedControls + kTableSlots];  // of the fixed controls, then the table's
};
[[gnu::noinline]] KOR_UNTRACED const KeyList& VocabularyKeys() {
    static const KeyList* const keys = [] {
        auto setup = std::make_unique<ControllerSetup>(EmptySetup());
        ApplyControlVocabulary(setup.get());
        static KeyList made;  // an object, as FixedKeyNames' list
        KeyList* const list = &made;
        const auto index = IndexControlsById(setup.get());
        for (int32_t id = 1; id <= kMaxControlId; ++id) {
            const ControlEntry* c = index.byId[id];
            if (!c || !c->keyName) continue;
            list->names[list->count] = c->keyName;
            list->slots[list->count++] = uint16_t(id <= kLearnedControls ? id - 1 : kLearnedControls + (c - setup->controlTable));
        }
        for (int32_t i = 0; i < kLearnedControls; ++i) list->keys[i] = setup->learned[i].keyName;
        for (int32_t i = 0; i < kTableSlots; ++i) {
            list->tableIds[i] = setup->controlTable[i].controlId;
            list->keys[kLearnedControls + i] = setup->controlTable[i].keyName;
        }
        return list;
    }();
    return *keys;
}
// VocabularyKeys' names as a list.
const plat::IniKeyList& VocabularyKeyList() {
    static const plat::IniKeyList list(VocabularyKeys().names, VocabularyKeys().count);
    return list;
}

// Whether the setup's index (IndexById: the table's ids from slot 1, the fixed controls by
// place) and the keys of its controls are the vocabulary's.
template <class Setup>
[[gnu::noinline]] KOR_UNTRACED bool HasVocabularyKeys(Setup* setup, const KeyList& known) {
    bool same = true;
    for (int32_t i = 0; i < kLearnedControls; ++i) same &= setup->learned[i].keyName == known.keys[i];
    for (int32_t i = 1; i < kTableSlots; ++i)
        same &= setup->controlTable[i].controlId == known.tableIds[i] &&
                setup->controlTable[i].keyName == known.keys[kLearnedControls + i];
    return same;
}

// The controls with a file key in the order of their ids (FindControlById's for each), and
// their keys: the vocabulary's list (*list too), or room for them made in names (*list null);
// the count in *count.
template <class Entry, class Setup>
[[gnu::noinline]] KOR_UNTRACED const std::string_view* NamedControls(Setup* setup, Entry** controls, std::string_view* names, size_t* count,
                                                                      const plat::IniKeyList** list) {
    const KeyList& known = VocabularyKeys();
    if (HasVocabularyKeys(setup, known)) {  // as found once: no index made, no keys copied
        for (size_t n = 0; n < known.count; ++n) {
            const size_t slot = known.slots[n];
            controls[n] = slot < size_t(kLearnedControls) ? &setup->learned[slot] : &setup->controlTable[slot - kLearnedControls];
        }
        *count = known.count;
        *list = &VocabularyKeyList();
        return known.names;
    }
    *list = nullptr;
    const auto index = IndexControlsById(setup);
    size_t n = 0;
    for (int32_t id = 1; id <= kMaxControlId; ++id) {
        Entry* c = index.byId[id];
        if (!c || !c->keyName) continue;
        controls[n] = c;
        names[n] = n < known.count && known.names[n].data() == c->keyName ? known.names[n] : std::string_view(c->keyName);
        ++n;
    }
    *count = n;
    return names;
}

// Room for the keys of a setup's named controls, left uninitialised (zeroing it was a clear of
// 6.7 kB at every load and write); NamedControls fills what it uses.
union KeyRoom {
    KeyRoom() {}
    std::string_view names[kMaxControlId];
};

// The n bytes of a value and eight zeros after them (a zero-ended text with a word readable
// from any of its bytes), without a library call (in the sanitizer build a call that checks
// both ranges, for every control a load reads), eight bytes a step and the tail in pieces
// within the value's n bytes; untraced, as the bytes copied decide no branch here.
[[gnu::noinline]] KOR_UNTRACED void CopyValueText(char* to, const char* from, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, from + i, 8);
        std::memcpy(to + i, &w, 8);
    }
    const uint64_t tail = plat::LoadTail(from + i, n - i), zeros = 0;
    std::memcpy(to + i, &tail, 8);
    std::memcpy(to + n, &zeros, 8);
}

// A setup file the reader may open: an existing regular file of a setup file's size.
bool Readable(const char* path, std::string* why) {
    if (plat::IsMemoryFilePath(path)) {  // the fuzzer's files
        const int64_t size = plat::FileSize(path);
        if (size >= 0 && size <= kMaxSetupFileBytes) return true;
        *why = std::string("The setup file \"") + path + "\" cannot be read.";
        return false;
    }
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, R_OK) != 0) {
        *why = std::string("The setup file \"") + path + "\" cannot be read.";
        return false;
    }
    if (st.st_size > kMaxSetupFileBytes) {
        *why = std::string("The setup file \"") + path + "\" is too large to be a setup file.";
        return false;
    }
    return true;
}

}  // namespace

std::string SetupFolder() { return plat::DataFolder() + "Controlpanels/"; }

std::string ProfilePath() { return plat::ConfigFolder() + "KorControlpanel.ini"; }

std::string SetFileExtension(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path;
    return path + "." + extension;
}

std::string SetupTitleFromName(const std::string& name) {
    size_t at = name.find(".cps");
    if (at == std::string::npos) at = name.find(".CPS");
    std::string title = at == std::string::npos ? name : name.substr(0, at);
    if (title.size() > size_t(kSetupNameLength - 1)) title.resize(size_t(kSetupNameLength - 1));
    return title;
}

bool WriteLearnedSetupKeys(const ControllerSetup& s, const char* path) {
    plat::IniHoldWrites(path, true);
    const plat::IniSection keys(path, kMidiConfig);
    for (int32_t i = 0; i < kLearnedControls; ++i) {
        keys.WriteInt(FixedKey(i, 0).c_str(), s.learned[i].midiStatus);
        keys.WriteInt(FixedKey(i, 1).c_str(), s.learned[i].midiData1);
    }
    keys.WriteInt("actsetup_ID", s.setupNumber);
    keys.WriteString("SetupName", s.setupName);
    return plat::IniHoldWrites(path, false);
}

namespace {
// ReadLearnedSetupKeys in place; true when nothing is learned.
bool ReadLearnedKeysInto(const char* path, ControllerSetup* s) {
    const plat::IniHold hold(path);  // the file found once for all its keys
    const plat::IniSection keys(path, kMidiConfig);
    int32_t values[2 * kLearnedControls];
    ReadFixedInts(keys, values, [](int32_t) { return -1; });
    bool none = true;
    for (int32_t i = 0; i < kLearnedControls; ++i) {
        const int32_t status = values[2 * i];
        const int32_t data1 = values[2 * i + 1];
        if (status < 1 || data1 < 0) continue;
        s->learned[i].midiStatus = status;
        s->learned[i].midiData1 = data1;
        none = false;
    }
    return none;
}
}  // namespace

ControllerSetup ReadLearnedSetupKeys(const char* path, const ControllerSetup& base, bool* nothingLearned) {
    ControllerSetup s = base;
    const bool none = ReadLearnedKeysInto(path, &s);
    if (nothingLearned) *nothingLearned = none;
    return s;
}

namespace {
constexpr size_t kValueTextChars = 4 * midictl::kSysExPatternBytes + 1;

// ControlValueText into a buffer of kValueTextChars; hex digits by hand, as every key of a
// setup file is written through it. The text's length.
size_t FormatControlValue(const ControlEntry& c, char* t) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    if (c.sysExLength >= 1) {
        const int32_t n = c.sysExLength < midictl::kSysExPatternBytes ? c.sysExLength : midictl::kSysExPatternBytes;
        char* p = t;
        for (int32_t i = 0; i < n; ++i, p += 3) {
            if (i == c.sysExValuePos) {
                std::memcpy(p, "xx ", 3);
            } else {
                p[0] = kUpper[c.sysExBytes[i] >> 4];
                p[1] = kUpper[c.sysExBytes[i] & 15];
                p[2] = ' ';
            }
        }
        *p = 0;
        return size_t(p - t);
    }
    const uint32_t bytes[3] = {uint32_t(c.midiData2 & 0xFF), uint32_t(c.midiData1 & 0xFF), uint32_t(c.midiStatus & 0xFF)};
    for (int i = 0; i < 3; ++i) {
        t[2 * i] = kLower[bytes[i] >> 4];
        t[2 * i + 1] = kLower[bytes[i] & 15];
    }
    t[6] = 0;
    return 6;
}
// The number of up to eight hex digits a text starts with (0 when none), from a word of its
// first eight bytes: the bytes taken at once rather than each looked up and compared, as every
// control value of a setup file is read through it. Only bytes before the first that is no
// digit count (a zero ending the text is none), so what follows a short text does not matter.
KOR_UNTRACED inline uint32_t LeadingHexOf(uint64_t x) {
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest of the word");
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // In each byte, the high bit set for '0'-'9', 'a'-'f' and 'A'-'F' (bytes over 0x7F none).
    const uint64_t low7 = x & ~kHigh;
    const uint64_t letter = low7 | 0x20 * kOnes;
    const uint64_t digit = (low7 + (0x80 - '0') * kOnes) & ~(low7 + (0x80 - '9' - 1) * kOnes);
    const uint64_t hexLetter = (letter + (0x80 - 'a') * kOnes) & ~(letter + (0x80 - 'f' - 1) * kOnes);
    const uint64_t other = (~(digit | hexLetter) | x) & kHigh;  // not a digit, or over 0x7F
    const int n = std::countr_zero(other) / 8;  // the digits before the first other byte
    x &= ((other & (0 - other)) >> 7) - 1;      // only those: an other byte would spill
    // Each byte's value as a digit ('a'-'f' and 'A'-'F' have bit 6 set and low bits 1-6), the
    // first byte made the highest, then the bytes' low halves packed together.
    x = (x & 0x0F * kOnes) + 9 * ((x >> 6) & kOnes);
    x = __builtin_bswap64(x);
    x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    x = (x | x >> 16) & 0x00000000FFFFFFFFull;
    return uint32_t(x >> (4 * (8 - n)));
}
// Untraced and out of line: the text's bytes are taken without a branch a fuzzer could see
// (the copy loop's stop at the text's end was a library call before).
[[gnu::noinline]] KOR_UNTRACED uint32_t LeadingHex(const char* p) {
    uint8_t bytes[8] = {};  // zeros after the text: no digit
    for (size_t i = 0; i < 8 && p[i]; ++i) bytes[i] = uint8_t(p[i]);
    uint64_t x;
    std::memcpy(&x, bytes, 8);
    return LeadingHexOf(x);
}
// LeadingHex of a text with eight readable bytes from p on (a zero-padded buffer): one load.
[[gnu::noinline]] KOR_UNTRACED uint32_t LeadingHexPadded(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return LeadingHexOf(x);
}

// ReadControlValueText; padded: eight bytes readable from any of the text's, for LeadingHexPadded.
template <bool padded>
void ReadValueText(const char* text, ControlEntry* c) {
    if (ReadPatternText(text, c)) return;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const uint32_t v = padded ? LeadingHexPadded(p) : LeadingHex(p);
    c->midiStatus = int32_t(v & 255);
    c->midiData1 = int32_t((v >> 8) & 255);
    c->midiData2 = int32_t((v >> 16) & 255);
    c->sysExLength = 0;  // a short message replaces a pattern loaded before
}
}  // namespace

std::string ControlValueText(const ControlEntry& c) {
    char t[kValueTextChars];
    FormatControlValue(c, t);
    return t;
}

void ReadControlValueText(const char* text, ControlEntry* c) { ReadValueText<false>(text, c); }

bool WriteNamedSetupKeys(const ControllerSetup& s, const char* path, bool motorFaders) {
    plat::IniHoldWrites(path, true);
    const plat::IniSection keys(path, kMidiConfig);
    const ControlEntry* controls[kMaxControlId];
    KeyRoom room;
    size_t count;
    const plat::IniKeyList* list;
    const std::string_view* const names = NamedControls(&s, controls, room.names, &count, &list);
    // Written some at a time, in the order of the ids.
    constexpr size_t kBatch = 64;
    char texts[kBatch][kValueTextChars];
    std::string_view values[kBatch];
    for (size_t at = 0; at < count; at += kBatch) {
        const size_t n = std::min(kBatch, count - at);
        for (size_t j = 0; j < n; ++j) values[j] = std::string_view(texts[j], FormatControlValue(*controls[at + j], texts[j]));
        if (list) keys.WriteMany(*list, at, values, n);
        else keys.WriteMany(names + at, values, n);
    }
    keys.WriteString("Motorfader", motorFaders ? "TRUE" : "FALSE");
    return plat::IniHoldWrites(path, false);
}

bool SetupFileReadable(const char* path, std::string* why) {
    std::string ignored;
    return path && Readable(path, why ? why : &ignored);
}

SetupLoad LoadSetupFile(const char* section, const char* path) {
    SetupLoad result;
    if (!path || !Readable(path, &result.message)) return result;
    const plat::IniHold hold(path);  // the file found once for all its keys
    // Nothing reads the working setup while it is filled: no copy of it to fill instead.
    ControllerSetup& next = WorkingSetup();
    ApplyControlVocabulary(&next);
    ClearLearnedValues(&next);
    const bool nothingLearned = ReadLearnedKeysInto(path, &next);
    int32_t layout = 1;
    bool motor = gFiles.motorFaders;
    if (nothingLearned) {
        layout = 0;
        char text[kIniValueChars];
        const plat::IniSection keys(path, section);
        // Every control's key read in one pass, each value as GetString would give it.
        // The value's text is ended in one buffer for all keys: one on the stack of each call
        // had its guard zones marked and cleared for every key read.
        struct Read {
            ControlEntry* controls[kMaxControlId];
            char text[kIniValueChars + 8];  // zero-padded: see CopyValueText
        } read;
        KeyRoom room;
        size_t count;
        const plat::IniKeyList* list;
        const std::string_view* const names = NamedControls(&next, read.controls, room.names, &count, &list);
        const plat::IniSection::ValueUse use = [](void* context, size_t i, const char* value, size_t size) {
            Read& r = *static_cast<Read*>(context);
            ControlEntry* c = r.controls[i];
            if (!value) {  // what the default "0" reads as: no message, no pattern
                c->midiStatus = c->midiData1 = c->midiData2 = 0;
                c->sysExLength = 0;
                return;
            }
            CopyValueText(r.text, value, std::min(size, size_t(kIniValueChars - 1)));
            ReadValueText<true>(r.text, c);
        };
        if (list) keys.GetMany(*list, use, &read);
        else keys.GetMany(names, count, use, &read);
        keys.GetString("Motorfader", "Default", text, sizeof text);
        motor = std::strcmp(text, "TRUE") == 0;
    }
    gFiles.layoutFlag = layout;
    gFiles.motorFaders = motor;
    SetCurrentSetup(next);
    result.loaded = true;
    return result;
}

int32_t SetupLayoutFlag() { return gFiles.layoutFlag; }
bool MotorFaderFlag() { return gFiles.motorFaders; }
void SetMotorFaderFlag(bool on) { gFiles.motorFaders = on; }

ControllerSetup ReadSetupProfile(const char* profile, const char* section) {
    ControllerSetup s = EmptySetup();
    const plat::IniHold hold(profile);  // the file found once for all its keys
    const plat::IniSection keys(profile, section);
    int32_t values[2 * kLearnedControls];
    ReadFixedInts(keys, values, [](int32_t j) { return j % 2 ? FixedNumber(j / 2) : j / 2 < 16 ? 144 : 176; });
    for (int32_t i = 0; i < kLearnedControls; ++i) {
        s.learned[i].midiStatus = values[2 * i];
        s.learned[i].midiData1 = values[2 * i + 1];
    }
    s.setupNumber = keys.GetInt("actsetup_ID", 1);
    char name[kIniValueChars];
    keys.GetString("SetupName", "Peavey PC 1600x", name, sizeof name);
    SetSetupName(&s, name);
    const plat::IniSection config(profile, kMidiConfig);
    const char* slots = "ABCD";
    for (int32_t i = 0; i < kSwitchMessages; ++i) {
        char key[] = "ZP_S?_b0";
        key[4] = slots[i];
        s.switchMessages[i].midiStatus = config.GetInt(key, 0);
        key[7] = '1';
        s.switchMessages[i].midiData1 = config.GetInt(key, 0);
    }
    return s;
}

bool WriteSetupProfile(const char* profile, const char* section, const ControllerSetup& s) {
    plat::IniHoldWrites(profile, true);
    const plat::IniSection keys(profile, section);
    for (int32_t i = 0; i < kLearnedControls; ++i) {
        keys.WriteInt(FixedKey(i, 0).c_str(), s.learned[i].midiStatus);
        keys.WriteInt(FixedKey(i, 1).c_str(), s.learned[i].midiData1);
    }
    keys.WriteInt("actsetup_ID", s.setupNumber);
    keys.WriteString("SetupName", s.setupName);
    const plat::IniSection config(profile, kMidiConfig);
    const char* slots = "ABCD";
    for (int32_t i = 0; i < kSwitchMessages; ++i) {
        char key[] = "ZP_S?_b0";
        key[4] = slots[i];
        config.WriteInt(key, s.switchMessages[i].midiStatus);
        key[7] = '1';
        config.WriteInt(key, s.switchMessages[i].midiData1);
    }
    return plat::IniHoldWrites(profile, false);
}

namespace {
constexpr size_t kOwnTitleChars = 100;
char gOwnTitle[kOwnTitleChars];
}  // namespace

std::string SetupTitle() {
    const char* host = State().setupName;
    if (host) return std::string(host, strnlen(host, kSetupNameChars - 1));
    return std::string(gOwnTitle, strnlen(gOwnTitle, kOwnTitleChars - 1));
}

void SetSetupTitle(const std::string& title) {
    char* host = State().setupName;
    char* buffer = host ? host : gOwnTitle;
    const size_t room = (host ? kSetupNameChars : kOwnTitleChars) - 1;
    const size_t n = title.size() < room ? title.size() : room;
    std::memcpy(buffer, title.data(), n);
    buffer[n] = 0;
}

SetupLoad LoadCurrentSetupFile() {
    const std::string title = SetupTitle();
    if (title.empty()) return SetupLoad{};
    return LoadSetupFile(kMidiConfig, (SetupFolder() + title + ".cps").c_str());
}

TemplateChoice CheckTemplateName(const std::string& chosenName) {
    if (chosenName == "template.cps") return TemplateChoice::SaveAsNewSetup;
    if (chosenName == "template") return TemplateChoice::AskAgain;
    return TemplateChoice::Proceed;
}

SaveResult SaveSetupNamedFile(const std::string& folder, const std::string& name, bool asNew,
                              const std::function<bool()>& overwrite, std::string* title) {
    const std::string t = SetupTitleFromName(name);
    const std::string path = folder + (asNew ? t + ".cps" : name);
    if (plat::FileExists(path.c_str())) {
        if (!overwrite || !overwrite()) return SaveResult::Declined;
        if (gFiles.layoutFlag == 1) plat::DeleteFile(path.c_str());
    }
    if (!WriteNamedSetupKeys(WorkingSetup(), path.c_str(), gFiles.motorFaders)) return SaveResult::Failed;
    if (title) *title = t;
    return SaveResult::Written;
}

}  // namespace panel
