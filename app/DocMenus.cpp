/*
 * Supplies an empty menu: no items, popup names or keys, and nothing is registered.
 */
#include "app/DocMenus.h"

std::vector<ui::MenuItem> DocMenuBarItems() { return {}; }

const std::vector<std::string>& DocPopupNames() {
    static const std::vector<std::string> names;
    return names;
}

void RegisterDocPopups() {}

void AddDocMenuKeys(std::vector<ui::Accel>*) {}
