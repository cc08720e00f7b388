#pragma once
// The reader interface of foreign and compressed sample sources, as far as the sample store
// calls it. The media readers implement it and add their other operations (probe, open,
// close, information, length); only what the sample store relies on is declared here.
#include <cstdint>

// Results in the COM style: 0 success, negative failure.
constexpr int32_t kReaderOk = 0;
constexpr int32_t kReaderNotImplemented = int32_t(0x80004001u);
constexpr int32_t kReaderFailed = int32_t(0x80004005u);

class AudioReader2 {
public:
    virtual ~AudioReader2() = default;
    // Interleaved samples in the reader's output format from a frame position; *bytes holds
    // the count wanted and receives the count delivered (smaller when the data ended).
    virtual int32_t Read(int64_t framePos, void* buffer, int32_t* bytes, int32_t reserved) = 0;
    // Writable readers only: frames of float samples at a frame position; *written (when
    // given) receives the bytes taken.
    virtual int32_t Write(int64_t /*framePos*/, const float* /*samples*/, int32_t /*frames*/, int32_t* /*written*/) {
        return kReaderNotImplemented;
    }
    // Writable readers only: brings the file header up to date.
    virtual int32_t UpdateHeader() { return kReaderNotImplemented; }
};

// thread: any (the page cache and the read-ahead call it under PageAccess); not real-time
// safe. Bytes read, 0 on failure.
inline int32_t ReadFromAudioReader(AudioReader2* reader, void* buffer, int64_t framePos, int32_t bytes) {
    if (!reader || !buffer || bytes <= 0) return 0;
    int32_t count = bytes;
    if (reader->Read(framePos, buffer, &count, 0) != kReaderOk) return 0;
    return count < 0 ? 0 : count;
}
