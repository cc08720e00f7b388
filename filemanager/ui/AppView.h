// The file manager document's plain view. It draws nothing; printing, printing without the
// dialog and the preview are the window layer's, as for every view.
// thread: ui.
#pragma once

#include "platform/ui/View.h"

namespace fm {

class CAppView : public ui::View {
public:
    bool Create(ui::FrameWindow* frame, ui::Document* doc, int32_t id = ui::kIdwPaneFirst) {
        return CreateView(frame, doc, WS_CHILD | WS_VISIBLE, id);
    }
    void OnDraw(ui::DC* dc) override { (void)dc; }
};

} // namespace fm
