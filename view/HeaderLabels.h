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
struct PlayListEntry;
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
// The surround presets of a track ("POPUP_SURROUND_PRESETS" and the ".sur" files), at the
// pointer, owned by the main frame; the track becomes current and the choice goes to the
// document's popup dispatcher.
int32_t ShowSurroundPresetPopup(ProjektInfo* pi, int32_t track);
int32_t GetMarkerMenuPane();
// point: client coordinates of window.
int32_t ShowObjectPopup(ProjektInfo* pi, HWND window, POINT point, int32_t pane, SampleInfo* track,
                        int32_t position, int32_t midiObject);
// The name of the last named popup asked for (tests see which popup a click opened).
const char* LastNamedPopup();
// The object the last object popup was opened on (the later one of a crossfade), while it is
// still on a track of the project; null otherwise.
PlayListEntry* PopupObject(ProjektInfo* pi);
int32_t ShowProjectPopup(ProjektInfo* pi, HWND window, POINT point, int32_t midiProject);
int32_t ShowTrackPopup(ProjektInfo* pi, HWND window, POINT point, int32_t midiProject);
int32_t ShowScrollBarPopup(ProjektInfo* pi, HWND window, POINT point, int32_t bar);
// videoRects: the video strip and its two header rectangles (may be null).
int32_t ShowGeneralPopup(ProjektInfo* pi, HWND window, POINT point, const char* name, const RECT* videoRects);

// In-place edits, children of the project's view window (ViewWindowOf).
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
