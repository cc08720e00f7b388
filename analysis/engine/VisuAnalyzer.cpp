/*
 * Analysers pull float frames from a shared source into their own buffer, keep running state and
 * answer requests from it. Configure sizes the buffers, SetRate or SetMeterTimes sets the time
 * constants, PullAndAnalyse brings in audio and GetResult hands out values. In stream mode the
 * work is done while pulling; in snapshot mode the spectrum, correlation, direction and bit
 * analysers also work on the buffered block when a result is read, so there reading changes state.
 * Peak and spectrum share ProcessVisuLevels, which ages the levels at each read. Several resets
 * put the smoothing back to its 44100 Hz value, so the rate has to be set after them.
 */
#include "analysis/engine/VisuAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "DSP/FilterDesign.h"
#include "analysis/engine/VisuDataManager.h"
#include "platform/dsp/Fft.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Values under 1e-10 become exactly 0, so a fading state really ends at zero.
float Clamp01(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v < 1e-10f ? 0.0f : v;
}

}  // namespace

// The weight of one new sample in a running mean, from the rate and a time in ms. At 44100 Hz and
// 2500 ms it is about 0.00004; longer times or higher rates make it smaller.
float VisuSmoothing(int32_t rate, float timeMs) {
    if (rate <= 0) rate = 44100;
    if (timeMs <= 0) timeMs = 5000;
    return float(1.0 - std::exp(-(1000.0 / (0.5 * rate)) * 2.2 / timeMs));
}

// ---- base ----------------------------------------------------------------------------------

bool VisuAnalyzer::Configure(int32_t flags, int32_t frames, int32_t channels, int32_t) {
    flags_ = flags;
    // Flags and channel count are taken over even when the frame count is refused below; the
    // buffer and frames_ then stay as they were.
    if (channels <= 0) channels = 2;
    channels_ = channels;
    if (frames <= 0) return false;
    const size_t size = size_t(frames) * size_t(channels);
    // A buffer of unchanged size keeps its contents.
    if (buffer_.size() != size) buffer_.assign(size, 0.0f);
    frames_ = frames;
    return true;
}

int32_t VisuAnalyzer::PullBuffer(int32_t channels, int32_t frames) {
    // The product is checked against the buffer because the source writes straight into it.
    if (!source_ || buffer_.empty() || size_t(channels) * size_t(frames) > buffer_.size()) return 0;
    return source_->Pull(this, buffer_.data(), channels, frames);
}

// The channels that both the buffer layout and the source's ring have; 0 without a source.
int32_t VisuAnalyzer::CommonChannels() const {
    return source_ ? std::min(channels_, source_->RingChannels()) : 0;
}

// ---- oscilloscope and phase ----------------------------------------------------------------

bool VisuAnalOsci::Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra) {
    const int32_t before = channels_;
    const bool ok = VisuAnalyzer::Configure(flags, frames, channels, extra);
    // Compared after the base call, because that call turns a count of 0 or less into 2.
    if (channels_ != before) {
        FreeBuffers();
        Reset(true);
    }
    return ok;
}

bool VisuAnalOsci::PullAndAnalyse() {
    ClearPullFlags();
    if (!(flags_ & kVisuSnapshot) || CommonChannels() <= 0) return false;
    const int32_t got = PullBuffer(channels_, frames_);
    // A pull that ended at the end of the data leaves the previous frame count in place.
    if (!(flags_ & kVisuAtEnd)) lastFrames_ = got;
    return got > 0;
}

bool VisuAnalOsci::GetResult(VisuRequest& r, VisuReaderEntry*) {
    // The reader must ask for exactly the frame count last recorded; it sized its array by that
    // number.
    if (r.kind != kind_ || !r.samples || r.framesExpected == 0 || r.framesExpected != lastFrames_) return false;
    // The buffer holds the engine's channels; a mono source was duplicated into both.
    const int32_t c = std::min(channels_, 2);
    // The output is packed with c values per frame while the buffer steps by channels_: from six
    // channels only the first two are copied.
    for (int32_t f = 0; f < lastFrames_; ++f)
        for (int32_t i = 0; i < c; ++i) r.samples[size_t(f) * c + i] = buffer_[size_t(f) * channels_ + i];
    return true;
}

// ---- peak levels ---------------------------------------------------------------------------

