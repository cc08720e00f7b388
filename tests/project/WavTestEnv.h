#pragma once
// Support for the WAV loading, writing and broadcast tests: a private configuration and data
// folder, projects made through the project lifecycle and filled through sample cursors,
// and the outside tools that check our files (libsndfile linked in, sox and soxi run).
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ProjectTestEnv.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/SettingsService.h"
#include "platform/base/File.h"
#include "project/Broadcast.h"
#include "support/Services.h"

namespace wavtest {

using kortest::MakeTempFolder;
using projtest::SetUpProcess;

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Output of a shell command (stdout only), trailing blanks removed.
inline std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r')) out.pop_back();
    return out;
}

inline std::string Soxi(const std::string& path, const char* flag) { return Run("soxi " + std::string(flag) + " '" + path + "'"); }

// What libsndfile makes of a file: format, channels, frames, and the samples as 32-bit
// integers (integer formats: value << (32 - bits)) or floats.
struct SndfileView {
    bool opened = false;
    SF_INFO info{};
    std::vector<int32_t> ints;
    std::vector<float> floats;
};

inline SndfileView ReadWithSndfile(const std::string& path) {
    SndfileView v;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &v.info);
    if (!f) return v;
    v.opened = true;
    const size_t n = size_t(v.info.frames) * size_t(v.info.channels);
    if ((v.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        v.floats.resize(n);
        sf_readf_float(f, v.floats.data(), v.info.frames);
    } else {
        v.ints.resize(n);
        sf_readf_int(f, v.ints.data(), v.info.frames);
    }
    sf_close(f);
    return v;
}

// Writes a file with libsndfile: `format` the full SF_FORMAT value, interleaved doubles.
inline bool WriteWithSndfile(const std::string& path, int format, int channels, int rate,
                             const std::vector<double>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_double(f, samples.data(), sf_count_t(samples.size() / size_t(channels)));
    sf_close(f);
    return true;
}

// A value of track t, index i (both channels of interleaved stereo counted), exactly
// representable in the width: 8-bit -128..127, 16-bit, 24-bit steps of 2^-23, floats of
// 2^-16 steps below full scale.
inline float TestValue(int32_t bits, int32_t track, int64_t i) {
    const int64_t k = (i * 7919 + track * 104729 + (i * i) % 1013) % 65536 - 32768;
    switch (bits) {
    case 8: return float(k / 256);
    case 16: return float(k);
    case 24: return float(double(k * 256 + (i % 256)) / 8388608.0);
    default: return float(double(k) / 65536.0 * 1.5);
    }
}

// A wave project of `tracks` tracks of `channels` (interleaved) channels, RAM or file-backed
// (WAV sample files in `folder`), filled with TestValue.
inline ProjektInfo* MakeProject(const std::string& folder, const char* name, int32_t bits, int32_t channels,
                                int32_t tracks, int64_t frames, bool ram, int32_t rate = 44100) {
    char nameBuf[kMaxPath], folderBuf[kMaxPath];
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
    NewProjectParams np{};
    np.np_Length = frames;
    np.np_Bits = bits;
    np.np_Format = (ram ? uint32_t(kSdkRam) : uint32_t(kSdkFile) | kSfWave) | (channels == 2 ? kSfStereo : kSfMono);
    np.np_Tracks = tracks;
    np.np_Name = nameBuf;
    np.np_Folder = folderBuf;
    np.np_Kind = kProjektWave;
    np.np_Rate = rate;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    ProjektInfo* pi = CreateProjekt(&np);
    if (!pi) return nullptr;
    int32_t t = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, "TEST", __LINE__, 0);
        if (!vp) continue;
        for (int64_t i = 0; i < si->si_Size; ++i) WriteSampleFwd(vp, TestValue(bits, t, i));
        FreeVPointer(vp, "TEST", __LINE__);
    }
    WriteAllPagesForProjekt(pi);
    return pi;
}

// The values of a track through a reading cursor.
inline std::vector<float> TrackValues(SampleInfo* si) {
    std::vector<float> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    if (!vp) return out;
    out.reserve(size_t(si->si_Size));
    for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
    FreeVPointer(vp, "TEST", __LINE__);
    return out;
}

inline SampleInfo* Track(ProjektInfo* pi, int32_t n) {
    ListNode* node = ListFirst(&pi->pi_Tracks);
    while (node && n-- > 0) node = ListNext(node);
    return node ? FromNode<SampleInfo>(node) : nullptr;
}

// Settings for the code under test (section/key -> value); installed into the settings service.
struct Settings {
    static std::vector<std::pair<std::string, int32_t>>& Ints() {
        static std::vector<std::pair<std::string, int32_t>> v;
        return v;
    }
    static std::vector<std::pair<std::string, std::string>>& Strings() {
        static std::vector<std::pair<std::string, std::string>> v;
        return v;
    }
    static int32_t GetInt(const char* section, const char* key, int32_t def) {
        for (auto& [k, v] : Ints())
            if (k == std::string(section) + "/" + key) return v;
        return def;
    }
    static int32_t GetString(const char* section, const char* key, const char* def, char* buffer, int32_t size) {
        std::string value = def ? def : "";
        for (auto& [k, v] : Strings())
            if (k == std::string(section) + "/" + key) value = v;
        std::snprintf(buffer, size_t(size), "%s", value.c_str());
        return int32_t(std::strlen(buffer));
    }
    Settings() {
        SetUpProcess();  // its wiring first: a later first reset would drop the fakes
        Ints().clear();
        Strings().clear();
        svc::settings::Patch().IniGetInt = GetInt;
        svc::settings::Patch().IniGetString = GetString;
    }
    ~Settings() {
        Ints().clear();
        Strings().clear();
        kortest::ResetServices();
    }
    void Set(const char* key, int32_t value) { Ints().emplace_back(key, value); }
    void Set(const char* key, const char* value) { Strings().emplace_back(key, value); }
};

} // namespace wavtest
