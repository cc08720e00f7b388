/*
 * Turns the project window's command ids into edits, range and marker moves, zooms and dialogs,
 * and builds the menus, popups and accelerators that carry those ids. Running a command and
 * setting the state of its menu item are two parallel paths: each asks a chain of handlers in
 * turn, and the first one that claims the id ends the search. Constant tables link an id to its
 * text, key or effect, so menus, keys and dispatch draw on the same rows. The edits mostly work on
 * the project's marked range and are followed by a redraw. The only state kept here is a sorted
 * list of ids registered for the document.
 */
#include "view/ViewCommands.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "controls/Requesters.h"
#include "controls/services/EditUiService.h"
#include "project/ObjectValues.h"
#include "controls/services/EffectsUiService.h"
#include "edit/ChannelSplit.h"
#include "edit/Clip.h"
#include "edit/Destructive.h"
#include "edit/VipViews.h"
#include "edit/WaveUndo.h"
#include "controls/services/VipViewService.h"
#include "platform/audio/WaveDevice.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "edit/RemoveUnused.h"
#include "edit/TrackEdit.h"
#include "edit/VipEdit.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Input.h"
#include "project/SpecialProjects.h"
#include "view/ExternalProgram.h"
#include "view/HeaderLabels.h"
#include "view/LinkProjects.h"
#include "view/MarkedRange.h"
#include "view/ObjectMenu.h"
#include "view/RangeAidCommands.h"
#include "view/RangeLists.h"
#include "view/Redraw.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

