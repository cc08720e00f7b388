/*
 * Asks the user for file names and, for the delete command, removes the chosen projects. The
 * request functions all go through Choose, which builds the dialog request, refuses paths that are
 * too long and keeps the recent folders; the callers then copy the choice into the caller's
 * buffers. LastFilterIndex and GlobalPathBuffer are shared by all of them, so each dialog affects
 * what the next one starts with or leaves behind.
 */
#include "controls/FileDialogs.h"

#include "controls/RecentFolders.h"
#include "controls/WindowText.h"

#include "controls/services/PlaybackUiService.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "project/SpecialProjects.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace controls {

// Choose reads it for the starting filter. It takes a new value only after OK; the two Ex
// functions replace it for the length of their dialog.
int32_t LastFilterIndex = 0;

namespace {

constexpr int32_t kFileTemplateId = 29110;
constexpr int32_t kDeleteTitleId = 21261;  // "Delete Wave Project": OK reads "Delete"

// The shared recent folders keep the folder with its '/'.
void AddRecent(const std::string& folder) {
    AddRecentFolder(!folder.empty() && folder.back() == '/' ? folder : folder + "/");
}

// Shortens the caller's buffer in place. "/media/waves//" becomes "/media/waves", while a lone "/"
// stays because one character is always kept.
void TrimFolder(char* folder) {
    if (!folder) return;
    size_t n = std::strlen(folder);
    while (n > 1 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) folder[--n] = 0;
}

// strncpy writes no terminator when the source fills the count, hence the explicit zero. A null
// destination is skipped, which is what lets callers pass null for folder or name.
void Copy(char* dst, const std::string& s) {
    if (!dst) return;
    std::strncpy(dst, s.c_str(), kMaxPath - 1);
    dst[kMaxPath - 1] = 0;
}

// Shows the dialog; on OK the folder is the latest recent folder (not for previews).
bool Choose(int32_t titleId, char* folder, const char* initialName, const char* filter, uint32_t extraFlags,
            int32_t option, bool preview, bool multi, ui::FileDialogChoice* out, FileDialogExtension* ext = nullptr) {
    // Cleared before the arguments are read, so folder, initialName and filter must not point into
    // this buffer. After a cancel it is empty.
    GlobalPathBuffer[0] = 0;
    ui::FileDialogRequest r;
    // A value below 65537 is a string id carried in the pointer and must not be dereferenced; a
    // null filter therefore counts as id 0.
    if (reinterpret_cast<uintptr_t>(filter) < 65537) {
        const char* s = ui::LoadString(UINT(reinterpret_cast<uintptr_t>(filter)));
        r.filter = s ? s : "";
    } else {
        r.filter = filter;
    }
    TrimFolder(folder);
    const char* title = ui::LoadString(UINT(titleId));
    r.title = title ? title : "";
    r.folder = folder ? folder : "";
    r.name = initialName ? initialName : "";
    r.filterIndex = LastFilterIndex;
    r.okText = titleId == kDeleteTitleId ? "Delete" : "OK";
    r.mustExist = preview;
    r.multi = multi;
    r.importAsDump = (extraFlags & kFileImportAsDump) != 0;
    r.option = option;
    r.recentFolders = RecentFolders();
    r.fitRecentCombo = [](HWND combo) { FitComboDropWidth(combo); };
    r.notify = [](const char* text) { ShowMessage(text, kMbOk); };
    r.extension = ext;
    ui::FileDialogChoice c;
    if (!ui::RunFileDialog(r, &c)) return false;
    // Every full path must fit a kMaxPath buffer with its terminator, so the later copies cannot
    // cut it. One name that is too long rejects the whole choice, which the callers see as a
    // cancel.
    for (const std::string& n : c.names)
        if ((c.folder.empty() ? n : c.folder + "/" + n).size() >= size_t(kMaxPath)) return false;
    // preview also switches on mustExist. RequestFileNamesEx passes it for that reason and adds
    // the recent folder itself.
    if (!preview) AddRecent(c.folder);
    *out = c;
    return true;
}

// Avoids a doubled slash at the root: "/" and "a.wav" give "/a.wav".
std::string PathOf(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The single-name path behind three of the request functions. The filter index, buffers and option
// word are written only after OK, and a successful dialog must deliver at least one name for
// front() to be valid.
int32_t Run(int32_t titleId, char* folder, char* name, const char* filter, uint32_t extraFlags,
            int32_t* optionSlot, bool nameIsInitial, bool preview = false) {
    ui::FileDialogChoice c;
    if (!Choose(titleId, folder, nameIsInitial ? name : nullptr, filter, extraFlags, optionSlot ? *optionSlot : 0,
                preview, false, &c))
        return 0;
    LastFilterIndex = c.typeIndex;
    Copy(name, c.names.front());
    Copy(folder, c.folder);
    Copy(GlobalPathBuffer, PathOf(c.folder, c.names.front()));
    if (optionSlot) *optionSlot = c.option;
    return 1;
}

}  // namespace

int32_t RequestFileName(int32_t titleId, char* folder, char* name, const char* filter, uint32_t extraFlags,
                        int32_t* optionSlot) {
    // Returns before Choose, so name, folder and GlobalPathBuffer keep what they held and the
    // caller goes on with that.
    if (ProgramStateFlags & kPsfQuiet) return 1;
    return Run(titleId, folder, name, filter, extraFlags, optionSlot, false);
}

int32_t RequestFileNameFilter(int32_t titleId, char* folder, char* name, const char* filter) {
    return Run(titleId, folder, name, filter, 0, nullptr, true);
}

int32_t RequestFileNames(int32_t titleId, char* folder, const char* filter, int32_t* filterIndex,
                         std::vector<std::string>* paths) {
    return RequestFileNamesEx(titleId, folder, filter, filterIndex, paths, nullptr);
}

int32_t RequestFileNamesEx(int32_t titleId, char* folder, const char* filter, int32_t* filterIndex,
                           std::vector<std::string>* paths, FileDialogExtension* extension) {
    if (!paths) return 0;
    paths->clear();
    const int32_t keep = LastFilterIndex;
    // Choose takes its starting filter from the global, so the caller's index is lent to it. With
    // 2 remembered and 0 passed in, the dialog opens on 0; a cancel restores 2, while OK on type 1
    // stores 1 in both places.
    if (filterIndex) LastFilterIndex = *filterIndex;
    ui::FileDialogChoice c;
    const bool chosen = Choose(titleId, folder, nullptr, filter, 0, 0, true, true, &c, extension);
    LastFilterIndex = chosen ? c.typeIndex : keep;
    if (!chosen) return 0;
    if (filterIndex) *filterIndex = c.typeIndex;
    AddRecent(c.folder);
    Copy(folder, c.folder);
    for (const std::string& n : c.names) paths->push_back(PathOf(c.folder, n));
    Copy(GlobalPathBuffer, paths->front());
    return 1;
}

int32_t RequestSaveFileNameEx(int32_t titleId, char* folder, char* name, const char* filter, int32_t* filterIndex,
                              FileDialogExtension* extension) {
    const int32_t keep = LastFilterIndex;
    if (filterIndex) LastFilterIndex = *filterIndex;
    ui::FileDialogChoice c;
    // With preview false the name need not exist, and Choose itself records the recent folder.
    const bool chosen = Choose(titleId, folder, name, filter, 0, 0, false, false, &c, extension);
    LastFilterIndex = chosen ? c.typeIndex : keep;
    if (!chosen) return 0;
    if (filterIndex) *filterIndex = c.typeIndex;
    Copy(name, c.names.front());
    Copy(folder, c.folder);
    Copy(GlobalPathBuffer, PathOf(c.folder, c.names.front()));
    return 1;
}

int32_t RequestFileNameWithPreview(int32_t titleId, char* folder, char* name, int32_t filterId) {
    if (!name) return 0;
    // Happens before the dialog opens, so playback stays stopped even when the user cancels.
    svc::playbackui::StopPlaybackForPreview();
    return Run(titleId, folder, name, reinterpret_cast<const char*>(uintptr_t(uint32_t(filterId))), 0, nullptr, true,
               true);
}

// Works in two passes: the first collects the project names and finds out whether any file exists,
// the second deletes. This way the question is answered before the first file goes.
int32_t DeleteWaveProjectsDialog(int32_t titleId, char* folder, int32_t filterId) {
    if (ProgramStateFlags & kPsfQuiet) return 1;
    ui::FileDialogChoice c;
    if (!Choose(titleId, folder, nullptr, reinterpret_cast<const char*>(uintptr_t(uint32_t(filterId))), 0, 0, false,
                true, &c))
        return 0;
    // Several names: the folder, then each name on its own line.
    std::string selection = c.names.size() == 1 ? PathOf(c.folder, c.names.front()) : c.folder;
    if (c.names.size() > 1)
        for (const std::string& n : c.names) selection += "\n" + n;
    // For several names only the folder goes to the shared buffer; the multi-line selection is
    // just for the question.
    Copy(GlobalPathBuffer, c.names.size() == 1 ? selection : c.folder);
    // Nothing is deleted unasked: a typed name may reach a project file only with ".HDP".
    std::vector<std::string> targets;
    bool anyExists = plat::FileExists(GlobalPathBuffer);
    for (const std::string& n : c.names) {
        char projectName[kMaxPath];
        // SetFileExtension edits its argument, so it gets a copy and the chosen name stays as
        // typed.
        Copy(projectName, n);
        if (!SetFileExtension(projectName, kExtHDP, 1)) continue;  // would not fit: nothing of that name
        targets.push_back(projectName);
        anyExists = anyExists || plat::FileExists(PathOf(c.folder, projectName).c_str());
    }
    if (anyExists) {
        const char* question = ui::LoadString(684);
        // The names are put in place of "%s" as they are, never read as a format.
        std::string text = question && *question ? question : "Delete file(s) ?\n%s";
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, selection);
        if (!AskTwoChoices(text.c_str(), 501, 21248, nullptr, 0)) return 0;
    }
    // The open test runs directly before each deletion, not for all names up front. With a, b and
    // c chosen and b open, a is gone, b and c remain, and neither folder nor LastFilterIndex is
    // updated.
    for (const std::string& n : targets) {
        char projectName[kMaxPath];
        char projectFolder[kMaxPath];
        Copy(projectName, n);
        Copy(projectFolder, c.folder);
        NewProjectParams params{};
        params.np_Name = projectName;
        params.np_Folder = projectFolder;
        if (FindOpenProjektByName(&params)) {
            const char* refused = ui::LoadString(21384);
            ShowMessageHelp(refused && *refused ? refused : "This project ist still open and cannot be deleted !",
                            21384);
            return 0;
        }
        DeleteProjectFiles(PathOf(c.folder, projectName).c_str());
    }
    Copy(folder, c.folder);
    LastFilterIndex = c.typeIndex;
    return 1;
}

}  // namespace controls
