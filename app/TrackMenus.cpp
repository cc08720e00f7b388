/*
 * Answers each track menu request with nothing: empty lists and calls without effect.
 */
#include "app/TrackMenus.h"

std::vector<ui::MenuItem> TrackMenuBarItems() { return {}; }

const std::vector<std::string>& TrackPopupNames() {
    static const std::vector<std::string> names;
    return names;
}

void RegisterTrackPopups() {}

void AddTrackMenuKeys(std::vector<ui::Accel>*) {}
