/*
 * Works out how many bytes a project needs on disk, compares that with the free space, and writes
 * a wave project out as a second, complete project under a new name. The copy settles its target
 * in a loop of name, room and question, has a new project made from the source's parameters, fills
 * it track by track, then adds the lists and trailing chunks and saves it. A failure after the new
 * project exists removes it again with its files. The flag g_copyChecked links the copy with
 * CheckDiskSpaceForNewProject, so that the user is asked about the same bytes once.
 */
#include "project/ProjectCopy.h"

#include "core/services/EditService.h"

#include "core/ProjektTexts.h"
#include "project/TrailingChunks.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/DialogsService.h"
#include "core/services/WindowsService.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "platform/base/File.h"
#include "project/Envelopes.h"
#include "project/ProjectFile.h"

namespace {

constexpr int32_t kStrSpaceShort = 21407;
constexpr int32_t kStrSpaceUnknown = 21446;
constexpr int32_t kCapOtherFolder = 120;
constexpr int32_t kCapContinue = 21247;
constexpr int32_t kCapCancel = 21368;
constexpr int32_t kStrChooseName = 21271;
constexpr int32_t kFilterHdProjects = 21262;
constexpr int32_t kStrSaving = 21318;
constexpr uint32_t kProjectCopyRtNoWindow = 0x800;
// Fill passes a char and then strings, so a text loaded under these ids must keep the order %c,
// %s, %s.
const char* const kTextSpaceShort =
    "Warning!\n The free disk space on drive '%c:' is\n%s Bytes, but the project needs\n%s Bytes space on disk!";
const char* const kTextSpaceUnknown =
    "Warning!\nThe free disk space on drive '%c:' cannot be determined, your project needs\n%s Bytes space on disk !";

// Set while a copy makes its new project: the copy asked about the room already.
bool g_copyChecked = false;

// Puts a dot before each digit whose distance from the end is a multiple of three: 1234567 has
// seven digits, so dots go in at i = 1 and i = 4, giving 1.234.567. The first digit is exempt, so
// 123456 does not begin with a dot.
std::string DigitGroups(int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

// The format has "%c" (the drive), then one or two "%s" byte counts.
std::string Fill(const char* format, char drive, const std::string& a, const std::string& b) {
    char text[1024];
    std::snprintf(text, sizeof text, format, drive, a.c_str(), b.c_str());
    return text;
}

// The free space of the nearest folder that exists on the way up from path.
int64_t FreeBytesFor(const std::string& path) {
    std::filesystem::path p(path);
    std::error_code ec;
    while (!p.empty() && !std::filesystem::is_directory(p, ec)) {
        const std::filesystem::path up = p.parent_path();
        // The parent of the root is the root itself; without this stop the climb would not end if
        // the root could not be read as a folder.
        if (up == p) break;
        p = up;
    }
    // A bare name such as song.HDP climbs to an empty path, which means the current folder.
    return GetDiskFreeBytes(p.empty() ? "." : p.string().c_str());
}

bool ProjectCopyIsVip(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip; }

// Every value of one sample into another at the stored width (24-bit values pass a float
// exactly), through the cursors, so file-backed pages are written as they fill.
bool CopyValues(SampleInfo* from, SampleInfo* to, bool progress) {
    const int64_t count = std::min(from->si_Size, to->si_Size);
    if (count <= 0) return true;
    VPointer* src = CreateSamplePointer(from, 0, kVpRead, __FILE__, __LINE__, 0);
    VPointer* dst = CreateSamplePointer(to, 0, kVpWrite, __FILE__, __LINE__, 0);
    const bool ok = src && dst;
    if (ok) {
        if (progress) StartProgress(src, 0, count, kStrSaving, 0, 0, 0);
        const bool same = from->si_Bits == to->si_Bits;
        for (int64_t i = 0; i < count; ++i) {
            if (same) WriteSampleFwd(dst, ReadSampleFwd(src));
            else WriteSampleFwd16(dst, ReadSampleFwd16(src));
        }
        if (progress) EndProgress();
    }
    if (src) FreeVPointer(src, __FILE__, __LINE__);
    if (dst) FreeVPointer(dst, __FILE__, __LINE__);
    return ok;
}

// Appends the copies in list order. A failed copy leaves those already appended in the target
// list; the caller then deletes the whole new project.
bool CopyEntries(ListHeader* from, ListHeader* to, int32_t* count) {
    for (ListNode* n = ListFirst(from); n; n = ListNext(n)) {
        PlayListEntry* c = CopyPlayListEntry(FromNode<PlayListEntry>(n));
        if (!c) return false;
        ListPushBack(to, AsNode(c), count);
    }
    return true;
}

// The folder keeps its slash: /a/song.HDP gives /a/ and song.HDP. Without a slash the folder is
// empty and the whole path is the name.
void ProjectCopySplitPath(const char* path, std::string* folder, std::string* name) {
    const char* slash = std::strrchr(path, '/');
    *folder = slash ? std::string(path, size_t(slash - path + 1)) : std::string();
    *name = slash ? slash + 1 : path;
}

}  // namespace

int64_t GetProjectDiskSize(ProjektInfo* pi, int32_t subtractRemovable, int64_t* removableOut) {
    if (!pi) return 0;
    if (ProjectCopyIsVip(pi)) {
        int64_t sum = 51200;
        if (!Global) return sum;
        // The walk goes over the open projects and looks for an object that plays each one, not
        // the other way round, so a wave used by many objects is added once.
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
            ProjektInfo* wave = FromNode<ProjektInfo>(n);
            bool played = false;
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !played; t = ListNext(t))
                for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o && !played; o = ListNext(o))
                    played = FromNode<PlayListEntry>(o)->ple_PI == wave;
            if (!played) continue;
            sum += GetProjectDiskSize(wave, 0, nullptr);
            SampleInfo* first = FirstTrack(wave);
            if (!subtractRemovable || !first || (wave->pi_Format & (kSfReader | 0x1u | 0x8u))) continue;
            // The length is in values of one track: 1000 of them at 16 bits on 2 tracks are 1000 *
            // 16 / 8 * 2 = 4000 bytes, and 8000 in stereo.
            int64_t removable = svc::edit::ComputeRemovableLength(wave) * first->si_Bits / 8 * TrackCount(wave);
            if (wave->pi_Format & kSfStereo) removable *= 2;
            sum -= removable;
            if (removableOut) *removableOut += removable;
        }
        return sum;
    }
    SampleInfo* first = FirstTrack(pi);
    if ((pi->pi_Format & kSfReader) && first && first->si_Extension) {
        // A project that plays through a reader takes the size of that file on disk, not of its
        // decoded samples; a size that is not positive counts as 0.
        const int64_t bytes = plat::FileSize(first->si_Extension->sie_Path);
        return bytes > 0 ? bytes : 0;
    }
    const int64_t tracks = TrackCount(pi);
    // The cast comes first so that the product is formed in 64 bits. 1000 values of 2 bytes on one
    // stereo track give 4000; a file-backed project adds 4000 / 128 = 31 and the fixed 9916, so
    // 13947 without markers and ranges, or 13987 with kSfWave set.
    int64_t d = int64_t(pi->pi_SampleBytes) * pi->pi_Length * tracks;
    if (pi->pi_Format & kSfStereo) d *= 2;
    int64_t size = d;
    if (pi->pi_Format & kSfFile) size += d / 128;
    size += 148 * int64_t(pi->pi_Markers) + 64 * int64_t(pi->pi_Ranges) + 9916;
    if ((pi->pi_Format & kSfFile) && (pi->pi_Format & kSfWave)) size += 40 * tracks;
    return size;
}