namespace {

using Items = std::vector<ui::MenuItem>;

// Command ids of the view's own commands.
enum : UINT {
    // These numbers are shared by the menus, the accelerators, the dispatch in TrackViewCommand
    // and the update function. Several of them are the first of a run that is addressed by adding
    // an offset, so the values within a run must stay consecutive.
    kCmdSectionToBeginning = 32768, kCmdSectionLeft = 32769, kCmdHalfSectionLeft = 32770, kCmdOnePixel = 32771,
    kCmdZoomIn = 32772, kCmdZoomToRange = 32773, kCmdZoomOut = 32774, kCmdShowAll = 32775,
    kCmdHalfSectionRight = 32776, kCmdSectionRight = 32777, kCmdSectionToEnd = 32778, kCmdFlipLeft = 32779,
    kCmdFlipRight = 32780, kCmdRangeAll = 32781, kCmdToBeginning = 32782, kCmdToEnd = 32783,
    kCmdStepLeft = 32784, kCmdStepRight = 32785, kCmdOnePane = 32787, kCmdTwoPanes = 32788, kCmdThreePanes = 32789,
    kCmdUpperEnd = 32790, kCmdSectionUp = 32791, kCmdHalfUp = 32792, kCmdOnePixelBit = 32793,
    kCmdZoomInTrack = 32794, kCmdRangeToSection = 32795, kCmdZoomOutTrack = 32796, kCmdShowAllVertical = 32797,
    // The store commands run from 32820 for number 1 to 32829 for number 10, and
    // kCmdStoreRangeOther follows directly at 32830. The recall commands start at number 2, so
    // 32832 to 32840 stand for 2 to 10.
    kCmdHalfDown = 32798, kCmdSectionDown = 32799, kCmdLowerEnd = 32800, kCmdStoreRangeF1 = 32820,
    kCmdStoreRangeOther = 32830, kCmdRecallRangeF2 = 32832, kCmdMarker1 = 32843, kCmdMarker10 = 32852,
    kCmdGotoMarker1 = 32853, kCmdGotoMarker10 = 32862, kCmdRangeToBeginning = 32874, kCmdRangeToEnd = 32875,
    kCmdRecallLastRange = 32876, kCmdShowGrid = 32882, kCmdMarkerLeft = 32978, kCmdMarkerRight = 32979,
    // The two levels between these ends have no names of their own and are written as kCmdZoom1s +
    // 1 and kCmdZoom1s + 2, which are 33146 and 33147.
    kCmdRangeStart = 33024, kCmdRangeEnd = 33025, kCmdZoom1s = 33145, kCmdZoom10min = 33148,
    kCmdZoomInWave = 33181, kCmdZoomOutWave = 33182, kCmdAutoMarker = 33562, kCmdZoomDefault = 33866,
    // The Edit commands on wave projects.
    kCmdCopy = 57634, kCmdCut = 57635, kCmdPaste = 57637, kCmdDelete = 32804, kCmdInsertSilence = 32807,
    kViewCommandsCmdUndo = 32968, kViewCommandsCmdRedo = 32969,
    // Track-wise edits of virtual projects and the channel and sample-data commands.
    kCmdInsertEmptyTrack = 33283, kCmdInsertEmptyTrackCopy = 33320, kCmdAddOneTrack = 33321,
    kCmdAddSeveralTracks = 33633, kCmdNewSubmixBus = 33832, kCmdNewAuxBus = 33833, kCmdDeleteTracks = 33284,
    kCmdCutTracks = 33288, kCmdInsertTracks = 33286, kCmdDeleteRangeTracks = 33295, kCmdClear = 33296,
    kCmdCutRangeTracks = 33298, kCmdOverwriteRange = 33300, kCmdPasteRange = 33301, kCmdCutRipple = 33799,
    kCmdPasteRipple = 33797, kCmdOverwriteWithClip = 32929, kCmdRemoveUnused = 33017, kCmdSplitStereo = 33538,
    kCmdRescaleFloat = 33367,
    kCmdLinkMono = 39720, kCmdExternalProgram = 33195,
};

// TrackViewCommand sends an id to TrackCommand only when it is listed here. A new case in
// TrackCommand needs an entry in this array too, or the case is never reached and the command is
// reported as not handled.
const UINT kTrackCommands[] = {kCmdInsertEmptyTrack, kCmdInsertEmptyTrackCopy, kCmdAddOneTrack, kCmdAddSeveralTracks,
                               kCmdNewSubmixBus, kCmdNewAuxBus, kCmdDeleteTracks, kCmdCutTracks, kCmdInsertTracks,
                               kCmdDeleteRangeTracks, kCmdClear, kCmdCutRangeTracks, kCmdOverwriteRange,
                               kCmdPasteRange, kCmdCutRipple, kCmdPasteRipple, kCmdOverwriteWithClip,
                               kCmdRemoveUnused, kCmdSplitStereo, kCmdRescaleFloat,
                               kCmdLinkMono, kCmdExternalProgram};

bool IsTrackCommand(UINT id) {
    return std::find(std::begin(kTrackCommands), std::end(kTrackCommands), id) != std::end(kTrackCommands);
}

// The commands that rewrite a wave project's sample data.
enum : UINT {
    kCmdFade = 32872, kCmdDoubleAmplitude = 32869, kCmdHalveAmplitude = 32868, kCmdInvert = 32870,
    kCmdInvertLeft = 33264, kCmdInvertRight = 33265, kCmdReverse = 32871, kCmdDifference = 33238,
    kCmdHalveSampleData = 32952, kCmdDoubleSampleData = 32951, kCmdFilter = 32936,
};

// The membership list for ProcessCommand and ProcessCommandUpdate. Both are entered only for ids
// found here, so it has to be kept in step with their switches.
const UINT kProcessCommands[] = {kCmdFade, kCmdDoubleAmplitude, kCmdHalveAmplitude, kCmdInvert, kCmdInvertLeft,
                                 kCmdInvertRight, kCmdReverse, kCmdDifference, kCmdHalveSampleData,
                                 kCmdDoubleSampleData, kCmdFilter};

bool IsProcessCommand(UINT id) {
    return std::find(std::begin(kProcessCommands), std::end(kProcessCommands), id) != std::end(kProcessCommands);
}

// The offline effect and processing commands: the EffectNumber they run (the real-time
// effect for 200), quick, and their menu texts.
struct EffectCommand {
    UINT id;
    // Passed to RunEffectCommand and to IsEffectAvailable. The rows with 200 differ only in
    // rtEffect, which the availability question does not receive, so it is put the same way for
    // each of them.
    int32_t number;
    int32_t rtEffect;
    int32_t quick;
    const char* text;
};
// The row order is also the order of the items in TrackViewEffectsMenuItems. The search by id
// takes the first match, so an id may appear only once.
const EffectCommand kEffectCommands[] = {
    {32873, 1, 0, 0, "&Normalize ..."},
    {33266, 1, 0, 1, "Normalize (Quick access)"},
    {33197, 8, 0, 0, "Remove DC &Offset..."},
    {33257, 9, 0, 0, "S&witch Channels"},
    {33964, 21, 0, 1, "Edit a copy of wave content..."},
    {33241, 5, 0, 0, "Noise &Reduction..."},
    {33280, 14, 0, 0, "Effect 14"},
    {33985, 22, 0, 0, "Effect 22"},
    {32998, 2, 0, 0, "&Parametric Equalizer..."},
    {33260, 10, 0, 0, "D&eclipping..."},
    {32918, 17, 0, 0, "&Resample / Timestretching..."},
    {33993, 23, 0, 0, "Timestretch / Pitchshift Patcher..."},
    {33276, 31, 0, 0, "Con&volution..."},
    {226, 32, 0, 0, "&FFT Filter / Analyzer..."},
    {33309, 34, 0, 0, "No&ise Reduction..."},
    {33322, 35, 0, 0, "Dehissing..."},
    {33368, 38, 0, 0, "DirectX / VST Plugins..."},
    {32919, 39, 0, 0, "Echo / Delay / Reverb"},
    {33867, 69, 0, 0, "Distortion..."},
    {33053, 200, 4, 0, "&Dynamics..."},
    {33982, 200, 76, 0, "&Advanced Dynamics..."},
    {33365, 200, 37, 0, "&Multi Band Dynamics"},
    {33323, 200, 36, 0, "Stereo Enhancer..."},
    {33277, 200, 30, 0, "Room &Simulator..."},
    {39706, 200, 83, 0, "Ampsimulation..."},
    {33992, 200, 84, 0, "Vocoder..."},
};

// The result points into the constant table and stays valid for the whole run. Null means that the
// id is not an effect command, which both dispatchers use as the test for that.
const EffectCommand* FindEffectCommand(UINT id) {
    for (const EffectCommand& c : kEffectCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// An effect command runs on a wave project or a VIP; "edit a copy" only on a VIP's object.
bool EffectCommandEnabled(ProjektInfo* pi, const EffectCommand& c) {
    if (!pi || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return false;
    if (c.number == 21 && pi->pi_Kind != kProjektVip) return false;
    // The availability is asked by number each time a menu item is updated, and a running
    // recording disables every effect whatever the answer is.
    return svc::effectsui::IsEffectAvailable(c.number) != 0 && !RecordingRunning;
}

// Modifier bits of the key column.
enum : uint8_t { kShift = ui::FSHIFT, kCtrl = ui::FCONTROL, kAlt = ui::FALT };

struct ViewCommandsCommand {
    UINT id;
    const char* text;
    // KeyLabel spells these bits out for the menu, and TrackViewAccelerators joins them with
    // FVIRTKEY for the key table, so one row serves both.
    uint8_t mods;
    UINT key;  // 0: no key
};

// Texts and keys of the view's commands; the menus and the key table are made from it, so a
// label never names another key than the one that works.
const ViewCommandsCommand kViewCommandsCommands[] = {
    {kCmdZoomIn, "Zoom In", 0, VK_UP},
    {kCmdZoomOut, "Zoom Out", 0, VK_DOWN},
    {kCmdZoomToRange, "Zoom to Range", 0, 0},
    {kCmdShowAll, "Show All", 0, 0},
    {kCmdOnePixel, "1 Pixel = 1 Sample", 0, 0},
    {kCmdSectionToBeginning, "Section to Beginning", kCtrl, VK_HOME},
    {kCmdSectionLeft, "Section Left", 0, VK_PRIOR},
    {kCmdHalfSectionLeft, "Half Section Left", kCtrl, VK_LEFT},
    {kCmdStepLeft, "Left Move in Scroll Mode", 0, VK_LEFT},
    {kCmdStepRight, "Right Move in Scroll Mode", 0, VK_RIGHT},
    {kCmdHalfSectionRight, "Half Section Right", kCtrl, VK_RIGHT},
    {kCmdSectionRight, "Section Right", 0, VK_NEXT},
    {kCmdSectionToEnd, "Section to End", kCtrl, VK_END},
    {kCmdZoomInTrack, "Zoom In Track", kShift, VK_UP},
    {kCmdZoomOutTrack, "Zoom Out Track", kShift, VK_DOWN},
    {kCmdShowAllVertical, "Show All", 0, 0},
    {kCmdUpperEnd, "Section to Upper End", 0, 0},
    {kCmdSectionUp, "Section Up", 0, 0},
    {kCmdHalfUp, "Half Section Up", 0, 0},
    {kCmdHalfDown, "Half Section Down", 0, 0},
    {kCmdSectionDown, "Section Down", 0, 0},
    {kCmdLowerEnd, "Section to Lower End", 0, 0},
    {kCmdOnePixelBit, "1 Pixel = 1 Bit", 0, 0},
    {kCmdRangeToSection, "Range to Section", 0, 0},
    {kCmdZoomDefault, "Zoom default (0dB)", 0, 0},
    {kCmdZoomInWave, "Zoom In Wave", kCtrl, VK_UP},
    {kCmdZoomOutWave, "Zoom Out Wave", kCtrl, VK_DOWN},
    {kCmdZoom1s, "Zoom Level  1s", 0, 0},
    {kCmdZoom1s + 1, "Zoom Level  10 s", 0, 0},
    {kCmdZoom1s + 2, "Zoom Level  60 s", 0, 0},
    {kCmdZoom10min, "Zoom Level  10 min", 0, 0},
    {kCmdOnePane, "&1", kShift, 'B'},
    {kCmdTwoPanes, "&2", 0, 0},
    {kCmdThreePanes, "&3", 0, 0},
    {kCmdShowGrid, "Sh&ow Grid", 0, 0},
    {kCmdRangeAll, "Range &all", 0, 'A'},
    {kCmdToBeginning, "to &Beginning", 0, VK_HOME},
    {kCmdToEnd, "to &End", 0, VK_END},
    {kCmdFlipLeft, "Flip Range &Left", kShift | kCtrl, VK_LEFT},
    {kCmdFlipRight, "Flip Range &Right", kShift | kCtrl, VK_RIGHT},
    {kCmdRangeStart, "to Range &Start", kAlt, VK_LEFT},
    {kCmdRangeEnd, "to &Range End", kAlt, VK_RIGHT},
    {kCmdRangeToBeginning, "Range to &Beginning", kShift, VK_HOME},
    {kCmdRangeToEnd, "Range to &End", kShift, VK_END},
    {kCmdRecallLastRange, "Recall last Ra&nge", 0, 0},
    {kCmdAutoMarker, "Marker with Auto Number", kShift, VK_OEM_PLUS},
    {kCmdMarkerLeft, "Marker Left", 0, 0},
    {kCmdMarkerRight, "Marker Right", 0, 0},
    {kCmdCopy, "C&opy", 0, 'C'},
    {kCmdCut, "&Cut", 0, 'X'},
    {kCmdPaste, "Paste", kCtrl, 'V'},
    {kCmdDelete, "&Delete", 0, VK_DELETE},
    {kCmdInsertSilence, "&Insert Silence", 0, 0},
};

// Besides finding texts and keys, this decides ownership: TrackViewCommand counts an id as the
// view's own as soon as it has a row here, even if no key is set. The first matching row wins.
const ViewCommandsCommand* FindCommand(UINT id) {
    for (const ViewCommandsCommand& c : kViewCommandsCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// Key names as the labels give them.
std::string KeyLabel(uint8_t mods, UINT key) {
    // The modifiers are added in a fixed order whatever bits are set, so kShift | kCtrl with
    // VK_LEFT gives "Ctrl+Shft+Cursor Left".
    std::string s;
    if (mods & kCtrl) s += "Ctrl+";
    if (mods & kAlt) s += "Alt+";
    if (mods & kShift) s += "Shft+";
    switch (key) {
        case VK_PRIOR: return s + "Page Up";
        case VK_NEXT: return s + "Page Down";
        case VK_END: return s + "End";
        case VK_HOME: return s + "Home";
        case VK_LEFT: return s + "Cursor Left";
        case VK_UP: return s + "Cursor Up";
        case VK_RIGHT: return s + "Cursor Right";
        case VK_DOWN: return s + "Cursor Down";
        case VK_OEM_PLUS: return s + "=";
        case VK_DELETE: return s + "Del";
        default: break;
    }
    // The function keys have consecutive codes, so the number is the distance from VK_F1 plus one:
    // VK_F1 + 1 becomes "F 2". The upper bound, VK_F1 + 11, is F12.
    if (key >= VK_F1 && key <= VK_F1 + 11) return s + "F " + std::to_string(key - VK_F1 + 1);
    if (key >= '0' && key <= '9') return s + char(key);
    // Letters are shown in lower case although the key code is the capital: 'B' with kShift reads
    // "Shft+b".
    if (key >= 'A' && key <= 'Z') return s + char(key - 'A' + 'a');
    // A key without a name here yields the modifiers alone, for example "Ctrl+". A new key in the
    // command table therefore needs a label above as well.
    return s;
}

// The label follows a tab, which sets it off as the key column of the menu: "Zoom In" with VK_UP
// becomes "Zoom In", a tab, "Cursor Up". With key 0 neither the tab nor the modifiers are added.
ui::MenuItem Item(const char* text, UINT id, uint8_t mods = 0, UINT key = 0) {
    ui::MenuItem m;
    m.text = text;
    if (key) m.text += std::string("\t") + KeyLabel(mods, key);
    m.id = id;
    return m;
}
ui::MenuItem Item(UINT id) {
    const ViewCommandsCommand* c = FindCommand(id);
    // An id without a row still gives an item that carries the id, but with an empty text and no
    // key.
    return c ? Item(c->text, c->id, c->mods, c->key) : Item("", id);
}
ui::MenuItem Separator() {
    ui::MenuItem m;
    m.flags = ui::MF_SEPARATOR;
    return m;
}
ui::MenuItem Popup(const char* text, Items items) {
    ui::MenuItem m;
    m.text = text;
    m.flags = ui::MF_POPUP;
    m.items = std::move(items);
    return m;
}
// An id of 0 in the list stands for a separator, so 0 cannot be used as a command here.
Items Commands(std::initializer_list<UINT> ids) {
    Items items;
    for (UINT id : ids) items.push_back(id ? Item(id) : Separator());
    return items;
}

// The numbered marker, range and pane items (their texts are their numbers).
Items SetMarkerItems() {
    Items items;
    for (int32_t n = 1; n <= 10; ++n) {
        const std::string text = std::to_string(n);
        // The remainder maps number 10 to the key '0', since '0' + 10 would lie beyond the digits.
        // Its id is 32843 + 9, which is kCmdMarker10. TrackViewAccelerators uses the same formula,
        // and the two must change together or the labels would name wrong keys.
        items.push_back(Item(text.c_str(), kCmdMarker1 + UINT(n - 1), kShift, UINT('0' + n % 10)));
    }
    return items;
}
Items GotoMarkerItems() {
    Items items;
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // is still valid while Item copies the text. No key is passed, so these items show none.
    for (int32_t n = 1; n <= 10; ++n) items.push_back(Item(std::to_string(n).c_str(), kCmdGotoMarker1 + UINT(n - 1)));
    return items;
}
// Number n is stored with Shift and function key n, so number 1 has the id 32820 and the key
// VK_F1, and number 10 has 32829 and VK_F1 + 9.
Items StoreRangeItems() {
    Items items;
    for (int32_t n = 1; n <= 10; ++n)
        items.push_back(Item(n == 1 ? "(F1)" : std::to_string(n).c_str(), kCmdStoreRangeF1 + UINT(n - 1), kShift,
                             VK_F1 + UINT(n - 1)));
    return items;
}
// The loop starts at 2 because the recall ids do: F2 has the offset 0 from kCmdRecallRangeF2 and
// F10 the offset 8. Function key n is VK_F1 + n - 1 here as well.
Items RecallRangeItems() {
    Items items;
    for (int32_t n = 2; n <= 10; ++n)
        items.push_back(Item(std::to_string(n).c_str(), kCmdRecallRangeF2 + UINT(n - 2), 0, VK_F1 + UINT(n - 1)));
    return items;
}

Items HorizontalItems() {
    return Commands({kCmdZoomIn, kCmdZoomOut, kCmdZoomToRange, kCmdShowAll, kCmdOnePixel, 0, kCmdSectionToBeginning,
                     kCmdSectionLeft, kCmdHalfSectionLeft, kCmdStepLeft, kCmdStepRight, kCmdHalfSectionRight,
                     kCmdSectionRight, kCmdSectionToEnd, 33068});
}
Items VerticalItems() {
    return Commands({kCmdZoomInTrack, kCmdZoomOutTrack, kCmdShowAllVertical, 0, kCmdUpperEnd, kCmdSectionUp,
                     kCmdHalfUp, kCmdHalfDown, kCmdSectionDown, kCmdLowerEnd, 0, kCmdOnePixelBit, kCmdRangeToSection,
                     kCmdZoomDefault, 0, kCmdZoomInWave, kCmdZoomOutWave});
}
Items ZoomLevelItems() { return Commands({kCmdZoom1s, kCmdZoom1s + 1, kCmdZoom1s + 2, kCmdZoom10min}); }
Items PaneItems() { return Commands({kCmdOnePane, kCmdTwoPanes, kCmdThreePanes}); }
constexpr UINT kCmdMarkerManager = 32923, kCmdRangeManager = 32924, kCmdCdTrackOptions = 33382,
               kCmdMarkerManager2 = 33950, kCmdMarkerManager4 = 33952, kCmdSourceMarkerManager = 33644;

Items RangeItems() {
    Items items = Commands({kCmdRangeAll, kCmdToBeginning, kCmdToEnd, kCmdFlipLeft, kCmdFlipRight, kCmdRangeStart,
                            kCmdRangeEnd, 0, kCmdRangeToBeginning, kCmdRangeToEnd, kCmdRecallLastRange, 33076, 0});
    items.push_back(Popup("Store Range", StoreRangeItems()));
    items.push_back(Popup("Recall Range", RecallRangeItems()));
    items.push_back(Separator());
    // The loop keeps the returned temporary list alive until it ends, so its items can be moved
    // out instead of copied.
    for (ui::MenuItem& m : RangeAidMenuItems()) items.push_back(std::move(m));
    items.push_back(Separator());
    // The manager ids have no row in kViewCommandsCommands, so Item(id) would leave the text
    // empty. The item is therefore built directly, with its text in place.
    items.push_back(ui::MenuItem{"&Range Manager...", kCmdRangeManager, 0, {}});
    return items;
}
Items MarkerItems() {
    Items items = Commands({kCmdAutoMarker});
    items.push_back(Popup("Set Marker", SetMarkerItems()));
    items.push_back(Popup("Go to Marker", GotoMarkerItems()));
    items.push_back(Separator());
    items.push_back(Item(kCmdMarkerLeft));
    items.push_back(Item(kCmdMarkerRight));
    items.push_back(Separator());
    items.push_back(ui::MenuItem{"&Marker Manager...", kCmdMarkerManager, 0, {}});
    items.push_back(ui::MenuItem{"CD Track Options...", kCmdCdTrackOptions, 0, {}});
    return items;
}

// What the popups of a pane offer: the view of the pane, the range, markers and the grid.
Items PaneViewItems() {
    Items items = Commands({kCmdZoomIn, kCmdZoomOut, kCmdZoomToRange, kCmdShowAll, 0, kCmdRangeAll,
                            kCmdRecallLastRange, 0, kCmdAutoMarker, kCmdMarkerLeft, kCmdMarkerRight, 0, kCmdShowGrid});
    items.push_back(Popup("Panes", PaneItems()));
    return items;
}
Items TrackWindowItems() {
    return Commands({kCmdZoomInTrack, kCmdZoomOutTrack, kCmdShowAllVertical, 0, kCmdHalfUp, kCmdHalfDown, 0,
                     kCmdRangeAll});
}

// ---- the commands ----

// Panes 1, 2 or 3 (the project's pane count).
void SetPaneCount(ProjektInfo* pi, int32_t panes) {
    // New panes start as copies of existing ones: from one pane, pane 0 is copied to 1 and, for
    // three panes, to 2 as well; from two to three, pane 1 is copied to 2. The copying and the
    // choice of the active pane come before the new count is stored. Asking for the present count
    // does nothing.
    const int32_t now = PaneCount(pi);
    if (now == panes) return;
    if (panes == 1) {
        // With this flag set the project refuses to go back to a single pane, and its view stays
        // as it was.
        if (pi->pi_Flags & 0x100000) return;
        SetActivePane(pi, 0);
    } else if (panes == 2) {
        if (now == 1) CopyPaneView(pi, 0, 1);
        // Going from three panes to two removes index 2. If that pane was active, pane 0 takes
        // over, so that the active index does not point past the new count.
        if (ActivePaneIndex(pi) == 2) SetActivePane(pi, 0);
    } else {
        if (now == 1) CopyPaneView(pi, 0, 1), CopyPaneView(pi, 0, 2);
        else CopyPaneView(pi, 1, 2);
    }
    pi->pi_Displays = panes;
    InvalidateProjectWindow(pi, 0);
}

void ToggleGrid(ProjektInfo* pi) {
    ProjektViewState* vs = ViewStateOf(pi);
    // The switch is written as exactly 0 or 1, whatever nonzero value it held before.
    vs->vw_Grid.pg_GridOn = vs->vw_Grid.pg_GridOn ? 0 : 1;
    InvalidateProjectWindow(pi, 1);
}

// The locator's item n: marker n of the list at the cursor in the pane the popup was opened
// from.
void GotoListedMarker(ProjektInfo* pi, int32_t n) {
    // The number n counts from 0 in list order, the same way TrackViewCommandUpdate counts when it
    // sets the check mark. The loop looks at the whole list and leaves marker null if the list is
    // shorter than n + 1.
    int32_t i = 0;
    PlayListEntry* marker = nullptr;
    for (ListNode* node = ListFirst(&pi->pi_MarkerList); node; node = ListNext(node), ++i)
        if (i == n) marker = FromNode<PlayListEntry>(node);
    if (!marker) return;
    pi->pi_CurrentMarker = marker;
    int32_t pane = GetMarkerMenuPane();
    // The pane remembered from the popup may no longer exist, for instance index 2 after a change
    // to two panes. Pane 0 is used then.
    if (pane < 0 || pane >= PaneCount(pi)) pane = 0;
    SetActivePane(pi, pane);
    // A marker may lie beyond the end: at 50000 in a project of 44100 frames it leads to 44100.
    // The inner max keeps the upper bound from falling below 0, because std::clamp requires its
    // bounds in order.
    const int32_t pos = std::clamp(marker->ple_SourceStart, 0, std::max(0, pi->pi_Length));
    CenterPaneOnPosition(pi, nullptr, pos, 1, 1);
    MarkedRange r = pi->pi_RangeInfo;
    // Equal edges make the range empty, which is how the cursor is represented. Working on a copy
    // keeps the other fields of the range and lets ChangeMarkedRange see the old and the new range
    // side by side.
    r.ri_Left = r.ri_Right = pos;
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
    UpdateRangeDisplays(pi, 1, 0);
    // The restart comes after the range has been changed, so the new cursor position is already in
    // place when playback starts again.
    if (PlaybackRunning) RestartPlayback(pi, 0);
}

// GetKeyState reports a pressed key in the high bit of its result, which makes the value negative.
bool ShiftHeld() { return ui::GetKeyState(VK_SHIFT) < 0; }

bool HasMarkers(ProjektInfo* pi) { return ListFirst(&pi->pi_MarkerList) != nullptr; }

void InsertSilenceAsked(ProjektInfo* pi);

bool IsEditCommand(UINT id) {
    return id == kCmdCopy || id == kCmdCut || id == kCmdPaste || id == kCmdDelete || id == kCmdInsertSilence;
}

// The Edit commands on the objects of a virtual project.
void VipEditCommand(ProjektInfo* pi, UINT id) {
    // An id that is not an edit command returns from the default case and so skips the redraw
    // below. The other cases share that one redraw, also when the called function changed nothing.
    switch (id) {
        case kCmdCopy: VipCopyToClip(pi); break;
        case kCmdCut: VipCutToClip(pi, 15); break;
        case kCmdPaste: VipPasteClip(pi, 1, 1, 1); break;
        case kCmdDelete: VipDeleteRange(pi, 3); break;
        case kCmdInsertSilence: InsertSilenceAsked(pi); break;
        default: return;
    }
    RedrawProjectWindow(pi, nullptr, 0);
}

// The Edit commands of a wave project; the edits redraw what they changed.
void EditCommand(ProjektInfo* pi, UINT id) {
    // Virtual projects have their own set of edit functions that work on objects. The branch must
    // come first, because the switch below handles the same ids with functions for sample data.
    if (pi->pi_Kind == kProjektVip) return VipEditCommand(pi, id);
    switch (id) {
        case kCmdCopy: CopyToClip(pi); break;
        case kCmdCut: CutToClip(pi, 15); break;
        case kCmdPaste: PasteClip(pi, 1, 1, 1); break;
        case kCmdDelete: DeleteRange(pi, 21378, 1); break;
        case kCmdInsertSilence: InsertSilenceAsked(pi); break;
        default: return;
    }
    RedrawProjectWindow(pi, nullptr, 0);
}

// A virtual project with kPsVipView set is a view of a wave project. It is excluded here, so the
// commands for tracks stay with projects that hold an arrangement of their own.
bool IsPlainVip(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }

void AddSeveralTracks(ProjektInfo* pi) {
    float n = 2;
    if (!controls::AskNumber(&n, 753, 752)) return;
    // Values outside 1 to 99 are dropped without a message. The conversion cuts off fractions, so
    // 3.7 adds three tracks, while 0.9 fails the test and adds none.
    if (n >= 1 && n <= 99) AddVipTracks(pi, 26, int32_t(n));
}

// "Stereo-Wave -> 2 Mono" over the marked range, the whole project when it is empty.
bool IsMidiFormat(const ProjektInfo* pi) { return (pi->pi_Format & 0xF) == kSdkMidi; }

// What has to be stereo depends on the project: the first track of a wave project, the format
// behind a virtual view, or the first track of the source of the first selected object in a plain
// virtual project. MIDI formats are refused, and so is a running recording. TrackCommandUpdate
// uses the answer for the menu item and SplitStereo asks again before it works.
bool CanSplitStereo(ProjektInfo* pi) {
    if (!pi || RecordingRunning || IsMidiFormat(pi)) return false;
    if (pi->pi_Kind == kProjektWave) {
        // Besides two channels, the wave project needs a length above 0. File-based projects whose
        // sources are marked read-only are refused.
        const SampleInfo* first = FirstTrack(pi);
        return pi->pi_Length > 0 && first && first->si_Channels == 2 &&
               !((pi->pi_Format & kSfFile) && (pi->pi_State & kPsReadOnlySources));
    }
    if (pi->pi_Kind != kProjektVip) return false;
    if (pi->pi_State & kPsVipView) {
        plat::WaveFormat format{};
        return GetWaveFormatOfVIP(pi, &format) && format.wf_Channels == 2;
    }
    const PlayListEntry* object = FindFirstSelectedObject(pi);
    if (!object || !object->ple_PI || IsMidiFormat(object->ple_PI)) return false;
    const SampleInfo* source = FirstTrack(object->ple_PI);
    return source && source->si_Channels == 2;
}

void SplitStereo(ProjektInfo* pi) {
    if (!CanSplitStereo(pi)) return;
    // The range can be stored with its right edge before its left one, so the edges are sorted
    // first. With 900 and 300, a becomes 300 and b 900.
    int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // Equal edges mean that nothing is marked: with both at 500 in a project of 44100 frames, the
    // split covers 0 to 44100.
    if (a == b) a = 0, b = pi->pi_Length;
    // A view splits the part of its wave project that its range shows.
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) {
        ProjektInfo* wave = nullptr;
        if (!ResolveVIPRangeToSource(pi, 34, &wave, &a, &b, nullptr, a, b) || !wave) return;
        // From here on the work is done on the wave project, and a and b already hold positions in
        // it. The track looked up below must be that of the wave project and not of the view.
        pi = wave;
    }
    SampleInfo* first = FirstTrack(pi);
    const int32_t ram = first && (first->si_Format & 0xF) == kSdkRam;
    // The flag is set to 1 both before and after the split, so a value left over from an earlier
    // run cannot stop this one, and one left by this run does not reach the next.
    ContinueProcessing = 1;
    SplitStereoToMono(pi, a, b, 0, 0, ram, nullptr, nullptr);
    ContinueProcessing = 1;
}

// Clear: a VIP's range leaves a gap; a wave project (or a VIP view) gets zeros.
void ClearRange(ProjektInfo* pi) {
    if (IsPlainVip(pi)) DeleteTracksOrRange(pi, 0, 2);
    else if (pi->pi_Kind == kProjektWave) ZeroRange(pi, 0);
}

void TrackCommand(ProjektInfo* pi, UINT id) {
    switch (id) {
        case kCmdInsertEmptyTrack: AddVipTracks(pi, 24, 1); break;
        case kCmdInsertEmptyTrackCopy: AddVipTracks(pi, 25, 1); break;
        case kCmdAddOneTrack: AddVipTracks(pi, 26, 1); break;
        case kCmdAddSeveralTracks: AddSeveralTracks(pi); break;
        // 0x10018 is 0x10000 plus 24, and 24 is the code that the insert-empty-track command
        // passes. The auxiliary bus below uses the same 24 with 0x20000 added.
        case kCmdNewSubmixBus: AddVipTracks(pi, 0x10018, 1); break;
        case kCmdNewAuxBus: AddVipTracks(pi, 0x20018, 1); break;
        // The second argument separates the two families: 1 for the commands on whole tracks, 0
        // for those on the marked range. The update function matches this by asking for more than
        // one track in the first case and for a nonempty range in the second.
        case kCmdDeleteTracks: DeleteTracksOrRange(pi, 1, 0x12); break;
        case kCmdCutTracks: CutTracks(pi, 1, 0x12); break;
        case kCmdInsertTracks: PasteTracks(pi, 1, 0x10); break;
        case kCmdDeleteRangeTracks: DeleteTracksOrRange(pi, 0, 0x12); break;
        case kCmdClear: ClearRange(pi); break;
        // The ripple command shares its call with the plain one. The same holds for the overwrite
        // and paste pairs below, so a change to one of these cases affects two commands.
        case kCmdCutRangeTracks: case kCmdCutRipple: CutTracks(pi, 0, 0x12); break;
        case kCmdOverwriteRange: case kCmdOverwriteWithClip: PasteTracks(pi, 0, 0); break;
        case kCmdPasteRange: case kCmdPasteRipple: PasteTracks(pi, 0, 0x10); break;
        case kCmdRemoveUnused: RemoveUnusedCommand(pi); break;
        case kCmdSplitStereo: SplitStereo(pi); break;
        case kCmdRescaleFloat: RescaleFloatTracks(pi); break;
        case kCmdLinkMono: view::LinkMonoProjects(pi); break;
        // The project is gone after a successful start.
        case kCmdExternalProgram: view::SendToExternalProgram(pi); return;
        default: return;
    }
    RedrawProjectWindow(pi, nullptr, 0);
}

constexpr int32_t kStrEffect = 592;

// Only these five ids are carried over to the source of a view. The other processing commands are
// handled separately in ProcessCommand or end there because the project is not a wave project.
bool IsViewSourceCommand(const ProjektInfo* pi, UINT id) {
    return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView) &&
           (id == kCmdFade || id == kCmdInvert || id == kCmdInvertLeft || id == kCmdInvertRight || id == kCmdReverse);
}

// Fade, inversion and reverse on a wave project's virtual view work on the source range the
// view's range resolves to. Their wave undo step is tied to the view's "Effect" copy, so the
// view's Undo and Redo take the samples back and forth.
void ViewSourceCommand(ProjektInfo* view, UINT id) {
    PlayListEntry* object = nullptr;
    // Without an object behind the range there is no source to work on, and nothing has been
    // changed up to this point.
    if (!svc::vipviews::ResolveVipRangeToSource(view, 0, &object) || !object) return;
    ProjektInfo* wave = object->ple_PI;
    if (!wave || wave->pi_Kind != kProjektWave) return;
    // Playback stops before the samples are touched, since the view plays from the same wave data
    // that is about to be rewritten.
    StopPlay(0);
    // A hard-disk project's flush clears its counter: the new undo step tells the edit ran.
    const ListNode* newest = ListFirst(&wave->pi_WaveUndoList);
    {
        // The guard lives until the closing brace, so the undo step made by the edit arises while
        // it is active, and it is gone before the undo list is examined below.
        WaveUndoThroughView through(wave);
        switch (id) {
            case kCmdFade: svc::editui::FadeRange(wave); break;
            // The argument works as a pair of channel bits: 1 for the left, 2 for the right, and
            // 3, which is 1 | 2, for both.
            case kCmdInvert: InvertPhase(wave, 3); break;
            case kCmdInvertLeft: InvertPhase(wave, 1); break;
            case kCmdInvertRight: InvertPhase(wave, 2); break;
            default: ReverseRange(wave); break;
        }
    }
    // If the head of the undo list is still the same node, the edit added no step. The view then
    // gets neither a higher edit count nor an undo copy, which would otherwise be tied to samples
    // that did not change.
    if (ListFirst(&wave->pi_WaveUndoList) == newest || wave->pi_WaveUndoAction != 4) return;
    ++view->pi_EditCount;
    TieUndoCopyToWave(CreateUndoProjekt(view, kStrEffect, 0, 0), wave);
    RedrawProjectWindow(view, nullptr, 0);
}

// The order of the tests matters. The cases for virtual projects have to come before the test that
// lets only wave projects pass, or that test would end them. A command that fits none of the
// branches does nothing.
void ProcessCommand(ProjektInfo* pi, UINT id) {
    if (RecordingRunning) return;
    if (IsViewSourceCommand(pi, id)) return ViewSourceCommand(pi, id);
    if (id == kCmdHalveSampleData && pi->pi_Kind == kProjektVip) {
        StopPlay(0);
        HalveVipSampleData(pi);
        RedrawProjectWindow(pi, nullptr, 0);
        return;
    }
    if ((id == kCmdDoubleAmplitude || id == kCmdHalveAmplitude) && (pi->pi_State & kPsVipView)) {
        // The sign gives the direction: 1 doubles the amplitude and -1 halves it, as in the wave
        // cases further down.
        ChangeAmplitude(pi, id == kCmdDoubleAmplitude ? 1 : -1);
        RedrawProjectWindow(pi, nullptr, 0);
        return;
    }
    if (pi->pi_Kind != kProjektWave) return;
    // The data change under the play cursor: playback stops first.
    StopPlay(0);
    switch (id) {
        case kCmdFade: svc::editui::FadeRange(pi); break;
        case kCmdDoubleAmplitude: ChangeAmplitude(pi, 1); break;
        case kCmdHalveAmplitude: ChangeAmplitude(pi, -1); break;
        case kCmdInvert: InvertPhase(pi, 3); break;
        case kCmdInvertLeft: InvertPhase(pi, 1); break;
        case kCmdInvertRight: InvertPhase(pi, 2); break;
        case kCmdReverse: ReverseRange(pi); break;
        case kCmdDifference: DifferentiateRange(pi); break;
        case kCmdHalveSampleData: HalveWaveSampleData(pi); break;
        case kCmdDoubleSampleData: DoubleWaveSampleData(pi); break;
        case kCmdFilter: svc::editui::FilterRange(pi); break;
        default: return;
    }
    RedrawProjectWindow(pi, nullptr, 0);
}

void ProcessCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const bool wave = pi->pi_Kind == kProjektWave && pi->pi_Length > 0 && !RecordingRunning;
    // Unequal edges are enough here, so a range whose right edge lies before its left one also
    // counts as marked.
    const bool range = pi->pi_RangeInfo.ri_Right != pi->pi_RangeInfo.ri_Left;
    switch (cmd->id) {
        case kCmdDifference: case kCmdFilter: cmd->Enable(wave && range); break;
        case kCmdHalveSampleData: cmd->Enable(wave || (pi->pi_Kind == kProjektVip && !RecordingRunning)); break;
        case kCmdDoubleAmplitude: case kCmdHalveAmplitude: cmd->Enable(wave || (pi->pi_State & kPsVipView)); break;
        default: cmd->Enable(wave || (IsViewSourceCommand(pi, cmd->id) && !RecordingRunning)); break;
    }
}

void TrackCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const bool vip = IsPlainVip(pi);
    const bool range = pi->pi_RangeInfo.ri_Right > pi->pi_RangeInfo.ri_Left;
    ProjektInfo* clip = GetClipProject(2);
    // Pasting tracks needs a clip that exists, has a length above 0 and is not the project itself.
    // For projects that are not plain virtual ones the result is false in any case.
    const bool clipOk = vip && clip && clip != pi && clip->pi_Length > 0;
    SampleInfo* first = FirstTrack(pi);
    switch (cmd->id) {
        case kCmdInsertTracks: case kCmdOverwriteRange: case kCmdPasteRange: case kCmdPasteRipple:
        case kCmdOverwriteWithClip:
            cmd->Enable(clipOk);
            break;
        case kCmdDeleteRangeTracks: case kCmdCutRangeTracks: case kCmdCutRipple: cmd->Enable(vip && range); break;
        case kCmdClear: cmd->Enable(range && (vip || pi->pi_Kind == kProjektWave)); break;
        // At least two tracks are required, so the last remaining track cannot be deleted or cut
        // through the menu.
        case kCmdDeleteTracks: case kCmdCutTracks: cmd->Enable(vip && TrackCount(pi) > 1); break;
        case kCmdRemoveUnused: cmd->Enable(!RecordingRunning); break;
        case kCmdSplitStereo: cmd->Enable(CanSplitStereo(pi)); break;
        case kCmdRescaleFloat:
            // The test looks at the sample width of the first track alone: 24 and 32 bits enable
            // the item, 16 bits disable it.
            cmd->Enable(pi->pi_Kind == kProjektWave && first && (first->si_Bits == 24 || first->si_Bits == 32));
            break;
        case kCmdLinkMono: cmd->Enable(!RecordingRunning); break;
        case kCmdExternalProgram: cmd->Enable(!RecordingRunning && pi->pi_Kind == kProjektWave); break;
        // The commands that add tracks and buses end up here. They need no range and no clip, just
        // a plain virtual project.
        default: cmd->Enable(vip); break;
    }
}

void EditCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const bool wave = pi->pi_Kind == kProjektWave;
    const bool vip = pi->pi_Kind == kProjektVip;
    const bool range = pi->pi_RangeInfo.ri_Right > pi->pi_RangeInfo.ri_Left;
    // Virtual and wave projects have separate clips, so the paste item depends on the clip of the
    // matching kind: 2 for virtual projects, 1 for wave projects.
    const int32_t clipKind = vip ? 2 : 1;
    switch (cmd->id) {
        case kCmdCopy: case kCmdCut: case kCmdDelete: cmd->Enable((wave || vip) && range); break;
        case kCmdPaste:
            cmd->Enable((wave || vip) && GetClipProject(clipKind) && GetClipProject(clipKind) != pi);
            break;
        default: cmd->Enable(wave); break;
    }
}

}  // namespace

