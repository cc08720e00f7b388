/*
 * Connects the armed tracks of a project with the take projects they record into, and turns the
 * recorded samples into objects at the stop. AssignTakeFiles gives each armed track a slot of its
 * record unit and a path, and PrepareTakeProjects reuses or makes the project behind it. While
 * recording, RefreshRecordingObjects lets the objects in the VIP grow. FinishTrackRecordUnits
 * decides between keeping and discarding, and FinishRecordUnit carries that out per unit. The
 * state is shared through RecordUnits, the settings flags and the kPfTakeInUse mark on the
 * projects.
 */
#include "record/RecordTakes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/CrossfadePreset.h"
#include "core/FileNames.h"
#include "core/GlobalLink.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/RecordWords.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/WaveHeader.h"
#include "core/services/EditService.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SettingsService.h"
#include "core/services/VideoService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/CrossfadePresets.h"
#include "edit/ObjectOps.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/File.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"
#include "record/RecordEncoder.h"
#include "project/SpecialProjects.h"

char TakeNameText[256] = "";
// Lower bound for the next take number. It rises after a kept recording, so numbers keep climbing
// even if the projects no longer show the last take.
int32_t GlobalTakeNumber = 0;
// While set, it replaces the folder of the derived take path; the file name stays.
char RecordFolder[260] = "";
// Set to 1 when takes are prepared and to 0 once a recording object is relinked or unlinked. At 0
// the stop keeps the takes without asking, unless nothing was recorded.
int32_t TakeObjectsUnchanged = 0;

namespace {

constexpr uint32_t kKeepColour = 0xFFFFFFFFu;
// Makes MakeTakeBaseName number its path even when the plain name is free, and keeps
// PrepareTakeProjects from reusing an open project.
constexpr uint32_t kFlags4NewTakeFiles = 0x10000000;
constexpr uint32_t kFlagsRecordIntoVip = 0x400;
// Joins kRfRecordWhilePlay (0x200), kRfLiveInput (0x8) and kRfPunch (0x4); the tests below ask
// whether at least one of them is set.
constexpr uint32_t kFlagsPlaying = 0x20C;
constexpr int32_t kRecordFolderKind = 43;
constexpr uint32_t kPf80 = 0x80;
constexpr uint32_t kObjectFlag4 = 0x4;

template <class F>
void RecordTakesForTracks(ProjektInfo* pi, F f) {
    if (!pi) return;
    int32_t i = 0;
    // The next node is read after the callback, so the callback must not remove the track it is
    // given. The index counts from 0 in list order and is the track number used in the slots.
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) f(FromNode<SampleInfo>(n), i++);
}
template <class F>
void ForList(ListHeader* list, F f) {
    for (ListNode* n = ListFirst(list); n;) {
        // The successor is fetched before the callback, so the callback may delete its own entry.
        // ClearRangeForTake relies on this.
        ListNode* next = ListNext(n);
        f(FromNode<PlayListEntry>(n));
        n = next;
    }
}
template <class F>
void ForUnits(F f) {
    // A unit without a used slot is skipped, so clearing both slot marks takes it out of the
    // refresh and the stop.
    for (RecordUnit& u : RecordUnits)
        if (u.ru_SlotUsed[0] || u.ru_SlotUsed[1]) f(&u);
}

bool IsVipProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool RecordTakesArmed(const SampleInfo* t) { return (t->si_Flags & kTrackArmed) != 0; }
bool FloatTakes() { return (PlaySettings.Flags & kRfFloatTakes) != 0; }
// Float and 24-bit takes both need a take project with 32 bits; PrepareTakeProjects checks and
// creates projects by this answer.
bool Wide() { return FloatTakes() || (IoSettings.Flags4 & kRf4Takes24); }
bool PunchMode() { return (PlaySettings.Flags & kRfPunch) != 0; }
bool StereoKind(uint32_t kind) { return (kind & kRkStereo) != 0; }

int32_t TakeRate(const RecordUnit* u) { return (PlaySettings.Flags & kRfTakesAt44100) ? 44100 : u->ru_Rate; }

ProjektInfo* FindByPath(const char* path) { return FindProjectInLists(nullptr, 1, 0, path); }

// Taken: an open project has the name, or files of that name are on disk (they are only
// replaced after the overwrite question).
bool NameTaken(const char* path) {
    if (FindByPath(path)) return true;
    if (plat::FileExists(path)) return true;
    // The wave file is looked up apart from the project file, so a wave left without its project
    // also blocks the name.
    char sample[kMaxPath];
    std::snprintf(sample, sizeof sample, "%s", path);
    SetExtWAV(sample, 1);
    return plat::FileExists(sample);
}

void FolderOf(const char* path, char* out, size_t size) {
    std::snprintf(out, size, "%s", path);
    if (char* slash = std::strrchr(out, '/')) slash[1] = 0;
    else out[0] = 0;
}

bool SameFolder(const char* a, const char* b) {
    char x[kMaxPath], y[kMaxPath];
    std::snprintf(x, sizeof x, "%s", a);
    std::snprintf(y, sizeof y, "%s", b);
    for (char* s : {x, y}) {
        // Trailing slashes are cut but a lone "/" remains, so "/takes/" equals "/takes". The
        // comparison ignores case.
        size_t n = std::strlen(s);
        while (n > 1 && s[n - 1] == '/') s[--n] = 0;
    }
    return strcasecmp(x, y) == 0;
}

// Removes the object from its track and frees it.
void RemoveObject(ProjektInfo* vip, PlayListEntry* o) {
    if (!vip || !o) return;
    RecordTakesForTracks(vip, [&](SampleInfo* t, int32_t) {
        if (!o) return;
        for (ListNode* n = ListFirst(&t->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n) == o) {
                DeleteObject(vip, t, o);
                // The node is gone after the delete, so the walk over this track ends at once, and
                // the null pointer stops the search in the remaining tracks.
                o = nullptr;
                return;
            }
    });
}

bool ObjectInVip(ProjektInfo* vip, const PlayListEntry* o) {
    bool found = false;
    RecordTakesForTracks(vip, [&](SampleInfo* t, int32_t) {
        // Pointers are compared and the object itself is not read, so a pointer to an object
        // deleted meanwhile may be asked about.
        for (ListNode* n = ListFirst(&t->si_PlayList); n && !found; n = ListNext(n))
            if (FromNode<PlayListEntry>(n) == o) found = true;
    });
    return o && found;
}

// The take project of a slot, when it is still open.
ProjektInfo* OpenTake(RecordUnit* u, int32_t s) {
    ProjektInfo* tp = u->ru_TakeProject[s];
    return tp && IsOpenWaveProjekt(tp) ? tp : nullptr;
}

