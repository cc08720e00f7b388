// The MPEG audio exporter (kind 2): Layer II written by the codec layer's encoder as a raw
// stream. The encoder keeps the partial frame; Close has it encode that frame filled up with
// silence, so the file holds every sample written.
#include "media/Mp2Export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/services/DialogsService.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"
#include "media/MpegTables.h"

namespace {

using mpegtables::InTable;
using mpegtables::kMpeg2Rates;
using mpegtables::kSampleRates;

constexpr const char* kEncoderName = "mp2";
constexpr const char* kJointEncoderName = "libtwolame";
constexpr int32_t kJointStereo = 1;
// ISO/IEC 11172-3 Layer II, and the part of it the settings dialog offers.
constexpr int32_t kMp2ExportMpeg1Rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// Leaves out 32, 48, 56 and 80 kbit/s. Those can still arrive through SetOptions, and Open accepts
// them by the fuller table above.
constexpr int32_t kDialogRates[] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// Layer II at the MPEG-1 sample rates allows a single channel no more than this.
constexpr int32_t kMonoMaxKbit = 192;
constexpr int32_t kMpeg2MaxKbit = 160;

mpegtables::SharedOptions<Mp2Options> g_settings(Mp2Options{256, 0, 1});

Mp2Options Shared() { return g_settings.Get(); }
void SetShared(const Mp2Options& o) { g_settings.Set(o); }

// A mode outside 0 to 3 becomes plain stereo, so 7 gives 0.
int32_t CleanMode(int32_t mode) { return mode >= 0 && mode <= 3 ? mode : 0; }

// Runs as Open, any number of Write calls, then Close, after which it can be opened again. The
// settings are shared by the exporters of the run, so Open reads them afresh and later changes do
// not touch a running encoder.
class Mp2Exporter final : public VideoExport2 {
public:
    ~Mp2Exporter() override { Abandon(); }

    int32_t Configure(const void* settings, void* outFormat, uint32_t) override {
        // A caller that brings its own settings or asks for a format gets no dialog.
        if (settings || outFormat) return kReaderOk;
        Mp2Options o = Shared();
        const bool low = input_.wf_Rate > 0 && input_.wf_Rate < 32000;
        int32_t mode = o.mp_Mode;
        // The number after a table is its length and must follow it: kDialogRates has 10 entries.
        // The null pointers stand where the MP3 exporter passes its extra choices. A source rate
        // of 0, not yet known, gets the MPEG-1 list.
        const int32_t chosen = low ? svc::dialogs::RunBitrateDialog(kMpeg2Rates, 14, o.mp_BitRate, nullptr, nullptr, &mode, nullptr)
                                   : svc::dialogs::RunBitrateDialog(kDialogRates, 10, o.mp_BitRate, nullptr, nullptr, &mode, nullptr);
        // Nothing is stored when the dialog gives no rate, so the old settings stay.
        if (chosen <= 0) return kReaderFailed;
        o.mp_BitRate = chosen;
        o.mp_Mode = CleanMode(mode);
        SetShared(o);
        return kReaderOk;
    }

    int32_t SetStreamInfo(const ReaderWaveFormat* source, int32_t) override {
        if (source) input_ = *source;
        return kReaderOk;
    }

    int32_t Describe(ExportDescription* d, ReaderWaveFormat*) override {
        if (!d) return kReaderOk;
        const Mp2Options o = Shared();
        // A mono source is shown as mono whatever mode is set, as Open will encode it.
        const int32_t mode = input_.wf_Channels == 1 ? 3 : o.mp_Mode;
        std::snprintf(d->ed_Text, sizeof d->ed_Text, "MPEG %d kBit/s %s", o.mp_BitRate,
                      mode == 1 ? " JS" : mode == 3 ? "Mono" : "Stereo");
        DescribeAudioStream(d, o.mp_BitRate);
        d->ed_Flags = 3;
        return kReaderOk;
    }

    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override {
        if (source) input_ = *source;
        if (!path || open_) return kReaderFailed;
        if (input_.wf_Channels == 0 && input_.wf_Rate == 0) return kReaderFailed;
        // Tag 1 is plain PCM. Write reads the block as int16_t, so no other sample form may pass.
        if (input_.wf_Bits != 16 || input_.wf_Tag != 1) return kReaderInvalidArg;
        const int32_t rate = int32_t(input_.wf_Rate);
        if ((input_.wf_Channels != 1 && input_.wf_Channels != 2) || !InTable(kSampleRates, rate)) return kReaderFailed;
        Mp2Options o = Shared();
        inChannels_ = input_.wf_Channels;
        const bool mono = inChannels_ == 1 || o.mp_Mode == 3;
        // Below 32 kHz the stream is MPEG-2, whose Layer II table stops at 160 kbit/s.
        const bool low = rate < 32000;
        const int32_t cap = low ? kMpeg2MaxKbit : mono ? kMonoMaxKbit : 0;
        // A mono source at 48 kHz with 256 kbit/s set is encoded at 192. The lowered rate is
        // stored too, so GetOptions reports the one in use.
        if (cap && o.mp_BitRate > cap) {
            o.mp_BitRate = cap;
            SetShared(o);
        }
        if (!(low ? InTable(kMpeg2Rates, o.mp_BitRate) : InTable(kMp2ExportMpeg1Rates, o.mp_BitRate))) return kReaderFailed;
        outChannels_ = mono ? 1 : 2;
        // The layer's own Layer II encoder codes the channels apart; joint stereo takes the one
        // that sets the mode, and plain stereo where that one is missing.
        encoder_.reset();
        if (!mono && o.mp_Mode == 1)
            encoder_ = codec::MakeStreamEncoder(kJointEncoderName, 2, rate, o.mp_BitRate, kJointStereo);
        if (!encoder_) encoder_ = codec::MakeStreamEncoder(kEncoderName, outChannels_, rate, o.mp_BitRate);
        if (!encoder_) return kReaderFailed;
        // Opened after the encoder exists, because "wb" empties an existing file and a refused
        // setting should not cost the user that file.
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
        // After a failed Write the encoder is not flushed, but the file is still closed and the
        // failure reported.
        if (ok) {
            out_.clear();
            ok = encoder_->Finish(&out_) && Put();
        }
        // fclose stands first so that it runs even when ok is false. Its result counts because
        // buffered bytes may reach the disk only now.
        ok = std::fclose(file_) == 0 && ok;
        // Cleared so that Abandon does not close the file a second time.
        file_ = nullptr;
        Abandon();
        return ok ? kReaderOk : kReaderFailed;
    }

