/*
 * Creates, closes and deletes the program's wave and VIP projects. CreateProjekt fills a record,
 * puts it in one of Global's two project lists and then makes its tracks; a track or overview that
 * fails is undone through DeleteProjekt. CloseProjekt leaves a project with a window to the window
 * service, and otherwise saves a file-backed wave before deleting it. DeleteProjekt takes a record
 * down in a fixed order of stages, frees it and last removes the files it noted beforehand.
 * IsProjektOpen tells by the two lists whether a pointer still names an open project.
 */
#include "core/ProjektLifecycle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/LargeWave.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/RecordMemory.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektTexts.h"
#include "core/RawChunks.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/services/AnalysisService.h"
#include "core/services/DialogsService.h"
#include "core/services/MediaService.h"
#include "core/services/RecordingService.h"
#include "core/services/RecordsService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "core/services/WindowsService.h"
#include "core/TextCopy.h"
#include "platform/base/File.h"

ProjektInfo* CurrentProjekt = nullptr;

namespace {

constexpr const char* kProjektLifecycleModule = "INTERN";
constexpr MemType kProjektType = 7;
constexpr int32_t kCdDataBytes = 1544;
constexpr int32_t kStrChooseName = 21271;
constexpr int32_t kFilterWave = 21265;
// Up to this many samples, 60 s at 44100 Hz, a missing overview is built inside CreateProjekt;
// longer tracks are left to the analysis service.
constexpr int64_t kBuildAtOnceSamples = 2646000;
constexpr int32_t kOverviewProbes = 64;  // runs of an existing overview file checked against the samples
constexpr int32_t kVipTrackLength = 10;
constexpr int32_t kMaxProjectLength = 0x78000000;
constexpr int kPointerTableOne = 13;
// First of three slots that take np_Extra: 98, 99 and 100, the last ones of pi_Objects.
constexpr int kPointerTableExtra = 98;
constexpr uint32_t kLevelFormatMask = 0x8AFFBFDFu;
constexpr uint32_t kStampMask = 0x7FFFFFFF;

// Called at fixed points of a project's life, so the order of the calls matters: record made,
// tracks made; then delete begun, view handed back (VIP views only), held things released, tracks
// deleted, unlisted, owned data freed.
void Services(ProjektInfo* pi, int32_t stage) {
    svc::records::ProjektServices(pi, stage);
}

// Compares addresses and never reads through pi, so a pointer to a project already freed can be
// asked about. The caller holds the list lock.
bool InList(ListHeader* list, ProjektInfo* pi) {
    for (ListNode* n = ListFirst(list); n; n = ListNext(n))
        if (FromNode<ProjektInfo>(n) == pi) return true;
    return false;
}

bool FileBacked(uint32_t format) { return (format & kSfFile) != 0; }

void InitRecord(ProjektInfo* pi, const NewProjectParams* p) {
    // The record is new and no list holds it yet: its own lists need no lock.
    ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
    ListInitUnlocked(&pi->pi_RangeList, &pi->pi_Ranges);
    ListInitUnlocked(&pi->pi_MarkerList, &pi->pi_Markers);
    ListInitUnlocked(&pi->pi_UndoList, &pi->pi_UndoCount);
    ListInitUnlocked(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount);
    ListInitUnlocked(&pi->pi_ExtraList, &pi->pi_ExtraCount);
    ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
    // The first master section is part of the record itself, so the list holds a node that must
    // not be freed on its own.
    ListPushBackUnlocked(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);

    pi->pi_Rate = p->np_Rate;
    pi->pi_TimeUnit = svc::settings::GetDefaultTimeUnit();
    pi->pi_SmpteOffset = svc::settings::IniGetInt("Sync", "SyncSMPTEOffset", 0);
    pi->pi_ActiveDisplay = 0;
    pi->pi_Kind = p->np_Kind;
    pi->pi_TimeSigNum = 4;
    pi->pi_TimeSigDen = 4;
    pi->pi_Tempo = p->np_Tempo;
    pi->pi_TicksPerBeat = p->np_TicksPerBeat ? p->np_TicksPerBeat : 384;
    // A wave project keeps tempo 0 here; CreateProjekt gives it 120 before deriving the samples
    // per beat.
    if (pi->pi_Tempo == 0.0 && pi->pi_Kind != kProjektWave) pi->pi_Tempo = 120.0;
    pi->pi_VideoValue = 0;
    pi->pi_VideoValue2 = 1.0;
    pi->pi_VideoFlags = 24;

    // The master FFT filter's curve starts flat.
    for (int32_t i = 0; i < 1024; ++i) {
        // The curve is addressed in bytes: value i lies at 4 * i, and 1024 floats fill 4096 bytes.
        // Copying the bytes asks for no float alignment.
        const float one = 1.0f;
        std::memcpy(pi->pi_Master.ms_FftFilterCurve + 4 * i, &one, 4);
    }
    // Each surround output channel: a limiter and an echo that does not run (feedback 0).
    for (SurroundChannel& sc : pi->pi_SurroundChannels) {
        sc.sc_Dynamics = DynamicsRecord{};
        sc.sc_Dynamics.attackMs = 2.0f;
        sc.sc_Dynamics.releaseMs = 6.0f;
        sc.sc_Dynamics.thresholdDb = 0.0f;
        sc.sc_Dynamics.type = 3;
        sc.sc_Echo.el_DelayMs = 250.0f;
        sc.sc_Echo.el_Mode = 1;
    }
    pi->pi_Objects[kPointerTableOne] = reinterpret_cast<void*>(intptr_t(1));

    SurroundLayout& s = pi->pi_Surround;
    s.sl_Switch = 0;
    s.sl_SpeakerCount = 5;
    s.sl_LfeActive = 1;
    s.sl_LfeCutoff = 100;
    s.sl_LfeDamping = -6;
    const int32_t x[5] = {220, 780, 360, 640, 500};
    // 70 / sqrt(3) is about 40.41, so the front speakers and the centre get y = 222 (182 + 40.41,
    // cut) and the surround pair y = 443 (484 - 40.41, cut).
    const double offset = 70.0 / std::sqrt(3.0);
    const int32_t front = int32_t(182.0 + offset), back = int32_t(484.0 - offset);
    const int32_t y[5] = {front, front, back, back, front};
    for (int i = 0; i < 5; ++i) {
        s.sl_X[i] = x[i];
        s.sl_Y[i] = y[i];
    }
    s.sl_WordM1 = -1;
    for (float& g : s.sl_SpeakerOutputVolume) g = 1.0f;
    s.sl_LfeVolume = 1.0f;
    // The index order is that of x and y above: left, right, surround left, surround right,
    // centre. The bits of sl_SpeakerSoloMask run differently, with the centre at bit 1, so a
    // speaker index can't serve as a bit number.
    const char* names[5] = {"Front Left", "Front Right", "Surround Left", "Surround Right", "Center"};
    for (int i = 0; i < 5; ++i) std::snprintf(s.sl_SpeakerName[i], sizeof s.sl_SpeakerName[i], "%s", names[i]);
    s.sl_LinkAllTracks = 0;
    s.sl_TailWord = 1;
    s.sl_SpeakerSoloMask = 0;

    pi->pi_OutputMode = 1;
    // np_FirstFlaggedTrack carries the kNpNoStamp bit beside the track number. With the bit set
    // the field is left alone here, and CreateProjekt makes no stamp either.
    if (!(p->np_FirstFlaggedTrack & kNpNoStamp)) pi->pi_FirstFlaggedTrack = p->np_FirstFlaggedTrack;
    for (int i = 0; i < 3; ++i) {
        pi->pi_VisibleStartChannels[i] = 0;
        pi->pi_VisibleEndChannels[i] = p->np_Tracks;
    }
}

// Format and pan of VIP track t by the layout type.
void VipTrackLayout(int32_t type, int32_t t, uint32_t* format, int32_t* pan) {
    // Layouts 4 to 7 and 9 give each track the same format and a centred pan. The others up to 10
    // alternate between hard left and hard right: track 3 of layout 2 is odd, so it gets 0x1001
    // and 32767. A type outside 0 to 10 gives format 0.
    if ((type >= 4 && type <= 7) || type == 9) {
        *format = 0x81;
        *pan = 0;
    } else if (type >= 0 && type <= 10) {
        *format = (t % 2) == 0 ? 0x801 : 0x1001;
        *pan = (t % 2) == 0 ? -32768 : 32767;
    } else {
        *format = 0;
        *pan = 0;
    }
}

// Both overview levels of a new wave-project track.
bool MakeOverviewLevels(ProjektInfo* pi, SampleInfo* track, int32_t t, const NewSampleParams& trackParams) {
    // Builds a chain through si_SubSample: the track, level 1 with one entry per 128 samples and
    // level 2 with one per 16384 (128 * 128). A track of 2646000 samples gets 20671 and 161
    // entries, as the division cuts. On false nothing is linked to the track, and the caller
    // deletes the whole project.
    if (track->si_Flags & kTfReadOnly) pi->pi_State |= kPsReadOnlySources;
    NewSampleParams level = trackParams;
    level.np_Length = trackParams.np_Length / 128;
    // The levels must be writable even when the source is not, and they must not be opened through
    // the source's reader or path. These fields were copied from the track, so they are reset
    // here.
    level.np_OpenFlags &= ~kNpReadOnly;
    level.np_Format = trackParams.np_Format & kLevelFormatMask;
    level.np_Reader = nullptr;
    level.np_SourcePath[0] = '\0';
    char peakPath[kMaxPath];
    if (!MakePeakFileName(pi->pi_Folder, pi->pi_Name, t, peakPath, trackParams.np_Format)) return false;

    const uint32_t kind = trackParams.np_Format & 0xF;
    SampleInfo* level1 = nullptr;
    bool buildLater = false;
    bool buildNow = false;
    // Only a track over an existing file can have an overview from before. It is reused if the
    // peak file fits the track and, for sources without a reader, the probes agree too.
    if (kind == kSdkExistingFile) {
        if (PeakFileMatchesSample(track, peakPath)) level1 = CreateSample(pi, &level, peakPath, 1);
        // A file of the right length from other samples (changed since it was written) is
        // stale. Decoded sources are not probed: each probe would decode from a seek.
        if (level1 && !(track->si_Format & kSfReader) && !OverviewMatchesSample(track, level1, kOverviewProbes)) {
            DeleteSample(pi, level1);
            level1 = nullptr;
        }
        if (!level1) {
            // The flag says the overview still has to be filled. It is cleared below once the
            // peaks are built; if it is still set when the project is deleted, DeleteProjekt
            // removes the direct project file.
            pi->pi_State |= kPsBuildOverview;
            level.np_Format = (level.np_Format & ~0xFu) | kSdkFile;
            level1 = CreateSample(pi, &level, peakPath, 1);
            buildNow = track->si_Size <= kBuildAtOnceSamples;
            buildLater = !buildNow;
        }
    } else {
        // No existing samples to scan here, so the level is made without a build.
        level1 = CreateSample(pi, &level, peakPath, 1);
    }
    if (!level1) return false;
    level.np_Length = trackParams.np_Length / 16384;
    // Level 2 lives in memory only: the file bit goes, the kind becomes RAM and no path is passed.
    // That is why NoteProjektFiles stops at level 1.
    level.np_Format = (level.np_Format & ~0xFu & ~uint32_t(kSfFile)) | kSdkRam;
    SampleInfo* level2 = CreateSample(pi, &level, nullptr, 1);
    if (!level2) {
        DeleteSample(pi, level1);
        return false;
    }
    // Linked only now that both levels exist, so the error paths above could delete level 1
    // without leaving the track pointing at it.
    track->si_SubSample = level1;
    level1->si_SubSample = level2;
    track->si_PeakLevel = 0;
    level1->si_PeakLevel = 1;
    level2->si_PeakLevel = 2;
    level1->si_Rate = level2->si_Rate = track->si_Rate;

    // The order is fixed: the first call reads the track to fill level 1, the second reads level 1
    // to fill level 2. If the first fails, the second is skipped and kPsBuildOverview stays set.
    if (buildNow) {
        if (BuildPeaks(track, 0, track->si_Size, 0, nullptr)) {
            BuildPeaks(level1, 0, level1->si_Size, 0, nullptr);
            pi->pi_State &= ~kPsBuildOverview;
        }
    } else if (buildLater) {
        svc::analysis::RequestTrackGraphicData(track);
    } else if (kind == kSdkExistingFile) {
        // The overview file was taken as it is; level 2 comes from it.
        BuildPeaks(level1, 0, level1->si_Size, 0, nullptr);
    }
    return true;
}

// The files a project deletes with itself, noted while its tracks still exist.
struct NotedFiles {
    std::vector<std::string> files;
    // Set only when the folder is to go too; empty means that only the files are deleted.
    std::string folder;
};

// Notes a sample's file and, for a large wave, its further parts. sie_Path is the first part, so
// counting starts at 1: a LargeWaveCount of 3 adds sie_Path and parts 1 and 2. Samples in memory,
// without an extension record or behind a reader add nothing.
void NoteSampleFile(NotedFiles& noted, SampleInfo* si) {
    if (!si || !(si->si_Format & kSfFile) || !si->si_Extension) return;
    SIExtension* e = si->si_Extension;
    if (si->si_Format & kSfReader) return;  // the source file is not the project's
    noted.files.emplace_back(e->sie_Path);
    for (int32_t i = 1; i < e->LargeWaveCount && i < kMaxLargeWaveParts; ++i) {
        char part[kSamplePathBuffer];
        LargeWavePartName(e, i, part, nullptr);
        noted.files.emplace_back(part);
    }
}

void NoteProjektFiles(ProjektInfo* pi, NotedFiles& noted) {
    char path[kMaxPath];
    if (JoinPath(pi->pi_Folder, pi->pi_Name, path)) noted.files.emplace_back(path);
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
        auto* si = FromNode<SampleInfo>(n);
        NoteSampleFile(noted, si);
        NoteSampleFile(noted, si->si_SubSample);
    }
}

