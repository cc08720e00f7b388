// The folders this program shares with a linked peer, and every way the peer reaches into
// them. A peer's path ("X:\a\b") names a share by its letter (A… in the order shared) and
// components below its root; each is checked (known letter; components non-empty, not "."
// or "..", no '/', '\' or control characters, at most 255 bytes, 4096 in all) and opened
// beneath the root without following symlinks, so nothing outside a share is ever touched.
// Symlinks are not listed. Thread: any; a share list is read-only once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fm {

struct TLinkShare {
    std::string name;   // shown as "X:\ - name"
    std::string root;   // an absolute local folder
    bool writable = false;
    bool documents = false; // the peer may open documents in it
};

// A directory entry as it travels (40 bytes, then the name).
struct TWin32FindData {
    uint32_t attributes = 0;
    uint32_t creationLow = 0, creationHigh = 0, accessLow = 0, accessHigh = 0, writeLow = 0, writeHigh = 0;
    uint32_t sizeHigh = 0, sizeLow = 0;
    uint32_t hasSubfolders = 0;
    std::string name;
    uint64_t Size() const { return uint64_t(sizeHigh) << 32 | sizeLow; }
};

struct TRemoteDriveEntry {
    std::string displayText;
    char letter = 0;
    char driveType = 0;
};

constexpr uint32_t kAttributeReadOnly = 0x01, kAttributeFolder = 0x10, kAttributeNormal = 0x80;
constexpr char kDriveFixed = 3;
constexpr size_t kMostShares = 26, kMostComponentBytes = 255, kMostPathBytes = 4096;
constexpr size_t kMostListedEntries = 65536;

class xLinkShares {
public:
    xLinkShares() = default;
    explicit xLinkShares(std::vector<TLinkShare> shares);

    const std::vector<TLinkShare>& Shares() const { return shares_; }

    // A checked peer path: the share's index and the components below its root.
    struct Resolved {
        int share = -1;
        std::vector<std::string> components;
    };
    // False, with *why set, for a path that is refused.
    bool Resolve(const std::string& wirePath, Resolved* out, std::string* why) const;
    // A descriptor of the resolved item opened beneath its share (O_PATH-free: a real open
    // with `flags`, O_NOFOLLOW added); -1 when it cannot be.
    int OpenBeneath(const Resolved& r, int flags) const;

    std::vector<TRemoteDriveEntry> Drives() const;
    // Folders (folders true) or files of the folder matching any of the patterns ("*.*" for
    // all; '*' and '?', case-insensitive), each once, in the order found. False when refused.
    bool List(const std::string& wirePath, const std::vector<std::string>& patterns, bool folders,
              std::vector<TWin32FindData>* entries, std::string* why) const;
    bool HasSubfolders(const std::string& wirePath) const;
    // 0 when refused or unknown.
    uint64_t FreeBytes(const std::string& wirePath) const;
    uint64_t FolderSize(const std::string& wirePath) const;

    static bool Matches(const std::string& pattern, const std::string& name);

    // A peer's item operations, each path checked again and every item reached beneath its
    // share without symlinks; nothing is ever replaced. False, with *why, when refused or failed.
    // Rename within its folder's share; move into a folder on the same file system; delete to
    // the user's trash (recoverable: the peer is not this computer's user).
    bool RenameItem(const std::string& from, const std::string& to, std::string* why) const;
    bool MoveItem(const std::string& item, const std::string& folder, std::string* why) const;
    bool DeleteItem(const std::string& item, std::string* why) const;

private:
    std::vector<TLinkShare> shares_;
};

// A peer path's component: non-empty, not "." or "..", no '/' or control characters, at most
// 255 bytes. A name that can be sent also holds no '\'.
bool GoodComponent(const std::string& c);
bool SendableName(const std::string& name);
// The item below the open folder dirFd named by the components, opened with `flags`
// (O_NOFOLLOW added) without leaving the folder or following a symlink on the way; -1 when
// it cannot be. Without components: a duplicate of dirFd.
int OpenAtBeneath(int dirFd, const std::vector<std::string>& components, int flags, int mode = 0644);

// Packet payload forms of the listings and drives (readers never read past the data; counts
// must match the entries that follow, and entries are whole).
std::string DriveListData(const std::vector<TRemoteDriveEntry>& drives);
bool ReadDriveList(const uint8_t* data, uint32_t n, std::vector<TRemoteDriveEntry>* drives);
std::string ListingData(const std::string& folder, const std::vector<TWin32FindData>& entries);
bool ReadListing(const uint8_t* data, uint32_t n, std::string* folder, std::vector<TWin32FindData>* entries);

} // namespace fm
