/*
 * Renames, splits, trims and copies projects together with their files, and keeps the objects of
 * open VIPs pointing at the right wave project and track. File operations test their targets
 * before moving anything, ask the user about conflicts, and change the name fields in memory once
 * the moves have worked. A split hands the last track of a wave project to a new one. Saving a VIP
 * complete brings its wave projects into the target folder first and writes the VIP last, so that
 * it is saved with its objects already on the new sources. Open VIPs are reached through the list
 * in Global.
 */
#include "edit/ProjectOps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/MediaService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Clip.h"
#include "edit/ObjectOps.h"
#include "edit/RemoveUnused.h"
#include "edit/VipViews.h"
#include "edit/WaveUndo.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/ObjectValues.h"
#include "project/ProjectCopy.h"
#include "project/ProjectFile.h"
#include "project/SpecialProjects.h"
#include "project/WavWrite.h"

// Set by AskOverwrite when the user switches further questions off. While it is nonzero,
// AskOverwrite agrees without a dialog; SaveVIPCompleteTo does not reset it between runs.
int32_t SaveCompleteNoOverwriteQuestions = 0;

namespace {

// Longest part of a title that MakeUniqueProjektName keeps before it appends the number.
constexpr size_t kTitleLimit = 20;

// Returns 0 so that a caller can report and fail in a single return statement.
int32_t ProjectOpsSay(int32_t id, const char* fallback) {
    ShowMessage(GetResString(id, fallback), 0);
    return 0;
}

// Both the resource string and the fallback serve as the printf format, so each must take exactly
// two strings. Longer text is cut at the buffer size.
std::string Format2(int32_t id, const char* fallback, const char* a, const char* b) {
    char text[3 * kMaxPath];
    std::snprintf(text, sizeof text, GetResString(id, fallback), a, b);
    return text;
}

// The first track decides for the whole project; a project without tracks counts as not
// file-backed.
bool IsFileBacked(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    return first && (first->si_Format & kSfFile);
}

bool IsMidi(const ProjektInfo* pi) { return (pi->pi_Format & 0xF) == 8; }

// The open wave projects the VIP plays, each once.
std::vector<ProjektInfo*> PlayedProjects(ProjektInfo* vip) {
    std::vector<ProjektInfo*> out;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            ProjektInfo* p = FromNode<PlayListEntry>(o)->ple_PI;
            // Objects without a project, or whose project is not an open wave project, are passed
            // over. The result keeps the order in which the projects are first met.
            if (p && IsOpenWaveProjekt(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        }
    return out;
}

// Changes the fields only and touches no file, so the rename paths call it after the files have
// moved.
void SetNameAndFolder(ProjektInfo* pi, const char* path) {
    char folder[kMaxPath], name[kMaxPath];
    SplitDirAndName(path, folder, name);
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder);
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name);
}

// One moved file: renamed back when the rename as a whole fails.
struct TrackMove {
    SampleInfo* si;
    // track is the position in the track list; which is 0 for the track's own file and 1 for the
    // one belonging to si_SubSample.
    int32_t track, which;
};

void MoveBack(const std::vector<TrackMove>& moves, const char* oldPath, int32_t count) {
    // Goes backwards so that a name taken by a later move is free again before an earlier file
    // returns to it.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it)
        RenameSampleFileFromPath(it->si, it->track, oldPath, it->which, count);
}

// Asks about targets that exist; 1 when they are free (after Overwrite deleted them).
bool FreeTargets(ProjektInfo* pi, const char* newName, int32_t askId, const char* fallback) {
    char current[kMaxPath] = "", target[kMaxPath] = "";
    if (CheckProjektFileTargets(pi, newName, 0, current, target)) return true;
    const std::string text = Format2(askId, fallback, current, target);
    if (AskTwoChoices(text.c_str(), 333, 21368, nullptr, 0) != 1) return false;
    // The call with 1 may delete the existing targets, and the call with 0 then tests again and
    // fills current and target for the message below.
    if (CheckProjektFileTargets(pi, newName, 1, nullptr, nullptr) && CheckProjektFileTargets(pi, newName, 0, current, target))
        return true;
    ShowMessage(Format2(336, "Cannot rename:\n%s in\n%s\nReason:File exist and cannot be  deleted.  ", current, target).c_str(), 0);
    return false;
}

}  // namespace

