/*
 * Shows a plug-in's control inputs as slider rows under a preset list, either in a modeless dialog
 * for a graph node or in a child window for an LV2 instrument. Both hosts first make the list and
 * its Previous and Next buttons, then put a PortPage on their own window and forward command and
 * scroll messages to it. The page writes through a PortTarget, which hides whether a node or an
 * instrument is behind it, and reads the values back to redraw the rows. A node's window field
 * points to its open dialog and must be cleared when that closes.
 */
#include "ui/plugins/PluginProperties.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/base/Vst2Abi.h"
#include "platform/lv2/Lv2Host.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "plugins/FilterGraph.h"
#include "plugins/Lv2Instrument.h"
#include "plugins/VstPlugin.h"

namespace {

constexpr int32_t kTemplate = 282;
// A slider step is a thousandth of the port's span, whatever its unit.
constexpr int kSteps = 1000;
constexpr int kRowHeight = 26, kTop = 40, kWidth = 460;

// Holds just the preset controls, as the number of rows differs by plug-in and PortPage adds them.
// The buttons start disabled until Build finds presets.
void RegisterTemplate() {
    if (ui::FindDialogTemplate(kTemplate)) return;
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Plug In Properties";
    t.cx = 310;
    t.cy = 40;
    t.items.push_back({ui::ControlKind::kComboDropList, kPropertyPresetList, "", 6, 6, 180, 12, WS_TABSTOP});
    t.items.push_back({ui::ControlKind::kButton, kPropertyPrevious, "Previous", 192, 6, 54, 14, WS_TABSTOP | WS_DISABLED});
    t.items.push_back({ui::ControlKind::kButton, kPropertyNext, "Next", 250, 6, 54, 14, WS_TABSTOP | WS_DISABLED});
    ui::RegisterDialogTemplate(t);
}

// What the page edits: a graph node's plug-in or an LV2 instrument.
class PortTarget {
public:
    // PortPage deletes its target through this base.
    virtual ~PortTarget() = default;
    virtual const plat::lv2::PluginInfo& Info() const = 0;
    // Indexed by port index, not by row, so outputs take up places too.
    virtual std::vector<float> Ports() const = 0;
    virtual void Set(const plat::lv2::ControlPort& port, float value) = 0;
    // A preset of the list chosen: its values heard from the next buffer.
    virtual void Choose(int32_t index) {
        // Preset values are matched to ports by symbol; one that names no control input is passed
        // over. The index is -1 when the list has no selection, which is ignored.
        const std::vector<plat::lv2::Preset>& presets = plat::lv2::Presets(Info());
        if (index < 0 || size_t(index) >= presets.size()) return;
        for (const auto& [symbol, value] : presets[size_t(index)].values)
            for (const plat::lv2::ControlPort& c : Info().controls)
                if (!c.output && c.symbol == symbol) Set(c, value);
    }
};

// Borrows the node, whose info must not be null; ShowPluginPropertyWindow checks that before it
// makes the dialog.
class NodeTarget : public PortTarget {
public:
    explicit NodeTarget(GraphNode* n) : node_(n) {}
    const plat::lv2::PluginInfo& Info() const override { return *node_->info; }
    std::vector<float> Ports() const override {
        std::vector<float> v(node_->ports.size());
        // Each value is loaded atomically, but the vector as a whole is not a snapshot of one
        // moment.
        for (size_t i = 0; i < v.size(); ++i) __atomic_load(&node_->ports[i], &v[i], __ATOMIC_ACQUIRE);
        return v;
    }
    void Set(const plat::lv2::ControlPort& c, float value) override { SetGraphNodeControl(node_, c.symbol.c_str(), value); }

private:
    GraphNode* node_;
};

class InstrumentTarget : public PortTarget {
public:
    // The lookup is done once; CreateInstrumentPropertyPage has already turned away a plug-in for
    // which it gives null.
    explicit InstrumentTarget(VSTPlugin* p) : plugin_(p), info_(Lv2InstrumentPlugin(p)) {}
    const plat::lv2::PluginInfo& Info() const override { return *info_; }
    std::vector<float> Ports() const override { return Lv2InstrumentPorts(plugin_); }
    void Set(const plat::lv2::ControlPort& c, float value) override { SetLv2InstrumentPort(plugin_, c.index, value); }
    // The instrument's presets are its programs.
    void Choose(int32_t index) override {
        // Sent as a program change rather than port by port. The index is checked first, so a list
        // without a selection sends nothing.
        if (index >= 0 && size_t(index) < plat::lv2::Presets(Info()).size())
            plugin_->Dispatch(vst2::effSetProgram, 0, intptr_t(index));
    }

private:
    VSTPlugin* plugin_;
    const plat::lv2::PluginInfo* info_;
};

// The control inputs of the plug-in, in port order (the latency output is none).
std::vector<const plat::lv2::ControlPort*> Inputs(const plat::lv2::PluginInfo& info) {
    // A position in this list is the row number that Build, Scroll and Refresh add to the control
    // ids, so all three must use the same filter. Controls gain, an output meter and mix give row
    // 0 for gain and row 1 for mix. The pointers lead into info.controls and are valid as long as
    // it is.
    std::vector<const plat::lv2::ControlPort*> v;
    for (const plat::lv2::ControlPort& c : info.controls)
        if (!c.output && int32_t(c.index) != info.latencyPort) v.push_back(&c);
    return v;
}

// The page's controls inside a host window that holds the preset list and its buttons: one row
// per control input, and what its controls do.
class PortPage {
public:
    PortPage(HWND host, std::unique_ptr<PortTarget> target) : host_(host), target_(std::move(target)) {}

