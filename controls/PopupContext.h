#pragma once
// The popup menu that is open: the dynamic item ids 34600..35199 serve several menus (presets,
// skins, histories, instrument outputs, effect slots), so a choice means what the open menu's
// kind says, never what its id alone says.
//
// thread: ui.
#include <cstdint>
#include <vector>

struct ProjektInfo;

// Kinds of the popups whose items the project's dispatcher runs.
enum : int32_t {
    kPopupNone = -1,
    kPopupPositions = 0,
    kPopupUndoHistory = 1,
    kPopupRedoHistory = 2,
    kPopupMixerPresets = 3,
    kPopupSurroundPresets = 4,
    kPopupAnalyzerPresets = 5,
    kPopupProjectSkins = 8,
    kPopupConsoleSkins = 10,
    kPopupInstrumentOutputs = 14,
    kPopupTrackFxSlot = 17,   // a track's plug-in slot: slot = the slot's number
    kPopupMarkerMemory = 24,  // the console's marker popup: slot = marker index
    kPopupPunchMarker = 25,   // the console's punch popups: slot 0 punch in, 1 punch out
    kPopupOutputInstruments = 27,  // the output menu's instrument plug-ins
    kPopupMasterFxSlot = 28,  // the master section's plug-in slot
};

// Set by whoever builds a popup menu: its kind, the slot or item it refers to and, for history
// popups, its project.
struct PopupContext {
    int32_t kind = kPopupNone;
    int32_t slot = -1;
    ProjektInfo* project = nullptr;
    std::vector<int32_t> positions;  // kind 0
};
PopupContext& CurrentPopupContext();

// The context of one tracked popup: set for the tracking (a choice is run inside it) and gone
// when the popup closes, chosen or not, so a later menu's ids find no stale kind.
class PopupScope {
public:
    explicit PopupScope(int32_t kind, int32_t slot = -1, ProjektInfo* project = nullptr);
    ~PopupScope();
    PopupScope(const PopupScope&) = delete;
    PopupScope& operator=(const PopupScope&) = delete;
};
