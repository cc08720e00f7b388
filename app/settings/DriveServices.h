#pragma once
// Small services several subsystems share: free space of a file system (cached while
// recording), the kind of storage a path lives on, keeping view ranges inside a project,
// and the repair and header checks of open projects with their reports to the error log.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// Free space (GetDiskFreeBytes) lives with the file layer: core/SampleFile.h.
// thread: any. Drive numbers have no meaning here: always 0.
int32_t IsDriveNumberCdRom(int32_t drive);
// thread: any. Non-zero for a path on an optical disc.
int32_t IsPathOnCdRom(const char* path);
// thread: any. Non-zero for removable, optical and network storage.
int32_t IsPathOnRemovableOrRemote(const char* path);

// thread: ui. Keeps every shown pane's visible range of every track and the marked range
// inside the project's length; returns the project.
ProjektInfo* ClampViewRangesToLength(ProjektInfo* pi);

enum : int32_t { kVipRemoveNullSize = 0x1, kVipRemoveHidden = 0x2 };
// The clock (milliseconds) of the repair check's once-a-second rule; tests step it.
extern uint32_t (*VipCheckClock)();
// thread: ui. Repairs a virtual project's track and object lists (truncates broken lists
// to their good part, removes faulty objects), reporting each case to the error log. At
// most once per second (1 when skipped), not for wave projects nor while playback or
// recording runs (0).
int32_t CheckVipConsistency(ProjektInfo* pi, int32_t flags);
// thread: ui. The header checks of every open project, reported to the error log; 1.
int32_t CheckOpenProjects();
