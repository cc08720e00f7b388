/*
 * Reads and writes AIFF and AIFC audio. For reading, a chunk walk through a read callback fills an
 * AiffLayout, from which the reader finds the bytes of a frame position and turns them into PCM or
 * float values in host order. For writing, Open puts out a header with zero lengths, Write appends
 * big-endian samples, and Close writes the header again with the final lengths, so a file is
 * complete only once Close has returned kReaderOk. The sample rate passes through the 80-bit float
 * pair in both directions.
 */
#include "media/Aiff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/devices/SampleConvert.h"
#include "media/Exporter.h"
#include "media/MediaFile.h"
#include "media/ReaderFactory.h"

// The 64-bit mantissa has an explicit integer bit, so its upper half scales by 2^(exponent - 16383
// - 31) and its lower half by 32 bits less. For 44100 the exponent is 0x400E (16398) and the upper
// half 0xAC440000: 0xAC440000 * 2^-16 = 44100.
double ReadExtended80(const uint8_t b[10]) {
    const int32_t exponent = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t high = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | b[5];
    const uint32_t low = (uint32_t(b[6]) << 24) | (uint32_t(b[7]) << 16) | (uint32_t(b[8]) << 8) | b[9];
    // Infinities and NaNs come back as 0, which the rate check in ParseAt then refuses.
    if ((exponent == 0 && high == 0 && low == 0) || exponent == 0x7FFF) return 0.0;
    double v = std::ldexp(double(high), exponent - 16383 - 31) + std::ldexp(double(low), exponent - 16383 - 63);
    return (b[0] & 0x80) ? -v : v;
}

// The inverse of ReadExtended80: sign and 15-bit exponent in the first two bytes, then 64 mantissa
// bits, all big-endian. Zero and NaN are written as ten zero bytes.
void WriteExtended80(double value, uint8_t b[10]) {
    std::memset(b, 0, 10);
    if (value == 0.0 || std::isnan(value)) return;
    int32_t sign = 0;
    if (value < 0) {
        sign = 0x8000;
        value = -value;
    }
    int exp2 = 0;
    double fraction = std::frexp(value, &exp2);  // [0.5, 1)
    int32_t exponent;
    uint32_t high = 0, low = 0;
    // For an infinity frexp leaves exp2 unspecified, so the value itself is tested first.
    if (std::isinf(value) || exp2 > 16384 || fraction >= 1.0) {
        exponent = sign | 0x7FFF;
    } else {
        // frexp's fraction lies in [0.5, 1), while the format counts its mantissa from 1, so the
        // bias is 16382 and not 16383. 44100 gives exp2 = 16, and 16 + 16382 = 0x400E.
        exp2 += 16382;
        if (exp2 < 0) {  // denormal
            fraction = std::ldexp(fraction, exp2);
            exp2 = 0;
        }
        exponent = exp2 | sign;
        fraction = std::ldexp(fraction, 32);
        // The first 32 bits of the fraction go to high and the next 32 to low. A 64-bit double has
        // 53 significant bits, so nothing is lost by the two floors.
        const double hi = std::floor(fraction);
        high = uint32_t(hi);
        low = uint32_t(std::floor(std::ldexp(fraction - hi, 32)));
    }
    b[0] = uint8_t(exponent >> 8);
    b[1] = uint8_t(exponent);
    for (int i = 0; i < 4; ++i) {
        b[2 + i] = uint8_t(high >> (24 - 8 * i));
        b[6 + i] = uint8_t(low >> (24 - 8 * i));
    }
}

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Sets the sample encoding and the bytes per stored value. A plain AIFF has no type code, so type
// is not looked at unless compressed is set. Integer widths round up to whole bytes: 12 bits take
// 2, 20 bits take 3. The float types set their own width and ignore the bits of the COMM chunk. An
// unknown type fails, which makes the whole parse fail.
bool Encoding(bool compressed, const uint8_t* type, int32_t bits, AiffLayout* out) {
    auto is = [type](const char* t) { return std::memcmp(type, t, 4) == 0; };
    if (!compressed || is("NONE") || is("twos") || is("in24") || is("in32")) {
        if (bits < 1 || bits > 32) return false;
        out->al_Encoding = kAiffInt;
        out->al_Bytes = (bits + 7) / 8;
        return true;
    }
    if (is("sowt") || is("42ni") || is("23ni") || is("42n1") || is("23n1")) {
        if (bits < 1 || bits > 32) return false;
        out->al_Encoding = kAiffIntLittle;
        out->al_Bytes = (bits + 7) / 8;
        return true;
    }
    if (is("fl32") || is("FL32")) {
        out->al_Encoding = kAiffFloat32;
        out->al_Bytes = 4;
        out->al_Bits = 32;
        return true;
    }
    if (is("fl64") || is("FL64")) {
        out->al_Encoding = kAiffFloat64;
        out->al_Bytes = 8;
        out->al_Bits = 64;
        return true;
    }
    return false;
}

