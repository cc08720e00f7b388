#pragma once
// The CD layer's message bars: a small modeless window over an owner, either a progress bar with
// two text lines or a blinking message line, each with a Cancel button. The owner is disabled
// while the bar is open. Every call checks its handle; an unknown one does nothing (result 0).
#include <cstdint>

#include "platform/ui/Types.h"

struct MsgBarRecord;
using HMSGBAR = MsgBarRecord*;

constexpr int32_t kMsgBarDialogId = 105;
constexpr int32_t kMsgLineDialogId = 106;
constexpr int32_t kMsgBarTextId = 3718;
constexpr int32_t kMsgBarSubTextId = 3719;
constexpr int32_t kMsgBarAreaId = 2004;
constexpr uint32_t kMsgBarBlinkMs = 700;

// thread: ui. Null when the window cannot be made (reported as an internal error).
HMSGBAR MsgBarCreate(HWND owner, bool withBar);
HMSGBAR MsgBarCreateProgress(HWND owner);
HMSGBAR MsgBarCreateMessage(HWND owner);
int32_t MsgBarDestroy(HMSGBAR bar);
// Enables or disables Cancel and clears the cancelled flag.
int32_t MsgBarEnableCancel(HMSGBAR bar, bool enable);
int32_t MsgBarIsCancelled(HMSGBAR bar);
HWND MsgBarGetWindow(HMSGBAR bar);
int32_t MsgBarSetText(HMSGBAR bar, const char* text);
// Bars only.
int32_t MsgBarSetSubText(HMSGBAR bar, const char* text);
// Bars only; a range of 0 is refused.
int32_t MsgBarSetRange(HMSGBAR bar, uint32_t range);
int32_t MsgBarSetPos(HMSGBAR bar, uint32_t position);
int32_t MsgBarStep(HMSGBAR bar, uint32_t step);
// Lets pending messages through; a message line blinks every kMsgBarBlinkMs. now: the tick
// count to blink against (0: the clock's).
int32_t MsgBarPump(HMSGBAR bar, uint32_t now = 0);
// The bar's filled width in pixels (bars only; tests and painting).
int32_t MsgBarFilledWidth(HMSGBAR bar);
