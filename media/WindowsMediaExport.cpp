// The Windows Media exporter over the codec layer's ASF writer. The profile decides the stream's
// rate and channels; input at another rate or channel count goes through the layer's resampler.
#include "media/WindowsMediaExport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/SettingsService.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"

namespace {

// Exports 16-bit PCM audio as a Windows Media file through the codec layer, optionally adding
// playlists and slideshow pages. A profile from the encoder-checked system list or from the
// built-in table fixes the output rate, channels and bit rate. Configure, SetOptions or, failing
// both, the settings file picks that profile; Open then creates the writer and, where needed, a
// resampler, Write feeds them and Close flushes and releases them. ShowResult relies on the path
// and playlist flag left by Open. The free functions below the class convert settings to and from
// the settings file and a fixed-layout options block.
constexpr const char* kWmMuxer = "asf";
constexpr const char* kWmEncoder = "wmav2";
constexpr const char* kWmSection = "Windows Media Export";

struct ProfileRow {
    int32_t kbit, rate, channels;
};
// 128 kbit/s at 44.1 kHz first: the choice of a settings file without "ActiveProfile".
constexpr ProfileRow kSystemProfiles[] = {
    {128, 44100, 2}, {192, 44100, 2}, {160, 44100, 2}, {96, 44100, 2}, {64, 44100, 2}, {48, 44100, 2},
    {320, 44100, 2}, {256, 48000, 2}, {128, 48000, 2}, {40, 32000, 2}, {32, 22050, 2}, {64, 44100, 1},
    {48, 44100, 1},  {32, 44100, 1},
};

// The type is the lookup key of BuildWindowsMediaProfile. The video flag doesn't add a video
// stream here; it makes the codec search prefer the smallest block align instead of the largest.
struct BuiltInRow {
    int32_t type, bitRate, rate, channels;
    bool video;
};
constexpr BuiltInRow kBuiltIn[] = {
    {1, 22000, 32000, 2, false}, {2, 8000, 8000, 1, true},   {4, 40000, 32000, 2, false},
    {8, 10000, 11025, 1, true},  {16, 96000, 44100, 2, false}, {32, 32000, 22050, 2, true},
};

std::string WmText(const char* key) {
    char buffer[1024] = "";
    svc::settings::IniGetString(kWmSection, key, "", buffer, int32_t(sizeof buffer));
    return buffer;
}
// A missing or empty key leaves the target as it was, so an empty text written to the file does
// not clear a text already held in memory.
void WmReadText(const char* key, std::string* target) {
    std::string v = WmText(key);
    if (!v.empty()) *target = std::move(v);
}
// The current value of the target doubles as the default for a missing key, so the caller must set
// it first. A stored 5 becomes 1.
void WmReadSwitch(const char* key, int32_t* target) {
    const int32_t v = svc::settings::IniGetInt(kWmSection, key, *target);
    *target = v ? 1 : 0;
}
void WmWriteInt(const char* key, int32_t v) { svc::settings::IniWriteString(kWmSection, key, std::to_string(v).c_str()); }
void WmWriteText(const char* key, const std::string& v) { svc::settings::IniWriteString(kWmSection, key, v.c_str()); }

// Bytes are assembled in unsigned arithmetic, so the block reads the same on any host byte order
// and a high bit in the last byte is not shifted into a sign. The bytes 14 04 00 00 (hex) give
// 1044.
int32_t WmLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void WmPutLe32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
// A zero-terminated field of `size` bytes: its text up to the terminator.
std::string WmField(const uint8_t* p, size_t size) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}
// Copies at most size - 1 bytes and writes no terminator itself: the destination must already be
// zeroed. A text of 300 bytes in a 256-byte field is cut to 255, leaving the last zero in place.
void WmPutField(uint8_t* p, size_t size, const std::string& v) { std::memcpy(p, v.data(), std::min(v.size(), size - 1)); }

