// The MP3 exporter (kind 1): Layer III through libmp3lame, opened at run time. The encoder keeps
// the partial frame itself and its flush at Close encodes it; the LAME info frame (length,
// encoder delay and padding) then replaces the placeholder frame at the start of the file, so
// decoders give back exactly the frames written.
#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/services/DialogsService.h"
#include "media/Exporter.h"
#include "media/Mp3Export.h"
#include "media/MpegTables.h"
#include "media/RuntimeLibrary.h"

namespace {

constexpr const char* kLameName = "libmp3lame.so.0";

// libmp3lame's entries, bound once per process while an exporter uses them.
struct Lame {
    // The pointers below lead into this library, so they must not be used once the struct is gone.
    // Exporters therefore share ownership of it.
    RuntimeLibrary lib{kLameName};
    // The types come from lame.h through decltype, so a call is checked against the real prototype
    // although nothing is linked.
    decltype(&lame_init) init = nullptr;
    decltype(&lame_close) close = nullptr;
    decltype(&lame_set_in_samplerate) setInRate = nullptr;
    decltype(&lame_set_out_samplerate) setOutRate = nullptr;
    decltype(&lame_set_num_channels) setChannels = nullptr;
    decltype(&lame_set_brate) setBitRate = nullptr;
    decltype(&lame_set_mode) setMode = nullptr;
    decltype(&lame_set_quality) setQuality = nullptr;
    decltype(&lame_set_emphasis) setEmphasis = nullptr;
    decltype(&lame_set_bWriteVbrTag) setInfoFrame = nullptr;
    decltype(&lame_set_errorf) setErrorf = nullptr;
    decltype(&lame_set_debugf) setDebugf = nullptr;
    decltype(&lame_set_msgf) setMsgf = nullptr;
    decltype(&lame_init_params) initParams = nullptr;
    decltype(&lame_encode_buffer) encode = nullptr;
    decltype(&lame_encode_buffer_interleaved) encodeInterleaved = nullptr;
    decltype(&lame_encode_flush) flush = nullptr;
    decltype(&lame_get_lametag_frame) infoFrame = nullptr;
    bool ok = false;
    Lame() {
        // Stops at the first name not found and leaves ok false. Library still hands out such a
        // struct, and Open then refuses to start.
        ok = lib.Bind(init, "lame_init") && lib.Bind(close, "lame_close") &&
             lib.Bind(setInRate, "lame_set_in_samplerate") && lib.Bind(setOutRate, "lame_set_out_samplerate") &&
             lib.Bind(setChannels, "lame_set_num_channels") && lib.Bind(setBitRate, "lame_set_brate") &&
             lib.Bind(setMode, "lame_set_mode") && lib.Bind(setQuality, "lame_set_quality") &&
             lib.Bind(setEmphasis, "lame_set_emphasis") && lib.Bind(setInfoFrame, "lame_set_bWriteVbrTag") &&
             lib.Bind(setErrorf, "lame_set_errorf") && lib.Bind(setDebugf, "lame_set_debugf") &&
             lib.Bind(setMsgf, "lame_set_msgf") && lib.Bind(initParams, "lame_init_params") &&
             lib.Bind(encode, "lame_encode_buffer") && lib.Bind(encodeInterleaved, "lame_encode_buffer_interleaved") &&
             lib.Bind(flush, "lame_encode_flush") && lib.Bind(infoFrame, "lame_get_lametag_frame");
    }
};

std::shared_ptr<Lame> Library() {
    static std::mutex lock;
    // Weak, so the library lives as long as some exporter holds it and is loaded anew for the next
    // one after that. The lock keeps two threads from loading it side by side.
    static std::weak_ptr<Lame> shared;
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<Lame> l = shared.lock();
    if (!l) {
        l = std::make_shared<Lame>();
        // A failed load is not remembered, so the next call tries again.
        if (!l->lib.Loaded()) return nullptr;
        shared = l;
    }
    return l;
}

// Given to LAME for its error, debug and message output, which is dropped.
void Quiet(const char*, va_list) {}

// The settings every MP3 export of this run starts from.
mpegtables::SharedOptions<Mp3Options> g_Mp3ExportSettings(Mp3Options{128, 1, 0, 0, 1});

// Hands out a copy; a change takes effect once Mp3ExportSetShared stores it.
Mp3Options Mp3ExportShared() { return g_Mp3ExportSettings.Get(); }
void Mp3ExportSetShared(const Mp3Options& o) { g_Mp3ExportSettings.Set(o); }

constexpr int32_t kMpeg1Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
using mpegtables::InTable;
using mpegtables::kMpeg2Rates;
using mpegtables::kSampleRates;
// The most frames passed to LAME in one call. The size of out_ is derived from it, so the two must
// change together.
constexpr int32_t kEncodeFrames = 8192;

// Holds one LAME encoder from Open to Close. Open sets it up and opens the file last, Write feeds
// it in pieces, and Close flushes it and then rewrites the first frame. A failed Open goes through
// Abandon once the encoder exists, leaving the object ready for another try.
class Mp3Exporter final : public VideoExport2 {
public:
    explicit Mp3Exporter(std::shared_ptr<Lame> lib) : lib_(std::move(lib)) {}
    ~Mp3Exporter() override { Abandon(); }

