#pragma once
// One application object per test process, fresh configuration and data folders per test,
// and small file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/App.h"
#include "core/Upcalls.h"
#include "resources/StringTable.h"

namespace apptest {

inline std::string MakeTempDir() {
    char tmpl[] = "/tmp/kor_app_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? std::string(d) + "/" : std::string();
}

inline CKor4App* App() {
    static int argc = 1;
    static char name[] = "korstudio";
    static char* argv[] = {name, nullptr};
    static CKor4App* app = new CKor4App(argc, argv);
    return app;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Configuration, data and settings file in fresh folders.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        setenv("KORAVANT_CONFIG_DIR", dir_.c_str(), 1);
        setenv("KORAVANT_DATA_DIR", (dir_ + "data").c_str(), 1);
        app_ = App();
        Upcalls.LoadResString = [](int32_t id) { return FindResourceString(uint32_t(id)); };
        ini_ = dir_ + "korstudio.ini";
        std::snprintf(app_->m_IniPath, sizeof app_->m_IniPath, "%s", ini_.c_str());
    }
    std::string dir_;
    std::string ini_;
    CKor4App* app_ = nullptr;
};

}  // namespace apptest
