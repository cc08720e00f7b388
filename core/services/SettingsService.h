#pragma once
// Service: Settings. The program's settings file, its string table and the remembered folders of
// the file kinds.
// Provider: application
#include <cstdint>

#include "core/services/Service.h"

struct CrossfadePreset;

struct SettingsService {
    // One key of the settings file. thread: any. none: the default.
    int32_t (*IniGetInt)(const char* section, const char* key, int32_t defaultValue) = nullptr;
    // One text key of the settings file into `buffer`; its length. none: the default copied, its
    // length.
    int32_t (*IniGetString)(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int32_t size) = nullptr;
    // Writes one key of the private settings file. thread: ui. none: nothing is stored.
    void (*IniWriteString)(const char* section, const char* key, const char* value) = nullptr;
    // String table by number; null when it has none. thread: any. none: null, the caller's English
    // text.
    const char* (*LoadResString)(int32_t id) = nullptr;
    // Display settings: the time unit of new projects. none: 1, samples.
    int32_t (*GetDefaultTimeUnit)() = nullptr;
    // The remembered folder of a file kind into `folder` (kMaxPath), which holds the caller's
    // default. none: unchanged, the caller's default.
    void (*KindFolder)(int32_t kind, char* folder) = nullptr;
    // Remembers the folder of a file kind. none: nothing kept.
    void (*SetKindFolder)(int32_t kind, const char* folder) = nullptr;
    // The clip mode setting 0, 1 or 2. none: 0.
    int32_t (*GetClipMode)() = nullptr;
    // Crossfade preset 0..2 into `preset`; 1 when filled. none: 0, the built-in preset of 35 ms
    // each way, plain.
    int32_t (*GetCrossfadePreset)(int32_t index, CrossfadePreset* preset) = nullptr;
    // Stores the times, shapes, sine/cosine flags, factors and asymmetric bit of preset 0..2
    // (its curves and curve names stay). none: nothing kept.
    void (*SetCrossfadePreset)(int32_t index, const CrossfadePreset* preset) = nullptr;
};
KOR_SERVICE(SettingsService, settings)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::settings {
int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue);
int32_t IniGetString(const char* section, const char* key, const char* defaultValue, char* buffer, int32_t size);
void IniWriteString(const char* section, const char* key, const char* value);
const char* LoadResString(int32_t id);
int32_t GetDefaultTimeUnit();
void KindFolder(int32_t kind, char* folder);
void SetKindFolder(int32_t kind, const char* folder);
int32_t GetClipMode();
int32_t GetCrossfadePreset(int32_t index, CrossfadePreset* preset);
void SetCrossfadePreset(int32_t index, const CrossfadePreset* preset);
}  // namespace svc::settings
