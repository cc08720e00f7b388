/*
 * Static tables of ids, texts and keys are turned into menu bar items, popups and accelerators.
 * Labels and keys take separate paths: LabelledItem asks BoundTo whether DefaultKeyTable gives the
 * key to that command before naming it, while AddDocMenuKeys appends to a caller's table the keys
 * that are still free. RegisterDocPopups extends popups that already exist, so those have to be
 * registered before its first call.
 */
#include "app/doc/DocMenus.h"

#include <set>
#include <string>
#include <utility>

#include "app/doc/FrameMenus.h"
#include "app/doc/MenuTable.h"
#include "platform/ui/Menu.h"
#include "view/ViewCommands.h"

namespace {

using namespace menutable;

std::string KeyText(uint8_t mods, UINT key);
bool BoundTo(UINT id, uint8_t mods, UINT key);

// The key goes into the label only where the key table gives it to this command.
ui::MenuItem LabelledItem(const Entry& e) {
    ui::MenuItem m = Item(e);
    // Separators have id 0 and many entries key 0; neither gets a key text. The tab divides the
    // label from its key, so 33151 reads "Set &SubIndex Marker", tab, "s" when S is bound to it.
    if (e.id && e.key && BoundTo(e.id, e.mods, e.key)) m.text += "\t" + KeyText(e.mods, e.key);
    return m;
}
template <size_t N>
Items LabelledItemsOf(const Entry (&table)[N]) {
    return ItemsOf(table, LabelledItem);
}

// T and P run "Split Objects" and the playback options: these labels name no key.
const Entry kDocMenusCdEntries[] = {
    {33150, "Set &Track Marker", kNone, 0},
    {33151, "Set &SubIndex Marker", kNone, 'S'},
    {33160, "Set &Pause Marker", kNone, 0},
    {33875, "Set CD &End Marker", kNone, 0},
    {33155, "&Remove Index", kNone, 0},
    {33157, "Remove &all Indices", kNone, 0},
    {0, nullptr, 0, 0},
    {33156, "Set Track &Indices on Object Edges", kNone, 0},
    {33637, "Set also Pause Indices on Object Ends", kNone, 0},
    {33635, "Time offset for Indices on Object Edges", kNone, 0},
    {33704, "No Indices on Object Crossfades", kNone, 0},
    {33706, "Set Track 1 as Time Base for the project", kNone, 0},
    {0, nullptr, 0, 0},
    {33159, "Set Pause Time...", kNone, 0},
    {33174, "Set Start Pause Time...", kNone, 0},
    {33583, "CD Arrange Mode", kNone, 0},
    {0, nullptr, 0, 0},
    {33183, "Make CD...", kNone, 0},
    {33153, "Save TOC", kNone, 0},
    {33171, "Make CD (no calculations)", kNone, 0},
    {33173, "Make CD (use original files)", kNone, 0},
    {33154, "Edit TOC", kNone, 0},
    {0, nullptr, 0, 0},
    {33377, "Show CDR Disc Informations...", kNone, 0},
    {33378, "Show CDR Drive Informations...", kNone, 0},
    {33381, "CD Disc Options...", kNone, 0},
    {33382, "CD Track Options...", kNone, 0},
};

const Entry kBounceEntries[] = {
    {33172, "16 Bit (&Integer)", kNone, 0},
    {33267, "24 Bit (&Float)", kNone, 0},
};
const Entry kSampleFormatEntries[] = {
    {33262, "To 16 Bit (&Integer)", kNone, 0},
    {33263, "To 24 Bit (&Float)", kNone, 0},
};
// In the first three items the ampersand marks a different digit (6, 0, 4), so each can be picked
// by its own key.
const Entry kFloatExportEntries[] = {
    {33509, "32 Bit Float as 1&6 Bit...", kNone, 0},
    {33510, "32 Bit Float as 2&0 Bit...", kNone, 0},
    {33511, "32 Bit Float as 2&4 Bit...", kNone, 0},
    {33560, "AIFF 24 Bit Integer...", kNone, 0},
    {33561, "AIFF 32 Bit Float...", kNone, 0},
};
const Entry kProgramEntries[] = {
    {33636, "SMPTE Generator...", kNone, 0},
    {1559, "DSP 4", kNone, 0},
    {1562, "DSP 7", kNone, 0},
    {1563, "DSP 8", kNone, 0},
    {33204, "External Program 2...", kNone, 0},
};

// The Object menu's further items: colours, the selection's range, moves and nudges, glue and
// freeze, the source of an object.
const Entry kObjectEntries[] = {
    {0, nullptr, 0, 0},
    {33795, "Range over all selected Objects", kNone, 0},
    {33144, "&Move Objects..", kNone, 0},
    {33410, "Object/Fade Step Settings...", kNone, 0},
    {33687, "Object to Playcursor Position", kNone, 0},
    {33395, "Object to Original Time Position", kNone, 0},
    {33397, "Set Original Time Position", kNone, 0},
    {33953, "Arrange Objects...", kNone, 0},
    {33394, "Take Manager...", kNone, 0},
    {0, nullptr, 0, 0},
    {39752, "Glue Objects", kCtrl | kAlt, 'G'},
    {39754, "Freeze Objects", kCtrl | kAlt, 'F'},
    {39755, "Edit Object Freeze", kNone, 0},
    {39753, "Unfreeze Objects", kCtrl | kAlt, 'U'},
    {0, nullptr, 0, 0},
    {33366, "&Destructive Editing...", kNone, 0},
    {33964, "Edit a copy of wave content...", kNone, 0},
    {39751, "Edit Root VIP...", kNone, 0},
    {33310, "Ch&ange Sample Rate...", kNone, 0},
    {0, nullptr, 0, 0},
    {33373, "Save Object...", kNone, 0},
    {33374, "Object (*.OBJ)...", kNone, 0},
};

// Nudges: the base command (variant 0, Ctrl/Alt) and the variant with Shift.
struct NudgeItem {
    // The same nudge has two commands: id is reached with mods alone, shifted with Shift added to
    // the same mods and key.
    UINT id, shifted;
    const char* text;
    // Must not contain kShift itself: NudgeItems and AddDocMenuKeys add it for the second command,
    // and with it already set both commands would ask for the same key.
    uint8_t mods;
    // Digits and capital letters have virtual key codes equal to their characters, so one value
    // serves both the accelerator and the label.
    UINT key;
};
const NudgeItem kNudgeItems[] = {
    {33390, 33408, "Move Object Left", kCtrl, '1'},
    {33391, 33409, "Move Object Right", kCtrl, '2'},
    {33411, 33413, "Move right Object Left", kAlt, '1'},
    {33412, 33414, "Move right Object Right", kAlt, '2'},
    {33912, 33916, "Move Object(s) Left", kCtrl | kAlt, '1'},
    {33913, 33917, "Move Object(s) Right", kCtrl | kAlt, '2'},
    {33392, 33400, "Move Object Start Left", kCtrl, '3'},
    {33393, 33401, "Move Object Start Right", kCtrl, '4'},
    {33384, 33402, "Move Object End Left", kAlt, '3'},
    {33385, 33403, "Move Object End Right", kAlt, '4'},
    {33387, 33404, "Move Object Start Offset Left", kCtrl, '5'},
    {33386, 33405, "Move Object Start Offset Right", kCtrl, '6'},
    {33388, 33406, "Move Object End Offset Left", kAlt, '5'},
    {33389, 33407, "Move Object End Offset Right", kAlt, '6'},
    {33415, 33417, "Move Crossfade Left", kCtrl | kAlt, '3'},
    {33416, 33418, "Move Crossfade Right", kCtrl | kAlt, '4'},
    {33427, 33431, "Move Object Content Left", kCtrl, '9'},
    {33428, 33432, "Move Object Content Right", kCtrl, '0'},
    {33429, 33433, "Move right Object Content Left", kAlt, '9'},
    {33430, 33434, "Move right Object Content Right", kAlt, '0'},
    {33914, 33918, "Move Object(s) Content Left", kCtrl | kAlt, '9'},
    {33915, 33919, "Move Object(s) Content Right", kCtrl | kAlt, '0'},
    {33420, 33424, "Decrease Left Volume", kCtrl, '7'},
    {33419, 33423, "Increase Left Volume", kCtrl, '8'},
    {33422, 33426, "Decrease Right Volume", kAlt, '7'},
    {33421, 33425, "Increase Right Volume", kAlt, '8'},
    {33921, 33922, "Decrease Volume", kCtrl | kAlt, '7'},
    {33920, 33923, "Increase Volume", kCtrl | kAlt, '8'},
};

// The position is the command: name i belongs to id 33110 + i, from Black at 33110 to Magenta at
// 33129. Reordering the names would attach them to other commands.
const char* const kSwatchNames[20] = {"Black", "Dark Grey", "Grey", "Light Grey", "White", "Dark Red", "Red",
                                      "Olive", "Yellow", "Cream", "Mint", "Green", "Dark Green", "Teal",
                                      "Sky Blue", "Cyan", "Blue", "Navy", "Purple", "Magenta"};

Items SwatchItems() {
    Items items;
    for (UINT i = 0; i < 20; ++i) items.push_back(LabelledItem(Entry{33110 + i, kSwatchNames[i], kNone, 0}));
    items.push_back(LabelledItem(Entry{0, nullptr, 0, 0}));
    items.push_back(LabelledItem(Entry{33131, "Foreground Colour", kNone, 0}));
    return items;
}

// The modifiers are written in the fixed order Ctrl, Alt, Shift.
std::string KeyText(uint8_t mods, UINT key) {
    std::string s;
    if (mods & kCtrl) s += "Ctrl+";
    if (mods & kAlt) s += "Alt+";
    if (mods & kShift) s += "Shift+";
    // A letter without Ctrl or Alt is shown in lower case: 'M' alone gives "m", while Ctrl and Alt
    // with 'G' give "Ctrl+Alt+G".
    if (key >= 'A' && key <= 'Z' && !(mods & (kCtrl | kAlt))) return s + char(key - 'A' + 'a');
    // Correct only for keys whose code is the printed character. VK_DELETE, for one, would come
    // out as a full stop; such keys stand in kDocMenusFurtherKeys, from which no labels are made.
    return s + char(key);
}

bool BoundTo(UINT id, uint8_t mods, UINT key) {
    // Built at the first call and kept, so labels do not follow later changes to the key table.
    // DefaultKeyTable must not build labelled items itself, because that would re-enter this
    // initialisation while it is still running.
    static const std::vector<ui::Accel> table = DefaultKeyTable();
    for (const ui::Accel& a : table)
        if (a.fVirt == uint8_t(ui::FVIRTKEY | mods) && a.key == key) return a.cmd == id;
    return false;
}

Items NudgeItems(bool shifted) {
    Items items;
    for (const NudgeItem& n : kNudgeItems) {
        // Shift is added here so that BoundTo looks up the key of the second command: "Move Object
        // Left" is 33390 on Ctrl+1 and 33408 on Ctrl+Shift+1.
        const uint8_t mods = shifted ? uint8_t(n.mods | kShift) : n.mods;
        items.push_back(LabelledItem(Entry{shifted ? n.shifted : n.id, n.text, mods, n.key}));
    }
    return items;
}

const Entry kSnapshotEntries[] = {
    {39710, "Load Snapshot", kNone, 0},
    {39711, "Save Snapshot", kNone, 0},
    {39712, "Delete Snapshot", kNone, 0},
};
// These are the same three ids as in kSnapshotEntries, so an id alone does not tell a marker
// command from a snapshot command; the popup it was chosen from has to decide.
const Entry kMarkerMemoryEntries[] = {
    {39710, "Get Marker", kNone, 0},
    {39711, "Store Marker", kNone, 0},
    {39712, "Remove Marker", kNone, 0},
};
const Entry kSnapshotOptionEntries[] = {
    {39733, "Mute/Solo", kNone, 0},
    {39735, "Record", kNone, 0},
    {39736, "Lock", kNone, 0},
    {39737, "Horizontal Position", kNone, 0},
    {39738, "Horizontal Zoom", kNone, 0},
    {39739, "Vertical Position", kNone, 0},
    {39740, "Vertical Zoom", kNone, 0},
};
const Entry kCrossfadeEntries[] = {
    {33596, "Crossfade Editor Mode", kNone, 0},
    {39747, "Crossfade Option", kNone, 0},
};
const Entry kLocatorEntries[] = {
    {33435, "Auto", kNone, 0},
};
const Entry kVideoEntries[] = {
    {39687, "Export Video Sound...", kNone, 0},
    {32972, "&Media Link...", kNone, 0},
};
const Entry kGrabEntries[] = {
    {33346, "All", kNone, 0},
    {33348, "Lower Strip", kNone, 0},
    {33347, "Upper Strip", kNone, 0},
    {33349, "Lower MiddlePoint", kNone, 0},
    {33350, "Middle Middle Point", kNone, 0},
};
const Entry kWindowEntries[] = {
    {33271, "&Mixer", kNone, 'M'},
    {33237, "Hide all Wave Projects", kNone, 0},
    {33375, "Start Windows Explorer...", kNone, 0},
    {33379, "File Manager...", kNone, 0},
    {33206, "Close Project", kNone, 0},
    {33638, "Save Project as Template..", kNone, 0},
    {0, nullptr, 0, 0},
    {33651, "Definable Zoom Level  S1", kNone, 0},
    {33652, "Definable Zoom Level  S2", kNone, 0},
    {33653, "Definable Zoom Level  S3", kNone, 0},
    {33654, "Definable Zoom Level  S4", kNone, 0},
};
// Keys without items of their own here.
const Entry kDocMenusFurtherKeys[] = {
    {33266, "Normalize (Quick access)", kNone, 'N'},
    {33680, "", kCtrl, 'P'},
    {33296, "", kAlt, VK_DELETE},
    {33297, "", kAlt, 'C'},
    {33176, "", kAlt, VK_DIVIDE},
    {33177, "", kAlt, VK_MULTIPLY},
    {33178, "", kShift, VK_LEFT},
    {33178, "", kAlt, VK_SUBTRACT},
    {33179, "", kShift, VK_RIGHT},
    {33179, "", kAlt, VK_ADD},
};

// Undoes the wrapping done by Register: the entries sit inside the menu's first item, and that
// inner list is returned as a copy. A missing or empty menu gives an empty list.
Items Named(const char* name) {
    const std::vector<ui::MenuItem>* menu = ui::GetMenuItems(ui::LoadMenu(name));
    return menu && !menu->empty() ? menu->front().items : Items{};
}
void Register(const char* name, Items items) { ui::RegisterMenu(name, {Popup(name, std::move(items))}); }
Items DocMenusJoin(Items a, Items b) {
    // The separator is added only between two non-empty parts, so a popup that did not exist
    // before does not begin with a line.
    if (!a.empty() && !b.empty()) a.push_back(LabelledItem(Entry{0, nullptr, 0, 0}));
    Append(&a, std::move(b));
    return a;
}

}  // namespace

