#pragma once
// The wave pencil: in a wave project (or the view of a virtual project that shows one) "Draw
// Wave" writes the samples along the pointer's path and "Draw Volume" scales them by a gain
// from the pointer's height. A stroke is one wave undo step; without undo for it the release
// asks whether to keep it. Also the presses that set the range while scrubbing.
// thread: ui. Not real-time safe (the press allocates the stroke's backup). One stroke at a time.
#include <cstdint>
#include <vector>

struct ProjektInfo;
struct SampleInfo;
struct PaneView;
struct PlayListEntry;

constexpr int32_t kWaveModeDraw = 8, kWaveModeVolume = 16;
constexpr int32_t kOpDrawWave = 62, kOpDrawVolume = 63;

struct PencilStroke {
    int32_t ps_Drawing;
    int32_t ps_Mode;             // kWaveModeDraw or kWaveModeVolume
    ProjektInfo* ps_Projekt;     // the project drawn in (a wave project or a view)
    ProjektInfo* ps_Target;      // whose samples change (the view's source)
    SampleInfo* ps_Track;
    PaneView* ps_View;
    int32_t ps_Channels;         // 0 all, 1 left only, 2 right only
    int32_t ps_LastPos, ps_LastValue;
    int32_t ps_Low, ps_High;     // touched span (target positions)
    // view mapping: view positions [ps_MapStart, ps_MapEnd) hold source ps_MapSource onwards
    int32_t ps_Mapped, ps_MapStart, ps_MapEnd, ps_MapSource;
    // the samples visible at the press: [ps_BackupStart, ps_BackupEnd) frames of the target
    std::vector<uint8_t> ps_Backup;
    int32_t ps_BackupStart, ps_BackupEnd;
};
extern PencilStroke Pencil;

// 1 when the press was taken (a stroke began, or it only zoomed in or was refused).
int32_t PencilPress(ProjektInfo* pi, int32_t x, int32_t y);
void PencilMove(ProjektInfo* pi, int32_t x, int32_t y);
void PencilRelease(ProjektInfo* pi);
int32_t PencilViewPress(ProjektInfo* view, int32_t x, int32_t y);
void PencilViewMove(ProjektInfo* view, int32_t x, int32_t y);
void PencilViewRelease(ProjektInfo* view);
// The view or wave variant by the project's kind.
int32_t PencilPressAny(ProjektInfo* pi, int32_t x, int32_t y);
void PencilMoveAny(ProjektInfo* pi, int32_t x, int32_t y);
void PencilReleaseAny(ProjektInfo* pi);
// The source position of a view position inside the mapped object, else -1.
int32_t MapViewToSourcePosition(int32_t position);
void ShowPencilPoint(ProjektInfo* pi, int32_t position, int32_t value);
void ScrubPressSetRangeStart(ProjektInfo* pi, int32_t x, int32_t y);
void ScrubRightPressSetRangeEnd(ProjektInfo* pi, int32_t x, int32_t y);
