/*
 * Forwards each settings call to the installed table, or answers with a fixed default while that
 * entry is null. Each wrapper copies its entry into a local first, so the test and the call use
 * the same pointer. Arguments reach the provider unchecked; only the fallback of IniGetString
 * examines its own.
 */
#include "core/services/SettingsService.h"

#include <cstdio>
#include <cstring>

// The table starts with null entries, so calls made before Install get the neutral answers instead
// of failing.
KOR_SERVICE_STORAGE(SettingsService, settings)

namespace svc::settings {

int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue) {
    if (auto* f = Provider().IniGetInt) return f(section, key, defaultValue);
    return defaultValue;
}

int32_t IniGetString(const char* section, const char* key, const char* defaultValue, char* buffer, int32_t size) {
    if (auto* f = Provider().IniGetString) return f(section, key, defaultValue, buffer, size);
    // This test must precede the cast below, where a negative size would become a huge size_t.
    if (!buffer || size <= 0) return 0;
    // A null default becomes empty text because %s needs a valid string. Longer text is cut and
    // still terminated: size 4 with "abcdef" stores "abc".
    std::snprintf(buffer, size_t(size), "%s", defaultValue ? defaultValue : "");
    // Measures what was stored, not the full default, so that cut example returns 3.
    return int32_t(std::strlen(buffer));
}

void IniWriteString(const char* section, const char* key, const char* value) {
    if (auto* f = Provider().IniWriteString) f(section, key, value);
}

const char* LoadResString(int32_t id) {
    if (auto* f = Provider().LoadResString) return f(id);
    return nullptr;
}

int32_t GetDefaultTimeUnit() {
    if (auto* f = Provider().GetDefaultTimeUnit) return f();
    return 1;
}

// The fallback never touches folder, so the caller must put a terminated default there first.
void KindFolder(int32_t kind, char* folder) {
    if (auto* f = Provider().KindFolder) f(kind, folder);
}

void SetKindFolder(int32_t kind, const char* folder) {
    if (auto* f = Provider().SetKindFolder) f(kind, folder);
}

int32_t GetClipMode() {
    if (auto* f = Provider().GetClipMode) return f();
    return 0;
}

// On 0 from the fallback nothing was written to preset, so test the result before reading it.
int32_t GetCrossfadePreset(int32_t index, CrossfadePreset* preset) {
    if (auto* f = Provider().GetCrossfadePreset) return f(index, preset);
    return 0;
}

void SetCrossfadePreset(int32_t index, const CrossfadePreset* preset) {
    if (auto* f = Provider().SetCrossfadePreset) f(index, preset);
}

}  // namespace svc::settings
