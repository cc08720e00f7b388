/*
 * Writes a project, or a span of it, through an exporter, replacing the target only after the new
 * data has been written and closed. Wave projects are read by track cursors and fed to the
 * exporter in blocks; VIP projects are bounced by the mixdown into an ExporterSink. For video
 * sound, a LengthSink in front of that sink fits the mix to the picture length before it is muxed
 * into a new AVI. Each path writes under temporary names beside the target and removes them when
 * it fails or is cancelled.
 */
#include "media/ProjectExport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/devices/SampleConvert.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"
#include "media/ReaderFactory.h"
#include "media/WaveCodec.h"
#include "platform/base/File.h"

namespace {

constexpr int32_t kBlockFrames = 32768;
constexpr int32_t kTextSaving = 21318;

// Cursors of the project's tracks at one frame, freed on every way out.
class TrackCursors {
public:
    TrackCursors(ProjektInfo* pi, int64_t frame) {
        SampleInfo* first = FirstTrack(pi);
        tracks_[0] = first;
        // Exactly two tracks are read as the two channels of one stereo signal; with another count
        // only the first track is used.
        tracks_[1] = TrackCount(pi) == 2 && first ? FromNode<SampleInfo>(ListNext(AsNode(first))) : nullptr;
        for (int i = 0; i < 2 && tracks_[i]; ++i) {
            // The pointer's position counts single values, not frames: frame 1000 of a stereo
            // track is value 2000.
            const int64_t value = frame * std::max(1, tracks_[i]->si_Channels);
            vp_[i] = CreateSamplePointer(tracks_[i], uint32_t(value), kVpRead, __FILE__, __LINE__, 0);
        }
    }
    ~TrackCursors() {
        for (VPointer* vp : vp_)
            if (vp) FreeVPointer(vp, __FILE__, __LINE__);
    }
    // Must be true before Channels, Bytes or Read is called, since they use the first track and
    // its pointer unchecked.
    bool Ok() const { return vp_[0] && (!tracks_[1] || vp_[1]); }
    int32_t Channels() const { return tracks_[1] ? 2 : std::clamp(tracks_[0]->si_Channels, 1, 2); }
    int32_t Bytes() const { return tracks_[0]->si_SampleBytes; }
    // Interleaved values of `frames` frames, native scale.
    void Read(int32_t frames, std::vector<float>* out) {
        const int32_t ch = Channels();
        out->resize(size_t(frames) * size_t(ch));
        if (!tracks_[1]) {
            // A single track already holds its channels interleaved, so one run of frames times
            // channels is enough.
            ReadSamplesFwd(vp_[0], out->data(), frames * ch);
            return;
        }
        // Two tracks are separate streams: each is read into its own scratch buffer, then woven
        // together as first, second, first, second.
        scratch_[0].resize(size_t(frames));
        scratch_[1].resize(size_t(frames));
        ReadSamplesFwd(vp_[0], scratch_[0].data(), frames);
        ReadSamplesFwd(vp_[1], scratch_[1].data(), frames);
        for (int32_t i = 0; i < frames; ++i) {
            (*out)[size_t(2 * i)] = scratch_[0][size_t(i)];
            (*out)[size_t(2 * i + 1)] = scratch_[1][size_t(i)];
        }
    }

private:
    SampleInfo* tracks_[2] = {nullptr, nullptr};
    VPointer* vp_[2] = {nullptr, nullptr};
    std::vector<float> scratch_[2];
};

// The native scale follows the sample size. Two-byte values pass as they are, one-byte values are
// multiplied by 256 (-128 gives -32768), and others are taken as floats around 1.0, rounded and
// limited, so 1.0 gives 32767.
int16_t To16(float native, int32_t bytes) {
    if (bytes == 2) return int16_t(native);
    if (bytes == 1) return int16_t(native * 256.0f);
    const float v = std::nearbyint(native * 32768.0f);
    return int16_t(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v);
}

// Beside the target, with its extension, so the wave exporter's part files follow the name.
std::string TemporaryPath(const std::string& path) {
    // Runs on for the whole process, so successive calls try different names even if the earlier
    // file was never created; the process id keeps parallel processes apart.
    static uint32_t counter = 0;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    for (int i = 0; i < 1000; ++i) {
        char tag[48];
        std::snprintf(tag, sizeof tag, ".export-%d-%u", int(::getpid()), ++counter);
        // For example "/a/song.wav" in process 412 becomes "/a/.song.export-412-1.wav".
        const std::string candidate = folder + "." + stem + tag + ext;
        if (!plat::FileExists(candidate.c_str())) return candidate;
    }
    // An empty result means that a thousand names in a row were taken; callers treat it as a
    // failed export.
    return std::string();
}

// The files an export to `path` makes: the file and, for the wave exporter, its parts.
std::vector<std::string> WrittenFiles(const std::string& path, int32_t kind) {
    // The main file is at index 0 and part k at index k. Lists of the same kind have equal length,
    // which lets MoveIntoPlace pair temporary and target by index.
    std::vector<std::string> files{path};
    if (kind == 0)
        for (int32_t k = 1; k <= kWaveMaxPart; ++k) files.push_back(WavePartPath(path, k));
    return files;
}

// Checks each name first, so it can run after an export that made only some of the files, or none,
// and can run again.
void RemoveAll(const std::string& path, int32_t kind) {
    for (const std::string& f : WrittenFiles(path, kind))
        if (plat::FileExists(f.c_str())) plat::DeleteFile(f.c_str());
}

// The written files take the target's names; parts the old target had beyond them go.
bool MoveIntoPlace(const std::string& temp, const std::string& target, int32_t kind) {
    const std::vector<std::string> from = WrittenFiles(temp, kind), to = WrittenFiles(target, kind);
    // Goes from the highest part down to index 1 and leaves the main file for the final rename, so
    // the main target is not replaced if moving a part fails. With four names the indices are 3,
    // 2, 1; with one name the loop is skipped.
    for (size_t i = from.size(); i-- > 1;) {
        if (plat::FileExists(from[i].c_str())) {
            if (!plat::RenameFile(from[i].c_str(), to[i].c_str())) return false;
        } else if (plat::FileExists(to[i].c_str())) {
            plat::DeleteFile(to[i].c_str());
        }
    }
    return plat::RenameFile(from[0].c_str(), to[0].c_str());
}

// Expects an opened exporter and leaves closing it to the caller, on cancel and failure too.
int32_t WriteFrames(ProjektInfo* pi, VideoExport2* exporter, const ReaderWaveFormat& feed, int64_t start,
                    int64_t end) {
    TrackCursors cursors(pi, start);
    if (!cursors.Ok()) return kExportFailed;
    const int32_t bytes = cursors.Bytes();
    // The width alone decides here: ExportFeedFormat leaves the tag at 1 even when the 32-bit feed
    // carries floats.
    const bool asFloat = feed.wf_Bits == 32;
    std::vector<float> values;
    std::vector<int16_t> pcm;
    ProgressScope progress(end - start, kTextSaving);
    for (int64_t at = start; at < end;) {
        // Cancel is noticed between blocks, before the next one is read.
        if (!progress.Step(at - start)) return kExportCancelled;
        // The last block is shorter: 70000 frames go out as 32768, 32768 and 4464.
        const int32_t n = int32_t(std::min<int64_t>(kBlockFrames, end - at));
        cursors.Read(n, &values);
        const void* data = values.data();
        if (!asFloat) {
            pcm.resize(values.size());
            for (size_t i = 0; i < values.size(); ++i) pcm[i] = To16(values[i], bytes);
            data = pcm.data();
        }
        // Positions are relative to the span, so the exporter sees the first block at 0 whatever
        // the start frame is.
        const ExportBlock block{kExportAudioFrames, at - start, data, n, nullptr};
        if (exporter->Write(block) < 0) return kExportFailed;
        at += n;
    }
    // A cancel at this last step still counts, and ExportProjectSpan then drops the finished data.
    return progress.Step(end - start) ? kExportWritten : kExportCancelled;
}

// An exporter as the mixdown's sink, written under a temporary name beside the target and
// moved over it only when every write and the close succeeded.
class ExporterSink final : public MixdownSink {
public:
    // Borrows the exporter and the project, so both must outlive the sink. The order is Open, any
    // number of writes, then Finish or Discard.
    ExporterSink(VideoExport2* exporter, int32_t kind, ProjektInfo* pi, bool asFloat)
        : exporter_(exporter), kind_(kind), pi_(pi), asFloat_(asFloat) {}
    bool Open(const char* path, int32_t rate, int32_t channels) override {
        target_ = path;
        temp_ = TemporaryPath(target_);
        channels_ = channels;
        if (temp_.empty()) return false;
        ReaderWaveFormat f{};
        f.wf_Tag = 1;
        f.wf_Channels = uint16_t(channels);
        f.wf_Rate = uint32_t(rate);
        f.wf_Bits = asFloat_ ? 32 : 16;
        f.wf_BlockAlign = uint16_t(channels * f.wf_Bits / 8);
        f.wf_AvgBytes = uint32_t(f.wf_BlockAlign) * f.wf_Rate;
        // The exporter learns the final name separately, because the file it opens next carries
        // the temporary one.
        exporter_->SetTargetPath(target_.c_str());
        open_ = OpenExporter(exporter_, temp_.c_str(), &f) == kReaderOk;
        return open_;
    }
    bool WriteFloat(const float* frames, int32_t count) override {
        const size_t n = size_t(count) * size_t(channels_);
        if (asFloat_) {
            // The input is const, so limiting to -1.0..1.0 works on a copy.
            floats_.assign(frames, frames + n);
            for (float& v : floats_) v = std::clamp(v, -1.0f, 1.0f);
            return Put(floats_.data(), count);
        }
        pcm_.resize(n);
        ConvertFloatToPcm16(frames, pcm_.data(), int32_t(n));
        return Put(pcm_.data(), count);
    }
    bool Write16(const int16_t* frames, int32_t count) override {
        if (!asFloat_) return Put(frames, count);
        const size_t n = size_t(count) * size_t(channels_);
        floats_.resize(n);
        // Brings 16-bit input to the float scale: -32768 becomes -1.0 and 16384 becomes 0.5.
        for (size_t i = 0; i < n; ++i) floats_[i] = frames[i] * (1.0f / 32768.0f);
        return Put(floats_.data(), count);
    }
    bool Finish() override {
        if (!open_) return false;
        // Cleared before the work, so a second Finish returns false and a later Discard does not
        // touch the exporter.
        open_ = false;
        bool ok = ok_ && exporter_->Close(pi_) >= 0;
        if (ok) ok = MoveIntoPlace(temp_, target_, kind_);
        if (!ok) RemoveAll(temp_, kind_);
        return ok;
    }
    // May be called again, or after Finish: the exporter is closed only while open, and only files
    // that exist are deleted.
    void Discard() override {
        if (open_) exporter_->Close(nullptr);
        open_ = false;
        if (!temp_.empty()) RemoveAll(temp_, kind_);
    }

private:
    bool Put(const void* data, int32_t count) {
        const ExportBlock block{kExportAudioFrames, position_, data, count, nullptr};
        // The first failure sticks in ok_: later blocks are refused, and Finish removes the
        // temporary files instead of moving them.
        if (!ok_ || exporter_->Write(block) < 0) return ok_ = false;
        position_ += count;
        return true;
    }
    VideoExport2* exporter_;
    int32_t kind_;
    ProjektInfo* pi_;
    bool asFloat_;
    std::string target_, temp_;
    int32_t channels_ = 2;
    int64_t position_ = 0;
    bool open_ = false, ok_ = true;
    std::vector<float> floats_;
    std::vector<int16_t> pcm_;
};

}  // namespace