bool VisuAnalPeak::Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra) {
    // The number of states is compared, not channels_, so the states are also rebuilt after
    // FreeBuffers emptied them.
    const int32_t before = int32_t(states_.size());
    const bool ok = VisuAnalyzer::Configure(flags, frames, channels, extra);
    if (channels_ != before) {
        FreeBuffers();
        // The states must exist before Reset, which gives each of them its start values.
        states_.assign(size_t(channels_), VisuLevelState{});
        Reset(true);
    }
    return ok;
}

// Raises f[1], lowers f[3] and feeds the mean square f[7] for the common channels, while stepping
// over whole frames of channels_ values. The clip run lives in the state, so it can continue from
// one buffer into the next.
void VisuAnalPeak::AnalyseBuffer(int32_t frames, int32_t common) {
    const float* at = buffer_.data();
    for (int32_t f = 0; f < frames; ++f, at += channels_)
        for (int32_t c = 0; c < common; ++c) {
            VisuLevelState& s = states_[size_t(c)];
            const float v = at[c];
            s.f[1] = std::max(s.f[1], v);
            s.f[3] = std::min(s.f[3], v);
            s.f[7] = k_ * v * v + (1 - k_) * s.f[7];
            if (VisuClipped(v)) {
                // A lone clipped sample does not count; the second in a row counts both, and each
                // further one adds 1.
                if (++s.clipRun == 2) s.clips += 2;
                else if (s.clipRun > 2) s.clips += 1;
            } else {
                s.clipRun = 0;
            }
        }
}

bool VisuAnalPeak::PullAndAnalyse() {
    if (!(flags_ & kVisuStream) || states_.empty()) return false;
    const int32_t common = std::min(CommonChannels(), int32_t(states_.size()));
    if (common <= 0) return false;
    bool any = false;
    // Pulls until the source has no full block left. The flags are cleared before each pull and
    // tested after it, so the test sees only what belongs to this pull.
    for (;;) {
        ClearPullFlags();
        const int32_t got = PullBuffer(channels_, frames_);
        if (got > 0) {
            // The extremes restart at the first block that brings data: a call without new audio
            // keeps the old peaks, and all blocks of one call share one pair.
            if (!any)
                for (VisuLevelState& s : states_) s.f[1] = s.f[3] = 0;
            any = true;
            AnalyseBuffer(got, common);
        }
        if ((flags_ & (kVisuAtPlayPos | kVisuAtEnd)) || got < frames_) break;
    }
    if (any)
        for (int32_t c = 0; c < common; ++c) {
            VisuLevelState& s = states_[size_t(c)];
            // f[2] and f[4] gather the extremes since the last full reset.
            s.f[2] = std::max(s.f[2], s.f[1]);
            s.f[4] = std::min(s.f[4], s.f[3]);
        }
    return any;
}

// Ages count states to the time now: a falling level, a held level and a 500 ms window. With
// current set, the level f[5] comes from the extremes; without it the caller must have stored f[5]
// already, as BandValues does for the spectrum.
void ProcessVisuLevels(VisuLevelState* states, int32_t count, const VisuParams& p, uint32_t now, bool current) {
    for (int32_t i = 0; i < count; ++i) {
        VisuLevelState& s = states[i];
        float* f = s.f;
        if (current) {
            f[5] = std::max(std::fabs(f[1]), std::fabs(f[3]));
            f[6] = std::max(std::fabs(f[2]), std::fabs(f[4]));
        }
        // Collects the RMS at each call for the window's average; rmsCount is the divisor.
        f[11] += std::sqrt(f[7]);
        s.rmsCount += 1;
        // A level at least as high as the falling one restarts the fall. f[14] keeps the starting
        // level and the fall is computed from it, so the result does not depend on how often this
        // runs: with peakDecay 333, a start of 1.0 stands at about 0.37 after 333 ms.
        if (f[15] <= f[5]) {
            f[14] = f[15] = f[5];
            s.fallStart = now;
        } else {
            const float decay = p.peakDecay > 0 ? float(p.peakDecay) : 1.0f;
            f[15] = f[14] * std::exp(-float(int32_t(now - s.fallStart)) / decay);
        }
        if (f[18] <= f[5]) {
            f[17] = f[5];
            s.holdStart = now;
            f[18] = f[17];
        } else if (p.peakHold != -1 && f[17] != 0) {
            // The held level stays for peakHold ms and then falls from f[17]; only the time beyond
            // the hold counts in the exponent. A peakHold of -1 never gets here.
            if (int32_t(now - s.holdStart) > p.peakHold) {
                const float decay = p.peakHoldDownDecay > 0 ? float(p.peakHoldDownDecay) : 1.0f;
                f[18] = f[17] * std::exp(-float(int32_t(now - s.holdStart) - p.peakHold) / decay);
                // Cleared once both the last closed window and the running one are silent. This
                // has to come before f[9] takes in the current level below.
                if (f[8] == 0 && f[9] == 0) f[17] = f[18] = 0;
            }
        }
        f[9] = std::max(f[9], f[5]);
        // The signed difference keeps the order right when the tick counter wraps. After a full
        // reset windowEnd is 0, so the first window usually closes at once with a single call in
        // it.
        if (int32_t(now - s.windowEnd) >= 0) {
            f[8] = f[9];
            f[9] = 0;
            if (s.rmsCount > 0) {
                f[10] = f[11] / float(s.rmsCount);
                f[11] = 0;
                s.rmsCount = 0;
            }
            s.windowEnd = now + 500;
        }
    }
}

