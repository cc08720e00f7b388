#include "project/AudioLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <utility>

#include "core/FileNames.h"
#include "core/Memory.h"
#include "core/Overview.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/WaveHeader.h"
#include "core/services/AnalysisService.h"
#include "core/services/DialogsService.h"
#include "core/services/MarkersService.h"
#include "core/services/MediaService.h"
#include "core/services/MidiService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "platform/base/File.h"
#include "project/Broadcast.h"
#include "project/FileSlot.h"
#include "project/ImportReaderSlot.h"
#include "project/FileProbe.h"
#include "project/Import.h"
#include "project/ProjectFile.h"
#include "project/TrailingChunks.h"
#include "project/SpecialProjects.h"
#include "project/WavWrite.h"
#include "project/WaveProjectFile.h"


namespace {

constexpr uint32_t kAudioLoadFormWave = plat::FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = plat::FourCC('f', 'm', 't', ' ');
constexpr uint32_t kAudioLoadData = plat::FourCC('d', 'a', 't', 'a');
constexpr MemType kBufferType = 12;
constexpr int32_t kTextImporting = 21319;
constexpr int64_t kTwoGb = 0x80000000ll;
constexpr int64_t kOverviewQuestionLength = 2646000;
// Project file older than its samples by more than this (in nanoseconds): out of date.
constexpr int64_t kOverviewSlackNs = 11000000000ll;
constexpr int32_t kTextWrongFormat = 21270;

// The answer to the overview question, kept until a virtual project is opened (0 none,
// 1 rebuild, 2 ignore), and the don't-ask-again slot of the question.
int32_t g_OverviewAnswer = 0;
int32_t g_OverviewAsk = 1;

const char* ResText(int32_t id, const char* fallback) {
    const char* t = svc::settings::LoadResString(id);
    return t && *t ? t : fallback;
}

void WrongFormat(int32_t show) {
    if (show) ShowMessage(ResText(kTextWrongFormat, "Wrong file format!"), kMbOk);
}

// The caller's slot, taken over: the loaders close what they were handed on every way out.
FileSlot TakeSlot(plat::MmioHandle* slot) { return FileSlot(slot ? std::exchange(*slot, nullptr) : nullptr); }

bool IsReadOnlyFile(const char* path) {
    uint32_t attributes = 0;
    return GetFileAttrib(path, &attributes) == 0 && (attributes & kFaReadOnly);
}

// Whether the file may be written, found without touching it.
bool CanWrite(const char* path) {
    if (IsReadOnlyFile(path)) return false;
    plat::RawFile f;
    return f.Open(path, plat::RawFile::kReadWrite);
}

// Opens for reading and writing when asked and the file allows it, else for reading. A
// file the user made read-only keeps its attribute. The one open that tells whether the file
// may be written is the handle: OpenMmioFile would clear the attribute or take an older name
// where it fails, so only its plain open is asked.
FileSlot OpenForLoad(char* path, bool write, int32_t showErrors) {
    if (write && !IsReadOnlyFile(path))
        if (plat::MmioHandle h = OpenMmioFileOnce(path, kOfReadWrite)) return FileSlot(h);
    return FileSlot(OpenMmioFile(path, kOfRead, showErrors));
}

ProjektInfo* AudioLoadNewDocument(NewProjectParams* np) {
    return svc::windows::NewDocument(np, 0);
}

void MarkReadOnly(ProjektInfo* pi) {
    pi->pi_State |= kPsReadOnlySources | kPsReaderNotWritable;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) FromNode<SampleInfo>(t)->si_Flags |= kTfReadOnly;
}

// Last-write time in nanoseconds of the file clock; false when the file is missing.
bool FileTime(const char* path, int64_t* ns) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return false;
    *ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return true;
}

// The layout of a WAVE file as its header states it, and where its data really end.
struct WaveLayout {
    uint16_t tag, channels, align, bits;
    uint32_t rate;
    int64_t dataOffset;
    int64_t declared;    // data chunk size
    int64_t available;   // bytes from the data offset to the end of the file
    int64_t riffEnd;     // where the RIFF form says it ends
};

