// "Record Capabilities": what a record device reports about itself, which stereo formats the
// device layer accepts, and its direct monitoring.
#include <cstdio>

#include "core/services/SettingsService.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/DialogSupport.h"
#include "platform/audio/WaveDevice.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Window.h"
#include "record/InputMonitoring.h"
#include "record/RecordUnits.h"
#include "ui/record/RecordWindows.h"

using ui::ControlKind;

namespace recui {
namespace {

// Shows one record device's name, version, ids and driver, the stereo PCM formats it accepts and
// the state of its direct monitoring in a modal dialog. RunRecordCapsDialog settles the device
// index, registers the template and runs the dialog, whose constructor maps the index to the wave
// device number used for the queries. Template and fill code share the control ids and the rate,
// bit and cell tables, so these have to change together.
enum : int32_t {
    kName = 209, kVersion = 210, kManufacturer = 213, kProduct = 215, kDriver = 216, kWdmState = 3921,
    kMonitorState = 3922, kTestMonitor = 3923, kOpenMixer = 39135,
};
// Row r belongs to row r of kCells, so a rate can be inserted or moved only in both tables at
// once. The order is also the order of the rows on screen.
constexpr int32_t kRates[7] = {192000, 96000, 88200, 48000, 44100, 32000, 22050};
// Cells by rate row and 16 / 24 / 32 bits; the 22050 row is queried but has no boxes.
constexpr int32_t kCells[7][3] = {{3908, 3911, 3915}, {3909, 3912, 3916}, {3907, 3913, 3917}, {3910, 3914, 3918},
                                  {133, 134, 137},    {138, 139, 140},    {0, 0, 0}};
constexpr int32_t kBits[3] = {16, 24, 32};

HWND RecordCapsMainFrame() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// A template already found under its id is left as it is, so opening the dialog again adds no
// second one.
void RegisterCaps() {
    if (ui::FindDialogTemplate(kRecordCapsId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kRecordCapsId, "Record Capabilities", 236, 206);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(pbdlg::Item(k, id, text, x, y, cx, cy, style));
    };
    const char* labels[5] = {"Device:", "Driver version:", "Manufacturer:", "Product:", "Driver:"};
    const int32_t ids[5] = {kName, kVersion, kManufacturer, kProduct, kDriver};
    for (int i = 0; i < 5; ++i) {
        add(ControlKind::kStatic, pbdlg::kStaticId, labels[i], 8, 6 + 11 * i, 60, 9);
        add(ControlKind::kStatic, ids[i], "", 72, 6 + 11 * i, 156, 9);
    }
    add(ControlKind::kGroupBox, pbdlg::kStaticId, "Stereo formats", 6, 62, 224, 84);
    const char* heads[3] = {"16 bit", "24 bit", "32 bit"};
    for (int b = 0; b < 3; ++b) add(ControlKind::kStatic, pbdlg::kStaticId, heads[b], 80 + 48 * b, 72, 40, 9);
    // Stops before the last rate. Row 5, 32000 Hz, lies at y = 84 + 50 = 134 and just fits the
    // group box, which ends at 146.
    for (int r = 0; r < 6; ++r) {
        char rate[16];
        std::snprintf(rate, sizeof rate, "%d Hz", kRates[r]);
        add(ControlKind::kStatic, pbdlg::kStaticId, rate, 12, 84 + 10 * r, 60, 9);
        // Disabled because the boxes only display the result of the queries in OnInitDialog.
        for (int b = 0; b < 3; ++b) add(ControlKind::kCheckBox, kCells[r][b], "", 86 + 48 * b, 83 + 10 * r, 12, 10, WS_DISABLED);
    }
    add(ControlKind::kStatic, kWdmState, "", 8, 150, 220, 9);
    add(ControlKind::kStatic, pbdlg::kStaticId, "Zero latency monitoring:", 8, 163, 90, 9);
    add(ControlKind::kStatic, kMonitorState, "Not tested", 100, 163, 60, 9);
    add(ControlKind::kButton, kTestMonitor, "Test ZLM Support", 160, 160, 70, 14);
    add(ControlKind::kButton, kOpenMixer, "Open Windows &Mixer", 8, 184, 90, 14, WS_DISABLED);
    add(ControlKind::kDefButton, IDOK, "&Close", 176, 184, 54, 14, WS_GROUP);
    ui::RegisterDialogTemplate(t);
}

class CWaveInCaps : public ui::Dialog {
public:
    explicit CWaveInCaps(int32_t index) : ui::Dialog(kRecordCapsId, RecordCapsMainFrame()), index_(index) {
        // The map is built before it is asked. Both numbers are kept: device_ for the wave calls,
        // index_ for direct monitoring.
        BuildRecordDeviceMap();
        device_ = MapRecordDeviceIndex(index);
    }

