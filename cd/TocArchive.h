#pragma once
// The stored form of TOC files (".TCX"): the text as UTF-16LE, scrambled with a key stream
// seeded from its MD5 digest, followed by that digest in reverse byte order. A file whose
// digest does not match is not taken as sealed; plain-text TOC files are read as they stand,
// behind the first header line. ReadTocLine cuts the text into numbered lines, TocLineList keeps
// them for the reader's passes.
// thread: any (one object per user).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// RFC 1321.
struct Md5 {
    uint32_t state[4];
    uint64_t bytes;
    uint8_t block[64];
};
void Md5Init(Md5* md5);
void Md5Update(Md5* md5, const void* data, size_t size);
void Md5Final(Md5* md5, uint8_t digest[16]);

// The scrambler register after one call (a 15-bit LFSR in 16 bits).
uint16_t StepTocScrambler(uint16_t reg);
// Seals length-16 bytes in place; the digest goes into the last 16 bytes.
void SealTocArchive(uint8_t* buffer, size_t length);
// Unscrambles the first length-16 bytes in place; true when their digest matches the stored one.
bool UnsealTocArchive(uint8_t* buffer, size_t length);

// The most text a TOC may hold.
constexpr size_t kTocTextMax = 1 << 20;
constexpr const char* kTocHeaderLine = "TABLE OF CONTENTS (TOC) FILE";

class TocArchive {
public:
    // Loading: the file's bytes decoded into text. A plain text gets the header line in front;
    // a sealed one is converted from UTF-16 to UTF-8 (lone U+DC80..U+DCFF back to the bytes that
    // were no UTF-8 when sealed); anything else gives an empty text.
    bool LoadBytes(const std::vector<uint8_t>& bytes);
    // false when the file cannot be read or is longer than a TOC can be (the text stays empty).
    bool LoadFile(const char* path);
    // The bytes of the text, 0 at its end or while storing.
    size_t Read(void* buffer, size_t count);
    int Peek() const { return pos_ < text_.size() ? uint8_t(text_[pos_]) : -1; }

    void BeginStore() { storing_ = true; text_.clear(); overflow_ = false; }
    // Appends while storing; false (and nothing appended) when the text would pass kTocTextMax.
    bool Write(const void* bytes, size_t count);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // The sealed bytes of what was written (empty when nothing was); false after an overflow.
    bool Seal(std::vector<uint8_t>* out) const;
    // Seals and writes the file; false on overflow or a failed write (no file is left then).
    bool StoreFile(const char* path) const;

    const std::string& Text() const { return text_; }
    bool WasSealed() const { return sealed_; }

private:
    std::string text_;
    size_t pos_ = 0;
    bool storing_ = false;
    bool overflow_ = false;
    bool sealed_ = false;
};

constexpr size_t kTocLineCapacity = 512;
// The next line that is neither empty nor a comment into buffer (capacity-1 characters at most,
// the rest of a longer line skipped); blanks and control characters made single blanks, leading
// ones dropped. *counter grows by every line end read. false at the end of the text.
bool ReadTocLine(TocArchive& archive, char* buffer, size_t capacity, uint32_t* counter);

// Lines by number, ascending; numbers from 1.
class TocLineList {
public:
    // true when added; false for number 0 or when the number existed (its text is replaced).
    bool Add(const std::string& text, uint32_t number);
    // The first line, or null; Next the following one.
    const std::string* First(uint32_t* number = nullptr);
    const std::string* Next(uint32_t* number = nullptr);
    const std::string* Find(uint32_t number) const;
    // true when removed; removing the line under the cursor keeps Next on the following one.
    bool Remove(uint32_t number);
    size_t Count() const { return lines_.size(); }
    // Every line of the archive.
    void ReadAll(TocArchive& archive);

private:
    std::map<uint32_t, std::string> lines_;
    uint32_t cursor_ = 0;  // number last delivered, 0 before the first
};
