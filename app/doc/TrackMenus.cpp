// The Track, Playback and Recording menus of a project window, the track popups of the headers
// and the mixer, and their keys. Each key is bound to the command whose text names it.
#include "app/doc/TrackMenus.h"

#include "app/doc/MenuTable.h"

#include "platform/ui/Menu.h"

namespace {

using namespace menutable;

// Id 0 with no text marks a separator. It can stand inside a table or be turned into a single item
// with Item(kSep).
constexpr Entry kSep{0, nullptr, 0, 0};

// Up, Down, Page Up and Page Down stay the view's zoom and section keys, which its View menu
// names; the track and pane steps are menu items here.
const Entry kTrackListEntries[] = {
    {33321, "&Add one Track", kNone, 0},
    {33633, "&Add several Tracks", kNone, 0},
    {33283, "Insert empty Track(s)", kNone, 0},
    {33832, "New Submix Bus", kNone, 0},
    {33833, "New AUX Bus", kNone, 0},
    kSep,
    {33284, "&Delete Track(s)", kNone, 0},
    {33285, "C&opy Track(s)", kNone, 0},
    {33288, "&Cut Track(s)", kNone, 0},
    {33286, "&Insert Track(s)", kNone, 0},
    kSep,
    {33828, "Activate next track", kNone, 0},
    {33829, "Activate previous track", kNone, 0},
    {33752, "Activate next section", kNone, 0},
    {33753, "Activate previous section", kNone, 0},
    kSep,
    {33352, "Track Information...\tShift+I", kShift, 'I'},
    {33748, "Minimize Track", kNone, 0},
    {33750, "Maximize Track", kNone, 0},
    {33751, "Minimize none", kNone, 0},
};
// The text after the tab is what the menu shows; the last two fields are what AddTrackMenuKeys
// binds, so change both together. Modifiers tell commands on one letter apart: Alt+S is
// solo-exclusive, Ctrl+Alt+S is solo. A new key must differ from those in the other tables bound
// there.
const Entry kTrackStateEntries[] = {
    {33819, "Mute\tAlt+M", kAlt, 'M'},
    {33901, "Mute/Inactive", kNone, 0},
    {33820, "Solo\tCtrl+Alt+S", kCtrl | kAlt, 'S'},
    {33827, "Solo-exclusive\tAlt+S", kAlt, 'S'},
    {33818, "Lock\tAlt+L", kAlt, 'L'},
    {33821, "Record\tAlt+R", kAlt, 'R'},
    {39696, "Force Monitoring", kNone, 0},
    {33823, "Volume-Curve active\tAlt+K", kAlt, 'K'},
    {33822, "Pan-Curve active\tAlt+P", kAlt, 'P'},
    {33895, "Edit Volume\tCtrl+Shift+K", kCtrl | kShift, 'K'},
    {33896, "Edit Pan\tCtrl+Shift+P", kCtrl | kShift, 'P'},
};
// Shown as a submenu in the track menu, but flat in the two track type popups.
const Entry kRecordTypeEntries[] = {
    {33531, "Audio Record", kNone, 0},
    {33532, "MIDI Record", kNone, 0},
};
const Entry kRecordChannelEntries[] = {
    {33371, "Left", kNone, 0},
    {33372, "Right", kNone, 0},
    {33370, "Stereo", kNone, 0},
    {33369, "Mono", kNone, 0},
};
const Entry kBusEntries[] = {
    {33830, "Submix Bus", kNone, 0},
    {33831, "AUX Bus", kNone, 0},
    {33874, "Hide Submix/AUX Busses", kNone, 0},
};
// Serves both as the "Track Effects" submenu and, flat, as the mixer's FX popup, so a new row
// appears in both.
const Entry kTrackEffectEntries[] = {
    {33932, "Track EQ...", kNone, 0},
    {33934, "Track Dynamics...", kNone, 0},
    {33936, "Track Delay/Reverb...", kNone, 0},
    {33935, "Track Distortion...", kNone, 0},
    {39635, "Track Dehisser...", kNone, 0},
    {39636, "Track FFT Filter...", kNone, 0},
    {39637, "Track Multiband Dynamics...", kNone, 0},
    {39639, "Track Multiband Enhancer...", kNone, 0},
    {39638, "Track Advanced Dynamics...", kNone, 0},
    {39631, "Track Amp Simulation...", kNone, 0},
    {39633, "Track Vocoder...", kNone, 0},
};
// The first row must stay first, since TrackEffectItems puts the effects submenu right behind it.
const Entry kTrackPluginEntries[] = {
    {33437, "Track Plugins...", kNone, 0},
    {33881, "Track Routing Dialog...", kNone, 0},
    {33886, "Track AUX Sends...", kNone, 0},
    {33885, "Reset AUX Sends", kNone, 0},
    kSep,
    {33882, "Copy Track Effect Settings", kNone, 0},
    {33883, "Paste Track Effect Settings", kNone, 0},
    {33887, "Reset Track Effect Settings", kNone, 0},
};
const Entry kFreezeEntries[] = {
    {39748, "Freeze Track\tCtrl+Shift+F", kCtrl | kShift, 'F'},
    {39750, "Edit Track Freeze", kNone, 0},
    {39749, "Unfreeze Track\tCtrl+Shift+U", kCtrl | kShift, 'U'},
};
// Mixer Setup is also in kMasterEntries, without a key there; its one binding comes from this row.
const Entry kTrackMiscEntries[] = {
    {33963, "VST Instrument Editor", kNone, 0},
    {33749, "MIDI Controllers / VST Automation...\tCtrl+Alt+A", kCtrl | kAlt, 'A'},
    {33870, "Mixer Setup...\tCtrl+Shift+M", kCtrl | kShift, 'M'},
    {39713, "Track Visualisation", kNone, 0},
};

// The keys F4 to F8 follow the row order, but the command ids do not: F7 sends 33216 and F8 sends
// 33215.
const Entry kPlaybackEntries[] = {
    {33212, "Play over Cu&t\tF4", kNone, VK_F4},
    {33213, "Play to &Cut start\tF5", kNone, VK_F5},
    {33214, "Play from C&ut start\tF6", kNone, VK_F6},
    {33216, "Play to Cut &end\tF7", kNone, VK_F7},
    {33215, "Play &from Cut end\tF8", kNone, VK_F8},
    kSep,
    {33924, "Play only selected objects\tCtrl+Alt+P", kCtrl | kAlt, 'P'},
    {33506, "O-Tone Mode", kNone, 0},
    kSep,
    {33205, "Close Audio Devices", kNone, 0},
};

// Ends with the input monitoring item and no separator, so that the "Monitoring" submenu added by
// RecordingMenu stands directly below it. The transport popup shows this table without that
// submenu.
const Entry kRecordEntries[] = {
    {33217, "&Record\tShift+R", kShift, 'R'},
    {33989, "Record Pause", kNone, 0},
    {33396, "Punch In Record", kNone, 0},
    kSep,
    {39718, "Record without Playback", kNone, 0},
    {39695, "Playback while recording", kNone, 0},
    {33324, "Punch In Mode", kNone, 0},
    {33398, "Live Input Mode", kNone, 0},
    kSep,
    {33326, "Set Punch In Marker", kNone, 0},
    {33327, "Set Punch Out Marker", kNone, 0},
    {39707, "Additional Punch Start Marker", kNone, 0},
    {39708, "Additional Punch End Marker", kNone, 0},
    {33328, "Remove Punch In/Punch Out Markers", kNone, 0},
    {39709, "Remove Additional Punch Markers", kNone, 0},
    kSep,
    {33289, "Input M&onitoring", kNone, 0},
};
const Entry kMonitoringEntries[] = {
    {39717, "Peakmeter Monitoring ", kNone, 0},
    {39698, "Hardware Monitoring", kNone, 0},
    {39699, "Software Monitoring", kNone, 0},
    {39700, "Software FX Monitoring", kNone, 0},
    {39719, "Manual Monitoring", kNone, 0},
    {39697, "Tape Monitoring", kNone, 0},
};
const Entry kDeviceModeEntries[] = {
    {33290, "Single Card", kNone, 0},
    {33291, "Multi IO", kNone, 0},
};

// The master section's popup; the mixer appends its devices.
const Entry kMasterEntries[] = {
    {33869, "Inactive", kNone, 0},
    kSep,
    {33870, "Mixer Setup...", kNone, 0},
    {39772, "Stereo Enhancer (Master)...", kNone, 0},
    {39773, "Dehisser / FFT-Filter Mixmaster...", kNone, 0},
};
// The editor command 33536 is repeated in kSurroundPresetEntries, so a change to its text belongs
// in both tables.
const Entry kSurroundEntries[] = {
    {33876, "5.1 Surround Master", kNone, 0},
    {33877, "LFE only", kNone, 0},
    {33536, "Pan/Surround Editor...", kNone, 0},
};
// The mixer's surround display: the presets follow.
const Entry kSurroundPresetEntries[] = {
    {33536, "Pan/Surround Editor...", kNone, 0},
    kSep,
};
// The transport console's time display: its units, then the recording and playback choices.
const Entry kTransportUnitEntries[] = {
    {32884, "&Samples", kNone, 0},     {32885, "&Milliseconds", kNone, 0}, {32886, "SMPTE", kNone, 0},
    {32889, "&Bars/Beats", kNone, 0},  {33152, "&CD MSF", kNone, 0},       {33673, "Hours/Min/Sec", kNone, 0},
};

// Puts a separator between parts that have items and skips empty ones: {A, B}, {}, {C} becomes A,
// B, separator, C. A view popup that was not registered therefore leaves no stray line at the top.
Items TrackMenusJoin(std::initializer_list<Items> parts) {
    Items all;
    for (const Items& p : parts) {
        if (!all.empty() && !p.empty()) all.push_back(Item(kSep));
        Append(&all, p);
    }
    return all;
}

// Builds a new list on each call, so the menu bar and the popup can both take one and extend it
// without affecting the other.
Items TrackStateItems() {
    Items items = ItemsOf(kTrackStateEntries);
    items.push_back(Popup("Record Type", ItemsOf(kRecordTypeEntries)));
    items.push_back(Popup("Record Channel", ItemsOf(kRecordChannelEntries)));
    return items;
}
Items TrackEffectItems() {
    Items items = ItemsOf(kTrackPluginEntries);
    // Position 1 is right after "Track Plugins...", ahead of the routing dialog. The insert needs
    // at least one row in the table.
    items.insert(items.begin() + 1, Popup("Track Effects", ItemsOf(kTrackEffectEntries)));
    return items;
}

// POPUP_TRACK joins the same six groups in the same order behind the view's items; a group added
// here does not appear there by itself.
Items TrackMenu() {
    return TrackMenusJoin({ItemsOf(kTrackListEntries), TrackStateItems(), ItemsOf(kBusEntries), TrackEffectItems(),
                 ItemsOf(kFreezeEntries), ItemsOf(kTrackMiscEntries)});
}
Items RecordingMenu() {
    Items items = ItemsOf(kRecordEntries);
    items.push_back(Popup("Monitoring", ItemsOf(kMonitoringEntries)));
    // The device modes get their own separator because this menu is put together by hand and not
    // by TrackMenusJoin.
    items.push_back(Item(kSep));
    Append(&items, ItemsOf(kDeviceModeEntries));
    return items;
}

// What the view registered under the name (its first popup's items), kept ahead of ours.
Items ViewItems(const char* name) {
    // An unknown name or an empty menu gives an empty list. The items are returned as a copy, so
    // they do not depend on the registered menu when the same name is registered again.
    const std::vector<ui::MenuItem>* menu = ui::GetMenuItems(ui::LoadMenu(name));
    return menu && !menu->empty() ? menu->front().items : Items{};
}
// Wraps the items in one popup titled with the name, the same shape that ViewItems reads back
// through front().
void RegisterPopup(const char* name, Items items) { ui::RegisterMenu(name, {Popup(name, std::move(items))}); }

}  // namespace

