/*
 * Fetches user texts by number into one of three static buffers picked by the calling thread, and
 * wraps fixed message numbers as refusal boxes for the editing commands. The playback and cache
 * threads get their own buffers once their ids are recorded; all other callers share the common
 * one.
 */
#include "core/ResourceStrings.h"

#include <cstring>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"

plat::ThreadId PlaybackThreadId = 0;
plat::ThreadId CacheThreadId = 0;

namespace {
char g_playbackBuffer[kResStringBufferSize];
char g_cacheBuffer[kResStringBufferSize];
char g_commonBuffer[kResStringBufferSize];
}  // namespace

const char* LoadResString(uint32_t id, const char* fallback) {
    const plat::ThreadId self = plat::CurrentThreadId();
    char* buffer = g_commonBuffer;
    // An id of 0 means not recorded, so it is tested before the comparison.
    if (CacheThreadId && self == CacheThreadId) buffer = g_cacheBuffer;
    if (PlaybackThreadId && self == PlaybackThreadId) buffer = g_playbackBuffer;
    buffer[0] = 0;
    const char* text = id ? svc::settings::LoadResString(int32_t(id)) : nullptr;
    if (!text || !*text) return fallback ? fallback : buffer;
    // One byte is kept for the terminator: a 3000-byte text gives n = 2047 and the zero lands at
    // index 2047.
    const size_t n = strnlen(text, kResStringBufferSize - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return buffer;
}

int32_t ShowNoRangeMarked() { return ShowMessageId(21266, kMbOk); }
int32_t ShowCannotOpenProject() { return ShowMessageId(21240, kMbOk); }
int32_t ShowNoClip() { return ShowMessageId(21268, kMbOk); }
int32_t ShowClipEmpty() { return ShowMessageId(21269, kMbOk); }

int32_t CheckNot8BitProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    const SampleInfo* si = FirstTrack(pi);
    // A project without a first track is refused with the message too.
    if (si && si->si_Bits > 8) return 1;
    ShowMessageId(21417, kMbOk);
    return 0;
}
