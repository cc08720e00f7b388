#pragma once
// Handing a link to the desktop. Only web and mail links are passed on; nothing else (no
// local file or program) is ever opened this way. For the ui thread.
#include <functional>
#include <string>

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

}  // namespace ui
