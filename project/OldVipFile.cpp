/*
 * Turns play-list and VIP files on disk into open VIP projects. LoadVirtualProject opens the file,
 * lets CheckFile classify it, and passes the two older layouts to the readers here and the current
 * one to LoadProjektFile. Both older readers check the stated counts against the bytes left,
 * create the VIP, find or load the source projects, put objects on the tracks, then read the
 * trailing lists and settings. Reading is sequential, so a record is consumed in full even when
 * its object is dropped. Old VIP objects name their source by number through pi_SourceId, which is
 * shared by the open projects and must be reset before a load assigns it.
 */
#include "project/OldVipFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ByteOrder.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/OlderSettings.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/AnalysisService.h"
#include "core/services/DialogsService.h"
#include "core/services/MidiService.h"
#include "core/services/RecordsService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "core/TextCopy.h"
#include "platform/base/File.h"
#include "project/TrackLimits.h"
#include "project/AudioLoad.h"
#include "project/Envelopes.h"
#include "project/FileProbe.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

// Filled by the two chunk readers at the end and emptied by ClearGraphHeader. The text stays
// terminated: a longer chunk is cut at kGraphDescriptionBytes - 1 characters.
char GraphDescription[kGraphDescriptionBytes];
uint32_t GraphValue;

namespace {

constexpr const char* kOldVipFileModule = "OldVipFile.cpp";
// Ceilings for the record sizes an old VIP header states. LoadOldVipFile allocates its buffers
// from those sizes, so the limits keep a nonsense header from asking for gigabytes.
constexpr int32_t kMaxTrackRecordBytes = 65536;
constexpr int32_t kMaxPointBytes = 4096;
constexpr int32_t kMaxObjectBytes = 65536;

// Reads exactly `n` bytes.
bool ReadExact(plat::MmioHandle file, void* buffer, int32_t n) { return n >= 0 && plat::MmioRead(file, buffer, n) == n; }

// Leaves *v unchanged on a short read.
bool ReadI32(plat::MmioHandle file, int32_t* v) {
    uint8_t b[4];
    if (!ReadExact(file, b, 4)) return false;
    *v = GetI32(b, 0);
    return true;
}

// Measured by seeking to the end and back, so the caller's read position is kept. An unknown
// position counts as nothing left, which makes CountFits refuse any count but 0.
int64_t Remaining(plat::MmioHandle file) {
    const int64_t here = plat::MmioSeek(file, 0, 1);
    const int64_t end = plat::MmioSeek(file, 0, 2);
    plat::MmioSeek(file, here, 0);
    return here < 0 || end < here ? 0 : end - here;
}

// A count of records of `bytes` each that the rest of the file can hold.
bool CountFits(plat::MmioHandle file, int32_t count, int64_t bytes) {
    // The product is formed in 64 bits: 0x7FFFFFFF records of 64 bytes would wrap to -64 in 32
    // bits and pass the test.
    return count >= 0 && int64_t(count) * bytes <= Remaining(file);
}

void Text(const uint8_t* b, int32_t at, int32_t width, char* out, int32_t size) { GetText(b, at, width, out, size); }

// Creates the empty VIP that a reader then fills; null when no document could be made. With a
// kindFolder of 0 the folder is the one taken from the path, otherwise KindFolder is called on it
// first.
ProjektInfo* MakeVip(const char* path, int32_t tracks, int32_t length, int32_t rate, int32_t layout, int32_t kindFolder,
                     int32_t importOption) {
    char folder[kMaxPath], name[kMaxPath];
    SplitDirAndName(path, folder, name);
    if (kindFolder) svc::settings::KindFolder(kindFolder, folder);
    NewProjectParams p{};
    p.np_Length = length;
    p.np_Bits = 16;
    p.np_Kind = kProjektVip;
    p.np_Format = kSdkRam;
    p.np_Tracks = tracks;
    p.np_FirstFlaggedTrack = tracks;
    p.np_VipType = layout;
    p.np_Tempo = 120.0;
    p.np_TicksPerBeat = 384;
    p.np_Rate = rate;
    p.np_Imported = importOption;
    // These point into the local buffers above, so the parameter block must not be used after this
    // function returns.
    p.np_Folder = folder;
    p.np_Name = name;
    ProjektInfo* vip = svc::windows::NewDocument(&p, 0);
    if (vip) vip->pi_Length = length;
    return vip;
}

// Object records hold their source number as an unsigned 16-bit value, 0 to 65535, so a project
// marked -1 can never match one.
void ResetSourceIds() {
    if (!Global) return;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) FromNode<ProjektInfo>(n)->pi_SourceId = -1;
}

