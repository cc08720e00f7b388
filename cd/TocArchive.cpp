/*
 * Turns TOC text into its sealed bytes and back, and cuts the text into numbered lines. On the way
 * in, LoadFile hands the bytes to LoadBytes, which unseals them or takes them as plain text into
 * text_; ReadTocLine then draws on Read byte by byte, and TocLineList::ReadAll keeps the lines by
 * number. On the way out, BeginStore has to come first, Write gathers the text, and Seal or
 * StoreFile encodes it. MD5 serves both as the checksum of the text and as the source of the
 * scrambler's seed.
 */
#include "cd/TocArchive.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>

// ---- MD5 (RFC 1321) ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr uint8_t kMd5S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Md5Block(uint32_t state[4], const uint8_t* p) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 | uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) & 15; }
        else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) & 15; }
        else { f = c ^ (b | ~d); g = (7 * i) & 15; }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kMd5K[i] + m[g], kMd5S[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5Init(Md5* md5) {
    md5->state[0] = 0x67452301;
    md5->state[1] = 0xefcdab89;
    md5->state[2] = 0x98badcfe;
    md5->state[3] = 0x10325476;
    md5->bytes = 0;
}

// The low six bits of bytes tell how much of block is filled, so data may come in pieces of any
// size. With 10 bytes waiting and 70 more coming, 54 complete the block and the last 16 wait in
// block for the next call.
void Md5Update(Md5* md5, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t have = size_t(md5->bytes & 63);
    md5->bytes += size;
    if (have) {
        const size_t take = std::min(size, 64 - have);
        std::memcpy(md5->block + have, p, take);
        p += take;
        size -= take;
        // A block still short of 64 bytes waits for more data; hashing it now would mix stale
        // bytes into the state.
        if (have + take < 64) return;
        Md5Block(md5->state, md5->block);
    }
    for (; size >= 64; p += 64, size -= 64) Md5Block(md5->state, p);
    if (size) std::memcpy(md5->block, p, size);
}

void Md5Final(Md5* md5, uint8_t digest[16]) {
    // Taken before the padding, because Md5Update adds the padding bytes to the count too.
    const uint64_t bits = md5->bytes * 8;
    const uint8_t one = 0x80, zero = 0;
    // The 0x80 byte and the zeros bring the fill to 56, so the 8 length bytes end exactly on a
    // block and Md5Update hashes it at once. A text of 56 bytes is thus padded up to 120 and ends
    // at 128, two blocks.
    Md5Update(md5, &one, 1);
    while ((md5->bytes & 63) != 56) Md5Update(md5, &zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
    Md5Update(md5, len, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = uint8_t(md5->state[i] >> (8 * k));
}

// ---- the seal ---------------------------------------------------------------------------------

namespace {

// x^15 + x^14 + 1 (maximal length), eight single steps per byte; the fallback seed for an all-zero
// digest. Files sealed with other values cannot be read back.
constexpr int kTapA = 14, kTapB = 13, kStepsPerCall = 8;
constexpr uint16_t kFallbackSeed = 0x5A;

// A register of zero would stay zero in StepTocScrambler and leave the text unscrambled, so the
// first digest byte that is not zero is taken.
uint16_t SeedOf(const uint8_t digest[16]) {
    for (int i = 0; i < 16; ++i)
        if (digest[i]) return digest[i];
    return kFallbackSeed;
}

// XOR with the key stream undoes itself, so the same call with the same seed both scrambles and
// unscrambles.
void Scramble(uint8_t* data, size_t n, uint16_t reg) {
    for (size_t i = 0; i < n; ++i) {
        reg = StepTocScrambler(reg);
        data[i] ^= uint8_t(reg);
    }
}

}  // namespace

uint16_t StepTocScrambler(uint16_t reg) {
    for (int i = 0; i < kStepsPerCall; ++i) {
        // The bit fed in at the bottom is the XOR of bits 14 and 13. Starting from 0x40, seven
        // steps move the set bit up to bit 13, and the eighth feeds in a 1 and gives 0x4001.
        const uint16_t bit = ((reg >> kTapA) ^ (reg >> kTapB)) & 1;
        reg = uint16_t(((reg << 1) | bit) & 0x7FFF);
    }
    return reg;
}

void SealTocArchive(uint8_t* buffer, size_t length) {
    if (length < 16) return;
    const size_t n = length - 16;
    uint8_t d[16];
    Md5 md5;
    Md5Init(&md5);
    // The digest is taken from the text before it is scrambled; UnsealTocArchive can check it only
    // after unscrambling.
    Md5Update(&md5, buffer, n);
    Md5Final(&md5, d);
    for (int i = 0; i < 16; ++i) buffer[length - 1 - i] = d[i];
    Scramble(buffer, n, SeedOf(d));
}

// Undoes SealTocArchive with the seed found from the stored digest. The buffer is altered even
// when the result is false, so a caller that still needs the original bytes has to pass a copy, as
// LoadBytes does.
bool UnsealTocArchive(uint8_t* buffer, size_t length) {
    if (length < 16) return false;
    const size_t n = length - 16;
    uint8_t stored[16], d[16];
    for (int i = 0; i < 16; ++i) stored[i] = buffer[length - 1 - i];
    Scramble(buffer, n, SeedOf(stored));
    Md5 md5;
    Md5Init(&md5);
    Md5Update(&md5, buffer, n);
    Md5Final(&md5, d);
    return std::memcmp(d, stored, 16) == 0;
}

// ---- text conversions -------------------------------------------------------------------------

namespace {

// The code point at s[i] (advancing i); an invalid byte stands for itself (as Latin-1).
uint32_t NextCodePoint(const std::string& s, size_t* i, bool* valid) {
    const uint8_t c = uint8_t(s[*i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = extra >= 0 && *i + size_t(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
        const uint8_t t = uint8_t(s[*i + size_t(k)]);
        if ((t & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (t & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past U+10FFFF and surrogates are refused. So a surrogate unit in
    // Seal's output that belongs to no pair can only stand for an invalid byte.
    if (ok && extra > 0 && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
    if (!ok) {
        if (valid) *valid = false;
        // Just one byte is passed over, so the byte after it gets its own chance: C3 28 gives 0xC3
        // as invalid and then an ordinary '('.
        ++*i;
        return c;
    }
    *i += size_t(extra) + 1;
    return cp;
}

bool IsUtf8(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    bool valid = true;
    for (size_t i = 0; i < s.size() && valid;) NextCodePoint(s, &i, &valid);
    return valid;
}

void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// ---- the archive ------------------------------------------------------------------------------

bool TocArchive::LoadBytes(const std::vector<uint8_t>& bytes) {
    // An earlier text goes first, so a failed load leaves the archive empty and set for reading.
    storing_ = false;
    sealed_ = false;
    pos_ = 0;
    text_.clear();
    const size_t n = bytes.size();
    bool ascii = true;
    for (uint8_t b : bytes)
        if (b >= 0x80) { ascii = false; break; }
    // A text that opens with FILE is taken as plain even if it holds bytes above 0x7F, which need
    // not be valid UTF-8.
    const bool startsWithFile = n >= 4 && std::memcmp(bytes.data(), "FILE", 4) == 0;
    auto plain = [&] {
        if (n + std::strlen(kTocHeaderLine) + 2 > kTocTextMax) return false;
        text_ = std::string(kTocHeaderLine) + "\r\n";
        text_.append(reinterpret_cast<const char*>(bytes.data()), n);
        return true;
    };
    if (startsWithFile || ascii) return plain();
    // A sealed file is the 16 digest bytes plus two bytes per UTF-16 unit, so an odd length cannot
    // be one.
    if (n >= 16 && (n - 16) % 2 == 0) {
        std::vector<uint8_t> raw = bytes;
        if (UnsealTocArchive(raw.data(), n)) {
            std::string text;
            const size_t chars = (n - 16) / 2;
            for (size_t i = 0; i < chars; ++i) {
                uint32_t u = uint32_t(raw[2 * i]) | uint32_t(raw[2 * i + 1]) << 8;
                if (u >= 0xD800 && u < 0xDC00 && i + 1 < chars) {
                    const uint32_t lo = uint32_t(raw[2 * i + 2]) | uint32_t(raw[2 * i + 3]) << 8;
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        // A high and a low surrogate make one code point: D83D DE00 gives 0x10000
                        // + 0xF400 + 0x200 = U+1F600.
                        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                        ++i;
                    }
                }
                if (u >= 0xDC80 && u < 0xDD00) {
                    text.push_back(char(u & 0xFF));  // a byte that was no UTF-8, as it stood
                    if (text.size() > kTocTextMax) return false;
                    continue;
                }
                if (u >= 0xD800 && u < 0xE000) u = '?';
                AppendUtf8(&text, u);
                if (text.size() > kTocTextMax) return false;
            }
            text_ = std::move(text);
            sealed_ = true;
            return true;
        }
    }
    // Not sealed: a plain text in UTF-8 (accented names) still reads; anything else is no TOC.
    if (std::memchr(bytes.data(), 0, n) == nullptr && IsUtf8(bytes.data(), n)) return plain();
    return false;
}

bool TocArchive::LoadFile(const char* path) {
    text_.clear();
    pos_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A coarse bound on the buffer: a text of kTocTextMax bytes takes at most twice that when
    // sealed, plus the digest. LoadBytes applies the exact limit.
    if (size < 0 || uint64_t(size) > 4 * kTocTextMax + 16) return false;
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    return LoadBytes(bytes);
}

size_t TocArchive::Read(void* buffer, size_t count) {
    if (storing_ || pos_ >= text_.size()) return 0;
    const size_t n = std::min(count, text_.size() - pos_);
    std::memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    return n;
}

bool TocArchive::Write(const void* bytes, size_t count) {
    if (!storing_) return false;
    if (overflow_ || text_.size() + count > kTocTextMax) {
        // Overflow sticks until BeginStore, so a shorter piece later cannot slip in behind a gap,
        // and Seal refuses the whole text.
        overflow_ = true;
        return false;
    }
    text_.append(static_cast<const char*>(bytes), count);
    return true;
}

bool TocArchive::Seal(std::vector<uint8_t>* out) const {
    out->clear();
    if (overflow_) return false;
    std::vector<uint16_t> units;
    for (size_t i = 0; i < text_.size();) {
        bool valid = true;
        const uint32_t cp = NextCodePoint(text_, &i, &valid);
        if (!valid) {
            // A byte that is no UTF-8 (a Latin-1 file name) goes as a lone low surrogate, so the
            // loaded text holds the same byte and a FILE line still names the same file.
            units.push_back(uint16_t(0xDC00 + cp));
        } else if (cp >= 0x10000) {
            units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(uint16_t(cp));
        }
    }
    // Without text there is no digest either; StoreFile then writes an empty file.
    if (units.empty()) return true;
    out->resize(units.size() * 2 + 16);
    for (size_t i = 0; i < units.size(); ++i) {
        (*out)[2 * i] = uint8_t(units[i]);
        (*out)[2 * i + 1] = uint8_t(units[i] >> 8);
    }
    SealTocArchive(out->data(), out->size());
    return true;
}

bool TocArchive::StoreFile(const char* path) const {
    std::vector<uint8_t> bytes;
    if (!Seal(&bytes)) return false;
    // The bytes go to a side file that takes the final name by rename once it is complete, so a
    // failed write leaves an existing file at path untouched.
    const std::string part = std::string(path) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

// ---- lines ------------------------------------------------------------------------------------

bool ReadTocLine(TocArchive& archive, char* buffer, size_t capacity, uint32_t* counter) {
    if (!buffer || capacity < 2) return false;
    size_t len = 0;
    bool skipping = false;
    for (;;) {
        uint8_t c = 0;
        // A NUL byte ends the text just as its real end does.
        const bool got = archive.Read(&c, 1) == 1 && c != 0;
        if (!got || c == '\n') {
            // The last line needs no line end: it is delivered first, and the next call finds
            // nothing and returns false.
            if (!got && len == 0 && !skipping) return false;
            ++*counter;
            skipping = false;
            while (len && buffer[len - 1] == ' ') --len;
            buffer[len] = 0;
            // Empty lines and comments are passed over but have been counted, so numbers stay
            // those of the lines in the text.
            if (len && buffer[0] != ';') return true;
            len = 0;
            if (!got) return false;
            continue;
        }
        if (skipping || c == '\r') continue;
        if (c <= 0x20) {
            if (len == 0 || buffer[len - 1] == ' ') continue;
            c = ' ';
        }
        buffer[len++] = char(c);
        if (len == capacity - 1) {
            buffer[len] = 0;
            // The rest of the line up to its end is dropped; its end still counts.
            for (;;) {
                uint8_t d = 0;
                if (archive.Read(&d, 1) != 1 || d == 0) { ++*counter; break; }
                if (d == '\n') { ++*counter; break; }
            }
            if (buffer[0] != ';') return true;
            len = 0;
        }
    }
}

bool TocLineList::Add(const std::string& text, uint32_t number) {
    if (number == 0) return false;
    auto [it, added] = lines_.emplace(number, text);
    if (!added) it->second = text;
    return added;
}

const std::string* TocLineList::First(uint32_t* number) {
    cursor_ = 0;
    return Next(number);
}

// Searches by number instead of holding an iterator, so lines may be added or removed between
// calls. The returned string belongs to the map and lasts until its line is removed.
const std::string* TocLineList::Next(uint32_t* number) {
    auto it = lines_.upper_bound(cursor_);
    if (it == lines_.end()) {
        // Once at the end, further calls keep returning null until First sets the cursor back to
        // 0, which is below every stored number since Add refuses 0.
        cursor_ = UINT32_MAX;
        return nullptr;
    }
    cursor_ = it->first;
    if (number) *number = it->first;
    return &it->second;
}

const std::string* TocLineList::Find(uint32_t number) const {
    auto it = lines_.find(number);
    return it == lines_.end() ? nullptr : &it->second;
}

bool TocLineList::Remove(uint32_t number) { return lines_.erase(number) > 0; }

void TocLineList::ReadAll(TocArchive& archive) {
    char line[kTocLineCapacity];
    uint32_t counter = 0;
    while (ReadTocLine(archive, line, sizeof line, &counter)) Add(line, counter);
}
