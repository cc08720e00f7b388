/*
 * Carries scrub geometry from the ui thread to the playback thread and turns it into pixel and
 * sample inputs for each buffer. Publishing and retracting both copy a whole set into one slot
 * under the hand-off word. The playback side copies that slot into its own set, then computes from
 * the copy, so it needs no access to the live pane. A serial travelling with the set tells it when
 * its remembered fill pixel no longer applies.
 */
#include "view/ScrubFeed.h"

#include <algorithm>

#include "core/PaneCoords.h"
#include "core/RecordParts.h"
#include "core/RtHandoff.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/ProjectFill.h"
#include "engine/devices/PlayUnit.h"
#include "platform/base/Atomic.h"
#include "platform/ui/Screen.h"

namespace {

struct ScrubFacts {
    int32_t sf_Valid;
    ProjektInfo* sf_Project;
    int32_t sf_Left, sf_Width, sf_VisibleStart, sf_VisibleEnd;
    int32_t sf_MouseX;
    int32_t sf_DesktopWidth;
    int32_t sf_ObjectDrag;
    uint32_t sf_Serial;  // a new scrub or a retraction
};

// The ui thread's slot and its hand-off word.
ScrubFacts Slot{};
int32_t SlotState = kHandoffIdle;
ProjektInfo* SlotProject = nullptr;
uint32_t Serial = 0;

// The playback thread's own: the set taken last and the fill pixel of the previous buffer.
ScrubFacts Taken{};
uint32_t TakenSerial = 0;
int32_t PrevFillPixel = 0;
bool HavePrev = false;

void Hand(const ScrubFacts& f) {
    HandoffBeginWrite(&SlotState);
    Slot = f;
    HandoffPublish(&SlotState);
}

}  // namespace

void PublishScrubFacts(ProjektInfo* pi, const PaneView* pane, int32_t mouseX, int32_t objectDrag) {
    if (!pi || !pane) return;
    if (pi != SlotProject) ++Serial;  // the previous fill pixel belongs to another pane
    SlotProject = pi;
    RECT desktop{};
    const int32_t width = ui::GetDesktopRect(&desktop) ? int32_t(desktop.right - desktop.left) : 0;
    Hand({1, pi, pane->pv_Left, pane->pv_Width, pane->pv_VisibleStart, pane->pv_VisibleEnd, mouseX, width,
          objectDrag ? 1 : 0, Serial});
}

void RetractScrubFacts() {
    SlotProject = nullptr;
    // With SlotProject cleared, the next publish raises the serial again even for the same
    // project, so a new scrub never continues from the old fill pixel.
    Hand({0, nullptr, 0, 0, 0, 0, 0, 0, 0, ++Serial});
}

int32_t GetScrubInputOfView(PlayUnit* unit, ScrubInput* in) {
    if (HandoffBeginTake(&SlotState)) {
        Taken = Slot;
        HandoffTaken(&SlotState);
    }
    // Comparing serials rather than projects also catches a retraction and new publish that both
    // fell between two buffers.
    if (Taken.sf_Serial != TakenSerial) {
        TakenSerial = Taken.sf_Serial;
        HavePrev = false;
    }
    if (!unit || !in || !Taken.sf_Valid || Taken.sf_Project != unit->pu_Project || Taken.sf_ObjectDrag) return 0;
    // Also keeps the division by the width below from dividing by zero.
    if (Taken.sf_Width <= 0 || Taken.sf_VisibleEnd <= Taken.sf_VisibleStart) return 0;
    PaneView pv{};
    pv.pv_Left = Taken.sf_Left;
    pv.pv_Width = Taken.sf_Width;
    pv.pv_VisibleStart = Taken.sf_VisibleStart;
    pv.pv_VisibleEnd = Taken.sf_VisibleEnd;
    const int32_t fill = GetPlayUnitFillPosition(unit);
    const int32_t fillPixel = SamplePosToPixelUnclamped(&pv, fill);
    in->si_MouseX = Taken.sf_MouseX;
    in->si_PlayPixel = SamplePosToPixelUnclamped(&pv, unit->pu_PlayPos);
    in->si_FillPixel = fillPixel;
    // The first buffer after a reset reports its own pixel as the previous one, so the fill shows
    // no movement.
    in->si_PrevFillPixel = HavePrev ? PrevFillPixel : fillPixel;
    in->si_MouseSample = PixelToSamplePos(&pv, Taken.sf_MouseX);
    in->si_FillPos = fill;
    in->si_Frames = unit->pu_Frames;
    in->si_DesktopWidth = Taken.sf_DesktopWidth;
    // 48000 visible samples over 800 pixels give 60; 500 over 800 would give 0 and are raised to
    // 1.
    in->si_SamplesPerPixel = std::max(1, (Taken.sf_VisibleEnd - Taken.sf_VisibleStart) / Taken.sf_Width);
    // A cursor key left the scrub at the position it reached: the mouse does not move it on.
    in->si_JogTarget = plat::AtomicLoad(ScrubKeys.sk_Step) != 0 ? 1 : 0;
    PrevFillPixel = fillPixel;
    HavePrev = true;
    return 1;
}
