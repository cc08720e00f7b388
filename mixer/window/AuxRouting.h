#pragma once
// "AUX Routing": the sends of one track or object to every aux bus after the track, eight busses
// a page, with level, pre-fader switch (tracks only) and the visible send slots (the strip's aux
// knobs, the object editor's two send faders). Every change gives the track or object a new send
// table, handed to the render whole. OK and Cancel both keep the changes.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

namespace mixer {

constexpr int32_t kAuxRoutingDialogId = 2160;
enum : int32_t {
    kArName = 34520, kArVisible = 34420, kArPre = 34440, kArFader = 34460, kArEdit = 34500, kArFrame = 34400,
    kArPrevious = 1079, kArNext = 1078, kArBusCount = 3800, kArSendCount = 3802, kArNewBus = 1081,
    kArReset = 1295, kArPlayStop = 101, kArHelp = 9,
};

// Nothing without a track (for an object: the track it lies on). visible 1 to 16 replaces the
// 4 visible sends of a track, the 2 of an object.
void OpenAuxRouting(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t visible);

}  // namespace mixer
