#pragma once
// The plain file dialog of the window layer: folder, name, file type, a list of recently used
// folders the caller hands in and, on request, an "Import as dump" box. Open and save choices of
// the program (controls/FileDialogs.h, with the program's recent folders and its remembered
// filter) and of the panel library both run this one dialog. Everything is for the ui thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Resources.h"

namespace ui {

class Dialog;

// Control ids of the file dialog.
constexpr int32_t kFileFolderId = 1152;
constexpr int32_t kFileNameId = 1148;
constexpr int32_t kFileTypeId = 1136;
constexpr int32_t kRecentFolderId = 483;
constexpr int32_t kImportAsDumpId = 4057;
constexpr int32_t kFileListId = 1120;  // the folders and matching files of the folder

// An extension of the dialog (an information and preview panel): its items go below the file
// list, and it hears the dialog's events before the dialog acts.
class FileDialogExtension {
public:
    virtual ~FileDialogExtension() = default;
    // The dialog's width in dialog units (at least the plain dialog's 260).
    virtual int16_t Width() const { return 260; }
    // Adds the items from `top` on (dialog units); their height.
    virtual int16_t AddItems(std::vector<DialogItem>* items, int16_t top) = 0;
    virtual void OnInit(Dialog* /*dlg*/) {}
    // The folder shown changed (the recent-folder combo has followed it).
    virtual void OnFolderChange(Dialog* /*dlg*/, const std::string& /*folder*/) {}
    // A file was clicked in the list (the last one clicked of several).
    virtual void OnSelectionChange(Dialog* /*dlg*/, const std::string& /*path*/) {}
    // A command of the dialog; true when the extension took it.
    virtual bool OnCommand(Dialog* /*dlg*/, UINT /*id*/, int /*code*/) { return false; }
    // OK (with files chosen) or Cancel, before the dialog closes.
    virtual void OnClose(Dialog* /*dlg*/, bool /*ok*/) {}
};

struct FileDialogRequest {
    std::string title;
    std::string folder;  // shown first; "." when empty
    std::string name;    // initial text of the name field
    // "description|pattern|description|pattern|", patterns "*.wav;*.aif"; "*.*" names every file.
    std::string filter;
    int32_t filterIndex = 0;  // 0-based; out of range starts with the first
    std::string okText = "OK";
    bool mustExist = false;  // the chosen files must exist
    bool multi = false;      // several files may be chosen
    bool importAsDump = false;
    int32_t option = 0;  // with importAsDump: 4 ticks the box
    std::vector<std::string> recentFolders;  // the "Recent Dir.:" entries, each ending in '/'
    std::function<void(HWND combo)> fitRecentCombo;  // after the combo was filled; may be empty
    // How the dialog tells the user about a missing file or folder; empty: the notice is skipped
    // and the dialog stays as it is.
    std::function<void(const char* text)> notify;
    FileDialogExtension* extension = nullptr;
    HWND owner = nullptr;
};

struct FileDialogChoice {
    std::string folder;  // without a trailing '/' (except the root)
    std::vector<std::string> names;  // in the dialog's order; one unless several were chosen
    int32_t typeIndex = 0;
    int32_t option = 0;  // 4 when "Import as dump" was ticked
};

// Shows the dialog; true with the choice on OK, false on Cancel.
bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice* choice);

// "description|pattern|..." -> the descriptions and their patterns, in order.
std::vector<std::string> FileFilterNames(const std::string& filter);
std::vector<std::string> FileFilterPatterns(const std::string& filter);
// Whether name matches one of the ';'-separated patterns (case-insensitive).
bool FileMatchesPatterns(const std::string& name, const std::string& patterns);

}  // namespace ui
