#include "platform/base/Ini.h"

#include "platform/base/ByteScan.h"
#include "platform/base/MemoryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include "platform/base/Untraced.h"

namespace plat {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The index's hashing and probing: the same for every input, so their edges and compares tell
// a fuzzer nothing but would make hash collisions look like new paths (and their tracing was
// most of a look-up). The parse of the lines stays traced.

// Names are folded (ASCII only) for every hash and compare, eight bytes at a time.
KOR_UNTRACED uint64_t Load8(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}
// 'A'-'Z' become 'a'-'z' in each byte; the others, bytes over 0x7F too, stay.
KOR_UNTRACED uint64_t Fold8(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const uint64_t low7 = x & ~kHigh;
    const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    const uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    return x | ((atLeastA & ~pastZ & ~x & kHigh) >> 2);
}

// Small copies and scans of names and values done in place: the sanitizer build's memcpy and
// memchr are calls that check their whole ranges, several for every key a file reads or
// writes. Fixed-size moves within [0, n) only, so no byte past either end is touched.
KOR_UNTRACED inline void CopyBytes(char* to, const char* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
        const char a = from[0], b = from[n / 2], c = from[n - 1];
        to[0] = a;
        to[n / 2] = b;
        to[n - 1] = c;
    }
}
// Whether the n bytes at p hold c (memchr's answer), eight bytes at a time.
KOR_UNTRACED inline bool HasByte(const char* p, size_t n, char c) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const uint64_t spread = uint8_t(c) * kOnes;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t x = Load8(p + i) ^ spread;
        if ((x - kOnes) & ~x & kHigh) return true;
    }
    if (i == n) return false;
    // The tail's missing bytes are zero, so they become c ^ 0 there: mask them out of the test.
    const uint64_t x = LoadTail(p + i, n - i) ^ spread;
    const uint64_t live = ~uint64_t(0) >> (8 * (8 - (n - i)));
    return ((x - kOnes) & ~x & kHigh & live) != 0;
}

KOR_UNTRACED bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const size_t n = a.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t x = Load8(a.data() + i), y = Load8(b.data() + i);
        if (x != y && Fold8(x) != Fold8(y)) return false;
    }
    return i == n || Fold8(LoadTail(a.data() + i, n - i)) == Fold8(LoadTail(b.data() + i, n - i));
}

KOR_UNTRACED uint32_t NameHash(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) h = (h ^ Fold8(Load8(s.data() + i))) * 0x100000001B3ull, h ^= h >> 29;
    if (i < s.size()) h = (h ^ Fold8(LoadTail(s.data() + i, s.size() - i))) * 0x100000001B3ull, h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return uint32_t(h ^ (h >> 32));
}

// A key's slot hash in a block, from its NameHash.
KOR_UNTRACED uint32_t KeyHashOf(size_t block, uint32_t nameHash) {
    uint32_t h = nameHash ^ (uint32_t(block) * 0x9E3779B1u);
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    return h ^ (h >> 13);
}

std::string_view Body(std::string_view line) {
    std::string_view s(line);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// The section name when the line is a section header.
std::optional<std::string_view> SectionOf(std::string_view line) {
    std::string_view s = Trim(Body(line));
    if (s.empty() || s.front() != '[') return std::nullopt;
    s.remove_prefix(1);
    size_t close = s.find(']');
    if (close != std::string_view::npos) s = s.substr(0, close);
    return Trim(s);
}

// Key and value when the line is a key line.
bool SplitKey(std::string_view line, std::string_view* key, std::string_view* value) {
    std::string_view s = Body(line);
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(s.substr(0, eq));
    *value = s.substr(eq + 1);
    return true;
}

bool IsBlankLine(std::string_view line) { return Trim(Body(line)).empty(); }

// Trim and SplitKey again, untraced: on the program's own names, and on key lines the parse
// traced already and a look-up finds again, their compares tell a fuzzer nothing. Out of
// line: inlined into a traced caller, they would be traced after all.
[[gnu::noinline]] KOR_UNTRACED std::string_view TrimName(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}
// TrimName of a caller's key ended by a zero, found in the same pass: the length taken without
// a library call (in the sanitizer build a call that checks the whole range, for every key read).
[[gnu::noinline]] KOR_UNTRACED std::string_view TrimKey(const char* key) {
    while (IsBlank(*key)) ++key;
    const char* end = key;
    for (const char* p = key; *p; ++p)
        if (!IsBlank(*p)) end = p + 1;
    return std::string_view(key, size_t(end - key));
}
[[gnu::noinline]] KOR_UNTRACED void SplitKeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');  // a key line has one
    *key = TrimName(line.substr(0, eq));
    *value = line.substr(eq + 1);
}

struct Span {
    size_t at = 0, size = 0;
};

// A key and value for a write of many: trivial, so arrays of them cost nothing until filled.
struct KeyValue {
    const char* key;
    size_t keySize;
    const char* value;
    size_t valueSize;
    uint32_t nameHash;  // the key's NameHash, when hashed
    bool hashed;
    std::string_view Key() const { return {key, keySize}; }
    std::string_view Value() const { return {value, valueSize}; }
    KOR_UNTRACED uint32_t HashIn(size_t block) const { return KeyHashOf(block, hashed ? nameHash : NameHash(Key())); }
};

// A section: its header line and the lines up to the next header. The first block of a file
// holds the lines before its first header and has none.
struct Block {
    Span header;
    Span name;  // within the header
    size_t first = 0, count = 0;  // its lines: the doc's lines_[first, first + count)
    // A first section of its name, indexed: some key has a later line in it too.
    mutable bool repeatsKey = false;
    bool endsInKey = false;  // its last line is a key line SetKeyAt put there: none blank after it
};

// A file parsed once: its lines by section, as bytes of one text, with an index of the first
// section of each name and of the first line of each key in it (names compared without
// case). The lines of every section are one array in file order, each section a stretch of
// it. Edits change the lines in place: a new or changed line is appended to the text, so no
// other line moves, and a key goes in after its section's last non-blank line, so no indexed
// line moves within its section either (only blank lines follow it). Written out line by
// line, each with a '\n'; while the text holds exactly those bytes (a file read whole, or
// one written from nothing in order) it is written as it stands.
class Doc {
public:
    static constexpr size_t kNone = size_t(-1);
    bool crlf = false;  // of the file as read: written lines end in "\r" too

    // What a file holds, to make room for at once.
    struct Room {
        size_t bytes = 0, lines = 0, blocks = 1;
    };

    Doc() : Doc(Room{0, 0, 1}) {}
    explicit Doc(Room room) : roomLines_(room.lines) {
        text_.reserve(room.bytes);
        lines_.reserve(room.lines);
        blocks_.reserve(std::max<size_t>(1, room.blocks));
        blocks_.emplace_back();
    }