// A test hook, when set, replaces the real opening of source projects.
ProjektInfo* OpenByPath(const char* path) {
    if (SourceOpenForTests.OpenSource) return SourceOpenForTests.OpenSource(path, nullptr);
    return OpenSourceProjekt(path);
}

// The trailing lists and settings every older layout ends with; 0 on a short read.
int32_t ReadTrailer(ProjektInfo* vip, plat::MmioHandle file, const char* path) {
    // The three parts follow each other in the file, and each reader starts where the one before
    // it stopped, so this order is fixed.
    if (!ReadTakeList(vip, file, path, nullptr) || !ReadMarkerList(vip, file, path, nullptr)) return 0;
    if (!ReadOlderProjectSettings(vip, file, path, nullptr)) return 0;
    // Reached only when all parts were read, so the undo copy is created from a VIP that already
    // has its objects, lists and settings.
    vip->pi_Saved = 1;
    CreateUndoProjekt(vip, 562, 0, 0);
    svc::view::ShowLoadedVip(vip);
    return 1;
}

// Fades below 0 become 0, one reaching past the other end of the object becomes 0.
void LimitFades(PlayListEntry* ple) {
    // Start and end must already be set. For an object from 1000 to 5000 the length is 4000: a
    // fade of 4000 stays and one of 4500 becomes 0 rather than being shortened. Each fade is
    // judged alone, so 3000 and 3000 both remain although together they exceed the length.
    const int32_t length = ple->ple_EndZeit - ple->ple_StartZeit;
    ple->ple_FadeIn = std::max(ple->ple_FadeIn, 0);
    ple->ple_FadeOut = std::max(ple->ple_FadeOut, 0);
    if (ple->ple_FadeIn > length) ple->ple_FadeIn = 0;
    if (ple->ple_FadeOut > length) ple->ple_FadeOut = 0;
}

// Returns an object tied to its source but not yet placed on the track; the caller fills in the
// positions and then calls FinishObject. Null when no entry could be created.
PlayListEntry* NewObject(SampleInfo* track, ProjektInfo* source, SampleInfo* sourceTrack) {
    PlayListEntry* ple = CreatePlayListEntry(kOldVipFileModule, __LINE__);
    if (!ple) return nullptr;
    ple->ple_PI = source;
    ple->ple_SI = sourceTrack;
    // The callers take no stretch from their records, so objects begin unstretched.
    ple->ple_Stretch = 1.0f;
    ple->ple_Value3 = -1;
    (void)track;
    return ple;
}

// The last step for a new object. Positions, loop bounds, flags and fades must be final here,
// because the alternative end and the stretch loop bounds are copied from them and the place in
// the track depends on the start.
void FinishObject(PlayListEntry* ple, SampleInfo* track) {
    ple->ple_AltEnd = ple->ple_EndZeit;
    ple->ple_StretchLoopStart = ple->ple_LoopStart;
    ple->ple_StretchLoopEnd = ple->ple_LoopEnd;
    // 3 is the start and end bits together (1 | 2), and 0x30 in the next call is both fade anchors
    // (0x10 | 0x20). Both calls ask for source-sample bounds with 0x20000.
    ObjectChanged(ple, 3, 0x20000);
    ObjectChanged(ple, 0x30, 0x20000);
    LockSample(ple->ple_SI);
    InsertObjectSorted(ple, track);
}

} // namespace

// --- lists shared with the older wave-project headers ---

