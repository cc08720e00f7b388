// The wave exporter of kind 0: 24/32-bit PCM converted here (past 0x7FFF0000 data bytes into
// part files), any format tag the codec layer encodes, or plain PCM of the source or of another
// rate, width or channel count.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/services/DialogsService.h"
#include "engine/devices/SampleConvert.h"
#include "media/CodecLayer.h"
#include "media/MediaFile.h"
#include "media/Exporter.h"
#include "media/WaveCodec.h"
#include "platform/base/Mmio.h"
#include "project/WavWrite.h"

namespace {

void WaveExportPutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// The upper half goes in with its own shift because WaveExportPutLe16 keeps only the low 16 bits
// of its argument. 0x7FFF0000 becomes the bytes 00 00 FF 7F on a host of either byte order.
void WaveExportPutLe32(uint8_t* p, uint32_t v) {
    WaveExportPutLe16(p, v);
    WaveExportPutLe16(p + 2, v >> 16);
}

constexpr int32_t kTargetBytes = kWaveTargetBytes;

// A stable name of an encoder for the settings block (its short name hashed; never 0).
uint32_t EncoderId(const std::string& name) {
    // An empty name gives 0, which the settings block uses for "no encoder named". A real name
    // whose hash happens to be 0 is moved to 1 to keep the two apart.
    if (name.empty()) return 0;
    // 32-bit FNV-1a. The values are stored in settings blocks, so another hash or seed would stop
    // SetOptions from finding the encoders of blocks already saved.
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h ? h : 1;
}

// The last choices of the codec dialog, shared by every wave exporter.
int32_t g_lastCodecIndex = -1;
int32_t g_lastFormatIndex = 0;

// Set the target first (Configure, SetOptions or the first SetStreamInfo), then call Open, Write
// and Close. Open settles on one of two paths. The direct one converts to PCM above 16 bits or
// float and places blocks by position across part files. The other takes 16-bit frames in order
// through an optional resampler into a codec, 8/16-bit PCM or float, in the main file alone. The
// header is written at Open with zero sizes and rewritten by CloseFile with the final ones.
class CACMExport final : public VideoExport2 {
public:
    // An export still open here is closed without being finished: the resampler and encoder tails
    // are dropped and the header keeps the sizes written at Open.
    ~CACMExport() override { CloseFile(false); }

    // Has three uses: with outFormat it does nothing, with settings it takes that wave format
    // without a dialog, and otherwise it runs the dialog. A result of 1 means a target was set
    // with no encoder named.
    int32_t Configure(const void* settings, void* outFormat, uint32_t flags) override {
        if (outFormat) return kReaderOk;
        if (settings) {
            ReaderWaveFormat f;
            std::memcpy(&f, settings, sizeof f);
            // The block must hold 18 bytes plus the extra bytes it announces. At most 274 - 18 =
            // 256 extra bytes are taken.
            SetTarget(static_cast<const uint8_t*>(settings), 18 + std::min<int32_t>(f.wf_ExtraSize, kTargetBytes - 18));
            encoder_.clear();
            keptId_ = 0;
            return kReaderOk;
        }
        flags_ = flags;
        WaveCodecChoice c{};
        c.wc_Source = source_;
        std::memcpy(c.wc_Target, target_, sizeof c.wc_Target);
        c.wc_Flags = flags & (kCfOfferPcm | kCfNoPcmTargets);
        c.wc_CodecIndex = g_lastCodecIndex;
        c.wc_FormatIndex = g_lastFormatIndex;
        std::snprintf(c.wc_Encoder, sizeof c.wc_Encoder, "%s", encoder_.c_str());
        const int32_t asked = svc::dialogs::RunWaveCodecDialog(&c);
        // Cancelling leaves target and encoder as they were.
        if (asked == 0) return kReaderFailed;
        if (asked < 0) {
            // Without the dialog the file is the source's PCM.
            SetTarget(reinterpret_cast<const uint8_t*>(&source_), 18);
            encoder_.clear();
            keptId_ = 0;
            return 1;
        }
        g_lastCodecIndex = c.wc_CodecIndex;
        g_lastFormatIndex = c.wc_FormatIndex;
        ReaderWaveFormat f;
        std::memcpy(&f, c.wc_Target, sizeof f);
        SetTarget(c.wc_Target, 18 + std::min<int32_t>(f.wf_ExtraSize, kTargetBytes - 18));
        // The name comes back in a fixed array, so it is terminated before std::string reads it.
        c.wc_Encoder[sizeof c.wc_Encoder - 1] = 0;
        encoder_ = c.wc_Encoder;
        keptId_ = 0;
        return encoder_.empty() ? 1 : kReaderOk;
    }

