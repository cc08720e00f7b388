/*
 * Renders a project, or a marked part of it, into new wave projects, an open wave project or a
 * temporary file, and carries the bounce choices between flag words, preset files and a struct.
 * BounceToProject settles name and disk space, renders with BounceToFile, loads the written files
 * back and then shows them, inserts them as an object or builds a VIP around them. With a target
 * set it hands over to BounceIntoProject, which renders to a file beside the target, copies the
 * values in and removes that file. WriteBackLinkedWave and MixdownVipToTemp prepare a request for
 * one of these two paths. The current wave, marked ranges and program state flags are changed for
 * single calls and put back afterwards.
 */
#include "engine/mixdown/MixdownProject.h"
#include "engine/mixdown/Freeze.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/ErrorLog.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/Overview.h"
#include "core/UndoCopies.h"
#include "core/ProgramState.h"
#include "core/VPointer.h"
#include "core/services/DialogsService.h"
#include "core/services/EditService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "project/AudioLoad.h"
#include "project/ProjectCopy.h"
#include "project/SpecialProjects.h"

int32_t BounceFreezeSelected(ProjektInfo* vip, const char* path, int32_t glue) {
    // Settings given: the dialog's call, recorded as "Bouncing".
    const FreezeSettings settings{};
    return glue ? GlueObjects(vip, &settings, path) : FreezeObjects(vip, &settings, path);
}