// Walks the chunks of the FORM at offset form. COMM and SSND may come in either order, the first
// of each counts, and other chunks are skipped. The result is gathered in a local, so *out stays
// untouched on failure.
bool ParseAt(AiffReadAt readAt, void* ctx, int64_t size, int64_t form, AiffLayout* out) {
    uint8_t h[12];
    if (readAt(ctx, form, h, 12) != 12 || std::memcmp(h, "FORM", 4) != 0) return false;
    const bool aifc = std::memcmp(h + 8, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(h + 8, "AIFF", 4) != 0) return false;
    // A form size past the file end (a header never finished) reads to the end.
    const int64_t formEnd = std::min<int64_t>(size, form + 8 + int64_t(Be32(h + 4)));
    bool comm = false, ssnd = false;
    AiffLayout l{};
    l.al_FormOffset = form;
    l.al_Compressed = aifc;
    int64_t commFrames = 0;
    for (int64_t at = form + 12; at + 8 <= formEnd;) {
        uint8_t c[8];
        // A short read ends the walk without failing it: if COMM and SSND were both found before,
        // the file is still usable.
        if (readAt(ctx, at, c, 8) != 8) break;
        const int64_t bytes = Be32(c + 4);
        const int64_t body = at + 8;
        if (std::memcmp(c, "COMM", 4) == 0 && !comm) {
            uint8_t m[22] = {};
            if (bytes < 18) return false;
            // The first 18 bytes hold channels, frame count, bits and the 10-byte rate; an AIFC
            // has its four-byte type code after them.
            const int64_t want = aifc ? 22 : 18;
            if (bytes < want || readAt(ctx, body, m, want) != want) return false;
            l.al_Channels = Be16(m);
            commFrames = Be32(m + 2);
            l.al_Bits = Be16(m + 6);
            l.al_Rate = ReadExtended80(m + 8);
            if (!Encoding(aifc, m + 18, l.al_Bits, &l)) return false;
            comm = true;
        } else if (std::memcmp(c, "SSND", 4) == 0 && !ssnd) {
            uint8_t s[8];
            if (bytes < 8 || readAt(ctx, body, s, 8) != 8) return false;
            const int64_t offset = Be32(s);
            // The SSND body starts with two 32-bit fields, the first of which is the gap before
            // the first sample, so the data begins 8 + offset bytes into the body.
            l.al_DataOffset = body + 8 + offset;
            // Limited both by the chunk and by the file's end, so a truncated file gives what is
            // there. The subtractions can go below zero when offset is large, hence the max. A
            // body of 1000 bytes with offset 0 leaves 992.
            l.al_DataBytes = std::max<int64_t>(0, std::min(bytes - 8 - offset, size - l.al_DataOffset));
            ssnd = true;
        }
        // Chunks start at even distances, so an odd body is followed by a pad byte that its size
        // doesn't count: 5 bytes advance by 6.
        at = body + bytes + (bytes & 1);
    }
    if (!comm || !ssnd) return false;
    // Later arithmetic rests on these bounds: with at most 64 channels a block size fits 16 bits,
    // and the rate fits the 32-bit field of the wave format. The negated comparison would refuse a
    // NaN as well.
    if (l.al_Channels < 1 || l.al_Channels > 64 || !(l.al_Rate >= 1.0 && l.al_Rate <= 1000000.0)) return false;
    if (l.al_DataOffset > size) return false;
    const int64_t frameBytes = int64_t(l.al_Channels) * l.al_Bytes;
    // The smaller of the declared count and the whole frames the data can hold: 992 bytes of
    // 16-bit stereo hold 248 frames, even if COMM claims more. The divisor can't be zero, since
    // channels and al_Bytes are at least 1 here.
    l.al_Frames = std::min<int64_t>(commFrames, l.al_DataBytes / frameBytes);
    *out = l;
    return true;
}

}  // namespace