bool ReadWaveLayout(plat::MmioHandle h, WaveLayout* w) {
    *w = WaveLayout{};
    const int64_t size = plat::MmioSeek(h, 0, 2);
    if (size < 12 || plat::MmioSeek(h, 0, 0) != 0) return false;
    plat::MmioChunk riff;
    riff.fccType = kAudioLoadFormWave;
    if (plat::MmioDescend(h, &riff, nullptr, plat::kMmioFindRiff) != plat::kMmioOk) return false;
    plat::MmioChunk fmt;
    fmt.ckid = kFmt;
    if (plat::MmioDescend(h, &fmt, &riff, plat::kMmioFindChunk) != plat::kMmioOk || fmt.cksize < 16) return false;
    uint8_t raw[kWaveExtensibleBytes];
    const int32_t want = int32_t(std::min<uint32_t>(fmt.cksize, kWaveExtensibleBytes));
    WaveFmtInfo info;
    if (plat::MmioRead(h, raw, want) != want || !ParseWaveFormat(raw, want, &info)) return false;
    w->tag = info.tag;
    w->channels = info.channels;
    w->rate = info.rate;
    w->align = info.blockAlign;
    w->bits = info.bits;
    if (plat::MmioSeek(h, int64_t(riff.dataOffset) + 4, 0) < 0) return false;
    plat::MmioChunk data;
    data.ckid = kAudioLoadData;
    if (plat::MmioDescend(h, &data, &riff, plat::kMmioFindChunk) != plat::kMmioOk) return false;
    w->dataOffset = data.dataOffset;
    w->declared = data.cksize;
    w->available = std::max<int64_t>(0, size - w->dataOffset);
    w->riffEnd = int64_t(riff.dataOffset) + riff.cksize;
    return true;
}

void RefuseTooLong(const char* path, int64_t frames) {
    char text[kMaxPath + 200];
    std::snprintf(text, sizeof text, "The file\n%s\nholds %lld samples per channel; a project holds at most %d.", path,
                  static_cast<long long>(frames), INT32_MAX);
    ShowMessage(text, kMbOk);
}

// A data chunk that claims more than the file holds opens with what is there, and says so.
void TellShortFile(const char* path, int64_t held, int64_t declared) {
    char text[kMaxPath + 200];
    std::snprintf(text, sizeof text,
                  "The file\n%s\nis shorter than its header says: %lld of %lld samples per channel were read.", path,
                  static_cast<long long>(held), static_cast<long long>(declared));
    ShowMessage(text, kMbOk);
}

// The widths the sample store holds in place: 8- and 16-bit PCM, 32-bit float, one or two
// channels, whole frames in the block align.
bool InPlaceLayout(const WaveLayout& w) {
    if (w.channels < 1 || w.channels > 2 || w.rate == 0 || w.rate > 1000000) return false;
    if (w.tag == 3) return w.bits == 32 && w.align == 4 * w.channels;
    if (w.tag != 1 || w.bits < 1 || w.bits > 16) return false;
    return w.align == w.channels * (w.bits <= 8 ? 1 : 2);
}

// Only what a WAVE file's header and data agree on is opened in place; a file whose header
// says otherwise opens read-only (closing it never rewrites it). False, with the message,
// for a layout the sample store does not hold in place. Sets np_Length to the whole frames.
bool InspectInPlace(plat::MmioHandle h, const char* path, const ImportFormatInfo& f, NewProjectParams* np,
                    bool* writable, bool tellShort) {
    WaveLayout w{};
    const bool read = ReadWaveLayout(h, &w);
    if (read && w.channels > 2) {
        ShowChannelCountRefusal(path, w.channels);
        return false;
    }
    if (!read || !InPlaceLayout(w) || w.bits != f.BitsPerSample || w.channels != f.Channels) {
        WrongFormat(1);
        return false;
    }
    const int64_t held = std::min(w.declared ? w.declared : w.available, w.available);
    np->np_Length = held / w.align;
    if (w.declared > w.available && tellShort) TellShortFile(path, np->np_Length, w.declared / w.align);
    const int64_t fileEnd = w.dataOffset + w.available;
    const bool sound = w.declared == np->np_Length * w.align && w.declared > 0 &&
                       w.riffEnd >= w.dataOffset + w.declared && w.riffEnd <= fileEnd + 1;
    if (!sound) *writable = false;
    if (!*writable) {
        np->np_OpenFlags |= kNpReadOnly;
        np->np_Options |= kNpReadOnlySources;
    }
    return true;
}

// The file's hard-disk project beside it, or of the same name in the shadow folder, when it
// probes as one. The open handle goes to `slot`.
bool FindProjectBeside(const char* path, char* project, FileSlot* slot) {
    char candidates[2][kMaxPath];
    std::snprintf(candidates[0], kMaxPath, "%s", path);
    SetProjektExtByFlags(candidates[0], GetSourceKindFlags(path));
    std::snprintf(candidates[1], kMaxPath, "%s", candidates[0]);
    const bool shadow = MakeShadowPath(candidates[1]) != 0;
    for (int32_t i = 0; i < (shadow ? 2 : 1); ++i) {
        if (!plat::FileExists(candidates[i]) || plat::IsDirectory(candidates[i])) continue;
        char p[kSamplePathBuffer];
        if (std::snprintf(p, sizeof p, "%s", candidates[i]) >= int(sizeof p)) continue;
        FileSlot h(OpenMmioFile(p, kOfRead, 0));
        if (!h || CheckFile(h.Slot(), p, 1) != kFtHdProjektFile || !h) continue;
        const int n = std::snprintf(project, kMaxPath, "%s", p);
        if (n > 0 && n < kMaxPath) {
            *slot = std::move(h);
            return true;
        }
    }
    return false;
}

