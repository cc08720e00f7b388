#pragma once
// One crossfade preset as the edits apply it at edit points: preset 0 serves both sides of an
// ordinary edit point, presets 1 (fade-in) and 2 (fade-out) edits made with the alternative
// flag. The presets themselves belong to the crossfade settings of the application.
#include <cstdint>

#include "core/RecordParts.h"

struct CrossfadePreset {
    int32_t cp_FadeInMs;
    int32_t cp_FadeOutMs;
    int16_t cp_FadeInShape;
    int16_t cp_FadeOutShape;
    // Bit 0x2: the preset carries its own curve points; bit 0x1: the curve is given by name.
    uint32_t cp_FadeInCurveFlags;
    uint32_t cp_FadeOutCurveFlags;
    uint8_t cp_Flags;  // bit 0x1: the object gets the crossfade flag
    float cp_FadeInFactor;
    float cp_FadeOutFactor;
    ObjectCurve* cp_FadeInCurve;   // null without points of its own
    ObjectCurve* cp_FadeOutCurve;
    char cp_FadeInCurveName[30];
    char cp_FadeOutCurveName[30];
};

constexpr int32_t kCrossfadePresets = 3;
// The built-in preset when the settings have none: 35 ms each way, plain.
constexpr int32_t kDefaultCrossfadeMs = 35;
