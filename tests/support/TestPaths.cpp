/*
 * Hands out paths read from environment variables on first use and kept in function-local statics,
 * so the returned pointers stay valid until the statics are destroyed at exit. A variable that is
 * unset or empty ends the process with status 2.
 */
#include "support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {
const char* Required(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
    std::fprintf(stderr, "%s is not set: run the tests through ctest, or set it as cmake/KorTest.cmake does\n", name);
    // Not abort(): a program test's crash guard would catch the signal and wait on its dialog.
    std::fflush(stderr);
    // _exit() flushes no stdio buffers and runs no exit handlers, hence the fflush() before it.
    _exit(2);
}
}  // namespace

const char* kortest::SourceDir() {
    static const std::string dir = Required("KOR_SOURCE_DIR");
    return dir.c_str();
}
const char* kortest::ArtifactsDir() {
    static const std::string dir = Required("KOR_ARTIFACTS_DIR");
    return dir.c_str();
}
const char* kortest::ArgvEchoPath() {
    static const std::string path = Required("KOR_ARGV_ECHO");
    return path.c_str();
}
const char* kortest::DefaultSkinDir() {
    static const std::string dir = std::string(SourceDir()) + "/resources/skins/default/";
    return dir.c_str();
}
const char* kortest::ViewTestData() {
    static const std::string dir = std::string(SourceDir()) + "/tests/view/data/";
    return dir.c_str();
}
