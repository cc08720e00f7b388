/*
 * Carries four equalizer bands and an output volume between control positions, graph points,
 * preset text and the design table. The conversions are stateless and mostly come in pairs that
 * undo each other up to rounding. Preset reading starts from the defaults and hands the keys to
 * one callback by their index in a shared name list, while writing gathers the texts and stores
 * them together. Designing refills the one table from EqTable(), computes it and then publishes
 * it, in that order.
 */
#include "edit/ParaEq.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "DSP/equalizers/EqDesign.h"
#include "edit/EqProcess.h"
#include "edit/EqPresetKit.h"
#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr float kDefaultFrequencies[4] = {100.0f, 1000.0f, 10000.0f, 5000.0f};
constexpr const char* kSection = "Para-EQ";
const float kLogSpan = std::log10(2048.0f) - 1.0f;

using eqpreset::Clamped;

// The bin width of the graph's axis: the integer part of (rate/2) / 2048.
float BinWidth(int32_t rate) {
    const float w = std::floor(ParaEqTopFrequency(rate) / 2048.0f);
    // A positive rate below 4096 floors to 0, and GraphXOfFrequency divides by this width.
    return w > 0 ? w : 1.0f;
}

using BandKey = presetini::NumberedKey;

// The file's keys in the order a write puts them: each band's four, then "Volume".
struct BandNames {
    BandKey freq[4] = {{"Freq_", 1}, {"Freq_", 2}, {"Freq_", 3}, {"Freq_", 4}};
    BandKey q[4] = {{"Q_", 1}, {"Q_", 2}, {"Q_", 3}, {"Q_", 4}};
    BandKey level[4] = {{"Level_", 1}, {"Level_", 2}, {"Level_", 3}, {"Level_", 4}};
    BandKey function[4] = {{"Function_", 1}, {"Function_", 2}, {"Function_", 3}, {"Function_", 4}};
    // These point into this object's own arrays, so a copy would still refer to the original's
    // text; Names() hands out a reference to one static instance.
    const char* all[17];
    BandNames() {
        for (int32_t i = 0; i < 4; ++i) {
            all[4 * i] = freq[i].text;
            all[4 * i + 1] = q[i].text;
            all[4 * i + 2] = level[i].text;
            all[4 * i + 3] = function[i].text;
        }
        all[16] = "Volume";
    }
};

const BandNames& Names() {
    static const BandNames names;
    return names;
}

// Names().all[i] of a file into the values (context).
void UseBandKey(void* context, size_t i, const char* value, size_t size) {
    ParaEqValues& v = *static_cast<ParaEqValues*>(context);
    static const char* kFreqDefaults[4] = {"100", "1000", "10000", "5000"};
    if (i == 16) {
        v.volumeDb = Clamped(eqpreset::FloatOf(value, size, "0", 0.0f), -20.0f, 20.0f, 0.0f);
        return;
    }
    EqBand& b = v.bands[i / 4];
    switch (i % 4) {
        case 0:
            // No sample rate is known here, hence the fixed ceiling of 100000; ClampParaEqValues
            // applies the rate's own limit.
            b.eb_FrequencyHz = Clamped(eqpreset::FloatOf(value, size, kFreqDefaults[i / 4], kDefaultFrequencies[i / 4]),
                                       1.0f, 100000.0f, kDefaultFrequencies[i / 4]);
            break;
        case 1: b.eb_Width = Clamped(eqpreset::FloatOf(value, size, "1.0", 1.0f), 0.1f, 10.0f, 1.0f); break;
        case 2: b.eb_GainDb = Clamped(eqpreset::FloatOf(value, size, "0.0", 0.0f), -20.0f, 20.0f, 0.0f); break;
        default: {
            int32_t type = 0;
            if (!value || !plat::ParseIniInt(value, size, &type)) type = 0;
            b.eb_Type = std::clamp(type, 0, 5);
        }
    }
}

}  // namespace

