#include "DSP/compound/FftFilterPresets.h"

#include "DSP/fftfilter/EngineFftFilter.h"
#include "DSP/fftfilter/SpectralEdit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* S = "FFT-Filter-Parameter";
constexpr const char* kEmptyPath = "Handling of empty string not implemented yet.";
constexpr int32_t kHalf = kFftFilterCurveFloats / 2;

FftFilterNameRequest g_NameRequest = nullptr;
FftFilterObjectAnalyser g_Analyser = nullptr;

float* Curve(CAudioEffect* fx, int32_t id) {
    return fx ? static_cast<float*>(fx->GetParameterBufferData(id, kFftFilterCurveFloats * 4)) : nullptr;
}

float Param(CAudioEffect* fx, int32_t id) { return fx->GetParameterValue(id); }
void SetParam(CAudioEffect* fx, int32_t id, float v) { fx->SetParameterValue(id, v, true, true); }

// A preset's keys and their texts, written at once.
struct PresetWrites : plat::IniWrites<16> {
    void Text(const char* key, const char* text) { std::strcpy(Add(key), text); }  // short literals
    void Real(const char* key, double v) {
        char* text = Add(key);
        // "%lf", which the fixed form with six places is in the C locale's numbers; what does not
        // fit, or another locale's, is written as before.
        const char* point = std::localeconv()->decimal_point;
        const auto r = std::to_chars(text, text + 63, v, std::chars_format::fixed, 6);
        if (r.ec == std::errc() && point[0] == '.' && point[1] == 0) *r.ptr = 0;
        else std::snprintf(text, 64, "%lf", v);
    }
    void Int(const char* key, double v) {
        char* text = Add(key);
        *std::to_chars(text, text + 31, long(std::trunc(v))).ptr = 0;  // "%ld"
    }
};
// A preset's text (a preset is small; anything far beyond it is not one); empty when missing.
// Through the file layer, which knows every kind of path the ini layer knows. A usual preset's
// text is read into the reader's own room, a longer one into a string.
class PresetFileText {
public:
    explicit PresetFileText(const char* path) {
        plat::RawFile f;
        if (!f.Open(path, plat::RawFile::kRead)) return;
        const int64_t size = f.Size();
        if (size >= 0 && size < int64_t(sizeof small_)) {
            // One read past the size: a file that grew since is read whole, as below.
            int64_t n;
            while (bytes_ < sizeof small_ && (n = f.Read(small_ + bytes_, sizeof small_ - bytes_)) > 0)
                bytes_ += size_t(n);
            if (bytes_ < sizeof small_) return;
            long_.assign(small_, bytes_);
        }
        long_.reserve(size_t(std::clamp<int64_t>(size, 0, 1 << 20)));
        char buffer[4096];
        int64_t n;
        while ((n = f.Read(buffer, sizeof buffer)) > 0 && long_.size() < (1u << 20)) long_.append(buffer, size_t(n));
        bytes_ = 0;
    }
    std::string_view View() const { return bytes_ ? std::string_view(small_, bytes_) : std::string_view(long_); }

private:
    char small_[4096];
    size_t bytes_ = 0;
    std::string long_;
};

// The companion's name (the path + "x"); a usual path's without an allocation.
class Companion {
public:
    explicit Companion(const char* path) {
        const size_t n = std::strlen(path);
        if (n + 2 <= sizeof small_) {
            std::memcpy(small_, path, n);
            small_[n] = 'x';
            small_[n + 1] = 0;
        } else {
            long_ = std::string(path) + "x";
        }
    }
    const char* c_str() const { return long_.empty() ? small_ : long_.c_str(); }

private:
    char small_[264];
    std::string long_;
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Folder (with its separator) and title of a path, as views into it.
void SplitPath(std::string_view p, std::string_view* folder, std::string_view* title) {
    const size_t slash = p.find_last_of('/');
    *folder = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    *title = name.substr(0, name.find_last_of('.'));
}

}  // namespace

void SetFftFilterNameRequest(FftFilterNameRequest request) { g_NameRequest = request; }
void SetFftFilterObjectAnalyser(FftFilterObjectAnalyser analyser) { g_Analyser = analyser; }

const char* SpectralSimulatorDefaultTitle() { return LoadResString(62061, "Spectral Simulator"); }

uint8_t LoadFftFilterPreset(CAudioEffect* fx, FftFilterPresetState& state, const char* path) {
    if (!path || !*path) {
        ShowMessage(kEmptyPath, kMbOk);
        return 0;
    }
    if (!fx) return 0;
    // The keys as the real-time editor reads them (its reader), the simulator's presets too.
    const FftFilterPresetKeys keys = ReadFftFilterPresetKeys(PresetFileText(path).View(), false);
    const Companion companion(path);
    const int32_t sim = keys.spectralSim;
    plat::RawFile f;
    if (!f.Open(companion.c_str(), plat::RawFile::kRead)) {
        ShowMessage(("The file " + std::string(companion.c_str()) + " could not be opened.").c_str(), kMbOk);
    } else if (float* c = Curve(fx, sim ? kFftFilterCurveLoaded : kFftFilterCurveFilter)) {
        std::fill(c, c + kFftFilterCurveFloats, sim ? 0.0f : 1.0f);
        const int64_t size = std::min<int64_t>(f.Size(), kFftFilterCompanionBytes);
        // A short companion fills only the start; the rest keeps the fill.
        if (size > 0) f.Read(c, size - size % 4);
        if (sim)
            if (float* ref = Curve(fx, kFftFilterCurveReference)) std::memcpy(ref, c, kFftFilterCurveFloats * 4);
    }
    f.Close();
    SetParam(fx, 1, keys.mix);
    SetParam(fx, 30, keys.mixOld);
    state.oldLevel = 1.0f;
    for (const auto& kv : keys.params) {
        // The bypass is the filter's pause, which the engine follows (it reads no parameter 14).
        if (kv.first == kSeFilterBypass) fx->SetPaused(kv.second > 0.5f, false, false);
        else SetParam(fx, kv.first, kv.second);
        if (kv.first == kSeLevelOld) state.oldLevel = kv.second;
    }
    state.spectralSim = sim;
    return 1;
}

