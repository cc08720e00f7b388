#pragma once
// The long file-backed wave project the editing and processing benchmarks share.
#include <chrono>
#include <cstdint>
#include <string>

struct ProjektInfo;

// A fresh program state in a new, empty temporary folder `name` (settings and data there, the
// engine tier wired, new documents made without windows). Returns the folder, ending in '/'.
std::string StartBenchEngine(const char* name);
// A stereo 16-bit project of `minutes` at 44.1 kHz in `dir`, written to its file: a fixed
// pseudo-random signal, each value int16 / divisor + offset. Null when it cannot be made.
ProjektInfo* MakeBenchWaveProject(const std::string& dir, int32_t minutes, int32_t divisor, int32_t offset);

// The seconds since t0.
double BenchSeconds(std::chrono::steady_clock::time_point t0);
// sox run with these arguments: its seconds, -1 when it failed.
double TimeSox(const std::string& args);

// The files the processing benchmarks give sox: a copy of the project's first track and the
// output beside it.
struct BenchSoxFiles {
    std::string copy, out;
};
// The copy ("same.wav" in dir) made and the project's size printed.
BenchSoxFiles CopyForSox(const std::string& dir, ProjektInfo* pi, int32_t minutes);