    // The rows from top on; the bottom of the last.
    int Build(int top) {
        // Call once, after the host has made its preset list and buttons, because they are reached
        // by id here. From a top of 40, three ports end at 40 + 3 * 26 = 118.
        const std::vector<const plat::lv2::ControlPort*> ports = Inputs(target_->Info());
        int y = top;
        for (size_t i = 0; i < ports.size(); ++i, y += kRowHeight) {
            Add(ui::ControlKind::kStatic, -1, ports[i]->name.c_str(), RECT{8, y + 4, 150, y + 20});
            Add(ui::ControlKind::kSlider, kPropertySliderFirst + int32_t(i), "", RECT{154, y, 380, y + 22});
            Add(ui::ControlKind::kStatic, kPropertyValueFirst + int32_t(i), "", RECT{386, y + 4, kWidth - 8, y + 20});
            // Set before Refresh positions the slider, as a trackbar keeps its position within its
            // range.
            ui::SendDlgItemMessage(host_, kPropertySliderFirst + int32_t(i), TBM_SETRANGE, 1, MAKELPARAM(0, kSteps));
        }
        // The plug-in's presets; Previous and Next step through them.
        const std::vector<plat::lv2::Preset>& presets = plat::lv2::Presets(target_->Info());
        // Added in preset order, so a list position is used directly as a preset index.
        for (const plat::lv2::Preset& p : presets)
            ui::SendDlgItemMessage(host_, kPropertyPresetList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.label.c_str()));
        ui::EnableWindow(ui::GetDlgItem(host_, kPropertyPrevious), !presets.empty());
        ui::EnableWindow(ui::GetDlgItem(host_, kPropertyNext), !presets.empty());
        Refresh();
        return y;
    }

    // True when the message was the page's own; otherwise the host passes it to its base class.
    bool Command(UINT id, int code) {
        const int32_t count = int32_t(plat::lv2::Presets(target_->Info()).size());
        const int32_t at = int32_t(ui::SendDlgItemMessage(host_, kPropertyPresetList, CB_GETCURSEL, 0, 0));
        if (code == int(CBN_SELCHANGE) && id == UINT(kPropertyPresetList)) return Apply(at), true;
        if (code == int(BN_CLICKED) && count > 0 && (id == UINT(kPropertyPrevious) || id == UINT(kPropertyNext))) {
            // Steps round the ends; Previous adds count - 1 so that the remainder cannot go
            // negative. With 4 presets, Previous from 0 gives 3 and Next from 3 gives 0; with
            // nothing selected, Next gives 0 and Previous 3.
            const int32_t next =
                at < 0 ? (id == UINT(kPropertyNext) ? 0 : count - 1) : (at + (id == UINT(kPropertyNext) ? 1 : count - 1)) % count;
            // Setting the selection by message sends no CBN_SELCHANGE, so the preset has to be
            // applied here.
            ui::SendDlgItemMessage(host_, kPropertyPresetList, CB_SETCURSEL, WPARAM(next), 0);
            return Apply(next), true;
        }
        return false;
    }

