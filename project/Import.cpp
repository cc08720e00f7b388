/*
 * Turns an audio file into a new project. ImportAudioFile drives it: the file is opened and
 * probed, formats with a decoder elsewhere are handed over by path, and for the rest a sample
 * layout is chosen, a project planned and created, its samples read and its state settled.
 * ImportSource carries the open file and what was learned about it from step to step, ImportPlan
 * the target. The steps also share the global ImportFormat: probe and layout choice fill it,
 * planning reads it, so their order is fixed and only one import can run at a time.
 */
#include "project/Import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/FileNames.h"
#include "core/Memory.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "platform/base/File.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/MarkersService.h"
#include "core/services/MediaService.h"
#include "core/services/MidiService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "project/AudioLoad.h"
#include "project/Broadcast.h"
#include "project/FileProbe.h"
#include "project/FileSlot.h"
#include "project/ProjectFile.h"
#include "project/WavWrite.h"


namespace {

constexpr const char* kImportModule = "Import";
constexpr MemType kImportBufferType = 12;
constexpr int32_t kImportTextImporting = 21319;
constexpr int32_t kTextTargetTitle = 1089;
constexpr int32_t kImportTextWaveFilter = 21265;
constexpr int32_t kTextSamePath = 1564;
constexpr int32_t kTextAlreadyOpen = 21235;
constexpr int32_t kTextWhichType = 10;
constexpr int32_t kTextWaveProject = 11;
constexpr int32_t kTextRamProject = 12;
constexpr int32_t kFolderKindImport = 19;
// A block holds 4-byte floats while the file has 3 bytes per sample, so three quarters of a block
// is read to fill one. A 65536-byte block would hold 16384 floats and need 49152 packed bytes.
constexpr int32_t kPackedBlockBytes = kBlockBytes / 4 * 3;
// The largest value count an int32 can hold. Frame counts are capped at this divided by the
// channels, so frames times channels still fits: 1073741823 frames for stereo.
constexpr int64_t kMaxValues = 0x7FFFFFFFll;

// Indexed by the format bits of the raw dialog's packed answer, so the row order is part of that
// numbering. The 24-bit rows give 32 bits and 4 memory bytes because those samples are held as
// floats; only the last column, 3, is their size in the file.
const RawFormatInfo kRawFormats[8] = {
    {kFtPcm16Mono, kFtPcm16Stereo, 16, 2, 2},       {kFtPcm16BeMono, kFtPcm16BeStereo, 16, 2, 2},
    {kFtPcm8uMono, kFtPcm8uStereo, 8, 1, 1},        {kFtPcm8Mono, kFtPcm8Stereo, 8, 1, 1},
    {kFtFloatMono, kFtFloatStereo, 32, 4, 4},       {kFtWave24Align3, kFtWave24Align6, 32, 4, 3},
    {kFtPcm24BeMono, kFtPcm24BeStereo, 32, 4, 3},   {kFtPcm32Mono, kFtPcm32Stereo, 32, 4, 4},
};

// The last accepted raw answer. It is the next dialog's proposal, and TakeRawLayout takes the
// header length from it, since RawImportDialog returns only the packed choice and the rate.
RawImportAnswer g_Answer = {kRaw16Le, 0, 44100};

// Works from the layout code alone. For 24 and 20-bit WAVE data the codes with 6-byte frames, 27
// and 29, are the stereo ones. PlanProject uses the answer for the format flags.
bool IsStereoLayout(int32_t code) {
    switch (code) {
    case 10: case 12: case 14: case 16: case 18: case 27: case 29: case 53: case 55: return true;
    default: return false;
    }
}

// Memory bytes per value a layout is read into; 0 for a code without reader.
int32_t LayoutMemoryBytes(int32_t code) {
    switch (code) {
    case 10: case 11: case 14: case 15: return 2;
    case 12: case 13: case 16: case 17: return 1;
    // The 3-byte layouts and 32-bit integers count as 4 because they are converted to floats while
    // being read.
    case 18: case 19: case 27: case 28: case 29: case 30: case 53: case 54: case 55: case 56: return 4;
    default: return 0;
    }
}

// Positions the handle on the data chunk of a WAVE file; its size, or -1.
int64_t SeekWaveData(plat::MmioHandle h) {
    // The search must start at the beginning, because CheckFile leaves the position undefined.
    if (plat::MmioSeek(h, 0, 0) != 0) return -1;
    plat::MmioChunk riff;
    riff.fccType = plat::FourCC('W', 'A', 'V', 'E');
    if (plat::MmioDescend(h, &riff, nullptr, plat::kMmioFindRiff) != plat::kMmioOk) return -1;
    plat::MmioChunk data;
    data.ckid = plat::FourCC('d', 'a', 't', 'a');
    // A successful descend leaves the file on the first data byte; TakeWaveLayout relies on this
    // when it asks for the current position.
    if (plat::MmioDescend(h, &data, &riff, plat::kMmioFindChunk) != plat::kMmioOk) return -1;
    return int64_t(data.cksize);
}

// The flag has to be set before DeleteProjekt runs, as the project must not be touched after that
// call.
void ImportCloseDeleteFiles(ProjektInfo* pi) {
    pi->pi_Flags |= kPfDeleteSampleFiles;
    DeleteProjekt(pi);
}

bool SamePath(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

} // namespace

// The hard-disk target: folder and file name of the new sample file. False on Cancel.
bool AskImportTarget(const char* source, char* folder, char* fileName) {
    char stem[kMaxPath];
    GetDirOfPath(source, folder);
    GetNameOfPath(source, stem);
    svc::settings::KindFolder(kFolderKindImport, folder);
    // Folder and extension are settled before the unique name is sought, because the name has to
    // be free in that folder with that extension.
    SetFileExtension(stem, kExtWAV, 1);
    MakeUniqueFileName(nullptr, stem, folder, kExtWAV);
    char path[kMaxPath];
    if (!JoinPath(folder, stem, path)) return false;
    for (;;) {
        // 2: no dialog, the proposal stands.
        const int32_t asked = svc::dialogs::AskSaveName(path, kTextTargetTitle, kImportTextWaveFilter);
        if (!asked) return false;
        GetDirOfPath(path, folder);
        GetNameOfPath(path, fileName);
        bool again = false;
        // The new sample file is written while the source is still being read, so the two must not
        // be the same file.
        if (SamePath(path, source)) {
            ShowMessage(GetResString(kTextSamePath,
                                     "Cannot import a wave file as HD-project with the same path and file name!"),
                        kMbOk);
            again = true;
        } else {
            // Both names are looked up: the name as entered and the same name with the project
            // extension, which PlanProject gives the project in the end.
            char project[kMaxPath];
            std::snprintf(project, sizeof project, "%s", fileName);
            SetFileExtension(project, kExtHDP, 1);
            if (FindProject(project, 1, 0, folder) || FindProject(fileName, 1, 0, folder)) {
                ShowMessage(GetResString(kTextAlreadyOpen,
                                         "A project with this name is already open.\nCannot open HD-project twice"),
                            kMbOk);
                again = true;
            }
        }
        // Without a dialog the same answer would come back: give up.
        if (again && asked == 2) return false;
        // The next round proposes the path just refused, since the buffer keeps the user's last
        // entry.
        if (again) continue;
        // Any answer but 1 gives up the whole import instead of asking for another name.
        if (plat::FileExists(path)) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, "The project\n%s\nalready exists!", path);
            if (svc::dialogs::AskOverwrite(text) != 1) return false;
        }
        return fileName[0] != 0;
    }
}


