/*
 * Saves the filter settings and the three gain curves as a pair of files and brings such a pair
 * back into the record. A save writes the curves first and then all keys in one batch. A read
 * parses into a copy, checks the companion's size, and only then puts the settings into the
 * record, resizes the buffers and rebuilds the results from spectra and filters. The key enum, the
 * key names and the table of values share one order, which ties the two directions together.
 */
#include "DSP/fftfilter/SpectralPresets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DSP/fftfilter/SpectralState.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

const char* const S = kSpectralPresetSection;

// The settings' keys in the order a save writes them.
enum : size_t {
    // These values index kKeys, the arrays in Values and the table a save builds, so a new key
    // needs its place in each of them. The real numbers kVol and kVolold stay last: kVol is also
    // the count of the integer keys.
    kResolution, kMode, kAnalysePrecision, kMorphMode, kDrawmode, kNotesVsKhz, kThreshold, kFreqLinVsLog,
    kDbLinVsLog, kEditMode, kMaxRange, kMinRange, kChannels, kGitter, kNumberFigures, kFilterPrecision,
    kAnalyseAccuracy, kScrollx, kScrolly, kZoomx, kZoomy, kZoomyFilter, kAnalFrames, kVol, kVolold, kKeyCount
};
constexpr const char* kKeys[kKeyCount] = {
    "Resolution", "Mode", "Analyse_Precision", "Morph_Mode", "Drawmode", "Notes_vs_kHz", "Threshold",
    "Freq_lin_vs_log", "dB_lin_vs_log", "Edit_Mode", "Max_Range", "Min_Range", "Channels", "Gitter",
    "Number_Figures", "Filter_Precision", "Analyse_Accuracy", "Scrollx", "Scrolly", "Zoomx", "Zoomy",
    "Zoomy_Filter", "Anal_Frames", "Vol", "Volold"};

// What the settings file holds for each key, read at once: the integer of an integer key (when
// its value starts with one), the number of a real one.
struct Values {
    // Stays false for a key without a usable integer, and Get then leaves the field at the value
    // it had.
    bool whole[kKeyCount] = {};
    int32_t n[kKeyCount] = {};
    float vol = 0.0f, volold = 1.0f;
    // The key's integer, or the field's own value as the integer read's default.
    template <class T>
    void Get(size_t i, T* field) const { *field = T(whole[i] ? n[i] : int32_t(*field)); }
};

// strtod's number of the value as a 101-byte read cuts it; the fallback's when there is none or
// it is not finite.
float RealOf(const char* value, size_t size, const char* fallback) {
    // Room for 100 characters and the closing zero; the value comes with a length, and strtod
    // needs a terminated text.
    char text[101];
    const char* from = value ? text : fallback;
    if (value) {
        const size_t n = std::min(size, sizeof text - 1);
        std::memcpy(text, value, n);
        text[n] = 0;
    }
    char* end = nullptr;
    const double v = std::strtod(from, &end);
    // end equal to from means that strtod found no number. Texts such as "inf" or "nan" do parse,
    // so the finite test sends them to the fallback too.
    return end != from && std::isfinite(v) ? float(v) : float(std::strtod(fallback, nullptr));
}

// Receives one key's value from GetMany; i is the key's place in kKeys, and context is the Values
// of the running parse.
void Take(void* context, size_t i, const char* value, size_t size) {
    Values& v = *static_cast<Values*>(context);
    if (i == kVol) v.vol = RealOf(value, size, "0.0");
    else if (i == kVolold) v.volold = RealOf(value, size, "1.0");
    else v.whole[i] = plat::ParseIniInt(value, size, &v.n[i]);
}

}  // namespace

