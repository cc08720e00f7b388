/*
 * Reads the samples of tracks as floats at the 16-bit scale, each way of reading multiplying by
 * SixteenBitScale. ChannelReader picks one channel out of interleaved values for an analysis,
 * ReadPassFrames opens and frees a pointer of its own for one block, and LoopingRange holds its
 * pointers open from call to call and remembers its position. LoopingRange needs a successful
 * OpenRange and then SetRange before ReadLooping, and CloseRange to free the pointers.
 */
#include "ui/spectral/SpectralSource.h"

#include <algorithm>
#include <cmath>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"

namespace spectralsrc {

float BlockScale(const SampleInfo* si) {
    if (si->si_SampleBytes == 1) return 128.0f;
    if (si->si_SampleBytes == 2) return 32768.0f;
    return 1.0f;
}

// One-byte samples are multiplied by 256, two-byte samples by 1 and others by 32768.
float SixteenBitScale(const SampleInfo* si) { return 32768.0f / BlockScale(si); }

// The clamp comes before the narrowing: 40000 becomes 32767 here, where a plain cast would wrap to
// -25536.
int16_t Saturate(float v) { return int16_t(std::clamp(std::lrint(v), -32768L, 32767L)); }

ChannelReader::ChannelReader(SampleInfo* s, int32_t st, int32_t off, const char* mod)
    : si(s), step(st), offset(off), module(mod) {
    // A null or empty track leaves vp null, and Read then delivers 0 values.
    if (si && si->si_Size > 0) vp = CreateSamplePointer(si, 0, kVpRead, module, __LINE__, 0);
}

ChannelReader::~ChannelReader() {
    if (vp) FreeVPointer(vp, module, __LINE__);
}

int32_t ChannelReader::Read(void* context, int64_t at, float* out, int32_t count) {
    auto* r = static_cast<ChannelReader*>(context);
    if (!r->vp || at < 0) return 0;
    // si_Size counts the values of all channels: size 1000 with step 2 is 500 frames, so 64 frames
    // asked for at 490 give 10.
    const int64_t frames = r->si->si_Size / r->step;
    const int32_t n = int32_t(std::clamp<int64_t>(frames - at, 0, count));
    if (n <= 0) return 0;
    const float scale = SixteenBitScale(r->si);
    MovePointer(r->vp, uint32_t(at * r->step + r->offset));
    for (int32_t i = 0; i < n; ++i) {
        out[i] = ReadSampleFwd(r->vp) * scale;
        // Steps over the other channels, but not after the last frame, so the pointer is not moved
        // past what was asked for.
        for (int32_t s = 1; s < r->step && i + 1 < n; ++s) SkipSampleFwd(r->vp);
    }
    return n;
}

bool LoopingRange::OpenRange(ProjektInfo* source, const char* module) {
    SampleInfo* first = FirstTrack(source);
    if (!first) return false;
    // A stereo first track is played alone; otherwise the first two mono tracks serve as left and
    // right.
    tracks = first->si_Channels == 2 ? 1 : std::min(TrackCount(source), 2);
    channels = first->si_Channels == 2 || tracks == 2 ? 2 : 1;
    for (int32_t t = 0; t < tracks; ++t) {
        si[t] = TrackAt(source, t);
        scale[t] = si[t] ? SixteenBitScale(si[t]) : 1.0f;
        vp[t] = si[t] && si[t]->si_Size > 0 ? CreateSamplePointer(si[t], 0, kVpRead, module, __LINE__, 0) : nullptr;
        if (!vp[t]) {
            CloseRange(module);
            return false;
        }
    }
    project = source;
    return true;
}

void LoopingRange::SetRange(int32_t from, int32_t to, int32_t chunk) {
    // Two values per frame even for a mono range, so either layout fits; ReadLooping does not
    // check n against this chunk.
    in.assign(size_t(chunk) * 2, 0.0f);
    out.assign(in.size(), 0.0f);
    start = from, end = to, pos = from;
}

void LoopingRange::CloseRange(const char* module) {
    for (VPointer*& p : vp) {
        if (p) FreeVPointer(p, module, __LINE__);
        p = nullptr;
    }
    project = nullptr;
}

void LoopingRange::ReadLooping(int32_t n) {
    for (int32_t f = 0; f < n; ++f) {
        if (pos >= end || pos < start) pos = start;
        // The pointers are placed at the start of a call and at each wrap, and read on in sequence
        // between. With range 100 to 103 and pos 102, three frames read 102, 100 and 101.
        if (pos == start || f == 0)
            for (int32_t t = 0; t < tracks; ++t) MovePointer(vp[t], uint32_t(pos * si[t]->si_Channels));
        if (tracks == 1) {
            in[size_t(f * channels)] = ReadSampleFwd(vp[0]) * scale[0];
            if (channels == 2) in[size_t(f * 2 + 1)] = ReadSampleFwd(vp[0]) * scale[0];
        } else {
            for (int32_t t = 0; t < 2; ++t) in[size_t(f * 2 + t)] = ReadSampleFwd(vp[t]) * scale[t];
        }
        ++pos;
    }
}

void ReadPassFrames(SampleInfo* si, int32_t channel, int32_t channels, int64_t at, int32_t n, float* out,
                    const char* module) {
    // Silence first: frames before or after the track are simply never written below.
    std::fill_n(out, size_t(n) * size_t(channels), 0.0f);
    if (!si || si->si_Size <= 0) return;
    const int32_t trackCh = si->si_Channels;
    const int64_t frames = si->si_Size / trackCh;
    // For at = -3 and n = 8 on a long track, frames 0 to 4 are read and land at output frames 3 to
    // 7.
    const int64_t from = std::max<int64_t>(at, 0), to = std::min<int64_t>(at + n, frames);
    if (to <= from) return;
    VPointer* vp = CreateSamplePointer(si, uint32_t(from * trackCh), kVpRead, module, __LINE__, 0);
    if (!vp) return;
    const float scale = SixteenBitScale(si);
    for (int64_t f = from; f < to; ++f) {
        // Both values of a stereo frame are read even if one is dropped, which keeps the pointer
        // on frame boundaries; the braces guarantee left before right.
        const float v[2] = {ReadSampleFwd(vp), trackCh == 2 ? ReadSampleFwd(vp) : 0.0f};
        float* dst = out + size_t(f - at) * size_t(channels);
        if (channels == 2) dst[0] = v[0] * scale, dst[1] = v[1] * scale;
        else dst[0] = v[trackCh == 2 ? channel : 0] * scale;
    }
    FreeVPointer(vp, module, __LINE__);
}

}  // namespace spectralsrc
