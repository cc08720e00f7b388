#include "controls/PopupContext.h"

namespace {
PopupContext g_Popup;
}  // namespace

PopupContext& CurrentPopupContext() { return g_Popup; }

PopupScope::PopupScope(int32_t kind, int32_t slot, ProjektInfo* project) {
    g_Popup = PopupContext{};
    g_Popup.kind = kind, g_Popup.slot = slot, g_Popup.project = project;
}

PopupScope::~PopupScope() { g_Popup = PopupContext{}; }
