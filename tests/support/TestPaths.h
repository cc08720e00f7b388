#pragma once
// Where the tests find the repository and keep what they write for review: read from the
// environment ctest sets (cmake/KorTest.cmake), so no test object holds the clone's path and
// the compiler cache serves every clone alike. A program run by hand without them stops and
// names the missing variable.
#include <cstdlib>
#include <string>

namespace kortest {

// KOR_SOURCE_DIR: the repository's top folder.
const char* SourceDir();
// KOR_ARTIFACTS_DIR: pictures and files kept for review, under the build folder.
const char* ArtifactsDir();
// KOR_ARGV_ECHO: the kor_argv_echo program (support/ArgvEcho.h).
const char* ArgvEchoPath();
// The shipped default skin's folder, with a trailing slash.
const char* DefaultSkinDir();
// tests/view/data/, with a trailing slash.
const char* ViewTestData();

// The installed LV2 plug-ins' folders (KOR_LV2_INSTALLED) after the fixture bundles on LV2_PATH,
// for a case that plays one. The entries name only the fixtures: a process finds its plug-ins
// once, and reading every installed bundle costs it seconds. Called before the case's first
// plug-in list; a program run by hand in one process has them from its start (TestMain.cpp).
inline void UseInstalledLv2Plugins() {
    const char* installed = std::getenv("KOR_LV2_INSTALLED");
    if (!installed || !*installed) return;
    const char* path = std::getenv("LV2_PATH");
    std::string joined = path && *path ? path : "";
    if (joined.find(installed) != std::string::npos) return;
    joined += (joined.empty() ? "" : ":") + std::string(installed);
    setenv("LV2_PATH", joined.c_str(), 1);
}

}  // namespace kortest
