// Shortcuts as the desktop knows them: a link entry (".desktop", Type=Link) pointing at a
// folder or file, written into a folder (the user's desktop) under a name of its own, never
// over an entry already there.
// thread: any (no shared state).
#pragma once

#include <cstdint>
#include <string>

namespace fm {

struct ShortcutSettings {
    std::string linkFile;       // the entry to write; its name ends in ".desktop"
    std::string target;         // the local path the shortcut points at
    std::string workingFolder;  // kept for the record: a link entry has no start-in folder
    std::string description;    // the comment the desktop shows
    std::string iconFile;       // an icon name or picture; empty: "folder"
    std::string arguments;      // kept for the record: a link opens, it runs nothing
    int32_t iconIndex = 0;
    int32_t hotKey = 0;
    int32_t showCommand = 0;
};

class CShortcut {
public:
    // Takes the settings and writes them (Save).
    bool SetAndSave(const ShortcutSettings& settings);
    // Writes the entry when new settings came since the last write; true when written or when
    // nothing changed. An entry of that name already there is left alone: the next free name
    // ("name (2).desktop" ...) is taken instead, see WrittenFile.
    bool Save();
    const std::string& WrittenFile() const { return written_; }
    // The system's error code of the last failed Save.
    int Error() const { return error_; }

private:
    int error_ = 0;
    bool changed_ = false;
    ShortcutSettings s_;
    std::string written_;
};

// The link entry's text for the settings, as Save writes it.
std::string ShortcutText(const ShortcutSettings& settings, const std::string& name);

// The user's desktop folder: XDG_DESKTOP_DIR of the user folders file ($XDG_CONFIG_HOME, else
// ~/.config, "user-dirs.dirs"), else ~/Desktop; empty when it is no folder.
std::string DesktopFolder();

} // namespace fm
