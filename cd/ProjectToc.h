#pragma once
// The CD layout of a project written out from its CD markers and disc options: the TOC text the
// CD writer reads (one file span of the project's CD audio, then index, sub-index and pause
// lines), the cue sheet of an exported CD audio file, and the printable table of contents with
// its rich-text form. Disc positions count from the disc's start: a marker at p lies at
// p + start pause - CD start offset; CD time from samples is exact (frames = samples * 75 / rate
// in 64 bits).
// thread: ui. Not real-time safe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;

// The CD start offset: the first CD track's position, 0 with bonus tracks before track 1.
int32_t CdStartOffset(ProjektInfo* pi);
// "MM:SS:FF" of samples at the rate, "-" in front of a negative time.
std::string FormatSamplesAsCdTime(int64_t samples, int32_t rate);

// What the TOC's file span holds: the audio file, the project's CD audio from the CD start
// offset on (its sample `from` is the project's `start`), `end` the CD end in the project, the
// samples of silence before it (the first pause of the disc, at 44.1 kHz).
struct ProjectTocSpan {
    std::string file;
    int32_t from = 0;     // the file's sample at the CD start offset (the file is at 44.1 kHz)
    int32_t start = 0;    // the CD start offset in the project
    int32_t end = 0;      // the CD end in the project
    int32_t startPause = 88200;
};
// The CD-engine TOC text, lines ended by CR LF: the header lines, STARTINDEX (first track not 1),
// CATALOG, TITLE, the disc's first pause, the file span, then each track's INDEX line (flags,
// ISRC, name), each SUBINDEX and each PAUSE (rounded up to a frame) before the CD end.
std::string ProjectTocText(ProjektInfo* pi, const ProjectTocSpan& span);
// The TOC the printing programs get, naming no audio file: the program's own form with the
// disc's LENGTH in place of the file span (for the TOC printer), or the plain form: the CD
// title, the project's info texts, and each track's length after "INDEX AT".
std::string ProjectPrintToc(ProjektInfo* pi, int32_t startPause, bool tocPrinter);
// The cue sheet of a WAVE file that holds the project's CD audio from the CD start offset to the
// CD end: the first pause as PREGAP, pauses as INDEX 00, sub-indexes as INDEX 02.., ISRCs, flags,
// the catalogue when it is 13 digits or fewer (no TITLE: CD-TEXT goes with the disc image).
std::string ProjectCueSheet(ProjektInfo* pi, const std::string& wavName, int32_t startPause);

// The same layout as a cdrdao TOC over that WAVE file (its name should end in ".wav"): each track
// from its pause (or index point) to the next track's, the first pause as PREGAP, the pause
// before an index point as START, sub-indexes as INDEX from the index point; COPY, PRE_EMPHASIS,
// ISRC and the catalogue.
std::string ProjectCdrdaoToc(ProjektInfo* pi, const std::string& wavName, int32_t startPause);

// The ".tcd" DDP layout of the project over its CD audio file (the data's offset and size in it):
// the 2334-byte header with the disc's texts and UPC/EAN, then one 1443-byte record per track,
// sub-index, pause and CD end marker up to the CD end, times from the disc's start.
std::string BuildTcdLayout(ProjektInfo* pi, const std::string& audioPath, uint32_t dataOffset, uint32_t dataSize,
                           int32_t startPause);
constexpr size_t kTcdHeaderBytes = 2334, kTcdRecordBytes = 1443;

// A ".tcd" layout read back: the audio file and its data, the disc record's bytes from the file
// (1544, the texts from the title on), one entry per record with its CD time in frames.
struct TcdLayout {
    std::string audioPath;
    uint32_t dataOffset = 0, dataSize = 0;
    std::string discRecord;
    struct Record {
        int32_t kind = 0;
        int64_t frames = 0;
        std::string isrc, name;
        bool copyProt = false, preEmphasis = false, copyGen = false;
        std::string trackRecord;  // 1288 bytes, its first word the track number
    };
    std::vector<Record> records;
};
constexpr size_t kTcdRecordsMax = 1000;
// false unless the bytes start with "CDif"; at most as many records as the bytes hold (and 1000).
bool ParseTcdLayout(const std::string& bytes, TcdLayout* out);

// The table of contents (the "Table of Contents for CD" dialog): display flags below, today's
// date as the caller formats it, the start pause ([Factors] "StartPauseSamples", 44.1 kHz).
enum : uint32_t { kTocShowPauses = 0x1, kTocTrackFlags = 0x2, kTocLengthWithPause = 0x4 };
std::string TocListing(ProjektInfo* pi, uint32_t flags, const std::string& date, int32_t startPause);
// The listing as rich text, in the listing's tab stops; its column header line and CD end row
// underlined.
std::string TocListingRtf(const std::string& listing);