namespace {

// Written into each preset. The reader only asks for a version above 0, so raising this number
// does not shut out older files.
constexpr int32_t kPresetVersion = 1001;
// 1 MiB (1048576 bytes): a preset that announces a longer format block gets no block, so a wrong
// length cannot ask for a huge buffer.
constexpr int64_t kMaxFormatPersist = 1 << 20;
constexpr int32_t kTextProjectOpenTwice = 21235;
constexpr int32_t kTextTooLarge = 1038;
constexpr int32_t kShowNormal = 1;
// The track state bit the mixer leaves out of the mix.
constexpr uint32_t kBounceLeftOut = 0x400;

// Flag bits of the choices.
constexpr uint32_t kF_Complete = 0x20, kF_CalcDb = 0x10;
// The prefix names the flag word a bit belongs to. Values repeat between words: 0x20 is
// kF_Complete in Flags but kF2_Surround in Flags2, so a mask must not be used on another word.
constexpr uint32_t kF2_ToLastObject = 0x400000, kF2_Object = 0x40, kF2_Replace = 0x4000, kF2_Vip = 0x80,
                   kF2_Surround = 0x20, kF2_ThreeFiles = 0x10, kF2_Ac3 = 0x1000;
// None of the three side bits set means stereo, just as none of the width bits below means 16.
constexpr uint32_t kF3_Left = 0x1000000, kF3_Right = 0x2000000, kF3_Mono = 0x800000, kF3_OnlySelected = 0x4000000;
constexpr uint32_t kF4_8 = 0x1, kF4_24 = 0x2, kF4_32 = 0x4, kF4_MultiTrack = 0x8000;

// Leaves the other bits of the word as they are, so flags that are not bounce choices survive a
// write.
void SetBit(uint32_t* w, uint32_t bit, bool on) { *w = on ? (*w | bit) : (*w & ~bit); }

// A width that is not 8, 24 or 32 becomes 16, so 0 or 20 gives 16.
int32_t NormalBits(int32_t bits) { return bits == 8 || bits == 24 || bits == 32 ? bits : 16; }

// A key read over the current value; a value outside [lo, hi] keeps it.
int32_t ReadKey(const char* path, const char* section, const char* key, int32_t current, int32_t lo, int32_t hi) {
    // The current value is also the default, so a missing key and a bad one end the same way.
    // SampleRate=4000 with limits 8000 to 192000 and a current 44100 stays 44100. The current
    // value itself is not checked.
    const int32_t v = plat::IniGetInt(path, section, key, current);
    return v >= lo && v <= hi ? v : current;
}
// Only 0 and 1 count: a key holding 2 keeps the current state and is not read as true.
bool ReadFlag(const char* path, const char* key, bool current) {
    return ReadKey(path, "Bounce", key, current ? 1 : 0, 0, 1) != 0;
}

// Keeps the closing slash, so FolderOf(path) + NameOf(path) gives the path again: "/a/mix.wav"
// splits into "/a/" and "mix.wav". A bare name has an empty folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// A dot counts only after the last slash. "/a/mix.wav" becomes "/a/mix", while "/my.dir/mix" stays
// whole because its dot belongs to a folder.
std::string MixdownProjectWithoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

// Null if no open project matches. A bare name is looked up with a null folder, not an empty
// string.
ProjektInfo* OpenProjectAt(const std::string& path) {
    const std::string folder = FolderOf(path), name = NameOf(path);
    return FindProject(name.c_str(), 3, 0, folder.empty() ? nullptr : folder.c_str());
}

// Ranges and markers of [start, start + length) into the result, at its rate.
void CopyListsOfSpan(ProjektInfo* source, ProjektInfo* result, int32_t start, int32_t length, double ratio,
                     int32_t offset = 0) {
    // The end is exclusive: a range may finish exactly on it, but a marker standing on it is left
    // out.
    const int32_t end = start + length;
    // Relative to the span's start, scaled to the result's rate and cut to whole frames. With
    // start 1000, ratio 0.5 and offset 200, position 3000 becomes 200 + 1000 = 1200.
    auto map = [&](int32_t p) { return offset + int32_t(double(p - start) * ratio); };
    for (ListNode* n = ListFirst(&source->pi_RangeList); n; n = ListNext(n)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(n);
        // Ranges are taken whole or not at all: one that reaches over either edge of the span is
        // dropped, not clipped, and so is an empty or reversed one.
        if (e->ple_SourceStart < start || e->ple_SourceEnd > end || e->ple_SourceEnd <= e->ple_SourceStart) continue;
        RangeRequest r{map(e->ple_SourceStart), map(e->ple_SourceEnd), e->ple_Top, e->ple_Bottom, e->ple_Name, 1};
        NewRangeEntry(result, r);
    }
    for (ListNode* n = ListFirst(&source->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(n);
        if (e->ple_SourceStart < start || e->ple_SourceStart >= end) continue;
        CursorRequest c{map(e->ple_SourceStart), e->ple_Name, 1};
        // The request has no field filled for the flags, so they are copied onto the new entry, if
        // one was made.
        if (PlayListEntry* m = NewCursorEntry(result, c)) m->ple_Flags = e->ple_Flags;
    }
}

// "Take1" over the whole result: where in the source it came from.
void AddTakeRange(ProjektInfo* source, ProjektInfo* result, int32_t start) {
    // The range covers the result from frame 0 to its full length, so pi_Length must already be
    // that of the loaded file.
    RangeRequest r{0, result->pi_Length, 0, 0, "Take1", 1};
    if (PlayListEntry* take = NewRangeEntry(result, r)) {
        // The position can need more than 32 bits, so it is split: the low half goes to
        // ple_Value4, the high half to ple_Value5. 0x100000005 is stored as 5 and 1. To read it
        // back, widen the low half as unsigned, or its top bit would spoil the sum.
        const int64_t at = source->pi_TimeCodeOrigin + start;
        take->ple_Value4 = int32_t(uint32_t(uint64_t(at)));
        take->ple_Value5 = int32_t(uint32_t(uint64_t(at) >> 32));
        // The entry gets its own kMaxPath buffer if it has none, matching the size FormatPath is
        // told. Without memory the take simply has no file name.
        if (!take->ple_FileName) take->ple_FileName = static_cast<char*>(MyGlobalAlloc(kMaxPath, MemType(1)));
        if (take->ple_FileName) FormatPath(take->ple_FileName, kMaxPath, "%s%s", source->pi_Folder, source->pi_Name);
    }
}

ProjektInfo* LoadResult(const std::string& path) {
    char buffer[kMaxPath];
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    return LoadAudioFile(buffer, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
}

// The path must be built before closing, since pi cannot be read afterwards, and the files are
// deleted only once the project has let go of them. If the path does not fit the buffer, the
// project is closed and its files stay.
void CloseAndDelete(ProjektInfo* pi) {
    char path[kMaxPath];
    const bool named = FormatPath(path, sizeof path, "%s%s", pi->pi_Folder, pi->pi_Name);
    CloseProjekt(pi, 0);
    if (named) DeleteProjectFiles(path);
}

// Asks until the name names no open project and no refused file; false when given up.
bool SettleName(std::string* path) {
    // Every new answer is tested again at the top of the loop. After eight names that were all
    // taken it gives up, so the dialog cannot go on without end.
    for (int tries = 0; tries < 8; ++tries) {
        if (ProjektInfo* open = OpenProjectAt(*path); !open) return true;
        const std::string text = *path + "\n" +
                                 LoadResString(kTextProjectOpenTwice,
                                               "A project with this name is already open.\nCannot open HD-project twice");
        ShowMessage(text.c_str(), kMbOk);
        char buffer[kMaxPath];
        std::snprintf(buffer, sizeof buffer, "%s", path->c_str());
        // The buffer goes in as the suggestion and comes back as the answer. Anything but 1 ends
        // the bounce and leaves *path at the last name tried.
        if (svc::dialogs::AskSaveName(buffer, 0, 0) != 1) return false;
        *path = buffer;
    }
    return false;
}

// Room for the result in its folder; another folder when the user asks for one.
bool SettleSpace(ProjektInfo* pi, const BounceParams& p, std::string* path) {
    // The size depends on the span, rate and width but not on the folder, so it is worked out once
    // and reused for each folder tried.
    int64_t frames = 0;
    BounceResultBytes(p, &frames);
    // Must follow the same split as BounceResultBytes: six mono files, three stereo files or one
    // file in the chosen channel mode.
    const int32_t files = p.bp_SurroundFiles == 6 ? 6 : p.bp_SurroundFiles == 3 ? 3 : 1;
    const bool stereo = p.bp_SurroundFiles == 3 || (files == 1 && p.bp_ChannelMode == kBounceStereo);
    for (int tries = 0; tries < 8; ++tries) {
        char folder[kMaxPath], name[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", FolderOf(*path).c_str());
        std::snprintf(name, sizeof name, "%s", NameOf(*path).c_str());
        NewProjectParams np{};
        np.np_Length = frames;
        np.np_Bits = NormalBits(p.bp_Bits);
        np.np_Format = uint32_t(kSdkFile) | kSfWave | (stereo ? kSfStereo : 0u);
        // The files of a surround bounce are put to the check as tracks of one project, so the
        // room is asked for all of them together.
        np.np_Tracks = files;
        np.np_Name = name;
        np.np_Folder = folder;
        np.np_Kind = kProjektWave;
        // Only the answer "other folder" goes round again with a newly asked path; any answer but
        // that and "enough" gives the bounce up.
        switch (CheckDiskSpaceForProject(pi, &np, 1.0, 1)) {
        case kSpaceEnough: return true;
        case kSpaceOtherFolder: {
            char buffer[kMaxPath];
            std::snprintf(buffer, sizeof buffer, "%s", path->c_str());
            if (svc::dialogs::AskSaveName(buffer, 0, 0) != 1) return false;
            *path = buffer;
            break;
        }
        default: return false;
        }
    }
    return false;
}

}  // namespace

// Takes rate and time unit from `like`, so length counts frames at that rate. Null if the document
// could not be made; the callers test for it.
ProjektInfo* MakeBounceVip(ProjektInfo* like, const std::string& path, int32_t tracks, int32_t length) {
    ProjektInfo* vip = NewVipDocument(FolderOf(path).c_str(), NameOf(path).c_str(), 4, tracks, length, like->pi_Rate);
    if (vip) vip->pi_TimeUnit = like->pi_TimeUnit;
    return vip;
}

// The whole wave project as an object of the VIP (the inserter takes the current wave
// project's marked range); atFree: on the first free track from track on.
PlayListEntry* InsertProjectWhole(ProjektInfo* vip, ProjektInfo* wave, int32_t position, int32_t track, bool atFree) {
    if (!Global) return nullptr;
    // Three things are borrowed for one call: the current wave, this wave's marked range and its
    // current range. They are put back below whether or not the insert worked, so no return may be
    // added in between.
    ProjektInfo* const current = Global->sb_CurrentWave;
    const MarkedRange range = wave->pi_RangeInfo;
    PlayListEntry* const currentRange = wave->pi_CurrentRange;
    Global->sb_CurrentWave = wave;
    wave->pi_CurrentRange = nullptr;
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    PlayListEntry* ple =
        atFree ? InsertProjektAtFreeTrack(vip, position, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, nullptr)
               : InsertProjektIntoVIP(vip, position, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, nullptr, 0, 0);
    wave->pi_RangeInfo = range;
    wave->pi_CurrentRange = currentRange;
    Global->sb_CurrentWave = current;
    return ple;
}


// ---- choices ---------------------------------------------------------------------------

void ChoicesFromFlags(const BounceFlagWords& w, BounceChoices* c) {
    // The first bit that matches wins, so flag words with several bits set still give one choice:
    // Complete goes before to-last-object, and neither means the marked range. Format, rate and
    // format block are not in the words and stay as they were in *c.
    c->bc_Range = (w.Flags & kF_Complete) ? kRangeComplete : (w.Flags2 & kF2_ToLastObject) ? kRangeToLastObject
                                                                                         : kRangeMarked;
    // Same kind of order: Flags2 of 0x4080 carries both Replace and Vip and is read as Replace. No
    // bit means a plain wave.
    c->bc_Generate = (w.Flags2 & kF2_Object)    ? kGenerateObject
                     : (w.Flags2 & kF2_Replace) ? kGenerateReplace
                     : (w.Flags2 & kF2_Vip)     ? kGenerateVip
                                                : kGenerateWave;
    c->bc_Stereo = (w.Flags3 & kF3_Left) ? kBounceLeft : (w.Flags3 & kF3_Right) ? kBounceRight
                                                     : (w.Flags3 & kF3_Mono)    ? kBounceMono
                                                                                : kBounceStereo;
    c->bc_CalcDb = (w.Flags & kF_CalcDb) != 0;
    // The two exclude choices have no bits of their own. They are derived here, on for object and
    // replace and off otherwise, and ChoicesToFlags does not write them, so a different setting is
    // lost on a round trip through the words.
    c->bc_ExcludeMaster = c->bc_ExcludeTrack = (w.Flags2 & (kF2_Object | kF2_Replace)) != 0;
    c->bc_OnlySelectedTracks = (w.Flags3 & kF3_OnlySelected) != 0;
    c->bc_MultiTrack = (w.Flags4 & kF4_MultiTrack) != 0;
    c->bc_Bits = (w.Flags4 & kF4_8) ? 8 : (w.Flags4 & kF4_24) ? 24 : (w.Flags4 & kF4_32) ? 32 : 16;
    c->bc_SurroundMode = (w.Flags2 & kF2_Surround) != 0;
    c->bc_SurroundTracks = (w.Flags2 & kF2_ThreeFiles) ? 1 : 0;
    c->bc_Ac3Encoder = (w.Flags2 & kF2_Ac3) != 0;
}

void ChoicesToFlags(const BounceChoices& c, BounceFlagWords* w) {
    // Each alternative is set or cleared on its own test, so no bit of an earlier choice lingers.
    // A range other than complete or to-last-object clears both bits and is read back as marked.
    SetBit(&w->Flags, kF_Complete, c.bc_Range == kRangeComplete);
    SetBit(&w->Flags2, kF2_ToLastObject, c.bc_Range == kRangeToLastObject);
    SetBit(&w->Flags2, kF2_Object, c.bc_Generate == kGenerateObject);
    SetBit(&w->Flags2, kF2_Replace, c.bc_Generate == kGenerateReplace);
    SetBit(&w->Flags2, kF2_Vip, c.bc_Generate == kGenerateVip);
    SetBit(&w->Flags3, kF3_Left, c.bc_Stereo == kBounceLeft);
    SetBit(&w->Flags3, kF3_Right, c.bc_Stereo == kBounceRight);
    SetBit(&w->Flags3, kF3_Mono, c.bc_Stereo == kBounceMono);
    SetBit(&w->Flags, kF_CalcDb, c.bc_CalcDb);
    SetBit(&w->Flags3, kF3_OnlySelected, c.bc_OnlySelectedTracks);
    SetBit(&w->Flags4, kF4_MultiTrack, c.bc_MultiTrack);
    // The three width bits are cleared together before one is set, so two widths can't stand at
    // once. 16, and any width not named here, leaves all three clear.
    w->Flags4 &= ~(kF4_8 | kF4_24 | kF4_32);
    w->Flags4 |= c.bc_Bits == 8 ? kF4_8 : c.bc_Bits == 24 ? kF4_24 : c.bc_Bits == 32 ? kF4_32 : 0u;
    SetBit(&w->Flags2, kF2_Surround, c.bc_SurroundMode);
    SetBit(&w->Flags2, kF2_ThreeFiles, c.bc_SurroundTracks == 1);
    SetBit(&w->Flags2, kF2_Ac3, c.bc_Ac3Encoder);
}

// ---- presets ---------------------------------------------------------------------------

std::string BounceFormatFilePath(const std::string& bouPath) { return MixdownProjectWithoutExtension(bouPath) + ".bof"; }

// A preset is two files: the keys at path, and beside it a .bof with the raw format block. True
// only if every write worked.
bool WriteBouncePreset(const char* path, const BounceChoices& c) {
    if (!path || !*path) return false;
    const struct {
        const char* key;
        int32_t value;
    } keys[] = {{"Version", kPresetVersion},
                {"Range", c.bc_Range},
                {"Generate", c.bc_Generate},
                {"Stereo", c.bc_Stereo},
                {"CalcDB", c.bc_CalcDb},
                {"ExcludeMasterEffects", c.bc_ExcludeMaster},
                {"ExcludeTrackEffects", c.bc_ExcludeTrack},
                {"OnlySelectedTracks", c.bc_OnlySelectedTracks},
                {"MultiTrackBounce", c.bc_MultiTrack},
                {"FormatOptions", c.bc_Format},
                {"SurroundTracks", c.bc_SurroundTracks},
                {"AC3Encoder", c.bc_Ac3Encoder},
                {"SurroundMode", c.bc_SurroundMode},
                {"SampleRate", c.bc_Rate},
                {"Bitresolution", NormalBits(c.bc_Bits)}};
    bool ok = true;
    // Every key in one replace of the file.
    plat::IniHold hold(path);
    // The call stands before `&& ok` so that it still runs after a failure; turned round, the
    // first failed key would skip all the rest.
    for (const auto& k : keys) ok = plat::IniWriteInt(path, "Bounce", k.key, k.value) && ok;
    // The reader compares this length with the size of the .bof, so it must be the length of the
    // block written below.
    ok = plat::IniWriteInt(path, "FormatPersist", "FormatPersistLen", int32_t(c.bc_FormatPersist.size())) && ok;
    ok = plat::IniWriteInt(path, "FormatPersist", "FormatType", c.bc_FormatType) && ok;
    // The keys are finished here, before the block is written, and End's result counts as part of
    // the success.
    ok = hold.End() && ok;
    const std::string bof = BounceFormatFilePath(path);
    // An empty block writes no .bof and leaves an older one on the disk. The length 0 in the keys
    // keeps the reader from picking that one up.
    if (!c.bc_FormatPersist.empty()) {
        plat::RawFile f;
        ok = f.Open(bof.c_str(), plat::RawFile::kWrite, true, true) &&
             f.Write(c.bc_FormatPersist.data(), c.bc_FormatPersist.size()) == int64_t(c.bc_FormatPersist.size()) && ok;
    }
    return ok;
}

// Reads into a copy that replaces *choices only at the end, so a missing or wrong file leaves the
// caller's choices untouched. Keys that are absent or out of range keep the caller's values.
int32_t ReadBouncePreset(const char* path, bool surroundProject, BounceChoices* choices) {
    if (!path || !choices || plat::FileSize(path) < 0) return kPresetMissing;
    const plat::IniHold hold(path);  // the file found once for all its keys
    // The default 0 also catches files with no Version key, such as another kind of ini file.
    if (plat::IniGetInt(path, "Bounce", "Version", 0) <= 0) return kPresetWrongFormat;
    BounceChoices c = *choices;
    c.bc_Range = ReadKey(path, "Bounce", "Range", c.bc_Range, 0, 4);
    c.bc_Generate = ReadKey(path, "Bounce", "Generate", c.bc_Generate, 0, 3);
    c.bc_Stereo = ReadKey(path, "Bounce", "Stereo", c.bc_Stereo, 0, 3);
    c.bc_CalcDb = ReadFlag(path, "CalcDB", c.bc_CalcDb);
    c.bc_ExcludeMaster = ReadFlag(path, "ExcludeMasterEffects", c.bc_ExcludeMaster);
    c.bc_ExcludeTrack = ReadFlag(path, "ExcludeTrackEffects", c.bc_ExcludeTrack);
    c.bc_OnlySelectedTracks = ReadFlag(path, "OnlySelectedTracks", c.bc_OnlySelectedTracks);
    c.bc_MultiTrack = ReadFlag(path, "MultiTrackBounce", c.bc_MultiTrack);
    c.bc_Format = ReadKey(path, "Bounce", "FormatOptions", c.bc_Format, 0, 2);
    c.bc_SurroundTracks = ReadKey(path, "Bounce", "SurroundTracks", c.bc_SurroundTracks, 0, 1);
    c.bc_Ac3Encoder = ReadFlag(path, "AC3Encoder", c.bc_Ac3Encoder);
    // For a project that is not surround the key is passed over, so a surround preset cannot
    // switch the mode on there.
    if (surroundProject) c.bc_SurroundMode = ReadFlag(path, "SurroundMode", c.bc_SurroundMode);
    c.bc_Rate = ReadKey(path, "Bounce", "SampleRate", c.bc_Rate, 8000, 192000);
    c.bc_Bits = NormalBits(plat::IniGetInt(path, "Bounce", "Bitresolution", c.bc_Bits));
    c.bc_FormatType = ReadKey(path, "FormatPersist", "FormatType", c.bc_FormatType, 0, 7);
    const int32_t length = plat::IniGetInt(path, "FormatPersist", "FormatPersistLen", 0);
    // Unlike the keys, the block is not inherited: if the preset brings no usable one, the caller
    // ends up with an empty block and not with its old one.
    c.bc_FormatPersist.clear();
    if (length > 0 && length <= kMaxFormatPersist) {
        const std::string bof = BounceFormatFilePath(path);
        plat::RawFile f;
        // A block of another length belongs to another preset or is damaged: none is taken.
        if (plat::FileSize(bof.c_str()) == length && f.Open(bof.c_str(), plat::RawFile::kRead)) {
            // A short read drops the whole block, since half a format description is of no use.
            // The preset still counts as read.
            c.bc_FormatPersist.resize(size_t(length));
            if (f.Read(c.bc_FormatPersist.data(), size_t(length)) != length) c.bc_FormatPersist.clear();
        }
    }
    *choices = std::move(c);
    return kPresetRead;
}

// ---- layouts ---------------------------------------------------------------------------

BounceLayout BounceLayoutOf(int32_t layout) {
    // Numbers not listed, such as 4 or 9, take the default. BounceToProject asks for the layout to
    // decide whether a stereo bounce is possible.
    switch (layout) {
    case 0: return {1, 0x222, true};
    case 1:
    case 2:
    case 3:
    case 8:
    case 10: return {2, 0x22, false};
    default: return {1, 0xa2, false};
    }
}

// ---- projects --------------------------------------------------------------------------

int64_t BounceResultBytes(const BounceParams& p, int64_t* framesOut) {
    // Ten seconds of a 44100 project (441000 frames) at a target rate of 48000 make 480000 frames;
    // as one 16-bit stereo file that is 480000 * 2 * 2 + 58 = 1920058 bytes.
    int32_t start = 0, length = 0, tail = 0;
    ComputeBounceRange(p.bp_Project, p.bp_RangeKind, p.bp_Options, p.bp_TailMs, &start, &length, &tail);
    // Every range kind from kBounceWhole44k upward means 44100, so the order of that enumeration
    // matters here. For the other kinds a target rate of 0 or less means the project's own rate,
    // and 44100 stands in if the project has none.
    int32_t rate = p.bp_RangeKind >= kBounceWhole44k ? 44100 : p.bp_TargetRate;
    const int32_t projectRate = p.bp_Project && p.bp_Project->pi_Rate > 0 ? p.bp_Project->pi_Rate : 44100;
    if (rate <= 0) rate = projectRate;
    const int64_t frames = int64_t(double(length) * double(rate) / double(projectRate));
    if (framesOut) *framesOut = frames;
    // Six files are mono and three are stereo, whatever the channel mode says; that mode decides
    // only for a single file.
    const int32_t files = p.bp_SurroundFiles == 6 ? 6 : p.bp_SurroundFiles == 3 ? 3 : 1;
    const int32_t channels = p.bp_SurroundFiles == 6 ? 1 : p.bp_SurroundFiles == 3 ? 2
                             : p.bp_ChannelMode == kBounceStereo ? 2 : 1;
    // Files comes first as a 64-bit factor and frames is 64-bit too, so long surround bounces do
    // not overflow. The 58 bytes are added once per file.
    return int64_t(files) * (frames * channels * (NormalBits(p.bp_Bits) / 8) + 58);
}

namespace {

// The target's own width and sides: 8, 16, 24 bits or float; one mono track takes the mono mix.
void FitToTarget(ProjektInfo* target, BounceParams* p) {
    // The target must have a track; BounceIntoProject checks that before it calls.
    SampleInfo* first = FirstTrack(target);
    // Four bytes per sample are tested first and give 32 whatever si_Bits says. After that the
    // width is rounded up to one that can be rendered: 12 bits to 16, 20 bits to 24.
    p->bp_Bits = first->si_SampleBytes == 4 ? 32 : first->si_Bits <= 8 ? 8 : first->si_Bits > 16 ? 24 : 16;
    // Two mono tracks keep the stereo mix, because CopyIntoTarget gives each of them one side.
    if (TrackCount(target) == 1 && first->si_Channels < 2 && p->bp_ChannelMode == kBounceStereo)
        p->bp_ChannelMode = kBounceMono;
    // The target is filled from one file that is read back, so a split into several surround files
    // is switched off.
    p->bp_SurroundFiles = 0;
    p->bp_Sink = nullptr;
}

// The rendered file's values into the target from frame `at` on, track by track (a stereo
// file into two mono tracks side by side).
bool CopyIntoTarget(ProjektInfo* from, ProjektInfo* target, int64_t at, int64_t frames) {
    // Only the first track of the rendered file is read; its channels are the sides to be spread
    // over the target's tracks.
    SampleInfo* source = FirstTrack(from);
    if (!source) return false;
    const int32_t sourceChannels = std::max(source->si_Channels, 1);
    int32_t side = 0;
    for (ListNode* n = ListFirst(&target->pi_Tracks); n; n = ListNext(n)) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        const int32_t channels = std::max(t->si_Channels, 1);
        // Each target track reads the file again from its beginning, so the read pointer is made
        // anew inside the loop.
        VPointer* in = CreateSamplePointer(source, 0, kVpRead, __FILE__, __LINE__, 0);
        // The pointer counts single values, not frames: frame 1000 of a stereo track is value
        // 2000.
        VPointer* out = CreateSamplePointer(t, uint32_t(at * channels), kVpRead | kVpWrite, __FILE__, __LINE__, 0);
        // One of the two may exist although the other failed, so each is freed on its own before
        // leaving.
        if (!in || !out) {
            if (in) FreeVPointer(in, __FILE__, __LINE__);
            if (out) FreeVPointer(out, __FILE__, __LINE__);
            return false;
        }
        for (int64_t f = 0; f < frames; ++f) {
            float v[2] = {0, 0};
            for (int32_t c = 0; c < sourceChannels && c < 2; ++c) v[c] = ReadSampleFwd(in);
            // Channels beyond the second are read and thrown away. Without that the pointer would
            // fall out of step with the frames.
            for (int32_t c = 2; c < sourceChannels; ++c) ReadSampleFwd(in);
            if (channels >= 2) {
                WriteSampleFwd(out, v[0]);
                // A mono file goes to both sides of a stereo track.
                WriteSampleFwd(out, sourceChannels >= 2 ? v[1] : v[0]);
            } else {
                WriteSampleFwd(out, v[std::min(side, sourceChannels - 1)]);
            }
        }
        FreeVPointer(in, __FILE__, __LINE__);
        FreeVPointer(out, __FILE__, __LINE__);
        ++side;
    }
    return true;
}

}  // namespace

// Returns the project that was made, or null if the user gave up, the render failed or a file
// could not be loaded. Depending on the request this is the wave, the first of several waves, or a
// VIP holding them.
ProjektInfo* BounceToProject(const ProjectBounce& b, BounceReport* reportOut) {
    if (b.pb_Target) return BounceIntoProject(b, reportOut);
    BounceReport scratch;
    // With no report asked for, a local one is filled, because the file list and rate in it are
    // needed below. It is reset first so an early return leaves no old results in it.
    BounceReport& report = reportOut ? *reportOut : scratch;
    report = BounceReport{};
    ProjektInfo* pi = b.pb_Bounce.bp_Project;
    if (!pi || b.pb_Bounce.bp_Path.empty()) return nullptr;
    // A copy, since channel mode and path may both change before the render.
    BounceParams p = b.pb_Bounce;
    // A layout with one channel has no stereo mix to give; the left side is rendered instead.
    if (pi->pi_Kind == kProjektVip && BounceLayoutOf(pi->pi_VipType).bl_OneChannel && p.bp_ChannelMode == kBounceStereo)
        p.bp_ChannelMode = kBounceLeft;
    if (!SettleName(&p.bp_Path)) return nullptr;
    if (!SettleSpace(pi, p, &p.bp_Path)) return nullptr;

    // The span is needed after the render, to pick the ranges and markers that lie inside it and
    // to note where the take began.
    int32_t start = 0, length = 0, tail = 0;
    ComputeBounceRange(pi, p.bp_RangeKind, p.bp_Options, p.bp_TailMs, &start, &length, &tail);
    if (BounceToFile(p, &report) != kBounceDone) return nullptr;
    // Frames of the result per frame of the project: a 44100 project rendered at 48000 gives about
    // 1.088.
    const double ratio = double(report.br_Rate) / double(pi->pi_Rate);

    std::vector<ProjektInfo*> results;
    for (const std::string& file : report.br_Files) {
        ProjektInfo* r = LoadResult(file);
        // All files or none: the waves loaded so far are closed and deleted, then every file on
        // the list is removed. Some are gone by then, which is why the result of remove is not
        // looked at.
        if (!r) {
            WriteErrorLog("BouncingIntern - result not loaded", 1);
            for (ProjektInfo* done : results) CloseAndDelete(done);
            for (const std::string& f : report.br_Files) std::remove(f.c_str());
            return nullptr;
        }
        r->pi_TimeUnit = pi->pi_TimeUnit;
        CopyListsOfSpan(pi, r, start, length, ratio);
        AddTakeRange(pi, r, start);
        results.push_back(r);
    }
    if (results.empty()) return nullptr;

    ProjektInfo* result = results.front();
    // Several files come from a surround bounce. They are gathered in a VIP or shown one by one,
    // and are not inserted as an object. If the VIP cannot be made, the first wave is returned.
    if (results.size() > 1) {
        if (b.pb_Generate == kGenerateVip) {
            if (ProjektInfo* vip = MakeSurroundVip(pi, p.bp_Path, results)) result = vip;
        } else if (b.pb_Show) {
            for (ProjektInfo* r : results) svc::windows::ShowProjektWindow(r, kShowNormal);
        }
        return result;
    }
    if (b.pb_Generate == kGenerateVip) {
        // The VIP gets as many tracks as the source, and at least one. The wave goes on its first
        // track at position 0; if that fails the wave itself is returned.
        ProjektInfo* vip = MakeBounceVip(pi, FolderOf(p.bp_Path) + "NEW.VIP", std::max(TrackCount(pi), 1), result->pi_Length);
        if (vip && InsertProjectWhole(vip, result, 0, 0, false)) return vip;
        return result;
    }
    if (b.pb_Generate == kGenerateObject && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView)) {
        // A marked bounce is laid where its range began, a whole one at 0. The undo step is made
        // only after an insert that worked.
        const int32_t at = (p.bp_RangeKind == kBounceMarked || p.bp_RangeKind == kBounceMarked44k) ? start : 0;
        if (InsertProjectWhole(pi, result, at, 0, true) && b.pb_Undo) CreateUndoProjektNamed(pi, "Bouncing", 0, 0);
        return result;
    }
    // A caller's own function for showing the wave goes before the normal window, and pb_Show
    // false silences both.
    if (b.pb_Show && b.pb_ShowWave) b.pb_ShowWave(result);
    else if (b.pb_Show) svc::windows::ShowProjektWindow(result, kShowNormal);
    return result;
}

// Copies the result into a new RAM project and saves that as .RAP. On success `result` has been
// closed and its files deleted, so the caller must go on with the returned pointer; on null,
// `result` is still open and valid.
ProjektInfo* BounceResultToRamProject(ProjektInfo* result, bool window) {
    SampleInfo* from = result ? FirstTrack(result) : nullptr;
    if (!from || result->pi_Length <= 0) return nullptr;
    char name[kMaxPath], folder[kMaxPath];
    std::snprintf(name, sizeof name, "%s.RAP", MixdownProjectWithoutExtension(result->pi_Name).c_str());
    std::snprintf(folder, sizeof folder, "%s", result->pi_Folder);
    // The new-document command would hand back an open project of that name: never written over.
    if (FindProject(name, 3, 0, folder)) return nullptr;
    const bool stereo = from->si_Channels >= 2;
    NewProjectParams p{};
    p.np_Length = result->pi_Length;
    // Four-byte samples are asked for as 32, whatever si_Bits holds.
    p.np_Bits = from->si_SampleBytes == 4 ? 32 : from->si_Bits;
    p.np_Format = stereo ? uint32_t(kSdkRam) | kSfStereo : uint32_t(kSdkRam) | kSfMono | kSfMonoTrack;
    p.np_Tracks = 1;
    p.np_Name = name;
    p.np_Folder = folder;
    p.np_Kind = kProjektWave;
    p.np_Rate = result->pi_Rate;
    p.np_Tempo = result->pi_Tempo;
    p.np_TicksPerBeat = result->pi_TicksPerBeat;
    // The new-document command's own switch for a project without a window.
    constexpr uint32_t kNoWindow = 0x800;
    // The switch is a global flag, so the whole word is saved and put back right after the one
    // call; left on, it would affect documents opened later.
    const uint32_t state = ProgramStateFlags;
    if (!window) ProgramStateFlags |= kNoWindow;
    ProjektInfo* ram = svc::windows::NewDocument(&p, 0);
    ProgramStateFlags = state;
    // A pointer equal to `result` would mean copying the project onto itself and then deleting it.
    if (!ram || ram == result || !FirstTrack(ram)) return nullptr;
    // These values are not among the parameters filled above, so they are carried over by hand.
    ram->pi_TimeUnit = result->pi_TimeUnit;
    ram->pi_TimeSigNum = result->pi_TimeSigNum;
    ram->pi_TimeSigDen = result->pi_TimeSigDen;
    ram->pi_SamplesPerBeat = result->pi_SamplesPerBeat;
    ram->pi_SmpteOffset = result->pi_SmpteOffset;
    bool ok = false;
    {
        VPointer* in = CreateSamplePointer(from, 0, kVpRead, __FILE__, __LINE__, 0);
        VPointer* out = CreateSamplePointer(FirstTrack(ram), 0, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
        if (in && out) {
            // Counted in 64 bits: 1500000000 stereo frames are 3000000000 values, more than an
            // int32_t holds.
            const int64_t values = int64_t(result->pi_Length) * (stereo ? 2 : 1);
            for (int64_t v = 0; v < values; ++v) WriteSampleFwd(out, ReadSampleFwd(in));
            ok = true;
        }
        if (in) FreeVPointer(in, __FILE__, __LINE__);
        if (out) FreeVPointer(out, __FILE__, __LINE__);
    }
    if (ok) {
        // Peaks and saving come after both sample pointers have been released.
        BuildProjektSubPeaks(ram, 0, ram->pi_Length, 0);
        ok = svc::windows::SaveProjekt(ram) != 0;
    }
    if (!ok) {
        // The result stays: it is all the user has of the mixdown.
        ram->pi_EditCount = 0;
        // Closed through its window if that works, otherwise directly.
        if (!svc::windows::CloseProjektWindow(ram)) CloseProjekt(ram, 0);
        return nullptr;
    }
    // Only now, with the copy safely saved, may the files of the result go.
    CloseAndDelete(result);
    return ram;
}

// Lays the files of a surround bounce side by side in a new VIP, one track each, all starting at
// 0. Null for any number of files but six or three, or if the VIP can't be made.
ProjektInfo* MakeSurroundVip(ProjektInfo* source, const std::string& target, const std::vector<ProjektInfo*>& files) {
    if (!source || (files.size() != 6 && files.size() != 3)) return nullptr;
    // "/a/mix.wav" gives "/a/mix_SUR.VIP".
    const std::string path = MixdownProjectWithoutExtension(target) + "_SUR.VIP";
    int32_t length = 0;
    for (ProjektInfo* f : files) length = std::max(length, f->pi_Length);
    ProjektInfo* vip = MakeBounceVip(source, path, int32_t(files.size()), std::max(length, source->pi_Length));
    if (!vip) return nullptr;
    // Track order of the six: FL, C, FR, SL, SR, LFE; the files come C, LFE, FL, FR, SL, SR.
    static const int32_t kSixOrder[6] = {2, 0, 3, 4, 5, 1};
    // Indexed by track, like kX and kY, while kSixOrder turns a track into a file index: track 1,
    // "Center", takes file 0, and track 5, "LFE", takes file 1. A change of order must be made in
    // all four tables.
    static const char* const kSixNames[6] = {"Front Left", "Center", "Front Right", "Surround Left", "Surround Right",
                                             "LFE"};
    static const int32_t kX[6] = {221, 500, 778, 361, 640, 0}, kY[6] = {221, 223, 221, 441, 441, 330};
    // The three files already come in track order, so they need no table of their own.
    static const char* const kThreeNames[3] = {"Center/LFE", "Front", "Surround"};
    const bool six = files.size() == 6;
    for (int32_t t = 0; t < int32_t(files.size()); ++t) {
        SampleInfo* track = TrackAt(vip, t);
        if (!track) break;
        std::snprintf(track->si_Name, sizeof track->si_Name, "%s", six ? kSixNames[t] : kThreeNames[t]);
        // Positions are set only for the six mono tracks; with three stereo files the VIP keeps
        // those it was made with.
        if (six) {
            vip->pi_Surround.sl_X[t] = kX[t];
            vip->pi_Surround.sl_Y[t] = kY[t];
        }
        InsertProjectWhole(vip, files[size_t(six ? kSixOrder[t] : t)], 0, t, false);
    }
    return vip;
}

// Mixes into an open wave project, from its start with pb_Extend or else at its end. Returns the
// target, or null if nothing usable came of it.
ProjektInfo* BounceIntoProject(const ProjectBounce& b, BounceReport* reportOut) {
    BounceReport scratch;
    BounceReport& report = reportOut ? *reportOut : scratch;
    report = BounceReport{};
    ProjektInfo* pi = b.pb_Bounce.bp_Project;
    ProjektInfo* target = b.pb_Target;
    // The project can't be its own target, and the target must be a wave project with at least one
    // track, which FitToTarget relies on.
    if (!pi || !target || target == pi || target->pi_Kind != kProjektWave || !FirstTrack(target)) return nullptr;
    bool fileBacked = false;
    for (ListNode* n = ListFirst(&target->pi_Tracks); n; n = ListNext(n))
        fileBacked = fileBacked || (FromNode<SampleInfo>(n)->si_Format & 0xF) != kSdkRam;
    // Lengthening a file-backed track here would lose what its file holds: such a target only
    // takes a mix from its start that fits in it.
    if (fileBacked && !b.pb_Extend) return nullptr;
    BounceParams p = b.pb_Bounce;
    FitToTarget(target, &p);
    // The estimate is made after FitToTarget, so it uses the settings that will be rendered, and a
    // mix that is too long is turned down before any time goes into it.
    if (fileBacked) {
        int64_t frames = 0;
        BounceResultBytes(p, &frames);
        if (frames > target->pi_Length) return nullptr;
    }
    // Rendered beside the target first, so a failed render leaves the target as it was.
    p.bp_Path = std::string(target->pi_Folder) + "." + target->pi_Name + ".bounce-" + std::to_string(::getpid()) + ".wav";
    // This may move the file to another folder, so from here on only p.bp_Path says where it is.
    if (!SettleSpace(pi, p, &p.bp_Path)) return nullptr;
    int32_t start = 0, length = 0, tail = 0;
    ComputeBounceRange(pi, p.bp_RangeKind, p.bp_Options, p.bp_TailMs, &start, &length, &tail);
    if (BounceToFile(p, &report) != kBounceDone) return nullptr;
    ProjektInfo* rendered = LoadResult(p.bp_Path);
    bool ok = rendered != nullptr;
    if (ok) {
        const int64_t frames = rendered->pi_Length;
        // For a target of 1000 frames and a mix of 1500: with pb_Extend the mix starts at 0 and
        // the length becomes 1500; without it the mix starts at 1000 and the length becomes 2500.
        const int64_t at = b.pb_Extend ? 0 : target->pi_Length;
        const int64_t oldLength = target->pi_Length;
        const int64_t newLength = b.pb_Extend ? std::max<int64_t>(oldLength, frames) : oldLength + frames;
        if (newLength != oldLength && !fileBacked) svc::edit::ResizeWaveProject(target, newLength);
        // Whether the resize worked is read from the target's length, so nothing is copied into a
        // target that did not grow.
        ok = target->pi_Length == newLength && CopyIntoTarget(rendered, target, at, frames);
        // After a failure the added length is taken off again.
        if (!ok && target->pi_Length != oldLength) svc::edit::ResizeWaveProject(target, oldLength);
        if (ok) {
            // The offset moves the ranges and markers to where the mix was laid, which is 0 unless
            // it was appended.
            CopyListsOfSpan(pi, target, start, length, double(report.br_Rate) / double(pi->pi_Rate), int32_t(at));
            BuildProjektSubPeaks(target, at, frames, 0);
        }
        CloseAndDelete(rendered);
    }
    // Also reached when the file could not be loaded; when CloseAndDelete has already removed it,
    // this call does nothing.
    std::remove(p.bp_Path.c_str());
    // The rendered file no longer exists, so the report must not name it; its other values stay.
    report.br_Files.clear();
    return ok ? target : nullptr;
}

namespace {

// The creation stamp is kept with the pointer because a new project can get the address of a
// closed one.
struct LinkEntry {
    ProjektInfo* le_Project;
    uint32_t le_Created[2];
    LinkedWave le_Link;
};
// Holds at most one entry per project, as SetLinkedWave drops the old one before it adds.
std::vector<LinkEntry> g_links;

// Compares addresses only and never reads through pi, so it may be asked about a project that has
// since been closed.
bool IsOpenVip(ProjektInfo* pi) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n))
        if (FromNode<ProjektInfo>(n) == pi) return true;
    return false;
}

}  // namespace

