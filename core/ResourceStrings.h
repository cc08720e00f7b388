#pragma once
// User texts by number. The table comes through svc::settings::LoadResString
// (core/services/SettingsService.h); without it every number is missing.
#include <cstdint>

#include "platform/base/Thread.h"

// The playback and the read-ahead cache thread record their ids here when they start, so
// that their texts live in buffers of their own (0: not running).
extern plat::ThreadId PlaybackThreadId;
extern plat::ThreadId CacheThreadId;

constexpr int32_t kResStringBufferSize = 2048;

// thread: any; real-time safe (no allocation, no lock). The text of string id, cut to 2047
// characters, in the calling thread's buffer: the playback thread, the cache thread and all
// other threads each have one, valid until that buffer's next call. Id 0 or a missing
// number: the fallback when given, else an empty text; never null.
const char* LoadResString(uint32_t id, const char* fallback = nullptr);

struct ProjektInfo;

// One-line refusals of the editing commands: a message box with OK (nothing in the quiet
// state; from another thread it is handed to the main thread). Return the box's result.
int32_t ShowNoRangeMarked();      // 21266
int32_t ShowCannotOpenProject();  // 21240
int32_t ShowNoClip();             // 21268
int32_t ShowClipEmpty();          // 21269
// thread: ui. 1 when the project's first track holds more than 8 bits per sample; else
// message 21417 and 0. A null project gives 0 without a message.
int32_t CheckNot8BitProjekt(ProjektInfo* pi);
