#include "dialogs/PageStrip.h"

#include "platform/ui/Dialog.h"

namespace dialogs {

const PageStripButton kPageStripButtons[7] = {
    {kPsPlayback, "Playback Devices", 2, 33816, 629, 628},
    {kPsRecording, "Recording Devices", 4, 33879, 627, 626},
    {kPsMidi, "MIDI", -1, 33521, 1903, 1904},
    {kPsOptions, "Options", 8, 33880, 1911, 1912},
    {kPsPaths, "Verzeichnisse\nSkins", 1, 32808, 1905, 1906},
    {kPsDrawmode, "Drawmode", -1, 32948, 1907, 1908},
    {kPsColors, "Colors", -1, 33815, 1909, 1910},
};

void AddPageStripItems(ui::DialogTemplate& t, int x, int y) {
    for (const PageStripButton& b : kPageStripButtons) {
        t.items.push_back({ui::ControlKind::kCheckBox, b.id, b.caption, int16_t(x), int16_t(y), 40, 28, 0});
        y += 30;
    }
}

void CheckPageStrip(HWND dlg, int32_t ownButton) {
    for (const PageStripButton& b : kPageStripButtons)
        ui::CheckDlgButton(dlg, b.id, b.id == ownButton ? 1u : 0u);
}

bool IsPageStripButton(int32_t id) { return PageStripCommand(id) != 0; }

uint32_t PageStripCommand(int32_t id) {
    for (const PageStripButton& b : kPageStripButtons)
        if (b.id == id) return b.command;
    return 0;
}

}  // namespace dialogs
