/*
 * Builds the multi-line description of a media file that a file dialog or list can show.
 * BuildFileInfoText picks a describer by file extension: MIDI summary, wave reader with a probe as
 * second try, or the general audio readers. Each describer appends to the caller's string only
 * after its last check that can fail, so a false result leaves the text empty for the next try.
 * When none succeeds, the extension and the size on disk stand in.
 */
#include "media/FileInfoText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "controls/units/TimeUnits.h"
#include "core/AudioReader.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "media/ReaderFactory.h"
#include "media/WaveCodec.h"
#include "midi/MidiSummary.h"
#include "platform/base/Mmio.h"
#include "project/FileProbe.h"

namespace {

const char* Label(int32_t id, const char* text) { return LoadResString(id, text); }
const char* FileTypeLabel() { return Label(1073, "   File type:\t"); }

// Gives -1 for a missing path and for anything but a regular file. The part file loop and the
// final fallback rely on this to tell absent from empty, which is 0.
int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

// The extension with its dot, or "" (a dot inside a folder name is none).
std::string ExtensionOf(const char* path) {
    // The last dot counts only with no slash behind it: "/a.b/song" gives "", "/a.b/song.wav"
    // gives ".wav".
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strchr(dot, '/')) return {};
    return dot;
}

bool FileInfoTextIs(const std::string& ext, const char* e) { return strcasecmp(ext.c_str(), e) == 0; }

void Append(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* text, const char* format, ...) {
    // One call adds at most 1023 characters; vsnprintf cuts the rest and terminates the line.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *text += line;
}

void AppendLength(std::string* text, int64_t frames, int32_t rate) {
    char code[kTimeTextSize], count[kTimeTextSize];
    // The time code formatter gets a 32-bit position, so very long files show a capped time, while
    // the sample count beside it keeps the full 64-bit value.
    const int32_t at = int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX));
    FormatSyncSmpte(code, rate, at, 0);
    FormatSampleCount64(count, frames);
    Append(text, "%s%s  (%s Samples)\n", Label(1074, "   Audio Length:\t"), code, count);
}

void AppendSize(std::string* text, int64_t bytes) {
    char size[kTimeTextSize];
    FormatByteSize(size, bytes);
    Append(text, "%s%s", Label(1075, "   File Size:\t"), size);
}

// A text field of a record, cut at its end or its first line break and fitted.
std::string Field(const uint8_t* p, size_t n, FitInfoLineFn fit, void* context) {
    // Record fields may fill their whole width without a terminator. The zeroed buffer is larger
    // than the widest field read here (256 bytes), so the copy always ends in a zero and fit has
    // some room to edit in place.
    char s[300] = {};
    std::memcpy(s, p, std::min(n, sizeof s - 1));
    CutAtLineBreak(s);
    if (fit && s[0]) fit(context, s, sizeof s);
    return s;
}

bool Midi(const char* path, std::string* text) {
    MidiFileSummary m{};
    if (!ReadMidiFileSummary(path, &m)) return false;
    // The format shown is derived from the track count: more than one track reads as 1, otherwise
    // 0.
    Append(text, "%sMIDI  (Format %d)\n", FileTypeLabel(), m.ms_Tracks > 1 ? 1 : 0);
    Append(text, "%s%d\n", Label(1097, "   Tracks:\t"), m.ms_Tracks);
    Append(text, "%s%0.3f BPM\n\n", Label(1096, "   Tempo:\t"), m.ms_Tempo);
    // A length of 61500 ms becomes (61 + 1) * 1000 = 62000, which is 62 whole seconds at rate
    // 1000.
    char code[kTimeTextSize];
    // Whole seconds + 1, given in milliseconds: at a rate of 1 the time code's half-sample
    // rounding would add half a second.
    FormatSyncSmpte(code, 1000, int32_t(std::clamp<int64_t>((m.ms_LengthMs / 1000 + 1) * 1000, 0, INT32_MAX)), 0);
    Append(text, "%s%s  (%d %s)\n", Label(1074, "   Audio Length:\t"), code, m.ms_Notes, Label(1095, "Notes"));
    AppendSize(text, SizeOf(path));
    return true;
}

