/*
 * Rescales an effect's stored filter curve when its level or exponent changes, and turns presets
 * into effect parameters and back. A preset's text is split into keys by one small section reader,
 * each value is clamped to its control's range, and the result is a list of id and value pairs
 * which the apply step sets in order, so a later pair overrides an earlier one. The curve travels
 * beside the text as a companion of fixed size in raw floats. The gain and exponent already worked
 * into the curve are remembered as effect parameters, so an update applies only the ratio from old
 * to new. Curve writes go through one function that holds the DSP lock.
 */
#include "DSP/fftfilter/SpectralEdit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "AudioEffects/AudioEffect.h"
#include "DSP/room/RoomSimulation.h"
#include "core/Locks.h"
#include "platform/base/Ini.h"

namespace {

// The bypass switches are the effect's pause (the engine reads no parameter for them). A room
// whose "bufferfilter" the FFT filter editor edits has no such switch: its pause is the room's.
bool IsBypassId(CAudioEffect* fx, int32_t id) {
    // Both ids depend on the effect's type: on a type not matched here the same id falls through
    // to an ordinary parameter.
    return (id == kSeFilterBypass && fx->GetTypeId() != kEffectTypeRoomSimulation) ||
           (id == kSeDehissBypass && fx->GetTypeId() == 201);
}
float Param(CAudioEffect* fx, int32_t id) {
    if (IsBypassId(fx, id)) return fx->IsPaused() ? 1.0f : 0.0f;
    return fx->GetParameterValue(id);
}
// A bypass value is a switch with its threshold at 0.5 and goes to SetPaused; everything else is
// stored as given, with no clamping here. Callers bring the value into range first.
void SetParam(CAudioEffect* fx, int32_t id, float v) {
    if (IsBypassId(fx, id)) fx->SetPaused(v > 0.5f, false, false);
    else fx->SetParameterValue(id, v, true, false);
}

// The size passed on is in bytes, while n counts floats. The pointer leads to the effect's own
// storage, which the engine reads during playback, so write through ReplaceUserCurve and not
// through this pointer.
float* UserCurve(CAudioEffect* fx, int32_t n) {
    return static_cast<float*>(fx->GetParameterBufferData(kSeUserCurve, n * int32_t(sizeof(float))));
}

// ---- a preset's text, read as the settings files are ----

std::string_view TrimView(std::string_view s) {
    // The casts to unsigned char matter: std::isspace is undefined for a negative char, and preset
    // text may hold bytes above 127. A carriage return counts as space, so lines ending in CR LF
    // lose it here.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Equal bytes are equal in any case: the library's case is asked only where they differ.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] &&
            std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The keys and values are views into the text, which outlives the reader.
class PresetText {
public:
    // One pass over the text. The section name is compared without case and without surrounding
    // space. If the section occurs twice, the keys of both are gathered and the first of a name
    // still wins.
    PresetText(std::string_view all, const char* section) {
        const std::string_view want(section);
        std::fill(std::begin(first_), std::end(first_), kNone);
        std::fill(std::begin(last_), std::end(last_), kNone);
        bool in = false;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string_view::npos) end = all.size();
            std::string_view line = all.substr(at, end - at);
            at = end + 1;
            // Leading space first: a line outside the section is done once it opens none.
            size_t lead = 0;
            while (lead < line.size() && std::isspace(static_cast<unsigned char>(line[lead]))) ++lead;
            // Only the leading space goes here, enough to recognise a '[' line; keys and values
            // are trimmed later, and only for lines inside the wanted section.
            line.remove_prefix(lead);
            if (!line.empty() && line[0] == '[') {
                // A header without its ']' matches nothing, so it also ends the section that was
                // open.
                const size_t close = line.find(']');
                in = close != std::string_view::npos && SameNoCase(TrimView(line.substr(1, close - 1)), want);
                found_ = found_ || in;
                continue;
            }
            if (!in) continue;
            const size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            // Every key is kept: the first of a name is the one found, as when later ones were
            // passed over (a key with a zero byte is never asked for, so it hides none).
            // Keys of one length are chained in their order: only they can match a key asked for.
            const Entry e{TrimView(line.substr(0, eq)), TrimView(line.substr(eq + 1)), kNone};
            // The position the entry is about to take, counted across both stores, so it must be
            // computed before the entry is added. With 32 entries in own_keys_ and 2 in more_, the
            // new one is number 34, which At finds as more_[2].
            const uint32_t index = uint32_t(own_ + more_.size());
            const size_t chain = std::min(e.key.size(), kChains - 1);
            if (own_ < kOwn) own_keys_[own_++] = e;
            else more_.push_back(e);
            // Appending at the tail keeps file order within a chain; Find stops at the first
            // match, so putting entries at the head would make the last duplicate win.
            if (last_[chain] == kNone) first_[chain] = index;
            else At(last_[chain]).next = index;
            last_[chain] = index;
        }
    }
    bool Found() const { return found_; }
    const std::string_view* Find(const char* key) const {
        const std::string_view want(key);
        // The chain is picked by the same length rule as in the constructor; the two must change
        // together or keys are no longer found.
        for (uint32_t i = first_[std::min(want.size(), kChains - 1)]; i != kNone; i = At(i).next)
            if (SameNoCase(At(i).key, want)) return &At(i).value;
        return nullptr;
    }
    // The default serves both a missing key and a value ParseIniInt rejects. r is set back to def
    // after a failure, so nothing a failed parse may have left in it gets out.
    int32_t Int(const char* key, int32_t def) const {
        const std::string_view* v = Find(key);
        int32_t r = def;
        // Read where it lies, up to a zero byte as its copy was cut: the same bytes, no copy.
        const std::string_view c = v ? v->substr(0, v->find('\0')) : std::string_view();
        if (v && !plat::ParseIniInt(c.data(), c.size(), &r)) r = def;
        return r;
    }
    // A decimal, its default the text the writer's reader falls back to; a value that reads as
    // no finite number gives the default.
    float Real(const char* key, float def) const {
        const std::string_view* v = Find(key);
        if (!v) return def;
        // strtod stops at the first character that does not fit, so "12abc" reads 12, and a key
        // that is present with no number at its start reads 0, not def. The default is for a
        // missing key, an infinity or a NaN.
        const double d = std::strtod(Text(*v).c_str(), nullptr);
        return std::isfinite(d) ? float(d) : def;
    }

private:
    // A value as a C string (cut at a zero byte as before); a short one needs no allocation.
    struct Text {
        explicit Text(std::string_view v) {
            // Up to 63 characters fit with the terminating zero; 64 or more go to long_.
            if (v.size() < sizeof small_) {
                std::memcpy(small_, v.data(), v.size());
                small_[v.size()] = 0;
            } else {
                long_.assign(v);
            }
        }
        // An empty long_ means the short form, which holds because only values of at least 64
        // characters are put there.
        const char* c_str() const { return long_.empty() ? small_ : long_.c_str(); }
        char small_[64];
        std::string long_;
    };
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Entry {
        std::string_view key, value;
        uint32_t next;  // the next key of this one's length (the last chain: of 31 or more)
    };
    // Chains link by index, not by pointer, because more_ may move its entries when it grows.
    Entry& At(uint32_t i) { return i < kOwn ? own_keys_[i] : more_[i - kOwn]; }
    const Entry& At(uint32_t i) const { return i < kOwn ? own_keys_[i] : more_[i - kOwn]; }
    // A preset's keys fit here; a longer text's go on in more_.
    static constexpr size_t kOwn = 32;
    static constexpr size_t kChains = 32;
    Entry own_keys_[kOwn];
    size_t own_ = 0;
    std::vector<Entry> more_;
    uint32_t first_[kChains], last_[kChains];
    bool found_ = false;
};