// A name built from what the project stored is deleted only inside the project's folders.
int32_t DeleteOwnedFile(const char* folder, const std::string& path) {
    // A file that isn't there counts as deleted, so a path noted twice does no harm: the second
    // pass finds nothing and still returns 1. Only a refused or failed deletion gives 0.
    if (!plat::FileExists(path.c_str())) return 1;
    if (!IsOwnedPathOfFolder(folder, path.c_str())) {
        DeadLocksDetected("File outside the project folders not deleted", kProjektLifecycleModule, __LINE__, 0);
        return 0;
    }
    return DeleteMmioFile(path.c_str(), 0);
}

} // namespace

int32_t IsProjektOpen(ProjektInfo* pi) {
    if (!pi || !Global) return 0;
    ListAccessGuard guard(1);
    return InList(&Global->sb_ProjektList, pi) || InList(&Global->sb_PLProjektList, pi) ? 1 : 0;
}

ProjektInfo* CreateProjekt(NewProjectParams* p) {
    if (!p || !Global) return nullptr;
    // A file-backed project that is already open is returned as it is, and the other parameters
    // are then ignored. The caller can't take the result for a new record.
    if (FileBacked(p->np_Format))
        if (ProjektInfo* open = FindOpenProjektByName(p)) return open;
    // Asked only for a wave file that is about to be written. Answer 0 gives up, 2 lets the user
    // choose another name and checks again, and any other answer goes on. Nothing has been
    // allocated yet, so returning needs no cleanup.
    if (p->np_Kind == kProjektWave && FileBacked(p->np_Format) && !(p->np_Format & kSfFileExists) &&
        !(p->np_Format & kSfKeepFileTime)) {
        for (;;) {
            const int32_t answer = svc::dialogs::CheckDiskSpaceForProject(p);
            if (answer == 0) return nullptr;
            if (answer != 2) break;
            if (!svc::dialogs::AskProjektFileName(p, kStrChooseName, kFilterWave))
                return nullptr;
        }
    }

    auto* pi = static_cast<ProjektInfo*>(MyRecordAlloc(int32_t(sizeof(ProjektInfo)), kProjektType));
    if (!pi) return nullptr;
    InitRecord(pi, p);
    pi->pi_Snap = ProjektSnap{0, 1, 0.0, 0, 1};
    Services(pi, kStageRecordMade);

    pi->pi_SampleBytes = BitsToSampleBytes(p->np_Bits);
    pi->pi_Created[0] = pi->pi_Created[1] = plat::SecondsSince1970();
    // This changes the caller's parameters. It has to come before the format is stored and before
    // the tracks copy it, or the flags found from the source path would be missing there.
    p->np_Format |= GetSourceKindFlags(p->np_SourcePath);
    if (!(p->np_Format & kSfFileExists)) pi->pi_Untouched = 1;
    pi->pi_Format = p->np_Format & ~kSfFileExists;
    pi->pi_Displays = 1;
    // A plain assignment that replaces the whole word, so state flags must be added after this
    // line, as the branches below do with |=.
    pi->pi_State = (p->np_Options & kNpReadOnlySources) ? (kPsReadOnlySources | kPsReaderNotWritable) : 0;
    pi->pi_Values3[0] = 0;
    pi->pi_Values3[1] = 1;
    CopyText(pi->pi_Folder, sizeof pi->pi_Folder, p->np_Folder ? p->np_Folder : "");
    CopyText(pi->pi_Name, sizeof pi->pi_Name, p->np_Name ? p->np_Name : "");

    static const char* const kForeign[][2] = {{".HMP", ".MP3"}, {".HAP", ".AIF"}, {".HGP", ".OGG"}, {".HPP", ".MPG"}};
    // Turns the project extension back into that of the sound file: "song.HMP" becomes "song.MP3".
    for (auto& f : kForeign)
        if (HasExtension(pi->pi_Name, f[0])) SetFileExtension(pi->pi_Name, f[1], 1);

    const bool wave = pi->pi_Kind == kProjektWave;
    const uint32_t kind = p->np_Format & 0xF;
    int64_t requestedLength = p->np_Length;
    if (wave) {
        if (pi->pi_Tempo == 0.0) pi->pi_Tempo = 120.0;
        pi->pi_Values3[2] = 3;
        // At 44100 Hz and tempo 120 a beat lasts 44100 * 60 / 120 = 22050 samples. The tempo can't
        // be 0 here, as the line above replaced it.
        pi->pi_SamplesPerBeat = pi->pi_Rate * 60.0 / pi->pi_Tempo;
        // From here on the project counts as open although it has no tracks yet. Giving up later
        // must therefore go through DeleteProjekt, which takes it out of the list again.
        ListPushBack(&Global->sb_ProjektList, AsNode(pi), &Global->sb_Projekts);
        // The test for n >= 3 keeps the pointer inside the name when it is shorter than "wav".
        const size_t n = std::strlen(pi->pi_Name);
        if (FileBacked(p->np_Format) && n >= 3 && strcasecmp(pi->pi_Name + n - 3, "wav") == 0)
            SetFileExtension(pi->pi_Name, kExtHDP, 1);
        pi->pi_FullHeightRanges = 1;
        // The first match wins: RAM and MIDI have fixed extensions, then comes the extension of
        // the source path, and WAV is left when that has none.
        const char* ext = kind == kSdkRam                 ? kExtRAP
                          : kind == kSdkMidi              ? kExtMID
                          : *PathExtension(p->np_SourcePath) ? PathExtension(p->np_SourcePath)
                                                          : kExtWAV;
        CopyText(pi->pi_TrackExt, sizeof pi->pi_TrackExt, ext);
        if (p->np_Format & kSfReader) {
            const bool readOnlyReader =
                p->np_Reader && svc::media::IsReaderReadOnly(p->np_Reader) != 0;
            // The track loop turns kPsReadOnlySources into kNpReadOnly, so tracks of a missing or
            // read-only reader are opened for reading only.
            if (!p->np_Reader || readOnlyReader) pi->pi_State |= kPsReadOnlySources | kPsReaderNotWritable;
        }
    } else {
        if (p->np_Options & kNpVipView) pi->pi_State |= kPsVipView;
        pi->pi_State |= kPsVip;
        pi->pi_Values3[2] = 1;
        ListPushBack(&Global->sb_PLProjektList, AsNode(pi), &Global->sb_PLProjekts);
        pi->pi_VipType = p->np_VipType;
        pi->pi_ProjektMode = 0;
        pi->pi_FullHeightRanges = 1;
        CopyText(pi->pi_TrackExt, sizeof pi->pi_TrackExt, kExtVIP);
    }

    // A VIP's tracks are RAM tracks, which leave the project's folder and name as they are: their
    // file names share one join, and their take names one base, instead of a path made per track.
    char joined[kMaxPath] = "", vipPath[kMaxPath] = "";
    const bool vipTracks = !wave && p->np_Tracks > 0;
    const bool joinedOk = vipTracks && JoinPath(pi->pi_Folder, pi->pi_Name, joined);
    // Copied because GetProjektFilePath returns a static buffer that any further call overwrites,
    // while the loop needs this path for each track.
    if (vipTracks) CopyText(vipPath, sizeof vipPath, GetProjektFilePath(pi));
    for (int32_t t = 0; t < p->np_Tracks; ++t) {
        // A fresh copy for each track, so the changes below reach neither the next track nor the
        // caller.
        NewSampleParams tp = *p;
        int32_t pan = 0;
        if (!wave) {
            // A VIP track is a RAM sample of fixed small length; the length asked for goes to
            // pi_Length further down.
            tp.np_Length = kVipTrackLength;
            VipTrackLayout(p->np_VipType, t, &tp.np_Format, &pan);
            tp.np_Reader = nullptr;
            tp.np_SourcePath[0] = '\0';
        }
        if (pi->pi_State & kPsReadOnlySources) tp.np_OpenFlags |= kNpReadOnly;
        char path[kMaxPath];
        SampleInfo* si = nullptr;
        const int32_t named =
            wave ? MakeSampleFileName(pi->pi_Folder, pi->pi_Name, t, path, tp.np_Format, p->np_Tracks, pi->pi_TrackExt,
                                      p->np_SourcePath)
                 : MakeSampleFileNameJoined(joinedOk ? joined : nullptr, t, path, tp.np_Format, p->np_Tracks,
                                            pi->pi_TrackExt, p->np_SourcePath);
        if (named) si = CreateSample(pi, &tp, path, 1);
        if (!si) {
            // Frees the record with the tracks made so far, so pi must not be touched afterwards.
            DeleteProjekt(pi);
            return nullptr;
        }
        // Listed before its overview is made, so that DeleteProjekt finds and frees the track if
        // that step fails.
        ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        si->si_Rate = pi->pi_Rate;
        if (!wave) {
            si->si_Pan = pan;
            svc::recording::MakeTakeFileName(pi, vipPath, si->si_TakeName, t + 1);
        }
        SetTrackName(pi, si, t, 0);
        if (wave && kind != kSdkMidi) {
            if (!MakeOverviewLevels(pi, si, t, tp)) {
                // A project that is not made leaves the caller's reader to the caller, as a
                // track that is not made does.
                if (si->si_Extension && p->np_Reader && si->si_Extension->sie_Reader == p->np_Reader)
                    si->si_Extension->sie_Reader = nullptr;
                DeleteProjekt(pi);
                return nullptr;
            }
            // For a reader the extension comes from the path the sample ended up with, and the
            // next track's file name is built with it.
            if ((si->si_Format & kSfReader) && si->si_Extension)
                std::snprintf(pi->pi_TrackExt, sizeof pi->pi_TrackExt, "%s", PathExtension(si->si_Extension->sie_Path));
        }
    }

    if (wave) {
        pi->pi_Length = int32_t(p->np_Length);
        for (int i = 0; i < 3; ++i) pi->pi_Objects[kPointerTableExtra + i] = p->np_Extra[i];
    } else {
        // A negative length becomes 0 and anything above 0x78000000 (2013265920) is cut to that,
        // which keeps the value inside int32_t.
        pi->pi_Length = int32_t(requestedLength < 0 ? 0 : requestedLength > kMaxProjectLength ? kMaxProjectLength
                                                                                             : requestedLength);
        // The tracks from the given number onward are flagged: with 2 and four tracks, those at
        // positions 2 and 3. The mask removes kNpNoStamp first, as the bit would otherwise spoil
        // the comparison.
        int32_t t = 0;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t)
            if (t >= (p->np_FirstFlaggedTrack & ~kNpNoStamp)) FromNode<SampleInfo>(n)->si_Flags |= kTfFirstFlagged;
        if (!(p->np_FirstFlaggedTrack & kNpNoStamp)) NewProjectStamp(pi);
    }
    Services(pi, kStageTracksMade);
    // A new wave file is saved at once; a project opened from an existing file is not written
    // here.
    if (wave && FileBacked(p->np_Format) && !(p->np_Format & kSfFileExists)) svc::windows::SaveProjekt(pi);
    pi->pi_SourceId = -1;
    return pi;
}

