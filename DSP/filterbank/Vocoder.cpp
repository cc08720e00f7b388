/*
 * Describes the vocoder to the effect framework: its parameters, buffers, latency and type
 * registration. The constructor registers the head table, the file path, the tail table and then
 * the two float buffers, so the order of rows in the tables is the order of registration.
 * GetLatency reads parameter 15 afresh on each call, so the answer follows the current window
 * choice.
 */
#include "DSP/filterbank/Vocoder.h"

#include <iterator>
#include <new>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "DSP/filterbank/Filterbank.h"

namespace {

struct ParamRow {
    int32_t id;
    const char* name;
    float minimum, maximum, def;
};
constexpr ParamRow kHead[] = {
    {7, "vol2", -40, 20, 0},     {9, "vol2old", -20, 20, 1},     {17, "scrolly", 0, 1000, 0},
    {18, "scrollyfilter", 0, 1000, 714}, {16, "scrollx", 0, 10000, 0}, {19, "zoomx", 0, 1000, 0},
    {20, "histo", 1, 2, 1},      {21, "hznote", 1, 2, 1},        {22, "scalex", 1, 2, 2},
    {23, "scaley", 1, 2, 2},     {15, "modefftfilter", 1, 3, 2},
};
constexpr ParamRow kTail[] = {
    {1201, "SmoothTime", 0, 100, 10},  {1202, "SampleDB", -100, 0, -10}, {1203, "NoiseDB", -100, 0, -100},
    {1204, "AmpSmooth", 0, 100, 0},    {1205, "Formant", -12, 12, 0},    {1209, "ShiftFilter", -50, 50, 0},
    {1206, "GlaettungFilter", 0, 100, 75}, {1207, "StereoZuTraeger", 0, 1, 0}, {1208, "TauscheTraeger", 0, 1, 0},
};

// Shared read-only defaults of the buffers made at first use.
const char kNoPath[260] = {};
const float* FlatCurve() {
    // Built once on the first call and static, so the returned pointer stays valid after the
    // function returns.
    static const std::vector<float> flat(2048, 1.0f);
    return flat.data();
}

}  // namespace

CVocoder::CVocoder() : CRealTimeEffect(RtGroup::Vocoder) {
    ReserveParameters(int32_t(std::size(kHead) + std::size(kTail)), 3);
    for (const ParamRow& p : kHead) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    AddByteBuffer(17, "convrt_vocoderfilepath", 260, kNoPath, kBufferMadeOnUse);
    for (const ParamRow& p : kTail) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    AddFloatBuffer(10, "bufferfilter", 2048, FlatCurve(), kBufferMadeOnUse);
    AddFloatBuffer(13, "analyse_temp", 2048, nullptr, 1 | kBufferMadeOnUse);
}

int32_t CVocoder::GetLatency() {
    const int32_t mode = WindowModeOfIndex(int32_t(GetParameterValue(15)));
    // A negative window mode is replaced by mode 7 before the latency is worked out.
    return FilterbankLatency(kDefaultFftLength, mode < 0 ? 7 : mode);
}

int32_t CVocoder::Command(int32_t code, void* data) {
    // Only codes 1 and 2 are refused for null data; code 1 stores the adapter and still returns
    // kFxUnsupported.
    if ((code == 1 || code == 2) && !data) return kFxBadPointer;
    if (code == 1) *static_cast<CAECInterface**>(data) = GetAdapter();
    return kFxUnsupported;
}

int32_t CVocoder::OnParameterChanged(int32_t) { return GetAdapter() ? 1 : 0; }

void RegisterVocoderEffectType() {
    // A failed allocation of the object yields null instead of an exception.
    RegisterAudioEffectType(kEffectTypeVocoder, [](int32_t) -> CAudioEffect* { return new (std::nothrow) CVocoder(); });
}
