#pragma once
// The recent-file list of the application: a fixed number of slots of file paths, the most
// recent first, kept in section "Recent File List" of the settings file ("File1" ...), shown
// in the File menu (commands 57616 and up) and in the start dialog. For the ui thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

class CKor4App;

constexpr UINT kCmdFirstRecentFile = 57616;
constexpr UINT kCmdLastRecentFile = 57631;
constexpr int32_t kRecentFileEntries = 10;

class CRecentFileList {
public:
    explicit CRecentFileList(int32_t size);
    int32_t GetSize() const { return int32_t(m_Paths.size()); }
    // Slot i's path, empty for an empty slot or an index outside the list.
    const std::string& Path(int32_t index) const;
    // To the front; a path already in the list moves there. An empty path adds nothing.
    void Add(const char* path);
    // Later slots move up.
    void Remove(int32_t index);
    // The name shown for a slot: the path, shortened to m_DisplayLength characters by
    // leaving out leading folders (".../" in front), never shorter than the file name; 0 or
    // less: unlimited. Empty for an empty slot.
    std::string DisplayName(int32_t index) const;
    int32_t m_DisplayLength = 30;

    void ReadList(CKor4App* app);
    void WriteList(CKor4App* app) const;

private:
    std::vector<std::string> m_Paths;
};

// The program's list (null until start-up loaded it).
CRecentFileList* GetRecentFileList();
// Start-up and shutdown steps: read the list with that many slots, write it back.
void LoadRecentFileList(CKor4App* app, int32_t entries);
void SaveRecentFileList(CKor4App* app);
// The File menu's entries for the list ("&1 name" ...), and their commands: an entry that
// no longer opens leaves the list, one that opens moves to the front.
std::vector<std::string> RecentFileMenuTexts();
bool OnRecentFileCommand(UINT id, int code, void* extra);
// Slot i for the start dialog: display name (shortened to maxChars) and full path; 0 past
// the last slot, 1 for a slot (an empty slot gives empty names).
int32_t GetRecentFileForDialog(int32_t slot, int32_t maxChars, char* display, char* path, int32_t size);
// Removes slot i; adds a file the way the application does (side files under their user file).
void RemoveRecentFile(int32_t slot);
void AddRecentFile(const char* path);
// Called when the list changed, to rebuild the menus (none: nothing).
extern void (*RecentFileListChanged)();