// The second menu holds more than bouncing: the format submenus, the program entries, the window
// commands and the grab zones are appended to it in display order, with separators between the
// groups.
std::vector<ui::MenuItem> DocMenuBarItems() {
    Items bounce = LabelledItemsOf(kBounceEntries);
    bounce.push_back(LabelledItem(Entry{0, nullptr, 0, 0}));
    bounce.push_back(Popup("Sample Format", LabelledItemsOf(kSampleFormatEntries)));
    bounce.push_back(Popup("Float Export", LabelledItemsOf(kFloatExportEntries)));
    bounce.push_back(LabelledItem(Entry{0, nullptr, 0, 0}));
    Append(&bounce, LabelledItemsOf(kProgramEntries));
    bounce.push_back(LabelledItem(Entry{0, nullptr, 0, 0}));
    Append(&bounce, LabelledItemsOf(kWindowEntries));
    bounce.push_back(Popup("Object Grab Zone", LabelledItemsOf(kGrabEntries)));
    return {Popup("C&D", LabelledItemsOf(kDocMenusCdEntries)), Popup("&Bouncing", std::move(bounce))};
}

std::vector<ui::MenuItem> DocObjectMenuAdditions() {
    Items items = LabelledItemsOf(kObjectEntries);
    // Index 1 is the place right after the separator that opens kObjectEntries. If that first
    // entry is changed, this position has to change with it.
    items.insert(items.begin() + 1, Popup("Object &Colour", SwatchItems()));
    items.push_back(Popup("Nudge", NudgeItems(false)));
    items.push_back(Popup("Nudge (second step)", NudgeItems(true)));
    return items;
}

