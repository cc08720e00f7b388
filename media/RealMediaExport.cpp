// The Real Audio exporter over the codec layer's RealMedia writer. The one codec there is has a
// single rate: input of any rate and channel count goes through the layer's resampler to 8 kHz
// mono.
#include "media/RealMediaExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/SettingsService.h"
#include "media/ScriptExport.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"

namespace {

constexpr const char* kRmMuxer = "rm";
constexpr const char* kRmEncoder = "real_144";
constexpr const char* kRmSection = "Real Media Export";
// The bit rate here serves Describe, which reports 8000 / 1000 = 8; Open hands the writer 0
// instead.
constexpr int32_t kRmRate = 8000, kRmChannels = 1, kRmBitRate = 8000;

// The index is the audience's bit number, so the order must match the bits in
// RealExportSettings::audiences and the mask 0x1FF, bits 0 to 8.
constexpr const char* kAudienceNames[kRealAudienceCount] = {
    "28 k Modem", "56 k Modem", "ISDN Single", "ISDN Dual", "LAN Low", "LAN High",
    "DSL 256 kBit/s", "DSL 384 kBit/s", "DSL 512 kBit/s"};

// Built byte by byte, so the result does not depend on the machine's byte order or on alignment:
// 01 02 00 00 gives 1 + 2 * 256 = 513.
int32_t RmLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void RmPutLe32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
// Ends at the first zero byte or at the field's size, so a field filled to its last byte without a
// terminator is not read past its end.
std::string RmField(const uint8_t* p, size_t size) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}
// Copies at most size - 1 bytes and writes no terminator itself; it relies on the field being
// zeroed beforehand, as RmBlock does.
void RmPutField(uint8_t* p, size_t size, const std::string& v) { std::memcpy(p, v.data(), std::min(v.size(), size - 1)); }

// Lays the settings out at fixed offsets, each being the previous offset plus its field size: 4 +
// 64 = 68, 68 + 256 = 324, up to the last number at 1160, which ends at 1164. SetOptions reads the
// same offsets, so the two must change together. Settings without a place here, such as the video
// size, do not travel in the block.
std::vector<uint8_t> RmBlock(const RealExportSettings& s) {
    std::vector<uint8_t> b(size_t(kRealOptionsBytes), 0);
    RmPutLe32(&b[0], s.multirate);
    RmPutField(&b[4], 64, s.keywords);
    RmPutField(&b[68], 256, s.description);
    RmPutField(&b[324], 64, s.generator);
    RmPutField(&b[388], 256, s.author);
    RmPutField(&b[644], 256, s.copyright);
    RmPutField(&b[900], 256, s.title);
    RmPutLe32(&b[1156], s.audioContent);
    RmPutLe32(&b[1160], int32_t(s.audiences));
    return b;
}

// Takes 16-bit PCM blocks between Open and Close and writes them as 8 kHz mono. The settings come
// from Configure, SetOptions or, failing both, the settings file on first need. SetTargetPath has
// to come before the Open it is meant for, and SetMarkers before Close, which is where the markers
// are written out.
class RealExporter final : public VideoExport2 {
public:
    int32_t Configure(const void*, void*, uint32_t) override {
        const std::string missing = RealMediaMissing();
        if (!missing.empty()) {
            ShowMessage(missing.c_str(), kMbOk);
            return kReaderFailed;
        }
        // The dialog edits a copy, so cancelling it, or leaving it with audio content 0, keeps the
        // exporter's settings as they were.
        RealMediaDialogData d;
        d.settings = s_;
        if (!markers_.empty()) d.creationFlags |= 2;
        if (svc::dialogs::RunRealMediaDialog(&d) != 1 || d.settings.audioContent == 0) return kReaderFailed;
        s_ = d.settings;
        s_.valid = 1;
        configured_ = true;
        return kReaderOk;
    }

    // Nothing is stored here, since Open takes the input format from its source argument.
    int32_t SetStreamInfo(const ReaderWaveFormat*, int32_t) override { return kReaderOk; }