// Tries offset 0 first, then the first "FORM" found at offsets 1 to 511; that one match decides,
// with no search for another. The offsets in the layout count from the start of the file, not from
// the FORM.
bool ParseAiffHeader(AiffReadAt readAt, void* ctx, int64_t size, AiffLayout* out) {
    if (ParseAt(readAt, ctx, size, 0, out)) return true;
    // A block written before the header (up to 511 bytes).
    uint8_t head[516] = {};
    // 516 bytes are enough to compare four bytes at the last offset, 511. A short or failed read
    // only shortens the scan.
    const int64_t have = readAt(ctx, 0, head, std::min<int64_t>(size, sizeof head));
    for (int64_t at = 1; at < 512 && at + 4 <= have; ++at)
        if (std::memcmp(head + at, "FORM", 4) == 0) return ParseAt(readAt, ctx, size, at, out);
    return false;
}

namespace {

// Fits MediaFile to the parser's callback; ctx must point to a MediaFile.
int64_t AiffReadFileAt(void* ctx, int64_t offset, void* buffer, int64_t bytes) {
    return static_cast<MediaFile*>(ctx)->ReadAt(offset, buffer, bytes);
}

// Opens one file at a time. layout_ comes from the parser, and Describe derives from it both the
// format Read delivers and the file's own. The mutex keeps Probe, Open, Close and Read from
// changing or using the file and layout_ at the same time.
class AiffReader final : public AudioReader2 {
public:
    ~AiffReader() override { Close(); }

    // Describes the file without keeping it open (GetInfo answers after it).
    int32_t Probe(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // With a file open, the probe succeeds without looking at path, so that layout_ keeps
        // matching the file that Read uses.
        if (file_.IsOpen()) return 0;
        MediaFile f;
        described_ = f.Open(path) && ParseAiffHeader(AiffReadFileAt, &f, f.Size(), &layout_);
        if (described_) Describe();
        return described_ ? 0 : 1;
    }

    int32_t Open(const char* path, const ReaderExtraBlock*, int32_t, WorkSimpleCallback*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Closing first allows a reopen without Close. A failed parse closes the file again, so an
        // open file_ implies a valid layout_, which Read relies on.
        file_.Close();
        described_ = file_.Open(path) && ParseAiffHeader(AiffReadFileAt, &file_, file_.Size(), &layout_);
        if (!described_) {
            file_.Close();
            return kReaderFailed;
        }
        Describe();
        return kReaderOk;
    }

    int32_t Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        file_.Close();
        described_ = false;
        return kReaderOk;
    }

