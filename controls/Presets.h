#pragma once
// The preset folder and the preset lists of the effect, mixer and option dialogs. A preset
// is a file named after it with its kind's extension in the folder "fx-preset/" of the
// user's data folder; this code handles only names and places. Window tier, ui thread.
#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace controls {

constexpr UINT kPresetFirstCommand = 34600;
constexpr int32_t kParaEqPresetCombo = 502;
constexpr int32_t kParaEqDeleteButton = 194;
constexpr UINT kStrUnsavedParameters = 220;

// The remembered preset index of the parametric-equalizer dialog.
extern int32_t ParaEqPresetIndex;

// path: a kMaxPath buffer. Appends "fx-preset/" and the file name (only a plain name:
// one with a '/' or "." / ".." is left out). Nothing for a null buffer or when the result
// would not fit. Returns 0.
int32_t AppendFxPresetPath(char* path, const char* fileName);
// The preset folder with its trailing '/' into a kMaxPath buffer.
void GetFxPresetFolder(char* path);
// A preset's file: flags 1, name is a preset of the folder (only a plain name, else ""); 2, "."
// and ext are appended.
std::string PresetFilePath(const char* name, uint32_t flags, const char* ext);
// The file dialog of a preset kind (titleId, filter), opened in the preset folder on "*.ext";
// a saved name without an extension gets ext. false when cancelled.
bool RequestPresetFile(int32_t titleId, const char* filter, const char* ext, bool save, std::string* path);
// Creates the folder if needed and adds to the combo box every preset name of the
// extension it does not hold yet (case-insensitive). 1 when a preset was found, else 0.
int32_t FillPresetComboBox(HWND dialog, int32_t comboId, const char* ext);
// With menu: appends an item per preset (command 34600 + index offset + i; the offset is
// index when no name is asked for and index >= 0). With name: copies the name of preset
// number index (at most size - 1 characters) and returns 1 at once. Otherwise 1 when a
// menu was given and got an item, else 0.
int32_t BuildPresetMenu(std::vector<ui::MenuItem>* menu, const char* ext, char* name, int32_t size,
                        int32_t index);

// The parametric-equalizer dialog's list (combo 502, delete button 194). filling (may be
// null) is the dialog's flag that its selection handler ignores changes while it is set.
void FillParaEqPresetList(HWND dialog, int32_t* filling);
void AddAndSelectPreset(HWND dialog, const char* name, int32_t comboId);
void SelectPreset(HWND dialog, const char* name, int32_t comboId);

// A preset file's bytes, up to about 1 MiB (a preset is small; anything far beyond is not
// one). false when it cannot be opened.
bool ReadPresetFileBytes(const std::string& path, std::string* out);
// Writes the bytes to "<path>.part" and renames it over path, so a failed write keeps the
// preset there was.
bool WritePresetFileBytes(const std::string& path, const std::string& bytes);

}  // namespace controls
