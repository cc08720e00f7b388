// The wave role's dispatch: handles, header bookkeeping and the choice of backend.
#include "platform/audio/WaveDevice.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/WaveStream.h"

namespace plat {
namespace audio {

// Copies at most size - 1 bytes and always ends the field with a zero, since strncpy alone leaves
// a name that fills the field unterminated. With size 32, a 40-byte name keeps its first 31 bytes.
// A null source gives an empty name, and a size of 0 or less leaves the target untouched.
void CopyName(char* to, int32_t size, const char* from) {
    if (size <= 0) return;
    std::strncpy(to, from ? from : "", static_cast<size_t>(size) - 1);
    to[size - 1] = 0;
}

// Checks only that the description is consistent; whether a device can run it is decided by the
// backend's open.
bool FormatUsable(const WaveFormat* f) {
    if (!f || f->wf_Channels < 1 || f->wf_Channels > 32 || f->wf_SamplesPerSec < 1000 ||
        f->wf_SamplesPerSec > 768000)
        return false;
    const int bits = f->wf_BitsPerSample;
    bool isFloat = FormatIsFloat(f);
    if (f->wf_FormatTag != kWaveFormatPcm && f->wf_FormatTag != kWaveFormatFloat &&
        f->wf_FormatTag != kWaveFormatExtensible)
        return false;
    if (f->wf_FormatTag == kWaveFormatExtensible && f->wf_SubFormat != kWaveFormatPcm &&
        f->wf_SubFormat != kWaveFormatFloat)
        return false;
    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
    // The frame size must match exactly: stereo 24-bit needs 2 * 24 / 8 = 6, so samples padded to
    // 4 bytes (align 8) are refused. With at least one channel and 8 bits the value is never 0,
    // which the ALSA loop relies on when it divides by it.
    return f->wf_BlockAlign == f->wf_Channels * bits / 8;
}

// Appends in arrival order. Wake runs after the lock is released, as m is not recursive and a
// woken thread will want it.
void WaveStream::Queue(WaveHeader* h) {
    {
        std::lock_guard<std::mutex> g(m);
        h->wh_Next = nullptr;
        if (tail) tail->wh_Next = h; else head = h;
        tail = h;
    }
    Wake();
}

// The caller must hold m. Clearing headOffset makes the next header start at its first byte, so a
// caller that needs the old offset reads it before this call. The header counts as being delivered
// from here on, and each one popped must go through Complete, or WaitDeliveries would not return.
WaveHeader* WaveStream::PopHead() {
    WaveHeader* h = head;
    if (!h) return nullptr;
    head = h->wh_Next;
    if (!head) tail = nullptr;
    h->wh_Next = nullptr;
    headOffset = 0;
    // Relaxed is enough: the count rises under m, so a thread that later takes m and finds the
    // header gone also sees the count.
    delivering.fetch_add(1, std::memory_order_relaxed);
    return h;
}

namespace {
// The stream whose completion this thread is reporting: a reset from inside that callback must
// not wait for itself.
thread_local const WaveStream* tlsReporting = nullptr;
}  // namespace

// Call without holding m, because the callback may queue the header again. The flags change before
// the report so that the callback can already unprepare or requeue the header; afterwards it
// belongs to its owner and is not touched. The previous tlsReporting value is restored because a
// reset inside a callback reports further headers on the same thread.
void WaveStream::Complete(WaveHeader* h) {
    h->wh_Flags = (h->wh_Flags & ~kWhdrInQueue) | kWhdrDone;
    const WaveStream* outer = tlsReporting;
    tlsReporting = this;
    Notify(isInput ? kWimData : kWomDone, h);
    tlsReporting = outer;
    // Pairs with the acquire load in WaitDeliveries, so whatever the callback wrote is visible to
    // the thread that waited.
    delivering.fetch_sub(1, std::memory_order_release);
}

// Waits for headers that were popped but whose report has not finished. Inside this stream's own
// callback one report is the caller's and cannot end before the caller returns: with delivering at
// 2 it waits only until the count is 1.
void WaveStream::WaitDeliveries() {
    const int32_t own = tlsReporting == this ? 1 : 0;
    // A report is one callback (it queues the buffer for the playback thread): a yield or two.
    while (delivering.load(std::memory_order_acquire) > own) std::this_thread::yield();
}

// Takes the lock anew for each header so that the callback runs unlocked. The fill level is read
// before PopHead clears it; a recording buffer that was 512 bytes full comes back with 512, the
// untouched ones behind it with 0.
void WaveStream::ReturnAll() {
    for (;;) {
        WaveHeader* h;
        uint32_t filled;
        {
            std::lock_guard<std::mutex> g(m);
            filled = headOffset;
            h = PopHead();
        }
        if (!h) break;
        if (isInput) h->wh_BytesRecorded = filled;
        Complete(h);
    }
}

} // namespace audio

namespace {

using audio::WaveStream;

std::mutex gOpenLock;
std::vector<WaveStream*> gOpen;
WaveBackend gBackend = WaveBackend::Auto;

// Resolves Auto on first use, so a caller need not select a backend beforehand.
const audio::WaveBackendOps& Ops() {
    if (gBackend == WaveBackend::Auto) SelectWaveBackend(WaveBackend::Auto);
    return gBackend == WaveBackend::Alsa ? audio::AlsaWaveOps() : audio::VirtualWaveOps();
}

// The handle is only compared with the open streams, never dereferenced, so 0, the reserved value
// 1 or the handle of a closed device gives null. An input handle passed to an output call gives
// null as well.
WaveStream* Find(WaveHandle h, bool input) {
    std::lock_guard<std::mutex> g(gOpenLock);
    for (WaveStream* s : gOpen)
        if (reinterpret_cast<WaveHandle>(s) == h) return s->isInput == input ? s : nullptr;
    return nullptr;
}

int32_t Open(bool input, WaveHandle* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
             uintptr_t instance, uint32_t flags) {
    if (!format) return kWaveErrBadParam;
    const audio::WaveBackendOps& ops = Ops();
    if (device >= (input ? ops.InCount() : ops.OutCount())) return kWaveErrBadDevice;
    if (!audio::FormatUsable(format)) return kWaveErrBadFormat;
    WaveStream* s = nullptr;
    int32_t r = input ? ops.InOpen(&s, device, format, callback, instance, flags)
                      : ops.OutOpen(&s, device, format, callback, instance, flags);
    // A query leaves s null, so this return has to come before anything that uses the stream or
    // the handle.
    if (flags & kWaveQuery) return r;
    if (r != kWaveOk) return r;
    if (!handle) {
        // Shutdown must precede delete: it joins the ALSA stream's thread, and destroying a
        // joinable std::thread ends the process.
        s->Shutdown();
        delete s;
        return kWaveErrBadParam;
    }
    {
        std::lock_guard<std::mutex> g(gOpenLock);
        // Registered and stored before the open message goes out, so the callback can already use
        // the handle.
        gOpen.push_back(s);
    }
    *handle = reinterpret_cast<WaveHandle>(s);
    s->Notify(input ? kWimOpen : kWomOpen, nullptr);
    return kWaveOk;
}

int32_t Close(WaveHandle h, bool input) {
    WaveStream* s = Find(h, input);
    if (!s) return kWaveErrBadHandle;
    // The order matters: Shutdown ends the backend's work, ReturnAll then hands back what is still
    // queued, and the close message is the last one. The stream stays listed during ReturnAll so
    // that its handle still resolves inside those callbacks.
    s->Shutdown();
    s->ReturnAll();
    {
        std::lock_guard<std::mutex> g(gOpenLock);
        gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), s), gOpen.end());
    }
    s->Notify(input ? kWimClose : kWomClose, nullptr);
    delete s;
    return kWaveOk;
}

