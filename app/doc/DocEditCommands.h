#pragma once
// The view, cursor, range, marker, clip, range-edit and processing commands of a project
// window's document. The document's command routing asks here before its own tables.
#include <vector>

#include "platform/ui/Types.h"

class CKor4Doc;

// code ui::kCommandUpdate: extra is the ui::CmdUI to enable and check; 0 or 1: runs the
// command. True when the id is one of these commands (handled), false to route on.
bool DocEditCommand(CKor4Doc* doc, UINT id, int code, void* extra);

// Every id DocEditCommand takes; the track view leaves them to the document (at start-up).
std::vector<UINT> DocEditCommandIds();
void InstallDocEditCommands();