int32_t ReadTakeList(ProjektInfo* pi, plat::MmioHandle file, const char* /*path*/, OlderListCounts* counts) {
    int32_t count = 0;
    if (!ReadI32(file, &count) || !CountFits(file, count, kTakeRecordBytes)) return 0;
    if (counts) counts->olc_Takes = count;
    uint8_t r[kTakeRecordBytes];
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadExact(file, r, kTakeRecordBytes)) return 0;
        if (counts || !pi) continue;
        PlayListEntry* range = CreatePlayListEntry(kOldVipFileModule, __LINE__);
        if (!range) return 0;
        range->ple_SourceStart = GetI32(r, 0);
        range->ple_SourceEnd = GetI32(r, 4);
        range->ple_Top = GetI32(r, 8);
        range->ple_Bottom = GetI32(r, 12);
        Text(r, 32, 30, range->ple_Name, sizeof range->ple_Name);
        // The take bit is the range's option flag, where the current files keep it.
        if (std::strncmp(range->ple_Name, "Take", 4) == 0) range->ple_Flags2 |= 0x200;
        ListPushBack(&pi->pi_RangeList, AsNode(range), &pi->pi_Ranges);
    }
    // A second list of 64-byte records follows the takes and is passed over. Its count is checked
    // first, so the seek stays inside the file and ends where the marker list begins.
    int32_t passed = 0;
    if (!ReadI32(file, &passed) || !CountFits(file, passed, 64)) return 0;
    plat::MmioSeek(file, int64_t(passed) * 64, 1);
    return 1;
}

// Works like ReadTakeList: the count is reported and the records are consumed, but markers are
// created only without `counts` and with a project.
int32_t ReadMarkerList(ProjektInfo* pi, plat::MmioHandle file, const char* /*path*/, OlderListCounts* counts) {
    int32_t count = 0;
    if (!ReadI32(file, &count) || !CountFits(file, count, kMarkerRecordBytes)) return 0;
    if (counts) counts->olc_Markers = count;
    uint8_t r[kMarkerRecordBytes];
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadExact(file, r, kMarkerRecordBytes)) return 0;
        if (counts || !pi) continue;
        PlayListEntry* m = CreatePlayListEntry(kOldVipFileModule, __LINE__);
        if (!m) return 0;
        // A marker is stored as a range of zero length, with start and end at the same position.
        m->ple_SourceStart = m->ple_SourceEnd = GetI32(r, 0);
        m->ple_Flags = GetU32(r, 4);
        Text(r, 20, 30, m->ple_Name, sizeof m->ple_Name);
        ListPushBack(&pi->pi_MarkerList, AsNode(m), &pi->pi_Markers);
    }
    return 1;
}

// --- the play-list file ---

int32_t CreatePlayListObject(SampleInfo* track, const uint8_t* r, ProjektInfo* source) {
    // Returns 0 for null arguments, for a range beyond the source, which is also reported to the
    // user, and for a failed allocation. A record with an unknown source track or reversed
    // positions is dropped quietly and returns 1.
    if (!track || !r || !source) return 0;
    const uint32_t recordFlags = GetU32(r, 16);
    // The record's own flag word at offset 16 marks loops with 0x4000; it is translated to
    // kPleLoop below and merged with the object flags from offset 24.
    const bool loops = (recordFlags & 0x4000) != 0;
    const int32_t start = GetI32(r, 0), end = GetI32(r, 4);
    // A looped object may end beyond its source, but its start may not. With a source of 44100
    // samples, an end of 50000 is refused for a plain object and accepted for a looped one.
    if (start > source->pi_Length || (!loops && end > source->pi_Length)) {
        ShowMessage(GetResString(21243, "Object entry behind physical sample"), kMbOk);
        return 0;
    }
    SampleInfo* sourceTrack = TrackAt(source, GetU16(r, 52));
    if (!sourceTrack) return 1;
    const int32_t vipStart = GetI32(r, 8), vipEnd = GetI32(r, 12);
    // After this test all four positions are 0 or more and in order, so the lengths formed from
    // them cannot be negative or overflow.
    if (start < 0 || end < start || vipStart < 0 || vipEnd < vipStart) return 1;
    PlayListEntry* ple = NewObject(track, source, sourceTrack);
    if (!ple) return 0;
    ple->ple_SourceStart = start;
    ple->ple_SourceEnd = end;
    ple->ple_StartZeit = vipStart;
    ple->ple_EndZeit = vipEnd;
    ple->ple_HotSpot = GetI32(r, 20);
    ple->ple_Flags = GetU32(r, 24) | (loops ? uint32_t(kPleLoop) : 0u);
    ple->ple_WaveColor = GetU32(r, 28);
    ple->ple_Group = GetU16(r, 32);
    ple->ple_Group2 = GetU16(r, 34);
    ple->ple_BackColor = GetU32(r, 36);
    ple->ple_FadeIn = GetI32(r, 40);
    ple->ple_FadeOut = GetI32(r, 44);
    ple->ple_Volume = GetI32(r, 48);
    // The loop covers the object's whole source range. FinishObject copies these bounds to the
    // stretch loop, so they have to be set before it runs.
    ple->ple_LoopStart = start;
    ple->ple_LoopEnd = end;
    Text(r, 54, 30, ple->ple_Name, sizeof ple->ple_Name);
    LimitFades(ple);
    ple->ple_FadeInShape = ple->ple_FadeOutShape = 0;
    FinishObject(ple, track);
    return 1;
}

