#pragma once
// The media link of a project played by the program's own player: the file's two video
// streams (one for the video track, one for the window), the video window that shows the
// frame at the play position, paced by its own timer and kept near the audio, and the calls
// of the playback engine and the views that open, start, stop, seek and follow it.
// ui thread only; the streams are used under the video lock. The window's timer thread (with
// "prioritize Video Play") or the render thread it wakes advance its clock and decode its
// frame off-screen under the video lock and then the frame lock; the ui thread draws it.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
namespace ui { class DC; }

// LinkFlags (pi_VideoFlags).
enum : uint32_t {
    kLinkActive = 0x1,
    kLinkReloadAlways = 0x2,
    kLinkOpen = 0x4,
    kLinkInProgramWindow = 0x8,
    kLinkPlayMuted = 0x10,
    kLinkShowVideoTrack = 0x20,
    kLinkShowFrames = 0x40,
    kLinkBit80 = 0x80,
    kLinkSyncToAudio = 0x100,
    kLinkStreamVideo = 0x400,
    kLinkOwnPlayer = 0x800,
};

// Kinds tried in this order.
enum VideoKind : int32_t { kVideoNone = 0, kVideoJpeg = 1, kVideoAviDv = 2, kVideoMpeg = 3, kVideoAsf = 4, kVideoQuickTime = 5 };

// Test seam: the video window's clock in ms (monotonic time when empty).
struct VideoClockSeam {
    double (*NowMs)() = nullptr;
};
extern VideoClockSeam VideoClock;

// Milliseconds of the video at a project position: (factor x position + File Start) x 1000 / rate.
double VideoTimeMs(const ProjektInfo* pi, double position);
// The kind of the first class that opens the file (its length in ms to *lengthMs).
int32_t ProbeVideoKind(const char* path, int64_t* lengthMs);

// An AVI for the link player (its own window, its sound on a second play unit): extension
// ".avi", [Setup] "UseDirectShowForAVI" 0, at most two streams, a picture stream that decodes
// and, with sizeCheck, at most 0x7FFFFFF0 bytes.
int32_t IsAviFileVideo(const char* path, int32_t sizeCheck);
// [Factors] "Flags4" bit: the video window paces by frames, dropping ticks while drawing is slow.
constexpr uint32_t kFlags4PrioritizeVideo = 0x10000;

// A linked file that plays as sound, not as video: a MIDI file (kLinkMidi) or a wave file
// (kLinkWave), told by its header; 0 for anything else.
enum : int32_t { kLinkNoAudio = 0, kLinkMidi = 1, kLinkWave = 2 };
int32_t LinkedAudioKind(const char* path);

// Opens the project's linked file; 1 when it is open.
int32_t OpenProjectVideo(ProjektInfo* pi);
// Closes the link's player and streams.
void CloseProjectVideo(ProjektInfo* pi);
// The file becomes the project's link (a drop on the ruler or the strip): 1 when it opened.
int32_t LinkVideoFile(ProjektInfo* pi, const char* path);
// The link's length in ms (-1 without an open link).
int64_t ProjectVideoLengthMs(ProjektInfo* pi);

// Transport.
void PrepareVideoForPlay(ProjektInfo* pi);
// showError: a wave link that does not start says why.
int32_t StartVideoPlayback(ProjektInfo* pi, int32_t showError = 0);
// The engine's start of playback: a wave link starts when the play position is past File Start.
void StartVideoForPlay(ProjektInfo* pi);
void StopVideoPlayback(ProjektInfo* pi);
void SeekVideo(ProjektInfo* pi, double ms);
void SeekVideoToCursor(ProjektInfo* pi);
// The engine's position follow: restarts after a jump back, keeps the window near the audio.
void FollowProjectVideo(ProjektInfo* pi, int32_t position, int32_t jumpedBack, double speed);