// Holds one export at a time: writer_ is non-null exactly between a successful Open and the next
// Close, and Open, Write and Close test it. The chosen profile and settings outlive a Close, so
// another Open can reuse them.
class WmaExporter final : public VideoExport2 {
public:
    // Non-null settings select a built-in profile by type without a dialog; null runs the dialog.
    // Each failing path returns before profile_ or s_ is touched, so a cancelled dialog keeps the
    // former configuration.
    int32_t Configure(const void* settings, void*, uint32_t) override {
        const std::string missing = WindowsMediaMissing();
        if (!missing.empty()) {
            ShowMessage(missing.c_str(), kMbOk);
            return kReaderFailed;
        }
        if (settings) {
            WindowsMediaProfile p;
            if (BuildWindowsMediaProfile(static_cast<const WindowsMediaBuiltIn*>(settings)->type, &p) < 0)
                return kReaderFailed;
            profile_ = p;
            // A built-in choice has no dialog in which companions could be picked, so choices left
            // from an earlier configuration must not produce playlists, pages or markers now.
            s_.options.scripting = s_.options.localPlaylist = s_.options.webPlaylist = s_.options.slideshowPages = 0;
        } else {
            WindowsMediaDialogData d;
            d.settings = s_;
            // Bit 1 lets the dialog offer marker integration, which makes sense only once
            // SetMarkers has delivered some.
            if (!markers_.empty()) d.creationFlags |= 2;
            d.configuredBefore = configuredBefore_;
            const auto& list = WindowsMediaSystemProfiles();
            // The dialog can be accepted with no profile selected (-1), so the index is checked
            // before it is used on the list.
            if (svc::dialogs::RunWindowsMediaDialog(&d) != 1 || d.chosenProfile < 0 ||
                size_t(d.chosenProfile) >= list.size())
                return kReaderFailed;
            s_ = d.settings;
            profile_ = list[size_t(d.chosenProfile)];
        }
        configuredBefore_ = configured_ = true;
        return kReaderOk;
    }

    int32_t SetStreamInfo(const ReaderWaveFormat* source, int32_t) override {
        if (!source) return kReaderFailed;
        input_ = *source;
        return kReaderOk;
    }

    void SetMarkers(const std::vector<ExportMarker>& markers) override { markers_ = markers; }

    // A null description is just a question whether the exporter is ready. Ready may read the
    // settings file on the way, so this call can fix the profile for the later Open.
    int32_t Describe(ExportDescription* d, ReaderWaveFormat*) override {
        if (!Ready()) return kWmaNotConfigured;
        if (!d) return kReaderOk;
        // The figure comes from the profile's name: "128 kBit/s, 44100 Hz, stereo" gives "WMA  128
        // kBit/s". A built-in profile is named "Custom Profile", which yields 0, and the text is
        // not set here.
        const double kbit = WindowsMediaProfileNumber(profile_.name);
        if (kbit > 0) std::snprintf(d->ed_Text, sizeof d->ed_Text, "WMA  %g kBit/s", kbit);
        DescribeAudioStream(d, profile_.bitRate / 1000);
        d->ed_Flags = localWritten_ ? 1 : 0;
        return kReaderOk;
    }