void SetObjectLength(PlayListEntry* o, int32_t vipLength) {
    // The timeline end, the source end and the loop ends move together, so the object plays
    // exactly the recorded stretch without a loop. A negative length counts as 0.
    // InitInsertedObject comes last because it must see the final ends.
    o->ple_EndZeit = o->ple_StartZeit + std::max(0, vipLength);
    o->ple_AltEnd = o->ple_EndZeit;
    o->ple_SourceEnd = o->ple_SourceStart + (o->ple_EndZeit - o->ple_StartZeit);
    o->ple_StretchEnd = o->ple_SourceEnd;
    o->ple_LoopEnd = o->ple_SourceEnd;
    o->ple_StretchLoopEnd = o->ple_LoopEnd;
    InitInsertedObject(o);
}

// Take frames to VIP frames.
int32_t ToVip(const ProjektInfo* vip, const ProjektInfo* take, int64_t frames) {
    // Equal or unusable rates leave the count as it is. Otherwise 48000 frames of a take at 48000
    // Hz become 44100 in a VIP at 44100 Hz; the product is formed in 64 bits.
    if (!vip || !take || vip->pi_Rate <= 0 || take->pi_Rate <= 0 || vip->pi_Rate == take->pi_Rate)
        return int32_t(frames);
    return int32_t(frames * vip->pi_Rate / take->pi_Rate);
}

// The take projects the running preparation made new, per unit and slot: they go again when the
// recording leaves them empty.
ProjektInfo* gMadeTakes[kRecordUnits][2] = {};

// Null for a unit outside the table, because the index is computed from its address; callers that
// may hold such a unit check for it.
ProjektInfo** MadeTake(const RecordUnit* u, int32_t s) { return IsRecordUnit(u) ? &gMadeTakes[u - RecordUnits][s] : nullptr; }
bool IsMadeTake(const RecordUnit* u, int32_t s, const ProjektInfo* tp) {
    ProjektInfo** made = MadeTake(u, s);
    return tp && made && *made == tp;
}
void ForgetMadeTakes(const RecordUnit* u) {
    // Only the note is dropped; the projects stay open and from now on count as ones that existed
    // before.
    for (int32_t s = 0; s < 2; ++s)
        if (ProjektInfo** made = MadeTake(u, s)) *made = nullptr;
}

// Deletes a take project left empty with its files.
void DeleteTakeProject(ProjektInfo* tp) {
    char project[kMaxPath];
    // The path is copied first, because the project and its strings may be gone after the close,
    // and the project file is deleted last.
    std::snprintf(project, sizeof project, "%s", GetProjektFilePath(tp));
    tp->pi_Flags |= kPfDeleteSampleFiles;
    tp->pi_Flags &= ~kPfTakeInUse;
    if (!svc::windows::CloseProjektWindow(tp) && IsOpenWaveProjekt(tp)) {
        // A window that stayed open still shows the project: it goes when that window closes
        // (its sample files with it), never under the window.
        if (tp->pi_Window) return;
        DeleteProjekt(tp);
    }
    if (plat::FileExists(project)) plat::DeleteFile(project);
}

// The write cache moved the file's sizes on disk to what was written; the sample's own record
// of its data chunk follows, so that finishing the file writes the sizes of the new length.
void NoteWrittenSizes(const RecordUnit* u, int32_t s, SampleInfo* si) {
    SIExtension* e = si->si_Extension;
    if (!e) return;
    const int64_t bytes = u->ru_Written[s] * std::max(1, si->si_FileSampleBytes);
    // The size fields of the header have 32 bits, so longer data is written as the largest value.
    e->sie_DataChunk.cksize = uint32_t(std::min<int64_t>(bytes, 0xFFFFFFFFll));
    const int64_t dataOffset = e->sie_DataChunk.dataOffset ? int64_t(e->sie_DataChunk.dataOffset) : e->sie_DataOffset;
    // The RIFF size leaves out its own 8 header bytes: data at offset 44 with 1000 bytes gives
    // 1036.
    e->sie_RiffChunk.cksize = uint32_t(std::min<int64_t>(dataOffset + bytes - 8, 0xFFFFFFFFll));
}

} // namespace

// ---------------------------------------------------------------------------------------
int32_t GetTakeNumber(const PlayListEntry* e) {
    if (!e || strncasecmp(e->ple_Name, "Take", 4) != 0) return 0;
    // "take_012" gives 12, while "Take" without a number and "Retake 5" give 0, which means no
    // take number.
    const char* p = e->ple_Name + 4;
    while (*p == ' ' || *p == '_') ++p;
    return std::isdigit(uint8_t(*p)) ? std::atoi(p) : 0;
}

int32_t GetHighestTakeNumber(ProjektInfo* pi, int32_t withSources) {
    if (!pi) return 0;
    int32_t n = 0;
    ForList(&pi->pi_RangeList, [&](PlayListEntry* e) { n = std::max(n, GetTakeNumber(e)); });
    ForList(&pi->pi_MarkerList, [&](PlayListEntry* e) { n = std::max(n, GetTakeNumber(e)); });
    RecordTakesForTracks(pi, [&](SampleInfo* t, int32_t) {
        if (pi->pi_Kind != kProjektVip) return;
        ForList(&t->si_PlayList, [&](PlayListEntry* o) {
            n = std::max(n, GetTakeNumber(o));
            // Sources are followed one level deep, since the inner call passes 0. A source shared
            // by several objects is searched again for each, which does not change the maximum.
            if (withSources && o->ple_PI && o->ple_PI != pi && IsOpenWaveProjekt(o->ple_PI))
                n = std::max(n, GetHighestTakeNumber(o->ple_PI, 0));
        });
    });
    return n;
}

