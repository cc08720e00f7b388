#pragma once
// A wave project's frames written through an exporter: a span of the project into one file,
// and the spans of its CD tracks for one file each. The file is written under a temporary
// name beside the target and renamed over it only when every write and the close succeeded,
// so a failed or cancelled export leaves what was there before. Escape asks the program's
// abort question between blocks.
// thread: ui (the project's cursors and the abort question); not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

#include "core/AudioReader.h"
#include "media/Exporter.h"

struct ProjektInfo;
class VideoExport2;

enum : int32_t { kExportCancelled = -1, kExportFailed = 0, kExportWritten = 1 };

struct ExportSpan {
    int64_t es_Start;  // frames
    int64_t es_End;
};

// The project as a PCM format: FillProjectWaveFormat's, with format tag 3 for float samples.
ReaderWaveFormat ProjectPcmFormat(ProjektInfo* pi);
// The frames handed to the exporter: 16-bit PCM, or float (full scale 1.0, 32 bits) for a
// project of float samples when the exporter takes float without loss (AIFF, Ogg Vorbis,
// the wave exporter's PCM above 16 bits).
ReaderWaveFormat ExportFeedFormat(ProjektInfo* pi, VideoExport2* exporter, int32_t kind);

// Writes frames [start, end) of a wave project (one stereo track or two mono tracks) to path.
// The exporter is configured and told the project's format (SetStreamInfo) by the caller;
// the project goes to Close for the exporter's metadata. kExportWritten, kExportFailed (the
// old file untouched; also for a file the project reads) or kExportCancelled (nothing left
// behind).
int32_t ExportProjectSpan(ProjektInfo* pi, VideoExport2* exporter, int32_t kind, const char* path, int64_t start,
                          int64_t end);

// A virtual project's mixdown (the whole project with its tail, or the marked range) through
// the exporter into path, as ExportProjectSpan leaves its file.
int32_t ExportVipProject(ProjektInfo* pi, VideoExport2* exporter, int32_t kind, const char* path, int32_t marked);

// The project's mixdown as the sound of the AVI at aviPath, written to outPath (the AVI itself
// to replace its sound): the video's packets copied unchanged, the sound through the exporter
// (kind 0 wave, 1 MP3; configured and told the stream by the caller) exactly as long as the
// video, the mix cut or silence added at its end. Results as ExportProjectSpan's; the target
// changes only when the whole file was written.
int32_t ExportVideoSound(ProjektInfo* pi, VideoExport2* exporter, int32_t kind, const char* aviPath,
                         const char* outPath);

// True when path names a file the project's tracks read (writing there would pull the samples
// from under the project).
bool IsProjectSourceFile(ProjektInfo* pi, const char* path);
// The project's markers inside [start, end), relative to start, in order.
std::vector<ExportMarker> ProjectSpanMarkers(ProjektInfo* pi, int64_t start, int64_t end);

// The CD tracks inside [start, end): each from its track marker to the next track marker or
// CD end marker, clipped to the span; empty ones dropped.
std::vector<ExportSpan> CdTrackSpans(ProjektInfo* pi, int64_t start, int64_t end);
// The file of CD track n (from 1): "name_01.ext" beside path.
std::string CdTrackPath(const std::string& path, int32_t number);

// The mixdown's sink over an exporter that the caller configured and told its stream, as the
// virtual-project export uses it; the caller owns it (and the exporter, which must outlive it).
class MixdownSink;
MixdownSink* NewExporterSink(VideoExport2* exporter, int32_t kind, ProjektInfo* pi, bool asFloat);