// The wave reader's 776-byte record: data offset, length, end of the audio data, file type,
// codec name, the source format and the broadcast fields.
bool Wave(const char* path, const std::string& ext, std::string* text, FitInfoLineFn fit, void* context) {
    std::unique_ptr<AudioReader2> reader(CreateAcmReaderForFile(path, 1));
    if (!reader || reader->Probe(path) != 0 || reader->Open(path, nullptr, 0, nullptr) != kReaderOk) return false;
    uint8_t r[kWaveFileInfoBytes] = {};
    // The record's first four bytes carry its size into GetFileInfo. The results are copied out of
    // r by offset with memcpy, which needs no alignment, and they stay valid after the reader is
    // closed.
    const int32_t size = kWaveFileInfoBytes;
    std::memcpy(r, &size, 4);
    const bool ok = reader->GetFileInfo(r) == kReaderOk;
    reader->Close();
    if (!ok) return false;
    int64_t frames = 0, end = 0;
    std::memcpy(&frames, r + 8, 8);
    std::memcpy(&end, r + 16, 8);
    ReaderWaveFormat f{};
    std::memcpy(&f, r + 152, sizeof f);
    // Starts from the end of the audio data, not the size on disk, so whatever follows the audio
    // in the main file is not counted.
    int64_t bytes = end;
    if (FileInfoTextIs(ext, ".wav")) {
        uint32_t offset = 0;
        std::memcpy(&offset, r + 4, 4);
        // Frames the main file alone can hold: with end 4044, offset 44 and 4 bytes a frame, 4000
        // / 4 = 1000. A reported length above that already includes the part files, and adding
        // them again would double them. A zero block size gives 0 instead of a division by zero.
        const int64_t inMain = f.wf_BlockAlign ? std::max<int64_t>(0, end - int64_t(offset)) / f.wf_BlockAlign : 0;
        // The reader counts part files in for the data it reads in place; others are added here.
        const bool counted = frames > inMain;
        // Parts are numbered from 1 without gaps; the first missing one ends the search. Their
        // bytes always count towards the size, their frames only when the reader left them out.
        for (int32_t k = 1; k <= 99; ++k) {
            const int64_t part = SizeOf(WavePartPath(path, k));
            if (part < 0) break;
            bytes += part;
            if (!counted && f.wf_BlockAlign) frames += part / f.wf_BlockAlign;
        }
    }
    const std::string type = Field(r + 24, 64, nullptr, nullptr), codec = Field(r + 88, 64, nullptr, nullptr);
    const std::string description = Field(r + 170, 256, fit, context);
    const std::string originator = Field(r + 170 + 256, 32, fit, context);
    const std::string reference = Field(r + 170 + 288, 32, nullptr, nullptr);
    // One filled field is enough. The reference is only tested, never printed, so a file with
    // nothing else still gets the broadcast layout with empty lines.
    const bool broadcast = !description.empty() || !originator.empty() || !reference.empty();
    if (broadcast) {
        Append(text, "%sBroadcast Wave %s\n", FileTypeLabel(), codec.c_str());
        Append(text, "%s%s\n", Label(1569, "   Description:\t"), description.c_str());
        Append(text, "%s%s\n", Label(1570, "   Originator:\t"), originator.c_str());
    } else {
        Append(text, "%s%s", FileTypeLabel(), type.c_str());
        if (!codec.empty()) Append(text, "\n%s%s", Label(1085, "   Codec:\t"), codec.c_str());
        *text += "\n";
    }
    Append(text, "%s%u Hz, ", Label(1086, "   Format:\t"), f.wf_Rate);
    // A format without a sample width, as compressed ones may have, leaves the bit depth out.
    if (f.wf_Bits) Append(text, "%d Bit%s, ", f.wf_Bits, f.wf_Tag == 3 ? " (Float)" : "");
    // Widened to 64 bits before the multiplication so that high rates cannot overflow; 176400
    // bytes a second give 1411 kBit/s.
    Append(text, "%s, %u kBit/s", f.wf_Channels == 1 ? "Mono" : "Stereo", uint32_t(uint64_t(f.wf_AvgBytes) * 8 / 1000));
    *text += broadcast ? "\n" : "\n\n";
    AppendLength(text, frames, int32_t(f.wf_Rate));
    AppendSize(text, bytes);
    return true;
}