    // Checks the input format, settles the final name, opens the writer and only then writes the
    // companions. A null source keeps the format given to SetStreamInfo.
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override {
        if (source) input_ = *source;
        // Write reads the data as int16_t, so only PCM (tag 1) with 16 bits per sample can be
        // accepted.
        if (input_.wf_Bits != 16 || input_.wf_Tag != 1) return kReaderInvalidArg;
        if (!path || writer_ || !Ready() || input_.wf_Channels < 1 || input_.wf_Channels > 2 || input_.wf_Rate == 0)
            return kReaderFailed;
        // The writer below still writes to path; path_ is the name the file will finally have, and
        // the playlists and pages must refer to that one. The target is cleared because it counts
        // for a single Open.
        path_ = target_.empty() ? std::string(path) : target_;
        target_.clear();
        localWritten_ = false;
        codec::MediaWriterSpec spec;
        spec.muxer = kWmMuxer;
        spec.encoder = kWmEncoder;
        spec.channels = profile_.channels;
        spec.rate = profile_.rate;
        spec.bitRate = profile_.bitRate;
        spec.tags = {{"title", s_.clip.title}, {"author", s_.clip.author}, {"copyright", s_.clip.copyright},
                     {"comment", s_.clip.description}};
        inChannels_ = input_.wf_Channels;
        // Either difference alone needs the resampler: 48000 Hz stereo into a 44100 Hz stereo
        // profile, or 44100 Hz mono into 44100 Hz stereo. When both match, samples go to the
        // writer untouched.
        if (int32_t(input_.wf_Rate) != spec.rate || inChannels_ != spec.channels) {
            resampler_ = codec::MakeResampler(inChannels_, int32_t(input_.wf_Rate), spec.channels, spec.rate);
            if (!resampler_) return kReaderFailed;
        }
        // Marker positions are frames of the input, so they are divided by the input rate and not
        // the profile's: frame 88200 at 44100 Hz becomes 2.0 seconds, whatever rate is written.
        if (s_.options.scripting && input_.wf_Rate > 0)
            for (const ExportMarker& m : markers_)
                spec.markers.emplace_back(double(m.em_Frame) / double(input_.wf_Rate), m.em_Name);
        writer_ = codec::OpenMediaWriter(path, spec);
        if (!writer_) {
            // Write uses resampler_ whenever it is set, so one left over from a failed Open would
            // wrongly convert the next export whose format needs no conversion.
            resampler_.reset();
            std::remove(path);
            return kReaderFailed;
        }
        // The companions only once the file itself is being written.
        if (s_.options.webPlaylist) {
            // The local playlist is made only without slideshow pages, since ShowResult shows the
            // frameset in that case. localWritten_ records it for ShowResult and Describe.
            if (!s_.options.slideshowPages &&
                WriteWindowsMediaPlaylist(path_, s_.banner, s_.options, false) == kReaderOk)
                localWritten_ = true;
            WriteWindowsMediaPlaylist(path_, s_.banner, s_.options, true);
        }
        if (s_.options.slideshowPages) WriteWindowsMediaPages(path_, s_.options, s_.page);
        return kReaderOk;
    }

    // The resampler is finished first because its last samples still have to pass through the open
    // writer. Both objects are released even on failure, which lets the exporter be opened again.
    int32_t Close(ProjektInfo*) override {
        if (!writer_) return kReaderFailed;
        bool ok = true;
        if (resampler_) {
            converted_.clear();
            ok = resampler_->Finish(&converted_) && Put(converted_);
        }
        // Finish stands on the left of && so that it runs even when flushing the resampler failed;
        // swapped, a failed flush would leave the file unfinished.
        ok = writer_->Finish() && ok;
        writer_.reset();
        resampler_.reset();
        return ok ? kReaderOk : kReaderFailed;
    }

    // Zero frames are accepted even with null data; a negative count or missing data for a
    // positive count is refused.
    int32_t Write(const ExportBlock& block) override {
        if (block.eb_Kind != kExportAudioFrames || !writer_ || block.eb_Frames < 0 || (block.eb_Frames > 0 && !block.eb_Data))
            return kReaderFailed;
        const auto* in = static_cast<const int16_t*>(block.eb_Data);
        bool ok;
        if (resampler_) {
            converted_.clear();
            ok = resampler_->Convert(in, block.eb_Frames, &converted_) && Put(converted_);
        } else {
            ok = writer_->Write(in, block.eb_Frames);
        }
        // Reports consumed input bytes, not what the resampler produced, hence the input channel
        // count and 2 bytes per sample: 1024 stereo frames give 4096. It is set after a failed
        // write too.
        if (block.eb_Taken) *block.eb_Taken = block.eb_Frames * inChannels_ * 2;
        return ok ? kReaderOk : kReaderFailed;
    }

