/*
 * Changes how many tracks a project has: two tracks are averaged into one, a single track is
 * duplicated, or two one-track projects are brought together as left and right. Both make commands
 * run through ChangeLayout, which turns away wave projects in use, clears the undo history and
 * then calls the change handed to it. Linking first checks that the two projects match, then
 * either joins their ranges through JoinMonoToStereo or moves the right project's track into the
 * left one and closes the right. Track lists change under ListAccessGuard; names and visible
 * tracks are set afterwards because they depend on the new count.
 */
#include "edit/TrackLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Overview.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/VPointer.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/ChannelSplit.h"
#include "edit/RangeEdit.h"
#include "edit/WaveUndo.h"
#include "platform/base/File.h"
#include "project/SpecialProjects.h"

namespace {

constexpr int32_t kStrInUse = 21334, kStrWrongTracks = 21239, kStrNoMidi = 19143;

// The constant 0 lets a caller show the message and refuse in one return statement.
int32_t TrackLayoutSay(int32_t id, const char* fallback) {
    ShowMessage(GetResString(id, fallback), 0);
    return 0;
}

// The low four bits are compared as one type code, not tested as separate flags.
bool TrackLayoutIsMidi(const ProjektInfo* pi) { return (pi->pi_Format & 0xF) == kSdkMidi; }
bool IsHd(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    return first && (first->si_Format & kSfFile);
}

// Reads the current track count, so it has to run after the list has changed: going from one track
// to two gives 0 to 2 in the three entries.
void TrackLayoutShowAllTracks(ProjektInfo* pi) {
    for (int32_t p = 0; p < 3; ++p) {
        pi->pi_VisibleStartChannels[p] = 0;
        pi->pi_VisibleEndChannels[p] = TrackCount(pi);
    }
}

// The mean of the two tracks into the first; integer means rounded, so equal tracks stay
// bit for bit what they were.
bool MixTracksToFirst(ProjektInfo* pi, SampleInfo* first, SampleInfo* second) {
    if (first->si_Size <= 0) return true;
    VPointer* a = CreateSamplePointer(first, 0, kVpRead | kVpWrite | kVpOverview, __FILE__, __LINE__, 0);
    VPointer* b = CreateSamplePointer(second, 0, kVpRead, __FILE__, __LINE__, 0);
    // Differing sample widths cannot be averaged here; both pointers are released before giving
    // up, and the first track is still unchanged.
    if (!a || !b || a->vp_Bytes != b->vp_Bytes) {
        FreeVPointer(a, __FILE__, __LINE__);
        FreeVPointer(b, __FILE__, __LINE__);
        return false;
    }
    const bool integer = a->vp_Bytes != 4;
    // Only the common length is mixed; whatever the first track has beyond the second keeps its
    // values.
    const int64_t values = std::min(first->si_Size, second->si_Size);
    for (int64_t i = 0; i < values; ++i) {
        // The first track is peeked, not advanced, so the write lands on the sample just read.
        // With integers 3 and 4 the mean 3.5 is stored as 4, and -3 and -4 give -4.
        const float mean = (PeekSample(a) + ReadSampleFwd(b)) * 0.5f;
        WriteSampleFwd(a, integer ? std::round(mean) : mean);
    }
    FreeVPointer(a, __FILE__, __LINE__);
    FreeVPointer(b, __FILE__, __LINE__);
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    return true;
}

bool RemoveSecondTrack(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    SampleInfo* second = TrackAt(pi, 1);
    if (pi->pi_Kind != kProjektWave || !first || !second || first->si_Channels == 2) return false;
    // Mixing comes before anything is unlinked, so a failure here leaves both tracks in the list.
    if (!MixTracksToFirst(pi, first, second)) return false;
    // The file names follow the track count: taken while the second track still counts.
    std::vector<std::string> files;
    if (IsHd(pi))
        for (SampleInfo* s = second; s; s = s->si_SubSample)
            if ((s->si_Format & kSfFile) && s->si_Extension && !(s->si_Format & kSfReader)) files.push_back(s->si_Extension->sie_Path);
    {
        ListAccessGuard guard(1);
        // Takes the last track, which is `second` only with exactly two tracks; ChangeLayout
        // ensures that by comparing the count first.
        ListTakeLast(&pi->pi_Tracks, &pi->pi_Mode);
    }
    DeleteOneSample(pi, second);
    // The files go only after the sample that used them is deleted. Parts marked kSfReader were
    // not collected, so their files stay.
    for (const std::string& f : files) plat::DeleteFile(f.c_str());
    if (pi->pi_Format & kSfWave) RenameSampleFile(pi, first, 0, pi->pi_Name, 0);
    TrackLayoutShowAllTracks(pi);
    return true;
}

bool AddSecondTrack(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    if (!first || first->si_Channels == 2) return false;
    SampleInfo* second = CreateSampleWithPeaks(pi, first, 1);
    if (!second) return false;
    // The copy is filled before it is linked, so the list never holds a half-made track and a
    // failure only has to delete the unlinked sample.
    if (!CopyTrackContent(pi, first, second)) {
        DeleteOneSample(pi, second);
        return false;
    }
    std::memcpy(second->si_Panes, first->si_Panes, sizeof first->si_Panes);
    {
        ListAccessGuard guard(1);
        ListPushBack(&pi->pi_Tracks, AsNode(second), &pi->pi_Mode);
    }
    SetTrackName(pi, second, 1, 1);
    if (pi->pi_Format & kSfWave) RenameSampleFile(pi, first, 0, pi->pi_Name, 0);
    TrackLayoutShowAllTracks(pi);
    return true;
}

// Returns 1 also when the count is not `fromTracks`: the change is skipped, but the edit is still
// counted. The undo history is cleared before the change runs, so it is gone even if the change
// then fails.
int32_t ChangeLayout(ProjektInfo* pi, int32_t fromTracks, bool (*change)(ProjektInfo*)) {
    if (!pi) return 0;
    if (pi->pi_Kind == kProjektWave && IsProjektInUse(pi)) return TrackLayoutSay(kStrInUse, "Project is used in a VIP, cannot change track number!");
    if (!ClearUndoHistory(pi)) return 0;
    bool done = true;
    if (TrackCount(pi) == fromTracks) done = change(pi);
    if (!done) return 0;
    ++pi->pi_EditCount;
    svc::windows::UpdateProjectTitle(pi);
    return 1;
}

// The range may be stored with its ends swapped; 500 to 200 comes out as 200 to 500.
void Ordered(const ProjektInfo* pi, int32_t* start, int32_t* end) {
    *start = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    *end = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
}

// Picks start and length from the two ranges. Left 100-300 and right 50-400 give length 350 from
// 100 and 50. With only the right range set, its length is used at the left position; with only
// the left set, the right is read from 0; with neither, both start at 0 and the longer project
// decides.
int32_t Merge(ProjektInfo* right, ProjektInfo* left) {
    int32_t ls, le, rs, re;
    Ordered(left, &ls, &le);
    Ordered(right, &rs, &re);
    int32_t length = le - ls;
    if (le == ls) {
        length = re - rs;
        if (re == rs) {
            length = std::max(left->pi_Length, right->pi_Length);
            ls = rs = 0;
        }
    } else if (re == rs) {
        rs = 0;
    } else {
        length = std::max(le - ls, re - rs);
    }
    SampleInfo* first = FirstTrack(left);
    const int32_t ram = first && (first->si_Format & 0xF) == kSdkRam;
    return JoinMonoToStereo(left, right, ls, rs, length, 0, 0, ram, nullptr);
}

int32_t LinkAsTracks(ProjektInfo* right, ProjektInfo* left) {
    if (IsProjektInUse(left) || IsProjektInUse(right))
        return TrackLayoutSay(kStrInUse, "Project is used in a VIP, cannot change track number!");
    ProjektInfo* shorter = left->pi_Length < right->pi_Length ? left : right;
    ProjektInfo* longer = shorter == left ? right : left;
    // The shorter project is padded with silence at its end so both tracks cover the same length;
    // equal lengths skip this.
    if (shorter->pi_Length < longer->pi_Length &&
        !InsertSilence(shorter, shorter->pi_Length, longer->pi_Length - shorter->pi_Length))
        return 0;
    const int32_t base = TrackCount(left);
    // Each successful move shortens the right list, which ends the loop; the new indices continue
    // after the left project's own tracks.
    for (int32_t i = 0; TrackCount(right) > 0; ++i)
        if (!MoveFirstTrack(right, left, base + i)) return 0;
    if (SampleInfo* first = FirstTrack(left); first && (left->pi_Format & kSfWave))
        RenameSampleFile(left, first, 0, left->pi_Name, 0);
    left->pi_Length = std::max(left->pi_Length, right->pi_Length);
    TrackLayoutShowAllTracks(left);
    svc::view::InitProjectView(left);
    // The left project takes over both edit counts plus one for the link: 2 and 3 become 6. The
    // right is set to zero before it is closed.
    left->pi_EditCount += right->pi_EditCount + 1;
    right->pi_EditCount = 0;
    const bool hd = IsHd(left);
    char path[kMaxPath];
    // The path is built while `right` still exists; after the close below it must not be touched,
    // and only this copy serves to delete its files.
    const bool named = JoinPath(right->pi_Folder, right->pi_Name, path) != 0;
    if (!svc::windows::CloseProjektWindow(right)) CloseProjekt(right, 0);
    svc::windows::UpdateProjectTitle(left);
    svc::view::RedrawProject(left);
    if (hd && named) DeleteProjectFiles(path);
    return 1;
}

}  // namespace