    int32_t SetStreamInfo(const ReaderWaveFormat* source, int32_t) override {
        if (!source) return kReaderOk;
        source_ = *source;
        source_.wf_ExtraSize = 0;
        // Only while no target is set does the target follow the source. A later source with
        // another rate or channel count keeps the earlier target, and Open then has to resample.
        if (!targetSet_) SetTarget(reinterpret_cast<const uint8_t*>(&source_), 18);
        return kReaderOk;
    }

    int32_t Describe(ExportDescription* d, ReaderWaveFormat* target) override {
        const ReaderWaveFormat t = Target();
        if (target) {
            *target = t;
        }
        if (!d) return kReaderOk;
        if (Compressed()) {
            // Widened to 64 bits before the multiplication; the division cuts off, so 176400
            // bytes/s gives 1411 kbit/s.
            const int32_t kbit = int32_t(int64_t(t.wf_AvgBytes) * 8 / 1000);
            std::string name = codec::TagName(t.wf_Tag);
            if (name.empty()) name = "Unknown";
            std::snprintf(d->ed_Text, sizeof d->ed_Text, "%s  %dkbs", name.c_str(), kbit);
            d->ed_BitRate = kbit;
            d->ed_Valid = kEdDescription | kEdBitRate;
        } else {
            std::snprintf(d->ed_Text, sizeof d->ed_Text, "%s", LoadResString(1076, "No compression"));
            // ed_BitRate is not filled in for PCM and float, so its flag stays out of ed_Valid.
            d->ed_Valid = kEdDescription;
        }
        return kReaderOk;
    }

    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override {
        CloseFile(false);
        frames_ = 0;
        failed_ = false;
        if (!path || !*path) return kReaderInvalidArg;
        // Has to come before Target() is read, since the first source may also set the target.
        if (source) SetStreamInfo(source, 0);
        const ReaderWaveFormat t = Target();
        if (source_.wf_Channels < 1 || source_.wf_Channels > 2 || source_.wf_Rate < 1 || t.wf_Channels < 1 ||
            t.wf_Channels > 2 || t.wf_Rate < 1 || t.wf_Rate > 1000000)
            return kReaderInvalidArg;
        // Float frames into a float target go through whole, like PCM above 16 bits.
        floatOut_ = t.wf_Tag == 3 && t.wf_Bits == 32 && source_.wf_Bits == 32;
        // 17 to 32-bit PCM and float to float bypass resampler and codec, which work on 16-bit
        // samples.
        direct_ = (t.wf_Tag == 1 && t.wf_Bits > 16 && t.wf_Bits <= 32) || floatOut_;
        // The direct path changes only the sample width, so channels and rate must match. The
        // argument checks end here, before the file is truncated: a refused call leaves an
        // existing file untouched.
        if (direct_ && ((source_.wf_Bits != 16 && source_.wf_Bits != 32) || t.wf_Channels != source_.wf_Channels ||
                        t.wf_Rate != source_.wf_Rate))
            return kReaderInvalidArg;
        path_ = path;
        fds_[0] = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fds_[0] < 0) return kReaderFailed;
        // Part files are opened only when data reaches them, so leftovers of a longer earlier
        // export would otherwise remain beside the new file.
        for (int32_t k = 1; k <= kWaveMaxPart; ++k) ::unlink(WavePartPath(path_, k).c_str());
        // Also sets dataStart_, which PartWrite and Append need before any data can be placed.
        if (!WriteHeader()) return Abandon();
        if (direct_) {
            // Must be set before MakeDithers, which makes ditherers for 3-byte output only.
            outBytes_ = t.wf_Bits > 24 ? 4 : 3;
            MakeDithers(t);
            return kReaderOk;
        }
        // From here on Write reads the block as 16-bit samples, so float frames are refused for
        // these targets.
        if (source_.wf_Bits != 16) return Abandon();
        if (t.wf_Channels != source_.wf_Channels || t.wf_Rate != source_.wf_Rate) {
            resampler_ = codec::MakeResampler(source_.wf_Channels, int32_t(source_.wf_Rate), t.wf_Channels, int32_t(t.wf_Rate));
            if (!resampler_) return Abandon();
        }
        if (Compressed()) {
            std::string name = encoder_;
            if (name.empty()) {
                for (const codec::EncoderInfo& e : codec::WaveEncoders(t.wf_Channels, int32_t(t.wf_Rate)))
                    if (e.tag == t.wf_Tag) {
                        name = e.encoder;
                        break;
                    }
            }
            // The rate is passed in whole kbit/s: 16000 bytes/s gives 128, while 800 bytes/s (6.4
            // kbit/s) is cut to 6.
            encoding_ = codec::MakeEncoder(name, t.wf_Channels, int32_t(t.wf_Rate), int32_t(int64_t(t.wf_AvgBytes) * 8 / 1000));
            // A rate that is no whole kbit/s (G.723.1's 6.3) is the encoder's own.
            if (!encoding_) encoding_ = codec::MakeEncoder(name, t.wf_Channels, int32_t(t.wf_Rate), 0);
            if (!encoding_) return Abandon();
            // The encoder's own header fields (block size, its extra bytes) are what the file says.
            SetTarget(encoding_->format.data(), int32_t(std::min<size_t>(encoding_->format.size(), kTargetBytes)));
            // The encoder's extra bytes can lengthen "fmt " and so move dataStart_: 58 with none,
            // 70 with 12. The header must be rewritten before the first packet.
            if (!WriteHeader()) return Abandon();
        } else if (!(t.wf_Tag == 1 && (t.wf_Bits == 8 || t.wf_Bits == 16)) && !(t.wf_Tag == 3 && t.wf_Bits == 32)) {
            // What remains must be something Emit can produce: 8 or 16-bit PCM or 32-bit float.
            // 12-bit PCM, for example, ends here.
            return Abandon();
        }
        return kReaderOk;
    }