int32_t WriteSpectralPreset(const GlobalSpectralState& g, const char* settingsPath, const char* curvePath,
                            bool* curvesWritten) {
    // Cleared first, so that every way out without a complete companion reports false.
    if (curvesWritten) *curvesWritten = false;
    if (!settingsPath) return 0;
    const int32_t half = g.s.Resolution / 2;
    // The arrays must have been made for the size being saved, or half would not match them.
    // Otherwise no companion is written and the settings alone are saved.
    if (curvePath && g.BuffersValid && g.AllocatedFftSize == g.s.Resolution) {
        plat::RawFile f;
        if (f.Open(curvePath, plat::RawFile::kWrite, true, true)) {
            bool ok = true;
            // The curves follow each other without a header, and the first short write ends the
            // loop. At Resolution 2048 each curve is 1024 floats or 4096 bytes, 12288 bytes in
            // all, the size a read insists on.
            for (int32_t k = 0; k < 3 && ok; ++k)
                ok = f.Write(g.Filter[k], int64_t(half) * 4) == int64_t(half) * 4;
            if (!ok) ShowMessage("The filter curves could not be written completely.", kMbOk);
            if (curvesWritten) *curvesWritten = ok;
        } else {
            ShowMessage("The file for the filter curves could not be created.", kMbOk);
        }
    }
    const SpectralFilterSettings& s = g.s;
    // Listed in the order of the key enum up to kAnalFrames. The scroll positions and Zoomy_Filter
    // lose their fraction here: 12.7 is saved as 12.
    const int64_t whole[kVol] = {s.Resolution, s.Mode, s.Analyse_Precision, s.Morph_Mode, s.Drawmode, s.Notes_vs_kHz,
                                 s.Threshold, s.Freq_lin_vs_log, s.dB_lin_vs_log, s.Edit_Mode, s.Max_Range,
                                 s.Min_Range, s.Channels, s.Gitter, s.Number_Figures, s.Filter_Precision,
                                 s.Analyse_Accuracy, int64_t(s.Scrollx), int64_t(s.Scrolly), s.Zoomx, s.Zoomy,
                                 int64_t(s.Zoomy_Filter), s.Anal_Frames};
    plat::IniWrites<kKeyCount> w;
    for (size_t i = 0; i < kVol; ++i) {
        // At most 31 characters and the zero; the longest 64-bit integer takes 20 with its sign.
        char* text = w.Add(kKeys[i]);
        *std::to_chars(text, text + 31, long(whole[i])).ptr = 0;  // "%ld"
    }
    // With its decimals: an integer lost them (-3.7 came back as -3).
    std::snprintf(w.Add(kKeys[kVol]), 48, "%lf", double(s.Vol));
    // The gain already contained in the saved filter curves. Without it ApplyOutputLevelToCurves
    // could not tell how much to divide out when the level changes after a load.
    std::snprintf(w.Add(kKeys[kVolold]), 48, "%lf", double(g.Volold));
    // One hold and one finding of the section for all its keys: a save's bytes as key by key.
    plat::IniHoldWrites(settingsPath, true);
    plat::IniSection(settingsPath, S).WriteMany(w.keys, w.values, w.count);
    // The answer is the outcome of ending the hold; a failed companion does not change it and
    // shows only in curvesWritten.
    return plat::IniHoldWrites(settingsPath, false) ? 1 : 0;
}

bool ParseSpectralPresetSettings(const char* path, SpectralFilterSettings* out, float* volold) {
    // All work goes into a copy, so a refused resolution leaves both *out and *volold as they
    // were.
    SpectralFilterSettings s = *out;
    Values v;
    // Every key at once: the file and the section found once, as a hold would, without one.
    plat::IniSection(path, S).GetMany(kKeys, kKeyCount, Take, &v);
    // Comes first because the other values are of no use without a valid size. A file without the
    // key keeps the caller's Resolution, which then has to pass the same test.
    v.Get(kResolution, &s.Resolution);
    if (!IsSpectralFftSize(s.Resolution)) return false;
    v.Get(kAnalysePrecision, &s.Analyse_Precision);
    v.Get(kMorphMode, &s.Morph_Mode);
    v.Get(kDrawmode, &s.Drawmode);
    v.Get(kMode, &s.Mode);
    v.Get(kNotesVsKhz, &s.Notes_vs_kHz);
    v.Get(kThreshold, &s.Threshold);
    v.Get(kFreqLinVsLog, &s.Freq_lin_vs_log);
    v.Get(kDbLinVsLog, &s.dB_lin_vs_log);
    v.Get(kEditMode, &s.Edit_Mode);
    v.Get(kMaxRange, &s.Max_Range);
    v.Get(kMinRange, &s.Min_Range);
    v.Get(kChannels, &s.Channels);
    v.Get(kGitter, &s.Gitter);
    v.Get(kNumberFigures, &s.Number_Figures);
    v.Get(kFilterPrecision, &s.Filter_Precision);
    v.Get(kAnalyseAccuracy, &s.Analyse_Accuracy);
    v.Get(kZoomx, &s.Zoomx);
    v.Get(kZoomy, &s.Zoomy);
    // Get would cast straight into the float field; the detour through n makes the fallback a
    // whole number as well, so a field at 12.7 becomes 12 even when its key is absent.
    int32_t n = int32_t(s.Zoomy_Filter);
    v.Get(kZoomyFilter, &n), s.Zoomy_Filter = float(n);
    n = int32_t(s.Scrollx), v.Get(kScrollx, &n), s.Scrollx = float(n);
    n = int32_t(s.Scrolly), v.Get(kScrolly, &n), s.Scrolly = float(n);
    v.Get(kAnalFrames, &s.Anal_Frames);
    // Unlike the integer keys, an absent level does not keep the caller's value: it becomes 0 dB,
    // the default in Values.
    s.Vol = v.vol;
    const float old = v.volold;
    // What the dialogs could not have set is brought into their ranges.
    s.Mode = int16_t(std::clamp<int32_t>(s.Mode, 1, 3));
    s.Edit_Mode = int16_t(std::clamp<int32_t>(s.Edit_Mode, 1, 3));
    s.Channels = int16_t(std::clamp<int32_t>(s.Channels, 1, 3));
    s.Number_Figures = int16_t(std::clamp<int32_t>(s.Number_Figures, 1, 3));
    s.Threshold = int16_t(std::clamp<int32_t>(s.Threshold, -200, 100));
    s.Max_Range = int16_t(std::clamp<int32_t>(s.Max_Range, -50, 200));
    s.Min_Range = int16_t(std::clamp<int32_t>(s.Min_Range, -200, 0));
    // The two ranges overlap between -50 and 0, so a pair may arrive inverted: Max_Range -30 with
    // Min_Range -10 gives Min_Range -31. The filter scale divides by their difference.
    if (s.Min_Range >= s.Max_Range) s.Min_Range = int16_t(s.Max_Range - 1);
    s.Zoomx = int16_t(std::clamp<int32_t>(s.Zoomx, 0, 1000));
    s.Zoomy = int16_t(std::clamp<int32_t>(s.Zoomy, 0, 1000));
    s.Zoomy_Filter = std::clamp(s.Zoomy_Filter, 0.0f, 1000.0f);
    s.Scrollx = std::clamp(s.Scrollx, 0.0f, 1000.0f);
    s.Anal_Frames = int16_t(std::clamp<int32_t>(s.Anal_Frames, 0, 60));
    s.Vol = std::clamp(s.Vol, -40.0f, 20.0f);
    *out = s;
    // The curves are divided by this gain later, so zero, negative and huge values are replaced by
    // 1, which means no gain contained.
    if (volold) *volold = old > 0 && old < 1e6f ? old : 1.0f;
    return true;
}

