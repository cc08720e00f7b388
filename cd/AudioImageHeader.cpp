/*
 * Locates the CD audio in an image file by walking its chunks and checking the format, without
 * reading the samples themselves. ReadAudioImageHeader tries the RIFF reader first and goes on to
 * the AIFF reader, and then to the raw case, only while the answer is kImgOtherFormat; other codes
 * end the search. Each reader opens the file anew and resets the header, so nothing carries over
 * from one attempt to the next. Their errors leave through Fail, which clears the position and
 * shows the message, so a caller must not report them again.
 */
#include "cd/AudioImageHeader.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "cd/CdMessages.h"
#include "core/UserServices.h"
#include "platform/base/Mmio.h"

namespace {

constexpr uint32_t kMsgReadError = 3024, kMsgRiffDamaged = 8682, kMsgAiffDamaged = 8684, kMsgNotCdAudio = 8680;
constexpr uint32_t kCaptionError = 3006;

// Through the platform's file layer, so memory files read as disk files do.
struct FileCloser {
    // Run by the unique_ptr on every return path, so the early returns in the readers need no
    // close of their own.
    void operator()(plat::MmioFile* f) const { plat::MmioClose(f); }
};
using File = std::unique_ptr<plat::MmioFile, FileCloser>;

File OpenToRead(const char* path) { return File(plat::MmioOpen(path, plat::kMmioRead)); }

// Leaves the file position at the end, which is harmless because ReadAt seeks before each read. A
// failed seek counts as length 0, which the readers take for another format.
uint64_t LengthOf(plat::MmioHandle f) {
    const int64_t n = plat::MmioSeekFrom(f, 0, 2);
    return n < 0 ? 0 : uint64_t(n);
}

// A short read counts as a failure, so callers never see a partly filled buffer as success.
bool ReadAt(plat::MmioHandle f, uint64_t at, void* buffer, size_t n) {
    return plat::MmioSeekTo(f, int64_t(at)) == int64_t(at) && plat::MmioRead(f, buffer, int32_t(n)) == int32_t(n);
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Swapping the value that Le32 assembled from single bytes gives the same result on any host byte
// order.
uint32_t Be32(const uint8_t* p) { return ByteSwap32(Le32(p)); }
uint16_t Be16(const uint8_t* p) { return ByteSwap16(Le16(p)); }

// Returns the code it was given, so a reader can report and leave in one statement. damagedId is
// used only for kImgDamaged, where the text differs between RIFF and AIFF.
int32_t Fail(const char* path, int32_t code, uint32_t damagedId, AudioImageHeader* h) {
    h->dataSize = h->dataOffset = 0;
    const CdMsgArg arg(path);
    if (code == kImgReadError) CdMessageBox(kMbOk, kCaptionError, kMsgReadError, 1, &arg, 1);
    if (code == kImgDamaged) CdMessageBox(kMbOk, kCaptionError, damagedId, 1, &arg, 1);
    if (code == kImgNotCdAudio) CdMessageBox(kMbOk, kCaptionError, kMsgNotCdAudio, 1, &arg, 1);
    return code;
}

// The extensible format's sub-format GUID of PCM.
constexpr uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A dot before the last slash belongs to a folder: "/a.raw/track" has no extension. Case is
// ignored.
bool HasRawExtension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return false;
    return !strcasecmp(dot, ".bin") || !strcasecmp(dot, ".raw") || !strcasecmp(dot, ".pcm");
}

}  // namespace

uint32_t ByteSwap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }
uint16_t ByteSwap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

