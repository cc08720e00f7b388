/*
 * Keeps the undo history of a wave project as a list of entries, newest first, each owning a
 * hidden project with a copy of the frames, markers and ranges of one edit. AddUndoHistEntry
 * records a step; UndoHistUndo and UndoHistRedo pick an entry and let SwapUndoHistEntry exchange
 * its content with the project, so one copy serves both directions. pi_WaveUndoIndex and
 * pi_WaveUndoAction together tell which entry is next: action 4 means just recorded, 1 undone, 2
 * redone, 0 no step. Copies kept in files lie in a temporary folder named after the process id,
 * and folders of ended processes are removed on first use.
 */
#include "edit/WaveUndo.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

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
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/ViewService.h"
#include "edit/ProjectLength.h"
#include "edit/SampleCopy.h"
#include "engine/render/TrackRouting.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "project/SpecialProjects.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr const char* kWaveUndoModule = "UNDOHIST";
constexpr int32_t kTextCreatingUndo = 176;
constexpr int32_t kTextUndo = 32968;
constexpr int32_t kTextCutting = 21303;
constexpr int32_t kStrNoUndo = 21284;
constexpr int32_t kStrNoRedo = 21283;
constexpr int32_t kStrUndoDisk = 1102;
constexpr int32_t kBtnContinue = 21247;
constexpr int32_t kBtnCancel = 21368;
constexpr int32_t kBtnOtherDir = 120;
constexpr const char* kFolderPrefix = "Undo_";

SampleInfo* WaveUndoTrack(ListNode* n) { return FromNode<SampleInfo>(n); }
PlayListEntry* WaveUndoEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Bit 0x2 records the operations that have no switch of their own, bit 0x10 puts copies in files
// even for projects held in memory. The default 3 has the first set and the second clear.
int32_t UndoFlags() { return GetSettingInt("Factors", "UndoFlags", 3); }

// The copy and its entry go; the copy is never saved.
void FreeEntry(PlayListEntry* e) {
    if (!e) return;
    // The flag must be set before DeleteProjekt, so that the copy's sample files go with it. The
    // entry's pointers are cleared before the entry itself is freed, so none is left to the
    // deleted project.
    if (ProjektInfo* copy = e->ple_PI) {
        copy->pi_Flags |= kPfDeleteSampleFiles;
        DeleteProjekt(copy);
    }
    e->ple_PI = nullptr;
    e->ple_SI = nullptr;
    FreePlayListEntry(e);
}

// For a copy that has no entry yet. Once an entry holds the copy, FreeEntry is the way to delete
// it.
void DiscardCopy(ProjektInfo* copy) {
    copy->pi_Flags |= kPfDeleteSampleFiles;
    DeleteProjekt(copy);
}

void CopyList(ListHeader* from, ListHeader* to, int32_t* toCount) {
    for (ListNode* n = ListFirst(from); n; n = ListNext(n))
        if (PlayListEntry* c = CopyPlayListEntry(WaveUndoEntry(n))) ListPushBack(to, AsNode(c), toCount);
}

// Moves the nodes themselves through a temporary list, so entries keep their address and order and
// both counts stay right. The caller holds the list lock.
void ExchangeList(ListHeader* a, int32_t* ac, ListHeader* b, int32_t* bc) {
    ListHeader tmp;
    int32_t tc = 0;
    ListInitUnlocked(&tmp, &tc);
    while (ListNode* n = ListTakeFirst(a, ac)) ListPushBack(&tmp, n, &tc);
    while (ListNode* n = ListTakeFirst(b, bc)) ListPushBack(a, n, ac);
    while (ListNode* n = ListTakeFirst(&tmp, &tc)) ListPushBack(b, n, bc);
}

