/*
 * Finds and creates the program's own helper projects (clip, preview, noise print), deletes the
 * files belonging to wave projects, and places a wave project as an object in a VIP. A helper is
 * recognised by the mark in pi_SpecialKind, which its creator sets right after the document is
 * made; a named helper is created only once the earlier one of its kind is closed. Deletion by
 * path first probes the file for kind, channels and format flags, since the names of sample and
 * peak files are derived from them. These probes leave results in the program-wide ImportFormat
 * and LastSampleFilePath, so they are read before anything else is probed.
 */
#include "project/SpecialProjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/BroadcastService.h"
#include "core/services/CdService.h"
#include "core/services/EngineService.h"
#include "core/services/MarkersService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "platform/base/File.h"
#include "project/FileProbe.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"


namespace {

constexpr const char* kClipName = "Clip";
constexpr const char* kVirtClipName = "VirtClip";
// CreateLike compares its name argument with this text to tell which helper it has to close.
constexpr const char* kPreviewName = "Preview";
constexpr const char* kNoiseSampleName = "NoiseSample";

PlayListEntry* SpecialProjectsObj(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Clips and previews keep fixed names: each running program makes them in a folder of its own.
void KindFolder(int32_t kind, char* folder) {
    // The instance's temporary folder is put in first, and the settings call then works on the
    // same buffer. The buffer must hold kMaxPath bytes.
    std::snprintf(folder, kMaxPath, "%s", GetInstanceTempFilesDir());
    svc::settings::KindFolder(kind, folder);
}

// The temporary folder is named, not made, by GetTempFilesDir: a clip copied on a machine
// where nothing had made it yet failed.
ProjektInfo* SpecialProjectsNewDocument(NewProjectParams* p) {
    if (p->np_Folder && *p->np_Folder) plat::CreateFolders(p->np_Folder);
    return svc::windows::NewDocument(p, 0);
}

// 1 when the open project of that name is gone (or none was open).
bool CloseOld(ProjektInfo* old) {
    if (!old) return true;
    // Both tests must pass before the name is used again: a close reported as done does not count
    // while the project is still found open. Otherwise the user is told and the callers give up
    // without creating anything.
    if (CloseProjekt(old, 1) == kCloseDone && !IsProjektOpen(old)) return true;
    ShowMessage(GetResString(21398, "Old clip cannot be closed!"), kMbOk);
    return false;
}

// The new project starts with one display, however many the source has; only the active display
// and the draw mode are carried over.
void TakeView(ProjektInfo* made, ProjektInfo* source) {
    made->pi_Displays = 1;
    made->pi_ActiveDisplay = source->pi_ActiveDisplay;
    made->pi_DrawMode = source->pi_DrawMode;
}

// Stops at the first object that refers to the project. With selectedOnly, that same object must
// carry the selection flag; a selected object of another project does not count.
bool OpenWith(ProjektInfo* vip, ProjektInfo* pi, bool selectedOnly) {
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            if (SpecialProjectsObj(o)->ple_PI == pi && (!selectedOnly || (SpecialProjectsObj(o)->ple_Flags & kPleSelected))) return true;
    return false;
}

// Deletes the file, and is true only when it existed and went. The callers here use it for the
// deletion and ignore the result, so a missing sample or peak file is no failure.
bool Deletable(const char* path) { return plat::FileExists(path) && DeleteMmioFile(path, 0) == 1; }

// The split parts name.W01, name.W02, ... until one does not exist.
void DeleteSplitParts(const char* path) {
    for (int32_t i = 1; i < 100; ++i) {
        char part[kSamplePathBuffer], ext[16];
        std::snprintf(part, sizeof part, "%s", path);
        std::snprintf(ext, sizeof ext, ".W%02d", i);
        SetFileExtension(part, ext, 1);
        // Parts are taken as numbered without gaps: with .W01 and .W02 on disk both are deleted
        // and the missing .W03 ends the loop. The last number tried is 99.
        if (!plat::FileExists(part)) break;
        DeleteMmioFile(part, 0);
    }
}

} // namespace

void InitInsertedObject(PlayListEntry* ple) {
    ObjectChanged(ple, 3, 0);
    ObjectChanged(ple, 0x30, 0);
}

// Returns 1 only when the name was changed. 0 means that it was null or already free, or that no
// free name was found; the buffer is then untouched. The buffer must hold kMaxPath bytes, as the
// new name can be longer. With "Take.wav" taken, "Take1.wav" is tried, then "Take2.wav".
int32_t MakeUniqueProjectName(const char* folder, char* name, int32_t where) {
    if (!name || !FindProject(name, where, 0, folder)) return 0;
    char stem[kMaxPath];
    std::snprintf(stem, sizeof stem, "%s", name);
    // The number goes before the last dot, so "a.b.wav" becomes "a.b1.wav". Without a dot it goes
    // at the end.
    const char* dot = std::strrchr(name, '.');
    const std::string ext = dot ? dot : "";
    if (dot) stem[dot - name] = '\0';
    for (int32_t counter = 1; counter < 100000; ++counter) {
        char candidate[kMaxPath];
        // snprintf returns the length the full text needs, so a name that would be cut is refused
        // here instead of being looked up in its short form.
        if (std::snprintf(candidate, sizeof candidate, "%s%d%s", stem, counter, ext.c_str()) >= int32_t(sizeof candidate))
            return 0;
        if (!FindProject(candidate, where, 0, folder)) {
            std::snprintf(name, kMaxPath, "%s", candidate);
            return 1;
        }
    }
    return 0;
}

namespace {
// The program's own projects carry their mark from the start: a user's file of the same name
// is never taken for one.
ProjektInfo* FindSpecial(int32_t kind) {
    if (!Global) return nullptr;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n)->pi_SpecialKind == kind) return FromNode<ProjektInfo>(n);
    return nullptr;
}
} // namespace

