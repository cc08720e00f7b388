/*
 * Maps an export kind number to a new exporter, to its display data and to the reason it cannot be
 * made, and converts project and sample data to what exporters take. FillProjectWaveFormat derives
 * the source format, OpenExporter passes such a format on, and ExporterWriteBlock then feeds the
 * audio as frame blocks. The caller owns the exporter that CreateExporter returns.
 */
#include "media/Exporter.h"

#include <cstdio>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "media/Aiff.h"
#include "media/OggVorbis.h"
#include "media/Mp2Export.h"
#include "media/Mp3Export.h"
#include "media/ReaderFactory.h"
#include "media/WaveCodec.h"
#include "media/WindowsMediaExport.h"
#include "media/RealMediaExport.h"

void (*ExportShowFileHook)(const char* path) = nullptr;

int32_t VideoExport2::ShowResult() { return kReaderOk; }


VideoExport2* CreateExporter(int32_t kind) {
    // An exception from a factory ends as null, so callers need one test for every way of failing.
    try {
        switch (kind) {
        case 0: return CreateWaveCodecExporter();
        case 1: return CreateMp3Exporter();
        case 2: return CreateMp2Exporter();
        case 3: return CreateWindowsMediaExporter();
        case 4: return CreateRealMediaExporter();
        case 5: return CreateAiffExporter();
        case 7: return CreateOggExporter();
        default: return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

const char* ExportUnavailableText(int32_t kind) {
    // Shared by the calls: a returned text holds only until the next call that writes one, so a
    // caller that keeps it must copy it.
    static char text[160];
    switch (kind) {
    case 1: {
        // Making an exporter and deleting it at once is the test; null means the library is
        // missing.
        VideoExport2* probe = CreateMp3Exporter();
        delete probe;
        if (probe) return nullptr;
        std::snprintf(text, sizeof text, "MP3 (needs %s)", Mp3EncoderLibrary());
        return text;
    }
    case 2: {
        VideoExport2* probe = CreateMp2Exporter();
        delete probe;
        if (probe) return nullptr;
        std::snprintf(text, sizeof text, "MPEG (needs %s)", Mp2EncoderMissing());
        return text;
    }
    case 3:
    case 4: {
        const std::string missing = kind == 3 ? WindowsMediaMissing() : RealMediaMissing();
        if (missing.empty()) return nullptr;
        // Copied into the static buffer because missing is destroyed on return.
        std::snprintf(text, sizeof text, "%s", missing.c_str());
        return text;
    }
    default: return nullptr;
    }
}

int32_t OpenExporter(VideoExport2* exporter, const char* path, const ReaderWaveFormat* source) {
    if (!exporter) return kReaderFailed;
    try {
        return exporter->Open(path, 0, 0, 0, source, 0);
    } catch (...) {
        return kReaderFailed;
    }
}

void FillProjectWaveFormat(ProjektInfo* pi, ReaderWaveFormat* f, int32_t forceMono) {
    if (!pi || !f) return;
    *f = ReaderWaveFormat{};
    f->wf_Tag = 1;
    SampleInfo* first = FirstTrack(pi);
    int32_t channels = 2, rate = pi->pi_Rate, bits = 16;
    if (pi->pi_Kind == kProjektWave && first) {
        // Exactly two tracks count as one stereo pair; otherwise the first track's own channel
        // count decides.
        channels = TrackCount(pi) == 2 ? 2 : first->si_Channels;
        rate = first->si_Rate;
        int32_t isFloat = 0;
        bits = GetProjectSampleBits(pi, &isFloat);
    }
    if (forceMono) channels = 1;
    f->wf_Channels = uint16_t(channels);
    f->wf_Rate = uint32_t(rate);
    f->wf_Bits = uint16_t(bits);
    // Comes after forceMono so that the sizes match the final channel count: 24 bits in stereo
    // give 24 * 2 / 8 = 6 bytes a frame, and 264600 bytes a second at 44100 Hz.
    f->wf_BlockAlign = uint16_t(bits * channels / 8);
    f->wf_AvgBytes = uint32_t(f->wf_BlockAlign) * uint32_t(rate);
}

int32_t ExporterWriteBlock(VideoExport2* exporter, SampleInfo* first, const void* data, int64_t valuePos,
                           int32_t values) {
    if (!exporter) return 1;
    const int32_t channels = first && first->si_Channels > 0 ? first->si_Channels : 1;
    // With 2 channels, position 2000 and 512 values become frame 1000 and 256 frames. A count that
    // is no multiple of the channels loses its remainder.
    ExportBlock block{kExportAudioFrames, valuePos / channels, data, values / channels, nullptr};
    return exporter->Write(block) >= 0 ? 1 : 0;
}

namespace {
struct KindRow {
    const char* ext;
    const char* name;
    int32_t filter;
    int32_t reload;
};
constexpr KindRow kKinds[8] = {
    {".WAV", "Wave", 21265, 1}, {".MP3", "MP3", 672, 1},   {".MPG", "MPEG", 21432, 1},
    {".WMA", "Windows Media", 19402, 0}, {".RA", "Real Audio", 19406, 0}, {".AIF", "AIFF", 19403, 1},
    {"WAV", "Wave", 21265, 0}, {".OGG", "OGG Vorbis", 19410, 1},
};
// Kinds outside 0..7 share row 6, so the getters never index past the table.
const KindRow& Row(int32_t kind) { return kKinds[kind >= 0 && kind < 8 ? kind : 6]; }
}  // namespace

const char* GetExportExtension(int32_t kind) { return Row(kind).ext; }
const char* GetExportKindName(int32_t kind) { return Row(kind).name; }
int32_t GetExportFilterStringId(int32_t kind) { return Row(kind).filter; }
int32_t IsReimportableExportKind(int32_t kind) { return Row(kind).reload; }
