#pragma once
// The system options: one dialog class over three templates (paths and skins, the audio system
// with its playback and recording pages, the program settings), joined by the page strip, the
// folder browser the paths use, and the two operations that keep the tracks' devices valid when
// the driver system or the device set changes. ui thread.
#include <cstdint>

#include "platform/ui/Types.h"

constexpr int32_t kPathsDialogId = 1546, kAudioOptionsDialogId = 2142, kProgramSettingsDialogId = 2163;
constexpr UINT kCmdSystemPlayback = 33816, kCmdSystemRecording = 33879, kCmdSystemProgram = 33880,
               kCmdSystemPaths = 32808;

namespace sysopt {
// Buffers and their step buttons (minus, plus).
constexpr int32_t kVipBuffer = 118, kVipMinus = 127, kVipPlus = 128;
constexpr int32_t kHdBuffer = 115, kHdMinus = 125, kHdPlus = 126;
constexpr int32_t kTestBuffer = 140, kTestMinus = 142, kTestPlus = 143;
constexpr int32_t kBufferNumber = 122, kNumberMinus = 136, kNumberPlus = 137;
constexpr int32_t kRes16 = 755, kRes32 = 756, kDev16 = 757, kDev24 = 758, kDev32 = 759;
constexpr int32_t kMme = 3951, kWdm = 3908, kAsio = 3909, kAsioDriver = 484, kClock = 3950, kDriverInfo = 3952;
constexpr int32_t kPriority = 3953, kControlPanel = 3944;
constexpr int32_t kMonitorMode = 4073, kMonitorModel = 4074;
constexpr int32_t kDeviceList = 745, kOrderUp = 748, kOrderDown = 747, kRename = 150, kReset = 998, kDeviceInfo = 752;
// Paths page: the eight edits and their browse buttons, the skin combos.
constexpr int32_t kPathEdits[8] = {106, 109, 112, 144, 1297, 101, 104, 108};
constexpr int32_t kBrowseButtons[8] = {131, 138, 139, 145, 1298, 129, 130, 132};
constexpr int32_t kSkinCombos[4] = {1170, 1171, 1172, 1173};
// Program settings page.
constexpr int32_t kPreview = 146, kPreroll = 147, kReverbTime = 148, kCrossfadeLen = 149, kResetBoxes = 750;
constexpr int32_t kSimd = 542, kQualityButton = 4113, kDestructButton = 3879;
constexpr UINT kMsgRefreshDriver = 2194;
}  // namespace sysopt

// The dialog for a menu command: 33816 playback and 33879 recording page of the audio system,
// 33880 the program settings, any other the paths. singlePage: the page strip switches nothing.
// While recording only the message 1148 comes. After OK a page button's command is posted to
// the main window.
void OpenSystemOptionsDialog(int32_t command, int32_t singlePage);
// The four commands for the frame's routing.
bool SystemOptionsCommand(UINT id, int code, void* extra);
// 1 while the dialog is open (the device layer then restores no buffer sizes itself).
int32_t IsSystemDialogOpen();

// The step buttons of the VIP and HD/scrub buffers (limit: plus acts up to it) and of the test
// buffer; the value as it stays when the step does nothing.
int32_t BufferStepDown(int32_t value);
int32_t BufferStepUp(int32_t value, int32_t limit = 131072);
int32_t TestBufferStep(int32_t value, bool up);

// Every open VIP's tracks and the default devices take the devices they had under the other
// driver system (the current ones are kept as the other ones); tracks whose input changes are
// disarmed. Clamp: devices beyond those in use become the last one in use.
void SwapTrackDeviceAssignments();
void ClampTrackDeviceAssignments();

// The folder chooser: title a string id, path (kMaxPath) the start folder in and the choice out
// (with one trailing '/'). 1 chosen, 0 cancelled or no buffer. statusText is added to the
// free-space line; owner null: the main window.
int32_t BrowseForFolder(int32_t titleId, char* path, const char* statusText, HWND owner);
