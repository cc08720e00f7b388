/*
 * Plays pulled stereo input faster or slower by interpolating between neighbouring frames.
 * PullBlock settles the factor and passes the buffer to the float or the 16-bit loop; both draw
 * input through an InputWalk and return what they did not consume. The last consumed frame and the
 * fractional position stay in members, so each block goes on where the one before it ended, and
 * LinearReset puts them at their start values. Parameter edits arrive in two steps:
 * OnParameterChanged requests mask bits, then ApplyChanges links factor with pitch or resets the
 * interpolation.
 */
#include "AudioEffects/ResampleEff.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/services/EngineService.h"

namespace {

constexpr uint16_t kResampleOptions = kOptDisabled;
constexpr uint16_t kResampleAttributes = 137;

// The frames of an input block of the output's size: fetched again when used up.
template <class S>
class InputWalk {
public:
    // bytes is the size of the output block and of each fetch. A size below one stereo frame gives
    // no frames, and Start then fails.
    InputWalk(CAudioEffect* fx, int32_t bytes) : fx_(fx), bytes_(bytes), frames_(bytes / int32_t(2 * sizeof(S))) {}
    bool Start() { return Fetch(); }
    const S* Current() const { return block_ + 2 * index_; }
    // One frame on; a used-up block gives way to the next one.
    bool Advance() { return ++index_ < frames_ || Fetch(); }
    // What was not read goes back to the framework for the next block.
    void HandBack() {
        // The current frame counts as unread: the loops have only interpolated towards it, and the
        // next block must begin with it again.
        if (block_ && index_ < frames_)
            fx_->ReleaseAsyncData(reinterpret_cast<const uint8_t*>(Current()), (frames_ - index_) * 2 * int32_t(sizeof(S)));
    }

private:
    bool Fetch() {
        block_ = reinterpret_cast<const S*>(fx_->GetAsyncData(bytes_, false));
        index_ = 0;
        return block_ != nullptr && frames_ > 0;
    }
    CAudioEffect* fx_;
    int32_t bytes_, frames_;
    const S* block_ = nullptr;
    int32_t index_ = 0;
};

}  // namespace

CResampleEff::CResampleEff() : CAudioEffect(kResampleOptions, kResampleAttributes) {
    AddParameter(kParamFactor, "resample factor", 0.00001f, 10.0f, 1.0f, 0);
    AddParameter(kParamPitch, "pitch factor", -12.0f, 12.0f, 0.0f, 0);
    AddParameter(kParamAlgorithm, "resample algorithm", 0.0f, 1.0f, 0.0f, 0);
    AddParameter(kParamLowCut, "low cut frequency", -20000.0f, 20000.0f, 0.0f, 1);
    ResetToDefaults();
}

int32_t CResampleEff::LinearReset() {
    int32_t width = 0;
    GetFormat(3, &width);
    m_Last[0] = m_Last[1] = 0.0f;
    m_Last16[0] = m_Last16[1] = 0;
    // A phase of 1 makes the first step load a real frame into m_Last before anything is
    // interpolated. At factor 0.5 the phase goes to 1.5, then 0.5, and the first output lies
    // halfway between input frames 0 and 1. From phase 0 it would blend with the zeroed m_Last
    // instead.
    m_Phase = 1.0f;
    m_Phase16 = 65536;
    return width == 1 || width == 2 ? 0 : kFxBadRange;
}

// Only the linear path is built: a request for the high-quality one plays linear.
int32_t CResampleEff::OnLocalInit() {
    m_HighQuality = false;
    return LinearReset();
}

int32_t CResampleEff::OnLocalExit() {
    m_Phase = 0.0f;
    m_Phase16 = 0;
    m_Last[0] = m_Last[1] = 0.0f;
    m_Last16[0] = m_Last16[1] = 0;
    return 0;
}

void CResampleEff::OnReset() {
    if (m_Reader) {
        svc::engine::FreeObjectResampler(m_Reader);
        m_Reader->Mode = 1;
        if (TestFlags(LOCAL_INIT_DONE) && !m_HighQuality) svc::engine::PrepareObjectResampler(m_Reader);
    }
}

int32_t CResampleEff::OnParameterChanged(int32_t id) {
    // The bits are those ApplyChanges tests: 1 algorithm, 2 factor, 4 pitch. An id of -1 requests
    // all three.
    if (id == kParamFactor || id == -1) RequestParameterUpdate(2);
    if (id == kParamPitch || id == -1) RequestParameterUpdate(4);
    if (id == kParamAlgorithm || id == -1) RequestParameterUpdate(1);
    return 1;
}

