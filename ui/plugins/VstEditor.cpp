/*
 * Opens, drives and tears down the editor window of a plug-in. OpenVstEditor creates a
 * CVstEditorDlg, which links itself to the plug-in's editor field; the lookup and close functions
 * at the end find the window through that field. The dialog holds a strip view and, where one can
 * be made, a plug-in view, and lets one of them be seen at a time. Menu commands arrive in
 * OnCmdMsg and act on the plug-in directly, after which the views reread it. Changes from the
 * plug-in's side are picked up by a timer: flags and size requests left in the plug-in are
 * collected in Tick. The dialog frees itself once its native window is gone.
 */
#include "ui/plugins/VstEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/FileDialogs.h"
#include "core/Paths.h"
#include "core/UserServices.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/NativeWindow.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "plugins/Lv2Instrument.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/Instruments.h"
#include "plugins/VstTables.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "project/ControllerCurves.h"
#include "view/TrackView.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"
#include "ui/plugins/PluginProperties.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/WaveDevices.h"

namespace {

// The command id of a program carries its index: program n has kFirstProgram + n, so 34612 selects
// index 12.
constexpr UINT kCmdPluginView = 33959, kCmdParameterView = 33960, kCmdBypass = 33976, kCmdMonitoring = 33977,
               kCmdBankLoad = 3945, kCmdBankSave = 3946, kCmdPatchLoad = 3947, kCmdPatchSave = 3948,
               kCmdRandomize = 32825, kFirstProgram = 34600, kLastProgram = 35199;
// These are base ids: strip i uses base + i, so each needs eight ids in a row. The parameter lists
// take 484 to 491, which leaves 483 just below them for the program list.
constexpr int32_t kFaderId = 34460, kValueId = 34500, kParameterChoiceId = 484, kAutoId = 34440,
                  kProgramChoiceId = 483;
constexpr int32_t kStrips = 8;
constexpr int kGenericWidth = 590, kGenericHeight = 250;
constexpr int kMinWidth = 100, kMinHeight = 20;
constexpr uintptr_t kIdleTimer = 1;

// The track of the mixer project whose plug-in p is, and its slot there: the number in the
// track's table (from 1), or -1 for the project instrument the track plays; null when none.
SampleInfo* OwnerIn(ProjektInfo* pi, VSTPlugin* p, int32_t* slot) {
    // The first match in track order wins, and a track's own table is searched before its
    // instrument. *slot is written only on a match, so callers may use it only when the result is
    // not null.
    for (ListNode* n = pi ? ListFirst(&pi->pi_Tracks) : nullptr; n; n = ListNext(n)) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        const auto* t = static_cast<const VstPluginTable*>(si->si_Rt.tr_VstTable);
        for (int32_t i = 0; t && i < t->capacity; ++i)
            if (t->slots[i] == p) return *slot = i + 1, si;
        // Instrument numbers start at 1 while the project table is indexed from 0; zero or less
        // means the track plays none.
        const int32_t number = si->si_Rt.tr_Instrument;
        if (number > 0 && VstSlotTableGet(ProjectInstrumentTable(pi), number - 1) == p) return *slot = -1, si;
    }
    return nullptr;
}

// The mixer project's first; a plug-in of another open VIP is found there.
SampleInfo* PluginOwner(VSTPlugin* p, int32_t* slot) {
    if (SampleInfo* si = OwnerIn(svc::mixer::GetMixerProject(), p, slot)) return si;
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n))
        if (SampleInfo* si = OwnerIn(FromNode<ProjektInfo>(n), p, slot)) return si;
    return nullptr;
}

ProjektInfo* OwnerProject(SampleInfo* si) { return si ? FindVipForSample(si) : nullptr; }

// The controller curve of the track's first 16 that drives the slot's parameter; null none.
RubberBand* AutomationCurve(SampleInfo* si, int32_t slot, int32_t parameter) {
    // Slot 0 marks a curve bound to no plug-in (see ToggleAuto). OwnerIn gives 1 and up or -1, so
    // an unbound curve can't match here.
    for (int32_t r = 0; r < kControllerCurves; ++r) {
        RubberBand& b = si->si_RubberBands[kFirstControllerCurve + r];
        if (b.rb_PluginSlot == slot && b.rb_Parameter == parameter) return &b;
    }
    return nullptr;
}

// The plug-in's editor size with the minimums: a missing or too small rectangle gives 100 x 20.
void PluginRect(VSTPlugin* p, int* w, int* h) {
    // The plug-in points r at a rectangle of its own; if it leaves r alone, r stays null and both
    // sides start at 0.
    vst2::ERect* r = nullptr;
    p->Dispatch(vst2::effEditGetRect, 0, 0, &r);
    *w = r ? r->right - r->left : 0;
    *h = r ? r->bottom - r->top : 0;
    // Each side is raised separately, so a rectangle of 90 x 300 becomes 100 x 300.
    if (*w <= kMinWidth) *w = kMinWidth;
    if (*h <= kMinHeight) *h = kMinHeight;
}

