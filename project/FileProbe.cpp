#include "project/FileProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ErrorLog.h"
#include "core/Memory.h"
#include "core/Paths.h"
#include "core/SampleFile.h"
#include "core/UserServices.h"
#include "core/WaveHeader.h"
#include "core/services/MediaService.h"
#include "core/services/SettingsService.h"
#include "core/TextCopy.h"
#include "platform/base/Thread.h"

ImportFormatInfo ImportFormat = {0, 8, 1, 1, 0, 44100, 0};

namespace {

constexpr uint32_t kFormTolm = plat::FourCC('T', 'O', 'L', 'M');
constexpr uint32_t kFileProbeFormWave = plat::FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFileProbeFmt = plat::FourCC('f', 'm', 't', ' ');
constexpr uint32_t kFileProbeData = plat::FourCC('d', 'a', 't', 'a');

constexpr int32_t kReopenRetries = 50;
constexpr uint32_t kReopenSleepMs = 100;
constexpr int32_t kTcdProbeBytes = 2334;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// String-table text by number, the English text when the table has none.
void ShowTextId(int32_t id, const char* english) {
    const char* text = svc::settings::LoadResString(id);
    ShowMessage(text && *text ? text : english, kMbOk);
}

bool Rewind(plat::MmioHandle file) { return file && plat::MmioSeek(file, 0, 0) == 0; }

// Bytes read at the current position (0 for a null handle or an error).
int32_t ReadSome(plat::MmioHandle file, void* buffer, int32_t length) {
    if (!file) return 0;
    return std::max(plat::MmioRead(file, buffer, length), 0);
}

int64_t FileEnd(plat::MmioHandle file) {
    const int64_t here = plat::MmioSeek(file, 0, 1);
    const int64_t end = plat::MmioSeek(file, 0, 2);
    if (here >= 0) plat::MmioSeek(file, here, 0);
    return end;
}

int32_t IsEdlFileName(plat::MmioHandle, const char* path) { return HasExtension(path, kExtEDL); }

int32_t IsTcdFileHead(plat::MmioHandle file, const char*) {
    static uint8_t buffer[kTcdProbeBytes];
    return ReadSome(file, buffer, kTcdProbeBytes) >= 4 && std::memcmp(buffer, "CDif", 4) == 0;
}

// The first top-level chunk of a "TOLM" form that names its kind; 0 when there is none.
int32_t ProbeKindChunk(plat::MmioHandle file) {
    if (!Rewind(file)) return 0;
    plat::MmioChunk form;
    form.fccType = kFormTolm;
    if (plat::MmioDescend(file, &form, nullptr, plat::kMmioFindRiff) != plat::kMmioOk) return 0;
    plat::MmioChunk chunk;
    while (plat::MmioDescend(file, &chunk, &form, 0) == plat::kMmioOk) {
        switch (chunk.ckid) {
        case plat::FourCC('S', 'V', 'I', 'P'): return kFtVipFile;
        case plat::FourCC('S', 'H', 'D', 'P'): return kFtHdProjektFile;
        case plat::FourCC('S', 'R', 'A', 'P'): return kFtRamProjektFile;
        case plat::FourCC('S', 'O', 'B', 'J'): return kFtObjectFile;
        case plat::FourCC('S', 'M', 'I', 'X'): return kFtMixerSetup;
        default: break;
        }
        // Each step moves forward by at least a chunk header, so a damaged size ends the walk.
        if (plat::MmioAscend(file, &chunk) != plat::kMmioOk) break;
    }
    return 0;
}

// An older header ("KORH", "KORR") whose values no loader can use is refused here.
bool PlausibleOldHeader(const ImportFormatInfo& f) {
    return f.Channels >= 1 && f.Channels <= 2 && f.BitsPerSample >= 1 && f.BitsPerSample <= 32 && f.SampleRate > 0 &&
           f.DataLength >= 0;
}

int32_t ReadOldHeader(plat::MmioHandle file, int32_t code) {
    uint8_t raw[kImportFormatBytes];
    if (ReadSome(file, raw, kImportFormatBytes) != kImportFormatBytes) return kFtUnknown;
    ImportFormatInfo f;
    ImportFormatFromBytes(raw, &f);
    if (!PlausibleOldHeader(f)) {
        DeadLocksDetected("CheckFile: older project header with impossible format values", "FileProbe", __LINE__, 0);
        return kFtUnknown;
    }
    ImportFormat = f;
    return code;
}

} // namespace

void ResetImportFormat() { ImportFormat = ImportFormatInfo{0, 8, 1, 1, 0, 44100, 0}; }

int32_t GetImportDataLength() { return ImportFormat.DataLength; }

void SetImportDataLength(int32_t length) { ImportFormat.DataLength = length; }