std::vector<ui::MenuItem> TrackMenuBarItems() {
    return {Popup("Tr&ack", TrackMenu()), Popup("Pla&yback", ItemsOf(kPlaybackEntries)),
            Popup("Recordin&g", RecordingMenu())};
}

// Holds the same 13 names that RegisterTrackPopups registers; a popup added to one must be added
// to the other.
const std::vector<std::string>& TrackPopupNames() {
    static const std::vector<std::string> names = {
        "POPUP_TRACK",       "POPUP_TRACKTYPE",       "POPUP_TRACKRECORD2", "POPUP_TRACKMUTE", "POPUP_TRACKSOLO",
        "POPUP_TRACKOUTPUT", "POPUP_SURROUND_OUTPUT", "POPUP_MIXMASTER",    "POPUP_TRANSPORT",
        "POPUP_SURROUND_PRESETS", "POPUP_TRACKTYPEMIXER", "POPUP_TRACKROUTING", "POPUP_TRACK_FXINSERT"};
    return names;
}

// The view must have registered its two popups before the first call. The statics keep what was
// found then, even if that was nothing, and later calls do not look again.
void RegisterTrackPopups() {
    // Taken once: registering again would otherwise add ours a second time.
    static const Items viewTrack = ViewItems("POPUP_TRACK"), viewType = ViewItems("POPUP_TRACKTYPE");
    // Separate rows instead of a part of kTrackStateEntries: these texts carry no key names, and
    // "Mute Bus Inputs" is offered here but not in the track menu.
    const Entry muteEntries[] = {{33819, "Mute", kNone, 0}, {33901, "Mute/Inactive", kNone, 0},
                                 {39757, "Mute Bus Inputs", kNone, 0}};
    const Entry soloEntries[] = {{33820, "Solo", kNone, 0}, {33827, "Solo-exclusive", kNone, 0}};
    RegisterPopup("POPUP_TRACK", TrackMenusJoin({viewTrack, ItemsOf(kTrackListEntries), TrackStateItems(), ItemsOf(kBusEntries),
                                       TrackEffectItems(), ItemsOf(kFreezeEntries), ItemsOf(kTrackMiscEntries)}));
    RegisterPopup("POPUP_TRACKTYPE", TrackMenusJoin({viewType, ItemsOf(kRecordTypeEntries), ItemsOf(kBusEntries)}));
    // The mixer strip's track info, routing and FX-page buttons.
    const Entry trackInfoEntries[] = {{33352, "Track Information...", kNone, 0}};
    // Like POPUP_TRACKTYPE, but it starts with the track information command where that one has
    // the view's items.
    RegisterPopup("POPUP_TRACKTYPEMIXER",
                  TrackMenusJoin({ItemsOf(trackInfoEntries), ItemsOf(kRecordTypeEntries), ItemsOf(kBusEntries)}));
    // The routing popup includes the effects submenu; POPUP_TRACKOUTPUT below uses the plain
    // plugin table without it.
    RegisterPopup("POPUP_TRACKROUTING", TrackEffectItems());
    RegisterPopup("POPUP_TRACK_FXINSERT", ItemsOf(kTrackEffectEntries));
    RegisterPopup("POPUP_TRACKRECORD2", ItemsOf(kRecordChannelEntries));
    RegisterPopup("POPUP_TRACKMUTE", ItemsOf(muteEntries));
    RegisterPopup("POPUP_TRACKSOLO", ItemsOf(soloEntries));
    RegisterPopup("POPUP_TRACKOUTPUT", ItemsOf(kTrackPluginEntries));
    RegisterPopup("POPUP_SURROUND_OUTPUT", ItemsOf(kSurroundEntries));
    RegisterPopup("POPUP_SURROUND_PRESETS", ItemsOf(kSurroundPresetEntries));
    RegisterPopup("POPUP_MIXMASTER", ItemsOf(kMasterEntries));
    // The recording and playback rows come from the menu bar's tables, so their texts show the
    // same keys here.
    RegisterPopup("POPUP_TRANSPORT", TrackMenusJoin({ItemsOf(kTransportUnitEntries), ItemsOf(kRecordEntries),
                                           ItemsOf(kPlaybackEntries)}));
}

// Covers the six tables that have keys. A key entered in any other table of this file would show
// in the menu text but not be bound until that table is added here. Popup rows that repeat a
// command need no binding of their own, since the key leads to the command id.
void AddTrackMenuKeys(std::vector<ui::Accel>* table) {
    AddKeys(table, kTrackListEntries);
    AddKeys(table, kTrackStateEntries);
    AddKeys(table, kFreezeEntries);
    AddKeys(table, kTrackMiscEntries);
    AddKeys(table, kPlaybackEntries);
    AddKeys(table, kRecordEntries);
}