// Bank and program files are small: read and written whole.
bool ReadBytes(const char* path, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. An empty file counts as success with no bytes.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
bool WriteBytes(const char* path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered data may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && ok;
}

// The child window the plug-in's own editor draws into.
class CVstGui : public ui::Window {
public:
    explicit CVstGui(VSTPlugin* p) : plugin_(p) {}
    // effEditOpen with the window's native id; false when the display has none or the plug-in
    // refuses.
    bool OpenEditor() {
        const uintptr_t id = ui::NativeWindowId(Handle());
        if (!id) return false;
        // Set before the plug-in is called, so that a CloseEditor arriving while effEditOpen still
        // runs sends the matching effEditClose.
        open_ = true;
        plugin_->Dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(id));
        plugin_->Dispatch(vst2::effEditTop);
        return true;
    }
    // Before the native window goes: the plug-in's window inside it must go first.
    void CloseEditor() {
        // Close, the frame's WM_DESTROY and this window's own WM_DESTROY can all end up here. The
        // flag, cleared before the call, gives one effEditClose per open, even if the plug-in's
        // code leads back here.
        if (!open_) return;
        open_ = false;
        plugin_->Dispatch(vst2::effEditClose);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY) CloseEditor();
        return ui::Window::WindowProc(message, wParam, lParam);
    }

private:
    VSTPlugin* plugin_;
    bool open_ = false;
};

// The eight parameter strips.
class CDefaultVstGui : public ui::Window {
public:
    CDefaultVstGui(VSTPlugin* p, bool automation) : plugin_(p), automation_(automation) {}