namespace {
// These handlers are defined further down. Each returns true when the id belongs to it, even if it
// then did nothing, so the callers can stop asking; false passes the id on to the next handler.
bool ValueDialogCommand(ProjektInfo* pi, UINT id);
bool ValueDialogCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd);
bool ManagerCommand(ProjektInfo* pi, UINT id);
bool ManagerCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd);
bool SilenceCommand(ProjektInfo* pi, UINT id);
bool SilenceCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd);
}  // namespace

// A result of 1 means that the id is taken, not that something was done: a command of the view
// without a project is also answered with 1. A 0 leaves the id to the next receiver, which is the
// document.
int32_t TrackViewCommand(ProjektInfo* pi, UINT id) {
    if (ObjectMenuCommand(pi, id) || RangeAidCommand(pi, id)) return 1;
    if (ValueDialogCommand(pi, id)) return 1;
    if (ManagerCommand(pi, id)) return 1;
    if (SilenceCommand(pi, id)) return 1;
    // The ranges cover the numbered commands, which have no rows in the command table. From
    // kCmdMarker1 to kCmdGotoMarker10 is one unbroken run, 32843 to 32862, so a single comparison
    // pair covers both setting and going to markers.
    const bool ours = FindCommand(id) || (id >= kCmdStoreRangeF1 && id <= kCmdStoreRangeOther) ||
                      (id >= kCmdRecallRangeF2 && id < kCmdRecallRangeF2 + 9) ||
                      (id >= kCmdMarker1 && id <= kCmdGotoMarker10) ||
                      (id >= kCmdMarker && id < kCmdMarker + kMaxMenuMarkers) || IsTrackCommand(id) || IsProcessCommand(id);
    if (const EffectCommand* fx = FindEffectCommand(id)) {
        if (pi) svc::effectsui::RunEffectCommand(pi, fx->number, fx->quick, fx->rtEffect, nullptr);
        return 1;
    }
    if (!ours) return 0;
    if (!pi) return 1;
    if (IsTrackCommand(id)) return TrackCommand(pi, id), 1;
    if (IsProcessCommand(id)) return ProcessCommand(pi, id), 1;
    if (IsEditCommand(id)) {
        if (pi->pi_Kind == kProjektWave || pi->pi_Kind == kProjektVip) EditCommand(pi, id);
        return 1;
    }
    // The zoom and scroll commands have rows in the command table but no case below. They are
    // carried out by this call, so it has to come before the final branches.
    if (ZoomScrollCommand(pi, id)) return 1;
    if (id >= kCmdMarker && id < kCmdMarker + kMaxMenuMarkers) {
        GotoListedMarker(pi, int32_t(id - kCmdMarker));
    } else if (id >= kCmdStoreRangeF1 && id <= kCmdStoreRangeF1 + 9) {
        StoreRangeF(pi, int32_t(id - kCmdStoreRangeF1) + 1);
    } else if (id == kCmdStoreRangeOther) {
        // This command stores under number 12, outside the numbers 1 to 10 that the function keys
        // use.
        StoreRangeF(pi, 12);
    } else if (id >= kCmdRecallRangeF2 && id < kCmdRecallRangeF2 + 9) {
        // The offset counts from number 2: the id 32835 has the offset 3 and recalls number 5.
        RecallRangeF(pi, int32_t(id - kCmdRecallRangeF2) + 2);
    } else if (id >= kCmdMarker1 && id <= kCmdMarker10) {
        SetMarkerAtCursor(pi, int32_t(id - kCmdMarker1) + 1, PlaybackRunning, 0);
    } else if (id >= kCmdGotoMarker1 && id <= kCmdGotoMarker10) {
        GotoMarkerNumber(pi, int32_t(id - kCmdGotoMarker1) + 1);
    } else {
        switch (id) {
            case kCmdZoomInWave: ZoomInObjectAmplitude(pi); break;
            case kCmdZoomOutWave: ZoomOutObjectAmplitude(pi); break;
            case kCmdOnePane: SetPaneCount(pi, 1); break;
            case kCmdTwoPanes: SetPaneCount(pi, 2); break;
            case kCmdThreePanes: SetPaneCount(pi, 3); break;
            case kCmdShowGrid: ToggleGrid(pi); break;
            // Mirrored commands use the same mode number in both functions: 6 for the two ends of
            // the project, 5 for the two flips, 3 for the edges of the range and 4 for extending
            // it to an end.
            case kCmdRangeAll: MoveRangeTowardEnd(pi, 7, 0, 0); break;
            case kCmdToEnd: MoveRangeTowardEnd(pi, 6, 0, 0); break;
            case kCmdToBeginning: MoveRangeTowardStart(pi, 6, 0, 0); break;
            case kCmdFlipLeft: MoveRangeTowardStart(pi, 5, 0, 0); break;
            case kCmdFlipRight: MoveRangeTowardEnd(pi, 5, 0, 0); break;
            case kCmdRangeStart: MoveRangeTowardStart(pi, 3, 0, 0); break;
            case kCmdRangeEnd: MoveRangeTowardEnd(pi, 3, 0, 0); break;
            case kCmdRangeToBeginning: MoveRangeTowardStart(pi, 4, 0, 0); break;
            case kCmdRangeToEnd: MoveRangeTowardEnd(pi, 4, 0, 0); break;
            case kCmdRecallLastRange: RecallLastRange(pi); break;
            // The value -1 takes the place of a fixed number from 1 to 10 and asks for automatic
            // numbering.
            case kCmdAutoMarker: SetMarkerAtCursor(pi, -1, PlaybackRunning, 0); break;
            // Shift is read at the moment the command runs, not when the menu was opened or the
            // key was assigned.
            case kCmdMarkerLeft: CursorToPrevMarker(pi, ShiftHeld() ? 1 : 0); break;
            case kCmdMarkerRight: CursorToNextMarker(pi, ShiftHeld() ? 1 : 0); break;
            default: break;
        }
    }
    return 1;
}

