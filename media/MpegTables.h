#pragma once
// What the MPEG audio exporters share: the sample rates they take and the MPEG-2 bit-rate table
// (Layers II and III alike) used below 32 kHz.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace mpegtables {

constexpr int32_t kMpeg2Rates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr int32_t kSampleRates[] = {16000, 22050, 24000, 32000, 44100, 48000};

template <size_t N>
bool InTable(const int32_t (&table)[N], int32_t v) {
    return std::find(table, table + N, v) != table + N;
}

// An exporter's settings, kept for the program run and shared by all its instances.
template <class Options>
class SharedOptions {
public:
    explicit SharedOptions(const Options& defaults) : value_(defaults) {}
    Options Get() {
        std::lock_guard<std::mutex> guard(lock_);
        return value_;
    }
    void Set(const Options& o) {
        std::lock_guard<std::mutex> guard(lock_);
        value_ = o;
    }

private:
    std::mutex lock_;
    Options value_;
};

}  // namespace mpegtables