    static std::shared_ptr<Doc> Parse(std::string text) {
        const std::string_view t(text);
        size_t count = 1;
        for (const char* p = t.data(); (p = static_cast<const char*>(std::memchr(p, '\n', size_t(t.data() + t.size() - p)))); ++p)
            ++count;
        // Room for a section at every '[' (at most one a line).
        size_t brackets = 1;
        for (const char* p = t.data(); brackets <= count && (p = static_cast<const char*>(std::memchr(p, '[', size_t(t.data() + t.size() - p)))); ++p)
            ++brackets;
        auto d = std::make_shared<Doc>(Room{0, count, std::min(brackets, count + 1)});
        d->roomLines_ = 0;
        d->text_ = std::move(text);
        // One pass: each header opens a section, every other line goes to the last one.
        const std::string_view s(d->text_);
        size_t start = 0;
        while (start < s.size()) {
            const void* hit = std::memchr(s.data() + start, '\n', s.size() - start);
            const size_t nl = hit ? size_t(static_cast<const char*>(hit) - s.data()) : s.size();
            const Span line{start, nl - start};
            if (const std::optional<std::string_view> name = SectionOf(s.substr(line.at, line.size))) {
                Block& b = d->blocks_.emplace_back();
                b.header = line;
                b.name = {size_t(name->data() - s.data()), name->size()};
                b.first = d->lines_.size();
            } else {
                d->lines_.push_back(line);
                ++d->blocks_.back().count;
            }
            start = nl + 1;
        }
        const Span* first = d->FirstLine();
        d->crlf = first && first->size > 0 && s[first->at + first->size - 1] == '\r';
        d->ordered_ = s.empty() || s.back() == '\n';
        return d;
    }

    Room RoomOf() const { return {text_.size() - std::min(dead_, text_.size()) + 64, lines_.size(), blocks_.size()}; }

    std::string_view Line(size_t b, size_t i) const { return View(lines_[blocks_[b].first + i]); }

    // The first section of the name.
    KOR_UNTRACED size_t FindSection(std::string_view name) const {
        Index();
        return ProbeSection(name, NameHash(name));
    }
    // The first line of the key in block b (a first section).
    KOR_UNTRACED size_t FindKey(size_t b, std::string_view key, std::string_view* value = nullptr) const {
        Index();
        return ProbeKey(b, key, KeyHash(b, key), value);
    }

    // FindKey for keys asked in the order of their lines: *next is the line after the last
    // one found (a key not found leaves it, as the keys after a missing one mostly follow the
    // last one found). Where the block holds no key twice, a key on that line is the first of
    // its name, and no look-up is needed.
    // nameHash: the key's NameHash when the caller has it.
    KOR_UNTRACED size_t FindKeyFrom(size_t b, std::string_view key, size_t* next, std::string_view* value,
                                    const uint32_t* nameHash = nullptr) const {
        Index();
        const Block& blk = blocks_[b];
        if (!blk.repeatsKey && *next < blk.count) {
            // The key as SplitKeyLine would cut it: from the line's start to its first '='.
            const std::string_view line = Line(b, *next);
            const size_t n = key.size();
            if (line.size() > n && line[n] == '=' && SameName(line.substr(0, n), key) && !HasByte(line.data(), n, '=')) {
                std::string_view v = line.substr(n + 1);
                if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
                *value = v;
                return (*next)++;
            }
        }
        const size_t i = ProbeKey(b, key, nameHash ? KeyHashOf(b, *nameHash) : KeyHash(b, key), value);
        if (i != kNone) *next = i + 1;
        return i;
    }

    // Line next of block b (a first section) when it is the key's first line, by FindKeyFrom's
    // rule; kNone when that is not known without a look-up. Index() made.
    KOR_UNTRACED size_t NextKeyLine(size_t b, std::string_view key, size_t next) const {
        const Block& blk = blocks_[b];
        if (blk.repeatsKey || next >= blk.count) return kNone;
        const std::string_view line = Line(b, next);
        const size_t n = key.size();
        if (line.size() > n && line[n] == '=' && SameName(line.substr(0, n), key) && !HasByte(line.data(), n, '=')) return next;
        return kNone;
    }

    // Line i of block b, a line of key k, made the key's line for the value. False when it
    // already was.
    bool SetLine(size_t b, size_t i, std::string_view k, std::string_view value, std::string_view eol) {
        Span& line = lines_[blocks_[b].first + i];
        if (IsLine(View(line), k, value, eol)) return false;
        dead_ += line.size;
        line = AppendLine(k, value, eol);
        ordered_ = false;
        CompactIfWasteful();
        return true;
    }

    // Sets the key's line in the first section of the name (a new section at the end when
    // there is none). False when it already was that line.
    bool SetKey(std::string_view sec, std::string_view k, std::string_view value, std::string_view eol) {
        size_t b = FindSection(sec);
        return SetKeyAt(&b, sec, k, value, eol);
    }
    // SetKey with the section's FindSection known (*block; the new section's when it made one).
    bool SetKeyAt(size_t* block, std::string_view sec, std::string_view k, std::string_view value, std::string_view eol) {
        Index();
        size_t b = *block;
        if (b == kNone) {
            const size_t at = text_.size();
            text_ += '[';
            text_ += sec;
            text_ += ']';
            text_ += eol;
            const Span header{at, text_.size() - at};
            text_ += '\n';
            Block& added = blocks_.emplace_back();
            added.header = header;
            added.name = {at + 1, sec.size()};
            added.first = lines_.size();
            added.count = 1;
            added.endsInKey = true;
            lines_.push_back(AppendLine(k, value, eol));
            b = blocks_.size() - 1;
            *block = b;
            AddSlot(NameHash(sec), uint32_t(b), kHeader);
            AddSlot(KeyHash(b, k), uint32_t(b), 0);
            return true;
        }
        Index();
        Block& blk = blocks_[b];
        const uint32_t kh = KeyHash(b, k);  // for the look-up and a new key's slot
        if (const size_t i = ProbeKey(b, k, kh); i != kNone) return SetLine(b, i, k, value, eol);
        size_t at = blk.count;
        if (!blk.endsInKey)
            while (at > 0 && IsBlankLine(Line(b, at - 1))) --at;
        if (at == blk.count) blk.endsInKey = true;
        // In order while the new line is the text's last: the last section, nothing after it.
        ordered_ = ordered_ && b + 1 == blocks_.size() && at == blk.count;
        lines_.insert(lines_.begin() + std::ptrdiff_t(blk.first + at), AppendLine(k, value, eol));
        ++blk.count;
        for (size_t later = b + 1; later < blocks_.size(); ++later) ++blocks_[later].first;
        AddSlot(kh, uint32_t(b), uint32_t(at));
        return true;
    }

    // SetKeyAt of each key in turn. A section that ends the file in a key line (as one written
    // from nothing does) takes a run of keys new to it in one step: room made once, each line
    // appended to its end.
    // A key the section holds has its line set in place: found on the line after the last one
    // set where it can be (a file written again in the order of its lines, as a preset saved
    // over itself), without a look-up, and never by making room for a run first.
    bool SetKeysAt(size_t* block, std::string_view sec, const KeyValue* pairs, size_t count, std::string_view eol) {
        bool changed = false;
        size_t next = 0;  // in *block: the line after the last key set
        for (size_t i = 0; i < count;) {
            Index();
            const size_t b = *block;
            const std::string_view k = pairs[i].Key();
            if (b != kNone) {
                size_t at = NextKeyLine(b, k, next);
                if (at == kNone) at = ProbeKey(b, k, pairs[i].HashIn(b));
                if (at != kNone) {
                    changed |= SetLine(b, at, k, pairs[i].Value(), eol);
                    next = at + 1;
                    ++i;
                    continue;
                }
            }
            if (b == kNone || b + 1 != blocks_.size() || !blocks_[b].endsInKey) {
                changed |= SetKeyAt(block, sec, k, pairs[i].Value(), eol);
                ++i;
                continue;
            }
            changed |= AppendRun(b, pairs, &i, count, eol);
        }
        return changed;
    }