    // ri_Format is what Read delivers, while the text, bit rate and extra block tell of the file's
    // own format. A 24-bit file thus reports 32-bit float output but "24 Bit".
    int32_t GetInfo(AudioReaderInfo* info, int32_t detail) override {
        if (!info) return kReaderNoPointer;
        if (!described_) return kReaderFailed;
        info->ri_Valid = 0xF3;
        info->ri_FileKind = kRfAiff;
        info->ri_Caps = kRcDirectPcm;
        info->ri_Length = layout_.al_Frames;
        info->ri_Format = out_;
        // Multiplied in 64 bits: 16-bit stereo at 44100 Hz has 176400 bytes a second, giving 1411.
        const int32_t kbit = int32_t(int64_t(own_.wf_AvgBytes) * 8 / 1000);
        // Depends on the enum placing both float encodings after the integer ones.
        const bool isFloat = layout_.al_Encoding >= kAiffFloat32;
        if (detail & 1)
            std::snprintf(info->ri_Description, sizeof info->ri_Description, "%d Hz, %d Bit%s, %s, %d kBit/s",
                          int32_t(own_.wf_Rate), int32_t(own_.wf_Bits), isFloat ? " Float" : "",
                          own_.wf_Channels == 1 ? "Mono" : "Stereo", kbit);
        else
            std::snprintf(info->ri_Description, sizeof info->ri_Description, "AIFF %dBit%s", int32_t(own_.wf_Bits),
                          isFloat ? " Float" : "");
        info->ri_ExtraKind = kExtraWaveFormat;
        info->ri_ExtraBytes = int32_t(sizeof own_);
        // Points into this reader: it is valid as long as the reader lives, and its contents
        // change with the next successful Open or Probe.
        info->ri_Extra = &own_;
        info->ri_BitRate = kbit;
        return kReaderOk;
    }

    // *bytes is the buffer's capacity on entry and the bytes delivered on return. A position at or
    // past the end succeeds with 0 bytes.
    int32_t Read(int64_t framePos, void* buffer, int32_t* bytes, int32_t) override {
        if (!buffer || !bytes) return kReaderFailed;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!file_.IsOpen() || framePos < 0 || *bytes < 0) return kReaderFailed;
        const int32_t channels = layout_.al_Channels;
        // Capacity is counted in output blocks, not file blocks: 24-bit stereo takes 6 bytes a
        // frame in the file but 8 in the buffer.
        const int64_t frames = std::min<int64_t>(*bytes / out_.wf_BlockAlign, std::max<int64_t>(0, layout_.al_Frames - framePos));
        const int32_t inBytes = layout_.al_Bytes;
        const int64_t values = frames * channels;
        raw_.resize(size_t(values * inBytes));
        const int64_t got = frames > 0 ? file_.ReadAt(layout_.al_DataOffset + framePos * channels * inBytes, raw_.data(),
                                                      int64_t(raw_.size()))
                                       : 0;
        // A failed read counts as empty, and a partial frame is dropped: 10 bytes of 4-byte stereo
        // frames make 2 frames, so n is 4 values.
        const int64_t n = std::max<int64_t>(0, got) / (int64_t(channels) * inBytes) * channels;
        Convert(n, buffer);
        *bytes = int32_t(n * (out_.wf_Bits / 8));
        return kReaderOk;
    }