bool VisuAnalPeak::GetResult(VisuRequest& r, VisuReaderEntry*) {
    if (states_.empty() || !r.settings) return false;
    const int32_t common = std::min(CommonChannels(), int32_t(states_.size()));
    // Runs ahead of the kind check, so a request of another kind that carries settings ages the
    // levels too.
    ProcessVisuLevels(states_.data(), common, *r.settings, r.now, true);
    if (r.kind != kVisuReqPeak || !r.levels) return false;
    for (int32_t i = 0; i < r.levelCount && i < int32_t(states_.size()); ++i) {
        const VisuLevelState& s = states_[size_t(i)];
        VisuLevel& l = r.levels[i];
        l.v[kLevFalling] = s.f[15];
        l.v[kLevHold] = s.f[18];
        l.v[kLevRms] = std::sqrt(s.f[7]);
        l.v[kLevWindowPeak] = s.f[8];
        l.v[kLevMaxPeak] = s.f[6];
        l.v[kLevWindowRms] = s.f[10];
        l.v[kLevClips] = float(s.clips);
    }
    return r.levelCount > 0;
}

bool VisuAnalPeak::SetRate(const VisuRequest& r) {
    k_ = VisuSmoothing(r.sampleRate, 2500);
    return true;
}

bool VisuAnalPeak::FreeBuffers() {
    states_.clear();
    return true;
}

bool VisuAnalPeak::Reset(bool full) {
    // Back to the 44100 Hz weight; SetRate must follow for another rate.
    k_ = VisuSmoothing(44100, 2500);
    for (VisuLevelState& s : states_) {
        s.f[1] = s.f[3] = 0;
        s.f[5] = 0.00001f;
        if (full) {
            s.f[2] = s.f[4] = 0;
            s.f[6] = 0.00001f;
            // The state's f array needs at least 26 entries for this loop.
            for (int i = 7; i <= 25; ++i) s.f[i] = 0;
            s.rmsCount = s.clipRun = s.clips = 0;
            s.windowEnd = s.fallStart = s.holdStart = 0;
        }
    }
    return true;
}

// ---- spectrum ------------------------------------------------------------------------------

void VisuAnalFft::MakeWindow(std::vector<float>& t, int32_t id, int32_t n) {
    // One entry more than the block length; entries that no case below writes stay at 1.
    t.assign(size_t(n) + 1, 1.0f);
    const float twoPi = 6.283185f;
    switch (id) {
        // A triangle: n = 8 gives 0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25.
        case 0: {
            const int32_t h = n / 2;
            for (int32_t i = 0; i < n; ++i) {
                if (i < h) t[size_t(i)] = 1.0f - float(h - i) / float(h);
                else if (i > n - h) t[size_t(i)] = 1.0f - float(i + h - n) / float(h);
                else t[size_t(i)] = 1.0f;
            }
            break;
        }
        // The Blackman window.
        case 1:
            for (int32_t i = 0; i <= n; ++i)
                t[size_t(i)] = 0.42f - 0.5f * std::cos(twoPi * i / n) + 0.08f * std::cos(2 * twoPi * i / n);
            break;
        // The Hann window.
        case 2:
            for (int32_t i = 0; i <= n; ++i) t[size_t(i)] = 0.5f * (1.0f - std::cos(twoPi * i / n));
            break;
        // The Hamming window.
        case 3:
            for (int32_t i = 0; i <= n; ++i) t[size_t(i)] = 0.54f - 0.46f * std::cos(twoPi * i / n);
            break;
        default: break;  // the rectangle, also for an id from an edited settings file
    }
}

