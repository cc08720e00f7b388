#pragma once
// The beat-marker algorithms over one stream of interleaved float frames, offline. The stream
// is cut at its beat markers (cuts moved back to the start of the attack by the caller, see
// FindAttackStart); cut c lands at round(c x f) of the output.
// - Slicing: every slice plays unchanged from its new place, with a 25-frame fade-in and a
//   600-frame fade-out at the cuts; slower tempi leave gaps between slices, faster ones let a
//   slice's tail run under the next one.
// - Beat-marker stretching: every slice is stretched by the Standard algorithm to exactly the
//   span between its cut's and the next cut's new places, so every onset stays on its beat.
// Without cuts the stream is sliced every 8000 frames. A run makes trunc(input x f) frames.
//
// thread: any, one thread per object at a time. Init allocates; Push and Finish allocate
// nothing while the caller's vector has MaxPush() frames of room (beat-marker stretching
// prepares its Standard stretch again at each cut in the room Init reserved for the widest). Init gives
// false for a factor that is not positive or cuts that need too long a source window.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DSP/stretch/OfflineStretch.h"

constexpr int32_t kSliceDefaultLength = 8000;
constexpr int32_t kSliceFadeIn = 25, kSliceFadeOut = 600;

class SliceStretch {
public:
    // cuts: positions inside (0, inputFrames), any order; stretchSlices: beat-marker stretching.
    bool Init(int32_t channels, int32_t rate, double f, const std::vector<int64_t>& cuts, int64_t inputFrames,
              bool stretchSlices, int32_t crossfade, int32_t block);
    void Push(const float* frames, int32_t count, std::vector<float>* out);
    void Finish(std::vector<float>* out);
    int32_t MaxPush() const { return maxPush_; }
    // Room for every later Init with the same channels, rate, factor, crossfade and block whose
    // slices are at most `longest` frames, need a stretch of at most `widest` and number at
    // most `cuts`, so that those allocate nothing.
    void Reserve(double widest, int64_t longest, size_t cuts);
    // The slices' source starts and their output starts (one more each: the ends).
    const std::vector<int64_t>& SourceCuts() const { return c_; }
    const std::vector<int64_t>& OutputCuts() const { return o_; }

private:
    void Produce(bool final, std::vector<float>* out);
    int64_t Window(int64_t longest) const;
    bool StartSlice(std::size_t k);
    void StretchPush(const float* frames, int32_t count, std::vector<float>* out);

    int32_t ch_ = 2, rate_ = 44100, crossfade_ = 900, block_ = 4096, maxPush_ = 0;
    double f_ = 1.0;
    bool pass_ = false, stretch_ = false;
    int64_t total_ = 0, outTotal_ = 0, emitted_ = 0;
    std::vector<int64_t> c_, o_, sorted_;
    // Slicing: the source window [srcBase_, srcBase_ + srcHave_), the first slice that may
    // still sound at emitted_.
    std::vector<float> src_;
    int64_t srcBase_ = 0, srcHave_ = 0;
    std::size_t first_ = 0;
    // Beat-marker stretching: the slice being stretched and the source frames it was given.
    std::size_t slice_ = 0;
    int64_t fed_ = 0;
    OfflineStretch part_;
};

// The start of the attack of the beat at `marker` in the mono or stereo frames around it
// (`frames` frames from source frame `first`): from the loudest frame of the 1000 after the
// marker back to where the level falls under a tenth of it, at most 1000 frames back. The
// marker itself when there is no level.
int64_t FindAttackStart(const float* frames, int64_t first, int64_t count, int32_t channels, int64_t marker);
