#pragma once
// The folder the copy benches move: about `mb` megabytes, nine tenths in takes of 64 MB at most,
// the rest in 5,000 small files in nested folders ("large" or "small" makes only that part).
// The same seed makes the same bytes in every bench.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kbench {

inline void WriteRandomFile(const std::filesystem::path& p, size_t bytes, std::mt19937_64& rng) {
    std::vector<uint64_t> data((bytes + 7) / 8);
    for (uint64_t& w : data) w = rng();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(bytes));
}

inline uint64_t MakeMixedFolder(const std::filesystem::path& root, uint64_t mb, const std::string& kind = "mixed") {
    namespace fs = std::filesystem;
    std::mt19937_64 rng(7);
    uint64_t total = 0;
    uint64_t large = kind == "small" ? 0 : mb * 1024 * 1024 * 9 / 10;
    fs::create_directories(root / "takes");
    for (int i = 0; large > 0; ++i) {
        const uint64_t n = std::min<uint64_t>(large, 64ull << 20);
        WriteRandomFile(root / "takes" / ("take" + std::to_string(i) + ".wav"), n, rng);
        large -= n;
        total += n;
    }
    const uint64_t small = mb * 1024 * 1024 / 10 / 5000;
    for (int i = 0; i < (kind == "large" ? 0 : 5000); ++i) {
        const fs::path dir = root / "session" / ("d" + std::to_string(i % 10)) / ("e" + std::to_string(i % 7));
        fs::create_directories(dir);
        const size_t n = size_t(small / 2 + rng() % (small + 1));
        WriteRandomFile(dir / ("f" + std::to_string(i) + ".dat"), n, rng);
        total += n;
    }
    return total;
}

}  // namespace kbench
