/*
 * Makes new wave projects out of the channels of existing ones: stereo into two mono, two mono
 * into one stereo, a mono range into stereo; it also rescales float tracks in place. The new
 * projects share one path: names are chosen, parameters filled, disk space checked, the project
 * created, and then the samples copied with cancelling enabled. A copy that fails or is cancelled
 * closes the new projects and deletes their files. For a virtual project, splitting and expanding
 * take the first selected object, run the same conversion on its source range and replace the
 * object with copies that play the new projects.
 */
#include "edit/ChannelSplit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/DialogsService.h"
#include "core/services/EngineService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectOps.h"
#include "edit/TrackEdit.h"
#include "platform/base/File.h"
#include "project/Broadcast.h"
#include "project/Convert.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "engine/playback/Transport.h"

namespace {

constexpr const char* kChannelSplitModule = "NORMAL";
constexpr int32_t kTextConverting = 21305;
constexpr int32_t kTextSearchingMaximum = 21325;
constexpr int32_t kStrSplitObjects = 552;
constexpr int32_t kFilterWave = 21265;
constexpr int32_t kTitleChooseName = 21271;

// Returns 0, the failure result of the public functions, so a refusal is one return statement.
int32_t ChannelSplitSay(int32_t id, const char* text) {
    ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}

SampleInfo* ChannelSplitTrack(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }

// The first track stands for the whole project, and the low four bits are compared as one value,
// not tested as flags. A project without tracks counts as file-backed.
bool IsRam(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    return first && (first->si_Format & 0xF) == kSdkRam;
}

// "/a/b.c/Song.x" gives "Song". The folder goes first so that a dot in it cannot cut the name, and
// a leading dot is kept as part of the name. Null gives an empty string.
std::string Stem(const char* name) {
    std::string s = name ? name : "";
    const size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.resize(dot);
    return s;
}

// Looks through both project lists in memory, not on the disk. Case and extension are ignored, so
// the same stem with another extension counts as taken.
bool NameInUse(const std::string& stem) {
    if (!Global) return false;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n))
            if (strcasecmp(Stem(FromNode<ProjektInfo>(n)->pi_Name).c_str(), stem.c_str()) == 0) return true;
    return false;
}

// The new track's format: the source's with the storage kind and the channel bits replaced.
// (The low four bits are the data kind: a source read from an existing file must not make
// the new one "existing" too.)
uint32_t MonoFormat(uint32_t source, bool ram) { return (source & 0x7FFE30u) | kSfMono | (ram ? kSdkRam : kSdkFile); }
// The same mask as in MonoFormat: it clears bits 0 to 3, 6 to 8 and everything from 23 up before
// the new storage kind and channel bits are put in.
uint32_t StereoFormat(uint32_t source, bool ram) {
    return (source & 0x7FFE30u) | kSfStereo | (ram ? kSdkRam : kSdkFile);
}

// Holds the characters that np_Name and np_Folder point to, so it must live as long as the
// parameters filled from it.
struct Target {
    char name[kMaxPath] = {};
    char folder[kMaxPath] = {};
};

void FillParams(NewProjectParams* np, ProjektInfo* source, int64_t length, uint32_t format, Target* t) {
    *np = NewProjectParams{};
    SampleInfo* first = FirstTrack(source);
    np->np_Length = length;
    // The fallbacks here and below cover a source without a track, a tempo or a tick count.
    np->np_Bits = first ? first->si_Bits : 16;
    np->np_Format = format;
    np->np_Kind = kProjektWave;
    np->np_Rate = source->pi_Rate;
    np->np_Tempo = source->pi_Tempo > 0 ? source->pi_Tempo : 120.0;
    np->np_TicksPerBeat = source->pi_TicksPerBeat > 0 ? source->pi_TicksPerBeat : 384;
    np->np_Tracks = 1;
    // Pointers, not copies: a name given later in the dialog lands in the Target, where the caller
    // sees it too.
    np->np_Name = t->name;
    np->np_Folder = t->folder;
}

