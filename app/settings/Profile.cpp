// The settings-file primitives of the application object.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/settings/App.h"
#include "platform/base/Ini.h"

namespace {

// Gives the application object typed access to INI files on top of the plat:: calls: integers,
// doubles and text, from the object's own settings file or from one the caller names. Text reads
// meet in IniGetString and text writes in IniWriteStringEx, so the CR LF translation sits in one
// place for each direction. IniGetInt alone asks the platform layer for a number directly.
// IniGetString hands out a per-thread buffer that the next such read on the same thread
// overwrites, so callers parse or copy the text at once.
CKor4App* g_app = nullptr;

// Also bounds what IniGetText can deliver, since its text passes through the same buffer whatever
// size the caller offers.
constexpr int32_t kStringMax = 260;  // 259 characters and the terminator

const char* FileOr(const CKor4App* app, const char* file) { return file ? file : app->m_IniPath; }

// A CR LF pair travels as 0x8D 0x8A; nothing else is touched.
void DecodeLineBreaks(char* s, size_t n) {
    for (size_t i = 0; i + 1 < n; ++i)
        if (uint8_t(s[i]) == 0x8D && uint8_t(s[i + 1]) == 0x8A) {
            s[i] = '\r';
            s[i + 1] = '\n';
            ++i;
        }
}

void EncodeLineBreaks(char* s, size_t n) {
    for (size_t i = 0; i + 1 < n; ++i)
        if (s[i] == '\r' && s[i + 1] == '\n') {
            s[i] = char(0x8D);
            s[i + 1] = char(0x8A);
            ++i;
        }
}

}  // namespace

CKor4App* TheApp() { return g_app; }
void SetTheApp(CKor4App* app) { g_app = app; }

int32_t CKor4App::IniGetInt(const char* section, const char* key, int32_t defaultValue, const char* file) {
    return plat::IniGetInt(FileOr(this, file), section, key, defaultValue);
}

int32_t CKor4App::IniGetText(const char* section, const char* key, const char* defaultValue, char* buffer,
                             int32_t size, const char* file) {
    if (!buffer || size <= 0) return 0;
    const char* s = IniGetString(section, key, defaultValue, file);
    // strncpy sets no terminator when the text fills the buffer, hence the next line: with size 4,
    // "Mixer" arrives as "Mix" and 3 is returned.
    std::strncpy(buffer, s, size_t(size));
    buffer[size - 1] = 0;
    return int32_t(std::strlen(buffer));
}

const char* CKor4App::IniGetString(const char* section, const char* key, const char* defaultValue,
                                   const char* file) {
    thread_local char buffer[kStringMax];
    const int n = plat::IniGetString(FileOr(this, file), section, key, defaultValue ? defaultValue : "", buffer,
                                     kStringMax);
    DecodeLineBreaks(buffer, size_t(n));
    return buffer;
}

int32_t CKor4App::IniWriteInt(const char* section, const char* key, int32_t value) {
    return IniWriteIntEx(section, key, value, nullptr);
}

int32_t CKor4App::IniWriteString(const char* section, const char* key, const char* value) {
    return IniWriteStringEx(section, key, value, nullptr);
}

int32_t CKor4App::IniWriteStringEx(const char* section, const char* key, const char* value, const char* file) {
    // Null goes through as null, not as empty text; the recent folder list in Settings.cpp uses
    // this to remove a key.
    if (!value) return plat::IniWriteString(FileOr(this, file), section, key, nullptr) ? 1 : 0;
    std::string copy(value);
    EncodeLineBreaks(copy.data(), copy.size());
    return plat::IniWriteString(FileOr(this, file), section, key, copy.c_str()) ? 1 : 0;
}

int32_t CKor4App::IniWriteIntEx(const char* section, const char* key, int32_t value, const char* file) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", long(value));
    return IniWriteStringEx(section, key, text, file);
}

int32_t CKor4App::IniWriteIntToFile(const char* section, const char* key, int32_t value, const char* file) {
    return IniWriteIntEx(section, key, value, file);
}

int32_t CKor4App::IniGetIntEx(const char* section, const char* key, int32_t defaultValue, const char* file) {
    char def[24];
    // The default travels as text so that a missing key and a present one take the same parsing
    // path.
    std::snprintf(def, sizeof def, "%ld", long(defaultValue));
    const char* s = IniGetString(section, key, def, file);
    int32_t v = 0;
    // Present but no number: the default.
    return plat::ParseIniInt(s, &v) ? v : defaultValue;
}

int32_t CKor4App::IniWriteDouble(const char* section, const char* key, double value) {
    // Room for the longest "%lf" result: sign, 309 digits, point, six decimals and terminator make
    // 318 bytes.
    char text[352];
    std::snprintf(text, sizeof text, "%lf", value);
    return IniWriteString(section, key, text);
}

double CKor4App::IniGetDouble(const char* section, const char* key, double defaultValue) {
    char def[352];
    std::snprintf(def, sizeof def, "%lf", defaultValue);
    const char* s = IniGetString(section, key, def);
    double v = 0;
    return std::sscanf(s, "%lf", &v) == 1 ? v : defaultValue;
}

std::string CKor4App::TbIniPath() const {
    std::string p(m_IniPath);
    // "kor.ini" becomes "kor_TB.ini"; a path without that exact lower-case ending just gets the
    // suffix appended.
    if (p.size() >= 4 && p.compare(p.size() - 4, 4, ".ini") == 0) p.resize(p.size() - 4);
    return p + "_TB.ini";
}