// Each step uses the byte just changed, and sums wrap at 256. For 0x12345678 the bytes 78 56 34 12
// (lowest first) become 8A, DC, 10 (0x34 + 0xDC wraps) and 02, giving 0x0210DC8A. Each step can be
// undone, so different stamps give different results.
uint32_t ScrambleStamp(uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    b[0] = uint8_t(b[0] + b[3]);
    b[1] = uint8_t(b[1] ^ b[0]);
    b[2] = uint8_t(b[2] + b[1]);
    b[3] = uint8_t(b[3] ^ b[2]);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void NewProjectStamp(ProjektInfo* pi) {
    if (!pi) return;
    // A stamp of 0 reads back as "no gain": never hand one out.
    uint32_t stamp = 0;
    while (stamp == 0) stamp = (uint32_t(std::rand()) * 32768u + uint32_t(std::rand())) & kStampMask;
    // The two words belong together: the second is always the scrambled first, so neither may be
    // changed alone.
    pi->pi_Stamp[0] = stamp;
    pi->pi_Stamp[1] = ScrambleStamp(stamp);
}

// Frees the project whatever happens to its files; a result of 0 after that means a file or the
// folder could not be removed, not that pi still exists. Callers must drop the pointer either way.
int32_t DeleteProjekt(ProjektInfo* pi) {
    if (!pi) {
        DeadLocksDetected("No PI in DeleteProjekt", kProjektLifecycleModule, __LINE__, 0);
        return 0;
    }
    // The global pointers are cleared first, so that nothing called during the deletion finds this
    // project through them.
    if (CurrentProjekt == pi) CurrentProjekt = nullptr;
    if (Global) {
        if (Global->sb_OtherProjekt == pi) Global->sb_OtherProjekt = nullptr;
        if (Global->sb_CurrentWave == pi) Global->sb_CurrentWave = nullptr;
    }
    Services(pi, kStageDeleteBegin);
    const bool vipView = pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView);
    if (vipView) Services(pi, kStageViewHandBack);

    // The project and its tracks are marked before anything is released, so code reached from the
    // stages below can tell that they are going.
    pi->pi_Flags |= kPfDeleting;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) FromNode<SampleInfo>(n)->si_Flags |= kTfDeleting;

    int32_t result = 1;
    NotedFiles noted;
    bool deleteFiles = false;
    SampleInfo* first = FirstTrack(pi);
    if (pi->pi_Kind == kProjektWave && (pi->pi_Flags & kPfDeleteFolder)) {
        char vip[kMaxPath];
        // With the whole folder to go, the VIP file of the same name is deleted at once. The
        // sample files are only noted and wait until the samples that use them are gone.
        if (JoinPath(pi->pi_Folder, pi->pi_Name, vip) && SetExtVIP(vip, 1) && !DeleteOwnedFile(pi->pi_Folder, vip)) result = 0;
        deleteFiles = true;
        noted.folder = pi->pi_Folder;
    } else if ((pi->pi_Flags & kPfDeleteSampleFiles) && first && (first->si_Format & kSfFile)) {
        deleteFiles = true;
    }
    if (deleteFiles) NoteProjektFiles(pi, noted);

    Services(pi, kStageReleaseHeld);
    while (ListNode* n = ListTakeFirst(&pi->pi_Tracks, &pi->pi_Mode)) DeleteOneSample(pi, FromNode<SampleInfo>(n));
    FreePlayList(&pi->pi_RangeList, &pi->pi_Ranges);
    FreePlayList(&pi->pi_MarkerList, &pi->pi_Markers);
    Services(pi, kStageTracksDeleted);

    // The project may be in either list or, when it was never listed, in none. The membership test
    // picks the counter that has to go down with it.
    if (Global) {
        ListAccessGuard guard(1);
        if (InList(&Global->sb_ProjektList, pi))
            ListUnlink(AsNode(pi), &Global->sb_Projekts);
        else if (InList(&Global->sb_PLProjektList, pi))
            ListUnlink(AsNode(pi), &Global->sb_PLProjekts);
    }
    Services(pi, kStageUnlisted);
    if (pi->pi_Kind == kProjektVip && !vipView && Global) {
        // Hidden wave projects that only this VIP used go with it.
        for (bool closed = true; closed;) {
            closed = false;
            // Closing a project unlinks its node, so the walk starts again from the head each
            // time. The loop ends because CloseProjekt makes the same two tests: what gets past
            // them here is really deleted. Those calls delete wave projects, which don't enter
            // this block again.
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                auto* wave = FromNode<ProjektInfo>(n);
                if (IsProjektInUse(wave) || wave->pi_Window) continue;
                CloseProjekt(wave, 1);
                closed = true;
                break;
            }
        }
    }

    Services(pi, kStageFreeOwned);
    if (pi->pi_Buffer1) MyGlobalFree(pi->pi_Buffer1, pi->pi_Buffer1Length, kProjektType);
    if (pi->pi_Buffer2) MyGlobalFree(pi->pi_Buffer2, pi->pi_Buffer2Length, kProjektType);
    if (pi->pi_CdData) MyGlobalFree(pi->pi_CdData, kCdDataBytes, kProjektType);
    FreeProjectInfoTexts(pi);
    FreeRawChunks(&pi->pi_RawChunks);
    delete pi->pi_Object;
    pi->pi_Object = nullptr;

    // This happens even when no files were to be deleted, and its outcome does not change the
    // result.
    if (pi->pi_State & kPsBuildOverview) {
        char direct[kMaxPath];
        if (JoinPath(pi->pi_Folder, pi->pi_Name, direct) && SetDirectProjektExt(direct, pi->pi_Format))
            DeleteOwnedFile(pi->pi_Folder, direct);
    }

    // The checks below still need the project's folder.
    const std::string folder = pi->pi_Folder;
    MyRecordFree(pi, int32_t(sizeof(ProjektInfo)), kProjektType);
    // Does something only when both project lists are empty, so it has to follow the unlinking
    // above.
    TrimPageCache();

    if (deleteFiles) {
        for (const std::string& f : noted.files)
            if (!DeleteOwnedFile(folder.c_str(), f)) result = 0;
        if (!noted.folder.empty()) {
            // Only an empty folder goes; whatever else lies there stays with it.
            std::error_code ec;
            // remove fails on a folder that still holds something, and the result then becomes 0.
            if (!std::filesystem::is_directory(noted.folder, ec) || !std::filesystem::remove(noted.folder, ec))
                result = 0;
        }
    }
    return result;
}