int32_t ReadRiffWaveHeader(const char* path, AudioImageHeader* h) {
    *h = AudioImageHeader{};
    File f(OpenToRead(path));
    if (!f) return Fail(path, kImgReadError, kMsgRiffDamaged, h);
    const uint64_t length = LengthOf(f.get());
    if (length <= 12) return kImgOtherFormat;
    uint8_t head[12];
    if (!ReadAt(f.get(), 0, head, 12)) return Fail(path, kImgReadError, kMsgRiffDamaged, h);
    const bool riff = !std::memcmp(head, "RIFF", 4), rifx = !std::memcmp(head, "RIFX", 4);
    if (!riff && !rifx) return kImgOtherFormat;
    // RIFX stores its sizes and format fields big-endian, so every number below goes through these
    // two.
    auto u32 = [rifx](const uint8_t* p) { return rifx ? Be32(p) : Le32(p); };
    auto u16 = [rifx](const uint8_t* p) { return rifx ? Be16(p) : Le16(p); };
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return Fail(path, kImgDamaged, kMsgRiffDamaged, h);
    // The chunks end with the RIFF size (counted from byte 8), never past the file.
    const uint64_t end = std::min<uint64_t>(uint64_t(u32(head + 4)) + 8, length);

    uint64_t pos = 12;
    bool fmt = false;
    uint8_t c[24];
    // 24 bytes are the 8-byte chunk header and the 16 bytes of a basic format, so when the loop
    // stops at "fmt " its fields are already in c.
    while (pos + 24 <= end) {
        if (!ReadAt(f.get(), pos, c, 24)) return Fail(path, kImgReadError, kMsgRiffDamaged, h);
        const uint32_t size = u32(c + 4);
        if (!std::memcmp(c, "fmt ", 4)) { fmt = true; break; }
        if (!std::memcmp(c, "data", 4)) return Fail(path, kImgDamaged, kMsgRiffDamaged, h);
        // Chunks are padded to even length: size 5 advances 8 + 5 + 1 = 14 bytes. The 64-bit sum
        // keeps a huge size from wrapping and looping back.
        pos += 8 + uint64_t(size) + (size & 1);
    }
    if (!fmt || pos + 24 >= end) return Fail(path, kImgDamaged, kMsgRiffDamaged, h);
    const uint32_t fmtSize = u32(c + 4);
    uint16_t tag = u16(c + 8);
    const uint16_t channels = u16(c + 10), bits = u16(c + 22);
    const uint32_t rate = u32(c + 12);
    // The extensible format names its real encoding in a GUID at byte 24 of the chunk body, with
    // the valid bits at byte 18. Plain PCM with 16 valid bits, or 0 for unstated, becomes tag 1
    // and then passes the same check as an ordinary file; otherwise the tag stays 0xFFFE and is
    // refused.
    if (tag == 0xFFFE && fmtSize >= 40 && pos + 8 + 40 <= end) {
        uint8_t ext[48];
        if (!ReadAt(f.get(), pos, ext, sizeof ext)) return Fail(path, kImgReadError, kMsgRiffDamaged, h);
        const uint16_t validBits = u16(ext + 8 + 18);
        const uint8_t* sub = ext + 8 + 24;
        if (u16(sub) == 1 && !std::memcmp(sub + 2, kPcmGuidTail, 14) && (validBits == 16 || validBits == 0)) tag = 1;
    }
    if (tag != 1 || channels != 2 || rate != 44100 || bits != 16) return Fail(path, kImgNotCdAudio, kMsgRiffDamaged, h);

    pos += 8 + uint64_t(fmtSize) + (fmtSize & 1);
    bool data = false;
    // Only 8 bytes are needed per chunk here, so a very short data chunk at the end is still
    // found. This overwrites the start of c, whose format fields were copied out above.
    while (pos + 8 <= end) {
        if (!ReadAt(f.get(), pos, c, 8)) return Fail(path, kImgReadError, kMsgRiffDamaged, h);
        if (!std::memcmp(c, "data", 4)) { data = true; break; }
        if (!std::memcmp(c, "fmt ", 4)) return Fail(path, kImgDamaged, kMsgRiffDamaged, h);
        const uint32_t size = u32(c + 4);
        pos += 8 + uint64_t(size) + (size & 1);
    }
    if (!data || pos + 8 > end) return Fail(path, kImgDamaged, kMsgRiffDamaged, h);
    // Widened to 64 bits so that the sum in the check below cannot wrap.
    const uint64_t size = u32(c + 4);
    // The audio lies inside the file.
    if (pos + 8 + size > length) return Fail(path, kImgDamaged, kMsgRiffDamaged, h);
    h->dataOffset = pos + 8;
    h->dataSize = size;
    h->bigEndian = rifx;
    h->headerFound = true;
    return kImgOk;
}