// Null outside 0 to 7. TakeRawLayout uses the result without a test because RawImportDialog has
// already refused an answer whose format bits have no row.
const RawFormatInfo* GetRawFormat(int32_t value) { return value >= 0 && value < 8 ? &kRawFormats[value] : nullptr; }

RawImportAnswer GetRawImportAnswer() { return g_Answer; }
void SetRawImportAnswer(const RawImportAnswer& answer) { g_Answer = answer; }

// Returns the packed answer, or -1 on Cancel or an unknown format. It works on a copy, so a
// refused dialog leaves the stored answer and the caller's rate as they were.
int32_t RawImportDialog(int32_t* rate) {
    RawImportAnswer answer = g_Answer;
    answer.Rate = rate ? *rate : 44100;
    if (!svc::dialogs::RunImportFormatDialog(&answer)) return -1;
    // A rate outside 8000 to 1000000 is replaced, not clamped: 7999 becomes 44100.
    if (answer.Rate < 8000 || answer.Rate > 1000000) answer.Rate = 44100;
    if (answer.HeaderLength < 0) answer.HeaderLength = 0;
    if (!GetRawFormat(answer.Packed & kRawFormatMask)) return -1;
    g_Answer = answer;
    if (rate) *rate = answer.Rate;
    return answer.Packed;
}

