#include "core/services/MediaService.h"

#include "core/SampleInfo.h"

KOR_SERVICE_STORAGE(MediaService, media)

namespace svc::media {

int32_t AttachAudioReader(ProjektInfo* pi, SampleInfo* si, SIExtension* ext, int32_t flags) {
    if (auto* f = Provider().AttachAudioReader) return f(pi, si, ext, flags);
    return 0;
}

int32_t GetFileBitsOfSample(SampleInfo* si, int32_t* isFloat) {
    if (auto* f = Provider().GetFileBitsOfSample) return f(si, isFloat);
    if (isFloat) *isFloat = si && si->si_Bits == 32;
    return si ? si->si_Bits : 0;
}

int32_t GetProjectSampleBits(ProjektInfo* pi, int32_t* isFloat) {
    if (auto* f = Provider().GetProjectSampleBits) return f(pi, isFloat);
    return 0;
}

int32_t IsReaderReadOnly(AudioReader2* reader) {
    if (auto* f = Provider().IsReaderReadOnly) return f(reader);
    return 1;
}

int32_t SetReaderLength(SampleInfo* si, AudioReader2* reader, int64_t frames) {
    if (auto* f = Provider().SetReaderLength) return f(si, reader, frames);
    return 0;
}

int32_t ProbeWithAudioReader(const char* path) {
    if (auto* f = Provider().ProbeWithAudioReader) return f(path);
    return 0;
}

int32_t ProbeWithQuickTime(const char* path) {
    if (auto* f = Provider().ProbeWithQuickTime) return f(path);
    return 0;
}

int32_t ProbeWithDirectShow(const char* path) {
    if (auto* f = Provider().ProbeWithDirectShow) return f(path);
    return 0;
}

ProjektInfo* ImportWithQuickTime(ProjektInfo* target, const char* path) {
    if (auto* f = Provider().ImportWithQuickTime) return f(target, path);
    return nullptr;
}

ProjektInfo* ImportWithDirectShow(ProjektInfo* target, const char* path) {
    if (auto* f = Provider().ImportWithDirectShow) return f(target, path);
    return nullptr;
}

int32_t IsCompressedProject(ProjektInfo* pi) {
    if (auto* f = Provider().IsCompressedProject) return f(pi);
    return 0;
}

int32_t HasCompressedSourceReader(SampleInfo* si) {
    if (auto* f = Provider().HasCompressedSourceReader) return f(si);
    return 0;
}

void WriteMp3tChunk(ProjektInfo* pi, ChunkWriter* writer) {
    if (auto* f = Provider().WriteMp3tChunk) f(pi, writer);
}

int32_t AttachReaderFromChunk(ProjektInfo* pi, plat::MmioHandle file, int32_t length, const char* path) {
    if (auto* f = Provider().AttachReaderFromChunk) return f(pi, file, length, path);
    return 0;
}

int32_t OpenImportReader(const char* path, NewProjectParams* params) {
    if (auto* f = Provider().OpenImportReader) return f(path, params);
    return 0;
}

ProjektInfo* RecreateSource(const uint8_t* fileRecord, int32_t kind) {
    if (auto* f = Provider().RecreateSource) return f(fileRecord, kind);
    return nullptr;
}

int64_t GetReaderDataOffset(SampleInfo* si) {
    if (auto* f = Provider().GetReaderDataOffset) return f(si);
    return -1;
}

}  // namespace svc::media
