// The clip and range commands with their refusals, the range border steps, the noise print
// copy and the single-channel switches.
#include <algorithm>
#include <cstdint>
#include <strings.h>
#include <string>
#include <cstdio>

#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "core/Lists.h"
#include "app/doc/DocCommands.h"
#include "app/doc/DocFamilies.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/WaitWindows.h"
#include "controls/services/VipViewService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Clip.h"
#include "edit/RangeEdit.h"
#include "edit/TrackEdit.h"
#include "edit/VipViews.h"
#include "edit/WaveUndo.h"
#include "ui/edit/EffectPreview.h"
#include "engine/render/ObjectResampler.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/Redraw.h"
#include "view/ViewInput.h"

namespace {

// Runs the clip, noise-sample and single-channel commands of a project window through one table
// that pairs command ids with a run function and an update function. Most commands first tell
// apart a wave project, a plain VIP and a VIP that is a view: a plain VIP goes to the track and
// object edits, a view is resolved to the wave project behind it, a wave project is worked on
// directly. GetNoiseSample and CopyRangeAsProject find the source frames, create a new project and
// fill it inside a LongOperation, and delete it again when the copy fails or ContinueProcessing
// was cleared meanwhile.
enum : UINT {
    kCmdClear = 33296, kCmdCopyClear = 33297, kCmdCopy = 33299, kCmdNoAction1 = 33287, kCmdNoAction2 = 33293,
    kCmdNoiseSample = 33234, kCmdStartLeft = 33176, kCmdStartRight = 33177, kCmdEndLeft = 33178, kCmdEndRight = 33179,
    kCmdRecallF1 = 32831, kCmdOnlyLeft = 33834, kCmdOnlyRight = 33835, kCmdCopyAs = 33077,
};
// Bits of pi_Flags; OnlyChannel leaves at most one of them set.
constexpr uint32_t kOnlyLeft = 0x800, kOnlyRight = 0x1000;
constexpr int32_t kStrEffect = 592, kDocRangeFamilyStrNoObjects = 21250, kDocRangeFamilyStrOutsideObject = 262, kStrMidiRefused = 19143,
                  kStrNoiseCopy = 263;
constexpr int32_t kPitchMouseBit = 0x2000;

bool DocRangeFamilyIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
// A view is a VIP with an extra state bit, so it passes DocRangeFamilyIsVip as well; code that
// treats the two differently has to test for the view or the plain VIP.
bool DocRangeFamilyIsView(const ProjektInfo* pi) { return DocRangeFamilyIsVip(pi) && (pi->pi_State & kPsVipView); }
bool DocRangeFamilyIsPlainVip(const ProjektInfo* pi) { return DocRangeFamilyIsVip(pi) && !DocRangeFamilyIsView(pi); }
// The borders may be stored in either order: ri_Left 900 and ri_Right 300 give a range from 300 to
// 900. Needs a project, unlike the kind tests above.
int32_t DocRangeFamilyRangeStart(const ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
int32_t RangeEnd(const ProjektInfo* pi) { return std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
// The low four bits of pi_Format are compared as one value, not tested as flags.
bool DocRangeFamilyIsMidi(const ProjektInfo* pi) { return pi && (pi->pi_Format & 0xF) == kSdkMidi; }

// Mode for ZeroRange from the channel switches: 1 for right only, 2 for left only, 0 when neither
// is set.
int32_t ZeroMode(const ProjektInfo* pi) {
    return (pi->pi_Flags & kOnlyRight) ? 1 : (pi->pi_Flags & kOnlyLeft) ? 2 : 0;
}

// The long-operation marks around long work.
struct LongOperation {
    // ContinueProcessing is set to 1 at both ends, so an abort of earlier work does not stop this
    // work and an abort here does not reach the next. Whoever wants to know about an abort must
    // read it before this object is destroyed.
    explicit LongOperation(ProjektInfo* pi) : mark(pi) { ContinueProcessing = 1; }
    ~LongOperation() { ContinueProcessing = 1; }
    CLongOperation mark;
};

// A VIP view zeroes its wave project's range; the wave step is tied to the view's copy so the
// view's Undo brings the samples back.
void ZeroThroughView(ProjektInfo* view) {
    PlayListEntry* object = nullptr;
    if (!svc::vipviews::ResolveVipRangeToSource(view, 0, &object) || !object) return;
    ProjektInfo* wave = object->ple_PI;
    if (!wave || wave->pi_Kind != kProjektWave) return;
    // Remembered so that the step ZeroRange may add can be told from those already in the list.
    const ListNode* newest = ListFirst(&wave->pi_WaveUndoList);
    {
        // The inner block ends this guard before the view's own undo copy is made. The channel
        // mode comes from the view, whose switches the user sees, not from the wave.
        WaveUndoThroughView through(wave);
        if (!ZeroRange(wave, ZeroMode(view))) return;
    }
    ++view->pi_EditCount;
    ProjektInfo* copy = CreateUndoProjekt(view, kStrEffect, 0, 0);
    // An unchanged list head means no new wave step was recorded, and the view's copy must not be
    // tied to an older edit.
    if (ListFirst(&wave->pi_WaveUndoList) != newest) TieUndoCopyToWave(copy, wave);
    RedrawProjectWindow(view, nullptr, 0);
}

// Unlike CopyClear, this accepts a view and zeroes the wave behind it; a plain VIP loses tracks or
// range instead.
void Clear(ProjektInfo* pi, UINT) {
    if (DocRangeFamilyIsPlainVip(pi)) {
        DeleteTracksOrRange(pi, 0, 2);
        return;
    }
    if (!RequireEditableWaveProject(pi, true)) return;
    if (DocRangeFamilyIsView(pi)) ZeroThroughView(pi);
    else if (ZeroRange(pi, ZeroMode(pi))) RedrawProjectWindow(pi, nullptr, 0);
}
void ClearUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    ApplyDocRule(pi, DocRangeFamilyIsPlainVip(pi) ? DocRule::kVipRange : DocRule::kEditableWaveOrView, cmd);
}

// Every VIP, views included, is cut as tracks. For a wave project the copy comes first and a
// failed copy returns before any sample is zeroed.
void CopyClear(ProjektInfo* pi, UINT) {
    if (DocRangeFamilyIsVip(pi)) {
        CutTracks(pi, 0, 2);
        return;
    }
    if (!RequireEditableWaveProject(pi, false)) return;
    if (IsMidiProjectOrSelection(pi)) {
        ShowMessage(GetResString(kStrMidiRefused, "Not available in Midi-Projects !"), kMbOk);
        return;
    }
    {
        LongOperation marks(pi);
        if (!CopyToClip(pi)) return;
    }
    // Mode 0 is passed whatever the single-channel switches say.
    if (ZeroRange(pi, 0)) RedrawProjectWindow(pi, nullptr, 0);
}
void CopyClearUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    ApplyDocRule(pi, DocRangeFamilyIsVip(pi) ? DocRule::kVipRange : DocRule::kEditableWave, cmd);
}

void CopyRange(ProjektInfo* pi, UINT) { CopyTracksToClip(pi, 0, nullptr, 0); }
void VipRangeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { ApplyDocRule(pi, DocRule::kVipRange, cmd); }

// The four step ids are consecutive, so the distance from kCmdStartLeft is the step number 0 to 3;
// kCmdEndLeft gives 33178 - 33176 = 2.
void StepBorder(ProjektInfo* pi, UINT id) {
    // In this mouse mode, with an object selected in a VIP, the two end steps change pitch by 0.01
    // and leave the range alone. The start steps still move the border.
    if ((id == kCmdEndLeft || id == kCmdEndRight) && DocRangeFamilyIsVip(pi) && (EffectiveMouseMode(pi) & kPitchMouseBit) &&
        GetFirstSelectedObject(pi)) {
        NudgeSelectedObjectsPitch(pi, id == kCmdEndLeft ? -0.01 : 0.01);
        return;
    }
    StepRangeBorder(pi, int32_t(id - kCmdStartLeft));
}

void RecallF1(ProjektInfo* pi, UINT) { RecallRangeF(pi, 1); }

// Toggles one switch and clears the other. With left set, choosing right gives 0x800 ^ 0x1000 =
// 0x1800, and masking out 0x800 leaves 0x1000; choosing right again gives 0.
void OnlyChannel(ProjektInfo* pi, UINT id) {
    if (!CanProcessSingleChannel(pi)) return;
    const uint32_t mine = id == kCmdOnlyLeft ? kOnlyLeft : kOnlyRight;
    const uint32_t other = mine == kOnlyLeft ? kOnlyRight : kOnlyLeft;
    pi->pi_Flags = (pi->pi_Flags ^ mine) & ~other;
    RedrawProjectWindow(pi, nullptr, 0);
}
void OnlyChannelUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(CanProcessSingleChannel(pi));
    cmd->SetCheck((pi->pi_Flags & (cmd->id == kCmdOnlyLeft ? kOnlyLeft : kOnlyRight)) != 0);
}