// Only sets the flag that Enqueue asks for; preparing a header twice does no harm.
int32_t Prepare(WaveHandle h, bool input, WaveHeader* hdr) {
    if (!Find(h, input)) return kWaveErrBadHandle;
    if (!hdr || !hdr->wh_Data) return kWaveErrBadParam;
    hdr->wh_Flags |= kWhdrPrepared;
    return kWaveOk;
}

int32_t Unprepare(WaveHandle h, bool input, WaveHeader* hdr) {
    if (!Find(h, input)) return kWaveErrBadHandle;
    if (!hdr) return kWaveErrBadParam;
    if (hdr->wh_Flags & kWhdrInQueue) return kWaveErrStillPlaying;
    hdr->wh_Flags &= ~kWhdrPrepared;
    return kWaveOk;
}

int32_t Enqueue(WaveHandle h, bool input, WaveHeader* hdr) {
    WaveStream* s = Find(h, input);
    if (!s) return kWaveErrBadHandle;
    if (!hdr || !hdr->wh_Data) return kWaveErrBadParam;
    if (!(hdr->wh_Flags & kWhdrPrepared)) return kWaveErrUnprepared;
    if (hdr->wh_Flags & kWhdrInQueue) return kWaveErrStillPlaying;
    // Flags and byte count must be set before Queue: once linked, the header can be completed by
    // the device's thread at once, and a later write here would wipe out the done flag.
    hdr->wh_Flags = (hdr->wh_Flags & ~kWhdrDone) | kWhdrInQueue;
    if (input) hdr->wh_BytesRecorded = 0;
    s->Queue(hdr);
    return kWaveOk;
}

int32_t Position(WaveHandle h, bool input, WaveTime* t) {
    WaveStream* s = Find(h, input);
    if (!s) return kWaveErrBadHandle;
    if (!t) return kWaveErrBadParam;
    uint32_t frames = s->PositionFrames();
    if (t->wt_Type == kTimeBytes) {
        // 48000 frames of 4 bytes give 192000. The product wraps at 2^32, so 4-byte frames wrap to
        // 0 after 2^30 frames. A request for another type is answered in samples, with wt_Type
        // changed to say so.
        t->wt_Value = frames * s->format.wf_BlockAlign;
    } else {
        t->wt_Type = kTimeSamples;
        t->wt_Value = frames;
    }
    return kWaveOk;
}

