// Fuzz entry point of the parametric equalizer's preset files (".peq", section "Para-EQ"):
// whatever is read lies in the values' bounds, reads back the same once written again (the
// volume to whole dB, as the file keeps it), and designs into filters whose answer to an
// impulse stays finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "edit/EchoProcess.h"
#include "edit/EqProcess.h"
#include "edit/ParaEq.h"
#include "DSP/equalizers/EqDesign.h"
#include "platform/base/File.h"
// The dynamics and distortion presets (".dyn", ".dis", section "Dynamics").
#include "DSP/dynamics/Compressor.h"
#include "edit/DynamicsPresets.h"
#include "platform/base/Untraced.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/p.peq";
constexpr const char* kAgain = "mem:/fuzz/again.peq";

void Check(bool ok) {
    if (!ok) std::abort();
}

bool In(float x, float lo, float hi) { return std::isfinite(x) && x >= lo && x <= hi; }

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(a)); }

// The harness's own check of a whole block, outside the fuzzer's hooks: a branch per sample
// tells it nothing.
[[gnu::noinline]] KOR_UNTRACED bool AllFinite(const float* x, size_t n) {
    bool finite = true;
    for (size_t i = 0; i < n; ++i) finite &= std::isfinite(x[i]);
    return finite;
}

// The echo's preset files (".ech", section "ECHO") from the same file: read values lie in
// the dialog's ranges and read back the same once written again.
void CheckEchoPreset(const char* path) {
    constexpr const char* kEchoAgain = "mem:/fuzz/again.ech";
    EchoValues v;
    if (!ReadEchoPreset(path, &v)) return;
    Check(v.mode >= 0 && v.mode <= 4 && v.feedbackPct >= 0 && v.feedbackPct <= 100);
    Check(v.wetPct >= 0 && v.wetPct <= 100 && v.dryPct >= 0 && v.dryPct <= 100);
    Check(In(v.delayMs, 1.0f, v.mode == 4 ? 10000.0f : 2000.0f) && In(v.room, 0.0f, 40.0f) &&
          In(v.damping100, 1.0f, 100.0f));
    Check((v.options & ~uint32_t(0xA)) == 0);
    Check(WriteEchoPreset(kEchoAgain, v));
    EchoValues again;
    Check(ReadEchoPreset(kEchoAgain, &again));
    Check(again.mode == v.mode && again.feedbackPct == v.feedbackPct && again.wetPct == v.wetPct &&
          again.dryPct == v.dryPct && again.options == v.options);
    // The file keeps the delay to 1/100 ms, the base delay to whole ms and the damping to 1/100.
    Check(std::fabs(again.delayMs - v.delayMs) <= 0.0051f);
    if (v.mode == 4) Check(std::fabs(again.room - v.room) <= 0.51f && std::fabs(again.damping100 - v.damping100) <= 0.51f);
}

}  // namespace

// The same file as a dynamics preset: every value in its range, both writers' files read back
// alike, and the engine's answer to a full-scale block finite.
void DynamicsPresetChecks(const char* path) {
    constexpr const char* kDynAgain = "mem:/fuzz/again.dyn";
    DynamicsPreset p;
    if (!ReadDynamicsPreset(path, &p)) return;
    Check(p.type >= 0 && p.type <= 7);
    Check(In(p.threshold, -60.0f, 0.0f) && In(p.ratio, 1.0f, 20.0f) && In(p.attack, 0.1f, 10000.0f) &&
          In(p.release, 0.1f, 10000.0f) && In(p.gain, -20.0f, 20.0f));
    Check(p.gate >= -100 && p.gate <= 0 && p.distortion >= -100 && p.distortion <= 100);
    Check(p.distDb >= -100 && p.distDb <= 0 && p.prevLen >= 0 && p.prevLen <= 12000);
    Check(p.disPrev == 0 || p.disPrev == 1);
    if (p.type == 0) p.type = 1;
    Check(WriteOldDynamicsPreset(kDynAgain, p));
    DynamicsPreset again;
    Check(ReadDynamicsPreset(kDynAgain, &again));
    Check(again.type == p.type && Near(again.threshold, p.threshold) && Near(again.ratio, p.ratio));
    Check(Near(again.attack, p.attack) && Near(again.release, p.release) && Near(again.gain, p.gain));
    Check(again.gate == p.gate && again.disPrev == p.disPrev && again.prevLen == p.prevLen);
    DynamicsParams r;
    r.mode = int16_t(p.type), r.threshold = p.threshold, r.ratio = p.ratio, r.attack = p.attack;
    r.release = p.release, r.gate = int16_t(p.gate), r.outputGain = p.gain, r.restart = 1;
    r.distortion = p.distortion, r.distortionLevel = p.distDb;
    RebuildCompressorTable(r, false);
    // Refilled whole each input, in one copy.
    static const std::vector<float> kFullScale = [] {
        std::vector<float> v(4096);
        for (size_t i = 0; i < v.size(); ++i) v[i] = (i & 1) ? 32767.0f : -32768.0f;
        return v;
    }();
    static std::vector<float> block(kFullScale.size());
    std::memcpy(block.data(), kFullScale.data(), block.size() * sizeof(float));
    ProcessCompressorValues(r, block.data(), int32_t(block.size()), 2, 44100, 32767.0f, nullptr, nullptr);
    Check(AllFinite(block.data(), block.size()));
    FreeCompressorTables(r);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::ClearMemoryFiles();
    // One file for the three readers (none looks at the name): its parse is made once and
    // found by the others, as a user's second read of a file finds it.
    plat::PutMemoryFile(kPath, data, size);
    DynamicsPresetChecks(kPath);
    CheckEchoPreset(kPath);
    ParaEqValues v;
    if (!ReadParaEqPreset(kPath, &v)) return 0;
    for (const EqBand& b : v.bands) {
        Check(In(b.eb_FrequencyHz, 1.0f, 100000.0f) && In(b.eb_Width, 0.1f, 10.0f) && In(b.eb_GainDb, -20.0f, 20.0f));
        Check(b.eb_Type >= 0 && b.eb_Type <= 5);
    }
    Check(In(v.volumeDb, -20.0f, 20.0f));
    Check(WriteParaEqPreset(kAgain, v));
    ParaEqValues again;
    Check(ReadParaEqPreset(kAgain, &again));
    for (int i = 0; i < 4; ++i) {
        const EqBand &a = v.bands[i], &b = again.bands[i];
        Check(Near(a.eb_FrequencyHz, b.eb_FrequencyHz) && Near(a.eb_Width, b.eb_Width) && Near(a.eb_GainDb, b.eb_GainDb));
        Check(a.eb_Type == b.eb_Type);
    }
    Check(Near(std::nearbyint(v.volumeDb), again.volumeDb));  // the file keeps whole dB
    DesignParaEqTable(v, 44100, nullptr);
    static std::vector<float> impulse(2 * 512);
    std::fill(impulse.begin(), impulse.end(), 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    RunEqTableFrames(impulse.data(), impulse.data(), 512, 2);
    Check(AllFinite(impulse.data(), impulse.size()));
    return 0;
}
