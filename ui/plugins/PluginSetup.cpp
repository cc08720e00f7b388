/*
 * Runs a modal dialog that edits plug-in host settings, from a template built in code.
 * RunPluginSetupDialog registers the template first, because the dialog's constructor hands its id
 * to the base class. The constructor then reads the stored settings into members bound to the
 * controls. OnOK copies the controls back, checks the four numbers and writes the settings once
 * they all pass, so a rejected entry leaves everything stored as it was.
 */
#include "ui/plugins/PluginSetup.h"

#include <cstdint>
#include <cstdio>

#include "controls/services/AppService.h"
#include "core/services/SettingsService.h"
#include "core/UserServices.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace {

constexpr int32_t kTemplate = 331;
constexpr int32_t kImmediateStart = 519, kLogging = 518, kScrubOff = 643, kAutoBuffer = 644, kVstMax = 4190,
                  kDxMax = 4192, kDxPreload = 4193;
// A set bit means effects keep running while scrubbing; the check box shows the opposite.
constexpr uint32_t kFlags3ScrubEffects = 0x80;

struct Number {
    int32_t id;
    const char* key;
    int32_t fallback, low, high;
};
// The index ties each row to the label of the same position in RegisterTemplate and to values_, so
// all three must change together. A low of -1 admits the special values the labels name.
constexpr Number kNumbers[] = {{kAutoBuffer, "VSTAutoBufferSize", 256, 32, 1024},
                               {kVstMax, "VSTMaxBufferSize", 0, -1, 128000},
                               {kDxMax, "DirectXMaxBufferSize", 0, -1, 128000},
                               {kDxPreload, "DirectXStartBufferSize", 125, -1, 128000}};

int32_t Setting(const char* section, const char* key, int32_t fallback) {
    return svc::settings::IniGetInt(section, key, fallback);
}
// The cast goes through int32_t because OnOK stores the word as a signed number; a word with its
// top bit set comes back negative and keeps its bits this way.
uint32_t Flags3() { return uint32_t(int32_t(svc::app::GetProgramSetting("Factors", "Flags3", 0))); }
void Store(const char* section, const char* key, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    svc::settings::IniWriteString(section, key, text);
}

void RegisterTemplate() {
    // The registration outlives the dialog, so a second opening finds the template and skips the
    // building.
    if (ui::FindDialogTemplate(kTemplate)) return;
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "DirectX / VST Plugin Setup";
    t.cx = 300;
    t.cy = 176;
    auto add = [&](ControlKind k, int32_t id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy) {
        t.items.push_back({k, id, text, x, y, cx, cy, WS_TABSTOP});
    };
    add(ControlKind::kCheckBox, kImmediateStart, "Start all object related Plug Ins at play start", 8, 8, 284, 10);
    add(ControlKind::kStatic, -1,
        "(If this Option isn't active object related Plug Ins will be started\nwhen the object is played for the "
        "first time.)",
        20, 20, 272, 18);
    add(ControlKind::kCheckBox, kLogging, "Write DirectX Logfile", 8, 42, 284, 10);
    add(ControlKind::kCheckBox, kScrubOff, "Disable all DirectX effects while Scrubbing/Jogging", 8, 56, 284, 10);
    const char* labels[] = {"VST automation resolution (Samples)",
                            "maximum VST buffer size (0: no Limit, -1: use ASIO buffer size)",
                            "maximum DirectX buffer size (0: no Limit, -1: use ASIO buffer size)",
                            "DirectX preload buffer size (-1: complete buffer)"};
    int16_t y = 74;
    // Rows are 18 units apart, at y 74, 92, 110 and 128; the last field ends at 140, above the
    // buttons at 156.
    for (int i = 0; i < 4; ++i, y += 18) {
        add(ControlKind::kStatic, -1, labels[i], 8, int16_t(y + 2), 230, 10);
        add(ControlKind::kEdit, kNumbers[i].id, "", 242, y, 50, 12);
    }
    add(ControlKind::kDefButton, IDOK, "OK", 182, 156, 52, 14);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 240, 156, 52, 14);
    ui::RegisterDialogTemplate(t);
}

class DirectEdSetup : public ui::Dialog {
public:
    explicit DirectEdSetup(HWND parent) : ui::Dialog(kTemplate, parent) {
        // A stored value other than 1 reads as off.
        immediate_ = Setting("DirectX", "ImmObjectStart", 0) == 1;
        logging_ = Setting("DirectX", "Logging", 0) == 1;
        scrubOff_ = !(Flags3() & kFlags3ScrubEffects);
        // Stored values are taken without a range check, so one outside its limits has to be
        // corrected before OK goes through.
        for (int i = 0; i < 4; ++i) values_[i] = Setting("Factors", kNumbers[i].key, kNumbers[i].fallback);
        BindBool(kImmediateStart, &immediate_);
        BindBool(kLogging, &logging_);
        BindBool(kScrubOff, &scrubOff_);
        for (int i = 0; i < 4; ++i) BindInt(kNumbers[i].id, &values_[i]);
    }

    // A number outside its range keeps the dialog open on that field.
    void OnOK() override {
        if (!UpdateData(true)) return;
        for (int i = 0; i < 4; ++i) {
            const Number& n = kNumbers[i];
            // Both limits belong to the range: 32 and 1024 pass for the automation resolution, 31
            // stops at the message. The first bad field ends the check.
            if (values_[i] >= n.low && values_[i] <= n.high) continue;
            char text[96];
            std::snprintf(text, sizeof text, "Please enter an integer between %d and %d.", n.low, n.high);
            ShowMessage(text, 0);
            ui::SetFocus(GetDlgItem(n.id));
            return;
        }
        Store("DirectX", "ImmObjectStart", immediate_ ? 1 : 0);
        Store("DirectX", "Logging", logging_ ? 1 : 0);
        // The word is read afresh so that its other bits keep their current values: 0x81 with the
        // box checked becomes 0x01.
        const uint32_t flags3 = scrubOff_ ? Flags3() & ~kFlags3ScrubEffects : Flags3() | kFlags3ScrubEffects;
        // The program's own word, which the exit writes.
        svc::app::SetProgramSetting("Factors", "Flags3", double(int32_t(flags3)));
        for (int i = 0; i < 4; ++i) Store("Factors", kNumbers[i].key, values_[i]);
        EndDialog(IDOK);
    }

private:
    bool immediate_ = false, logging_ = false, scrubOff_ = true;
    int values_[4] = {};
};

}  // namespace

int RunPluginSetupDialog(HWND parent) {
    RegisterTemplate();
    DirectEdSetup dlg(parent);
    return dlg.DoModal();
}