int32_t MakeTakeBaseName(ProjektInfo* vip, char* out, int32_t trackIndex, uint32_t kind, int32_t stereo,
                         int32_t numbered) {
    SampleInfo* track = TrackAt(vip, trackIndex);
    char base[kMaxPath];
    if (track && track->si_TakeName[0]) {
        std::snprintf(base, sizeof base, "%s", track->si_TakeName);
    } else {
        // A track without a take file name records beside its project.
        char title[kMaxPath];
        std::snprintf(title, sizeof title, "%s", vip ? GetProjektFileTitle(vip) : "Take");
        if (char* dot = std::strrchr(title, '.')) *dot = 0;
        char joined[kMaxPath];
        // The track number starts at 1 and has two digits: "Song.VIP" with track index 2 gives
        // "Song03" in the project's folder.
        if (!FormatPath(joined, sizeof joined, "%s%02d", title, trackIndex + 1)) return 0;
        if (!JoinPath(vip ? vip->pi_Folder : "", joined, base)) return 0;
    }
    // Without the extension.
    if (char* dot = std::strrchr(base, '.'); dot && !std::strchr(dot, '/')) *dot = 0;
    if (RecordFolder[0]) {
        char name[kMaxPath];
        GetNameOfPath(base, name);
        if (char* dot = std::strrchr(name, '.')) *dot = 0;
        JoinPath(RecordFolder, name, base);
    }
    // Sample format and mono or stereo are part of the name, so the variants of one track get
    // separate projects: "Song03" for stereo, "Song03M" for mono, "Song03_32" and "Song03_M32"
    // with float takes.
    const char* suffix = FloatTakes() ? (stereo ? "_32" : "_M32") : (stereo ? "" : "M");
    const char* ext = (kind & kRkRam) ? ".RAP" : ".HDP";
    char plain[kMaxPath];
    if (!FormatPath(plain, sizeof plain, "%s%s%s", base, suffix, ext)) return 0;
    // A negative value asks for the plain path whether it is taken or not, 0 accepts it if it is
    // free, and a positive value forces a number.
    if (numbered < 0 || (!numbered && !(IoSettings.Flags4 & kFlags4NewTakeFiles) && !NameTaken(plain))) {
        std::snprintf(out, kMaxPath, "%s", plain);
        return 1;
    }
    int32_t highest = 0;
    if (ProjektInfo* open = FindByPath(plain)) highest = GetHighestTakeNumber(open, 0);
    highest = std::max(highest, vip ? GetHighestTakeNumber(vip, 0) : 0);
    // Numbering starts above all numbers known here: with GlobalTakeNumber 7 and a highest take 4
    // the first try is "_T007". Names already taken are skipped, and beyond 99 the function fails,
    // which ends the start in AssignTakeFiles.
    for (int32_t n = std::max({1, GlobalTakeNumber, highest + 1}); n <= 99; ++n) {
        char numberedPath[kMaxPath];
        if (!FormatPath(numberedPath, sizeof numberedPath, "%s%s_T%03d%s", base, suffix, n, ext)) return 0;
        if (!NameTaken(numberedPath)) {
            std::snprintf(out, kMaxPath, "%s", numberedPath);
            return 1;
        }
    }
    return 0;
}

ProjektInfo* FindTakeProject(ProjektInfo* vip, int32_t trackIndex, uint32_t kind, int32_t stereo) {
    char path[kMaxPath];
    // The -1 yields the plain name without looking at the disk, so what is found is an open
    // project with that name, not one with a take number.
    if (!MakeTakeBaseName(vip, path, trackIndex, kind, stereo, -1)) return nullptr;
    return FindByPath(path);
}

int32_t AskTakeModeMismatch(ProjektInfo* tp, uint32_t kind) {
    const uint32_t have = tp->pi_Format;
    char text[600];
    // The exclusive or leaves the bits in which the project and the unit differ. Mono against
    // stereo is looked at first, so at most one question is shown.
    if ((have ^ kind) & (kRkMono | kRkStereo)) {
        std::snprintf(text, sizeof text,
                      LoadResString(kStrTakeMonoStereo,
                                    "The record project '%s' has a different mono/stereo mode.\nMake a new "
                                    "record project?"),
                      GetProjektFileTitle(tp));
    } else if ((have ^ kind) & (kRkRam | kRkFile)) {
        std::snprintf(text, sizeof text,
                      LoadResString(kStrTakeRamDisk,
                                    "The record project '%s' has a different RAM/hard disk mode.\nMake a new "
                                    "record project?"),
                      GetProjektFileTitle(tp));
    } else {
        return 1;
    }
    return AskTwoChoices(text, kStrNewProject, kStrCancel, nullptr, 0) == 1 ? 1 : 0;
}

int32_t GetTakeStereoKind(ProjektInfo*, SampleInfo* track) {
    return GetTrackInputKind(track) == kInputStereo ? 1 : 0;
}

SampleInfo* GetFirstArmedTrack(ProjektInfo* vip, int32_t* index) {
    SampleInfo* found = nullptr;
    RecordTakesForTracks(vip, [&](SampleInfo* t, int32_t i) {
        // The first hit wins. Without an armed track the caller's index stays untouched.
        if (!found && RecordTakesArmed(t)) {
            found = t;
            if (index) *index = i;
        }
    });
    return found;
}

// ---------------------------------------------------------------------------------------
int32_t AssignTakeFiles(ProjektInfo* vip) {
    // Marks left from an earlier start would make PrepareTakeProjects report a project as used
    // twice, so they go before the first assignment.
    ClearTakeProjectMarks();
    for (RecordUnit& u : RecordUnits) u.ru_SlotUsed[0] = u.ru_SlotUsed[1] = 0;
    // Live input that is not recorded needs no takes. All slots are already free at this point, so
    // the later walks over the units find nothing.
    if ((PlaySettings.Flags & kRfLiveInput) && !LiveInputRecorded()) return 1;
    int32_t result = 1;
    RecordTakesForTracks(vip, [&](SampleInfo* t, int32_t i) {
        if (!result || !RecordTakesArmed(t)) return;
        RecordUnit* u = GetTrackRecordUnit(t);
        if (!u) return;
        // A track on the right input alone gets slot 1, the others slot 0, so two mono tracks can
        // share one stereo unit with a take each.
        const int32_t slot = GetTrackInputKind(t) == kInputRightOnly ? 1 : 0;
        u->ru_SlotUsed[slot] = 1;
        u->ru_SlotTrack[slot] = i;
        if (u->ru_TakeProject[slot] && !IsOpenWaveProjekt(u->ru_TakeProject[slot])) u->ru_TakeProject[slot] = nullptr;
        const int32_t stereo = GetTakeStereoKind(vip, t);
        u->ru_TakeProject[slot] = FindTakeProject(vip, i, u->ru_Kind, stereo);
        if (!MakeTakeBaseName(vip, u->ru_TakePath[slot], i, u->ru_Kind, stereo, 0)) {
            result = 0;
            return;
        }
        // The projects are prepared at the unit's last track, when both slots have their tracks
        // and paths; earlier, the second slot would still be missing. One failure stops the
        // remaining tracks too.
        if (IsLastTrackOfUnit(vip, t) && !PrepareTakeProjects(u, 0, vip)) result = 0;
    });
    // Opening take projects can bring other windows to the front, so the recorded project is
    // activated again.
    if (result) svc::windows::ActivateProjektWindow(vip, 0);
    return result;
}

