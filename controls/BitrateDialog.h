#pragma once
// "Format Settings": an encoder's bit rate from the caller's list and, when asked for, its
// algorithm ("Fast" / "High Quality"), stereo mode and emphasis. Window tier, ui thread only.
#include <cstdint>

namespace controls {

constexpr int32_t kBitrateDialogId = 509;
constexpr int32_t kBrRateListId = 279;
constexpr int32_t kBrAlgorithmGroupId = 683;
constexpr int32_t kBrFastId = 165;
constexpr int32_t kBrHighQualityId = 684;
constexpr int32_t kBrEncoderId = 685;
constexpr int32_t kBrStereoId = 107;
constexpr int32_t kBrJointStereoId = 855;
constexpr int32_t kBrMonoId = 108;
constexpr int32_t kBrEmphasisGroupId = 3803;
constexpr int32_t kBrEmphasisId = 3802;

// The chosen bit rate after OK, else `current`. A given `fast` switches the extra settings on;
// the values behind the given pointers start the dialog and take its values after OK (stereo
// mode 0 stereo, 1 joint stereo, 3 mono; emphasis the combo index).
int32_t RunBitrateDialog(const int32_t* rates, int32_t count, int32_t current, int32_t* fast, int32_t* encoder,
                         int32_t* stereoMode, int32_t* emphasis);

}  // namespace controls
