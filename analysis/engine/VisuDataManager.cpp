/*
 * Copies audio blocks, converted to float, into a ring and hands stretches of it to the registered
 * engines. Positions are frame counts that run on from the last reset; the modulo by the capacity
 * is taken when the ring is indexed. Feed writes the samples first and then publishes the count,
 * which Pull loads before it copies. Every restart or reset raises an epoch, and the reading side
 * compares it with the last one it saw to rewind its readers. Analyse drives one engine through
 * rate, pull and result in that order.
 */
#include "analysis/engine/VisuDataManager.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "analysis/engine/VisuAnalyzer.h"

namespace {

// Returns 0 for an unknown format, which makes Feed refuse the block.
int32_t SampleBytes(int32_t format) {
    switch (format) {
        case kVisuFmt16: return 2;
        case kVisuFmt24: return 3;
        case kVisuFmt32:
        case kVisuFmtFloat: return 4;
        default: return 0;
    }
}

float Convert(const unsigned char* p, int32_t format) {
    switch (format) {
        case kVisuFmt16: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return float(v) * (1.0f / 32768.0f);
        }
        case kVisuFmt24: {
            // The three bytes go into the top of the 32-bit word, so the sign bit lands in place
            // and the 32-bit scale fits: bytes 00 00 40 give 0x40000000, which is 0.5.
            const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
            return float(double(v) * (1.0 / 2147483648.0));
        }
        case kVisuFmt32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return float(double(v) * (1.0 / 2147483648.0));
        }
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

}  // namespace

VisuDataManager::VisuDataManager(int32_t kind) : kind_(kind) {}
VisuDataManager::~VisuDataManager() = default;

int32_t VisuDataManager::ResizeRing(int32_t frames, int32_t channels) {
    // Handshake with Feed: this side raises resizing_ and then waits for feeding_ to drop, while
    // Feed raises feeding_ and then tests resizing_. With both in sequentially consistent order,
    // at least one side sees the other, so the vector is never replaced under a running copy.
    resizing_.store(1);
    while (feeding_.load()) std::this_thread::yield();
    if (channels > 0) channels_ = channels;
    // The capacity is compared as well as the size, because 100 frames of 2 channels and 200
    // frames of 1 both need 200 floats.
    if (frames >= 0 && (size_t(frames) * size_t(channels_) != ring_.size() || frames != capacity_)) {
        std::vector<float>().swap(ring_);
        ring_.assign(size_t(frames) * size_t(channels_), 0.0f);
        capacity_ = frames;
    }
    resizing_.store(0);
    // ResetRing raises resizing_ again itself, so the flag has to be down by now; the reset also
    // clears the counters and rewinds the readers.
    ResetRing();
    return int32_t(ring_.size() * sizeof(float));
}

void VisuDataManager::FreeRing() {
    resizing_.store(1);
    while (feeding_.load()) std::this_thread::yield();
    std::vector<float>().swap(ring_);
    // With a capacity of 0 the next valid feed finds a mismatch and flags a new geometry, so a
    // later Service allocates the ring again.
    capacity_ = 0;
    written_.store(0);
    feeds_.store(0);
    epoch_.fetch_add(1);
    resizing_.store(0);
}

bool VisuDataManager::ResetRing() {
    if (ring_.empty()) return false;
    resizing_.store(1);
    while (feeding_.load()) std::this_thread::yield();
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    written_.store(0);
    feeds_.store(0);
    startOffset_.store(0);
    epoch_.fetch_add(1);
    resizing_.store(0);
    Reanchor();
    return true;
}

// Takes over the current epoch, puts every reader back to frame 0 and resets its engine, so no
// result mixes audio from before and after a restart.
void VisuDataManager::Reanchor() {
    seenEpoch_ = epoch_.load(std::memory_order_acquire);
    for (VisuReaderEntry& e : readers_) {
        e.readPos = 0;
        if (e.engine) e.engine->Reset(true);
    }
}