int32_t PrepareTakeProjects(RecordUnit* u, int32_t, ProjektInfo* vip) {
    const int32_t rate = TakeRate(u);
    ForgetMadeTakes(u);
    for (int32_t s = 0; s < 2; ++s) {
        if (!u->ru_SlotUsed[s]) continue;
        u->ru_SlotRange[s] = nullptr;
        ProjektInfo* tp = OpenTake(u, s);
        SampleInfo* first = tp ? FirstTrack(tp) : nullptr;
        if (tp && first) {
            char folder[kMaxPath], takeFolder[kMaxPath];
            FolderOf(u->ru_TakePath[s], folder, sizeof folder);
            FolderOf(GetProjektFilePath(tp), takeFolder, sizeof takeFolder);
            // A project that fails one of these tests is passed over without a question and a new
            // one is made. The checks further down are different: they end the start or ask first.
            const bool ok = tp->pi_Rate == rate && StereoKind(tp->pi_Format) == StereoKind(u->ru_Kind) &&
                            first->si_Bits >= 16 && SameFolder(folder, takeFolder) &&
                            !(IoSettings.Flags4 & kFlags4NewTakeFiles) && !(first->si_Flags & kTfReadOnly);
            if (!ok) tp = nullptr;
        } else {
            tp = nullptr;
        }
        if (tp) {
            // The mark was set by an earlier slot or unit in this same start; two takes written
            // into one project would mix their samples.
            if (tp->pi_Flags & kPfTakeInUse) {
                ShowMessage(LoadResString(kStrProjectUsedTwice, "Record project used twice!"), 0);
                return 0;
            }
            if (Wide() && first->si_Bits != 32) {
                ShowMessage(LoadResString(kStrTakeNeeds32, "The record project has no 32 bit float format!"), 0);
                return 0;
            }
            if (!Wide() && first->si_Bits == 32) {
                ShowMessage(LoadResString(kStrTakeNeeds16, "The record project has a 32 bit float format!"), 0);
                return 0;
            }
            if ((tp->pi_Format ^ u->ru_Kind) & (kRkRam | kRkFile | kRkMono | kRkStereo)) {
                // "New Project" makes a new take project beside it; cancel ends the start.
                if (!AskTakeModeMismatch(tp, u->ru_Kind)) return 0;
                tp = nullptr;
                // The positive last argument forces a numbered path, because the plain name
                // belongs to the project just turned down.
                MakeTakeBaseName(vip, u->ru_TakePath[s], u->ru_SlotTrack[s], u->ru_Kind,
                                 StereoKind(u->ru_Kind) ? 1 : 0, 1);
            }
        }
        if (!tp) {
            char folder[kMaxPath], name[kMaxPath];
            SplitDirAndName(u->ru_TakePath[s], folder, name);
            plat::CreateFolders(folder);
            NewProjectParams p{};
            p.np_Format = (u->ru_Kind & (kRkRam | kRkFile | kRkMono | kRkStereo)) | kSfWave;
            if (!(p.np_Format & kSfRam)) p.np_Format = (p.np_Format & ~0xFu) | kSdkFile;
            p.np_Bits = Wide() ? 32 : 16;
            // The project starts empty with a single track. Length 0 is what later tells a take
            // project without earlier content from one that must stay.
            p.np_Length = 0;
            p.np_Tracks = 1;
            p.np_Name = name;
            p.np_Folder = folder;
            p.np_Kind = kProjektWave;
            p.np_Rate = rate;
            p.np_Tempo = 120;
            p.np_TicksPerBeat = 384;
            tp = svc::windows::NewDocument(&p, 0);
            if (!tp || !FirstTrack(tp)) {
                char text[600];
                std::snprintf(text, sizeof text, "Cannot open the file %s!", u->ru_TakePath[s]);
                ShowMessage(text, 0);
                return 0;
            }
            // Noted before the remaining slots are handled, so that DiscardUnfinishedTakes can
            // remove the project if the start fails after this point.
            if (ProjektInfo** made = MadeTake(u, s)) *made = tp;
            tp->pi_Rate = rate;
            FirstTrack(tp)->si_Rate = rate;
            if (vip) svc::windows::ActivateProjektWindow(vip, 0);
        }
        tp->pi_Flags |= kPfTakeInUse;
        u->ru_TakeProject[s] = tp;
    }
    if (vip && IsVipProject(vip) && (PlaySettings.Flags & kFlagsRecordIntoVip)) {
        u->ru_Vip = vip;
        const MarkedRange& r = vip->pi_RangeInfo;
        // The range may have been drawn from right to left, so the smaller edge is the start.
        u->ru_VipStart = std::min(r.ri_Left, r.ri_Right);
        if (PunchMode()) {
            const int32_t in = FindPunchMarker(vip, kMarkerPunchIn);
            // ru_PunchPos keeps the start of the range, while ru_VipStart moves to the punch-in
            // marker if there is one. With a range from 1000 and a marker at 5000 the take goes in
            // at 5000.
            u->ru_PunchPos = u->ru_VipStart;
            if (in >= 0) u->ru_VipStart = in;
            u->ru_PunchIn = u->ru_VipStart;
        }
    }
    // A second pass, so that the units are linked to samples only after both slots have a valid
    // project.
    for (int32_t s = 0; s < 2; ++s) {
        u->ru_TakeObject[s] = nullptr;
        u->ru_SlotRange[s] = nullptr;
        if (!u->ru_SlotUsed[s]) {
            u->ru_SI[s] = nullptr;
            continue;
        }
        ProjektInfo* tp = u->ru_TakeProject[s];
        SetUnitTake(u, s, FirstTrack(tp), tp);
        // What the take project already holds is the start of the new take. New samples go behind
        // it, and a discard cuts back to this length.
        u->ru_StartLength[s] = u->ru_Recorded[s];
    }
    u->ru_PunchState = 1;
    u->ru_PunchPasses = 0;
    u->ru_PunchCount = 0;
    TakeObjectsUnchanged = 1;
    return 1;
}

// ---------------------------------------------------------------------------------------
uint32_t GetTakeColour(int32_t group, int32_t counter) {
    (void)group;
    (void)counter;
    // The palette belongs to the windows; without it every take has the default colour.
    return 0x804000;
}

int32_t GetTakeCrossfade(ProjektInfo* vip) {
    // Without automatic fades or a preset the crossfade is 0, and the ranges cleared for a take
    // are then exactly as long as the take.
    if (!vip || !vip->pi_AutoFades) return 0;
    CrossfadePreset p{};
    if (!GetCrossfadePresetFor(0, &p)) return 0;
    // 10 ms at 44100 Hz are 441 samples.
    return int32_t(int64_t(vip->pi_Rate) * p.cp_FadeInMs / 1000);
}

int32_t GetRecordWhilePlayOffset() { return GetSettingInt("Factors", "RecordWhilePlayOffset", 0); }

PlayListEntry* InsertTakeObject(ProjektInfo* vip, int32_t track, ProjektInfo* take, int32_t takeStart, int32_t takeEnd,
                                int32_t position, uint32_t colour, const char* name) {
    if (!vip || !take || !Global || takeEnd <= takeStart) return nullptr;
    // InsertProjektIntoVIP takes its source from the current wave and the range marked in it, so
    // both are set to the take for the call. They are restored afterwards whether or not an object
    // was made, so the user's own range is kept.
    ProjektInfo* current = Global->sb_CurrentWave;
    PlayListEntry* currentRange = take->pi_CurrentRange;
    const MarkedRange range = take->pi_RangeInfo;
    Global->sb_CurrentWave = take;
    take->pi_CurrentRange = nullptr;
    take->pi_RangeInfo.ri_Left = takeStart;
    take->pi_RangeInfo.ri_Right = takeEnd;
    PlayListEntry* o = InsertProjektIntoVIP(vip, position, track, colour, kKeepColour, 0, name, 0, nullptr, 1, 0);
    take->pi_RangeInfo = range;
    take->pi_CurrentRange = currentRange;
    Global->sb_CurrentWave = current;
    return o;
}