int32_t MakeMonoCommand(ProjektInfo* pi) { return ChangeLayout(pi, 2, RemoveSecondTrack); }
int32_t MakeStereoCommand(ProjektInfo* pi) { return ChangeLayout(pi, 1, AddSecondTrack); }

// Moves the first track of `from` to the end of `to` and renames its file, and that of its
// sub-sample if present, after the new project. If a rename fails, the track goes back to the
// front of `from` under its old project's name and the result is 0, as it is for an empty list.
int32_t MoveFirstTrack(ProjektInfo* from, ProjektInfo* to, int32_t index) {
    if (!from || !to) return 0;
    ListNode* node;
    {
        // Taking and appending share one lock, so other holders of it never find the track in
        // neither list.
        ListAccessGuard guard(1);
        node = ListTakeFirst(&from->pi_Tracks, &from->pi_Mode);
        if (!node) return 0;
        ListPushBack(&to->pi_Tracks, node, &to->pi_Mode);
    }
    SampleInfo* si = FromNode<SampleInfo>(node);
    if (RenameSampleFile(to, si, index, to->pi_Name, 0) && (!si->si_SubSample || RenameSampleFile(to, si, index, to->pi_Name, 1))) {
        SetTrackName(to, si, index, 1);
        return 1;
    }
    {
        ListAccessGuard guard(1);
        ListTakeLast(&to->pi_Tracks, &to->pi_Mode);
        ListPushFront(&from->pi_Tracks, node, &from->pi_Mode);
    }
    RenameSampleFile(from, si, 0, from->pi_Name, 0);
    if (si->si_SubSample) RenameSampleFile(from, si, 0, from->pi_Name, 1);
    return 0;
}

