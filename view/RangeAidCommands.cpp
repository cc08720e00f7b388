/*
 * Handles the marked-range commands by id and supplies their menu items, enable states and
 * accelerators. RangeAidCommand sorts an id into zero crossing, stored length or split and passes
 * it on to the edit or view function; RangeAidCommandUpdate uses the same grouping to decide what
 * is enabled. kZeroCommands feeds both the menu and the key table, so a changed shortcut needs its
 * text and its key edited in the same row.
 */
#include "view/RangeAidCommands.h"

#include <algorithm>
#include <string>

#include "core/ProjektInfo.h"
#include "edit/Navigation.h"
#include "edit/ZeroCrossing.h"
#include "view/MarkedRange.h"
#include "view/TrackView.h"
#include "view/ViewCommands.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

namespace {

enum : UINT {
    kCmdStartToNextZero = 32877, kCmdEndToNextZero = 32878, kCmdStartToPrevZero = 32879, kCmdEndToPrevZero = 32880,
    kCmdBothToZero = 33078, kCmdRangeLength1 = 33161, kCmdRangeLength10 = 33170, kCmdSplitRange = 32890,
    kCmdSplitRangeVideo = 33223, kRangeAidCommandsCmdThreePanes = 32789,
};

constexpr uint32_t kFreezeEditVip = 0x100000;

struct RangeAidCommandsCommand {
    UINT id;
    const char* text;
    uint8_t flags;
    UINT key;
};

const RangeAidCommandsCommand kZeroCommands[] = {
    {kCmdStartToNextZero, "Beginning of Range -> 0\tCtrl+Page Up", ui::FVIRTKEY | ui::FCONTROL, VK_PRIOR},
    {kCmdStartToPrevZero, "Beginning of Range <- 0\tShft+Page Up", ui::FVIRTKEY | ui::FSHIFT, VK_PRIOR},
    {kCmdEndToNextZero, "End of Range -> 0\tCtrl+Page Down", ui::FVIRTKEY | ui::FCONTROL, VK_NEXT},
    {kCmdEndToPrevZero, "End of Range <- 0\tShft+Page Down", ui::FVIRTKEY | ui::FSHIFT, VK_NEXT},
    {kCmdBothToZero, "&0 -> Range <- 0\tClear", ui::FVIRTKEY, VK_CLEAR},
};

// Gives -1 for an id that does not move a single border. That includes kCmdBothToZero, which the
// callers therefore test separately.
int32_t ZeroType(UINT id) {
    switch (id) {
        case kCmdStartToNextZero: return kZeroStartNext;
        case kCmdEndToNextZero: return kZeroEndNext;
        case kCmdStartToPrevZero: return kZeroStartPrev;
        case kCmdEndToPrevZero: return kZeroEndPrev;
        default: return -1;
    }
}

bool RangeAidCommandsIsWaveOrView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView); }

// The border moves, the active pane follows each border that moved.
void ToZeroCrossing(ProjektInfo* pi, int32_t type, bool scroll) {
    // A copy, because RangeToZeroCrossing changes the range in place; the reference taken
    // afterwards sees the new borders.
    const MarkedRange before = pi->pi_RangeInfo;
    RangeToZeroCrossing(pi, type, scroll ? 1 : 0);
    if (!scroll) return;
    const MarkedRange& now = pi->pi_RangeInfo;
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    if (now.ri_Left != before.ri_Left) CenterPaneOnPosition(pi, pv, now.ri_Left, 1, 0);
    if (now.ri_Right != before.ri_Right) CenterPaneOnPosition(pi, pv, now.ri_Right, 1, 0);
}

void SplitRangeCommand(ProjektInfo* pi, bool video) {
    if (pi->pi_Flags & kFreezeEditVip) return;
    // The range is split over three panes, so any other layout is switched before the split call.
    if (PaneCount(pi) != 3) TrackViewCommand(pi, kRangeAidCommandsCmdThreePanes);
    const int32_t changed = video ? SplitRangeVideoView(pi, 1) : SplitRangeView(pi, 1);
    // The panes show fixed sections: the view stops following playback for the video layout.
    if (video) ViewSettings.vs_Flags &= ~0x1u;
    if (changed) InvalidateProjectWindow(pi, 0);
}

}  // namespace