    int32_t Configure(const void* settings, void* outFormat, uint32_t) override {
        if (settings || outFormat) return kReaderOk;  // built-in settings: nothing to ask
        Mp3Options o = Mp3ExportShared();
        const bool low = input_.wf_Rate > 0 && input_.wf_Rate < 32000;
        // Both tables are passed with a length of 14, so a rate added to kMpeg1Rates must be
        // counted in the call below.
        const int32_t* rates = low ? kMpeg2Rates : kMpeg1Rates;
        int32_t fast = o.mo_Fast, encoder = 0, mode = o.mo_Mode, emphasis = EmphasisIndex(o.mo_Emphasis);
        const int32_t chosen = svc::dialogs::RunBitrateDialog(rates, 14, o.mo_BitRate, &fast, &encoder, &mode, &emphasis);
        if (chosen <= 0) return kReaderFailed;
        o.mo_BitRate = chosen;
        o.mo_Fast = fast ? 1 : 0;
        // Modes other than 1 and 3 become stereo, so 2 turns into 0 here, whereas the MP2 exporter
        // keeps it.
        o.mo_Mode = mode == 1 || mode == 3 ? mode : 0;
        // Turns the combo's index back into the encoder's number, the reverse of EmphasisIndex: 3
        // is shown as entry 2 and comes back as 3.
        o.mo_Emphasis = emphasis == 1 ? 1 : emphasis == 2 ? 3 : 0;
        Mp3ExportSetShared(o);
        return kReaderOk;
    }

    int32_t SetStreamInfo(const ReaderWaveFormat* source, int32_t) override {
        if (source) input_ = *source;
        return kReaderOk;
    }