// Converts whole 3-byte samples to floats from -1.0 up to just below 1.0; one or two bytes left
// over at the end are ignored. The little-endian bytes 00 00 40 give 0x400000, which is 4194304
// and comes out as 0.5.
void Packed24ToFloat(float* out, const uint8_t* in, int32_t byteCount, int32_t littleEndian) {
    const int32_t n = byteCount / 3;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = in + 3 * i;
        const uint32_t u = littleEndian ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16)
                                        : (uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16);
        // Moves bit 23 into the sign bit and shifts back, which copies the sign into the top byte:
        // 0x800000 becomes -8388608 and so -1.0.
        const int32_t v = int32_t(u << 8) >> 8;
        out[i] = float(v) * (1.0f / 8388608.0f);
    }
}

// Lifts 20-bit values to full scale after the 24-bit conversion: 524288, which is 2 to the 19th,
// leaves Packed24ToFloat as 0.0625 and becomes 1.0 here.
void ScaleBy16(float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) values[i] *= 16.0f;
}

namespace {
// What FillPacked24Block needs, passed through FillTrackBlocks as an untyped pointer. The packed
// buffer belongs to ReadPacked24ToFloat and is reused for each block.
struct Packed24Read {
    plat::MmioHandle handle;
    uint8_t* packed;
    int32_t bits;
    int32_t littleEndian;
};

// One block of floats from 3-byte samples.
int32_t FillPacked24Block(void* context, uint8_t* data, int32_t bytes, bool /*ram*/, bool silent) {
    const auto* r = static_cast<const Packed24Read*>(context);
    // The block size counts memory bytes: 4096 bytes are 1024 floats and take 3072 bytes from the
    // file.
    const int32_t values = bytes / 4;
    const int32_t want = values * 3;
    // A silent block reads nothing, and a read error counts as 0 bytes.
    const int32_t got = silent ? 0 : std::max(0, plat::MmioRead(r->handle, r->packed, want));
    // Clearing the part that was not read makes it decode to silence; otherwise samples of the
    // previous block would be repeated there.
    if (got < want) std::memset(r->packed + got, 0, size_t(want - got));
    float* out = reinterpret_cast<float*>(data);
    Packed24ToFloat(out, r->packed, want, r->littleEndian);
    if (r->bits == 20) ScaleBy16(out, values);
    // 1 only when the full block came from the file, so a silent or short block answers 0 although
    // its data is filled.
    return got == want ? 1 : 0;
}
} // namespace

// The handle must already stand on the first sample, as nothing here seeks. Returns 0 without
// reading when the track does not hold 4-byte samples or the buffer cannot be allocated, otherwise
// what FillTrackBlocks answers.
int32_t ReadPacked24ToFloat(SampleInfo* si, plat::MmioHandle handle, const char* /*path*/, int32_t bits,
                            int32_t littleEndian) {
    if (!si || !handle || si->si_SampleBytes != 4) return 0;
    auto* packed = static_cast<uint8_t*>(MyGlobalAlloc(kPackedBlockBytes, kImportBufferType));
    if (!packed) return 0;
    Packed24Read read{handle, packed, bits, littleEndian};
    const int32_t result = FillTrackBlocks(si, FillPacked24Block, &read);
    MyGlobalFree(packed, kPackedBlockBytes, kImportBufferType);
    return result;
}