void FormatTakeName(const RecordUnit* u, char* out, int32_t size) {
    // A name set in the record windows wins over the number, which is at least 1 in the fallback.
    if (TakeNameText[0]) std::snprintf(out, size_t(size), "%s", TakeNameText);
    else std::snprintf(out, size_t(size), "Take%d", std::max(1, u->ru_TakeNumber));
}

void CreateTakeObjects(RecordUnit* u, PlayListEntry** left, PlayListEntry** right) {
    ProjektInfo* vip = u->ru_Vip;
    // A unit that records for the encoder has no wave samples an object could show.
    if (!(PlaySettings.Flags & kFlagsRecordIntoVip) || !IsVipProject(vip) || (u->ru_Kind & kRkEncoder)) return;
    const int32_t crossfade = GetTakeCrossfade(vip);
    u->ru_TakeNumber = std::max(u->ru_TakeNumber, GetHighestTakeNumber(vip, 0));
    const int32_t offset = (PlaySettings.Flags & kFlagsPlaying) ? GetRecordWhilePlayOffset() : 0;
    for (int32_t s = 0; s < 2; ++s) {
        if (!u->ru_SlotUsed[s] || !OpenTake(u, s)) continue;
        // PrepareTakeProjects leaves the unit in state 1, so in punch mode no object appears
        // before the state has moved on.
        if (PunchMode() && (u->ru_PunchState == 1 || u->ru_PunchState == 4)) continue;
        // The offset shifts where reading from the take begins, not the object's place in the VIP:
        // a start length of 1000 and an offset of 200 make the object read from 1200.
        int32_t start = u->ru_StartLength[s] + offset, end = u->ru_Recorded[s];
        if (PunchMode()) {
            start = u->ru_SlotPunchIn[s] + offset;
            // The punch-out plus offset may lie beyond what has arrived so far, so the recorded
            // length limits it.
            end = std::min(u->ru_SlotPunchOut[s] + offset, u->ru_Recorded[s]);
        }
        if (end <= start) continue;
        ProjektInfo* tp = u->ru_TakeProject[s];
        const int32_t length = ToVip(vip, tp, end - start);
        // Half a crossfade stays uncleared at each end so that neighbours overlap the take: with a
        // crossfade of 400 and a length of 10000 at 0, the stretch from 200 to 9800 is cleared.
        // This comes before the insertion because the new object does not yet carry the mark that
        // protects it.
        ClearRangeForTake(vip, u->ru_SlotTrack[s], 1, u->ru_VipStart + crossfade / 2, 0, length - crossfade);
        char name[256];
        FormatTakeName(u, name, sizeof name);
        PlayListEntry* o = InsertTakeObject(vip, u->ru_SlotTrack[s], tp, start, end, u->ru_VipStart,
                                            GetTakeColour(0, 0), name);
        if (!o) continue;
        // From here on ClearRangeForTake leaves the object alone until the stop removes the mark.
        o->ple_TakeFlags |= kTakeRecording;
        if (vip->pi_Flags & kPf80) o->ple_Flags |= kObjectFlag4;
        u->ru_TakeObject[s] = o;
        if (s == 0 && left) *left = o;
        if (s == 1 && right) *right = o;
    }
}

void UpdateTakeObjects(ProjektInfo* vip, RecordUnit* u, int32_t n) {
    bool created = false;
    for (int32_t s = 0; s < 2; ++s) {
        if (!u->ru_SlotUsed[s]) continue;
        PlayListEntry* o = u->ru_TakeObject[s];
        // An object deleted by an edit during the recording must not be touched again, so the
        // pointer is dropped and a new object is made.
        if (o && !ObjectInVip(vip, o)) o = u->ru_TakeObject[s] = nullptr;
        if (!o) {
            // CreateTakeObjects goes through both slots itself, so a second missing object needs
            // no second call.
            if (!created) CreateTakeObjects(u, nullptr, nullptr);
            created = true;
            continue;
        }
        o->ple_TakeFlags |= kTakeRecording;
        const int32_t was = o->ple_EndZeit;
        SetObjectLength(o, ToVip(vip, u->ru_TakeProject[s], n));
        // Only the stretch gained since the last step is cleared; what lay before it was cleared
        // earlier.
        if (o->ple_EndZeit > was)
            ClearRangeForTake(vip, u->ru_SlotTrack[s], 1, was, 0, o->ple_EndZeit - was);
        // The project grows with 60 seconds to spare, 2646000 samples at 44100 Hz, so that its
        // length need not change at each refresh.
        if (o->ple_EndZeit > vip->pi_Length) svc::edit::SetProjectLength(vip, o->ple_EndZeit + 60 * vip->pi_Rate);
    }
    // With several armed tracks the objects of all units get one common group. This is repeated
    // whenever an object had to be made, so a new one joins the others.
    if (created && RecordEngine.re_ArmedTracks > 1) {
        const uint16_t group = FreeGroupNumber();
        ForUnits([&](RecordUnit* v) {
            for (PlayListEntry* o : v->ru_TakeObject)
                if (o && ObjectInVip(vip, o)) o->ple_Group = group;
        });
    }
}

void RefreshRecordingObjects(ProjektInfo* vip) {
    if (PunchMode() || !IsVipProject(vip) || !vip->pi_Window) return;
    // The shortest take decides for all, so the objects on all tracks end at the same place
    // although the units get their buffers at different times. INT32_MAX that remains means no
    // slot is in use.
    int32_t n = INT32_MAX;
    ForUnits([&](RecordUnit* u) {
        for (int32_t s = 0; s < 2; ++s)
            if (u->ru_SlotUsed[s]) n = std::min(n, u->ru_Recorded[s] - u->ru_StartLength[s]);
    });
    if (n == INT32_MAX || n <= 0) return;
    ForUnits([&](RecordUnit* u) {
        u->ru_UnitFlags &= ~kRuOverviewGrown;
        if (u->ru_Vip == vip) UpdateTakeObjects(vip, u, n);
    });
    svc::view::RedrawProject(vip);
}

void RelinkTakeObject(ProjektInfo*, PlayListEntry* newObject, PlayListEntry* oldObject) {
    if (!newObject || !oldObject) return;
    bool done = false;
    ForUnits([&](RecordUnit* u) {
        for (int32_t s = 0; s < 2 && !done; ++s)
            if (u->ru_SlotUsed[s] && u->ru_TakeObject[s] == oldObject) {
                // The slot now follows the new object, so the next refresh lets that one grow.
                u->ru_TakeObject[s] = newObject;
                done = true;
            }
    });
    // The edited mark makes FinishRecordUnit replace the object at the stop instead of just
    // setting its length. The old object loses its protection and can be cut like others.
    newObject->ple_TakeFlags |= kTakeRecording | kTakeEdited;
    oldObject->ple_TakeFlags &= ~kTakeRecording;
    oldObject->ple_Flags &= ~kObjectFlag4;
    TakeObjectsUnchanged = 0;
}