// The layout is track count, length, then for each track an object count with its records, then
// the sample rate and the trailer. Any short read or impossible count ends the load with null.
ProjektInfo* LoadPlayListFile(plat::MmioHandle file, const char* path, int32_t importOption) {
    int32_t tracks = 0, length = 0;
    if (!file || !ReadI32(file, &tracks)) return nullptr;
    if (!CheckTrackCount(tracks)) return nullptr;
    // Each track's object count must be in the file before a VIP of that many tracks is made.
    if (tracks < 1 || !ReadI32(file, &length) || length < 0 || !CountFits(file, tracks, 4)) return nullptr;
    const int32_t layout = tracks == 1 ? 0 : tracks == 2 ? 1 : tracks == 4 ? 2 : tracks == 8 ? 3 : 0;
    // The rate is stored after the objects, so the VIP starts at 22050 and takes the file's value
    // further down if that is above 0.
    ProjektInfo* vip = MakeVip(path, tracks, length, 22050, layout, 0, importOption);
    if (!vip) return nullptr;
    std::vector<uint8_t> r(kPlayListRecordBytes);
    for (int32_t t = 0; t < tracks; ++t) {
        SampleInfo* track = TrackAt(vip, t);
        int32_t objects = 0;
        if (!ReadI32(file, &objects) || !CountFits(file, objects, kPlayListRecordBytes)) return nullptr;
        for (int32_t i = 0; i < objects; ++i) {
            if (!ReadExact(file, r.data(), kPlayListRecordBytes)) return nullptr;
            char folder[131], name[131];
            Text(r.data(), 84, 130, folder, sizeof folder);
            Text(r.data(), 214, 130, name, sizeof name);
            // Open projects are searched first, so several objects of one source share it instead
            // of loading it repeatedly.
            ProjektInfo* source = FindProject(name, 1, 0, folder);
            if (!source) {
                char full[kMaxPath];
                // An empty name leaves the folder, which is no audio file to load.
                if (JoinPath(folder, name, full) && plat::FileExists(full) && !plat::IsDirectory(full))
                    LoadAudioFile(full, importOption, (GetU32(r.data(), 16) & 0x8000) ? kLoadHdProjekt : kLoadRamProjekt,
                                  1, nullptr, nullptr, nullptr, 0);
                // The result of the load is not looked at; this second search decides whether the
                // source is now available.
                source = FindProject(name, 1, 0, folder);
            }
            // A record without a source or track is skipped, but its bytes are already consumed,
            // so the next record still lines up. The result is ignored: one refused object does
            // not end the load.
            if (source && track) CreatePlayListObject(track, r.data(), source);
        }
    }
    int32_t rate = 0;
    if (!ReadI32(file, &rate)) return nullptr;
    if (rate > 0) vip->pi_Rate = rate;
    return ReadTrailer(vip, file, path) ? vip : nullptr;
}

// --- the older VIP file ---