struct Range {
    int32_t id;
    float lo, hi;
};
// The controls' ranges of every parameter a preset names.
constexpr Range kRanges[] = {
    {kSeAbsorption, 0, 100}, {kSeDehissBypass, 0, 1}, {kSeLevel, kSeLevelMin, kSeLevelMax}, {kSeLevelOld, 0, 10},
    {kSeInverse, 0, 1},      {kSeFilterBypass, 0, 1}, {kSeScrollX, 0, 10000},  {kSeScrollY, 0, 1000},
    {kSeScrollYFilter, 0, 1000}, {kSeZoomX, 0, 1000}, {kSeDrawmode, 1, 2},     {kSeNotes, 1, 2},
    {kSeFreqScale, 1, 2},    {kSeLevelScale, 1, 2},
};
// Past the largest id in kRanges.
constexpr int32_t kRangeIds = kSeLevelScale + 1;

// kRanges by id, made at compile time: a preset's every value finds its range in one step, not
// in a search of the list.
struct RangeById {
    bool has[kRangeIds] = {};
    float lo[kRangeIds] = {}, hi[kRangeIds] = {};
    constexpr RangeById() {
        // The first entry of an id wins. Since the table is built at compile time, an id past
        // kRangeIds stops the build instead of writing outside the arrays; raise kRangeIds when a
        // larger id is added.
        for (const Range& r : kRanges)
            if (!has[r.id]) has[r.id] = true, lo[r.id] = r.lo, hi[r.id] = r.hi;
    }
};
constexpr RangeById kRangeById;