void NoiseSample(ProjektInfo* pi, UINT) { GetNoiseSample(pi); }
// A plain VIP also needs a selected object whose project is not MIDI. Whether the range lies
// inside that object is tested only when the command runs, which then shows a message.
void NoiseSampleUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    bool on = pi->pi_Length > 0 && DocRangeFamilyRangeStart(pi) != RangeEnd(pi) && !IsMidiProjectOrSelection(pi);
    if (on && DocRangeFamilyIsPlainVip(pi)) {
        const PlayListEntry* o = GetFirstSelectedObject(pi);
        on = o && o->ple_PI && !DocRangeFamilyIsMidi(o->ple_PI);
    } else if (on) {
        on = pi->pi_Kind == kProjektWave || DocRangeFamilyIsView(pi);
    }
    cmd->Enable(on);
}

void CopyAs(ProjektInfo* pi, UINT) { CopyRangeAsProject(pi); }
// An empty range does not disable the command; CopyRangeAsProject answers that with a message.
void CopyAsUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(pi->pi_Length > 0 && (pi->pi_Kind == kProjektWave || DocRangeFamilyIsView(pi)) && !IsMidiProjectOrSelection(pi));
}

// The wave project and its frames behind the marked range of a wave project or a VIP view.
bool WaveRangeSource(ProjektInfo* pi, int32_t a, int32_t b, ProjektInfo** source, int64_t* from, int64_t* length) {
    *source = pi, *from = a, *length = int64_t(b) - a;
    // Anything but a view is its own source: a = 1000 and b = 5000 give from 1000 and length 4000.
    // A plain VIP would pass here too, so callers sort it out first.
    if (!DocRangeFamilyIsView(pi)) return true;
    ProjektInfo* wave = nullptr;
    int32_t sa = a, sb = b;
    // On failure the outputs still describe the view itself, so the result must be checked before
    // they are used.
    if (!ResolveVIPRangeToSource(pi, 0, &wave, &sa, &sb, nullptr, a, b) || !wave) return false;
    *source = wave, *from = sa, *length = int64_t(sb) - sa;
    return true;
}

