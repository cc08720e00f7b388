#pragma once
// The column of page buttons that the option dialogs share: each dialog shows its own page's
// button checked; a press on another one ends the dialog as OK and the opener posts that
// page's command, so the pages behave like one notebook. ui thread.
#include <cstdint>
#include <memory>

#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"

namespace dialogs {

constexpr int32_t kPsPlayback = 658, kPsRecording = 657, kPsMidi = 659, kPsOptions = 663, kPsPaths = 660,
                  kPsDrawmode = 662, kPsColors = 661;

struct PageStripButton {
    int32_t id;
    const char* caption;
    int32_t ownPageKind;   // the system options page kind it shows, -1 another dialog
    uint32_t command;      // posted when the press ends a dialog
    int32_t offImage, onImage;
};
extern const PageStripButton kPageStripButtons[7];

// The seven buttons as a column of a template, from (x, y) in dialog units downwards.
void AddPageStripItems(ui::DialogTemplate& t, int x, int y);
// Checks the button of the dialog's own page and clears the others.
void CheckPageStrip(HWND dlg, int32_t ownButton);
bool IsPageStripButton(int32_t id);
// The command a press on that button posts once its dialog has ended; 0 when it is none.
uint32_t PageStripCommand(int32_t id);

// The seven items of a dialog as the program's picture buttons (toggle style, the bitmap pair of
// each; small pictures of our own stand in for ids that have none), the own page's one checked.
class PageStripButtons {
public:
    PageStripButtons();
    ~PageStripButtons();
    void Attach(HWND dlg, int32_t ownButton);

private:
    struct Buttons;
    std::unique_ptr<Buttons> buttons_;
};
// Registers our pictures for the strip's bitmap ids that have none.
void EnsurePageStripBitmaps();

}  // namespace dialogs
