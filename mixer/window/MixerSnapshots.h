#pragma once
// The mixer's snapshots of a virtual project: eight mixer snapshots (the project's mixer setup
// file kept packed in memory, recalled while playback goes on) and four view snapshots (the
// window's arrangement, recalled as its scroll position); their buttons, labels and popup.
// The snapshot file is "snapshot.mix" in the user's private temporary folder.
// thread: ui. A recall during playback reads the file into a state of its own, then hands the
// values the render reads over one word or one whole set at a time.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

struct SctrlControl;

enum : int32_t { kElSnapshotButton = 607, kElSnapshotName = 608, kElSnapshotScreen = 609 };
constexpr int32_t kMixerSnapshotSlots = 8, kViewSnapshotSlots = 4;
// The popup kinds of the snapshot controls (the document's memory commands).
constexpr int32_t kPopupMixerSnapshot = 21, kPopupViewSnapshot = 22;
// Labels keep at most this many characters.
constexpr int32_t kSnapshotNameChars = 29;

// mode 1 store, 0 recall, -1 delete (data and name), -2 free the data only. The button state:
// 1 holds data, 0 empty or a failed store; -1 for a bad slot or project.
int32_t MixerSnapshot(ProjektInfo* pi, int32_t slot, int32_t mode);
// mode 1 store, 0 recall, -1 delete.
int32_t MixerViewSnapshot(ProjektInfo* pi, int32_t slot, int32_t mode);
// The snapshot file's path; empty when no private folder can be had.
const char* MixerSnapshotFile();
// The SNAPSHOT_BUTTON, SNAPSHOT_NAME and SNAPSHOT_SCREEN controls below a group get their looks
// and callbacks, and show the project's slots.
void MixerBindSnapshotControls(ProjektInfo* pi, SctrlControl* group);
void MixerUpdateSnapshotControls(ProjektInfo* pi);
// The document's memory commands of popup kinds 21 and 22 (second: the view snapshots).
void MixerSnapshotCommand(ProjektInfo* pi, int32_t second, int32_t slot, int32_t mode);
// Told before the popup of a snapshot control opens: its kind and slot. none: nobody.
extern void (*SetSnapshotPopupContext)(int32_t kind, int32_t slot);

}  // namespace mixer