// The disk check for `factor` times the new length; on a shortage a new name and folder are
// asked until it fits. false: cancelled.
bool CheckSpace(NewProjectParams* np, int64_t factor) {
    for (;;) {
        NewProjectParams probe = *np;
        // Only the probe is multiplied; np keeps the length of one project. Splitting passes 2
        // because both mono projects must fit before the first is created.
        probe.np_Length = np->np_Length * factor;
        // 1 means it fits and 0 ends the attempt; any other answer leads to the question for
        // another place and a new check.
        const int32_t r = svc::dialogs::CheckDiskSpaceForProject(&probe);
        if (r == 1) return true;
        if (r == 0) return false;
        if (!svc::dialogs::AskProjektFileName(np, kTitleChooseName, kFilterWave)) return false;
    }
}

ProjektInfo* MakeProject(NewProjectParams* np, ProjektInfo* source) {
    ProjektInfo* pi = svc::windows::NewDocument(np, 0);
    if (!pi) return nullptr;
    // The copy loops write to the first track alone, so a document of another kind or with another
    // track count is dropped again.
    if (pi->pi_Kind != kProjektWave || TrackCount(pi) != 1) {
        CloseProjectDeleteFiles(pi);
        return nullptr;
    }
    // Copied as the source has them, without the defaults that FillParams puts in for a tempo or
    // tick count of zero.
    pi->pi_TimeSigNum = source->pi_TimeSigNum;
    pi->pi_TimeSigDen = source->pi_TimeSigDen;
    pi->pi_Tempo = source->pi_Tempo;
    pi->pi_TicksPerBeat = source->pi_TicksPerBeat;
    pi->pi_SmpteOffset = source->pi_SmpteOffset;
    return pi;
}

// The sample file a new file-backed project of that name would have.
bool SampleFileExists(const Target& t, uint32_t format) {
    char path[kMaxPath];
    // A file name that cannot be built counts as no file.
    return MakeSampleFileName(t.folder, t.name, 0, path, format, 1, nullptr, nullptr) && plat::FileExists(path);
}

// Escape reaches the cursors while the copy runs.
struct CancelScope {
    // Initialised before the constructor's body runs, so it holds the value from before the scope.
    int32_t saved = CancelEnabled;
    CancelScope() {
        CancelEnabled = 1;
        ContinueProcessing = 1;
    }
    // Only CancelEnabled is put back. ContinueProcessing stays as the copy left it, which is why
    // the callers set it to 1 again after a cancelled copy.
    ~CancelScope() { CancelEnabled = saved; }
};

// Owns one sample pointer for a scope, so the early returns of the copy loops free it as well.
struct Cursor {
    VPointer* vp = nullptr;
    // The position counts single values, not frames, and is held at the last one. A missing or
    // empty track gives a null vp, which users must test for.
    Cursor(SampleInfo* si, int64_t at, uint32_t access)
        : vp(si && si->si_Size > 0 ? CreateSamplePointer(si, uint32_t(std::min(at, si->si_Size - 1)), access, kChannelSplitModule,
                                                         __LINE__, 0)
                                   : nullptr) {}
    ~Cursor() {
        if (vp) FreeVPointer(vp, kChannelSplitModule, __LINE__);
    }
};

// frames of the interleaved source into the two mono targets.
bool SplitFrames(SampleInfo* source, SampleInfo* l, SampleInfo* r, int64_t start, int64_t frames) {
    if (frames <= 0) return true;
    // The source is interleaved, so frame 1000 starts at value 2000.
    Cursor in(source, start * 2, kVpRead), a(l, 0, kVpWrite | kVpOverview), b(r, 0, kVpWrite | kVpOverview);
    if (!in.vp || !a.vp || !b.vp) return false;
    StartProgress(a.vp, 0, frames, kTextConverting, 0, 0, 0);
    for (int64_t i = 0; i < frames; ++i) {
        // Asked once per frame, so a cancel takes effect between frames; the caller then deletes
        // the partly filled targets.
        if (!ContinueProcessing) return false;
        // The step after the last frame is left out, so no cursor moves beyond its last value.
        // With 3 frames the source cursor makes 5 steps and each target 2.
        const bool more = i + 1 < frames;
        vpdetail::Store(a.vp, vpdetail::Load(in.vp));
        SkipSampleFwd(in.vp);
        vpdetail::Store(b.vp, vpdetail::Load(in.vp));
        if (more) SkipSampleFwd(in.vp), SkipSampleFwd(a.vp), SkipSampleFwd(b.vp);
    }
    return ContinueProcessing != 0;
}