// A result of 1 means that the state of the item was set here, and 0 leaves it to the caller.
// Without a project nothing is claimed, unlike in TrackViewCommand.
int32_t TrackViewCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    if (!cmd) return 0;
    const UINT id = cmd->id;
    if (!pi) return 0;
    if (const EffectCommand* fx = FindEffectCommand(id)) return cmd->Enable(EffectCommandEnabled(pi, *fx)), 1;
    if (ObjectMenuCommandUpdate(pi, cmd) || RangeAidCommandUpdate(pi, cmd)) return 1;
    if (ValueDialogCommandUpdate(pi, cmd)) return 1;
    if (ManagerCommandUpdate(pi, cmd)) return 1;
    if (SilenceCommandUpdate(pi, cmd)) return 1;
    if (IsEditCommand(id)) return EditCommandUpdate(pi, cmd), 1;
    if (IsTrackCommand(id)) return TrackCommandUpdate(pi, cmd), 1;
    if (IsProcessCommand(id)) return ProcessCommandUpdate(pi, cmd), 1;
    const MarkedRange& r = pi->pi_RangeInfo;
    if (id >= kCmdOnePane && id <= kCmdThreePanes) {
        // The three pane ids are consecutive, so 32788 minus 32787 plus 1 gives 2, and the item is
        // checked while two panes are shown.
        cmd->SetCheck(PaneCount(pi) == int32_t(id - kCmdOnePane) + 1);
    } else if (id == kCmdShowGrid) {
        // The second argument lets the lookup come back empty, which is why the pointer is tested.
        // A project without a view state shows the grid item unchecked.
        const ProjektViewState* vs = ViewStateOf(pi, false);
        cmd->SetCheck(vs && vs->vw_Grid.pg_GridOn);
    } else if (id == kCmdRangeAll) {
        // The marks follow from the range alone. In a project of length 0 with both edges at 0,
        // this item and those for the beginning and the end each meet their condition.
        cmd->SetCheck(r.ri_Left == 0 && r.ri_Right == pi->pi_Length);
    } else if (id == kCmdToEnd) {
        cmd->SetCheck(r.ri_Left == pi->pi_Length && r.ri_Right == pi->pi_Length);
    } else if (id == kCmdToBeginning) {
        cmd->SetCheck(r.ri_Left == 0 && r.ri_Right == 0);
    } else if (id == kCmdMarkerLeft || id == kCmdMarkerRight) {
        cmd->Enable(HasMarkers(pi));
    } else if (id >= kCmdMarker && id < kCmdMarker + kMaxMenuMarkers) {
        // The marker at the left edge of the range is compared with the one that has this item's
        // place in the list, so the item of the marker under the cursor gets the check.
        const PlayListEntry* at = FindMarkerAt(pi, r.ri_Left);
        int32_t i = 0;
        const PlayListEntry* listed = nullptr;
        for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n), ++i)
            if (i == int32_t(id - kCmdMarker)) listed = FromNode<PlayListEntry>(n);
        // The first test matters when the list is shorter than the item's number and no marker
        // lies at the cursor: both pointers are null then and would compare equal.
        cmd->SetCheck(listed && listed == at);
    } else {
        return 0;
    }
    return 1;
}