// Calling this twice restores the first state, which is why undo and redo share it. Each call
// leaves the other side's markers and ranges in the copy for the next step in the opposite
// direction.
void SwapUndoMarkersAndRanges(ProjektInfo* pi, ProjektInfo* copy) {
    {
        ListAccessGuard guard(1);
        ExchangeList(&pi->pi_MarkerList, &pi->pi_Markers, &copy->pi_MarkerList, &copy->pi_Markers);
        ExchangeList(&pi->pi_RangeList, &pi->pi_Ranges, &copy->pi_RangeList, &copy->pi_Ranges);
        // The current marker and range may now belong to the other project, so neither side keeps
        // its pointer.
        pi->pi_CurrentMarker = pi->pi_CurrentRange = nullptr;
        copy->pi_CurrentMarker = copy->pi_CurrentRange = nullptr;
    }
    if (pi->pi_Rate != copy->pi_Rate) {
        // Both rates are read before either is set; otherwise the second call could get the value
        // just written by the first.
        const int32_t a = pi->pi_Rate, b = copy->pi_Rate;
        SetProjectSampleRate(pi, b);
        SetProjectSampleRate(copy, a);
    }
}

// Exchanges count values of two tracks of one width, page run by page run.
int32_t SwapValues(SampleInfo* x, SampleInfo* y, int64_t xp, int64_t yp, int64_t count) {
    // Positions and counts are in single values, not frames. An empty range counts as success,
    // while differing value widths fail before anything is touched.
    if (count <= 0) return 1;
    if (x->si_SampleBytes != y->si_SampleBytes) return 0;
    count = std::min({count, x->si_Size - xp, y->si_Size - yp});
    if (count <= 0) return 1;
    // The loop counts down count, so the full amount is kept for rebuilding the peaks afterwards.
    const int64_t total = count;
    VPointer* a = CreateSamplePointer(x, uint32_t(xp), kVpWrite | kVpOverview, kWaveUndoModule, __LINE__, 0);
    VPointer* b = a ? CreateSamplePointer(y, uint32_t(yp), kVpWrite | kVpOverview, kWaveUndoModule, __LINE__, 0) : nullptr;
    if (!a || !b) {
        if (a) FreeVPointer(a, kWaveUndoModule, __LINE__);
        return 0;
    }
    StartProgress(b, yp, yp + count, kTextUndo, 0, 0, 0);
    const int32_t bytes = a->vp_Bytes;
    int32_t ok = 1;
    while (count > 0) {
        // The two tracks reach their page ends at different points, so each round takes the
        // shortest run. With 300 values left in one page, 200 in the other and 1000 to go, 200 are
        // swapped and only the second track moves to its next page.
        const int64_t n = std::min({(a->vp_PageEnd - a->vp_Pos) / bytes, (b->vp_PageEnd - b->vp_Pos) / bytes, count});
        std::swap_ranges(a->vp_Pos, a->vp_Pos + n * bytes, b->vp_Pos);
        a->vp_Pos += n * bytes;
        b->vp_Pos += n * bytes;
        count -= n;
        // Leaves before NextPage, so no page behind the range is asked for when the range ends
        // exactly on a page end.
        if (count == 0) break;
        if ((a->vp_Pos >= a->vp_PageEnd && !NextPage(a)) || (b->vp_Pos >= b->vp_PageEnd && !NextPage(b))) {
            ok = 0;
            break;
        }
    }
    FreeVPointer(a, kWaveUndoModule, __LINE__);
    FreeVPointer(b, kWaveUndoModule, __LINE__);
    // Peaks are rebuilt over the whole range even after a failed page, because the runs before it
    // have already been exchanged.
    if (x->si_SubSample) BuildSubPeaks(x, xp, total, 0);
    if (y->si_SubSample) BuildSubPeaks(y, yp, total, 0);
    return ok;
}

// The first min(n, m) values exchanged; the longer side's rest copied over to the other.
int32_t SwapUndoTrackRange(SampleInfo* copyTrack, SampleInfo* projectTrack, int64_t a, int64_t c, int64_t n,
                           int64_t m) {
    // n is the copy's length and m the project's. With n = 50 and m = 80, 50 values are swapped
    // and the project's last 30 are copied behind them into the copy, which must have been made
    // long enough beforehand.
    const int64_t k = std::min(n, m);
    int32_t ok = SwapValues(copyTrack, projectTrack, a, c, k);
    if (ok && n > m) ok = CopySampleData(copyTrack, projectTrack, a + k, c + k, n - k, kTextCutting, 0);
    if (ok && m > n) ok = CopySampleData(projectTrack, copyTrack, c + k, a + k, m - k, kTextCutting, 0);
    return ok;
}