// Mix and overlap mode come first because their upper limit depends on the mode. An id without a
// listed range passes unchanged, so a new preset parameter needs an entry in kRanges to be
// limited.
float Clamped(int32_t mode, int32_t id, float v) {
    if (id == kSeMix) return std::clamp(v, 0.0f, mode == kSpectralEditDehisser ? 30.0f : 40.0f);
    if (id == kSeOverlapMode) return std::clamp(v, 1.0f, mode == kSpectralEditVocoder ? 3.0f : 2.0f);
    if (id < 0 || id >= kRangeIds || !kRangeById.has[id]) return v;
    return std::clamp(v, kRangeById.lo[id], kRangeById.hi[id]);
}

struct Named {
    const char* name;
    int32_t id;
    const char* def;
    float lo, hi;
};
// The names are the keys in the preset text, for reading as well as writing, so renaming one loses
// that value from existing presets. Limits apply on reading only.
constexpr Named kVocoderNamed[] = {
    {"SmoothTime", 1201, "10", 0, 100},     {"SampleDB", 1202, "-10", -100, 0},
    {"NoiseDB", 1203, "-100", -100, 0},     {"AmpSmooth", 1204, "0", 0, 100},
    {"GlaettungFilter", 1206, "75", 0, 100}, {"Formant", 1205, "0", -12, 12},
    {"StereoZuTraeger", 1207, "0", 0, 1},   {"TauscheTraeger", 1208, "0", 0, 1},
    {"ShiftFilter", 1209, "0", -50, 50},
};

// Must run after FilterKeys: its pairs then override the ZoomX and ScrollX read there. Range 2,
// for instance, ends with zoom 69 and scroll 1 whatever the two keys say. A missing key or any
// other number leaves them alone.
void RangeKey(const PresetText& t, std::vector<std::pair<int32_t, float>>& p) {
    switch (t.Int("Range", 0)) {
    case 1: p.emplace_back(kSeZoomX, 1.0f), p.emplace_back(kSeScrollX, 1.0f); break;
    case 2: p.emplace_back(kSeZoomX, 69.0f), p.emplace_back(kSeScrollX, 1.0f); break;
    case 3: p.emplace_back(kSeZoomX, 26.0f), p.emplace_back(kSeScrollX, 1000.0f); break;
    default: break;
    }
}