// The pointer may be stale, as it is looked up before it is read. kCloseInUse leaves the project
// untouched; a project with a window is not tested for users here.
int32_t CloseProjekt(ProjektInfo* pi, int32_t writeMarkers) {
    if (!IsProjektOpen(pi)) return kCloseNotOpen;
    const bool fileWave = pi->pi_Kind == kProjektWave && FirstTrack(pi) && (FirstTrack(pi)->si_Format & kSfFile);
    if (pi->pi_Window) {
        // Set before the window service is called, because pi may be gone when that returns.
        if (fileWave && writeMarkers) pi->pi_Flags |= kPfWriteChunksOnClose;
        svc::windows::CloseProjektWindow(pi);
        return kCloseDone;
    }
    if (IsProjektInUse(pi)) return kCloseInUse;
    if (fileWave) {
        if (writeMarkers) pi->pi_Flags |= kPfWriteChunksOnClose;
        svc::windows::SaveProjekt(pi);
        if (pi->pi_Flags & kPfDeleteAfterSave) {
            // The path is copied into a string because DeleteProjekt frees the record and the
            // static buffer may be reused. The file is announced only after the project has let go
            // of it.
            const std::string path = GetProjektFilePath(pi);
            DeleteProjekt(pi);
            svc::sync::AnnounceClosedFile(path.c_str());
            return kCloseDone;
        }
    }
    DeleteProjekt(pi);
    return kCloseDone;
}