int32_t CreateOldVipObject(SampleInfo* track, int32_t trackNumber, const uint8_t* r, ProjektInfo* source) {
    // Returning 1 lets the load go on, whether the object was created or dropped; returning 0
    // makes LoadOldVipFile give up. `trackNumber` serves only the message text.
    if (!track || !r || !source) return 0;
    const int32_t start = GetI32(r, 34), end = GetI32(r, 38);
    const uint32_t flags = GetU32(r, 56);
    const int32_t vipStart = GetI32(r, 42);
    // Here the loop flag exempts the start as well as the end, unlike in CreatePlayListObject,
    // which tests the start of looped objects too.
    if (!(flags & kPleLoop) && (start > source->pi_Length || end > source->pi_Length)) {
        char name[31];
        Text(r, 0, 30, name, sizeof name);
        char text[1024];
        std::snprintf(text, sizeof text, "%s\n\nObject: \"%s\"   Track: %d   VIP Position: %d\nFile: %s",
                      GetResString(21243, "Object entry behind physical sample"), name, trackNumber, vipStart,
                      GetProjektFilePath(source));
        // Answer 1 leaves this object out and continues with the next; any other answer stops the
        // whole load.
        return AskTwoChoices(text, 0, 0, nullptr, 0) == 1 ? 1 : 0;
    }
    const int32_t index = GetU16(r, 32);
    if (index >= TrackCount(source)) return 1;
    const int32_t vipEnd = GetI32(r, 46);
    if (start < 0 || end < start || vipStart < 0 || vipEnd < vipStart) return 1;
    PlayListEntry* ple = NewObject(track, source, TrackAt(source, index));
    if (!ple) return 0;
    Text(r, 0, 30, ple->ple_Name, sizeof ple->ple_Name);
    ple->ple_SourceStart = start;
    ple->ple_SourceEnd = end;
    ple->ple_StartZeit = vipStart;
    ple->ple_EndZeit = vipEnd;
    ple->ple_HotSpot = GetI32(r, 52);
    // Bit 0x1000 is an instruction to the loader and is not kept in the object; it is acted on at
    // the end of this function.
    ple->ple_Flags = flags & ~0x1000u;
    ple->ple_WaveColor = GetU32(r, 60);
    ple->ple_BackColor = GetU32(r, 64);
    ple->ple_Group = GetU16(r, 68);
    ple->ple_Group2 = GetU16(r, 70);
    ple->ple_FadeIn = GetI32(r, 72);
    ple->ple_FadeOut = GetI32(r, 76);
    ple->ple_Volume = GetI32(r, 80);
    ple->ple_LoopStart = GetI32(r, 88);
    ple->ple_LoopEnd = GetI32(r, 92);
    // The shape bytes are signed, so the value is widened through int8_t: 0xFF becomes -1, not
    // 255.
    ple->ple_FadeInShape = int16_t(int8_t(r[104]));
    ple->ple_FadeOutShape = int16_t(int8_t(r[105]));
    ple->ple_Value1 = ple->ple_Value2 = ple->ple_Value4 = ple->ple_Value5 = 0;
    LimitFades(ple);
    FinishObject(ple, track);
    // Done last, when the object is complete and in its track.
    if (flags & 0x1000) SetTakeNameFromObject(ple, track);
    return 1;
}

namespace {

// The source of table entry i, found open, opened, loaded from the default folders or
// chosen by the user; null when skipped.
ProjektInfo* FindOldSource(ProjektInfo* vip, const uint8_t* e, int32_t importOption, bool* opened) {
    // One extra byte in each buffer leaves room for the terminator after a field that uses its
    // full width.
    char folder[131], name[129];
    Text(e, 0, 130, folder, sizeof folder);
    Text(e, 130, 128, name, sizeof name);
    const int32_t kind = GetU16(e, 258);
    if (ProjektInfo* open = FindProject(name, 1, 0, folder)) return open;
    *opened = true;
    // From here on the source was not open yet, and *opened stays set even if the user skips it.
    // The places are tried in a fixed order: stored folder, the VIP's own folder, the default
    // folder, then the user.
    char stripped[kMaxPath], path[kMaxPath];
    std::snprintf(stripped, sizeof stripped, "%s", folder);
    // A trailing slash is dropped, so "audio/" becomes "audio", while a lone "/" is kept because
    // the length must exceed 1.
    const size_t n = std::strlen(stripped);
    if (n > 1 && stripped[n - 1] == '/') stripped[n - 1] = '\0';
    if (JoinPath(stripped, name, path))
        if (ProjektInfo* p = OpenByPath(path)) return p;
    // Finds sources that were moved together with the VIP, when the stored folder no longer
    // applies.
    if (JoinPath(vip->pi_Folder, name, path))
        if (ProjektInfo* p = OpenByPath(path)) return p;
    // Kind 0 looks in the project files folder and loads as an HD project; other kinds look in the
    // audio folder and load as RAM projects.
    char defaults[kMaxPath];
    if ((kind == 0 ? GetProjektFilesDir(defaults) : GetDefaultAudioDir(defaults)) && JoinPath(defaults, name, path) &&
        plat::FileExists(path) && !plat::IsDirectory(path))
        if (ProjektInfo* p = LoadAudioFile(path, importOption, kind == 0 ? kLoadHdProjekt : kLoadRamProjekt, 0, nullptr,
                                           nullptr, nullptr, 0))
            return p;
    // Asks again after each file that fails to open. The loop ends when a source opens, the user
    // chooses to skip, or the file dialog is cancelled.
    for (;;) {
        char text[600];
        std::snprintf(text, sizeof text, "%s %s", name,
                      GetResString(21365, "of the VIP cannot be opened. Do you want to search in another directory or "
                                          "skip this file ?"));
        if (AskTwoChoices(text, 0, 0, nullptr, 0) != 1) return nullptr;  // Skip
        char chosen[kMaxPath] = "";
        if (!svc::dialogs::RequestFileName(chosen, kind == 0 ? 21262 : 21263, kind == 0 ? 21262 : 21263) || !chosen[0])
            return nullptr;
        if (ProjektInfo* p = OpenByPath(chosen)) return p;
    }
}

} // namespace

