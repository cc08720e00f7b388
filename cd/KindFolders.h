#pragma once
// The folder every file dialog opens in, by the kind of file it asks for (0..44), and the folder
// it remembers afterwards. Seven groups of kinds share one global folder each; some kinds follow
// the folder of the project they belong to (a VIP, or the open VIP that uses a wave project as a
// source). The global folders are the application's settings, handed in by the wiring.
// thread: ui.
#include <cstdint>

struct ProjektInfo;

// The seven global folders (each kMaxPath), owned by the settings.
struct KindFolderPaths {
    char* import = nullptr;      // kinds 1-11
    char* hardDisk = nullptr;    // 0, 12-28
    char* bouncing = nullptr;    // 29
    char* ram = nullptr;         // 31, 32
    char* vip = nullptr;         // 33-42
    char* record = nullptr;      // 43
    char* output = nullptr;      // 44
};
void SetKindFolderPaths(const KindFolderPaths& paths);

// A VIP's flag: its output folder is the global one, not its own folder.
constexpr uint32_t kPfOwnOutputFolder = 0x80000;

// The proposal for `kind` into `folder` (kMaxPath): the project's folder for the kinds bound to
// it, else the folder the caller put there, else the kind's group folder. A folder on an optical
// disc becomes the default audio folder (except for the VIP kinds 33-42 from the settings).
void GetKindFolder(int32_t kind, ProjektInfo* project, char* folder);
// Remembers `folder` for `kind` (kind 0 and kinds above 44 never).
void SetKindFolder(int32_t kind, ProjektInfo* project, const char* folder);