void FillHeaderRecord(ProjektInfo* header, const NewProjectParams& np, int32_t mode, bool writable) {
    header->pi_Kind = kProjektWave;
    header->pi_Length = int32_t(std::min<int64_t>(np.np_Length, INT32_MAX));
    header->pi_Mode = np.np_Tracks;
    header->pi_SampleBytes = BitsToSampleBytes(np.np_Bits);
    header->pi_Format = np.np_Format;
    header->pi_Rate = np.np_Rate;
    if (mode == kOpenOldHd) {
        std::snprintf(header->pi_Folder, sizeof header->pi_Folder, "%s", np.np_Folder);
        std::snprintf(header->pi_Name, sizeof header->pi_Name, "%s", np.np_Name);
    }
    if (!writable) header->pi_State |= kPsReadOnlySources | kPsReaderNotWritable;
}

// A VIP that shows this wave project takes over its markers, ranges, texts and marked range.
void UpdateShowingVip(ProjektInfo* pi) {
    if (ProjektInfo* vip = svc::view::FindVIPOfWaveProjekt(pi)) svc::view::UpdateVipFromWaveProjekt(vip, pi);
}

void ReadMarkers(ProjektInfo* pi, const char* path) {
    svc::markers::ReadWaveMarkerChunks(pi, nullptr, path);
}

// Broadcast data of the first track, and the "Take1" range that goes with them.
void ReadTrackBroadcast(ProjektInfo* pi, SampleInfo* si) {
    ReadBroadcastChunks(pi, si, nullptr);
    if (si->si_State & kSsBroadcast) svc::markers::MakeTakeRange(pi, si);
}

// The three-button questions. Without the requester they are asked as a box whose three
// buttons stand for them: `first` / `second` / `third` give the box ids to answer.
int32_t AskThree(const char* text, int32_t firstId, int32_t secondId, int32_t thirdId, uint32_t boxType,
                 int32_t boxFirst, int32_t boxThird) {
    const int32_t asked = svc::dialogs::AskThreeChoices(text, firstId, secondId, thirdId);
    if (asked >= 0) return asked;
    const int32_t answer = ShowMessage(text, boxType);
    if (answer == 0) return 0;
    return answer == boxFirst ? 1 : answer == boxThird ? 5 : 2;
}

// The older project's question; "Open" renames the file so that the last character of its
// extension becomes 'O'. Null when the project was closed.
ProjektInfo* AskOlderVersion(ProjektInfo* pi, const char* path) {
    char text[kMaxPath + 320];
    std::snprintf(text, sizeof text,
                  ResText(601, "The file\n%s\n is a older Version! You can open this file in the new format (the old "
                               "version will be saved as '.*hdo'), \nopen the file 'read only' or abort the loading. "),
                  path);
    switch (AskThree(text, 602, 21368, 603, kMbYesNoCancel, kIdYes, kIdNo)) {
    case 1: {
        char renamed[kMaxPath];
        std::snprintf(renamed, sizeof renamed, "%s", path);
        const size_t n = std::strlen(renamed);
        if (*PathExtension(renamed) && n) {
            renamed[n - 1] = 'O';
            RenameFileOrCopy(path, renamed, 1, 0);
        }
        return pi;
    }
    case 2:
        DeleteProjekt(pi);
        return nullptr;
    default:
        // "Open read only", and what is left when nobody can be asked.
        MarkReadOnly(pi);
        return pi;
    }
}

struct SampleVerdict {
    bool opened = false;
    bool damaged = false;
    bool complete = false;
};

// The header check of one sample file of a hard-disk project. Reads only.
SampleVerdict CheckSampleFile(const char* name, const WaveProjektHeader& hd) {
    SampleVerdict v;
    char path[kSamplePathBuffer];
    std::snprintf(path, sizeof path, "%s", name);
    if (!plat::FileExists(path)) return v;
    plat::MmioHandle h = OpenMmioFile(path, kOfRead, 0);
    if (!h) return v;
    v.opened = true;
    const int64_t size = plat::FileSize(path);
    WaveLayout w;
    const bool structure = ReadWaveLayout(h, &w);
    CloseMmioFile(h);
    if (!structure || size >= kTwoGb || w.bits < 8 || w.bits > 32 || w.channels < 1 || w.channels > 2 ||
        w.rate == 0 || w.rate > 1000000) {
        v.damaged = true;
        return v;
    }
    const bool cut = w.declared > w.available;
    const int64_t frames = w.align ? std::min(w.declared, w.available) / w.align : 0;
    v.complete = w.align != 0 && !cut &&
                 (frames >= hd.wh_Length || (hd.wh_Format & kWhSplitFile) || w.declared > 0x7FFEFFFF);
    return v;
}

ProjektInfo* LoadHdProject(const char* path, FileSlot file, ProjektInfo* target) {
    return LoadProjektFile(path, file.Get(), 0, target, nullptr, 0, 0);
}