std::vector<ui::MenuItem> TrackViewEditMenuItems() {
    return Commands({kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete, 0, kCmdInsertSilence});
}

// The silence commands (ui/edit through svc::editui).
enum : UINT { kViewCommandsCmdMarkersOnSilence = 33070, kViewCommandsCmdCdIndicesOnSilence = 33537, kViewCommandsCmdStripSilence = 39743,
              kViewCommandsCmdRemoveSilence = 33209 };
const std::pair<const char*, UINT> kSilenceMenu[] = {{"Set Markers on S&ilence...", kViewCommandsCmdMarkersOnSilence},
                                                     {"Set Track Indices on S&ilence...", kViewCommandsCmdCdIndicesOnSilence},
                                                     {"Strip Silence...", kViewCommandsCmdStripSilence},
                                                     {"Remove Silence ", kViewCommandsCmdRemoveSilence}};

std::vector<ui::MenuItem> TrackViewEffectsMenuItems() {
    Items items;
    for (const EffectCommand& c : kEffectCommands) {
        // These two rows are left out of the menu, but they remain in the table, so their ids are
        // still recognised and run.
        if (c.number == 14 || c.number == 22) continue;
        items.push_back(Item(c.text, c.id));
    }
    items.push_back(Separator());
    for (const auto& [text, id] : kSilenceMenu) items.push_back(Item(text, id));
    return items;
}

