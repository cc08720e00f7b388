#pragma once
// The reader interface of foreign and compressed sample sources. The sample store calls Read,
// Write and UpdateHeader; the media layer (media/) makes, opens and describes the readers.
#include <cstdint>

// Results in the COM style: 0 success, negative failure.
constexpr int32_t kReaderOk = 0;
constexpr int32_t kReaderNotImplemented = int32_t(0x80004001u);
constexpr int32_t kReaderNoPointer = int32_t(0x80004003u);
constexpr int32_t kReaderFailed = int32_t(0x80004005u);
constexpr int32_t kReaderInvalidArg = int32_t(0x80070057u);
constexpr int32_t kReaderOutOfMemory = int32_t(0x8007000Eu);

// The 18-byte wave format of the readers and exporters (tag 1 PCM, 3 float).
#pragma pack(push, 2)
struct ReaderWaveFormat {
    uint16_t wf_Tag;
    uint16_t wf_Channels;
    uint32_t wf_Rate;
    uint32_t wf_AvgBytes;
    uint16_t wf_BlockAlign;
    uint16_t wf_Bits;
    uint16_t wf_ExtraSize;
};
#pragma pack(pop)
static_assert(sizeof(ReaderWaveFormat) == 18);

// Extra block kinds.
enum : int32_t { kExtraNone = 0, kExtraFrameTable = 1, kExtraWaveFormat = 2 };

// A block a reader may use instead of scanning its file (a frame table kept in a project file).
struct ReaderExtraBlock {
    int32_t eb_Kind;
    int32_t eb_Bytes;
    const void* eb_Data;
};

// AudioReaderInfo::ri_Valid bits.
enum : uint32_t {
    kRiFileKind = 0x01, kRiCaps = 0x02, kRiReserved = 0x04, kRiExactLength = 0x08, kRiFormat = 0x10,
    kRiDescription = 0x20, kRiExtra = 0x40, kRiBitRate = 0x80,
};
// AudioReaderInfo::ri_Caps bits.
enum : uint32_t { kRcDirectPcm = 4, kRcWritable = 8 };
// File kinds (ri_FileKind).
enum : int32_t {
    kRfMp3 = 1, kRfWave = 3, kRfAiff = 4, kRfSd2 = 5, kRfOgg = 6, kRfMpeg = 7, kRfMpeg1Layer2 = 8,
    kRfMpeg2Layer1 = 9, kRfMpeg2Layer2 = 10,
};

// Zeroed by the caller before GetInfo.
struct AudioReaderInfo {
    uint32_t ri_Valid;
    int32_t ri_FileKind;
    uint32_t ri_Caps;
    int32_t ri_Reserved;
    int64_t ri_Length;  // sample frames
    ReaderWaveFormat ri_Format;  // what Read delivers
    char ri_Description[64];
    int32_t ri_ExtraKind;
    int32_t ri_ExtraBytes;
    const void* ri_Extra;  // the reader's; valid while it is open
    int32_t ri_BitRate;    // kbit/s
    int32_t ri_Reserved2;
};

// Progress of long scans; Progress answers kReaderFailed to cancel.
class WorkSimpleCallback {
public:
    virtual ~WorkSimpleCallback() = default;
    virtual int32_t Begin(const char* text, int64_t start, int64_t end, int32_t flags) = 0;
    virtual int32_t Progress(int64_t position) = 0;
    virtual int32_t End() = 0;
};

// Calling order: (Probe), Open, GetInfo, Prepare, Read..., Release, Close, destroy.
class AudioReader2 {
public:
    virtual ~AudioReader2() = default;
    // 0 when this reader reads the file; leaves the reader closed.
    virtual int32_t Probe(const char* /*path*/) { return 1; }
    virtual int32_t Open(const char* /*path*/, const ReaderExtraBlock* /*cached*/, int32_t /*reserved*/,
                         WorkSimpleCallback* /*progress*/) {
        return kReaderFailed;
    }
    virtual int32_t Close() { return kReaderOk; }
    // detail bit 0: the full description.
    virtual int32_t GetInfo(AudioReaderInfo* /*info*/, int32_t /*detail*/) { return kReaderFailed; }
    virtual int32_t Prepare(int32_t, int32_t) { return kReaderOk; }
    virtual int32_t Release() { return kReaderOk; }
    // Interleaved samples in the reader's output format from a frame position; *bytes holds
    // the count wanted and receives the count delivered (smaller when the data ended).
    virtual int32_t Read(int64_t framePos, void* buffer, int32_t* bytes, int32_t reserved) = 0;
    virtual int32_t GetFileInfo(void* /*record*/) { return kReaderNotImplemented; }
    // Writable readers only: frames of float samples at a frame position; *written (when
    // given) receives the bytes taken.
    virtual int32_t Write(int64_t /*framePos*/, const float* /*samples*/, int32_t /*frames*/, int32_t* /*written*/) {
        return kReaderNotImplemented;
    }
    // Writable readers only: brings the file header up to date.
    virtual int32_t UpdateHeader() { return kReaderNotImplemented; }
    virtual int32_t SetLength(int64_t /*frames*/) { return kReaderNotImplemented; }
    virtual int32_t Spare(int32_t, int32_t) { return kReaderNotImplemented; }
};

// thread: any (the page cache and the read-ahead call it under PageAccess); not real-time
// safe. Bytes read, 0 on failure.
inline int32_t ReadFromAudioReader(AudioReader2* reader, void* buffer, int64_t framePos, int32_t bytes) {
    if (!reader || !buffer || bytes <= 0) return 0;
    int32_t count = bytes;
    if (reader->Read(framePos, buffer, &count, 0) != kReaderOk) return 0;
    return count < 0 ? 0 : count;
}