void ActivateProjekt(ProjektInfo* pi, int32_t flags) {
    if (!IsProjektOpen(pi) || !pi->pi_Window) return;
    svc::windows::ActivateProjektWindow(pi, flags);
    // Only bit 0 of flags makes the project the current one; without it the window is activated
    // and CurrentProjekt stays.
    if (flags & 1) CurrentProjekt = pi;
}

void* ShowProjektWindow(ProjektInfo* pi, int32_t showCommand) {
    if (!pi || (pi->pi_Flags & kPfHidden)) return nullptr;
    // Only a VIP can be a view, so the flag is taken off a wave project before its window is
    // shown.
    if (pi->pi_Kind == kProjektWave) pi->pi_State &= ~kPsVipView;
    return svc::windows::ShowProjektWindow(pi, showCommand);
}

// Runs only when no project is open. It goes from the end of the page list towards the front and
// stops when sb_Pages is down to 2. Pages in use or not yet written back are passed over, so more
// than two can remain.
void TrimPageCache() {
    if (!Global) return;
    PageAccessGuard guard(1);
    if (!ListIsEmpty(&Global->sb_ProjektList) || !ListIsEmpty(&Global->sb_PLProjektList)) return;
    ListNode* n = ListLast(&Global->sb_PageList);
    while (n && Global->sb_Pages > 2) {
        // Read before the entry is freed, since n is no longer valid afterwards.
        ListNode* prev = ListPrev(n);
        auto* pe = FromNode<PageEntry>(n);
        if (pe->pe_Users == 0 && !(pe->pe_Flags & kPeDirty)) {
            ListUnlinkUnlocked(n, nullptr);
            FreePageEntry(pe);
        }
        n = prev;
    }
}