// length frames of two mono sources into the interleaved target; zeros past a source's end.
bool JoinFrames(SampleInfo* l, SampleInfo* r, SampleInfo* out, int64_t ls, int64_t rs, int64_t length) {
    if (length <= 0) return true;
    // What the source can really deliver from its start on. With length 1000, start 900 and size
    // 1200 it is 300 frames and the other 700 are zeros; a start past the end gives 0.
    const int64_t lHave = std::max<int64_t>(0, std::min(length, l->si_Size - ls));
    const int64_t rHave = std::max<int64_t>(0, std::min(length, r->si_Size - rs));
    Cursor a(l, ls, kVpRead), b(r, rs, kVpRead), w(out, 0, kVpWrite | kVpOverview);
    // A source without a pointer is accepted only when nothing is to be read from it.
    if (!w.vp || (lHave > 0 && !a.vp) || (rHave > 0 && !b.vp)) return false;
    // The total is doubled because the watched cursor writes two values per frame; in SplitFrames
    // it writes one.
    StartProgress(w.vp, 0, length * 2, kTextConverting, 0, 0, 0);
    for (int64_t i = 0; i < length; ++i) {
        if (!ContinueProcessing) return false;
        float lv = 0, rv = 0;
        if (i < lHave) {
            lv = vpdetail::Load(a.vp);
            // The cursor stays on its last value once the source is used up; the frames after that
            // do not load from it.
            if (i + 1 < lHave) SkipSampleFwd(a.vp);
        }
        if (i < rHave) {
            rv = vpdetail::Load(b.vp);
            if (i + 1 < rHave) SkipSampleFwd(b.vp);
        }
        vpdetail::Store(w.vp, lv);
        SkipSampleFwd(w.vp);
        vpdetail::Store(w.vp, rv);
        // The same rule as for the sources: no step after the very last value.
        if (i + 1 < length) SkipSampleFwd(w.vp);
    }
    return ContinueProcessing != 0;
}

// Only tracks with si_SubSample set have their peaks built, each over its full size.
void RebuildOverview(ProjektInfo* pi) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        if (ChannelSplitTrack(t)->si_SubSample) BuildPeaks(ChannelSplitTrack(t), 0, ChannelSplitTrack(t)->si_Size, 0, nullptr);
}

// A finished new project: overview, title, and for a file-backed one the source's broadcast
// data with a line of coding history, saved in place.
void FinishNewProject(ProjektInfo* out, ProjektInfo* source, const char* history) {
    WriteAllPagesForProjekt(out);
    RebuildOverview(out);
    out->pi_Saved = 0;
    // At least one edit marks the project as changed. The count goes back to 0 only when the flush
    // below succeeds, so a project in memory or a failed flush keeps the mark.
    out->pi_EditCount = std::max(out->pi_EditCount, 1);
    if (!IsRam(out)) {
        CopyBroadcastInfo(source, out);
        AppendCodingHistoryLine(out, history);
        if (svc::windows::FlushHdWaveProject(out)) out->pi_EditCount = 0;
    }
    svc::windows::UpdateProjectTitle(out);
    svc::view::RedrawProject(out);
}

// Names of a new project beside the source: with ask the file dialog, else the counted name.
bool ChooseName(ProjektInfo* source, const std::string& stem, const char* suffix, bool ram, int32_t ask,
                int32_t titleId, Target* t) {
    // The source's folder is the starting point; the dialog may replace it.
    std::snprintf(t->folder, sizeof t->folder, "%s", source->pi_Folder);
    const char* ext = ram ? kExtRAP : kExtHDP;
    CountedProjectName(stem.c_str(), suffix, ext, t->name);
    if (!ask) return true;
    NewProjectParams np{};
    np.np_Name = t->name;
    np.np_Folder = t->folder;
    if (!svc::dialogs::AskProjektFileName(&np, titleId, ram ? 21263 : kFilterWave)) return false;
    // Set again because the name may have come back from the dialog with another extension or
    // none.
    SetFileExtension(t->name, ext, 1);
    return true;
}

// The first selected object of a VIP whose source is a wave project (not MIDI).
PlayListEntry* FirstSelectedWaveObject(ProjektInfo* vip, SampleInfo** track, int32_t* index) {
    // Counts along with the tracks, from 0, so that the caller can find the one below the object's
    // track.
    int32_t i = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++i)
        for (ListNode* o = ListFirst(&ChannelSplitTrack(t)->si_PlayList); o; o = ListNext(o)) {
            // Objects are met track by track, and within a track in list order; the first that
            // passes wins and further selected ones are left alone.
            PlayListEntry* e = FromNode<PlayListEntry>(o);
            SampleInfo* first = e->ple_PI ? FirstTrack(e->ple_PI) : nullptr;
            if (!(e->ple_Flags & kPleSelected) || !first || (first->si_Format & 0xF) == kSdkMidi) continue;
            *track = ChannelSplitTrack(t);
            *index = i;
            return e;
        }
    return nullptr;
}