    int32_t Write(const ExportBlock& block) override {
        if (block.eb_Kind != kExportAudioFrames || fds_[0] < 0 || failed_ || block.eb_Frames < 0 ||
            (block.eb_Frames > 0 && !block.eb_Data))
            return kReaderFailed;
        // Counted in source bytes, not in bytes written to the file, and set even when the write
        // then fails.
        if (block.eb_Taken) *block.eb_Taken = block.eb_Frames * source_.wf_BlockAlign;
        // The direct path honours eb_Position; the converted path ignores it and appends, so its
        // blocks must arrive in order.
        const bool ok = direct_ ? WriteDirect(block) : WriteConverted(static_cast<const int16_t*>(block.eb_Data), block.eb_Frames);
        // A failure sticks: later writes are refused, and CloseFile reports it and skips the final
        // header. Open clears it.
        if (!ok) failed_ = true;
        return ok ? kReaderOk : kReaderFailed;
    }

    // Without an open file this succeeds, so a second Close does no harm. The project chunks come
    // last because they go through a separate handle on the finished file.
    int32_t Close(ProjektInfo* pi) override {
        if (fds_[0] < 0) return kReaderOk;
        if (!CloseFile(true)) return kReaderFailed;
        if (pi && pi->pi_Kind == kProjektWave && !AppendProjectChunks(pi)) return kReaderFailed;
        return kReaderOk;
    }

    int32_t ShowResult() override {
        if (ExportShowFileHook && !path_.empty()) ExportShowFileHook(path_.c_str());
        return kReaderOk;
    }