// Keeps its own copy of the link and replaces an earlier one for the same project.
void SetLinkedWave(ProjektInfo* vip, const LinkedWave& link) {
    if (!vip) return;
    std::erase_if(g_links, [vip](const LinkEntry& e) { return e.le_Project == vip; });
    g_links.push_back(LinkEntry{vip, {vip->pi_Created[0], vip->pi_Created[1]}, link});
}

// The pointer leads into g_links and holds only until the next call of this function or
// SetLinkedWave, as both can move the entries. vip is read only after it matched an entry of an
// open project, so null or a closed project just gives null.
const LinkedWave* FindLinkedWave(ProjektInfo* vip) {
    // A record at the address of a closed project is another project.
    std::erase_if(g_links, [](const LinkEntry& e) { return !IsOpenVip(e.le_Project); });
    for (const LinkEntry& e : g_links)
        if (e.le_Project == vip && e.le_Created[0] == vip->pi_Created[0] && e.le_Created[1] == vip->pi_Created[1])
            return &e.le_Link;
    return nullptr;
}

// Mixes the marked range of the VIP back into the wave it is linked to and saves it. Null if there
// is no link, the wave can't be had, or mixing or saving fails.
ProjektInfo* WriteBackLinkedWave(ProjektInfo* vip) {
    const LinkedWave* link = FindLinkedWave(vip);
    if (!link || link->lw_Path.empty()) return nullptr;
    // An open wave project is used as it stands; only otherwise is the file loaded.
    ProjektInfo* wave = OpenProjectAt(link->lw_Path);
    if (!wave || wave->pi_Kind != kProjektWave) wave = LoadResult(link->lw_Path);
    if (!wave || wave->pi_Kind != kProjektWave) return nullptr;
    ProjectBounce b;
    b.pb_Bounce.bp_Project = vip;
    b.pb_Bounce.bp_RangeKind = kBounceMarked;
    // 0 means the VIP's own rate, so a target rate is given only when the two differ.
    b.pb_Bounce.bp_TargetRate = wave->pi_Rate != vip->pi_Rate ? wave->pi_Rate : 0;
    b.pb_Bounce.bp_ShowPeak = false;
    b.pb_Bounce.bp_Options = 0x800;
    b.pb_Target = wave;
    // Lays the mix from the wave's start, the only way BounceIntoProject accepts a file-backed
    // target.
    b.pb_Extend = true;
    b.pb_Show = false;
    // The save comes last, so a failed mix is not written to the linked file.
    if (BounceIntoProject(b) != wave) return nullptr;
    return svc::windows::SaveProjekt(wave) ? wave : nullptr;
}

