#pragma once
// Shared set-up of window-tier tests: the application on the offscreen display (one per
// test program, registered by including this header), a private configuration folder so
// the error log stays out of the user's, a parent window that logs what its controls tell
// it, a recording stand-in for the user, temporary folders, pixels and PNG artifacts.
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "support/TestPaths.h"

namespace uitest {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        config_ = TempFolder("korcfg");
        setenv("KORAVANT_CONFIG_DIR", config_.c_str(), 1);
        static int argc = 1;
        static char name[] = "koravant_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<ui::Application>(argc, argv);
    }
    // Every process of a folder's test program makes one: none is left behind.
    void TearDown() override {
        app_.reset();
        if (!config_.empty()) std::filesystem::remove_all(config_);
    }

    static std::string TempFolder(const char* tag) {
        std::string templ = plat::TempFolder() + tag + "-XXXXXX";
        char* made = mkdtemp(templ.data());
        return made ? std::string(made) + "/" : std::string();
    }

private:
    std::unique_ptr<ui::Application> app_;
    std::string config_;
};

struct Msg {
    UINT m;
    WPARAM w;
    LPARAM l;
};

// The dialog stand-in: logs the messages listed in `watch`.
class Parent : public ui::Window {
public:
    std::vector<UINT> watch;
    std::vector<Msg> log;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        for (UINT x : watch)
            if (x == m) log.push_back({m, w, l});
        return ui::Window::WindowProc(m, w, l);
    }
    std::vector<Msg> Take() {
        ui::PumpPendingMessages();
        std::vector<Msg> v;
        v.swap(log);
        return v;
    }
};

// Records message boxes instead of showing them.
class RecordingUser : public UserServices {
public:
    std::vector<std::string> boxes;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        boxes.push_back(text ? text : "");
        return kIdOk;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
};

// A dialog item's text (up to 1023 characters).
inline std::string ItemText(HWND dlg, int32_t id) {
    char buffer[1024] = {};
    ui::GetDlgItemText(dlg, id, buffer, int(sizeof buffer));
    return buffer;
}

inline bool WriteArtifact(HWND hwnd, const char* name) {
    mkdir(kortest::ArtifactsDir(), 0755);
    ui::UpdateWindow(hwnd);
    ui::DC* dc = ui::GetDC(hwnd);
    const bool ok = ui::WritePng((std::string(kortest::ArtifactsDir()) + "/" + name).c_str(), dc, nullptr);
    ui::ReleaseDC(hwnd, dc);
    return ok;
}

inline COLORREF PixelOf(HWND hwnd, int x, int y) {
    ui::UpdateWindow(hwnd);
    ui::DC* dc = ui::GetDC(hwnd);
    const COLORREF c = ui::GetPixel(dc, x, y);
    ui::ReleaseDC(hwnd, dc);
    return c;
}

// One application per test program, however many files include this.
inline ::testing::Environment* const kUiEnvironment =
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace uitest
