#pragma once
// File choices: the window layer's file dialog (platform/ui/FileDialog.h) with the
// program's recently used folders and, with extra flag 4, "Import as dump". Every dialog
// starts with the filter the user chose last in any file dialog. Everything is for the ui
// thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/FileDialog.h"
#include "platform/ui/Resources.h"

namespace controls {

// Control ids of the file dialog (the window layer's one dialog).
using ui::kFileFolderId;
using ui::kFileNameId;
using ui::kFileTypeId;
using ui::kRecentFolderId;
using ui::kImportAsDumpId;
using ui::kFileListId;
// Extra flag: offer "Import as dump"; the option word then holds 4 when it was ticked.
constexpr uint32_t kFileImportAsDump = 0x4;

// filter: a string id (below 65537, passed as a pointer value) or the text
// "description|pattern|description|pattern|". folder and name: kMaxPath buffers, may be
// null. Quiet state: 1 and nothing shown. OK: the name goes to name, the folder to folder
// and the full path to GlobalPathBuffer; 1. Cancel: 0 and the buffers are left alone,
// except that a trailing '/' of the folder was removed.
int32_t RequestFileName(int32_t titleId, char* folder, char* name, const char* filter, uint32_t extraFlags,
                        int32_t* optionSlot);
// The same with the name buffer as initial name, without the quiet test and option word.
int32_t RequestFileNameFilter(int32_t titleId, char* folder, char* name, const char* filter);

// The open dialog with multiple selection (the media import): starts with filter index
// *filterIndex (0-based, also the one remembered afterwards), the chosen files must exist.
// OK: the full paths in the dialog's order, the folder to folder; 1. Cancel: 0.
int32_t RequestFileNames(int32_t titleId, char* folder, const char* filter, int32_t* filterIndex,
                         std::vector<std::string>* paths);

// An extension of the open dialog (the import dialog's information and preview panel).
using ui::FileDialogExtension;

// RequestFileNames with an extension (may be null).
int32_t RequestFileNamesEx(int32_t titleId, char* folder, const char* filter, int32_t* filterIndex,
                           std::vector<std::string>* paths, FileDialogExtension* extension);

// The save dialog of the exports with an extension: one name (initial text of the name
// field), which need not exist; the type box starts at *filterIndex (0-based) and the extension
// hears its changes (OnCommand, kFileTypeId, CBN_SELCHANGE) before the list follows. OK: the
// path to GlobalPathBuffer, the folder to folder, the name to name, the type to *filterIndex;
// the folder becomes the latest recent folder; 1. Cancel: 0.
int32_t RequestSaveFileNameEx(int32_t titleId, char* folder, char* name, const char* filter, int32_t* filterIndex,
                              FileDialogExtension* extension);

// The open dialog of the media previews: playback stops and the audio-out units close
// first (svc::playbackui). name: the caller's kMaxPath buffer, also the initial name; the
// chosen file must exist. OK: the filter index is remembered, the path goes to
// GlobalPathBuffer, its folder to folder and its name to name; 1. Cancel: 0. filterId: a
// string id of "description|pattern|..." text.
int32_t RequestFileNameWithPreview(int32_t titleId, char* folder, char* name, int32_t filterId);

// The main frame's delete command: the file dialog with multiple selection, its OK button
// reading "Delete" for title 21261, starting in folder (may be null). After the question
// "Delete file(s) ?" (Cancel: 0) every chosen name, given the extension ".HDP", is deleted
// with all its files (DeleteProjectFiles); an open project stops it with a message and 0,
// after the names before it were deleted. Then the folder goes to folder and the filter
// index is remembered: 1. Dialog cancelled: 0. Quiet state: 1, nothing deleted.
int32_t DeleteWaveProjectsDialog(int32_t titleId, char* folder, int32_t filterId);

// The filter index every file dialog starts with (0-based).
extern int32_t LastFilterIndex;

}  // namespace controls
