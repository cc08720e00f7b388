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
enum : uint32_t { kRtWaveWithoutVip = 0x4000, kRtLoadBit8 = 0x8, kRtLoadBit10 = 0x10 };

// Later subsystems. Null entries give the answer beside them.
struct OpenFileCallTable {
    // The project's window: shown and activated; whether it exists; minimised (none: none).
    int32_t (*HasWindow)(ProjektInfo* pi) = nullptr;
    void (*ActivateWindow)(ProjektInfo* pi) = nullptr;
    int32_t (*IsMinimized)(ProjektInfo* pi) = nullptr;
    // A wave project read without a target: own window or a virtual project as its view.
    int32_t (*IsVIPWorkspaceActive)() = nullptr;           // none: 1
    int32_t (*IsCompressedProject)(ProjektInfo* pi) = nullptr;  // none: 0
    ProjektInfo* (*CreateVIPForWaveProjekt)(ProjektInfo* wave) = nullptr;  // none: the wave project
    void (*ShowProjectWindow)(ProjektInfo* pi) = nullptr;
    // The project information dialog, shown when the project is flagged for it (none: nothing).
    void (*EditProjectProperties)(ProjektInfo* pi) = nullptr;
    // Importers outside the project files (none: nothing opened).
    ProjektInfo* (*ImportMidiFile)(const char* path, ProjektInfo* target) = nullptr;
    void (*ImportEdl)(const char* path) = nullptr;
    void (*ImportCdImage)(const char* path, ProjektInfo* target) = nullptr;
    void (*InsertProjectAsObject)(ProjektInfo* project, ProjektInfo* vip, int32_t code) = nullptr;
    // Dropped AIFF (code 43) and media-stream files (104) through the media readers; 1 when
    // taken (none: refused like an unknown file).
    int32_t (*ImportMedia)(ProjektInfo* pi, const char* path, int32_t code) = nullptr;
    // Drops: stop playback; the track and position under a client point (0 when none).
    void (*StopPlay)() = nullptr;
    int32_t (*DropTarget)(ProjektInfo* pi, POINT point, int32_t* track, int32_t* position) = nullptr;
    // The ruler strip or the video strip lies under the point (none: 0); video linking.
    int32_t (*IsVideoDropPoint)(ProjektInfo* pi, POINT point) = nullptr;
    int32_t (*OpenProjectVideo)(ProjektInfo* pi, const char* path) = nullptr;
    void (*InvalidateProjectWindow)(ProjektInfo* pi, uint32_t flags) = nullptr;
    // Objects of an object file into a VIP at track and position (none: nothing).
    int32_t (*ReadObjectFileInto)(ProjektInfo* vip, const char* path, int32_t track, int32_t position) = nullptr;
    // The end of the object covering position on the track, -1 none (none: -1).
    int32_t (*ObjectEndAt)(ProjektInfo* vip, int32_t track, int32_t position) = nullptr;
    // CD arrange mode and its pause length (none: off).
    int32_t (*CdPauseLength)() = nullptr;
    // Inserts a wave project into the VIP at position on track; the end of the new object, or
    // -1 (none: InsertProjektIntoVIP).
    int32_t (*InsertWaveIntoVip)(ProjektInfo* vip, ProjektInfo* wave, int32_t track, int32_t position) = nullptr;
    void (*StoreUndo)(ProjektInfo* vip, const char* name) = nullptr;
    // The media import of the wave, video and MIDI commands (kind 1, 8, 7; none: nothing).
    void (*ImportMediaFiles)(ProjektInfo* pi, int32_t kind) = nullptr;
    // The program's importing state around the import command (none: nothing).
    void (*SetImporting)(int32_t on) = nullptr;
    int32_t (*IsImporting)() = nullptr;  // none: 1 (the import did not reset it)
    // A virtual project is redrawn after its display unit changed (none: nothing).
    void (*RedrawProject)(ProjektInfo* pi) = nullptr;
};
extern OpenFileCallTable OpenFileCalls;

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
// The opened project or null. openMode: 1 from open commands and drops outside a VIP, 0 from
// the session reader and drops into a VIP. errorOut (may be null) gets 0 for a refused kind.
ProjektInfo* OpenFileByPath(const char* path, int32_t openMode, int32_t quiet, ProjektInfo* target,
                            int32_t* errorOut, int32_t insert);
ProjektInfo* OpenWaveFile(ProjektInfo* target, const char* path, int32_t insert);
// A drop on the project's window at point (client coordinates): every file in order.
// Returns the number of files that were taken.
int32_t OnDropFiles(ProjektInfo* pi, const std::vector<std::string>& files, POINT point);
// The window's WM_DROPFILES (wParam the drop): reads the paths and the point, runs
// OnDropFiles and releases the drop.
int32_t HandleDropFilesMessage(ProjektInfo* pi, WPARAM wParam);
