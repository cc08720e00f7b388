#pragma once
// Where the tests find the repository and keep what they write for review: read from the
// environment ctest sets (cmake/KorTest.cmake), so no test object holds the clone's path and
// the compiler cache serves every clone alike. A program run by hand without them stops and
// names the missing variable.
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

}  // namespace kortest
