#pragma once
// Process set-up shared by the project-file tests: private configuration and data folders,
// the shadow folder, Global and the engine tier's part of the program's wiring (broadcast
// data, the object model, the engine), restored by every kortest::ResetServices.
#include <cstdlib>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/TestEnv.h"
#include "app/wiring/Wiring.h"
#include "support/Services.h"

namespace projtest {

inline void SetUpProcess() {
    static const bool done = [] {
        setenv("KORAVANT_CONFIG_DIR", kortest::MakeTempFolder("korcfg").c_str(), 1);
        setenv("KORAVANT_DATA_DIR", kortest::MakeTempFolder("kordata").c_str(), 1);
        InitShadowFolder();
        if (!Global) CreateGlobalInfo();
        kortest::UseWiring(WireEngineTierProviders);
        return true;
    }();
    (void)done;
    // A program run in the same process ends by freeing the program's state.
    if (!Global) CreateGlobalInfo();
}

} // namespace projtest
