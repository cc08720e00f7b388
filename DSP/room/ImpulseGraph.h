#pragma once
// The room simulator's impulse-response graph: where a sample and a level stand in it, the
// peak of a run of frames, and the freehand envelope drawn into it with the mouse. No drawing
// here (the window draws); ui thread only.
#include <cstdint>
#include <vector>

// Level modes of "convrt_dblinlog".
constexpr int32_t kGraphLinear = 1, kGraphDb = 2;

struct ImpulseGraphLayout {
    // The graph rectangle (the window's client coordinates).
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t displayRate = 44100;  // the time axis' rate
    int32_t usedLength = 0;       // the samples used of the impulse
    int32_t zoom = 0;             // 2^zoom magnifies the time axis
    int32_t scroll = 0;           // percent
    int32_t preDelayMs = 0;
    int32_t mode = kGraphLinear;
    int32_t timeDivisions = 8, levelDivisions = 5;

    int32_t Width() const { return right > left ? right - left : 1; }
    int32_t Rate() const { return displayRate > 0 ? displayRate : 44100; }
    int32_t Used() const { return usedLength > 0 ? usedLength : 1; }
    // The pre-delay in samples.
    int32_t PreDelay() const;
    // The samples in view and the view's first sample (negative: the pre-delay's empty time).
    double ViewSamples() const;
    int32_t ViewStart() const;
    // The sample column x shows (not truncated).
    double SampleAt(int32_t x) const;
    // The y of a gain in `mode` (clamped into the graph) and the gain of a y.
    int32_t LevelToGraphY(int32_t mode, double gain) const;
    double GraphYToLevel(int32_t mode, int32_t y) const;
    // A point clamped into the graph as a sample index and a gain.
    void GraphPointToEnvelope(int32_t x, int32_t y, int32_t* index, float* gain) const;
};

// The largest magnitude over up to n frames from *q (not past used - 1; nothing when *q < 0)
// of the per-frame magnitudes `mags` (float scale, taken x 32768); *q advances by the frames
// read. *peakIndex is the peak's frame, or the middle of the range when nothing above 0 was
// found (*peak then keeps its value). Returns the frames read.
int32_t PeakInRange(const float* mags, int32_t used, int32_t* q, int32_t n, float* peak, int32_t* peakIndex);

// The freehand envelope's value for gain g: clamp(log10 g x 0.2, -1, 1) x 32767, truncated.
int16_t FreehandValue(float g);

// Drawing the freehand envelope with the mouse: one value per impulse sample.
class FreehandDrawing {
public:
    // Starts at a point strictly inside the graph; false otherwise, or when `busy` (another
    // control holds the mouse) or there is no envelope or the gain is not above 0.
    bool BeginEnvelopeDraw(const ImpulseGraphLayout& g, std::vector<int16_t>* env, int32_t x, int32_t y, bool busy);
    // A move while drawing: the first only marks the move; each later one stores the new point
    // and fills the samples strictly between it and the last one with the gain on the straight
    // line (in gain). True when it was taken.
    bool ContinueEnvelopeDraw(const ImpulseGraphLayout& g, std::vector<int16_t>* env, int32_t x, int32_t y, bool busy);
    // True when drawing was active and is now ended.
    bool EndEnvelopeDraw();
    bool Active() const { return drawing_; }

private:
    bool drawing_ = false, moved_ = false;
    int32_t lastIndex_ = 0;
    float lastGain_ = 1.0f;
};

// The global room simulation's hall envelope at point b of a display of a points across the
// displayed length w of an impulse of l samples: the early segment (10 % of l, whatever w is)
// rises from (early/100)^6 to 1, the rest falls to ((0.85 late + 15)/100)^6 at the last point.
float RoomSimEnvelopeGain(int32_t a, int32_t b, int32_t l, int32_t w, int32_t early, int32_t late);
