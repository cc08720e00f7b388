// The menus of a project window, the popups of its panes and rulers, and the default key
// table. Texts carry their key after a tab; each key is bound in the table to the command
// whose text names it, ahead of the view's own keys, so a label never names a key that runs
// something else.
#include <algorithm>
#include <set>
#include <string>

#include "app/doc/CommandHooks.h"
#include "app/doc/DocMenus.h"
#include "app/doc/DocObjectCommands.h"
#include "app/doc/FrameMenus.h"
#include "app/doc/MenuTable.h"
#include "app/doc/TrackMenus.h"
#include "ui/engine/PlaybackDialogs.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "view/ObjectMenu.h"
#include "view/ViewCommands.h"

namespace {

using namespace menutable;

// The text holds the label and the last two columns the key, so changing a shortcut means changing
// both. These rows feed the Edit menu, the key table and both fallback handlers at the end, so a
// new row reaches those without further code. ClipItems picks its rows by id and has to be
// extended by hand.
const Entry kEditEntries[] = {
    {32968, "&Undo\tCtrl+z", kCtrl, 'Z'},
    {32969, "&Redo\tCtrl+a", kCtrl, 'A'},
    {0, nullptr, 0, 0},
    {57634, "C&opy\tc", kNone, 'C'},
    {33077, "Cop&y as...\tShft+c", kShift, 'C'},
    {57635, "&Cut\tx", kNone, 'X'},
    {33799, "Cut with Time/Ripple\tCtrl-x", kCtrl, 'X'},
    {57637, "Paste", kNone, 0},
    // Ctrl+V stays Paste until the ripple paste has its handler.
    {33797, "&Paste with Time/Ripple", kNone, 0},
    {32804, "&Delete\tDel", kNone, VK_DELETE},
    // Ctrl+Del stays the object table's "Delete Objects".
    {33798, "Delete with Time/Ripple", kNone, 0},
    {32806, "E&xtract", kNone, 0},
    {32807, "&Insert Silence", kNone, 0},
    {0, nullptr, 0, 0},
    {32929, "Overwrite with Clip\tAlt+v", kAlt, 'V'},
    {32922, "&Mix with Clip", kNone, 0},
    {33893, "Crossfade with Clip", kNone, 0},
    {32867, "Set &Zero", kNone, 0},
    {39743, "Strip Silence...", kNone, 0},
    {32921, "Cross&fade Editor...", kNone, 0},
    {0, nullptr, 0, 0},
    {33383, "Undo History...", kNone, 0},
    {33046, "Delete Undo &Levels", kNone, 0},
    {32970, "&Undo Definitions...", kNone, 0},
};

// Shared by the Effects menu and POPUP_PHYSICAL, so a row added here shows in both. F is the one
// key of this table.
const Entry kProcessEntries[] = {
    {32871, "Reverse", kNone, 0},
    {32872, "Fa&de In/Out...\tf", kNone, 'F'},
    {32936, "Digital Filters...", kNone, 0},
    {32869, "Double Amplitude", kNone, 0},
    {32868, "Divide Amplitude", kNone, 0},
    {32951, "Sampledata * 2", kNone, 0},
    {32952, "Sampledata / 2", kNone, 0},
    {32967, "Build Physical &Loop", kNone, 0},
    {32914, "Change Bit Resolution...", kNone, 0},
    {32920, "Reverb", kNone, 0},
};
// Shown as a submenu of the Effects menu. POPUP_PHYSICAL takes kProcessEntries without this table.
const Entry kInvertEntries[] = {
    {32870, "&Both channels", kNone, 0},
    {33264, "&Left channel", kNone, 0},
    {33265, "&Right channel", kNone, 0},
};
// Keys of effect items the view's Effects menu lists.
const Entry kEffectKeys[] = {
    {32873, "&Normalize ...\tShift+n", kShift, 'N'},
};

// Used three times: in the View menu and at the end of both horizontal ruler popups.
const Entry kViewSectionEntries[] = {
    {33655, "Section to Play Cursor/Last Stop Position", kNone, 0},
    {33872, "Section to Range Start", kNone, 0},
    {33873, "Section to Range End", kNone, 0},
    {33067, "Left Move in Page Mode", kNone, 0},
    {33068, "Right Move in Page Mode", kNone, 0},
};
// Bare Backspace restarts playback, while kFurtherKeys binds Alt+Backspace to 32968. Both can
// stand because the modifiers are part of the combination DefaultKeyTable compares.
const Entry kCursorEntries[] = {
    {33037, "Restart Pla&y\t<-", kNone, VK_BACK},
    {0, nullptr, 0, 0},
    {32976, "Objectborder Left", kNone, 0},
    {32977, "Objectborder Right", kNone, 0},
    {33805, "Range Start to Left Objectborder", kNone, 0},
    {33806, "Range End to Right Objectborder", kNone, 0},
    {33807, "Range Start to Left Marker", kNone, 0},
    {33808, "Range End to Right Marker", kNone, 0},
    {33063, "Marker to Range &Borders", kNone, 0},
};
// The last row puts its mnemonic on the 6, as "&1 Beat" already uses the 1.
const Entry kBeatEntries[] = {
    {33072, " &1 Beat", kNone, 0},  {33073, " &2 Beats", kNone, 0}, {33074, " &4 Beats", kNone, 0},
    {33075, " &8 Beats", kNone, 0}, {33076, "1&6 Beats", kNone, 0},
};
// Key and label agree up to 9; the tenth marker takes the digit 0, so Alt+0 sends 33035.
const Entry kNumberedMarkerEntries[] = {
    {33026, "1\tAlt+1", kAlt, '1'}, {33027, "2\tAlt+2", kAlt, '2'}, {33028, "3\tAlt+3", kAlt, '3'},
    {33029, "4\tAlt+4", kAlt, '4'}, {33030, "5\tAlt+5", kAlt, '5'}, {33031, "6\tAlt+6", kAlt, '6'},
    {33032, "7\tAlt+7", kAlt, '7'}, {33033, "8\tAlt+8", kAlt, '8'}, {33034, "9\tAlt+9", kAlt, '9'},
    {33035, "10\tAlt+0", kAlt, '0'},
};
// Used by the Snap submenu, POPUP_PROJECT and POPUP_GRID. Ctrl+R here does not collide with the
// bare R of kProjectEntries, since the modifiers differ.
const Entry kSnapEntries[] = {
    {33048, "Sn&ap to grid\tCtrl+r", kCtrl, 'R'},
    {0, nullptr, 0, 0},
    {33978, "Objects", kNone, 0},
    {33979, "Range", kNone, 0},
    {33980, "Grid / Bars", kNone, 0},
    {33981, "Grid / Frames", kNone, 0},
    {0, nullptr, 0, 0},
    {33050, "&Auto Crossfade Mode active", kNone, 0},
    {32881, "&Fix vertically", kNone, 0},
    {33041, "Object &Lasso", kNone, 0},
};
// Used by the Time Unit submenu and POPUP_GRID. No row has a key and DefaultKeyTable does not read
// this table, so a key entered here would stay without effect until an AddKeys call is added
// there.
const Entry kUnitEntries[] = {
    {32884, "&Samples", kNone, 0},
    {32885, "&Milliseconds", kNone, 0},
    {32886, "SMPTE", kNone, 0},
    {32887, "SMPTE 25", kNone, 0},
    {32888, "SMPTE 30", kNone, 0},
    {32889, "&Bars/Beats", kNone, 0},
    {33152, "&CD MSF", kNone, 0},
    {33505, "SMPTE/M&illiseconds", kNone, 0},
    {33586, "Feet and Frames 16 mm (40 fpf)", kNone, 0},
    {33587, "Feet and Frames 35 mm (16 fpf)", kNone, 0},
    {33673, "Hours/Min/Sec", kNone, 0},
};

// 32960 and 32909 stand here, yet UnhandledDocumentCommand lets them pass before it looks at this
// table. 32909 is listed again in kFileFrameEntries under another text; both items send the same
// command.
const Entry kProjectEntries[] = {
    {32903, "Record...\tr", kNone, 'R'},
    {32960, "&Track Bouncing...", kNone, 0},
    {33007, "&Synchronization Setup...\tg", kNone, 'G'},
    {39703, "Synchronization active\tShift+g", kShift, 'G'},
    {33556, "5.1 Surround Mode", kNone, 0},
    {33014, "Play with &Preload\tShift+Space", kShift, VK_SPACE},
    {33022, "Change Play &Direction", kNone, 0},
    {32954, "Playback Options\tp", kNone, 'P'},
    {0, nullptr, 0, 0},
    {33000, "&Text Comments...", kNone, 0},
    {33019, "&Project &Information...\ti", kNone, 'I'},
    {0, nullptr, 0, 0},
    {32908, "R&ename Project...", kNone, 0},
    {33782, "Delete Virtual Project (VIP)...", kNone, 0},
    {32909, "Delete H&D-Project...", kNone, 0},
    {33058, "&Append Project", kNone, 0},
    {33203, "Save complete &VIP in...", kNone, 0},
    {33017, "Remove &unused Samples", kNone, 0},
    {39758, "Delete Freeze Data", kNone, 0},
    {32934, "Rebuild &Graphic", kNone, 0},
    {33040, "Iconise all Wave Pro&jects", kNone, 0},
    {33634, "Audio Pattern Search...", kNone, 0},
    {33871, "Burn Project Backup on CD", kNone, 0},
    {33747, "Internet Connection", kNone, 0},
    {33600, "Broadcast Wave Manager", kNone, 0},
    {33599, "Midi Editor...", kNone, 0},
};
// A submenu table such as this has to be named in OwnIds and UnhandledDocumentCommand as well as
// in its menu. Otherwise the document fallback would not recognise its ids and unanswered items
// would pass it by.
const Entry kChannelEntries[] = {
    {33538, "Stereo-Wave -> 2 Mono", kNone, 0},
    {32912, "LR-Wave -> 2 Mono", kNone, 0},
    {32916, "1 Mono -> &LR Wave", kNone, 0},
    {32913, "2 Mono -> LR-Wave", kNone, 0},
    {39720, "2 Mono -> Stereo-Wave", kNone, 0},
    {32915, "LR Wave -> 1 &Mono", kNone, 0},
};
const Entry kExportEntries[] = {
    {33004, "Export as &Dump...", kNone, 0},
    {33809, "MP3 with external Encoder...", kNone, 0},
    {33744, "Publish to Web...", kNone, 0},
    {33530, "Export MIDI file...", kNone, 0},
    {32984, "Save in &Format...", kNone, 0},
};
// Keys of commands without an item here.
const Entry kFurtherKeys[] = {
    {33671, "", kAlt | kShift, VK_SPACE},
    {33015, "", kCtrl | kShift, VK_DELETE},
    {32808, "", kNone, 'Y'},
    {32803, "", kCtrl, 'I'},
    {32899, "", kNone, 'O'},
    {32907, "", kNone, 'E'},
    {32983, "", kNone, 'W'},
    {33271, "", kNone, 'M'},
    {32968, "", kAlt, VK_BACK},
    {57635, "", kShift, VK_DELETE},
    {57634, "", kCtrl, 'C'},
    {57637, "", kNone, 'V'},
    // The desktop's save key; no other command of the table takes it.
    {57603, "", kCtrl, 'S'},
};
// Items of the main menus of later subsystems (the application's and the frame's).
const Entry kOptionsEntries[] = {
    {32808, "S&ystem...\ty", kNone, 0},
    {33816, "S&ystem/Audio...\ty", kNone, 0},
    {33879, "Recording Devices...", kNone, 0},
    {33880, "Program Settings...", kNone, 0},
    {33274, "Profiling", kNone, 0},
    {32975, "Memory Survey...", kNone, 0},
    {32961, "Bar Definitions...", kNone, 0},
    {33311, "Edit Keyboard Shortcuts and Menu...", kNone, 0},
    {0, nullptr, 0, 0},
    {33812, "New Workspace", kNone, 0},
    {33824, "Rename Workspace", kNone, 0},
    {33813, "Delete Workspace", kNone, 0},
    {33891, "VIP Workspace", kNone, 0},
    {33892, "Wave Project Workspace", kNone, 0},
};
// FrameWindowItems leaves out 57664 and 33057, which the Help menu shows; their ids still enter
// OwnIds from here.
const Entry kFrameMenusWindowEntries[] = {
    {33158, "Transport &Control", kNone, 0},
    {33271, "&Mixer", kNone, 0},
    {33275, "&Visualization", kNone, 0},
    {33268, "New Level Window", kNone, 0},
    {33060, "&Half Height", kNone, 0},
    {33279, "Waveform Generator...", kNone, 0},
    {33236, "&Load Audio CD Track(s)...", kNone, 0},
    {33535, "Table of Content (*.TOC)...", kNone, 0},
    {39756, "DDP import file (*.tcd)...", kNone, 0},
    {33975, "Batch Processing...", kNone, 0},
    {57664, "About &Koravant...", kNone, 0},
    {33057, "System &Information...", kNone, 0},
};

// The frame's own items: files, windows, help and options of the edit modes, colours and bars.
const Entry kFileFrameEntries[] = {
    {33504, "Edit List (*.EDL)...", kNone, 0},
    {32985, "Session (*.KOR)...", kNone, 0},
    {32986, "Save Session...", kNone, 0},
    {32909, "&Delete Wave Project(s)...", kNone, 0},
    {33743, "FTP Download...", kNone, 0},
};
// OwnIds does not name this table or the other frame tables around it. Their ids arrive through
// the FrameOptionsItems, FrameWindowItems, FrameFileItems and FrameHelpItems lists, so a table
// left out of those is unknown to UnhandledMenuCommand.
const Entry kWindowFrameEntries[] = {
    {57651, "&Tile", kNone, 0},
    {33021, "&Untile", kNone, 0},
    {33271, "&Mixer", kNone, 0},
    {32973, "&Object Editor...", kNone, 0},
    {33379, "File Manager...", kNone, 0},
};
const Entry kVideoSizeEntries[] = {
    {33897, "Original Video Size", kNone, 0},
    {33898, "Half Video Size", kNone, 0},
    {33899, "Quarter Video Size", kNone, 0},
    {33900, "Double Video Size", kNone, 0},
};
const Entry kHelpEntries[] = {
    {57670, "&Help", kNone, 0},
    {57666, "Help Inde&x...", kNone, 0},
    {39694, "Open manual...", kNone, 0},
    {57668, "A&bout Help...", kNone, 0},
    {57669, "Co&ntext Help...", kNone, 0},
    {0, nullptr, 0, 0},
    {33232, "Start Wizard/ &Tip of the day", kNone, 0},
    {0, nullptr, 0, 0},
    {33057, "System &Information...", kNone, 0},
    {57664, "About &Koravant...", kNone, 0},
};
const Entry kSetupEntries[] = {
    {33311, "Edit Keyboard Shortcuts and Menu...", kNone, 0},
    {33312, "Load Accel", kNone, 0},
    {0, nullptr, 0, 0},
    {33521, "MIDI / Metronome Options...", kNone, 0},
    {32948, "Draw Setup...", kNone, 0},
    {33815, "Color Setup...", kNone, 0},
    {33061, "Object Lock &Definitions...", kNone, 0},
    {33228, "Set Preroll time...", kNone, 0},
    {33261, "Dithering Options...", kNone, 0},
    {0, nullptr, 0, 0},
    {33956, "Autoscroll", kNone, 0},
    {33957, "Autoscroll Soft", kNone, 0},
};
const Entry kPrecisionEntries[] = {
    {33259, "24 Bit (Float)", kNone, 0},
    {33258, "16 Bit (Integer)", kNone, 0},
};
// "2&00 Pixel" has its mnemonic on a zero because "&25 Pixel" already takes the 2.
const Entry kVideoHeightEntries[] = {
    {33219, "&25 Pixel", kNone, 0},
    {33220, "&50 Pixel", kNone, 0},
    {33221, "&100 Pixel", kNone, 0},
    {33222, "2&00 Pixel", kNone, 0},
};
const Entry kBarEditEntries[] = {
    {33512, "Main Toolbar...", kNone, 0}, {33513, "Positionsbar...", kNone, 0}, {33514, "Punch/Play...", kNone, 0},
    {33515, "Mouse Mode...", kNone, 0},   {33516, "Rangebar...", kNone, 0},
};
// The ids are not one closed block: 33521, between "Reset all" and "Main Toolbar", belongs to the
// MIDI options in kSetupEntries. A range test from 33520 to 33526 would catch that command too.
const Entry kBarResetEntries[] = {
    {33520, "Reset all", kNone, 0},   {0, nullptr, 0, 0},           {33522, "Main Toolbar", kNone, 0},
    {33523, "Positionsbar", kNone, 0}, {33524, "Punch/Play", kNone, 0}, {33525, "Mouse Mode", kNone, 0},
    {33526, "Rangebar", kNone, 0},
};
const Entry kColourEntries[] = {
    {32930, "Sample For&eground...", kNone, 0},
    {32931, "Sample Backgro&und...", kNone, 0},
    {33707, "Sample &Envelope...", kNone, 0},
    {33002, "Wi&ndow Background...", kNone, 0},
    {32965, "&Grid...", kNone, 0},
    {32992, "&Volume Curve...", kNone, 0},
    {33233, "&Panorama Curve...", kNone, 0},
    {0, nullptr, 0, 0},
    {33141, "Font for &Time Display...", kNone, 0},
    {33143, "Time Display Font Color...", kNone, 0},
    {33142, "Time Display Background Color...", kNone, 0},
    {0, nullptr, 0, 0},
    {32950, "&Font Selection...", kNone, 0},
    {33588, "Reset all colors to default", kNone, 0},
};
const Entry kMouseModeEntries[] = {
    {33351, "Universal Mouse Mode", kNone, 0},
    {33010, "&Ranges Mode", kNone, 0},
    {33011, "&Objects Mode", kNone, 0},
    {33012, "&Curve Mode", kNone, 0},
    {33013, "Volum&e/Objects", kNone, 0},
    {33353, "MouseMode Velvane 4.00", kNone, 0},
    {0, nullptr, 0, 0},
    {33578, "Cut Mode", kNone, 0},
    {33740, "Pitchshift-/&Timestretch mode", kNone, 0},
    {33137, "&Draw Volume", kNone, 0},
    {33139, "Draw &Panorama / MIDI / VST Automation", kNone, 0},
    {33198, "Scrubbing Mode", kNone, 0},
    {33302, "Zoom Mode", kNone, 0},
    {33307, "&Lasso", kNone, 0},
    {33009, "Right &Mousebutton", kNone, 0},
    {0, nullptr, 0, 0},
    {33138, "Range", kNone, 0},
    {33135, "Draw Wave", kNone, 0},
    {33136, "Draw Volume", kNone, 0},
};
const Entry kLinkModeEntries[] = {
    {33358, "Normal ", kNone, 0},
    {33359, "Link one Track", kNone, 0},
    {33360, "Link all Tracks", kNone, 0},
    {33670, "Lock all Audio in Time", kNone, 0},
    {33672, "Link until silence", kNone, 0},
    {33080, "Link Curves to Objects", kNone, 0},
};
// The labels imitate the line patterns. 32896 comes before 32895, so an item's position cannot be
// turned into its id by adding to the first one.
const Entry kGridLineEntries[] = {
    {32892, "---------------------------", kNone, 0},
    {32893, "- - - - - - - - - - - - - - - ", kNone, 0},
    {32894, ". . . . . . . . . . . . . . . . . ", kNone, 0},
    {32896, "_ . _ . _ . _ . _ . _ . _", kNone, 0},
    {32895, "_ . . _ . . _ . . _ . . _ . ", kNone, 0},
    {33363, "<NONE>", kNone, 0},
};

// Starts from the view's own items and appends the tables of this window, then the submenus. The
// list is built anew on each call, so callers may change their copy.
Items ViewMenu() {
    Items items = TrackViewMenuItems();
    items.push_back(Separator());
    Append(&items, ItemsOf(kViewSectionEntries));
    items.push_back(Separator());
    Items cursor = ItemsOf(kCursorEntries);
    cursor.push_back(Popup("Range Length", ItemsOf(kBeatEntries)));
    cursor.push_back(Popup("Set Marker (Alt)", ItemsOf(kNumberedMarkerEntries)));
    items.push_back(Popup("&Cursor", std::move(cursor)));
    items.push_back(Popup("&Snap", ItemsOf(kSnapEntries)));
    items.push_back(Popup("&Time Unit", ItemsOf(kUnitEntries)));
    return items;
}

// Like ViewMenu, the view's items come first. Normalize is expected among them, which is why
// kEffectKeys supplies its key but is not appended here.
Items EffectsMenu() {
    Items items = TrackViewEffectsMenuItems();
    items.push_back(Separator());
    Append(&items, ItemsOf(kProcessEntries));
    items.push_back(Popup("&Invert Phase", ItemsOf(kInvertEntries)));
    return items;
}

Items ProjectMenu() {
    Items items = ItemsOf(kProjectEntries);
    items.push_back(Popup("Channels", ItemsOf(kChannelEntries)));
    items.push_back(Popup("E&xport", ItemsOf(kExportEntries)));
    return items;
}

// Walks submenus to any depth. An item without an id adds nothing itself, but its children are
// still visited, so the commands inside a popup are found.
void CollectIds(const Items& items, std::set<UINT>* ids) {
    for (const ui::MenuItem& m : items) {
        if (m.id) ids->insert(m.id);
        CollectIds(m.items, ids);
    }
}

// A named popup menu: its items follow the first registered popup of that name.
void FrameMenusRegisterPopup(const char* name, Items items) { ui::RegisterMenu(name, {Popup(name, std::move(items))}); }

// Puts a separator between parts that have items. With a filled first part, an empty second and a
// filled third, the result is first, separator, third, so a popup the view left empty causes no
// leading or doubled line.
Items Join(std::initializer_list<Items> parts) {
    Items all;
    for (const Items& p : parts) {
        if (!all.empty() && !p.empty()) all.push_back(Separator());
        Append(&all, p);
    }
    return all;
}

// The short editing group at the top of the pane popups: undo, redo, copy, cut, paste and delete,
// in the order of kEditEntries. Taking the rows from that table keeps the labels equal to those of
// the Edit menu.
Items ClipItems() {
    Items items;
    for (const Entry& e : kEditEntries)
        if (e.id == 57634 || e.id == 57635 || e.id == 57637 || e.id == 32804 || e.id == 32968 || e.id == 32969)
            items.push_back(Item(e));
    return items;
}

// The array size is deduced, so a table can grow without a count to maintain; the argument must be
// the array itself, not a pointer to it.
template <size_t N>
void AddIds(std::set<UINT>* ids, const Entry (&table)[N]) {
    // Separator rows have id 0 and are skipped; otherwise 0 would count as a command of this
    // window.
    for (const Entry& e : table)
        if (e.id) ids->insert(e.id);
}

// The ids of the tables here: the view answers its own items and keys.
const std::set<UINT>& OwnIds() {
    static std::set<UINT> ids;
    // Filled on the first call and kept from then on. Items that the menu functions return only
    // later are not picked up, so those lists must be complete before the first command update
    // asks for the set.
    if (ids.empty()) {
        AddIds(&ids, kEditEntries), AddIds(&ids, kProcessEntries), AddIds(&ids, kInvertEntries);
        AddIds(&ids, kEffectKeys), AddIds(&ids, kViewSectionEntries), AddIds(&ids, kCursorEntries);
        AddIds(&ids, kBeatEntries), AddIds(&ids, kNumberedMarkerEntries), AddIds(&ids, kSnapEntries);
        AddIds(&ids, kUnitEntries), AddIds(&ids, kProjectEntries), AddIds(&ids, kChannelEntries);
        AddIds(&ids, kExportEntries), AddIds(&ids, kFurtherKeys), AddIds(&ids, kOptionsEntries);
        AddIds(&ids, kFrameMenusWindowEntries);
        // The items of the document's own menus too: one nobody answers is disabled. (The view's
        // menus are not here: the view answers their keys without an update.)
        for (const Items& items : {FrameOptionsItems(), FrameWindowItems(), FrameFileItems(), FrameHelpItems(),
                                   TrackMenuBarItems(), DocMenuBarItems(), DocObjectMenuAdditions()})
            CollectIds(items, &ids);
        // Key commands are added too, since a command may have a key and no menu item.
        // TrackViewAccelerators is left out on purpose of the rule above: the view's own keys must
        // not be claimed here.
        std::vector<ui::Accel> keys;
        AddTrackMenuKeys(&keys);
        AddDocMenuKeys(&keys);
        for (const ui::Accel& a : keys) ids.insert(a.cmd);
    }
    return ids;
}

}  // namespace