    // SetKeysAt's run: from pairs[*i] on, each key new to block b (the last, ending in a key
    // line) appended to the text's end, up to the first key it holds; true when any was.
    // Untraced: the program's own keys written after each other, whose compares tell a fuzzer
    // nothing (out of line, so that it stays so).
    [[gnu::noinline]] KOR_UNTRACED bool AppendRun(size_t b, const KeyValue* pairs, size_t* i, size_t count, std::string_view eol) {
        Block& blk = blocks_[b];
        size_t bytes = 0;
        for (size_t j = *i; j < count; ++j) bytes += pairs[j].keySize + pairs[j].valueSize + eol.size() + 2;
        if (lines_.capacity() - lines_.size() < count - *i) lines_.reserve(std::max(2 * lines_.capacity(), lines_.size() + count - *i));
        // The text and the lines grown once for the run and cut back to where it ended.
        MakeRoom(bytes);
        size_t at = text_.size();
        text_.resize(at + bytes);
        const size_t firstLine = lines_.size();
        lines_.resize(firstLine + (count - *i));
        size_t line = firstLine;
        for (; *i < count; ++*i) {
            const std::string_view key = pairs[*i].Key();
            const uint32_t kh = pairs[*i].HashIn(b);
            size_t slot;
            if (ProbeKeyOrFree(b, key, kh, &slot) != kNone) break;  // a line to set: the next step's
            const Span put = PutLine(at, key, pairs[*i].Value(), eol);
            at += put.size + 1;
            lines_[line++] = put;
            slots_[slot] = {kh, uint32_t(b), uint32_t(blk.count++)};
            ++keys_;
        }
        text_.resize(at);
        lines_.resize(line);
        return line > firstLine;
    }

    // Removes the key's lines from every section of the name. False when there were none.
    bool DeleteKey(std::string_view sec, std::string_view k) {
        const size_t before = lines_.size();
        Keep([&](const Block& b) { return !SameName(View(b.name), sec); },
             [&](std::string_view line) {
                 std::string_view lk, lv;
                 return !SplitKey(line, &lk, &lv) || !SameName(lk, k);
             });
        return lines_.size() != before;
    }

    // Removes every section of the name. False when there was none.
    bool DeleteSection(std::string_view sec) {
        const size_t before = blocks_.size();
        Keep([&](const Block& b) { return !SameName(View(b.name), sec); }, nullptr);
        return blocks_.size() != before;
    }

    // What crlf is for a parse of Bytes().
    bool FirstLineEndsInCr() const {
        const Span* first = FirstLine();
        return first && first->size > 0 && text_[first->at + first->size - 1] == '\r';
    }

    // The file's bytes: the text itself while it holds them in order, else built in *out.
    std::string_view Bytes(std::string* out) const {
        if (ordered_) return text_;
        out->clear();
        out->reserve(text_.size() - std::min(dead_, text_.size()) + LineCount());
        size_t next = 0;
        for (size_t b = 0; b < blocks_.size(); ++b) {
            if (b > 0) out->append(View(blocks_[b].header)).push_back('\n');
            for (size_t end = next + blocks_[b].count; next < end; ++next) out->append(View(lines_[next])).push_back('\n');
        }
        return *out;
    }

    // What a reader can see of the two: the first section of each name with the first value
    // of each key.
    static bool SameMeaning(const Doc& a, const Doc& b) {
        a.Index();
        b.Index();
        if (a.sections_ != b.sections_ || a.keys_ != b.keys_) return false;
        for (const Slot& s : a.slots_) {
            if (s.block == kEmpty) continue;
            const std::string_view name = a.View(a.blocks_[s.block].name);
            const size_t bb = b.ProbeSection(name, NameHash(name));
            if (bb == kNone) return false;
            if (s.line == kHeader) continue;
            std::string_view k, va, vb;
            SplitKey(a.Line(s.block, s.line), &k, &va);
            const size_t bi = b.ProbeKey(bb, k, KeyHash(bb, k));
            if (bi == kNone) return false;
            SplitKey(b.Line(bb, bi), &k, &vb);
            if (va != vb) return false;
        }
        return true;
    }

private:
    // Block 0 has no header and none of its lines is indexed: 0 marks a free slot.
    static constexpr uint32_t kEmpty = 0, kHeader = UINT32_MAX;
    struct Slot {
        uint32_t hash;
        uint32_t block;  // kEmpty: a free slot
        uint32_t line;   // kHeader: the section itself
    };
    // The slots, made free all at once (zeroed) rather than slot by slot; a small file's
    // within the doc itself.
    class Slots {
    public:
        Slots() = default;
        Slots(const Slots& other) { *this = other; }
        Slots& operator=(const Slots& other) {
            if (this == &other) return *this;
            Reset(other.size_);
            if (size_) std::memcpy(data(), other.data(), size_ * sizeof(Slot));
            return *this;
        }
        Slots(Slots&& other) noexcept { *this = std::move(other); }
        Slots& operator=(Slots&& other) noexcept {
            if (this == &other) return *this;
            heap_ = std::move(other.heap_);
            size_ = other.size_;
            if (!heap_ && size_) std::memcpy(inline_, other.inline_, size_ * sizeof(Slot));
            other.size_ = 0;
            return *this;
        }
        void Reset(size_t size) {
            if (size <= kInline) {
                heap_.reset();
                std::memset(inline_, 0, size * sizeof(Slot));
            } else {
                heap_.reset(new Slot[size]());
            }
            size_ = size;
        }
        size_t size() const { return size_; }
        Slot& operator[](size_t i) { return data()[i]; }
        const Slot& operator[](size_t i) const { return data()[i]; }
        const Slot* begin() const { return data(); }
        const Slot* end() const { return data() + size_; }

    private:
        static constexpr size_t kInline = 64;
        Slot* data() { return heap_ ? heap_.get() : inline_; }
        const Slot* data() const { return heap_ ? heap_.get() : inline_; }
        Slot inline_[kInline];
        std::unique_ptr<Slot[]> heap_;
        size_t size_ = 0;
    };

    std::string text_;   // the lines' bytes
    size_t dead_ = 0;    // bytes of text_ no line uses any more
    bool ordered_ = true;  // text_ is what Bytes() writes
    size_t roomLines_ = 0;  // lines the index makes room for at once
    std::vector<Block> blocks_;
    std::vector<Span> lines_;  // every section's lines, section after section
    mutable Slots slots_;  // open addressing, a power of two in size
    mutable size_t sections_ = 0, keys_ = 0;
    mutable bool indexed_ = false;

    std::string_view View(Span s) const { return std::string_view(text_.data() + s.at, s.size); }

    const Span* FirstLine() const {
        return blocks_[0].count > 0 ? &lines_[0] : blocks_.size() > 1 ? &blocks_[1].header : nullptr;
    }