    bool OnInitDialog() override {
        plat::WaveInCaps caps{};
        // When this fails the five fields stay empty, but the formats below are still queried.
        if (IO_GetWaveInDevCaps(device_, &caps) == 0) {
            char text[48];
            SetDlgItemText(kName, caps.wc_Name);
            // High byte, then low byte: 0x0105 shows as "1.5".
            std::snprintf(text, sizeof text, "%d.%d", int(caps.wc_DriverVersion >> 8 & 0xFF), int(caps.wc_DriverVersion & 0xFF));
            SetDlgItemText(kVersion, text);
            SetDlgItemInt(kManufacturer, caps.wc_Manufacturer);
            SetDlgItemInt(kProduct, caps.wc_Product);
            SetDlgItemText(kDriver, caps.wc_Driver);
        }
        for (int r = 0; r < 7; ++r)
            for (int b = 0; b < 3; ++b) {
                plat::WaveFormat f{};
                f.wf_FormatTag = plat::kWaveFormatPcm;
                f.wf_Channels = 2;
                f.wf_SamplesPerSec = uint32_t(kRates[r]);
                f.wf_BitsPerSample = uint16_t(kBits[b]);
                // Bytes for one frame of two channels: 24 bits give 3 * 2 = 6, and at 48000 Hz
                // that makes 288000 bytes per second.
                f.wf_BlockAlign = uint16_t(kBits[b] / 8 * 2);
                f.wf_AvgBytesPerSec = f.wf_SamplesPerSec * f.wf_BlockAlign;
                const bool ok = IO_WaveInQueryFormat(nullptr, device_, &f) == 0;
                // A cell id of 0 means that the combination has no box.
                if (kCells[r][b]) CheckDlgButton(kCells[r][b], ok ? BST_CHECKED : BST_UNCHECKED);
            }
        SetDlgItemText(kWdmState, (IoSettings.Flags4 & kFlags4Extensible) ? "WDM compatibility is active."
                                                                          : "WDM compatibility is not active.");
        ShowMonitoring();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED) && id == UINT(kTestMonitor)) {
            // The test runs first, so that ShowMonitoring reads its outcome.
            UpdateDirectMonitoringCaps();
            ShowMonitoring();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    void ShowMonitoring() {
        const uint32_t caps = GetDirectMonitoringCaps(index_);
        // The tested bit decides first; without it the supported bit is not looked at.
        SetDlgItemText(kMonitorState, !(caps & kDirectMonitorTested)     ? "Not tested"
                                      : (caps & kDirectMonitorSupported) ? "Supported"
                                                                         : "Not supported");
    }

    int32_t index_;
    int32_t device_;
};

}  // namespace

int32_t RunRecordCapsDialog(int32_t index) {
    if (index < 0) index = svc::settings::IniGetInt("Special", "RecordDevice", 0);
    // Also covers the stored value: -1 with 70 in the settings ends as device 0.
    if (index < 0 || index >= 64) index = 0;
    RegisterCaps();
    CWaveInCaps dialog(index);
    return dialog.DoModal();
}

}  // namespace recui