int32_t LinkMonoProjekts(ProjektInfo* right, ProjektInfo* left) {
    if (!right || !left) return 0;
    char text[2 * kMaxPath + 128];
    std::snprintf(text, sizeof text,
                  GetResString(21414, "Link Project '%s' on left channel \nwith Project '%s' on right channel ?"),
                  left->pi_Name, right->pi_Name);
    // OK links the projects as separate tracks, Ignore merges their ranges; other answers end
    // without a message. The question comes before the checks, so a refusal can still follow.
    const int32_t answer = AskThreeChoices(text, 21415, 21368, 634);
    if (answer != kIdOk && answer != kIdIgnore) return 0;
    if (right == left) return TrackLayoutSay(21287, "Cannot link project with itself");
    if (right->pi_Kind != left->pi_Kind || left->pi_Kind != kProjektWave) return TrackLayoutSay(21288, "Cannot link virtual projects!");
    // Equal counts below two leave one track each or none; the null check further down catches the
    // empty case.
    if (TrackCount(left) != TrackCount(right) || TrackCount(left) >= 2) return TrackLayoutSay(kStrWrongTracks, "Wrong track count!");
    if (TrackLayoutIsMidi(left) || TrackLayoutIsMidi(right)) return TrackLayoutSay(kStrNoMidi, "Not available in Midi-Projects !");
    SampleInfo* a = FirstTrack(left);
    SampleInfo* b = FirstTrack(right);
    if (!a || !b) return TrackLayoutSay(kStrWrongTracks, "Wrong track count!");
    if (((a->si_Format & 0xF) == kSdkRam) != ((b->si_Format & 0xF) == kSdkRam))
        return TrackLayoutSay(21289, "Cannot link a RAM-Project with a HD-Project");
    if (a->si_Channels == 2 || b->si_Channels == 2) return TrackLayoutSay(21401, "Cannot link stereo-projects!");
    if (a->si_Bits != b->si_Bits) return TrackLayoutSay(21290, "Only projects with the same bit resolution can be linked");
    return answer == kIdIgnore ? Merge(right, left) : LinkAsTracks(right, left);
}