void UnlinkTakeObject(PlayListEntry* object) {
    if (!object) return;
    bool done = false;
    ForUnits([&](RecordUnit* u) {
        for (int32_t s = 0; s < 2 && !done; ++s)
            if (u->ru_SlotUsed[s] && u->ru_TakeObject[s] == object) {
                u->ru_TakeObject[s] = nullptr;
                done = true;
            }
    });
    // The object stays in the VIP as an ordinary one. The slot is empty now, so the next refresh
    // makes a new object for the take.
    object->ple_TakeFlags = (object->ple_TakeFlags & ~kTakeRecording) | kTakeEdited;
    TakeObjectsUnchanged = 0;
}

void ClearRangeForTake(ProjektInfo* vip, int32_t firstTrack, int32_t trackCount, int32_t vipStart, int32_t start,
                       int32_t end) {
    // The range goes from vipStart over end minus start samples; an empty or reversed one does
    // nothing. With a crossfade longer than the take the callers pass a negative length, which
    // ends here too.
    if (!IsVipProject(vip) || start >= end) return;
    const int32_t from = vipStart, to = vipStart + (end - start);
    const int32_t cf = GetTakeCrossfade(vip);
    for (int32_t t = firstTrack; t < firstTrack + trackCount; ++t) {
        SampleInfo* track = TrackAt(vip, t);
        if (!track) continue;
        ForList(&track->si_PlayList, [&](PlayListEntry* o) {
            if (o->ple_TakeFlags & kTakeRecording) return;
            const int32_t a = o->ple_StartZeit, b = o->ple_EndZeit;
            // With a range of 1000 to 5000 and a crossfade of 200, objects ending by 1000 or
            // starting at 5200 or later are left alone.
            if (b <= from || a >= to + cf) return;
            // In the same example an object from 0 to 8000 is split at 5000, and its left part
            // ends at 1100, half a crossfade inside the range.
            if (a < from - cf) {
                // Reaches in from the left: cut at the range start, its right part behind the range kept.
                if (b > to) {
                    PlayListEntry* rightPart = SplitObject(vip, track, o, to, 0, kSplitPlainFades);
                    (void)rightPart;
                }
                // Asked again because the split may have changed the end of this object.
                if (o->ple_EndZeit > from) {
                    o->ple_EndZeit = o->ple_AltEnd = from + cf / 2;
                    o->ple_SourceEnd = o->ple_SourceStart + (o->ple_EndZeit - o->ple_StartZeit);
                    InitInsertedObject(o);
                }
            } else if (b > to + cf) {
                // Begins inside: loses its front up to the range end.
                SplitObject(vip, track, o, to - cf / 2, 0, kSplitPlainFades);
                // Tests that the object really is the front part before it is deleted.
                if (o->ple_StartZeit < to - cf / 2) DeleteObject(vip, track, o);
            } else {
                // What lies within the range, give or take a crossfade at either end, goes
                // completely: 900 to 5100 in the example.
                DeleteObject(vip, track, o);
            }
        });
    }
}

// ---------------------------------------------------------------------------------------
int32_t FinishTrackRecordUnits(ProjektInfo* vip, int32_t undoPerUnit) {
    if ((PlaySettings.Flags & kRfLiveInput) && !LiveInputRecorded()) return 0;
    RecordUnit* lead = GetProjectRecordUnit(vip);
    // An ordinary recording counts as having content. In punch or live mode the slots are counted
    // instead, and one counts if it was punched at least once, is in state 2 or 4, or has an
    // object in the VIP.
    int32_t counted = 1;
    if (PlaySettings.Flags & (kRfPunch | kRfLiveInput)) {
        counted = 0;
        ForUnits([&](RecordUnit* u) {
            for (int32_t s = 0; s < 2; ++s)
                if (u->ru_SlotUsed[s] && (u->ru_PunchState == 2 || u->ru_PunchState == 4 || u->ru_PunchPasses > 0 ||
                                          (u->ru_TakeObject[s] && ObjectInVip(vip, u->ru_TakeObject[s]) &&
                                           u->ru_TakeObject[s]->ple_EndZeit > 0)))
                    ++counted;
        });
    }
    int32_t keep;
    // Nothing recorded is discarded before a question can come up. The question is skipped when
    // objects were edited during the recording or the runtime bit says so.
    if (!lead || lead->ru_RecordPos == 0 || !counted) keep = 0;
    else if (!TakeObjectsUnchanged || (RecordRuntimeBits & kRtKeepWithoutAsking)) keep = 1;
    else keep = svc::recordwindows::AskKeepRecording(vip) ? 1 : 0;

    RecordUnit* last = nullptr;
    ForUnits([&](RecordUnit* u) {
        // A unit already finished has lost this bit and is not finished twice.
        if (!(u->ru_UnitFlags & kRuTakesPrepared)) return;
        FinishRecordUnit(u, keep, undoPerUnit, 0, nullptr, nullptr);
        last = u;
    });
    // Grouped again here, since finishing may have replaced the objects that were grouped while
    // recording.
    if (keep && IsVipProject(vip) && RecordEngine.re_ArmedTracks > 1 && !PunchMode()) {
        const uint16_t group = FreeGroupNumber();
        ForUnits([&](RecordUnit* u) {
            for (PlayListEntry* o : u->ru_TakeObject)
                if (o && ObjectInVip(vip, o)) o->ple_Group = group;
        });
    }
    if (keep && last) {
        // If the last unit kept take 5, the next recording starts at 6 or higher.
        GlobalTakeNumber = std::max(GlobalTakeNumber, last->ru_TakeNumber + 1);
        svc::recordwindows::NextTakeName(vip, 1);
    }
    return keep;
}

void StoreRecordSettingsInProject(ProjektInfo* pi) {
    if (!pi) return;
    // Another file: the project's open link was for the one it had.
    if (std::strcmp(pi->pi_VideoPath, GlobalLink.gl_Path) != 0) svc::video::CloseProjectVideo(pi);
    std::snprintf(pi->pi_VideoPath, sizeof pi->pi_VideoPath, "%s", GlobalLink.gl_Path);
    // The player bits stay as the project has them; the remaining bits come from the record
    // settings.
    pi->pi_VideoFlags = (GlobalLink.gl_Flags & ~kGlobalLinkPlayerBits) | (pi->pi_VideoFlags & kGlobalLinkPlayerBits);
    pi->pi_VideoValue = GlobalLink.gl_FileStart;
    pi->pi_VideoValue2 = GlobalLink.gl_Factor;
    // The record folder and the two record times of the settings go with it.
    char folder[kMaxPath] = "";
    svc::settings::KindFolder(kRecordFolderKind, folder);
    std::snprintf(pi->pi_RecordFolder, sizeof pi->pi_RecordFolder, "%s", folder);
    pi->pi_RecordLengthMs = svc::settings::IniGetInt("Factors", "RecordLengthTime", 3600000);
    pi->pi_RecordStartTime = svc::settings::IniGetInt("Factors", "RecordStartTime", 43200);
    // Tells LoadRecordSettingsFromProject that the folder and the two times in this project are
    // valid.
    pi->pi_RecordSettingsKept = 1;
}

