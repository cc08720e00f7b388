#pragma once
// The playback engine's own windows: the modeless "Play Parameter" dialog (transport, output
// device and its volume, follow and scrub options, varipitch, the play project's rate), the
// "Playback Capabilities" of a device, the "Preload" notice, the aux and 5.1 surround device
// dialogs, and the modeless "Velorin settings" of the read-ahead cache. They change the
// playback settings directly (the settings layer through svc::app, the engine's copies
// beside it). Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

// Main-frame commands.
constexpr UINT kCmdPlaybackOptions = 32954;   // "Playback Options", key p
constexpr UINT kCmdPlaybackCapabilities = 290;
constexpr UINT kCmdCacheSettings = 33598;     // "Velorin settings..."

// The Play dialog (resource 114) and its controls.
constexpr int32_t kPlayDialogId = 114;
enum : int32_t {
    kPdRate11025 = 3841, kPdRate22050 = 3840, kPdRate32000 = 3839, kPdRate44100 = 3837, kPdRate48000 = 3838,
    kPdRate88200 = 3843, kPdRate96000 = 3842,
    kPdRateEdit = 3853, kPdRateBar = 3852,
    kPdDevice = 157, kPdCapabilities = 212,
    kPdScrubTwoSpeed = 299, kPdScrubJogging = 300, kPdScrubAbsolute = 306, kPdScrubSpeed = 598,
    kPdVaripitch = 166, kPdSourceTempo = 304, kPdOutputTempo = 305, kPdPitch = 301, kPdHalftones = 302,
    kPdInternalRate = 303, kPdPitchBar = 141,
    kPdFollow = 163, kPdSoft = 164, kPdPage = 165, kPdFollowZoom = 167, kPdStopAtPosition = 168,
    kPdPlay = 102, kPdPlayLoop = 32772, kPdStop = 32773,
    kPdVolume = 3925, kPdCardMixer = 39135,
};
// The rates of the rate buttons in choice order (the eighth choice, 192000, has no button).
constexpr int32_t kPlayRates[8] = {11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
constexpr int32_t kPlayRateIds[7] = {kPdRate11025, kPdRate22050, kPdRate32000, kPdRate44100,
                                     kPdRate48000, kPdRate88200, kPdRate96000};

// Opens the Play dialog modeless over the main frame, or closes the open one.
void TogglePlayDialog();
bool IsPlayDialogOpen();
// The open dialog's window (null when none).
HWND PlayDialogWindow();
// The open dialog shows the rate of the project whose window gained the focus.
void ShowDialogRate(int32_t rate);
// The dialog's values (for the status of the open one): pitch and rate.
double PlayDialogPitch();

// "Playback Capabilities" of a device (-1: the mapped default play device), modal; in the
// driver role the driver's control panel instead.
constexpr int32_t kCapsDialogId = 146;
enum : int32_t { kCapsName = 209, kCapsVersion = 210, kCapsManufacturer = 213, kCapsProduct = 215, kCapsWdmText = 3921,
                 kCapsPitch = 214, kCapsVolume = 218, kCapsBalance = 219, kCapsPosition = 216 };
// Check boxes of the format table: rows 192000, 96000, 88200, 48000, 44100, 32000, 22050;
// columns 16, 24, 32 bits.
constexpr int32_t kCapsRates[7] = {192000, 96000, 88200, 48000, 44100, 32000, 22050};
constexpr int32_t kCapsBits[3] = {16, 24, 32};
constexpr int32_t kCapsFormatIds[7][3] = {{3908, 3911, 3915}, {3909, 3912, 3916}, {3907, 3913, 3917},
                                          {3910, 3914, 3918}, {133, 134, 137},    {138, 139, 140},
                                          {141, 142, 143}};
void ShowPlaybackCapabilities(int32_t device);

// The modal Preload notice; playback or recording start after OK.
constexpr int32_t kPreloadDialogId = 159;
void ShowPreloadDialog();

// The aux device dialogs of the mixer's project: stops playback, then the surround dialog for a
// 5.1 project, else the aux dialog.
constexpr int32_t kAuxDialogId = 1686;
constexpr int32_t kAuxSurroundDialogId = 372;
enum : int32_t { kAuxDevice1 = 462, kAuxDevice2 = 463, kSurFront = 562, kSurRear = 563, kSurCenter = 464 };
void ShowAuxDeviceDialog(ProjektInfo* mixerProject);

// "Velorin settings" (dialog 427), modeless, one at most.
constexpr int32_t kCacheDialogId = 427;
enum : int32_t {
    kCdReadSize = 579, kCdReadSizeText = 586,
    kCdSize8 = 580, kCdSize16 = 119, kCdSize32 = 581, kCdSize64 = 121,
    kCdPreload = 588, kCdOptimize = 587, kCdShowCached = 589,
};
// Per tier: the size text, the "-" and "+" buttons and the marker of the current project's tier.
constexpr int32_t kCdSizeIds[4] = {kCdSize8, kCdSize16, kCdSize32, kCdSize64};
constexpr int32_t kCdMinusIds[4] = {582, 129, 131, 584};
constexpr int32_t kCdPlusIds[4] = {583, 130, 132, 585};
constexpr int32_t kCdMarkerIds[4] = {633, 634, 635, 636};
void ToggleCacheDialog();
HWND CacheDialogWindow();

// The main frame's route for the commands above (code 0 or 1 runs, kCommandUpdate updates);
// true when handled.
bool PlaybackDialogCommand(UINT id, int code, void* extra);
// The main frame closes: the modeless dialogs go with it.
void ClosePlaybackDialogs();
// Registers the dialog templates (start-up; also done on first use).
void RegisterPlaybackDialogs();