// CreateClipProject passes the source's project kind here. 2 selects the virtual clip and every
// other value the wave clip, so making one leaves the other open.
ProjektInfo* GetClipProject(int32_t kind) { return FindSpecial(kind == 2 ? kSpecialVirtClip : kSpecialClip); }
ProjektInfo* GetPreviewProject() { return FindSpecial(kSpecialPreview); }
ProjektInfo* GetNoiseSampleProject() { return FindSpecial(kSpecialNoiseSample); }
const char* GetNoiseSampleName() { return kNoiseSampleName; }

// Replaces the clip of the source's kind by a new, empty one of the given length. The old clip is
// closed before the new one is made, so if creation fails there is no clip of that kind left. The
// track argument counts only for a VIP source and only above zero; otherwise the source's own
// track count is used.
ProjektInfo* CreateClipProject(ProjektInfo* source, int64_t length, int32_t tracks) {
    if (!source) return nullptr;
    const bool vipSource = source->pi_Kind == kProjektVip;
    const int32_t clipTracks = vipSource && tracks > 0 ? tracks : TrackCount(source);
    ProjektInfo* old = GetClipProject(source->pi_Kind);
    uint32_t stamp[2] = {0, 0};
    bool keepStamp = false;
    // The stamp passes from the old virtual clip to the new one when track count and rate agree.
    // It has to be read here, before CloseOld takes the old project away.
    if (old && vipSource && TrackCount(old) == clipTracks && old->pi_Rate == source->pi_Rate) {
        stamp[0] = old->pi_Stamp[0];
        stamp[1] = old->pi_Stamp[1];
        keepStamp = true;
    }
    if (!CloseOld(old)) return nullptr;

    SampleInfo* first = FirstTrack(source);
    const int32_t mode = svc::settings::GetClipMode();
    char name[kMaxPath], folder[kMaxPath];
    std::snprintf(name, sizeof name, "%s", vipSource ? kVirtClipName : kClipName);
    uint32_t format;
    // A virtual clip is always tried in RAM first. For a wave clip the setting decides: mode 0
    // keeps the format of the source's first track, mode 1 means a file, any other mode means RAM.
    if (vipSource) {
        KindFolder(37, folder);
        format = kSdkRam;
    } else if (mode == 0) {
        std::snprintf(folder, sizeof folder, "%s", GetInstanceTempFilesDir());
        // The mask keeps the low 23 bits and drops the rest: 0x812345 becomes 0x012345.
        format = first ? (first->si_Format & 0x7FFFFF) : uint32_t(kSdkRam);
    } else {
        KindFolder(21, folder);
        format = mode == 1 ? uint32_t(kSdkFile) : uint32_t(kSdkRam);
    }
    NewProjectParams p{};
    p.np_Length = length;
    p.np_Kind = source->pi_Kind;
    p.np_Tracks = clipTracks;
    p.np_Rate = source->pi_Rate;
    p.np_Tempo = source->pi_Tempo;
    p.np_TicksPerBeat = source->pi_TicksPerBeat;
    p.np_Bits = first ? first->si_Bits : 16;
    p.np_Options = 8;
    p.np_Format = format;
    p.np_Name = name;
    p.np_Folder = folder;
    if (vipSource) {
        p.np_VipType = source->pi_VipType;
        // kNpNoStamp is added only when an old stamp was kept, which is then written into the clip
        // after creation.
        p.np_FirstFlaggedTrack = 100 | (keepStamp ? kNpNoStamp : 0);
    }
    ProjektInfo* clip = SpecialProjectsNewDocument(&p);
    if (!clip && (p.np_Format & 0xF) == kSdkRam) {
        // A RAM clip that does not fit is made on disk.
        KindFolder(21, folder);
        // Only the low four bits, which tell RAM from file, are exchanged; the other format bits
        // stay. np_Folder points at the folder buffer, so refilling that buffer has already
        // redirected this second attempt.
        p.np_Format = (p.np_Format & ~0xFu) | kSdkFile;
        clip = SpecialProjectsNewDocument(&p);
    }
    if (!clip) return nullptr;
    clip->pi_SpecialKind = vipSource ? kSpecialVirtClip : kSpecialClip;
    TakeView(clip, source);
    clip->pi_Rate = source->pi_Rate;
    clip->pi_Values3[1] = source->pi_Values3[1];
    if (keepStamp) {
        clip->pi_Stamp[0] = stamp[0];
        clip->pi_Stamp[1] = stamp[1];
    }
    // A new wave clip has its whole length marked as not on disk; a virtual clip is left out.
    if (clip->pi_Kind == kProjektWave) MarkRangeNotOnDisk(clip, 0, clip->pi_Length);
    return clip;
}

