#pragma once
// One VIP object played time-stretched and pitch-shifted: its source stretched by 1 / speed
// with the algorithm of its mode (Standard, Smooth, beat-marker slicing or beat-marker
// stretching at its cuts), then the pitch change by linear interpolation, or both at once
// through the monophonic voice (its formant shift applied), as a stream from
// wherever playback enters the object to the object's end. A looped object's stream runs
// through its loop as often as the object's length asks.
//
// thread: Prepare on the ui thread (it makes every buffer, sized for one setup and play
// block); Restart and Render on the audio thread, which never allocate: a new setup needs a
// new stretcher made aside and swapped in under PlayLock.
#include <cstdint>
#include <vector>

#include "DSP/stretch/OfflineStretch.h"
#include "DSP/stretch/SliceStretch.h"
#include "DSP/stretch/SmoothStretch.h"
#include "DSP/stretch/VoiceStretch.h"

enum : int32_t {
    kObjectStretchStandard = 0,
    kObjectStretchSmooth = 1,      // quality 2
    kObjectStretchSlicing = 2,
    kObjectStretchBeatMarker = 3,  // every slice stretched to its beat
    kObjectStretchVoice = 4,       // the monophonic voice
};

struct ObjectStretchSetup {
    int32_t os_Algorithm = kObjectStretchStandard;
    double os_Speed = 1.0, os_Semitones = 0.0;
    int32_t os_Rate = 44100, os_Block = 0;
    // The slice modes: cuts in source frames (a looped object's counted on through its
    // repeats), sorted, and the longest stream the object may play.
    std::vector<int64_t> os_Cuts;
    int64_t os_First = 0, os_Frames = 0;
    bool os_Tracked = false;  // the cuts came from the beat tracker
    // The voice: the formant shift (semitones), applied when the formants are kept; else the
    // grains follow the pitch.
    double os_Formant = 0.0;
    bool os_KeepFormants = false;
    bool operator==(const ObjectStretchSetup& o) const {
        return os_Algorithm == o.os_Algorithm && os_Speed == o.os_Speed && os_Semitones == o.os_Semitones &&
               os_Formant == o.os_Formant && os_KeepFormants == o.os_KeepFormants &&
               os_Rate == o.os_Rate && os_Block == o.os_Block && os_Cuts == o.os_Cuts && os_First == o.os_First &&
               os_Frames == o.os_Frames;
    }
};

class ObjectStretcher {
public:
    // Reads `frames` stereo float frames of the source from `at` on into out; false on failure.
    using Read = bool (*)(void* context, int64_t at, int32_t frames, float* out);

    bool Prepare(const ObjectStretchSetup& setup);
    // The Standard stretch.
    bool Prepare(double speed, double semitones, int32_t rate, int32_t blockFrames);
    bool Fits(const ObjectStretchSetup& setup) const { return setup == setup_; }
    bool Fits(double speed, double semitones, int32_t blockFrames) const {
        return setup_.os_Algorithm == kObjectStretchStandard && speed == setup_.os_Speed &&
               semitones == setup_.os_Semitones && blockFrames == setup_.os_Block;
    }
    const ObjectStretchSetup& Setup() const { return setup_; }
    // A new stream from source frame `from`, `frames` source frames before the object's end.
    void Restart(int64_t from, int64_t frames);
    // `frames` stereo float frames; after the stream's end silence. False when the source failed.
    bool Render(float* out, int32_t frames, Read read, void* context);
    // The same as 16-bit stereo (the source read in 16-bit values), saturated.
    bool Render16(int16_t* out, int32_t frames, Read read, void* context);

private:
    void Push(const float* in, int32_t n);
    void Finish();

    ObjectStretchSetup setup_;
    int64_t next_ = 0, left_ = 0;
    bool finished_ = true;
    OfflineStretch stretch_;
    SmoothStretch smooth_;
    SliceStretch slice_;
    VoiceStretch voice_;
    PitchOutputStage stage_;
    std::vector<int64_t> cuts_;  // the stream's cuts, from its start
    std::vector<float> in_, mid_, pending_, out_;
    size_t taken_ = 0;  // values of pending_ already given out
};

// The source frames the slice modes' cuts of a stream from `from` leave to the first slice
// at least: a shorter one would need a wider stretch than the one prepared.
constexpr int64_t kObjectFirstSliceFrames = 2000;
