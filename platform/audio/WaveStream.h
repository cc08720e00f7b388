#pragma once
// Private to platform/audio: one open wave device of a backend. The queue of headers and the
// delivery of completions are common; backends move the data.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/audio/WaveDevice.h"

namespace plat::audio {

class WaveStream {
public:
    WaveStream(bool input, const WaveFormat& format, WaveCallback callback, uintptr_t instance)
        : isInput(input), format(format), callback(callback), instance(instance) {}
    virtual ~WaveStream() = default;

    // Queue a header (prepared, flags set by the caller) and wake the backend.
    void Queue(WaveHeader* h);
    virtual int32_t Pause() { paused = true; return kWaveOk; }
    virtual int32_t Restart() { paused = false; Wake(); return kWaveOk; }
    // Output: stop, hand everything back, position 0. Input: the same.
    virtual int32_t Reset() = 0;
    // Input only.
    virtual int32_t Start() { started = true; Wake(); return kWaveOk; }
    virtual int32_t Stop() = 0;
    virtual uint32_t PositionFrames() { return static_cast<uint32_t>(position.load()); }
    virtual int32_t SetPitch(uint32_t) { return kWaveErrNotSupported; }
    // Stops the backend's thread; no callback runs after it returns.
    virtual void Shutdown() = 0;
    virtual void Wake() {}

    void Notify(uint32_t message, WaveHeader* h) {
        if (callback) callback(reinterpret_cast<WaveHandle>(this), message, instance, h);
    }
    // Takes the head header off the queue (call with `m` held); it counts as on its way back
    // until Complete reports it.
    WaveHeader* PopHead();
    // Marks a header done (in-queue cleared) and reports it; call without `m` held.
    void Complete(WaveHeader* h);
    // Hands every queued header back, each done.
    void ReturnAll();
    // Returns once no other thread is still reporting a header it took off the queue, so that a
    // reset has handed back every buffer when it returns.
    void WaitDeliveries();

    const bool isInput;
    WaveFormat format;
    WaveCallback callback;
    uintptr_t instance;
    std::mutex m;
    WaveHeader* head = nullptr;
    WaveHeader* tail = nullptr;
    uint32_t headOffset = 0;            // bytes of the head header already played/filled
    std::atomic<bool> paused{false};
    std::atomic<bool> started{false};
    std::atomic<int64_t> position{0};   // frames
    std::atomic<int32_t> delivering{0}; // headers taken off the queue and not yet reported
};

// A backend of the wave role.
struct WaveBackendOps {
    uint32_t (*OutCount)();
    int32_t (*OutCaps)(uint32_t device, WaveOutCaps* caps);
    // With kWaveQuery: *stream stays null, result says whether the format runs.
    int32_t (*OutOpen)(WaveStream** stream, uint32_t device, const WaveFormat* f, WaveCallback cb, uintptr_t inst,
                       uint32_t flags);
    uint32_t (*InCount)();
    int32_t (*InCaps)(uint32_t device, WaveInCaps* caps);
    int32_t (*InOpen)(WaveStream** stream, uint32_t device, const WaveFormat* f, WaveCallback cb, uintptr_t inst,
                      uint32_t flags);
    // Null: the backend has no device volume.
    int32_t (*OutGetVolume)(uint32_t device, uint32_t* volume);
    int32_t (*OutSetVolume)(uint32_t device, uint32_t volume);
};
const WaveBackendOps& VirtualWaveOps();
const WaveBackendOps& AlsaWaveOps();
// alsa-lib finds at least one sound card.
bool AlsaHasCard();

// Formats the backends run: PCM 8/16/24/32 or float 32 (plain or extensible), whole bytes.
bool FormatUsable(const WaveFormat* f);
inline int32_t FormatIsFloat(const WaveFormat* f) {
    return f->wf_FormatTag == kWaveFormatFloat ||
           (f->wf_FormatTag == kWaveFormatExtensible && f->wf_SubFormat == kWaveFormatFloat);
}

void CopyName(char* to, int32_t size, const char* from);

} // namespace plat::audio
