#pragma once
// Track header labels (record input, output device, mute state), record arming conflicts,
// the current track, the popup menus of the project window (partly built at run time) and
// the two in-place edits (a pane's time display and a track's volume or pan box).
// thread: ui; not real-time safe.
#include <cstdint>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
struct SampleInfo;
struct HeaderElement;

// si_TrackSettings slots of the record and play routing.
enum : int32_t { kTsRecordChannels = 4, kTsRecordDeviceSlot = 2, kTsOutputDeviceSlot = 3 };
// Record channel modes.
enum : int32_t { kChLeft = 1, kChRight = 2, kChStereo = 4, kChMono = 8 };
// Track flags used here.
enum : uint32_t { kTrkArmed = 0x100, kTrkSecondMute = 0x80000000 };

// Menu command ranges built here.
enum : UINT {
    kCmdOutputDevice = 34000, kCmdRecordInput = 34100, kCmdMidiOutput = 34200, kCmdMarker = 34300,
    kCmdInstrumentOutput = 34600, kCmdSubmixBus = 35200, kCmdVstiEditor = 33963, kCmdInputMono = 33369,
    kCmdInputStereo = 33370, kCmdInputLeft = 33371, kCmdInputRight = 33372, kCmdAudioRecord = 33531,
    kCmdMidiRecord = 33532,
};
constexpr int32_t kMaxMenuDevices = 64;
constexpr int32_t kMaxMenuMarkers = 100;

// Devices, mixer, control surface and status bar, reached through later parts. Null entries
// give the answer beside them.
struct HeaderLabelCallTable {
    int32_t (*OutputDeviceCount)() = nullptr;             // none: 0
    const char* (*OutputDeviceName)(int32_t n) = nullptr;  // none: ""
    int32_t (*RecordDeviceCount)() = nullptr;
    const char* (*RecordDeviceName)(int32_t n) = nullptr;
    int32_t (*MidiOutputCount)() = nullptr;
    const char* (*MidiOutputName)(int32_t n) = nullptr;
    int32_t (*MidiInputCount)() = nullptr;
    const char* (*MidiInputName)(int32_t n) = nullptr;
    int32_t (*IsMidiOutputDisabled)(int32_t n) = nullptr;
    int32_t (*InstalledInstrumentCount)() = nullptr;
    const char* (*InstalledInstrumentName)(int32_t n) = nullptr;
    // DirectX plug-ins plus VST effects: the offset of the instrument plug-in ids (none: 0).
    int32_t (*PluginIdOffset)() = nullptr;
    // The project's instrument n: its index (negative for the other kind), name and number of
    // outputs; 0 past the last (none: no instruments). The instrument a track plays (none: 0).
    int32_t (*GetInstrument)(ProjektInfo* pi, int32_t n, int32_t* index, char* name, int32_t size,
                             int32_t* outputs) = nullptr;
    int32_t (*TrackInstrument)(SampleInfo* si) = nullptr;
    // The submix bus number a track is routed into, -1 none (none: -1).
    int32_t (*GetTrackSubmixTarget)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // The output device of the project's first master section (none: 0).
    int32_t (*MasterOutputDevice)(ProjektInfo* pi) = nullptr;
    // Recording is running (none: 0).
    int32_t (*IsRecording)() = nullptr;
    // Width of the label's skin button (none: 0).
    int32_t (*LabelButtonWidth)(int32_t which) = nullptr;
    // Mixer and control surface (none: nothing; no surface).
    void (*MixerUpdateInputLabel)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    void (*UpdateMixerMute)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    void (*MixerShowTrack)(ProjektInfo* pi, int32_t track) = nullptr;
    int32_t (*GetMixerBankStart)() = nullptr;
    int32_t (*SurfaceConnected)() = nullptr;
    void (*SendParameterFeedback)(int32_t id, int32_t value, int32_t mode) = nullptr;
    // The header column's invalidation (none: nothing).
    void (*InvalidateHeaders)(ProjektInfo* pi, uint32_t flags) = nullptr;
    // The user's menu configuration before a popup shows (none: nothing removed).
    void (*FilterMenu)(std::vector<ui::MenuItem>* items) = nullptr;
    // Owner of popups without one (none: null).
    HWND (*MainFrame)() = nullptr;
    // Pane activation for the popups (none: nothing).
    void (*SetActivePane)(ProjektInfo* pi, int32_t pane) = nullptr;
    // Time displays of the view: kind and rectangle of a pane's slot, 0 when none (none: 0);
    // the value of the marked range a kind shows, -1 for none (none: start, length, end for
    // kinds 0, 1, 2, else -1); applying a typed value (none: nothing).
    int32_t (*GetTimeDisplay)(ProjektInfo* pi, int32_t pane, int32_t slot, int32_t* kind, RECT* rect) = nullptr;
    int64_t (*GetRangeValueForDisplay)(ProjektInfo* pi, int32_t kind) = nullptr;
    void (*ApplyTimeDisplayEntry)(ProjektInfo* pi, int32_t pane, int32_t slot, int64_t value) = nullptr;
};
extern HeaderLabelCallTable HeaderLabelCalls;