// Tracks are paired by their order in both lists, and frames become values by the channel count. A
// failing track makes the result 0 but does not stop the others.
int32_t SwapUndoProjectRange(ProjektInfo* copy, ProjektInfo* pi, int64_t copyStart, int64_t resultStart,
                             int64_t copyLength, int64_t resultLength) {
    int32_t ok = 1;
    ListNode* u = ListFirst(&copy->pi_Tracks);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && u; t = ListNext(t), u = ListNext(u)) {
        const int64_t ch = WaveUndoTrack(t)->si_Channels;
        if (!SwapUndoTrackRange(WaveUndoTrack(u), WaveUndoTrack(t), copyStart * ch, resultStart * ch, copyLength * ch,
                                resultLength * ch))
            ok = 0;
    }
    return ok;
}

// Every track to length frames; a failure puts all back to the project's length.
bool ResizeTracks(ProjektInfo* pi, int64_t length) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        if (length > pi->pi_Length)
            MarkBlocksOverwritten(WaveUndoTrack(t), int64_t(pi->pi_Length) * WaveUndoTrack(t)->si_Channels,
                                  length * WaveUndoTrack(t)->si_Channels);
        if (!SetSampleSize(WaveUndoTrack(t), length * WaveUndoTrack(t)->si_Channels, 0, 0)) {
            ResizeAllTracks(pi, pi->pi_Length);
            return false;
        }
    }
    // The length changes only after every track has its new size; until then it is the size the
    // failure path goes back to.
    pi->pi_Length = int32_t(length);
    return true;
}

// Frames [from, from + count) of every track to `to` (forward or backward by direction).
void ShiftFrames(ProjektInfo* pi, int64_t from, int64_t to, int64_t count) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = WaveUndoTrack(t);
        const int64_t ch = si->si_Channels;
        // Source and target overlap when the distance is shorter than count. Moving up has to
        // start with the last frames, or they would be overwritten before they are read; moving
        // down starts with the first.
        if (to > from)
            MoveSampleData(si, si, from * ch, to * ch, count * ch, kTextUndo, 0);
        else
            CopySampleData(si, si, from * ch, to * ch, count * ch, kTextUndo, 0);
    }
}

// Compares in bytes with a margin of 1/128 plus 1000. One million frames of a single stereo track
// with 2 bytes per value need 4,000,000 bytes, so less than 4,032,250 free counts as short. A
// negative free size means unknown and does not block the step.
bool DiskShort(ProjektInfo* pi, const char* folder, int64_t frames) {
    SampleInfo* first = FirstTrack(pi);
    if (!first || !(first->si_Format & kSfFile)) return false;
    int64_t need = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        need += frames * WaveUndoTrack(t)->si_Channels * WaveUndoTrack(t)->si_SampleBytes;
    const int64_t free = GetDiskFreeBytes(folder);
    return free >= 0 && free < need + need / 128 + 1000;
}

// A step that cannot be recorded: the user edits without undo or not at all.
ProjektInfo* CannotRecord() {
    // The result is null for both answers; the caller of AddUndoHistEntry tells them apart by
    // ContinueProcessing, 1 for editing without undo and 0 for giving up the edit.
    const int32_t answer = AskTwoChoices(
        GetResString(0, "The Undo file for your Wave Project cannot be built.\nContinue without Undo?"), kBtnContinue,
        kBtnCancel, nullptr, 0);
    ContinueProcessing = answer == 1 ? 1 : 0;
    return nullptr;
}

// Signal 0 sends nothing and only tests whether the process exists. EPERM means it exists but
// belongs to another user. Zero and negative ids would address process groups, hence the first
// test.
bool ProcessRunning(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

} // namespace

// Limited to 1 to 100, so a setting of 0 still leaves one step.
int32_t PhysicalUndoLevels() { return std::clamp(GetSettingInt("Factors", "PhysicalUndoLevels", 10), 1, 100); }