// Track numbers count from 0 and both ends are included. If either is negative, the tracks of the
// marked range are used, and if those are not set either, the edit track or, failing that, track
// 0.
void MarkTracksForBounce(ProjektInfo* pi, int32_t first, int32_t last) {
    if (!pi) return;
    if (first < 0 || last < 0) {
        first = pi->pi_RangeInfo.ri_StartChannel;
        last = pi->pi_RangeInfo.ri_EndChannel;
        if (first < 0 || last < 0) {
            first = last = std::max(svc::view::GetEditTrack(pi), 0);
        }
    }
    // The ends may come in either order: 3 and 1 keep tracks 1 to 3 in the mix and leave out 0 and
    // 4.
    if (first > last) std::swap(first, last);
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++i) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        // The bit is cleared as well as set, so marks of an earlier bounce do not linger.
        if (i < first || i > last)
            t->si_State |= kBounceLeftOut;
        else
            t->si_State &= ~kBounceLeftOut;
    }
}

// Clears three more state bits besides the one MarkTracksForBounce sets, on every track of the
// project.
void ClearBounceMarks(ProjektInfo* pi) {
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
        FromNode<SampleInfo>(n)->si_State &= ~(0x200u | kBounceLeftOut | 0x8000u | 0x10000u);
}

// Frames up to the end of the last object, but not past the project's length: length 1000 and last
// object end 800 give 800. `vip` and `cut` must not be null.
int64_t TempMixdownFrames(ProjektInfo* vip, int32_t floatFlag, bool* cut) {
    const int32_t last = LastObjectEnd(vip);
    int64_t frames = last > 0 ? std::min(vip->pi_Length, last) : vip->pi_Length;
    if (frames <= 0) frames = vip->pi_Length;
    // Two channels of four-byte floats, or of 16-bit values. Floats need both the caller's flag
    // and a float engine.
    const int64_t perFrame = floatFlag && FloatEngine() ? 8 : 4;
    *cut = frames * perFrame > kTempMixdownMaxBytes;
    // The division rounds down, so the shortened mix is whole frames and stays within the limit.
    return *cut ? kTempMixdownMaxBytes / perFrame : frames;
}