// Project-kind guards: 1, or a message and 0.
int32_t RequireWaveProject(ProjektInfo* pi);
int32_t RequireVirtualProject(ProjektInfo* pi);

bool IsMidiTrack(const SampleInfo* si);
int32_t UpdateTrackInputLabel(ProjektInfo* pi, SampleInfo* si, int32_t redraw);
int32_t UpdateTrackOutputLabel(ProjektInfo* pi, SampleInfo* si, int32_t redraw);
void UpdateTrackMuteButton(ProjektInfo* pi, SampleInfo* si, int32_t redraw, int32_t notifyMixer);

// 0 only for left with right; every other pair conflicts.
int32_t ChannelsConflict(int32_t modeA, int32_t modeB);
void DisarmTrack(ProjektInfo* pi, SampleInfo* si);
int32_t DisarmConflictingTracks(ProjektInfo* pi, int32_t device, int32_t trackIndex, int32_t channelMode);
void ReassignConflictingInputs(ProjektInfo* pi, int32_t oldDevice, int32_t newDevice, int32_t trackIndex,
                               int32_t channelMode);
// Right double click on a header: 1 when a record or mute button took it.
int32_t CycleTrackDeviceAtPoint(ProjektInfo* pi, int32_t x, int32_t y);

int32_t SetCurrentTrack(ProjektInfo* pi, int32_t track, int32_t sub, uint32_t flags);
int32_t GetCurrentTrack(ProjektInfo* pi);
int32_t GetEditTrack(ProjektInfo* pi);

// Menus. A shown popup returns the chosen command (0 none); the owner gets WM_COMMAND.
int32_t TrackNamedPopupMenu(const char* name, POINT point, UINT trackFlags, HWND owner);
void AppendMenuItems(std::vector<ui::MenuItem>* destination, const std::vector<ui::MenuItem>& source);
std::vector<ui::MenuItem>* FindMenuWithCommand(std::vector<ui::MenuItem>* menu, UINT id);
void AppendOutputDeviceItems(std::vector<ui::MenuItem>* menu, int32_t kind, int32_t annotate, ProjektInfo* pi);
int32_t GetOutputMenuKind();
int32_t GetOutputMenuTarget();
int32_t ShowTrackOutputMenu(ProjektInfo* pi, UINT trackFlags, POINT point, HWND window, int32_t track,
                            int32_t target, uint32_t options, const char* menuName);
// A "VSTi Outputs" submenu when the project has instruments.
void AppendVstiOutputsMenu(ProjektInfo* pi, std::vector<ui::MenuItem>* menu);
int32_t ShowRecordInputMenu(ProjektInfo* pi, UINT trackFlags, POINT point, HWND window);
int32_t ShowTransportPopup(ProjektInfo* pi, HWND window, int32_t displayUnit);
int32_t ShowMarkerListPopup(ProjektInfo* pi, int32_t pane, POINT point, HWND window);
int32_t GetMarkerMenuPane();
// point: client coordinates of window.
int32_t ShowObjectPopup(ProjektInfo* pi, HWND window, POINT point, int32_t pane, SampleInfo* track,
                        int32_t position, int32_t midiObject);
int32_t ShowProjectPopup(ProjektInfo* pi, HWND window, POINT point, int32_t midiProject);
int32_t ShowTrackPopup(ProjektInfo* pi, HWND window, POINT point, int32_t midiProject);
int32_t ShowScrollBarPopup(ProjektInfo* pi, HWND window, POINT point, int32_t bar);
// videoRects: the video strip and its two header rectangles (may be null).
int32_t ShowGeneralPopup(ProjektInfo* pi, HWND window, POINT point, const char* name, const RECT* videoRects);

// In-place edits, children of the project's view window (ViewCalls.GetViewWindow).
constexpr int32_t kTimeEditId = 256;
constexpr int32_t kValueEditId = 257;
int32_t OpenTimeEdit(ProjektInfo* pi, int32_t pane, int32_t slot);
void CloseTimeEdit(int32_t keep);
int32_t OpenValueEdit(ProjektInfo* pi, SampleInfo* si, int32_t kind);
void CloseValueEdit(int32_t keep);
const HeaderElement* GetValueEditElement();
HWND GetValueEditWindow();
HWND GetTimeEditWindow();
// The time edit is open over display slot of the pane.
bool TimeEditOpenAt(const ProjektInfo* pi, int32_t pane, int32_t slot);
// The view window's WM_COMMAND from an in-place edit; true when it was one of ours.
bool HandleInPlaceEditCommand(WPARAM wParam, LPARAM lParam);
// What typing applies: volume level and pan word for a decibel value.
int32_t VolumeFromDb(double db);
int32_t PanFromDb(double db);
