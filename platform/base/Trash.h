#pragma once
// The user's trash, as the desktop keeps it: an item moved there keeps a record of where it
// was and when it went, so the desktop's file manager can show and restore it. Items on the
// home folder's file system go to the home trash, others to the trash at the top of their own
// file system. Thread: any.

#include <sys/types.h>

#include <string>

namespace plat {

// Moves the entry `name` of the open folder `dirFd` (not followed when a symlink) into the
// trash. False, with the reason in *why (may be null), when it stays where it is.
bool MoveToTrash(int dirFd, const char* name, std::string* why);
// The same, for a caller that has just taken the entry's own status: device is its st_dev.
bool MoveToTrash(int dirFd, const char* name, dev_t device, std::string* why);

// The home trash folder ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash).
std::string HomeTrashFolder();

} // namespace plat