// WAVE files the wave reader leaves to the sample store (float data): the probe's format.
bool ProbedWave(const char* path, std::string* text) {
    char name[kMaxPath + 1];
    std::snprintf(name, sizeof name, "%s", path);
    plat::MmioHandle h = OpenMmioFile(name, plat::kMmioRead, 0);
    if (!h) return false;
    // CheckFile reports through the global ImportFormat. The previous value is put back once the
    // result is copied, so describing a file does not disturb an import that uses it.
    const ImportFormatInfo kept = ImportFormat;
    const int32_t code = CheckFile(&h, name, 1);
    // CheckFile gets the handle's address and may change it, hence the test before closing.
    if (h) CloseMmioFile(h);
    const ImportFormatInfo f = ImportFormat;
    ImportFormat = kept;
    if (code != kFtWave || f.Channels < 1 || f.BitsPerSample < 1 || f.SampleRate < 1) return false;
    // Sample widths round up to whole bytes: 20 bits take 3, so a stereo frame has 6. The check
    // above keeps this from being zero where it divides the data length.
    const int32_t frameBytes = f.Channels * ((f.BitsPerSample + 7) / 8);
    Append(text, "%sMicrosoft Wave\n", FileTypeLabel());
    Append(text, "%s%d Hz, %d Bit%s, %s, %d kBit/s\n\n", Label(1086, "   Format:\t"), f.SampleRate, f.BitsPerSample,
           f.BitsPerSample >= 32 ? " (Float)" : "", f.Channels == 1 ? "Mono" : "Stereo",
           int32_t(int64_t(f.SampleRate) * frameBytes * 8 / 1000));
    AppendLength(text, f.DataLength > 0 ? f.DataLength / frameBytes : 0, f.SampleRate);
    AppendSize(text, SizeOf(path));
    return true;
}

bool Other(const char* path, std::string* text) {
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> reader(CreateAudioReader(path, &kind, 1));
    if (!reader || reader->Probe(path) != 0) return false;
    // Some readers know the length only once open; the probe's description is the fallback.
    AudioReaderInfo info{};
    const bool opened = reader->Open(path, nullptr, 0, nullptr) == kReaderOk;
    if (!opened || reader->GetInfo(&info, 1) != kReaderOk) {
        if (opened) reader->Close();
        // The record is cleared so that nothing from the failed attempt survives, and Probe runs
        // again because Open has been tried since the first one.
        info = AudioReaderInfo{};
        if (reader->Probe(path) != 0 || reader->GetInfo(&info, 1) != kReaderOk) return false;
    }
    reader->Close();
    // Each line depends on its own valid bit, so a reader that fills only part of the record gives
    // a shorter text.
    if (info.ri_Valid & kRiFileKind) Append(text, "%s%s\n", FileTypeLabel(), ReaderFileKindName(info.ri_FileKind));
    if (info.ri_Valid & kRiDescription) {
        // The extra zero byte terminates a description that fills its whole field.
        char d[sizeof info.ri_Description + 1] = {};
        std::memcpy(d, info.ri_Description, sizeof info.ri_Description);
        Append(text, "%s%s\n\n", Label(1086, "   Format:\t"), d);
    }
    if (info.ri_Valid & kRiFormat) AppendLength(text, info.ri_Length, int32_t(info.ri_Format.wf_Rate));
    AppendSize(text, GetLargeWaveSize(path));
    return true;
}

}  // namespace

const char* ReaderFileKindName(int32_t kind) {
    switch (kind) {
        case kRfMp3: return "MPEG Layer 3";
        case kRfAiff: return "AIFF";
        case kRfSd2: return "Sound Designer II";
        case kRfOgg: return "Ogg Vorbis";
        case kRfMpeg: return "MPEG";
        case kRfMpeg1Layer2: return "MPEG 1  Layer 2";
        case kRfMpeg2Layer1: return "MPEG 2  Layer 1";
        case kRfMpeg2Layer2: return "MPEG 2  Layer 2";
        default: return "Unknown File Type";
    }
}

int32_t BuildFileInfoText(const char* path, std::string* text, FitInfoLineFn fit, void* context) {
    if (!text) return 0;
    text->clear();
    if (!path) return 0;
    const std::string ext = ExtensionOf(path);
    bool described = false;
    if (FileInfoTextIs(ext, ".mid"))
        described = Midi(path, text);
    else if (FileInfoTextIs(ext, ".wav") || FileInfoTextIs(ext, ".wa0") || FileInfoTextIs(ext, ".wa1") || FileInfoTextIs(ext, ".avi"))
        described = Wave(path, ext, text, fit, context) || (!FileInfoTextIs(ext, ".avi") && ProbedWave(path, text));
    else if (!ext.empty())
        described = Other(path, text);
    if (!described) text->clear();
    const int64_t size = SizeOf(path);
    // "song.xyz" shows XYZ as its type, followed by the size. A path that is no regular file
    // leaves the text empty.
    if (text->empty() && size >= 0) {
        std::string upper = ext.empty() ? std::string() : ext.substr(1);
        // The cast matters: toupper is undefined for negative values, which bytes above 127 can be
        // in a plain char.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        Append(text, "%s%s\n", FileTypeLabel(), upper.c_str());
        AppendSize(text, size);
    }
    // The result depends on the extension alone, not on whether a description was found: a missing
    // "x.wav" returns 1 with an empty text.
    return ext.empty() || FileInfoTextIs(ext, ".mus") || FileInfoTextIs(ext, ".vxv") ? 0 : 1;
}