int32_t VisuDataManager::Feed(bool start, bool silence, const void* data, int32_t format, int32_t channels,
                              int32_t deviceFrames, int32_t offset, int32_t frames, int64_t position) {
    if (format < 0) silence = true;
    const int32_t bytes = silence ? 0 : SampleBytes(format);
    if (channels < 1 || (!silence && !bytes)) return 0;
    // Eight device buffers, but at least the minimum: 20000 device frames give 160000, 512 give
    // 131072. The result is never 0, so 0 in wantCapacity_ can mean that nothing is requested.
    const int32_t capacity = std::max(8 * deviceFrames, kVisuMinCapacity);
    feeding_.store(1);
    // Lowers feeding_ on every return path; if it stayed up, ResizeRing, FreeRing and ResetRing
    // would wait forever.
    struct Leave {
        std::atomic<int32_t>& f;
        ~Leave() { f.store(0, std::memory_order_release); }
    } leave{feeding_};
    if (resizing_.load()) return 0;
    if (capacity != capacity_ || channels != channels_) {
        // Channels are stored before the capacity, whose release store publishes both to the
        // exchange in Service.
        wantChannels_.store(channels, std::memory_order_relaxed);
        wantCapacity_.store(capacity, std::memory_order_release);
        return 0;
    }
    if (ring_.empty() || (!data && !silence) || frames <= 0 || offset < 0 || offset + frames > deviceFrames) return 0;
    int64_t w = written_.load(std::memory_order_relaxed);
    // Only the change from no start to start restarts the ring. Blocks refused above return before
    // lastStart_ is updated, so the change still counts for the first block that gets through.
    const bool restart = start && !lastStart_.load(std::memory_order_relaxed);
    lastStart_.store(start, std::memory_order_relaxed);
    // A loop or jump puts the play position outside what the ring holds: start anew there.
    // (Varispeed moves the position by more or less than the frames fed: not a jump.)
    const int64_t expected = expected_.load(std::memory_order_relaxed);
    // With 512 frames and an expected position of 10000, positions from 9488 to 18192 count as
    // continuous.
    const bool jumped = kind_ == 1 && !live_ && feeds_.load(std::memory_order_relaxed) > 0 &&
                        (position < expected - frames || position > expected + 16 * int64_t(frames));
    if (restart || jumped) {
        w = 0;
        written_.store(0, std::memory_order_release);
        feeds_.store(0, std::memory_order_release);
        startOffset_.store(0, std::memory_order_release);
        epoch_.fetch_add(1, std::memory_order_acq_rel);
    }
    // The first block after a restart fixes which project position ring frame 0 stands for; Target
    // subtracts it.
    if (feeds_.load(std::memory_order_relaxed) == 0 && kind_ == 1 && playing_.load(std::memory_order_acquire))
        startOffset_.store(std::max<int64_t>(position, 0), std::memory_order_release);
    expected_.store(position + frames, std::memory_order_relaxed);
    const unsigned char* at =
        silence ? nullptr : static_cast<const unsigned char*>(data) + size_t(offset) * size_t(channels) * size_t(bytes);
    float* ring = ring_.data();
    for (int32_t f = 0; f < frames; ++f) {
        float* out = ring + size_t((w + f) % capacity_) * size_t(channels_);
        for (int32_t c = 0; c < channels; ++c) {
            out[c] = silence ? 0.0f : Convert(at, format);
            if (at) at += bytes;
        }
    }
    // Published after the samples, so a reader that acquires this count also sees the frames below
    // it.
    written_.store(w + frames, std::memory_order_release);
    feeds_.fetch_add(1, std::memory_order_acq_rel);
    return frames;
}

bool VisuDataManager::Service() {
    bool channelsChanged = false;
    if (const int32_t capacity = wantCapacity_.exchange(0, std::memory_order_acq_rel)) {
        const int32_t channels = wantChannels_.load(std::memory_order_relaxed);
        channelsChanged = channels != channels_;
        ResizeRing(capacity, channels);
    }
    // A resize above has already re-anchored; this catches restarts made by the feed.
    if (epoch_.load(std::memory_order_acquire) != seenEpoch_) Reanchor();
    return channelsChanged;
}

// Ring position to read up to. For playback that is the audible position less the start offset:
// 52800 with a start of 48000 gives 4800. Live and recording sides use the newest frame. Zero or
// below counts as no target.
int64_t VisuDataManager::Target(int64_t written) const {
    if (feeds_.load(std::memory_order_acquire) == 0) return -1;
    int64_t t;
    if (kind_ == 1 && !live_) {
        if (!position_) return -1;
        t = position_() - startOffset_.load(std::memory_order_acquire);
    } else {
        t = written - 1;
    }
    return t <= 0 ? -1 : t;
}

