#pragma once
// Punch recording: the record units run the whole time while the project plays, and only the
// buffers that reach the window between the punch-in and punch-out markers become take data;
// every pass through the window (a looping range passes again) gives a take object of its own
// and an undo step. In live-input mode the buffers are written only while live input is recorded.
// thread: ui (the record buffer path).
#include <cstdint>

struct ProjektInfo;
struct RecordUnit;
struct RecordInstance;

// Punch marker flags.
constexpr uint32_t kMarkerPunchIn = 0x2000;
constexpr uint32_t kMarkerPunchOut = 0x4000;

// The transport state bits the punch window keeps (0x48 inside the punch, 0x10 before it,
// 32 live input is recorded).
extern uint32_t PunchTransportState;
bool LiveInputRecorded();

// The position of the first marker with the flag, -1 none.
int32_t FindPunchMarker(ProjektInfo* vip, uint32_t flag);
// At the record start: the pass count and the undo mark of the passes.
void BeginPunchRecording(ProjektInfo* vip);
// 0 write this buffer, 1 consume it without writing.
int32_t TrackPunchWindow(RecordUnit* unit, RecordInstance* instance);
void MarkPunchTakes(RecordUnit* unit);
void UpdatePunchMonitoring(ProjektInfo* pi);
// The punch opened (1) or closed (0) by a marker set while recording: the punch bit 0x40 and
// direct monitoring of every open unit follow.
void SetPunchMonitoring(int32_t on);
void RemovePunchTempMarkers(ProjektInfo* vip);
void MarkNewestUndoCopy(ProjektInfo* vip);
void DropUndoCopiesAfterMark(ProjektInfo* vip);
void ClearUndoMarks(ProjektInfo* vip);

constexpr int32_t kStrPunchAction = 578;
