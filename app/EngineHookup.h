#pragma once
// The playback engine in the program: its settings come from the program's settings layer
// and go back to it, its messages reach the main frame through the housekeeping timer, and
// the windows' and the crash guard's calls into it are put in place. thread: ui.
class CKor4App;
class CMainFrame;

// Before start-up: the steps of the settings reader that ask the device layer (device counts
// for capping the stored device numbers, the output device lists read and written).
void InstallEngineSettingsHooks();
// At the track-view step of start-up (after the settings were read): the settings into the
// engine, the engine's seams to the windows, the playback thread. Entries already filled stay.
void InstallEngineInApp(CKor4App* app);
// The settings layer's values into the engine (start-up, and after they were changed).
void ApplyEngineSettings(CKor4App* app);
// What the engine changed (device numbers, buffer sizes, the driver mode) back into the
// settings layer, so the settings written at exit are the engine's.
void TakeEngineSettings();
// The housekeeping timer's engine step: buffers of units refilled on the main thread, then
// status texts, commands and meter records the engine's threads posted.
void RunEngineHousekeeping(CMainFrame* frame);
