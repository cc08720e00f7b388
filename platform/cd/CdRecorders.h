#pragma once
// The optical recorders of the machine, as the system's burning library lists them, with what
// each reports about itself and the disc it holds, and the disc-at-once audio write to one of
// them. No product logic.
// thread: ui. Scanning takes a moment (the library probes each device once).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct CdRecorderFacts {
    std::string address;   // device file
    char vendor[9] = {};
    char product[17] = {};
    char revision[5] = {};
    int32_t bufferBytes = 0;
    bool writesCdr = false, writesCdrw = false, simulates = false, discAtOnce = false;
    // The disc: present, blank or appendable, and free 2352-byte sectors.
    bool discPresent = false, discWritable = false, discAppendable = false;
    int64_t freeSectors = 0;
    int32_t writeSpeedKBs = 0;  // the top write speed in 1000 bytes per second, 0 unknown
};

// Every recorder found (none on a machine without one); false when the library cannot start.
bool ScanCdRecorders(std::vector<CdRecorderFacts>* out);

}  // namespace plat

namespace plat {

// A bounded byte ring between the thread that writes a disc's audio and the burning library's
// thread that reads it: the writer waits while it is full, the reader while it is empty;
// EndWrite and Abort wake both. Nothing grows past the capacity given.
class CdAudioRing {
public:
    explicit CdAudioRing(size_t capacity);
    ~CdAudioRing();
    CdAudioRing(const CdAudioRing&) = delete;
    CdAudioRing& operator=(const CdAudioRing&) = delete;

    // thread: the writer. Blocks while the ring is full. Before each wait the stall hook is
    // asked (about every 100 ms while waiting); its false aborts the ring. false when aborted
    // or after EndWrite.
    bool Push(const void* data, size_t bytes);
    bool PushZeros(size_t bytes);
    using StallHook = bool (*)(void* user);
    void SetStallHook(StallHook hook, void* user);
    // thread: the reader. Fills bytes, or fewer only once the writer has ended (0 at the end);
    // -1 when aborted.
    int64_t Pull(void* data, size_t bytes);
    // No more data: the reader gets what is left, then its end.
    void EndWrite();
    // Both sides give up; what is queued is dropped.
    void Abort();
    bool Aborted() const;
    size_t Capacity() const;
    size_t Fill() const;

private:
    struct Impl;
    Impl* impl_;
};

// The burning library's pull source over a ring: the next `bytes` of it. The source is the
// library's own record (opaque here); the read goes through the record's callback as the
// library calls it. thread: any (the library reads on its own thread).
struct CdRingSource;
CdRingSource* NewCdRingSource(CdAudioRing* ring, int64_t bytes);
int CdRingSourceRead(CdRingSource* source, uint8_t* buffer, int size);
void FreeCdRingSource(CdRingSource* source);

// One track of a disc-at-once audio session: its bytes in the stream from its INDEX 00 (or
// INDEX 01 without a pregap) on, and its index points in sectors from there.
struct CdBurnTrack {
    int64_t bytes = 0;
    int32_t firstIndex = 1;        // 0 when the track has a pregap
    std::vector<int32_t> indices;  // INDEX firstIndex, firstIndex + 1 ...
    bool preEmphasis = false, copyPermitted = false;
    char isrc[13] = {};
};
struct CdBurnLayout {
    std::vector<CdBurnTrack> tracks;
    char catalog[14] = {};
    std::vector<uint8_t> cdTextPacks;  // 18 bytes each
    int32_t speedX = 0;                // 0 the recorder's top
    bool simulate = false;
    bool keepAppendable = false;
};

// A disc-at-once audio write to one recorder: the session is laid out first; the audio is
// pushed through a bounded ring that the library's writing thread pulls from, so the burn
// begins once the ring first fills (or the data ends). thread: ui (one writer); failures leave
// a text in Error() and never throw.
class CdBurnJob {
public:
    CdBurnJob(const std::string& address, size_t ringBytes);
    ~CdBurnJob();  // a burn still running is cancelled and waited for; the drive is released
    CdBurnJob(const CdBurnJob&) = delete;
    CdBurnJob& operator=(const CdBurnJob&) = delete;

    bool Grab();
    bool SetLayout(const CdBurnLayout& layout);
    int64_t Write(const void* data, int64_t bytes);
    int64_t Skip(int64_t bytes);
    // The end of the data: waits for the burn to end; true when the disc was written well.
    bool Finish();
    void Cancel();
    const std::string& Error() const { return error_; }

    struct State;

private:
    bool Begin();
    void Fail(const char* what);

    std::string address_;
    CdAudioRing ring_;
    State* state_ = nullptr;
    bool begun_ = false;
    std::string error_;
};

}  // namespace plat
