// "Velorin settings": the read-ahead cache's settings keys, edited while the program runs.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/services/ReadAheadService.h"
#include "engine/playback/PlayCache.h"
#include "ui/engine/DialogSupport.h"
#include "ui/engine/PlaybackDialogs.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/ViewInput.h"

using namespace pbdlg;
using ui::ControlKind;

namespace {

// Indexed by tier, in the same order as the dialog's four rows. The stored numbers are indices
// into CacheSizeTable, not megabytes.
constexpr const char* kSizeKeys[4] = {"CacheMem8Tracks", "CacheMem16Tracks", "CacheMem32Tracks", "CacheMem64Tracks"};
// Bits of the "Flags2" word. kBitNoPreload is a negative: a set bit means the preload box is shown
// unchecked.
constexpr uint32_t kBitOptimize = 0x8000, kBitNoPreload = 0x10000, kBitShowCached = 0x20000;

// Top-left corner kept from the last close, for this program run only. A -1 in either coordinate
// means there is none, and Place then computes one.
POINT g_remembered{-1, -1};

HWND CacheDialogMainFrame() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// Builds the template row by row; row i sits at y = 13 + 15 * i, so 13, 28, 43 and 58. Labels that
// are never addressed share kStaticId, while the parts that change later have ids of their own,
// indexed by tier.
void RegisterCacheDialog() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCacheDialogId, "Velorin settings", 246, 150);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, kStaticId, "Cache size", 4, 2, 166, 72);
    const char* tiers[4] = {"up to 8 tracks", "9 to 16 tracks", "17 to 32 tracks", "more than 32 tracks"};
    for (int i = 0; i < 4; ++i) {
        const int y = 13 + 15 * i;
        add(ControlKind::kStatic, kCdMarkerIds[i], ">", 8, y + 1, 6, 9);
        add(ControlKind::kStatic, kStaticId, tiers[i], 16, y + 1, 78, 9);
        add(ControlKind::kButton, kCdMinusIds[i], "-", 96, y, 12, 12, WS_GROUP);
        add(ControlKind::kStatic, kCdSizeIds[i], "", 110, y + 1, 40, 9);
        add(ControlKind::kButton, kCdPlusIds[i], "+", 152, y, 12, 12);
    }
    add(ControlKind::kGroupBox, kStaticId, "Read size", 174, 2, 68, 72);
    // The slider runs from position 0 at the top (100 %) to 5 at the bottom (50 %), in steps of 10
    // %.
    add(ControlKind::kSlider, kCdReadSize, "", 180, 12, 20, 58, TBS_VERT | WS_GROUP);
    add(ControlKind::kStatic, kCdReadSizeText, "", 204, 36, 34, 9);
    add(ControlKind::kCheckBox, kCdPreload, "Preload file cache", 8, 80, 150, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kCdOptimize, "Optimize scrubbing and play start", 8, 93, 150, 10);
    add(ControlKind::kCheckBox, kCdShowCached, "Show cached area while play", 8, 106, 150, 10);
    add(ControlKind::kDefButton, IDOK, "OK", 192, 130, 50, 14, WS_GROUP);
    ui::RegisterDialogTemplate(t);
}