// A copy of the object playing `project` from its source window moved by -offset.
PlayListEntry* RetargetedCopy(PlayListEntry* object, ProjektInfo* project, int32_t offset) {
    PlayListEntry* c = CopyPlayListEntry(object);
    if (!c) return nullptr;
    c->ple_PI = project;
    // The copy plays the new project, so the sample it refers to has to change together with
    // ple_PI.
    c->ple_SI = LockSample(FirstTrack(project));
    // The new project begins where the source range began: a window of 48000 to 96000 with offset
    // 48000 becomes 0 to 48000.
    c->ple_SourceStart -= offset;
    c->ple_SourceEnd -= offset;
    // A mark of 0 is left as it is; moving it would make it negative.
    if (c->ple_Mark1) c->ple_Mark1 -= offset;
    if (c->ple_Mark2) c->ple_Mark2 -= offset;
    // The loop points are moved only when the object loops.
    if (c->ple_Flags & kPleLoop) c->ple_LoopStart -= offset, c->ple_LoopEnd -= offset;
    c->ple_Flags &= ~uint32_t(kPleSelected);
    return c;
}

void NameObject(PlayListEntry* ple, const PlayListEntry* from, const char* suffix) {
    // An object without a name buffer stays unnamed.
    if (!ple->ple_FileName) return;
    char name[129];
    // Put together in a buffer of its own, because snprintf must not read from the memory it
    // writes to. At most 128 characters remain.
    std::snprintf(name, sizeof name, "%s%s", from->ple_FileName ? from->ple_FileName : "", suffix);
    std::snprintf(ple->ple_FileName, kFileNameBytes, "%s", name);
}

int32_t SplitVipObject(ProjektInfo* vip, ProjektInfo** outLeft, ProjektInfo** outRight) {
    SampleInfo* track = nullptr;
    int32_t index = 0;
    PlayListEntry* object = FirstSelectedWaveObject(vip, &track, &index);
    if (!object) return 0;
    ProjektInfo* source = object->ple_PI;
    // A window that starts before the source is cut to 0, and an end before the start makes the
    // range empty. The same start serves below as the offset of both copies.
    const int32_t a = std::max(object->ple_SourceStart, 0);
    const int32_t b = std::max(object->ple_SourceEnd, a);
    ProjektInfo *l = nullptr, *r = nullptr;
    // Runs the wave path on the object's source without asking for names, in memory if the source
    // is in memory. The two results have the length of the window, so 1000 to 5000 gives 4000
    // frames each.
    if (!SplitStereoToMono(source, a, b, 1, 0, IsRam(source), &l, &r)) return 0;
    // The left copy stays on the object's track; the right one goes to the next track, which is
    // added if the object was on the last.
    SampleInfo* next = TrackAt(vip, index + 1);
    if (!next) next = AddTrackAfter(vip, index);
    PlayListEntry* left = RetargetedCopy(object, l, a);
    PlayListEntry* right = next ? RetargetedCopy(object, r, a) : nullptr;
    if (!left || !right) {
        // Neither copy is in a playlist yet, so a single one has to be freed here.
        if (left) FreePlayListEntry(left);
        return 0;
    }
    // Both halves get one fresh group number so that they belong together; the object's former
    // group is kept in ple_Group2.
    const uint16_t group = uint16_t(NextFreeGroupNumber());
    for (PlayListEntry* e : {left, right}) {
        e->ple_Group2 = e->ple_Group;
        e->ple_Group = group;
    }
    NameObject(left, object, "_Left");
    NameObject(right, object, "_Right");
    InsertObjectSorted(left, track);
    InsertObjectSorted(right, next);
    // The object goes only after both copies are in place; up to here a failure leaves it in its
    // track.
    DeleteObject(vip, track, object);
    ++vip->pi_EditCount;
    CreateUndoProjekt(vip, kStrSplitObjects, 0, 0);
    ActivateProjekt(vip, 1);
    svc::view::RedrawProject(vip);
    if (outLeft) *outLeft = l;
    if (outRight) *outRight = r;
    return 1;
}

