/*
 * Lets an effect be heard before it is applied, in two ways: live through the preview unit, or
 * offline by copying part of the source into a separate preview project, processing that copy and
 * playing it. Commands may come from a wave project or from a virtual project, where the first
 * selected object leads to the source wave project and positions are converted to its frames. Both
 * ways share the program-wide playback state, and the offline starters act as toggles: when
 * something already plays, they stop it and start nothing.
 */
#include "ui/edit/EffectPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "controls/services/MidiUiService.h"
#include "controls/services/PartnerService.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/EffectProcess.h"
#include "edit/ProjectLength.h"
#include "edit/SampleCopy.h"
#include "ui/edit/EffectDispatcher.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/Transport.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"

namespace {

constexpr int32_t kTextCreatingPreview = 264;

bool In(int32_t n, std::initializer_list<int32_t> list) { return std::find(list.begin(), list.end(), n) != list.end(); }

// strtod leaves end at text when it reads no number, and the default is parsed instead; "abc" for
// PreViewTime therefore gives 4.
double SettingNumber(const char* key, const char* def) {
    char text[32];
    GetSettingString("Factors", key, def, text, int32_t(sizeof text));
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text ? v : std::strtod(def, nullptr);
}
double PreviewSeconds() { return SettingNumber("PreViewTime", "4"); }
double ResampleFactor() {
    const double f = SettingNumber("ResaFaktor", "1.0");
    // StartOfflinePreview divides by this factor, so zero and negative settings become 1.
    return f > 0 ? f : 1.0;
}

// The source of the first selected object of a VIP, its range mapped; null without one.
ProjektInfo* PreviewSource(ProjektInfo* pi, PlayListEntry** object = nullptr) {
    // Anything but a virtual project is its own source and keeps its marked range. For a virtual
    // project the call has a side effect: the source's marked range is rewritten, even when the
    // caller only wants the pointer.
    if (!pi || pi->pi_Kind != kProjektVip) return pi;
    PlayListEntry* e = FindFirstSelectedObject(pi);
    if (!e || !e->ple_PI) return nullptr;
    MapVipRangeToSource(e->ple_PI, e, pi);
    if (object) *object = e;
    return e->ple_PI;
}

// 1 a preview runs in the preview unit, 0 none.
bool PreviewUnitRunning() {
    const int32_t kind = PlayUnits[0].pu_Kind;
    // PlaybackRunning alone does not tell a preview from project or file playback; the kind of
    // unit 0 does.
    return PlaybackRunning && kind != kPuKindProject && kind != kPuKindFile && kind > 0;
}

void TakeSideBits(ProjektInfo* to, ProjektInfo* from) {
    ProjectPlayState* t = GetProjectPlayState(to);
    const ProjectPlayState* f = FindProjectPlayState(from);
    // Only the two side bits are replaced, the target's other bits stay. Without a play state to
    // take from, both are cleared.
    if (t) t->pps_SideBits = (t->pps_SideBits & ~(kSideLeftOnly | kSideRightOnly)) |
                             (f ? f->pps_SideBits & (kSideLeftOnly | kSideRightOnly) : 0);
}

int32_t PlayPreview(ProjektInfo* preview) {
    PlayProject = preview;
    // Speeds below normal are raised to 1.0, faster ones stay. StartPlay is reached only when
    // PreLoadPlay succeeded.
    if (GetPlaybackSpeed() < 1.0) SetPlaybackSpeed(1.0);
    ClearOneShotPlayModes(preview);
    ProjectPlayMode(preview) = kPlayRange;
    if (!PreLoadPlay(preview)) return 0;
    StartPlay(preview, 0);
    return 1;
}

} // namespace