// Expects the file at byte 8. A 40-byte header is followed by the source table, then for each
// track its record, its objects and its envelope points, then the trailer. The header states the
// sizes of track, object and point records, so longer records are read whole and just their known
// leading fields are used.
ProjektInfo* LoadOldVipFile(plat::MmioHandle file, const char* path, int32_t importOption) {
    uint8_t h[40];
    if (!file || !ReadExact(file, h, 40)) return nullptr;
    // The fields are counted from byte 4; the last one, at offset 32, ends exactly at byte 40.
    const uint8_t* hd = h + 4;
    int32_t trackBytes = GetI32(hd, 4);
    const int32_t pointBytes = GetI32(hd, 8), objectBytes = GetI32(hd, 12);
    const int32_t tracks = GetI32(hd, 20), length = GetI32(hd, 24), sources = GetI32(hd, 28), rate = GetI32(hd, 32);
    // A point needs 8 bytes for its two values, and an object at least the fixed size that
    // CreateOldVipObject reads without further checks. A bad rate is not refused here but replaced
    // by 44100 below.
    if (tracks < 1 || tracks > 999 || length < 0 || trackBytes > kMaxTrackRecordBytes || pointBytes < 8 ||
        pointBytes > kMaxPointBytes || objectBytes < kOldVipObjectBytes || objectBytes > kMaxObjectBytes ||
        !CountFits(file, sources, kOldVipSourceBytes)) {
        DeadLocksDetected("LoadOldVipFile: header out of range", kOldVipFileModule, __LINE__, 0);
        return nullptr;
    }
    // Sizes of 50 or less, zero and negative ones included, are read as 50 bytes. Such records
    // have no pan value and no second envelope, which is why later tests ask for more than 50.
    const bool shortTracks = trackBytes <= 50;
    if (shortTracks) trackBytes = 50;
    // The sources and a record per track must be in the file before a VIP of that many tracks
    // is made.
    if (int64_t(sources) * kOldVipSourceBytes + int64_t(tracks) * trackBytes > Remaining(file)) {
        DeadLocksDetected("LoadOldVipFile: header out of range", kOldVipFileModule, __LINE__, 0);
        return nullptr;
    }
    ProjektInfo* vip = MakeVip(path, tracks, length, rate > 0 ? rate : 44100, 9, 39, importOption);
    if (!vip) return nullptr;
    // Must come before the table is read: a number left from an earlier load would attach objects
    // to the wrong project.
    ResetSourceIds();

    bool anyOpened = false;
    std::vector<uint8_t> entry(kOldVipSourceBytes);
    for (int32_t i = 0; i < sources; ++i) {
        if (!ReadExact(file, entry.data(), kOldVipSourceBytes)) return nullptr;
        // The table index becomes the project's number, which the object records refer to. For a
        // skipped entry no project gets the number.
        if (ProjektInfo* s = FindOldSource(vip, entry.data(), importOption, &anyOpened)) s->pi_SourceId = i;
    }

    // Bytes past a short record read as 0: each read fills the same first trackBytes.
    std::vector<uint8_t> tr(size_t(std::max(trackBytes, 638)), 0);
    std::vector<uint8_t> obj(static_cast<size_t>(objectBytes));
    std::vector<uint8_t> point(static_cast<size_t>(pointBytes));
    for (int32_t t = 0; t < tracks; ++t) {
        SampleInfo* si = TrackAt(vip, t);
        if (!si || !ReadExact(file, tr.data(), trackBytes)) return nullptr;
        const int32_t objects = GetI32(tr.data(), 0), points0 = GetI32(tr.data(), 4);
        const int32_t points1 = trackBytes > 50 ? GetI32(tr.data(), 50) : 0;
        // Objects and both envelopes of this track must fit in the rest of the file before any of
        // them is created.
        if (objects < 0 || points0 < 0 || points1 < 0 ||
            int64_t(objects) * objectBytes + (int64_t(points0) + points1) * pointBytes > Remaining(file))
            return nullptr;
        si->si_Volume = GetI32(tr.data(), 8);
        si->si_Flags = GetU32(tr.data(), 12);
        Text(tr.data(), 16, 30, si->si_Name, sizeof si->si_Name);
        if (trackBytes > 50) si->si_Pan = GetI32(tr.data(), 46);
        if (trackBytes > 54) {
            si->si_Rt.tr_Flags = GetU32(tr.data(), 62);
            const int32_t midiIn = svc::midi::DefaultMidiInput();
            const int32_t midiOut = svc::midi::DefaultMidiOutput();
            // A field counts only if the record reaches its last byte: the value at offset 626
            // needs 630 bytes, the next 634 and the last 638. Shorter records get the default
            // devices and a setting of 0.
            si->si_MidiRecordDevice = trackBytes >= 630 ? GetI32(tr.data(), 626) : midiIn;
            si->si_MidiPlayDevice = trackBytes >= 634 ? GetI32(tr.data(), 630) : midiOut;
            si->si_MidiSettings[0] = trackBytes >= 638 ? GetI32(tr.data(), 634) : 0;
        }
        // Both envelope flags are switched on whatever the file says. This has to precede
        // SyncTrackButtons, which derives the button states from si_Flags.
        si->si_Flags |= kTfVolumeEnvelope | kTfPanEnvelope;
        SyncTrackButtons(vip, si);

        for (int32_t i = 0; i < objects; ++i) {
            if (!ReadExact(file, obj.data(), objectBytes)) return nullptr;
            const int32_t number = GetU16(obj.data(), 30);
            // Finds the source by the number given to it above. If no open project carries it, the
            // object is left out without a message.
            for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
                ProjektInfo* src = FromNode<ProjektInfo>(n);
                if (src->pi_SourceId != number) continue;
                if (!CreateOldVipObject(si, t + 1, obj.data(), src)) {
                    // The objects created so far remain in the VIP, so it is redrawn before the
                    // load is abandoned.
                    svc::view::RedrawProject(vip);
                    return nullptr;
                }
            }
        }
        // The points follow the objects, all of envelope 0 before those of envelope 1. Records of
        // 50 bytes have envelope 0 alone.
        for (int32_t e = 0; e < (trackBytes > 50 ? 2 : 1); ++e)
            for (int32_t i = 0, n = e == 0 ? points0 : points1; i < n; ++i) {
                if (!ReadExact(file, point.data(), pointBytes)) return nullptr;
                AddEnvelopePoint(si, GetI32(point.data(), 0), GetI32(point.data(), 4), 0, e, 1);
            }
    }
    if (!ReadTrailer(vip, file, path)) return nullptr;
    // Needed only if at least one source was not open beforehand.
    if (anyOpened) svc::view::RedrawProject(vip);
    return vip;
}