    int32_t Describe(ExportDescription* d, ReaderWaveFormat*) override {
        if (!d) return kReaderOk;
        const Mp3Options o = Mp3ExportShared();
        const int32_t mode = input_.wf_Channels == 1 ? 3 : o.mo_Mode;
        std::snprintf(d->ed_Text, sizeof d->ed_Text, "MP3 %d kBit/s %s", o.mo_BitRate,
                      mode == 1 ? "Joint Stereo" : mode == 3 ? "Mono" : "Stereo");
        DescribeAudioStream(d, o.mo_BitRate);
        d->ed_Flags = 3;
        return kReaderOk;
    }

    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override {
        if (source) input_ = *source;
        // A second Open while one is running is refused, since it would lose the encoder and the
        // file in use.
        if (!path || !lib_ || !lib_->ok || open_) return kReaderFailed;
        if (input_.wf_Channels == 0 && input_.wf_Rate == 0) return kReaderFailed;
        // Tag 1 is plain PCM; Write treats the data as 16-bit values without converting.
        if (input_.wf_Bits != 16 || input_.wf_Tag != 1) return kReaderInvalidArg;
        const int32_t rate = int32_t(input_.wf_Rate);
        if ((input_.wf_Channels != 1 && input_.wf_Channels != 2) || !InTable(kSampleRates, rate)) return kReaderFailed;
        Mp3Options o = Mp3ExportShared();
        // Below 32 kHz the stream is MPEG-2, whose table stops at 160 kbit/s.
        const bool low = rate < 32000;
        // 192 kbit/s with a 24000 Hz source becomes 160, and the shared settings are changed with
        // it.
        if (low && o.mo_BitRate > 160) {
            o.mo_BitRate = 160;
            Mp3ExportSetShared(o);
        }
        if (!(low ? InTable(kMpeg2Rates, o.mo_BitRate) : InTable(kMpeg1Rates, o.mo_BitRate))) return kReaderFailed;
        channels_ = input_.wf_Channels;
        const int32_t mode = channels_ == 1 ? 3 : o.mo_Mode;
        gf_ = lib_->init();
        if (!gf_) return kReaderOutOfMemory;
        // Set before the parameters are checked, so complaints from that step are silenced as
        // well.
        lib_->setErrorf(gf_, Quiet);
        lib_->setDebugf(gf_, Quiet);
        lib_->setMsgf(gf_, Quiet);
        lib_->setInRate(gf_, rate);
        // Left unset, LAME may choose a lower output rate by itself when the bit rate is small.
        lib_->setOutRate(gf_, rate);  // never resampled
        // The channels of the input, not of the stream: a stereo source in mono mode stays at 2
        // here, LAME mixes it down, and Write goes on passing interleaved pairs.
        lib_->setChannels(gf_, channels_);
        lib_->setBitRate(gf_, o.mo_BitRate);
        lib_->setMode(gf_, mode == 3 ? MONO : mode == 1 ? JOINT_STEREO : STEREO);
        // LAME's scale runs from 0, best and slowest, to 9, fastest.
        lib_->setQuality(gf_, o.mo_Fast ? 7 : 3);
        lib_->setEmphasis(gf_, o.mo_Emphasis);
        lib_->setInfoFrame(gf_, 1);
        // Checks the settings as a whole and makes them effective, so it must follow the setters
        // and come before the first encode call. A negative result is a refusal.
        if (lib_->initParams(gf_) < 0) {
            Abandon();
            return kReaderFailed;
        }
        try {
            // LAME's worst case is 1.25 bytes per frame plus 7200: 8192 + 2048 + 7200 = 17440
            // bytes. The buffer keeps this size for the whole export and also serves the flush.
            out_.resize(size_t(kEncodeFrames + kEncodeFrames / 4 + 7200));
        } catch (...) {
            Abandon();
            return kReaderOutOfMemory;
        }
        // The last step that can fail, so a refused setting or lack of memory leaves an existing
        // file untouched.
        file_ = std::fopen(path, "wb");
        if (!file_) {
            Abandon();
            return kReaderFailed;
        }
        path_ = path;
        failed_ = false;
        open_ = true;
        return kReaderOk;
    }

    int32_t Close(ProjektInfo*) override {
        if (!open_) return kReaderFailed;
        bool ok = !failed_;
        if (ok) {
            // Must come before the info frame is fetched, because length and padding are settled
            // once the last frame is out.
            const int n = lib_->flush(gf_, out_.data(), int(out_.size()));
            ok = n >= 0 && Put(out_.data(), size_t(n));
        }
        if (ok) {
            // The info frame takes the place of the first frame the encoder left for it.
            uint8_t tag[2880];
            // Returns 0 when there is no info frame, and the size it needs when the buffer is too
            // small. The second case copies nothing and counts as a failure below.
            const size_t n = lib_->infoFrame(gf_, tag, sizeof tag);
            ok = n == 0 || (n <= sizeof tag && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
                            std::fwrite(tag, 1, n, file_) == n);
        }
        // fclose is on the left so that it runs after a failure too; an error while the last
        // buffered bytes go out fails the export.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        open_ = false;
        Abandon();
        return ok ? kReaderOk : kReaderFailed;
    }