void ImportFormatFromBytes(const uint8_t* b, ImportFormatInfo* out) {
    out->TypeCode = int32_t(Le32(b));
    out->BitsPerSample = int32_t(Le32(b + 4));
    out->BytesPerSample = int32_t(Le32(b + 8));
    out->Channels = int32_t(Le32(b + 12));
    out->DataLength = int32_t(Le32(b + 16));
    out->SampleRate = int32_t(Le32(b + 20));
    out->FormatFlags = Le32(b + 24);
}

void ShowChannelCountRefusal(const char* path, int32_t channels) {
    char text[kMaxPath + 128];
    std::snprintf(text, sizeof text, "The file\n%s\nhas %d audio channels.\nOnly mono and stereo files can be opened.",
                  path ? path : "", int(channels));
    ShowMessage(text, kMbOk);
}

int32_t IsSessionFile(plat::MmioHandle file, const char* path) {
    if (!path || std::strlen(path) < 4 || !HasExtension(path, ".KOR")) return 0;
    char head[10];
    return ReadSome(file, head, 10) == 10 && std::memcmp(head, "MainWindow", 10) == 0;
}

int32_t ProbeRiffFile(plat::MmioHandle file) {
    if (!file) return kFtUnknown;
    if (const int32_t kind = ProbeKindChunk(file)) return kind;

    if (!Rewind(file)) return kFtUnknown;
    const int64_t fileEnd = FileEnd(file);
    plat::MmioChunk riff;
    riff.fccType = kFileProbeFormWave;
    if (plat::MmioDescend(file, &riff, nullptr, plat::kMmioFindRiff) != plat::kMmioOk) return kFtUnknown;

    plat::MmioChunk fmt;
    fmt.ckid = kFileProbeFmt;
    if (plat::MmioDescend(file, &fmt, &riff, plat::kMmioFindChunk) != plat::kMmioOk) {
        ShowTextId(21232, "The wave file is defective!");
        return kFtUnknown;
    }
    // A chunk that claims more than the file holds is a short read; only the 16 bytes of the
    // PCM format (40 of an extensible one) are used, so nothing larger is read into memory.
    if (int64_t(fmt.dataOffset) + int64_t(fmt.cksize) > fileEnd) {
        ShowTextId(21392, "Failed to read format chunk!");
        return kFtUnknown;
    }
    if (fmt.cksize < 16) {
        ShowTextId(21232, "The wave file is defective!");
        return kFtUnknown;
    }
    // The plain 16 bytes, and the extension of an extensible chunk.
    uint8_t raw[kWaveExtensibleBytes] = {};
    const int32_t want = int32_t(std::min<uint32_t>(fmt.cksize, kWaveExtensibleBytes));
    WaveFmtInfo info;
    if (ReadSome(file, raw, want) != want || !ParseWaveFormat(raw, want, &info)) {
        ShowTextId(21392, "Failed to read format chunk!");
        return kFtUnknown;
    }
    const uint16_t tag = info.tag;
    const uint16_t channels = info.channels;
    const uint32_t rate = info.rate;
    const uint16_t blockAlign = info.blockAlign;
    const uint16_t bits = info.bits;
    if (tag == 0x0050) return kFtWaveMpeg;
    if (tag != 1 && tag != 3) return kFtUnknown;
    // No loader can lay out data without channels, rate, width or frame size.
    if (channels == 0 || rate == 0 || rate > 0x7FFFFFFFu || bits == 0 || blockAlign == 0) {
        ShowTextId(21232, "The wave file is defective!");
        return kFtUnknown;
    }

    ImportFormat.BitsPerSample = bits;
    ImportFormat.Channels = channels;
    ImportFormat.SampleRate = int32_t(rate);
    ImportFormat.FormatFlags = channels == 1 ? 0x60u : (channels == 2 ? 0xA0u : 0x20u);

    if (plat::MmioAscend(file, &fmt) != plat::kMmioOk) {
        ShowTextId(21391, "WAVE file has no data chunk !");
        return kFtUnknown;
    }
    plat::MmioChunk data;
    data.ckid = kFileProbeData;
    if (plat::MmioDescend(file, &data, &riff, plat::kMmioFindChunk) != plat::kMmioOk) {
        ShowTextId(21391, "WAVE file has no data chunk !");
        return kFtUnknown;
    }
    ImportFormat.TypeCode = kFtWave;
    // The loaders read DataLength bytes: a size of 0 is a header that was never finished and
    // means "to the end"; a size past the end of the file (or past 31 bits) is cut to the
    // whole frames that are there.
    const int64_t available = std::max<int64_t>(0, fileEnd - int64_t(data.dataOffset));
    int64_t length = data.cksize == 0 ? available : int64_t(data.cksize);
    if (length > available || length > 0x7FFFFFFF) {
        length = std::min<int64_t>(available, 0x7FFFFFFF);
        length -= length % blockAlign;
    }
    ImportFormat.DataLength = int32_t(length);

    if (bits == 32) return tag == 1 ? (channels == 2 ? kFtPcm32Stereo : kFtPcm32Mono) : kFtWave;
    if (bits == 24 || bits == 20) {
        int32_t code = kFtWave;
        if (blockAlign == 6) code = bits == 24 ? kFtWave24Align6 : kFtWave20Align6;
        if (blockAlign == 3) code = bits == 24 ? kFtWave24Align3 : kFtWave20Align3;
        if (code != kFtWave) ImportFormat.BitsPerSample = 24;
        return code;
    }
    return kFtWave;
}