    // Keeps the sections keepBlock keeps and, in the others, the lines keepLine keeps (none
    // when it is null); the index is made again at the next look-up.
    template <class KeepBlock, class KeepLine>
    void Keep(KeepBlock keepBlock, KeepLine keepLine) {
        size_t to = 0, from = 0, kept = 1;
        bool changed = false;
        for (size_t b = 0; b < blocks_.size(); ++b) {
            Block blk = blocks_[b];
            const bool whole = b == 0 || keepBlock(blk);
            const size_t first = to;
            for (size_t end = from + blk.count; from < end; ++from) {
                bool keep = whole;
                if constexpr (!std::is_same_v<KeepLine, std::nullptr_t>) keep = keep || keepLine(View(lines_[from]));
                if (keep) lines_[to++] = lines_[from];
                else dead_ += lines_[from].size, changed = true;
            }
            blk.first = first;
            blk.count = to - first;
            blk.endsInKey = false;
            if (b > 0 && !whole && std::is_same_v<KeepLine, std::nullptr_t>) {
                dead_ += blk.header.size;
                changed = true;
                continue;
            }
            blocks_[kept - (b == 0)] = blk;
            kept += b > 0;
        }
        if (!changed) return;
        lines_.resize(to);
        blocks_.resize(kept);
        ordered_ = false;
        indexed_ = false;
    }

    // A file written key by key grows from nothing: fewer, larger steps.
    void MakeRoom(size_t bytes) {
        const size_t at = text_.size();
        if (text_.capacity() - at < bytes) text_.reserve(std::max({2 * at, at + bytes, size_t(1024)}));
    }

    Span AppendLine(std::string_view k, std::string_view value, std::string_view eol) {
        const size_t at = text_.size();
        const size_t n = k.size() + 1 + value.size() + eol.size();
        MakeRoom(n + 1);
        text_.resize(at + n + 1);
        return PutLine(at, k, value, eol);
    }
    // The line written over the text's bytes at at (room for it and its '\n' made). Untraced:
    // its branches are on the lengths of the key and value moved, not on what they hold.
    KOR_UNTRACED Span PutLine(size_t at, std::string_view k, std::string_view value, std::string_view eol) {
        char* p = text_.data() + at;
        CopyBytes(p, k.data(), k.size());
        p += k.size();
        *p++ = '=';
        CopyBytes(p, value.data(), value.size());
        p += value.size();
        for (const char c : eol) *p++ = c;
        *p = '\n';
        return {at, size_t(p - (text_.data() + at))};
    }

    static bool IsLine(std::string_view line, std::string_view k, std::string_view value, std::string_view eol) {
        return line.size() == k.size() + 1 + value.size() + eol.size() && line.substr(0, k.size()) == k &&
               line[k.size()] == '=' && line.substr(k.size() + 1, value.size()) == value &&
               line.substr(k.size() + 1 + value.size()) == eol;
    }

    size_t LineCount() const { return blocks_.size() + lines_.size(); }

    // Lines replaced one by one (a file written key by key without a hold) would grow the
    // text without end. The text made again holds the file's bytes in order.
    void CompactIfWasteful() {
        if (dead_ < 4096 || dead_ < text_.size() / 2) return;
        std::string text;
        text.reserve(text_.size() - dead_ + LineCount());
        auto move = [&](Span& s) {
            const size_t at = text.size();
            text.append(View(s)).push_back('\n');
            s.at = at;
        };
        size_t next = 0;
        for (size_t b = 0; b < blocks_.size(); ++b) {
            Block& block = blocks_[b];
            if (b > 0) {
                const size_t offset = block.name.at - block.header.at;
                move(block.header);
                block.name.at = block.header.at + offset;
            }
            for (size_t end = next + block.count; next < end; ++next) move(lines_[next]);
        }
        text_ = std::move(text);
        dead_ = 0;
        ordered_ = true;
    }

    KOR_UNTRACED static uint32_t KeyHash(size_t block, std::string_view key) { return KeyHashOf(block, NameHash(key)); }

