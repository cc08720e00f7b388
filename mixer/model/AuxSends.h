#pragma once
// A track's aux sends: its send table (si_Rt.tr_Sends, core/IntTable.h), the choice of a
// bus for a new send, the new bus when none is free, the aux knob and destination switch and the
// commands of the aux menu, and the send lists the render and the latency computation read.
//
// Bus tracks are those with routing kind kBusIsAux (mixer/model/RoutingWords.h); 0x200 marks a bus
// whose inputs are muted. thread: main unless told otherwise.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct TrackSendList;
struct IntTableEntry;

constexpr uint32_t kBusInputsMuted = 0x200;
// The main frame's message for a new bus (lParam: the object, or 0 for the current track).
constexpr uint32_t kMsgNewAuxBus = 0x400 + 123;

// Sends shown per strip (the skin's "visible_auxes", 4 without one).
int32_t VisibleAuxes();
void SetVisibleAuxes(int32_t n);

// Destination of send n (-1 none: no track, no table, n beyond the count); *pre its pre bit.
int32_t GetAuxSend(ProjektInfo* pi, SampleInfo* track, int32_t n, int32_t* pre);
// Bus track number n of a VIP, counting bus tracks only; null none.
SampleInfo* GetBusTrack(ProjektInfo* pi, int32_t n);
// 1 when send n of the table got a bus to the right of the track that the table does not use.
int32_t AssignAuxBus(ProjektInfo* pi, SampleInfo* track, int32_t* table, int32_t n);

// The current track (pvr_CurrentTrack) and its send at the current-send index.
SampleInfo* GetCurrentVipTrack(ProjektInfo* pi);
IntTableEntry* GetCurrentAuxSend(ProjektInfo* pi);
int32_t CurrentAuxSendIndex();
// The project whose send was made current last (null once closed).
ProjektInfo* CurrentAuxSendProject();
void SetCurrentAuxSend(ProjektInfo* pi, SampleInfo* track, int32_t n);

// What a move of the aux knob or destination switch did.
enum : int32_t { kAuxIgnored = 0, kAuxSet = 1, kAuxKnobBack = 2, kAuxBusRequested = 3 };
// The aux knob of column n at x (0..1): the level 2x, the table grown and a bus chosen as needed;
// with no bus free the knob goes back and the main frame is asked for a new one.
int32_t AuxKnobChanged(ProjektInfo* pi, SampleInfo* track, int32_t n, float x);
// The destination switch of column n: on at x >= 0.5.
int32_t AuxDestChanged(ProjektInfo* pi, SampleInfo* track, int32_t n, float x);
// Message kMsgNewAuxBus (edit/TrackEdit.h's CreateAuxBusForSend): the VIP that gets a bus for
// the unassigned send of the object (entry n of its table) or, for none, of the current track's
// current send, the request cleared; null when there is none. A non-null answer holds off
// further requests until EndAuxBusForSend.
ProjektInfo* BeginAuxBusForSend(PlayListEntry* object, int32_t n);
void EndAuxBusForSend();
// Posts kMsgNewAuxBus for send n of an object of the VIP (the object editor's send faders).
void RequestAuxBusForObject(ProjektInfo* pi, PlayListEntry* object, int32_t n);

// The aux menu: "Pre Fader" state (-1 without a destination), its toggle, "Reset AUX Sends".
int32_t AuxPreFaderState(ProjektInfo* pi);
int32_t ToggleAuxPreFader(ProjektInfo* pi);
void ResetAuxSends(ProjektInfo* pi);

// The send lists the render and the latency computation call directly: list 0 the track's own
// table, list k + 1 that of its k-th object (at most max lists). thread: any; on a
// render thread inside a buffer (core/RtRetire.h) each table is the one the buffer first read, so
// one buffer plays one set.
int32_t GetTrackSendLists(ProjektInfo* pi, SampleInfo* track, TrackSendList* lists, int32_t max);
int32_t* CloneSendTable(const int32_t* table);
void FreeSendTable(int32_t* table);
// A new table for a track, replacing (and retiring) the one it had.
void SetTrackSendTable(SampleInfo* track, int32_t* table);