    int32_t Describe(ExportDescription* d, ReaderWaveFormat*) override {
        if (!Ready()) return int32_t(0x80040001u);
        if (!d) return kReaderOk;
        const std::string text = RealDescribeText(s_.audiences);
        std::snprintf(d->ed_Text, sizeof d->ed_Text, "%s", text.c_str());
        DescribeAudioStream(d, kRmBitRate / 1000);
        d->ed_Flags = s_.twoPass ? 2 : 0;
        return kReaderOk;
    }

    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override {
        if (!path) return kReaderNoPointer;
        // Without a source the format from an earlier Open is used again; on a new exporter that
        // is all zero and fails the 16-bit PCM test below.
        if (source) input_ = *source;
        if (input_.wf_Bits != 16 || input_.wf_Tag != 1) return kReaderInvalidArg;
        if (writer_ || !Ready() || input_.wf_Channels < 1 || input_.wf_Channels > 2 || input_.wf_Rate == 0)
            return kReaderFailed;
        // The writer goes to path, while path_ remembers the final name when one was set, so that
        // the marker companions and ShowResult use the name the user sees. The target serves one
        // Open and is cleared.
        path_ = target_.empty() ? std::string(path) : target_;
        target_.clear();
        frames_ = 0;
        codec::MediaWriterSpec spec;
        spec.muxer = kRmMuxer;
        spec.encoder = kRmEncoder;
        spec.channels = kRmChannels;
        spec.rate = kRmRate;
        spec.bitRate = 0;
        spec.tags = {{"title", s_.title}, {"author", s_.author}, {"copyright", s_.copyright},
                     {"comment", s_.description}};
        inChannels_ = input_.wf_Channels;
        // Input that is already 8 kHz mono goes to the writer as it is, with no resampler; 44.1
        // kHz stereo, or 8 kHz stereo, needs one. It is made before the writer so that a refusal
        // here leaves no file behind.
        if (int32_t(input_.wf_Rate) != kRmRate || inChannels_ != kRmChannels) {
            resampler_ = codec::MakeResampler(inChannels_, int32_t(input_.wf_Rate), kRmChannels, kRmRate);
            if (!resampler_) return kReaderFailed;
        }
        writer_ = codec::OpenMediaWriter(path, spec);
        if (!writer_) {
            resampler_.reset();
            // A writer that failed to open may have left a partial file, which is removed.
            std::remove(path);
            return kReaderFailed;
        }
        return kReaderOk;
    }

    int32_t Close(ProjektInfo*) override {
        if (!writer_) return kReaderFailed;
        bool ok = true;
        // The resampler may still hold the end of the sound, so it is drained before the writer
        // finishes. The output is mono, which makes the number of samples the number of frames.
        if (resampler_) {
            converted_.clear();
            ok = resampler_->Finish(&converted_) && writer_->Write(converted_.data(), int32_t(converted_.size()));
        }
        // Finish stands first so that it runs even when draining failed; the other way round the
        // short circuit would skip it.
        ok = writer_->Finish() && ok;
        writer_.reset();
        resampler_.reset();
        // The stream has no event track: the markers become the timed texts of the companions.
        if (ok && s_.markers && !markers_.empty() && input_.wf_Rate > 0) {
            RealMediaScripts scripts(path_, s_.videoWidth, s_.videoHeight);
            // Marker positions and frames_ count input frames, so the times use the input rate,
            // not 8000: frame 66150 at 44100 Hz is 1500 ms. Markers beyond the last written frame
            // are left out, and a text that cannot be added makes Close report failure.
            const double rate = double(input_.wf_Rate);
            for (const ExportMarker& m : markers_)
                if (m.em_Frame <= frames_ && scripts.AddText(m.em_Name.c_str(), std::llround(double(m.em_Frame) * 1000.0 / rate)) < 0)
                    ok = false;
            if (scripts.Finish(std::llround(double(frames_) * 1000.0 / rate)) < 0) ok = false;
        }
        return ok ? kReaderOk : kReaderFailed;
    }

    int32_t Write(const ExportBlock& block) override {
        // An empty block may come without data; a block with frames may not, and kinds other than
        // audio frames are refused.
        if (block.eb_Kind != kExportAudioFrames || !writer_ || block.eb_Frames < 0 || (block.eb_Frames > 0 && !block.eb_Data))
            return kReaderFailed;
        const auto* in = static_cast<const int16_t*>(block.eb_Data);
        bool ok;
        if (resampler_) {
            converted_.clear();
            ok = resampler_->Convert(in, block.eb_Frames, &converted_) &&
                 writer_->Write(converted_.data(), int32_t(converted_.size()));
        } else {
            ok = writer_->Write(in, block.eb_Frames);
        }
        if (ok) frames_ += block.eb_Frames;
        // Reported in bytes of the input, not of the converted output: 100 stereo frames are 100 *
        // 2 * 2 = 400.
        if (block.eb_Taken) *block.eb_Taken = block.eb_Frames * inChannels_ * 2;
        return ok ? kReaderOk : kReaderFailed;
    }

    int32_t ShowResult() override {
        if (ExportShowFileHook && !path_.empty()) ExportShowFileHook(path_.c_str());
        return kReaderOk;
    }

    void SetTargetPath(const char* path) override { target_ = path ? path : ""; }
    void SetMarkers(const std::vector<ExportMarker>& markers) override { markers_ = markers; }