// Fills the project's first track from the handle's current position, choosing reader and
// conversion by layout code. The code can come straight from an older file's header, so one
// without a reader is refused with a message.
int32_t ReadSamplesByLayout(ProjektInfo* pi, plat::MmioHandle handle, int32_t code, const char* path) {
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    if (!si || !handle) return 0;
    const int32_t bytes = LayoutMemoryBytes(code);
    if (!bytes) {
        ShowMessage("Modus nicht implementiert", kMbOk);
        return 0;
    }
    // The readers fill the track at the width of the layout, so a track created with another
    // sample width must be refused before anything is written to it.
    if (si->si_SampleBytes != bytes) {
        DeadLocksDetected("track width does not fit the layout", kImportModule, __LINE__, si->si_SampleBytes);
        return 0;
    }
    switch (code) {
    case 14: case 15: return ReadChannelData(pi, si, handle, path, kConvSwap16);
    case 16: case 17: return ReadChannelData(pi, si, handle, path, kConvFlip8);
    case 27: case 28: return ReadPacked24ToFloat(si, handle, path, 24, 1);
    case 29: case 30: return ReadPacked24ToFloat(si, handle, path, 20, 1);
    case 55: case 56: return ReadPacked24ToFloat(si, handle, path, 24, 0);
    case 53: case 54: return ReadChannelData(pi, si, handle, path, kConvPcm32ToFloat);
    // Signed 8-bit, little-endian 16-bit and float samples are already in the form held in memory.
    default: return ReadChannelData(pi, si, handle, path, kConvNone);
    }
}