// Appends the first free number above start to the shortened title: for Song.wav, start 0 tries
// Song1.wav first and start 1 tries Song2.wav. The result is an empty string when the name does
// not fit.
void MakeUniqueProjektName(const char* path, char* result, int32_t start) {
    char folder[kMaxPath], title[kMaxPath], ext[kMaxPath];
    SplitPath(path, nullptr, folder, title, ext);
    if (std::strlen(title) > kTitleLimit) title[kTitleLimit] = 0;
    for (int32_t n = start + 1;; ++n) {
        char name[kMaxPath];
        if (!FormatPath(name, sizeof name, "%s%d%s", title, n, ext)) {
            result[0] = 0;
            return;
        }
        // The bound on n keeps the search finite.
        if (!FindProject(name, 3, 0, folder) || n > start + 100000) {
            JoinPath(folder, name, result);
            return;
        }
    }
}

int32_t RenameVipTakeFiles(ProjektInfo* vip, const char* newPath) {
    if (!vip || !newPath) return 0;
    char oldMcp[kMaxPath], newMcp[kMaxPath];
    // The .mcp file goes along when there is one; its result is not looked at, so it cannot stop
    // the rename.
    if (JoinPath(vip->pi_Folder, vip->pi_Name, oldMcp) && SetFileExtension(oldMcp, ".mcp", 1) && plat::FileExists(oldMcp)) {
        std::snprintf(newMcp, sizeof newMcp, "%s", newPath);
        if (SetFileExtension(newMcp, ".mcp", 1)) RenameFileOrCopy(oldMcp, newMcp, 0, 1);
    }
    if (vip->pi_Saved) return 1;
    const std::vector<ProjektInfo*> played = PlayedProjects(vip);
    // One run over all played projects, stopping at the first failure. With renameNow 0 it only
    // tests the targets, with 1 it renames.
    auto pass = [&](int32_t renameNow, int32_t allowDelete) {
        for (ProjektInfo* p : played)
            if (!RetitleDerivedProjekt(p, vip, newPath, renameNow, allowDelete, nullptr, nullptr)) return false;
        return true;
    };
    // The test run comes before any rename, so a conflict in a later project is found while the
    // earlier ones still have their old names.
    if (!pass(0, 0)) {
        const std::string text = Format2(335, "Error while renaming HD-Wave's for VIP. Cannot rename:\n%s in\n%s\nReason:File exist",
                                         oldMcp, newMcp);
        if (AskTwoChoices(text.c_str(), 333, 21368, nullptr, 0) != 1) return 0;
        // The first run may delete the blocking files; the second, without that permission,
        // confirms that the names are now free.
        if (!pass(0, 1) || !pass(0, 0)) {
            ShowMessage(Format2(336, "Cannot rename:\n%s in\n%s\nReason:File exist and cannot be  deleted.  ", oldMcp, newMcp).c_str(), 0);
            return 0;
        }
    }
    return pass(1, 0) ? 1 : 0;
}

