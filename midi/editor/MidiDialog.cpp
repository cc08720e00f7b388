#include "midi/editor/MidiDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/NumericEdit.h"
#include "controls/TimeCodeEdit.h"
#include "core/Memory.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "midi/MidiProject.h"
#include "midi/editor/MidiEditWindow.h"
#include "midi/editor/MidiEditor.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"

namespace {

constexpr const char* kMenuName = "~midi-editor";
constexpr int32_t kMinWidth = 640;
constexpr int32_t kFixedHeight = kMePanelHeight + kMeRulerHeight + kMeCursorHeight + kMeRowHeight + kMeZoomHeight;  // the top C row, the zoom bar
constexpr int kFieldIds[5] = {kMeFieldStart, kMeFieldLength, kMeFieldChannel, kMeFieldByte1, kMeFieldByte2};

ui::MenuItem Item(const char* text, UINT id) { return ui::MenuItem{text, id, 0, {}}; }
ui::MenuItem Separator() { return ui::MenuItem{"", 0, ui::MF_SEPARATOR, {}}; }
ui::MenuItem Popup(const char* text, std::vector<ui::MenuItem> items) { return ui::MenuItem{text, 0, 0, std::move(items)}; }

std::vector<ui::MenuItem> EditorMenu() {
    ui::MenuItem channel = Popup("&Channel", {Item("All", kMeCmdChannelAll), Separator()});
    ui::MenuItem tracks = Popup("MIDI &Tracks", {Item("All", kMeCmdTrackAll), Separator()});
    for (UINT i = 0; i < 16; ++i) {
        channel.items.push_back(Item(std::to_string(i + 1).c_str(), kMeCmdChannelAll + 1 + i));
        tracks.items.push_back(Item(std::to_string(i + 1).c_str(), kMeCmdTrackAll + 1 + i));
    }
    return {
        Popup("&Edit", {Item("Undo", kMeCmdUndo), Item("Redo", kMeCmdRedo), Separator(), Item("Select all", kMeCmdSelectAll),
                        Item("Delete selected notes", kMeCmdDeleteSelected), Item("Delete all MIDI data", kMeCmdDeleteAll),
                        Separator(), Item("MIDI Panic - All Notes off", kMeCmdPanic)}),
        channel,
        tracks,
        Popup("&Options", {Item("Edit Mode", kMeCmdEditMode), Item("Draw Mode", kMeCmdDrawMode), Separator(),
                           Item("Scroll Mode", kMeCmdScrollMode), Item("Soft Scroll Mode", kMeCmdSoftScroll),
                           Item("Hide unselected channels/tracks", kMeCmdHideUnselected),
                           Item("Play clicked notes", kMeCmdPlayClicked), Item("Show Quantization Grid", kMeCmdShowGrid),
                           Item("Quantization Grid active", kMeCmdSnap), Item("&Quantization Options...", kMeCmdQuantOptions),
                           Separator(), Item("Open MIDI Editor with double click", kMeCmdDoubleClick)}),
    };
}

}  // namespace

int32_t CMidiDialog::HeightForOctaves(int32_t octaves) {
    return octaves <= 0 ? kMeOctaveHeight : kMeOctaveHeight * (octaves - 1) + kFixedHeight + 12 * kMeRowHeight;
}

int32_t CMidiDialog::OctavesForHeight(int32_t height) {
    return std::max(0, (height - kFixedHeight - 12 * kMeRowHeight) / kMeOctaveHeight + 1);
}

CMidiDialog* CMidiDialog::Open(MidiEditorContext* context) {
    auto* d = new CMidiDialog(context);
    if (!d->Build()) {
        delete d;
        return nullptr;
    }
    return d;
}

CMidiDialog::CMidiDialog(MidiEditorContext* context)
    : context_(context), start_(std::make_unique<controls::CSmpteEdit>()), length_(std::make_unique<controls::CSmpteEdit>()),
      channel_(std::make_unique<controls::XQEdit>()), byte1_(std::make_unique<controls::XQEdit>()),
      byte2_(std::make_unique<controls::XQEdit>()) {}
CMidiDialog::~CMidiDialog() = default;