    int32_t SetOptions(const void* block, int32_t bytes) override {
        if (!block) return kReaderNoPointer;
        RealExportSettings base = s_;  // the texts start empty
        base.keywords = base.description = base.generator = base.author = base.copyright = base.title = "";
        // The caller's bytes are laid over a block of the current settings, so a short block
        // changes just its leading fields: with 4 bytes only multirate is replaced, the other
        // numbers stay and the texts become empty. Bytes beyond kRealOptionsBytes are ignored.
        std::vector<uint8_t> b = RmBlock(base);
        if (bytes > 0) std::memcpy(b.data(), block, size_t(std::min(bytes, kRealOptionsBytes)));
        s_.multirate = RmLe32(&b[0]);
        s_.keywords = RmField(&b[4], 64);
        s_.description = RmField(&b[68], 256);
        s_.generator = RmField(&b[324], 64);
        s_.author = RmField(&b[388], 256);
        s_.copyright = RmField(&b[644], 256);
        s_.title = RmField(&b[900], 256);
        s_.audioContent = RmLe32(&b[1156]);
        s_.audiences = uint32_t(RmLe32(&b[1160]));
        s_.valid = 1;
        // Audio content must be 1 to 4; 0 is what an unset choice looks like to Configure.
        if (s_.audioContent < 1 || s_.audioContent > 4) return kReaderFailed;
        configured_ = true;
        return kReaderOk;
    }

    int32_t GetOptions(const void** block, int32_t* bytes) override {
        // The block lives in a member, so the returned pointer holds until the next GetOptions
        // call or the end of the exporter.
        options_ = RmBlock(s_);
        if (block) *block = options_.data();
        if (bytes) *bytes = kRealOptionsBytes;
        return kReaderOk;
    }

private:
    // Without Configure or SetOptions the settings file's choice is taken.
    bool Ready() {
        // The settings file is read at most once, and not at all after Configure or SetOptions
        // succeeded, so it cannot overwrite their choice.
        if (configured_) return true;
        ReadRealMediaSettings(&s_);
        if (s_.audioContent == 0) s_.audioContent = 1;
        configured_ = true;
        return true;
    }

    RealExportSettings s_;
    ReaderWaveFormat input_{};
    std::unique_ptr<codec::MediaWriter> writer_;
    std::unique_ptr<codec::Resampler> resampler_;
    std::vector<int16_t> converted_;
    std::vector<uint8_t> options_;
    std::string path_, target_;
    int32_t inChannels_ = 2;
    std::vector<ExportMarker> markers_;
    // Input frames written since Open, counted before resampling.
    int64_t frames_ = 0;
    bool configured_ = false;
};

int32_t RmReadInt(const char* key, int32_t def) { return svc::settings::IniGetInt(kRmSection, key, def); }
void RmReadText(const char* key, std::string* target) {
    char buffer[1024] = "";
    svc::settings::IniGetString(kRmSection, key, "", buffer, int32_t(sizeof buffer));
    // An empty or missing entry leaves the target's text as it was.
    if (buffer[0]) *target = buffer;
}
void RmReadSwitch(const char* key, int32_t* target) {
    // -1 stands for a missing key: that, or any negative value, keeps the current switch, and
    // other values become 0 or 1.
    const int32_t v = RmReadInt(key, -1);
    if (v >= 0) *target = v ? 1 : 0;
}
void RmWriteInt(const char* key, int32_t v) { svc::settings::IniWriteString(kRmSection, key, std::to_string(v).c_str()); }

}  // namespace

const char* RealAudienceName(int32_t bit) { return bit >= 0 && bit < kRealAudienceCount ? kAudienceNames[bit] : ""; }

// Fills s from the settings file over what it already holds; missing texts and switches keep their
// values, while the clamped numbers fall back to the defaults given here. The title is neither
// read here nor written by WriteRealMediaSettings.
void ReadRealMediaSettings(RealExportSettings* s) {
    RmReadText("Author", &s->author);
    RmReadText("Copyright", &s->copyright);
    RmReadText("Description", &s->description);
    RmReadText("Keywords", &s->keywords);
    RmReadText("Generator", &s->generator);
    const int32_t targets = RmReadInt("Targets", 0);
    if (targets != 0) s->audiences = uint32_t(targets) & 0x1FF;
    // Stored from 0 in the file but held from 1 in memory: 0 to 3 becomes 1 to 4, and a missing
    // key gives 2.
    s->audioContent = std::clamp(RmReadInt("AudioContent", 1), 0, 3) + 1;
    s->videoFormat = std::clamp(RmReadInt("VideoFormat", 0), 0, 4);
    RmReadSwitch("HQResize", &s->highQualityResize);
    RmReadSwitch("InvTelecine", &s->inverseTelecine);
    RmReadSwitch("Deinterlace", &s->deinterlace);
    // One setting is kept as two switches in the file. It is split first so that a missing key
    // keeps its half of the current choice; if both are on, high wins.
    int32_t low = s->noiseFilter == 2, high = s->noiseFilter == 3;
    RmReadSwitch("NoiseFilterLow", &low);
    RmReadSwitch("NoiseFilterHigh", &high);
    s->noiseFilter = high ? 3 : low ? 2 : 1;
    RmReadSwitch("Indexable", &s->indexable);
    RmReadSwitch("ListJanus", &s->listJanus);
    RmReadSwitch("Two-Pass", &s->twoPass);
    RmReadSwitch("Multirate", &s->multirate);
    s->videoHeight = std::clamp(RmReadInt("VideoHeight", 120), 120, 720);
    s->videoWidth = std::clamp(RmReadInt("VideoWidth", 160), 160, 576);
}