    // The child id 1 is what VstEditorGenericView looks up. Fill runs last because it writes into
    // the controls made here.
    bool Build(HWND parent) {
        if (!Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, kGenericWidth, kGenericHeight}, parent, 1)) return false;
        for (int32_t i = 0; i < kStrips; ++i) {
            // Strips are 68 wide and 72 apart: the last one starts at 8 + 7 * 72 = 512 and ends at
            // 580, inside the 590 of the view.
            const int x = 8 + i * 72;
            Add(ui::ControlKind::kComboDropList, kParameterChoiceId + i, "", RECT{x, 4, x + 68, 26});
            Add(ui::ControlKind::kSlider, kFaderId + i, "", RECT{x + 19, 30, x + 49, 168}, TBS_VERT);
            Add(ui::ControlKind::kEdit, kValueId + i, "", RECT{x, 172, x + 68, 194});
            Add(ui::ControlKind::kCheckBox, kAutoId + i, "Auto", RECT{x, 198, x + 68, 214});
            // 200 steps make one step 0.005 of a parameter's 0 to 1 range. The factors in
            // RefreshValues and MoveFader must change along with this range.
            ui::SendDlgItemMessage(Handle(), kFaderId + i, TBM_SETRANGE, 1, MAKELPARAM(0, 200));
        }
        Add(ui::ControlKind::kComboDropList, kProgramChoiceId, "", RECT{8, 222, 288, 244});
        Fill();
        return true;
    }

    // Reloads everything the strips show: assignments, parameter names, programs, values and
    // boxes. It is used again after a program change from the menu or a file load, since names and
    // the current program may then differ.
    void Fill() {
        const VstPluginEntry* e = FindVstPluginEntry(plugin_);
        // Without a stored entry strip i gets parameter i, so a new plug-in starts with its first
        // eight.
        for (int32_t i = 0; i < kStrips; ++i) strip_[i] = e ? e->strip[i] : i;
        const int32_t count = plugin_->GetNumParams();
        for (int32_t i = 0; i < kStrips; ++i) {
            HWND combo = GetDlgItem(kParameterChoiceId + i);
            ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
            ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
            for (int32_t n = 0; n < count; ++n) {
                char name[64] = "", line[80];
                plugin_->GetParamName(n, name);
                std::snprintf(line, sizeof line, "%02d: %s", n + 1, name);
                ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
            }
            // Entry 0 is "None", so parameter 4 is entry 5. A stored index the plug-in doesn't
            // have shows as "None", but strip_ keeps it.
            ui::SendMessage(combo, CB_SETCURSEL, WPARAM(Valid(strip_[i]) ? strip_[i] + 1 : 0), 0);
        }
        HWND programs = GetDlgItem(kProgramChoiceId);
        ui::SendMessage(programs, CB_RESETCONTENT, 0, 0);
        // No loaded effect means no programs and an empty list.
        const int32_t programCount = plugin_->effect ? plugin_->effect->numPrograms : 0;
        for (int32_t n = 0; n < programCount; ++n) {
            char name[256] = "", line[300];
            // Asking by index names every program without switching away from the current one.
            plugin_->Dispatch(vst2::effGetProgramNameIndexed, n, -1, name);
            // Longer names are cut to 63 characters before they go into the list.
            name[63] = 0;
            std::snprintf(line, sizeof line, "%d: %s", n + 1, name);
            ui::SendMessage(programs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        }
        ui::SendMessage(programs, CB_SETCURSEL, WPARAM(plugin_->GetProgram()), 0);
        RefreshValues();
        RefreshAuto();
    }

    // Plug-in to controls; MoveFader is the other direction. A strip without a valid parameter
    // shows empty text and its fader at 0.
    void RefreshValues() {
        for (int32_t i = 0; i < kStrips; ++i) {
            char text[160] = "";
            int pos = 0;
            if (Valid(strip_[i])) {
                plugin_->FormatParam(strip_[i], text);
                // The conversion cuts off fractions: 0.75 gives 150, and 0.753 gives 150 as well.
                // The clamp below catches plug-ins that report values outside 0 to 1.
                pos = int(plugin_->GetParameter(strip_[i]) * 200.f);
            }
            ui::SetDlgItemText(Handle(), kValueId + i, text);
            ui::SendDlgItemMessage(Handle(), kFaderId + i, TBM_SETPOS, 1, LPARAM(std::clamp(pos, 0, 200)));
        }
    }

    // Without the automation switch, a parameter or a track of the mixer project holding the
    // plug-in the boxes cannot be used; checked: a curve of the track drives the parameter.
    void RefreshAuto() {
        int32_t slot = 0;
        // The owner is looked up on each refresh instead of being kept, so a changed slot or track
        // is followed.
        SampleInfo* si = automation_ ? PluginOwner(plugin_, &slot) : nullptr;
        for (int32_t i = 0; i < kStrips; ++i) {
            const bool usable = si && Valid(strip_[i]);
            const RubberBand* b = usable ? AutomationCurve(si, slot, strip_[i]) : nullptr;
            ui::EnableWindow(GetDlgItem(kAutoId + i), usable);
            ui::SendDlgItemMessage(Handle(), kAutoId + i, BM_SETCHECK, b && (b->rb_Flags & kRbActive) ? 1 : 0, 0);
        }
    }

    // A click on strip i's box: its curve switched on or off, or, to check it without one, the
    // track's first free controller curve made to drive the parameter from its current value.
    void ToggleAuto(int32_t i) {
        int32_t slot = 0;
        SampleInfo* si = automation_ && Valid(strip_[i]) ? PluginOwner(plugin_, &slot) : nullptr;
        if (!si) return;
        // The state of the box is taken as the wish, and the curve's flags are then made to follow
        // it.
        const bool on = ui::SendDlgItemMessage(Handle(), kAutoId + i, BM_GETCHECK, 0, 0) != 0;
        RubberBand* b = AutomationCurve(si, slot, strip_[i]);
        if (!b && on) {
            for (int32_t r = 0; r < kControllerCurves && !b; ++r) {
                RubberBand& f = si->si_RubberBands[kFirstControllerCurve + r];
                // Free means all of these at once: no controller assigned, neither visible nor
                // active, and bound to no plug-in slot.
                if (f.rb_Controller < 0 && !(f.rb_Flags & (kRbVisible | kRbActive)) && f.rb_PluginSlot == 0) b = &f;
            }
            if (b) {
                b->rb_Parameter = strip_[i];
                b->rb_PluginId = plugin_->effect ? plugin_->effect->uniqueID : 0;
                // Maps 0..1 to -32768..32767: 0.5 gives 0, while 1.0 gives 32768 and is clamped to
                // 32767.
                b->rb_EmptyValue = std::clamp(int32_t(plugin_->GetParameter(strip_[i]) * 65536.f) - 32768, -32768, 32767);
                b->rb_LastSent = -1;
                // The slot must be stored last. It is what marks the curve as bound, and the
                // release order makes the fields above visible to a thread that reads the slot
                // with acquire.
                __atomic_store_n(&b->rb_PluginSlot, slot, __ATOMIC_RELEASE);
            }
        }
        if (b) {
            // Atomic bit operations leave the other flag bits alone. Switching off keeps slot and
            // parameter, so the next check finds the same curve again instead of taking another
            // free one.
            if (on) __atomic_fetch_or(&b->rb_Flags, kRbVisible | kRbActive, __ATOMIC_ACQ_REL);
            else __atomic_fetch_and(&b->rb_Flags, ~(kRbVisible | kRbActive), __ATOMIC_ACQ_REL);
            InvalidateProjectWindow(OwnerProject(si), 0);
        }
        // Also undoes the check mark when no free curve was left: b is null then, and the box goes
        // back to unchecked.
        RefreshAuto();
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // lParam carries the handle of the control that scrolled; it is zero for a window's own
        // scroll bar, which is not of interest here.
        if (message == WM_VSCROLL && lParam) {
            for (int32_t i = 0; i < kStrips; ++i)
                if (reinterpret_cast<HWND>(lParam) == GetDlgItem(kFaderId + i)) {
                    MoveFader(i);
                    return 0;
                }
        }
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= kAutoId &&
            LOWORD(wParam) < kAutoId + kStrips) {
            ToggleAuto(LOWORD(wParam) - kAutoId);
            return 0;
        }
        if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
            const int32_t id = LOWORD(wParam);
            const int sel = int(ui::SendDlgItemMessage(Handle(), id, CB_GETCURSEL, 0, 0));
            if (id >= kParameterChoiceId && id < kParameterChoiceId + kStrips) {
                // "None" is entry 0 and becomes -1, which Valid rejects; a failed query (-1)
                // becomes -2 and is rejected too.
                strip_[id - kParameterChoiceId] = sel - 1;
                // Stored at once, because Fill reloads strip_ from the plug-in's entry and would
                // otherwise bring the old choice back.
                UpdateVstPluginEntry(plugin_, strip_, -1);
                RefreshValues();
                RefreshAuto();
                return 0;
            }
            if (id == kProgramChoiceId && sel >= 0) {
                if (plugin_->loaded) plugin_->Dispatch(vst2::effSetProgram, 0, sel);
                RefreshValues();
                return 0;
            }
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }

private:
    // Guards parameter access by the strips. The count is asked for each time, so an index that
    // was valid earlier is checked against the plug-in as it is now.
    bool Valid(int32_t n) const { return n >= 0 && n < plugin_->GetNumParams(); }
    void Add(ui::ControlKind kind, int32_t id, const char* text, const RECT& r, uint32_t style = 0) {
        auto c = std::make_unique<ui::Control>(kind);
        // controls_ owns the controls for the life of the view; one that could not be created is
        // dropped here.
        if (c->CreateControl(text, style | WS_VISIBLE | WS_TABSTOP, r, Handle(), id)) controls_.push_back(std::move(c));
    }
    void MoveFader(int32_t i) {
        if (!Valid(strip_[i])) return;
        const int pos = int(ui::SendDlgItemMessage(Handle(), kFaderId + i, TBM_GETPOS, 0, 0));
        // The inverse of the factor 200: position 150 sets 0.75.
        plugin_->SetParameter(strip_[i], float(pos) * 0.005f);
        char text[160] = "";
        // The text is read back from the plug-in, so it shows the value as the plug-in took it.
        // The fader itself is not repositioned while it is being moved.
        plugin_->FormatParam(strip_[i], text);
        ui::SetDlgItemText(Handle(), kValueId + i, text);
    }

    VSTPlugin* plugin_;
    bool automation_;
    // Parameter index per strip, below 0 for "None". It may lie beyond the plug-in's count, so
    // test it with Valid before use.
    int32_t strip_[kStrips] = {};
    std::vector<std::unique_ptr<ui::Control>> controls_;
};


// Live monitoring of an instrument: on, the tracks of the mixer project carrying it become
// armed MIDI tracks whose input it plays through the driver's monitoring; off, they are
// disarmed. It needs the driver system and its software monitoring.
void ToggleLiveMonitoring(VSTPlugin* plugin) {
    if (!plugin || !(plugin->LoadFlags() & kVstInstrument)) return;
    const bool on = !(plugin->LoadFlags() & kVstMonitored);
    // Checked only when switching on, so that monitoring can still be switched off after the
    // driver settings have changed.
    if (on && (!IO_IsAsioMode() || !(IoSettings.Flags4 & kFlags4AsioMonitor))) {
        ShowMessage("For VSTi realtime monitoring you have to activate the following options:\n\t-ASIO driver "
                    "system\n\t-ASIO software monitoring\n\t-input monitoring",
                    0);
        return;
    }
    plugin->SetFlags(kVstMonitored, on);
    ProjektInfo* pi = svc::mixer::GetMixerProject();
    const VstPluginTable* table = pi ? ProjectInstrumentTable(pi) : nullptr;
    // Counted from 1 to match tr_Instrument; 0 means the plug-in is not in the instrument table,
    // and the track loop is skipped.
    int32_t number = 0;
    for (int32_t i = 0; table && i < table->capacity; ++i)
        if (table->slots[i] == plugin) number = i + 1;
    int32_t t = 0;
    // t must stay in step with n because the track calls below take an index. Advancing both in
    // the loop header keeps them aligned across the continue.
    for (ListNode* n = number ? ListFirst(&pi->pi_Tracks) : nullptr; n; n = ListNext(n), ++t) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        if (si->si_Rt.tr_Instrument != number) continue;
        const bool armed = (si->si_Flags & (0x100u | 0x10000000u)) != 0;
        if (on) {
            if (!IsMidiTrack(si)) MakeMidiTrack(pi, t);
            // The flags are read afresh, not taken from armed, because MakeMidiTrack may have
            // changed the track. The call toggles, so on an armed track it would disarm.
            if (!(si->si_Flags & (0x100u | 0x10000000u))) ToggleTrackRecordArm(pi, t, 0);
        } else if (armed) {
            ToggleTrackRecordArm(pi, t, 0);
        }
    }
    // Comes after the loop so that the monitoring matrix is updated from the final arm states.
    if (pi && IO_CheckInputPath(1)) IO_UpdateAsioMonitorMatrix(pi, 1);
}

