/*
 * Writes one project to an AIFF file. ExportAiffFile resolves which project to export, settles the
 * target path, configures an AIFF exporter and wraps it in a GainExporter, which forwards each
 * call and multiplies float samples on the way. Virtual projects go through ExportVipProject and
 * others through ExportProjectSpan, and both feed the wrapper. The width must be configured before
 * the feed format is asked for, and the wrapper must know the feed format before blocks arrive,
 * since that decides whether it scales.
 */
#include "ui/media/AiffExport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "edit/VipViews.h"
#include "media/Aiff.h"
#include "media/Exporter.h"
#include "media/ProjectExport.h"
#include "platform/base/File.h"
#include "project/WavWrite.h"

namespace {

constexpr int32_t kTextOnlyMonoStereo = 21220, kTextExportTitle = 21276, kAiffFilter = 19403;
constexpr int32_t kAiffKind = 5;

// Scales the float blocks the project hands on, so that its peak meets full scale.
class GainExporter final : public VideoExport2 {
public:
    // The inner exporter is borrowed: the caller keeps it alive for as long as this wrapper is
    // used.
    GainExporter(VideoExport2* inner, float gain) : inner_(inner), gain_(gain) {}
    int32_t Configure(const void* s, void* o, uint32_t f) override { return inner_->Configure(s, o, f); }
    int32_t SetStreamInfo(const ReaderWaveFormat* s, int32_t i) override {
        // Format tag 3 is IEEE float in WAVE terms, and 32-bit samples count as float too. A null
        // format leaves the previous answer standing.
        if (s) floats_ = s->wf_Tag == 3 || s->wf_Bits == 32, channels_ = s->wf_Channels;
        return inner_->SetStreamInfo(s, i);
    }
    int32_t Describe(ExportDescription* d, ReaderWaveFormat* t) override { return inner_->Describe(d, t); }
    int32_t Open(const char* p, int32_t a, int32_t b, int32_t c, const ReaderWaveFormat* s, int32_t d) override {
        if (s) floats_ = s->wf_Tag == 3 || s->wf_Bits == 32, channels_ = s->wf_Channels;
        return inner_->Open(p, a, b, c, s, d);
    }
    int32_t Close(ProjektInfo* pi) override { return inner_->Close(pi); }
    int32_t Write(const ExportBlock& block) override {
        // Integer blocks, a gain of exactly 1 and empty blocks go on untouched, so the copy below
        // is made only when samples really change.
        if (!floats_ || gain_ == 1.0f || !block.eb_Data || block.eb_Frames <= 0) return inner_->Write(block);
        const size_t n = size_t(block.eb_Frames) * size_t(std::max(1, channels_));
        scaled_.resize(n);
        const auto* src = static_cast<const float*>(block.eb_Data);
        for (size_t i = 0; i < n; ++i) scaled_[i] = src[i] * gain_;
        // The caller's block is const, so a copy of its header points at the scaled samples. They
        // stay valid until the next Write reuses the buffer.
        ExportBlock b = block;
        b.eb_Data = scaled_.data();
        return inner_->Write(b);
    }
    int32_t ShowResult() override { return inner_->ShowResult(); }
    int32_t SetOptions(const void* b, int32_t n) override { return inner_->SetOptions(b, n); }
    int32_t GetOptions(const void** b, int32_t* n) override { return inner_->GetOptions(b, n); }

private:
    VideoExport2* inner_;
    float gain_;
    bool floats_ = false;
    int32_t channels_ = 1;
    std::vector<float> scaled_;
};

}  // namespace

int32_t ExportAiffFile(ProjektInfo* pi, int32_t bits, const char* path) {
    if (!pi || (bits != 24 && bits != 32)) return 0;
    // The view of a wave project exports that project.
    if (ProjektInfo* wave = (pi->pi_State & kPsVipView) ? GetWaveProjektOfVIP(pi) : nullptr) pi = wave;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return 0;
    if (pi->pi_Kind == kProjektWave && first->si_Channels > 2) {
        ShowMessage(GetResString(kTextOnlyMonoStereo, "Export only allowed with Mono or Stereo projects"), kMbOk);
        return 0;
    }
    char target[kMaxPath] = {};
    if (path && *path) {
        std::snprintf(target, sizeof target, "%s", path);
    } else {
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", pi->pi_Name);
        SetFileExtension(name, ".AIF", 1);
        if (!JoinPath(pi->pi_Folder, name, target)) return 0;
        if (!svc::dialogs::AskSaveName(target, kTextExportTitle, kAiffFilter)) return 0;
        SetFileExtension(target, ".AIF", 0);
    }
    std::unique_ptr<VideoExport2> aiff(CreateAiffExporter());
    if (!aiff) return 0;
    ReaderWaveFormat choice{};
    choice.wf_Tag = bits == 32 ? 3 : 1;
    choice.wf_Bits = uint16_t(bits);
    aiff->Configure(&choice, nullptr, 0);
    // The peak of every channel: a float project above full scale comes down to it.
    float gain = 1.0f;
    // Only a 32-bit wave project can hold samples above full scale here. Dividing by 8388608 (2 to
    // the 23rd) turns the track peak into a factor of full scale.
    if (pi->pi_Kind == kProjektWave && first->si_Bits == 32) {
        double peak = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            peak = std::max(peak, GetFloatTrackPeak(pi, FromNode<SampleInfo>(t)) / 8388608.0);
        // A peak of 2.0 gives a gain of 0.5, while a peak of 0.8 keeps 1.0: quiet projects are not
        // raised.
        if (peak > 1.0) gain = float(1.0 / peak);
    }
    GainExporter exporter(aiff.get(), gain);
    int32_t result;
    if (pi->pi_Kind == kProjektVip) {
        result = ExportVipProject(pi, &exporter, kAiffKind, target, 0);
    } else {
        ReaderWaveFormat feed = ExportFeedFormat(pi, aiff.get(), kAiffKind);
        // Tells the wrapper the sample type before the export starts, so that its float test is
        // settled by the first block.
        exporter.SetStreamInfo(&feed, 0);
        result = ExportProjectSpan(pi, &exporter, kAiffKind, target, 0, pi->pi_Length);
    }
    return result == kExportWritten ? 1 : 0;
}
