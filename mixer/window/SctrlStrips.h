#pragma once
// Layout operations on a mixer's skinned-control tree by visual group: scrolling the track
// strips, hiding and showing the optional rows, growing sections, the master columns, and the
// neighbour search of the arrow keys.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

struct SctrlControl;

// Visual groups of the strips and sections.
enum : int32_t {
    kVisualAux = 1, kVisualFx = 2, kVisualMain = 3, kVisualPan = 4, kVisualSurround = 5, kVisualEq = 6,
    kVisualInput = 7, kVisualAux2 = 8, kVisualFx2 = 9,
};
// Root flags of the hidden rows.
enum : uint32_t {
    kHideAux = 0x2, kHideFx = 0x4, kHideEq = 0x2000, kHideInput = 0x4000, kHideAux2 = 0x8000, kHideFx2 = 0x10000,
};
constexpr int32_t kScrollLeft = 503;
constexpr int32_t kScrollRight = 504;
constexpr int32_t kStaticDelay = 652;
constexpr int32_t kStaticPan = 655;

// The mixer root the operations work on for a project (the test seam stands in until the
// mixer's own record exists): its root, the surround panning of a track, the master output
// and surround modes.
struct SctrlStripCalls {
    SctrlControl* (*MixerRoot)(ProjektInfo* pi) = nullptr;
    int32_t (*TrackSurroundPanned)(ProjektInfo* pi, int32_t track) = nullptr;
    int32_t (*MasterOutputMode)(ProjektInfo* pi) = nullptr;  // 1 normal, 2 multi-card
    int32_t (*SurroundMode)(ProjektInfo* pi) = nullptr;
    int32_t (*SurfaceConnected)() = nullptr;
};
extern SctrlStripCalls g_SctrlStrips;

// show: 1 show, 0 hide, -1 leave; group 0 matches every control.
void SctrlMoveByVisualGroup(SctrlControl* c, int32_t dx, int32_t dy, int32_t show, int32_t group);
void MixerScrollStrips(ProjektInfo* pi, int32_t dx, int32_t dy);
void MixerShowStripPanOrSurround(ProjektInfo* pi);
void MixerApplyRowVisibility(ProjektInfo* pi);
void MixerRelayoutStrips(ProjektInfo* pi, int32_t dx, int32_t dy);
// row: 1 aux, 2 fx, 6 eq, 7 input, 8 aux2, 9 fx2; hide 1 hides.
void MixerToggleRow(ProjektInfo* pi, int32_t row, int32_t hide);
void MixerGrowHeight(ProjektInfo* pi, int32_t dh);
void MixerGrowTracksGroup(ProjektInfo* pi, int32_t dw, int32_t dh);
void MixerMoveScrollParts(ProjektInfo* pi, int32_t dw, int32_t dy, int32_t show);
void MixerMoveGroupBy(ProjektInfo* pi, int32_t elementId, int32_t dx, int32_t dh, int32_t show);
void MixerShiftRightGroups(ProjektInfo* pi, int32_t dx);
void MixerLayoutMasterColumns(ProjektInfo* pi, int32_t removeSurround);
// direction: 1 left, 2 right, 4 up, 8 down.
SctrlControl* SctrlFindNeighbour(SctrlControl* root, SctrlControl* from, int32_t direction);

}  // namespace mixer