bool VisuAnalFft::Configure(int32_t flags, int32_t frames, int32_t bands, int32_t extra) {
    if (frames <= 0) return false;
    // Always two channels, as PrepareBlock reads left and right at fixed places.
    VisuAnalyzer::Configure(flags, frames, 2, 0);
    if (extra > 0) depth_ = extra;
    n_ = uint32_t(frames);
    // Planned here on the ui thread, not at the first analysis (measured plans take a while).
    plat::dsp::PrepareFft(frames);
    // n + 2 floats hold the n / 2 + 1 complex bins of a real transform done in place.
    const size_t len = size_t(n_) + 2;
    if (slots_.empty() || slots_[0].size() != len) slots_.assign(size_t(depth_), std::vector<float>(len, 0.0f));
    else slots_.resize(size_t(depth_), std::vector<float>(len, 0.0f));
    for (auto& s : slots_) std::fill(s.begin(), s.end(), 0.0f);
    accum_.assign(len, 0.0f);
    // -1 marks a ring without slots; NextSlot and RecentSlot then return null.
    next_ = depth_ >= 1 ? 0 : -1;
    count_ = 0;
    if (bands != bands_ || states_.empty()) {
        // FreeBuffers also drops the window table, so it has to run before MakeWindow.
        FreeBuffers();
        // There is at least one state even for zero bands, hence the readers take the smaller of
        // bands_ and the number of states.
        states_.assign(size_t(std::max(bands, 1)), VisuLevelState{});
    }
    bands_ = bands;
    MakeWindow(table_, windowWanted_, int32_t(n_));
    windowTable_ = windowWanted_;
    Reset(true);
    return true;
}

float* VisuAnalFft::NextSlot() {
    if (next_ < 0 || slots_.empty()) return nullptr;
    float* s = slots_[size_t(next_)].data();
    // Cleared because a short block fills only its first values; the rest must be silence for the
    // transform.
    std::fill(s, s + n_ + 2, 0.0f);
    next_ = (next_ + 1) % int32_t(slots_.size());
    return s;
}

float* VisuAnalFft::RecentSlot() {
    if (next_ < 0 || slots_.empty()) return nullptr;
    const int32_t d = int32_t(slots_.size());
    // Adding d keeps the index from going negative: with next_ at 0 and four slots, the latest is
    // slot 3.
    return slots_[size_t((next_ - 1 + d) % d)].data();
}

// Mixes the pulled stereo frames to one signal, weights it and writes it to out. True for a full
// block; a shorter one, which must hold at least one frame, is written without clearing the rest
// of out.
bool VisuAnalFft::PrepareBlock(int32_t got, float* out) {
    // GetResult only notes a changed window; the table follows here with the next block.
    if (windowWanted_ != windowTable_) {
        MakeWindow(table_, windowWanted_, int32_t(n_));
        windowTable_ = windowWanted_;
    }
    const int32_t sel = settingsFlags_ & 0x300;
    auto signal = [&](int32_t i) {
        const float l = buffer_[size_t(i) * 2], r = buffer_[size_t(i) * 2 + 1];
        switch (sel) {
            case 0x100: return l;
            case 0x200: return r;
            case 0x300: return (l - r) * 0.5f;
            default: return (l + r) * 0.5f;
        }
    };
    if (got == int32_t(n_)) {
        for (uint32_t i = 0; i < n_; ++i)
            out[i] = signal(int32_t(i)) * (windowWanted_ >= 0 && windowWanted_ <= 3 ? table_[i] : 1.0f);
        return true;
    }
    // Raises a short block for the part it leaves empty: 512 of 2048 frames get gain 4. The table
    // fits only full blocks, so just the triangle is computed for the real length and other
    // windows are left out.
    const float gain = float(n_) / float(got);
    const int32_t h = got / 2;
    for (int32_t i = 0; i < got; ++i) {
        float g = gain;
        if (windowWanted_ == 0 && h > 0) {
            if (i < h) g *= 1.0f - float(h - i) / float(h);
            else if (i > got - h) g *= 1.0f - float(i + h - got) / float(h);
        }
        out[i] = signal(i) * g;
    }
    return false;
}