    int32_t Write(const ExportBlock& block) override {
        if (block.eb_Kind != kExportAudioFrames || !open_ || failed_ || block.eb_Frames < 0 ||
            (block.eb_Frames > 0 && !block.eb_Data))
            return kReaderFailed;
        const auto* in = static_cast<const int16_t*>(block.eb_Data);
        const int32_t frames = block.eb_Frames;
        // Emptied first, so Put writes just the bytes this block yields.
        out_.clear();
        bool ok;
        if (inChannels_ == 2 && outChannels_ == 1) {
            mix_.resize(size_t(frames));
            // The sum is formed in 32 bits: 32767 + 32767 = 65534 would overflow 16 bits, and half
            // of it fits again. Halves are cut towards zero, so 30000 and 20001 give 25000.
            for (int32_t i = 0; i < frames; ++i) mix_[size_t(i)] = int16_t((int32_t(in[2 * i]) + in[2 * i + 1]) / 2);
            ok = encoder_->Encode(mix_.data(), frames, &out_);
        } else {
            ok = encoder_->Encode(in, frames, &out_);
        }
        if (!ok || !Put()) {
            // Stays set until the next Open, so further blocks are refused and Close reports the
            // failure.
            failed_ = true;
            return kReaderFailed;
        }
        // Bytes of input, not of output: 1000 stereo frames give 4000 even when they were mixed to
        // mono.
        if (block.eb_Taken) *block.eb_Taken = frames * inChannels_ * 2;
        return kReaderOk;
    }

    int32_t ShowResult() override {
        if (ExportShowFileHook && !path_.empty()) ExportShowFileHook(path_.c_str());
        return kReaderOk;
    }

    int32_t SetOptions(const void* block, int32_t bytes) override {
        if (!block) return kReaderNoPointer;
        Mp2Options o = Shared();
        // Copied over the current settings, so a short block changes just its leading fields: 4
        // bytes set the bit rate alone. A negative size copies nothing. The bit rate is not
        // checked until Open.
        std::memcpy(&o, block, size_t(std::clamp<int32_t>(bytes, 0, int32_t(sizeof o))));
        o.mp_Mode = CleanMode(o.mp_Mode);
        o.mp_Form = 1;
        SetShared(o);
        return kReaderOk;
    }

    int32_t GetOptions(const void** block, int32_t* bytes) override {
        // Kept in a member because the caller receives a pointer; it holds until the next
        // GetOptions or the end of the exporter.
        options_ = Shared();
        if (block) *block = &options_;
        if (bytes) *bytes = int32_t(sizeof options_);
        return kReaderOk;
    }

private:
    // An empty result is a success, since a short block may not complete an MPEG frame.
    bool Put() { return out_.empty() || std::fwrite(out_.data(), 1, out_.size(), file_) == out_.size(); }

    // Can be called in any state and more than once. path_ is left alone, so ShowResult still
    // works after Close.
    void Abandon() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        encoder_.reset();
        open_ = false;
    }

    ReaderWaveFormat input_{};
    std::unique_ptr<codec::Encoder> encoder_;
    FILE* file_ = nullptr;
    std::string path_;
    std::vector<uint8_t> out_;
    std::vector<int16_t> mix_;
    Mp2Options options_{};
    int32_t inChannels_ = 0, outChannels_ = 0;
    bool open_ = false, failed_ = false;
};

}  // namespace

const char* Mp2EncoderMissing() {
    // Static because the caller gets a pointer to it; the next call writes the same buffer.
    static char text[160];
    if (!codec::Available()) return codec::CodecLibraryName();
    std::snprintf(text, sizeof text, "the %s encoder of %s", kEncoderName, codec::CodecLibraryName());
    return text;
}

VideoExport2* CreateMp2Exporter() {
    // Builds an encoder for common settings and drops it again, just to learn whether one can be
    // had. The joint stereo encoder is not tried, as Open can do without it.
    if (!codec::Available() || !codec::MakeStreamEncoder(kEncoderName, 2, 44100, 256)) return nullptr;
    return new (std::nothrow) Mp2Exporter();
}