    int32_t Write(const ExportBlock& block) override {
        // A block of 0 frames may have a null pointer: the loop is skipped and 0 bytes are
        // reported as taken.
        if (block.eb_Kind != kExportAudioFrames || !open_ || failed_ || block.eb_Frames < 0 ||
            (block.eb_Frames > 0 && !block.eb_Data))
            return kReaderFailed;
        // The encoder takes non-const samples but only reads them.
        auto* in = const_cast<short*>(static_cast<const short*>(block.eb_Data));
        for (int32_t done = 0; done < block.eb_Frames;) {
            // 20000 frames go out as 8192, 8192 and 3616, so one result fits out_.
            const int32_t n = std::min(kEncodeFrames, block.eb_Frames - done);
            // The offset is in values: after 8192 stereo frames it is 16384.
            short* at = in + size_t(done) * size_t(channels_);
            // The plain call wants a left and a right buffer, so a mono source is given as both.
            const int got = channels_ == 2
                                ? lib_->encodeInterleaved(gf_, at, n, out_.data(), int(out_.size()))
                                : lib_->encode(gf_, at, at, n, out_.data(), int(out_.size()));
            // Negative numbers are LAME's error codes and must be caught before the cast to
            // size_t.
            if (got < 0 || !Put(out_.data(), size_t(got))) {
                // Blocks further refused until the next Open. Close then skips the flush and the
                // info frame and reports the failure.
                failed_ = true;
                return kReaderFailed;
            }
            done += n;
        }
        // Input bytes at 2 per value: 1000 mono frames give 2000, 1000 stereo frames 4000.
        if (block.eb_Taken) *block.eb_Taken = block.eb_Frames * channels_ * 2;
        return kReaderOk;
    }

    int32_t ShowResult() override {
        // path_ outlives Close, so the finished file can still be shown.
        if (ExportShowFileHook && !path_.empty()) ExportShowFileHook(path_.c_str());
        return kReaderOk;
    }

    int32_t SetOptions(const void* block, int32_t bytes) override {
        if (!block) return kReaderNoPointer;
        Mp3Options o = Mp3ExportShared();
        // Laid over the current settings, so a short block leaves the later fields as they were
        // and a negative size changes nothing. The fields are then brought into range, except the
        // bit rate, which Open tests against its table.
        std::memcpy(&o, block, size_t(std::clamp<int32_t>(bytes, 0, int32_t(sizeof o))));
        o.mo_Mode = o.mo_Mode == 1 || o.mo_Mode == 3 ? o.mo_Mode : 0;
        o.mo_Fast = o.mo_Fast ? 1 : 0;
        o.mo_Emphasis = o.mo_Emphasis == 1 || o.mo_Emphasis == 3 ? o.mo_Emphasis : 0;
        o.mo_Form = 1;
        Mp3ExportSetShared(o);
        return kReaderOk;
    }

    int32_t GetOptions(const void** block, int32_t* bytes) override {
        // The caller gets a pointer to this member, so it holds until the next GetOptions or the
        // end of the exporter.
        options_ = Mp3ExportShared();
        if (block) *block = &options_;
        if (bytes) *bytes = int32_t(sizeof options_);
        return kReaderOk;
    }

private:
    // The emphasis combo lists none, 50/15 µs and CCITT J.17 (the encoder's 0, 1 and 3).
    static int32_t EmphasisIndex(int32_t emphasis) { return emphasis == 1 ? 1 : emphasis == 3 ? 2 : 0; }

    // No bytes is a success: LAME returns 0 while a frame is still filling.
    bool Put(const uint8_t* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, file_) == n; }

    void Abandon() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        // Called through the library, so lib_ must still be held. The destructor's body runs
        // before the members go, which keeps this order.
        if (gf_) lib_->close(gf_);
        gf_ = nullptr;
        open_ = false;
    }

    std::shared_ptr<Lame> lib_;
    ReaderWaveFormat input_{};
    lame_global_flags* gf_ = nullptr;
    FILE* file_ = nullptr;
    std::string path_;
    // Larger than what it holds after a call, so the count LAME returns is written, not size().
    std::vector<uint8_t> out_;
    Mp3Options options_{};
    int32_t channels_ = 0;
    bool open_ = false, failed_ = false;
};

}  // namespace

const char* Mp3EncoderLibrary() { return kLameName; }

VideoExport2* CreateMp3Exporter() {
    std::shared_ptr<Lame> lib = Library();
    if (!lib) return nullptr;
    // The exporter takes over this share of the library. Without memory for it the result is null
    // and the share is released.
    return new (std::nothrow) Mp3Exporter(std::move(lib));
}
