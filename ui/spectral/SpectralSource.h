// What the spectral dialogs read from a project: a channel at the 16-bit scale for their
// analyses, and the range their previews play in a loop.
#pragma once

#include <cstdint>
#include <vector>

struct ProjektInfo;
struct SampleInfo;
struct VPointer;

namespace spectralsrc {

// Values per 1.0 of a block (16-bit values at 32768, float samples as stored).
float BlockScale(const SampleInfo* si);
// Analyses and previews work at the 16-bit scale.
float SixteenBitScale(const SampleInfo* si);
// Beyond the 16-bit range a preview saturates.
int16_t Saturate(float v);

// Frames at..at+n of a range pass into `out` at the 16-bit scale: both channels for a stereo
// pass, else the track's `channel`; silence outside the track.
void ReadPassFrames(SampleInfo* si, int32_t channel, int32_t channels, int64_t at, int32_t n, float* out,
                    const char* module);

// One channel of a track (every `step`th value from `offset`), read for an analysis.
struct ChannelReader {
    SampleInfo* si = nullptr;
    int32_t step = 1, offset = 0;
    VPointer* vp = nullptr;
    const char* module = nullptr;
    ChannelReader(SampleInfo* s, int32_t st, int32_t off, const char* mod);
    ~ChannelReader();
    ChannelReader(const ChannelReader&) = delete;
    ChannelReader& operator=(const ChannelReader&) = delete;
    static int32_t Read(void* context, int64_t at, float* out, int32_t count);
};

// The range a preview plays in a loop: one stereo track or up to two mono tracks, read into
// `in` at the 16-bit scale.
struct LoopingRange {
    ProjektInfo* project = nullptr;
    VPointer* vp[2] = {};
    SampleInfo* si[2] = {};
    float scale[2] = {1, 1};
    int32_t tracks = 0, channels = 0;
    int32_t start = 0, end = 0, pos = 0;
    std::vector<float> in, out;

    // The layout and read pointers of `source`; false, and closed, when a track cannot be read.
    bool OpenRange(ProjektInfo* source, const char* module);
    // `in` and `out` for `chunk` frames; the reading starts at `from`.
    void SetRange(int32_t from, int32_t to, int32_t chunk);
    void CloseRange(const char* module);
    // `n` frames of the looping range into `in`.
    void ReadLooping(int32_t n);
};

}  // namespace spectralsrc