// The five menus of this window come first, followed by what the track and document modules add.
// Those additions are complete top-level entries and are appended unwrapped.
std::vector<ui::MenuItem> ProjectMenuBar() {
    Items bar = {Popup("&Edit", ItemsOf(kEditEntries)), Popup("Vie&w", ViewMenu()),
                 Popup("&Object", DocObjectMenuItems()), Popup("Effec&ts", EffectsMenu()),
                 Popup("Pro&ject", ProjectMenu())};
    Append(&bar, TrackMenuBarItems());
    Append(&bar, DocMenuBarItems());
    return bar;
}

// Flat entries come first, then the submenus. OwnIds and MenuAndKeyCommandIds both read this list,
// so whatever is added here is covered by the fallback and the command list at once.
std::vector<ui::MenuItem> FrameOptionsItems() {
    Items items = ItemsOf(kOptionsEntries);
    items.push_back(Separator());
    Append(&items, ItemsOf(kSetupEntries));
    items.push_back(Popup("Internal &Precision", ItemsOf(kPrecisionEntries)));
    items.push_back(Popup("Video &Height", ItemsOf(kVideoHeightEntries)));
    items.push_back(Separator());
    items.push_back(Popup("&Mouse Mode", ItemsOf(kMouseModeEntries)));
    items.push_back(Popup("&Link Mode", ItemsOf(kLinkModeEntries)));
    items.push_back(Popup("&Grid Lines", ItemsOf(kGridLineEntries)));
    items.push_back(Popup("&Colors and Font", ItemsOf(kColourEntries)));
    Items bars = ItemsOf(kBarEditEntries);
    bars.push_back(Popup("Reset Toolbar", ItemsOf(kBarResetEntries)));
    bars.push_back(Separator());
    // Built in place rather than from a table; its id still reaches OwnIds, because CollectIds
    // descends through the Toolbars submenu.
    bars.push_back(Item(Entry{33517, "Change Toolbar Style", kNone, 0}));
    items.push_back(Popup("&Toolbars", std::move(bars)));
    return items;
}
std::vector<ui::MenuItem> FrameWindowItems() {
    Items items = ItemsOf(kWindowFrameEntries);
    items.push_back(Popup("Video Si&ze", ItemsOf(kVideoSizeEntries)));
    items.push_back(Separator());
    // About and System Information are dropped here because kHelpEntries already shows them.
    for (const Entry& e : kFrameMenusWindowEntries)
        if (e.id != 57664 && e.id != 33057) items.push_back(Item(e));
    return items;
}
std::vector<ui::MenuItem> FrameFileItems() { return ItemsOf(kFileFrameEntries); }
std::vector<ui::MenuItem> FrameHelpItems() { return ItemsOf(kHelpEntries); }