int32_t ReadSpectralPreset(GlobalSpectralState& g, const char* settingsPath, const char* curvePath) {
    if (!settingsPath) return kPresetRefused;
    SpectralFilterSettings s = g.s;
    float volold = g.Volold;
    if (!ParseSpectralPresetSettings(settingsPath, &s, &volold)) {
        char text[200];
        // The number is read from the file again because the parser hands nothing back on a
        // refusal.
        std::snprintf(text, sizeof text, "The preset's resolution %d is not a power of two from 256 to 131072.",
                      plat::IniGetInt(settingsPath, S, "Resolution", 0));
        ShowMessage(text, kMbOk);
        return kPresetRefused;
    }
    // The curves are checked before anything changes.
    const int32_t half = s.Resolution / 2;
    // Three curves of Resolution / 2 floats: 12288 bytes at 2048. Any other file length leaves the
    // curves out, while the settings still load.
    const int64_t curveBytes = int64_t(half) * 4 * 3;
    std::vector<float> curves;
    int32_t result = kPresetNoCurves;
    if (curvePath && plat::FileExists(curvePath)) {
        plat::RawFile f;
        if (plat::FileSize(curvePath) == curveBytes && f.Open(curvePath, plat::RawFile::kRead)) {
            curves.resize(size_t(half) * 3);
            if (f.Read(curves.data(), curveBytes) == curveBytes)
                result = kPresetLoaded;
            else
                curves.clear();
        } else {
            ShowMessage("The preset's filter curves do not fit its resolution; the curves were not loaded.", kMbOk);
        }
    }
    // ResizeSpectralFilterBuffers takes the size from g.s.Resolution, so the new settings must be
    // in place before the call; this copy brings the old ones back when it fails.
    const SpectralFilterSettings old = g.s;
    const int16_t mode = g.s.Mode;
    g.s = s;
    if (!ResizeSpectralFilterBuffers(g)) {
        g.s = old;
        ShowMessage("Not enough memory for the preset's resolution.", kMbOk);
        return kPresetRefused;
    }
    g.Volold = volold;
    if (const int32_t index = SpectralResolutionIndex(s.Resolution); index >= 0) g.ResolutionIndex = int16_t(index);
    g.WorkFftSize = s.Resolution;
    // With no curves read, the filters stay as the resize left them: the old ones, resampled to
    // the new size.
    if (!curves.empty())
        for (int32_t k = 0; k < 3; ++k) std::copy_n(curves.data() + size_t(k) * size_t(half), half, g.Filter[k]);
    // A change of size leaves the spectra zeroed, so these products are then 0 until a new
    // analysis fills the spectra.
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < half; ++i) g.Result[k][i] = g.Spectrum[k][i] * g.Filter[k][i];
    if (g.s.Edit_Mode == 3) {
        // CapEditedSpectrum works on the set that Mode names, so Mode walks through all three; the
        // preset's own Mode is put back after the loop.
        for (int16_t m = 1; m <= 3; ++m) g.s.Mode = m, CapEditedSpectrum(g);
    }
    g.s.Mode = s.Mode ? s.Mode : mode;
    return result;
}

bool IsSpectralSimulatorPreset(const char* path) {
    return path && plat::IniGetInt(path, "FFT-Filter-Parameter", "SpectralSim", 0) != 0;
}

std::string SpectralCurvePathFor(const std::string& settingsPath) {
    const size_t slash = settingsPath.find_last_of('/');
    const size_t dot = settingsPath.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/tone" has no extension and becomes
    // "a.b/tone.ffx".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string ext = hasExt ? settingsPath.substr(dot) : "";
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Only the comparison ignores case, the path keeps its spelling: "x.FRF" gives "x.FRFx", and
    // "x.fff" gives "x.ffx".
    if (ext == ".frf") return settingsPath + "x";
    return (hasExt ? settingsPath.substr(0, dot) : settingsPath) + ".ffx";
}
