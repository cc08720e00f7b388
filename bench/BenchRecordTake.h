#pragma once
// The take of the record benchmarks: a stereo file-backed wave project at `path`, listed as
// open so the record path writes into it.
#include <cstring>
#include <memory>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/WaveHeader.h"

struct BenchRecordTake {
    std::unique_ptr<ProjektInfo> pi;
    SampleInfo* take = nullptr;

    BenchRecordTake(char* path, int32_t bits, int32_t rate) {
        NewSampleParams p{};
        p.np_Format = 2 | kSfWave | kSfStereo;
        p.np_Bits = bits;
        take = CreateSample(nullptr, &p, path, 1);
        if (take) {
            take->si_Rate = rate;
            FinishWaveFile(take, nullptr, -1);  // the header names the rate
        }
        pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        if (take) ListPushBack(&pi->pi_Tracks, AsNode(take), &pi->pi_Mode);
        pi->pi_Kind = kProjektWave;
        pi->pi_Rate = rate;
        ListPushBack(&Global->sb_ProjektList, AsNode(pi.get()), &Global->sb_Projekts);
    }
    ~BenchRecordTake() {
        ListUnlink(AsNode(pi.get()), &Global->sb_Projekts);
        if (take) DeleteSample(nullptr, take);
    }
};