namespace {

// Shared by preview and noise print: same kind, tracks, rate, tempo and bits as the source, with
// length, name, folder and format from the caller. The caller must set pi_SpecialKind on the
// result, or the Find functions will not see it. An empty name means that no earlier project is
// closed; a null name is not allowed.
ProjektInfo* CreateLike(ProjektInfo* source, int64_t length, const char* name, const char* folder, uint32_t format) {
    if (!source) return nullptr;
    if (!CloseOld(*name ? FindSpecial(std::strcmp(name, kPreviewName) == 0 ? kSpecialPreview : kSpecialNoiseSample)
                        : nullptr))
        return nullptr;
    SampleInfo* first = FirstTrack(source);
    char nameBuf[kMaxPath], folderBuf[kMaxPath];
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder);
    NewProjectParams p{};
    p.np_Length = length;
    p.np_Kind = source->pi_Kind;
    p.np_Tracks = TrackCount(source);
    p.np_Rate = source->pi_Rate;
    p.np_Tempo = source->pi_Tempo;
    p.np_TicksPerBeat = source->pi_TicksPerBeat;
    p.np_Bits = first ? first->si_Bits : 16;
    p.np_Format = format & 0x7FFFFF;
    p.np_Name = nameBuf;
    p.np_Folder = folderBuf;
    ProjektInfo* made = SpecialProjectsNewDocument(&p);
    if (made) TakeView(made, source);
    return made;
}

} // namespace

ProjektInfo* CreatePreviewProject(ProjektInfo* source, int64_t length) {
    ProjektInfo* made = source ? CreateLike(source, length, kPreviewName, GetInstanceTempFilesDir(), source->pi_Format) : nullptr;
    if (made) made->pi_SpecialKind = kSpecialPreview;
    return made;
}