int32_t ExportVipProject(ProjektInfo* pi, VideoExport2* exporter, int32_t kind, const char* path, int32_t marked) {
    if (!pi || !exporter || !path || !*path || pi->pi_Kind != kProjektVip || plat::IsDirectory(path))
        return kExportFailed;
    // Kinds 5 and 7 take floats. Kind 0 depends on the format the exporter describes: 24-bit PCM
    // or 32-bit float gets a float feed, 16-bit PCM a 16-bit one.
    bool asFloat = kind == 5 || kind == 7;
    if (kind == 0) {
        ReaderWaveFormat target{};
        exporter->Describe(nullptr, &target);
        asFloat = (target.wf_Tag == 1 && target.wf_Bits > 16) || (target.wf_Tag == 3 && target.wf_Bits == 32);
    }
    // The range edges may be stored in either order, so they are sorted first.
    const int64_t left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int64_t right = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // Marker positions count from the start of the bounced sound: the left edge for a marked
    // export, frame 0 for the whole project, where INT64_MAX leaves the end open.
    exporter->SetMarkers(marked ? ProjectSpanMarkers(pi, left, right) : ProjectSpanMarkers(pi, 0, INT64_MAX));
    ExporterSink sink(exporter, kind, pi, asFloat);
    BounceParams p;
    p.bp_Project = pi;
    p.bp_RangeKind = marked ? kBounceMarked : kBounceWhole;
    p.bp_Path = path;
    p.bp_Sink = &sink;
    const int32_t r = BounceToFile(p);
    return r == kBounceDone ? kExportWritten : r == kBounceAborted ? kExportCancelled : kExportFailed;
}

