/*
 * Keeps a wave project and the virtual project that shows it in step, so that a wave file can be
 * edited through objects. CreateVIPForWaveProjekt links the two through pi_Objects[kViewSource],
 * and GetWaveProjektOfVIP is the checked way to follow that link. ToggleWaveProjektView swaps
 * between the two, RenderVIPViewToWave turns the view into a new wave file and shows that instead,
 * and ResolveVIPRangeToSource finds or renders the audio behind a range. Effect results are
 * numbered files named after the wave project, deleted once nothing uses them. VipViewProjektStage
 * undoes the link when a view goes, handing marks back first and closing the wave project last.
 */
#include "edit/VipViews.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ProjektTexts.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/CdService.h"
#include "core/services/CommandsService.h"
#include "core/services/MediaService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "core/RangeLists.h"
#include "core/services/DialogsService.h"
#include "edit/Clip.h"
#include "edit/MarkerDelete.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "edit/SampleCopy.h"
#include "edit/ObjectOps.h"
#include "engine/mixdown/Mixdown.h"
#include "platform/audio/WaveDevice.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/ProjectFile.h"

namespace {

constexpr int kViewSource = 19;  // pi_Objects entry: the wave project a view shows
constexpr uint32_t kViewState = 0x4001000;
constexpr uint32_t kNoWindowLoad = 0x800;  // ProgramStateFlags: loads make no window
constexpr uint32_t kWmCommand = 0x0111;
constexpr int kFxResults = 10;

bool IsView(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }

bool VipViewsIsMidi(const ProjektInfo* pi) { return (pi->pi_Format & 0xF) == 8; }

int32_t VipViewsSay(int32_t id, const char* fallback) {
    ShowMessage(GetResString(id, fallback), 0);
    return 0;
}

// Loads without a window of their own: the view is what the user sees.
ProjektInfo* LoadQuietly(const char* path, int32_t importOption) {
    char buffer[kMaxPath];
    // A path that does not fit is refused rather than loaded in shortened form, which could name a
    // different file.
    if (std::snprintf(buffer, sizeof buffer, "%s", path) >= int32_t(sizeof buffer)) return nullptr;
    const uint32_t before = ProgramStateFlags;
    ProgramStateFlags |= kNoWindowLoad;
    ProjektInfo* pi = LoadAudioFile(buffer, importOption, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
    // Puts back only the no-window bit to its earlier state. Other program flags changed during
    // the load are kept, which restoring the whole word would lose.
    ProgramStateFlags = (ProgramStateFlags & ~kNoWindowLoad) | (before & kNoWindowLoad);
    return pi && pi->pi_Kind == kProjektWave ? pi : nullptr;
}

// Markers and ranges of `from` in [a, b] replace those of `to`.
void ReplaceMarks(ProjektInfo* from, ProjektInfo* to, int32_t a, int32_t b) {
    // The current marker and range are cleared because they may point to entries just freed. The
    // marker copy ends at b + 1 so that a marker exactly at b, such as one at the end of the file,
    // is included. Passing a as the target position keeps the marks at their old times.
    ListAccessGuard guard(1);
    FreePlayList(&to->pi_MarkerList, &to->pi_Markers);
    FreePlayList(&to->pi_RangeList, &to->pi_Ranges);
    to->pi_CurrentMarker = nullptr, to->pi_CurrentRange = nullptr;
    CopyRangeEntries(&from->pi_MarkerList, &to->pi_MarkerList, &to->pi_Markers, a, b + 1, a, true);
    CopyRangeEntries(&from->pi_RangeList, &to->pi_RangeList, &to->pi_Ranges, a, b, a, false);
}

void CopyTexts(ProjektInfo* from, ProjektInfo* to) {
    for (int i = 0; i < 9; ++i) SetInfoText(to, i, from->pi_InfoTexts[i]);
    to->pi_SmpteOffset = from->pi_SmpteOffset;
}

// The wave project as the view's one object from 0, its whole length.
PlayListEntry* InsertWholeWave(ProjektInfo* view, ProjektInfo* wave) {
    // InsertProjektIntoVIP is given no source; it works from the program's current wave project
    // and its marked range. Both are therefore set for the call, with the range covering the whole
    // file, and put back afterwards so that the user's selection and current project are
    // unaffected. Null is returned without Global or when the insert fails.
    if (!Global) return nullptr;
    ProjektInfo* before = Global->sb_CurrentWave;
    const MarkedRange range = wave->pi_RangeInfo;
    PlayListEntry* current = wave->pi_CurrentRange;
    Global->sb_CurrentWave = wave;
    wave->pi_CurrentRange = nullptr;
    wave->pi_RangeInfo.ri_Left = 0, wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    PlayListEntry* made = InsertProjektIntoVIP(view, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, nullptr, 0, nullptr, 0, 0);
    wave->pi_RangeInfo = range;
    wave->pi_CurrentRange = current;
    Global->sb_CurrentWave = before;
    if (made) made->ple_Name[0] = 0;
    return made;
}

// Makes the present state the starting point: the edit count is zero, the title is refreshed and a
// state copy is taken. It has to follow the insertion of the object, or that copy would show an
// empty view.
void FreshUndo(ProjektInfo* view) {
    view->pi_EditCount = 0;
    svc::windows::UpdateProjectTitle(view);
    CreateUndoProjekt(view, 508, 1, 0);
}

bool FxResultPath(ProjektInfo* wave, int32_t n, char* path) {
    return MakeFxFileName(wave, path, n, 1, nullptr, 0) != 0;
}

// A source the program made for the view: one of the wave project's effect results.
bool IsProgramMadeSource(ProjektInfo* wave, ProjektInfo* source) {
    // Settles the easy cases first: null gives false, and a project with a special kind gives true
    // even if it is the wave project itself. Any other source is compared by path, ignoring case,
    // with the ten possible effect result names.
    if (!source || source == wave || source->pi_SpecialKind) return source && source->pi_SpecialKind;
    char own[kMaxPath];
    std::snprintf(own, sizeof own, "%s", GetProjektFilePath(source));
    for (int32_t n = 0; n < kFxResults; ++n) {
        char fx[kMaxPath];
        if (FxResultPath(wave, n, fx) && strcasecmp(fx, own) == 0) return true;
    }
    return false;
}

// Deletes the audio file and the two files derived from its path, the one SetExtHDP names and the
// peak file. The projects using them must be closed before the call.
void DeleteWaveFiles(const char* path) {
    char other[kMaxPath];
    plat::DeleteFile(path);
    std::snprintf(other, sizeof other, "%s", path);
    if (SetExtHDP(other, 1)) plat::DeleteFile(other);
    if (MakePeakFileNameFromPath(path, 0, other, kSfFile | kSfWave)) plat::DeleteFile(other);
}

// Every object of the view's tracks goes; sources the program made go with their files once
// nothing plays them.
void DropViewObjects(ProjektInfo* view, ProjektInfo* wave) {
    // Works in two phases. All objects are deleted first while their sources are noted once each,
    // and only then are sources closed, since one source may be played by several objects. At most
    // 64 sources are noted; more than that stay open.
    ProjektInfo* made[64];
    int32_t count = 0;
    for (ListNode* t = ListFirst(&view->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        while (ListNode* o = ListFirst(&si->si_PlayList)) {
            PlayListEntry* e = FromNode<PlayListEntry>(o);
            // The source is read before DeleteObject, as the entry must not be used afterwards.
            // Taking the first node anew each time avoids stepping from a deleted one.
            ProjektInfo* source = e->ple_PI;
            DeleteObject(view, si, e);
            if (source && source != wave && IsProgramMadeSource(wave, source) && count < 64 &&
                std::find(made, made + count, source) == made + count)
                made[count++] = source;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!IsOpenWaveProjekt(made[i]) || IsProjektInUse(made[i]) || made[i]->pi_Window) continue;
        char path[kMaxPath];
        // The path is copied out before CloseProjekt, because the project and its strings are gone
        // by the time the files are deleted.
        std::snprintf(path, sizeof path, "%s", GetProjektFilePath(made[i]));
        CloseProjekt(made[i], 0);
        DeleteWaveFiles(path);
    }
}

void DeleteFxResults(ProjektInfo* wave) {
    for (int32_t n = 0; n < kFxResults; ++n) {
        char fx[kMaxPath];
        if (!FxResultPath(wave, n, fx) || !plat::FileExists(fx)) continue;
        // An effect result that is open is closed first, but one still in use or shown in a window
        // is left alone together with its files.
        if (ProjektInfo* open = FindProject(nullptr, 1, 0, fx)) {
            if (IsProjektInUse(open) || open->pi_Window) continue;
            CloseProjekt(open, 0);
        }
        DeleteWaveFiles(fx);
    }
}

// Closes only when nothing holds the project: it is in the open list, not in use, has no window
// and no view shows it. The last test finds a view through its source link, so a caller giving up
// its own view must clear that link first.
void CloseIfUnused(ProjektInfo* wave) {
    if (wave && IsOpenWaveProjekt(wave) && !IsProjektInUse(wave) && !wave->pi_Window && !FindVIPOfWaveProjekt(wave))
        CloseProjekt(wave, 0);
}

// After a render the envelopes are already contained in the audio, so leaving their curves would
// apply them twice. Band 0 goes to 32767 and band 1 to 0 over the whole length; a band without
// points is not touched.
void FlattenEnvelopes(ProjektInfo* view) {
    SampleInfo* si = FirstTrack(view);
    if (!si) return;
    if (si->si_RubberBands[0].rb_Count) SetEnvelopeSpan(view, si, 0, view->pi_Length, 0, 32767);
    if (si->si_RubberBands[1].rb_Count) SetEnvelopeSpan(view, si, 0, view->pi_Length, 1, 0);
}

// Edits stored in a state file count as well, so a view that was reloaded with an edit count of 0
// is still known to differ from its wave file.
bool ViewHasEdits(const ProjektInfo* view) { return view->pi_EditCount || (view->pi_State & kPsViewStateStored); }

}  // namespace

// The stored pointer is checked against the open wave projects before use, because the wave
// project can be closed independently of the view. Callers should fetch it again after anything
// that may close or replace projects.
ProjektInfo* GetWaveProjektOfVIP(ProjektInfo* vip) {
    if (!IsView(vip)) return nullptr;
    auto* wave = static_cast<ProjektInfo*>(vip->pi_Objects[kViewSource]);
    return wave && IsOpenWaveProjekt(wave) ? wave : nullptr;
}

ProjektInfo* FindVIPOfWaveProjekt(ProjektInfo* wave) {
    if (!Global || !wave) return nullptr;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v))
        if (GetWaveProjektOfVIP(FromNode<ProjektInfo>(v)) == wave) return FromNode<ProjektInfo>(v);
    return nullptr;
}