private:
    // Called with the mutex held, after a successful parse. Output is 8-bit or 16-bit PCM for
    // values of 1 or 2 bytes, and 32-bit float for wider integers and both float types. Convert
    // picks its output type by the same rule, so the two must change together.
    void Describe() {
        const bool isFloat = layout_.al_Encoding == kAiffFloat32 || layout_.al_Encoding == kAiffFloat64;
        const int32_t outBits = isFloat || layout_.al_Bytes > 2 ? 32 : (layout_.al_Bytes == 1 ? 8 : 16);
        out_ = ReaderWaveFormat{};
        out_.wf_Tag = outBits == 32 ? 3 : 1;
        out_.wf_Channels = uint16_t(layout_.al_Channels);
        out_.wf_Rate = uint32_t(layout_.al_Rate);
        out_.wf_BlockAlign = uint16_t(layout_.al_Channels * outBits / 8);
        out_.wf_AvgBytes = out_.wf_BlockAlign * out_.wf_Rate;
        out_.wf_Bits = uint16_t(outBits);
        // Channels, rate and the remaining fields are shared; the lines below replace what depends
        // on the stored width. A 12-bit file keeps 12 here while out_ says 16.
        own_ = out_;
        own_.wf_Tag = isFloat ? 3 : 1;
        own_.wf_Bits = uint16_t(isFloat ? layout_.al_Bytes * 8 : layout_.al_Bits);
        own_.wf_BlockAlign = uint16_t(layout_.al_Channels * layout_.al_Bytes);
        own_.wf_AvgBytes = own_.wf_BlockAlign * own_.wf_Rate;
    }

    // n values from raw_ into the output format.
    void Convert(int64_t n, void* buffer) {
        const uint8_t* p = raw_.data();
        const int32_t b = layout_.al_Bytes;
        const bool little = layout_.al_Encoding == kAiffIntLittle;
        if (layout_.al_Encoding == kAiffFloat32 || layout_.al_Encoding == kAiffFloat64) {
            auto* out = static_cast<float*>(buffer);
            for (int64_t i = 0; i < n; ++i, p += b) {
                if (b == 4) {
                    // The bytes are assembled as an integer first, which swaps them to host order,
                    // and memcpy then reinterprets the bits.
                    const uint32_t w = Be32(p);
                    float f;
                    std::memcpy(&f, &w, 4);
                    out[i] = f;
                } else {
                    const uint64_t w = (uint64_t(Be32(p)) << 32) | Be32(p + 4);
                    double d;
                    std::memcpy(&d, &w, 8);
                    out[i] = float(d);
                }
            }
            return;
        }
        // Integers left-justified in b bytes: a signed 32-bit word first.
        auto word = [&](const uint8_t* q) {
            // Collects the bytes from the least significant up, then shifts the sign bit to bit
            // 31. Big-endian 12 34 56 gives 0x123456 and then 0x12345600.
            uint32_t w = 0;
            for (int32_t k = 0; k < b; ++k) w |= uint32_t(little ? q[k] : q[b - 1 - k]) << (8 * k);
            return int32_t(w << (32 - 8 * b));
        };
        if (b == 1) {
            auto* out = static_cast<uint8_t*>(buffer);
            // The file's 8-bit values are signed but 8-bit wave PCM is unsigned, so -128 becomes 0
            // and 0 becomes 128.
            for (int64_t i = 0; i < n; ++i) out[i] = uint8_t(int8_t(p[i]) + 128);
        } else if (b == 2) {
            auto* out = static_cast<int16_t*>(buffer);
            for (int64_t i = 0; i < n; ++i, p += 2) out[i] = int16_t(word(p) >> 16);
        } else {
            auto* out = static_cast<float*>(buffer);
            // Scales by 2^-31, so 0x40000000 gives 0.5 and the lowest value -1.0. The final
            // rounding to float can bring the highest 32-bit values up to 1.0.
            for (int64_t i = 0; i < n; ++i, p += b) out[i] = float(double(word(p)) * (1.0 / 2147483648.0));
        }
    }

    std::mutex mutex_;
    MediaFile file_;
    AiffLayout layout_{};
    bool described_ = false;
    ReaderWaveFormat out_{};
    ReaderWaveFormat own_{};  // the file's own format for the caller
    std::vector<uint8_t> raw_;
};

// ---------------------------------------------------------------- the writer

constexpr int64_t kMaxAiffData = 0xFFFFFFFFll - 120;

// Writes 16-bit and 24-bit integers, or 32-bit integers or floats; float output makes the file an
// AIFC. input_ and bits_ must stay the same from Open to Close, since both the samples already
// written and the final header depend on them. It has no lock of its own.
class AiffExporterImpl final : public VideoExport2 {
public:
    // Closes the handle only: without Close the header keeps the zero lengths written by Open.
    ~AiffExporterImpl() override {
        if (file_) std::fclose(file_);
    }

