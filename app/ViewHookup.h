#pragma once
// The track view in the program: the view's resources from the settings, the engine the
// space bar plays on, and the engine-tier seams the view answers.
class CKor4App;

// thread: ui, once in InitInstance after the settings and fonts exist, before the main
// frame. Seams of the engine tier that already hold something keep it.
void InstallTrackViewInApp(CKor4App* app);
// thread: ui, at shutdown: stops the playback engine the track view started (nothing when
// it did not start one).
void StopTrackViewEngine();