    bool Scroll(HWND from) {
        const std::vector<const plat::lv2::ControlPort*> ports = Inputs(target_->Info());
        // The scroll message carries the slider's window, not its id, so the row is found by
        // comparing handles.
        for (size_t i = 0; i < ports.size(); ++i)
            if (from == ui::GetDlgItem(host_, kPropertySliderFirst + int32_t(i))) {
                const plat::lv2::ControlPort& c = *ports[i];
                const int pos = int(ui::SendDlgItemMessage(host_, kPropertySliderFirst + int32_t(i), TBM_GETPOS, 0, 0));
                // Linear over the port's range: with -12 to 12, position 750 gives -12 + 24 * 0.75
                // = 6.
                target_->Set(c, c.minimum + (c.maximum - c.minimum) * float(pos) / kSteps);
                // Reads the ports back, so the row shows what the target now holds rather than
                // what was asked for.
                Refresh();
                return true;
            }
        return false;
    }

    void Refresh() {
        const std::vector<const plat::lv2::ControlPort*> ports = Inputs(target_->Info());
        const std::vector<float> values = target_->Ports();
        for (size_t i = 0; i < ports.size(); ++i) {
            const plat::lv2::ControlPort& c = *ports[i];
            // A port beyond the values delivered shows as 0.
            const float v = c.index < values.size() ? values[c.index] : 0.f;
            const float span = c.maximum - c.minimum;
            // The inverse of Scroll, rounded to the nearest step: 6 in -12 to 12 gives 750. A port
            // with no span stays at 0 instead of dividing by zero.
            const int pos = span > 0 ? int((v - c.minimum) / span * kSteps + 0.5f) : 0;
            // TBM_SETPOS sends no WM_HSCROLL, so a refresh does not come back through Scroll.
            ui::SendDlgItemMessage(host_, kPropertySliderFirst + int32_t(i), TBM_SETPOS, 1, LPARAM(pos));
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", double(v));
            ui::SetDlgItemText(host_, kPropertyValueFirst + int32_t(i), text);
        }
    }

private:
    void Apply(int32_t index) {
        target_->Choose(index);
        Refresh();
    }

    void Add(ui::ControlKind kind, int32_t id, const char* text, const RECT& r) {
        auto c = std::make_unique<ui::Control>(kind);
        // The page owns the control objects, so they last as long as it does; one that could not
        // be created is discarded.
        if (c->CreateControl(text, WS_VISIBLE | WS_TABSTOP, r, host_, id)) controls_.push_back(std::move(c));
    }

    HWND host_;
    std::unique_ptr<PortTarget> target_;
    std::vector<std::unique_ptr<ui::Control>> controls_;
};