    KOR_UNTRACED size_t ProbeSection(std::string_view name, uint32_t h) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.block == kEmpty) return kNone;
            if (s.hash == h && s.line == kHeader && SameName(View(blocks_[s.block].name), name)) return s.block;
        }
    }

    // The key's line in block b; its value in *value when found.
    KOR_UNTRACED size_t ProbeKey(size_t b, std::string_view key, uint32_t h, std::string_view* value = nullptr) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.block == kEmpty) return kNone;
            if (s.hash != h || s.block != b || s.line == kHeader) continue;
            std::string_view k, v;
            SplitKeyLine(Line(b, s.line), &k, &v);
            if (!SameName(k, key)) continue;
            if (value) *value = v;
            return s.line;
        }
    }

    // ProbeKey for a key to add when it is not there: its free slot in *slot then (room for
    // one more made first), one probe for both.
    KOR_UNTRACED size_t ProbeKeyOrFree(size_t b, std::string_view key, uint32_t h, size_t* slot) const {
        if ((sections_ + keys_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.block == kEmpty) {
                *slot = i;
                return kNone;
            }
            if (s.hash != h || s.block != b || s.line == kHeader) continue;
            std::string_view k, v;
            SplitKeyLine(Line(b, s.line), &k, &v);
            if (SameName(k, key)) return s.line;
        }
    }

    KOR_UNTRACED void AddSlot(uint32_t h, uint32_t block, uint32_t line) const {
        if ((sections_ + keys_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
        const size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        while (slots_[i].block != kEmpty) i = (i + 1) & mask;
        slots_[i] = {h, block, line};
        ++(line == kHeader ? sections_ : keys_);
    }

    KOR_UNTRACED void Rehash(size_t size) const {
        const Slots old = std::move(slots_);
        slots_.Reset(size);
        const size_t mask = size - 1;
        for (const Slot& s : old) {
            if (s.block == kEmpty) continue;
            size_t i = s.hash & mask;
            while (slots_[i].block != kEmpty) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    // Made at the first look-up (and again after a delete); only the first section of a
    // name and the first line of a key in it count, as reads and writes go there. The check
    // inline: in the untraced look-ups, made for every key, it stays untraced.
    void Index() const {
        if (!indexed_) MakeIndex();
    }
    [[gnu::noinline]] void MakeIndex() const {
        indexed_ = true;
        size_t size = 64;  // room for a small file written key by key, or as many as it had
        while (size < 2 * std::max(LineCount(), roomLines_)) size *= 2;
        slots_.Reset(size);
        sections_ = keys_ = 0;
        for (size_t b = 1; b < blocks_.size(); ++b) {
            const std::string_view name = View(blocks_[b].name);
            const uint32_t h = NameHash(name);
            if (ProbeSection(name, h) != kNone) continue;
            AddSlot(h, uint32_t(b), kHeader);
            blocks_[b].repeatsKey = false;
            for (size_t i = 0; i < blocks_[b].count; ++i) {
                std::string_view k, v;
                if (!SplitKey(Line(b, i), &k, &v)) continue;
                const uint32_t kh = KeyHash(b, k);
                if (ProbeKey(b, k, kh) == kNone) AddSlot(kh, uint32_t(b), uint32_t(i));
                else blocks_[b].repeatsKey = true;
            }
        }
    }
};

// A file's parse with what identifies the version on disk.
struct IniFile {
    std::shared_ptr<Doc> doc;  // a hold shares the cached one until either writes
    bool exists = false;
    bool unreadable = false;  // there but not readable: must not be replaced by a write
    bool dirty = false;       // held: changed since the hold began
    int holds = 0;            // held: holds not yet ended (a writer inside another's hold)
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    Doc::Room room;  // a file not there: room its first write makes (what it had, when it was)

    Doc& Own() {
        if (doc.use_count() > 1) doc = doc == EmptyDoc() ? std::make_shared<Doc>(room) : std::make_shared<Doc>(*doc);
        return *doc;
    }
    // The parse of every file not there, shared: only Own() changes a parse, and it copies
    // this one.
    static const std::shared_ptr<Doc>& EmptyDoc() {
        static const std::shared_ptr<Doc>* const empty = new std::shared_ptr<Doc>(std::make_shared<Doc>());
        return *empty;
    }
};

// Found by the caller's path as it stands: a look-up per key builds no string.
struct NameHasher {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FileMap = std::unordered_map<std::string, IniFile, NameHasher, std::equal_to<>>;

std::mutex g_mutex;
FileMap g_cache;
// Changes (under g_mutex) whenever a parse, the cache or the holds may have changed: what an
// IniSection found stands while it is the same.
uint64_t g_generation = 1;
// Files whose writes are collected in memory until IniHoldWrites(file, false).
// Few at a time: a list whose entries (and their path strings) are used again.
struct HeldFile {
    std::string path;
    IniFile file;
    bool used = false;
};
std::vector<HeldFile> g_held;
size_t g_heldCount = 0;

HeldFile* FindHeld(std::string_view path) {
    if (g_heldCount == 0) return nullptr;
    for (HeldFile& h : g_held)
        if (h.used && h.path == path) return &h;
    return nullptr;
}
constexpr size_t kMaxCached = 64;

bool SameIdentity(const IniFile& f, bool exists, const struct stat& st) {
    if (f.exists != exists) return false;
    if (!exists) return true;
    return f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size &&
           f.mtime.tv_sec == st.st_mtim.tv_sec && f.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void SetIdentity(IniFile& f, bool exists, const struct stat& st) {
    f.exists = exists;
    if (!exists) return;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
}

// stat, or for a memory file its identity in the same fields.
int StatPath(const char* path, struct stat* st) {
    if (!memfs::IsMemoryPath(path)) return stat(path, st);
    memfs::Info info;
    if (!memfs::Stat(path, &info)) return -1;
    *st = {};
    st->st_mode = info.directory ? S_IFDIR : S_IFREG | 0644;
    st->st_ino = ino_t(info.id);
    st->st_size = off_t(info.size);
    st->st_mtim.tv_sec = time_t(info.version);
    return 0;
}

bool ReadWhole(const char* path, off_t sizeHint, std::string* out) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Node* n = memfs::Open(path, false, false);
        if (!n) return false;
        const int64_t size = memfs::Size(n);
        out->resize(size_t(std::max<int64_t>(0, size)));
        const bool ok = memfs::Read(n, out->data(), int64_t(out->size()), 0) == int64_t(out->size());
        memfs::Release(n);
        return ok;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (sizeHint > 0 && sizeHint < (off_t(1) << 30)) out->reserve(size_t(sizeHint));
    char chunk[16384];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out->append(chunk, size_t(n));
    }
    close(fd);
    return ok;
}

// A parse cached under another name of the memory file st names. A memory file's identity is
// one version of one file for the process's life (its numbers are never given again), so such
// a parse is this file's: it was renamed (a save written beside and renamed over the file) and
// is not read and parsed again. A file on disk may be given a freed inode again: it is read.
// Untraced: its branches follow the cache, not what a file holds. Under g_mutex.
[[gnu::noinline]] KOR_UNTRACED const IniFile* RenamedMemoryFile(const char* path, const struct stat& st) {
    if (!memfs::IsMemoryPath(path)) return nullptr;
    for (const auto& [name, f] : g_cache)
        if (f.exists && !f.unreadable && SameIdentity(f, true, st)) return &f;
    return nullptr;
}

// The cached parse of the file, read again when the file changed on disk. Under g_mutex.
IniFile& Load(const char* path) {
    if (HeldFile* held = FindHeld(path)) return held->file;
    struct stat st;
    bool exists = StatPath(path, &st) == 0 && S_ISREG(st.st_mode);
    auto it = g_cache.find(std::string_view(path));
    if (it != g_cache.end() && SameIdentity(it->second, exists, st)) return it->second;

    ++g_generation;
    IniFile f;
    std::string text;
    const IniFile* renamed = exists ? RenamedMemoryFile(path, st) : nullptr;
    if (renamed) {
        f.doc = renamed->doc;  // shared: Own() copies it before a write
        SetIdentity(f, true, st);
    } else if (exists && ReadWhole(path, st.st_size, &text)) {
        f.doc = Doc::Parse(std::move(text));
        SetIdentity(f, true, st);
    } else {
        f.doc = IniFile::EmptyDoc();
        SetIdentity(f, false, st);
        f.unreadable = exists;
        // Files are mostly written again as they were.
        if (it != g_cache.end()) f.room = it->second.doc == IniFile::EmptyDoc() ? it->second.room : it->second.doc->RoomOf();
    }
    if (it != g_cache.end()) {
        it->second = std::move(f);
        return it->second;
    }
    if (g_cache.size() >= kMaxCached) g_cache.clear();
    return g_cache.emplace(std::string(path), std::move(f)).first->second;
}

// Calls use(value) when the key is in block b (a FindSection) of the parse. Under g_mutex.
template <class Use>
bool ValueIn(const Doc& d, size_t b, const char* key, Use use) {
    if (b == Doc::kNone || !key) return false;
    std::string_view v;
    if (d.FindKey(b, TrimKey(key), &v) == Doc::kNone) return false;
    use(v);
    return true;
}

// ValueIn for keys read in the order of their lines (Doc::FindKeyFrom).
template <class Use>
bool ValueFrom(const Doc& d, size_t b, const char* key, size_t* next, Use use) {
    if (b == Doc::kNone || !key) return false;
    std::string_view v;
    if (d.FindKeyFrom(b, TrimKey(key), next, &v) == Doc::kNone) return false;
    use(v);
    return true;
}

// Calls use(value) under the lock when the key is there; the view lives only for the call.
template <class Use>
bool WithValue(const char* file, const char* section, const char* key, Use use) {
    if (!file || !section || !key) return false;
    // Trimmed as the writer trims it, so a write reads back.
    const std::string_view wantSection = Trim(section);
    std::lock_guard<std::mutex> lock(g_mutex);
    const Doc& d = *Load(file).doc;
    return ValueIn(d, d.FindSection(wantSection), key, use);
}

bool HasLineBreak(std::string_view s) {
    return !s.empty() && (std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size()));
}

// Names and values a write takes: others would write other lines than the caller asked for.
bool WritableSection(std::string_view sec) { return !HasLineBreak(sec) && sec.find(']') == std::string_view::npos; }
bool WritableKey(std::string_view k) {
    return !HasLineBreak(k) && k.find('=') == std::string_view::npos && (k.empty() || k[0] != '[');
}
// WritableKey and !HasLineBreak(value) in one pass each, untraced: for IniSection's writes of
// the program's own keys and of values it formatted, many to a file.
// *size: the value's length.
[[gnu::noinline]] KOR_UNTRACED bool WritableKeyAndValue(std::string_view k, const char* value, size_t* size) {
    if (!k.empty() && k[0] == '[') return false;
    for (const char c : k)
        if (c == '\n' || c == '\r' || c == '=') return false;
    const char* p = value;
    for (; *p; ++p)
        if (*p == '\n' || *p == '\r') return false;
    *size = size_t(p - value);
    return true;
}

// TrimName(key) (in *k) and WritableKeyAndValue in one pass over each.
[[gnu::noinline]] KOR_UNTRACED bool WritableKeyLine(const char* key, const char* value, std::string_view* k, size_t* size) {
    const char* p = key;
    while (IsBlank(*p)) ++p;
    const char* const begin = p;
    const char* end = p;
    for (; *p; ++p) {
        if (*p == '\n' || *p == '\r' || *p == '=') return false;
        if (!IsBlank(*p)) end = p + 1;
    }
    if (end > begin && *begin == '[') return false;
    *k = std::string_view(begin, size_t(end - begin));
    const char* v = value;
    for (; *v; ++v)
        if (*v == '\n' || *v == '\r') return false;
    *size = size_t(v - value);
    return true;
}

// The file a write replaces: a link's target rather than the link.
std::string TargetOf(const char* file) {
    std::string target = file;
    struct stat lst;
    if (!memfs::IsMemoryPath(file) && lstat(file, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = realpath(file, nullptr)) {
            target = real;
            free(real);
        }
    }
    return target;
}

// Files replaced without waiting for the disk (IniSetFlushToDisk). Under g_mutex.
std::vector<std::string> g_noFlush;

// Writes the lines to a new file beside the target and renames it over the target, so that
// a crash leaves either the old or the new file. Keeps the target's mode. Under g_mutex.
bool SaveReplacing(const char* file, const Doc& doc) {
    std::string built;
    const std::string_view text = doc.Bytes(&built);
    if (memfs::IsMemoryPath(file)) {
        memfs::Node* n = memfs::Open(file, true, true);
        const bool ok = n && memfs::Write(n, text.data(), int64_t(text.size()), 0) == int64_t(text.size());
        memfs::Release(n);
        return ok;
    }
    const std::string target = TargetOf(file);
    struct stat st;
    const bool haveMode = StatPath(target.c_str(), &st) == 0;
    const mode_t keepMode = haveMode ? (st.st_mode & 07777) : 0;
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    if (haveMode) fchmod(fd, keepMode);
    const char* p = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    const bool flush = std::find(g_noFlush.begin(), g_noFlush.end(), target) == g_noFlush.end();
    if (ok && flush && fsync(fd) != 0) ok = false;
    if (close(fd) != 0 && errno != EINTR) ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// After a replace of the cached file: its new identity, or no cache when it is gone.
void Recache(const char* file, IniFile& f) {
    struct stat st;
    if (StatPath(file, &st) == 0) SetIdentity(f, true, st);
    else g_cache.erase(g_cache.find(std::string_view(file)));
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// The reading of ParseIniInt on a text that need not end in a zero.
bool ParseIntView(std::string_view text, int32_t* value) {
    size_t p = 0;
    auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    while (IsBlank(at(p))) ++p;
    const bool negative = at(p) == '-';
    if (at(p) == '-' || at(p) == '+') ++p;
    if (at(p) < '0' || at(p) > '9') return false;
    // "0x" numbers are flag words: their 32 bits as written, the top bit the sign.
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') && IsHexDigit(at(p + 2))) {
        uint64_t n = 0;
        for (p += 2; IsHexDigit(at(p)); ++p) {
            const char c = at(p);
            const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            if (n <= 0xFFFFFFFFull) n = n * 16 + uint64_t(digit);
        }
        const uint32_t bits = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
        *value = int32_t(negative ? 0u - bits : bits);
        return true;
    }
    int64_t n = 0;
    for (; at(p) >= '0' && at(p) <= '9'; ++p)
        if (n <= int64_t(INT32_MAX) + 1) n = n * 10 + (at(p) - '0');  // saturates below
    if (negative) n = -n;
    *value = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n);
    return true;
}

} // namespace

bool ParseIniInt(const char* text, int32_t* value) {
    return text && ParseIntView(std::string_view(text), value);
}

bool ParseIniInt(const char* text, size_t size, int32_t* value) {
    return text && ParseIntView(std::string_view(text, size), value);
}

int32_t IniGetInt(const char* file, const char* section, const char* key, int32_t defaultValue) {
    int32_t n = defaultValue;
    WithValue(file, section, key, [&](std::string_view v) {
        if (!ParseIntView(v, &n)) n = defaultValue;
    });
    return n;
}

int IniGetString(const char* file, const char* section, const char* key, const char* defaultValue,
                 char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    size_t n = 0;
    auto copy = [&](std::string_view s) {
        n = std::min(s.size(), size_t(size - 1));
        std::memmove(buffer, s.data(), n);
        buffer[n] = 0;
    };
    if (!WithValue(file, section, key, copy)) copy(defaultValue ? defaultValue : "");
    return int(n);
}

bool IniWriteString(const char* file, const char* section, const char* key, const char* value) {
    if (!file || !*file || !section) return false;
    std::string_view sec = Trim(section);
    if (!WritableSection(sec)) return false;
    std::string_view k = key ? Trim(key) : std::string_view();
    if (key && !WritableKey(k)) return false;
    if (value && HasLineBreak(value)) return false;

    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_generation;
    IniFile& f = Load(file);  // the held file while a hold lasts
    if (f.unreadable) return false;
    const bool held = FindHeld(file) != nullptr;
    if (key && value) {
        const std::string_view eol = f.doc->crlf ? "\r" : "";
        if (held) {
            if (f.Own().SetKey(sec, k, value, eol)) f.dirty = true;
            return true;
        }
        // The cached parse changes in place; a failed replace drops it, the file on disk
        // being the old one.
        if (!f.Own().SetKey(sec, k, value, eol)) return true;
        if (!SaveReplacing(file, *f.doc)) {
            g_cache.erase(g_cache.find(std::string_view(file)));
            return false;
        }
        Recache(file, f);
        return true;
    }
    // Deletes: of every section of the name, or of the key wherever a section of the name
    // holds it. The cached parse stays the file on disk until the replace succeeded.
    if (held) {
        if (key ? f.Own().DeleteKey(sec, k) : f.Own().DeleteSection(sec)) f.dirty = true;
        return true;
    }
    auto changed = std::make_shared<Doc>(*f.doc);
    if (!(key ? changed->DeleteKey(sec, k) : changed->DeleteSection(sec))) return true;
    if (!SaveReplacing(file, *changed)) return false;
    f.doc = std::move(changed);
    Recache(file, f);
    return true;
}

bool IniHoldWrites(const char* file, bool hold) {
    if (!file || !*file) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_generation;
    HeldFile* h = FindHeld(file);
    if (hold) {
        if (!h) {
            IniFile f = Load(file);
            f.dirty = false;
            f.holds = 0;
            auto free = std::find_if(g_held.begin(), g_held.end(), [](const HeldFile& e) { return !e.used; });
            h = free != g_held.end() ? &*free : &g_held.emplace_back();
            h->path = file;
            h->file = std::move(f);
            h->used = true;
            ++g_heldCount;
        }
        ++h->file.holds;
        return true;
    }
    if (!h) return true;
    if (--h->file.holds > 0) return true;
    IniFile f = std::move(h->file);
    h->file = IniFile{};
    h->used = false;
    --g_heldCount;
    if (!f.dirty) return true;
    // Sections rewritten with the same keys leave the file as it is.
    if (f.exists && !f.unreadable) {
        const IniFile& disk = Load(file);
        if (disk.exists && Doc::SameMeaning(*disk.doc, *f.doc)) return true;
    }
    const bool ok = SaveReplacing(file, *f.doc);
    auto cached = g_cache.find(std::string_view(file));
    if (cached == g_cache.end()) return ok;
    // The lines written are what a read of the file would parse (its line-break style taken
    // again from its first line): the next reader finds them without reading the file again.
    struct stat st;
    if (ok && StatPath(file, &st) == 0 && S_ISREG(st.st_mode)) {
        f.Own().crlf = f.doc->FirstLineEndsInCr();
        f.dirty = false;
        f.holds = 0;
        f.unreadable = false;
        SetIdentity(f, true, st);
        cached->second = std::move(f);
    } else {
        g_cache.erase(cached);
    }
    return ok;
}

void IniSetFlushToDisk(const char* file, bool flush) {
    if (!file || !*file) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = std::find(g_noFlush.begin(), g_noFlush.end(), std::string(file));
    if (!flush && it == g_noFlush.end()) g_noFlush.emplace_back(file);
    if (flush && it != g_noFlush.end()) g_noFlush.erase(it);
}

bool IniWriteInt(const char* file, const char* section, const char* key, int32_t value) {
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, value).ptr = 0;
    return IniWriteString(file, section, key, text);
}

