#pragma once
// The CD layout kept on a project's ordinary marker list: which markers are CD markers (track
// starts, sub-indices, pauses, the end of the disc), how they are set on CD frames (1/75 s)
// with 4 seconds between track starts, numbered in position order after every change, found,
// deleted and checked before a TOC is written, and the ISRC rule.
// Marker words used: ple_Flags the kind and track option bits, ple_Group the track number (of
// the track that holds it for a sub-index), ple_Value1 a sub-index's number inside its track
// (1, 2, ...), ple_FileName the ISRC text (made on first use), ple_CdText the track's CD-TEXT.
// thread: ui. Not real-time safe. Operations on a null project give 0 or null; refusals are
// silent except the spacing message and the TOC checks' messages.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

enum CdMarkerKind : int32_t { kCdTrack = 0, kCdSubIndex = 1, kCdPause = 2, kCdEnd = 3 };

// Track options in ple_Flags beside the kind bits of core/RangeLists.h.
enum : uint32_t {
    kMarkerCopyProtection = 0x800000,
    kMarkerPreEmphasis = 0x1000000,
    kMarkerCopyGeneration = 0x40000000,
    kMarkerCdKinds = 0x1E00,  // track, sub-index, pause, end
};
// pi_State bits of the CD layout.
enum : uint32_t { kPsBonusTracks = 0x4000, kPsCdArrange = 0x8000 };

constexpr int32_t kIsrcLength = 12;
constexpr int32_t kIsrcBytes = 16;
constexpr int32_t kCdFramesPerSecond = 75;
constexpr int32_t kStrTrackSpacing = 185, kStrIllegalIsrc = 402, kStrTrackTooNear = 628;

int32_t IsCdTrackMarker(const PlayListEntry* m);
int32_t IsCdSubIndexMarker(const PlayListEntry* m);
int32_t IsCdPauseMarker(const PlayListEntry* m);
int32_t IsCdEndMarker(const PlayListEntry* m);

// The ISRC of a marker ("" when none) and storing one (cut to 12 characters; 0 out of memory).
const char* MarkerIsrc(const PlayListEntry* m);
int32_t SetMarkerIsrc(PlayListEntry* m, const char* isrc);

// Frame = position * 75 / rate toward zero, one more with roundUp (also on a boundary); the
// position of that frame, at least 0.
int32_t SnapToCdFrame(ProjektInfo* pi, int32_t position, int32_t roundUp);
// 1 when no other track marker (ignore skipped) lies at the position or within 4 seconds on
// either side of it; else 0, with string 185 shown when showMessage is set.
int32_t CheckTrackMarkerSpacing(ProjektInfo* pi, const PlayListEntry* ignore, int32_t position, int32_t showMessage);
// Sets a CD marker of a kind. Track and sub-index markers snap down, pause and end markers up;
// while playback runs and useGivenPosition is 0 the play position is taken. The first track
// marker brings one at 0 (or goes to 0 when asked within 4 s of the start) unless bonus tracks
// are allowed or the times count from the first track. A new end marker, or a track marker at
// or behind the end marker, replaces that end marker. Refused (null, nothing changed): a
// sub-index where one is, a pause where one is, a track or end marker the spacing rule refuses
// or on a track marker. moveCursor collapses the marked range to the marker. Returns name (""
// for null) on success, the marker through out.
const char* SetCdMarker(ProjektInfo* pi, int32_t kind, const char* name, int32_t position, int32_t quiet,
                        int32_t moveCursor, int32_t useGivenPosition, int32_t redraw, PlayListEntry** out);
// Sorts the list by position and numbers track markers 1..n and the sub-indices of each track
// 1, 2, ...; with [Factors] Flags3 bit 0x4000 the time-code offset counts from the first track.
void RenumberCdMarkers(ProjektInfo* pi);
// Track markers, or every CD marker (a track bit, and a sub-index or pause bit, count once
// each; the end bit only on a marker with neither).
int32_t CountCdMarkers(ProjektInfo* pi, int32_t tracksOnly);
// Track markers before and at the first end marker.
int32_t CountCdTracks(ProjektInfo* pi);
int32_t GetFirstCdTrackPosition(ProjektInfo* pi);
// The end marker's position; without one the wave length (also for the view of a wave
// project), else the last object end of the VIP.
int32_t GetCdEndPosition(ProjektInfo* pi);
// The first marker at the position, with tolerant also one sample before or after.
PlayListEntry* FindMarkerAt(ProjektInfo* pi, int32_t position, int32_t tolerant);
// The first track (tracksOnly) or track-or-pause marker strictly after the position; when
// none follows, out gets the last such marker and the result is the CD end.
int32_t GetNextTrackMarker(ProjektInfo* pi, int32_t position, PlayListEntry** out, int32_t tracksOnly);
// The last track marker at or before the position; 0 and null when none.
int32_t GetPrevTrackMarker(ProjektInfo* pi, int32_t position, PlayListEntry** out);
// Signed distance from the position to the nearest track marker or to the CD end plus
// [Factors] "CDPauseInSamples".
int32_t NearestCdTrackOffset(ProjektInfo* pi, int32_t position);
// The selected marker (pi_CurrentMarker, marked selected) removed, renumbered, undo step
// "Remove Marker"; 1 when one was removed.
int32_t DeleteSelectedCdMarker(ProjektInfo* pi);
// Every track, sub-index, pause and end marker removed (plain markers stay).
void RemoveAllCdMarkers(ProjektInfo* pi);
// Track markers at the object starts of a VIP (see the settings), pauses in gaps with
// [Factors] Flags2 bit 0x20000000, the end marker at the last object end; undo step 540.
void SetCdMarkersOnObjectEdges(ProjektInfo* pi);
// TOC check 1: 1 when successive track markers lie at least 4 s apart (string 628 otherwise).
int32_t CheckTocTrackDistances(ProjektInfo* pi);
// TOC check 2: no two pause markers in a row, valid ISRCs, no duplicate ISRC (or ignored).
int32_t CheckCdPausesAndIsrc(ProjektInfo* pi);
// 1 for an empty text or 12 characters whose last seven are digits; the first five are then
// turned to upper case in place. Any other text gives 0 and stays as it is.
int32_t CheckIsrc(char* isrc);
// A VIP with kPsCdArrange while [Factors] Flags bit 4 is off.
int32_t IsCdArrangeMode(ProjektInfo* pi);