void FilterKeys(const PresetText& t, std::vector<std::pair<int32_t, float>>& p) {
    p.emplace_back(kSeLevel, t.Real("LevelFigure", 0.0f));
    p.emplace_back(kSeLevelOld, t.Real("Vol2old", 1.0f));
    p.emplace_back(kSeFilterBypass, float(t.Int("BypFilter", 0)));
    p.emplace_back(kSeScrollY, float(t.Int("ScrollY", 500)));
    p.emplace_back(kSeScrollX, float(t.Int("ScrollX", 1)));
    p.emplace_back(kSeScrollYFilter, float(t.Int("ScrollYFilter", 500)));
    p.emplace_back(kSeZoomX, float(t.Int("ZoomX", 0)));
    p.emplace_back(kSeNotes, float(t.Int("ShowNotes", 1)));
}

// The view's keys every section ends with.
void ViewKeys(const PresetText& t, std::vector<std::pair<int32_t, float>>& p) {
    p.emplace_back(kSeDrawmode, float(t.Int("Drawmode", 1)));
    p.emplace_back(kSeFreqScale, float(t.Int("Freq_lin_vs_log", 2)));
    p.emplace_back(kSeLevelScale, float(t.Int("dB_lin_vs_log", 2)));
    p.emplace_back(kSeNotes, float(t.Int("ShowNotes", 1)));
}

// The format only selects between two fixed ones and is never handed to snprintf itself. "%ld"
// cuts the fraction, so 2.9 is written as 2; the other form writes six decimals.
void Line(std::string& out, const char* key, const char* format, double v) {
    char text[64];
    if (format[1] == 'l' && format[2] == 'd') std::snprintf(text, sizeof text, "%ld", long(v));
    else std::snprintf(text, sizeof text, "%lf", v);
    out += key;
    out += '=';
    out += text;
    out += '\n';
}

}  // namespace

// The finite test has to come first, since std::clamp would let a NaN through.
float ClampSpectralLevel(float db) {
    if (!std::isfinite(db)) return 0.0f;
    return std::clamp(db, kSeLevelMin, kSeLevelMax);
}

float SpectralLevelGain(float db) { return std::pow(10.0f, ClampSpectralLevel(db) / 20.0f); }

// Two straight lines meeting at 1 for m = 20: m = 0 gives 0.05, 10 gives 0.525, 40 gives 2. For m
// from 0 up the result stays above zero, which UpdateFilterCurve needs when it later divides by
// it.
float SpectralCurveExponent(float m) {
    if (m == 20.0f) return 1.0f;
    if (m < 20.0f) return 0.05f + m * 0.95f / 20.0f;
    return 1.0f + (m - 20.0f) * 0.05f;
}

// Modes outside the list, 5 and 7 among them, answer -1, so callers must test for it before using
// the code.
int32_t SpectralOverlapCode(int32_t mode) {
    switch (mode) {
    case 1: return 8;
    case 2: return 3;
    case 3: return 7;
    case 4: return 4;
    case 6: return 6;
    case 8: return 9;
    default: return -1;
    }
}

void ReplaceUserCurve(CAudioEffect* fx, const float* values, int32_t n) {
    float* u = fx ? UserCurve(fx, n) : nullptr;
    if (!u || !values) return;
    // Taken after the pointer checks and held for the copy alone, so the playback thread is kept
    // waiting as briefly as possible. Values must hold n floats.
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    std::memcpy(u, values, sizeof(float) * size_t(n));
}

float GetSpectralParam(CAudioEffect* fx, int32_t id) { return fx ? Param(fx, id) : 0.0f; }
void SetSpectralParam(CAudioEffect* fx, int32_t id, float value) {
    if (fx) SetParam(fx, id, value);
}

