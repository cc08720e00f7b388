#pragma once
// "MIDI controller / VST automation curves settings": the sixteen controller curves of one
// VIP track (the MIDI controller and channel, or a learned SysEx message, each curve follows)
// and the program-wide options of controller automation. It edits a copy and writes the curves
// and the settings back on OK. thread: ui.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kControllerDialogId = 291;

// 1 after OK, 0 after Cancel or without a VIP track.
int32_t RunControllerDialog(ProjektInfo* pi, int32_t track);
// The open dialog's window, null when none is open.
void* OpenControllerDialog();
