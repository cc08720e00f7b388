#pragma once
// "2 Mono -> Stereo-Wave": two open mono wave projects become the left and right channel of
// one new stereo wave project (the join is edit/ChannelSplit.h). The dialog "Link Files"
// lists the mono projects; in a plain virtual project the joined project comes in as an
// object. Window tier, ui thread.
#include <cstdint>
#include <vector>

struct ProjektInfo;

namespace view {

constexpr int32_t kLinkTemplate = 706;
constexpr int32_t kLinkListId = 279;
constexpr int32_t kLinkLeftPathId = 4129, kLinkRightPathId = 4130;
constexpr int32_t kLinkTakeLeftId = 4131, kLinkTakeRightId = 749, kLinkSwapId = 4132, kLinkLoadId = 117;

// The open wave projects the dialog offers: first track mono, not MIDI, no hidden copy.
std::vector<ProjektInfo*> LinkableMonoProjects();
// The sources preset from the current project (either may stay null).
void PresetLinkSources(ProjektInfo* current, ProjektInfo** left, ProjektInfo** right);
// The span of a source that is joined: [0, length], or the part a wave view of it shows.
void LinkSourceSpan(ProjektInfo* source, ProjektInfo** wave, int32_t* start, int32_t* length);
// The command: 1 when a stereo project was made.
int32_t LinkMonoProjects(ProjektInfo* current);

}  // namespace view