// Reset reports the headers still queued, but one the device's thread had already popped is no
// longer among them; the wait covers that one.
int32_t ResetStream(WaveStream* s) {
    const int32_t r = s->Reset();
    s->WaitDeliveries();
    return r;
}

template <class F>
int32_t WithStream(WaveHandle h, bool input, F f) {
    WaveStream* s = Find(h, input);
    return s ? f(s) : kWaveErrBadHandle;
}

} // namespace

// Never stores Auto, so Ops resolves it only once. Streams already open keep their own class; the
// counts, capabilities, volume calls and new opens follow the new choice.
WaveBackend SelectWaveBackend(WaveBackend wanted) {
    if (wanted == WaveBackend::Auto) wanted = audio::AlsaHasCard() ? WaveBackend::Alsa : WaveBackend::Virtual;
    gBackend = wanted;
    return gBackend;
}
WaveBackend CurrentWaveBackend() { return gBackend; }

uint32_t WaveOutGetNumDevs() { return Ops().OutCount(); }
int32_t WaveOutGetDevCaps(uint32_t device, WaveOutCaps* caps) {
    if (!caps) return kWaveErrBadParam;
    // This range check is needed here because the ALSA capability and volume functions index their
    // lists without one.
    if (device >= Ops().OutCount()) return kWaveErrBadDevice;
    return Ops().OutCaps(device, caps);
}
int32_t WaveOutOpen(WaveHandle* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                    uintptr_t instance, uint32_t flags) {
    return Open(false, handle, device, format, callback, instance, flags);
}
int32_t WaveOutClose(WaveHandle handle) { return Close(handle, false); }
int32_t WaveOutPrepareHeader(WaveHandle handle, WaveHeader* header) { return Prepare(handle, false, header); }
int32_t WaveOutUnprepareHeader(WaveHandle handle, WaveHeader* header) { return Unprepare(handle, false, header); }
int32_t WaveOutWrite(WaveHandle handle, WaveHeader* header) { return Enqueue(handle, false, header); }
int32_t WaveOutPause(WaveHandle handle) { return WithStream(handle, false, [](WaveStream* s) { return s->Pause(); }); }
int32_t WaveOutRestart(WaveHandle handle) {
    return WithStream(handle, false, [](WaveStream* s) { return s->Restart(); });
}
int32_t WaveOutReset(WaveHandle handle) { return WithStream(handle, false, ResetStream); }
int32_t WaveOutGetPosition(WaveHandle handle, WaveTime* time) { return Position(handle, false, time); }
int32_t WaveOutSetPitch(WaveHandle handle, uint32_t pitch) {
    return WithStream(handle, false, [pitch](WaveStream* s) { return s->SetPitch(pitch); });
}

int32_t WaveOutGetVolume(uint32_t device, uint32_t* volume) {
    if (!volume) return kWaveErrBadParam;
    if (device >= Ops().OutCount()) return kWaveErrBadDevice;
    // The volume entries of a backend may be null, which is reported as not supported.
    return Ops().OutGetVolume ? Ops().OutGetVolume(device, volume) : kWaveErrNotSupported;
}

int32_t WaveOutSetVolume(uint32_t device, uint32_t volume) {
    if (device >= Ops().OutCount()) return kWaveErrBadDevice;
    return Ops().OutSetVolume ? Ops().OutSetVolume(device, volume) : kWaveErrNotSupported;
}

uint32_t WaveInGetNumDevs() { return Ops().InCount(); }
int32_t WaveInGetDevCaps(uint32_t device, WaveInCaps* caps) {
    if (!caps) return kWaveErrBadParam;
    if (device >= Ops().InCount()) return kWaveErrBadDevice;
    return Ops().InCaps(device, caps);
}
int32_t WaveInOpen(WaveHandle* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                   uintptr_t instance, uint32_t flags) {
    return Open(true, handle, device, format, callback, instance, flags);
}
int32_t WaveInClose(WaveHandle handle) { return Close(handle, true); }
int32_t WaveInPrepareHeader(WaveHandle handle, WaveHeader* header) { return Prepare(handle, true, header); }
int32_t WaveInUnprepareHeader(WaveHandle handle, WaveHeader* header) { return Unprepare(handle, true, header); }
int32_t WaveInAddBuffer(WaveHandle handle, WaveHeader* header) { return Enqueue(handle, true, header); }
int32_t WaveInStart(WaveHandle handle) { return WithStream(handle, true, [](WaveStream* s) { return s->Start(); }); }
int32_t WaveInStop(WaveHandle handle) { return WithStream(handle, true, [](WaveStream* s) { return s->Stop(); }); }
int32_t WaveInReset(WaveHandle handle) { return WithStream(handle, true, ResetStream); }
int32_t WaveInGetPosition(WaveHandle handle, WaveTime* time) { return Position(handle, true, time); }
int32_t WaveInMessage(WaveHandle handle, uint32_t, uintptr_t) {
    return WithStream(handle, true, [](WaveStream*) { return int32_t(kWaveErrNotSupported); });
}

} // namespace plat