std::vector<ui::MenuItem> TrackViewMenuItems() {
    Items items = HorizontalItems();
    items.push_back(Popup("&Vertical", VerticalItems()));
    items.push_back(Popup("Zoom &Level", ZoomLevelItems()));
    items.push_back(Separator());
    items.push_back(Popup("&Panes", PaneItems()));
    for (ui::MenuItem& m : SplitRangeMenuItems()) items.push_back(std::move(m));
    items.push_back(Item(kCmdShowGrid));
    items.push_back(Separator());
    items.push_back(Popup("&Range", RangeItems()));
    items.push_back(Popup("&Marker", MarkerItems()));
    return items;
}

std::vector<ui::Accel> TrackViewAccelerators() {
    std::vector<ui::Accel> table;
    auto add = [&](uint8_t mods, UINT key, UINT id) {
        // Rows with key 0 exist just for the menus and produce no accelerator.
        if (key) table.push_back(ui::Accel{uint8_t(ui::FVIRTKEY | mods), key, id});
    };
    for (const ViewCommandsCommand& c : kViewCommandsCommands) add(c.mods, c.key, c.id);
    // One pass adds Shift with the digit for setting a marker, Shift with the function key for
    // storing a range and, from 2 on, the bare function key for recalling it. For n = 10 these are
    // Shift+0, Shift+F10 and F10, with the ids 32852, 32829 and 32840.
    for (int32_t n = 1; n <= 10; ++n) {
        add(kShift, UINT('0' + n % 10), kCmdMarker1 + UINT(n - 1));
        add(kShift, VK_F1 + UINT(n - 1), kCmdStoreRangeF1 + UINT(n - 1));
        if (n >= 2) add(0, VK_F1 + UINT(n - 1), kCmdRecallRangeF2 + UINT(n - 2));
    }
    // The further default keys of the Edit commands.
    add(kCtrl, 'C', kCmdCopy);
    // These keys are not shown in the menus, because a menu label is made from the single key in
    // the command's table row.
    add(kCtrl, VK_INSERT, kCmdCopy);
    add(kShift, VK_DELETE, kCmdCut);
    add(0, 'V', kCmdPaste);
    add(kShift, VK_INSERT, kCmdPaste);
    add(kAlt, VK_BACK, kViewCommandsCmdUndo);
    // Alt+1 sends 33026 and Alt+0 sends 33035; the remainder turns 10 into the digit 0 again.
    for (int32_t n = 1; n <= 10; ++n) add(kAlt, UINT('0' + n % 10), 33026 + UINT(n - 1));
    for (const ui::Accel& a : ObjectMenuAccelerators()) table.push_back(a);
    for (const ui::Accel& a : RangeAidAccelerators()) table.push_back(a);
    return table;
}