// The stored curve already contains the level's gain and the exponent, so changes are applied as
// ratios to what is there. True means the stored curve was replaced; a rebuild of the working
// curve alone, as with force, answers false. Working gets n / 2 values, and is skipped when it or
// analysis is null.
bool UpdateFilterCurve(CAudioEffect* fx, int32_t n, const float* analysis, float* working, bool force, bool exponent) {
    if (!fx || n <= 0 || n > kSeCurveFloats) return false;
    const float stored = Param(fx, kSeLevel);
    const float level = ClampSpectralLevel(stored);
    if (level != stored) SetParam(fx, kSeLevel, level);
    const float g = SpectralLevelGain(level);
    float g0 = Param(fx, kSeLevelOld);
    // A remembered gain of 0 counts as 1, since it is about to be a divisor.
    if (g0 == 0.0f) g0 = 1.0f;
    const float* u = UserCurve(fx, n);
    if (!u) return false;
    // Worked on a copy: the engine reads the stored curve on the playback thread.
    std::vector<float> next(u, u + n);
    bool replaced = false, rebuild = force;
    // kSeLevelOld holds a linear gain, not decibels. Going from gain 0.5 to 1 makes r = 2 and
    // doubles every value.
    if (g != g0) {
        const float r = g / g0;
        if (r != 1.0f) {
            for (float& v : next) v *= r;
            replaced = true;
        }
        // Without remembering the new gain, the next call would apply the same ratio again.
        SetParam(fx, kSeLevelOld, g);
        g0 = g;
        rebuild = true;
    }
    if (exponent && Param(fx, kSeSpecSim) > 0.5f && Param(fx, kSeMixOld) > 0.0001f) {
        const float e = SpectralCurveExponent(Param(fx, kSeMix));
        const float mixOld = Param(fx, kSeMixOld);
        // Once this branch has run, kSeMixOld holds an exponent, but 20 may also stand there as a
        // neutral mix, the default in presets. It is read as exponent 1; no real exponent is
        // mistaken for it, as a mix of 0 to 40 gives 2 at most.
        const float e0 = mixOld == 20.0f ? 1.0f : mixOld;
        if (e != e0) {
            const float r = e / e0;
            if (r != 1.0f && r != 0.0f) {
                float k = 1.0f;
                const float gStored = Param(fx, kSeLevelOld);
                if (gStored > 0.0f) {
                    // Raising the curve to r also raises the gain inside it, and k puts that back.
                    // With e0 = 1, e = 2 and gain 0.5, a value 0.4 becomes 0.16; p is 0.25, k is 2
                    // and the result 0.32, which is 0.5 times 0.8 squared.
                    const float p = std::pow(gStored, r);
                    if (p != 0.0f) k = g / p;
                }
                for (float& v : next) {
                    // A negative base with a fractional exponent would give NaN, so it is raised
                    // to 0 first.
                    v = std::pow(std::max(v, 0.0f), r);
                    if (k != 1.0f) v *= k;
                }
                replaced = true;
            }
            SetParam(fx, kSeMixOld, e);
            rebuild = true;
        }
    }
    // The lock is taken once, for the finished curve, after both the level and the exponent steps.
    // The working curve is then built from the same copy.
    if (replaced) ReplaceUserCurve(fx, next.data(), n);
    if (rebuild && analysis && working)
        for (int32_t i = 0; i < n / 2; ++i) working[i] = analysis[i] * next[size_t(i)];
    return replaced;
}

void BuildDehisserCurve(float absorption, const float* analysis, int32_t half, float spektrMin, float* working,
                        float* threshold) {
    if (!analysis || half <= 0) return;
    // Absorption 0 gives t = 0, 50 gives 9 and 100 gives 99. This amount is subtracted from each
    // bin; results at or below zero become 0.0001, so the working curve stays positive. Either
    // output may be null.
    const float t = std::pow(10.0f, 0.02f * absorption) - 1.0f;
    for (int32_t i = 0; i < half; ++i) {
        const float v = analysis[i] - t;
        if (working) working[i] = v > 0.0f ? v : 0.0001f;
        if (threshold) threshold[i] = spektrMin + t;
    }
}

// ---- presets ----

const char* SpectralPresetExtension(int32_t mode) {
    return mode == kSpectralEditDehisser ? "deh" : mode == kSpectralEditVocoder ? "voc" : "frf";
}
bool SpectralPresetInVocoderFolder(int32_t mode) { return mode == kSpectralEditVocoder; }