uint8_t SaveFftFilterPreset(CAudioEffect* fx, const FftFilterPresetState& state, char* path, size_t capacity) {
    if (!fx || !path || capacity < 2) return 0;
    const int32_t sim = state.spectralSim;
    std::string_view folder, title;
    SplitPath(path, &folder, &title);
    std::string chosen;  // the name asked for, which folder and title then view
    if (title.empty()) {
        std::vector<char> dir(capacity, 0), file(capacity, 0);
        std::snprintf(dir.data(), capacity, "%s",
                      folder.empty() ? plat::ProgramFolder().c_str() : std::string(folder).c_str());
        std::snprintf(file.data(), capacity, "%s", "Preset.frf");
        if (!g_NameRequest || !g_NameRequest(203, dir.data(), file.data(), capacity, "(*.frf)|*.frf|(*.*)|*.*||"))
            return 0;
        chosen = file.data();
        SplitPath(chosen, &folder, &title);
        if (title.empty()) return 0;
    }
    // The extension becomes "frf"; a simulator preset under another name becomes its clone.
    bool clone = false;
    if (sim) {
        const std::string t = Lower(std::string(title));
        clone = t != Lower(SpectralSimulatorDefaultTitle()) && t.find("clone") == std::string::npos;
    }
    std::string name;
    name.reserve(folder.size() + title.size() + 14);
    name.append(folder).append(title).append(clone ? " (Clone).frf" : ".frf");
    if (name.size() + 2 > capacity) {
        ShowMessage("The name of the preset file is too long.", kMbOk);
        return 0;
    }
    std::memcpy(path, name.c_str(), name.size() + 1);
    const Companion companion(name.c_str());
    plat::RawFile f;
    if (!f.Open(companion.c_str(), plat::RawFile::kWrite, true, true)) {
        ShowMessage(("The file " + std::string(companion.c_str()) + " could not be created.").c_str(), kMbOk);
    } else if (const float* c = Curve(fx, sim ? kFftFilterCurveReference : kFftFilterCurveFilter)) {
        if (f.Write(c, kFftFilterCompanionBytes) != kFftFilterCompanionBytes)
            ShowMessage(("The file " + std::string(companion.c_str()) + " could not be written completely.").c_str(),
                        kMbOk);
    }
    f.Close();
    const char* p = name.c_str();
    plat::IniHoldWrites(p, true);
    PresetWrites w;
    w.Text("UserSaved", "1");
    w.Int("SpectralSim", sim);
    w.Real("Mix", Param(fx, 1));
    w.Real("Mixold", Param(fx, 30));
    w.Real("LevelFigure", Param(fx, 7));
    w.Real("Vol2old", Param(fx, 9));
    w.Int("BypFilter", fx->IsPaused() ? 1 : 0);  // the load makes it the pause
    w.Int("ScrollY", Param(fx, 17));
    w.Int("ScrollX", Param(fx, 16));
    w.Int("ScrollYFilter", Param(fx, 18));
    w.Int("ZoomX", Param(fx, 19));
    w.Text("Resolution", "2048");
    w.Int("Drawmode", Param(fx, 20));
    w.Int("ShowNotes", Param(fx, 21));
    w.Int("Freq_lin_vs_log", Param(fx, 22));
    w.Int("dB_lin_vs_log", Param(fx, 23));
    if (!w.full) plat::IniSection(p, S).WriteMany(w.keys, w.values, w.count);
    if (!plat::IniHoldWrites(p, false)) {
        ShowMessage(("The preset " + name + " could not be written.").c_str(), kMbOk);
        return 0;
    }
    return 1;
}

uint8_t DeleteFftFilterPreset(const char* path, bool userSavedOnly) {
    if (!path || !*path) {
        ShowMessage(kEmptyPath, kMbOk);
        return 0;
    }
    if (userSavedOnly && plat::IniGetInt(path, S, "UserSaved", 0) == 0) {
        ShowMessage("You cannot delete a preset not created by spectral simulator.", kMbOk);
        return 0;
    }
    if (AskTwoChoicesId(21437, 1067, 21368, nullptr, 0) != 1) return 0;
    plat::DeleteFile(path);
    plat::DeleteFile((std::string(path) + "x").c_str());
    return 1;
}

uint8_t AnalyseObjectForSimulator(CAudioEffect* fx) {
    float* analysis = Curve(fx, kFftFilterCurveAnalysis);
    if (!analysis || !g_Analyser) return 0;
    return g_Analyser(fx, analysis, kFftFilterCurveFloats) ? 1 : 0;
}

uint8_t ComputeSimulatorCurve(CDSPAEngine* engine, const float* analysis, const float* reference, float* result,
                              float) {
    if (engine) return ComputeEngineSimulatorCurve(*engine, analysis, reference, result, kFftFilterCurveFloats);
    if (result) std::fill(result, result + kFftFilterCurveFloats, 1.0f);
    return 0;
}
