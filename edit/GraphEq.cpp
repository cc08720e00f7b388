/*
 * Turns five peak bands and an output volume into the program-wide equalizer design table, and
 * stores the same values in INI presets. Values read from a preset are clamped before the caller
 * gets them, whereas DesignGraphEqTable takes its argument as it comes and applies its own limits
 * to frequency and Q. It overwrites the table shared through EqTable, runs the filter design and
 * then publishes the preview table, in that order.
 */
#include "edit/GraphEq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DSP/equalizers/EqDesign.h"
#include "edit/EqProcess.h"
#include "edit/EqPresetKit.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "Graf-EQ";
constexpr float kFrequencies[5] = {100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f};
// Must spell the same numbers as kFrequencies, entry by entry, since both are passed as the
// default of one key.
constexpr const char* kFrequencyTexts[5] = {"100", "300", "1000", "3000", "10000"};

using eqpreset::Clamped;

float ReadFloat(const char* path, const char* key, const char* fallback, float defaultValue) {
    return eqpreset::ReadFloat(path, kSection, key, fallback, defaultValue);
}

}  // namespace

GraphEqValues DefaultGraphEqValues() {
    GraphEqValues v{};
    for (int i = 0; i < 5; ++i) v.frequencyHz[i] = kFrequencies[i], v.q[i] = 1.0f, v.gainDb[i] = 0.0f;
    v.volumeDb = 0;
    return v;
}

void ClampGraphEqValues(GraphEqValues* v) {
    for (int i = 0; i < 5; ++i) {
        v->frequencyHz[i] = Clamped(v->frequencyHz[i], 10.0f, 25000.0f, kFrequencies[i]);
        v->q[i] = Clamped(v->q[i], 0.1f, 10.0f, 1.0f);
        v->gainDb[i] = Clamped(v->gainDb[i], -20.0f, 20.0f, 0.0f);
    }
    v->volumeDb = std::clamp(v->volumeDb, -20, 20);
}

bool GraphEqIsNeutral(const GraphEqValues& v) {
    // Frequency and Q don't count here, because the design skips a band whose gain is 0.
    for (float g : v.gainDb)
        if (g != 0.0f) return false;
    return v.volumeDb == 0;
}

GraphEqValues WholeGraphEqFrequencies(GraphEqValues v) {
    // The cast cuts toward zero, so 999.9 becomes 999. Values must be finite and fit int32_t, as
    // they do after ClampGraphEqValues.
    for (float& f : v.frequencyHz) f = float(int32_t(f));
    return v;
}

bool ReadGraphEqPreset(const char* path, GraphEqValues* v) {
    *v = DefaultGraphEqValues();
    if (!path || !plat::FileExists(path)) return false;
    const plat::IniHold hold(path);  // the file found once for all its keys
    char key[32];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "Freq_%d", i + 1);
        v->frequencyHz[i] = ReadFloat(path, key, kFrequencyTexts[i], kFrequencies[i]);
        std::snprintf(key, sizeof key, "Q_%d", i + 1);
        v->q[i] = ReadFloat(path, key, "1.0", 1.0f);
        std::snprintf(key, sizeof key, "Level_%d", i + 1);
        v->gainDb[i] = ReadFloat(path, key, "0.0", 0.0f);
    }
    v->volumeDb = plat::IniGetInt(path, kSection, "Volume", 0);
    // The file may hold out-of-range numbers; a Volume of 50 ends as 20.
    ClampGraphEqValues(v);
    return true;
}

bool WriteGraphEqPreset(const char* path, const GraphEqValues& v) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    bool ok = true;
    char key[32], text[64];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "Freq_%d", i + 1);
        std::snprintf(text, sizeof text, "%f", double(v.frequencyHz[i]));
        // The &= doesn't short-circuit, so the remaining keys are still written after one fails.
        ok &= plat::IniWriteString(path, kSection, key, text);
        std::snprintf(key, sizeof key, "Q_%d", i + 1);
        std::snprintf(text, sizeof text, "%f", double(v.q[i]));
        ok &= plat::IniWriteString(path, kSection, key, text);
        std::snprintf(key, sizeof key, "Level_%d", i + 1);
        std::snprintf(text, sizeof text, "%lf", double(v.gainDb[i]));
        ok &= plat::IniWriteString(path, kSection, key, text);
    }
    std::snprintf(text, sizeof text, "%ld", long(v.volumeDb));
    ok &= plat::IniWriteString(path, kSection, "Volume", text);
    // The release stands left of the && so that it runs even when a key failed.
    return plat::IniHoldWrites(path, false) && ok;
}

bool DesignGraphEqTable(const GraphEqValues& v, int32_t rate, float* responseDb) {
    if (rate <= 0) return false;
    EqDesignTable& t = EqTable();
    t.count = 0;
    // Keeps band centres just below half the rate: at 44100 Hz the top is 21609, so 25000 is
    // lowered to it.
    const float top = 0.49f * float(rate);
    for (int i = 0; i < 5; ++i) {
        if (v.gainDb[i] == 0.0f) continue;
        // Used bands are packed without gaps: gains in bands 2 and 4 alone fill entries 0 and 1.
        const int32_t k = t.count++;
        EqBandDesign& d = t.bands[k];
        d.frequency = std::max(1.0f, std::min(v.frequencyHz[i], top));
        const float q = v.q[i] > 0.0f ? v.q[i] : 1.0f;
        // At 1000 Hz and Q 2 a boost gets a width of 500 Hz and a cut 1000 Hz.
        d.width = d.frequency / q * (v.gainDb[i] > 0.0f ? 1.0f : 2.0f);
        d.gainDb = v.gainDb[i];
        t.types[k] = 0;
    }
    // Set even when no band is in use, so a volume change alone still reaches the table.
    t.volumeDb = float(v.volumeDb);
    t.volume = std::pow(10.0f, float(v.volumeDb) / 20.0f);
    DesignEqTable(rate, responseDb);
    PublishEqPreviewTable();
    return true;
}