    int32_t Configure(const void* settings, void*, uint32_t flags) override {
        if (settings) {
            const auto* f = static_cast<const ReaderWaveFormat*>(settings);
            // 32 bits mean float unless the tag says PCM (1). Setting chosen_ stops SetStreamInfo
            // from picking a depth by itself.
            SetBits(f->wf_Bits, f->wf_Bits == 32 && f->wf_Tag != 1);
            chosen_ = true;
            return kReaderOk;
        }
        (void)flags;
        // The format dialog belongs to the window tier; without it the choice stays as it is.
        return kReaderOk;
    }

    int32_t SetStreamInfo(const ReaderWaveFormat* source, int32_t) override {
        if (source) input_ = *source;
        if (!chosen_ && source) {
            // With no explicit choice, 24-bit input stays 24, anything below becomes 16, and
            // anything wider becomes 32-bit float.
            if (source->wf_Bits <= 24) SetBits(source->wf_Bits == 24 ? 24 : 16, false);
            else SetBits(32, true);
        }
        return kReaderOk;
    }

    int32_t Describe(ExportDescription* d, ReaderWaveFormat*) override {
        if (!d) return kReaderOk;
        const char* layout = input_.wf_Channels == 1 ? "Mono" : input_.wf_Channels == 2 ? "Stereo" : "";
        std::snprintf(d->ed_Text, sizeof d->ed_Text, "AIFF %d Bit%s %s", bits_, float_ ? " Float" : "", layout);
        DescribeAudioStream(d, int32_t(int64_t(input_.wf_Channels) * input_.wf_Rate * bits_ / 1000));
        d->ed_Frame[2] = 320;
        d->ed_Frame[3] = 240;
        d->ed_FrameRate = 12.0;
        return kReaderOk;
    }

    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override {
        if (!path) return kReaderInvalidArg;
        if (source) input_ = *source;
        // Also keeps the frame count in WriteHeader from dividing by zero channels.
        if (input_.wf_Channels < 1 || input_.wf_Rate < 1) return kReaderInvalidArg;
        if (file_) std::fclose(file_);
        path_ = path;
        data_ = 0;
        failed_ = false;
        file_ = std::fopen(path, "wb");
        if (!file_) return kReaderFailed;
        // This first header holds the place and leaves the file position right behind it, where
        // Write appends.
        if (!WriteHeader()) {
            std::fclose(file_);
            file_ = nullptr;
            return kReaderFailed;
        }
        return kReaderOk;
    }

    int32_t Close(ProjektInfo*) override {
        if (!file_) return kReaderOk;
        bool ok = !failed_;
        // An odd length arises only from 24-bit output with an odd number of samples. The pad byte
        // must go out before the header is rewritten, whose FORM size includes it.
        if (ok && (data_ & 1)) ok = std::fputc(0, file_) != EOF;
        ok = ok && WriteHeader();
        // fclose comes first in the expression so that the file is closed even after an earlier
        // failure.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok ? kReaderOk : kReaderFailed;
    }