// A VIP has its take files renamed first and then its own file. A wave project has its track files
// moved one by one, each recorded so that a later failure can send them back, and then its project
// file. The name in memory changes last in both cases.
int32_t RenameProjektWithFiles(ProjektInfo* pi, const char* newPath) {
    if (!pi || !newPath) return 0;
    char oldPath[kMaxPath];
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, oldPath)) return 0;
    if (pi->pi_Kind == kProjektVip) {
        if (!RenameVipTakeFiles(pi, newPath)) return 0;
        // A VIP that has no file on disk skips this step and only takes the new name.
        if (plat::FileExists(oldPath) && !RenameFileOrCopy(oldPath, newPath, 1, 0)) return 0;
        SetNameAndFolder(pi, newPath);
        return 1;
    }
    char newName[kMaxPath];
    GetNameOfPath(newPath, newName);
    const bool hd = IsFileBacked(pi);
    if (hd && !FreeTargets(pi, newName, 334, "Error while renaming Wave File. Cannot rename:\n%s in\n%s\nReason:File exist"))
        return 0;
    const int32_t count = TrackCount(pi);
    char oldTrackPath[kMaxPath];
    std::snprintf(oldTrackPath, sizeof oldTrackPath, "%s", oldPath);
    std::vector<TrackMove> moves;
    int32_t t = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        for (int32_t which = 0; which < 2; ++which) {
            // The second round applies only to tracks that have a si_SubSample.
            if (which == 1 && !si->si_SubSample) continue;
            if (!RenameSampleFileFromPath(si, t, newPath, which, count)) {
                MoveBack(moves, oldTrackPath, count);
                return 0;
            }
            // Recorded after success only, so MoveBack handles just the files that really moved.
            moves.push_back({si, t, which});
        }
    }
    // A project that is not file-backed is finished after its tracks: no project file is moved,
    // and the raised edit count marks the change.
    if (!hd) {
        ++pi->pi_EditCount;
        SetNameAndFolder(pi, newPath);
        return 1;
    }
    // Runs while pi_Folder and pi_Name still hold the old path, before the project file under that
    // path is moved.
    svc::windows::SaveProjekt(pi);
    char from[kMaxPath], to[kMaxPath];
    std::snprintf(from, sizeof from, "%s", oldPath);
    std::snprintf(to, sizeof to, "%s", newPath);
    // Both names get their extension from pi_Format, so the extension in newPath does not decide
    // which file is looked for or written.
    SetProjektExtByFlags(from, pi->pi_Format);
    SetProjektExtByFlags(to, pi->pi_Format);
    if (plat::FileExists(from) && !RenameFileOrCopy(from, to, 1, 0)) {
        MoveBack(moves, oldTrackPath, count);
        return 0;
    }
    char oldAsc[kMaxPath], newAsc[kMaxPath];
    std::snprintf(oldAsc, sizeof oldAsc, "%s", oldPath);
    std::snprintf(newAsc, sizeof newAsc, "%s", newPath);
    // This file is optional: a failed rename is ignored and does not undo the tracks.
    if (SetExtASC(oldAsc, 1) && SetExtASC(newAsc, 1) && plat::FileExists(oldAsc)) RenameFileOrCopy(oldAsc, newAsc, 1, 1);
    // Uses to and not newPath, because SetProjektExtByFlags may have changed the extension.
    SetNameAndFolder(pi, to);
    return 1;
}

int32_t RenameProjectCommand(ProjektInfo* pi, const char* chosen) {
    if (!pi || !chosen || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return 0;
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", chosen);
    // The order counts: the project's own extension is forced first, and the .wav test below sees
    // that result. With pi_TrackExt ".wav", a chosen a.txt becomes a.wav and then goes through
    // SetExtHDP.
    if (pi->pi_TrackExt[0]) SetFileExtension(path, pi->pi_TrackExt, 1);
    if (HasExtension(path, ".wav")) SetExtHDP(path, 1);
    // For a VIP in this state only the name in memory changes; no file is renamed.
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) {
        SetNameAndFolder(pi, path);
        ++pi->pi_EditCount;
        pi->pi_Saved = 1;
        svc::windows::UpdateProjectTitle(pi);
        return 1;
    }
    if (!RenameProjektWithFiles(pi, path)) return 0;
    // Done only after the files have moved, so a failed rename leaves the VIPs that use the
    // project untouched.
    TouchVipsUsingProject(pi, 1);
    pi->pi_Saved = 1;
    svc::windows::UpdateProjectTitle(pi);
    return 1;
}

namespace {

// The moved track's files under the new project's name and the old project's files under its
// new name must be free; a conflict may choose another name for the new project (once).
bool SplitTargetsFree(ProjektInfo* pi, SampleInfo* moved, char* rightPath, const char* leftName) {
    // The second round tests the name the user picked after the first conflict; if that is blocked
    // too, the split is refused.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        char current[kMaxPath] = "", target[kMaxPath] = "";
        bool free = true;
        for (int32_t which = 0; which < 2 && free; ++which)
            if ((which == 0 || moved->si_SubSample) &&
                !CheckSampleFileTarget(moved, 0, rightPath, which, 1, 0, current, target))
                free = false;
        if (free && !CheckProjektFileTargets(pi, leftName, 0, current, target)) free = false;
        if (free) return true;
        if (attempt == 1) return false;
        const std::string text =
            Format2(334, "Error while renaming Wave File. Cannot rename:\n%s in\n%s\nReason:File exist", current, target);
        if (AskTwoChoices(text.c_str(), 604, 21368, nullptr, 0) != 1) return false;
        // The new choice is written into rightPath itself, from which SplitTwoTracks later takes
        // the new project's name and folder. leftName cannot be changed here.
        if (!svc::dialogs::RequestFileName(rightPath, 21293, 21265)) return false;
        SetExtHDP(rightPath, 1);
    }
    return false;
}

