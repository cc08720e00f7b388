#pragma once
// A bare virtual project's mixer on the shipped default skin, on the offscreen display: the skin
// loaded before the test with the given double-click clock, and afterwards the window closed,
// the project's mixer root, records and master chain freed and the skin let go.
#include "AudioEffects/ProjectChains.h"
#include "controls/SkinFolders.h"
#include "core/RtRetire.h"
#include "core/RtTrackSets.h"
#include "engine/render/RtEqualizer.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlWindow.h"
#include "model/MixerModelFixture.h"
#include "platform/ui/Loop.h"
#include "project/MixerChunks.h"
#include "support/TestPaths.h"

namespace mixertest {

class MixerSkinFixture : public VipFixture {
protected:
    void LoadSkin(uint32_t (*clock)()) {
        controls::SetBitmapsFolderOverride(kortest::DefaultSkinDir());
        mixer::MixerInitSkin(kortest::DefaultSkinDir(), 1);
        mixer::MixerInitWindowClass();
        mixer::SetSctrlClock(clock);
    }
    void TearDown() override {
        if (mixer::IsMixerWindowOpen()) mixer::CloseMixerWindow(pi_.get());
        ui::PumpPendingMessages();
        mixer::MixerFreeRoot(pi_.get(), 1);
        FreeMixerRecords(pi_.get());
        FreeMasterEffectChains(pi_.get());  // the mixer's root made it
        mixer::SkinWindowUnregisterKind(mixer::kSkinWindowMixer);
        mixer::MixerFreeSkin(1);
        mixer::SetSctrlClock(nullptr);
        controls::SetBitmapsFolderOverride(nullptr);
        for (auto& t : tracks_) RetireTrackSets(&t->si_Rt);  // what the strips published
        DropSectionEq(&pi_->pi_Master.ms_Equalizer, &pi_->pi_Master.ms_PlayEq);  // the master strip
        for (SurroundChannel& sc : pi_->pi_SurroundChannels) DropSectionEq(&sc.sc_Equalizer, &sc.sc_PlayEq);  // resets
        RtFreeAllRetired();
        VipFixture::TearDown();
    }
};

}  // namespace mixertest