// The result buffer must hold kMaxPath characters. Whether the folder takes files is tested by
// appending nothing to the state file; if that creates the file, it is deleted again, while an
// existing one keeps its content.
int32_t GetVIPViewFilePath(ProjektInfo* vip, char* result) {
    ProjektInfo* wave = GetWaveProjektOfVIP(vip);
    if (!wave || !result) return 0;
    std::snprintf(result, kMaxPath, "%s", GetProjektFilePath(wave));
    SetFileExtension(result, ".VIP", 1);
    // A folder that takes no file of ours puts the state into the shadow folder.
    const bool existed = plat::FileExists(result);
    if (!plat::AppendToFile(result, "", 0)) MakeShadowPath(result);
    else if (!existed) plat::DeleteFile(result);
    return 1;
}

ProjektInfo* CreateVIPForWaveProjekt(ProjektInfo* wave, int32_t setupOnly, int32_t newWindow) {
    if (!wave || wave->pi_Kind != kProjektWave || VipViewsIsMidi(wave)) return nullptr;
    char name[kMaxPath], folder[kMaxPath];
    std::snprintf(name, sizeof name, "%s", wave->pi_Name);
    if (wave->pi_TrackExt[0]) SetFileExtension(name, wave->pi_TrackExt, 1);
    std::snprintf(folder, sizeof folder, "%s", wave->pi_Folder);
    NewProjectParams np{};
    np.np_Length = wave->pi_Length;
    np.np_Bits = 16;
    np.np_Format = kSfRam;
    np.np_Tracks = 1;
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Kind = kProjektVip;
    np.np_Options = kNpVipView;
    np.np_Rate = wave->pi_Rate;
    np.np_FirstFlaggedTrack = 1;
    np.np_VipType = 9;
    const uint32_t before = ProgramStateFlags;
    if (!newWindow) ProgramStateFlags |= kNoWindowLoad;
    ProjektInfo* view = svc::windows::NewDocument(&np, 0);
    ProgramStateFlags = (ProgramStateFlags & ~kNoWindowLoad) | (before & kNoWindowLoad);
    // Getting the wave project itself or some other kind back counts as failure, so the link set
    // up below can never make a project its own source.
    if (!view || view == wave || view->pi_Kind != kProjektVip) return nullptr;
    if (wave->pi_Window && !setupOnly) svc::windows::ShowProjektWindow(wave, 0);

    std::snprintf(view->pi_Name, sizeof view->pi_Name, "%s", name);
    std::snprintf(view->pi_TrackExt, sizeof view->pi_TrackExt, "%s", wave->pi_TrackExt);
    std::snprintf(view->pi_Folder, sizeof view->pi_Folder, "%s", wave->pi_Folder);
    // The link has two sides: the flag on the wave project says it is shown by a view, and the
    // view's object entry says which project it shows. VipViewProjektStage takes back both.
    wave->pi_State |= kPsVipView;
    view->pi_Objects[kViewSource] = wave;
    view->pi_SmpteOffset = wave->pi_SmpteOffset;
    view->pi_DrawMode = 2;
    view->pi_State = (view->pi_State & ~0x12000u) | kViewState;
    view->pi_Saved = 1;
    view->pi_Displays = 1;
    view->pi_ActiveDisplay = 0;
    // With setupOnly the caller gets a linked but empty view and must supply marks, objects and
    // the first undo copy itself.
    if (setupOnly) return view;

    ReplaceMarks(wave, view, 0, wave->pi_Length);
    InsertWholeWave(view, wave);
    FreshUndo(view);
    return view;
}

