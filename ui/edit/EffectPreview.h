#pragma once
// Listening before processing: the real-time preview (the single preview unit of the playback
// engine fed by the effect family's preview fill) and the offline preview (a short "Preview"
// project made from the work range, processed by the effect's entry and played). For a
// virtual project both work on the source of the first selected object, whose marked range is
// first set to the part of the object the VIP's marked range covers. Also the notification of
// a new play position to its listeners.
//
// thread: ui.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// The source's marked range becomes the part of the VIP's marked range the object plays
// (the whole object when the range lies outside it, cursor to object end for a cursor; loops
// folded into their first pass; times the stretch factor).
void MapVipRangeToSource(ProjektInfo* source, PlayListEntry* object, ProjektInfo* vip);

// 1 when the caller may start a new preview (nothing ran; the play-mode word adjusted for
// number), 0 when a running preview or playback was stopped, or nothing can be previewed.
int32_t StopEffectPreview(ProjektInfo* pi, int32_t number);
// The real-time preview of number; channels < 0 chooses by the number. 1 started.
int32_t StartEffectPreview(ProjektInfo* pi, int32_t number, int32_t channels);
// The project a real-time preview of pi plays: pi, or for a virtual project the source of its
// first selected object (none: null), its range mapped.
ProjektInfo* EffectPreviewSource(ProjektInfo* pi);
// The offline preview of number: the "Preview" project made, processed and played. The result
// of starting playback (1), or 0.
int32_t StartOfflinePreview(ProjektInfo* pi, int32_t number, ProjektInfo* dialogProject);
// The preview project filled from [start, end) of a wave project (copySamples 0: only its
// length), or null ("Cannot copy Clip into Clip" for the preview project itself).
ProjektInfo* CopyToPreviewProject(ProjektInfo* pi, int32_t copySamples, int32_t start, int32_t end);
// count frames of every track pair (source track i to target track i). 1, 0 when stopped.
int32_t CopyProjectSamples(ProjektInfo* source, ProjektInfo* target, int32_t sourceStart, int32_t count,
                           int32_t targetStart, int32_t textId);
// Plays the existing "Preview" project again (playback running: stops it).
void PlayPreviewProject();
// Frames of an offline preview of [start, end) at the rate: at most [Factors] "PreViewTime"
// seconds.
int32_t OfflinePreviewFrames(int32_t rate, int32_t start, int32_t end);

// The play position's listeners: kind 0 repositions the read-ahead cache; always the MIDI
// time code full frame, the MIDI editor's play cursor and the partner programs (code 100).
// (svc::view::NotifyPositionChange)
void NotifyPositionChange(ProjektInfo* pi, int32_t position, int32_t kind);