bool CMidiDialog::Build() {
    ui::FrameWindow* main = ui::GetMainFrame();
    const RECT r{80, 80, 80 + kMinWidth, 80 + HeightForOctaves(3)};
    if (!Create("MIDI Editor", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, r, main ? main->Handle() : nullptr)) return false;
    addToTitle = false;
    SetTitle("MIDI Editor");
    SetMenu(ui::RegisterMenu(kMenuName, EditorMenu()));
    RECT client = GetClientRect();
    RECT w{};
    ui::GetWindowRect(Handle(), &w);
    // The menu bar took its height from the client area: give it back.
    const int32_t lost = r.bottom - r.top - (client.bottom - client.top);
    const int32_t frameW = (w.right - w.left) - (client.right - client.left);
    const int32_t frameH = (w.bottom - w.top) - (client.bottom - client.top);  // the menu bar among it
    // A saved rectangle too small for the editor (the defaults are 1 x 1) leaves the window where
    // it is with three octaves.
    const RECT saved = midied::SavedMidiEditorRect();
    int32_t octaves = 3;
    if (saved.right - saved.left >= kMinWidth + frameW && saved.bottom - saved.top >= HeightForOctaves(1) + frameH) {
        octaves = std::max(1, OctavesForHeight(saved.bottom - saved.top - frameH));
        ui::SetWindowPos(Handle(), nullptr, saved.left, saved.top, saved.right - saved.left,
                         HeightForOctaves(octaves) + frameH, 0);
    } else if (lost > 0) {
        ui::SetWindowPos(Handle(), nullptr, 0, 0, w.right - w.left, w.bottom - w.top + lost, SWP_NOMOVE);
    }
    CreateFields();
    RebuildEditWindow(octaves);
    ShowCurrentEvent();
    passOn_ = true;
    Show(SW_SHOW);
    if (edit_) edit_->SetFocus();
    return edit_ != nullptr;
}

void CMidiDialog::CreateFields() {
    const RECT inner = GetInnerRect();
    const int32_t y = inner.top + 2, h = kMePanelHeight - 4;
    ProjektInfo* project = context_ ? context_->mec_Project : nullptr;
    start_->CreateEdit("", WS_VISIBLE | WS_TABSTOP, RECT{4, y, 124, y + h}, Handle(), kMeFieldStart);
    start_->Init(project, 0, controls::kSeParentKeys | controls::kSeKeysNotify, nullptr);
    length_->CreateEdit("", WS_VISIBLE | WS_TABSTOP, RECT{128, y, 248, y + h}, Handle(), kMeFieldLength);
    length_->Init(project, 0, controls::kSeLength | controls::kSeParentKeys | controls::kSeKeysNotify, nullptr);
    struct Numeric { controls::XQEdit* edit; int id; float lo, hi; int32_t x; };
    const Numeric numeric[] = {{channel_.get(), kMeFieldChannel, 1, 16, 256}, {byte1_.get(), kMeFieldByte1, 0, 127, 300},
                               {byte2_.get(), kMeFieldByte2, 0, 127, 344}};
    for (const Numeric& n : numeric) {
        n.edit->CreateEdit("", WS_VISIBLE | WS_TABSTOP, RECT{n.x, y, n.x + 40, y + h}, Handle(), n.id);
        n.edit->SetRange(1.0f, n.hi, n.lo, controls::kQeEnterEscape | controls::kQeKillFocus);
        n.edit->SetFormat("%.0f");
    }
}

// The fields follow the edit window's current event.
void CMidiDialog::ShowCurrentEvent() {
    if (!edit_) return;
    const bool was = passOn_;
    passOn_ = false;
    const CMidiEditControl::EntryValues v = edit_->CurrentEntry();
    const double f = edit_->TickMicros();
    start_->SetValue(midied::EditorMsToSamples(context_, f * v.tick * 0.001));
    length_->SetValue(midied::EditorMsToSamples(context_, f * v.length * 0.001));
    channel_->SetValue(float((v.status & 15) + 1));
    byte1_->SetValue(float(v.data1));
    byte2_->SetValue(float(v.data2));
    for (int i = 0; i < 5; ++i) seen_[i] = FieldValue(kFieldIds[i]);
    passOn_ = was;
}

