#pragma once
// Process set-up shared by the project-file tests: private configuration and data folders,
// the shadow folder, Global and the broadcast upcalls.
#include <cstdlib>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/TestEnv.h"
#include "project/Broadcast.h"

namespace projtest {

inline void SetUpProcess() {
    static const bool done = [] {
        setenv("KORAVANT_CONFIG_DIR", kortest::MakeTempFolder("korcfg").c_str(), 1);
        setenv("KORAVANT_DATA_DIR", kortest::MakeTempFolder("kordata").c_str(), 1);
        InitShadowFolder();
        if (!Global) CreateGlobalInfo();
        InstallBroadcastUpcalls();
        return true;
    }();
    (void)done;
}

} // namespace projtest
