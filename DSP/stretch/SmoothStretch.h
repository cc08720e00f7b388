#pragma once
// The Smooth time stretch of one stream of interleaved float frames, offline: a phase vocoder.
// Hann-windowed frames of the source are taken to the frequency domain, each bin's phase is
// advanced by its measured frequency over the stretched hop (peaks lead, the bins around a
// peak keep their phase offset to it), and the frames are overlap-added at the output hop,
// divided by the windows' summed weight so that the level holds at every hop and edge.
// No transient handling: sustained material sounds smooth, attacks smear over a frame.
//
// The quality (0..5) sets the frame (twice 256, 512, 1024, 1024, 2048, 4096 frames) and the
// overlap (14, 7, 4, 6, 6, 4); a run of s makes exactly trunc(input x s) frames.
//
// thread: any, one thread per object at a time. Init allocates everything; Push and Finish
// allocate nothing as long as the caller's output vector has MaxPush() frames of room.
// Failures: Init gives false for a factor that is not positive or a quality out of range.
#include <cstdint>
#include <vector>

class SmoothStretch {
public:
    bool Init(int32_t channels, double s, int32_t quality, int64_t inputFrames, int32_t block);
    void Push(const float* frames, int32_t count, std::vector<float>* out);
    void Finish(std::vector<float>* out);
    int32_t MaxPush() const { return maxPush_; }
    int32_t FrameLength() const { return n_; }

private:
    void Frames(bool final, std::vector<float>* out);
    void Frame(int64_t j);
    void Emit(int64_t upTo, std::vector<float>* out);
    int64_t SourceCentre(int64_t j) const;
    int64_t OutputCentre(int64_t j) const;

    int32_t ch_ = 2, n_ = 0, maxPush_ = 0;
    double s_ = 1.0, hop_ = 1.0;
    int64_t total_ = 0, outTotal_ = 0;
    bool pass_ = false, done_ = false;
    std::vector<float> window_, fft_, mag_, phase_;
    // Per channel n/2 + 1 bins: the last analysis phase and the phase being synthesized.
    std::vector<float> lastPhase_, synthPhase_;
    std::vector<uint8_t> peak_;
    std::vector<float> src_, acc_, weight_;
    int64_t srcBase_ = 0, srcHave_ = 0, accBase_ = 0, emitted_ = 0, next_ = 0;
};