ReaderWaveFormat ProjectPcmFormat(ProjektInfo* pi) {
    ReaderWaveFormat f{};
    FillProjectWaveFormat(pi, &f, 0);
    int32_t isFloat = 0;
    // Only a wave project with 32-bit float samples gets tag 3; otherwise the filled-in tag stays.
    if (pi && pi->pi_Kind == kProjektWave && GetProjectSampleBits(pi, &isFloat) == 32 && isFloat) f.wf_Tag = 3;
    return f;
}

// Chooses what the exporter is fed, not what it writes. Floats are used only if the first track
// has four-byte samples and the exporter can use them; a 16-bit source is fed as 16 bits even to a
// 24-bit target.
ReaderWaveFormat ExportFeedFormat(ProjektInfo* pi, VideoExport2* exporter, int32_t kind) {
    ReaderWaveFormat f{};
    FillProjectWaveFormat(pi, &f, 0);
    SampleInfo* first = FirstTrack(pi);
    bool asFloat = first && first->si_SampleBytes == 4 && (kind == 5 || kind == 7);
    if (first && first->si_SampleBytes == 4 && kind == 0 && exporter) {
        ReaderWaveFormat target{};
        exporter->Describe(nullptr, &target);
        asFloat = (target.wf_Tag == 1 && target.wf_Bits > 16) || (target.wf_Tag == 3 && target.wf_Bits == 32);
    }
    f.wf_Tag = 1;
    f.wf_Bits = asFloat ? 32 : 16;
    f.wf_ExtraSize = 0;
    // The derived sizes must follow the new width: two channels at 32 bits make 8 bytes per frame,
    // and at 44100 Hz 352800 bytes per second.
    f.wf_BlockAlign = uint16_t(f.wf_Channels * f.wf_Bits / 8);
    f.wf_AvgBytes = uint32_t(f.wf_BlockAlign) * f.wf_Rate;
    return f;
}

