#pragma once
// Making, resizing and deleting SampleInfo records and the data behind them: RAM samples of
// memory blocks, file-backed samples over a sample file (headerless or WAV), samples whose
// data comes through a reader, the placeholders of MIDI projects; track names, overview
// levels of new tracks, envelope spans.
//
// thread: ui (or a worker that owns the sample) unless said otherwise. Nothing here is
// real-time safe: it allocates, takes the locks and does file input and output.
// Failures are internal-failure reports (error log) with 0 or null; the user sees a message
// only for a file that cannot be made, a defective WAV header, a missing BlockEntry while
// building file blocks and a failed reopen.
#include <cstdint>

#include "core/Paths.h"

struct SampleInfo;
struct ProjektInfo;
class AudioReader2;

// np_OpenFlags.
enum : uint32_t { kNpReadOnly = 0x1, kNpKeepLength = 0x2 };

// Creation parameters of a sample; also the head of NewProjectParams.
struct NewSampleParams {
    int64_t np_Length;         // samples per channel
    int32_t np_Bits;
    uint32_t np_OpenFlags;
    uint32_t np_Format;        // SampleFormatFlags; the low four bits are the SampleDataKind
    char np_SourcePath[kMaxPath];
    AudioReader2* np_Reader;
    int32_t np_ReaderKind;     // 1 MP3, 2 WAV or MPEG, 5 AIFF, 7 Ogg Vorbis
};

// A sample of np_Length frames (stereo: two values each) by the data kind of np_Format:
// 1 RAM, 2 a new (or re-made) sample file at `path`, 6 an existing file (or reader),
// 8 a MIDI placeholder. `path` (kMaxPath) may be changed to the shadow folder. Null on
// failure, with everything made so far released; a file the call made itself is removed again.
SampleInfo* CreateSample(ProjektInfo* pi, NewSampleParams* params, char* path, int32_t openMode);
// Writes the sample's dirty pages (see below), drops its pages, frees objects, envelope
// points, colour waveform, data and record. 1, or 0 for a null sample.
int32_t DeleteSample(ProjektInfo* pi, SampleInfo* si);
// The second overview level, the first, then the track.
void DeleteOneSample(ProjektInfo* pi, SampleInfo* si);

// New length in values (stereo: both channels). A failed grow leaves the sample at its old
// size; a file that cannot be given its new length fails the call (blocks already changed).
// Overview levels follow with / 128. 1 or 0.
int32_t SetSampleSize(SampleInfo* si, int64_t newSize, int32_t force, int32_t keepFile);
int32_t SetSampleSizeAdd(SampleInfo* si, int64_t newSize, int32_t keepFile);
int32_t SetSampleSizeSub(SampleInfo* si, int64_t newSize, int32_t keepFile);

// A new track like the model, with overview levels when the model has them; null on failure.
SampleInfo* CreateSampleWithPeaks(ProjektInfo* pi, SampleInfo* model, int32_t track);
// Takes PageAccess. Opens the sample file again and sets its parts up anew. 1 or 0.
int32_t ReOpenSampleFile(SampleInfo* si);
// Closes the file (finishing its WAV header) and frees blocks, memory and extension.
void FreeSampleData(SampleInfo* si, ProjektInfo* pi);
// si_TrackIndex = track, and the name by the track's kind ("S: %2ld", "L: %2ld", ...).
void SetTrackName(ProjektInfo* pi, SampleInfo* si, int32_t track, int32_t onlyIfDefault);
// Copies a track's data (wave project) or objects (VIP), then its first overview level. 1 or 0.
int32_t CopyTrackContent(ProjektInfo* pi, SampleInfo* from, SampleInfo* to);

void FreeRubberBands(SampleInfo* si);
void InitRubberBandLists(SampleInfo* si);
// Envelope `envelope` takes `value` over [from, to), keeping its old values outside.
void SetEnvelopeSpan(ProjektInfo* pi, SampleInfo* si, int32_t from, int32_t to, int32_t envelope, int32_t value);
// Value of an envelope at a position: linear between its points, the first or last point's
// value outside them, the envelope's empty value without points.
int32_t EnvelopeValueAt(SampleInfo* si, int32_t envelope, int32_t position);
// 1 when the overview file at `path` holds the track's (si_Size / channels) / 128 values per
// channel (reader data: up to 99 more).
int32_t PeakFileMatchesSample(SampleInfo* si, const char* path);

// Building blocks of CreateSample, for the loaders and the recorder.
int32_t AllocSampleMem(SampleInfo* si, int64_t samples, int32_t bits, const char* path, uint32_t format);
int32_t AllocFileBlocks(SampleInfo* si, int32_t bytesPerSample, int64_t samples);
int32_t FileSampleInfo(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* path, uint32_t format,
                       NewSampleParams* params);
int32_t OpenSampleFile(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* path, uint32_t format,
                       int32_t openMode, NewSampleParams* params);
