#pragma once
// Test support for the sample store: a private configuration folder (so "Crash.log" lands
// there), the program-wide record, and a recording stand-in for the user.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "support/TempFolders.h"

namespace kortest {

inline std::string MakeTempFolder(const char* tag = "kor") {
    std::string templ = plat::TempFolder() + tag + "-XXXXXX";
    char* made = mkdtemp(templ.data());
    if (!made) return std::string();
    RememberTempFolder(made);
    return std::string(made) + "/";
}

// Points the configuration folder at a fresh temporary folder once per process.
inline void UsePrivateConfigFolder() {
    static const std::string folder = [] {
        std::string f = MakeTempFolder("korcfg");
        setenv("KORAVANT_CONFIG_DIR", f.c_str(), 1);
        return f;
    }();
    (void)folder;
}

inline std::string ReadCrashLog() {
    std::ifstream in(CrashLogPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void ClearCrashLog() { plat::DeleteFile(CrashLogPath().c_str()); }

// Builds Global for the test and frees it afterwards.
struct GlobalScope {
    GlobalScope() {
        UsePrivateConfigFolder();
        if (!Global) CreateGlobalInfo();
    }
};

// Records what the user would have been asked and answers from a script.
class RecordingUser : public UserServices {
public:
    struct Box { std::string text; uint32_t type; int32_t helpId; };
    std::vector<Box> boxes;
    std::vector<std::string> questions;
    int32_t boxAnswer = kIdOk;
    int32_t choiceAnswer = 1;
    RecordingUser() { InstallUserServices(this); }
    ~RecordingUser() override { InstallUserServices(nullptr); }
    int32_t MessageBox(const char* text, uint32_t type, int32_t helpId) override {
        boxes.push_back({text ? text : "", type, helpId});
        return boxAnswer;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        questions.emplace_back(text ? text : "");
        return choiceAnswer;
    }
};

} // namespace kortest