int32_t ExportProjectSpan(ProjektInfo* pi, VideoExport2* exporter, int32_t kind, const char* path, int64_t start,
                          int64_t end) {
    if (!pi || !exporter || !path || !*path || pi->pi_Kind != kProjektWave || !FirstTrack(pi)) return kExportFailed;
    // The end is limited by the already limited start, so the span cannot be negative: in a
    // project of 1000 frames, 1200..500 becomes the empty span 1000..1000.
    start = std::clamp<int64_t>(start, 0, pi->pi_Length);
    end = std::clamp<int64_t>(end, start, pi->pi_Length);
    // The final rename would replace a file the project's own tracks refer to, so such a target is
    // refused.
    if (plat::IsDirectory(path) || IsProjectSourceFile(pi, path)) return kExportFailed;
    const std::string target = path, temp = TemporaryPath(target);
    if (temp.empty()) return kExportFailed;
    const ReaderWaveFormat feed = ExportFeedFormat(pi, exporter, kind);
    if (exporter) exporter->SetTargetPath(target.c_str());
    exporter->SetMarkers(ProjectSpanMarkers(pi, start, end));
    int32_t result = OpenExporter(exporter, temp.c_str(), &feed) == kReaderOk ? kExportWritten : kExportFailed;
    if (result == kExportWritten) result = WriteFrames(pi, exporter, feed, start, end);
    // Closed in every case, so the exporter lets go of the file before it is removed.
    const int32_t closed = exporter->Close(result == kExportWritten ? pi : nullptr);
    // Data counts as written only once the close succeeds; a cancelled result is kept as
    // cancelled.
    if (result == kExportWritten && closed < 0) result = kExportFailed;
    if (result == kExportWritten && !MoveIntoPlace(temp, target, kind)) result = kExportFailed;
    if (result != kExportWritten) RemoveAll(temp, kind);
    return result;
}