// Objects of any open VIP that play the moved track now name its new project; their undo
// copies still name the old one and go.
void RetargetSplitObjects(SampleInfo* moved, ProjektInfo* right) {
    if (!Global) return;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        bool touched = false;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
                PlayListEntry* e = FromNode<PlayListEntry>(o);
                // Compares the track and not the project: the SampleInfo moved as it is, so ple_SI
                // stays valid and only ple_PI has to change. Objects on the track that stayed
                // behind are left alone.
                if (e->ple_SI != moved) continue;
                e->ple_PI = right;
                touched = true;
            }
        if (!touched) continue;
        ++vip->pi_EditCount;
        ClearUndoList(vip, 1, 0);
    }
}

// The right track into a new project; source: the split of a VIP's source (it is in use, its
// undo history goes first, the targets are checked and the VIPs' objects follow the track).
int32_t SplitTwoTracks(ProjektInfo* pi, bool source) {
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    if (!source && IsProjektInUse(pi)) return ProjectOpsSay(21334, "Project is used in a VIP, cannot change track number!");
    if (TrackCount(pi) != 2) return ProjectOpsSay(21239, "Wrong track count!");
    // Has to succeed before anything is moved.
    if (source && !ClearUndoHistory(pi)) return 0;
    char path[kMaxPath], rightPath[kMaxPath], leftPath[kMaxPath];
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, path)) return 0;
    // For a project called Song the right track tries Song2 and the left one Song1, each counting
    // on if the name is taken.
    MakeUniqueProjektName(path, rightPath, 1);
    MakeUniqueProjektName(path, leftPath, 0);
    char leftName[kMaxPath];
    GetNameOfPath(leftPath, leftName);
    SampleInfo* last = FromNode<SampleInfo>(ListLast(&pi->pi_Tracks));
    if (source && !SplitTargetsFree(pi, last, rightPath, leftName)) return 0;
    char name[kMaxPath], folder[kMaxPath];
    SplitDirAndName(rightPath, folder, name);
    // np_Name and np_Folder point at local buffers, which therefore have to stay unchanged until
    // NewDocument returns.
    NewProjectParams np{};
    np.np_Bits = 16;
    np.np_Format = pi->pi_Format & 0x7FFFFF;
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Kind = pi->pi_Kind;
    np.np_Imported = source ? 0 : 1;
    np.np_Rate = pi->pi_Rate;
    np.np_Tempo = pi->pi_Tempo;
    np.np_TicksPerBeat = pi->pi_TicksPerBeat;
    ProjektInfo* right = svc::windows::NewDocument(&np, 0);
    // The same project coming back also counts as failure, since the track needs a second project
    // to move to.
    if (!right || right == pi) return ProjectOpsSay(0, "Could not open new project");
    right->pi_Displays = pi->pi_Displays;
    right->pi_ViewValue2 = pi->pi_ViewValue2;
    right->pi_DrawMode = pi->pi_DrawMode;
    // The list node itself changes lists and nothing is copied, so pointers to this SampleInfo
    // remain usable.
    ListNode* moved = ListTakeLast(&pi->pi_Tracks, &pi->pi_Mode);
    auto* si = FromNode<SampleInfo>(moved);
    ListPushBack(&right->pi_Tracks, moved, &right->pi_Mode);
    // The track is renamed with index 0 because it is now the first and only one in the new
    // project.
    if (!RenameSampleFile(right, si, 0, right->pi_Name, 0) ||
        (si->si_SubSample && !RenameSampleFile(right, si, 0, right->pi_Name, 1))) {
        // The way back: the track returns to the end of the old list, where its index is 1 again,
        // its files get their former names, and the new project is closed.
        ListTakeLast(&right->pi_Tracks, &right->pi_Mode);
        ListPushBack(&pi->pi_Tracks, moved, &pi->pi_Mode);
        RenameSampleFile(pi, si, 1, pi->pi_Name, 0);
        if (si->si_SubSample) RenameSampleFile(pi, si, 1, pi->pi_Name, 1);
        if (!svc::windows::CloseProjektWindow(right)) CloseProjekt(right, 0);
        return 0;
    }
    RenameProjektFiles(pi, leftName);
    right->pi_Length = pi->pi_Length;
    {
        // The guard lasts only for this block and is released before the windows are updated.
        ListAccessGuard guard(1);
        CopyRangeEntries(&pi->pi_RangeList, &right->pi_RangeList, &right->pi_Ranges, 0, pi->pi_Length, 0, false);
        CopyRangeEntries(&pi->pi_MarkerList, &right->pi_MarkerList, &right->pi_Markers, 0, pi->pi_Length + 1, 0, true);
    }
    right->pi_RangeInfo = pi->pi_RangeInfo;
    right->pi_ActiveDisplay = pi->pi_ActiveDisplay;
    for (ProjektInfo* p : {pi, right}) {
        // Each project now has a single track, so the visible channels are reset to 0..1.
        for (auto& v : p->pi_VisibleStartChannels) v = 0;
        for (auto& v : p->pi_VisibleEndChannels) v = 1;
        p->pi_Saved = 0;
    }
    // Evaluated from the right: the old project's count goes up by one, and the new project starts
    // with the same value.
    right->pi_EditCount = pi->pi_EditCount = pi->pi_EditCount + 1;
    svc::windows::FlushHdWaveProject(right);
    // Needed only for a VIP's source; the plain split has already refused a project that is in
    // use.
    if (source) RetargetSplitObjects(si, right);
    svc::windows::UpdateProjectTitle(pi);
    svc::windows::UpdateProjectTitle(right);
    svc::view::RedrawProject(pi);
    return 1;
}

}  // namespace