// "<title> Copy", then "<title> Copy 2" and on, a name no open project has.
void CopyName(const ProjektInfo* source, char* name, size_t size) {
    std::string title = source->pi_Name;
    // Cuts the extension, "Drum.wav" to "Drum"; a name whose only dot comes first is kept whole.
    if (const size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) title.resize(dot);
    for (int32_t n = 1;; ++n) {
        std::snprintf(name, size, n == 1 ? "%s Copy" : "%s Copy %d", title.c_str(), int(n));
        bool taken = false;
        for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
            for (ListNode* node = ListFirst(list); node && !taken; node = ListNext(node)) {
                std::string other = FromNode<ProjektInfo>(node)->pi_Name;
                // Open projects are compared without extension and without regard to case, so
                // "DRUM COPY.wav" already blocks "Drum Copy".
                if (const size_t dot = other.rfind('.'); dot != std::string::npos && dot > 0) other.resize(dot);
                taken = strcasecmp(other.c_str(), name) == 0;
            }
        // The search ends at 999, even if that name is taken too.
        if (!taken || n >= 999) return;
    }
}

void DocRangeFamilyNoAction(ProjektInfo*, UINT) {}
void DocRangeFamilyDisabled(ProjektInfo*, ui::CmdUI* cmd) { cmd->Enable(false); }

// Each row holds the first and last id it covers: StepBorder serves four ids, OnlyChannel two, the
// others one each.
const DocCommandEntry kDocRangeFamilyEntries[] = {
    {kCmdClear, kCmdClear, Clear, ClearUpdate},
    {kCmdCopyClear, kCmdCopyClear, CopyClear, CopyClearUpdate},
    {kCmdCopy, kCmdCopy, CopyRange, VipRangeUpdate},
    {kCmdNoAction1, kCmdNoAction1, DocRangeFamilyNoAction, DocRangeFamilyDisabled},
    {kCmdNoAction2, kCmdNoAction2, DocRangeFamilyNoAction, DocRangeFamilyDisabled},
    {kCmdNoiseSample, kCmdNoiseSample, NoiseSample, NoiseSampleUpdate},
    {kCmdCopyAs, kCmdCopyAs, CopyAs, CopyAsUpdate},
    {kCmdStartLeft, kCmdEndRight, StepBorder, nullptr},
    {kCmdRecallF1, kCmdRecallF1, RecallF1, nullptr},
    {kCmdOnlyLeft, kCmdOnlyRight, OnlyChannel, OnlyChannelUpdate},
};

}  // namespace

DocCommandTable RangeFamilyCommands() { return {std::begin(kDocRangeFamilyEntries), std::end(kDocRangeFamilyEntries)}; }