    // Layout: target format at 0, encoder id at 276, list choices at 284 and 288, zeros elsewhere.
    // The returned pointer is to options_, so its contents last until the next GetOptions or
    // SetOptions and no longer than the exporter.
    int32_t GetOptions(const void** block, int32_t* bytes) override {
        std::memset(options_, 0, sizeof options_);
        std::memcpy(options_, target_, kTargetBytes);
        WaveExportPutLe32(options_ + 276, encoder_.empty() ? keptId_ : EncoderId(encoder_));
        WaveExportPutLe32(options_ + 284, uint32_t(g_lastCodecIndex));
        WaveExportPutLe32(options_ + 288, uint32_t(g_lastFormatIndex));
        if (block) *block = options_;
        if (bytes) *bytes = kWaveOptionsBytes;
        return kReaderOk;
    }

    int32_t SetOptions(const void* block, int32_t bytes) override {
        if (!block) return kReaderNoPointer;
        CloseFile(false);
        const void* unused = nullptr;
        // Fills options_ with the current state first, so that a block shorter than 292 bytes
        // replaces only its leading part and the rest keeps its present values.
        GetOptions(&unused, nullptr);
        std::memcpy(options_, block, size_t(std::clamp(bytes, 0, kWaveOptionsBytes)));
        ReaderWaveFormat f;
        std::memcpy(&f, options_, sizeof f);
        SetTarget(options_, 18 + std::min<int32_t>(f.wf_ExtraSize, kTargetBytes - 18));
        uint32_t id = 0;
        std::memcpy(&id, options_ + 276, 4);
        encoder_.clear();
        keptId_ = id;
        if (id) {
            // A codec the layer no longer has leaves the choice to the format tag; the block
            // keeps naming it.
            for (const codec::EncoderInfo& e : codec::WaveEncoders(std::clamp<int32_t>(f.wf_Channels, 1, 2),
                                                                   int32_t(std::clamp<uint32_t>(f.wf_Rate, 1, 1000000))))
                if (EncoderId(e.encoder) == id) encoder_ = e.encoder;
            // The list choices are shared by all wave exporters, so they are taken over only from
            // settings that name an encoder.
            int32_t codecIndex = 0, formatIndex = 0;
            std::memcpy(&codecIndex, options_ + 284, 4);
            std::memcpy(&formatIndex, options_ + 288, 4);
            g_lastCodecIndex = codecIndex;
            g_lastFormatIndex = formatIndex;
        }
        return kReaderOk;
    }

    // Tests and the codec dialog: the chosen encoder by its short name (empty: by tag).
    void ChooseEncoder(const std::string& name) {
        // Takes effect at the next Open, where the encoder is made. Dropping keptId_ stops
        // GetOptions from still naming the encoder of an earlier settings block.
        encoder_ = name;
        keptId_ = 0;
    }

private:
    ReaderWaveFormat Target() const {
        ReaderWaveFormat t;
        std::memcpy(&t, target_, sizeof t);
        return t;
    }
    bool Compressed() const {
        const uint16_t tag = Target().wf_Tag;
        return tag != 1 && tag != 3;
    }

    // Stores the format and makes it consistent. bytes is how much of format is valid; callers
    // pass at most kTargetBytes, which keeps 18 plus the extra size within target_.
    void SetTarget(const uint8_t* format, int32_t bytes) {
        uint8_t copy[kTargetBytes] = {};
        std::memcpy(copy, format, size_t(std::clamp(bytes, 0, kTargetBytes)));
        std::memcpy(target_, copy, sizeof target_);
        ReaderWaveFormat t = Target();
        // The announced extra size is cut to what was handed over: with bytes = 30 at most 12
        // remain, with 18 none.
        t.wf_ExtraSize = uint16_t(std::max(0, std::min<int32_t>(t.wf_ExtraSize, bytes - 18)));
        if (t.wf_Tag == 1 || t.wf_Tag == 3) {
            t.wf_ExtraSize = 0;
            // PCM and float sizes are derived rather than believed: 24-bit stereo at 48000 Hz
            // gives a block of 2 * 3 = 6 bytes and 288000 bytes/s.
            t.wf_BlockAlign = uint16_t(t.wf_Channels * ((t.wf_Bits + 7) / 8));
            t.wf_AvgBytes = uint32_t(t.wf_BlockAlign) * t.wf_Rate;
        }
        std::memcpy(target_, &t, sizeof t);
        std::memset(target_ + 18 + t.wf_ExtraSize, 0, size_t(kTargetBytes - 18 - t.wf_ExtraSize));
        targetSet_ = true;
    }