int32_t SplitStereoProjekt(ProjektInfo* pi) { return SplitTwoTracks(pi, false); }

int32_t SplitVipSourcesToMono(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != kProjektVip) return 0;
    // Chosen before the first split: the splits add wave projects and move tracks.
    std::vector<ProjektInfo*> sources;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            PlayListEntry* e = FromNode<PlayListEntry>(o);
            ProjektInfo* p = e->ple_PI;
            // Only selected objects choose sources, and a project with other than two tracks is
            // skipped. Several objects on one source add it once, since a second split would find
            // the wrong track count.
            if ((e->ple_Flags & kPleSelected) && p && IsOpenWaveProjekt(p) && TrackCount(p) == 2 &&
                std::find(sources.begin(), sources.end(), p) == sources.end())
                sources.push_back(p);
        }
    for (ProjektInfo* p : sources)
        if (!SplitTwoTracks(p, true)) return 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            PlayListEntry* e = FromNode<PlayListEntry>(o);
            // Runs for each object of the VIP, selected or not, and the selection is cleared along
            // the way.
            ObjectChanged(e, 3, 0x20000);
            e->ple_Flags &= ~kPleSelected;
        }
    svc::view::RedrawProject(vip);
    return 1;
}

// Shortens or deletes objects that reach past the end of the wave project, in all open VIPs. Uses
// the current pi_Length, so the project must already have its new length.
void TrimObjectsToProjektEnd(ProjektInfo* wave) {
    if (!Global || !wave) return;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        bool touched = false;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo* track = FromNode<SampleInfo>(t);
            for (ListNode* o = ListFirst(&track->si_PlayList); o;) {
                // Fetched first because DeleteObject may take the current node out of the list.
                ListNode* next = ListNext(o);
                PlayListEntry* e = FromNode<PlayListEntry>(o);
                if (e->ple_PI == wave) {
                    touched = true;
                    const double stretch = e->ple_Stretch > 0 ? e->ple_Stretch : 1.0;
                    // The object's source positions are compared in stretched units. With
                    // pi_Length 100000 and stretch 2.0 the limit is 50000; an object with source
                    // 30000..70000 starting at 10000 is cut at 10000 + 20000 = 30000. One whose
                    // source starts at 50000 or later is deleted.
                    const int32_t limit = int32_t(wave->pi_Length / stretch);
                    if (limit < e->ple_SourceEnd) {
                        if (e->ple_SourceStart < limit)
                            SplitObject(vip, track, e, e->ple_StartZeit + (limit - e->ple_SourceStart), 0, kSplitTruncate);
                        else
                            DeleteObject(vip, track, e);
                    }
                }
                o = next;
            }
        }
        // Drawn once per VIP after all its tracks, even if its objects were already short enough.
        if (touched) svc::view::RedrawProject(vip);
    }
}