int32_t RangeAidCommand(ProjektInfo* pi, UINT id) {
    const bool zero = ZeroType(id) >= 0 || id == kCmdBothToZero;
    const bool length = id >= kCmdRangeLength1 && id <= kCmdRangeLength10;
    if (!zero && !length && id != kCmdSplitRange && id != kCmdSplitRangeVideo) return 0;
    // An id of this group counts as taken even without a project, whereas the update function
    // returns 0 then.
    if (!pi) return 1;
    if (id == kCmdBothToZero) {
        // The start goes forward to a crossing without scrolling, then the end goes back to one.
        // Only the second call compares borders, so the pane follows what that call moved and not
        // the first shift of the start.
        ToZeroCrossing(pi, kZeroStartNext, false);
        ToZeroCrossing(pi, kZeroEndPrev, true);
    } else if (zero) {
        ToZeroCrossing(pi, ZeroType(id), true);
    } else if (length) {
        // The ids run without a gap: 33161 recalls length 1, 33165 length 5 and 33170 length 10.
        RecallRangeLength(pi, int32_t(id - kCmdRangeLength1) + 1);
    } else {
        SplitRangeCommand(pi, id == kCmdSplitRangeVideo);
    }
    return 1;
}

int32_t RangeAidCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    if (!cmd || !pi) return 0;
    const UINT id = cmd->id;
    if (ZeroType(id) >= 0) {
        cmd->Enable(RangeAidCommandsIsWaveOrView(pi) || HasObjectForZeroCrossing(pi, ZeroType(id)));
    } else if (id == kCmdBothToZero) {
        // Outside a wave project or wave view both checks must pass, as the command moves both
        // borders.
        cmd->Enable(RangeAidCommandsIsWaveOrView(pi) ||
                    (HasObjectForZeroCrossing(pi, kZeroStartNext) && HasObjectForZeroCrossing(pi, kZeroEndPrev)));
    } else if (id >= kCmdRangeLength1 && id <= kCmdRangeLength10) {
        cmd->Enable(true);
    } else if (id == kCmdSplitRange || id == kCmdSplitRangeVideo) {
        cmd->Enable(!(pi->pi_Flags & kFreezeEditVip));
    } else {
        return 0;
    }
    return 1;
}

std::vector<ui::MenuItem> RangeAidMenuItems() {
    std::vector<ui::MenuItem> items;
    for (const RangeAidCommandsCommand& c : kZeroCommands) items.push_back(ui::MenuItem{c.text, c.id, 0, {}});
    ui::MenuItem lengths{"Get Range Length", 0, ui::MF_POPUP, {}};
    for (int32_t n = 1; n <= 10; ++n) {
        const std::string text = std::to_string(n) + "\tCtrl+Shft+F " + std::to_string(n);
        lengths.items.push_back(ui::MenuItem{text, kCmdRangeLength1 + UINT(n - 1), 0, {}});
    }
    // push_back copies the popup, so its ten entries have to be in place by now.
    items.push_back(lengths);
    return items;
}

std::vector<ui::MenuItem> SplitRangeMenuItems() {
    return {ui::MenuItem{"&Split Range", kCmdSplitRange, 0, {}},
            ui::MenuItem{"Split Range for &Video", kCmdSplitRangeVideo, 0, {}}};
}

std::vector<ui::Accel> RangeAidAccelerators() {
    std::vector<ui::Accel> table;
    for (const RangeAidCommandsCommand& c : kZeroCommands) table.push_back(ui::Accel{c.flags, c.key, c.id});
    // Function key codes are consecutive like the command ids, so n = 10 pairs VK_F10 with 33170.
    for (int32_t n = 1; n <= 10; ++n)
        table.push_back(ui::Accel{uint8_t(ui::FVIRTKEY | ui::FCONTROL | ui::FSHIFT), VK_F1 + UINT(n - 1),
                                  kCmdRangeLength1 + UINT(n - 1)});
    return table;
}