// Must be created with new, since OnFinalDestroy deletes it. The plug-in is only borrowed and has
// to outlive the window.
class CVstEditorDlg : public ui::FrameWindow {
public:
    CVstEditorDlg(VSTPlugin* p, bool automation) : plugin_(p), automation_(automation) {}

    bool Open() {
        ui::FrameWindow* main = ui::GetMainFrame();
        RECT r{100, 100, 650, 400};  // 550 x 300 until the views are built
        if (!Create(plugin_->GetName(), WS_CAPTION | WS_SYSMENU, r, main ? main->Handle() : nullptr)) return false;
        addToTitle = false;
        SetTitle(plugin_->GetName());
        // The plug-in's id keeps the menus of several open editors apart; OnFinalDestroy needs the
        // name again.
        menuName_ = "~vst-editor-" + std::to_string(plugin_->id);
        SetMenu(ui::RegisterMenu(menuName_.c_str(), MenuItems()));
        // From here EditorOf finds this window, including while BuildViews runs the plug-in's own
        // code.
        plugin_->editor = this;
        BuildViews();
        Show(SW_SHOW);
        // Started last because Tick may use generic_ without a test, and BuildViews is what
        // creates it.
        ui::SetTimer(Handle(), kIdleTimer, 100);
        return true;
    }

    // At most one of page_ and gui_ gets set, while generic_ is always made, so the other methods
    // use it without a null test.
    void BuildViews() {
        // An LV2 instrument's own view is the property page of its control ports.
        if (IsLv2Instrument(plugin_)) page_.reset(CreateInstrumentPropertyPage(plugin_, Handle(), 2, &pageWidth_, &pageHeight_));
        if (page_) {
            generic_ = std::make_unique<CDefaultVstGui>(plugin_, automation_);
            generic_->Build(Handle());
            const VstPluginEntry* e = FindVstPluginEntry(plugin_);
            // The property page is the default: only a stored choice of the strips overrides it.
            if (!e || !e->genericView) ShowPluginView();
            else ShowGenericView();
            return;
        }
        if (plugin_->effect && (plugin_->effect->flags & vst2::effFlagsHasEditor)) {
            int w = 0, h = 0;
            PluginRect(plugin_, &w, &h);
            // Kept in gui_ only when both the window and the editor inside it opened, so a
            // non-null gui_ stands for an opened editor. A window whose editor did not open is
            // destroyed again, leaving just the strips.
            auto gui = std::make_unique<CVstGui>(plugin_);
            if (gui->Create("", WS_CHILD, RECT{0, 0, w, h}, Handle(), 2) && gui->OpenEditor()) gui_ = std::move(gui);
            else if (gui->Handle()) gui->Destroy();
        }
        generic_ = std::make_unique<CDefaultVstGui>(plugin_, automation_);
        generic_->Build(Handle());
        const VstPluginEntry* e = FindVstPluginEntry(plugin_);
        // Here the default is the other way round from the property page: without a stored entry
        // the strips come up first.
        if (gui_ && e && !e->genericView) ShowPluginView();
        else ShowGenericView();
    }