// Returns 1 when the name was already free and 0 when it clashed, even if path then holds a new
// name; callers read 0 as "take the name from path". Only projects played by the VIP are compared,
// not files on disk.
int32_t MakeUniqueCopyName(ProjektInfo* vip, ProjektInfo* pi, char* path, int32_t testOnly) {
    if (!vip || !path) return 1;
    char folder[kMaxPath], name[kMaxPath];
    SplitDirAndName(path, folder, name);
    auto clash = [&](const char* candidate) {
        for (ProjektInfo* p : PlayedProjects(vip)) {
            if (p == pi) continue;
            char other[kMaxPath];
            GetNameOfPath(GetProjektFilePath(p), other);
            // Case is ignored, and both the file name and pi_Name count, as the two can differ.
            if (strcasecmp(other, candidate) == 0 || strcasecmp(p->pi_Name, candidate) == 0) return true;
        }
        return false;
    };
    if (!clash(name)) return 1;
    if (testOnly) return 0;
    char title[kMaxPath], ext[kMaxPath];
    SplitPath(name, nullptr, nullptr, title, ext);
    int32_t start = 0;
    const size_t n = std::strlen(title);
    // Two digits at the end continue as a counter: Take07.wav gives Take08.wav, while Song.wav
    // gives Song01.wav. Of A123 only 23 is taken, which leads to A124. The cast keeps characters
    // above 127 valid for isdigit.
    if (n >= 2 && std::isdigit(uint8_t(title[n - 2])) && std::isdigit(uint8_t(title[n - 1]))) {
        start = (title[n - 2] - '0') * 10 + (title[n - 1] - '0');
        title[n - 2] = 0;
    }
    for (int32_t k = start + 1; k <= start + 1000; ++k) {
        char candidate[kMaxPath];
        if (!FormatPath(candidate, sizeof candidate, "%s%02d%s", title, k, ext)) break;
        // path is written before the test, so it holds the last candidate tried when the loop
        // ends.
        JoinPath(folder, candidate, path);
        if (!clash(candidate)) break;
    }
    return 0;
}

// Cuts one trailing separator inside the caller's buffers, so pass copies of anything that must
// stay intact. Returns 0 for equal paths, ignoring case.
int32_t ComparePathsLoose(char* a, char* b) {
    for (char* p : {a, b}) {
        // The length test keeps a lone "/" from becoming empty.
        const size_t n = std::strlen(p);
        if (n > 1 && (p[n - 1] == '/' || p[n - 1] == '\\')) p[n - 1] = 0;
    }
    return strcasecmp(a, b);
}

int32_t IsDriveRoot(const char* path) {
    if (!path) return 0;
    const size_t n = std::strlen(path);
    if (n == 1 && path[0] == '/') return 1;
    // Accepts "C:", "C:/" and "C:\" but not "C:a", whose third character is no separator.
    if ((n != 2 && n != 3) || !std::isalpha(uint8_t(path[0])) || path[1] != ':') return 0;
    return n == 2 || path[2] == '\\' || path[2] == '/';
}

int32_t CreateDirectoryPath(const char* path) {
    if (!path) return 0;
    // A root is taken as present and nothing is created.
    if (IsDriveRoot(path)) return 1;
    return plat::CreateFolders(path) && plat::IsDirectory(path) ? 1 : 0;
}

