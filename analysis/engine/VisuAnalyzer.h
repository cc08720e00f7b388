#pragma once
// The analyzer engines behind the analyzer windows: each pulls float frames from one data
// manager (VisuDataManager.h), analyses them and fills the window's request. They run on the
// ui thread only (the housekeeping tick and painting) and take no lock of their own.
#include <cstdint>
#include <vector>

class VisuDataManager;
struct VisuReaderEntry;

// Mode bits: the window chooses snapshot or stream; the pull sets the two low ones.
constexpr int32_t kVisuSnapshot = 0x10000;
constexpr int32_t kVisuStream = 0x100;
constexpr int32_t kVisuAtEnd = 0x10;
constexpr int32_t kVisuAtPlayPos = 0x20;

// The part of a window's settings the engines read (from VisuSettings).
struct VisuParams {
    int32_t flags = 0;
    int32_t peakDecay = 333;
    int32_t peakHold = 500;  // -1: hold forever
    int32_t peakHoldDownDecay = 1736;
    int32_t fftOverlap = 0;
    int32_t fftSmoothingId = 2;
};

enum VisuRequestKind : int32_t {
    kVisuReqOsci = 0, kVisuReqPhase = 1, kVisuReqPeak = 2, kVisuReqSpectrum = 3,
    kVisuReqCorrelation = 4, kVisuReqDirection = 5, kVisuReqBits = 6,
};

// One result per channel (peak) or band (spectrum); fields 1 and 4 are the window's.
struct VisuLevel {
    float v[10] = {};
};
enum : int32_t {
    kLevFalling = 0, kLevHold = 2, kLevRms = 3, kLevSerial = 5, kLevWindowPeak = 6, kLevMaxPeak = 7,
    kLevWindowRms = 8, kLevClips = 9,
};

struct VisuBitUsage {
    int32_t over32 = 0;
    int32_t bits = 0;
    int32_t maxOver32 = 0;
    int32_t maxBits = 0;
    int32_t reported = 0;
};

struct VisuRequest {
    int32_t kind = -1;
    const VisuParams* settings = nullptr;
    VisuLevel* levels = nullptr;
    int32_t levelCount = 0;
    const float* bandEdges = nullptr;
    int32_t bandEdgeCount = 0;
    float* rawSpectrum = nullptr;
    int32_t rawLength = 0;
    int32_t sampleRate = 0;
    float* samples = nullptr;
    int32_t framesExpected = 0;
    float* meter = nullptr;  // three: lower hold, current, upper hold
    VisuBitUsage* bits = nullptr;
    uint32_t now = 0;  // the millisecond clock of this refresh
};

// The working record of one channel or band; field numbers as the level processing names them.
struct VisuLevelState {
    float f[26] = {};
    int32_t serial = 0, rmsCount = 0, clipRun = 0, clips = 0;
    uint32_t windowEnd = 0, fallStart = 0, holdStart = 0;
};

// 1 - exp(-(1000 / (0.5 rate)) 2.2 / T); a rate of 0 or less counts as 44100, a T of 0 or
// less as 5000 ms.
float VisuSmoothing(int32_t rate, float timeMs);
// A sample that reaches integer full scale of either sign counts as clipped: 16-bit 32767 is
// as full as -32768 (one rule for the analyzers and the level windows).
inline bool VisuClipped(float s) { return s >= 32767.0f / 32768.0f || s <= -1.0f; }

class VisuAnalyzer {
public:
    explicit VisuAnalyzer(VisuDataManager* source) : source_(source) {}
    virtual ~VisuAnalyzer() = default;
    VisuAnalyzer(const VisuAnalyzer&) = delete;
    VisuAnalyzer& operator=(const VisuAnalyzer&) = delete;

    // Channels of 0 or less become 2; frames of 0 or less change only the flags. The buffer
    // keeps its contents when its size stays.
    virtual bool Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra);
    virtual bool PullAndAnalyse() = 0;
    virtual bool GetResult(VisuRequest& request, VisuReaderEntry* entry) = 0;
    virtual bool SetRate(const VisuRequest&) { return false; }
    virtual bool FreeBuffers() { return true; }
    virtual bool Reset(bool full) = 0;

    int32_t Flags() const { return flags_; }
    void SetPullFlags(int32_t bits) { flags_ |= bits; }
    void ClearPullFlags() { flags_ &= ~0xf0; }
    int32_t Channels() const { return channels_; }
    int32_t FramesPerBuffer() const { return frames_; }
    VisuDataManager* Source() const { return source_; }

protected:
    // One pull of up to `frames` frames of `channels` into the buffer; the frames got.
    int32_t PullBuffer(int32_t channels, int32_t frames);
    // The meters' pull: a snapshot keeps one buffer for the result; a stream analyses every
    // buffer up to the newest, or only one when the pull is at the end.
    template <class Analyse>
    bool PullSnapshotOrStream(int32_t& lastFrames, Analyse analyse) {
        if (flags_ & kVisuSnapshot) {
            ClearPullFlags();
            lastFrames = PullBuffer(channels_, frames_);
            return lastFrames > 0;
        }
        if (!(flags_ & kVisuStream)) return false;
        bool any = false;
        for (;;) {
            ClearPullFlags();
            const int32_t got = PullBuffer(channels_, frames_);
            if (got > 0) {
                analyse(got);
                any = true;
            }
            if ((flags_ & kVisuAtEnd) || got < frames_) break;
        }
        return any;
    }
    int32_t CommonChannels() const;

    VisuDataManager* source_;
    int32_t channels_ = 2;
    std::vector<float> buffer_;
    int32_t frames_ = 0;
    int32_t flags_ = 0;
    float k_ = 1.0f;
};