bool VisuAnalFft::PullAndAnalyse() {
    if (n_ == 0 || slots_.empty()) return false;
    if (flags_ & kVisuSnapshot) {
        ClearPullFlags();
        // Zero until a block has arrived, which makes GetResult refuse after a failed pull.
        count_ = 0;
        const int32_t got = PullBuffer(2, int32_t(n_));
        if (got <= 0) return false;
        float* slot = NextSlot();
        if (!slot) return false;
        // Only the samples are stored; the transform waits for GetResult.
        PrepareBlock(got, slot);
        count_ = 1;
        return true;
    }
    if (!(flags_ & kVisuStream) || !source_) return false;
    VisuReaderEntry* entry = source_->FindReader(this);
    if (!entry || accum_.empty()) return false;
    std::fill(accum_.begin(), accum_.end(), 0.0f);
    count_ = 0;
    for (;;) {
        ClearPullFlags();
        // Remembered so that an incomplete block can be given back and read again once more audio
        // has arrived.
        const int64_t before = entry->readPos;
        const int32_t got = PullBuffer(2, int32_t(n_));
        if (got == int32_t(n_)) {
            float* slot = NextSlot();
            if (!slot) break;
            PrepareBlock(got, slot);
            ++count_;
            RealFftMagnitude(slot, int32_t(n_));
            // The magnitudes of all full blocks of this call add up and are divided by their
            // number afterwards, so the result is a mean over the call.
            for (uint32_t k = 0; k <= n_ / 2; ++k) accum_[k] += slot[k];
        } else {
            entry->readPos = before;
        }
        if ((flags_ & kVisuAtEnd) || got < int32_t(n_)) break;
    }
    if (count_ > 1)
        for (float& v : accum_) v /= float(count_);
    // A mean above 10 in bin 0 discards the whole result, and the zero count makes the next read
    // fail too.
    if (accum_[0] > 10) {
        count_ = 0;
        return false;
    }
    return count_ > 0;
}

// Walks the bins once and closes a band when a bin's upper frequency passes its edge. Where bands
// are narrower than a bin, several edges are passed at once: the first band gets the value, and
// the others are filled when the next band closes. f is the band, d the bin, l the last bin used,
// n the number of bands passed together and p the value before.
void VisuAnalFft::BandValues(const float* mags, const VisuRequest& r) {
    const int32_t B = std::min(bands_, int32_t(states_.size()));
    const int32_t half = int32_t(n_ / 2);
    const int32_t mode = settingsFlags_ & 0x60;
    const bool smooth = (settingsFlags_ & 0x2000) != 0;
    const bool interpolate = (settingsFlags_ & 0x400000) != 0;
    const float rate = float(r.sampleRate > 0 ? r.sampleRate : 44100);
    const float* e = r.bandEdges;
    const int32_t edges = r.bandEdgeCount;
    // A band beyond the given edges can never close, so the walk does not read past the array.
    auto edge = [&](int32_t f) { return f < edges ? e[f] : 1e30f; };
    auto acc = [&](float g, float v) { return mode == 0 ? std::max(g, v) : g + v; };
    auto setBand = [&](int32_t f, float u, int32_t serial) {
        VisuLevelState& s = states_[size_t(f)];
        s.f[5] = u;
        s.serial = serial;
        // A running mean square per band, read later as the band's RMS.
        if (smooth) s.f[7] = (1 - k_) * s.f[7] + k_ * u * u;
    };
    float g = 0, p = 0;
    int32_t f = 0, l = -1, n = 0, s = 0, m = half, a = half;
    bool first = true;
    int32_t groupStartSerial = 0;
    for (int32_t d = 0; d <= half && f < B; ++d) {
        g = acc(g, mags[d]);
        const float F = float(d + 1) * rate / float(n_);
        if (!(edge(f) < F)) continue;
        // d - l is the number of bins gathered since the previous band; l starts at -1 so that bin
        // 0 counts.
        float u = mode == 0x20 ? g / float(d - l) : g;
        if (n > 1) {
            int32_t pos = 0;
            // Fills the n - 1 bands skipped before f. Example with bins of 21.5 Hz and edges 40,
            // 41, 42 and 60: band 0 closes at 43 Hz with n = 3, and at 64.6 Hz bands 1 and 2 get
            // one and two thirds of the way from p to u when interpolating.
            for (int32_t j = 1; j < n; ++j) {
                const int32_t band = f - n + j;
                if (band < 0) continue;
                if (interpolate) {
                    setBand(band, p + float(j) * (u - p) / float(n), ++s);
                } else {
                    // Without interpolation, neighbouring bands with the same value share a
                    // serial, at most m of them; m can only shrink during the walk.
                    if (pos % std::max(m, 1) == 0) groupStartSerial = ++s;
                    setBand(band, p, groupStartSerial);
                    ++pos;
                }
            }
            if (!interpolate && pos < m && m < half - 1) m = std::max(pos, 1);
        }
        setBand(f, u, ++s);
        n = 1;
        while (f + n < B && edge(f + n) < F) ++n;
        a = first ? half - 1 : n;
        first = false;
        m = std::min(m, a);
        // A band that closed alone also takes the following bins that end below the next edge.
        // Example with edges 40 and 110: bins 0 and 1 close band 0, then bins 2 to 4 join it
        // because bin 4 ends at 107.7 Hz.
        if (n == 1 && f < B - 1 && d < half) {
            int32_t added = 0;
            while (d + 1 <= half && float(d + 2) * rate / float(n_) < edge(f + 1)) {
                ++d;
                g = acc(g, mags[d]);
                ++added;
            }
            if (added) {
                VisuLevelState& st = states_[size_t(f)];
                const float old = st.f[5];
                const float nu = mode == 0x20 ? g / float(d - l) : g;
                // setBand has already mixed the old value into the mean square. That step is
                // reversed before the new value goes in, so the band counts once; k_ = 1 would
                // divide by zero.
                if (smooth && k_ < 1) st.f[7] = (st.f[7] - k_ * old * old) / (1 - k_);
                st.f[5] = nu;
                if (smooth) st.f[7] = (1 - k_) * st.f[7] + k_ * nu * nu;
                u = nu;
            }
        }
        g = 0;
        l = d;
        p = u;
        f += n;
    }
}

