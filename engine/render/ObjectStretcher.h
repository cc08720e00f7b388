#pragma once
// One VIP object played time-stretched and pitch-shifted: the Standard stretch of its source
// by 1 / speed, then the pitch change by linear interpolation, as a stream from wherever
// playback enters the object to the object's end.
//
// thread: Prepare on the ui thread (it makes every buffer, sized for one speed and play
// block); Restart and Render on the audio thread, which never allocate: a speed, pitch or
// block change needs a new stretcher made aside and swapped in under PlayLock.
#include <cstdint>
#include <vector>

#include "DSP/stretch/OfflineStretch.h"

class ObjectStretcher {
public:
    // Reads `frames` stereo float frames of the source from `at` on into out; false on failure.
    using Read = bool (*)(void* context, int64_t at, int32_t frames, float* out);

    bool Prepare(double speed, double semitones, int32_t rate, int32_t blockFrames);
    bool Fits(double speed, double semitones, int32_t blockFrames) const {
        return speed == speed_ && semitones == semitones_ && blockFrames == block_;
    }
    // A new stream from source frame `from`, `frames` source frames before the object's end.
    void Restart(int64_t from, int64_t frames);
    // `frames` stereo float frames; after the stream's end silence. False when the source failed.
    bool Render(float* out, int32_t frames, Read read, void* context);
    // The same as 16-bit stereo (the source read in 16-bit values), saturated.
    bool Render16(int16_t* out, int32_t frames, Read read, void* context);

private:
    double speed_ = 1.0, semitones_ = 0.0;
    int32_t rate_ = 44100, block_ = 0;
    int64_t next_ = 0, left_ = 0;
    bool finished_ = true;
    OfflineStretch stretch_;
    PitchOutputStage stage_;
    std::vector<float> in_, mid_, pending_, out_;
    size_t taken_ = 0;  // values of pending_ already given out
};