namespace {
// The crossfade editor item, and on the crossfade popup the crossfade's own switches.
Items WithCrossfadeItems(Items items, bool crossfade) {
    // The list is taken by value, so the caller's items are moved or copied in, extended and
    // handed back. The switches that act on a crossfade itself are added when crossfade is true.
    items.push_back(Separator());
    items.push_back(Item("Cross&fade Editor...", 32921));
    if (crossfade) {
        items.push_back(Item("Undo", 33972));
        items.push_back(Item("Asymmetric Crossfade", 33597));
        items.push_back(Item("Crossfade active", 33642));
    }
    return items;
}
}  // namespace

void RegisterTrackViewPopups() {
    // Each registered menu consists of a single popup that bears the registered name and holds the
    // items.
    auto reg = [](const char* name, Items items) { ui::RegisterMenu(name, {Popup(name, std::move(items))}); };
    for (const char* name : {"POPUP_PHYSICAL", "POPUP_PROJECT", "POPUPMENUV", "POPUP_MIDI_OBJECT"})
        reg(name, PaneViewItems());
    // Both names get the same basic items. The string comparison is true just for POPUP_CROSSFADE
    // and adds the crossfade switches there.
    for (const char* name : {"POPUP_OBJECT", "POPUP_CROSSFADE"})
        reg(name, WithCrossfadeItems(Commands({kCmdZoomToRange, kCmdZoomIn, kCmdZoomOut, kCmdShowAll, 0, kCmdRangeAll,
                                               kCmdRecallLastRange}),
                                     std::strcmp(name, "POPUP_CROSSFADE") == 0));
    for (const char* name : {"POPUP_TRACK", "POPUP_TRACKTYPE"}) reg(name, TrackWindowItems());
    reg("POPUP_TRACK", WithCrossfadeItems(TrackWindowItems(), false));
    for (const char* name : {"POPUP_HORIZONTAL_PHYSICAL", "POPUP_HORIZONTAL_VIRTUAL"}) {
        Items items = HorizontalItems();
        items.push_back(Separator());
        for (ui::MenuItem& m : ZoomLevelItems()) items.push_back(std::move(m));
        reg(name, std::move(items));
    }
    reg("POPUP_VERTICAL", VerticalItems());
    reg("POPUP_LOCATOR", Commands({kCmdAutoMarker, kCmdMarkerLeft, kCmdMarkerRight}));
    reg("POPUP_GRID", Commands({kCmdShowGrid}));
    reg("POPUP_TRACKRECORD2", Items{ui::MenuItem{"Stereo", kCmdInputStereo, 0, {}},
                                    ui::MenuItem{"Mono", kCmdInputMono, 0, {}},
                                    ui::MenuItem{"Left", kCmdInputLeft, 0, {}},
                                    ui::MenuItem{"Right", kCmdInputRight, 0, {}}});
}