    int32_t WriteStream(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return kReaderNotImplemented; }

    void SetTargetPath(const char* path) override { target_ = path ? path : ""; }

    // Picks the most complete result: the frameset page, else the local playlist, else the media
    // file. Without a hook or an earlier Open there is nothing to show, and that counts as
    // success.
    int32_t ShowResult() override {
        if (!ExportShowFileHook || path_.empty()) return kReaderOk;
        if (s_.options.slideshowPages && !s_.page.pageFileName.empty()) {
            ExportShowFileHook(WindowsMediaFramesetPath(path_, s_.page.pageFileName).c_str());
        } else {
            // The temporary playlist path lives until the end of this full expression, so the
            // pointer stays valid during the hook call but not after it.
            ExportShowFileHook(localWritten_ ? WindowsMediaPlaylistPath(path_, false).c_str() : path_.c_str());
        }
        return kReaderOk;
    }

    int32_t SetOptions(const void* block, int32_t bytes) override {
        if (!block) return kReaderNoPointer;
        // The block is applied to a copy, so an out-of-range profile index is rejected without
        // leaving half of the new settings in s_.
        WindowsMediaExportSettings s = s_;
        ApplyWindowsMediaOptionsBlock(static_cast<const uint8_t*>(block), bytes, &s);
        const auto& list = WindowsMediaSystemProfiles();
        if (s.options.activeProfile < 0 || size_t(s.options.activeProfile) >= list.size()) return kReaderFailed;
        s_ = s;
        profile_ = list[size_t(s.options.activeProfile)];
        configuredBefore_ = configured_ = true;
        return kReaderOk;
    }

    // The pointer handed out refers to options_, owned by the exporter; the next GetOptions
    // replaces its contents and the exporter's destruction ends it.
    int32_t GetOptions(const void** block, int32_t* bytes) override {
        options_ = WindowsMediaOptionsBlock(s_);
        if (block) *block = options_.data();
        if (bytes) *bytes = kWmaOptionsBytes;
        return kReaderOk;
    }

private:
    // Without Configure or SetOptions the settings file's choice is taken (an export started
    // without "Format Settings...").
    bool Ready() {
        if (configured_) return true;
        const auto& list = WindowsMediaSystemProfiles();
        if (list.empty()) return false;
        ReadWindowsMediaSettings(&s_);
        const int32_t at = s_.options.activeProfile;
        // The stored index may come from a run with a longer profile list, so anything out of
        // range falls back to the first entry. Only configured_ is set afterwards: a later dialog
        // is still told that nobody has configured this exporter.
        profile_ = list[at >= 0 && size_t(at) < list.size() ? size_t(at) : 0];
        configured_ = true;
        return true;
    }

    // Converts a count of interleaved samples to frames of the output: 2048 samples in stereo are
    // 1024 frames. It needs an open writer and a profile with at least one channel.
    bool Put(const std::vector<int16_t>& samples) {
        return writer_->Write(samples.data(), int32_t(samples.size() / size_t(profile_.channels)));
    }

    WindowsMediaExportSettings s_;
    WindowsMediaProfile profile_;
    ReaderWaveFormat input_{};
    std::vector<ExportMarker> markers_;
    std::unique_ptr<codec::MediaWriter> writer_;
    std::unique_ptr<codec::Resampler> resampler_;
    std::vector<int16_t> converted_;
    std::vector<uint8_t> options_;
    std::string path_, target_;  // the file's final name; the name the next Open is told
    int32_t inChannels_ = 2;
    bool configured_ = false, configuredBefore_ = false, localWritten_ = false;
};

}  // namespace

// strtod stops at the first character that is no part of a number; end == s means that nothing was
// parsed. Zero and negative numbers give 0 as well.
double WindowsMediaProfileNumber(const std::string& name) {
    const char* s = name.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    return end != s && v > 0 ? v : 0;
}

