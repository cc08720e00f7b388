#pragma once
// The long file-backed wave project the editing and processing benchmarks share.
#include <cstdint>
#include <string>

struct ProjektInfo;

// A fresh program state in a new, empty temporary folder `name` (settings and data there, the
// engine tier wired, new documents made without windows). Returns the folder, ending in '/'.
std::string StartBenchEngine(const char* name);
// A stereo 16-bit project of `minutes` at 44.1 kHz in `dir`, written to its file: a fixed
// pseudo-random signal, each value int16 / divisor + offset. Null when it cannot be made.
ProjektInfo* MakeBenchWaveProject(const std::string& dir, int32_t minutes, int32_t divisor, int32_t offset);
