#pragma once
// The advanced dynamics preset files (".dy2", section "Dynamics"), and the conventional ".dyn"
// presets read into advanced settings: a file without a non-zero "time_mode" is of the old
// form, whose curve is fitted to its type at the next push (comp_mode 1). Values are clamped to
// the editor's ranges; a value that is not a finite number is taken as missing.
//
// thread: ui.
#include <cstdint>

struct AdvancedDynamicsPreset {
    int32_t version = 0;
    int32_t type = 1;  // 1..7; 0 when the file's Type lies outside (the type stays)
    float center = -6.0f, ratio = 1.0f, attack = 20.0f, release = 50.0f, threshold = -100.0f;
    float limit_thres = 0.0f, comp_gain = 0.0f, expan_thres = 0.0f, expan_ratio = 1.0f;
    int32_t time_mode = 1, comp_mode = 3;
    float soft = 1.0f;      // a new-form file without the key reads 1
    int32_t prevLen = 12000;  // from the file only when Version > 6999
    bool oldForm = false;
};

// false and the defaults for a missing file.
bool ReadAdvancedDynamicsPreset(const char* path, AdvancedDynamicsPreset* preset);
// Version 7000 and every key in the format's order.
bool WriteAdvancedDynamicsPreset(const char* path, const AdvancedDynamicsPreset& preset);