// Returns 1 only when a save was carried out successfully. Answer 1 saves, answer 5 saves under
// another name, and everything else, declining included, gives 0, so callers that need the save
// must stop on 0.
int32_t AskSaveChangedVIPView(ProjektInfo* view, int32_t mustSave) {
    if (!view) return 0;
    int32_t answer;
    if (mustSave) {
        answer = AskThreeChoicesId(1103, 21281, 21368, 1104);
    } else {
        char text[kMaxPath + 128];
        std::snprintf(text, sizeof text, GetResString(21280, "Project \n%s\nwas changed and not saved!\nSave project now?"),
                      view->pi_Name);
        answer = AskThreeChoices(text, 21281, 21368, 1104);
    }
    if (answer == 1) return svc::windows::SaveProjekt(view) ? 1 : 0;
    if (answer == 5) return svc::windows::SaveProjektAs(view) ? 1 : 0;
    return 0;
}

// Both directions follow the same pattern: remember range, time unit and path, close what is
// shown, obtain the other form, then restore the range clamped to its length. The remembered
// values are copies because closing may free the project they came from. When 1 is returned,
// result holds the project now shown; on 0 it is null.
int32_t ToggleWaveProjektView(ProjektInfo* pi, int32_t toView, ProjektInfo** result, uint32_t command) {
    if (result) *result = nullptr;
    if (!pi) return 0;
    int32_t done = 0;
    if (toView) {
        if (pi->pi_Kind != kProjektWave) return 0;
        // If a view exists and the wave project has no window, the wanted state is already there.
        // The view is returned at once, and command is not posted in this case.
        if (ProjektInfo* shown = FindVIPOfWaveProjekt(pi); shown && !pi->pi_Window) {
            if (result) *result = shown;
            return 1;
        }
        if (VipViewsIsMidi(pi)) return VipViewsSay(19143, "Not available in Midi-Projects !");
        if (TrackCount(pi) != 1) return 0;
        const MarkedRange range = pi->pi_RangeInfo;
        const int32_t unit = pi->pi_TimeUnit;
        pi->pi_State &= ~kPsDestructiveEdit;
        svc::windows::FlushHdWaveProject(pi);
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", GetProjektFilePath(pi));
        // A window the user kept open (its save question cancelled) keeps the project.
        if (pi->pi_Window ? !svc::windows::CloseProjektWindow(pi) : CloseProjekt(pi, 0) != kCloseDone) return 0;
        ProjektInfo* wave = LoadQuietly(path, 1);
        if (!wave) return 0;
        // The freshly loaded project becomes a read-only source shown by a view. The flags are set
        // here because the project that carried the earlier state was closed above.
        wave->pi_State = (wave->pi_State & ~kPsDestructiveEdit) | kPsVipView | kPsReadOnlySources;
        ProjektInfo* view = FindVIPOfWaveProjekt(wave);
        if (!view) view = CreateVIPForWaveProjekt(wave, 0, 1);
        if (!view) return 0;
        view->pi_TimeUnit = unit;
        view->pi_RangeInfo.ri_Left = std::clamp(range.ri_Left, 0, view->pi_Length);
        view->pi_RangeInfo.ri_Right = std::clamp(range.ri_Right, 0, view->pi_Length);
        ActivateProjekt(view, 1);
        if (result) *result = view;
        done = 1;
    } else {
        ProjektInfo* wave = GetWaveProjektOfVIP(pi);
        if (!wave) return 0;
        if (svc::media::IsCompressedProject(wave))
            return VipViewsSay(1105, "Compressed audio files cannot be switched to the Destructive Editing Mode !");
        // Unsaved edits exist only as objects, which the wave form cannot show, so they must be
        // saved first. If the question does not end in a save, the switch stops, yet command is
        // still posted.
        if (ViewHasEdits(pi) && !AskSaveChangedVIPView(pi, 1)) {
            if (command) svc::commands::PostToMainFrame(kWmCommand, command, 0);
            return 0;
        }
        wave = GetWaveProjektOfVIP(pi);  // a render replaced it
        if (!wave) return 0;
        // The texts go over while both projects are still open; closing the view below may end the
        // wave project too.
        CopyTexts(pi, wave);
        const MarkedRange range = pi->pi_RangeInfo;
        const int32_t unit = pi->pi_TimeUnit;
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", GetProjektFilePath(wave));
        if (pi->pi_Window && !svc::windows::CloseProjektWindow(pi)) return 0;
        // Closing the window may already have removed the view, hence the check against the open
        // list before deleting it.
        if (IsOpenVIP(pi)) DeleteProjekt(pi);
        // The wave project may have been closed along with its view, so the pointer is only looked
        // up here. If it is gone, the file is loaded again from the path saved earlier, this time
        // with the normal window handling.
        ProjektInfo* back = IsOpenWaveProjekt(wave) ? wave : nullptr;
        if (!back) {
            char buffer[kMaxPath];
            std::snprintf(buffer, sizeof buffer, "%s", path);
            back = LoadAudioFile(buffer, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
        }
        if (!back || back->pi_Kind != kProjektWave) return 0;
        back->pi_State = (back->pi_State & ~(kPsVipView | kPsReadOnlySources)) | kPsDestructiveEdit;
        if (!back->pi_Window) svc::windows::ShowProjektWindow(back, 5);
        back->pi_TimeUnit = unit;
        back->pi_RangeInfo.ri_Left = std::clamp(range.ri_Left, 0, back->pi_Length);
        back->pi_RangeInfo.ri_Right = std::clamp(range.ri_Right, 0, back->pi_Length);
        svc::windows::FlushHdWaveProject(back);
        ActivateProjekt(back, 1);
        if (result) *result = back;
        done = 1;
    }
    if (command) svc::commands::PostToMainFrame(kWmCommand, command, 0);
    return done;
}

// Renders first and replaces afterwards, so a failed render leaves the view and its wave project
// as they were. After a successful render the order is fixed: drop all that plays the old file,
// close the old project, move the new file into place, load it and insert it as the view's one
// object.
int32_t RenderVIPViewToWave(ProjektInfo* view, const char* target, int32_t renderOnly) {
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    SampleInfo* first = wave ? FirstTrack(wave) : nullptr;
    if (!first) return 0;
    char own[kMaxPath], to[kMaxPath], file[kMaxPath];
    std::snprintf(own, sizeof own, "%s", GetProjektFilePath(wave));
    if (target && *target) std::snprintf(to, sizeof to, "%s", target);
    else if (!JoinPath(view->pi_Folder, view->pi_Name, to)) return 0;
    // When the target is the wave project's own file, the view is still reading it during the
    // render. The output then goes to a neighbouring name first: "/a/take.wav" is rendered to
    // "/a/take~.wav".
    const bool swap = strcasecmp(to, own) == 0;
    std::snprintf(file, sizeof file, "%s", to);
    if (swap) {
        char* dot = std::strrchr(file, '.');
        char* slash = std::strrchr(file, '/');
        // A dot counts as the start of the extension only after the last slash, so a dot in a
        // folder name such as "/a.b/take" is not mistaken for one.
        const std::string ext = dot && (!slash || dot > slash) ? dot : "";
        if (dot && (!slash || dot > slash)) *dot = 0;
        if (std::strlen(file) + 1 + ext.size() >= sizeof file) return 0;
        std::strcat(file, "~");
        std::strcat(file, ext.c_str());
    }
    BounceParams p;
    p.bp_Project = view;
    p.bp_RangeKind = kBounceWhole;
    p.bp_ChannelMode = first->si_Channels == 1 ? kBounceMono : kBounceStereo;
    // 8, 24 and 32 bits are kept from the first track; any other depth is rendered with 16.
    p.bp_Bits = first->si_Bits == 32 ? 32 : first->si_Bits == 24 ? 24 : first->si_Bits == 8 ? 8 : 16;
    p.bp_Path = file;
    p.bp_TailMs = 0;
    p.bp_ShowPeak = false;
    if (BounceToFile(p) != kBounceDone) {
        if (swap) DeleteWaveFiles(file);
        return 0;
    }
    // Stops with the file written and the view unchanged. If the target was the project's own
    // file, the result is under the name with "~" and the original is not replaced.
    if (renderOnly) return 1;

    const bool ownFile = swap;
    // The view no longer plays anything of the old file; the old project goes unless a window
    // shows it.
    DropViewObjects(view, wave);
    // Comes after the objects are dropped, because results still in use are skipped by
    // DeleteFxResults.
    DeleteFxResults(wave);
    // Undo copies play the old file too.
    ClearUndoList(view, 1, 0);
    // Only a state file this view wrote: a project of the user may carry that name too.
    char stored[kMaxPath];
    if ((view->pi_State & kPsViewStateStored) && GetVIPViewFilePath(view, stored)) plat::DeleteFile(stored);
    // The link is cut before closing, since CloseIfUnused would otherwise find this view and keep
    // the old project open.
    view->pi_Objects[kViewSource] = nullptr;
    if (ownFile) {
        // The target's files are the old file's: the project closes before they are replaced.
        if (IsOpenWaveProjekt(wave) && !IsProjektInUse(wave) && !wave->pi_Window) CloseProjekt(wave, 0);
        // The old project could not be closed, so its file must not be replaced. The link and the
        // whole-file object are put back, the rendered file is deleted and the call reports 0.
        if (IsOpenWaveProjekt(wave)) {
            view->pi_Objects[kViewSource] = wave;
            DeleteWaveFiles(file);
            InsertWholeWave(view, wave);
            return 0;
        }
        char old[kMaxPath];
        std::snprintf(old, sizeof old, "%s", to);
        // The old file's side files describe the previous audio and are removed before the new
        // file takes over the name, so they cannot be matched with the new content.
        if (SetExtHDP(old, 1)) plat::DeleteFile(old);
        if (MakePeakFileNameFromPath(to, 0, old, kSfFile | kSfWave)) plat::DeleteFile(old);
        if (!RenameFileOrCopy(file, to, 0, 1)) {
            DeleteWaveFiles(file);
            return 0;
        }
    } else {
        CloseIfUnused(wave);
    }
    FlattenEnvelopes(view);

    ProjektInfo* fresh = LoadQuietly(to, 0);
    if (!fresh) return 0;
    svc::windows::AddToRecentFiles(to);
    // Splits the target path with the slash kept in the folder: "/a/b.wav" gives folder "/a/" and
    // name "b.wav". Without a slash the folder is empty.
    const char* slash = std::strrchr(to, '/');
    std::snprintf(view->pi_Folder, sizeof view->pi_Folder, "%.*s", slash ? int(slash - to + 1) : 0, to);
    std::snprintf(view->pi_Name, sizeof view->pi_Name, "%s", slash ? slash + 1 : to);
    // Here the marks and texts run from the view to the new wave project, as the view holds the
    // current ones; the flag set below has them written to the file on closing.
    ReplaceMarks(view, fresh, 0, fresh->pi_Length);
    CopyTexts(view, fresh);
    fresh->pi_Flags |= kPfWriteChunksOnClose;
    fresh->pi_State |= kPsVipView | kPsReadOnlySources;
    view->pi_Objects[kViewSource] = fresh;
    view->pi_State &= ~kPsViewStateStored;
    InsertWholeWave(view, fresh);
    ActivateProjekt(view, 0);
    FreshUndo(view);
    return 1;
}

// Unlike the handover when a view goes, this also copies the marked range, and it writes the
// result to the file at once through the flush. The view stays linked and usable.
void WriteBackVIPViewMarkers(ProjektInfo* view) {
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    if (!wave) return;
    ReplaceMarks(view, wave, 0, wave->pi_Length);
    CopyTexts(view, wave);
    wave->pi_RangeInfo = view->pi_RangeInfo;
    wave->pi_Flags |= kPfWriteChunksOnClose;
    svc::windows::FlushHdWaveProject(wave);
}

int32_t StoreVIPViewState(ProjektInfo* view) {
    char path[kMaxPath];
    if (!GetVIPViewFilePath(view, path)) return 0;
    char name[sizeof view->pi_Name], folder[sizeof view->pi_Folder];
    // Name and folder are saved around the call and put back whatever its outcome, so the view
    // goes on carrying the wave file's name rather than that of the state file.
    std::memcpy(name, view->pi_Name, sizeof name);
    std::memcpy(folder, view->pi_Folder, sizeof folder);
    // Set before saving so that the flag is already on when the project is written. Without edits
    // it is left as it was, so an unedited view is not marked as having a stored state.
    if (view->pi_EditCount) view->pi_State |= kPsViewStateStored;
    const int32_t ok = SaveProjektFile(view, path, 0, 0);
    std::memcpy(view->pi_Name, name, sizeof name);
    std::memcpy(view->pi_Folder, folder, sizeof folder);
    return ok ? 1 : 0;
}

// Turns a time range of the view into one source project and a range in it. If a single object
// covers the need, its source is used directly; if the options or several objects prevent that,
// the range is rendered to an effect result that replaces it. The chosen object ends up as the
// only selected one on the track.
int32_t ResolveVIPRangeToSource(ProjektInfo* view, uint32_t options, ProjektInfo** source, int32_t* sourceStart,
                                int32_t* sourceEnd, PlayListEntry** object, int32_t start, int32_t end) {
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    SampleInfo* track = FirstTrack(view);
    if (!wave || !track) return 0;
    // A negative start or end asks for the marked range, whose ends may be in either order. An
    // empty range then stands for the whole view.
    if (start < 0 || end < 0) {
        start = std::min(view->pi_RangeInfo.ri_Left, view->pi_RangeInfo.ri_Right);
        end = std::max(view->pi_RangeInfo.ri_Left, view->pi_RangeInfo.ri_Right);
    }
    if (start == end) start = 0, end = view->pi_Length;
    PlayListEntry* last = nullptr;
    int32_t overlapping = 0;
    for (ListNode* o = ListFirst(&track->si_PlayList); o; o = ListNext(o)) {
        PlayListEntry* e = FromNode<PlayListEntry>(o);
        // Objects that merely touch the range do not count: for 1000 to 2000, one ending at 1000
        // or starting at 2000 is passed over. last keeps the final overlapping object in list
        // order.
        if (e->ple_EndZeit <= start || e->ple_StartZeit >= end) continue;
        ++overlapping, last = e;
    }
    if (!last || !last->ple_PI) return 0;
    for (ListNode* o = ListFirst(&track->si_PlayList); o; o = ListNext(o)) FromNode<PlayListEntry>(o)->ple_Flags &= ~kPleSelected;
    ProjektInfo* src = last->ple_PI;
    SampleInfo* srcTrack = FirstTrack(src);
    bool render = overlapping > 1;
    if ((options & kResolveReadOnlySource) && (src->pi_State & kPsReadOnlySources)) render = true;
    if ((options & kResolve8Bit) && srcTrack && srcTrack->si_Bits <= 8) render = true;
    if ((options & kResolveWholeSource) && (last->ple_SourceStart != 0 || last->ple_SourceEnd < src->pi_Length))
        render = true;
    if ((options & kResolveEdited) && ViewHasEdits(view)) render = true;
    if (render) {
        char fx[kMaxPath];
        int32_t n = 0;
        if (!FxResultPath(wave, n, fx)) return 0;
        // For whole-source use the first result name not open as a project is taken. If all ten
        // are open, fx still holds the last name, and the check below closes that project or gives
        // up if it is in use or has a window.
        if (options & kResolveWholeSource)
            while (FindProject(nullptr, 1, 0, fx) && ++n < kFxResults)
                if (!FxResultPath(wave, n, fx)) return 0;
        if (ProjektInfo* open = FindProject(nullptr, 1, 0, fx)) {
            if (IsProjektInUse(open) || open->pi_Window) return 0;
            CloseProjekt(open, 0);
        }
        const MarkedRange saved = view->pi_RangeInfo;
        // The render call takes its span from the view's marked range, so the range is set for the
        // call and restored right after, before the result is tested, so that a failure does not
        // change the user's selection.
        view->pi_RangeInfo.ri_Left = start, view->pi_RangeInfo.ri_Right = end;
        PlayListEntry* made = nullptr;
        const int32_t bits = srcTrack && srcTrack->si_Bits > 16 ? 32 : 16;
        const int32_t mono = srcTrack && srcTrack->si_Channels == 1;
        ProjektInfo* result = svc::cd::RenderRangeToObject(view, bits, mono, fx, 0, kRenderCrossfadeInsert, &made);
        view->pi_RangeInfo = saved;
        if (!result || !made) return 0;
        last = made;
        src = result;
    } else if (!(options & kResolveNoSplit)) {
        // Splitting at the start leaves the wanted part on the right, so last moves to the new
        // object. The second split uses that object and keeps the left part. If the first split
        // yields nothing, the unsplit object is used.
        if (last->ple_StartZeit < start)
            if (PlayListEntry* right = SplitObject(view, track, last, start, 0, 0)) last = right;
        if (last->ple_EndZeit > end) SplitObject(view, track, last, end, 0, 0);
    }
    last->ple_Flags |= kPleSelected;
    if (options & kResolveMarkObject) last->ple_Value2 |= 0x800000;
    // Converts view time to source time. An object starting at 4000 that plays its source from
    // 1000 has offset -3000, so the view range 5000 to 6000 becomes 2000 to 3000 in the source.
    // The clamp covers a range reaching beyond the source.
    const int32_t offset = last->ple_SourceStart - last->ple_StartZeit;
    const int32_t a = std::clamp(start + offset, 0, src->pi_Length);
    const int32_t b = std::clamp(end + offset, 0, src->pi_Length);
    src->pi_RangeInfo.ri_Left = a, src->pi_RangeInfo.ri_Right = b;
    if (source) *source = src;
    if (sourceStart) *sourceStart = a;
    if (sourceEnd) *sourceEnd = b;
    if (object) *object = last;
    return 1;
}

// The wave mouse mode replaces the general one where audio is edited directly, while bit 0x80 is
// carried over: 0x81 with wave mode 0x04 gives 0x84. Mode 0x200 passes unchanged in both kinds,
// and a view also keeps 0x20 and 0x40. Other virtual projects always use mouseMode.
int32_t GetEffectiveMouseMode(ProjektInfo* pi, int32_t mouseMode, int32_t waveMouseMode) {
    if (!pi) return mouseMode;
    if (pi->pi_Kind == kProjektWave) return mouseMode == 0x200 ? mouseMode : waveMouseMode | (mouseMode & 0x80);
    if (IsView(pi)) {
        if (mouseMode == 0x20 || mouseMode == 0x40 || mouseMode == 0x200) return mouseMode;
        return waveMouseMode | (mouseMode & 0x80);
    }
    return mouseMode;
}

// Called for the stages of a project's closing; projects that are not views are ignored. The
// hand-back stage needs the source link and the unlisted stage clears it, so the hand-back has to
// come first.
void VipViewProjektStage(ProjektInfo* pi, int32_t stage) {
    if (!IsView(pi)) return;
    ProjektInfo* wave = GetWaveProjektOfVIP(pi);
    if (stage == kStageViewHandBack && wave) {
        // With a window of its own the wave project may have marks and texts the user changed
        // there, so the view's versions are copied only when it has none.
        if (!wave->pi_Window) {
            ReplaceMarks(pi, wave, 0, wave->pi_Length);
            CopyTexts(pi, wave);
        }
        wave->pi_State &= ~(kPsReadOnlySources | kPsReaderNotWritable);
        svc::windows::FlushHdWaveProject(wave);
        DropViewObjects(pi, wave);
    } else if (stage == kStageUnlisted) {
        // The wave project is no longer shown once this view is unlisted.
        auto* shown = static_cast<ProjektInfo*>(pi->pi_Objects[kViewSource]);
        // Cleared before CloseIfUnused at the end, which would otherwise still be able to find the
        // wave project through this view. shown is therefore fetched first.
        pi->pi_Objects[kViewSource] = nullptr;
        if (!shown || !IsOpenWaveProjekt(shown)) return;
        shown->pi_State &= ~(kPsReadOnlySources | kPsReaderNotWritable | kPsVipView);
        char stored[kMaxPath];
        std::snprintf(stored, sizeof stored, "%s", GetProjektFilePath(shown));
        // Only a state file this view is known to have stored is deleted; otherwise a file with
        // that name may be the user's own project.
        if ((pi->pi_State & kPsViewStateStored) && SetFileExtension(stored, ".VIP", 1)) plat::DeleteFile(stored);
        DeleteFxResults(shown);
        CloseIfUnused(shown);
    }
}

// Fills channels, rate and bit depth only; the caller has to set up the remaining fields of the
// format. The values are those of the wave project's first track, and nothing is written when 0 is
// returned.
int32_t GetWaveFormatOfVIP(ProjektInfo* vip, plat::WaveFormat* format) {
    ProjektInfo* wave = GetWaveProjektOfVIP(vip);
    SampleInfo* si = wave ? FirstTrack(wave) : nullptr;
    if (!si || !format) return 0;
    format->wf_Channels = uint16_t(si->si_Channels);
    format->wf_SamplesPerSec = uint32_t(wave->pi_Rate);
    format->wf_BitsPerSample = uint16_t(si->si_Bits);
    return 1;
}

namespace {

// Effect result 0 of the wave project, `length` frames longer when open, else made as a new
// project of that length in the wave project's format.
ProjektInfo* SilenceSource(ProjektInfo* view, ProjektInfo* wave, int32_t length) {
    // One file collects all inserted silences, so earlier objects keep playing their part of it
    // while it grows at the end. The new length is checked in 64 bits against the frame limit
    // before the resize.
    char path[kMaxPath];
    if (!FxResultPath(wave, 0, path)) return nullptr;
    if (ProjektInfo* open = FindProject(nullptr, 1, 0, path); open && open->pi_Kind == kProjektWave) {
        if (int64_t(open->pi_Length) + length > kMaxProjectFrames) return nullptr;
        return ResizeProject(open, int64_t(open->pi_Length) + length) ? open : nullptr;
    }
    SampleInfo* si = FirstTrack(wave);
    if (!si) return nullptr;
    char name[kMaxPath], folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", path);
    char* slash = std::strrchr(folder, '/');
    std::snprintf(name, sizeof name, "%s", slash ? slash + 1 : path);
    if (slash) *slash = 0;
    else folder[0] = 0;
    NewProjectParams np{};
    np.np_Length = length;
    np.np_Bits = si->si_Bits;
    np.np_Format = si->si_Format & 0x557FFFFF;
    np.np_Tracks = 1;
    np.np_Kind = kProjektWave;
    np.np_Rate = wave->pi_Rate;
    np.np_Tempo = wave->pi_Tempo;
    np.np_TicksPerBeat = wave->pi_TicksPerBeat;
    np.np_Name = name;
    np.np_Folder = folder;
    int32_t space = svc::dialogs::CheckDiskSpaceForProject(&np);
    // An answer of 2 leads to a second try in the view's folder, and another 2 to asking the user
    // for a place. Only 1 goes on to create the project; any other answer ends with null.
    if (space == 2) {
        std::snprintf(folder, sizeof folder, "%s", view->pi_Folder);
        space = svc::dialogs::CheckDiskSpaceForProject(&np);
    }
    if (space == 2) space = svc::dialogs::AskProjektFileName(&np, 21271, 21265) ? 1 : 0;
    if (space != 1) return nullptr;
    const uint32_t before = ProgramStateFlags;
    ProgramStateFlags |= kNoWindowLoad;
    ProjektInfo* made = svc::windows::NewDocument(&np, 0);
    ProgramStateFlags = (ProgramStateFlags & ~kNoWindowLoad) | (before & kNoWindowLoad);
    return made && made->pi_Kind == kProjektWave && made != wave ? made : nullptr;
}

}  // namespace

// With keep the silence overwrites what lies at the position and the view's length is not changed
// here; without it everything behind moves back by length. Silence is real zeroed audio in a
// source project, inserted as an object like other audio.
int32_t InsertSilenceIntoVIPView(ProjektInfo* view, int32_t position, int32_t length, int32_t keep, int32_t) {
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    SampleInfo* track = FirstTrack(view);
    if (!wave || !track || length <= 0) return 0;
    position = std::clamp(position, 0, view->pi_Length);
    const int64_t oldLength = view->pi_Length;
    if (!keep && oldLength + length > kMaxProjectFrames) return 0;
    ProjektInfo* silence = SilenceSource(view, wave, length);
    SampleInfo* si = silence ? FirstTrack(silence) : nullptr;
    if (!si) return 0;
    // The new silence is the last stretch of the source. If an open result of 3000 frames grew by
    // 500, from is 3000; a newly made source gives 0. ZeroSamples counts single samples, so frames
    // are multiplied by the channel count.
    const int32_t from = silence->pi_Length - length;
    ZeroSamples(si, int64_t(from) * si->si_Channels, int64_t(length) * si->si_Channels, 0, 1, 0);
    ContinueProcessing = 1;
    if (!keep) {
        // Objects are shifted with the split flag so that one lying across the position is divided
        // there. The old length is passed on because SetProjectLength has changed the current one
        // by the time the marks move.
        ShiftObjectsFrom(view, track, position, position + length, 1);
        SetProjectLength(view, oldLength + length, 0);
        ShiftRangesAndMarkers(view, oldLength, position, position + length, kShiftInsert, 0, 1, 1);
    }
    DeleteObjectsInRange(view, track, position, position + length, 0, 1);

    ProjektInfo* current = Global ? Global->sb_CurrentWave : nullptr;
    const MarkedRange range = silence->pi_RangeInfo;
    PlayListEntry* currentRange = silence->pi_CurrentRange;
    // As in InsertWholeWave, the source and its span are handed over through the current wave
    // project and its marked range. Everything is restored before the result is tested, so a
    // failed insert leaves no trace in them.
    if (Global) Global->sb_CurrentWave = silence;
    silence->pi_CurrentRange = nullptr;
    silence->pi_RangeInfo.ri_Left = from, silence->pi_RangeInfo.ri_Right = silence->pi_Length;
    PlayListEntry* made = InsertProjektIntoVIP(view, position, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, nullptr, 0, nullptr, 0, 0);
    silence->pi_RangeInfo = range;
    silence->pi_CurrentRange = currentRange;
    if (Global) Global->sb_CurrentWave = current;
    if (!made) return 0;
    ++view->pi_EditCount;
    svc::view::RedrawProject(view);
    CreateUndoProjektNamed(view, "Insert Silence", 0, 0);
    return 1;
}

// Carries markers of a source range into the view at each place that plays the whole of that
// range. Objects showing only part of it are skipped, so markers never land outside the object
// they belong to.
void CopySourceMarkersToVIP(ProjektInfo* source, ProjektInfo* view, int32_t start, int32_t end) {
    SampleInfo* track = source && view ? FirstTrack(view) : nullptr;
    if (!track || end < start) return;
    std::vector<int32_t> offsets;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        // Adds the view position of start for each match. An object at 10000 playing from 2000
        // puts source position 3000 at 11000.
        if (o->ple_PI == source && o->ple_SourceStart <= start && end <= o->ple_SourceEnd)
            offsets.push_back(o->ple_StartZeit + start - o->ple_SourceStart);
    }
    for (int32_t at : offsets) {
        // The view's markers in the target span go first, so repeating the call does not leave
        // doubles. Both ends of the source range are included when markers are collected.
        DeleteMarkersInRange(view, at, at + (end - start), nullptr, -1, 0);
        std::vector<const PlayListEntry*> markers;
        for (ListNode* m = ListFirst(&source->pi_MarkerList); m; m = ListNext(m)) {
            const PlayListEntry* e = FromNode<PlayListEntry>(m);
            if (e->ple_SourceStart >= start && e->ple_SourceStart <= end) markers.push_back(e);
        }
        for (const PlayListEntry* m : markers) {
            PlayListEntry* e = NewCursorEntry(view, CursorRequest{at + m->ple_SourceStart - start, m->ple_Name, 1});
            // A marker that cannot be created is skipped and the rest are still copied. For the
            // others the flags, values, vertical extent and group are taken over as well, since
            // the request carries just position, name and a number.
            if (!e) continue;
            e->ple_Flags = m->ple_Flags, e->ple_Flags2 = m->ple_Flags2, e->ple_Value1 = m->ple_Value1;
            e->ple_Top = m->ple_Top, e->ple_Bottom = m->ple_Bottom, e->ple_Group = m->ple_Group;
        }
    }
}