// These six names are the ones RegisterDocPopups registers; a popup added there belongs in this
// list too.
const std::vector<std::string>& DocPopupNames() {
    static const std::vector<std::string> names = {"POPUP_CROSSFADE", "POPUP_SNAPSHOT_VIP", "POPUP_LOCATOR",
                                                   "POPUP_VIDEO", "POPUP_TRANSPORT_MARKER",
                                                   "POPUP_PUNCHIN_MARKER"};
    return names;
}

// The three existing popups are read once and kept in statics. A repeated call then joins the
// additions to the original items again, not to its own earlier result, which would double them.
void RegisterDocPopups() {
    // What the view put there stays first (the locator's markers follow its items).
    static const Items crossfade = Named("POPUP_CROSSFADE"), locator = Named("POPUP_LOCATOR"),
                       video = Named("POPUP_VIDEO");
    Items crossfadeItems = DocMenusJoin(crossfade, LabelledItemsOf(kCrossfadeEntries));
    crossfadeItems.push_back(Popup("Object &Colour", SwatchItems()));
    Register("POPUP_CROSSFADE", std::move(crossfadeItems));
    Items snapshot = LabelledItemsOf(kSnapshotEntries);
    snapshot.push_back(LabelledItem(Entry{0, nullptr, 0, 0}));
    snapshot.push_back(Popup("Load Options", LabelledItemsOf(kSnapshotOptionEntries)));
    Register("POPUP_SNAPSHOT_VIP", std::move(snapshot));
    Register("POPUP_LOCATOR", DocMenusJoin(locator, LabelledItemsOf(kLocatorEntries)));
    // The console's marker buttons: the memory commands on the marker the popup is for.
    Register("POPUP_TRANSPORT_MARKER", LabelledItemsOf(kMarkerMemoryEntries));
    // Index 2 is "Remove Marker", the one item this popup offers; the order of
    // kMarkerMemoryEntries matters for that reason.
    Register("POPUP_PUNCHIN_MARKER", Items{LabelledItem(kMarkerMemoryEntries[2])});
    Register("POPUP_VIDEO", DocMenusJoin(video, LabelledItemsOf(kVideoEntries)));
}

