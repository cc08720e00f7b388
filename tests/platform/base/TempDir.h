#pragma once
// A fresh folder under /tmp per test, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>
#include "support/TempFolders.h"

class TempDir {
public:
    TempDir() {
        std::string tmplPath = kortest::TempTemplate("kor_base_XXXXXX");
        char* tmpl = tmplPath.data();
        if (char* p = mkdtemp(tmpl)) path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};