namespace {

// The source as the first steps of the import found it.
struct ImportSource {
    // Borrowed from the caller of ImportAudioFile, so it must stay valid for the whole import.
    const char* path = nullptr;
    FileSlot file;
    int64_t fileSize = 0;
    int32_t code = kFtRaw;    // what the file is (FileTypeCode)
    int32_t layout = 0;       // the layout code its samples are read by
    int32_t rawChoice = -1;   // the raw dialog's packed answer, or -1
    // Set by TakeWaveLayout. It allows the file to be kept as the project's sample file and has
    // its marker and broadcast chunks read.
    bool wave = false;
    // Byte position of the first sample in the file.
    int64_t dataOffset = 0;
};

// What step 4 decided about the new project.
struct ImportPlan {
    // PlanProject points np_Name and np_Folder at the two buffers below, so the plan must not be
    // copied or moved once filled and has to live until the project has been created.
    NewProjectParams np{};
    char name[kMaxPath] = {};
    char folder[kMaxPath] = {};
    // Stays false for a RAM project and also for an older hard-disk project, whose samples remain
    // in their own files.
    bool hardDisk = false;
    bool keep = false;        // the samples stay where they are
};

// Steps 1 and 2: ImportFormat reset, the file opened and sized, and what it is. False when
// it cannot be opened (or opened again after the probe).
bool OpenAndProbe(const char* path, int32_t probe, ImportSource* src) {
    // Clears what an earlier import left. Many probe results do not fill the record, and its
    // length of 0 is then what makes ChooseLayout refuse the file.
    ResetImportFormat();
    src->path = path;
    char openPath[kSamplePathBuffer];
    std::snprintf(openPath, sizeof openPath, "%s", path);
    src->file = FileSlot(OpenMmioFile(openPath, kOfRead, 1));
    if (!src->file) return false;
    src->fileSize = plat::MmioSeek(src->file.Get(), 0, 2);
    if (src->fileSize < 0) return false;
    // Without the probe the code stays kFtRaw, so the user is asked for the format whatever the
    // file contains.
    if (probe) {
        // The slot is passed, not the handle, because CheckFile may close the file and put a newly
        // opened handle in its place.
        src->code = CheckFile(src->file.Slot(), path, 0);
        // A file an audio reader took comes back closed; it goes to its decoder by name.
        if (!src->file && src->code != kFtAudioReader) return false;
        if (src->code == kFtAudioReader && (ImportFormat.FormatFlags & kSfSourceAiff)) src->code = kFtQuickTime;
    }
    return true;
}

// Step 3 for a WAVE file: its layout and its length in frames from the data chunk.
bool TakeWaveLayout(ImportSource* src) {
    // On success ImportFormat.DataLength has changed from bytes to frames, so this must run only
    // once after a probe.
    src->wave = true;
    const int64_t declared = SeekWaveData(src->file.Get());
    const int32_t channels = ImportFormat.Channels;
    if (declared >= 0 && channels > 2) ShowChannelCountRefusal(src->path, channels);
    if (declared < 0 || channels < 1 || channels > 2) return false;
    src->dataOffset = plat::MmioSeek(src->file.Get(), 0, 1);
    // The smallest of three sizes counts: the data chunk's own, the one the probe worked out and
    // what the file really holds after the offset. A chunk that claims too much therefore adds no
    // frames.
    const int64_t bytes =
        std::min({declared, int64_t(std::max(ImportFormat.DataLength, 0)), src->fileSize - src->dataOffset});
    int32_t fileBytes;
    switch (src->code) {
    case kFtWave: {
        const int32_t bits = ImportFormat.BitsPerSample;
        fileBytes = bits == 8 ? 1 : bits == 16 ? 2 : bits == 32 ? 4 : 0;
        if (!fileBytes) return false;
        ImportFormat.BytesPerSample = fileBytes;
        // With this code 32 bits means float, as the probe gives 32-bit integers codes of their
        // own. WAVE samples of 8 bits are unsigned, hence layouts 16 and 17.
        src->layout = bits == 16 ? (channels == 2 ? 10 : 11) : bits == 8 ? (channels == 2 ? 16 : 17)
                                                                         : (channels == 2 ? 18 : 19);
        break;
    }
    case kFtPcm32Stereo: case kFtPcm32Mono:
        // 32-bit integers are held as floats.
        fileBytes = 4;
        ImportFormat.BytesPerSample = 4;
        src->layout = channels == 2 ? kFtPcm32Stereo : kFtPcm32Mono;
        break;
    default:
        // 24 and 20-bit samples take 3 bytes in the file and 4 in memory, and their probe codes
        // serve as layout codes too.
        fileBytes = 3;
        ImportFormat.BytesPerSample = 4;
        src->layout = src->code;
        break;
    }
    // Only whole frames count: 1000 bytes of 24-bit stereo give 1000 / 2 / 3 = 166 frames, and the
    // last 4 bytes are dropped.
    ImportFormat.DataLength =
        int32_t(std::min(std::max<int64_t>(bytes, 0) / channels / fileBytes, kMaxValues / channels));
    return true;
}

// Step 3 for headerless data: the raw dialog's format over the rest of the file.
bool TakeRawLayout(ImportSource* src) {
    int32_t rate = ImportFormat.SampleRate;
    src->rawChoice = RawImportDialog(&rate);
    if (src->rawChoice < 0) return false;
    const RawFormatInfo* f = GetRawFormat(src->rawChoice & kRawFormatMask);
    const int32_t channels = (src->rawChoice & kRawStereo) ? 2 : 1;
    src->dataOffset = g_Answer.HeaderLength;
    if (src->dataOffset > src->fileSize) return false;
    // A file of 1044 bytes with a 44-byte header, read as 16-bit stereo, has 1000 / 4 = 250
    // frames. A header as long as the file gives 0, which ChooseLayout then refuses.
    const int64_t frames = (src->fileSize - src->dataOffset) / (int64_t(f->FileBytes) * channels);
    ImportFormat.Channels = channels;
    ImportFormat.BitsPerSample = f->Bits;
    ImportFormat.BytesPerSample = f->MemoryBytes;
    ImportFormat.SampleRate = rate;
    ImportFormat.DataLength = int32_t(std::min(frames, kMaxValues / channels));
    src->layout = channels == 2 ? f->StereoCode : f->MonoCode;
    return true;
}

// The formats other subsystems decode into a project of their own (step 3).
ProjektInfo* HandOver(ProjektInfo* target, ImportSource* src) {
    const char* path = src->path;
    // The decoders get the path and open the file themselves, so this handle is given up first.
    src->file.Close();
    switch (src->code) {
    case kFtQuickTime:
        return svc::media::ImportWithQuickTime(target, path);
    case kFtMidi: case 49: case 50:
        return svc::midi::ImportMidiFile(target, path, nullptr);
    default: break;
    }
    if (HasExtension(path, ".mus")) return svc::windows::OpenMusFile(path);
    ProjektInfo* pi = svc::media::ImportWithDirectShow(target, path);
    // The file was closed above and has to be opened again for its marker chunks. If that fails,
    // the project is still returned, without them.
    if (pi) {
        char p[kSamplePathBuffer];
        std::snprintf(p, sizeof p, "%s", path);
        FileSlot h(OpenMmioFile(p, kOfRead, 0));
        if (h) svc::markers::ReadWaveMarkerChunks(pi, h.Get(), path);
    }
    return pi;
}

// These codes must be sorted out before ChooseLayout, which seeks in the open file: for
// kFtAudioReader the probe has already closed it.
bool IsHandedOver(int32_t code) {
    switch (code) {
    case kFtQuickTime: case kFtMidi: case 49: case 50: case kFtAudioReader: case kFtMediaStream: return true;
    default: return false;
    }
}

// Step 3: the layout the samples are read by, and the file on their first byte. False when
// there is nothing to import.
bool ChooseLayout(ImportSource* src) {
    switch (src->code) {
    case kFtUnknown:
    case kFtOldPlayList:
        return false;
    case kFtRaw:
        if (!TakeRawLayout(src)) return false;
        break;
    case kFtWave24Align6: case kFtWave24Align3: case kFtWave20Align6: case kFtWave20Align3:
    case kFtWave: case kFtPcm32Stereo: case kFtPcm32Mono:
        if (!TakeWaveLayout(src)) return false;
        break;
    default:
        // The older headers: the data follow the tag and the stored format record.
        src->layout = ImportFormat.TypeCode;
        // 8 tag bytes and the 28-byte record put the first sample at byte 36.
        src->dataOffset = 8 + kImportFormatBytes;
        break;
    }
    // This also turns away codes that reach the default case without a stored header, such as
    // project or session files: their probes leave the length at 0.
    return ImportFormat.DataLength > 0 && (ImportFormat.Channels == 1 || ImportFormat.Channels == 2) &&
           plat::MmioSeek(src->file.Get(), src->dataOffset, 0) == src->dataOffset;
}

// Step 4: the new project's record, its kind and where its samples go. False on Cancel.
bool PlanProject(const ImportSource& src, int32_t askType, int32_t importOption, int32_t keepFile, ImportPlan* plan) {
    NewProjectParams& np = plan->np;
    const char* path = src.path;
    np.np_Length = ImportFormat.DataLength;
    np.np_Rate = ImportFormat.SampleRate;
    // 24-bit data becomes a 32-bit float project. 20-bit data in 3 bytes takes the same way,
    // because the probe records it as 24.
    np.np_Bits = ImportFormat.BitsPerSample == 24 ? 32 : ImportFormat.BitsPerSample;
    np.np_Tracks = 1;
    np.np_Kind = kProjektWave;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    np.np_Imported = importOption;
    np.np_Name = plan->name;
    np.np_Folder = plan->folder;
    if (src.code == kFtOldHdProjekt) {
        // The samples stay in the older files.
        np.np_Format = kSdkExistingFile;
        GetDirOfPath(path, plan->folder);
        svc::settings::KindFolder(kFolderKindImport, plan->folder);
        GetNameOfPath(path, plan->name);
        SetFileExtension(plan->name, kExtHDP, 1);
        std::snprintf(np.np_SourcePath, sizeof np.np_SourcePath, "%s", path);
        // Makes ReadIntoProject skip the samples, so only the older lists are read.
        plan->keep = true;
    } else {
        bool ram = false;
        // Without the question the project goes to hard disk. The raw dialog has already offered
        // the choice, so its answer is used instead of asking twice; in the other dialog any
        // answer but 1 means RAM.
        if (askType) {
            if (src.rawChoice >= 0) ram = (src.rawChoice & kRawRam) != 0;
            else
                ram = AskTwoChoices(GetResString(kTextWhichType, "Which Project Type?"), kTextWaveProject,
                                    kTextRamProject, nullptr, 0) != 1;
        }
        if (ram) {
            np.np_Format = kSdkRam;
            GetDirOfPath(path, plan->folder);
            GetNameOfPath(path, plan->name);
            SetFileExtension(plan->name, kExtRAP, 1);
        } else {
            plan->hardDisk = true;
            np.np_Format = 0x22;
            // Only a WAVE file can serve as the project's sample file unchanged.
            if (keepFile && src.wave && src.code == kFtWave) {
                np.np_Format |= kSfKeepFileTime;
                GetDirOfPath(path, plan->folder);
                GetNameOfPath(path, plan->name);
                plan->keep = true;
            } else if (!AskImportTarget(path, plan->folder, plan->name)) {
                return false;
            }
            // AskImportTarget returns the name of the sample file; the project takes the same stem
            // with its own extension.
            SetFileExtension(plan->name, kExtHDP, 1);
        }
    }
    // 0xA0 joins the WAVE bit 0x20 and the stereo bit 0x80.
    if (IsStereoLayout(src.layout)) np.np_Format |= 0xA0;
    return true;
}

// Step 5: the samples, marker chunks, broadcast data and the older lists into the new
// project. True when Escape stopped the reading.
bool ReadIntoProject(ProjektInfo* pi, ImportSource* src, bool keep) {
    plat::MmioHandle file = src->file.Get();
    // Both are cleared first so that an Escape pressed before this import does not stop it at
    // once.
    ContinueProcessing = 1;
    DiscardEscapeState();
    // Cancelling is enabled only while samples are read, and the caller's setting is put back
    // before any return.
    const int32_t cancel = CancelEnabled;
    CancelEnabled = 1;
    if (!keep) ReadSamplesByLayout(pi, file, src->layout, src->path);
    CancelEnabled = cancel;
    // An aborted project is deleted by FinishImport, so its markers and lists are not worth
    // reading.
    if (!ContinueProcessing) return true;
    if (src->wave) {
        svc::markers::ReadWaveMarkerChunks(pi, file, src->path);
        if (SampleInfo* first = FirstTrack(pi)) ReadBroadcastChunks(pi, first, file);
    }
    if (src->code == kFtOldHdProjekt && plat::MmioSeek(file, 8 + kImportFormatBytes, 0) >= 0)
        svc::markers::ReadOlderProjectLists(pi, file, 0);
    return false;
}

// Step 6: the project's state after the import; an aborted or unwritten one is closed and
// its files deleted.
ProjektInfo* FinishImport(ProjektInfo* pi, ImportSource* src, const ImportPlan& plan, int32_t askType, bool aborted) {
    pi->pi_Displays = 1;
    // A hard-disk import, or one made without asking, starts out as saved; otherwise one pending
    // edit marks the project as not yet saved.
    if (plan.hardDisk || !askType) {
        pi->pi_Saved = 1;
        pi->pi_EditCount = 0;
    } else {
        pi->pi_Saved = 0;
        pi->pi_EditCount = 1;
    }
    src->file.Close();
    // The order of the tests matters: an aborted import writes no pages, and neither does a RAM
    // project or one whose samples stay in their file. Only a failed write of a new sample file
    // leads to deletion here.
    if (aborted || (plan.hardDisk && !plan.keep && !WriteAllPagesForProjekt(pi))) {
        ImportCloseDeleteFiles(pi);
        return nullptr;
    }
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    svc::view::RedrawProject(pi);
    return pi;
}

} // namespace

// Returns the new project, or null on refusal, Cancel, Escape or failure. The target matters only
// for formats handed to another decoder; the others get a document of their own. On each early
// return the FileSlot inside src closes the file.
ProjektInfo* ImportAudioFile(ProjektInfo* target, const char* path, int32_t askType, int32_t importOption,
                             int32_t probe, int32_t keepFile) {
    // The path and names taken from it are copied into buffers of kMaxPath bytes, so a longer one
    // is refused at the start.
    if (!path || !*path || std::strlen(path) >= size_t(kMaxPath)) return nullptr;
    ImportSource src;
    if (!OpenAndProbe(path, probe, &src)) return nullptr;
    if (IsHandedOver(src.code)) return HandOver(target, &src);
    if (!ChooseLayout(&src)) return nullptr;
    ImportPlan plan;
    if (!PlanProject(src, askType, importOption, keepFile, &plan)) return nullptr;
    ProjektInfo* pi = svc::windows::NewDocument(&plan.np, 0);
    if (!pi) return nullptr;
    const bool aborted = ReadIntoProject(pi, &src, plan.keep);
    return FinishImport(pi, &src, plan, askType, aborted);
}