// Returns 1 once the noise project is filled, 0 on every refusal, failure or abort.
int32_t GetNoiseSample(ProjektInfo* pi) {
    if (!pi || IsMidiProjectOrSelection(pi)) return 0;
    LongOperation marks(pi);
    int32_t a = DocRangeFamilyRangeStart(pi), b = RangeEnd(pi);
    if (a == b) {
        ShowMessage(GetResString(21266, "No range marked!"), kMbOk);
        return 0;
    }
    ProjektInfo* source = pi;
    int64_t from = a, length = int64_t(b) - a;
    if (DocRangeFamilyIsVip(pi)) {
        if (DocRangeFamilyIsView(pi)) {
            if (!WaveRangeSource(pi, a, b, &source, &from, &length)) return 0;
        } else {
            PlayListEntry* o = GetFirstSelectedObject(pi);
            if (!o || !o->ple_PI) {
                ShowMessage(GetResString(kDocRangeFamilyStrNoObjects, "No objects selected"), kMbOk);
                return 0;
            }
            // The samples are read from this one object's source, so the range must lie within it;
            // touching its borders is allowed.
            if (a < o->ple_StartZeit || b > o->ple_EndZeit) {
                ShowMessage(GetResString(kDocRangeFamilyStrOutsideObject, "The marked range is outside the selected object!"),
                            kMbOk);
                return 0;
            }
            // Converts project time to source frames. With a divisor of 0.5, source start 2000,
            // object start 1000 and a range from 3000 to 4000, length is 500 and from is (2000 +
            // 3000 - 1000) * 0.5 = 2000.
            const double stretch = ObjectStretchDivisor(o);
            source = o->ple_PI;
            length = int64_t(double(b - a) * stretch);
            from = int64_t(double(int64_t(o->ple_SourceStart) + a - o->ple_StartZeit) * stretch);
        }
    }
    // The conversion rounds down, so a very short range can end up with no frames.
    if (length <= 0 || !source) return 0;
    ProjektInfo* noise = CreateNoiseSampleProject(source, length);
    if (!noise) return 0;
    const int32_t copied = CopyProjectSamples(source, noise, int32_t(from), int32_t(length), 0, kStrNoiseCopy);
    if (!copied || !ContinueProcessing) {
        CloseProjectDeleteFiles(noise);
        return 0;
    }
    InitProjectView(noise);
    if (noise->pi_Format & kSdkFile) FlushHdWaveProject(noise);
    // The project the command came from is activated last, not the new one.
    ActivateProjekt(pi, 0);
    return 1;
}

// A plain VIP is refused because the copy needs a single wave project as its source. Returns 1
// only when the new project is complete.
int32_t CopyRangeAsProject(ProjektInfo* pi) {
    if (!pi || !Global || IsMidiProjectOrSelection(pi) || !(pi->pi_Kind == kProjektWave || DocRangeFamilyIsView(pi))) return 0;
    LongOperation marks(pi);
    const int32_t a = DocRangeFamilyRangeStart(pi), b = RangeEnd(pi);
    if (a == b) {
        ShowMessage(GetResString(21266, "No range marked!"), kMbOk);
        return 0;
    }
    ProjektInfo* source = nullptr;
    int64_t from = 0, length = 0;
    if (!WaveRangeSource(pi, a, b, &source, &from, &length) || !source || length <= 0) return 0;
    // Null when the source has no track; the copy then gets 16 bits.
    const SampleInfo* first = FirstTrack(source);
    char name[kMaxPath], folder[kMaxPath];
    CopyName(source, name, sizeof name);
    std::snprintf(folder, sizeof folder, "%s", source->pi_Folder);
    NewProjectParams p{};
    p.np_Length = length;
    p.np_Kind = kProjektWave;
    p.np_Tracks = TrackCount(source);
    p.np_Rate = source->pi_Rate;
    p.np_Tempo = source->pi_Tempo;
    p.np_TicksPerBeat = source->pi_TicksPerBeat;
    p.np_Bits = first ? first->si_Bits : 16;
    // In memory: nothing is written beside the user's files until the copy is saved.
    p.np_Format = kSfRam | (source->pi_Format & (kSfMono | kSfStereo));
    p.np_Name = name;
    p.np_Folder = folder;
    ProjektInfo* made = svc::windows::NewDocument(&p, 0);
    if (!made) return 0;
    if (!CopyProjectSamples(source, made, int32_t(from), int32_t(length), 0, 0) || !ContinueProcessing) {
        CloseProjectDeleteFiles(made);
        return 0;
    }
    InitProjectView(made);
    svc::view::RedrawProject(made);
    return 1;
}