    int32_t Write(const ExportBlock& block) override {
        if (block.eb_Kind != kExportAudioFrames || !file_ || failed_ || block.eb_Frames < 0) return kReaderFailed;
        const int32_t channels = input_.wf_Channels;
        const int64_t samples = int64_t(block.eb_Frames) * channels;
        const int32_t outBytes = bits_ / 8;
        // The sizes in the header are 32-bit. The 120 bytes kept free cover the pad byte and the
        // 106 header bytes that the FORM size adds for an AIFC. Once failed_ is set, further
        // writes are refused and Close reports the failure.
        if (data_ + samples * outBytes > kMaxAiffData) {
            failed_ = true;
            return kReaderFailed;
        }
        out_.resize(size_t(samples * outBytes));
        const int32_t inBits = input_.wf_Bits;
        // 32-bit input is read as float, whatever its tag.
        const bool inFloat = inBits == 32;
        std::vector<float> f;
        const float* src = nullptr;
        if (inFloat || inBits == 16) {
            // src stays null for 16-bit input with integer output; the first three cases below
            // take the 16-bit samples directly and don't use it.
            src = inFloat ? static_cast<const float*>(block.eb_Data) : nullptr;
            if (!inFloat && float_) {
                f.resize(size_t(samples));
                ConvertPcm16ToFloat(static_cast<const int16_t*>(block.eb_Data), f.data(), int32_t(samples));
                src = f.data();
            }
        } else {
            f.resize(size_t(samples));
            const auto* in = static_cast<const uint8_t*>(block.eb_Data);
            for (int64_t i = 0; i < samples; ++i) {
                // Unsigned 8-bit is centred on 128: 0 gives -1.0, 128 gives 0 and 255 gives
                // 127/128.
                if (inBits == 8) f[size_t(i)] = float(int32_t(in[i]) - 128) / 128.0f;
                else if (inBits == 24) {
                    // The three little-endian bytes go to the top of a 32-bit word, so the sign
                    // falls into place: 0x800000 becomes -1.0.
                    const int32_t v = int32_t((uint32_t(in[3 * i]) << 8) | (uint32_t(in[3 * i + 1]) << 16) |
                                              (uint32_t(in[3 * i + 2]) << 24));
                    f[size_t(i)] = float(double(v) / 2147483648.0);
                }
            }
            src = f.data();
        }
        uint8_t* o = out_.data();
        const int32_t n = int32_t(samples);
        const auto* in16 = static_cast<const int16_t*>(block.eb_Data);
        if (!inFloat && inBits == 16 && bits_ == 16) {
            std::memcpy(o, block.eb_Data, size_t(samples) * 2);
        } else if (!inFloat && inBits == 16 && bits_ == 24) {
            Convert16To24(in16, o, n);
        } else if (!inFloat && inBits == 16 && bits_ == 32 && !float_) {
            Convert16To32(in16, reinterpret_cast<int32_t*>(o), n);
        } else if (bits_ == 32 && float_) {
            std::memcpy(o, src, size_t(samples) * 4);
        } else if (bits_ == 16) {
            ConvertFloatToPcm16(src, reinterpret_cast<int16_t*>(o), n);
        } else if (bits_ == 24) {
            ConvertFloatToPcm24(src, o, n);
        } else {
            ConvertFloatToPcm32(src, reinterpret_cast<int32_t*>(o), n);
        }
        // Little-endian words of the output size to big-endian.
        for (int64_t i = 0; i < samples; ++i) {
            // Floats are reversed like integers. For 24 bits the outer bytes change places and the
            // middle one stays.
            uint8_t* q = o + i * outBytes;
            for (int32_t a = 0, z = outBytes - 1; a < z; ++a, --z) std::swap(q[a], q[z]);
        }
        if (std::fwrite(o, 1, out_.size(), file_) != out_.size()) {
            failed_ = true;
            return kReaderFailed;
        }
        data_ += int64_t(out_.size());
        // Reports the input consumed, in bytes of the source format, not the bytes written to the
        // file.
        if (block.eb_Taken) *block.eb_Taken = int32_t(int64_t(block.eb_Frames) * input_.wf_BlockAlign);
        return kReaderOk;
    }

    int32_t SetOptions(const void* block, int32_t bytes) override {
        if (!block) return kReaderNoPointer;
        int32_t bits = bits_;
        // Starts from the current depth, so a size of 0 keeps it; at most 4 bytes are taken. The
        // block carries no float flag, so 32 means integers unless the exporter is already set to
        // float.
        std::memcpy(&bits, block, size_t(std::clamp(bytes, 0, 4)));
        SetBits(bits, bits == 32 && float_);
        chosen_ = true;
        return kReaderOk;
    }

