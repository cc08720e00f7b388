#pragma once
// "Crossfade Editor": length, position, the two fade shapes and the fade offsets of the
// crossfade found in the marked range or the view of a virtual project, written into the
// objects as they change; OK keeps them as one undo step, Cancel puts the project back. The
// operations are edit/Crossfade.h. Window tier, ui thread only.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kCrossfadeDialogId = 1543;
constexpr int32_t kXeSamplesId = 205, kXeMsId = 206, kXeSmpteId = 207, kXeBarsId = 689;
constexpr int32_t kXeGetRangeId = 173;
constexpr int32_t kXeLengthDown1Id = 506, kXeLengthDownId = 507, kXeLengthUpId = 509, kXeLengthUp1Id = 508;
constexpr int32_t kXeStepDialogId = 510;
constexpr int32_t kXeMoveLeft1Id = 513, kXeMoveLeftId = 511, kXeMoveRightId = 512, kXeMoveRight1Id = 514;
constexpr int32_t kXeOutLinearId = 148, kXeOutExpId = 147, kXeOutLogId = 151, kXeOutCosineId = 153, kXeOutSinCosId = 152;
constexpr int32_t kXeInLinearId = 142, kXeInExpId = 141, kXeInLogId = 145, kXeInCosineId = 155, kXeInSinCosId = 154;
constexpr int32_t kXeOutShapeId = 149, kXeInShapeId = 143, kXeOutFaderId = 1147, kXeInFaderId = 1148;
constexpr int32_t kXeOutSwitchId = 470, kXeInSwitchId = 471;
constexpr int32_t kXeOutOffsetId = 581, kXeInOffsetId = 580;
constexpr int32_t kXeInsideId = 584, kXeSymmetricId = 583, kXeOutsideId = 582;
constexpr int32_t kXeAsymmetricId = 573, kXeOffId = 3, kXeGetId = 270, kXeSetId = 271, kXePlayId = 101;
constexpr int32_t kXePreviousId = 716, kXeNextId = 715, kXeGraphId = 606;
// Redraws the project 200 ms after the last change on the way (shapes, switches, offsets).
constexpr uintptr_t kCrossfadeRedrawTimer = 1;

// Command 32921: the editor, repeated while the user steps to a neighbouring crossfade.
void RunCrossfadeEditor(ProjektInfo* pi);