std::vector<ExportMarker> ProjectSpanMarkers(ProjektInfo* pi, int64_t start, int64_t end) {
    std::vector<ExportMarker> out;
    for (ListNode* m = pi ? ListFirst(&pi->pi_MarkerList) : nullptr; m; m = ListNext(m)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(m);
        // The start is included and the end is not: for 1000..5000 a marker at 1000 is stored as 0
        // and one at 5000 is left out. The length limit copes with a name that fills its array
        // without a terminator.
        if (e->ple_SourceStart >= start && e->ple_SourceStart < end)
            out.push_back({e->ple_SourceStart - start, std::string(e->ple_Name, strnlen(e->ple_Name, sizeof e->ple_Name))});
    }
    // Stable, so markers on the same frame keep their list order.
    std::stable_sort(out.begin(), out.end(), [](const ExportMarker& a, const ExportMarker& b) { return a.em_Frame < b.em_Frame; });
    return out;
}

bool IsProjectSourceFile(ProjektInfo* pi, const char* path) {
    if (!pi || !path) return false;
    std::error_code ec;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        const SIExtension* e = FromNode<SampleInfo>(t)->si_Extension;
        // Compares the files themselves rather than the text of the paths, so another spelling or
        // a link is recognised. The error code keeps a missing file from throwing; it counts as no
        // match.
        if (e && e->sie_Path[0] && std::filesystem::equivalent(path, e->sie_Path, ec)) return true;
    }
    return false;
}

std::vector<ExportSpan> CdTrackSpans(ProjektInfo* pi, int64_t start, int64_t end) {
    std::vector<ExportSpan> spans;
    if (!pi) return spans;
    std::vector<int64_t> marks;
    int64_t cdEnd = end;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        // A marker with both flags counts as a track start only. Among several end markers the
        // earliest wins.
        if (m->ple_Flags & kMarkerCdTrack) marks.push_back(m->ple_SourceStart);
        else if (m->ple_Flags & kMarkerCdEnd) cdEnd = std::min<int64_t>(cdEnd, m->ple_SourceStart);
    }
    std::sort(marks.begin(), marks.end());
    for (size_t i = 0; i < marks.size(); ++i) {
        // Each track runs to the next mark, the last one to the CD end, all cut to the span. Marks
        // 0, 1000 and 3000 with an end marker at 5000 and the span 500..4000 give 500..1000,
        // 1000..3000 and 3000..4000. Duplicate marks give empty tracks, which are dropped.
        const int64_t s = std::max(marks[i], start);
        const int64_t e = std::min(i + 1 < marks.size() ? marks[i + 1] : cdEnd, std::min(cdEnd, end));
        if (e > s) spans.push_back({s, e});
    }
    return spans;
}

std::string CdTrackPath(const std::string& path, int32_t number) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot inside a folder name is no extension: "/a.b/mix" with number 3 gives "/a.b/mix_03",
    // while "/a/mix.wav" gives "/a/mix_03.wav".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    char tag[16];
    std::snprintf(tag, sizeof tag, "_%02d", number);
    return hasExt ? path.substr(0, dot) + tag + path.substr(dot) : path + tag;
}

// The caller owns the returned sink; a null exporter gives null.
MixdownSink* NewExporterSink(VideoExport2* exporter, int32_t kind, ProjektInfo* pi, bool asFloat) {
    return exporter ? new ExporterSink(exporter, kind, pi, asFloat) : nullptr;
}

