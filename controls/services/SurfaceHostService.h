#pragma once
// Service: Surface host. Calls from the transport actions and the mixer's surface binding into
// the control-surface host, the MMC/MTC output and the sync options.
// Provider: control-surface host and sync layer
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

// The surface settings the host keeps (its surface mode message sets them); the mixer's
// surface binding reads them and writes the page, encoder modes and band choice.
struct SurfaceSettings {
    int32_t ss_Mode;             // 11 to 15
    int32_t ss_MotorFaders;      // 0 none, 1, 2
    int32_t ss_Extended;         // 14-bit surface with name and value displays
    int32_t ss_PickUp;           // faders must reach the control's value first
    int32_t ss_Range;            // 127, 511 or 16383
    int32_t ss_TouchKey;         // key slot of the touch key
    int32_t ss_PanFlipKey;       // key slot of the pan-flip key
    int32_t ss_Page;             // 0 tracks, 1 master
    int32_t ss_PanTouch;         // the pan encoder is touched
    int32_t ss_EncoderElement;   // 201, 202 or 203
    int32_t ss_EncoderColumn;
    int32_t ss_EncoderModes[3];  // keys 155, 156, 157: 0, 1 or 2
    int32_t ss_EqBand;           // keys 163 to 165: 0, 1, 2
    int32_t ss_DoublePressMs;
    int32_t ss_MeterFlag;
};

struct SurfaceHostService {
    // The settings of the connected surface. none: no surface.
    SurfaceSettings* (*Settings)() = nullptr;
    // 1 while the surface reports the fader of a code touched. none: 0.
    int32_t (*IsFaderTouched)(int32_t code) = nullptr;
    // Four characters, or a display value's float bits, (payload) to a display index of the surface.
    // none: nothing.
    void (*SendDisplay)(int32_t code, int32_t value, int32_t kind, int32_t index, uint32_t payload) = nullptr;
    // Mode 15's own button feedback. none: nothing.
    void (*ButtonFeedback15)(int32_t elementId, int32_t track, int32_t column, int32_t on) = nullptr;
    // Mode 15's own value feedback. none: nothing.
    void (*ValueFeedback15)(int32_t elementId, int32_t track, int32_t column, double position) = nullptr;
    // The surface's play toggle (pressed 1, released 0). none: nothing.
    void (*PlayToggle)(int32_t pressed) = nullptr;
    // The shuttle (data entry) value to a playback speed. none: nothing.
    void (*ShuttleValue)(int32_t value) = nullptr;
    // The host's surface flag of mode 14's key 9. none: nothing.
    void (*SetSurfaceFlag)(int32_t on) = nullptr;
    // 1 while MMC output is configured and synchronisation is not suspended. none: 0, no MMC
    // output.
    int32_t (*MmcOutputActive)() = nullptr;
    // MMC rewind to the external machine. none: nothing.
    void (*SendMmcRewind)(ProjektInfo* pi) = nullptr;
    // MMC play; 1 when sent. none: 0.
    int32_t (*SendMmcPlay)(ProjektInfo* pi) = nullptr;
    // The end of the next recording sends an MMC stop. none: nothing.
    void (*MmcStopAtRecordEnd)() = nullptr;
    // An MTC full frame for a position. none: nothing.
    void (*SendMtcFullFrame)(ProjektInfo* pi, int32_t position) = nullptr;
    // 1 when MIDI clock, MTC or MMC sync is configured for the project. none: 0, no sync
    // option.
    int32_t (*IsSyncEnabled)(ProjektInfo* pi) = nullptr;
    // An MMC search (shuttle) at a playback speed, negative backwards. none: nothing.
    void (*SendMmcSearch)(ProjektInfo* pi, double speed) = nullptr;
    // The cursor to marker n and the marked range from start (the range start the surface's
    // marker-store mode kept) to it. none: nothing.
    void (*MarkRangeToMarker)(ProjektInfo* pi, int32_t marker, int32_t start) = nullptr;
};
KOR_SERVICE(SurfaceHostService, surfacehost)

namespace svc::surfacehost {
SurfaceSettings* Settings();
int32_t IsFaderTouched(int32_t code);
void SendDisplay(int32_t code, int32_t value, int32_t kind, int32_t index, uint32_t payload);
void ButtonFeedback15(int32_t elementId, int32_t track, int32_t column, int32_t on);
void ValueFeedback15(int32_t elementId, int32_t track, int32_t column, double position);
void PlayToggle(int32_t pressed);
void ShuttleValue(int32_t value);
void SetSurfaceFlag(int32_t on);
int32_t MmcOutputActive();
void SendMmcRewind(ProjektInfo* pi);
int32_t SendMmcPlay(ProjektInfo* pi);
void MmcStopAtRecordEnd();
void SendMtcFullFrame(ProjektInfo* pi, int32_t position);
int32_t IsSyncEnabled(ProjektInfo* pi);
void SendMmcSearch(ProjektInfo* pi, double speed);
void MarkRangeToMarker(ProjektInfo* pi, int32_t marker, int32_t start);
}  // namespace svc::surfacehost
