#pragma once
// The boundary of libKorControlpanel.so: the nine exported functions under plain C names over
// the records of platform/base/ControlPanelAbi.h. The host opens the library by absolute path
// and looks the exports up by name.
#include "platform/base/ControlPanelAbi.h"

#define KOR_PANEL_API extern "C" __attribute__((visibility("default")))

// thread: ui (the host's main thread) for all but the two MIDI hooks.
KOR_PANEL_API void InitControlPanel(InitControlPanelStruct* record);  // null: nothing
KOR_PANEL_API void CloseControlPanel(void);
KOR_PANEL_API void HideControlPanel(void);
// 1 with the oldest queued entry copied out; 0 (target untouched, nothing removed) when the
// queue is empty or entry is null.
KOR_PANEL_API int GetHWMessage(HWMessageEntry* entry);
// Feedback from the host (codes 213 and 216); others and null are ignored.
KOR_PANEL_API void SendHWMessage(HWMessageEntry* entry);
KOR_PANEL_API void OpenLearnDlg(void);
KOR_PANEL_API int DllDialog(void);  // opens the learn dialog; always 1
KOR_PANEL_API void MidiInput(unsigned, unsigned, unsigned long, unsigned long, unsigned long);
KOR_PANEL_API void MidiOutput(unsigned, unsigned, unsigned long, unsigned long, unsigned long);