// The project file's first sample file with the track extension of the project.
void FirstSampleFilePath(ProjektInfo* pi, const char* projectPath, char* out) {
    SampleInfo* si = FirstTrack(pi);
    if (si && si->si_Extension && si->si_Extension->sie_Path[0]) {
        std::snprintf(out, kMaxPath, "%s", si->si_Extension->sie_Path);
        return;
    }
    std::snprintf(out, kMaxPath, "%s", projectPath);
    SetFileExtension(out, pi->pi_TrackExt[0] ? pi->pi_TrackExt : kExtWAV, 1);
}

} // namespace

// ---------------------------------------------------------------- ReadChannelData

int32_t FillTrackBlocks(SampleInfo* si, BlockFill fill, void* context) {
    if (!si) return 0;
    // Blocks held in memory are filled in place: the staging buffer is made at the first
    // block that is not.
    uint8_t* buffer = nullptr;
    ProgressOwner owner{};
    StartProgress(&owner, 0, si->si_Blocks, kTextImporting, 0, 0, 0);
    int32_t result = 1;
    int64_t position = 0;
    int32_t n = 0;
    for (ListNode* node = ListFirst(&si->si_BlockList); node; node = ListNext(node), ++n) {
        auto* be = FromNode<BlockEntry>(node);
        if (UserServices* s = GetUserServices()) s->StepProgressBar(&owner, n);
        CheckEscapeAbort();
        if (!ContinueProcessing) {
            result = 0;
            break;
        }
        const bool ram = (be->be_Flags & kBeRam) && be->be_Memory;
        if (!ram && !buffer && !(buffer = static_cast<uint8_t*>(MyGlobalAlloc(kBlockBytes, kBufferType)))) {
            result = 0;
            break;
        }
        uint8_t* data = ram ? be->be_Memory : buffer;
        const int32_t bytes = std::clamp(be->be_Bytes, 0, kBlockBytes);
        if (!fill(context, data, bytes, ram, result == 0)) result = 0;
        if (!ram && !WritePosition(si, data, bytes, position)) {
            result = 0;
            break;
        }
        position += bytes;
    }
    EndProgress();
    if (buffer) MyGlobalFree(buffer, kBlockBytes, kBufferType);
    return result;
}

namespace {
struct ChannelRead {
    plat::MmioHandle handle;
    int32_t conversion;
    bool byteSamples;
};

int32_t FillChannelBlock(void* context, uint8_t* data, int32_t bytes, bool ram, bool silent) {
    const auto* r = static_cast<const ChannelRead*>(context);
    const int32_t got = silent ? 0 : std::max(0, plat::MmioRead(r->handle, data, bytes));
    if (got < bytes) std::memset(data + got, 0, size_t(bytes - got));
    if (r->conversion == kConvSwap16) SwapBytes16(data, got);
    else if (r->conversion == kConvPcm32ToFloat) ConvertPcm32ToFloat(reinterpret_cast<float*>(data), data, got);
    else if (ram && r->conversion == kConvFlip8) ConvertUnsigned8ToSigned(data, got);
    // Sample files hold unsigned bytes; signed source bytes are turned for them.
    if (!ram && r->byteSamples && r->conversion == kConvNone) ConvertUnsigned8ToSigned(data, bytes);
    return got == bytes ? 1 : 0;
}
} // namespace

int32_t ReadChannelData(ProjektInfo* /*pi*/, SampleInfo* si, plat::MmioHandle handle, const char* /*path*/,
                        int32_t conversion) {
    if (!si || !handle) return 0;
    ContinueProcessing = 1;
    ChannelRead read{handle, conversion, IsByteSample(si)};
    return FillTrackBlocks(si, FillChannelBlock, &read);
}

// ---------------------------------------------------------------- CheckOverviewFiles

void ResetOverviewQuestion() { g_OverviewAnswer = 0; }

