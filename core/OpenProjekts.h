#pragma once
// Tests whether a pointer kept by a window, dialog, the playback engine or the crash guard
// still names something alive, lookups over the open projects, and closing them all.
// The searches compare pointers from the list heads and take no lock.
//
// thread: ui (the lists change there).
#include <cstddef>
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// 0 also while the global state does not exist.
int32_t IsOpenVIP(const void* pointer);
int32_t IsOpenWaveProjekt(const void* pointer);
int32_t IsMarkerOfProjekt(ProjektInfo* pi, const void* pointer);
// One of the pi_Displays pane records of one of the project's tracks.
int32_t IsPaneViewOfProjekt(ProjektInfo* pi, const void* pointer);
// The playback engine's table of play units (none registered: nothing is one).
void RegisterPlayUnitTable(const void* table, size_t bytes);
int32_t IsPlayUnitPointer(const void* pointer);
// The first open VIP (not a view of a wave project) with an object playing the project.
ProjektInfo* FindVIPUsingProjekt(ProjektInfo* wave);
// The file path of the object's source project, or "" (static buffer of the path query).
const char* GetObjectSourcePath(PlayListEntry* ple);
// The track's take name from the file title of the object's source project; a mono
// one-track source loses a trailing "M"/"m".
void SetTakeNameFromObject(PlayListEntry* ple, SampleInfo* track);
// Stops playback first, closes every VIP, then the wave projects whose sample files are kept
// (none while playback still runs: the result is 0). 1 when no project is open afterwards.
int32_t CloseAllProjekts();
