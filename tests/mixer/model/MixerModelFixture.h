#pragma once
// A bare virtual project of zeroed tracks for the mixer model's tests: kinds and targets set
// per track, no windows, no engine running.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/TrackRouting.h"
#include "support/Services.h"

namespace mixertest {

// One track: its bus kind bits and, for a member of a submix, the bus it feeds.
struct TrackSpec {
    uint32_t kind = 0;
    int32_t target = 0;
};

class VipFixture : public ::testing::Test {
protected:
    void SetUp() override { kortest::ResetServices(); }
    void TearDown() override {
        for (auto& t : tracks_) {
            FreeTable(t.get());
            FreeTrackStripStates(t.get());  // made by the strips' link assignments
        }
        // A project the case played must not stay the play project once it is freed, as closing
        // one in the program sees to.
        if (PlayProject == pi_.get()) PlayProject = nullptr;
        kortest::ResetServices();
    }
    virtual void FreeTable(SampleInfo*) {}
    ProjektInfo* Vip(const std::vector<TrackSpec>& specs) {
        pi_ = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi_.get()), 0, sizeof(ProjektInfo));
        pi_->pi_Kind = kProjektVip;
        ListInitUnlocked(&pi_->pi_Tracks, &pi_->pi_Mode);
        ListInitUnlocked(&pi_->pi_Masters, &pi_->pi_MasterCount);
        ListPushBack(&pi_->pi_Masters, AsNode(&pi_->pi_Master), &pi_->pi_MasterCount);
        for (const TrackSpec& s : specs) {
            tracks_.push_back(std::make_unique<SampleInfo>());
            SampleInfo* si = tracks_.back().get();
            std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
            si->si_Channels = 2;
            TrackBusFlags(si) = s.kind;
            TrackOutputTarget(si) = s.target;
            ListPushBack(&pi_->pi_Tracks, AsNode(si), &pi_->pi_Mode);
        }
        return pi_.get();
    }
    SampleInfo* T(int32_t i) { return tracks_[size_t(i)].get(); }

    std::unique_ptr<ProjektInfo> pi_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
};

}  // namespace mixertest
