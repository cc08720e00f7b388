#pragma once
// The playback engine in the program: its settings come from the program's settings layer
// and go back to it, its messages reach the main frame through the housekeeping timer, and
// the providers the windows give the engine (app/Wiring.cpp installs them). thread: ui.
#include <cstdint>

class CKor4App;
class CMainFrame;
struct PlayUnit;
struct ProjektInfo;

// The settings reader's steps that ask the device layer: device counts for capping the
// stored device numbers, the output device lists read and written.
int32_t WaveOutDevices();
int32_t WaveInDevices();
int32_t ExtraOutputEntries();
int32_t ExtraInputEntries();
void ReadOutputDeviceLists(CKor4App* app);
void WriteDeviceLists(CKor4App* app);
void ReadInputDeviceLists(CKor4App* app, int32_t skipMme);

// At the track-view step of start-up (after the settings were read): the settings into the
// engine and the playback thread.
void StartEngineInApp(CKor4App* app);
// Playback stopped, units closed, the playback thread and the driver ended, the engine's
// values back in the settings layer.
void StopEngine();
// The settings layer's values into the engine (start-up, and after they were changed).
void ApplyEngineSettings(CKor4App* app);
// The read-ahead cache's sizes, read size and switches, from the settings (the cache dialog's
// changes take effect at once).
void ApplyCacheSettings();
// What the engine changed (device numbers, buffer sizes, the driver mode) back into the
// settings layer, so the settings written at exit are the engine's.
void TakeEngineSettings();
// The housekeeping timer's engine step: buffers of units refilled on the main thread, then
// status texts, commands and meter records the engine's threads posted.
void RunEngineHousekeeping(CMainFrame* frame);
// Housekeeping: finished units (the end of a project, of a sound file, a stopped preview)
// are closed once their last buffers are back.
void CloseFinishedUnits(uint32_t now);

// Providers for the engine's services. Escape counts while it is down and when it was
// pressed since the last look (thread: any); pending Escape and space presses forgotten.
int32_t EscapeHeld();
void DiscardKeyPresses();
// The view's play cursor and position displays, with the big time display following them.
void DrawPlayCursorWithTimeDisplay(PlayUnit* unit, int32_t position, int32_t oldPosition);
void UpdatePositionDisplaysWithTimeDisplay(ProjektInfo* pi, int32_t position);
