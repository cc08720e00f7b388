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

void PutInt(const plat::IniSection& keys, const char* key, int64_t v) {
    char text[32];
    *std::to_chars(text, text + sizeof text - 1, long(v)).ptr = 0;  // "%ld"
    keys.WriteString(key, text);
}
void PutReal(const plat::IniSection& keys, const char* key, double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%lf", v);
    keys.WriteString(key, text);
}
template <class T>
void GetInt(const plat::IniSection& keys, const char* key, T* field) {
    *field = T(keys.GetInt(key, int32_t(*field)));
}
float GetReal(const plat::IniSection& keys, const char* key, const char* fallback) {
    char text[101];
    keys.GetString(key, fallback, text, sizeof text);
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && std::isfinite(v) ? float(v) : float(std::strtod(fallback, nullptr));
}

}  // namespace

int32_t WriteSpectralPreset(const GlobalSpectralState& g, const char* settingsPath, const char* curvePath,
                            bool* curvesWritten) {
    if (curvesWritten) *curvesWritten = false;
    if (!settingsPath) return 0;
    const int32_t half = g.s.Resolution / 2;
    if (curvePath && g.BuffersValid && g.AllocatedFftSize == g.s.Resolution) {
        plat::RawFile f;
        if (f.Open(curvePath, plat::RawFile::kWrite, true, true)) {
            bool ok = true;
            for (int32_t k = 0; k < 3 && ok; ++k)
                ok = f.Write(g.Filter[k], int64_t(half) * 4) == int64_t(half) * 4;
            if (!ok) ShowMessage("The filter curves could not be written completely.", kMbOk);
            if (curvesWritten) *curvesWritten = ok;
        } else {
            ShowMessage("The file for the filter curves could not be created.", kMbOk);
        }
    }
    plat::IniHoldWrites(settingsPath, true);
    const plat::IniSection keys(settingsPath, S);
    const SpectralFilterSettings& s = g.s;
    PutInt(keys, "Resolution", s.Resolution);
    PutInt(keys, "Mode", s.Mode);
    PutInt(keys, "Analyse_Precision", s.Analyse_Precision);
    PutInt(keys, "Morph_Mode", s.Morph_Mode);
    PutInt(keys, "Drawmode", s.Drawmode);
    PutInt(keys, "Notes_vs_kHz", s.Notes_vs_kHz);
    PutInt(keys, "Threshold", s.Threshold);
    PutInt(keys, "Freq_lin_vs_log", s.Freq_lin_vs_log);
    PutInt(keys, "dB_lin_vs_log", s.dB_lin_vs_log);
    PutInt(keys, "Edit_Mode", s.Edit_Mode);
    PutInt(keys, "Max_Range", s.Max_Range);
    PutInt(keys, "Min_Range", s.Min_Range);
    PutInt(keys, "Channels", s.Channels);
    PutInt(keys, "Gitter", s.Gitter);
    PutInt(keys, "Number_Figures", s.Number_Figures);
    PutInt(keys, "Filter_Precision", s.Filter_Precision);
    PutInt(keys, "Analyse_Accuracy", s.Analyse_Accuracy);
    PutInt(keys, "Scrollx", int64_t(s.Scrollx));
    PutInt(keys, "Scrolly", int64_t(s.Scrolly));
    PutInt(keys, "Zoomx", s.Zoomx);
    PutInt(keys, "Zoomy", s.Zoomy);
    PutInt(keys, "Zoomy_Filter", int64_t(s.Zoomy_Filter));
    PutInt(keys, "Anal_Frames", s.Anal_Frames);
    // With its decimals: an integer lost them (-3.7 came back as -3).
    PutReal(keys, "Vol", s.Vol);
    PutReal(keys, "Volold", g.Volold);
    return plat::IniHoldWrites(settingsPath, false) ? 1 : 0;
}