ProjektInfo* NewVipDocument(const char* folder, const char* name, int32_t layout, int32_t tracks, int64_t length,
                            int32_t rate, double tempo, int32_t ticksPerBeat) {
    // The parameters point into these buffers, so they must live until NewDocument returns. A null
    // name or folder becomes an empty text.
    char n[kMaxPath], f[kMaxPath];
    std::snprintf(n, sizeof n, "%s", name ? name : "");
    std::snprintf(f, sizeof f, "%s", folder ? folder : "");
    NewProjectParams p{};
    p.np_Length = length;
    p.np_Bits = 16;
    p.np_Format = uint32_t(kSdkRam) | kSfStereo;
    p.np_Tracks = tracks;
    p.np_Name = n;
    p.np_Folder = f;
    p.np_Kind = kProjektVip;
    p.np_VipType = layout;
    p.np_Rate = rate;
    p.np_Tempo = tempo;
    p.np_TicksPerBeat = ticksPerBeat;
    ProjektInfo* vip = svc::windows::NewDocument(&p, 0);
    // CreateProjekt cuts a length at 2013265920. A longer request is put back here up to
    // INT32_MAX: 2100000000 comes back cut and is then restored in full.
    if (vip && vip->pi_Length < length) vip->pi_Length = int32_t(std::min<int64_t>(length, INT32_MAX));
    return vip;
}
