#pragma once
// Digital audio extraction of one track: the copy engine reads the sectors on a worker thread
// (plain reads, larger burst reads, or verified overlapping reads) into a bounded queue, and the
// thread that drives it hands the audio to a sink and hears the progress and read events. The
// sink writes a 16-bit stereo 44.1 kHz WAVE file of its own or feeds an exporter, with an
// optional peak file of 128-frame blocks.
// thread: the copy is driven by one thread (ui); the worker only reads. Not real-time safe.
#include <cstdint>
#include <memory>

#include "platform/base/Mmio.h"

class CBaseCD;
class VideoExport2;

// The sink base: takes 16-bit stereo frames.
class CBaseWave {
public:
    virtual ~CBaseWave() = default;
    int32_t Lasterror() const { return m_Error; }
    // The frames taken; afterwards Lasterror() is 512 when they could not be written.
    virtual int32_t WriteFrames(int32_t frames, const void* data) = 0;

protected:
    int32_t m_Error = 0;
};

// Turns s samples of stereo frames into peak records in place (left, right peak per 128 frames;
// -32768 counts as 32767); the records' bytes, ((s + 255) / 256) x 4.
int32_t ComputeBlockPeaks(int16_t* buffer, int32_t samples);

class CFormatSave : public CBaseWave {
public:
    // exporter: not owned; without one the path gets a PCM WAVE file. peaks: a peak file beside
    // it (the direct-project extension of the kind). Lasterror() 512 when an output cannot be
    // made.
    CFormatSave(VideoExport2* exporter, int32_t kind, const char* path, int32_t peaks);
    ~CFormatSave() override;
    CFormatSave(const CFormatSave&) = delete;
    CFormatSave& operator=(const CFormatSave&) = delete;
    int32_t WriteFrames(int32_t frames, const void* data) override;
    // Flushes and closes the outputs (also done by the destructor); 0 when a write failed.
    int32_t Close();
    int32_t FramesWritten() const { return m_FramesWritten; }
    int32_t BytesWritten() const { return m_BytesWritten; }
    int32_t BufferedFrames() const { return m_BufferedFrames; }

private:
    void Flush();
    VideoExport2* m_Exporter;
    plat::MmioHandle m_Wave = nullptr;
    plat::MmioChunk m_Riff, m_Data;
    plat::MmioHandle m_Peaks = nullptr;
    int32_t m_FramesWritten = 0;
    int32_t m_BytesWritten = 0;
    int32_t m_BufferedFrames = 0;
    std::unique_ptr<uint8_t[]> m_Buffer;
    int32_t m_BufferSize = 65536;
};

// Called on the copy's worker before it reads a block, with the block's first sector; null in
// the program. Tests hold a copy there to act while it runs (thread: worker).
extern void (*CdCopyBlockHook)(int32_t sector);

// The copy engine. Notifications are called on the driving thread, from Copy or Drain.
class CDAC {
public:
    // The drive, the sink (both not owned), the track's start sector and length in sectors; the
    // read sizes and the copy mode come from the drive's record.
    CDAC(CBaseCD* drive, CBaseWave* sink, int32_t start, int32_t length, int32_t passOn, int32_t, int32_t, int32_t);
    virtual ~CDAC();
    CDAC(const CDAC&) = delete;
    CDAC& operator=(const CDAC&) = delete;

    // The failure's code (kDac* of cd/CdDrives.h), 0 without one.
    int32_t Lasterror() const { return m_Error; }
    // The whole copy, blocking: StartCopy, then Drain whenever the worker wakes.
    int32_t Copy();
    // Starts the worker; wake(context) is called on the worker whenever blocks or the end wait
    // (thread: worker). 0 when no worker can start.
    int32_t StartCopy(void (*wake)(void*), void* context);
    // Hands the waiting blocks to the sink and the notifications; 1 once the copy has ended
    // (OnEnd called, worker joined).
    int32_t Drain();
    // Asks the copy to stop: blocks not yet written are dropped, the copy ends with 260, also
    // when the worker had read its last block already.
    void StopCopy();

    virtual void OnStart() {}
    virtual void OnProgress(float /*percent*/) {}
    virtual void OnReadOn() {}
    virtual void OnReadOff() {}
    virtual void OnSyncOn() {}
    virtual void OnSyncOff() {}
    virtual void OnWriteOn() {}
    virtual void OnWriteOff() {}
    virtual void OnSyncError() {}
    virtual void WriteBufferUnderrun(int32_t /*address*/) {}
    virtual void OnReread(int32_t /*sector*/, int32_t /*count*/) {}
    virtual void OnSkip(int32_t /*sector*/, int32_t /*count*/) {}
    virtual void OnEnd() {}
    virtual void OnIdle() {}

    struct Worker;

private:
    CBaseCD* m_Drive;
    CBaseWave* m_Sink;
    int32_t m_Start, m_Length;
    int32_t m_Error = 0;
    int32_t m_Done = 0;  // sectors written
    bool m_Started = false, m_Ended = false;
    std::unique_ptr<Worker> m_Worker;
};
