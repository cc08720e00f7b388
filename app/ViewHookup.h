#pragma once
// The track view in the program: the project windows' view, the view's settings and the
// duties of the housekeeping timer and of start-up that the view and the engine answer.
class CKor4App;

// thread: ui, once in InitInstance after the settings and fonts exist, before the main
// frame. Entries that already hold something keep it.
void InstallTrackViewInApp(CKor4App* app);