int32_t CMidiDialog::FieldValue(int id) {
    const double f = edit_ ? edit_->TickMicros() : 1.0;
    auto ticks = [&](controls::CSmpteEdit& e) {
        return int32_t(std::lround(midied::EditorSamplesToMs(context_, int32_t(e.GetValue())) * 1000.0 / f));
    };
    auto number = [](controls::XQEdit& e) {
        return int32_t(std::strtol(e.Text().substr(0, 32).c_str(), nullptr, 10));
    };
    switch (id) {
    case kMeFieldStart: return ticks(*start_);
    case kMeFieldLength: return ticks(*length_);
    // Channels are typed from 1.
    case kMeFieldChannel: return std::clamp(number(*channel_) - 1, 0, 15);
    case kMeFieldByte1: return number(*byte1_);
    case kMeFieldByte2: return number(*byte2_);
    default: return 0;
    }
}

void CMidiDialog::FieldChanged(int id) {
    if (!passOn_) return;
    const int slot = int(std::find(std::begin(kFieldIds), std::end(kFieldIds), id) - std::begin(kFieldIds));
    if (slot >= 5) return;
    const int32_t value = FieldValue(id);
    if (value == seen_[slot]) return;
    seen_[slot] = value;
    if (!HasData()) return;
    edit_->ApplyEntryFields(FieldValue(kMeFieldStart), FieldValue(kMeFieldLength), FieldValue(kMeFieldChannel),
                            FieldValue(kMeFieldByte1), FieldValue(kMeFieldByte2));
}

void CMidiDialog::RebuildEditWindow(int32_t octaves) {
    if (edit_) edit_.reset();
    RECT client = GetInnerRect();
    client.top += kMePanelHeight;
    auto w = std::make_unique<CMidiEditControl>();
    if (!w->Create(Handle(), client, std::max(1, octaves))) return;
    edit_ = std::move(w);
    edit_->SetEntryListener([this] { ShowCurrentEvent(); });
    edit_->SetFocusListener([this] {
        for (int id : {kMeFieldChannel, kMeFieldByte1, kMeFieldByte2}) FieldChanged(id);
    });
    edit_->LoadContext(context_);
    ShowCurrentEvent();
}

bool CMidiDialog::HasData() const { return edit_ && context_ && context_->mec_Project && context_->mec_Events; }

void CMidiDialog::Reload() {
    if (edit_) edit_->LoadContext(context_);
}

void CMidiDialog::OnPlayPosition(double ms, int32_t) {
    if (HasData()) edit_->OnEditorPlayPosition(ms);
}

void CMidiDialog::CloseWithoutAsking() {
    if (closing_) return;
    closing_ = true;
    midied::CommitMidiEdits(context_);
    Destroy();
}

void CMidiDialog::AskAndClose() {
    if (closing_) return;
    if (context_ && context_->mec_UndoCount > 1) {
        if (AskTwoChoicesId(62066, 62067, 62068, nullptr, 0) == 1) midied::CommitMidiEdits(context_);
        else midied::DiscardMidiEdits(context_);
    }
    closing_ = true;
    Destroy();
}

void CMidiDialog::ToggleOption(uint32_t bit) {
    midied::SetMidiEditorFlag(bit, !midied::MidiEditorFlag(bit));
    if (edit_) edit_->ApplyOptions();
}