int32_t IsExistingFolder(const char* path) {
    if (!path) return 0;
    char copy[kMaxPath];
    std::snprintf(copy, sizeof copy, "%s", path);
    const size_t n = std::strlen(copy);
    // Tested before the trailing slash is cut, so a root keeps its full form.
    if (IsDriveRoot(copy)) return 1;
    if (n > 1 && copy[n - 1] == '/') copy[n - 1] = 0;
    return plat::IsDirectory(copy) ? 1 : 0;
}

std::string ExistingFilesText(const std::vector<std::string>& paths) {
    std::string text;
    for (size_t i = 0; i < paths.size() && i < 3; ++i) text += paths[i] + "\n";
    // Five paths give three lines and then "...", which keeps the dialog small.
    if (paths.size() > 3) text += "...\n";
    return text;
}

namespace {

// The objects that played `from` play `to` (same track layout) from now on.
void Retarget(ProjektInfo* from, ProjektInfo* to) {
    if (!Global || !from || !to) return;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v))
        for (ListNode* t = ListFirst(&FromNode<ProjektInfo>(v)->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
                PlayListEntry* e = FromNode<PlayListEntry>(o);
                if (e->ple_PI != from) continue;
                int32_t index = 0;
                // Tracks are matched by position: the index of the object's track in the old
                // project picks the track in the new one. If there is none at that index, the
                // object stays as it was.
                for (ListNode* s = ListFirst(&from->pi_Tracks); s && FromNode<SampleInfo>(s) != e->ple_SI; s = ListNext(s))
                    ++index;
                SampleInfo* track = TrackAt(to, index);
                if (!track) continue;
                // The lock follows the reference: the old sample is released and the new one
                // locked before ple_PI is switched.
                UnLockSample(e->ple_SI);
                e->ple_SI = LockSample(track);
                e->ple_PI = to;
            }
}

bool AskOverwrite(int32_t id, const char* fallback, const std::string& what) {
    if (SaveCompleteNoOverwriteQuestions || IsQuiet()) return true;
    char text[4 * kMaxPath];
    std::snprintf(text, sizeof text, GetResString(id, fallback), what.c_str());
    // AskTwoChoices may clear ask. It is looked at only after the user agreed, so cancelling never
    // switches later questions off.
    int32_t ask = 1;
    if (AskTwoChoices(text, 333, 21368, &ask, 0) != 1) return false;
    if (!ask) SaveCompleteNoOverwriteQuestions = 1;
    return true;
}

}  // namespace

