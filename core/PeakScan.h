#pragma once
// Small routines over plain buffers of sample words, for data passing between the program
// and devices or foreign files: peak scans for level meters and cached pages, splitting and
// interleaving of channel pairs, widening of 8-bit and short words to 16 bits.
//
// thread: any, real-time safe: no state, no lock, no allocation. They trust the lengths
// they are passed (n counts values, both channels of a pair included).
#include <cstdint>

struct SampleInfo;

// The peak magnitude of n >= 1 values: the larger of the maximum and the negated minimum,
// where a minimum of -32768 gives 32767. The 24-bit (packed, low byte first) and 32-bit
// scans look at the upper 16 bits of each value.
int32_t PeakOf16BitBlock(const int16_t* buffer, int32_t n);
int32_t PeakOf24BitBlock(const uint8_t* buffer, int32_t n);
int32_t PeakOf32BitBlock(const int32_t* buffer, int32_t n);

// The four 16-bit extremes of n values of interleaved left/right pairs (n / 2 frames);
// maxima start at -32768, minima at 32767. 24 and 32 bits: of the upper 16 bits.
void ScanPeakStereo16(const int16_t* buffer, int32_t n, int32_t* leftMax, int32_t* leftMin, int32_t* rightMax,
                      int32_t* rightMin);
void ScanPeakStereo24(const uint8_t* buffer, int32_t n, int32_t* leftMax, int32_t* leftMin, int32_t* rightMax,
                      int32_t* rightMin);
void ScanPeakStereo32(const int32_t* buffer, int32_t n, int32_t* leftMax, int32_t* leftMin, int32_t* rightMax,
                      int32_t* rightMin);

// n 32-bit values as left/right pairs into two arrays of n / 2, and back.
void SplitPairs32(const int32_t* pairs, int32_t* left, int32_t* right, int32_t n);
void InterleavePairs32(int32_t* out, const int32_t* left, const int32_t* right, int32_t n);
// n 16-bit values as left/right pairs, each word byte-swapped (big-endian pairs).
void InterleaveSwapped16(int16_t* out, const int16_t* left, const int16_t* right, int32_t n);

// n words widened to 16 bits by the sample's si_Bits: shifted left by 16 - si_Bits. The
// unsigned form takes 128 off first. ShortTo16 of 16-bit samples is a plain copy.
void Signed8To16(const SampleInfo* si, const int8_t* source, int16_t* destination, int32_t n);
void Unsigned8To16(const SampleInfo* si, const uint8_t* source, int16_t* destination, int32_t n);
void ShortTo16(const SampleInfo* si, const int16_t* source, int16_t* destination, int32_t n);