    void MakeDithers(const ReaderWaveFormat& t) {
        dither_[0].reset();
        dither_[1].reset();
        if (outBytes_ != 3 || DitherMode < kDitherShaped1) return;
        for (int32_t i = 0; i < std::min<int32_t>(2, t.wf_Channels); ++i) {
            auto d = std::make_unique<CPOWrDither>(EngineRandom());
            if (d->Setup(24, DitherMode - 3, int32_t(t.wf_Rate)) == 0) dither_[i] = std::move(d);
        }
        // A second ditherer is not kept without the first, so the converter gets both, the first
        // alone, or none.
        if (!dither_[0]) dither_[1].reset();
    }

    // Data bytes at byte position p across the part files; nothing past the last part.
    bool PartWrite(int64_t p, const uint8_t* data, int64_t bytes) {
        // Six files of 0x7FFF0000 bytes are the limit; a write crossing it is refused whole,
        // before any of its bytes are stored.
        if (p + bytes > (kWaveMaxPart + 1) * kWavePartBytes) return false;
        while (bytes > 0) {
            const int32_t k = int32_t(p / kWavePartBytes);
            const int64_t off = p - int64_t(k) * kWavePartBytes;
            // A write is split at the part boundary, even inside a sample: 6 bytes at 0x7FFEFFFE
            // put 2 at the end of the main file and 4 at the start of ".W01".
            const int64_t n = std::min(bytes, kWavePartBytes - off);
            if (fds_[k] < 0) fds_[k] = ::open(WavePartPath(path_, k).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // Parts use the main file's data offset too. No header is written to them, so their
            // first dataStart_ bytes are a gap that reads as zeros.
            if (fds_[k] < 0 || !WriteFileAt(fds_[k], dataStart_ + off, data, n)) return false;
            p += n;
            data += n;
            bytes -= n;
        }
        return true;
    }

    bool WriteDirect(const ExportBlock& b) {
        const int32_t ch = source_.wf_Channels;
        const int64_t values = int64_t(b.eb_Frames) * ch;
        // Pieces fill at most 256 KiB and hold whole frames, so each one starts with the first
        // channel. For 24-bit stereo that is 87380 values, 262140 bytes.
        const int64_t piece = outBytes_ == 3 ? 87381 / ch * ch : 65536;
        // Frame 1000 of 24-bit stereo lands at data byte 1000 * 2 * 3 = 6000.
        int64_t at = b.eb_Position * ch * outBytes_;
        buffer_.resize(size_t(piece * outBytes_));
        for (int64_t i = 0; i < values; i += piece) {
            const int32_t n = int32_t(std::min(piece, values - i));
            uint8_t* o = buffer_.data();
            if (source_.wf_Bits == 16) {
                const int16_t* s = static_cast<const int16_t*>(b.eb_Data) + i;
                if (outBytes_ == 3) Convert16To24(s, o, n);
                else Convert16To32(s, reinterpret_cast<int32_t*>(o), n);
            } else if (floatOut_) {
                std::memcpy(o, static_cast<const float*>(b.eb_Data) + i, size_t(n) * 4);
            } else {
                const float* s = static_cast<const float*>(b.eb_Data) + i;
                if (outBytes_ == 3) ConvertFloatToPcm24(s, o, n, dither_[0].get(), dither_[1].get());
                else ConvertFloatToPcm32(s, reinterpret_cast<int32_t*>(o), n);
            }
            if (!PartWrite(at, o, int64_t(n) * outBytes_)) return false;
            at += int64_t(n) * outBytes_;
        }
        // A block may go back over earlier frames, for which the totals must not shrink; hence the
        // maximum and not a sum.
        dataBytes_ = std::max(dataBytes_, at);
        frames_ = std::max<int64_t>(frames_, b.eb_Position + b.eb_Frames);
        return true;
    }

    // 16-bit frames through the rate/channel conversion into the codec or the PCM target.
    bool WriteConverted(const int16_t* s, int32_t frames) {
        if (frames <= 0) return true;
        if (resampler_) {
            converted_.clear();
            if (!resampler_->Convert(s, frames, &converted_)) return false;
            // The converter's output is interleaved, so values divided by target channels give
            // frames. It may return none for a short block, which Emit accepts.
            return Emit(converted_.data(), int32_t(converted_.size() / Target().wf_Channels));
        }
        return Emit(s, frames);
    }

    bool Emit(const int16_t* s, int32_t frames) {
        if (frames <= 0) return true;
        const ReaderWaveFormat t = Target();
        const int64_t values = int64_t(frames) * t.wf_Channels;
        packets_.clear();
        if (encoding_) {
            if (!encoding_->Encode(s, frames, &packets_)) return false;
        } else if (t.wf_Tag == 3) {
            packets_.resize(size_t(values) * 4);
            ConvertPcm16ToFloat(s, reinterpret_cast<float*>(packets_.data()), int32_t(values));
        } else if (t.wf_Bits == 8) {
            packets_.resize(size_t(values));
            Convert16ToU8(s, packets_.data(), int32_t(values));
        } else {
            // 16-bit samples are copied as they lie in memory, which matches the file's byte order
            // on a little-endian host.
            packets_.assign(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s + values));
        }
        // Counts frames at the target rate, before encoding; the "fact" chunk reports this number.
        frames_ += frames;
        return Append();
    }

