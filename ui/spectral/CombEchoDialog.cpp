#include "ui/spectral/CombEchoDialog.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DSP/room/CombEcho.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/spectral/SpectralSource.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
constexpr const char* kModule = "COMBECHO";

CombEchoSettings g_Settings;

void RegisterCombEchoTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCombEchoDialogId, "DSP 7", 170, 110);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Delay", 5, 7, 40, 9);
    add(ControlKind::kEdit, kCeDelayId, "", 50, 5, 50, 12);
    add(ControlKind::kStatic, kStatic, "Feedback", 5, 22, 40, 9);
    add(ControlKind::kEdit, kCeFeedbackId, "", 50, 20, 50, 12);
    add(ControlKind::kStatic, kStatic, "from", 5, 37, 40, 9);
    add(ControlKind::kEdit, kCeFromId, "", 50, 35, 25, 12);
    add(ControlKind::kStatic, kStatic, "to", 80, 37, 15, 9);
    add(ControlKind::kEdit, kCeToId, "", 95, 35, 25, 12);
    add(ControlKind::kGroupBox, kStatic, "Algorithmus", 105, 2, 60, 50);
    add(ControlKind::kRadioButton, kCeCombId, "1", 110, 12, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kCeAllpassId, "2", 110, 24, 40, 10);
    add(ControlKind::kRadioButton, kCeSilentId, "3", 110, 36, 40, 10);
    add(ControlKind::kDefButton, IDOK, "OK", 5, 90, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 57, 90, 50, 12);
    ui::RegisterDialogTemplate(t);
}

class CombEchoDialog : public ui::Dialog {
public:
    CombEchoDialog() : ui::Dialog(kCombEchoDialogId) {}

    bool OnInitDialog() override {
        g_Settings.algorithm = 1;
        refreshing_ = true;
        SetDlgItemText(kCeDelayId, editui::Format("%d", int(g_Settings.delay)).c_str());
        SetDlgItemText(kCeFeedbackId, editui::Format("%f", double(g_Settings.feedback)).c_str());
        SetDlgItemText(kCeFromId, editui::Format("%d", int(g_Settings.from)).c_str());
        SetDlgItemText(kCeToId, editui::Format("%d", int(g_Settings.to)).c_str());
        CheckDlgButton(kCeCombId, BST_CHECKED);
        refreshing_ = false;
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_CHANGE) && !refreshing_) {
            const std::string text = GetDlgItemText(i).substr(0, 12);
            // The bounds the run keeps: a delay of at least 1, combs within 0..12.
            if (i == kCeDelayId) g_Settings.delay = std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), 1, 32767);
            else if (i == kCeFeedbackId) g_Settings.feedback = std::clamp(std::strtof(text.c_str(), nullptr), -10.0f, 10.0f);
            else if (i == kCeFromId) g_Settings.from = std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), 0, 12);
            else if (i == kCeToId) g_Settings.to = std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), 0, 12);
            return true;
        }
        if (code == int(BN_CLICKED) && (i == kCeCombId || i == kCeAllpassId || i == kCeSilentId)) {
            g_Settings.algorithm = i - kCeCombId + 1;
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    bool refreshing_ = false;
};

// The whole pass read first (with the D[11] samples before the range), echoed, then handed out.
class CombEchoProcessor : public EffectProcessor {
public:
    int64_t Prepare(const EffectRunInfo& info) override {
        info_ = info;
        int32_t d[kCombCount];
        float g[kCombCount];
        CombEchoDelays(g_Settings, d, g);
        lead_ = d[kCombCount - 1];
        const size_t n = size_t(info.end - info.start) + size_t(lead_);
        try {
            for (auto& c : channels_) c.assign(n, 0);
            read_.assign(size_t(info.channels) * 65536, 0.0f);
        } catch (const std::bad_alloc&) {
            ShowMessage("Katastrophe: Kein Speicher", kMbOk);
            return -1;
        }
        return info.end - info.start;
    }

    void BeginPass(int32_t, int32_t track, int32_t firstChannel) override {
        SampleInfo* si = TrackAt(info_.project, track);
        const int32_t ch = info_.channels;
        const int64_t from = info_.start - lead_, n = int64_t(channels_[0].size());
        for (int64_t at = 0; at < n; at += 65536) {
            const int32_t m = int32_t(std::min<int64_t>(65536, n - at));
            spectralsrc::ReadPassFrames(si, firstChannel, ch, from + at, m, read_.data(), kModule);
            for (int32_t f = 0; f < m; ++f)
                for (int32_t k = 0; k < ch; ++k)
                    channels_[size_t(k)][size_t(at + f)] =
                        int16_t(std::clamp(int32_t(read_[size_t(f * ch + k)]), -32768, 32767));
        }
        for (int32_t k = 0; k < ch; ++k)
            ProcessCombEcho(g_Settings, channels_[size_t(k)].data(), int32_t(channels_[size_t(k)].size()));
        emitted_ = 0;
    }

    int32_t Process(const float*, int32_t frames, float* out, int32_t capacity) override {
        const int32_t n = std::min(frames, capacity);
        const int32_t ch = info_.channels;
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k)
                out[f * ch + k] = channels_[size_t(k)][size_t(lead_ + emitted_ + f)] * (1.0f / 32768.0f);
        emitted_ += n;
        return n;
    }

private:
    EffectRunInfo info_{};
    int32_t lead_ = 0;
    int64_t emitted_ = 0;
    std::vector<int16_t> channels_[2];
    std::vector<float> read_;
};

int32_t RunCombEcho(EffectCall&) {
    RegisterCombEchoTemplate();
    CombEchoDialog dlg;
    return dlg.DoModal() == IDOK ? 1 : 0;
}

EffectProcessor* CombEchoProcessorMaker(EffectCall&) { return new CombEchoProcessor(); }

}  // namespace

CombEchoSettings& CombEchoDialogSettings() { return g_Settings; }

void InstallCombEchoEntries() {
    SetEffectEntry(kCombEchoEffect, {RunCombEcho, CombEchoProcessorMaker, 0});
}