namespace {

// A key (or value) of a write or read of many: a zero-ended text, or a view of one.
bool IsNull(const char* text) { return !text; }
bool IsNull(std::string_view text) { return !text.data(); }

// Whether any of the n bytes at p is a, b or c.
KOR_UNTRACED inline bool HasAnyByte(const char* p, size_t n, char a, char b, char c) { return plat::FirstOfBytes(p, n, a, b, c) < n; }

// WritableKeyLine of the texts the views hold: their lengths known, the scans a word at a time.
[[gnu::noinline]] KOR_UNTRACED bool WritableKeyLine(std::string_view key, std::string_view value, std::string_view* k, size_t* size) {
    while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
    if (HasAnyByte(key.data(), key.size(), '\n', '\r', '=')) return false;
    while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
    if (!key.empty() && key.front() == '[') return false;
    if (HasAnyByte(value.data(), value.size(), '\n', '\r', '\n')) return false;
    *k = key;
    *size = value.size();
    return true;
}

// The key a read takes: trimmed, and measured when it is zero-ended.
KOR_UNTRACED inline std::string_view KeyOfRead(const char* key) { return TrimKey(key); }
KOR_UNTRACED inline std::string_view KeyOfRead(std::string_view key) {
    while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
    while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
    return key;
}

const char* DataOf(const char* text) { return text; }
const char* DataOf(std::string_view text) { return text.data(); }

// The next run of keys a write of many takes, each as Write takes it, from keys[*i] on: at most
// room of them, up to the first null key or value; *ok false for each refused. Untraced, as
// WritableKeyLine: a pass over the program's own keys and texts.
template <class Text>
[[gnu::noinline]] KOR_UNTRACED size_t GatherRun(const Text* keys, const Text* values, size_t count, size_t* i,
                                                   bool writable, KeyValue* run, size_t room, bool* ok) {
    size_t n = 0;
    // Outside the loop: a view zeroed and its stack slot marked again for every key cost a
    // sanitizer call each.
    std::string_view k;
    size_t size;
    for (; n < room && *i < count && !IsNull(keys[*i]) && !IsNull(values[*i]); ++*i) {
        if (!WritableKeyLine(keys[*i], values[*i], &k, &size) || !writable) {
            *ok = false;
            continue;
        }
        run[n++] = {k.data(), k.size(), DataOf(values[*i]), size, 0, false};
    }
    return n;
}

// GetMany's answers from block b of d (none when d is null): each key looked for on the line
// after the last one found. Untraced: whether a key was found shows in use's own branch, and
// the loop's compares on the program's list of keys tell a fuzzer nothing more.
template <class Text>
[[gnu::noinline]] KOR_UNTRACED void ValuesOf(const Doc* d, size_t b, const Text* keys, size_t count,
                                                IniSection::ValueUse use, void* context) {
    size_t next = 0;
    std::string_view v;  // outside the loop, as GatherRun's
    for (size_t i = 0; i < count; ++i) {
        if (d && !IsNull(keys[i]) && d->FindKeyFrom(b, KeyOfRead(keys[i]), &next, &v) != Doc::kNone)
            use(context, i, v.data(), v.size());
        else
            use(context, i, nullptr, 0);
    }
}

} // namespace

