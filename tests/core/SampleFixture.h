#pragma once
// Test samples built straight from the records, without the sample lifecycle code: RAM
// samples (blocks of memory type 11, be_Flags 1) and file-backed samples (an SIExtension
// whose FilePointer is an open mmio file, blocks tiling the data at 65536 bytes, the data
// at sie_DataOffset). 8-bit, 16-bit and float, mono or stereo. Everything made is torn down
// with the fixture; its cached pages are dropped first, dirty or not.
#include <cstdint>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "core/SampleInfo.h"

namespace kortest {

class SampleFixture {
public:
    // Global, a private configuration folder, an empty page cache with the limit at 8, and
    // a fresh temporary folder for the sample files.
    SampleFixture();
    ~SampleFixture();
    SampleFixture(const SampleFixture&) = delete;
    SampleFixture& operator=(const SampleFixture&) = delete;

    // bits 8, 16 or 32 (float); `values` counts both channels of stereo data.
    SampleInfo* MakeRamSample(int32_t bits, int32_t channels, int64_t values);
    // The file holds `dataOffset` header bytes (0xEE) and then the data: `fileData` (the
    // bytes as the file holds them) when given, silence after it (8 bits: 0x80, else 0).
    SampleInfo* MakeFileSample(int32_t bits, int32_t channels, int64_t values, int64_t dataOffset = 0,
                               const std::vector<uint8_t>* fileData = nullptr);
    // A RAM overview level (si_Size / 128 values of the sample's type) as si_SubSample.
    SampleInfo* AttachRamOverview(SampleInfo* si);
    // Drops the sample's pages and frees it (also done for all at teardown).
    void FreeSample(SampleInfo* si);

    // The data bytes as they are in the file now (the handle's buffer is written first).
    std::vector<uint8_t> FileData(SampleInfo* si);
    // Changes the file behind the cache's back (the handle's buffer is forgotten).
    void PokeFileData(SampleInfo* si, int64_t position, const void* data, size_t bytes);
    // Reopens the sample file read-only, so that every write to it fails; or read-write again.
    void ReopenFile(SampleInfo* si, bool readOnly);

    // Block n of the sample (0-based), or null.
    static BlockEntry* Block(SampleInfo* si, int32_t n);

    std::string folder;

private:
    SampleInfo* NewRecord(int32_t bits, int32_t channels, int64_t values, uint32_t format);
    std::vector<SampleInfo*> samples_;
    int32_t fileCounter_ = 0;
};

// Bits to bytes per value for the three test types.
inline int32_t BytesOfBits(int32_t bits) { return bits <= 8 ? 1 : (bits <= 16 ? 2 : 4); }

} // namespace kortest
