#pragma once
// The tables the project window's menus are written in: one entry per item (id 0: a separator)
// with the key its text names, and the steps that make menu items and key rows of them.
// thread: ui.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"

namespace menutable {

using Items = std::vector<ui::MenuItem>;

enum : uint8_t { kNone = 0, kShift = ui::FSHIFT, kCtrl = ui::FCONTROL, kAlt = ui::FALT };

struct Entry {
    UINT id;  // 0: a separator
    const char* text;
    uint8_t mods;
    UINT key;  // 0: none
};

// The item as its text stands.
inline ui::MenuItem Item(const Entry& e) {
    ui::MenuItem m;
    if (!e.id) {
        m.flags = ui::MF_SEPARATOR;
        return m;
    }
    m.text = e.text;
    m.id = e.id;
    return m;
}
inline ui::MenuItem Popup(const char* text, Items items) {
    ui::MenuItem m;
    m.text = text;
    m.flags = ui::MF_POPUP;
    m.items = std::move(items);
    return m;
}
inline ui::MenuItem Separator() { return Item(Entry{0, nullptr, 0, 0}); }
template <size_t N, typename Make = ui::MenuItem (*)(const Entry&)>
Items ItemsOf(const Entry (&table)[N], Make make = Item) {
    Items items;
    for (const Entry& e : table) items.push_back(make(e));
    return items;
}
inline void Append(Items* to, Items more) {
    for (ui::MenuItem& m : more) to->push_back(std::move(m));
}
// The table's keys as accelerator rows, in order.
template <size_t N>
void AddKeys(std::vector<ui::Accel>* table, const Entry (&entries)[N]) {
    for (const Entry& e : entries)
        if (e.key) table->push_back(ui::Accel{uint8_t(ui::FVIRTKEY | e.mods), e.key, e.id});
}

}  // namespace menutable