bool IsGlobalSpectralPresetPath(const std::string& path) {
    // At least one character must precede the extension, so ".dhf" alone does not count.
    if (path.size() <= 4) return false;
    const std::string ext = path.substr(path.size() - 4);
    return SameNoCase(ext, ".dhf") || SameNoCase(ext, ".fff");
}

int32_t ParseSpectralEffectPreset(int32_t mode, bool dhf, const std::string& text, const std::string* companion,
                                  SpectralEffectPreset* out) {
    // Everything is gathered in a local preset and moved to out at the end, so a refusal leaves
    // out untouched. A text without the wanted section is no refusal: it reads as all defaults.
    if (!out) return kSpectralPresetBadCompanion;
    SpectralEffectPreset p;
    const char* section = mode == kSpectralEditDehisser ? "Dehisser"
                          : mode == kSpectralEditVocoder ? "Vocoder-Parameter"
                          : dhf                          ? "Spektral-Filter-Parameter"
                                                         : "FFT-Filter-Parameter";
    const PresetText t(text, section);
    const bool filter = mode != kSpectralEditDehisser && mode != kSpectralEditVocoder;
    FftFilterPresetKeys keys;
    if (filter) {
        keys = ReadFftFilterPresetKeys(text, dhf);
        if (mode == kSpectralEditFftFilter && keys.spectralSim != 0) return kSpectralPresetSimulator;
    }
    if (mode != kSpectralEditDehisser) {
        if (companion) {
            // The size must match exactly, as the bytes are copied straight into floats. A value
            // that is not finite refuses the whole preset, while a negative one is only raised to
            // 0.
            if (companion->size() != size_t(kSeCompanionBytes)) return kSpectralPresetBadCompanion;
            p.curve.resize(kSeCompanionBytes / sizeof(float));
            std::memcpy(p.curve.data(), companion->data(), size_t(kSeCompanionBytes));
            for (float& v : p.curve) {
                if (!std::isfinite(v)) return kSpectralPresetBadCompanion;
                v = std::max(v, 0.0f);
            }
            p.hasCurve = true;
        }
        if (filter) {
            // These pairs were already clamped by ReadFftFilterPresetKeys and include the view
            // keys, so the filter modes leave here and skip the common end below.
            p.params = std::move(keys.params);
            *out = std::move(p);
            return kSpectralPresetRead;
        }
        FilterKeys(t, p.params);
        p.params.emplace_back(kSeOverlapMode, float(t.Int("ModeFilter", 2)));
        p.reinit = true;
        RangeKey(t, p.params);
        for (const Named& n : kVocoderNamed)
            p.named.emplace_back(n.name, std::clamp(t.Real(n.name, float(std::atof(n.def))), n.lo, n.hi));
    } else {
        p.params.emplace_back(kSeAbsorption, float(t.Int("Absorption", 20)));
        p.params.emplace_back(kSeMix, float(t.Int("Mix", 0)));
        p.params.emplace_back(kSeDehissBypass, float(t.Int("BypDehiss", 0)));
        p.params.emplace_back(kSeInverse, float(t.Int("FlagDehissInvers", 0)));
        p.params.emplace_back(kSeOverlapMode, float(t.Int("ModeFilter", 2)));
        // Each pair appended here overrides the mode from "ModeFilter" when applied. The values
        // are overlap codes turned back into modes, 8 to 1 and 3 to 2, the reverse of
        // SpectralOverlapCode.
        for (const char* key : {"Filter_Precision_Realtime", "Filter_Precision"}) {
            const int32_t v = t.Int(key, 0);
            if (v == 8) p.params.emplace_back(kSeOverlapMode, 1.0f);
            else if (v == 3) p.params.emplace_back(kSeOverlapMode, 2.0f);
        }
        // 999 matches neither test, so a missing key leaves the mode as found so far. Coming last,
        // this key outranks all the earlier ones.
        const int32_t smooth = t.Int("SmoothIfPossible", 999);
        if (smooth == 1) p.params.emplace_back(kSeOverlapMode, 1.0f);
        else if (smooth == 0) p.params.emplace_back(kSeOverlapMode, 2.0f);
    }
    ViewKeys(t, p.params);
    for (auto& kv : p.params) kv.second = Clamped(mode, kv.first, kv.second);
    *out = std::move(p);
    return kSpectralPresetRead;
}