struct IniSectionAccess {
    // The held file, with the section's first block in *block; null when the file is not
    // held (the single calls answer then, a file on disk being found anew each time).
    // Under g_mutex.
    static IniFile* Held(const IniSection& s, size_t* block) {
        if (s.generation_ != g_generation) {
            s.generation_ = 0;
            if (!s.file_ || !s.section_) return nullptr;
            HeldFile* h = FindHeld(s.file_);
            if (!h) return nullptr;
            const std::string_view name = TrimName(s.section_);
            s.name_ = name.data();
            s.nameSize_ = name.size();
            s.writable_ = WritableSection(name);
            s.held_ = &h->file;
            s.block_ = h->file.doc->FindSection(name);
            s.generation_ = g_generation;
        }
        *block = s.block_;
        return static_cast<IniFile*>(s.held_);
    }

    static bool Write(const IniSection& s, const char* key, const char* value) {
        if (!key || !value) return IniWriteString(s.file_, s.section_, key, value);
        {
            const std::string_view k = TrimName(key);
            size_t size;
            if (!WritableKeyAndValue(k, value, &size)) return false;
            std::lock_guard<std::mutex> lock(g_mutex);
            size_t b;
            if (IniFile* f = Held(s, &b)) {
                if (!s.writable_ || f->unreadable) return false;
                const std::string_view eol = f->doc->crlf ? "\r" : "";
                if (f->Own().SetKeyAt(&b, std::string_view(s.name_, s.nameSize_), k, std::string_view(value, size), eol)) {
                    f->dirty = true;
                    s.block_ = b;
                    s.generation_ = ++g_generation;
                }
                return true;
            }
        }
        return IniWriteString(s.file_, s.section_, key, value);
    }