int32_t CheckOverviewFiles(ProjektInfo* pi, ProjektInfo* targetVip, const char* path, int32_t queryOnly) {
    if (!pi || !path) return 0;
    if (pi->pi_Flags & kPfOverviewStale) return 0;
    char project[kMaxPath];
    std::snprintf(project, sizeof project, "%s", path);
    SetProjektExtByFlags(project, pi->pi_Format);
    int64_t projectTime = 0;
    if (!FileTime(project, &projectTime)) {
        std::snprintf(project, sizeof project, "%s", path);
        SetDirectProjektExt(project, pi->pi_Format);
        if (!FileTime(project, &projectTime)) return 0;
    }
    char sample[kMaxPath];
    FirstSampleFilePath(pi, path, sample);
    int64_t sampleTime = projectTime;
    FileTime(sample, &sampleTime);

    SampleInfo* first = FirstTrack(pi);
    const bool colour = svc::analysis::IsColorWaveformEnabled(targetVip) && first &&
                        !(svc::analysis::HasColourWaveform(first));
    const bool toBuild = (pi->pi_State & kPsBuildOverview) != 0;
    if (!colour && !toBuild && projectTime >= sampleTime - kOverviewSlackNs) return 1;
    if (IsOnRemovableDrive(path)) {
        if (colour && !queryOnly) svc::analysis::BuildColourWaveform(pi);
        return 1;
    }
    if (queryOnly) return g_OverviewAnswer == 2 ? 1 : 0;

    bool rebuild = g_OverviewAnswer != 2;
    if (!colour && !toBuild && pi->pi_Length > kOverviewQuestionLength && g_OverviewAnswer == 0 && g_OverviewAsk) {
        char text[kMaxPath + 128];
        std::snprintf(text, sizeof text, "%s %s", pi->pi_Name,
                      ResText(1044, "is not up to date.\n\nShould I rebuild the graphic information ?"));
        rebuild = AskTwoChoices(text, 1043, 1033, &g_OverviewAsk, 0) != 0;
        g_OverviewAnswer = rebuild ? 1 : 2;
    }
    if (rebuild && first) svc::analysis::RequestTrackGraphicData(first);
    svc::windows::FlushHdWaveProject(pi);
    return rebuild ? 0 : 1;
}

// ---------------------------------------------------------------- OpenWaveFromImport

// An older RAM project cut short opens with the rest silent, but its memory is sized from
// the header: a header asking for more than twice the samples the file holds, plus a
// megabyte, is damage rather than a cut, and gets no memory.
namespace {
bool OldRamFitsFile(plat::MmioHandle file, const ImportFormatInfo& f) {
    const int64_t size = file ? plat::MmioSeek(file, 0, 2) : -1;
    if (size < 0) return false;
    const int64_t held = std::max<int64_t>(size - (8 + kImportFormatBytes), 0);
    const int64_t perFrame = int64_t(f.Channels) * ((f.FormatFlags & kSfStereo) ? 2 : 1);
    const int64_t asked = int64_t(f.DataLength) * perFrame * std::max(BitsToFileBytes(f.BitsPerSample), 1);
    return asked <= 2 * held + (int64_t(1) << 20);
}
} // namespace