// Active tracks of a virtual project in its heaviest segment (segments start at object starts;
// an object counts with the data rate of its source), as the cache tiers count them.
int32_t ActiveTracks(ProjektInfo* pi) {
    // Null and non-virtual projects count as no tracks.
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    // Time 0 is a segment start of its own, so a project without objects still gets one pass and
    // yields 0.
    std::vector<int32_t> starts{0};
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ) {
        auto* si = FromNode<SampleInfo>(t);
        // Looking only at starts is enough: between two starts objects can only end, so neither
        // the rate nor the track count can be higher there than at the start before.
        for (ListNode* o = ListFirst(&si->si_PlayList); o && o != ListEnd(&si->si_PlayList); o = o->ln_Succ)
            starts.push_back(FromNode<PlayListEntry>(o)->ple_StartZeit);
    }
    // Objects that start together give one segment; without removing duplicates the nested loops
    // below would run again for the same time.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // Starting at -1 lets a first segment with rate 0 be taken.
    int64_t bestRate = -1;
    int32_t bestTracks = 0;
    for (int32_t at : starts) {
        int64_t rate = 0;
        int32_t tracks = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ) {
            auto* si = FromNode<SampleInfo>(t);
            bool active = false;
            for (ListNode* o = ListFirst(&si->si_PlayList); o && o != ListEnd(&si->si_PlayList); o = o->ln_Succ) {
                auto* ple = FromNode<PlayListEntry>(o);
                // The end is exclusive: of two objects 0..100 and 100..200, only the second is
                // active at 100.
                if (at < ple->ple_StartZeit || at >= ple->ple_EndZeit) continue;
                if (ple->ple_PI && (ple->ple_PI->pi_Flags & (0x1 | 0x8))) continue;
                const SampleInfo* src = ple->ple_SI;
                // The first factor is widened, so the whole product is 64-bit. A stereo source
                // with 3-byte samples at 48000 adds 2 * 3 * 48000 = 288000. An object without a
                // source adds no rate but still makes its track active.
                if (src) rate += int64_t(std::max(1, src->si_Channels)) * src->si_FileSampleBytes * src->si_Rate;
                active = true;
            }
            // Overlapping objects on one track each add their rate, yet the track counts once.
            tracks += active ? 1 : 0;
        }
        // The rate decides, not the track count: 10 tracks at 500000 lose to 4 tracks at 800000,
        // and the result is 4. On a tie the earlier segment stays.
        if (rate > bestRate) {
            bestRate = rate;
            bestTracks = tracks;
        }
    }
    return bestTracks;
}

class CCacheDialog;
// Owns the open dialog; null while it is closed.
std::unique_ptr<CCacheDialog> g_cache;
// Holds a closed dialog until the next toggle or ClosePlaybackDialogs. Close runs inside the
// dialog's own message handling, so deleting the object there would pull it away from under its
// callers.
std::unique_ptr<CCacheDialog> g_cacheRetired;

// Modeless settings dialog without a commit step: each control writes its setting at once and then
// tells the read-ahead service which kind of setting changed.
class CCacheDialog : public ui::Dialog {
public:
    CCacheDialog() : ui::Dialog(kCacheDialogId, CacheDialogMainFrame()) {}

    bool OnInitDialog() override {
        Place();
        HWND bar = GetDlgItem(kCdReadSize);
        ui::SendMessage(bar, TBM_SETRANGE, 1, MAKELONG(0, 5));
        const int32_t percent = ReadPercent();
        // 100 % gives position 0, 80 % gives 2 and 50 % gives 5; WM_VSCROLL does the reverse.
        ui::SendMessage(bar, TBM_SETPOS, 1, LPARAM((100 - percent) / 10));
        ShowPercent(percent);
        const int32_t largest = LargestCacheIndex();
        for (int i = 0; i < 4; ++i) {
            // A stored index outside 0..largest is pulled into range and written back, so the
            // settings then agree with the size shown and Step starts from a valid index.
            const int32_t index = std::clamp(int32_t(FactorsValue(kSizeKeys[i], 0)), 0, largest);
            SetFactorsValue(kSizeKeys[i], index);
            ShowSize(i, index);
        }
        const uint32_t flags2 = FactorsWord("Flags2");
        CheckDlgButton(kCdPreload, (flags2 & kBitNoPreload) ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(kCdOptimize, (flags2 & kBitOptimize) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kCdShowCached, (flags2 & kBitShowCached) ? BST_CHECKED : BST_UNCHECKED);
        ShowMarkers();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_ACTIVATE:
            // A nonzero low word means the dialog is being activated. The active project may have
            // changed meanwhile, so the marker is worked out again.
            if (LOWORD(wParam) != 0) ShowMarkers();
            break;
        case WM_VSCROLL:
            // lParam names the control that scrolled; anything but the read size slider goes on to
            // the base class.
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(kCdReadSize)) {
                const int32_t pos = int32_t(ui::SendMessage(GetDlgItem(kCdReadSize), TBM_GETPOS, 0, 0));
                // Position 3 gives 70 %. The value is stored before the service is told, so the
                // new one is already in place during that call.
                const int32_t percent = std::clamp(100 - pos * 10, 50, 100);
                SetFactorsValue("CacheReadPageValue", percent);
                svc::readahead::CacheSettingChanged(kCacheSettingReadSize);
                ShowPercent(percent);
                return 0;
            }
            break;
        case WM_CLOSE:
            Close();
            return 0;
        default:
            break;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Sees messages before they are dispatched and takes part only for this dialog and its
    // children; everything else is left to other handlers.
    bool PreTranslateMessage(MSG& msg) override {
        HWND self = Handle();
        const bool ours = self && (msg.hwnd == self || ui::IsChild(self, msg.hwnd));
        if (!ours) return false;
        // The main frame gets the first look, so its keyboard commands work while this dialog has
        // the focus. Messages whose wParam is VK_SPACE are held back for the branch below.
        if (ui::FrameWindow* frame = ui::GetMainFrame())
            if (msg.wParam != VK_SPACE && frame->PreTranslateMessage(msg)) return true;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) {
            // Space acts on the active project as if pressed in the main frame, instead of on the
            // focused control.
            DoKeyDown(ActiveProject(), VK_SPACE, 1, UINT(HIWORD(uintptr_t(msg.lParam))), CacheDialogMainFrame());
            return true;
        }
        if (msg.message == WM_CHAR && msg.wParam == ' ') return true;  // not a click on the focused box
        return ui::Dialog::PreTranslateMessage(msg);
    }