// Must list the same names RegisterProjectPopups registers. MenuAndKeyCommandIds walks this list,
// so a popup missing here would have its commands missing there, unless another menu or key also
// carries them.
const std::vector<std::string>& ProjectPopupNames() {
    static const std::vector<std::string> names = {"POPUP_PHYSICAL", "POPUP_PROJECT", "POPUP_OBJECT",
                                                   "POPUP_MIDI_OBJECT", "POPUP_HORIZONTAL_PHYSICAL",
                                                   "POPUP_HORIZONTAL_VIRTUAL", "POPUP_VERTICAL", "POPUP_GRID"};
    return names;
}

void RegisterProjectPopups() {
    // Fetches the items inside the first top-level popup of a registered menu, the level
    // FrameMenusRegisterPopup wraps again. A missing or empty menu gives an empty list, which Join
    // passes over.
    auto first = [](const char* name) {
        const std::vector<ui::MenuItem>* menu = ui::GetMenuItems(ui::LoadMenu(name));
        return menu && !menu->empty() ? menu->front().items : Items{};
    };
    // Each keeps what the view put there and gains the commands of its pane or ruler.
    static Items viewPhysical = first("POPUP_PHYSICAL"), viewProject = first("POPUP_PROJECT"),
                 viewObject = first("POPUP_OBJECT"), viewMidi = first("POPUP_MIDI_OBJECT"),
                 viewHPhys = first("POPUP_HORIZONTAL_PHYSICAL"), viewHVirt = first("POPUP_HORIZONTAL_VIRTUAL"),
                 viewVertical = first("POPUP_VERTICAL"), viewGrid = first("POPUP_GRID");
    // The static copies above were all taken before this first registration. A second call
    // therefore starts from the same view items and does not add the clipboard group to an already
    // merged popup. The view's popups must be registered before the first call, or the copies stay
    // empty for the rest of the run.
    FrameMenusRegisterPopup("POPUP_PHYSICAL", Join({ClipItems(), viewPhysical, ItemsOf(kProcessEntries)}));
    FrameMenusRegisterPopup("POPUP_PROJECT", Join({ClipItems(), viewProject, ItemsOf(kSnapEntries)}));
    FrameMenusRegisterPopup("POPUP_OBJECT", Join({ClipItems(), viewObject, DocObjectMenuItems()}));
    FrameMenusRegisterPopup("POPUP_MIDI_OBJECT", Join({ClipItems(), viewMidi}));
    FrameMenusRegisterPopup("POPUP_HORIZONTAL_PHYSICAL", Join({viewHPhys, ItemsOf(kViewSectionEntries)}));
    FrameMenusRegisterPopup("POPUP_HORIZONTAL_VIRTUAL", Join({viewHVirt, ItemsOf(kViewSectionEntries)}));
    // The vertical ruler gains nothing here and keeps the view's items as they were.
    FrameMenusRegisterPopup("POPUP_VERTICAL", viewVertical);
    FrameMenusRegisterPopup("POPUP_GRID", Join({viewGrid, ItemsOf(kSnapEntries), ItemsOf(kUnitEntries)}));
    RegisterTrackPopups();
    RegisterDocPopups();
}

