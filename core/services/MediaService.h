#pragma once
// Service: Media. Audio readers and the decoders of other formats (compressed sources, media
// streams).
// Provider: media layer
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct SIExtension;
struct NewProjectParams;
class AudioReader2;
class ChunkWriter;
namespace plat { struct MmioFile; using MmioHandle = MmioFile*; }

struct MediaService {
    // Opens a reader for a reader-backed sample. none: 0, not attached.
    int32_t (*AttachAudioReader)(ProjektInfo* pi, SampleInfo* si, SIExtension* ext, int32_t flags) = nullptr;
    // Bits per sample as stored in the sample's file. none: si_Bits.
    int32_t (*GetFileBitsOfSample)(SampleInfo* si, int32_t* isFloat) = nullptr;
    // Bits per sample of the first track as its file holds them; 0 when unknown. none: 0, the file
    // bits of the sample store.
    int32_t (*GetProjectSampleBits)(ProjektInfo* pi, int32_t* isFloat) = nullptr;
    // 1 when a reader cannot write. none: 1.
    int32_t (*IsReaderReadOnly)(AudioReader2* reader) = nullptr;
    // Sets a writable reader's length in frames. none: 0, not set.
    int32_t (*SetReaderLength)(SampleInfo* si, AudioReader2* reader, int64_t frames) = nullptr;
    // 1 when an audio reader takes the file; it has filled ImportFormat. none: 0.
    int32_t (*ProbeWithAudioReader)(const char* path) = nullptr;
    // 1 when the QuickTime layer opens the file. none: 0.
    int32_t (*ProbeWithQuickTime)(const char* path) = nullptr;
    // 1 audio stream found, -1 file without audio stream (message shown), 0 otherwise. none: 0.
    int32_t (*ProbeWithDirectShow)(const char* path) = nullptr;
    // Decodes a file through the QuickTime layer. none: null.
    ProjektInfo* (*ImportWithQuickTime)(ProjektInfo* target, const char* path) = nullptr;
    // Decodes a media stream. none: null.
    ProjektInfo* (*ImportWithDirectShow)(ProjektInfo* target, const char* path) = nullptr;
    // 1 when the project's audio comes through a read-only reader. none: 0.
    int32_t (*IsCompressedProject)(ProjektInfo* pi) = nullptr;
    // The first track reads through a compressed-source reader of kind 1 or 2. none: 0.
    int32_t (*HasCompressedSourceReader)(SampleInfo* si) = nullptr;
    // The "mp3t" chunk: the reader's frame table with the source file's size and time. none:
    // nothing written (the chunk read is written back as it was).
    void (*WriteMp3tChunk)(ProjektInfo* pi, ChunkWriter* writer) = nullptr;
    // Attaches the first track's reader with the frame table of a "mp3t" chunk (the file stands
    // on its data) when it still matches the source file. none: 0, the chunk is kept as read.
    int32_t (*AttachReaderFromChunk)(ProjektInfo* pi, plat::MmioHandle file, int32_t length, const char* path) = nullptr;
    // Opens the reader of a compressed source and fills ImportFormat; 1, or 0. none: 0.
    int32_t (*OpenImportReader)(const char* path, NewProjectParams* params) = nullptr;
    // A missing source made again from the default folder of its kind or the freeze layer. none:
    // null.
    ProjektInfo* (*RecreateSource)(const uint8_t* fileRecord, int32_t kind) = nullptr;
    // The data offset the reader of kind 0 of the first track reports, or -1. none: -1.
    int64_t (*GetReaderDataOffset)(SampleInfo* si) = nullptr;
};
KOR_SERVICE(MediaService, media)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::media {
int32_t AttachAudioReader(ProjektInfo* pi, SampleInfo* si, SIExtension* ext, int32_t flags);
int32_t GetFileBitsOfSample(SampleInfo* si, int32_t* isFloat);
int32_t GetProjectSampleBits(ProjektInfo* pi, int32_t* isFloat);
int32_t IsReaderReadOnly(AudioReader2* reader);
int32_t SetReaderLength(SampleInfo* si, AudioReader2* reader, int64_t frames);
int32_t ProbeWithAudioReader(const char* path);
int32_t ProbeWithQuickTime(const char* path);
int32_t ProbeWithDirectShow(const char* path);
ProjektInfo* ImportWithQuickTime(ProjektInfo* target, const char* path);
ProjektInfo* ImportWithDirectShow(ProjektInfo* target, const char* path);
int32_t IsCompressedProject(ProjektInfo* pi);
int32_t HasCompressedSourceReader(SampleInfo* si);
void WriteMp3tChunk(ProjektInfo* pi, ChunkWriter* writer);
int32_t AttachReaderFromChunk(ProjektInfo* pi, plat::MmioHandle file, int32_t length, const char* path);
int32_t OpenImportReader(const char* path, NewProjectParams* params);
ProjektInfo* RecreateSource(const uint8_t* fileRecord, int32_t kind);
int64_t GetReaderDataOffset(SampleInfo* si);
}  // namespace svc::media
