#pragma once
// The track view in the program: the view's resources and input settings from the program's
// settings, and the engine the space bar plays on.
class CKor4App;

// thread: ui, once in InitInstance after the settings and fonts exist, before the main
// frame.
void InstallTrackViewInApp(CKor4App* app);
// thread: ui, at shutdown: stops the playback engine the track view started (nothing when
// it did not start one).
void StopTrackViewEngine();
