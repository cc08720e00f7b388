#pragma once
// The waveform generator's signals: rectangle, triangle, sine, rising and falling saw tooth
// and white noise at a frequency and level, written into every channel of a wave project, and
// the settings the generator dialog keeps for the program's run.
//
// thread: ui.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

enum WaveformType : int32_t {
    kWaveRectangle = 0,
    kWaveTriangle = 1,
    kWaveSine = 2,
    kWaveSawUp = 3,
    kWaveSawDown = 4,
    kWaveNoise = 5,
};

constexpr double kMaxGeneratorLength = 1073741824.0;

struct GeneratorSettings {
    double frequency = 1000.0;
    double length = 441000.0;   // samples
    int32_t channels = 2;       // 1 mono, 2 stereo
    int32_t storage = 2;        // 1 RAM project, 2 hard-disk project
    int32_t resolution = 16;    // 16, or 24 for 32-bit float
    int32_t level = -6;         // dB, -144 .. 0
    int32_t rate = 44100;       // 44100, 48000, 96000
    int32_t waveform = kWaveSine;
    int32_t useProperties = 0;  // the new project takes the active wave project's format
};
// The program's one record (the dialog's values for the run).
GeneratorSettings& Generator();

// A frequency a signal at this rate can carry: at most rate/2 - 1 (whole Hz) and above 0.
double LimitGeneratorFrequency(double frequency, int32_t rate);

// The values of one waveform at the full scale S and level, frame by frame from frame 0.
class WaveformSource {
public:
    WaveformSource(int32_t waveform, double rate, double frequency, int32_t levelDb, double fullScale);
    double Next();

private:
    int32_t m_Waveform;
    double m_Period, m_Gain, m_Full;
    double m_Count = 0;
    int64_t m_Frame = 0;
    bool m_Positive = true;
};

// The generator's pseudo-random sequence: s = s * 214013 + 2531011, the value (s >> 16) & 32767.
int32_t NextGeneratorRandom();
void SetGeneratorRandomSeed(uint32_t seed);

// One channel sample from its start to its end ("Creating Wave " with a bar; Escape stops it):
// both channels of an interleaved sample get the same value; 16-bit samples are written with
// the sample layer's dither except for noise. 1 when it ran to its end.
int32_t FillChannel(ProjektInfo* pi, SampleInfo* si, int32_t waveform, double frequency, int32_t levelDb);
// Every channel sample while none was stopped; then the overview, the window and, for a
// hard-disk project, its file. 1 when all were filled.
int32_t FillAllChannels(ProjektInfo* pi, int32_t waveform, double frequency, int32_t levelDb);