    // The held file's part of a WriteMany: runs of keys, each set as Write sets it, under one lock.
    // Returns the first key left to the one-by-one writes (none held, a delete).
    template <class Present, class Gather>
    static size_t WriteHeldRuns(const IniSection& s, size_t count, Present present, Gather gather, bool* ok) {
        size_t i = 0;
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t b;
        IniFile* f = Held(s, &b);
        constexpr size_t kRun = 64;
        KeyValue run[kRun];
        const bool writable = f && s.writable_ && !f->unreadable;
        while (f && i < count && present(i)) {
            const size_t n = gather(&i, writable, run, kRun, ok);
            if (n == 0) continue;
            const std::string_view eol = f->doc->crlf ? "\r" : "";
            if (f->Own().SetKeysAt(&b, std::string_view(s.name_, s.nameSize_), run, n, eol)) {
                f->dirty = true;
                s.block_ = b;
                s.generation_ = ++g_generation;
            }
        }
        return i;
    }
    template <class Text>
    static bool WriteMany(const IniSection& s, const Text* keys, const Text* values, size_t count) {
        bool ok = true;
        size_t i = WriteHeldRuns(
            s, count, [&](size_t j) { return !IsNull(keys[j]) && !IsNull(values[j]); },
            [&](size_t* at, bool writable, KeyValue* run, size_t room, bool* bad) {
                return GatherRun(keys, values, count, at, writable, run, room, bad);
            },
            &ok);
        for (; i < count; ++i) ok &= Write(s, keys[i], values[i]);
        return ok;
    }
    // The one-by-one writes of views (none held, a delete): as their zero-ended texts.
    static bool Write(const IniSection& s, std::string_view key, std::string_view value) {
        const std::string k(IsNull(key) ? std::string_view() : key), v(IsNull(value) ? std::string_view() : value);
        return Write(s, IsNull(key) ? nullptr : k.c_str(), IsNull(value) ? nullptr : v.c_str());
    }
    // GatherRun for the keys of a list, checked when it was made: only the values here.
    [[gnu::noinline]] KOR_UNTRACED static size_t GatherListRun(const IniKeyList::Key* keys, const std::string_view* values, size_t count,
                                                               size_t* i, bool writable, KeyValue* run, size_t room, bool* ok) {
        size_t n = 0;
        for (; n < room && *i < count && keys[*i].name.data() && !IsNull(values[*i]); ++*i) {
            const IniKeyList::Key& k = keys[*i];
            const std::string_view v = values[*i];
            if (!k.writable || !writable || HasAnyByte(v.data(), v.size(), '\n', '\r', '\n')) {
                *ok = false;
                continue;
            }
            run[n++] = {k.name.data(), k.name.size(), v.data(), v.size(), k.hash, true};
        }
        return n;
    }
    // WriteMany of keys[first, first + count) of a list; past its end, nothing and false.
    static bool WriteMany(const IniSection& s, const IniKeyList& list, size_t first, const std::string_view* values, size_t count) {
        if (first > list.count_ || count > list.count_ - first) return false;
        const IniKeyList::Key* keys = list.keys_ + first;
        bool ok = true;
        size_t i = WriteHeldRuns(
            s, count, [&](size_t j) { return keys[j].name.data() && !IsNull(values[j]); },
            [&](size_t* at, bool writable, KeyValue* run, size_t room, bool* bad) {
                return GatherListRun(keys, values, count, at, writable, run, room, bad);
            },
            &ok);
        // A trimmed key writes as the key it was trimmed from.
        for (; i < count; ++i) ok &= Write(s, keys[i].name, values[i]);
        return ok;
    }
    // ValuesOf for the keys of a list, their hashes taken from it.
    [[gnu::noinline]] KOR_UNTRACED static void ValuesOfList(const Doc* d, size_t b, const IniKeyList::Key* keys, size_t count,
                                                            IniSection::ValueUse use, void* context) {
        size_t next = 0;
        std::string_view v;
        for (size_t i = 0; i < count; ++i) {
            if (d && keys[i].name.data() && d->FindKeyFrom(b, keys[i].name, &next, &v, &keys[i].hash) != Doc::kNone)
                use(context, i, v.data(), v.size());
            else
                use(context, i, nullptr, 0);
        }
    }
    static void GetMany(const IniSection& s, const IniKeyList& list, IniSection::ValueUse use, void* context) {
        if (!use) return;
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t b = Doc::kNone;
        const Doc* d = FoundSection(s, &b);
        ValuesOfList(b != Doc::kNone ? d : nullptr, b, list.keys_, list.count_, use, context);
    }
    // The section GetMany reads: the held file's, or as the single calls find it. Under g_mutex.
    static const Doc* FoundSection(const IniSection& s, size_t* b) {
        if (const IniFile* f = Held(s, b)) return f->doc.get();
        if (!s.file_ || !s.section_) return nullptr;
        // As the single calls find it, once: nothing changes it while the lock is held.
        const Doc* d = Load(s.file_).doc.get();
        *b = d->FindSection(Trim(s.section_));
        return d;
    }
    template <class Text>
    static void GetMany(const IniSection& s, const Text* keys, size_t count, IniSection::ValueUse use, void* context) {
        if (!use) return;
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t b = Doc::kNone;
        const Doc* d = FoundSection(s, &b);
        ValuesOf(b != Doc::kNone && keys ? d : nullptr, b, keys, count, use, context);
    }
};

int32_t IniSection::GetInt(const char* key, int32_t defaultValue) const {
    int32_t n = defaultValue;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t b;
        if (const IniFile* f = IniSectionAccess::Held(*this, &b)) {
            ValueFrom(*f->doc, b, key, &next_, [&](std::string_view v) {
                if (!ParseIntView(v, &n)) n = defaultValue;
            });
            return n;
        }
    }
    return IniGetInt(file_, section_, key, defaultValue);
}

int IniSection::GetString(const char* key, const char* defaultValue, char* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t b;
        if (const IniFile* f = IniSectionAccess::Held(*this, &b)) {
            size_t n = 0;
            auto copy = [&](std::string_view v) {
                n = std::min(v.size(), size_t(size - 1));
                std::memmove(buffer, v.data(), n);
                buffer[n] = 0;
            };
            if (!ValueFrom(*f->doc, b, key, &next_, copy)) copy(defaultValue ? defaultValue : "");
            return int(n);
        }
    }
    return IniGetString(file_, section_, key, defaultValue, buffer, size);
}

bool IniSection::WriteString(const char* key, const char* value) const { return IniSectionAccess::Write(*this, key, value); }

bool IniSection::WriteMany(const char* const* keys, const char* const* values, size_t count) const {
    return keys && values ? IniSectionAccess::WriteMany(*this, keys, values, count) : count == 0;
}

void IniSection::GetMany(const char* const* keys, size_t count, ValueUse use, void* context) const {
    IniSectionAccess::GetMany(*this, keys, count, use, context);
}

void IniSection::GetMany(const std::string_view* keys, size_t count, ValueUse use, void* context) const {
    IniSectionAccess::GetMany(*this, keys, count, use, context);
}

bool IniSection::WriteMany(const std::string_view* keys, const std::string_view* values, size_t count) const {
    return keys && values ? IniSectionAccess::WriteMany(*this, keys, values, count) : count == 0;
}

void IniSection::GetMany(const IniKeyList& keys, ValueUse use, void* context) const {
    IniSectionAccess::GetMany(*this, keys, use, context);
}

bool IniSection::WriteMany(const IniKeyList& keys, size_t first, const std::string_view* values, size_t count) const {
    return values ? IniSectionAccess::WriteMany(*this, keys, first, values, count) : count == 0;
}

IniKeyList::IniKeyList(const std::string_view* keys, size_t count) : keys_(new Key[count]), count_(count) {
    for (size_t i = 0; i < count; ++i) {
        if (!keys[i].data()) {
            keys_[i] = {std::string_view(), 0, false};
            continue;
        }
        // A write trims as a read does, and takes the key when its checks pass.
        std::string_view name;
        size_t unused;
        const bool writable = WritableKeyLine(keys[i], std::string_view("", 0), &name, &unused);
        if (!writable) name = KeyOfRead(keys[i]);
        keys_[i] = {name, NameHash(name), writable};
    }
}

IniKeyList::~IniKeyList() { delete[] keys_; }

bool IniSection::WriteInt(const char* key, int32_t value) const {
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, value).ptr = 0;
    return WriteString(key, text);
}

} // namespace plat
