// Fuzz entry point of the real-time FFT filter's presets (".frf" settings with the ".frfx"
// companion): the input's first two bytes give the length of the settings text, the rest is
// the companion. Whatever they hold, the load fills the curve from at most 4096 bytes of the
// companion and the rest with its fill, and what it took, written again, reads back the same.
// The two compounds are made once: after each input the filter goes back to its defaults and
// each compound must again hold, byte for byte, what it held when made.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/compound/FftFilterPresets.h"
#include "fuzz/FuzzSupport.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The harness's own comparisons, outside the checker's and the fuzzer's hooks (gcc, which
// builds the corpus replay, knows no coverage to leave out).
#if defined(__clang__)
#define KOR_HARNESS_COMPARE __attribute__((no_sanitize("address", "coverage")))
#else
#define KOR_HARNESS_COMPARE __attribute__((no_sanitize("address")))
#endif

float* Curve(CAudioEffect* f, int32_t id) {
    return static_cast<float*>(f->GetParameterBufferData(id, kFftFilterCurveFloats * 4));
}

// The harness's own comparison, without the checker's and the fuzzer's hooks on each call: the
// bytes are ones the product's calls handed out.
KOR_HARNESS_COMPARE bool SameBytes(const unsigned char* a, const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    uint64_t diff = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        diff |= x ^ y;
    }
    for (; i < n; ++i) diff |= uint64_t(a[i] ^ b[i]);
    return diff == 0;
}

// Whether n bytes (a multiple of 4) are the word v over and over.
KOR_HARNESS_COMPARE bool IsFill(const void* p, size_t n, uint32_t v) {
    const auto* b = static_cast<const unsigned char*>(p);
    uint32_t diff = 0;
    for (size_t i = 0; i < n; i += 4) {
        uint32_t x;
        std::memcpy(&x, b + i, 4);
        diff |= x ^ v;
    }
    return diff == 0;
}

// A compound's state as one run of bytes: written once when it is made, then compared with
// it where it stands, so that an input costs no copy of the curves.
class StateBytes {
public:
    KOR_UNTRACED void Put(const void* p, size_t n) {
        if (recording_) made_.insert(made_.end(), static_cast<const unsigned char*>(p),
                                     static_cast<const unsigned char*>(p) + n);
        else if (same_) same_ = at_ + n <= made_.size() && SameBytes(made_.data() + at_, p, n);
        at_ += n;
    }
    // A single value, compared in place: most of a state is small values, and a call per value
    // into the comparison above cost more than the comparison.
    template <typename T>
    KOR_UNTRACED void Put(T v) {
        if (recording_ || !same_ || at_ + sizeof v > made_.size()) return Put(&v, sizeof v);
        unsigned char now[sizeof v];
        std::memcpy(now, &v, sizeof v);
        unsigned char diff = 0;
        for (size_t i = 0; i < sizeof v; ++i) diff |= now[i] ^ made_[at_ + i];
        same_ = diff == 0;
        at_ += sizeof v;
    }
    // A buffer: one that was made as a single value repeated (a flat curve, zeros) is kept as
    // that value and its length, so that a comparison reads only the buffer.
    KOR_UNTRACED void PutBuffer(const void* p, size_t n) {
        if (recording_) {
            uint32_t v = 0;
            if (n >= 4) std::memcpy(&v, p, 4);
            const bool fill = n >= 4 && n % 4 == 0 && IsFill(p, n, v);
            Put(fill);
            if (!fill) return Put(p, n);
            Put(v);
            return Put(n);
        }
        if (!same_ || at_ >= made_.size()) {
            same_ = false;
            return;
        }
        if (!made_[at_++]) return Put(p, n);
        uint32_t v;
        size_t length;
        if (at_ + sizeof v + sizeof length > made_.size()) {
            same_ = false;
            return;
        }
        std::memcpy(&v, made_.data() + at_, sizeof v);
        std::memcpy(&length, made_.data() + at_ + sizeof v, sizeof length);
        at_ += sizeof v + sizeof length;
        same_ = length == n && IsFill(p, n, v);
    }
    void BeginRecord() {
        made_.clear();
        recording_ = true;
        at_ = 0;
    }
    void BeginCompare() {
        recording_ = false;
        same_ = true;
        at_ = 0;
    }
    bool Same() const { return same_ && at_ == made_.size(); }

private:
    std::vector<unsigned char> made_;
    size_t at_ = 0;
    bool recording_ = false;
    bool same_ = true;
};

