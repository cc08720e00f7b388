#pragma once
// The panel's file commands on controller setups: the setup file dialog (the window layer's
// file dialog with "Open" or "Save" on its OK button), the learn dialog's Open Setup.., Save
// Setup and Save Setup As.. with the template protection and the overwrite question, and the
// panel window's open and save of the fixed controls. thread: ui.
#include <functional>
#include <string>

#include "platform/ui/Types.h"

namespace panel {

// Mode 1 shows "Open", mode 2 "Save", else "OK". Starts in *folder with *name and the filter
// index used last; on OK the chosen folder (with a trailing '/') and name replace them and
// the filter index is kept for the next dialog. False when cancelled.
bool RequestSetupFileName(int mode, const char* title, std::string* folder, std::string* name, HWND owner);

// The panel's message boxes: Yes/No (true for Yes) and an OK box.
bool AskYesNo(const char* text, const char* caption, HWND owner);
void Inform(const char* text, const char* caption, HWND owner);

// Open Setup..: a chosen file comes into force as LoadSetupFile does; the setup title stays.
// A file that cannot be read says so and changes nothing. True when a file was loaded.
bool OpenSetupTableCommand(HWND owner);

// The learn dialog's side of the save commands: its setup title, and what follows a save (the
// setup list refilled with the new title selected and that file loaded) or a cancel.
struct SaveSetupTarget {
    std::string title;
    std::function<void(const std::string& newTitle)> saved;
    std::function<void()> cancelled;
};
// Save Setup As.. and Save Setup of the named layout. True when a file was written.
bool SaveSetupAsCommand(HWND owner, const SaveSetupTarget& target);
bool SaveSetupCommand(HWND owner, const SaveSetupTarget& target);
// The target without the learn dialog (the panel window's menu): the library's setup title;
// a save makes the written file the setup title and loads it.
SaveSetupTarget LibrarySaveTarget();

// The panel window's Ctrl+O and Ctrl+S: the fixed controls of a chosen file over the setup in
// force, and the setup in force written in the fixed-control layout (".cps" added when the
// name has no extension; an existing file is written over without a question).
bool OpenSetupCommand(HWND owner);
bool SaveFixedSetupAsCommand(HWND owner);

}  // namespace panel
