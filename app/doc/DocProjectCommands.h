#pragma once
// The project commands of a project window's document that rename, split and join
// projects, switch a wave project and its VIP view, and save a VIP complete.
#include <cstdint>

#include "platform/ui/Types.h"

class CKor4Doc;

// code ui::kCommandUpdate: extra is the ui::CmdUI to enable and check; 0 or 1: runs the
// command. True when the id is one of these commands (handled), false to route on.
bool DocProjectCommand(CKor4Doc* doc, UINT id, int code, void* extra);

// 1 when a wave file opens in its own window, 0 when a VIP view shows it.
int32_t IsVIPWorkspaceActive();

struct ProjektInfo;
// The focus of a project window completes an armed "2 Mono -> LR-Wave" (the armed project
// left, this one right); 1 when the press that focused the window is used up.
int32_t RunArmedLink(ProjektInfo* pi);
