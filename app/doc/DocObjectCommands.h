#pragma once
// The Object menu commands of a project window's document: the object operations of a virtual
// project with the handlers' own choices (the Alt/Shift ungroup, the object editor's object,
// the next and previous object, the loop object, splits at markers and source markers, audio
// markers, new objects, the object clip). Commands of subsystems still to come run through
// their command hooks and show disabled without one. thread: ui.
#include <cstdint>
#include <vector>

#include "platform/ui/Menu.h"
#include "platform/ui/Types.h"

class CKor4Doc;
struct ProjektInfo;

// code ui::kCommandUpdate: extra is the ui::CmdUI; 0 or 1 runs the command. True when the id
// is one of these commands (handled), false to route on.
bool DocObjectCommand(CKor4Doc* doc, UINT id, int code, void* extra);
std::vector<UINT> DocObjectCommandIds();
// The track view leaves these ids to the document (at start-up).
void InstallDocObjectCommands();
// The Object menu: the view's items and the document's own.
std::vector<ui::MenuItem> DocObjectMenuItems();

// The handlers' operations (virtual projects; each stores its one undo copy when it changed
// something). cdTracks: only CD track markers, else every marker but CD ones.
int32_t SplitObjectsAtMarkers(ProjektInfo* pi, int32_t cdTracks);
int32_t SplitObjectsAtSourceMarkers(ProjektInfo* pi);
// 1 when the loops were built or cleared; 0 refused (with message 21382 or 21383) or nothing
// selected.
int32_t BuildLoopObject(ProjektInfo* pi);
// test: only whether a marker would be set. The markers set.
int32_t SetAudioMarker(ProjektInfo* pi, int32_t test);