// Builds one list in order of precedence and then keeps the first binding of each combination, so
// the order of the calls decides which command wins.
std::vector<ui::Accel> DefaultKeyTable() {
    std::vector<ui::Accel> table;
    // No combination occurs twice among the tables of this file; the order matters against the
    // track, document and view keys that follow. A later entry on Ctrl+A, for example, loses to
    // Redo from this first table.
    AddKeys(&table, kEditEntries);
    AddKeys(&table, kProcessEntries);
    AddKeys(&table, kEffectKeys);
    AddKeys(&table, kCursorEntries);
    AddKeys(&table, kNumberedMarkerEntries);
    AddKeys(&table, kSnapEntries);
    AddKeys(&table, kProjectEntries);
    AddKeys(&table, kFurtherKeys);
    AddTrackMenuKeys(&table);
    AddDocMenuKeys(&table);
    // The view's keys after ours: where both bind one key, ours is kept.
    for (const ui::Accel& a : TrackViewAccelerators()) table.push_back(a);
    // One command per combination; plain Space, Insert, Escape and F1 stay free for the
    // transport, the controls and help.
    std::vector<ui::Accel> unique;
    // Holds the flag byte together with the key, so C, Shift+C and Ctrl+C are three separate
    // entries.
    std::set<std::pair<uint8_t, UINT>> taken;
    for (const ui::Accel& a : table) {
        // Other flag bits are masked out, so the test below sees nothing but Shift, Ctrl and Alt.
        const uint8_t mods = a.fVirt & (ui::FSHIFT | ui::FCONTROL | ui::FALT);
        // Applies to every source, including the tables above: a row with bare Insert would be
        // dropped without notice. Shift+Space has a modifier, is not plain, and stays bound to
        // 33014.
        const bool plain = mods == 0 && (a.key == VK_SPACE || a.key == VK_INSERT || a.key == VK_ESCAPE || a.key == VK_F1);
        // The insert fails for a combination already taken, which drops the later entry. Plain
        // keys never reach it.
        if (!plain && taken.insert({uint8_t(a.fVirt), a.key}).second) unique.push_back(a);
    }
    return unique;
}

