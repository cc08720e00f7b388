#pragma once
// The Windows network over SMB: the workgroups a browse master names, their servers, a server's
// shares and the folders and files in them, at addresses "smb://", "smb://WORKGROUP",
// "smb://host[:port]" and "smb://host[:port]/share/folder/...". Every call runs on the layer's
// one thread (made at the first call): a call from another thread waits for it there, and
// `PostSmbWork` queues work to run there. A server that refuses the login given (none at first:
// the guest's) is asked for one through the login question, again while it refuses what comes;
// the logins given are kept for the process's run, in its memory only.
// thread: any; not real-time safe (network input and output).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::net {

enum class SmbKind { kWorkgroup, kServer, kFileShare, kOtherShare, kFolder, kFile };

struct SmbEntry {
    std::string name;
    SmbKind kind = SmbKind::kFile;
    std::string comment;
};

struct SmbLogin {
    std::string workgroup;
    std::string user;
    std::string password;
};

// Asked on the layer's thread for the server ("host[:port]"), `again` when the last login given
// for it was refused: fills the login and gives true, or false to give up (the call fails with
// the server's refusal). It may wait for the user; it must never call the layer.
using SmbLoginQuestion = std::function<bool(const std::string& server, bool again, SmbLogin* login)>;
void SetSmbLoginQuestion(SmbLoginQuestion question);

// The entries at an address ("." and ".." left out), in the server's order; 0 or an errno
// value (EACCES/EPERM: the login was refused; ENOENT; ETIMEDOUT, ECONNREFUSED ...).
int SmbList(const std::string& url, std::vector<SmbEntry>* entries);

// Runs the work on the layer's thread after what is queued before it.
void PostSmbWork(std::function<void()> work);

// "\\host[:port]\share\a" and "smb://host[:port]/share/a" into each other; empty when the text
// is not such an address.
std::string SmbUrlOfUnc(const std::string& unc);
std::string UncOfSmbUrl(const std::string& url);

// The copy, sizes, removal and renames of platform/base/FileCopy.h reach "smb://" paths from
// this call on (idempotent).
void EnableSmbPlaces();

} // namespace plat::net
