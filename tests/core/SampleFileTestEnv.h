#pragma once
// Shared support of the sample file and large-wave tests: a fresh folder per test, a
// file-backed sample on a path in it, and a user stand-in that can act while it is asked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "core/ProgramState.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"

namespace kortest {

using Bytes = std::vector<uint8_t>;

inline Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = uint8_t(x >> 24);
    }
    return b;
}

inline void WriteFileBytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes ReadFileBytes(const std::string& path, int64_t offset = 0, size_t n = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    Bytes b;
    char c;
    while (b.size() < n && in.get(c)) b.push_back(uint8_t(c));
    return b;
}

// A user who answers from a script and can act while a box, a question or a message pump runs.
class ActingUser : public RecordingUser {
public:
    int32_t pumps = 0;
    std::function<void()> onBox, onQuestion, onPump;
    int32_t MessageBox(const char* text, uint32_t type, int32_t helpId) override {
        const int32_t r = RecordingUser::MessageBox(text, type, helpId);
        if (onBox) onBox();
        return r;
    }
    int32_t TwoChoices(const char* text, int32_t a, int32_t b) override {
        const int32_t r = RecordingUser::TwoChoices(text, a, b);
        if (onQuestion) onQuestion();
        return r;
    }
    void PumpMessages() override {
        ++pumps;
        if (onPump) onPump();
    }
};

// A file-backed sample whose extension names `path`; the file handle is closed with it.
struct FileSample {
    std::unique_ptr<SampleInfo> si = std::make_unique<SampleInfo>();
    std::unique_ptr<SIExtension> ext = std::make_unique<SIExtension>();
    FileSample(const std::string& path, uint32_t format, int32_t bits, int32_t bytes, int32_t channels) {
        si->si_Format = kSfFile | format;
        SetSampleFormat(si.get(), bits, bytes);
        si->si_Channels = channels;
        si->si_Rate = 44100;
        si->si_Extension = ext.get();
        std::snprintf(ext->sie_Path, sizeof ext->sie_Path, "%s", path.c_str());
    }
    ~FileSample() {
        for (int i = 1; i < kMaxLargeWaveParts; ++i) CloseMmioFile(ext->sie_Parts[i].lwp_Handle);
        CloseMmioFile(ext->FilePointer);
    }
    bool Open(uint32_t flags) {
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", ext->sie_Path);
        ext->FilePointer = OpenMmioFile(name, flags, 0);
        return ext->FilePointer != nullptr;
    }
};

// A fresh folder per test and the program-wide words back at their defaults afterwards.
class FileFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateConfigFolder();
        folder_ = MakeTempFolder("korsf");
        ASSERT_FALSE(folder_.empty());
        PlaybackRunning = 0;
        StopRequested = 0;
    }
    void TearDown() override {
        SetDriveQueryHooksForTests(nullptr);
        PlaybackRunning = 0;
        StopRequested = 0;
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string Path(const std::string& name) const { return folder_ + name; }
    std::string folder_;
};

} // namespace kortest