ProjektInfo* OpenWaveFromImport(ProjektInfo* targetVip, plat::MmioHandle* slot, int32_t importOption, int32_t mode,
                                const char* path, ProjektInfo* header) {
    FileSlot file = TakeSlot(slot);
    if (!path) return nullptr;
    char name[kMaxPath], folder[kMaxPath];
    SplitDirAndName(path, folder, name);
    NewProjectParams np{};
    np.np_Name = name;
    np.np_Folder = folder;
    std::snprintf(np.np_SourcePath, sizeof np.np_SourcePath, "%s", path);
    const bool reader = mode == kOpenReaderInPlace;
    if (reader && !svc::media::OpenImportReader(path, &np)) return nullptr;
    ImportReaderSlot readerSlot(np);
    const ImportFormatInfo f = ImportFormat;
    np.np_Tracks = f.Channels;
    np.np_Length = f.DataLength;
    np.np_Bits = f.BitsPerSample;
    np.np_Rate = f.SampleRate;
    np.np_Kind = kProjektWave;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    np.np_Imported = importOption;
    if (f.BitsPerSample <= 0 || f.BitsPerSample > 32 || f.Channels < 1) {
        ShowMessage(ResText(kTextWrongFormat, "Wrong file format!"), kMbOk);
        return nullptr;
    }
    const int32_t bytes = BitsToFileBytes(f.BitsPerSample);
    const uint32_t channelBit = f.Channels == 1 ? kSfMono : kSfStereo;
    bool writable = CanWrite(path);

    switch (mode) {
    case kOpenOldHd: {
        // The samples stay in the older project's ".WAV" file beside it.
        np.np_Format = (f.FormatFlags & 0xE0) | kSdkExistingFile;
        SetExtWAV(np.np_SourcePath, 1);
        char wav[kSamplePathBuffer];
        std::snprintf(wav, sizeof wav, "%s", np.np_SourcePath);
        FileSlot samples(plat::FileExists(wav) ? OpenMmioFile(wav, kOfRead, 0) : nullptr);
        const int64_t length = np.np_Length;
        if (samples && !InspectInPlace(samples.Get(), wav, f, &np, &writable, false)) return nullptr;
        np.np_Length = length;
        writable = writable && (!samples || CanWrite(wav));
        break;
    }
    case kOpenWaveInPlace:
    case kOpenReaderInPlace:
        np.np_Format = (f.FormatFlags & 0xAA800026u) | 0x26 | channelBit;
        np.np_Tracks = 1;
        if (!reader && !(file && InspectInPlace(file.Get(), path, f, &np, &writable, !header))) return nullptr;
        // The sample layer opens the file itself.
        file.Close();
        break;
    case kOpenRaw: {
        np.np_Format = kSdkExistingFile | channelBit;
        np.np_Length = f.DataLength / (bytes * f.Channels);
        file.Close();
        if (header) return nullptr;
        ProjektInfo* pi = ImportAudioFile(targetVip, path, 1, importOption, 1, 0);
        if (pi && importOption) ShowProjektWindow(pi, 1);
        return pi;
    }
    case kOpenOldRam:
        np.np_Format = (f.FormatFlags & 0xE0) | kSdkRam;
        break;
    default:
        return nullptr;
    }

    if (header) {
        FillHeaderRecord(header, np, mode, writable);
        if ((mode == kOpenOldHd || mode == kOpenOldRam) && file &&
            plat::MmioSeek(file.Get(), 8 + kImportFormatBytes, 0) >= 0)
            svc::markers::ReadOlderProjectLists(header, file.Get(), 1);
        return nullptr;
    }

    // Project positions are 32-bit: a longer file would open wrapped or cut short.
    if (np.np_Length > INT32_MAX) {
        RefuseTooLong(path, np.np_Length);
        return nullptr;
    }
    if (mode == kOpenOldRam && !OldRamFitsFile(file.Get(), f)) {
        DeadLocksDetected("LoadAudioFile: the older RAM project asks for far more samples than the file holds",
                          "AudioLoad", __LINE__, 0);
        return nullptr;
    }
    ProjektInfo* pi = AudioLoadNewDocument(&np);
    if (!pi) return nullptr;
    readerSlot.HandedTo(pi);
    SampleInfo* first = FirstTrack(pi);
    if (mode == kOpenWaveInPlace) {
        RescanLargeWaveParts(pi);
        ReadMarkers(pi, path);
        if (first) ReadTrackBroadcast(pi, first);
        if (!writable) MarkReadOnly(pi);
    } else if (mode == kOpenOldRam) {
        int32_t read = file && plat::MmioSeek(file.Get(), 8 + kImportFormatBytes, 0) >= 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && read; t = ListNext(t))
            read = ReadChannelData(pi, FromNode<SampleInfo>(t), file.Get(), path, kConvNone);
        if (file) svc::markers::ReadOlderProjectLists(pi, file.Get(), 0);
        if (ContinueProcessing) BuildProjektPeaks(pi, 0, pi->pi_Length);
    } else if (reader) {
        const bool readOnly = svc::media::IsCompressedProject(pi);
        if (readOnly) pi->pi_State |= kPsReadOnlySources | kPsReaderNotWritable;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo* si = FromNode<SampleInfo>(t);
            ReadTrackBroadcast(pi, si);
            if (readOnly) si->si_Flags |= kTfReadOnly;
        }
        ReadMarkers(pi, path);
    } else if (mode == kOpenOldHd) {
        if (file && plat::MmioSeek(file.Get(), 8 + kImportFormatBytes, 0) >= 0)
            svc::markers::ReadOlderProjectLists(pi, file.Get(), 0);
        if (!writable) MarkReadOnly(pi);
    }
    file.Close();

    UpdateShowingVip(pi);
    svc::windows::UpdateProjectTitle(pi);
    pi->pi_Saved = 1;
    if (mode == kOpenOldHd && writable) return AskOlderVersion(pi, path);
    return pi;
}

// ---------------------------------------------------------------- OpenHdProjectFile