int32_t VisuDataManager::Pull(VisuAnalyzer* engine, float* destination, int32_t channels, int32_t frames) {
    if (ring_.empty() || channels < 1 || !engine || !destination || frames <= 0 || frames > capacity_) return 0;
    if (epoch_.load(std::memory_order_acquire) != seenEpoch_) Reanchor();
    VisuReaderEntry* e = FindReader(engine);
    if (!e) return 0;
    const uint32_t epoch = seenEpoch_;
    const int64_t w = written_.load(std::memory_order_acquire);
    int64_t t = Target(w);
    if (t < 0 || t >= w || e->readPos > w) return 0;
    if (engine->Flags() & kVisuSnapshot) {
        // A fixed snapshot end replaces the play position, clamped to what has been written.
        if (snapshotEnd_ >= 0 && kind_ == 1 && !live_)
            t = std::clamp<int64_t>(snapshotEnd_ - startOffset_.load(std::memory_order_acquire), 1, w);
        // The block ends just before t. With t = 300 and 1024 frames wanted, it starts at 0 and
        // yields 300 frames.
        e->readPos = std::max<int64_t>(t - frames, 0);
    } else {
        // Steps back so that consecutive blocks share frames: 75 percent of 2048 goes back 1536,
        // so each block starts 512 after the previous one.
        const int32_t overlap = std::min(e->overlap, 75);
        e->readPos -= int64_t(overlap) * frames / 100;
        e->readPos = std::clamp<int64_t>(e->readPos, 0, w - 1);
        // A reader that fell behind skips to the oldest frame still held: capacity 131072 with
        // 200000 written moves it to 68928.
        if (w - e->readPos > capacity_) e->readPos = w - capacity_;
    }
    // A single unread frame also counts as the end, so a stream waits for more.
    if (w - e->readPos - 1 <= 0) {
        engine->SetPullFlags(kVisuAtEnd);
        return 0;
    }
    const float* ring = ring_.data();
    int32_t got = 0;
    float* out = destination;
    while (got < frames) {
        const float* in = ring + size_t(e->readPos % capacity_) * size_t(channels_);
        // Extra output channels repeat a mono ring's sample; with more ring channels than one they
        // are filled with 0.
        for (int32_t i = 0; i < channels; ++i)
            out[i] = i < channels_ ? in[i] : channels_ == 1 ? out[i - 1] : 0.0f;
        out += channels;
        ++got;
        ++e->readPos;
        if (e->readPos == t) {
            engine->SetPullFlags(kVisuAtPlayPos);
            break;
        }
        if (e->readPos >= w) {
            engine->SetPullFlags(kVisuAtEnd);
            break;
        }
    }
    // A restart by the feed meanwhile: what was copied belongs to the old ring.
    if (epoch_.load(std::memory_order_acquire) != epoch) return 0;
    return got;
}

int32_t VisuDataManager::AddReader(VisuAnalyzer* engine, int32_t overlap) {
    if (!engine || FindReader(engine)) return 0;
    if (epoch_.load(std::memory_order_acquire) != seenEpoch_) Reanchor();
    int32_t key = 0;
    for (const VisuReaderEntry& e : readers_) key = std::max(key, e.key);
    VisuReaderEntry e;
    e.engine = engine;
    e.overlap = std::clamp(overlap, 0, 75);
    // Keys start at 1, leaving 0 to report a refusal.
    e.key = key + 1;
    const int64_t t = Target(written_.load(std::memory_order_acquire));
    // A new reader starts at the current target rather than working through older audio.
    e.readPos = t > 0 ? t : 0;
    readers_.push_back(e);
    watched_.store(true, std::memory_order_release);
    return e.key;
}

// Only unregisters; the engine is not deleted and its pointer goes back to the caller.
VisuAnalyzer* VisuDataManager::RemoveReader(int32_t key) {
    for (auto it = readers_.begin(); it != readers_.end(); ++it)
        if (it->key == key) {
            VisuAnalyzer* engine = it->engine;
            readers_.erase(it);
            watched_.store(!readers_.empty(), std::memory_order_release);
            return engine;
        }
    return nullptr;
}

// The pointer leads into readers_ and is valid only until a reader is added or removed.
VisuReaderEntry* VisuDataManager::FindReader(const VisuAnalyzer* engine) {
    for (VisuReaderEntry& e : readers_)
        if (e.engine == engine) return &e;
    return nullptr;
}

VisuReaderEntry* VisuDataManager::FindReader(int32_t key) {
    for (VisuReaderEntry& e : readers_)
        if (e.key == key) return &e;
    return nullptr;
}

bool VisuDataManager::Analyse(int32_t key, VisuRequest& request) {
    VisuReaderEntry* e = FindReader(key);
    if (!e || !e->engine) return false;
    VisuAnalyzer* engine = e->engine;
    engine->SetRate(request);
    if (!engine->PullAndAnalyse()) return false;
    return engine->GetResult(request, e);
}

bool VisuDataManager::SetLiveSource(bool live) {
    if (live == live_) return false;
    live_ = live;
    // The two modes measure the target differently, so old positions cannot carry over. The change
    // is reported even when there is no ring to reset.
    ResetRing();
    return true;
}

VisuDataManager& PlaybackVisuData() {
    static VisuDataManager m(1);
    return m;
}

VisuDataManager& RecordVisuData() {
    static VisuDataManager m(2);
    return m;
}
