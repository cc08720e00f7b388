#pragma once
// The valve amplifier's amplifier stage: five amplifier models, the design of their peak,
// shelf and tone-stack filters, and the per-block law (input gain, bright filter, voice peak,
// fixed low-pass, drive with limiting, polynomial waveshaper, tone stack, output level).
// Filters are designed for 44100 Hz whatever the project's rate, as the models were voiced.
//
// thread: any; ProcessAmpBlock and the designs neither allocate nor lock (the caller owns the
// stages and their work buffers).
#include <cstdint>

struct AmpModelRecord {
    char name[20];
    float driveOffset, outputOffset;
    float shape4, shape3, shape2, shape1, shape0;
    float lowMin, lowMax, midMin, midMax, highMin, highMax;
    float driveMin, driveMax, volumeMin, volumeMax;
    float voiceGain, voiceFreq, voiceQ;
    float lowFreq, midFreq, highFreq;
};
constexpr int32_t kAmpModelCount = 5;
extern const AmpModelRecord AmpModelTable[kAmpModelCount];
// The model a "valveamp_amplifier" value selects: trunc(value + 0.1) kept to 0..4.
int32_t AmpModelIndex(float value);

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 is always 1).
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
};
enum : int32_t { kBiquadLowShelf = 1, kBiquadHighShelf = 2, kBiquadPeak = 3 };
// frequency: Hz / 22050. 1; any other type leaves out unchanged (and answers 0).
int32_t DesignBiquad(Biquad* out, float gainDb, float frequency, float q, int32_t type);
// Low peak (Q 0.5), mid peak (Q 3) and high shelf of the model. 1; 0 for a bad model.
int32_t DesignAmpToneStack(Biquad out[3], float lowDb, float midDb, float highDb, int32_t model);

// Filter states of one channel: bright high-pass (order 1), voice peak, fixed low-pass
// (order 8), tone stack (three sections). Doubles: the eighth-order form needs the headroom.
struct AmpChannelState {
    double bright[2] = {};
    double voice[4] = {};
    double lowpass[16] = {};
    double tone[3][4] = {};
};
struct AmpStages {
    Biquad voice;
    Biquad tone[3];
    float low = 0, mid = 0, high = 0;  // the tone gains the stack was designed with (dB)
    int32_t model = -1;
    AmpChannelState channel[2];
};
// The model's current tone gains from the three percentages.
void AmpToneGains(int32_t model, float lowPct, float midPct, float highPct, float* low, float* mid, float* high);
// Designs the voice peak and the tone stack when the model or a gain moved by more than
// 1e-6 dB (or always with force); the filter states are kept, so a knob turn does not click.
// True when it designed.
bool UpdateAmpStages(AmpStages& s, int32_t model, float low, float mid, float high, bool force);
void ResetAmpStates(AmpStages& s);

// What a block reads of the effect's parameters.
struct AmpSettings {
    bool bypass = false;      // "valveamp_flagbypass" >= 0.5
    float inputDb = 0, outputDb = 0;
    float distortion = 50, volume = 90;  // percent
    int32_t model = 0;
    bool bright = true;
    bool speakerOff = true;   // no speaker convolution after the stage: 6 dB less
};

// n interleaved stereo frames on the 16-bit scale, in place. workL/workR: n floats each.
// Nothing happens for a bypassed stage; a block below 2^-31 everywhere becomes zeros and the
// states stand still.
void ProcessAmpBlock(AmpStages& s, const AmpSettings& a, float* block, int32_t n, float* workL, float* workR);