// Gathers the commands a user can reach by popup, menu bar, frame menu or key. The set removes
// repeats, so a command shown in several menus comes out once, in ascending order of id. Call it
// after RegisterProjectPopups, as it reads the popups in their registered form.
std::vector<UINT> MenuAndKeyCommandIds() {
    std::set<UINT> ids;
    for (const auto* names : {&ProjectPopupNames(), &TrackPopupNames(), &DocPopupNames()})
        for (const std::string& name : *names)
            if (const std::vector<ui::MenuItem>* menu = ui::GetMenuItems(ui::LoadMenu(name.c_str())))
                CollectIds(*menu, &ids);
    CollectIds(ProjectMenuBar(), &ids);
    CollectIds(FrameOptionsItems(), &ids);
    CollectIds(FrameWindowItems(), &ids);
    CollectIds(FrameFileItems(), &ids);
    CollectIds(FrameHelpItems(), &ids);
    // Reads the reduced table, so a command whose sole key lost to another binding and which has
    // no menu item does not appear.
    for (const ui::Accel& a : DefaultKeyTable()) ids.insert(a.cmd);
    return std::vector<UINT>(ids.begin(), ids.end());
}

namespace {
// The shared answer for a command nobody carries out. An update request greys the item and counts
// as answered; codes 0 and 1 are swallowed without any action; any other code is reported as not
// handled.
bool Disable(int code, void* extra) {
    if (code == ui::kCommandUpdate) {
        // For an update, extra must point to a CmdUI. Null is tolerated and still counts as
        // answered.
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(false);
        return true;
    }
    return code == 0 || code == 1;
}

template <size_t N>
bool InTable(UINT id, const Entry (&table)[N]) {
    // The check for a non-zero id keeps a query for 0 from matching the separator rows.
    return std::any_of(std::begin(table), std::end(table), [id](const Entry& e) { return e.id && e.id == id; });
}
}  // namespace