// The record settings' link (core/GlobalLink.h). It plays through a hidden player record of
// its own, so that recording leaves every project's link as it was; like a media device it
// plays only what the link player plays (an AVI that IsAviFileVideo accepts, a MIDI or a wave
// file), never the own player's streams; a ".vxv" goes to no device (open, playing nothing).
// The record start opens it when it is not open and seeks it to the video time of the
// position (negative: 0); a file no device takes says so at each open.
void PrepareGlobalVideoForPlay(int32_t rate, int32_t position);
// Plays on from where it was sought (showError: a failure says why).
int32_t StartGlobalVideoPlayback(int32_t showError);
// Stops and closes it; its open bit goes.
void ReleaseGlobalLink();
// The hidden record its player plays for (ProjectVideoLengthMs, LinkPlayerPosition read it).
ProjektInfo* GlobalLinkPlayer();

// Before a save: the placement of the project's video window (else of its link player's
// window) into its record.
void RememberVideoPlacement(ProjektInfo* pi);

// The video window.
HWND VideoWindowHandle();
// The window's clock (ms of video time; -1 before the first seek).
double VideoWindowPosition();
// Waits until the render thread has advanced the window as its timer asked (1), 0 after the
// timeout, and draws the frame decoded (else drawn at the thread's posted message).
int32_t WaitVideoRender(uint32_t timeoutMs);
// Waits until the window's clock has decoded count more frames (1), 0 after the timeout.
int32_t WaitVideoFrames(int32_t count, uint32_t timeoutMs);
int64_t VideoFramesDecoded();
// The link player's window of an AVI link (null when none shows), its clock in ms of the file
// (-1 when it neither plays nor was sought), and one tick of its timer.
HWND LinkVideoWindowHandle();
double LinkPlayerPosition(ProjektInfo* pi);
void LinkPlayerTick();
// Moves the window's clock towards the audio; the difference in ms.
int32_t VideoWindowSyncTo(double audioMs);
// factor 0 the frame size, 1 half, 2 a quarter, 3 double: with apply the client area takes
// that size; 1 when it has it, 0 when not, -1 without a window.
int32_t SizeVideoWindow(int32_t factor, int32_t apply);
// Program exit: the window and every link's streams go.
void EndVideoThread();
// The video track: thumbnails of the link along the strip, and the frames at the range ends in
// the two boxes beside it (B right-aligned when narrower than one thumbnail). Drawn at once on
// the calling thread into dc (the project window's own without one).
void DrawVideoTrack(ProjektInfo* pi, int32_t drawStrip, int32_t positionA, int32_t positionB, ui::DC* dc);
// The track view's drawing of the video track: synchronous, DrawVideoTrack; else frames the ui
// has are drawn at once and the others are decoded by the video track thread (below normal;
// idle in the high-priority mode; raised while prioritised video plays), which posts
// kMsgVideoTrackFrames to the view when they are ready. A new request replaces the pending
// one, and one with the strip stops a strip being decoded at its next frame.
void RequestVideoTrackDraw(ProjektInfo* pi, int32_t drawStrip, int32_t positionA, int32_t positionB, ui::DC* dc,
                           int32_t synchronous);
// ui thread, at kMsgVideoTrackFrames: the thread's frames drawn where they are still wanted.
void DrawVideoTrackFrames();
// The track view's range displays: boxes at the range ends, the strip too unless dragging.
void ShowRangeInVideo(ProjektInfo* pi, int32_t start, int32_t end, int32_t dragging);
// Thumbnails in a strip of width x height for frames of the size (their width to *thumbWidth):
// one pixel apart, or touching (the link player's AVIs, one pixel wider).
int32_t VideoThumbnailLayout(int32_t width, int32_t height, int32_t frameWidth, int32_t frameHeight, int32_t* thumbWidth,
                             int32_t touching = 0);
// Waits until the video track thread has nothing to decode and took the level asked for (1),
// 0 after the timeout; it does not draw (the posted message does).
int32_t WaitVideoTrack(uint32_t timeoutMs);
// The levels (plat::ThreadLevel) the video track thread runs at (its result) and the render
// thread (*render); -1 for a thread that does not run.
int32_t VideoThreadLevels(int32_t* render);
// Test seam: called on the video track thread before each frame it decodes.
struct VideoTrackDecodeSeam {
    void (*BeforeDecode)() = nullptr;
};
extern VideoTrackDecodeSeam VideoTrackDecode;
// The ruler or the video strip lies under the client point of the project window.
int32_t IsVideoDropPoint(ProjektInfo* pi, POINT point);