    ui::Window* PluginView() const { return gui_ ? static_cast<ui::Window*>(gui_.get()) : page_.get(); }
    void ShowPluginView() {
        if (!PluginView()) return;
        // The strips must be hidden before SizeTo runs, as it tests them first and would size the
        // frame for them.
        generic_->Show(SW_HIDE);
        // The strips may have changed values while the page was hidden; ShowGenericView rereads
        // for the same reason.
        if (page_) RefreshInstrumentPropertyPage(page_.get());
        PluginView()->Show(SW_SHOW);
        SizeTo(-1, 0);
        PluginView()->SetFocus();
    }
    void ShowGenericView() {
        if (PluginView()) PluginView()->Show(SW_HIDE);
        generic_->RefreshValues();
        generic_->Show(SW_SHOW);
        SizeTo(-2, 0);
        generic_->SetFocus();
    }
    bool GenericVisible() const { return generic_ && ui::IsWindowVisible(generic_->Handle()); }
    bool PluginVisible() const { return PluginView() && ui::IsWindowVisible(PluginView()->Handle()); }

    // w = -1: the plug-in's rectangle; -2: the generic view.
    void SizeTo(int w, int h) {
        // The strips have a fixed size, so a plug-in's size request changes nothing while they
        // show. The -2 forces this branch without relying on visibility, as the frame itself is
        // not shown yet during BuildViews.
        if (GenericVisible() || w == -2) {
            generic_->Move(0, 0, kGenericWidth, kGenericHeight);
            SetClientSize(kGenericWidth, kGenericHeight);
            return;
        }
        if (page_) {
            page_->Move(0, 0, pageWidth_, pageHeight_);
            SetClientSize(pageWidth_, pageHeight_);
            return;
        }
        if (!gui_) return;
        // A negative width asks the plug-in for its size. A positive one is a request from Tick
        // and is ignored while the plug-in's view is hidden; ShowPluginView asks again later.
        if (w < 0) PluginRect(plugin_, &w, &h);
        else if (!PluginVisible()) return;
        gui_->Move(0, 0, w, h);
        SetClientSize(w, h);
    }

    void Close() {
        // Destroying the window or closing the plug-in's editor can lead back here; the second
        // call must do nothing.
        if (closing_) return;
        closing_ = true;
        // The order matters: first no more idle calls, then the plug-in's editor closes while its
        // native parent still exists, then the window goes.
        ui::KillTimer(Handle(), kIdleTimer);
        if (gui_) gui_->CloseEditor();
        // Must stay the last statement, since the destruction ends in OnFinalDestroy, which
        // deletes this object.
        Destroy();
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // The menu asks for the state of each item here and nothing is executed, so check marks
        // follow the plug-in without being stored.
        if (code == ui::kCommandUpdate) {
            auto* cmd = static_cast<ui::CmdUI*>(extra);
            if (!cmd) return false;
            switch (id) {
            case kCmdPluginView: cmd->Enable(PluginView() != nullptr), cmd->SetCheck(PluginVisible()); return true;
            case kCmdParameterView: cmd->Enable(generic_ != nullptr), cmd->SetCheck(GenericVisible()); return true;
            case kCmdBypass: cmd->Enable(true), cmd->SetCheck((plugin_->LoadFlags() & kVstBypassed) != 0); return true;
            case kCmdMonitoring:
                cmd->Enable((plugin_->LoadFlags() & kVstInstrument) != 0);
                cmd->SetCheck((plugin_->LoadFlags() & kVstMonitored) != 0);
                return true;
            default:
                if (id >= kFirstProgram && id <= kLastProgram) {
                    cmd->Enable(true);
                    cmd->SetCheck(int32_t(id - kFirstProgram) == plugin_->GetProgram());
                    return true;
                }
                return ui::FrameWindow::OnCmdMsg(id, code, extra);
            }
        }
        // As in WM_COMMAND, 0 is a menu choice and 1 an accelerator; other codes are left to the
        // frame.
        if (code != 0 && code != 1) return ui::FrameWindow::OnCmdMsg(id, code, extra);
        switch (id) {
        case kCmdPluginView: ShowPluginView(); return true;
        case kCmdParameterView: ShowGenericView(); return true;
        case kCmdBypass: plugin_->SetFlags(kVstBypassed, !(plugin_->LoadFlags() & kVstBypassed)); return true;
        case kCmdMonitoring: ToggleLiveMonitoring(plugin_); return true;
        case kCmdPatchLoad: LoadFile(false); return true;
        case kCmdPatchSave: SaveFile(false); return true;
        case kCmdBankLoad: LoadFile(true); return true;
        case kCmdBankSave: SaveFile(true); return true;
        case kCmdRandomize:
            // The mask keeps 15 bits whatever the range of rand, so values run from 0 to
            // 32767/32768 and stay just below 1.
            for (int32_t i = 0, n = plugin_->GetNumParams(); i < n; ++i)
                plugin_->SetParameter(i, float(std::rand() & 0x7FFF) / 32768.f);
            RefreshViews();
            return true;
        default:
            if (id >= kFirstProgram && id <= kLastProgram) {
                if (plugin_->loaded) plugin_->Dispatch(vst2::effSetProgram, 0, intptr_t(id - kFirstProgram));
                // Fill rather than RefreshValues, so that the program list's selection moves along
                // too.
                generic_->Fill();
                if (page_) RefreshInstrumentPropertyPage(page_.get());
                return true;
            }
            return ui::FrameWindow::OnCmdMsg(id, code, extra);
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_TIMER:
            if (wParam == kIdleTimer) {
                Tick();
                return 0;
            }
            break;
        case WM_CLOSE:
            // The visible view has to be read before Close destroys the windows. CloseVstEditor
            // goes straight to Close and stores no choice.
            UpdateVstPluginEntry(plugin_, nullptr, GenericVisible() ? 1 : 0);
            Close();
            return 0;
        case WM_DESTROY:
            // Covers a frame that is destroyed without passing through Close; after a normal Close
            // this does nothing.
            if (gui_) gui_->CloseEditor();
            break;
        default:
            break;
        }
        return ui::FrameWindow::WindowProc(message, wParam, lParam);
    }

protected:
    void OnFinalDestroy() override {
        // CloseVstEditor clears the field early, so a newer window may already be entered there;
        // the test keeps its pointer.
        if (plugin_->editor == this) plugin_->editor = nullptr;
        ui::RegisterMenu(menuName_.c_str(), {});
        delete this;
    }

private:
    void Tick() {
        // Plug-ins flagged kVstWantsIdle get no effIdle from this timer. effEditIdle goes out
        // whenever the own editor is open, even while it is hidden.
        if (!(plugin_->LoadFlags() & kVstWantsIdle)) plugin_->Dispatch(vst2::effIdle);
        if (gui_) plugin_->Dispatch(vst2::effEditIdle);
        if (plugin_->LoadFlags() & kVstAutomated) {
            // Cleared before the refresh: a change arriving meanwhile sets the flag again and is
            // shown on the next tick instead of being lost.
            plugin_->SetFlags(kVstAutomated, false);
            RefreshViews();
        }
        // Reading and zeroing in one step serves each request once; 0 means nothing was asked for.
        const int32_t w = __atomic_exchange_n(&plugin_->sizeRequest[0], 0, __ATOMIC_ACQ_REL);
        const int32_t h = __atomic_exchange_n(&plugin_->sizeRequest[1], 0, __ATOMIC_ACQ_REL);
        if (w > 0 && h > 0) SizeTo(w, h);
    }

