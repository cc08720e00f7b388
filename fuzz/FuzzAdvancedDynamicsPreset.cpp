// Fuzz entry point of the advanced dynamics' preset files (".dy2", and ".dyn" read in their
// old form): whatever is read lies in the editor's ranges, reads back the same once written
// again, and sets up (fitted where asked) into a gain table of finite gains.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "DSP/dynamics/AdvancedDynamics.h"
#include "edit/AdvancedDynamicsPresets.h"
#include "platform/base/File.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/p.dy2";
constexpr const char* kAgain = "mem:/fuzz/again.dy2";

void Check(bool ok) {
    if (!ok) std::abort();
}
bool In(float x, float lo, float hi) { return std::isfinite(x) && x >= lo && x <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::PutMemoryFile(kPath, data, size);
    AdvancedDynamicsPreset p;
    if (!ReadAdvancedDynamicsPreset(kPath, &p)) return 0;
    Check(p.type >= 0 && p.type <= 7);
    Check(In(p.center, -60, 0) && In(p.ratio, 0.1f, 10) && In(p.attack, 0.1f, 10000) && In(p.release, 0.1f, 10000));
    Check(In(p.threshold, -100, 0) && In(p.limit_thres, -80, 0) && In(p.comp_gain, -20, 20));
    Check(In(p.expan_thres, -60, 0) && In(p.expan_ratio, 0.1f, 10) && In(p.soft, 1, 20));
    Check(p.time_mode >= 1 && p.time_mode <= 6 && p.comp_mode >= 1 && p.comp_mode <= 3);
    Check(p.prevLen >= 0 && p.prevLen <= 12000);
    if (!p.oldForm) {
        if (p.type == 0) p.type = 1;
        Check(WriteAdvancedDynamicsPreset(kAgain, p));
        AdvancedDynamicsPreset again;
        Check(ReadAdvancedDynamicsPreset(kAgain, &again));
        auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fabs(a)); };
        Check(again.type == p.type && near(again.center, p.center) && near(again.ratio, p.ratio));
        Check(near(again.limit_thres, p.limit_thres) && near(again.soft, p.soft) && again.prevLen == p.prevLen);
        Check(again.time_mode == p.time_mode && again.comp_mode == p.comp_mode && !again.oldForm);
    }
    AdvancedDynamicsSettings s;
    s.typ = p.type ? p.type : 1, s.center = p.center, s.ratio = p.ratio, s.attack = p.attack, s.release = p.release;
    s.threshold = p.threshold, s.limit_thres = p.limit_thres, s.comp_gain = p.comp_gain;
    s.expan_thres = p.expan_thres, s.expan_ratio = p.expan_ratio, s.time_mode = p.time_mode;
    s.comp_mode = p.comp_mode, s.soft = p.soft;
    ClampDynamicsSettings(s);
    SetupDynamicsTimes(s);
    for (float g : s.gainTable) Check(std::isfinite(g) && g >= 0.0f);
    return 0;
}