    int32_t GetOptions(const void** block, int32_t* bytes) override {
        // Hands out a pointer to the member itself, valid while the exporter lives.
        if (block) *block = &bits_;
        if (bytes) *bytes = 4;
        return kReaderOk;
    }

    int32_t ShowResult() override {
        if (ExportShowFileHook && !path_.empty()) ExportShowFileHook(path_.c_str());
        return kReaderOk;
    }

private:
    // Keeps bits_ at 16, 24 or 32, so bits_ / 8 is never zero, and allows float only at 32. Other
    // depths fall back to 16.
    void SetBits(int32_t bits, bool isFloat) {
        bits_ = bits == 24 ? 24 : bits == 32 ? 32 : 16;
        float_ = bits_ == 32 && isFloat;
    }

    // Writes the whole header at the file's start from the current data_. Open calls it with data_
    // at 0, Close with the final length.
    bool WriteHeader() {
        uint8_t h[128] = {};
        const bool aifc = float_;
        const int32_t channels = input_.wf_Channels;
        const int64_t padded = data_ + (data_ & 1);
        // AIFF: 12 for FORM, 26 COMM, 10 MARK, 28 INST and 16 for the start of SSND make 92. AIFC
        // adds 12 for FVER and 10 for the type and its name, making 114. A changed chunk must
        // change these sums too.
        const int32_t header = aifc ? 114 : 92;
        std::memcpy(h, "FORM", 4);
        PutBe32(h + 4, uint32_t(padded + header - 8));
        std::memcpy(h + 8, aifc ? "AIFC" : "AIFF", 4);
        uint8_t* p = h + 12;
        if (aifc) {
            std::memcpy(p, "FVER", 4);
            PutBe32(p + 4, 4);
            PutBe32(p + 8, 0xA2805140u);
            p += 12;
        }
        std::memcpy(p, "COMM", 4);
        PutBe32(p + 4, aifc ? 28 : 18);
        PutBe16(p + 8, uint16_t(channels));
        PutBe32(p + 10, uint32_t(data_ / (int64_t(channels) * (bits_ / 8))));
        PutBe16(p + 14, uint16_t(bits_));
        WriteExtended80(double(input_.wf_Rate), p + 16);
        p += 26;
        if (aifc) {
            std::memcpy(p, "fl32", 4);
            // The name is a counted string: a length byte, four characters and a zero pad byte,
            // which keeps the chunk even.
            p[4] = 4;
            std::memcpy(p + 5, "fl32", 4);
            p += 10;
        }
        std::memcpy(p, "MARK", 4);
        PutBe32(p + 4, 2);
        p += 10;
        std::memcpy(p, "INST", 4);
        PutBe32(p + 4, 20);
        p[8] = 60;
        p[10] = 0;
        p[11] = 127;
        p[12] = 1;
        p[13] = 127;
        p += 28;
        std::memcpy(p, "SSND", 4);
        // The size covers the two zero fields before the samples but not the pad byte.
        PutBe32(p + 4, uint32_t(data_ + 8));
        p += 16;
        const int64_t end = std::ftell(file_);
        if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, size_t(header), file_) != size_t(header)) return false;
        // After a rewrite the position returns to the end of the data. On the first call end is 0,
        // and the position is already right.
        if (end > header && std::fseek(file_, 0, SEEK_END) != 0) return false;
        return std::fflush(file_) == 0;
    }

    std::string path_;
    ReaderWaveFormat input_{1, 2, 44100, 176400, 4, 16, 0};
    int32_t bits_ = 16;
    bool float_ = false;
    bool chosen_ = false;
    bool failed_ = false;
    FILE* file_ = nullptr;
    int64_t data_ = 0;
    std::vector<uint8_t> out_;
};

}  // namespace

// Both functions return null when the allocation fails.
AudioReader2* CreateAiffReader() { return new (std::nothrow) AiffReader; }
VideoExport2* CreateAiffExporter() { return new (std::nothrow) AiffExporterImpl; }
