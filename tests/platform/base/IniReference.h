#pragma once
// The settings-file layer's earlier implementation (IniReference.cpp), the same interface
// as platform/base/Ini.h: the reference the differential test compares against.
#include <cstdint>

namespace plat::iniref {

int32_t IniGetInt(const char* file, const char* section, const char* key, int32_t defaultValue);
bool ParseIniInt(const char* text, int32_t* value);
int IniGetString(const char* file, const char* section, const char* key, const char* defaultValue,
                 char* buffer, int size);
bool IniWriteString(const char* file, const char* section, const char* key, const char* value);
bool IniWriteInt(const char* file, const char* section, const char* key, int32_t value);
bool IniHoldWrites(const char* file, bool hold);
void IniSetFlushToDisk(const char* file, bool flush);

} // namespace plat::iniref