    // Rereads values only; parameter lists, the program selection and the "Auto" boxes need Fill.
    void RefreshViews() {
        generic_->RefreshValues();
        if (page_) RefreshInstrumentPropertyPage(page_.get());
    }

    // The frame's outer size follows the wanted client size (menu bar and border kept).
    void SetClientSize(int w, int h) {
        RECT outer{}, client = GetClientRect();
        ui::GetWindowRect(Handle(), &outer);
        // Caption, border and menu are measured as the difference between outer and client size.
        // With 556 x 350 outside and 550 x 300 inside they take 6 x 50, so a client of 590 x 250
        // needs 596 x 300.
        const int dw = (outer.right - outer.left) - (client.right - client.left);
        const int dh = (outer.bottom - outer.top) - (client.bottom - client.top);
        ui::SetWindowPos(Handle(), nullptr, 0, 0, w + dw, h + dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    std::vector<ui::MenuItem> MenuItems() {
        ui::MenuItem main{"VST Plugin", 0, ui::MF_POPUP, {}};
        main.items = {{"VST Plugin Dialog", kCmdPluginView, 0, {}},
                      {"VST Parameter Dialog", kCmdParameterView, 0, {}},
                      {"", 0, ui::MF_SEPARATOR, {}},
                      {"Bypass", kCmdBypass, 0, {}},
                      {"Monitoring", kCmdMonitoring, 0, {}},
                      {"", 0, ui::MF_SEPARATOR, {}},
                      {"Patch load", kCmdPatchLoad, 0, {}},
                      {"Patch save", kCmdPatchSave, 0, {}},
                      {"Bank load", kCmdBankLoad, 0, {}},
                      {"Bank save", kCmdBankSave, 0, {}},
                      {"", 0, ui::MF_SEPARATOR, {}},
                      {"Randomize Parameters", kCmdRandomize, 0, {}}};
        ui::MenuItem programs{"Programs", 0, ui::MF_POPUP, {}};
        plugin_->ReadProgramNames();
        const int32_t count = plugin_->effect ? plugin_->effect->numPrograms : 0;
        for (int32_t n = 0; n < count; ++n) {
            char name[64] = "", line[80];
            plugin_->GetProgramName(n, name);
            std::snprintf(line, sizeof line, "%2d: %s", n + 1, name);
            // Every program is listed; the command block holds the first 600.
            const bool choosable = kFirstProgram + UINT(n) <= kLastProgram;
            // Index 599 still gets 35199; index 600 gets id 0 and is greyed, so it cannot run into
            // commands past the block.
            programs.items.push_back({line, choosable ? kFirstProgram + UINT(n) : 0, choosable ? 0u : ui::MF_GRAYED, {}});
        }
        if (programs.items.empty()) programs.flags |= ui::MF_GRAYED;
        return {main, programs};
    }

    void LoadFile(bool bank) {
        char folder[kMaxPath] = "", name[kMaxPath] = "";
        // A false result ends the command silently. The path to use is read from GlobalPathBuffer,
        // not from the two local buffers.
        if (!controls::RequestFileName(bank ? 1178 : 1177, folder, name, FileFilter(bank), 0, nullptr)) return;
        std::vector<uint8_t> data;
        std::string error;
        if (!ReadBytes(GlobalPathBuffer, &data)) {
            ShowMessage("The file could not be read.", 0);
            return;
        }
        if (!plugin_->LoadBankOrProgram(data.data(), data.size(), bank, false, &error)) {
            ShowMessage(error.c_str(), 0);
            return;
        }
        // Reached only after a successful load, which may have changed names, values and the
        // current program.
        generic_->Fill();
        if (page_) RefreshInstrumentPropertyPage(page_.get());
    }

    void SaveFile(bool bank) {
        char folder[kMaxPath] = "", name[kMaxPath] = "";
        if (!controls::RequestFileName(bank ? 1180 : 1179, folder, name, FileFilter(bank), 0, nullptr)) return;
        std::string path = GlobalPathBuffer;
        const char* ext = bank ? ".fxb" : ".fxp";
        // "lead" becomes "lead.fxp". The length is tested first because size() - 4 would wrap
        // around for shorter names.
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ext) != 0) path += ext;
        const std::vector<uint8_t> data = plugin_->SaveBankOrProgram(bank, false);
        if (!WriteBytes(path.c_str(), data)) ShowMessage("The file could not be written.", 0);
    }