// The list is built on first use, and the language guarantees a single initialisation even with
// several threads. An index such as activeProfile counts entries of this filtered list, not rows
// of kSystemProfiles: if the encoder refuses the second row, index 1 means the third.
const std::vector<WindowsMediaProfile>& WindowsMediaSystemProfiles() {
    static const std::vector<WindowsMediaProfile> list = [] {
        std::vector<WindowsMediaProfile> l;
        for (const ProfileRow& r : kSystemProfiles) {
            if (!codec::ProbeEncoder(kWmEncoder, r.channels, r.rate, r.kbit * 1000, nullptr, nullptr)) continue;
            char name[64];
            // The name must begin with the kbit/s figure, because WindowsMediaProfileNumber reads
            // it back for the description.
            std::snprintf(name, sizeof name, "%d kBit/s, %d Hz, %s", r.kbit, r.rate, r.channels == 2 ? "stereo" : "mono");
            l.push_back({r.kbit * 1000, r.rate, r.channels, false, name});
        }
        return l;
    }();
    return list;
}

// One pass keeps the best match so far. The align comparisons are strict, so an equal align
// replaces the kept entry and the last of equals wins.
int32_t FindCodecFormat(const std::vector<CodecFormat>& formats, uint16_t tag, int32_t bitRate, int32_t rate,
                        int32_t channels, uint32_t flags, CodecFormat* found) {
    const CodecFormat* kept = nullptr;
    for (const CodecFormat& f : formats) {
        // Encoders may give a byte rate slightly off the nominal one, so it is rounded to the
        // nearest 500 bit/s: 2745 bytes are 21960 bits, plus 250 is 22210, which gives 22000. The
        // 64-bit type keeps the multiplication by 8 from overflowing.
        const int64_t rounded = (int64_t(f.bytesPerSecond) * 8 + 250) / 500 * 500;
        if (f.tag != tag || rounded != bitRate || f.channels != channels || f.rate != rate) continue;
        if (kept && !(flags & 1) && f.blockAlign < kept->blockAlign) continue;
        if (kept && (flags & 1) && f.blockAlign > kept->blockAlign) continue;
        kept = &f;
    }
    if (!kept) return kWmaCodecMissing;
    if (found) *found = *kept;
    return 0;
}

std::vector<CodecFormat> WmaEncoderFormats(int32_t bitRate, int32_t rate, int32_t channels) {
    const int32_t rounded = (bitRate + 250) / 500 * 500;
    int32_t align = 0, bytes = 0;
    if (bitRate <= 0 || !codec::ProbeEncoder(kWmEncoder, channels, rate, rounded, &align, &bytes)) return {};
    return {CodecFormat{kWmaTag, channels, rate, bytes, align}};
}

int32_t BuildWindowsMediaProfile(int32_t type, WindowsMediaProfile* profile) {
    if (!profile) return kReaderInvalidArg;
    // An unknown type keeps this zero row. WmaEncoderFormats returns no format for a bit rate of
    // 0, so the search ends in kWmaCodecMissing without a separate check.
    BuiltInRow row{type, 0, 0, 0, false};
    for (const BuiltInRow& r : kBuiltIn)
        if (r.type == type) row = r;
    CodecFormat f;
    const int32_t r = FindCodecFormat(WmaEncoderFormats(row.bitRate, row.rate, row.channels), kWmaTag, row.bitRate,
                                      row.rate, row.channels, row.video ? 1u : 0u, &f);
    if (r < 0) return r;
    // Takes the rate the encoder really gives, which may differ from the table's by the rounding:
    // a match of 2745 bytes per second for 22000 yields 21960.
    profile->bitRate = f.bytesPerSecond * 8;
    profile->rate = f.rate;
    profile->channels = f.channels;
    profile->video = row.video;
    profile->name = "Custom Profile";
    return 0;
}