// Unlike the preview, the noise print goes into the source's own folder and takes the first
// track's format, with the project's format as fallback. As an unnamed print closes no earlier
// one, several projects can carry the mark; GetNoiseSampleProject then gives the first in list
// order.
ProjektInfo* CreateNoiseSampleProject(ProjektInfo* source, int64_t length) {
    if (!source) return nullptr;
    SampleInfo* first = FirstTrack(source);
    // The noise print of a VIP source stays unnamed.
    ProjektInfo* made = CreateLike(source, length, source->pi_Kind == kProjektVip ? "" : kNoiseSampleName,
                                   source->pi_Folder, first ? first->si_Format : source->pi_Format);
    if (made) made->pi_SpecialKind = kSpecialNoiseSample;
    return made;
}

int32_t VipUsesProject(ProjektInfo* vip, ProjektInfo* pi) { return vip && pi && OpenWith(vip, pi, false) ? 1 : 0; }
int32_t VipSelectsProject(ProjektInfo* vip, ProjektInfo* pi) { return vip && pi && OpenWith(vip, pi, true) ? 1 : 0; }

// Each open VIP that uses the wave is redrawn once, however many objects refer to it. Its edit
// count rises only when countChange is set.
void TouchVipsUsingProject(ProjektInfo* wave, int32_t countChange) {
    if (!wave || wave->pi_Kind != kProjektWave || !Global) return;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        if (!VipUsesProject(vip, wave)) continue;
        if (countChange) ++vip->pi_EditCount;
        svc::view::RedrawProject(vip);
    }
}

// For a hard-disk project the result tells whether the project file itself was deleted. For other
// files it is 1 once the file could be opened, whatever the deletions gave.
int32_t DeleteProjectFiles(const char* path) {
    if (!path) return 0;
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path);
    plat::MmioHandle file = OpenMmioFile(name, kOfRead, 0);
    if (!file) return 0;
    int32_t code, channels = 1;
    uint32_t format = 0;
    char storedSample[kMaxPath] = "";
    // The extension alone decides here; nothing is read, and channels and format keep their
    // starting values 1 and 0.
    if (HasExtension(path, kExtWAV)) {
        code = kFtWave;
    } else {
        // CheckFile gets the address of the handle and may change it, so the handle is tested
        // again before each use.
        code = CheckFile(&file, path, 1);
        if (code == kFtHdProjektFile && file) {
            // Cleared first, so that a name found afterwards comes from this file and not from an
            // earlier probe.
            LastSampleFilePath[0] = '\0';
            channels = ProbeProjektFile(path, file, 1);
            format = uint32_t(ProbeProjektFile(path, file, 2));
            std::snprintf(storedSample, sizeof storedSample, "%s", LastSampleFilePath);
        } else {
            channels = ImportFormat.Channels;
            format = ImportFormat.FormatFlags;
        }
    }
    // Closed before the deletions, which include this very file.
    if (file) CloseMmioFile(file);

    if (code == kFtOldHdProjekt || code == kFtHdProjektFile) {
        // The count comes from the file. A failed probe gives 0, which becomes 1, so one track is
        // still tried; 5000 would be cut to 999.
        channels = std::clamp(channels, 1, 999);
        // A track whose sample name cannot be built is skipped together with its peak file, and
        // the loop goes on with the next.
        for (int32_t track = 0; track < channels; ++track) {
            char sample[kSamplePathBuffer], peak[kSamplePathBuffer];
            if (storedSample[0])
                std::snprintf(sample, sizeof sample, "%s", storedSample);
            else if (!MakeSampleFileNameFromPath(path, track, sample, format, channels))
                continue;
            Deletable(sample);
            DeleteSplitParts(sample);
            if (MakePeakFileNameFromPath(path, track, peak, format)) Deletable(peak);
        }
        return DeleteMmioFile(path, 1) == 1 ? 1 : 0;
    }
    DeleteMmioFile(path, 0);
    char other[kSamplePathBuffer];
    std::snprintf(other, sizeof other, "%s", path);
    if (SetProjektExtByFlags(other, format)) Deletable(other);
    // Built again from the path, because the call before may have changed the extension in place.
    std::snprintf(other, sizeof other, "%s", path);
    if (SetDirectProjektExt(other, format)) Deletable(other);
    if (code == kFtWave) DeleteSplitParts(path);
    return 1;
}