void LoadRecordSettingsFromProject(ProjektInfo* pi) {
    if (!pi) return;
    // The open record link was for the file it had.
    if (std::strcmp(pi->pi_VideoPath, GlobalLink.gl_Path) != 0) svc::video::CloseGlobalVideo();
    std::snprintf(GlobalLink.gl_Path, sizeof GlobalLink.gl_Path, "%s", pi->pi_VideoPath);
    // The open bit describes the link that exists now, so it is kept from the running state and
    // not taken from the project.
    GlobalLink.gl_Flags = (pi->pi_VideoFlags & ~kGlobalLinkPlayerBits) | (GlobalLink.gl_Flags & int32_t(kGlobalLinkOpen));
    GlobalLink.gl_FileStart = pi->pi_VideoValue;
    GlobalLink.gl_Factor = pi->pi_VideoValue2;
    // A project that never kept a take leaves the settings' folder and times as they are.
    if (!pi->pi_RecordSettingsKept) return;
    if (pi->pi_RecordFolder[0]) svc::settings::SetKindFolder(kRecordFolderKind, pi->pi_RecordFolder);
    char text[16];
    // A stored length below one second is raised to 1000 ms, and the start time is held within the
    // seconds of a day, 0 to 86399.
    std::snprintf(text, sizeof text, "%d", std::max(1000, pi->pi_RecordLengthMs));
    svc::settings::IniWriteString("Factors", "RecordLengthTime", text);
    std::snprintf(text, sizeof text, "%d", std::clamp(pi->pi_RecordStartTime, 0, 86399));
    svc::settings::IniWriteString("Factors", "RecordStartTime", text);
}

PlayListEntry* FinishRecordUnit(RecordUnit* u, int32_t keep, int32_t undoPerUnit, int32_t nextNumber,
                                PlayListEntry** left, PlayListEntry** right) {
    if (!u || !(u->ru_UnitFlags & kRuTakesPrepared)) return nullptr;
    // Cleared at once, so that a second call for the same take returns null and changes nothing.
    u->ru_UnitFlags &= ~kRuTakesPrepared;
    // A take without playback played the record settings' link: it ends with the take.
    const bool video = (GlobalLink.gl_Flags & kGlobalLinkActive) != 0;
    if (video && !(PlaySettings.Flags & kFlagsPlaying)) svc::video::CloseGlobalVideo();
    // With playback the dialog's project played its own link: it stops, and a link that loads
    // its file anew each time is closed.
    ProjektInfo* shown = RecordUnits[0].ru_DialogProject;
    if ((PlaySettings.Flags & kFlagsPlaying) && shown && (IsOpenVIP(shown) || IsOpenWaveProjekt(shown))) {
        if (shown->pi_VideoFlags & kGlobalLinkActive) svc::video::StopVideo(shown);
        if (shown->pi_VideoFlags & kGlobalLinkReloadAlways) {
            svc::video::CloseProjectVideo(shown);
            shown->pi_VideoFlags &= ~int32_t(kGlobalLinkOpen);
        }
    }
    // Null when the project is no VIP or has been closed during the recording; the take then stays
    // in its own project.
    ProjektInfo* vip = IsVipProject(u->ru_Vip) && IsOpenVIP(u->ru_Vip) ? u->ru_Vip : nullptr;
    // A compressed take is a file of its own, not an object source.
    const bool intoVip = vip && (PlaySettings.Flags & kFlagsRecordIntoVip) && !RecordEncoderTookTakes();
    PlayListEntry* lastObject = nullptr;
    PlayListEntry* made[2] = {nullptr, nullptr};
    if (keep) {
        ++RecordTakesFinished;
        int32_t highest = 0;
        for (int32_t s = 0; s < 2; ++s)
            if (u->ru_SlotUsed[s]) highest = std::max(highest, GetHighestTakeNumber(OpenTake(u, s), 0));
        if (intoVip) highest = std::max(highest, GetHighestTakeNumber(vip, 0));
        // A kept take has its own number: the next one after those the projects know.
        u->ru_TakeNumber = std::max({highest + 1 + (nextNumber ? 1 : 0), GlobalTakeNumber, u->ru_TakeNumber});
        char name[256];
        FormatTakeName(u, name, sizeof name);
        const int32_t offset = (PlaySettings.Flags & kFlagsPlaying) ? GetRecordWhilePlayOffset() : 0;
        for (int32_t s = 0; s < 2; ++s) {
            ProjektInfo* tp = u->ru_SlotUsed[s] ? OpenTake(u, s) : nullptr;
            if (!tp) continue;
            SampleInfo* si = u->ru_SI[s];
            if (RecordEncoderTookTakes()) {
                // The compressed file holds the take: the wave project stays as it was, and one
                // made for this take (empty) goes.
                tp->pi_Flags &= ~kPfTakeInUse;
                // A project that was open before, or that held samples before this take, is kept.
                if (IsMadeTake(u, s, tp) && u->ru_StartLength64[s] == 0) DeleteTakeProject(tp);
                u->ru_TakeProject[s] = nullptr;
                u->ru_SI[s] = nullptr;
                continue;
            }
            if (!PunchMode())
                NewRangeEntry(tp, RangeRequest{u->ru_StartLength[s], u->ru_StartLength[s], 0, 0, name, 1});
            if (si) {
                // The header sizes come first, then the sample's length, then the file is
                // finished, because finishing writes out what the two steps before it have set.
                NoteWrittenSizes(u, s, si);
                SetSampleSize(si, u->ru_Written[s], 0, 0);
                FinishWaveFile(si, tp, -1);
            }
            tp->pi_Length = u->ru_Recorded[s];
            // Without an object the take ends where its project now ends: the next take of the
            // record dialog starts there, never at an end left from an earlier recording.
            if (!intoVip) u->ru_EndPos = u->ru_Recorded[s];
            if (!intoVip || PunchMode()) continue;
            // The object made while recording stays when it still starts where the take went in.
            const int32_t start = u->ru_StartLength[s] + offset, end = u->ru_Recorded[s];
            PlayListEntry* o = u->ru_TakeObject[s];
            if (o && !ObjectInVip(vip, o)) o = nullptr;
            const int32_t length = ToVip(vip, tp, end - start);
            // The same object with its adjusted length keeps what depends on its identity, such as
            // a group. If it was moved or edited, a new one is inserted at the place where the
            // take went in.
            if (o && o->ple_StartZeit == u->ru_VipStart && !(o->ple_TakeFlags & kTakeEdited)) {
                SetObjectLength(o, length);
                std::snprintf(o->ple_Name, sizeof o->ple_Name, "%.*s", int(sizeof o->ple_Name) - 1, name);
            } else {
                // The old object is removed first; its recording mark would otherwise protect it
                // from the clearing that follows.
                if (o) RemoveObject(vip, o);
                const int32_t cf = GetTakeCrossfade(vip);
                ClearRangeForTake(vip, u->ru_SlotTrack[s], 1, u->ru_VipStart + cf / 2, 0, length - cf);
                o = InsertTakeObject(vip, u->ru_SlotTrack[s], tp, start, end, u->ru_VipStart, GetTakeColour(0, 0), name);
            }
            if (!o) continue;
            // Without the marks it is an ordinary object, which a later take may cut.
            o->ple_TakeFlags &= ~(kTakeRecording | kTakeEdited);
            if (vip->pi_Flags & kPf80) o->ple_Flags |= kObjectFlag4;
            u->ru_TakeObject[s] = o;
            u->ru_EndPos = o->ple_EndZeit;
            made[s] = o;
            lastObject = o;
        }
        if (video) {
            // The settings go to the VIP, or without one to the first slot whose take project is
            // still open.
            ProjektInfo* into = vip;
            for (int32_t slot = 0; slot < 2 && !into; ++slot)
                if (u->ru_SlotUsed[slot]) into = OpenTake(u, slot);
            StoreRecordSettingsInProject(into);
        }
        if (intoVip) {
            const bool plain = !PunchMode() && !(PlaySettings.Flags & kFlagsPlaying);
            // The range and the take marker are set in the VIP only for a recording without
            // playback, and only if the VIP has no more tracks than the take project.
            if (plain && lastObject && TrackCount(vip) <= TrackCount(u->ru_TakeProject[u->ru_SlotUsed[0] ? 0 : 1])) {
                NewRangeEntry(vip, RangeRequest{u->ru_VipStart, u->ru_EndPos, 0, 0, name, 1});
                if (PlayListEntry* m = NewCursorEntry(vip, CursorRequest{u->ru_VipStart, name, 1})) m->ple_Flags |= kMarkerTake;
            }
            ++vip->pi_EditCount;
            if (undoPerUnit) CreateUndoProjekt(vip, kStrRecordAction, 0, 0);
            svc::view::RedrawProject(vip);
        }
        // A pass of its own after the objects and the VIP are done: the take marker remembers the
        // place in the VIP, and the project is released before it is saved or shown.
        for (int32_t s = 0; s < 2; ++s) {
            ProjektInfo* tp = u->ru_SlotUsed[s] ? OpenTake(u, s) : nullptr;
            if (!tp) continue;
            if (PlayListEntry* m = NewCursorEntry(tp, CursorRequest{u->ru_StartLength[s], name, 1})) {
                m->ple_Flags |= kMarkerTake;
                // Ties the marker in the take project to the position where the take lies in the
                // VIP.
                if (intoVip) m->ple_Value1 = u->ru_VipStart;
            }
            tp->pi_Flags &= ~kPfTakeInUse;
            if (tp->pi_Format & kSfFile) svc::windows::SaveProjekt(tp);
            if (!intoVip) svc::windows::ShowProjektWindow(tp, 1);
        }
    } else {
        for (int32_t s = 0; s < 2; ++s) {
            ProjektInfo* tp = u->ru_SlotUsed[s] ? OpenTake(u, s) : nullptr;
            if (!tp) continue;
            if (SampleInfo* si = u->ru_SI[s]) {
                // The sample first covers what reached the file, so that cutting it shortens the file.
                NoteWrittenSizes(u, s, si);
                SetSampleSize(si, u->ru_Written[s], 0, 0);
                SetSampleSize(si, u->ru_StartLength64[s], 0, 0);
                FinishWaveFile(si, tp, -1);
            }
            // Earlier takes in the same project survive: if it held 50000 samples before, it has
            // 50000 again.
            tp->pi_Length = u->ru_StartLength[s];
            if (vip && u->ru_TakeObject[s] && ObjectInVip(vip, u->ru_TakeObject[s])) RemoveObject(vip, u->ru_TakeObject[s]);
            u->ru_TakeObject[s] = nullptr;
            tp->pi_Flags &= ~kPfTakeInUse;
            // Nothing was there before this take, so the project goes with its files, and the slot
            // must not keep pointers to it.
            if (u->ru_StartLength64[s] == 0) {
                DeleteTakeProject(tp);
                u->ru_TakeProject[s] = nullptr;
                u->ru_SI[s] = nullptr;
            }
        }
        if (intoVip && PunchMode() && u->ru_PunchPasses > 0) {
            RemovePunchTempMarkers(vip);
            // Done by the main unit alone, so the undo copies are dropped once and not per unit.
            if (u->ru_Main) DropUndoCopiesAfterMark(vip);
        }
    }
    if (intoVip) ClearPunchTakeMarks(vip);
    ForgetMadeTakes(u);
    if (left) *left = made[0];
    if (right) *right = made[1];
    return lastObject;
}