int32_t CResampleEff::ApplyChanges(uint32_t formatMask, uint32_t parameterMask) {
    // Factor wins when both bits are set. Factor 2 sets pitch 12, and pitch -12 sets factor 0.5.
    if (parameterMask & 2) {
        const float factor = GetParameterValue(kParamFactor);
        if (factor > 0) SetParameterValue(kParamPitch, float(12.0 * std::log2(double(factor))), false, false);
    } else if (parameterMask & 4) {
        SetParameterValue(kParamFactor, float(std::pow(2.0, GetParameterValue(kParamPitch) / 12.0)), false, false);
    }
    if ((formatMask & 4) || (parameterMask & 1)) {
        const bool highQuality = false;  // the linear path only
        // m_HighQuality never becomes true, so only bit 4 of formatMask leads to the reset.
        if (highQuality != m_HighQuality || (formatMask & 4)) {
            m_HighQuality = highQuality;
            LinearReset();
            return 5;
        }
    }
    return 0;
}

int32_t CResampleEff::PullBlock(void* buffer, int32_t bytes, float* factorOut) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    if (!m_Reader && !m_Source) return kFxNoMemory;
    float factor = 1.0f, minimum = 0, maximum = 0;
    if (GetParameterRange(kParamFactor, &minimum, &maximum, nullptr) && !IsPaused()) {
        factor = GetParameterValue(kParamFactor);
        // An exact 0 passes the clamp, whose minimum lies above 0. The silent branch below depends
        // on that; it pulls no input and leaves the position alone.
        if (factor != 0.0f) factor = factor < minimum ? minimum : factor > maximum ? maximum : factor;
    }
    if (factorOut) *factorOut = factor;
    int32_t width = 0, channels = 0;
    GetFormat(3, &width);
    GetFormat(2, &channels);
    if (channels != 2) return kFxNoMemory;
    if (factor == 0.0f) {
        std::memset(buffer, 0, size_t(bytes));
        return 0;
    }
    return width == 2 ? LinearFloat(static_cast<float*>(buffer), bytes, factor)
                      : Linear16(static_cast<int16_t*>(buffer), bytes, factor);
}

int32_t CResampleEff::LinearFloat(float* out, int32_t bytes, float factor) {
    const int32_t frames = bytes / 8;
    InputWalk<float> in(this, bytes);
    if (!in.Start()) return kFxNoMemory;
    for (int32_t f = 0; f < frames; ++f, out += 2) {
        m_Phase += factor;
        // Each pass consumes one input frame, so a factor above 1 can take several passes and a
        // small one none. Afterwards the phase is below 1 and serves as the weight of the current
        // frame.
        while (m_Phase >= 1.0f) {
            m_Phase -= 1.0f;
            m_Last[0] = in.Current()[0];
            m_Last[1] = in.Current()[1];
            // Interpolation needs the frame after the consumed one too, so a used-up block is
            // replaced even at the last output frame.
            if (!in.Advance()) return kFxNoMemory;
        }
        out[0] = m_Last[0] + m_Phase * (in.Current()[0] - m_Last[0]);
        out[1] = m_Last[1] + m_Phase * (in.Current()[1] - m_Last[1]);
    }
    in.HandBack();
    return 0;
}

int32_t CResampleEff::Linear16(int16_t* out, int32_t bytes, float factor) {
    const int32_t frames = bytes / 4;
    // The position has 16 fractional bits here: factor 1.5 becomes a step of 98304.
    const int32_t step = int32_t(std::fabs(factor) * 65536.0f);
    InputWalk<int16_t> in(this, bytes);
    if (!in.Start()) return kFxNoMemory;
    for (int32_t f = 0; f < frames; ++f, out += 2) {
        m_Phase16 += step;
        while (m_Phase16 >= 65536) {
            m_Phase16 -= 65536;
            m_Last16[0] = in.Current()[0];
            m_Last16[1] = in.Current()[1];
            if (!in.Advance()) return kFxNoMemory;
        }
        // The product needs 64 bits, as a phase of 65535 times a difference of 65535 exceeds
        // int32_t. Between 100 and 200, phase 32768 gives 150.
        for (int c = 0; c < 2; ++c)
            out[c] = int16_t(m_Last16[c] + ((int64_t(m_Phase16) * (int32_t(in.Current()[c]) - m_Last16[c])) >> 16));
    }
    in.HandBack();
    return 0;
}

// The type id is ignored, so the effect reports kEffectTypeResample whichever id was asked for.
// Null when memory runs out.
CAudioEffect* MakeResampleEffect(int32_t) { return new (std::nothrow) CResampleEff(); }