ParaEqValues DefaultParaEqValues() {
    ParaEqValues v{};
    for (int32_t i = 0; i < 4; ++i) v.bands[i] = EqBand{0.0f, kDefaultFrequencies[i], 1.0f, 0};
    v.volumeDb = 0.0f;
    return v;
}

// The band test matches the skip in DesignParaEqTable and must change with it: types 4 and 5 work
// even at gain 0. A NaN gain or volume counts as not neutral.
bool ParaEqIsNeutral(const ParaEqValues& v) {
    for (const EqBand& b : v.bands)
        if (b.eb_GainDb != 0.0f || b.eb_Type == 4 || b.eb_Type == 5) return false;
    return std::fabs(v.volumeDb) <= 0.0001f;
}

bool SameParaEqValues(const ParaEqValues& a, const ParaEqValues& b) {
    for (int32_t i = 0; i < 4; ++i) {
        const EqBand &x = a.bands[i], &y = b.bands[i];
        if (x.eb_GainDb != y.eb_GainDb || x.eb_FrequencyHz != y.eb_FrequencyHz || x.eb_Width != y.eb_Width ||
            x.eb_Type != y.eb_Type)
            return false;
    }
    return a.volumeDb == b.volumeDb;
}

float ParaEqTopFrequency(int32_t rate) { return rate > 0 ? float(rate) / 2.0f : 22000.0f; }

void ClampParaEqValues(ParaEqValues* v, int32_t rate) {
    const float top = ParaEqTopFrequency(rate);
    for (int32_t i = 0; i < 4; ++i) {
        EqBand& b = v->bands[i];
        // The default is held to the top as well: at a rate of 8000 band 3 falls back to 4000, not
        // 10000.
        b.eb_FrequencyHz = Clamped(b.eb_FrequencyHz, 1.0f, top, std::min(kDefaultFrequencies[i], top));
        b.eb_Width = Clamped(b.eb_Width, 0.1f, 10.0f, 1.0f);
        b.eb_GainDb = Clamped(b.eb_GainDb, -20.0f, 20.0f, 0.0f);
        b.eb_Type = std::clamp(b.eb_Type, 0, 5);
    }
    v->volumeDb = Clamped(v->volumeDb, -20.0f, 20.0f, 0.0f);
}

float FrequencyOfKnob(int32_t v) { return std::pow(10.0f, float(v) * 0.00425f + 1.0f); }
int32_t FrequencyKnobOf(float hz) {
    // 235.294 is 1 / 0.00425, the inverse of FrequencyOfKnob. The result is truncated: 1000 Hz
    // gives 470.6, so knob 470, which reads back as about 994 Hz.
    return int32_t((std::log10(std::max(hz, 10.0f)) - 1.0) * 235.29411764705884);
}
float QOfKnob(int32_t v) { return std::pow(10.0f, float(v - 100) * 0.01f); }
int32_t QKnobOf(float q) { return int32_t(std::lround(std::log10(std::max(q, 0.1f)) * 100.0f + 100.0f)); }
float GainOfKnob(int32_t v) { return float(v - 200) * 0.1f; }
int32_t GainKnobOf(float db) { return int32_t(db * 10.0f + 200.0f); }
float VolumeOfFader(int32_t position) { return float(std::clamp(position, 0, 120)) / 3.0f - 20.0f; }
int32_t FaderOfVolume(float db) { return std::clamp(int32_t(std::lround((db + 20.0f) * 3.0f)), 0, 120); }