// Estimates the need from the parameters alone, since the project may not exist yet, and turns the
// comparison with the free space into one of the three answers.
int32_t CheckDiskSpaceForProject(ProjektInfo* pi, const NewProjectParams* p, double factor, int32_t ask) {
    if (!p) return kSpaceEnough;
    int64_t d = int64_t(BitsToSampleBytes(p->np_Bits)) * std::max(p->np_Tracks, 1) * p->np_Length;
    if (p->np_Format & kSfStereo) d *= 2;
    int64_t need;
    if (p->np_Format & kSfReader) {
        // A reader project is charged only a part of its sample bytes: d = 128000 needs 1000 +
        // 16000 = 17000.
        need = d / 128 + d / 8;
    } else {
        need = d;
        if (p->np_Format & kSfFile) need += d / 128;
        // With a project the fixed part is 8 + 9908 = 9916, the same as in GetProjectDiskSize.
        if (pi) need += 148 * int64_t(pi->pi_Markers) + 64 * int64_t(pi->pi_Ranges) + 8;
        need += 9908;
        if ((p->np_Format & kSfFile) && (p->np_Format & kSfWave)) need += 40 * int64_t(std::max(p->np_Tracks, 1));
    }
    const std::string path = p->np_Folder && *p->np_Folder ? p->np_Folder : p->np_SourcePath;
    if (path.empty()) return kSpaceEnough;
    // No drive letters here: the first character of the path takes the letter's place.
    const char drive = char(std::toupper(static_cast<unsigned char>(path[0])));
    const int64_t free = FreeBytesFor(path);
    const int64_t wanted = int64_t(double(need) * factor);
    // A negative figure means the free space is unknown and must not pass for a real one.
    // Otherwise the reserve is inclusive: wanted 10000 passes with 11024 free and fails with
    // 11023.
    if (free >= 0 && wanted + 1024 <= free) return kSpaceEnough;
    if (!ask) return kSpaceOtherFolder;
    if (free < 0) {
        const std::string text = Fill(LoadResString(kStrSpaceUnknown, kTextSpaceUnknown), drive, DigitGroups(wanted), "");
        return AskTwoChoices(text.c_str(), kCapContinue, kCapCancel, nullptr, 0) == 1 ? kSpaceEnough : kSpaceCancelled;
    }
    const std::string text = Fill(LoadResString(kStrSpaceShort, kTextSpaceShort), drive, DigitGroups(free), DigitGroups(wanted));
    return AskTwoChoices(text.c_str(), kCapOtherFolder, kCapCancel, nullptr, 0) == 1 ? kSpaceOtherFolder
                                                                                     : kSpaceCancelled;
}