// One effect's parameters with their ranges, buffers, flags, options, presets and extra states
// (a compound's state block holds its parts' too, which are taken here one by one).
KOR_UNTRACED void PutEffect(StateBytes& out, CAudioEffect* e) {
    out.Put(e->GetTypeId());
    out.Put(e->GetOptions());
    out.Put(e->GetAttributes());
    out.Put(e->GetStateWord());
    out.Put(e->IsPaused());
    out.Put(e->GetPresetCount());
    const int32_t n = e->GetParameterCount();
    out.Put(n);
    for (int32_t i = 0; i < n; ++i) {
        float range[3] = {};
        e->GetParameterRangeAt(i, &range[0], &range[1], &range[2]);
        out.Put(e->GetParameterId(i));
        out.Put(e->GetParameterValueAt(i));
        out.Put(range, sizeof range);
    }
    e->BeginBufferIteration();
    for (CAudioParameterBuffer* b = e->FirstParameterBuffer(); b; b = e->NextParameterBuffer()) {
        out.Put(b->Id);
        out.Put(b->GetByteSize());
        out.Put(b->GetData() != nullptr);
        if (b->GetData()) out.PutBuffer(b->GetData(), size_t(b->GetByteSize()));
    }
    e->EndBufferIteration();
    // Extra state 0 last, where the state block took it. The block itself (type, options,
    // count, each value scaled by its range, extra state 0) is made of what is compared here,
    // so building it (an allocation per effect) would see no difference these do not.
    for (int32_t kind : {1, 2, 3, 0}) {
        int32_t bytes = 0;
        const void* extra = e->GetExtraState(&bytes, kind);
        out.Put(extra != nullptr);
        out.Put(bytes);
        if (extra && bytes > 0) out.Put(extra, size_t(bytes));
    }
}

// A compound as it was when made, and the way back to it after an input.
class KeptCompound {
public:
    KeptCompound() {
        fx_ = static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(kEffectTypeCompound, nullptr));
        Check(fx_ != nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            parts_[i] = fx_->Part(kParts[i]);
            Check(parts_[i] != nullptr);
            // A fresh compound makes a part's buffer at its first use from its defaults; here
            // each is made once, and what it holds is part of the made state compared below.
            CAudioEffect* p = parts_[i];
            p->BeginBufferIteration();
            for (CAudioParameterBuffer* b = p->FirstParameterBuffer(); b; b = p->NextParameterBuffer()) b->GetData();
            p->EndBufferIteration();
        }
        madePaused_ = filter()->IsPaused();
        madeDefault_ = filter()->TestFlags(EFFECT_DEFAULT);
        state_.BeginRecord();
        State();
    }
    CAudioEffect* filter() const { return parts_[2]; }

    // A load sets the filter's parameters, pause and curves; the save reads them. They go back
    // through the effect's own reset; anything else changed is a fault of the harness.
    KOR_UNTRACED void Restore() {
        CAudioEffect* f = filter();
        f->ResetToDefaults();
        f->SetPaused(madePaused_, false, false);
        f->TestWasReset(true);
        f->TestModified(true, false);
        // A parameter set clears the made effect's default mark, which no call of its own gives
        // back to an effect without presets.
        if (madeDefault_) f->SetFlags(EFFECT_DEFAULT);
        state_.BeginCompare();
        State();
        Check(state_.Same());
    }

private:
    static constexpr int32_t kParts[3] = {kEffectTypeDenoiser, kEffectTypeDehisser, kEffectTypeFftFilter};

    KOR_UNTRACED void State() {
        StateBytes& out = state_;
        PutEffect(out, fx_);
        for (CAudioEffect* p : parts_) PutEffect(out, p);
        out.Put(fx_->Part(kEffectTypeFftFilter));  // still the part the input was loaded into
        const FftFilterPresetState& preset = fx_->PresetState();
        out.Put(preset.spectralSim);
        out.Put(preset.oldLevel);
        out.Put(preset.analysisReady);
        out.Put(fx_->GetAdapter() != nullptr);
        out.Put(fx_->FullUpdatePending());
    }

    CCompoundDenoisDehiss* fx_ = nullptr;
    CAudioEffect* parts_[3] = {};
    StateBytes state_;
    bool madePaused_ = false;
    bool madeDefault_ = false;
};

