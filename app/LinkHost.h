#pragma once
// The program's remote links. At start-up, when the profile shares folders (section "Link
// Shares"), the link table's TCP/IP server listens on the first free port from 6681
// (127.0.0.1 unless "Address" names another) and every accepted connection becomes a link
// with the password settings; nothing listens while nothing is shared. The links' status texts
// go to the main frame's status bar; a document a peer opens goes to the desktop only from a
// share that allows it; folders a peer listed are watched and their changes told to it. The
// file manager links out through the same table (made on demand when nothing is shared).
// thread: ui.
#include <cstdint>
#include <cstddef>

namespace fm {
class xLinkTable;
}

// Starts the link services; false when nothing is shared or no port could be taken.
bool StartLinkServices(const char* profile);
// Closes every link and the server (at exit, while the main frame still stands).
void StopLinkServices();
fm::xLinkTable* ProgramLinkTable();
// The table for links this program makes (the file manager's TCP/IP link): the served one, or
// one made now without a server when nothing is shared. Null when it cannot be made.
fm::xLinkTable* OutgoingLinkTable();
// Accepted connections, closed ones and changed folders; the host's timer does it every 50 ms.
void ServiceLinks();
// Folders watched for the peers at the moment.
size_t WatchedLinkFolders();