namespace {

// Exactly `frames` frames into the inner sink: the mix cut there, or silence added after it.
class LengthSink final : public MixdownSink {
public:
    LengthSink(MixdownSink* inner, int64_t frames) : inner_(inner), left_(frames) {}
    bool Open(const char* path, int32_t rate, int32_t channels) override {
        channels_ = channels;
        return inner_->Open(path, rate, channels);
    }
    bool WriteFloat(const float* frames, int32_t count) override {
        // Remembers the sample type of the latest write, so that Finish pads with silence of the
        // same type.
        floats_ = true;
        const int32_t n = Take(count);
        // Once the length is reached, further blocks are dropped but reported as written, so the
        // mixdown does not take the cut for an error.
        return n <= 0 || inner_->WriteFloat(frames, n);
    }
    bool Write16(const int16_t* frames, int32_t count) override {
        floats_ = false;
        const int32_t n = Take(count);
        return n <= 0 || inner_->Write16(frames, n);
    }
    bool Finish() override {
        const size_t block = size_t(kBlockFrames) * size_t(std::max(channels_, 1));
        std::vector<float> f(floats_ ? block : 0, 0.0f);
        std::vector<int16_t> p(floats_ ? 0 : block, 0);
        // Fills what the mix left short: 100000 missing frames go out as three full blocks and one
        // of 1696.
        while (left_ > 0) {
            const int32_t n = Take(kBlockFrames);
            if (!(floats_ ? inner_->WriteFloat(f.data(), n) : inner_->Write16(p.data(), n))) {
                inner_->Discard();
                return false;
            }
        }
        return inner_->Finish();
    }
    void Discard() override { inner_->Discard(); }

private:
    int32_t Take(int32_t count) {
        // With 500 frames left, a block of 1024 yields 500 and the next one 0. The count must not
        // be negative, or the limits of the clamp would be reversed.
        const int32_t n = int32_t(std::clamp<int64_t>(left_, 0, count));
        left_ -= n;
        return n;
    }
    MixdownSink* inner_;
    int64_t left_;
    int32_t channels_ = 2;
    bool floats_ = true;
};

}  // namespace

int32_t ExportVideoSound(ProjektInfo* pi, VideoExport2* exporter, int32_t kind, const char* aviPath,
                         const char* outPath) {
    if (!pi || !exporter || (kind != 0 && kind != 1) || !aviPath || !*aviPath || !outPath || !*outPath ||
        pi->pi_Rate <= 0 || plat::IsDirectory(outPath))
        return kExportFailed;
    // The temporary files go beside the target: its folder must be there.
    const std::string folder = std::filesystem::path(outPath).parent_path().string();
    if (!folder.empty() && !plat::IsDirectory(folder.c_str())) return kExportFailed;
    double seconds = 0;
    if (!codec::VideoStreamSeconds(aviPath, &seconds)) return kExportFailed;
    // The picture sets the length: 10.5 seconds at 44100 Hz are 463050 frames.
    const int64_t frames = std::llround(seconds * pi->pi_Rate);
    // The extension is added to the full output name, so "clip.avi" leads to a hidden name ending
    // in ".wav" or ".mp3".
    const std::string sound = TemporaryPath(std::string(outPath) + (kind == 1 ? ".mp3" : ".wav"));
    const std::string temp = TemporaryPath(outPath);
    if (sound.empty() || temp.empty()) return kExportFailed;
    bool asFloat = false;
    if (kind == 0) {
        ReaderWaveFormat target{};
        exporter->Describe(nullptr, &target);
        asFloat = (target.wf_Tag == 1 && target.wf_Bits > 16) || (target.wf_Tag == 3 && target.wf_Bits == 32);
        // The sound must fit the one wave file the mux reads (no parts).
        const int64_t frameBytes = target.wf_BlockAlign > 0 ? target.wf_BlockAlign : 8;
        if (frames * frameBytes > kWavePartBytes) return kExportFailed;
    }
    ExporterSink inner(exporter, kind, pi, asFloat);
    // The mixdown writes to the length sink, which passes the fitted sound to the exporter sink;
    // both live on the stack until the bounce has returned.
    LengthSink sink(&inner, frames);
    BounceParams p;
    p.bp_Project = pi;
    p.bp_RangeKind = kBounceWhole;
    p.bp_Path = sound;
    p.bp_Sink = &sink;
    const int32_t r = BounceToFile(p);
    if (r != kBounceDone) {
        RemoveAll(sound, kind);
        return r == kBounceAborted ? kExportCancelled : kExportFailed;
    }
    // The new AVI under a temporary name, renamed over the target (the original too) only
    // once it is whole.
    bool ok = codec::MuxVideoWithSound(aviPath, sound.c_str(), temp.c_str());
    // The intermediate sound is no longer needed, whether the mux worked or not.
    RemoveAll(sound, kind);
    if (ok) ok = plat::RenameFile(temp.c_str(), outPath);
    // A temporary AVI still here means the mux or the rename failed; the target keeps its old
    // content.
    if (!ok && plat::FileExists(temp.c_str())) plat::DeleteFile(temp.c_str());
    return ok ? kExportWritten : kExportFailed;
}