// --- the load entry ---

ProjektInfo* LoadVirtualProject(const char* path, int32_t importOption, int32_t addToRecent, int32_t finish,
                                uint32_t loadFlags) {
    // Returns the loaded VIP or null. Once the file has been classified, all outcomes run through
    // the common end, which closes the file and resets the analyzer windows.
    if (!path) return nullptr;
    svc::sync::NotifyProjectOpened(path);
    ResetOverviewQuestion();
    char name[kSamplePathBuffer];
    CopyText(name, sizeof name, path);
    plat::MmioHandle file = OpenMmioFile(name, kOfRead, (loadFlags & 0x80) ? 0 : 1);
    if (!file) return nullptr;
    ProjektInfo* vip = nullptr;
    // The handle is passed by address and can come back null, hence the second test before it is
    // used.
    const int32_t code = CheckFile(&file, path, 1);
    if (!file) return nullptr;
    switch (code) {
        case kFtOldPlayList:
            // The older readers expect to start at byte 8, while LoadProjektFile below gets the
            // file from its beginning.
            plat::MmioSeek(file, 8, 0);
            vip = LoadPlayListFile(file, path, importOption);
            break;
        case kFtOldVip:
        case kFtOldVip2:
        case kFtOldVip3:
            plat::MmioSeek(file, 8, 0);
            vip = LoadOldVipFile(file, path, importOption);
            break;
        case kFtVipFile:
            ResetSourceIds();
            plat::MmioSeek(file, 0, 0);
            vip = LoadProjektFile(path, file, (loadFlags & 0x40) ? 0 : 1, nullptr, nullptr, 0, loadFlags | kLfObjectLoad);
            if (vip && finish) {
                // A VIP that was just loaded counts as unedited, but this is done only when the
                // caller asks for finishing.
                vip->pi_EditCount = 0;
                svc::records::FinishOlderVip(vip);
            }
            break;
        default:
            ShowMessage(GetResString(21270, "Wrong file format!"), kMbOk);
            break;
    }
    if (vip) {
        if (addToRecent) svc::windows::AddToRecentFiles(path);
        svc::windows::SetLastLoadedVip(vip);
        svc::view::ShowLoadedVip(vip);
    }
    CloseMmioFile(file);
    svc::analysis::ResetAnalyzerWindows();
    return vip;
}