// The window's outer size for a client area of width x height.
void SizeClient(HWND w, int width, int height) {
    RECT outer{}, client{};
    ui::GetWindowRect(w, &outer);
    ui::GetClientRect(w, &client);
    // The frame is the outer size less the client size, whose left and top are 0. An outer width
    // of 326 over a client width of 310 makes 16, so a client width of 460 needs 476.
    ui::SetWindowPos(w, nullptr, 0, 0, width + (outer.right - outer.left) - client.right,
                     height + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class CAMProperties : public ui::Dialog {
public:
    explicit CAMProperties(GraphNode* node) : ui::Dialog(kTemplate, nullptr), node_(node) {}

    bool OnInitDialog() override {
        char title[300];
        std::snprintf(title, sizeof title, "%.255s", node_->info->name.c_str());
        SetWindowText(title);
        // Built here because the template's preset list and buttons exist by now; the dialog is
        // then sized to the rows.
        page_ = std::make_unique<PortPage>(Handle(), std::make_unique<NodeTarget>(node_));
        SizeClient(Handle(), kWidth, page_->Build(kTop) + 8);
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (page_ && page_->Command(id, code)) return true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // lParam is null when a window's own scroll bar sends the message, so those go to the base
        // class.
        if (message == WM_HSCROLL && lParam && page_ && page_->Scroll(reinterpret_cast<HWND>(lParam))) return 0;
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // OK and Cancel do the same: changes reached the plug-in as they were made, and neither takes
    // them back.
    void OnOK() override { ClosePluginPropertyPage(node_); }
    void OnCancel() override { ClosePluginPropertyPage(node_); }

protected:
    void OnFinalDestroy() override {
        // Already null when ClosePluginPropertyPage started the close; this covers a window
        // destroyed in another way. The node is still read here, so it must outlive its window.
        if (node_->window == this) node_->window = nullptr;
        delete this;
    }

private:
    GraphNode* node_;
    std::unique_ptr<PortPage> page_;
};

// The cast relies on node->window holding nothing but a CAMProperties.
CAMProperties* WindowOf(const GraphNode* n) { return n ? static_cast<CAMProperties*>(n->window) : nullptr; }

// The instrument's page as a child of its editor window, the preset list and buttons its own.
class InstrumentPage : public ui::Window {
public:
    explicit InstrumentPage(VSTPlugin* p) : plugin_(p) {}

    bool Build(HWND parent, int32_t id) {
        // Created only as high as the preset row; the full height is known once the page has added
        // its rows, and CreateInstrumentPropertyPage applies it.
        if (!Create("", WS_CHILD, RECT{0, 0, kWidth, kTop}, parent, id)) return false;
        Add(ui::ControlKind::kComboDropList, kPropertyPresetList, "", RECT{8, 6, 300, 30});
        Add(ui::ControlKind::kButton, kPropertyPrevious, "Previous", RECT{306, 6, 380, 30});
        Add(ui::ControlKind::kButton, kPropertyNext, "Next", RECT{384, 6, kWidth - 8, 30});
        page_ = std::make_unique<PortPage>(Handle(), std::make_unique<InstrumentTarget>(plugin_));
        height_ = page_->Build(kTop) + 8;
        return true;
    }
    int Height() const { return height_; }
    void Refresh() {
        if (page_) page_->Refresh();
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // WM_COMMAND packs the control id in the low word and the notification code in the high
        // word.
        if (page_ && message == WM_COMMAND && page_->Command(LOWORD(wParam), HIWORD(wParam))) return 0;
        if (page_ && message == WM_HSCROLL && lParam && page_->Scroll(reinterpret_cast<HWND>(lParam))) return 0;
        return ui::Window::WindowProc(message, wParam, lParam);
    }

private:
    void Add(ui::ControlKind kind, int32_t id, const char* text, const RECT& r) {
        auto c = std::make_unique<ui::Control>(kind);
        if (c->CreateControl(text, WS_VISIBLE | WS_TABSTOP, r, Handle(), id)) controls_.push_back(std::move(c));
    }

    VSTPlugin* plugin_;
    std::vector<std::unique_ptr<ui::Control>> controls_;  // made before the page, which adds its rows after
    std::unique_ptr<PortPage> page_;
    int height_ = kTop;
};

}  // namespace

void ShowPluginPropertyWindow(GraphNode* node) {
    if (!node || !node->info) return;
    // Registers the closer before a window exists, so the graph code has a way to close it without
    // knowing the dialog class.
    SetGraphNodeWindowCloser(ClosePluginPropertyPage);
    if (CAMProperties* w = WindowOf(node)) {
        w->Show(SW_SHOW);
        // A null insert-after without SWP_NOZORDER raises the open window to the top, while its
        // place and size stay.
        ui::SetWindowPos(w->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    RegisterTemplate();
    auto* w = new CAMProperties(node);
    node->window = w;
    if (!w->Create()) {
        node->window = nullptr;
        if (!w->Handle()) delete w;
    }
}

bool HasPluginPropertyWindow(const GraphNode* node) { return WindowOf(node) != nullptr; }

void ClosePluginPropertyPage(GraphNode* node) {
    if (CAMProperties* w = WindowOf(node)) {
        // Cleared before the dialog ends, so a second close for the same node finds no window and
        // returns.
        node->window = nullptr;
        w->EndDialog(IDCANCEL);
    }
}

HWND PluginPropertyWindow(const GraphNode* node) { return WindowOf(node) ? WindowOf(node)->Handle() : nullptr; }

// Returns null for a plug-in that is no LV2 instrument or when the window cannot be made, and then
// leaves width and height unset. Otherwise the caller takes over the page.
ui::Window* CreateInstrumentPropertyPage(VSTPlugin* instrument, HWND parent, int32_t id, int* width, int* height) {
    if (!Lv2InstrumentPlugin(instrument)) return nullptr;
    auto page = std::make_unique<InstrumentPage>(instrument);
    if (!page->Build(parent, id)) {
        if (page->Handle()) page->Destroy();
        return nullptr;
    }
    *width = kWidth;
    *height = page->Height();
    page->Move(0, 0, *width, *height);
    return page.release();
}

void RefreshInstrumentPropertyPage(ui::Window* page) {
    // A null pointer or another kind of window is ignored.
    if (auto* p = dynamic_cast<InstrumentPage*>(page)) p->Refresh();
}
