#pragma once
// What the object editor shows and takes: the mappings between an object's level, gain,
// send, equalizer, ratio and pan values and the editor's faders, knobs and texts; the pan
// modes; and the comparison, copy and restore against the copy taken when editing began.
//
// thread: ui. Every store into a live object is a single-word store or goes through the
// object's blocks' own hand-over, so playback never reads a half-written set.
#include <cstdint>
#include <string>

#include "edit/Peak.h"  // kMaxObjectVolume
#include "mixer/model/FaderLaw.h"  // the send texts and entries

struct PlayListEntry;
struct ProjektInfo;

constexpr int32_t kMaxObjectGain = 131070;
constexpr int32_t kUnityGain = 65535;

// Volume fader 424 (0..110, 90 = 0 dB) and edit 1010.
double VolumeFaderDb(int32_t position);
int32_t VolumeForDb(double db);           // the entry clamped to -200..200 dB, then 1..kMaxObjectVolume
int32_t VolumeFaderForDb(double db);
double VolumeDb(int32_t volume);          // -90 for a volume of 0
// Gain fader 425 (0..200, 100 = 0 dB, -12..+12 dB) and edit 1011.
int32_t GainForFader(int32_t position);
double GainDb(int32_t gain);              // -100 for a gain of 0
int32_t GainFaderForDb(double db);        // after an entry
int32_t GainFaderShown(int32_t gain);     // when refreshing
// An entry in the gain edit: true and *gain when it is taken (0 becomes 1).
bool GainFromEntry(double db, int32_t current, int32_t* gain);
// AUX send faders (0..200 = gain times 100): SendText and SendGainFromEntry, mixer/model/FaderLaw.h.
// EQ band knobs (0..400, centre 200) and dynamics ratio knob (0..200).
double EqGainForKnob(int32_t position);
int32_t EqKnobForGain(double gainDb);
double RatioForKnob(int32_t position);
int32_t RatioKnob(double ratio);

// Pan modes of an object.
enum ObjectPanMode : int32_t { kPanBalance = 0, kPanLaw = 1, kPanTwoChannel = 2, kPanTwoVolume = 3 };
constexpr uint32_t kPanLawFlag = 0x8000000, kPanTwoChannelFlag = 0x10000000;  // ple_Flags
constexpr uint32_t kPanTwoVolumeFlag = 0x2;                                     // ple_Flags2
ObjectPanMode GetObjectPanMode(const PlayListEntry* ple);
// The mode button's rule: the mode bits and both values.
void SetObjectPanMode(PlayListEntry* ple, ObjectPanMode mode);
// The knob defaults of a mode (first, second).
void PanKnobDefaults(ObjectPanMode mode, int32_t* first, int32_t* second);

struct PanTexts {
    std::string first, second;
    double firstValue = 0, secondValue = 0;
};
PanTexts FormatObjectPan(const PlayListEntry* ple);
// Typed first (dB) and second (width percent or dB) values to PanLeft / PanRight, -1..1.
float PanEditToValue(const PlayListEntry* ple, double x);
float WidthEditToValue(const PlayListEntry* ple, double x);

// Changed against the copy: length (a pure move is none), fades, volume, curves, offsets,
// colours, name, EQ bands, dynamics settings, pan, gain, stretch and the flag masks; with
// graphs, the plug-in graph too (its plug-ins, their switches and values).
bool HasObjectChanged(const PlayListEntry* ple, const PlayListEntry* saved, bool withGraphs = false);
// The send tables differ (no table counts as free entries).
bool ObjectSendsChanged(const PlayListEntry* ple, const PlayListEntry* saved);
// The values that differ between ple and saved, into every other selected object of the VIP;
// true when anything was copied (the modification counter then counts it). With graphs, a
// changed plug-in graph too: each object gets plug-ins of its own in the edited state.
bool ApplyToSelectedObjects(ProjektInfo* vip, PlayListEntry* ple, const PlayListEntry* saved, bool withGraphs = false);
// Puts the edited values of saved back into ple, its sends included; the position stays and the
// length comes back. Chains, plug-in graphs and the source stay the object's own.
void RestoreObjectFromSaved(PlayListEntry* ple, const PlayListEntry* saved);
// The copy editing starts from (a fresh record the caller frees with FreePlayListEntry).
PlayListEntry* CopyObjectForEditor(ProjektInfo* vip, const PlayListEntry* ple);

// The object-effects clipboard: the equalizer bands, dynamics and distortion settings, the
// effect switches and bypass, and the pan mode and values of an object (not its position,
// name, fades or sends). Paste is false while the clipboard is empty; with no object it only
// answers that.
void CopyObjectFxSettings(ProjektInfo* vip, const PlayListEntry* ple);
bool PasteObjectFxSettings(ProjektInfo* vip, PlayListEntry* ple);

constexpr uint32_t kEditorFlagsMask = 0x9E3E0084, kEditorFlags2Mask = 0x237DB2;