    bool Append() {
        // An encoder may hold frames back until it has a full packet, so no output is not an
        // error.
        if (packets_.empty()) return true;
        // Codec and converted data do not continue in part files: more than 0x7FFF0000 bytes makes
        // the export fail.
        if (dataBytes_ + int64_t(packets_.size()) > kWavePartBytes) return false;
        if (!WriteFileAt(fds_[0], dataStart_ + dataBytes_, packets_.data(), int64_t(packets_.size()))) return false;
        dataBytes_ += int64_t(packets_.size());
        return true;
    }

    // Writes RIFF, "fmt ", "fact" and the "data" head from the present totals: 12 + 8 + 18 + 12 +
    // 8 = 58 bytes without extra bytes. The length depends on the target's extra size, so that
    // must stay the same once data has been written.
    bool WriteHeader() {
        const ReaderWaveFormat t = Target();
        const int32_t fmtBytes = 18 + t.wf_ExtraSize;
        const int32_t fmtPadded = fmtBytes + (fmtBytes & 1);
        std::vector<uint8_t> h(size_t(12 + 8 + fmtPadded + 12 + 8), 0);
        // The header describes the main file alone; bytes in the parts are not counted.
        const int64_t mainData = std::min(dataBytes_, kWavePartBytes);
        std::memcpy(h.data(), "RIFF", 4);
        std::memcpy(h.data() + 8, "WAVEfmt ", 8);
        WaveExportPutLe32(h.data() + 16, uint32_t(fmtBytes));
        std::memcpy(h.data() + 20, target_, size_t(fmtBytes));
        uint8_t* p = h.data() + 20 + fmtPadded;
        std::memcpy(p, "fact", 4);
        WaveExportPutLe32(p + 4, 4);
        WaveExportPutLe32(p + 8, uint32_t(std::min<int64_t>(frames_, 0xFFFFFFFFll)));
        std::memcpy(p + 12, "data", 4);
        WaveExportPutLe32(p + 16, uint32_t(mainData));
        dataStart_ = int64_t(h.size());
        // The RIFF size includes the pad byte, the "data" size does not: 1001 data bytes after a
        // 58-byte header end at 1060, giving a RIFF size of 1052.
        const int64_t riffEnd = dataStart_ + mainData + (mainData & 1);
        WaveExportPutLe32(h.data() + 4, uint32_t(riffEnd - 8));
        return WriteFileAt(fds_[0], 0, h.data(), int64_t(h.size()));
    }

