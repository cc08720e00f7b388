/*
 * Turns the tail buttons into hidden or shown mixer rows and into loading or saving a mixer setup.
 * MixerBindTailGroup puts a handler on each button it finds; the row handlers end in HidePair or
 * HideOne, which compare the request with the root's rootFlags, toggle the rows that change and
 * store the new flags. Those flags live on the root control, so binding needs an existing root,
 * and without one they read as 0. AskMixerSetupFileName stands apart: it runs the file dialog and
 * hands back the chosen path.
 */
#include "mixer/window/MixerTailGroup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "controls/FileDialogs.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"

#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlStrips.h"
#include "project/MixerChunks.h"

namespace mixer {

namespace {

constexpr int32_t kRowAux = 1, kRowFx = 2, kRowEq = 6, kRowInput = 7, kRowAux2 = 8, kRowFx2 = 9;

void Row(ProjektInfo* pi, int32_t row, bool hide) { MixerToggleRow(pi, row, hide ? 1 : 0); }

// The pair of rows of one kind: the first with its flag, the second with its own and the bit that
// remembers it was hidden on its own.
struct RowPair {
    // Bits of the root's flags. own is read when the first row comes back: it decides whether the
    // second row stays hidden.
    uint32_t first, second, own;
    int32_t firstRow, secondRow;
};
constexpr RowPair kMixerTailGroupAux{kHideAux, kHideAux2, kHideAux2Own, kRowAux, kRowAux2};
constexpr RowPair kFx{kHideFx, kHideFx2, kHideFx2Own, kRowFx, kRowFx2};

void HidePair(ProjektInfo* pi, const RowPair& p, bool on, bool second) {
    uint32_t f = MixerHideFlags(pi);
    if (!second) {
        if (on && !(f & p.first)) {
            f |= p.first;
            Row(pi, p.firstRow, true);
            // A second row that is hidden while the first still shows was hidden on its own, so
            // own is set. Starting from second alone, hiding the first gives first, second and
            // own; showing the first again clears its bit and leaves the second row hidden.
            if (f & p.second) {
                f |= p.own;
            } else {
                // The second row goes along with the first here. own is cleared because an earlier
                // round may have left it set, which would keep the second row hidden later.
                f = (f | p.second) & ~p.own;
                Row(pi, p.secondRow, true);
            }
        } else if (!on && (f & p.first)) {
            f &= ~p.first;
            Row(pi, p.firstRow, false);
            if ((f & p.second) && !(f & p.own)) {
                f &= ~p.second;
                Row(pi, p.secondRow, false);
            }
        }
    } else if (on && !(f & p.second)) {
        f |= p.second;
        Row(pi, p.secondRow, true);
    } else if (!on && (f & p.second)) {
        f &= ~p.second;
        Row(pi, p.secondRow, false);
        // Bringing back the second row also brings back a hidden first one, so the second does not
        // show without the first.
        if (f & p.first) {
            f &= ~p.first;
            Row(pi, p.firstRow, false);
        }
    }
    SetMixerHideFlags(pi, f);
    MixerMoveWindow(pi, -1, -1, 1);
}

void HideOne(ProjektInfo* pi, uint32_t flag, int32_t row, bool on) {
    uint32_t f = MixerHideFlags(pi);
    // A request that matches the present state ends here, before the row is toggled.
    if (on == ((f & flag) != 0)) return;
    SetMixerHideFlags(pi, on ? (f | flag) : (f & ~flag));
    Row(pi, row, on);
    MixerMoveWindow(pi, -1, -1, 1);
}

void MixerTailGroupBind(ProjektInfo* pi, int32_t id, SctrlEvent change, bool momentary = false) {
    // A button the root does not have is skipped, and its id stays unbound.
    if (SctrlControl* c = SctrlFind(MixerRootOf(pi), id, -1, 0)) {
        c->onChange = change;
        if (momentary) c->buttonStyle |= kSctrlButtonMomentary;
    }
}

}  // namespace

uint32_t MixerHideFlags(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    return root ? root->rootFlags : 0u;
}
void SetMixerHideFlags(ProjektInfo* pi, uint32_t flags) {
    if (SctrlControl* root = MixerRootOf(pi)) root->rootFlags = flags;
}

void MixerHideAux(ProjektInfo* pi, bool on, bool second) { HidePair(pi, kMixerTailGroupAux, on, second); }
void MixerHideFx(ProjektInfo* pi, bool on, bool second) { HidePair(pi, kFx, on, second); }
void MixerHideEq(ProjektInfo* pi, bool on) { HideOne(pi, kHideEq, kRowEq, on); }
void MixerHideInput(ProjektInfo* pi, bool on) { HideOne(pi, kHideInput, kRowInput, on); }

int32_t AskMixerSetupFileName(ProjektInfo* pi, char* path, int32_t titleId, int32_t filterId, int32_t save) {
    if (!path) return 0;
    // The dialog starts in the folder of the proposal, else in the project's folder.
    std::string proposal = path;
    // "/a/b/demo.MIX" splits into folder "/a/b" and name "demo.MIX"; the slash itself goes to
    // neither.
    const size_t slash = proposal.rfind('/');
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    if (slash != std::string::npos) {
        std::snprintf(folder, sizeof folder, "%s", proposal.substr(0, slash).c_str());
        std::snprintf(name, sizeof name, "%s", proposal.substr(slash + 1).c_str());
    } else {
        if (pi) std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
        std::snprintf(name, sizeof name, "%s", proposal.c_str());
    }
    // The filter travels as a string id inside the pointer argument, not as a pointer to text. On
    // cancel, path keeps the proposal.
    if (!controls::RequestFileNameFilter(titleId, folder, name, reinterpret_cast<const char*>(intptr_t(filterId))))
        return 0;
    std::string chosen = GlobalPathBuffer;
    // The extension is looked for after the last slash, so a dot in a folder name does not count:
    // "/a.b/demo" has base 5 and becomes "/a.b/demo.MIX".
    const size_t base = chosen.rfind('/') == std::string::npos ? 0 : chosen.rfind('/') + 1;
    if (save && chosen.find('.', base) == std::string::npos) chosen += ".MIX";
    // Tested after the extension is added, since that can push the name over the limit. The
    // terminating zero needs a byte too, hence >=.
    if (chosen.size() >= size_t(kMaxPath)) return 0;
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 1;
}

void MixerBindTailGroup(ProjektInfo* pi) {
    if (!MixerRootOf(pi)) return;
    MixerTailGroupBind(pi, kHideAuxButton, [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float x) { MixerHideAux(p, x != 0, false); });
    MixerTailGroupBind(pi, kHideAux2Button, [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float x) { MixerHideAux(p, x != 0, true); });
    MixerTailGroupBind(pi, kHideFxButton, [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float x) { MixerHideFx(p, x != 0, false); });
    MixerTailGroupBind(pi, kHideFx2Button, [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float x) { MixerHideFx(p, x != 0, true); });
    MixerTailGroupBind(pi, kHideEqButton, [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float x) { MixerHideEq(p, x != 0); });
    MixerTailGroupBind(pi, kHideInputButton, [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float x) { MixerHideInput(p, x != 0); });
    MixerTailGroupBind(
        pi, kLoadSetupButton,
        [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float) {
            LoadMixerSetupAs(p);
            MixerRefresh(p);
            MarkProjectModified(p, 0);
        },
        true);
    MixerTailGroupBind(pi, kSaveSetupButton, [](SctrlControl*, ProjektInfo* p, int32_t, int32_t, float) { SaveMixerSetupAs(p); }, true);
}

}  // namespace mixer
