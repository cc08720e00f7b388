#pragma once
// "Convolution" (template 1558, effect 31, "Con&volution..."): a range convolved with a second
// open sample, each channel with the sample's channel (a mono sample on both), the result at
// "&Result: (dB)" plus the unprocessed signal at "Original: %", the range keeping its length
// (the tail is cut). Preview renders a piece of the range the same way. The values and the
// chosen sample's name stay for the next opening. Window tier, ui thread only.
#include <cstdint>
#include <vector>

struct EffectCall;
struct ProjektInfo;
class EffectProcessor;

constexpr int32_t kConvolutionDialogId = 1558;
constexpr int32_t kCvSampleListId = 319, kCvOriginalEditId = 302, kCvOriginalFaderId = 882, kCvResultEditId = 248,
                  kCvResultFaderId = 883, kCvPreviewId = 3, kCvCreateCopyId = 306, kCvCrossfadeId = 4054;

// Program-wide values of the dialog.
struct ConvolutionValues {
    int32_t resultDb = -10;  // -40..20
    int32_t original = 0;    // 0..100 %
    char preferred[260] = "Impulseresponse";
};
ConvolutionValues& ConvolutionDialogValues();

// The convolution of a range with the sample project's first track (frames of at most
// kMaxConvolutionSample), at the values; null when the sample is missing or empty.
constexpr int32_t kMaxConvolutionSample = 1 << 22;
EffectProcessor* MakeConvolutionProcessor(ProjektInfo* sample, int32_t resultDb, int32_t original);

// The same with an impulse already read (left and right at +-1, of equal length); null when
// it is empty. With keepTail the result runs the impulse's length past the range's end.
EffectProcessor* MakeImpulseConvolutionProcessor(std::vector<float> left, std::vector<float> right, int32_t resultDb,
                                                 int32_t original, bool keepTail = false);
// The sample project's first track as the convolution reads it (at most kMaxConvolutionSample
// frames, a mono track on both sides); false when it has none.
bool ReadConvolutionSample(ProjektInfo* sample, std::vector<float>* left, std::vector<float>* right);

// The dispatcher's entry of effect 31.
void InstallConvolutionEntries();
