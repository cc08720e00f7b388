#include "ui/plugins/PluginProperties.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/lv2/Lv2Host.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "plugins/FilterGraph.h"

namespace {

constexpr int32_t kTemplate = 282;
constexpr int32_t kPresetList = 471, kPrevious = 506, kNext = 114;
constexpr int kSteps = 1000;
constexpr int kRowHeight = 26, kTop = 40, kWidth = 460;

void RegisterTemplate() {
    if (ui::FindDialogTemplate(kTemplate)) return;
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Plug In Properties";
    t.cx = 310;
    t.cy = 40;
    t.items.push_back({ui::ControlKind::kComboDropList, kPresetList, "", 6, 6, 180, 12, WS_TABSTOP});
    t.items.push_back({ui::ControlKind::kButton, kPrevious, "Previous", 192, 6, 54, 14, WS_TABSTOP | WS_DISABLED});
    t.items.push_back({ui::ControlKind::kButton, kNext, "Next", 250, 6, 54, 14, WS_TABSTOP | WS_DISABLED});
    ui::RegisterDialogTemplate(t);
}

// The control inputs of the node's plug-in, in port order.
std::vector<const plat::lv2::ControlPort*> Inputs(const GraphNode* n) {
    std::vector<const plat::lv2::ControlPort*> v;
    for (const plat::lv2::ControlPort& c : n->info->controls)
        if (!c.output && int32_t(c.index) != n->info->latencyPort) v.push_back(&c);
    return v;
}

class CAMProperties : public ui::Dialog {
public:
    explicit CAMProperties(GraphNode* node) : ui::Dialog(kTemplate, nullptr), node_(node) {}

    bool OnInitDialog() override {
        char title[300];
        std::snprintf(title, sizeof title, "%.255s", node_->info->name.c_str());
        SetWindowText(title);
        const std::vector<const plat::lv2::ControlPort*> ports = Inputs(node_);
        int y = kTop;
        for (size_t i = 0; i < ports.size(); ++i, y += kRowHeight) {
            Add(ui::ControlKind::kStatic, -1, ports[i]->name.c_str(), RECT{8, y + 4, 150, y + 20});
            Add(ui::ControlKind::kSlider, kPropertySliderFirst + int32_t(i), "", RECT{154, y, 380, y + 22});
            Add(ui::ControlKind::kStatic, kPropertyValueFirst + int32_t(i), "", RECT{386, y + 4, kWidth - 8, y + 20});
            ui::SendDlgItemMessage(Handle(), kPropertySliderFirst + int32_t(i), TBM_SETRANGE, 1, MAKELPARAM(0, kSteps));
        }
        RECT outer{}, client{};
        ui::GetWindowRect(Handle(), &outer);
        ui::GetClientRect(Handle(), &client);
        ui::SetWindowPos(Handle(), nullptr, 0, 0, kWidth + (outer.right - outer.left) - client.right,
                         y + 8 + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The plug-in's presets; Previous and Next step through them.
        const std::vector<plat::lv2::Preset>& presets = plat::lv2::Presets(*node_->info);
        for (const plat::lv2::Preset& p : presets)
            ui::SendDlgItemMessage(Handle(), kPresetList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.label.c_str()));
        ui::EnableWindow(GetDlgItem(kPrevious), !presets.empty());
        ui::EnableWindow(GetDlgItem(kNext), !presets.empty());
        Refresh();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t count = int32_t(plat::lv2::Presets(*node_->info).size());
        const int32_t at = int32_t(ui::SendDlgItemMessage(Handle(), kPresetList, CB_GETCURSEL, 0, 0));
        if (code == int(CBN_SELCHANGE) && id == UINT(kPresetList)) return Apply(at), true;
        if (code == int(BN_CLICKED) && count > 0 && (id == UINT(kPrevious) || id == UINT(kNext))) {
            const int32_t next = at < 0 ? (id == UINT(kNext) ? 0 : count - 1) : (at + (id == UINT(kNext) ? 1 : count - 1)) % count;
            ui::SendDlgItemMessage(Handle(), kPresetList, CB_SETCURSEL, WPARAM(next), 0);
            return Apply(next), true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // The preset's values go to the plug-in, heard from the next buffer.
    void Apply(int32_t index) {
        const std::vector<plat::lv2::Preset>& presets = plat::lv2::Presets(*node_->info);
        if (index < 0 || size_t(index) >= presets.size()) return;
        for (const auto& [symbol, value] : presets[size_t(index)].values) SetGraphNodeControl(node_, symbol.c_str(), value);
        Refresh();
    }

    void Refresh() {
        const std::vector<const plat::lv2::ControlPort*> ports = Inputs(node_);
        for (size_t i = 0; i < ports.size(); ++i) {
            const plat::lv2::ControlPort& c = *ports[i];
            float v = 0;
            __atomic_load(&node_->ports[c.index], &v, __ATOMIC_ACQUIRE);
            const float span = c.maximum - c.minimum;
            const int pos = span > 0 ? int((v - c.minimum) / span * kSteps + 0.5f) : 0;
            ui::SendDlgItemMessage(Handle(), kPropertySliderFirst + int32_t(i), TBM_SETPOS, 1, LPARAM(pos));
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", double(v));
            SetDlgItemText(kPropertyValueFirst + int32_t(i), text);
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_HSCROLL && lParam) {
            const std::vector<const plat::lv2::ControlPort*> ports = Inputs(node_);
            for (size_t i = 0; i < ports.size(); ++i)
                if (reinterpret_cast<HWND>(lParam) == GetDlgItem(kPropertySliderFirst + int32_t(i))) {
                    const plat::lv2::ControlPort& c = *ports[i];
                    const int pos = int(ui::SendDlgItemMessage(Handle(), kPropertySliderFirst + int32_t(i), TBM_GETPOS, 0, 0));
                    SetGraphNodeControl(node_, c.symbol.c_str(), c.minimum + (c.maximum - c.minimum) * float(pos) / kSteps);
                    Refresh();
                    return 0;
                }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    void OnOK() override { ClosePluginPropertyPage(node_); }
    void OnCancel() override { ClosePluginPropertyPage(node_); }

protected:
    void OnFinalDestroy() override {
        if (node_->window == this) node_->window = nullptr;
        delete this;
    }

private:
    void Add(ui::ControlKind kind, int32_t id, const char* text, const RECT& r) {
        auto c = std::make_unique<ui::Control>(kind);
        if (c->CreateControl(text, WS_VISIBLE | WS_TABSTOP, r, Handle(), id)) controls_.push_back(std::move(c));
    }

    GraphNode* node_;
    std::vector<std::unique_ptr<ui::Control>> controls_;
};

CAMProperties* WindowOf(const GraphNode* n) { return n ? static_cast<CAMProperties*>(n->window) : nullptr; }

}  // namespace

void ShowPluginPropertyWindow(GraphNode* node) {
    if (!node || !node->info) return;
    SetGraphNodeWindowCloser(ClosePluginPropertyPage);
    if (CAMProperties* w = WindowOf(node)) {
        w->Show(SW_SHOW);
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
        node->window = nullptr;
        w->EndDialog(IDCANCEL);
    }
}

HWND PluginPropertyWindow(const GraphNode* node) { return WindowOf(node) ? WindowOf(node)->Handle() : nullptr; }