bool CMidiDialog::OnCmdMsg(UINT id, int code, void* extra) {
    const uint32_t flags = midied::MidiEditorFlags();
    // Time fields apply as they change, the numbers when Enter or a step ends the entry.
    if ((code == int(EN_CHANGE) && (id == UINT(kMeFieldStart) || id == UINT(kMeFieldLength))) ||
        (code == int(EN_KILLFOCUS) && (id == UINT(kMeFieldChannel) || id == UINT(kMeFieldByte1) || id == UINT(kMeFieldByte2)))) {
        FieldChanged(int(id));
        return true;
    }
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (!cmd) return false;
        const uint8_t channel = context_ ? context_->mec_ChannelFilter : 255;
        const uint8_t track = context_ ? context_->mec_TrackFilter : 255;
        switch (id) {
        case kMeCmdUndo: cmd->Enable(midied::CanEditorUndo(context_)); return true;
        case kMeCmdRedo: cmd->Enable(midied::CanEditorRedo(context_)); return true;
        case kMeCmdScrollMode: cmd->SetCheck(flags & kMidiEdScrollMode); return true;
        case kMeCmdSoftScroll: cmd->SetCheck(flags & kMidiEdSoftScroll); return true;
        case kMeCmdHideUnselected: cmd->SetCheck(flags & kMidiEdHideUnselected); return true;
        case kMeCmdPlayClicked: cmd->SetCheck(!(flags & kMidiEdNoClickedNotes)); return true;
        case kMeCmdShowGrid: cmd->SetCheck(!(flags & kMidiEdNoQuantGrid)); return true;
        case kMeCmdSnap: cmd->SetCheck(flags & kMidiEdSnap); return true;
        case kMeCmdDoubleClick: cmd->SetCheck(flags & kMidiEdDoubleClickOpens); return true;
        case kMeCmdEditMode: cmd->SetCheck(!(flags & kMidiEdDrawMode)); return true;
        case kMeCmdDrawMode: cmd->SetCheck(flags & kMidiEdDrawMode); return true;
        case kMeCmdQuantOptions: cmd->Enable(edit_ != nullptr); return true;
        default:
            if (id >= kMeCmdChannelAll && id <= kMeCmdChannelAll + 16) {
                cmd->Enable(HasData());
                cmd->SetCheck(id == kMeCmdChannelAll + uint32_t((channel + 1) & 0xFF));
                return true;
            }
            if (id >= kMeCmdTrackAll && id <= kMeCmdTrackAll + 16) {
                cmd->Enable(HasData());
                cmd->SetCheck(id == kMeCmdTrackAll + uint32_t((track + 1) & 0xFF));
                return true;
            }
            if (id == kMeCmdSelectAll || id == kMeCmdDeleteSelected || id == kMeCmdDeleteAll) {
                cmd->Enable(HasData());
                return true;
            }
            return ui::FrameWindow::OnCmdMsg(id, code, extra);
        }
    }
    if (code != 0 && code != 1) return ui::FrameWindow::OnCmdMsg(id, code, extra);
    switch (id) {
    case kMeCmdUndo:
        midied::EditorUndo(context_);
        if (context_->mec_Project) svc::view::RedrawProject(context_->mec_Project);
        return true;
    case kMeCmdRedo:
        midied::EditorRedo(context_);
        if (context_->mec_Project) svc::view::RedrawProject(context_->mec_Project);
        return true;
    case kMeCmdSelectAll:
        if (HasData()) edit_->Buffer().SelectAll();
        return true;
    case kMeCmdDeleteSelected:
        if (HasData()) edit_->Buffer().DeleteSelected();
        return true;
    case kMeCmdDeleteAll:
        if (HasData()) {
            if (*context_->mec_Events) MyGlobalFree(*context_->mec_Events, *context_->mec_EventBytes, kMidiEventMemType);
            *context_->mec_Events = nullptr;
            *context_->mec_EventBytes = 0;
            midied::PushEditorSnapshot(context_);
            edit_->LoadContext(context_);
            svc::view::RedrawProject(context_->mec_Project);
        }
        return true;
    case kMeCmdPanic:
        midied::SilenceEditorOutput(context_, true);
        return true;
    case kMeCmdScrollMode: ToggleOption(kMidiEdScrollMode); return true;
    case kMeCmdSoftScroll:
        ToggleOption(kMidiEdSoftScroll);
        if (midied::MidiEditorFlag(kMidiEdSoftScroll)) midied::SetMidiEditorFlag(kMidiEdScrollMode, true);
        return true;
    case kMeCmdHideUnselected:
        ToggleOption(kMidiEdHideUnselected);
        if (midied::EditorPlaybackActive()) midied::ApplyEditorPlayFilter(context_);
        return true;
    case kMeCmdPlayClicked: ToggleOption(kMidiEdNoClickedNotes); return true;
    case kMeCmdShowGrid: ToggleOption(kMidiEdNoQuantGrid); return true;
    case kMeCmdSnap: ToggleOption(kMidiEdSnap); return true;
    case kMeCmdDoubleClick: ToggleOption(kMidiEdDoubleClickOpens); return true;
    // Each of the two picks its mode, or the other one when its own is already on.
    case kMeCmdEditMode:
    case kMeCmdDrawMode: ToggleOption(kMidiEdDrawMode); return true;
    case kMeCmdQuantOptions:
        if (edit_) edit_->ToggleQuantizeOptions();
        return true;
    default:
        if (id >= kMeCmdChannelAll && id <= kMeCmdChannelAll + 16 && HasData()) {
            context_->mec_ChannelFilter = id == kMeCmdChannelAll ? 255 : uint8_t(id - kMeCmdChannelAll - 1);
            edit_->Grid().SetContext(context_);
            if (midied::EditorPlaybackActive()) midied::ApplyEditorPlayFilter(context_);
            return true;
        }
        if (id >= kMeCmdTrackAll && id <= kMeCmdTrackAll + 16 && HasData()) {
            context_->mec_TrackFilter = id == kMeCmdTrackAll ? 255 : uint8_t(id - kMeCmdTrackAll - 1);
            edit_->Grid().SetContext(context_);
            if (midied::EditorPlaybackActive()) midied::ApplyEditorPlayFilter(context_);
            return true;
        }
        return ui::FrameWindow::OnCmdMsg(id, code, extra);
    }
}