void MapVipRangeToSource(ProjektInfo* source, PlayListEntry* object, ProjektInfo* vip) {
    if (!source || !object || !vip) return;
    int32_t lo = std::min(vip->pi_RangeInfo.ri_Left, vip->pi_RangeInfo.ri_Right);
    int32_t hi = std::max(vip->pi_RangeInfo.ri_Left, vip->pi_RangeInfo.ri_Right);
    const int32_t os = object->ple_StartZeit, oe = object->ple_EndZeit;
    // A range that is not wholly inside the object is not intersected but replaced by the whole
    // object: with an object at 1000 to 5000, a range of 500 to 2000 becomes 1000 to 5000. An
    // empty range at 2000 runs from there to the object's end.
    if (lo < os || hi > oe || lo >= oe) {
        lo = os, hi = oe;
    } else if (lo == hi) {
        hi = oe;
    }
    const int32_t shift = object->ple_SourceStart - os;
    lo += shift, hi += shift;
    if (object->ple_Flags & kPleLoop) {
        const int32_t ls = object->ple_LoopStart, le = object->ple_LoopEnd;
        if (lo < ls) {
            hi = std::min(hi, le);
        } else if (le > ls) {
            // Whole loop passes are taken off so that the range falls into the loop's source
            // frames. With a loop of 1000 to 1400 and a range of 2300 to 2500, three passes of 400
            // come off, giving 1100 to 1300. A range running past the loop end is cut there, since
            // one source range cannot wrap.
            const int32_t passes = (lo - ls) / (le - ls);
            lo -= passes * (le - ls);
            hi -= passes * (le - ls);
            if (hi > le || hi < lo) hi = le;
        }
    }
    const double w = object->ple_Stretch > 0 ? object->ple_Stretch : 1.0;
    MarkedRange r = source->pi_RangeInfo;
    // The stretch factor turns object frames into source frames. The left edge is clamped first
    // because it is the lower bound of the right one, which keeps the range from being inverted.
    r.ri_Left = std::clamp(int32_t(std::lround(lo * w)), 0, source->pi_Length);
    r.ri_Right = std::clamp(int32_t(std::lround(hi * w)), r.ri_Left, source->pi_Length);
    ChangeMarkedRange(source, &source->pi_RangeInfo, &r, 1);
}

int32_t StopEffectPreview(ProjektInfo* pi, int32_t number) {
    ProjektInfo* project = PreviewSource(pi);
    if (!project) return 0;
    // The preview unit is tested first because it also sets PlaybackRunning and needs its own stop
    // call. The result is 1 only when nothing was playing and the play mode was adjusted.
    if (PreviewUnitRunning()) {
        StopPreviewPlay(1);
        return 0;
    }
    if (PlaybackRunning) {
        StopPlay(1);
        return 0;
    }
    int32_t& mode = ProjectPlayMode(project);
    if (In(number, {3, 5, 36, 38, 39}))
        mode = 0;
    else if (In(number, {7, 8, 30, 31, 32, 34, 101}))
        mode &= ~0x40;
    return 1;
}

// Not a plain getter: for a virtual project it also moves the source's marked range, as
// PreviewSource does.
ProjektInfo* EffectPreviewSource(ProjektInfo* pi) { return PreviewSource(pi); }

int32_t StartEffectPreview(ProjektInfo* pi, int32_t number, int32_t channels) {
    ProjektInfo* project = PreviewSource(pi);
    if (!project) return 0;
    if (project != pi) TakeSideBits(project, pi);
    // A negative count means choose here: the first track's channels, or 2 without a track. The
    // later tests override that, so a pair of tracks counts as 2 for some effects, and 31 ends up
    // with 1 whatever the track holds.
    if (channels < 0) {
        SampleInfo* first = FirstTrack(project);
        channels = first ? first->si_Channels : 2;
        if (In(number, {8, 30, 32, 34, 101}) && TrackCount(project) == 2) channels = 2;
        if (In(number, {36, 38, 39})) channels = 2;
        if (number == 31) channels = 1;
    }
    return StartPreviewUnit(project, nullptr, number, channels);
}