void DiscardUnfinishedTakes() {
    for (RecordUnit& u : RecordUnits) {
        // Discards a prepared unit and forgets its made projects, so the loop below finds
        // something only for units whose start broke off before that.
        if (u.ru_UnitFlags & kRuTakesPrepared) FinishRecordUnit(&u, 0, 0, 0, nullptr, nullptr);
        for (int32_t s = 0; s < 2; ++s) {
            ProjektInfo* tp = *MadeTake(&u, s);
            // The project may have been closed since it was noted, so it is looked up among the
            // open ones before its fields are read.
            SampleInfo* first = tp && IsOpenWaveProjekt(tp) ? FirstTrack(tp) : nullptr;
            // Both the project length and the sample size must be 0, so a project that has
            // received content is not deleted.
            if (first && tp->pi_Length == 0 && first->si_Size == 0) DeleteTakeProject(tp);
        }
        ForgetMadeTakes(&u);
    }
}

void ClearTakeProjectMarks() {
    if (!Global) return;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        FromNode<ProjektInfo>(n)->pi_Flags &= ~kPfTakeInUse;
}

void DropStaleTakeProjects() {
    // Goes no further than the active input devices, and never past the end of the table.
    const int32_t count = std::min(GetActiveAudioInDeviceCount(), kRecordUnits);
    for (int32_t i = 0; i < count; ++i) {
        RecordUnit& u = RecordUnits[i];
        // Taken by reference so that the pointer in the unit itself is cleared, not a copy.
        for (ProjektInfo*& tp : u.ru_TakeProject)
            if (tp && !IsOpenWaveProjekt(tp)) tp = nullptr;
        if (u.ru_Vip && !IsOpenVIP(u.ru_Vip)) u.ru_Vip = nullptr;
    }
}

void ClearPunchTakeMarks(ProjektInfo* vip) {
    RecordTakesForTracks(vip, [&](SampleInfo* t, int32_t) {
        // Removes the punch mark alone; recording and edited marks on the same objects stay.
        ForList(&t->si_PlayList, [&](PlayListEntry* o) { o->ple_TakeFlags &= ~kTakePunch; });
    });
}
