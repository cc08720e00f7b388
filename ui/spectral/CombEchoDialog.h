#pragma once
// "DSP 7" (command 1562, dialog 1562): the comb-delay test echo (DSP/room/CombEcho.h) over
// the marked range of every track, run as effect number 7 of the dispatcher in one undo step.
// Its settings stay for the program run. Window tier, ui thread only.
#include <cstdint>

struct CombEchoSettings;
struct PlayUnit;

constexpr int32_t kCombEchoDialogId = 1562;
constexpr int32_t kCeDelayId = 379, kCeFeedbackId = 380, kCeFromId = 381, kCeToId = 382, kCeCombId = 376,
                  kCeAllpassId = 377, kCeSilentId = 378, kCeTestId = 383;
constexpr int32_t kCombEchoEffect = 7;
// "TEST" plays the range through the echo on the preview unit of this kind.
constexpr int32_t kCombEchoPreviewKind = 31;

CombEchoSettings& CombEchoDialogSettings();
// thread: audio, real-time safe. The preview unit's buffer refilled: the echo of its frames.
int32_t FillCombEchoPreview(PlayUnit* unit);
// The dispatcher's entry of number 7 and the command 1562 that runs it.
void InstallCombEchoEntries();