ProjektInfo* OpenHdProjectFile(ProjektInfo* targetVip, char* path, plat::MmioHandle* slot, int32_t importOption,
                               const char* sourcePath) {
    FileSlot file = TakeSlot(slot);
    if (!path) return nullptr;
    if (!IsWaveProjektFile(path)) SetProjektExtByFlags(path, GetSourceKindFlags(path));
    if (!file) {
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", path);
        file = FileSlot(OpenMmioFile(p, kOfRead, 0));
        if (!file) return nullptr;
    }
    WaveProjektHeader hd;
    DefaultWaveProjektHeader(&hd);
    bool found = false;
    plat::MmioChunk form;
    if (DescendTolmForm(file.Get(), &form)) {
        ChunkWalker walker(file.Get(), form);
        plat::MmioChunk ck;
        while (!found && walker.Next(&ck) == 1) {
            if (ck.ckid == kCkSHDP) found = ReadWaveProjektHeader(file.Get(), ck, &hd) != 0;
            walker.Leave(ck);
        }
    }
    if (!found) return nullptr;

    // A project file beside a different source belongs to another file.
    if (sourcePath && *sourcePath && !IsWaveProjektFile(sourcePath) &&
        strcasecmp(PathExtension(sourcePath), PathExtension(hd.wh_SamplePath)) != 0) {
        char overview[kMaxPath];
        std::snprintf(overview, sizeof overview, "%s", path);
        if (SetFileExtension(overview, kExtH0, 1) && plat::FileExists(overview)) plat::DeleteFile(overview);
        file.Close();
        char src[kSamplePathBuffer];
        std::snprintf(src, sizeof src, "%s", sourcePath);
        plat::MmioHandle h = OpenMmioFile(src, kOfRead, 0);
        if (!h) return nullptr;
        return OpenWaveFromImport(targetVip, &h, importOption, kOpenReaderInPlace, src, nullptr);
    }

    const bool readerData = (hd.wh_Format & kSfReader) != 0;
    bool damaged = false, complete = true;
    if ((hd.wh_Channels == 1 || hd.wh_Channels == 2) && !readerData) {
        for (int32_t n = 0; n < hd.wh_Channels; ++n) {
            char name[kMaxPath];
            if (!MakeSampleFileNameFromPath(path, n, name, hd.wh_Format, hd.wh_Channels)) continue;
            FindFileIgnoringCase(name);
            const SampleVerdict v = CheckSampleFile(name, hd);
            if (!v.opened) continue;
            damaged = v.damaged;
            complete = !v.damaged && v.complete;
        }
    }
    if (readerData || hd.wh_Channels == 0 || (hd.wh_Channels <= 2 && complete && !damaged))
        return LoadHdProject(path, std::move(file), targetVip);

    // The audio file the question names: the given source, the stored one, or the .WAV beside.
    char audio[kMaxPath];
    const char* named = sourcePath && *sourcePath ? sourcePath : hd.wh_SamplePath;
    const int length = std::snprintf(audio, sizeof audio, "%s", named);
    if (!*named || length >= int(sizeof audio)) {
        std::snprintf(audio, sizeof audio, "%s", path);
        SetExtWAV(audio, 1);
    }
    char text[3 * kMaxPath];
    std::snprintf(text, sizeof text,
                  ResText(1023, "Repair the project\n%s\nwith the audio file\n%s\nand rebuild the project files "
                                "?\n\nPlease backup this file first !"),
                  path, audio);
    const int32_t answer = AskThree(text, 1021, 21368, 1022, kMbAbortRetryIgnore, kIdRetry, kIdIgnore);
    if (answer == 5) return LoadHdProject(path, std::move(file), targetVip);
    // "&Cancel", Escape, and nobody to ask: the files stay as they are.
    if (answer != 1) return nullptr;
    file.Close();
    if (readerData) {
        char src[kSamplePathBuffer];
        std::snprintf(src, sizeof src, "%s", audio);
        plat::MmioHandle h = OpenMmioFile(src, kOfRead, 0);
        if (!h) return nullptr;
        return OpenWaveFromImport(targetVip, &h, importOption, kOpenReaderInPlace, src, nullptr);
    }
    const RepairHeader repair{hd.wh_Channels, hd.wh_Bits ? hd.wh_Bits : hd.wh_StoredBits, hd.wh_Rate, hd.wh_Format};
    RepairSampleFileHeaders(path, &repair);
    char wav[kMaxPath];
    std::snprintf(wav, sizeof wav, "%s", path);
    SetExtWAV(wav, 1);
    FindFileIgnoringCase(wav);
    return ImportAudioFile(targetVip, wav, 0, importOption, 1, 1);
}

// ---------------------------------------------------------------- LoadAudioFile

namespace {

// A WAVE whose samples the store cannot hold in place (packed 20 or 24 bits, 32-bit
// integers): the reader layer opens it in place.
bool WaveForTheReader(int32_t code) {
    return (code >= kFtWave24Align6 && code <= kFtWave20Align3) || code == kFtPcm32Stereo || code == kFtPcm32Mono;
}

} // namespace

