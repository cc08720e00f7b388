#pragma once
// Service: User dialogs. File and format dialogs, questions and the crash offer of the window tier
// (message boxes and two-choice questions go through core/UserServices.h).
// Provider: window-tier dialogs
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct NewProjectParams;
struct WaveFormatChoice;
struct RawImportAnswer;
struct WaveCodecChoice;
struct WindowsMediaDialogData;
struct RealMediaDialogData;

struct DialogsService {
    // Free space for a new project: 1 go on, 0 refused, 2 the user wants another folder. none: 1.
    int32_t (*CheckDiskSpaceForProject)(const NewProjectParams* params) = nullptr;
    // File dialog for another project name; fills np_Name and np_Folder. none: 0, cancelled.
    int32_t (*AskProjektFileName)(NewProjectParams* params, int32_t titleId, int32_t filterId) = nullptr;
    // The "File Format" dialog for `fileName`, opened with the choice in `choice`; 1 on OK with the
    // values in `choice`, 0 on Cancel. none: 1, the preset is taken as it is.
    int32_t (*AskWaveFormat)(const char* fileName, WaveFormatChoice* choice) = nullptr;
    // "Export Sample..." file dialog in `folder` proposing `name`; the chosen path goes to `path`
    // (kMaxPath). 1 chosen, 0 cancelled. none: 0, cancelled.
    int32_t (*AskExportFileName)(const char* folder, const char* name, char* path) = nullptr;
    // The import-format dialog over the remembered answer; 1 for OK, 0 for Cancel. none: 1, the
    // remembered answer is taken.
    int32_t (*RunImportFormatDialog)(RawImportAnswer* answer) = nullptr;
    // The Ogg Vorbis exporter's "Format Settings" over the bit rate (bits per second), channels and
    // the variable-bit-rate flag; 1 for OK with the three changed. none: 0, they stay as they are.
    int32_t (*RunOggBitrateDialog)(int32_t* bitRate, int32_t* channels, int32_t* vbr) = nullptr;
    // The file dialog for a file to open; fills `path` (kMaxPath); 1 chosen. none: 0, cancelled.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    int32_t (*RequestFileName)(char* path, int32_t titleId, int32_t filterId) = nullptr;
    // The save dialog over `path` (kMaxPath, folder and proposed name): 1 chosen, 0 cancelled.
    // none: 2, the proposal is taken without asking.
    int32_t (*AskSaveName)(char* path, int32_t titleId, int32_t filterId) = nullptr;
    // "The project\n%s\nalready exists!": 1 for "Overwrite". none: 0, not overwritten.
    int32_t (*AskOverwrite)(const char* text) = nullptr;
    // The file dialogs of the mixer setups; 1 chosen. none: 0, cancelled.
    int32_t (*AskMixerSetupFile)(ProjektInfo* pi, char* path, int32_t titleId, int32_t filterId,
                                 int32_t save) = nullptr;
    // The three-button requester: 1 for the first caption, 2 for the second (also Escape), 5 for
    // the third; 0 when it could not be asked. none: -1, the caller asks a message box in its place
    // ("&Repair" / "&Cancel" / "&Ignore" as Retry / Abort / Ignore; "Open" / "Open read only" /
    // "&Cancel" as Yes / No / Cancel).
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    int32_t (*AskThreeChoices)(const char* text, int32_t firstId, int32_t secondId, int32_t thirdId) = nullptr;
    // After the crash report, on the faulting thread inside the handler: offers to save the open
    // projects (failure: the report's failure text). Returning ends the process. none: it ends at
    // once.
    void (*OfferSaveProjects)(const char* failureText, int32_t role) = nullptr;
    // Reads and forgets the asynchronous Escape state of the abort window. thread: any. none:
    // nothing.
    void (*DiscardEscapeState)() = nullptr;
    // The preload dialog (modal). none: nothing.
    void (*ShowPreloadDialog)(ProjektInfo* pi) = nullptr;
    // The options dialog is open: buffer sizes are not restored, resets are forwarded to it. none:
    // 0.
    int32_t (*IsPathDialogOpen)() = nullptr;
    // The "Format Settings" dialog of an encoder: one of `count` bit rates (kbit/s), and with
    // `fast` given the algorithm and emphasis too; the values behind the pointers (each may be
    // null) start the dialog and take its answers after OK. The chosen rate after OK, else
    // `current`. none: `current`, nothing changed.
    int32_t (*RunBitrateDialog)(const int32_t* rates, int32_t count, int32_t current, int32_t* fast, int32_t* encoder,
                                int32_t* stereoMode, int32_t* emphasis) = nullptr;
    // The wave exporter's "Choose Wave Codec" over `choice` (media/WaveCodec.h): 1 for OK with the
    // target format, encoder and list choices in it, 0 for Cancel. none: -1, not asked (the
    // exporter writes the source's PCM).
    int32_t (*RunWaveCodecDialog)(WaveCodecChoice* choice) = nullptr;
    // "Windows Media Export Settings" over `data` (media/WindowsMediaExport.h): 1 for OK with the
    // settings and the chosen profile in it (the settings file updated), 0 for Cancel. none: 0.
    int32_t (*RunWindowsMediaDialog)(WindowsMediaDialogData* data) = nullptr;
    // "Real Media Export Settings" over `data` (media/RealMediaExport.h): 1 for OK with audio
    // content chosen, 0 for Cancel. none: 0.
    int32_t (*RunRealMediaDialog)(RealMediaDialogData* data) = nullptr;
    // The progress window with its abort button (which clears ContinueProcessing), opened at
    // the first call: the text (a path, shortened to fit) and the bar at fraction 0..1; it
    // lets pending messages through. none: nothing shown.
    void (*ShowAbortProgress)(const char* text, float fraction) = nullptr;
    // Closes that window. none: nothing.
    void (*CloseAbortProgress)() = nullptr;
};
KOR_SERVICE(DialogsService, dialogs)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::dialogs {
int32_t CheckDiskSpaceForProject(const NewProjectParams* params);
int32_t AskProjektFileName(NewProjectParams* params, int32_t titleId, int32_t filterId);
int32_t AskWaveFormat(const char* fileName, WaveFormatChoice* choice);
int32_t AskExportFileName(const char* folder, const char* name, char* path);
int32_t RunImportFormatDialog(RawImportAnswer* answer);
int32_t RunOggBitrateDialog(int32_t* bitRate, int32_t* channels, int32_t* vbr);
int32_t RequestFileName(char* path, int32_t titleId, int32_t filterId);
int32_t AskSaveName(char* path, int32_t titleId, int32_t filterId);
int32_t AskOverwrite(const char* text);
int32_t AskMixerSetupFile(ProjektInfo* pi, char* path, int32_t titleId, int32_t filterId, int32_t save);
int32_t AskThreeChoices(const char* text, int32_t firstId, int32_t secondId, int32_t thirdId);
void OfferSaveProjects(const char* failureText, int32_t role);
void DiscardEscapeState();
void ShowPreloadDialog(ProjektInfo* pi);
int32_t IsPathDialogOpen();
int32_t RunBitrateDialog(const int32_t* rates, int32_t count, int32_t current, int32_t* fast, int32_t* encoder,
                         int32_t* stereoMode, int32_t* emphasis);
int32_t RunWaveCodecDialog(WaveCodecChoice* choice);
int32_t RunWindowsMediaDialog(WindowsMediaDialogData* data);
int32_t RunRealMediaDialog(RealMediaDialogData* data);
void ShowAbortProgress(const char* text, float fraction);
void CloseAbortProgress();
}  // namespace svc::dialogs