void CloseProjectDeleteFiles(ProjektInfo* pi) {
    if (!pi) return;
    SampleInfo* first = FirstTrack(pi);
    if (pi->pi_Kind == kProjektWave && first && (first->si_Format & kSfFile)) {
        // The path is copied before the close, since the project may not be touched afterwards;
        // the files are deleted only after it.
        const std::string path = GetProjektFilePath(pi);
        CloseProjekt(pi, 0);
        DeleteProjectFiles(path.c_str());
        return;
    }
    // RAM projects and VIPs are just closed, with the other close argument; no file is deleted
    // here.
    CloseProjekt(pi, 1);
}

// Deletes a hard-disk project file and its peak files but leaves the sample files, unlike
// DeleteProjectFiles.
int32_t DeleteProjectFileAndOverviews(const char* path) {
    if (!path) return 0;
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path);
    plat::MmioHandle file = OpenMmioFile(name, kOfRead, 0);
    if (!file) return 0;
    const int32_t code = CheckFile(&file, path, 1);
    int32_t channels = ImportFormat.Channels;
    uint32_t format = ImportFormat.FormatFlags;
    if (code == kFtHdProjektFile && file) {
        channels = ProbeProjektFile(path, file, 1);
        format = uint32_t(ProbeProjektFile(path, file, 2));
    }
    if (file) CloseMmioFile(file);
    if (code != kFtOldHdProjekt && code != kFtHdProjektFile) {
        ShowMessage(GetResString(21259, "This is not a HD-Project!"), kMbOk);
        // 1 here means that the user has been told, not that something was deleted.
        return 1;
    }
    channels = std::clamp(channels, 1, 999);
    for (int32_t track = 0; track < channels; ++track) {
        char peak[kSamplePathBuffer];
        // A peak file that does not exist is passed over. One that cannot be deleted ends the work
        // before the project file is touched, though the peaks of earlier tracks are already gone.
        if (MakePeakFileNameFromPath(path, track, peak, format) && plat::FileExists(peak) && DeleteMmioFile(peak, 1) != 1)
            return 0;
    }
    return DeleteMmioFile(path, 1) == 1 ? 1 : 0;
}

// Works on an open project, with names built from its folder and name. The first track's format
// serves for every track number; null, a VIP or a project not kept in files is ignored.
void DeleteTrackFiles(ProjektInfo* pi, int32_t track) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first || pi->pi_Kind != kProjektWave || !(first->si_Format & kSfFile)) return;
    char sample[kSamplePathBuffer], peak[kSamplePathBuffer];
    if (MakeSampleFileName(pi->pi_Folder, pi->pi_Name, track, sample, first->si_Format, TrackCount(pi), nullptr,
                           nullptr))
        Deletable(sample);
    if (MakePeakFileName(pi->pi_Folder, pi->pi_Name, track, peak, first->si_Format)) Deletable(peak);
}