void WriteRealMediaSettings(const RealExportSettings& s) {
    svc::settings::IniWriteString(kRmSection, "Author", s.author.c_str());
    svc::settings::IniWriteString(kRmSection, "Copyright", s.copyright.c_str());
    svc::settings::IniWriteString(kRmSection, "Description", s.description.c_str());
    svc::settings::IniWriteString(kRmSection, "Keywords", s.keywords.c_str());
    svc::settings::IniWriteString(kRmSection, "Generator", s.generator.c_str());
    RmWriteInt("Targets", int32_t(s.audiences));
    // The reverse of the step in ReadRealMediaSettings: 4 is written as 3. An unset 0 is also
    // written as 0 and so comes back as 1.
    RmWriteInt("AudioContent", std::max(0, s.audioContent - 1));
    RmWriteInt("VideoFormat", s.videoFormat);
    RmWriteInt("HQResize", s.highQualityResize);
    RmWriteInt("InvTelecine", s.inverseTelecine);
    RmWriteInt("Deinterlace", s.deinterlace);
    RmWriteInt("NoiseFilterLow", s.noiseFilter == 2);
    RmWriteInt("NoiseFilterHigh", s.noiseFilter == 3);
    RmWriteInt("Indexable", s.indexable);
    RmWriteInt("ListJanus", s.listJanus);
    RmWriteInt("Two-Pass", s.twoPass);
    RmWriteInt("Multirate", s.multirate);
    RmWriteInt("VideoHeight", s.videoHeight);
    RmWriteInt("VideoWidth", s.videoWidth);
}

// Returns the audiences after a click and never an empty set. Without multirate the clicked one
// replaces the rest, whatever checked says. With it the bit is set or cleared: 0b101 with bit 2
// unchecked gives 0b001, and unchecking bit 0 after that leaves 0b001.
uint32_t RealAudiencesAfterClick(uint32_t audiences, int32_t bit, bool checked, bool multirate) {
    if (bit < 0) bit = 0;  // the multirate button counts as the first modem
    const uint32_t mask = 1u << bit;
    if (!multirate) return mask;
    audiences = checked ? audiences | mask : audiences & ~mask;
    return audiences ? audiences : mask;
}

std::string RealDescribeText(uint32_t audiences) {
    if (!(audiences & 0x1FF)) return {};
    static const std::pair<int32_t, const char*> kOrder[] = {
        {0, "28 kBit/s"}, {1, "56 kBit/s"}, {6, "256 kBit/s"}, {7, "384 kBit/s"}, {8, "512 kBit/s"},
        {3, "128 kBit/s"}, {2, "64 kBit/s"}, {5, "LAN high"}, {4, "LAN low"}};
    std::string text = "Real  ";
    for (const auto& [bit, name] : kOrder)
        if (audiences & (1u << bit)) text += name;
    // Limits the text to 67 characters: all nine names would make 6 + 82 = 88, so the last ones
    // are cut off.
    return text.substr(0, 67);
}

// An empty result means both parts are present; otherwise it is a text that Configure shows as it
// stands. The encoder is probed with the same channels and rate that Open uses.
std::string RealMediaMissing() {
    const bool muxer = codec::HasMuxer(kRmMuxer);
    const bool encoder = codec::ProbeEncoder(kRmEncoder, kRmChannels, kRmRate, 0, nullptr, nullptr);
    if (muxer && encoder) return {};
    std::string what = !muxer && !encoder ? "the \"rm\" muxer and the \"real_144\" encoder"
                       : !muxer           ? "the \"rm\" muxer"
                                          : "the \"real_144\" encoder";
    return "Real Audio (needs " + what + " of the codec libraries)";
}

VideoExport2* CreateRealMediaExporter() {
    // Null stands both for missing codec parts and, through nothrow, for a failed allocation. The
    // caller owns the exporter.
    if (!RealMediaMissing().empty()) return nullptr;
    return new (std::nothrow) RealExporter();
}