namespace {
std::string TempFolder() {
    std::string temp = GetTempFilesDir();
    if (!temp.empty() && temp.back() != '/') temp += '/';
    return temp;
}
// Process 1234 gets "Undo_1234/" below the temporary folder; DeleteUndoTempFiles reads the id back
// from that name.
std::string OwnFolder() { return TempFolder() + kFolderPrefix + std::to_string(long(getpid())) + "/"; }
} // namespace

const char* UndoFolder() {
    static std::string folder;
    if (folder.empty()) {
        // The first copy of this instance clears what ended instances left behind.
        DeleteUndoTempFiles();
        folder = OwnFolder();
    }
    // Done on every call, so the folder is there again if it was removed while the program runs.
    plat::CreateFolders(folder.c_str());
    return folder.c_str();
}

// Also empties this process's own folder, which an earlier process with the same id may have left.
// It must therefore not run while copies of this instance still have files there.
int32_t DeleteUndoTempFiles() {
    const std::string temp = TempFolder();
    const std::string own = OwnFolder();
    std::error_code ec;
    // With the error code overload a missing or unreadable folder gives an empty loop instead of
    // an exception.
    for (const auto& d : std::filesystem::directory_iterator(temp, ec)) {
        const std::string name = d.path().filename().string();
        if (!d.is_directory(ec) || name.rfind(kFolderPrefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(kFolderPrefix), &end, 10);
        // Only names that are the prefix and a number are touched: "Undo_12x" stays.
        if (!end || *end) continue;
        // Another running instance keeps its copies; ours start empty.
        if (pid == long(getpid()) || !ProcessRunning(pid)) std::filesystem::remove_all(d.path(), ec);
    }
    plat::CreateFolders(own.c_str());
    return std::filesystem::is_directory(own, ec) ? 1 : 0;
}

// Builds the project name without its extension, then date, time and the tick count modulo 1000.
// The buffer must hold kMaxPath characters.
void MakeUndoFileName(ProjektInfo* pi, char* name) {
    std::string base = pi ? pi->pi_Name : "";
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::snprintf(name, kMaxPath, "%s_%02d_%02d_%02d_%02d_%02d_%02d_%3ld", base.c_str(), t.tm_mon + 1, t.tm_mday,
                  t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec, long(plat::TickCount() % 1000));
    // Two copies within one millisecond would share their files.
    static std::string last;
    static int32_t same = 0;
    // last keeps the name without suffix, so a third call giving the same name still matches and
    // gets "_2" after "_1".
    if (last == name) {
        const size_t used = std::strlen(name);
        std::snprintf(name + used, size_t(kMaxPath) - used, "_%d", int(++same));
    } else {
        last = name;
        same = 0;
    }
}

// Listed operations each have a bit in "UndoFunctionFlags", whose default -1 enables them all;
// operation 10, for example, is off when 0x100 is clear. Operations 15, 16, 17 and 24 are recorded
// whatever the settings say, and the rest follow bit 0x2 of UndoFlags.
int32_t IsUndoEnabledForOp(ProjektInfo* pi, int32_t operation) {
    (void)pi;
    static const int32_t kBits[][2] = {{1, 0x1},       {2, 0x2},       {3, 0x4},        {4, 0x20},
                                       {5, 0x40},      {10, 0x100},    {30, 0x4000},    {31, 0x8000},
                                       {32, 0x10000},  {34, 0x2000},   {35, 0x40000},   {36, 0x80000},
                                       {37, 0x100000}, {39, 0x400000}, {69, 0x800000},  {76, 0x2000000},
                                       {83, 0x4000000}, {84, 0x8000000}};
    for (const auto& b : kBits)
        if (b[0] == operation) return (GetSettingInt("Factors", "UndoFunctionFlags", -1) & b[1]) ? 1 : 0;
    if (operation == 15 || operation == 16 || operation == 17 || operation == 24) return 1;
    return (UndoFlags() & 0x2) ? 1 : 0;
}

namespace {
// The one wave project that may be recorded although FindVIPOfWaveProjekt finds something for it;
// null when there is none.
ProjektInfo* g_throughView = nullptr;
}  // namespace

// Holds for the lifetime of the object. The previous value is put back at the end, so nested
// objects must end in reverse order, as locals do.
WaveUndoThroughView::WaveUndoThroughView(ProjektInfo* wave) : saved_(g_throughView) { g_throughView = wave; }
WaveUndoThroughView::~WaveUndoThroughView() { g_throughView = saved_; }

// Copies frames [copyStart, copyEnd) of the project as it is at the call, together with its
// markers and ranges. The result bounds say where the edit's outcome lies in the project. Null
// means nothing was recorded; a returned copy belongs to the history and must not be deleted by
// the caller.
ProjektInfo* AddUndoHistEntry(ProjektInfo* pi, int64_t copyStart, int64_t copyEnd, int64_t resultStart,
                              int64_t resultEnd, int32_t undoType, int32_t operation, int32_t progressFlag) {
    if (!pi || pi->pi_Kind != kProjektWave || !IsUndoEnabledForOp(pi, operation)) return nullptr;
    if (undoType != kUndoDeclick && pi != g_throughView && svc::view::FindVIPOfWaveProjekt(pi)) return nullptr;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return nullptr;
    // Start is clamped first and end then against it, so the length is never negative; an end
    // before the start gives an empty copy.
    copyStart = std::clamp<int64_t>(copyStart, 0, pi->pi_Length);
    copyEnd = std::clamp<int64_t>(copyEnd, copyStart, pi->pi_Length);

    // The redo branch goes.
    const int32_t drop =
        std::min(pi->pi_WaveUndoIndex + (pi->pi_WaveUndoAction == 1 ? 1 : 0), pi->pi_WaveUndoCount);
    // Entries in front of the current one have been undone, and the current one too when the last
    // action was an undo. With three steps and two undos the index is 1 and the action 1, so two
    // entries go; after one redo the action is 2 and only one goes.
    for (int32_t i = 0; i < drop; ++i) FreeEntry(WaveUndoEntry(ListTakeFirst(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount)));
    pi->pi_WaveUndoIndex = 0;

    uint32_t format = first->si_Format & 0x7FFFFF;
    const bool fileCopy = (format & kSfFile) || (UndoFlags() & 0x10);
    // The low four bits are replaced to choose file or memory storage; the other format bits
    // follow the project's first track.
    format = (format & ~0xFu) | (fileCopy ? kSdkFile : kSdkRam);
    char name[kMaxPath], folder[kMaxPath];
    MakeUndoFileName(pi, name);
    std::strncat(name, fileCopy ? ".HDP" : ".RAP", sizeof name - std::strlen(name) - 1);
    std::snprintf(folder, sizeof folder, "%s", UndoFolder());

    const int64_t length = copyEnd - copyStart;
    if (fileCopy && DiskShort(pi, folder, length)) {
        // No folder browser below the windows: Other Directory is not offered here.
        const int32_t answer =
            AskTwoChoicesId(kStrUndoDisk, kBtnContinue, kBtnCancel, nullptr, 0);
        (void)kBtnOtherDir;
        ContinueProcessing = answer == 1 ? 1 : 0;
        return nullptr;
    }

    NewProjectParams np{};
    np.np_Length = length;
    np.np_Bits = first->si_Bits;
    np.np_Format = format;
    np.np_Tracks = TrackCount(pi);
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Kind = kProjektWave;
    np.np_Rate = pi->pi_Rate;
    np.np_Tempo = pi->pi_Tempo;
    np.np_TicksPerBeat = pi->pi_TicksPerBeat;
    ProjektInfo* copy = CreateProjekt(&np);
    if (!copy) return CannotRecord();
    if (Global) {
        // A copy is nobody's open project: lookups, windows and closing never see it.
        ListAccessGuard guard(1);
        // Searches for the copy instead of unlinking it directly, so the count stays right if it
        // is not in the list.
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n) == copy) {
                ListUnlink(n, &Global->sb_Projekts);
                break;
            }
    }
    copy->pi_SpecialKind = kSpecialUndoCopy;
    copy->pi_Flags |= kPfHidden | kPfDeleteSampleFiles;
    copy->pi_Displays = 1;
    copy->pi_DrawMode = pi->pi_DrawMode;
    copy->pi_Rate = pi->pi_Rate;
    copy->pi_UndoType = undoType;
    MarkRangeNotOnDisk(copy, 0, length);

    int32_t ok = 1;
    ListNode* u = ListFirst(&copy->pi_Tracks);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && u && ok; t = ListNext(t), u = ListNext(u)) {
        const int64_t ch = WaveUndoTrack(t)->si_Channels;
        ok = CopySampleData(WaveUndoTrack(t), WaveUndoTrack(u), copyStart * ch, 0, length * ch, kTextCreatingUndo, progressFlag);
    }
    // When the user stopped the copying there is no further question: ContinueProcessing stays 0
    // and the caller ends the edit. Only a real failure asks whether to go on without undo.
    if (!ok || !ContinueProcessing) {
        const bool aborted = !ContinueProcessing;
        DiscardCopy(copy);
        if (aborted) return nullptr;
        return CannotRecord();
    }

    const int32_t levels = PhysicalUndoLevels();
    // Old steps are given up only after the copying has succeeded. The limit is tested before the
    // new entry goes in: with 10 levels and 10 entries the oldest, at the tail, is freed and the
    // count ends at 10 again.
    while (pi->pi_WaveUndoCount >= levels)
        FreeEntry(WaveUndoEntry(ListTakeLast(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount)));

    PlayListEntry* e = CreatePlayListEntry(kWaveUndoModule, __LINE__);
    if (!e) {
        DiscardCopy(copy);
        return CannotRecord();
    }
    e->ple_PI = copy;
    e->ple_SI = FirstTrack(copy);
    // The source bounds are frames in the copy, the Zeit bounds frames in the project. They keep
    // the lengths from recording time, even when a later undo resizes the copy.
    e->ple_SourceStart = 0;
    e->ple_SourceEnd = int32_t(length);
    e->ple_StartZeit = int32_t(resultStart);
    e->ple_EndZeit = int32_t(resultEnd);
    const char* action = "Undo Action";
    switch (undoType) {
        case kUndoReplace: action = GetResString(592, "Effect"); break;
        case kUndoDelete: action = GetResString(501, "Delete"); break;
        case kUndoInsert: action = GetResString(502, "Paste"); break;
        case kUndoDeclick:
            action = (pi->pi_State & 0x800) ? "Declick Left" : (pi->pi_State & 0x1000) ? "Declick Right" : "Declicker";
            break;
        case kUndoDraw: action = "Draw Wave"; break;
        case kUndoRepair: action = "Quelt"; break;
        default: break;
    }
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // A tab separates the action's name from the time of day.
    std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s\t%02d:%02d:%02d", action, t.tm_hour, t.tm_min, t.tm_sec);
    ListPushFront(&pi->pi_WaveUndoList, AsNode(e), &pi->pi_WaveUndoCount);

    // View and lists are taken as they are now, so an edit that changes markers or ranges must
    // record its step first for undo to bring the old ones back.
    copy->pi_RangeInfo = pi->pi_RangeInfo;
    CopyPaneViews(pi, copy);
    {
        ListAccessGuard guard(1);
        CopyList(&pi->pi_RangeList, &copy->pi_RangeList, &copy->pi_Ranges);
        CopyList(&pi->pi_MarkerList, &copy->pi_MarkerList, &copy->pi_Markers);
    }
    pi->pi_WaveUndoAction = 4;
    return copy;
}

