#pragma once
// The real-time test of the resampling dialog (play units of kinds 38 and 39): the marked range
// of a wave project played through the stretch of the dialog's settings while they change.
// The ui thread makes each stretch whole (at the start and after every change) and hands it
// over; the fill takes a new one at the start of a buffer, so a change is heard from the next
// buffer on, the source going on from the output position divided by the new factor. The fill
// reads the range in blocks of kEffectBlockFrames, as the offline processing does, so that
// what it plays is what the same stretch run over the same frames gives, limited to 16 bits
// and truncated.
//
// thread: ui for Prepare and Free; audio for FillTimestretchPreview, which is real-time safe:
// it allocates nothing, takes no lock and touches no file or window.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct StretchParams;

constexpr int32_t kStretchPreviewKind = 38, kStretchPreviewFollowedKind = 39;

// The stretch of `params` over the frames [start, end) of the wave project, its source from
// trunc(output frames so far / length factor) on (the range start for a new run), handed to
// the fill. False for 8-bit samples, an empty range, factors the stretch refuses or no memory
// (the fill then keeps what it had).
bool PrepareStretchPreview(ProjektInfo* pi, int32_t start, int32_t end, const StretchParams& params);
// The tempo analysis of the frames [start, end) played by the same fill instead: the range as
// it is, with a click on every beat-grid position the analysis records (1000 Hz where a beat
// took it, 500 Hz where the grid inferred it), the analysis running ahead of what is heard.
// False as PrepareStretchPreview.
bool PrepareTempoPreview(ProjektInfo* pi, int32_t start, int32_t end);
// Output frames the fill made since the last FreeStretchPreview.
int64_t StretchPreviewOutputFrames();
// thread: ui, with the preview unit stopped: every stretch released, the output count 0.
void FreeStretchPreview();
// thread: audio. One buffer of the unit (16 bits, mono sources on every channel); silence once
// the range is played. 1 filled, 0 without a project or with a unit that is not 16-bit.
int32_t FillTimestretchPreview(PlayUnit* unit);