// Mix and mixOld are returned in fields of their own and are not among params, so a caller that
// wants them must set them itself. The mixOld default of 20 is the value UpdateFilterCurve reads
// as exponent 1.
FftFilterPresetKeys ReadFftFilterPresetKeys(std::string_view text, bool dhf) {
    FftFilterPresetKeys k;
    k.params.reserve(24);
    const PresetText t(text, dhf ? "Spektral-Filter-Parameter" : "FFT-Filter-Parameter");
    k.spectralSim = t.Int("SpectralSim", 0);
    k.mix = std::clamp(t.Real("Mix", 20.0f), 0.0f, 40.0f);
    k.mixOld = std::clamp(t.Real("Mixold", 20.0f), 0.0f, 40.0f);
    FilterKeys(t, k.params);
    RangeKey(t, k.params);
    ViewKeys(t, k.params);
    for (auto& kv : k.params) kv.second = Clamped(kSpectralEditFftFilter, kv.first, kv.second);
    return k;
}

void ApplySpectralEffectPreset(CAudioEffect* fx, const SpectralEffectPreset& p) {
    if (!fx) return;
    // Curve, level and remembered gain are set as they were saved, with no rescaling in between.
    // If the level and "Vol2old" disagree, the next UpdateFilterCurve scales the curve by their
    // ratio. The reinit flag is not acted on here and is left to the caller.
    if (p.hasCurve) ReplaceUserCurve(fx, p.curve.data(), int32_t(p.curve.size()));
    // The order of the list must be kept: an id can occur several times and the last value has to
    // win.
    for (const auto& kv : p.params) SetParam(fx, kv.first, kv.second);
    for (const auto& kv : p.named)
        for (const Named& n : kVocoderNamed)
            if (kv.first == n.name) SetParam(fx, n.id, kv.second);
}

std::string FormatSpectralEffectPreset(int32_t mode, CAudioEffect* fx) {
    std::string out;
    if (!fx) return out;
    const auto v = [fx](int32_t id) { return double(Param(fx, id)); };
    if (mode == kSpectralEditDehisser) {
        out = "[Dehisser]\n";
        Line(out, "Absorption", "%ld", v(kSeAbsorption));
        Line(out, "Mix", "%ld", v(kSeMix));
        Line(out, "BypDehiss", "%ld", v(kSeDehissBypass));
        Line(out, "FlagDehissInvers", "%ld", v(kSeInverse));
        Line(out, "ModeFilter", "%ld", v(kSeOverlapMode));
        Line(out, "Resolution", "%ld", 2048);
    } else {
        // The FFT filter's text is written under the section that is read with dhf false.
        out = mode == kSpectralEditVocoder ? "[Vocoder-Parameter]\n" : "[FFT-Filter-Parameter]\n";
        Line(out, "LevelFigure", "%lf", v(kSeLevel));
        Line(out, "Vol2old", "%lf", v(kSeLevelOld));
        Line(out, "BypFilter", "%ld", v(kSeFilterBypass));
        Line(out, "ScrollY", "%ld", v(kSeScrollY));
        Line(out, "ScrollX", "%ld", v(kSeScrollX));
        Line(out, "ScrollYFilter", "%ld", v(kSeScrollYFilter));
        Line(out, "ZoomX", "%ld", v(kSeZoomX));
        Line(out, "Resolution", "%ld", 2048);
        if (mode == kSpectralEditVocoder) {
            Line(out, "ModeFilter", "%ld", v(kSeOverlapMode));
            for (const Named& n : kVocoderNamed) Line(out, n.name, "%lf", v(n.id));
        }
    }
    Line(out, "Drawmode", "%ld", v(kSeDrawmode));
    Line(out, "ShowNotes", "%ld", v(kSeNotes));
    Line(out, "Freq_lin_vs_log", "%ld", v(kSeFreqScale));
    Line(out, "dB_lin_vs_log", "%ld", v(kSeLevelScale));
    return out;
}