LRESULT CMidiDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: AskAndClose(); return 0;
    case WM_SIZE: {
        const LRESULT r = ui::FrameWindow::WindowProc(message, wParam, lParam);
        if (edit_) {
            const RECT inner = GetInnerRect();
            const int32_t octaves = std::max(1, OctavesForHeight(inner.bottom - inner.top));
            if (octaves != edit_->Octaves()) RebuildEditWindow(octaves);
            else edit_->Move(inner.left, inner.top + kMePanelHeight, inner.right - inner.left,
                             inner.bottom - inner.top - kMePanelHeight);
        }
        return r;
    }
    case kMsgLiveMidi:
        if (edit_) edit_->OnMidiMessage(uint32_t(wParam), uint32_t(lParam));
        return 0;
    case WM_MOUSEWHEEL:
        if (HasData()) {
            const bool away = GET_WHEEL_DELTA_WPARAM(wParam) > 0;
            const UINT keys = LOWORD(wParam);
            if (keys & MK_SHIFT) edit_->ScrollEditorOctave(!away);
            else if (keys & MK_CONTROL) edit_->ZoomEditorView(!away);
            else edit_->ScrollEditorPage(!away);
            edit_->RefreshAfterInput();
        }
        return 0;
    case WM_EXITSIZEMOVE:
        // A drag of the frame's edge ends on a whole number of octaves.
        if (edit_) {
            RECT w{};
            ui::GetWindowRect(Handle(), &w);
            const RECT inner = GetInnerRect();
            const int32_t octaves = std::max(1, OctavesForHeight(inner.bottom - inner.top));
            const int32_t extra = (w.bottom - w.top) - (inner.bottom - inner.top);
            ui::SetWindowPos(Handle(), nullptr, 0, 0, w.right - w.left, HeightForOctaves(octaves) + extra, SWP_NOMOVE);
            RebuildEditWindow(octaves);
        }
        return 0;
    case WM_DESTROY: {
        passOn_ = false;
        RECT w{};
        if (ui::GetWindowRect(Handle(), &w)) midied::SaveMidiEditorRect(w);
        edit_.reset();
        midied::ClearEventEditMarks(context_);
        midied::DiscardMidiEdits(context_);
        break;
    }
    default: break;
    }
    return ui::FrameWindow::WindowProc(message, wParam, lParam);
}

void CMidiDialog::OnFinalDestroy() {
    midied::ForgetMidiEditorDialog();
    ui::RegisterMenu(kMenuName, {});
    delete this;
}
