// What the file manager shows, as kinds of item, and the address of a place (a path with the
// kind of its category). Local places are POSIX paths whose drive is the deepest mount holding
// them; places on the linked computer keep "X:\..." and network ones "\\server\share\...".
#pragma once

#include <string>

#include "platform/base/Mounts.h"

namespace fm {

using ItemKind = int;
enum : ItemKind {
    kThisComputer = 0, kLocalDrive, kLocalFolder, kLocalFile,
    kRemoteConnection, kSerialLinkRoot, kParallelLinkRoot, kModemLinkRoot, kTcpIpLinkRoot,
    kRemoteDrive, kRemoteFolder, kRemoteFile,
    kNetworkNeighbourhood, kNetworkProvider, kNetworkDomain, kNetworkServer, kNetworkFolder, kNetworkFile,
    kFtpConnection, kFtpDrive, kFtpFolder, kFtpFile,
};
constexpr int kNoKind = -1;
// Given as an image: take the kind's own.
constexpr int kImageByKind = 34;
constexpr int kImageClosedFolder = 6;
constexpr int kImageOpenFolder = 7;

bool IsVirtualKind(ItemKind kind);
bool IsListableKind(ItemKind kind);
bool IsDriveKind(ItemKind kind);
bool IsFolderKind(ItemKind kind);
bool IsNetworkKind(ItemKind kind);
bool IsRemoteKind(ItemKind kind);
bool IsLocalKind(ItemKind kind);
// "This Computer", "Tcp/ip Link" ...; "" for kinds that are no root.
const char* KindRootName(ItemKind kind);
bool IsSpecialRootName(const std::string& name);
bool IsLinkRootName(const std::string& name);
bool IsSpecialVirtualPath(const std::string& path);

int DriveTypeImage(plat::DriveType type);
// For file kinds: 18 for programs (".exe", ".bat", or an executable regular file), 9 for a
// type some desktop program opens, 25 otherwise.
int KindImageIndex(ItemKind kind, const std::string& path);
// The desktop's programs changed: the file types are read again at the next image asked for.
void ReloadFileTypes();
// A short name written all in capitals shows in lower case after its first character.
std::string TidyShortName(const std::string& name);

class xAppPath {
public:
    xAppPath() = default;
    xAppPath(std::string path, ItemKind kind) : path_(std::move(path)), kind_(kind) {}

    const std::string& Path() const { return path_; }
    ItemKind Kind() const { return kind_; }
    // Paths compare without regard to case except local ones (POSIX names are case-sensitive).
    bool Equals(const xAppPath& other) const;
    bool IsEmpty() const { return path_.empty(); }
    bool IsLocal() const { return IsLocalKind(kind_); }
    bool IsRemote() const { return IsRemoteKind(kind_); }
    bool IsVirtual() const;
    // Local: a drive's root (a mount point or home); otherwise "X:\".
    bool IsDriveRootPath() const;
    bool IsSubfolder() const;
    bool IsUnc() const;
    bool IsUncShare() const;
    std::string LastComponent() const;
    std::string ParentFolderText() const;
    std::string UncServerPart() const;
    xAppPath Parent() const;
    bool IsFixedDrive() const;

    // The drive holding the process's folder, else the first drive.
    static xAppPath DefaultRoot();

private:
    char Separator() const { return IsLocalKind(kind_) && !path_.empty() && path_[0] == '/' ? '/' : '\\'; }
    std::string path_;
    ItemKind kind_ = kNoKind;
};

} // namespace fm
