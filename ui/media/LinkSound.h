#pragma once
// The player of a linked wave file: it plays beside the project on the user's play device as a
// separate player, the way a media player outside the engine would, from a position in
// milliseconds. The device only hands buffers back; they are refilled on the
// ui thread (Pump), where the file is read. ui thread only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/playback/Transport.h"
#include "platform/audio/WaveDevice.h"

class LinkSoundPlayer {
public:
    LinkSoundPlayer() = default;
    ~LinkSoundPlayer();
    LinkSoundPlayer(const LinkSoundPlayer&) = delete;
    LinkSoundPlayer& operator=(const LinkSoundPlayer&) = delete;

    // Plays the file from ms on the wave device; false with Error() saying why.
    bool Play(const char* path, double ms, uint32_t device);
    // The wave device of the user's play device ([Special] "PlayDevice", as the preview plays);
    // with the low-latency driver, whose pairs the engine holds, the system's first device.
    static uint32_t PlayDevice();
    void Stop();
    // Refills and queues the buffers the device has played.
    void Pump();
    // Open and not yet played to its end.
    bool Playing();
    // Milliseconds of the file heard now; -1 when nothing plays.
    double PositionMs();
    const std::string& Error() const { return error_; }
    // The file's length in ms; -1 when no reader opens it.
    static int64_t LengthMs(const char* path);

private:
    static void Done(plat::WaveHandle, uint32_t message, uintptr_t instance, plat::WaveHeader* header);
    bool Queue(int32_t index);

    static constexpr int32_t kBuffers = 8, kFrames = 2048;
    plat::WaveHandle handle_ = plat::kNoWaveHandle;
    std::unique_ptr<FileUnitSource> source_;
    int32_t channels_ = 0, rate_ = 0;
    double startMs_ = 0;
    bool ended_ = false;
    std::string error_;
    plat::WaveHeader headers_[kBuffers] = {};
    std::vector<int16_t> data_[kBuffers];
    std::atomic<bool> done_[kBuffers] = {};
    bool queued_[kBuffers] = {};
};