int32_t CheckDiskSpaceForNewProject(const NewProjectParams* params) {
    if (g_copyChecked) return kSpaceEnough;
    return CheckDiskSpaceForProject(nullptr, params, 1.0, 1);
}

int32_t CopySampleFileName(ProjektInfo* pi, const char* path, char* out) {
    if (!pi || !path || !out || std::snprintf(out, kMaxPath, "%s", path) >= kMaxPath) return 0;
    const char* ext = pi->pi_TrackExt[0] ? pi->pi_TrackExt : kExtWAV;
    // The compare ignores case so that a typed song.wav keeps its spelling when the project uses
    // .WAV.
    if (strcasecmp(PathExtension(out), ext) == 0) return 1;
    return SetFileExtension(out, ext, 1);
}

int32_t CopyAscFile(ProjektInfo* pi, const char* targetPath) {
    if (!pi || !targetPath) return 0;
    char from[kMaxPath], to[kMaxPath];
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, from) || !SetExtASC(from, 1)) return 0;
    if (!plat::FileExists(from)) return 1;
    std::snprintf(to, sizeof to, "%s", targetPath);
    if (!SetExtASC(to, 1)) return 0;
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? 0 : 1;
}

int32_t CopyProjektFiles(ProjektInfo* pi, const char* targetPath, int32_t checkSpace, int32_t askRetarget) {
    (void)askRetarget;  // virtual projects keep playing this project, which stays open
    if (!pi || !targetPath || !*targetPath || pi->pi_Kind != kProjektWave) return 0;
    char target[kMaxPath];
    if (std::snprintf(target, sizeof target, "%s", targetPath) >= int32_t(sizeof target) || !SetExtHDP(target, 1))
        return 0;
    // Each round starts again with the test for the project's own file, because the name picked in
    // the dialog may be that very file, and then a plain save takes the place of the copy. The
    // loop is left with enough room, with the user's consent, or without a check.
    for (;;) {
        char own[kMaxPath];
        if (JoinPath(pi->pi_Folder, pi->pi_Name, own) && SetExtHDP(own, 1) && strcasecmp(own, target) == 0)
            return svc::windows::SaveProjekt(pi);
        if (!checkSpace) break;
        const int64_t free = FreeBytesFor(target);
        const int64_t need = GetProjectDiskSize(pi, 0, nullptr) + 1000;
        if (free >= need) break;
        const char drive = target[0];
        if (free < 0) {
            const std::string text = Fill(LoadResString(kStrSpaceUnknown, kTextSpaceUnknown), drive, DigitGroups(need), "");
            if (AskTwoChoices(text.c_str(), kCapContinue, kCapCancel, nullptr, 0) != 1) return 0;
            break;
        }
        const std::string text = Fill(LoadResString(kStrSpaceShort, kTextSpaceShort), drive, DigitGroups(free), DigitGroups(need));
        if (AskTwoChoices(text.c_str(), kCapOtherFolder, kCapCancel, nullptr, 0) != 1) return 0;
        std::string folder, name;
        ProjectCopySplitPath(target, &folder, &name);
        char folderBuf[kMaxPath], nameBuf[kMaxPath];
        std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
        std::snprintf(nameBuf, sizeof nameBuf, "%s", name.c_str());
        NewProjectParams ask{};
        // The dialog gets pointers into these two buffers, and the answer is read back from them
        // below.
        ask.np_Name = nameBuf;
        ask.np_Folder = folderBuf;
        if (!svc::dialogs::AskProjektFileName(&ask, kStrChooseName, kFilterHdProjects))
            return 0;
        if (!JoinPath(folderBuf, nameBuf, target) || !SetExtHDP(target, 1)) return 0;
    }

    SampleInfo* first = FirstTrack(pi);
    if (!first) return 0;
    if (pi->pi_Format & kSfReader) {
        char text[kMaxPath + 160];
        std::snprintf(text, sizeof text,
                      "%s\n\nA project that plays a compressed file cannot be saved under another name.",
                      GetProjektFilePath(pi));
        ShowMessage(text, kMbOk);
        return 0;
    }
    std::string folder, name;
    ProjectCopySplitPath(target, &folder, &name);
    char folderBuf[kMaxPath], nameBuf[kMaxPath];
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name.c_str());
    const int32_t tracks = TrackCount(pi);
    NewProjectParams np{};
    np.np_Length = pi->pi_Length;
    np.np_Bits = first->si_Bits;
    np.np_Format = first->si_Format & ~(kSfFileExists | kSfReader | kSfKeepFileTime);
    np.np_Tracks = tracks;
    np.np_Rate = pi->pi_Rate;
    np.np_Tempo = pi->pi_Tempo;
    np.np_TicksPerBeat = pi->pi_TicksPerBeat;
    np.np_Kind = kProjektWave;
    // np holds only pointers here, so both buffers must outlive the NewDocument call.
    np.np_Name = nameBuf;
    np.np_Folder = folderBuf;
    // The name as typed where it is the audio file's (case kept), else beside the project file.
    char sample[kMaxPath];
    // Typed /a/Song.wav gives the target /a/Song.HDP; the part before the extension is equal, so
    // the typed name goes on to the sample file. If the dialog moved the target to another folder,
    // the parts differ and the target's name is used.
    const bool typedHere = strcasecmp(PathExtension(targetPath), ".HDP") != 0 &&
                           std::strncmp(targetPath, target, size_t(PathExtension(target) - target)) == 0;
    if (!CopySampleFileName(pi, typedHere ? targetPath : target, sample)) return 0;
    std::snprintf(np.np_SourcePath, sizeof np.np_SourcePath, "%s", sample);

    // The copy is made without a window of its own and closed again at the end.
    ProgramStateFlags |= kProjectCopyRtNoWindow;
    // Stays down when checkSpace is 0, so that the check for new projects then still asks.
    g_copyChecked = checkSpace != 0;
    ProjektInfo* copy = svc::windows::NewDocument(&np, 0);
    g_copyChecked = false;
    ProgramStateFlags &= ~kProjectCopyRtNoWindow;
    // The source itself must leave here: the failure path below deletes the project it is given
    // together with its sample files.
    if (!copy || copy == pi) {
        ShowCannotOpenProject();
        return 0;
    }
    bool ok = TrackCount(copy) == tracks;
    for (int32_t t = 0; t < tracks && ok; ++t) {
        SampleInfo* from = TrackAt(pi, t);
        SampleInfo* to = TrackAt(copy, t);
        ok = from && to && CopyValues(from, to, t == 0);
        // The overview levels too, so the copy draws at once.
        for (SampleInfo *a = from ? from->si_SubSample : nullptr, *b = to ? to->si_SubSample : nullptr; ok && a && b;
             a = a->si_SubSample, b = b->si_SubSample)
            ok = CopyValues(a, b, false);
        // The steps of a track run only while ok holds, which also proves that from and to are not
        // null.
        for (int32_t e = 0; ok && e < int32_t(sizeof from->si_RubberBands / sizeof from->si_RubberBands[0]); ++e)
            ok = CopyEnvelope(&to->si_RubberBands[e], &from->si_RubberBands[e]) != 0;
        if (ok) std::memcpy(to->si_Panes, from->si_Panes, sizeof to->si_Panes);
    }
    ok = ok && CopyEntries(&pi->pi_RangeList, &copy->pi_RangeList, &copy->pi_Ranges) &&
         CopyEntries(&pi->pi_MarkerList, &copy->pi_MarkerList, &copy->pi_Markers);
    if (ok) {
        copy->pi_RangeInfo = pi->pi_RangeInfo;
        copy->pi_Displays = pi->pi_Displays;
        copy->pi_ActiveDisplay = pi->pi_ActiveDisplay;
        copy->pi_DrawMode = pi->pi_DrawMode;
        copy->pi_SmpteOffset = pi->pi_SmpteOffset;
        CopyWaveFileTexts(pi, copy);
        CopyTrailingChunks(pi, copy);
        // Pages first: the project file is saved only once the samples it describes have been
        // written.
        ok = WriteAllPagesForProjekt(copy) != 0 && svc::windows::SaveProjekt(copy);
    }
    if (!ok) {
        // Nothing half written stays behind under the new name.
        copy->pi_Flags |= kPfDeleteSampleFiles;
        char hdp[kMaxPath];
        // The path is put together before DeleteProjekt, after which copy must not be read.
        const bool haveHdp = JoinPath(copy->pi_Folder, copy->pi_Name, hdp) && SetExtHDP(hdp, 1);
        DeleteProjekt(copy);
        if (haveHdp) plat::DeleteFile(hdp);
        char text[kMaxPath + 64];
        std::snprintf(text, sizeof text, "%s\n\nThe copy could not be written.", target);
        ShowMessage(text, kMbOk);
        return 0;
    }
    // The result is not used: a copy without its overview companion still counts as done.
    CopyAscFile(pi, target);
    CloseProjekt(copy, 1);
    return 1;
}
