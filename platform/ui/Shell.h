#pragma once
// Handing a link to the desktop. Only web and mail links are passed on; nothing else (no
// local file or program) is ever opened this way. For the ui thread.
#include <functional>
#include <string>
#include <vector>

namespace ui {

// True for links starting with "http://", "https://" or "mailto:" (case-insensitive).
bool IsOpenableUrl(const char* url);
// Asks the desktop to open the link (its web browser or mail program). False when the
// link is refused or the desktop cannot open it.
bool OpenUrl(const char* url);

// Hands a local file to the desktop as a file link, only when it lies inside folder (both
// taken with links resolved). False otherwise or when the desktop cannot open it.
bool OpenLocalFile(const char* path, const char* folder);

namespace test {
// Links that pass the check (and the file links of OpenLocalFile) go to fn instead of the
// desktop (empty fn: the desktop again).
void InterceptOpenUrl(std::function<bool(const std::string& url)> fn);
}  // namespace test

// Shows an existing folder in the desktop's file manager; no other program is moved or started
// by us. False when the path is no folder or the desktop cannot show it.
bool OpenFolder(const char* path);
namespace test {
// Folders go to fn instead of the desktop (empty fn: the desktop again).
void InterceptOpenFolder(std::function<bool(const std::string& path)> fn);
}  // namespace test

// The desktop's clipboard holding files for other programs: a uri-list (text/uri-list) of the
// paths' file links, replacing what it held. False when there is no clipboard.
bool SetClipboardFiles(const std::vector<std::string>& paths);
// The local files the clipboard's uri-list names, in its order; empty when it holds none.
std::vector<std::string> ClipboardFiles();
// Whether the clipboard holds a uri-list, without reading it (for command updates).
bool ClipboardHasFiles();
// The clipboard's data of the type as it stands; empty when it holds none.
std::string ClipboardData(const char* mimeType);

// The desktop's file manager as the file manager's properties verb reaches it: found on the
// session bus (org.freedesktop.FileManager1) by Open, which is false without a session bus or
// without a file manager on it, and a local path turned into the item it knows. Close and
// Open again as often as needed.
class ShellNamespace {
public:
    ShellNamespace() = default;
    ShellNamespace(const ShellNamespace&) = delete;
    ShellNamespace& operator=(const ShellNamespace&) = delete;
    ~ShellNamespace() { Close(); }
    bool Open();
    void Close();
    bool IsOpen() const { return open_; }
    // The item of an existing path: the file link of its canonical form; empty for a path
    // that does not exist or, with its terminating zero, does not fit 260 bytes.
    static std::string ParsePath(const char* path);
    // The desktop's properties of the items (ParsePath's file links); false when closed, for
    // no items or when the file manager refuses.
    bool ShowItemProperties(const std::vector<std::string>& items) const;

private:
    bool open_ = false;
};

}  // namespace ui
