#pragma once
// Exporters: one interface for every target format, chosen by export kind (the numbering of the
// readers: 0 wave, 1 MP3, 2 MPEG, 3 Windows Media, 4 Real Audio, 5 AIFF, 7 Ogg Vorbis). The
// calling order: CreateExporter; SetOptions or Configure; SetStreamInfo; Describe; OpenExporter;
// Write in increasing position; Close; ShowResult; destroy.
// thread: one exporter is driven by one thread; not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

#include "core/AudioReader.h"

struct ProjektInfo;
struct SampleInfo;

// Configure flags.
enum : uint32_t { kCfOfferPcm = 0x10000000, kCfNoPcmTargets = 0x20000000 };
// ExportDescription::ed_Valid bits.
enum : uint32_t { kEdStreamType = 0x01, kEdDescription = 0x20, kEdBitRate = 0x40 };
// The only block kind audio exporters take.
constexpr int32_t kExportAudioFrames = 4;

// Zeroed by the caller.
struct ExportDescription {
    uint32_t ed_Valid;
    int32_t ed_StreamType;
    uint32_t ed_Flags;
    int32_t ed_Frame[4];  // left, top, right, bottom
    int32_t ed_Reserved;
    double ed_FrameRate;
    int32_t ed_Reserved2;
    char ed_Text[64];
    int32_t ed_BitRate;  // kbit/s
};

// An audio stream's description: its text, the stream type every audio exporter reports, and
// the bit rate.
inline void DescribeAudioStream(ExportDescription* d, int32_t bitRate) {
    d->ed_Valid = kEdStreamType | kEdDescription | kEdBitRate;
    d->ed_StreamType = 97;
    d->ed_BitRate = bitRate;
}

// A named position of the exported span (frames from its start at the source's rate).
struct ExportMarker {
    int64_t em_Frame;
    std::string em_Name;
};

struct ExportBlock {
    int32_t eb_Kind;
    int64_t eb_Position;  // frames into the output
    const void* eb_Data;  // interleaved frames in the source format
    int32_t eb_Frames;
    int32_t* eb_Taken;  // source bytes taken, or null
};

class VideoExport2 {
public:
    virtual ~VideoExport2() = default;
    // 0 chosen, kReaderFailed cancelled, 1 (wave exporter) plain PCM without codec.
    virtual int32_t Configure(const void* settings, void* outFormat, uint32_t flags) = 0;
    virtual int32_t SetStreamInfo(const ReaderWaveFormat* source, int32_t ignored) = 0;
    virtual int32_t Describe(ExportDescription* description, ReaderWaveFormat* target) = 0;
    virtual int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) = 0;
    // Finishes the header and closes; a failed write anywhere fails it.
    virtual int32_t Close(ProjektInfo* pi) = 0;
    virtual int32_t WriteVideoFrame(int32_t, int32_t, int32_t, int32_t) { return kReaderOk; }
    virtual int32_t Write(const ExportBlock& block) = 0;
    virtual int32_t WriteStream(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return kReaderNotImplemented; }
    // Hands the written file to the desktop.
    virtual int32_t ShowResult();
    // The name the file written by the next Open will have once moved into place (Open then
    // gets a temporary one beside it): companion files and ShowResult follow it.
    virtual void SetTargetPath(const char*) {}
    // The span's markers, before Configure (a settings dialog then offers to integrate them) and
    // Open; exporters whose files hold no markers ignore them.
    virtual void SetMarkers(const std::vector<ExportMarker>&) {}
    virtual int32_t SetOptions(const void* block, int32_t bytes) = 0;
    virtual int32_t GetOptions(const void** block, int32_t* bytes) = 0;
};

// Null for a kind without exporter (6, 8, ...) or one whose library is missing.
VideoExport2* CreateExporter(int32_t kind);
// For the export list: null when the kind's exporter can be made, else its entry naming what is
// missing (a library). thread: ui.
const char* ExportUnavailableText(int32_t kind);
// Open(path, 0, 0, 0, source, 0); an exception gives kReaderFailed.
int32_t OpenExporter(VideoExport2* exporter, const char* path, const ReaderWaveFormat* source);
// The project as a PCM source (tag 1). Nothing for a null project or record.
void FillProjectWaveFormat(ProjektInfo* pi, ReaderWaveFormat* format, int32_t forceMono);
// Value position and count (frames x channels of the sample) to a frame block; 1 written or no
// exporter, 0 failed.
int32_t ExporterWriteBlock(VideoExport2* exporter, SampleInfo* first, const void* data, int64_t valuePos,
                           int32_t values);

const char* GetExportExtension(int32_t kind);
const char* GetExportKindName(int32_t kind);
int32_t GetExportFilterStringId(int32_t kind);
int32_t IsReimportableExportKind(int32_t kind);

// Where ShowResult hands a written file (the desktop's opener); empty: nothing happens.
extern void (*ExportShowFileHook)(const char* path);