bool VisuAnalFft::GetResult(VisuRequest& r, VisuReaderEntry* entry) {
    if (r.settings) {
        // Taken over before any refusal, so that the next pulls use the reader's channel choice,
        // window and overlap even if this request gets nothing.
        settingsFlags_ = r.settings->flags;
        windowWanted_ = r.settings->fftSmoothingId;
        if (entry) entry->overlap = std::clamp(r.settings->fftOverlap, 0, 75);
    }
    if (states_.empty() || !r.settings || r.kind != kVisuReqSpectrum || slots_.empty() || count_ <= 0) return false;
    float* mags;
    if (flags_ & kVisuSnapshot) {
        mags = RecentSlot();
        if (!mags) return false;
        // The transform works in place and replaces the slot's samples by magnitudes.
        RealFftMagnitude(mags, int32_t(n_));
    } else {
        mags = accum_.data();
    }
    // Without flag 0x10 the reader gets the raw values, cut to the shorter of both lengths;
    // anything beyond that in its array is untouched.
    if (!(settingsFlags_ & 0x10)) {
        if (!r.rawSpectrum || r.rawLength <= 0) return false;
        const int32_t len = std::min(r.rawLength, int32_t(n_) + 2);
        std::copy(mags, mags + len, r.rawSpectrum);
        return true;
    }
    if (!r.levels || !r.bandEdges) return false;
    BandValues(mags, r);
    const int32_t B = std::min(bands_, int32_t(states_.size()));
    // BandValues has just stored the levels in f[5], so they must not be derived from the extremes
    // here.
    ProcessVisuLevels(states_.data(), B, *r.settings, r.now, false);
    for (int32_t i = 0; i < r.levelCount && i < B; ++i) {
        const VisuLevelState& s = states_[size_t(i)];
        r.levels[i].v[kLevFalling] = s.f[15];
        r.levels[i].v[kLevHold] = s.f[18];
        r.levels[i].v[kLevRms] = std::sqrt(s.f[7]);
        r.levels[i].v[kLevSerial] = float(s.serial);
    }
    return r.levelCount > 0;
}

bool VisuAnalFft::SetRate(const VisuRequest& r) {
    k_ = VisuSmoothing(r.sampleRate, 2500);
    return true;
}

bool VisuAnalFft::FreeBuffers() {
    states_.clear();
    table_.clear();
    // No valid table any more; a later block with a window id from 0 to 3 builds it again.
    windowTable_ = -1;
    return true;
}

bool VisuAnalFft::Reset(bool full) {
    k_ = VisuSmoothing(44100, 2500);
    for (VisuLevelState& s : states_) {
        s.f[1] = -1;
        s.f[3] = 1;
        s.f[5] = 0.00001f;
        if (full) {
            s.f[2] = -1;
            s.f[4] = 1;
            s.f[6] = 0.00001f;
            for (int i = 7; i <= 25; ++i) s.f[i] = 0;
            s.rmsCount = s.clipRun = s.clips = 0;
            s.windowEnd = s.fallStart = s.holdStart = 0;
        }
    }
    return true;
}

// ---- correlation and direction -------------------------------------------------------------

VisuAnalMeter::VisuAnalMeter(VisuDataManager* source, int32_t kind) : VisuAnalyzer(source), kind_(kind) {
    // Needs kind_ set first, because the rest position depends on it.
    Reset(true);
}