int32_t ReadAiffHeader(const char* path, AudioImageHeader* h) {
    *h = AudioImageHeader{};
    File f(OpenToRead(path));
    if (!f) return Fail(path, kImgReadError, kMsgAiffDamaged, h);
    const uint64_t length = LengthOf(f.get());
    if (length <= 11) return kImgOtherFormat;
    uint8_t head[12];
    if (!ReadAt(f.get(), 0, head, 12)) return Fail(path, kImgReadError, kMsgAiffDamaged, h);
    if (std::memcmp(head, "FORM", 4) != 0 || std::memcmp(head + 8, "AIFF", 4) != 0) return kImgOtherFormat;
    const uint64_t formEnd = uint64_t(Be32(head + 4)) + 8;
    const uint64_t end = formEnd < length ? formEnd : length;
    uint64_t pos = 12, ssndAt = 0;
    uint8_t comm[20] = {}, ssnd[8] = {};
    bool haveComm = false, haveSsnd = false;
    // COMM and SSND may come in either order, so the walk goes on to the end and checks the format
    // afterwards; a second chunk of either kind means damage.
    while (pos + 8 <= end) {
        uint8_t c[8];
        if (!ReadAt(f.get(), pos, c, 8)) return Fail(path, kImgReadError, kMsgAiffDamaged, h);
        const uint32_t size = Be32(c + 4);
        if (!std::memcmp(c, "COMM", 4)) {
            if (haveComm) return Fail(path, kImgDamaged, kMsgAiffDamaged, h);
            if (!ReadAt(f.get(), pos + 8, comm, 18)) return Fail(path, kImgReadError, kMsgAiffDamaged, h);
            haveComm = true;
        } else if (!std::memcmp(c, "SSND", 4)) {
            if (haveSsnd) return Fail(path, kImgDamaged, kMsgAiffDamaged, h);
            if (!ReadAt(f.get(), pos + 8, ssnd, 8)) return Fail(path, kImgReadError, kMsgAiffDamaged, h);
            haveSsnd = true;
            ssndAt = pos;
        }
        pos += 8 + uint64_t(size) + (size & 1);
    }
    if (!haveComm || !haveSsnd) return Fail(path, kImgDamaged, kMsgAiffDamaged, h);
    // AIFF stores the rate as an 80-bit float; comparing its bytes avoids a conversion.
    static constexpr uint8_t k44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    if (Be16(comm) != 2 || Be16(comm + 6) != 16 || std::memcmp(comm + 8, k44100, 10) != 0)
        return Fail(path, kImgNotCdAudio, kMsgAiffDamaged, h);
    const uint64_t frames = Be32(comm + 2);
    // Without frames the SSND position is not checked, and size and offset stay 0.
    if (frames == 0) {
        h->headerFound = true;
        h->bigEndian = true;
        return kImgOk;
    }
    // Skips the chunk header (8 bytes), the offset and block size fields (8) and the stored
    // offset: SSND at 38 with offset 0 puts the audio at 54. The length comes from the COMM frame
    // count at 4 bytes a frame, not from the SSND size.
    const uint64_t offset = ssndAt + 16 + Be32(ssnd);
    if (offset + frames * 4 > end) return Fail(path, kImgDamaged, kMsgAiffDamaged, h);
    h->dataOffset = offset;
    h->dataSize = frames * 4;
    h->bigEndian = true;
    h->headerFound = true;
    return kImgOk;
}

int32_t ReadAudioImageHeader(const char* path, AudioImageHeader* header) {
    int32_t r = ReadRiffWaveHeader(path, header);
    if (r == kImgOtherFormat) r = ReadAiffHeader(path, header);
    if (r == kImgOk) return 1;
    if (r != kImgOtherFormat) return 0;
    // No known header: raw audio only where the name says so (an AIFC, MP3 or text is refused).
    if (!HasRawExtension(path)) {
        const CdMsgArg arg(path);
        CdMessageBox(kMbOk, kCaptionError, kMsgNotCdAudio, 1, &arg, 1);
        return 0;
    }
    File f(OpenToRead(path));
    *header = AudioImageHeader{};
    if (!f) return 0;
    // The whole file is audio from byte 0, and the reset header already says little-endian with no
    // header found. An empty file gives size 0 and still returns 1.
    header->dataSize = LengthOf(f.get());
    return 1;
}
