#pragma once
// The command numbers and status kinds both tiers use: the main-frame commands the engine
// posts and the kinds of the status texts it sends, which the main frame interprets.
#include <cstdint>

// Commands posted to the main frame (WM_COMMAND).
// The project window's Stop: recording runs with the playback that Escape stopped.
constexpr uint32_t kCmdStop = 32958;
// The audio driver asked for a reset: it is closed and opened again.
constexpr uint32_t kCmdRestartAsioDriver = 33961;
// Every unit has ended, or Escape stopped playback on the playback thread: StopPlay(17).
constexpr uint32_t kCmdPlaybackEnded = 33965;
// Window > "File Manager...": opens the file manager on the audio folder, or raises it.
constexpr uint32_t kCmdFileManager = 33379;

// Status kinds: the pane in the low 24 bits (compared), bit 31 makes the text blink.
enum : uint32_t {
    kStatusBlink = 0x80000000u,
    kStatusZoomLevel = 0x20000,
    kStatusCachePreloaded = 0x10001,
    kStatusObjectsLocked = 0x20001,
    kStatusPlayBuffer = 0x30001,
    kStatusRecordBuffer = 0x40001,
    kStatusSyncLost = 0x20002,
    kStatusPlaySpeed = 0x30002,
    kStatusCent = 0x40002,
    kStatusTrackPosition = 0x50002,
    kStatusPlayBits = 0x70002,
    kStatusCacheReads = 0x80002,
    kStatusLostAsioBuffer = 0x90002,
    kStatusMoveConflict = 255,
};

// The kinds the engine posts, by the engine's names (the same panes).
enum : int32_t {
    kStatusLoad = 0,
    kStatusSync = int32_t(kStatusSyncLost),
    kStatusBuffers = int32_t(kStatusPlayBuffer),
    kStatusSpeed = int32_t(kStatusPlaySpeed),
    kStatusPane1 = int32_t(kStatusCachePreloaded),
    kStatusPane2 = int32_t(kStatusPlayBits),
};

// The aux menu of a track strip ("POPUP_AUXPRE"), on the current track's current send.
enum : uint32_t { kCmdAuxPreFader = 33878, kCmdResetAuxSends = 33885, kCmdAuxRoutingDialog = 33886 };