std::string SpectralPresetCompanion(CAudioEffect* fx) {
    // Zero-filled at full length from the start, so without an effect or curve the result still
    // has the size the parser demands.
    std::string bytes(size_t(kSeCompanionBytes), '\0');
    if (const float* u = fx ? UserCurve(fx, kSeCompanionBytes / int32_t(sizeof(float))) : nullptr)
        std::memcpy(bytes.data(), u, size_t(kSeCompanionBytes));
    return bytes;
}

// ---- the master section's presets ----

int32_t ParseMasterDehisserPreset(const std::string& text, const std::string* companion, MasterDehissPreset* out) {
    if (!out) return kSpectralPresetBadCompanion;
    MasterDehissPreset p;
    if (companion) {
        if (companion->size() != size_t(kSeCompanionBytes)) return kSpectralPresetBadCompanion;
        p.curve.resize(kSeCompanionBytes / sizeof(float));
        std::memcpy(p.curve.data(), companion->data(), size_t(kSeCompanionBytes));
        // Stricter than the effect presets: a negative value refuses the file here instead of
        // being raised to 0.
        for (float v : p.curve)
            if (!std::isfinite(v) || v < 0.0f) return kSpectralPresetBadCompanion;
        p.hasCurve = true;
    }
    const PresetText t(text, "Dehisser");
    p.range = std::clamp(t.Int("Range", 1), 1, 3);
    p.absorption = std::clamp(t.Int("Absorption", 20), 0, 100);
    p.level = std::clamp(t.Real("LevelFigure", 0.0f), kSeLevelMin, kSeLevelMax);
    p.reduction = std::clamp(t.Int("Mix", 1), 0, 30);
    p.lastGain = std::clamp(t.Real("Vol2old", 1.0f), 0.0f, 10.0f);
    // As in UpdateFilterCurve, a last gain of 0 becomes 1, the neutral factor.
    if (p.lastGain == 0.0f) p.lastGain = 1.0f;
    p.bypassDehiss = t.Int("BypDehiss", 0) != 0 ? 1 : 0;
    p.bypassFilter = t.Int("BypFilter", 0) != 0 ? 1 : 0;
    p.smooth = t.Int("SmoothIfPossible", 0) != 0 ? 1 : 0;
    *out = std::move(p);
    return kSpectralPresetRead;
}

std::string FormatMasterDehisserPreset(const MasterDehissPreset& p) {
    // The keys are those ParseMasterDehisserPreset reads; the two gains keep six decimals, and the
    // curve goes separately through MasterDehisserCompanion.
    std::string out = "[Dehisser]\n";
    Line(out, "Range", "%ld", p.range);
    Line(out, "Absorption", "%ld", p.absorption);
    Line(out, "LevelFigure", "%lf", p.level);
    Line(out, "Mix", "%ld", p.reduction);
    Line(out, "Vol2old", "%lf", p.lastGain);
    Line(out, "BypDehiss", "%ld", p.bypassDehiss);
    Line(out, "BypFilter", "%ld", p.bypassFilter);
    Line(out, "SmoothIfPossible", "%ld", p.smooth);
    return out;
}

std::string MasterDehisserCompanion(const MasterDehissPreset& p) {
    std::string bytes(size_t(kSeCompanionBytes), '\0');
    // A curve that is too short is not copied in part: the companion is then all zeros at full
    // size. A longer one is cut to that size.
    if (p.curve.size() * sizeof(float) >= size_t(kSeCompanionBytes))
        std::memcpy(bytes.data(), p.curve.data(), size_t(kSeCompanionBytes));
    return bytes;
}