// --- graph header chunks ---

void ClearGraphHeader() {
    // The chunk readers write only when their chunk occurs, so without this call the values of an
    // earlier file would persist.
    GraphDescription[0] = '\0';
    GraphValue = 0;
}

int32_t ReadGraphDescription(plat::MmioHandle file, const char* /*path*/, const plat::MmioChunk& chunk) {
    // The minimum is taken in 64 bits before narrowing, and one byte is reserved for the
    // terminator.
    const int32_t n = int32_t(std::min<int64_t>(ChunkPayload(chunk), kGraphDescriptionBytes - 1));
    const bool ok = ReadExact(file, GraphDescription, n);
    // A short read may have filled part of the buffer; ending the text at 0 discards it.
    GraphDescription[ok ? n : 0] = '\0';
    return ok ? 1 : 0;
}

int32_t ReadGraphValue(plat::MmioHandle file, const char* /*path*/, const plat::MmioChunk& chunk) {
    // Zeroed first, so a chunk shorter than 4 bytes supplies the leading bytes and the rest read
    // as 0. After a short read GraphValue keeps its former value.
    uint8_t b[4] = {};
    const int32_t n = int32_t(std::min<int64_t>(ChunkPayload(chunk), 4));
    if (!ReadExact(file, b, n)) return 0;
    GraphValue = GetU32(b, 0);
    return 1;
}

// --- track header buttons ---

void SyncTrackButtons(ProjektInfo* /*vip*/, SampleInfo* si) {
    // Derives the header button states from si_Flags, so it must be called again after those flags
    // change.
    if (!si) return;
    int32_t* w = si->si_HeaderControls.hc_Words;
    const uint32_t f = si->si_Flags;
    // Sets or clears just the given bits and keeps the others in the word. Button 3 is on for
    // either of two flags: 0x100 alone gives kHcOn, while 0x10000000 gives kHcOn and
    // kHcSecondState. Button 0 shows its second state only if 0x1 and the top bit are both set.
    auto set = [&](int32_t control, uint32_t bits, bool on) {
        w[control] = int32_t(on ? (uint32_t(w[control]) | bits) : (uint32_t(w[control]) & ~bits));
    };
    set(0, kHcOn, (f & 0x1) != 0);
    set(0, kHcSecondState, (f & 0x1) && (f & 0x80000000u));
    set(1, kHcOn, (f & 0x4) != 0);
    set(2, kHcOn, (f & 0x40) != 0);
    set(5, kHcOn, (f & 0x4000) != 0);
    set(7, kHcOn, (f & 0x40000) != 0);
    set(3, kHcOn, (f & 0x100) || (f & 0x10000000));
    set(3, kHcSecondState, (f & 0x10000000) != 0);
}
