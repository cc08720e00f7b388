#pragma once
// Window-tier tests that install the window user services: the services go before the
// application does (registered by including this header, after the application's).
#include "controls/MessageBoxes.h"
#include "platform/ui/UiTestEnv.h"

#include <gtest/gtest.h>

namespace uitest {

class WindowServicesEnvironment : public ::testing::Environment {
public:
    void TearDown() override { controls::UninstallWindowUserServices(); }
};

inline ::testing::Environment* const kWindowServicesEnvironment =
    ::testing::AddGlobalTestEnvironment(new WindowServicesEnvironment);

}  // namespace uitest
