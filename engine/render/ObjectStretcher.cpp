/*
 * Pulls source frames through one of four time-stretch engines and then a pitch stage, and hands
 * out stereo blocks of the length asked for. Prepare checks the setup and sizes the buffers,
 * Restart sets the engines to a source position, and Render reads until enough output is waiting.
 * Engine output passes through mid_ into pending_, where taken_ marks what has been given out.
 * Prepare must have succeeded before Restart or Render is used.
 */
#include "engine/render/ObjectStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kCrossfade = 900;
constexpr int32_t kSmoothQuality = 2;

bool SliceMode(int32_t a) { return a == kObjectStretchSlicing || a == kObjectStretchBeatMarker; }

} // namespace

bool ObjectStretcher::Prepare(double speed, double semitones, int32_t rate, int32_t blockFrames) {
    ObjectStretchSetup s;
    s.os_Speed = speed;
    s.os_Semitones = semitones;
    s.os_Rate = rate;
    s.os_Block = blockFrames;
    return Prepare(s);
}

bool ObjectStretcher::Prepare(const ObjectStretchSetup& setup) {
    // Written as a negated comparison so that a NaN speed is refused too. A refusal leaves the
    // earlier setup untouched.
    if (!(setup.os_Speed > 0.0) || setup.os_Block <= 0) return false;
    setup_ = setup;
    if (setup_.os_Rate <= 0) setup_.os_Rate = 44100;
    const int32_t block = setup_.os_Block;
    const double r = PitchRatio(setup_.os_Semitones);
    const double f = (1.0 / setup_.os_Speed) / std::max(r, 1e-6);
    // A first stream over everything the object may play sizes every buffer; later restarts
    // with this setup reuse them.
    in_.assign(size_t(block) * 2, 0.0f);
    out_.assign(size_t(block) * 2, 0.0f);
    cuts_.reserve(setup_.os_Cuts.size() + 1);
    // The engines are set up before their MaxPush is asked. Only the slice modes know their stream
    // length here; the others start with none.
    Restart(setup_.os_First, SliceMode(setup_.os_Algorithm) ? setup_.os_Frames : 0);
    int64_t push = stretch_.MaxPush();
    if (setup_.os_Algorithm == kObjectStretchSmooth) push = smooth_.MaxPush();
    if (setup_.os_Algorithm == kObjectStretchVoice) push = voice_.MaxPush();
    if (SliceMode(setup_.os_Algorithm)) {
        // A restart's first slice may take up to kObjectFirstSliceFrames of the one before its
        // first cut; a slice of one frame needs a stretch of up to f + 1; without cuts the
        // stream is sliced every kSliceDefaultLength.
        int64_t longest = kSliceDefaultLength, last = setup_.os_First;
        // Finds the widest gap between neighbouring cuts, so os_Cuts must ascend. From 0 with cuts
        // at 1000 and 9000 it is 8000; the line below adds the tail after the last cut.
        for (int64_t c : setup_.os_Cuts) longest = std::max(longest, c - last), last = c;
        longest = std::max(longest, setup_.os_First + setup_.os_Frames - last) + kObjectFirstSliceFrames;
        slice_.Reserve(f + 1.0, longest,
                       setup_.os_Cuts.size() + size_t(setup_.os_Frames / kSliceDefaultLength) + 2);
        // A slice's whole output may follow one push (the gap before it included).
        push = slice_.MaxPush() + int64_t(double(longest) * std::max(f, 1.0) * 2.0) + 2 * int64_t(block);
    }
    const size_t values = size_t(push) * 2;
    // Counted in floats, two per frame. The lower bound on r keeps the division finite.
    const size_t most = size_t(double(values) * std::max(1.0 / std::max(r, 1e-6), 1.0)) + size_t(block) * 2 + 64;
    mid_.clear();
    mid_.reserve(2 * values);
    pending_.clear();
    // Reserved ahead so that Render can append without the buffer having to grow during playback.
    pending_.reserve(2 * most + size_t(block) * 4);
    return true;
}