// Returns 1 when saved, 0 when cancelled or failed, and -1 when space is short and the user takes
// the first choice. The steps run in this order: space, overwrite questions, projects held in
// memory, file-backed projects, and last the VIP itself.
int32_t SaveVIPCompleteTo(ProjektInfo* vip, const char* target, int32_t usedPartsOnly) {
    if (!vip || vip->pi_Kind != kProjektVip || !target) return 0;
    ClearUndoList(vip, 0, 0);
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", target);
    AddBackslash(folder);

    int64_t removable = 0;
    const int64_t whole = GetProjectDiskSize(vip, 1, &removable);
    // A full copy also needs the removable part, and 1000 bytes are added as margin. With whole
    // 600000 and removable 200000 this is 601000 for used parts only and 801000 otherwise.
    const int64_t needed = (usedPartsOnly ? whole : whole + removable) + 1000;
    const int64_t free = plat::FreeDiskBytes(folder);
    // A negative value means the free space is unknown; saving then goes on without a question.
    if (free >= 0 && free < needed) {
        char text[512];
        std::snprintf(text, sizeof text,
                      GetResString(21407, "Warning!\n The free disk space on drive '%c:' is\n%s Bytes, but the project needs\n%s Bytes space on disk!"),
                      '/', std::to_string(free).c_str(), std::to_string(needed).c_str());
        return AskTwoChoices(text, 120, 21368, nullptr, 0) == 1 ? -1 : 0;
    }

    const std::vector<ProjektInfo*> played = PlayedProjects(vip);
    std::vector<ProjektInfo*> hd;
    std::vector<std::string> existing;
    for (ProjektInfo* p : played) {
        if (!IsFileBacked(p)) continue;
        char a[kMaxPath], b[kMaxPath];
        std::snprintf(a, sizeof a, "%s", p->pi_Folder);
        std::snprintf(b, sizeof b, "%s", folder);
        // Projects already in the target folder stay where they are. The compare cuts its
        // arguments, hence the copies in a and b.
        if (ComparePathsLoose(a, b) == 0) continue;
        hd.push_back(p);
        char there[kMaxPath], name[kMaxPath];
        GetNameOfPath(GetProjektFilePath(p), name);
        if (JoinPath(folder, name, there) && plat::FileExists(there)) existing.push_back(there);
    }
    if (!existing.empty() &&
        !AskOverwrite(1017, "Following files already exists:\n%sWould you like to overwrite them?", ExistingFilesText(existing)))
        return 0;
    char own[kMaxPath];
    if (JoinPath(folder, vip->pi_Name, own) && plat::FileExists(own) &&
        !AskOverwrite(607, "The project\n%s\nalready exists!", own))
        return 0;

    // Kept for two uses: putting the folder back if the VIP cannot be saved, and finding the old
    // companion file afterwards.
    char oldFolder[sizeof vip->pi_Folder];
    std::memcpy(oldFolder, vip->pi_Folder, sizeof oldFolder);
    for (ProjektInfo* p : played) {
        if (!(FirstTrack(p) && (FirstTrack(p)->si_Format & kSfRam)) || IsMidi(p)) continue;
        char path[kMaxPath];
        if (!JoinPath(folder, p->pi_Name, path)) return 0;
        // A return of 0 means path received another name, so name and folder are both taken from
        // it; otherwise only the folder changes.
        if (!MakeUniqueCopyName(vip, p, path, 0)) SetNameAndFolder(p, path);
        else std::snprintf(p->pi_Folder, sizeof p->pi_Folder, "%s", folder);
        SaveWaveProject(p);
    }
    ContinueProcessing = 1;
    // ContinueProcessing is read before each project, so clearing it stops the copying between two
    // projects.
    for (size_t k = 0; k < hd.size() && ContinueProcessing; ++k) {
        ProjektInfo* p = hd[k];
        char path[kMaxPath], name[kMaxPath];
        GetNameOfPath(GetProjektFilePath(p), name);
        if (!JoinPath(folder, name, path)) return 0;
        MakeUniqueCopyName(vip, p, path, 0);
        p->pi_Flags &= ~kPfUnusedSamples;
        // Compressed and MIDI projects are copied whole even when only the used parts were asked
        // for.
        if (usedPartsOnly && !svc::media::IsCompressedProject(p) && !IsMidi(p)) {
            if (!SaveUsedParts(p, path)) return 0;
        } else {
            if (!CopyProjektFiles(p, path, 0, 0)) return 0;
            char copyPath[kMaxPath];
            std::snprintf(copyPath, sizeof copyPath, "%s", path);
            // The copy must be open before Retarget can move the objects, because they need its
            // tracks.
            ProjektInfo* copy = OpenSourceProjekt(copyPath);
            if (!copy) return 0;
            Retarget(p, copy);
        }
        // Once its objects have moved, the old project is closed only if nothing uses it and it
        // has no window.
        if (!IsProjektInUse(p) && !p->pi_Window) CloseProjekt(p, 0);
    }

    char oldAsc[kMaxPath], newAsc[kMaxPath];
    JoinPath(oldFolder, vip->pi_Name, oldAsc);
    SetExtASC(oldAsc, 1);
    JoinPath(folder, vip->pi_Name, newAsc);
    SetExtASC(newAsc, 1);
    // Set before saving so that the VIP goes to the new folder; a failed save puts the old one
    // back.
    std::snprintf(vip->pi_Folder, sizeof vip->pi_Folder, "%s", folder);
    if (!svc::windows::SaveProjekt(vip)) {
        std::memcpy(vip->pi_Folder, oldFolder, sizeof oldFolder);
        return 0;
    }
    vip->pi_EditCount = 0;
    // Copied only after the VIP has been saved. The original stays in the old folder, and an
    // existing file at the target is replaced.
    if (plat::FileExists(oldAsc)) {
        std::ifstream in(oldAsc, std::ios::binary);
        std::ofstream out(newAsc, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    ActivateProjekt(vip, 1);
    return 1;
}