// The first selected object on a mono source plays a stereo copy of its source range.
int32_t ExpandVipObject(ProjektInfo* vip, ProjektInfo** result) {
    SampleInfo* track = nullptr;
    PlayListEntry* object = nullptr;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !object; t = ListNext(t))
        for (ListNode* o = ListFirst(&ChannelSplitTrack(t)->si_PlayList); o; o = ListNext(o)) {
            PlayListEntry* e = FromNode<PlayListEntry>(o);
            SampleInfo* first = e->ple_PI ? FirstTrack(e->ple_PI) : nullptr;
            // Stricter than FirstSelectedWaveObject: the object's own sample must be mono too, so
            // a selected stereo object is passed over and the search goes on.
            if (!(e->ple_Flags & kPleSelected) || !first || (first->si_Format & 0xF) == kSdkMidi ||
                !e->ple_SI || e->ple_SI->si_Channels != 1)
                continue;
            object = e;
            track = ChannelSplitTrack(t);
            break;
        }
    if (!object) return 0;
    const int32_t a = std::max(object->ple_SourceStart, 0);
    const int32_t b = std::max(object->ple_SourceEnd, a);
    ProjektInfo* copy = nullptr;
    // Reaches the wave path of the public function, with counted names and no dialog.
    if (!ConvertRangeToStereo(object->ple_PI, a, b, 0, &copy, nullptr) || !copy) return 0;
    // Sets the new project's range to its whole length.
    copy->pi_RangeInfo.ri_Left = 0;
    copy->pi_RangeInfo.ri_Right = copy->pi_Length;
    // The copy starts at frame a of the source, so the window moves back by a, as in
    // SplitVipObject.
    PlayListEntry* stereo = RetargetedCopy(object, copy, a);
    if (!stereo) return 0;
    InsertObjectSorted(stereo, track);
    DeleteObject(vip, track, object);
    ++vip->pi_EditCount;
    CreateUndoProjekt(vip, kStrSplitObjects, 0, 0);
    ActivateProjekt(vip, 1);
    svc::view::RedrawProject(vip);
    if (result) *result = copy;
    return 1;
}

} // namespace

void CountedProjectName(const char* stem, const char* suffix, const char* ext, char* name) {
    const std::string base = std::string(stem) + suffix;
    std::string candidate = base;
    // With "Song_Left" in use the next tries are "Song_Left1" and "Song_Left2". The number comes
    // after the suffix and before the extension, and the counting is bounded.
    for (int32_t n = 1; NameInUse(candidate) && n < 100000; ++n) candidate = base + std::to_string(n);
    // Takes the extension with or without its dot.
    std::snprintf(name, kMaxPath, "%s%s%s", candidate.c_str(), ext[0] == '.' ? "" : ".", ext);
}