namespace {

constexpr UINT kViewCommandsCmdRangeEditor = 32937;
constexpr int32_t kStrInsertSilenceLength = 1112;

// The length asked for: the marked range's, one second without one; at most what the project
// can still grow by.
void InsertSilenceAsked(ProjektInfo* pi) {
    const int32_t position = pi->pi_RangeInfo.ri_Left;
    // The subtraction is done in 64 bits, as is the room below, so extreme positions cannot
    // overflow.
    int64_t length = int64_t(pi->pi_RangeInfo.ri_Right) - position;
    // An empty or reversed range gives a length of 0 or less and is replaced by the sample rate,
    // which is one second in frames: 44100 at 44.1 kHz.
    if (length <= 0) length = pi->pi_Rate;
    // A project that already has the maximum length, or more, gets a room of 0 and not a negative
    // limit.
    const int64_t room = std::max<int64_t>(kMaxProjectFrames - pi->pi_Length, 0);
    if (!svc::editui::AskTimeValue(pi, &length, kStrInsertSilenceLength, room) || length <= 0) return;
    InsertSilence(pi, -1, int32_t(length));
}

bool ValueDialogCommand(ProjektInfo* pi, UINT id) {
    if (id != kViewCommandsCmdRangeEditor) return false;
    // The editor stays closed for a project without length, but the id still counts as handled.
    if (pi && pi->pi_Length > 0) svc::editui::RunRangeEditor(pi);
    return true;
}

bool ValueDialogCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    if (cmd->id != kViewCommandsCmdRangeEditor) return false;
    cmd->Enable(pi->pi_Length > 0 && !RecordingRunning);
    return true;
}

bool SilenceCommand(ProjektInfo* pi, UINT id) {
    if (id != kViewCommandsCmdMarkersOnSilence && id != kViewCommandsCmdCdIndicesOnSilence && id != kViewCommandsCmdStripSilence && id != kViewCommandsCmdRemoveSilence)
        return false;
    // Without a project or during a recording the command is swallowed: true keeps
    // TrackViewCommand from offering the id to anyone else.
    if (!pi || RecordingRunning) return true;
    switch (id) {
        case kViewCommandsCmdMarkersOnSilence: svc::editui::RunMarkersOnSilence(pi, 0); break;
        case kViewCommandsCmdCdIndicesOnSilence: svc::editui::RunMarkersOnSilence(pi, 1); break;
        case kViewCommandsCmdStripSilence: svc::editui::StripSilence(pi); break;
        // The test at the top lets just four ids through, so the default case can only be the
        // command that removes silence.
        default: svc::editui::RemoveSilence(pi); break;
    }
    return true;
}

bool SilenceCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const UINT id = cmd->id;
    const bool wave = pi->pi_Kind == kProjektWave && pi->pi_Length > 0 && !RecordingRunning;
    switch (id) {
        case kViewCommandsCmdMarkersOnSilence: case kViewCommandsCmdCdIndicesOnSilence:
            cmd->Enable(wave || (pi->pi_Kind == kProjektVip && !RecordingRunning));
            return true;
        case kViewCommandsCmdStripSilence: cmd->Enable(IsPlainVip(pi) && !RecordingRunning); return true;
        // This item needs a marked range in addition to a wave project with some length, while the
        // markers on silence can be set without one.
        case kViewCommandsCmdRemoveSilence: cmd->Enable(wave && pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right); return true;
        default: return false;
    }
}

}  // namespace

namespace {

// The range and marker managers; the manager of the source of a VIP's first selected object.
bool ManagerCommand(ProjektInfo* pi, UINT id) {
    switch (id) {
        case kCmdRangeManager: svc::editui::RunRangeManager(pi); return true;
        case kCmdMarkerManager: case kCmdMarkerManager2: case kCmdMarkerManager4:
            // The last argument chooses the manager's mode by id: 33950 gives 2, 33952 gives 4 and
            // the plain marker manager 0. The CD track options below open the same manager with 1.
            if (pi) svc::editui::RunMarkerManager(pi, nullptr, nullptr, id == kCmdMarkerManager2 ? 2 : id == kCmdMarkerManager4 ? 4 : 0);
            return true;
        case kCmdCdTrackOptions:
            if (pi) svc::editui::RunMarkerManager(pi, nullptr, nullptr, 1);
            return true;
        case kCmdSourceMarkerManager:
            if (pi && pi->pi_Kind == kProjektVip) {
                PlayListEntry* object = FindFirstSelectedObject(pi);
                // The manager is opened on the project behind the object, with the virtual project
                // and the object passed along. If no object is selected, nothing opens and the id
                // is still claimed.
                if (object && object->ple_PI) svc::editui::RunMarkerManager(object->ple_PI, pi, object, 0);
            } else if (pi) {
                // A project of another kind is treated as its own source, so its own markers are
                // shown.
                svc::editui::RunMarkerManager(pi, nullptr, nullptr, 0);
            }
            return true;
        default: return false;
    }
}

bool ManagerCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    switch (cmd->id) {
        case kCmdRangeManager: case kCmdMarkerManager: case kCmdMarkerManager2: case kCmdMarkerManager4:
        case kCmdCdTrackOptions: case kCmdSourceMarkerManager:
            cmd->Enable(pi->pi_Kind == kProjektWave || pi->pi_Kind == kProjektVip);
            return true;
        default: return false;
    }
}

}  // namespace

namespace {
std::vector<UINT>& DocumentIds() {
    // The list is created on first use, so ids can be registered from any place without regard to
    // the order in which static objects are set up.
    static std::vector<UINT> ids;
    return ids;
}
}  // namespace

void LeaveCommandsToDocument(const std::vector<UINT>& ids) {
    std::vector<UINT>& all = DocumentIds();
    all.insert(all.end(), ids.begin(), ids.end());
    // Sorting comes first for two reasons: std::unique removes only neighbouring duplicates, and
    // the binary search in IsLeftToDocument needs sorted ids. Adding 3 and 7 to a list of 3 and 5
    // gives 3, 3, 5, 7 and then 3, 5, 7.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
}

// Before anything has been registered the list is empty and the answer is false for every id.
bool IsLeftToDocument(UINT id) { return std::binary_search(DocumentIds().begin(), DocumentIds().end(), id); }