// Keys already in the table keep their commands, and so do those of the track view, which are only
// reserved here and not copied in. Among the tables below, the earlier one wins a contested key.
void AddDocMenuKeys(std::vector<ui::Accel>* table) {
    std::set<std::pair<uint8_t, UINT>> taken;
    for (const ui::Accel& a : *table) taken.insert({a.fVirt, a.key});
    for (const ui::Accel& a : TrackViewAccelerators()) taken.insert({a.fVirt, a.key});
    auto add = [&](uint8_t mods, UINT key, UINT id) {
        const uint8_t virt = uint8_t(ui::FVIRTKEY | mods);
        // insert reports false for a combination already seen, so this line both tests and
        // reserves it. Entries with key 0, separators included, drop out first.
        if (!key || !taken.insert({virt, key}).second) return;
        table->push_back(ui::Accel{virt, key, id});
    };
    // The entry tables not listed here hold no keys at present; a key added to one of them would
    // take effect only with a loop of its own.
    for (const Entry& e : kDocMenusCdEntries) add(e.mods, e.key, e.id);
    for (const Entry& e : kObjectEntries) add(e.mods, e.key, e.id);
    for (const Entry& e : kWindowEntries) add(e.mods, e.key, e.id);
    // Only key combinations have to be unique, not commands: 33178 gets both Shift+Left and Alt
    // with the keypad minus, provided both are free.
    for (const Entry& e : kDocMenusFurtherKeys) add(e.mods, e.key, e.id);
    for (const NudgeItem& n : kNudgeItems) {
        add(n.mods, n.key, n.id);
        // The same combination that NudgeItems(true) puts into the label, so the two have to
        // change together.
        add(uint8_t(n.mods | kShift), n.key, n.shifted);
    }
}