int32_t SplitStereoToMono(ProjektInfo* pi, int32_t start, int32_t end, int32_t fromVip, int32_t askNames,
                          int32_t ramProject, ProjektInfo** left, ProjektInfo** right) {
    if (!pi) return 0;
    // A virtual project is handled by its selected object and not by start and end, unless
    // kPsVipView is set; with that flag the kind test below turns it away.
    if (pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView)) return SplitVipObject(pi, left, right);
    if (pi->pi_Kind != kProjektWave) return 0;
    (void)fromVip;
    SampleInfo* src = FirstTrack(pi);
    if (!src) return 0;
    if (src->si_Channels != 2) return ChannelSplitSay(0, "Cannot split Channels in a mono project!");
    start = std::clamp(start, 0, pi->pi_Length);
    // Clamped against the start as well, so reversed bounds give an empty range: 500 to 200
    // becomes 500 to 500. The new projects are then made with length 0.
    end = std::clamp(end, start, pi->pi_Length);
    const bool ram = ramProject != 0;
    const std::string stem = Stem(pi->pi_Name);
    Target lt, rt;
    const uint32_t format = MonoFormat(src->si_Format, ram);
    // The first round asks for names only if the caller wants it. Once overwriting is refused, ask
    // is 1 and the dialogs open in every further round.
    for (int32_t ask = askNames;; ask = 1) {
        if (!ChooseName(pi, stem, "_Left", ram, ask, 632, &lt) || !ChooseName(pi, stem, "_Right", ram, ask, 633, &rt))
            return 0;
        // A project in memory has no sample file that could be overwritten.
        if (ram) break;
        std::string existing;
        // Both names are tested before asking, so one question covers both files.
        for (const Target* t : {&lt, &rt})
            if (SampleFileExists(*t, format)) {
                char path[kMaxPath];
                MakeSampleFileName(t->folder, t->name, 0, path, format, 1, nullptr, nullptr);
                existing += std::string(path) + "\n";
            }
        if (existing.empty()) break;
        char text[2 * kMaxPath + 256];
        std::snprintf(text, sizeof text,
                      GetResString(1017, "Following files already exists:\n%sWould you like to overwrite them?"),
                      existing.c_str());
        // Only answer 1 accepts overwriting; any other goes back to choosing names.
        if (AskTwoChoices(text, 333, 21368, nullptr, 0) == 1) break;
    }
    NewProjectParams np;
    FillParams(&np, pi, end - start, format, &lt);
    // Done once for both projects, while neither exists.
    if (!CheckSpace(&np, 2)) return 0;
    ProjektInfo* l = MakeProject(&np, pi);
    if (!l) return 0;
    // The same parameters are filled again from the start, now pointing to the right side's names.
    FillParams(&np, pi, end - start, format, &rt);
    ProjektInfo* r = MakeProject(&np, pi);
    if (!r) {
        // The left project already exists here and would otherwise remain alone.
        CloseProjectDeleteFiles(l);
        return 0;
    }
    CancelScope cancel;
    if (!SplitFrames(src, FirstTrack(l), FirstTrack(r), start, end - start)) {
        CloseProjectDeleteFiles(l);
        CloseProjectDeleteFiles(r);
        // The cancel has been dealt with; left at 0, the flag would also stop later loops that
        // test it.
        ContinueProcessing = 1;
        return 0;
    }
    char history[160];
    // Begins with carriage return and line feed (13, 10), so it starts a line of its own. It
    // describes the source and not the mono result, for instance "PCM 44100Hz 16Bit Stereo".
    std::snprintf(history, sizeof history, "%c%cPCM %dHz %dBit %s - Koravant", 13, 10, pi->pi_Rate, src->si_Bits,
                  src->si_Channels == 2 ? "Stereo" : "Mono");
    FinishNewProject(l, pi, history);
    FinishNewProject(r, pi, history);
    if (left) *left = l;
    if (right) *right = r;
    return 1;
}

int32_t JoinMonoToStereo(ProjektInfo* left, ProjektInfo* right, int32_t leftStart, int32_t rightStart,
                         int32_t length, int32_t /*reserved*/, int32_t askName, int32_t ramProject,
                         ProjektInfo** result) {
    if (!left || !right || left->pi_Kind != kProjektWave || right->pi_Kind != kProjektWave) return 0;
    SampleInfo* l = FirstTrack(left);
    SampleInfo* r = FirstTrack(right);
    // Both sources must be mono. A length of zero is refused here, while splitting accepts an
    // empty range.
    if (!l || !r || l->si_Channels != 1 || r->si_Channels != 1 || length <= 0) return 0;
    StopPlay(0);
    if (l->si_Bits != r->si_Bits) return ChannelSplitSay(21290, "Only projects with the same bit resolution can be linked");
    std::string stem = Stem(left->pi_Name);
    // "Song_Left" and "Song_Left2" both give "Song", since everything from the marker on is
    // dropped. "_Right" is tried only when "_Left" is not found.
    for (const char* cut : {"_Left", "_Right"}) {
        const size_t at = stem.find(cut);
        if (at != std::string::npos) {
            stem.resize(at);
            break;
        }
    }
    const bool ram = ramProject != 0;
    Target t;
    if (!ChooseName(left, stem, "", ram, askName, 21293, &t)) return 0;
    NewProjectParams np;
    // Format, bits, rate and tempo come from the left project.
    FillParams(&np, left, length, StereoFormat(l->si_Format, ram), &t);
    if (!CheckSpace(&np, 1)) return 0;
    ProjektInfo* out = MakeProject(&np, left);
    if (!out) return 0;
    CancelScope cancel;
    // Negative starts count as 0. The length may reach past either source; JoinFrames fills up
    // with zeros.
    if (!JoinFrames(l, r, FirstTrack(out), std::max(leftStart, 0), std::max(rightStart, 0), length)) {
        CloseProjectDeleteFiles(out);
        ContinueProcessing = 1;
        return 0;
    }
    char history[160];
    std::snprintf(history, sizeof history, "%c%cPCM %dHz %dBit 2 Mono Waves - Koravant", 13, 10, left->pi_Rate,
                  l->si_Bits);
    FinishNewProject(out, left, history);
    if (result) *result = out;
    return 1;
}