int32_t OfflinePreviewFrames(int32_t rate, int32_t start, int32_t end) {
    const int64_t longest = int64_t(double(rate) * PreviewSeconds());
    // The 64-bit arithmetic keeps a long preview time from overflowing before the minimum is
    // taken. At 44100 Hz and 4 seconds the limit is 176400 frames; a shorter range wins, and an
    // empty or inverted one gives 0.
    return int32_t(std::max<int64_t>(0, std::min<int64_t>(longest, int64_t(end) - start)));
}

int32_t StartOfflinePreview(ProjektInfo* pi, int32_t number, ProjektInfo* dialogProject) {
    (void)dialogProject;
    if (!pi) return 0;
    if (PlaybackRunning) {
        StopPlay(1);
        return 0;
    }
    // The stretch numbers read the source frames from the copy and give it their new length.
    const bool stretch = In(number, {15, 16, 17}) && FindEffectEntry(number) && FindEffectEntry(number)->processor;
    const bool copy = stretch || In(number, {1, 5, 10, 30, 31, 32, 34, 35, 36, 37, 38, 39});
    double factor = 1.0;
    if (!stretch && (number == 15 || number == 17)) factor = ResampleFactor();
    // For 16 the clip is made longer than the previewed part by 1/factor: with a factor of 2, 1000
    // frames become 1500, and the resize further down takes 500 off again.
    if (!stretch && number == 16) factor = 1.0 / ResampleFactor() + 1.0;
    ProjektInfo* preview = nullptr;
    int32_t previewLength = 0;  // before the time factor
    ProjektInfo* project = pi;
    if (pi->pi_Kind == kProjektWave) {
        const int32_t start = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        const int32_t end = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        previewLength = OfflinePreviewFrames(pi->pi_Rate, start, end);
        preview = CopyToPreviewProject(pi, copy, start, start + int32_t(previewLength * factor));
    } else {
        PlayListEntry* e = FindFirstSelectedObject(pi);
        if (!e || !e->ple_PI) return 0;
        project = e->ple_PI;
        int32_t o = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        // Only the left edge of the virtual project's range counts; outside the object, the
        // preview starts at the object's beginning. Unlike PreviewSource, this path leaves the
        // source's marked range alone.
        if (o < e->ple_StartZeit || o >= e->ple_EndZeit) o = e->ple_StartZeit;
        o += e->ple_SourceStart - e->ple_StartZeit;
        int64_t length = int64_t(double(project->pi_Rate) * PreviewSeconds());
        if (e->ple_Flags & kPleLoop) {
            const int32_t ls = e->ple_LoopStart, le = e->ple_LoopEnd;
            if (o > ls && le > ls) o -= ((o - ls) / (le - ls)) * (le - ls);
            // After the fold the start lies within one loop pass, so the preview stops at the loop
            // end rather than wrapping round.
            length = std::min<int64_t>(length, le - o);
        } else {
            length = std::min<int64_t>(length, e->ple_SourceEnd - o);
        }
        const double w = e->ple_Stretch > 0 ? e->ple_Stretch : 1.0;
        // Start and length are both scaled by the stretch into source frames; a negative length,
        // from a start behind the end, becomes 0.
        previewLength = int32_t(std::max(0.0, double(length) * w));
        const int32_t from = int32_t(w * o);
        preview = CopyToPreviewProject(project, copy, from, from + int32_t(previewLength * factor));
    }
    if (!preview) return 0;
    if (const EffectEntry* entry = FindEffectEntry(number); entry && entry->processor) {
        EffectCall call;
        // Project and target are both the clip, so the processing works on the copy and, with
        // noUndo set, asks for no undo. If the maker returns null, the clip plays unprocessed.
        call.project = call.target = preview;
        call.number = number;
        call.start = 0;
        call.end = preview->pi_Length;
        std::unique_ptr<EffectProcessor> processor(entry->processor(call));
        if (processor) {
            EffectRunTarget target;
            target.noUndo = 1;
            RunEffectProcessing(preview, number, 0, preview->pi_Length, kChannelsAll, processor.get(), target);
        }
    }
    // A stretch changed the clip's length: all of it plays.
    if (stretch) {
        preview->pi_RangeInfo.ri_Left = 0;
        preview->pi_RangeInfo.ri_Right = preview->pi_Length;
    }
    if (number == 16 && !stretch) {
        ResizeProject(preview, std::max<int64_t>(0, preview->pi_Length - int64_t(previewLength / ResampleFactor())));
        svc::view::ResetView(preview);
    }
    ContinueProcessing = 1;
    TakeSideBits(preview, project);
    return PlayPreview(preview);
}