// Texts keep their former value when the key is missing or empty, whereas the options fall back to
// 0 and the page switches to the defaults set below.
void ReadWindowsMediaSettings(WindowsMediaExportSettings* s) {
    WindowsMediaBannerInfo& b = s->banner;
    WmReadText("BannerAbstract", &b.bannerAbstract);
    WmReadText("BannerURL", &b.bannerUrl);
    WmReadText("BannerLink", &b.bannerLink);
    WmReadText("ShowAuthor", &b.authorShown);
    WmReadText("ShowMediaRef", &b.mediaBaseUrl);
    WmReadText("ShowLogo", &b.logo);
    WmReadText("ShowCopyright", &b.copyrightShown);
    WmReadText("ClipAuthor", &s->clip.author);
    WmReadText("ClipCopyright", &s->clip.copyright);
    WindowsMediaOptions& o = s->options;
    o.localPlaylist = svc::settings::IniGetInt(kWmSection, "localWVX", 0) ? 1 : 0;
    o.webPlaylist = svc::settings::IniGetInt(kWmSection, "webWVX", 0) ? 1 : 0;
    o.scripting = svc::settings::IniGetInt(kWmSection, "Scripting", 0) ? 1 : 0;
    o.activeProfile = svc::settings::IniGetInt(kWmSection, "ActiveProfile", 0);
    o.slideshowPages = svc::settings::IniGetInt(kWmSection, "Slideshow", 0) ? 1 : 0;
    WindowsMediaWebPageOptions& p = s->page;
    WmReadText("webTitle", &p.pageTitle);
    WmReadText("webFName", &p.pageFileName);
    // These defaults have to precede the WmReadSwitch calls, which use the present value for a key
    // that is missing.
    p.animationAtStart = 1, p.showAudioControls = 1, p.autoRewind = 1, p.autoStart = 1, p.clickToPlay = 0;
    p.contextMenu = 0, p.showControls = 1, p.showDisplay = 1, p.allowDisplaySizeChange = 0, p.showPositionControls = 0;
    p.showStatusBar = 1, p.showTracker = 0, p.transparentAtStart = 0;
    WmReadSwitch("webAnimation", &p.animationAtStart);
    WmReadSwitch("webAudioControls", &p.showAudioControls);
    WmReadSwitch("webAutoRewind", &p.autoRewind);
    WmReadSwitch("webAutoStart", &p.autoStart);
    WmReadSwitch("webClickToPlay", &p.clickToPlay);
    WmReadSwitch("webContextMenu", &p.contextMenu);
    WmReadSwitch("webControls", &p.showControls);
    WmReadSwitch("webDisplay", &p.showDisplay);
    WmReadSwitch("webDisplayChange", &p.allowDisplaySizeChange);
    WmReadSwitch("webPositioning", &p.showPositionControls);
    WmReadSwitch("webStatusBar", &p.showStatusBar);
    WmReadSwitch("webTracker", &p.showTracker);
    WmReadSwitch("webTransparent", &p.transparentAtStart);
}

void WriteWindowsMediaSettings(const WindowsMediaExportSettings& s) {
    const WindowsMediaBannerInfo& b = s.banner;
    WmWriteText("BannerAbstract", b.bannerAbstract);
    WmWriteText("BannerURL", b.bannerUrl);
    WmWriteText("BannerLink", b.bannerLink);
    WmWriteText("ShowAuthor", b.authorShown);
    WmWriteText("ShowMediaRef", b.mediaBaseUrl);
    WmWriteText("ShowLogo", b.logo);
    WmWriteText("ShowCopyright", b.copyrightShown);
    WmWriteText("ClipAuthor", s.clip.author);
    WmWriteText("ClipCopyright", s.clip.copyright);
    WmWriteInt("localWVX", s.options.localPlaylist ? 1 : 0);
    WmWriteInt("webWVX", s.options.webPlaylist ? 1 : 0);
    WmWriteInt("ActiveProfile", s.options.activeProfile);
    WmWriteInt("Slideshow", s.options.slideshowPages ? 1 : 0);
    const WindowsMediaWebPageOptions& p = s.page;
    WmWriteText("webTitle", p.pageTitle);
    WmWriteText("webFName", p.pageFileName);
    WmWriteInt("webAnimation", p.animationAtStart);
    WmWriteInt("webAudioControls", p.showAudioControls);
    WmWriteInt("webAutoRewind", p.autoRewind);
    WmWriteInt("webAutoStart", p.autoStart);
    WmWriteInt("webClickToPlay", p.clickToPlay);
    WmWriteInt("webContextMenu", p.contextMenu);
    WmWriteInt("webControls", p.showControls);
    WmWriteInt("webDisplay", p.showDisplay);
    WmWriteInt("webDisplayChange", p.allowDisplaySizeChange);
    WmWriteInt("webPositioning", p.showPositionControls);
    WmWriteInt("webStatusBar", p.showStatusBar);
    WmWriteInt("webTracker", p.showTracker);
    WmWriteInt("webTransparent", p.transparentAtStart);
}

