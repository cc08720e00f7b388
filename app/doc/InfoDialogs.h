#pragma once
// The windows that show the program and its state: the about box, the memory survey and the
// system information. ui thread.
#include <cstdint>

#include "platform/ui/Types.h"

constexpr int32_t kAboutDialogId = 2100, kMemorySurveyId = 143, kSystemInfoId = 1544;
constexpr int32_t kAboutTitleId = 252, kAboutSplashId = 572;
constexpr int32_t kInfoProgramId = 217, kInfoOpenFilesId = 221, kInfoSystemMemoryId = 222, kInfoDateId = 223,
                  kInfoDrivesId = 226, kInfoVersionId = 322, kSurveyLogId = 145;

constexpr UINT kCmdAboutBox = 57664, kCmdMemorySurvey = 32975, kCmdSystemInfo = 33057;

void RunAboutBox();
void RunMemorySurvey();
void ShowSystemInfo();
// The program's memory: every type counter plus the play cache's blocks (and its staging
// buffer when asked).
int64_t ProgramMemoryBytes(bool withStaging);
// The three commands for the frame's routing.
bool InfoDialogCommand(UINT id, int code, void* extra);