// Direction 1 undoes, other values redo. Below, L is the project's present length, C the frames
// copied at recording, R the length of the edit's result and s its start. Undo turns R frames at s
// into C, redo turns C back into R.
int32_t SwapUndoHistEntry(ProjektInfo* pi, PlayListEntry* e, int32_t direction) {
    if (!pi || !e || !e->ple_PI) return 0;
    ProjektInfo* u = e->ple_PI;
    const int64_t L = pi->pi_Length;
    const int64_t C = int64_t(e->ple_SourceEnd) - e->ple_SourceStart;
    const int64_t R = int64_t(e->ple_EndZeit) - e->ple_StartZeit;
    const int64_t s = e->ple_StartZeit;
    const int32_t type = u->pi_UndoType;
    const bool undo = direction == 1;
    ResetEditFlags();

    if ((undo && type == kUndoDelete) || (!undo && type == kUndoInsert)) {
        // Room is made first, then the tail moves up by C, then the gap is filled. The frames are
        // copied, not swapped, so the copy keeps them for the next time.
        if (!ResizeTracks(pi, L + C)) return 0;
        ShiftFrames(pi, s, s + C, L - s);
        if (u->pi_Length > 0) {
            ListNode* c = ListFirst(&u->pi_Tracks);
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t && c; t = ListNext(t), c = ListNext(c)) {
                const int64_t ch = WaveUndoTrack(t)->si_Channels;
                CopySampleData(WaveUndoTrack(c), WaveUndoTrack(t), 0, s * ch, int64_t(u->pi_Length) * ch, kTextUndo, 0);
            }
        }
        SwapUndoMarkersAndRanges(pi, u);
    } else if ((undo && type == kUndoInsert) || (!undo && type == kUndoDelete)) {
        // The tail moves down before the tracks shrink, or its end would be cut off. The removed
        // frames are not saved here; putting them back relies on the copy holding them already.
        ShiftFrames(pi, s + C, s, L - s - C);
        if (!ResizeTracks(pi, L - C)) return 0;
        SwapUndoMarkersAndRanges(pi, u);
    } else if (type != kUndoReplace || C == R) {
        // Lengths stay as they are, so the frames are exchanged in place. An empty copy exchanges
        // only markers, ranges and rate.
        if (u->pi_Length > 0) SwapUndoProjectRange(u, pi, 0, s, u->pi_Length, R);
        SwapUndoMarkersAndRanges(pi, u);
    } else if (undo && C < R) {
        // The copy grows first because it takes the longer result. With L = 1000, s = 100, C = 50
        // and R = 80, 50 frames are swapped and 30 copied over, the 820 frames from 180 move down
        // to 150, and the project ends at 970.
        if (!ResizeTracks(u, R)) return 0;
        SwapUndoProjectRange(u, pi, 0, s, C, R);
        ShiftFrames(pi, s + R, s + C, L - s - R);
        if (!ResizeTracks(pi, L - (R - C))) return 0;
        SwapUndoMarkersAndRanges(pi, u);
    } else if (undo) {  // C > R
        // The project gets longer, so its tail must move out of the way before the copy's extra
        // frames are written. The copy then shrinks to the R frames it now holds.
        if (!ResizeTracks(pi, L + (C - R))) return 0;
        ShiftFrames(pi, s + R, s + C, L - s - R);
        SwapUndoProjectRange(u, pi, 0, s, C, R);
        ResizeTracks(u, R);
        SwapUndoMarkersAndRanges(pi, u);
    } else if (C < R) {  // redo
        // After the undo the copy holds R frames and the project C, so the lengths passed to the
        // exchange change places. In the example above the project grows from 970 back to 1000.
        if (!ResizeTracks(pi, L + (R - C))) return 0;
        ShiftFrames(pi, s + C, s + R, L - s - C);
        SwapUndoProjectRange(u, pi, 0, s, R, C);
        ResizeTracks(u, C);
        SwapUndoMarkersAndRanges(pi, u);
    } else {  // redo, C > R
        // The copy shrank to R at the undo and must be C long again before it can take the
        // project's longer range.
        if (!ResizeTracks(u, C)) return 0;
        SwapUndoProjectRange(u, pi, 0, s, R, C);
        ShiftFrames(pi, s + C, s + R, L - s - C);
        if (!ResizeTracks(pi, L - (C - R))) return 0;
        SwapUndoMarkersAndRanges(pi, u);
    }
    std::swap(pi->pi_RangeInfo, u->pi_RangeInfo);
    KeepViewsInLength(pi);
    ResetEditFlags();
    return 1;
}

