/*
 * Lets code ask the user something, or show progress, through provider entries instead of calling
 * dialog code directly. The fallbacks differ from call to call (0, 1, 2, -1 or the value passed
 * in), so a new wrapper needs its own choice. No fallback writes through a pointer argument, so
 * callers should set such values beforehand.
 */
#include "core/services/DialogsService.h"

KOR_SERVICE_STORAGE(DialogsService, dialogs)

namespace svc::dialogs {

int32_t CheckDiskSpaceForProject(const NewProjectParams* params) {
    if (auto* f = Provider().CheckDiskSpaceForProject) return f(params);
    // Answers 1 without reading params, so no space is measured on this path.
    return 1;
}

int32_t AskProjektFileName(NewProjectParams* params, int32_t titleId, int32_t filterId) {
    if (auto* f = Provider().AskProjektFileName) return f(params, titleId, filterId);
    return 0;
}

int32_t AskWaveFormat(const char* fileName, WaveFormatChoice* choice) {
    if (auto* f = Provider().AskWaveFormat) return f(fileName, choice);
    // The 1 comes with choice untouched, so the format the caller put there stands.
    return 1;
}

int32_t AskExportFileName(const char* folder, const char* name, char* path) {
    if (auto* f = Provider().AskExportFileName) return f(folder, name, path);
    return 0;
}

int32_t RunImportFormatDialog(RawImportAnswer* answer) {
    if (auto* f = Provider().RunImportFormatDialog) return f(answer);
    return 1;
}

int32_t RunOggBitrateDialog(int32_t* bitRate, int32_t* channels, int32_t* vbr) {
    if (auto* f = Provider().RunOggBitrateDialog) return f(bitRate, channels, vbr);
    return 0;
}

int32_t RequestFileName(char* path, int32_t titleId, int32_t filterId) {
    if (auto* f = Provider().RequestFileName) return f(path, titleId, filterId);
    return 0;
}

int32_t AskSaveName(char* path, int32_t titleId, int32_t filterId) {
    if (auto* f = Provider().AskSaveName) return f(path, titleId, filterId);
    // 2 here, unlike the 0 of RequestFileName; path keeps its contents, so the result must be
    // tested before path is used.
    return 2;
}

int32_t AskOverwrite(const char* text) {
    if (auto* f = Provider().AskOverwrite) return f(text);
    return 0;
}

int32_t AskMixerSetupFile(ProjektInfo* pi, char* path, int32_t titleId, int32_t filterId, int32_t save) {
    if (auto* f = Provider().AskMixerSetupFile) return f(pi, path, titleId, filterId, save);
    return 0;
}

int32_t AskThreeChoices(const char* text, int32_t firstId, int32_t secondId, int32_t thirdId) {
    if (auto* f = Provider().AskThreeChoices) return f(text, firstId, secondId, thirdId);
    // Negative whichever ids were passed, so test for it before using the result as a choice.
    return -1;
}

void OfferSaveProjects(const char* failureText, int32_t role) {
    if (auto* f = Provider().OfferSaveProjects) f(failureText, role);
}

void DiscardEscapeState() {
    if (auto* f = Provider().DiscardEscapeState) f();
}

void ShowPreloadDialog(ProjektInfo* pi) {
    if (auto* f = Provider().ShowPreloadDialog) f(pi);
}

int32_t IsPathDialogOpen() {
    if (auto* f = Provider().IsPathDialogOpen) return f();
    return 0;
}

int32_t RunBitrateDialog(const int32_t* rates, int32_t count, int32_t current, int32_t* fast, int32_t* encoder,
                         int32_t* stereoMode, int32_t* emphasis) {
    if (auto* f = Provider().RunBitrateDialog) return f(rates, count, current, fast, encoder, stereoMode, emphasis);
    // Keeps the present setting: current 3 gives 3, even with a count of 0, because rates is not
    // read. The four option pointers are left as they were.
    return current;
}

int32_t RunWaveCodecDialog(WaveCodecChoice* choice) {
    if (auto* f = Provider().RunWaveCodecDialog) return f(choice);
    return -1;
}

int32_t RunWindowsMediaDialog(WindowsMediaDialogData* data) {
    if (auto* f = Provider().RunWindowsMediaDialog) return f(data);
    return 0;
}

int32_t RunRealMediaDialog(RealMediaDialogData* data) {
    if (auto* f = Provider().RunRealMediaDialog) return f(data);
    return 0;
}

void ShowAbortProgress(const char* text, float fraction) {
    if (auto* f = Provider().ShowAbortProgress) f(text, fraction);
}

// Looked up separately from ShowAbortProgress, so a provider that fills in one should fill in the
// other.
void CloseAbortProgress() {
    if (auto* f = Provider().CloseAbortProgress) f();
}

}  // namespace svc::dialogs