bool ParseSpectralPresetSettings(const char* path, SpectralFilterSettings* out, float* volold) {
    SpectralFilterSettings s = *out;
    const plat::IniHold hold(path);  // the file found once for all its keys
    const plat::IniSection keys(path, S);
    GetInt(keys, "Resolution", &s.Resolution);
    if (!IsSpectralFftSize(s.Resolution)) return false;
    GetInt(keys, "Analyse_Precision", &s.Analyse_Precision);
    GetInt(keys, "Morph_Mode", &s.Morph_Mode);
    GetInt(keys, "Drawmode", &s.Drawmode);
    GetInt(keys, "Mode", &s.Mode);
    GetInt(keys, "Notes_vs_kHz", &s.Notes_vs_kHz);
    GetInt(keys, "Threshold", &s.Threshold);
    GetInt(keys, "Freq_lin_vs_log", &s.Freq_lin_vs_log);
    GetInt(keys, "dB_lin_vs_log", &s.dB_lin_vs_log);
    GetInt(keys, "Edit_Mode", &s.Edit_Mode);
    GetInt(keys, "Max_Range", &s.Max_Range);
    GetInt(keys, "Min_Range", &s.Min_Range);
    GetInt(keys, "Channels", &s.Channels);
    GetInt(keys, "Gitter", &s.Gitter);
    GetInt(keys, "Number_Figures", &s.Number_Figures);
    GetInt(keys, "Filter_Precision", &s.Filter_Precision);
    GetInt(keys, "Analyse_Accuracy", &s.Analyse_Accuracy);
    GetInt(keys, "Zoomx", &s.Zoomx);
    GetInt(keys, "Zoomy", &s.Zoomy);
    int32_t v = int32_t(s.Zoomy_Filter);
    GetInt(keys, "Zoomy_Filter", &v), s.Zoomy_Filter = float(v);
    v = int32_t(s.Scrollx), GetInt(keys, "Scrollx", &v), s.Scrollx = float(v);
    v = int32_t(s.Scrolly), GetInt(keys, "Scrolly", &v), s.Scrolly = float(v);
    GetInt(keys, "Anal_Frames", &s.Anal_Frames);
    s.Vol = GetReal(keys, "Vol", "0.0");
    const float old = GetReal(keys, "Volold", "1.0");
    // What the dialogs could not have set is brought into their ranges.
    s.Mode = int16_t(std::clamp<int32_t>(s.Mode, 1, 3));
    s.Edit_Mode = int16_t(std::clamp<int32_t>(s.Edit_Mode, 1, 3));
    s.Channels = int16_t(std::clamp<int32_t>(s.Channels, 1, 3));
    s.Number_Figures = int16_t(std::clamp<int32_t>(s.Number_Figures, 1, 3));
    s.Threshold = int16_t(std::clamp<int32_t>(s.Threshold, -200, 100));
    s.Max_Range = int16_t(std::clamp<int32_t>(s.Max_Range, -50, 200));
    s.Min_Range = int16_t(std::clamp<int32_t>(s.Min_Range, -200, 0));
    if (s.Min_Range >= s.Max_Range) s.Min_Range = int16_t(s.Max_Range - 1);
    s.Zoomx = int16_t(std::clamp<int32_t>(s.Zoomx, 0, 1000));
    s.Zoomy = int16_t(std::clamp<int32_t>(s.Zoomy, 0, 1000));
    s.Zoomy_Filter = std::clamp(s.Zoomy_Filter, 0.0f, 1000.0f);
    s.Scrollx = std::clamp(s.Scrollx, 0.0f, 1000.0f);
    s.Anal_Frames = int16_t(std::clamp<int32_t>(s.Anal_Frames, 0, 60));
    s.Vol = std::clamp(s.Vol, -40.0f, 20.0f);
    *out = s;
    if (volold) *volold = old > 0 && old < 1e6f ? old : 1.0f;
    return true;
}

int32_t ReadSpectralPreset(GlobalSpectralState& g, const char* settingsPath, const char* curvePath) {
    if (!settingsPath) return kPresetRefused;
    SpectralFilterSettings s = g.s;
    float volold = g.Volold;
    if (!ParseSpectralPresetSettings(settingsPath, &s, &volold)) {
        char text[200];
        std::snprintf(text, sizeof text, "The preset's resolution %d is not a power of two from 256 to 131072.",
                      plat::IniGetInt(settingsPath, S, "Resolution", 0));
        ShowMessage(text, kMbOk);
        return kPresetRefused;
    }
    // The curves are checked before anything changes.
    const int32_t half = s.Resolution / 2;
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
    if (!curves.empty())
        for (int32_t k = 0; k < 3; ++k) std::copy_n(curves.data() + size_t(k) * size_t(half), half, g.Filter[k]);
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < half; ++i) g.Result[k][i] = g.Spectrum[k][i] * g.Filter[k][i];
    if (g.s.Edit_Mode == 3) {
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
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string ext = hasExt ? settingsPath.substr(dot) : "";
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".frf") return settingsPath + "x";
    return (hasExt ? settingsPath.substr(0, dot) : settingsPath) + ".ffx";
}