bool VisuAnalMeter::Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra) {
    const int32_t before = channels_;
    const bool ok = VisuAnalyzer::Configure(flags, frames, channels, extra);
    if (channels_ != before) {
        FreeBuffers();
        Reset(true);
    }
    return ok;
}

bool VisuAnalMeter::Reset(bool full) {
    lastFrames_ = 0;
    if (full) {
        // Direction rests in the middle at 0.5, correlation at 0.
        const float v = kind_ == kVisuReqDirection ? 0.5f : 0.0f;
        for (int i = 0; i < 3; ++i) result_[i] = state_[i] = v;
        phase_ = 0;
    }
    return true;
}

void VisuAnalMeter::SetMeterTimes(bool full, int32_t rate, float t1, float t2) {
    Reset(full);
    const float r = float(rate > 0 ? rate : 44100);
    if (kind_ == kVisuReqCorrelation) {
        // Both times must be above 0, as log(1) = 0 would be the divisor. With t1 = 1000 ms at
        // 44100 Hz, fast_ is about 0.000072 per frame.
        fast_ = (2.2f / r) / std::log(1 + t1 / 1000);
        slow_ = (2.2f / r) / std::log(1 + t2 / 1000);
    } else {
        fast_ = 0.5f * (2.2f / r) / std::log(1 + t1 / 1000);
        slow_ = 0.25f * (2.2f / r) / std::log(1 + t2 / 1000);
    }
}

// Moves three values frame by frame: a middle in [1] and a lower and an upper bound around it in
// [0] and [2]. out is read as well as written, so it must hold earlier results or start values on
// entry.
void VisuAnalMeter::Analyse(const float* frames, int32_t count, float* out) {
    const int32_t stride = channels_;
    for (int32_t i = 0; i < count; ++i) {
        const float L = frames[size_t(i) * stride], R = stride > 1 ? frames[size_t(i) * stride + 1] : L;
        if (kind_ == kVisuReqCorrelation) {
            const float m = std::hypot(L, R);
            float& c = state_[1];
            if (m == 0) {
                // Silence drops the middle at once, without smoothing.
                c = 0;
            } else {
                const float l = L / m, r = R / m;
                const float a = std::atan2(l, r);
                float h;
                // h is the angle from the line of equal channels. After scaling, equal channels
                // give v = 0, one silent channel 0.5 and opposite channels 1.
                if (l >= 0 && r >= 0) h = std::fabs(a - kPi / 4);
                else if (l < 0 && r < 0) h = std::fabs(a + 3 * kPi / 4);
                else if (l >= 0) h = kPi / 2 - std::fabs(a - 3 * kPi / 4);
                else h = kPi / 2 - std::fabs(a + kPi / 4);
                const float v = h * 2 / kPi;
                // Closer than 0.01 to the target, the step shrinks to a thousandth, which calms
                // small jitter.
                c = Clamp01(c + fast_ * (v - c) * (std::fabs(v - c) >= 0.01f ? 1.0f : 0.001f));
            }
            out[1] = c;
            const float fl = std::fabs(out[0] - c) > 0.05f ? 3.0f : 1.0f;
            // The lower bound aims 0.1 above the middle and is capped at it, so it truly arrives
            // instead of only getting nearer. A falling middle pushes it down at once, a rising
            // one is followed slowly, three times faster beyond a gap of 0.05. The upper bound
            // mirrors this.
            float lo = state_[0] + (c + 0.1f - state_[0]) * slow_ * fl;
            lo = Clamp01(std::min(lo, c));
            state_[0] = out[0] = lo;
            const float fu = std::fabs(out[2] - c) > 0.05f ? 3.0f : 1.0f;
            float up = state_[2] + (c - 0.1f - state_[2]) * slow_ * fu;
            up = Clamp01(std::max(up, c));
            state_[2] = out[2] = up;
        } else {
            // Every second frame is used; phase_ carries the rhythm over block limits.
            if (phase_++ & 1) continue;
            const float m = std::hypot(L, R);
            float l = L, r = R;
            if (m > 0) l = L / m, r = R / m;
            // Ranges from 0.25 for the right channel alone to 0.75 for the left alone; silence
            // gives 0.5.
            const float b = 0.5f + 0.25f * (std::fabs(l) - std::fabs(r));
            const float y = out[1];
            // Turns the frame so that a signal from the present direction y falls onto one axis;
            // what remains on the other is its spread. With y = 0.5 the angle is -45 degrees:
            // equal channels give spread 0, opposite ones 0.5.
            const float theta = -(kPi / 2) * (2 * (y - 0.5f) + 0.5f);
            float r2 = r * std::cos(theta) - l * std::sin(theta);
            float l2 = l * std::cos(theta) + r * std::sin(theta);
            if (std::fabs(l2) < 0.001f) l2 = 0;
            if (std::fabs(r2) < 0.001f) r2 = 0;
            float angle = std::fabs(std::atan2(std::fabs(l2), std::fabs(r2)));
            const float spread = angle < 0.001f ? 0.0f : angle / kPi;
            float& c = state_[1];
            c = Clamp01(c + fast_ * (b - c) * (std::fabs(b - c) >= 0.01f ? 1.0f : 0.001f));
            out[1] = c;
            state_[0] = out[0] = Clamp01(std::min(state_[0] + (y - spread - state_[0]) * slow_, c));
            state_[2] = out[2] = Clamp01(std::max(state_[2] + (y + spread - state_[2]) * slow_, c));
        }
    }
}