ProjektInfo* CopyToPreviewProject(ProjektInfo* pi, int32_t copySamples, int32_t start, int32_t end) {
    if (!pi || pi->pi_Kind != kProjektWave) return nullptr;
    // The preview project cannot be its own source, so this is refused before CreatePreviewProject
    // is called.
    if (pi->pi_SpecialKind == kSpecialPreview) {
        ShowMessage(GetResString(21244, "Cannot copy Clip into Clip"), kMbOk);
        return nullptr;
    }
    start = std::max(start, 0);
    end = std::max(end, start);
    ProjektInfo* preview = CreatePreviewProject(pi, end - start);
    if (!preview) return nullptr;
    if (copySamples) {
        // The clip keeps its full requested length even where the source ends sooner. For a source
        // of 1000 frames and a request of 800 to 1100, the clip has 300 frames and 200 are copied.
        const int32_t have = std::clamp(pi->pi_Length - start, 0, end - start);
        CopyProjectSamples(pi, preview, start, have, 0, kTextCreatingPreview);
    }
    CopyRangeEntries(pi, preview, start, end);
    CopyMarkerEntries(pi, preview, start, end, 0, 0, 0);
    svc::view::ResetView(preview);
    // The source's range settings are taken over first, then the edges are set to span the whole
    // clip, because PlayPreview plays the marked range.
    preview->pi_RangeInfo = pi->pi_RangeInfo;
    preview->pi_RangeInfo.ri_Left = 0;
    preview->pi_RangeInfo.ri_Right = preview->pi_Length;
    SampleInfo* first = FirstTrack(preview);
    if (first && (first->si_Format & 0xF) != kSdkRam) svc::windows::FlushHdWaveProject(preview);
    ActivateProjekt(pi, 2);
    return preview;
}

int32_t CopyProjectSamples(ProjektInfo* source, ProjektInfo* target, int32_t sourceStart, int32_t count,
                           int32_t targetStart, int32_t textId) {
    if (!source || !target) return 0;
    ListNode* t = ListFirst(&target->pi_Tracks);
    // Tracks are paired by list order until the shorter list ends. Frames are multiplied by the
    // source track's channel count for both sides, so paired tracks must have the same channel
    // layout; frame 1000 of a stereo track is sample 2000. A failure stops at once and leaves
    // earlier tracks copied.
    for (ListNode* s = ListFirst(&source->pi_Tracks); s && t; s = ListNext(s), t = ListNext(t)) {
        SampleInfo* from = FromNode<SampleInfo>(s);
        SampleInfo* to = FromNode<SampleInfo>(t);
        const int64_t ch = from->si_Channels;
        if (!CopySampleData(from, to, sourceStart * ch, targetStart * ch, int64_t(count) * ch, textId, 1)) return 0;
    }
    return 1;
}

void PlayPreviewProject() {
    if (PlaybackRunning) {
        StopPlay(1);
        return;
    }
    // Replays the existing clip without copying or processing again; without a preview project
    // nothing happens.
    if (ProjektInfo* preview = GetPreviewProject()) PlayPreview(preview);
}

void NotifyPositionChange(ProjektInfo* pi, int32_t position, int32_t kind) {
    (void)kind;
    svc::midiui::SendMtcFullFrame(pi, position);
    svc::midiui::NotifyPositionChange(pi, position);
    svc::partner::SendCursorPosition(pi, position);
}