    // The project's marker and broadcast chunks after the data of the finished main file, and
    // the RIFF size that covers them.
    bool AppendProjectChunks(ProjektInfo* pi) {
        plat::MmioHandle h = plat::MmioOpen(path_.c_str(), plat::kMmioReadWrite);
        if (!h) return false;
        bool ok = plat::MmioSeek(h, 0, 2) >= 0 && WriteTrailingChunks(pi, h, path_.c_str());
        const int64_t end = plat::MmioSeek(h, 0, 2);
        uint8_t size[4];
        WaveExportPutLe32(size, uint32_t(end - 8));
        ok = ok && end >= 8 && plat::MmioSeek(h, 4, 0) == 4 && plat::MmioWrite(h, size, 4) == 4;
        // The handle is closed first, whatever happened before, and a failing close counts as a
        // failure too.
        return plat::MmioClose(h) == 0 && ok;
    }

    // For failures in Open after the main file was created: no part exists yet, so removing that
    // one file is enough.
    int32_t Abandon() {
        CloseFile(false);
        ::unlink(path_.c_str());
        return kReaderFailed;
    }

    // Finishes the file (when asked) and closes everything; false when anything failed.
    bool CloseFile(bool finish) {
        bool ok = !failed_;
        if (finish && fds_[0] >= 0) {
            // The order matters: the resampler's last frames go through Emit into the encoder, and
            // only then is the encoder finished.
            if (ok && resampler_) {
                converted_.clear();
                ok = resampler_->Finish(&converted_) && Emit(converted_.data(), int32_t(converted_.size() / Target().wf_Channels));
            }
            if (ok && encoding_) {
                packets_.clear();
                ok = encoding_->Finish(&packets_) && Append();
            }
            const int64_t mainData = std::min(dataBytes_, kWavePartBytes);
            // Chunks start at even offsets, so odd data gets a zero byte. A full main file needs
            // none, 0x7FFF0000 being even.
            if (ok && (mainData & 1)) {
                const uint8_t zero = 0;
                ok = WriteFileAt(fds_[0], dataStart_ + mainData, &zero, 1);
            }
            ok = ok && WriteHeader();
        }
        for (int& fd : fds_) {
            // A delayed write error may first show up at close, so it counts as a failure; the
            // remaining descriptors are still closed.
            if (fd >= 0 && ::close(fd) != 0) ok = false;
            fd = -1;
        }
        encoding_.reset();
        resampler_.reset();
        dither_[0].reset();
        dither_[1].reset();
        // frames_ and failed_ are reset in Open instead, and path_ stays for AppendProjectChunks
        // and ShowResult.
        dataBytes_ = 0;
        return ok;
    }

    std::string path_;
    // Indexed by part number, -1 when not open. Raising kWaveMaxPart needs more entries here:
    // missing ones would be 0, a valid descriptor that CloseFile would close.
    int fds_[kWaveMaxPart + 1] = {-1, -1, -1, -1, -1, -1};
    ReaderWaveFormat source_{1, 2, 44100, 176400, 4, 16, 0};
    uint8_t target_[kTargetBytes] = {};
    bool targetSet_ = false;
    uint8_t options_[kWaveOptionsBytes] = {};
    std::string encoder_;
    // The encoder id from the last settings block, written back by GetOptions while encoder_ is
    // empty.
    uint32_t keptId_ = 0;
    uint32_t flags_ = 0;
    bool direct_ = false, floatOut_ = false, failed_ = false;
    int32_t outBytes_ = 0;
    // dataBytes_ runs across all parts on the direct path; dataStart_ is the header length.
    int64_t frames_ = 0, dataBytes_ = 0, dataStart_ = 0;
    std::unique_ptr<codec::Encoder> encoding_;
    std::unique_ptr<codec::Resampler> resampler_;
    std::unique_ptr<CPOWrDither> dither_[2];
    std::vector<uint8_t> buffer_, packets_;
    std::vector<int16_t> converted_;
};

}  // namespace

// The caller owns the result, which is null when memory runs out.
VideoExport2* CreateWaveCodecExporter() { return new (std::nothrow) CACMExport; }

int32_t ChooseWaveEncoder(VideoExport2* exporter, const char* name) {
    // The cast also yields null for a null exporter, so that returns 0 as well.
    auto* e = dynamic_cast<CACMExport*>(exporter);
    if (!e) return 0;
    e->ChooseEncoder(name ? name : "");
    return 1;
}
