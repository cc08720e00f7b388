#pragma once
// Private settings files in ini format ([section], key=value lines).
// thread: any (one internal lock); not real-time safe (file I/O).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat {

// The value of the key as an integer (its leading digits; "0x" before them: hexadecimal, the
// 32 bits as written), or the default when it starts with no digit.
int32_t IniGetInt(const char* file, const char* section, const char* key, int32_t defaultValue);
// Copies the value (or the default) into the buffer, cut to size - 1 characters;
// returns the length copied.
// The same reading of a text; false (value untouched) when it starts with no digit.
bool ParseIniInt(const char* text, int32_t* value);
// The same reading of a text of that many bytes (no zero needed after it).
bool ParseIniInt(const char* text, size_t size, int32_t* value);
int IniGetString(const char* file, const char* section, const char* key, const char* defaultValue,
                 char* buffer, int size);
// A null value deletes the key; a null key deletes the section. Creates file and section as needed.
bool IniWriteString(const char* file, const char* section, const char* key, const char* value);
bool IniWriteInt(const char* file, const char* section, const char* key, int32_t value);
// While held, writes to the file go to memory (reads see them) and the file is replaced once
// when the hold ends; false when that final write failed. For writers of many keys at once.
// Holds nest: the file is written when the outermost ends, and only when its content changed.
bool IniHoldWrites(const char* file, bool hold);
// IniHoldWrites for a scope: a reader or writer of many keys of one file finds it once (one
// stat, one parse) and replaces it at most once. End() gives that replace's result.
class IniHold {
public:
    explicit IniHold(const char* file) : file_(file) { IniHoldWrites(file_, true); }
    ~IniHold() { End(); }
    IniHold(const IniHold&) = delete;
    IniHold& operator=(const IniHold&) = delete;
    bool End() {
        const char* f = file_;
        file_ = nullptr;
        return !f || IniHoldWrites(f, false);
    }

private:
    const char* file_;
};
// Keys and their texts gathered for one IniSection::WriteMany: the bytes of the single writes
// in the same order, the file and section found once. At most N keys; one more and nothing is
// written.
template <size_t N>
struct IniWrites {
    static constexpr size_t kMax = N;
    const char* keys[N];
    const char* values[N];
    char texts[N][64];
    size_t count = 0;
    bool full = false;  // a key past N was given
    char spare[64];
    // The key's text, of 64 bytes, for the caller to fill.
    char* Add(const char* key) {
        if (count == N) {
            full = true;
            return spare;
        }
        keys[count] = key;
        values[count] = texts[count];
        return texts[count++];
    }
};
// A list of keys for the reads and writes of many (IniSection::GetMany, WriteMany), each key
// trimmed, checked and hashed once for every call that takes the list rather than at each:
// for the program's own lists, read and written again and again. Answers and bytes are those
// of the views it was made of (a null data() for a null key); their texts must outlive it.
class IniKeyList {
public:
    IniKeyList(const std::string_view* keys, size_t count);
    ~IniKeyList();
    IniKeyList(const IniKeyList&) = delete;
    IniKeyList& operator=(const IniKeyList&) = delete;
    size_t size() const { return count_; }

private:
    friend struct IniSectionAccess;
    struct Key {
        std::string_view name;  // trimmed, as reads and writes take it; a null data(): a null key
        uint32_t hash;          // of name
        bool writable;          // a key a write takes
    };
    Key* keys_;
    size_t count_;
};
// One section of one file for a reader or writer of many of its keys: each call answers and
// writes as the single call (IniGetInt, IniGetString, IniWriteString, IniWriteInt) would, but
// while the file is held (IniHold) the file and the section are found once, not per key.
// file and section must outlive it; one thread at a time.
class IniSection {
public:
    IniSection(const char* file, const char* section) : file_(file), section_(section) {}
    IniSection(const IniSection& other) : file_(other.file_), section_(other.section_) {}
    IniSection& operator=(const IniSection&) = delete;

    int32_t GetInt(const char* key, int32_t defaultValue) const;
    int GetString(const char* key, const char* defaultValue, char* buffer, int size) const;
    bool WriteString(const char* key, const char* value) const;
    bool WriteInt(const char* key, int32_t value) const;
    // Many keys read at once (the file and section found once for all): use(context, i, value,
    // size) for each keys[i] in turn, with the value GetString would copy, uncut and not ended
    // by a zero, or a null value when the section lacks the key (or keys[i] is null). use runs
    // under the layer's lock: it must not call the layer.
    using ValueUse = void (*)(void* context, size_t i, const char* value, size_t size);
    void GetMany(const char* const* keys, size_t count, ValueUse use, void* context) const;
    // WriteString(keys[i], values[i]) for each i in turn, the file and section found once for
    // all while the file is held; false when any of them was.
    bool WriteMany(const char* const* keys, const char* const* values, size_t count) const;
    // The two with keys (and values) given as views of the texts the zero-ended forms hold (no
    // zero inside; a null data() for a null): the same answers and bytes, for lists of keys
    // measured once rather than at every read and write.
    void GetMany(const std::string_view* keys, size_t count, ValueUse use, void* context) const;
    bool WriteMany(const std::string_view* keys, const std::string_view* values, size_t count) const;
    // The two with the keys of a list: GetMany of all of them, WriteMany of those from first
    // on, one for each of the count values.
    void GetMany(const IniKeyList& keys, ValueUse use, void* context) const;
    bool WriteMany(const IniKeyList& keys, size_t first, const std::string_view* values, size_t count) const;

private:
    friend struct IniSectionAccess;
    const char* file_;
    const char* section_;
    // What was found, while the layer's state is still that of generation_ (0: nothing).
    mutable uint64_t generation_ = 0;
    mutable void* held_ = nullptr;
    mutable size_t block_ = 0;
    mutable const char* name_ = nullptr;  // the section's name trimmed
    mutable size_t nameSize_ = 0;
    mutable bool writable_ = false;  // a name a write takes
    mutable size_t next_ = 0;  // the line after the last key read: where the next is looked for first
};
// false: the file's replaces do not wait for the disk (still one atomic rename); for files a
// crash may cost the last change of, not their consistency. Default true.
void IniSetFlushToDisk(const char* file, bool flush);

} // namespace plat