void ObjectStretcher::Restart(int64_t from, int64_t frames) {
    next_ = from;
    left_ = std::max<int64_t>(frames, 0);
    finished_ = false;
    const double r = PitchRatio(setup_.os_Semitones);
    const int32_t block = setup_.os_Block;
    const bool voice = setup_.os_Algorithm == kObjectStretchVoice;
    // The voice engine shifts the pitch itself, so its pitch stage stays neutral.
    stage_.Init(2, voice ? 1.0 : r, 0, block);
    // The pitch stage's ratio is divided out, so that f times the ratio is 1/speed. At speed 0.5
    // and ratio 2, f is 1.
    const double f = (1.0 / setup_.os_Speed) / stage_.Ratio();
    switch (setup_.os_Algorithm) {
        case kObjectStretchVoice: {
            VoiceSettings v;
            v.vs_TimeFactor = f;
            v.vs_PitchRatio = r;
            v.vs_FormantFactor = PitchRatio(setup_.os_Formant);
            v.vs_ResampleGrains = !setup_.os_KeepFormants;
            voice_.Init(2, setup_.os_Rate, v, left_, block);
            break;
        }
        case kObjectStretchSmooth: smooth_.Init(2, f, kSmoothQuality, left_, block); break;
        case kObjectStretchSlicing:
        case kObjectStretchBeatMarker:
            cuts_.clear();
            // os_Cuts stays as it is for later restarts; the engine gets positions counted from
            // this start. Cuts too close to it are left out, so the first slice has a minimum
            // length.
            for (int64_t c : setup_.os_Cuts)
                if (c >= from + kObjectFirstSliceFrames && c < from + left_) cuts_.push_back(c - from);
            slice_.Init(2, setup_.os_Rate, f, cuts_, left_, setup_.os_Algorithm == kObjectStretchBeatMarker,
                        kCrossfade, block);
            break;
        default: stretch_.Init(2, setup_.os_Rate, f, kCrossfade, left_, block); break;
    }
    mid_.clear();
    // Output left from the earlier position would otherwise be heard first.
    pending_.clear();
    taken_ = 0;
}

// The choice of engine here and in Finish must match the one Restart initialised.
void ObjectStretcher::Push(const float* in, int32_t n) {
    switch (setup_.os_Algorithm) {
        case kObjectStretchSmooth: smooth_.Push(in, n, &mid_); break;
        case kObjectStretchSlicing:
        case kObjectStretchBeatMarker: slice_.Push(in, n, &mid_); break;
        case kObjectStretchVoice: voice_.Push(in, n, &mid_); break;
        default: stretch_.Push(in, n, &mid_); break;
    }
}

void ObjectStretcher::Finish() {
    switch (setup_.os_Algorithm) {
        case kObjectStretchSmooth: smooth_.Finish(&mid_); break;
        case kObjectStretchSlicing:
        case kObjectStretchBeatMarker: slice_.Finish(&mid_); break;
        case kObjectStretchVoice: voice_.Finish(&mid_); break;
        default: stretch_.Finish(&mid_); break;
    }
}

bool ObjectStretcher::Render(float* out, int32_t frames, Read read, void* context) {
    bool ok = true;
    const size_t want = size_t(frames) * 2;
    while (pending_.size() - taken_ < want && !finished_ && ok) {
        // What was given out goes before the buffer grows.
        if (taken_ > 0) {
            // Moves the unread rest to the front and keeps the capacity.
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(taken_));
            taken_ = 0;
        }
        mid_.clear();
        if (left_ > 0) {
            const int32_t n = int32_t(std::min<int64_t>(setup_.os_Block, left_));
            // Even if the read fails, its frames count as consumed and are pushed, so the position
            // keeps in step; the loop then ends.
            ok = read(context, next_, n, in_.data());
            next_ += n;
            left_ -= n;
            Push(in_.data(), n);
        } else {
            // Entered once per stream, when the source is used up; finished_ then lets the pitch
            // stage give up its remainder as well.
            Finish();
            finished_ = true;
        }
        stage_.Convert(mid_.data(), int32_t(mid_.size() / 2), &pending_);
        if (finished_) stage_.Flush(&pending_);
    }
    const size_t n = std::min(want, pending_.size() - taken_);
    if (n > 0) std::memcpy(out, pending_.data() + taken_, n * sizeof(float));
    // A stream that has ended or failed is filled up with silence, so the caller gets a full block
    // either way.
    if (n < want) std::memset(out + n, 0, (want - n) * sizeof(float));
    taken_ += n;
    return ok;
}

bool ObjectStretcher::Render16(int16_t* out, int32_t frames, Read read, void* context) {
    bool ok = true;
    for (int32_t done = 0; done < frames;) {
        // out_ holds one block, so longer requests are split: 1000 frames with a block of 512 go
        // as 512 and 488.
        const int32_t n = std::min(frames - done, setup_.os_Block);
        // Render stands first so that it still runs after an earlier failure and fills its part of
        // the output.
        ok = Render(out_.data(), n, read, context) && ok;
        // Values are rounded and limited but not scaled, so read has to deliver them in 16-bit
        // range here.
        for (int32_t i = 0; i < 2 * n; ++i)
            out[2 * done + i] = int16_t(std::clamp(std::lrint(out_[size_t(i)]), -32768L, 32767L));
        done += n;
    }
    return ok;
}