// Layout: five little-endian 32-bit values at 0 to 19, then four text fields of 256 bytes at 20,
// 276, 532 and 788, ending at 1044. ApplyWindowsMediaOptionsBlock must use the same offsets.
std::vector<uint8_t> WindowsMediaOptionsBlock(const WindowsMediaExportSettings& s) {
    std::vector<uint8_t> b(size_t(kWmaOptionsBytes), 0);
    WmPutLe32(&b[0], s.options.scripting);
    WmPutLe32(&b[4], s.options.localPlaylist);
    WmPutLe32(&b[8], s.options.webPlaylist);
    WmPutLe32(&b[12], s.options.slideshowPages);
    WmPutLe32(&b[16], s.options.activeProfile);
    WmPutField(&b[20], 256, s.clip.title);
    WmPutField(&b[276], 256, s.clip.author);
    WmPutField(&b[532], 256, s.clip.description);
    WmPutField(&b[788], 256, s.clip.copyright);
    return b;
}

void ApplyWindowsMediaOptionsBlock(const uint8_t* block, int32_t bytes, WindowsMediaExportSettings* s) {
    // Starting from the present settings makes a short block a partial update: 20 bytes change the
    // switches and the profile but leave the texts, though cut to 255 bytes. Bytes beyond 1044 are
    // ignored.
    std::vector<uint8_t> b = WindowsMediaOptionsBlock(*s);
    if (block && bytes > 0) std::memcpy(b.data(), block, size_t(std::min(bytes, kWmaOptionsBytes)));
    s->options.scripting = WmLe32(&b[0]);
    s->options.localPlaylist = WmLe32(&b[4]);
    s->options.webPlaylist = WmLe32(&b[8]);
    s->options.slideshowPages = WmLe32(&b[12]);
    s->options.activeProfile = WmLe32(&b[16]);
    s->clip.title = WmField(&b[20], 256);
    s->clip.author = WmField(&b[276], 256);
    s->clip.description = WmField(&b[532], 256);
    s->clip.copyright = WmField(&b[788], 256);
}

std::string WindowsMediaMissing() {
    const bool muxer = codec::HasMuxer(kWmMuxer);
    // The encoder counts as present only if it opens at least one system profile, since without
    // any there would be nothing to choose.
    const bool encoder = !WindowsMediaSystemProfiles().empty();
    if (muxer && encoder) return {};
    std::string what = !muxer && !encoder ? "the \"asf\" muxer and the \"wmav2\" encoder"
                       : !muxer           ? "the \"asf\" muxer"
                                          : "the \"wmav2\" encoder";
    return "Windows Media (needs " + what + " of the codec libraries)";
}

// The caller owns the returned object. Null also results when the allocation fails, because of the
// nothrow form.
VideoExport2* CreateWindowsMediaExporter() {
    if (!WindowsMediaMissing().empty()) return nullptr;
    return new (std::nothrow) WmaExporter();
}