namespace {
void AfterStep(ProjektInfo* pi) {
    TouchVipsUsingProject(pi, 0);
    WriteAllPagesForProjekt(pi);
    ++pi->pi_EditCount;
}
} // namespace

// After a recorded or redone step the entry at the index is the one in effect and is undone
// itself; after an undo the next older one is taken. With two steps, the first undo uses entry 0,
// the second entry 1, and a third reports that there is none.
int32_t UndoHistUndo(ProjektInfo* pi) {
    // The overview thread leaves the project before its data changes.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi) return 0;
    if (pi->pi_WaveUndoCount == 0) return ShowMessage(GetResString(kStrNoUndo, "No Undo available"), kMbOk), 0;
    const int32_t index = pi->pi_WaveUndoIndex, action = pi->pi_WaveUndoAction;
    if (action != 2 && action != 4) {
        if (index + 1 >= pi->pi_WaveUndoCount)
            return ShowMessage(GetResString(kStrNoUndo, "No Undo available"), kMbOk), 0;
        ++pi->pi_WaveUndoIndex;
    }
    ListNode* n = ListFirst(&pi->pi_WaveUndoList);
    for (int32_t i = 0; n && i < pi->pi_WaveUndoIndex; ++i) n = ListNext(n);
    if (!n || !SwapUndoHistEntry(pi, WaveUndoEntry(n), 1)) {
        // A failed step leaves index and action as they were, so the next call tries the same
        // entry again.
        pi->pi_WaveUndoIndex = index;
        pi->pi_WaveUndoAction = action;
        return 0;
    }
    pi->pi_WaveUndoAction = 1;
    AfterStep(pi);
    return 1;
}