ProjektInfo* LoadAudioFile(char* path, int32_t importOption, int32_t type, int32_t showErrors, ProjektInfo* header,
                           ProjektInfo* targetVip, const char* sourcePath, int32_t insertAsObject) {
    if (!path || !*path) return nullptr;
    ProjektInfo* target =
        targetVip && (targetVip->pi_State & kPsVip) && !(targetVip->pi_State & kPsVipView) ? targetVip : nullptr;
    if (target) importOption = 0;

    FileSlot h = OpenForLoad(path, type == kLoadHdProjekt || type == kLoadAudio, showErrors);
    if (!h) return nullptr;
    const int32_t probed = CheckFile(h.Slot(), path, 1);
    int32_t code = WaveForTheReader(probed) ? kFtAudioReader : probed;

    char audioPath[kMaxPath];
    std::snprintf(audioPath, sizeof audioPath, "%s", path);
    if (code == kFtWave || code == kFtAudioReader) {
        char project[kMaxPath];
        FileSlot ph;
        if (FindProjectBeside(path, project, &ph)) {
            h = std::move(ph);
            std::snprintf(path, kMaxPath, "%s", project);
            type = kLoadHdProjekt;
            code = kFtHdProjektFile;
            if (!sourcePath || !*sourcePath) sourcePath = audioPath;
        }
    }
    // The probe of the readers closes the file: a reader opens it itself.
    if (!h && code != kFtRaw && code != kFtAudioReader) return nullptr;

    ProjektInfo* pi = nullptr;
    bool projectFile = false;
    bool midiFailed = false;
    if (code == kFtHdProjektFile && type == kLoadHdProjekt) {
        pi = OpenHdProjectFile(target, path, h.Slot(), importOption, sourcePath);
        projectFile = true;
    } else if (code == kFtRamProjektFile && type == kLoadRamProjekt) {
        pi = LoadProjektFile(path, h.Get(), 0, target, nullptr, 0, 0);
        projectFile = true;
    } else if (code == kFtOldHdProjekt && type == kLoadHdProjekt) {
        pi = OpenWaveFromImport(target, h.Slot(), importOption, kOpenOldHd, path, header);
        if (pi) {
            ReadTrackBroadcast(pi, FirstTrack(pi));
            ReadTrailingChunks(FirstTrack(pi), nullptr);
        }
    } else if (code == kFtOldRamProjekt && type == kLoadRamProjekt) {
        pi = OpenWaveFromImport(target, h.Slot(), importOption, kOpenOldRam, path, header);
        SampleInfo* first = FirstTrack(pi);
        if (first && svc::analysis::IsColorWaveformEnabled(target) && !svc::analysis::HasColourWaveform(first))
            svc::analysis::BuildColourWaveform(pi);
    } else if (code == kFtAudioReader && WaveForTheReader(probed) && !svc::media::ProbeWithAudioReader(path) &&
               (type == kLoadHdProjekt || type == kLoadAudio)) {
        // No reader takes this WAVE: the import converts the samples into a hard-disk
        // project of the program's own; the source stays as it is. A caller that only wants
        // the file's description gets none.
        h.Close();
        if (!header) pi = ImportAudioFile(target, path, 0, importOption, 1, 0);
    } else if ((code == kFtWave || code == kFtAudioReader) && (type == kLoadHdProjekt || type == kLoadAudio)) {
        pi = OpenWaveFromImport(target, h.Slot(), importOption, code == kFtAudioReader ? kOpenReaderInPlace : kOpenWaveInPlace,
                                path, header);
        if (pi) {
            ReadTrailingChunks(FirstTrack(pi), nullptr);
            CheckOverviewFiles(pi, target, path, 0);
            svc::windows::FlushHdWaveProject(pi);
        }
    } else if (code == kFtMidi && (type == kLoadAudio || type == kLoadMidi)) {
        h.Close();
        int32_t failed = 0;
        pi = svc::midi::ImportMidiFile(target, path, &failed);
        midiFailed = failed != 0;
    } else if (code == kFtRaw && type == kLoadAudio) {
        ImportFormat = ImportFormatInfo{};
        ImportFormat.TypeCode = kFtRaw;
        ImportFormat.Channels = 1;
        ImportFormat.BitsPerSample = 16;
        ImportFormat.BytesPerSample = 1;
        ImportFormat.SampleRate = 44100;
        const int64_t size = plat::FileSize(path);
        ImportFormat.DataLength = int32_t(std::clamp<int64_t>(size, 0, INT32_MAX));
        pi = OpenWaveFromImport(target, h.Slot(), importOption, kOpenRaw, path, header);
    } else {
        WrongFormat(showErrors);
        return nullptr;
    }
    h.Close();

    if (pi && projectFile) {
        SampleInfo* first = FirstTrack(pi);
        if (type == kLoadHdProjekt && first) {
            ReadBroadcastChunks(pi, first, nullptr);
            ReadTrailingChunks(first, nullptr);
            CheckOverviewFiles(pi, target, path, 0);
        } else if (first && svc::analysis::IsColorWaveformEnabled(target) && !svc::analysis::HasColourWaveform(first)) {
            svc::analysis::BuildColourWaveform(pi);
        }
        svc::windows::FlushHdWaveProject(pi);
    }
    if (pi && insertAsObject && target && !midiFailed) InsertProjectAsObject(pi, target, 1, code);
    if (pi) svc::view::RedrawProject(pi);
    return pi;
}

ProjektInfo* OpenSourceProjekt(const char* path) {
    if (!path || !*path) return nullptr;
    if (ProjektInfo* open = FindProject(nullptr, 1, 0, path)) return open;
    if (!plat::FileExists(path)) return nullptr;
    char buffer[kMaxPath];
    if (std::snprintf(buffer, sizeof buffer, "%s", path) >= int32_t(sizeof buffer)) return nullptr;
    const uint32_t before = ProgramStateFlags;
    ProgramStateFlags |= 0x800;  // no window: the VIP that plays it is what the user sees
    ProjektInfo* pi = LoadAudioFile(buffer, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0);
    ProgramStateFlags = (ProgramStateFlags & ~0x800u) | (before & 0x800u);
    return pi && pi->pi_Kind == kProjektWave ? pi : nullptr;
}