namespace {
// Files of more than two channels keep the loaders' refusal, which names their count.
bool WaveLayoutLoads() {
    const int32_t bits = ImportFormat.BitsPerSample;
    return ImportFormat.Channels > 2 || bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32;
}
}  // namespace

int32_t CheckFile(plat::MmioHandle* slot, const char* path, int32_t quiet) {
    if (!slot || !path) return kFtUnknown;
    // The first bytes, read once for the probes that look at them; each answer leaves the
    // file where that probe's own read left it.
    Rewind(*slot);
    char head[10];
    const int32_t got = ReadSome(*slot, head, 10);
    if (got >= 4 && std::memcmp(head, "MThd", 4) == 0) {
        plat::MmioSeek(*slot, 4, 0);
        return kFtMidi;
    }
    if (got == 10 && std::memcmp(head, "MainWindow", 10) == 0 && std::strlen(path) >= 4 && HasExtension(path, ".KOR"))
        return kFtSession;
    if (IsEdlFileName(*slot, path)) {
        Rewind(*slot);
        return kFtEdl;
    }
    if (got >= 4 && std::memcmp(head, "CDif", 4) == 0) {
        Rewind(*slot);
        if (IsTcdFileHead(*slot, path)) return kFtCdLayout;
    }

    const int32_t riff = ProbeRiffFile(*slot);
    // A WAVE of a sample width no loader takes (64-bit float, odd widths) goes to the media
    // layer when that decodes it.
    if (riff == kFtWave && !quiet && !WaveLayoutLoads() && svc::media::ProbeWithDirectShow(path) == 1)
        return kFtMediaStream;
    switch (riff) {
    case kFtWave24Align6: case kFtWave24Align3: case kFtWave20Align6: case kFtWave20Align3:
    case kFtWave: case kFtVipFile: case kFtHdProjektFile: case kFtRamProjektFile: case kFtObjectFile:
    case kFtMixerSetup:
        return riff;
    default: break;
    }

    CloseMmioFile(*slot);
    *slot = nullptr;
    if (svc::media::ProbeWithAudioReader(path)) return kFtAudioReader;

    char name[kSamplePathBuffer];
    CopyText(name, sizeof name, path);
    *slot = OpenMmioFile(name, kOfRead, 0);
    if (!*slot) {
        WriteErrorLog("CheckFile: reopen failed", 0);
        for (int32_t i = 0; i < kReopenRetries && !*slot; ++i) {
            plat::SleepMs(kReopenSleepMs);
            std::snprintf(name, sizeof name, "%s", path);
            *slot = OpenMmioFile(name, kOfRead, 0);
        }
        if (!*slot) WriteErrorLog("CheckFile: reopen loop failed also", 0);
    }

    const char* ext = PathExtension(path);
    if (!*ext || HasExtension(path, ".L") || HasExtension(path, ".R")) return kFtRaw;
    // A sound 32-bit integer WAVE that no reader took is never headerless data: the import
    // reads it by its layout code.
    if (riff == kFtPcm32Stereo || riff == kFtPcm32Mono) return riff;

    Rewind(*slot);
    char tag[4];
    if (ReadSome(*slot, tag, 4) != 4) return kFtUnknown;
    if (std::memcmp(tag, "TOLM", 4) == 0) {
        if (ReadSome(*slot, tag, 4) != 4) return kFtUnknown;
        if (std::memcmp(tag, "KORH", 4) == 0) return ReadOldHeader(*slot, kFtOldHdProjekt);
        if (std::memcmp(tag, "KORR", 4) == 0) return ReadOldHeader(*slot, kFtOldRamProjekt);
        if (std::memcmp(tag, "PLAY", 4) == 0) return kFtOldPlayList;
        if (std::memcmp(tag, "VIP ", 4) == 0) return kFtOldVip;
        if (std::memcmp(tag, "VIP2", 4) == 0) return kFtOldVip2;
        if (std::memcmp(tag, "VIP3", 4) == 0) return kFtOldVip3;
        return kFtUnknown;
    }

    if (quiet) return kFtUnknown;
    if (svc::media::ProbeWithQuickTime(path)) return kFtQuickTime;
    Rewind(*slot);
    const int32_t stream = svc::media::ProbeWithDirectShow(path);
    if (stream == 1) return kFtMediaStream;
    if (stream == -1) return kFtUnknown;
    Rewind(*slot);
    return kFtRaw;
}