struct Process {
    Process() {
        fuzz::SetUpProcess();
        RegisterCompoundEffectType();
    }
};

struct FuzzState {
    Process process;  // before the compounds
    // Loaded from the input and saved; the saved text read back into the second.
    KeptCompound first;
    KeptCompound back;
};

// The parameters a preset carries.
constexpr int32_t kParams[] = {1, 30, 7, 9, 14, 17, 16, 18, 19, 20, 21, 22, 23};
constexpr size_t kParamCount = sizeof kParams / sizeof *kParams;

// Where each of kParams stands in an effect's list (-1: not there), found once: a value asked
// for by id is a search of the list, and the list of a made effect does not change. The value at
// an index is what the effect's value by id reads (0 for a missing one, as by id).
struct ParamIndices {
    int32_t at[kParamCount];
    KOR_UNTRACED explicit ParamIndices(CAudioEffect* e) {
        const int32_t n = e->GetParameterCount();
        for (size_t k = 0; k < kParamCount; ++k) {
            at[k] = -1;
            for (int32_t i = 0; i < n && at[k] < 0; ++i)
                if (e->GetParameterId(i) == kParams[k]) at[k] = i;
            const float byId = e->GetParameterValue(kParams[k]), byIndex = e->GetParameterValueAt(at[k]);
            Check(std::memcmp(&byId, &byIndex, sizeof byId) == 0);
        }
    }
};

bool Near(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-6f + 1e-6f * std::fabs(a);
}

}  // namespace

extern "C" KOR_UNTRACED int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    static FuzzState kept;
    plat::ClearMemoryFiles();
    const size_t head = size >= 2 ? std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8)) : 0;
    const uint8_t* text = size >= 2 ? data + 2 : data;
    const size_t rest = size - std::min<size_t>(size, head + 2);
    const std::string settings = fuzz::PutInput("p.frf", text, head);
    fuzz::PutInput("p.frfx", text + head, rest);

    CAudioEffect* filter = kept.first.filter();
    FftFilterPresetState state;
    Check(LoadFftFilterPreset(filter, state, settings.c_str()) == 1);
    const int32_t sim = state.spectralSim;
    const float* curve = Curve(filter, sim ? kFftFilterCurveLoaded : kFftFilterCurveFilter);
    Check(curve != nullptr);
    const size_t taken = std::min<size_t>(rest, kFftFilterCompanionBytes) / 4;
    Check(std::memcmp(curve, text + head, taken * 4) == 0);
    // The fill, bit for bit: one comparison with a filled curve instead of one per value.
    static const std::array<float, kFftFilterCurveFloats> kOnes = [] {
        std::array<float, kFftFilterCurveFloats> a;
        a.fill(1.0f);
        return a;
    }();
    static const std::array<float, kFftFilterCurveFloats> kZeros{};
    Check(std::memcmp(curve + taken, (sim ? kZeros : kOnes).data(), (kFftFilterCurveFloats - taken) * 4) == 0);
    if (sim) Check(std::memcmp(Curve(filter, kFftFilterCurveReference), curve, kFftFilterCurveFloats * 4) == 0);

    char again[260];
    std::snprintf(again, sizeof again, "%sagain.frf", fuzz::kFolder);
    Check(SaveFftFilterPreset(filter, state, again, sizeof again) == 1);
    // Read back into a second compound's part, not a lone filter: the factory makes no 202 alone,
    // and a part without its compound takes no lock, so it would refuse the bypass.
    CAudioEffect* other = kept.back.filter();
    FftFilterPresetState got;
    Check(LoadFftFilterPreset(other, got, again) == 1);
    Check(got.spectralSim == sim);
    Check(other->IsPaused() == filter->IsPaused());
    static const ParamIndices kAtFirst(filter), kAtBack(other);
    for (size_t k = 0; k < kParamCount; ++k)
        Check(Near(filter->GetParameterValueAt(kAtFirst.at[k]), other->GetParameterValueAt(kAtBack.at[k])));
    const int32_t saved = sim ? kFftFilterCurveReference : kFftFilterCurveFilter;
    Check(std::memcmp(Curve(filter, saved), Curve(other, saved), kFftFilterCompanionBytes) == 0);
    kept.first.Restore();
    kept.back.Restore();
    return 0;
}