int32_t ConvertRangeToStereo(ProjektInfo* pi, int32_t start, int32_t end, int32_t askName, ProjektInfo** result,
                             const char* name) {
    if (pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView)) return ExpandVipObject(pi, result);
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    SampleInfo* src = FirstTrack(pi);
    if (!src || src->si_Channels != 1) return 0;
    start = std::clamp(start, 0, pi->pi_Length);
    end = std::clamp(end, start, pi->pi_Length);
    const bool ram = IsRam(pi);
    Target t;
    // A name from the caller is taken as it is, without dialog, counting or added extension.
    // "takes/Song" gives the folder "takes/" and the name "Song"; without a slash the source's
    // folder is used.
    if (name && *name) {
        const std::string path = name;
        const size_t slash = path.rfind('/');
        std::snprintf(t.folder, sizeof t.folder, "%s", slash == std::string::npos ? pi->pi_Folder
                                                                                    : path.substr(0, slash + 1).c_str());
        std::snprintf(t.name, sizeof t.name, "%s", slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
    } else if (!ChooseName(pi, Stem(pi->pi_Name), "_Stereo", ram, askName, 671, &t)) {
        return 0;
    }
    NewProjectParams np;
    FillParams(&np, pi, end - start, StereoFormat(src->si_Format, ram), &t);
    if (!CheckSpace(&np, 1)) return 0;
    ProjektInfo* out = MakeProject(&np, pi);
    if (!out) return 0;
    CancelScope cancel;
    // An empty range skips the copy and still gives a project. ContinueProcessing is tested as
    // well, so a cancel counts even if the conversion reports success.
    if (end > start && (!MonoToStereoTrack(src, FirstTrack(out), start, 0, end - start) || !ContinueProcessing)) {
        CloseProjectDeleteFiles(out);
        ContinueProcessing = 1;
        return 0;
    }
    // Shorter than FinishNewProject: no broadcast data, no history line and no flush, and the
    // saved state and edit count are not touched.
    WriteAllPagesForProjekt(out);
    RebuildOverview(out);
    svc::windows::UpdateProjectTitle(out);
    if (result) *result = out;
    return 1;
}

int32_t RescaleFloatTracks(ProjektInfo* pi) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    // The first track decides whether the project qualifies: 24 or 32 bits, held in four bytes per
    // sample.
    if (!first || (first->si_Bits != 24 && first->si_Bits != 32) || first->si_SampleBytes != 4) return 0;
    // Brings values on a 24-bit integer scale to a float scale of 1: 8388608 becomes 1.0 and
    // 4194304 becomes 0.5.
    const float scale = std::ldexp(1.0f, -23);
    // Not stopped half way: a track rescaled in part would hold two scales.
    const int32_t cancel = CancelEnabled;
    CancelEnabled = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = ChannelSplitTrack(t);
        const int64_t count = si->si_Size;
        // Tracks are tested one by one, so an empty one or one with another sample size is left
        // unchanged.
        if (count <= 0 || si->si_SampleBytes != 4) continue;
        Cursor vp(si, 0, kVpRead | kVpWrite | kVpOverview);
        if (!vp.vp) continue;
        StartProgress(vp.vp, 0, count, kTextSearchingMaximum, 0, 0, 0);
        for (int64_t i = 0; i < count; ++i) {
            // Read and written at the same position, which is why the one cursor is opened for
            // both.
            vpdetail::Store(vp.vp, vpdetail::Load(vp.vp) * scale);
            if (i + 1 < count) SkipSampleFwd(vp.vp);
        }
    }
    // Put back by hand, as CancelScope would have switched cancelling on for the loop.
    CancelEnabled = cancel;
    RebuildOverview(pi);
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
    if (!IsRam(pi)) svc::windows::FlushHdWaveProject(pi);
    // The samples changed under the virtual projects that play them, so those are told as well.
    TouchVipsUsingProject(pi, 0);
    return 1;
}
