// The properties verb of the file manager's tree: the desktop's file manager shows the
// properties of a folder or drive where it answers on the session bus, else our own window
// with what the program can tell at once (no walk through the folder's contents).
// thread: ui.
#pragma once

#include <string>

namespace fm {

// A path the desktop cannot turn into an item shows "Error converting items to an
// ITEMIDLIST\n" and nothing else.
void ShowProperties(const std::string& path);

// Our own window's text: name, type, where it is, what it holds at its first level, when it
// was changed; for a drive root its file system, source, free space and size.
std::string PropertiesText(const std::string& path);

} // namespace fm