// Fallback for commands of the project window, to be asked after the document's real handlers.
// False lets the command travel on; true ends its route. Reverse (32871) without a hook is greyed
// on update, while 32970 returns false although kEditEntries lists it.
bool UnhandledDocumentCommand(UINT id, int code, void* extra) {
    // Taken further along the route: the frame's playback dialog, undo definitions, the
    // track bouncing dialog and the deleting of wave projects.
    if (id == kCmdPlaybackOptions || id == 32970 || id == 32960 || id == 32909) return false;
    // A later subsystem's hook takes it at the frame.
    if (const CommandHook* hook = FindCommandHook(id); hook && hook->run) return false;
    // Narrower than OwnIds: the effect keys, further keys and frame tables are absent. Normalize
    // (32873), found only in kEffectKeys, passes through here and is left to UnhandledMenuCommand.
    const bool ours = InTable(id, kEditEntries) || InTable(id, kProcessEntries) || InTable(id, kInvertEntries) ||
                      InTable(id, kViewSectionEntries) || InTable(id, kCursorEntries) || InTable(id, kBeatEntries) ||
                      InTable(id, kNumberedMarkerEntries) || InTable(id, kSnapEntries) || InTable(id, kUnitEntries) ||
                      InTable(id, kProjectEntries) || InTable(id, kChannelEntries) || InTable(id, kExportEntries);
    // Disable runs only for ids found above, so the state of a foreign command's item is not
    // touched.
    return ours && Disable(code, extra);
}

// Last stop of the route, covering the frame's menus and the key commands as well. It looks
// neither at hooks nor at the exceptions above: 32970, let through there, is greyed here. It must
// therefore be asked after every handler that could still take the command.
bool UnhandledMenuCommand(UINT id, int code, void* extra) {
    if (!OwnIds().count(id)) return false;
    return Disable(code, extra);
}