// Renders a VIP to a hidden wave in the folder for temporary files. The caller ends it with
// CloseTempMixdown.
ProjektInfo* MixdownVipToTemp(ProjektInfo* vip, int32_t floatFlag) {
    if (!vip || vip->pi_Kind != kProjektVip) return nullptr;
    bool cut = false;
    const int64_t frames = TempMixdownFrames(vip, floatFlag, &cut);
    // Must match the sum in TempMixdownFrames, or the frame limit would be meant for another
    // sample width.
    const int64_t perFrame = floatFlag && FloatEngine() ? 8 : 4;
    ProjectBounce b;
    b.pb_Bounce.bp_Project = vip;
    b.pb_Bounce.bp_Bits = perFrame == 8 ? 32 : 16;
    b.pb_Bounce.bp_RangeKind = kBounceWhole;
    b.pb_Bounce.bp_ShowPeak = false;
    b.pb_Show = false;
    // Saved in any case and put back on each way out below, since a shortened mix borrows the
    // marked range to set its end.
    const MarkedRange saved = vip->pi_RangeInfo;
    if (cut) {
        ShowMessage(LoadResString(kTextTooLarge, "The resulting file cannot have a size larger than 2 GB.\nThe audio "
                                                 "length will be truncated."),
                    kMbOk);
        vip->pi_RangeInfo.ri_Left = 0;
        vip->pi_RangeInfo.ri_Right = int32_t(frames);
        b.pb_Bounce.bp_RangeKind = kBounceMarked;
    }
    char name[kMaxPath];
    // The folder is made first, as it may not exist yet.
    std::snprintf(name, sizeof name, "%s", GetTempFilesDir());
    plat::CreateFolders(name);
    // The process number keeps two running instances from writing the same file. A path too long
    // for the buffer ends the mixdown.
    if (!FormatPath(name, sizeof name, "%s~%s.mix-%d.wav", GetTempFilesDir(), vip->pi_Name, int(::getpid()))) {
        vip->pi_RangeInfo = saved;
        return nullptr;
    }
    b.pb_Bounce.bp_Path = name;
    ProjektInfo* r = BounceToProject(b);
    vip->pi_RangeInfo = saved;
    // Marked as hidden and as owning its sample files only after loading, so a failed bounce has
    // nothing to mark.
    if (r) r->pi_Flags |= kPfHidden | kPfDeleteSampleFiles;
    return r;
}

// Deletes the files along with the project, so the pointer is of no use afterwards. Null is
// allowed.
void CloseTempMixdown(ProjektInfo* pi) {
    if (pi) CloseAndDelete(pi);
}
