#pragma once
// Opening a file by its name: the probe decides the loader (wave files, hard-disk, RAM and
// virtual projects, MIDI, EDL, session files, CD images), and files dropped on a project
// window are opened or placed into a virtual project at the drop point. A file of a kind
// the program does not know is refused with a message; it is never loaded or run.
// thread: ui; not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct SampleInfo;

// Run-time bits of ProgramStateFlags this code sets and clears.
// 0x800 (read): projects are made without a window.
enum : uint32_t { kRtWaveWithoutVip = 0x4000, kRtLoadBit8 = 0x8, kRtLoadBit10 = 0x10, kRtNoWindow = 0x800 };

// Test seam inside the view: the project windows the file opening and the drops reach, so
// their tests run without windows. The entries are the view's own functions from the start
// (nothing installs them); a test replaces single entries and the shared reset of the
// services puts the defaults back. The importers and subsystems the opening reaches
// are services.
struct OpenFileCallTable {
    // The project's window exists; it is shown and activated.
    int32_t (*HasWindow)(ProjektInfo* pi);
    void (*ActivateWindow)(ProjektInfo* pi);
    // Drops: the track and position under a client point (0 when none).
    int32_t (*DropTarget)(ProjektInfo* pi, POINT point, int32_t* track, int32_t* position);
    // Inserts a wave project into the VIP at position on track; the end of the new object,
    // or -1 (InsertWaveIntoVip).
    int32_t (*InsertWaveIntoVip)(ProjektInfo* vip, ProjektInfo* wave, int32_t track, int32_t position);
};
extern OpenFileCallTable OpenFileCalls;

// The wave project into the VIP at position on track as a new object; the end of the new
// material, or -1.
int32_t InsertWaveIntoVip(ProjektInfo* vip, ProjektInfo* wave, int32_t track, int32_t position);

// The dialog folders and names of the file kinds: opening a file by path stores its folder
// and name here, so the next file dialog of that kind starts there.
struct OpenFolderRecord {
    char of_WaveFolder[260], of_WaveName[260];
    char of_HdName[260];  // the last name chosen in the HD dialog
    char of_RamFolder[260], of_RamName[260];
    char of_VipFolder[260], of_VipName[260];
    char of_ImportFolder[260];
};
extern OpenFolderRecord OpenFolders;

// Open commands of the view (dialog front ends of the loaders).
enum : UINT {
    kCmdOpenHdWave = 32898, kCmdOpenRamWave = 32897, kCmdOpenVirtual = 32899, kCmdImportWave = 32983,
    kCmdImportVideo = 39686, kCmdImportMidi = 33528, kCmdImportAudio = 32803, kCmdImportAudio2 = 32805,
};
// Runs one of them for the project (may be null); false for another command.
bool OnOpenCommand(ProjektInfo* pi, UINT id);

// dirOut and fileOut (kMaxPath each) may be null; returns fileOut.
char* GetDirAndFileOfPath(const char* path, char* dirOut, char* fileOut);
// The one way a file named by its path is opened (command line, recent files, start dialog,
// drops, sessions, media import): the probe picks the loader. The opened project or null.
// openMode: 1 from open commands and drops outside a VIP, 0 from the session reader and
// drops into a VIP. errorOut (may be null) gets 1 when a loader took the file (also EDL
// and session files, which give no project), 0 when nothing was opened; every refusal
// has told the user why (quiet 0 also reports a file that cannot be read).
ProjektInfo* OpenFileByPath(const char* path, int32_t openMode, int32_t quiet, ProjektInfo* target,
                            int32_t* errorOut, int32_t insert);
ProjektInfo* OpenWaveFile(ProjektInfo* target, const char* path, int32_t insert);
// True when one of the program's loaders takes the file by the quiet probe (the media layer's
// probes speak up, so they are left out): what the file manager opens here rather than on the
// desktop. Shows only what the quiet probe shows (a damaged WAVE file's message).
bool IsProgramFile(const char* path);
// A drop on the project's window at point (client coordinates): every file in order.
// Returns the number of files that were taken.
int32_t OnDropFiles(ProjektInfo* pi, const std::vector<std::string>& files, POINT point);
// The window's WM_DROPFILES (wParam the drop): reads the paths and the point, runs
// OnDropFiles and releases the drop.
int32_t HandleDropFilesMessage(ProjektInfo* pi, WPARAM wParam);