bool VisuAnalMeter::PullAndAnalyse() {
    return PullSnapshotOrStream(lastFrames_, [this](int32_t got) { Analyse(buffer_.data(), got, result_); });
}

bool VisuAnalMeter::GetResult(VisuRequest& r, VisuReaderEntry*) {
    if (r.kind != kind_ || !r.meter) return false;
    if (flags_ & kVisuSnapshot) {
        // The smoothing goes on into the reader's own array, so each read of a snapshot moves the
        // state further.
        Analyse(buffer_.data(), lastFrames_, r.meter);
        return true;
    }
    if (!(flags_ & kVisuStream)) return false;
    for (int i = 0; i < 3; ++i) r.meter[i] = result_[i];
    return true;
}

// ---- bit usage -----------------------------------------------------------------------------

bool VisuAnalBit::Reset(bool full) {
    lastFrames_ = 0;
    if (full) {
        usage_ = VisuBitUsage{};
        reported_ = 0;
        counter_ = 0;
    }
    return true;
}

void VisuAnalBit::SetMeterTimes(bool full, int32_t rate, float, float t2) {
    Reset(full);
    // Counted in single samples, not frames, so channels_ must be final. One second of stereo at
    // 44100 Hz is 88200.
    hold_ = double(rate > 0 ? rate : 44100) * (t2 / 1000.0) * channels_;
}

// Finds how many bits the samples use. A sample needs more than e bits when, multiplied by 2^(e -
// 1), it still has a fraction: 2^-15 stops having one at 2^15, which gives 16 bits.
void VisuAnalBit::Analyse(const float* samples, int32_t count, VisuBitUsage* out) {
    int32_t e = out->bits;
    for (int32_t i = 0; i < count; ++i) {
        const double s = samples[i];
        int32_t x;
        // counter_ is the number of samples since the present depth was last needed. Near the end
        // of the hold time the depth drops by one bit per sample, and the test below catches it at
        // the depth still in use.
        if (counter_ < hold_ - e) {
            ++counter_;
            x = e - 1;
        } else if (counter_ < hold_) {
            ++counter_;
            --e;
            x = e - 1;
        } else {
            // Past the hold time nothing has needed bits; the count stays 0 until a sample has a
            // fraction at twice its value.
            e = 0;
            x = 1;
        }
        auto fractional = [&](int32_t ex) {
            const double v = std::fabs(std::ldexp(s, ex));
            return v != std::floor(v);
        };
        if (fractional(x)) {
            // Restarts the hold and grows the depth to what this sample needs, at most 64.
            counter_ = 0;
            while (e < 64 && fractional(e - 1)) ++e;
        }
    }
    out->bits = e;
    out->over32 = e > 32;
    out->maxBits = std::max(out->maxBits, e);
    out->maxOver32 = out->maxBits > 32;
}

bool VisuAnalBit::PullAndAnalyse() {
    return PullSnapshotOrStream(lastFrames_, [this](int32_t got) { Analyse(buffer_.data(), got * channels_, &usage_); });
}

bool VisuAnalBit::GetResult(VisuRequest& r, VisuReaderEntry*) {
    bool ok = false;
    if (r.kind == kVisuReqBits && r.bits) {
        if (flags_ & kVisuSnapshot) {
            Analyse(buffer_.data(), lastFrames_ * channels_, &usage_);
            ok = true;
        } else if (flags_ & kVisuStream) {
            ok = true;
        }
        if (ok) {
            *r.bits = usage_;
            r.bits->reported = reported_;
        }
    }
    // Set after the answer, so the first request following a full reset still carries 0.
    reported_ = 1;
    return ok;
}