float GraphXOfFrequency(float hz, int32_t rate) {
    const float f = std::clamp(hz, 10.0f, ParaEqTopFrequency(rate));
    // The shift by 10 puts 10 Hz at x 0. At 44100 the bin width is 10, so 1000 Hz becomes 99 + 10
    // = 109, log10(109) - 1 is 1.037, and x is about 248.
    return (std::log10((f - 10.0f) / BinWidth(rate) + 10.0f) - 1.0f) * kParaEqGraphWidth / kLogSpan;
}
float FrequencyOfGraphX(float x, int32_t rate) {
    const float f = (std::pow(10.0f, x * kLogSpan / kParaEqGraphWidth + 1.0f) - 10.0f) * BinWidth(rate) + 10.0f;
    return std::clamp(f, 10.0f, ParaEqTopFrequency(rate));
}
// The volume shifts the point, so GainOfGraphY needs the same volume to undo it: gain 3 at volume
// -2 gives y 208.
float GraphYOfGain(float gainDb, float volumeDb) { return volumeDb * 10.0f + gainDb * 10.0f + 200.0f - 2.0f; }
float GainOfGraphY(float y, float volumeDb) { return (y - 200.0f + 2.0f - volumeDb * 10.0f) * 0.1f; }
int32_t GraphWidthOfQ(float q) { return int32_t(std::lround(std::log10(std::max(q, 0.1f)) * 1200.0f + 1.0f)); }
float QOfGraphWidth(int32_t w) { return std::clamp(std::pow(10.0f, float(w - 1) / 1200.0f), 0.1f, 10.0f); }

// The defaults go in before the path is looked at, so v is usable even after false; true means
// that the file exists, not that keys were found.
bool ReadParaEqPreset(const char* path, ParaEqValues* v) {
    *v = DefaultParaEqValues();
    if (!path || !plat::FileExists(path)) return false;
    // No hold: the one read of every key at once finds the file and the section once by itself.
    // Every key at once, in the order a write puts them.
    plat::IniSection(path, kSection).GetMany(Names().all, std::size(Names().all), UseBandKey, v);
    return true;
}

bool WriteParaEqPreset(const char* path, const ParaEqValues& v) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    const BandNames& names = Names();
    presetini::Writes w;
    for (int32_t i = 0; i < 4; ++i) {
        const EqBand& b = v.bands[i];
        w.Real(names.freq[i].text, double(b.eb_FrequencyHz));  // "%f"
        w.Real(names.q[i].text, double(b.eb_Width));
        w.Real(names.level[i].text, double(b.eb_GainDb));
        w.Int(names.function[i].text, long(b.eb_Type));  // "%ld"
    }
    // The volume is stored as whole dB, so 2.6 comes back as 3.
    std::snprintf(w.Add("Volume"), 64, "%.0f", double(v.volumeDb));
    const bool ok = w.To(plat::IniSection(path, kSection));
    // The release stands before ok so that it runs even when the write failed; the other way round
    // would leave the hold in place.
    return plat::IniHoldWrites(path, false) && ok;
}

bool DesignParaEqTable(const ParaEqValues& v, int32_t rate, float* responseDb) {
    if (rate <= 0) return false;
    EqDesignTable& t = EqTable();
    t.count = 0;
    const float top = 0.49f * float(rate);
    for (const EqBand& b : v.bands) {
        // Skipped bands take no slot: with only bands 2 and 4 active they fill slots 0 and 1.
        if (b.eb_GainDb == 0.0f && b.eb_Type != 4 && b.eb_Type != 5) continue;
        const int32_t i = t.count++;
        EqBandDesign& d = t.bands[i];
        d.frequency = std::min(float(int32_t(b.eb_FrequencyHz)), top);
        if (d.frequency < 1.0f) d.frequency = 1.0f;
        const float q = b.eb_Width > 0.0f ? b.eb_Width : 1.0f;
        // At 1000 Hz and Q 2 a positive gain gets width 500, a negative or zero gain 1000.
        d.width = d.frequency / q * (b.eb_GainDb > 0.0f ? 1.0f : 2.0f);
        d.gainDb = b.eb_GainDb;
        t.types[i] = b.eb_Type;
    }
    t.volumeDb = v.volumeDb;
    t.volume = std::pow(10.0f, v.volumeDb / 20.0f);
    DesignEqTable(rate, responseDb);
    PublishEqPreviewTable();
    return true;
}