// Oscilloscope and phase display: the newest block that ends at the audible position.
class VisuAnalOsci : public VisuAnalyzer {
public:
    explicit VisuAnalOsci(VisuDataManager* source, int32_t kind = kVisuReqOsci) : VisuAnalyzer(source), kind_(kind) {}
    bool Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra) override;
    bool PullAndAnalyse() override;
    bool GetResult(VisuRequest& request, VisuReaderEntry* entry) override;
    bool Reset(bool) override {
        lastFrames_ = 0;
        return true;
    }

private:
    int32_t kind_;
    int32_t lastFrames_ = 0;
};

class VisuAnalPeak : public VisuAnalyzer {
public:
    using VisuAnalyzer::VisuAnalyzer;
    bool Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra) override;
    bool PullAndAnalyse() override;
    bool GetResult(VisuRequest& request, VisuReaderEntry* entry) override;
    bool SetRate(const VisuRequest& request) override;
    bool FreeBuffers() override;
    bool Reset(bool full) override;
    const std::vector<VisuLevelState>& States() const { return states_; }

private:
    void AnalyseBuffer(int32_t frames, int32_t common);
    std::vector<VisuLevelState> states_;
};

// The level processing shared by the peak and spectrum engines: falling peak, hold marker,
// 500 ms window peak and RMS.
void ProcessVisuLevels(VisuLevelState* states, int32_t count, const VisuParams& p, uint32_t now, bool computeCurrent);

// Spectroscope and spectrogram: averaged magnitude spectra of N-frame blocks, raw or in bands.
class VisuAnalFft : public VisuAnalyzer {
public:
    using VisuAnalyzer::VisuAnalyzer;
    // frames = N, channels = bands, extra = ring depth.
    bool Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra) override;
    bool PullAndAnalyse() override;
    bool GetResult(VisuRequest& request, VisuReaderEntry* entry) override;
    bool SetRate(const VisuRequest& request) override;
    bool FreeBuffers() override;
    bool Reset(bool full) override;
    int32_t Size() const { return n_; }
    void SetWindowId(int32_t id) { windowWanted_ = id; }
    void SetSettingsFlags(int32_t f) { settingsFlags_ = f; }
    const float* Spectrum() const { return accum_.data(); }
    int32_t BlockCount() const { return count_; }

    // The analysis window of length n for id -1..3 (others: the rectangle); n + 1 entries.
    static void MakeWindow(std::vector<float>& table, int32_t id, int32_t n);

private:
    bool PrepareBlock(int32_t got, float* out);
    void BandValues(const float* mags, const VisuRequest& request);
    float* NextSlot();
    float* RecentSlot();

    uint32_t n_ = 0;
    int32_t bands_ = 0;
    int32_t windowWanted_ = -1, windowTable_ = -1;
    std::vector<float> table_;
    std::vector<std::vector<float>> slots_;
    int32_t depth_ = 5;
    std::vector<float> accum_;
    int32_t next_ = -1, count_ = 0;
    int32_t settingsFlags_ = 0;
    std::vector<VisuLevelState> states_;
};

// Correlation (kind 4) and direction (kind 5) meters: lower hold, current, upper hold in 0..1.
class VisuAnalMeter : public VisuAnalyzer {
public:
    VisuAnalMeter(VisuDataManager* source, int32_t kind);
    bool Configure(int32_t flags, int32_t frames, int32_t channels, int32_t extra) override;
    bool PullAndAnalyse() override;
    bool GetResult(VisuRequest& request, VisuReaderEntry* entry) override;
    bool Reset(bool full) override;
    // Resets and sets the coefficients from the rate and the two times in ms.
    void SetMeterTimes(bool full, int32_t rate, float t1, float t2);
    const float* Result() const { return result_; }

private:
    void Analyse(const float* frames, int32_t count, float* out);
    int32_t kind_;
    int32_t lastFrames_ = 0;
    float result_[3] = {};
    float state_[3] = {};
    float fast_ = 0, slow_ = 0;
    int32_t phase_ = 0;  // direction: every second frame
};

class VisuAnalBit : public VisuAnalyzer {
public:
    using VisuAnalyzer::VisuAnalyzer;
    bool PullAndAnalyse() override;
    bool GetResult(VisuRequest& request, VisuReaderEntry* entry) override;
    bool Reset(bool full) override;
    void SetMeterTimes(bool full, int32_t rate, float t1, float t2);
    // Every sample of `count` floats in order.
    void Analyse(const float* samples, int32_t count, VisuBitUsage* out);

private:
    int32_t lastFrames_ = 0;
    VisuBitUsage usage_;
    int32_t reported_ = 0;
    double hold_ = 0;
    int32_t counter_ = 0;
};
