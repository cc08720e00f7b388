#pragma once
// Recording through the stepped virtual device into take files: a ramp generator with a
// known value at every frame and channel, take files in open wave projects, the units'
// own entry points, and reading the takes back (raw bytes, sox, libsndfile).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/wiring/Wiring.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/TestEnv.h"
#include "core/WaveHeader.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordFill.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "record/RecordBuffers.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"
#include "support/Services.h"
#include "support/WaitUntil.h"

namespace rectest {

// The ramp: distinct in every frame and channel, covering the whole range of the width.
inline int64_t RampValue(int64_t frame, int32_t channel, int32_t bits) {
    const int64_t range = int64_t(1) << bits;
    const int64_t v = (frame * 977 + channel * (range / 3)) % range;
    return v - range / 2;
}

inline void RampGenerator(void*, void* data, int32_t frames, int32_t channels, int32_t bits, int32_t, int64_t pos) {
    auto* p = static_cast<uint8_t*>(data);
    const int32_t bps = bits / 8;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c) {
            const int64_t v = RampValue(pos + f, c, bits);
            for (int32_t b = 0; b < bps; ++b) *p++ = uint8_t(uint64_t(v) >> (8 * b));
        }
}

inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}
inline bool HaveTool(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

// The data chunk of a WAV file as the header's sizes describe it (empty when malformed).
inline std::vector<uint8_t> WavData(const std::string& path, int32_t* tag = nullptr) {
    std::vector<uint8_t> all;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
        std::fclose(f);
    }
    auto le32 = [&](size_t at) { return uint32_t(all[at]) | all[at + 1] << 8 | all[at + 2] << 16 | uint32_t(all[at + 3]) << 24; };
    if (all.size() < 44 || std::memcmp(all.data(), "RIFF", 4) || std::memcmp(all.data() + 8, "WAVE", 4)) return {};
    if (le32(4) + 8 > all.size()) return {};
    size_t pos = 12;
    while (pos + 8 <= all.size()) {
        const uint32_t size = le32(pos + 4);
        if (!std::memcmp(&all[pos], "fmt ", 4) && tag) *tag = all[pos + 8] | all[pos + 9] << 8;
        if (!std::memcmp(&all[pos], "data", 4)) {
            if (pos + 8 + size > all.size()) return {};
            return std::vector<uint8_t>(all.begin() + long(pos + 8), all.begin() + long(pos + 8 + size));
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

// What a take must hold: the ramp of the device's channels, as 16-bit values or, for float
// takes of 24-bit transfers, value x 2^-23.
inline std::vector<uint8_t> ExpectedTake(int64_t frames, const std::vector<int32_t>& channels, int32_t bits,
                                         bool isFloat) {
    std::vector<uint8_t> out;
    for (int64_t f = 0; f < frames; ++f)
        for (int32_t c : channels) {
            const int64_t v = RampValue(f, c, bits);
            if (isFloat) {
                const float x = float(v) * (bits == 24 ? 1.0f / 8388608.0f : 1.0f / 32768.0f);
                uint8_t b[4];
                std::memcpy(b, &x, 4);
                out.insert(out.end(), b, b + 4);
            } else {
                out.push_back(uint8_t(v));
                out.push_back(uint8_t(uint64_t(v) >> 8));
            }
        }
    return out;
}

class RecordFixture : public ::testing::Test {
protected:
    static constexpr int32_t kFrames = 4096;

    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        if (!Global) CreateGlobalInfo();
        kortest::UseWiring(WireEngineTierProviders);
        kortest::ResetServices();
        folder_ = kortest::MakeTempFolder("korrec");
        savedPlay_ = PlaySettings;
        savedIo_ = IoSettings;
        PlaySettings.FormatQueries = 1;
        RecordEngine = RecordEngineState{};
        ClearRecordState();
    }
    void TearDown() override {
        CloseAllRecordUnits();
        IO_StopWaveInThread();
        FlushRecordCache();
        for (auto& p : projects_)
            if (IsOpenWaveProjekt(p.get())) ListUnlink(AsNode(p.get()), &Global->sb_Projekts);
        for (SampleInfo* si : takes_) DeleteSample(nullptr, si);
        plat::SetWriteFaultHook(nullptr);
        ClearRecordState();
        PlaySettings = savedPlay_;
        IO_ApplyDeviceSettings(savedIo_);
        kortest::ResetServices();
    }
    static void ClearRecordState() {
        RecordingRunning = 0;
        RecordStateFlags = 0;
        DispatchRecordBuffers();
    }

    // One stepped virtual input device with the ramp on its channels.
    void UseVirtualDevice(int32_t rate, int32_t channels = 2) {
        plat::VirtualDeviceConfig c;
        c.vd_Channels = channels;
        c.vd_Rate = rate;
        c.vd_Stepped = 1;
        c.vd_KeepOutput = 0;
        c.vd_Generator = RampGenerator;
        plat::VirtualSetWaveDevices(&c, 1);
        DeviceSettings d = IoSettings;
        d.WaveBackend = 1;
        d.Flags4 &= ~0x20000u;
        IO_ApplyDeviceSettings(d);
        BuildRecordDeviceMap();
    }

    // A take file in an open wave project: `channels` 1 or 2, bits 16 or 32 (float).
    SampleInfo* MakeTake(const char* name, int32_t channels, int32_t bits, int32_t rate) {
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s%s", folder_.c_str(), name);
        NewSampleParams p{};
        p.np_Format = 2 | kSfWave | (channels == 2 ? kSfStereo : kSfMono);
        p.np_Bits = bits;
        p.np_Length = 0;
        SampleInfo* si = CreateSample(nullptr, &p, path, 1);
        if (!si) return nullptr;
        si->si_Rate = rate;
        FinishWaveFile(si, nullptr, -1);  // the header names the rate
        auto pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        pi->pi_Kind = kProjektWave;
        pi->pi_Rate = rate;
        pi->pi_Format = kSfFile | (channels == 2 ? kSfStereo : kSfMono);
        ListPushBack(&Global->sb_ProjektList, AsNode(pi.get()), &Global->sb_Projekts);
        projects_.push_back(std::move(pi));
        takes_.push_back(si);
        paths_[si] = path;
        return si;
    }
    std::string PathOf(SampleInfo* si) { return paths_[si]; }

    // Opens, preloads and starts unit 0 of device 0.
    bool StartUnit(RecordUnit* u, int32_t rate, uint32_t kind, int32_t takes, int32_t buffers = 4) {
        RecordingRunning = 1;
        RecordStateFlags = kRecordStateActive;
        if (!OpenAIU(u, rate, 16, kind, takes, 0, 1, kFrames, buffers, 1)) return false;
        return PreloadAIU(u, 2) && StartAIU(u, 0);
    }

    // Moves the device clock by whole unit buffers; each one is handled on this thread.
    bool Step(RecordUnit* u, int32_t buffers) {
        for (int32_t i = 0; i < buffers; ++i) {
            const int32_t want = u->ru_NextSequence;
            plat::VirtualStep(kFrames);
            if (!kortest::WaitUntil([&] { return u->ru_NextSequence > want || !RecordingRunning; },
                                    [] { DispatchRecordBuffers(); }))
                return false;
        }
        return true;
    }

    // Stops the unit, writes the tail and the cache, closes it.
    void Stop(RecordUnit* u) {
        StopAIU(u);
        DispatchRecordBuffers();
        FlushRecordCache();
        CloseAIU(u);
        RecordingRunning = 0;
    }

    std::string folder_;
    std::vector<std::unique_ptr<ProjektInfo>> projects_;
    std::vector<SampleInfo*> takes_;
    std::map<SampleInfo*, std::string> paths_;
    PlaybackSettings savedPlay_{};
    DeviceSettings savedIo_{};
};

}  // namespace rectest