    // There is nothing to confirm or undo, as changes are already stored, so OK and Cancel both
    // just close.
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED)) {
            for (int i = 0; i < 4; ++i)
                if (id == UINT(kCdMinusIds[i]) || id == UINT(kCdPlusIds[i])) {
                    Step(i, id == UINT(kCdPlusIds[i]) ? 1 : -1);
                    return true;
                }
            if (id == UINT(kCdPreload)) {
                // Read during the click notification, when the box already shows its new state.
                // The bit is stored inverted.
                const bool on = IsDlgButtonChecked(kCdPreload) == BST_CHECKED;
                SetFactorsBit("Flags2", kBitNoPreload, !on);
                svc::readahead::CacheSettingChanged(kCacheSettingPreload);
                return true;
            }
            if (id == UINT(kCdOptimize)) {
                SetFactorsBit("Flags2", kBitOptimize, IsDlgButtonChecked(kCdOptimize) == BST_CHECKED);
                // Announced with the same code as the read size slider.
                svc::readahead::CacheSettingChanged(kCacheSettingReadSize);
                return true;
            }
            if (id == UINT(kCdShowCached)) {
                SetFactorsBit("Flags2", kBitShowCached, IsDlgButtonChecked(kCdShowCached) == BST_CHECKED);
                svc::readahead::CacheSettingChanged(kCacheSettingShowArea);
                return true;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // The place must be read before Destroy, since the window is gone afterwards; if that fails,
    // the previous place stays. Moving the pointer comes last and keeps this object alive until
    // its callers have returned.
    void Close() {
        RECT r{};
        if (ui::GetWindowRect(Handle(), &r)) g_remembered = POINT{r.left, r.top};
        Destroy();
        if (g_cache.get() == this) g_cacheRetired = std::move(g_cache);
    }

private:
    static int32_t ReadPercent() {
        // Integer division rounds down to tens before clamping: 87 becomes 80, and 43 becomes 40
        // and then 50.
        return std::clamp(int32_t(FactorsValue("CacheReadPageValue", 80)) / 10 * 10, 50, 100);
    }

    void Place() {
        RECT frame{0, 0, 800, 600};
        if (HWND f = CacheDialogMainFrame()) ui::GetWindowRect(f, &frame);
        // The frame may have moved or shrunk since the last close, so a place beyond 100 pixels
        // before its right or bottom edge is dropped. With the fallback frame of 800 x 600 the new
        // place is 290, 370.
        if (g_remembered.x == -1 || g_remembered.y == -1 || g_remembered.x > frame.right - 100 ||
            g_remembered.y > frame.bottom - 100)
            g_remembered = POINT{std::max(0, int32_t(frame.right - 510)), std::max(0, int32_t(frame.bottom - 230))};
        ui::SetWindowPos(Handle(), nullptr, g_remembered.x, g_remembered.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }

    void ShowPercent(int32_t percent) {
        char text[16];
        std::snprintf(text, sizeof text, "%d %%", percent);
        SetDlgItemText(kCdReadSizeText, text);
    }

    void ShowSize(int tier, int32_t index) {
        char text[32];
        // Index 0 means off and never reads the table; other indices are clamped to the table's
        // bounds.
        if (index == 0) std::snprintf(text, sizeof text, "cache off");
        else std::snprintf(text, sizeof text, "%d MB", CacheSizeTable[std::clamp(index, 0, kCacheSizeIndices - 1)]);
        SetDlgItemText(kCdSizeIds[tier], text);
    }

    // Moves one tier by one table index. At either end the clamp leaves the index as it was, but
    // it is still stored and announced. The focus then goes to the slider, not staying on the
    // button.
    void Step(int tier, int32_t by) {
        const int32_t largest = LargestCacheIndex();
        const int32_t index = std::clamp(int32_t(FactorsValue(kSizeKeys[tier], 0)) + by, 0, largest);
        SetFactorsValue(kSizeKeys[tier], index);
        svc::readahead::CacheSettingChanged(kCacheSettingSizes);
        ShowSize(tier, index);
        ui::SetFocus(GetDlgItem(kCdReadSize));
    }

    void ShowMarkers() {
        ProjektInfo* pi = ActiveProject();
        // -1 matches no row, so all four markers are hidden unless a virtual project is active.
        int shown = -1;
        if (pi && pi->pi_Kind == kProjektVip) {
            const int32_t n = ActiveTracks(pi);
            // The limits are inclusive, as in the row labels: 8 tracks give row 0, 9 give row 1
            // and 33 give row 3.
            shown = n <= 8 ? 0 : n <= 16 ? 1 : n <= 32 ? 2 : 3;
        }
        for (int i = 0; i < 4; ++i) ui::ShowWindow(GetDlgItem(kCdMarkerIds[i]), i == shown ? SW_SHOW : SW_HIDE);
    }
};

}  // namespace

void ReleaseClosedPlayDialog();

// Registers once; later calls find the template and do nothing, so both the toggle and
// RegisterPlaybackDialogs can call it.
void RegisterCacheDialogTemplate() {
    if (!ui::FindDialogTemplate(kCacheDialogId)) RegisterCacheDialog();
}

void ToggleCacheDialog() {
    // Deletes the dialog closed last time, which has left its handlers by now. This must therefore
    // not be called from inside a closing dialog.
    g_cacheRetired.reset();
    if (g_cache) {
        // Sent, not posted: when it returns, Close has run and g_cache has moved to
        // g_cacheRetired.
        ui::SendMessage(g_cache->Handle(), WM_CLOSE, 0, 0);
        return;
    }
    RegisterCacheDialogTemplate();
    g_cache = std::make_unique<CCacheDialog>();
    // A failed creation drops the object, so a set g_cache stands for a dialog that was created.
    if (!g_cache->Create()) g_cache.reset();
}

HWND CacheDialogWindow() { return g_cache && ui::IsWindow(g_cache->Handle()) ? g_cache->Handle() : nullptr; }

// Each toggle is called only while its dialog is open, so it can only close. Closing merely
// retires the objects; the last two calls delete them, so this must run outside either dialog's
// message handling.
void ClosePlaybackDialogs() {
    if (IsPlayDialogOpen()) TogglePlayDialog();
    if (CacheDialogWindow()) ToggleCacheDialog();
    g_cacheRetired.reset();
    ReleaseClosedPlayDialog();
}

bool PlaybackDialogCommand(UINT id, int code, void* extra) {
    // False leaves foreign commands to the other handlers in the routing.
    if (id != kCmdPlaybackOptions && id != kCmdCacheSettings && id != kCmdPlaybackCapabilities) return false;
    // An update request only sets the menu state; the check mark shows whether the dialog is open.
    // It counts as handled even without a CmdUI.
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) {
            cmd->Enable(true);
            if (id == kCmdPlaybackOptions) cmd->SetCheck(IsPlayDialogOpen() ? 1 : 0);
            if (id == kCmdCacheSettings) cmd->SetCheck(CacheDialogWindow() ? 1 : 0);
        }
        return true;
    }
    // In WM_COMMAND terms, 0 comes from a menu and 1 from an accelerator; other notification codes
    // are not commands here.
    if (code != 0 && code != 1) return false;
    if (id == kCmdPlaybackOptions) TogglePlayDialog();
    else if (id == kCmdCacheSettings) ToggleCacheDialog();
    else ShowPlaybackCapabilities(-1);
    return true;
}