    static const char* FileFilter(bool bank) {
        return bank ? "VST Bank (*.fxb)|*.fxb|All Files (*.*)|*.*||" : "VST Program (*.fxp)|*.fxp|All Files (*.*)|*.*||";
    }

    VSTPlugin* plugin_;
    bool automation_;
    bool closing_ = false;
    std::string menuName_;
    std::unique_ptr<CVstGui> gui_;
    std::unique_ptr<CDefaultVstGui> generic_;
    std::unique_ptr<ui::Window> page_;  // an LV2 instrument's property page (in place of gui_)
    // Filled in by CreateInstrumentPropertyPage and used by SizeTo, as the page's size is not
    // asked for again.
    int pageWidth_ = 0, pageHeight_ = 0;
};

// The cast relies on the editor field holding nothing but a CVstEditorDlg, which is what Open puts
// there.
CVstEditorDlg* EditorOf(const VSTPlugin* p) { return p ? static_cast<CVstEditorDlg*>(p->editor) : nullptr; }

}  // namespace

void OpenVstEditor(VSTPlugin* plugin, bool withAutomation) {
    if (!plugin) return;
    SetVstEditorCloser(CloseVstEditor);
    // An open window is only raised: withAutomation has no effect then, and the window keeps the
    // setting it was created with.
    if (CVstEditorDlg* e = EditorOf(plugin)) {
        e->Show(SW_SHOW);
        ui::SetWindowPos(e->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    auto* e = new CVstEditorDlg(plugin, withAutomation);
    if (!e->Open()) {
        plugin->editor = nullptr;
        // Without a native window OnFinalDestroy will not come, so the object has to be freed
        // here.
        if (!e->Handle()) delete e;
    }
}

void CloseVstEditor(VSTPlugin* plugin) {
    if (CVstEditorDlg* e = EditorOf(plugin)) {
        // Cleared before Close, so that a lookup made while the plug-in shuts its editor no longer
        // finds this window.
        plugin->editor = nullptr;
        e->Close();
    }
}

HWND VstEditorWindow(const VSTPlugin* plugin) { return EditorOf(plugin) ? EditorOf(plugin)->Handle() : nullptr; }
HWND VstEditorPluginView(const VSTPlugin* plugin) {
    HWND w = VstEditorWindow(plugin);
    // 2 is the child id BuildViews gives the plug-in's view, as 1 is that of the strips; the ids
    // must be changed together.
    return w ? ui::GetDlgItem(w, 2) : nullptr;
}
HWND VstEditorGenericView(const VSTPlugin* plugin) {
    HWND w = VstEditorWindow(plugin);
    return w ? ui::GetDlgItem(w, 1) : nullptr;
}