// Mirror of UndoHistUndo: right after an undo the entry at the index is redone, otherwise the next
// newer one, and index 0 means nothing is left to redo.
int32_t UndoHistRedo(ProjektInfo* pi) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi) return 0;
    if (pi->pi_WaveUndoCount == 0) return ShowMessage(GetResString(kStrNoRedo, "No Redo available"), kMbOk), 0;
    const int32_t index = pi->pi_WaveUndoIndex, action = pi->pi_WaveUndoAction;
    if (action != 1) {
        if (index == 0) return ShowMessage(GetResString(kStrNoRedo, "No Redo available"), kMbOk), 0;
        --pi->pi_WaveUndoIndex;
    }
    ListNode* n = ListFirst(&pi->pi_WaveUndoList);
    for (int32_t i = 0; n && i < pi->pi_WaveUndoIndex; ++i) n = ListNext(n);
    if (!n || !SwapUndoHistEntry(pi, WaveUndoEntry(n), 2)) {
        pi->pi_WaveUndoIndex = index;
        pi->pi_WaveUndoAction = action;
        return 0;
    }
    pi->pi_WaveUndoAction = 2;
    AfterStep(pi);
    return 1;
}

// Takes back a step just recorded, for which action 4 is the sign; after an undo or redo it does
// nothing. The project's data is not changed. Action 2 makes the next undo start with the entry
// now in front, without moving on.
void DropNewestUndoStep(ProjektInfo* pi) {
    if (!pi || pi->pi_WaveUndoAction != 4) return;
    FreeEntry(WaveUndoEntry(ListTakeFirst(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount)));
    pi->pi_WaveUndoIndex = 0;
    pi->pi_WaveUndoAction = pi->pi_WaveUndoCount ? 2 : 0;
}

int32_t ClearUndoHistory(ProjektInfo* pi) {
    if (!pi) return 1;
    while (ListNode* n = ListTakeFirst(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount)) FreeEntry(WaveUndoEntry(n));
    pi->pi_WaveUndoIndex = 0;
    pi->pi_WaveUndoAction = 0;
    return 1;
}

// The copies are in no project list, so the history has to be freed here when its project leaves
// the list.
void EditProjektStage(ProjektInfo* pi, int32_t stage) {
    if (pi && stage == kStageUnlisted && pi->pi_Kind == kProjektWave) ClearUndoHistory(pi);
}
