// The registries of dialog templates, menus and strings (ui thread).
#include "platform/ui/Resources.h"

#include <map>
#include <memory>

namespace ui {

// An HMENU is a pointer to one of these records.
struct MenuRecord {
    std::vector<MenuItem> items;
};

namespace {
// The registries are statics inside functions, built on first use, so code that registers during
// static initialisation finds them ready.
std::map<int32_t, DialogTemplate>& ResourcesTemplates() {
    static std::map<int32_t, DialogTemplate> m;
    return m;
}
std::map<std::string, std::unique_ptr<MenuRecord>>& Menus() {
    static std::map<std::string, std::unique_ptr<MenuRecord>> m;
    return m;
}
std::map<UINT, std::string>& Strings() {
    static std::map<UINT, std::string> m;
    return m;
}
std::map<int32_t, std::vector<uint8_t>>& BitmapsById() {
    static std::map<int32_t, std::vector<uint8_t>> m;
    return m;
}
std::map<std::string, std::vector<uint8_t>>& BitmapsByName() {
    static std::map<std::string, std::vector<uint8_t>> m;
    return m;
}
// Rounds halves away from zero, so negative positions mirror positive ones.
int32_t Scale(int32_t v, int32_t mul, int32_t div) {
    int64_t p = int64_t(v) * mul;
    // Integer division cuts towards zero, so a negative product is negated, rounded and negated
    // back. With mul 6 and div 4, 7 gives (42 + 2) / 4 = 11 and -7 gives -11. The 64-bit product
    // cannot overflow.
    return int32_t(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}
}  // namespace

// Gives a template without items; the caller adds them and may set cy afterwards, once the layout
// is known.
DialogTemplate NewDialogTemplate(int32_t id, const char* caption, int16_t cx, int16_t cy) {
    DialogTemplate t;
    t.id = id;
    t.caption = caption ? caption : "";
    t.cx = cx;
    t.cy = cy;
    t.fontFace = "MS Sans Serif";
    t.fontPointSize = 8;
    return t;
}

bool RegisterDialogTemplate(const DialogTemplate& tmpl) {
    // An id registered before is overwritten in place, so a pointer from FindDialogTemplate stays
    // valid but shows the new content.
    ResourcesTemplates()[tmpl.id] = tmpl;
    return true;
}

const DialogTemplate* FindDialogTemplate(int32_t id) {
    auto it = ResourcesTemplates().find(id);
    return it == ResourcesTemplates().end() ? nullptr : &it->second;
}

HMENU RegisterMenu(const char* name, const std::vector<MenuItem>& items) {
    if (!name) return nullptr;
    // Frames keep the handle of the menu they show: it stays, the items change.
    if (auto it = Menus().find(name); it != Menus().end()) {
        // Replacing the items invalidates references to single items, though not the list pointer
        // from GetMenuItems.
        it->second->items = items;
        return it->second.get();
    }
    auto rec = std::make_unique<MenuRecord>();
    rec->items = items;
    HMENU h = rec.get();
    Menus()[name] = std::move(rec);
    return h;
}

HMENU LoadMenu(const char* name) {
    if (!name) return nullptr;
    auto it = Menus().find(name);
    return it == Menus().end() ? nullptr : it->second.get();
}

// Reads through the handle unchecked apart from null, so it must come from RegisterMenu or
// LoadMenu.
const std::vector<MenuItem>* GetMenuItems(HMENU menu) { return menu ? &menu->items : nullptr; }

bool RegisterString(UINT id, const char* text) {
    if (!text) return false;
    Strings()[id] = text;
    return true;
}

// The pointer is into the stored string; registering the same id again may invalidate it.
const char* LoadString(UINT id) {
    auto it = Strings().find(id);
    return it == Strings().end() ? nullptr : it->second.c_str();
}

// Ids and names are separate registries: a bitmap stored under one is not found under the other.
bool RegisterBitmapResource(int32_t id, std::vector<uint8_t> bmpBytes) {
    BitmapsById()[id] = std::move(bmpBytes);
    return true;
}

bool RegisterBitmapResource(const char* name, std::vector<uint8_t> bmpBytes) {
    if (!name) return false;
    BitmapsByName()[name] = std::move(bmpBytes);
    return true;
}

const std::vector<uint8_t>* FindBitmapResource(int32_t id) {
    auto it = BitmapsById().find(id);
    return it == BitmapsById().end() ? nullptr : &it->second;
}

const std::vector<uint8_t>* FindBitmapResource(const char* name) {
    if (!name) return nullptr;
    auto it = BitmapsByName().find(name);
    return it == BitmapsByName().end() ? nullptr : &it->second;
}

int32_t DialogUnitsToPixelsX(int32_t du) { return Scale(du, kDialogBaseX, 4); }
int32_t DialogUnitsToPixelsY(int32_t du) { return Scale(du, kDialogBaseY, 8); }

// Converts each edge by itself, so rectangles that share an edge still meet, but a width may
// differ by a pixel from the converted width. With a base of 6, edges 1 and 2 become 2 and 3, one
// pixel apart, while a width of 1 converts to 2.
bool MapDialogRect(RECT* rect) {
    if (!rect) return false;
    rect->left = DialogUnitsToPixelsX(rect->left);
    rect->right = DialogUnitsToPixelsX(rect->right);
    rect->top = DialogUnitsToPixelsY(rect->top);
    rect->bottom = DialogUnitsToPixelsY(rect->bottom);
    return true;
}

}  // namespace ui