// Gives the new object, or null when the VIP cannot take it or the insertion fails. The position
// is settled first, then the ranges are set, then the object is inserted, and only then come time
// stamp, markers and undo. The code is the file kind the wave was loaded from.
PlayListEntry* InsertProjectAsObject(ProjektInfo* wave, ProjektInfo* vip, int32_t show, int32_t code) {
    if (!wave || !vip || vip->pi_Kind != kProjektVip || (vip->pi_State & kPsVipView)) return nullptr;
    wave->pi_TimeUnit = vip->pi_TimeUnit;
    SampleInfo* waveFirst = FirstTrack(wave);
    SampleInfo* vipFirst = FirstTrack(vip);
    // A stereo wave is not put into a VIP whose first track is not stereo; on request it is shown
    // in its own window instead.
    if (waveFirst && vipFirst && (waveFirst->si_Format & kSfStereo) && !(vipFirst->si_Format & kSfStereo)) {
        if (show) ShowProjektWindow(wave, 1);
        return nullptr;
    }
    // The insertion further down is not handed the wave as an argument, so the current wave is set
    // ahead of it.
    if (Global) Global->sb_CurrentWave = wave;

    const bool cd = svc::cd::IsCdArrangeMode(vip);
    int32_t track = 0, position = 0;
    if (cd) {
        // In CD mode the object goes on track 0 behind the latest end on any track. With ends at
        // 1000 and 4000 and a gap of 500 it starts at 4500; in an empty VIP it starts at 0 without
        // a gap.
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            if (ListNode* o = ListLast(&FromNode<SampleInfo>(t)->si_PlayList))
                position = std::max(position, SpecialProjectsObj(o)->ple_EndZeit);
        if (position > 0) position += svc::cd::GetCdGap(vip);
    } else {
        position = std::max(vip->pi_RangeInfo.ri_Left, 0);
        track = svc::view::GetEditTrack(vip);
    }
    // A second insertion at the same place goes one second behind the objects already there.
    if (SampleInfo* target = GetVipTrack(vip, track)) {
        // The test point lies one second in, or at the wave's end if that is shorter. At rate
        // 44100 and position 0, with an object from 0 to 441000 without fade-out, 44100 falls
        // inside, so the new position is 441000 + 44100 = 485100.
        const int32_t probe = position + std::min(vip->pi_Rate, wave->pi_Length);
        for (ListNode* o = ListFirst(&target->si_PlayList); o; o = ListNext(o)) {
            PlayListEntry* e = SpecialProjectsObj(o);
            // The last condition lets an insertion inside a fade-out stand. If the object ends at
            // 441000 with a fade-out of 88200, the fade starts at 352800, and position 360000 is
            // kept.
            if (e->ple_StartZeit <= probe && probe <= e->ple_EndZeit && e->ple_EndZeit - e->ple_FadeOut > position) {
                // The new place is behind the track's last object, not behind the one that was
                // hit, which may have others after it.
                ListNode* lastNode = ListLast(&target->si_PlayList);
                position = SpecialProjectsObj(lastNode)->ple_EndZeit + vip->pi_Rate;
                svc::engine::SetPlayCursor(vip, position, 3);
                break;
            }
        }
    }
    bool placeLater = false;
    if (GetSettingInt("Factors", "Flags5", 0) & 0x40) {
        // Zero is a valid position. -1 keeps the position found so far; anything lower leaves the
        // placing to PlaceObjectByTimeStamp, which needs the finished object.
        const int32_t mapped = svc::markers::MapPositionByRangeTimeStamp(wave, vip, position);
        if (mapped >= 0) {
            position = mapped;
            svc::engine::SetPlayCursor(vip, position, 3);
        } else if (mapped < -1) {
            placeLater = true;
        }
    }
    // The whole wave is made its range before the insertion, and no current range is left set.
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    wave->pi_CurrentRange = nullptr;
    // While files are assembled the VIP's range moves on by the wave's length, so outside CD mode
    // the next file starts behind this one: after a wave of 1000 from 0, at 1000. The position of
    // this insertion was taken earlier and is not affected.
    if ((vip->pi_Flags & kPfAssembling) && !(GetSettingInt("Factors", "Flags5", 0) & 0x10)) {
        vip->pi_RangeInfo.ri_Left += wave->pi_Length;
        vip->pi_RangeInfo.ri_Right += wave->pi_Length;
    }
    SampleInfo* out = nullptr;
    PlayListEntry* ple = InsertProjektIntoVIP(vip, position, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, &out, 2, 1);
    // Changes made up to here, such as the wave's range and a moved play cursor, stay after a
    // failed insertion.
    if (!ple) return nullptr;
    if (placeLater) svc::markers::PlaceObjectByTimeStamp(vip, ple);
    if (code == kFtOldHdProjekt || code == kFtHdProjektFile) {
        if (cd) svc::cd::CopyCdMarkers(wave, vip, position);
        // Broadcast data is copied only while the VIP has none, so the first wave that brings some
        // sets it.
        if (waveFirst && waveFirst->si_Extension && waveFirst->si_Extension->sie_Broadcast && !vip->pi_Broadcast)
            svc::broadcast::CopyToVip(wave, vip);
    }
    // During assembly neither an undo step nor a display update is made for the single file.
    if (!(vip->pi_Flags & kPfAssembling)) {
        CreateUndoProjektNamed(vip, GetResString(504, "Load File in VIP"), 0, 0);
        svc::view::ShowInsertedObject(vip, vip->pi_RangeInfo.ri_Left);
    }
    return ple;
}
