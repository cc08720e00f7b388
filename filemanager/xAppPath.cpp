/*
 * Classifies the file manager's item kinds, picks their pictures and answers questions about
 * addresses from the text of the path. The xAppPath methods follow one of two rule sets, chosen by
 * Separator: POSIX rules with the mount list for local paths starting with a slash, backslash
 * rules for the rest. Mounts are listed anew for each question that needs them, while the
 * registered file extensions are read once and kept until ReloadFileTypes drops them.
 */
#include "filemanager/xAppPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <strings.h>

namespace fm {

// These tests rely on the numeric order of the ItemKind values, so inserting or moving a kind
// means revising each range. kNoKind, being -1, falls in none of the groups.
bool IsVirtualKind(ItemKind k) { return (k >= 4 && k <= 8) || (k >= 12 && k <= 15) || k == 0 || k == 18; }
// Narrower than IsVirtualKind: the parallel link, modem link and FTP roots (6, 7 and 18) are left
// out.
bool IsListableKind(ItemKind k) { return k == 0 || k == 4 || k == 5 || k == 8 || (k >= 12 && k <= 15); }
bool IsDriveKind(ItemKind k) { return k == 1 || k == 9 || k == 19; }
bool IsFolderKind(ItemKind k) { return k == 2 || k == 10 || k == 16 || k == 20; }
bool IsNetworkKind(ItemKind k) { return k >= 12 && k <= 17; }
// Remote covers both the link kinds (4 to 11) and the FTP kinds (18 to 21); the network kinds
// between them have their own test.
bool IsRemoteKind(ItemKind k) { return (k >= 4 && k <= 11) || (k >= 18 && k <= 21); }
bool IsLocalKind(ItemKind k) { return k >= 0 && k <= 3; }

// The names double as paths: Parent builds an address from one, and IsSpecialRootName recognises
// it by exact text. A changed name must change there too.
const char* KindRootName(ItemKind kind) {
    switch (kind) {
    case kThisComputer: return "This Computer";
    case kRemoteConnection: return "Remote Connection";
    case kSerialLinkRoot: return "Serial Link";
    case kParallelLinkRoot: return "Parallel Link";
    case kModemLinkRoot: return "Modem Link";
    case kTcpIpLinkRoot: return "Tcp/ip Link";
    case kNetworkNeighbourhood: return "Network Neighbourhood";
    case kFtpConnection: return "FTP Connection";
    default: return "";
    }
}

bool IsLinkRootName(const std::string& n) {
    return n == "Remote Connection" || n == "Serial Link" || n == "Parallel Link" || n == "Modem Link" ||
           n == "Tcp/ip Link";
}

bool IsSpecialRootName(const std::string& n) {
    return IsLinkRootName(n) || n == "This Computer" || n == "Network Neighbourhood" || n == "FTP Connection";
}

bool IsSpecialVirtualPath(const std::string& path) {
    // A colon in second place marks a drive path such as "C:\Temp", which is ruled out before the
    // names are compared.
    if (path.empty() || (path.size() > 1 && path[1] == ':')) return false;
    return IsSpecialRootName(path);
}

int DriveTypeImage(plat::DriveType type) {
    switch (type) {
    case plat::DriveType::Removable: return 1;
    case plat::DriveType::Fixed: return 2;
    case plat::DriveType::Remote: return 4;
    case plat::DriveType::RamDisk: return 3;
    default: return 0;
    }
}

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
    // Equal sizes are required first; otherwise a name would match a longer one that begins with
    // it.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::mutex gTypesLock;
// Null means not read yet. Every access holds gTypesLock.
std::set<std::string>* gRegistered = nullptr;

std::string Lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Extensions whose type some desktop program opens: /etc/mime.types gives the type, the
// applications folders' mimeinfo.cache the programs.
std::set<std::string> ReadRegisteredExtensions() {
    std::set<std::string> handled;
    std::string dirs;
    // An unset or empty XDG_DATA_HOME falls back to the folder under HOME. With neither, the list
    // starts with an empty piece, which the loop skips.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home != nullptr && *home != 0) {
        dirs = home;
    } else if (const char* h = std::getenv("HOME")) {
        dirs = std::string(h) + "/.local/share";
    }
    const char* data = std::getenv("XDG_DATA_DIRS");
    dirs += std::string(":") + (data != nullptr && *data != 0 ? data : "/usr/local/share:/usr/share");
    std::istringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        if (dir.empty()) continue;
        std::ifstream cache(dir + "/applications/mimeinfo.cache");
        std::string line;
        while (std::getline(cache, line)) {
            const size_t eq = line.find('=');
            // A line such as "text/plain=editor.desktop;" adds "text/plain". Section headings have
            // no equals sign, and a type with nothing after it has no program, so both are passed
            // over.
            if (eq != std::string::npos && eq + 1 < line.size()) handled.insert(Lower(line.substr(0, eq)));
        }
    }
    std::set<std::string> known;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string type, e;
        // The first word is the type and the rest are its extensions, without dots: "text/plain
        // txt asc" adds "txt" and "asc" if text/plain is handled.
        words >> type;
        if (handled.count(Lower(type)) == 0) continue;
        while (words >> e) known.insert(Lower(e));
    }
    return known;
}

bool IsRegisteredExtension(const std::string& ext) {
    std::lock_guard<std::mutex> lock(gTypesLock);
    // The first question reads the files while holding the lock, so other threads wait for the
    // finished set instead of reading it twice.
    if (gRegistered == nullptr) gRegistered = new std::set<std::string>(ReadRegisteredExtensions());
    return gRegistered->count(Lower(ext)) != 0;
}

size_t Count(const std::string& s, char c) { return size_t(std::count(s.begin(), s.end(), c)); }

} // namespace

int KindImageIndex(ItemKind kind, const std::string& path) {
    switch (kind) {
    case 0: case 15: return 11;
    case 1: {
        const auto mounts = plat::ListMounts();
        // The list stays in a local variable because the mount returned may point into it.
        const plat::Mount* m = plat::DeepestMount(mounts, path);
        return DriveTypeImage(m != nullptr ? m->drive : plat::DriveType::Unknown);
    }
    case 2: case 10: case 16: case 20: return kImageClosedFolder;
    case 4: return 17;
    case 5: return 13;
    case 6: return 14;
    case 7: return 10;
    case 8: return 16;
    case 12: return 12;
    case 13: return 19;
    case 14: return 20;
    case 18: return 15;
    case 3: case 11: case 17: case 21: {
        const size_t slash = path.find_last_of("/\\");
        const size_t dot = path.rfind('.');
        // A dot counts only after the last separator, so "/a.b/readme" has no extension.
        const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string ext = hasExt ? path.substr(dot) : std::string();
        if (EqualNoCase(ext, ".exe") || EqualNoCase(ext, ".bat")) return 18;
        struct stat st {};
        // Only local absolute paths are looked up on disk; a path of the linked computer or the
        // network names nothing here. Any one of the three execute bits is enough.
        if (kind == 3 && !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 0111) != 0)
            return 18;
        // A name ending in a dot gives just "." and is not looked up. The dot is cut off because
        // the set holds extensions without it.
        if (ext.size() > 1 && IsRegisteredExtension(ext.substr(1))) return 9;
        return 25;
    }
    // Kinds not listed, among them kRemoteDrive and kFtpDrive, have no picture by kind alone and
    // give -1.
    default: return -1;
    }
}

void ReloadFileTypes() {
    std::lock_guard<std::mutex> lock(gTypesLock);
    delete gRegistered;
    gRegistered = nullptr;
}

std::string TidyShortName(const std::string& name) {
    // Twelve characters is the longest 8.3 name, dot included. "README.TXT" becomes "Readme.txt",
    // while a longer name or one with any lower-case letter is returned unchanged.
    if (name.size() > 12) return name;
    for (char c : name)
        if (std::islower(static_cast<unsigned char>(c))) return name;
    std::string out = name;
    for (size_t i = 1; i < out.size(); ++i) out[i] = char(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

bool xAppPath::Equals(const xAppPath& other) const {
    if (kind_ != other.kind_) return false;
    // "C:\Temp" equals "c:\temp", but "/Temp" and "/temp" under a local kind differ.
    return Separator() == '/' ? path_ == other.path_ : EqualNoCase(path_, other.path_);
}

bool xAppPath::IsVirtual() const {
    if (IsSpecialVirtualPath(path_) || kind_ == kNetworkProvider || kind_ == kNetworkDomain) return true;
    // Two backslashes in all mean a bare server: "\\server" is virtual, "\\server\share" is not.
    return path_.size() >= 3 && path_.compare(0, 2, "\\\\") == 0 && Count(path_, '\\') == 2;
}

bool xAppPath::IsDriveRootPath() const {
    if (IsVirtual()) return false;
    if (Separator() == '/') {
        const auto mounts = plat::ListMounts();
        const plat::Mount* m = plat::DeepestMount(mounts, path_);
        // The path must match the mount's root exactly; a folder below it finds the same mount but
        // is no root.
        return m != nullptr && m->root == path_;
    }
    return path_.size() == 3 && path_[1] == ':';
}

bool xAppPath::IsSubfolder() const {
    if (IsVirtual()) return false;
    if (Separator() == '/') return path_.size() > 1 && !IsDriveRootPath();
    // Rules out "C:\", which has three characters. On the network a fourth backslash is needed, so
    // "\\server\share\docs" is a subfolder and the share itself is not.
    if (path_.size() <= 3) return false;
    return path_[1] == ':' || (path_.compare(0, 2, "\\\\") == 0 && Count(path_, '\\') > 3);
}

bool xAppPath::IsUnc() const { return path_.size() > 2 && path_.compare(0, 2, "\\\\") == 0; }

bool xAppPath::IsUncShare() const {
    return path_.size() >= 3 && path_.compare(0, 2, "\\\\") == 0 && Count(path_, '\\') == 3;
}

std::string xAppPath::LastComponent() const {
    const size_t at = path_.rfind(Separator());
    // A path ending in its separator gives an empty string, as "C:\" does.
    return at == std::string::npos ? path_ : path_.substr(at + 1);
}

std::string xAppPath::ParentFolderText() const {
    const char sep = Separator();
    const size_t at = path_.rfind(sep);
    std::string parent = at == std::string::npos ? std::string() : path_.substr(0, at);
    // Cutting at the last separator can remove the root's own: "/home" leaves nothing and becomes
    // "/", and "C:\Temp" leaves "C:" and becomes "C:\".
    if (sep == '/') return parent.empty() ? std::string("/") : parent;
    if (parent.size() < 3) parent += '\\';
    return parent;
}

std::string xAppPath::UncServerPart() const {
    size_t seen = 0;
    // Cuts before the third backslash, so "\\server\share" gives "\\server"; with fewer than three
    // the path comes back whole.
    for (size_t i = 0; i < path_.size(); ++i)
        if (path_[i] == '\\' && ++seen == 3) return path_.substr(0, i);
    return path_;
}

xAppPath xAppPath::Parent() const {
    // Drive roots are tested first, since cutting the text of a mount point such as "/mnt/usb"
    // would climb into "/mnt" instead of up to the computer. The kind is carried over unchanged in
    // all three cases.
    if (IsLocalKind(kind_) && IsDriveRootPath()) return xAppPath(KindRootName(kThisComputer), kind_);
    if (IsUncShare()) return xAppPath(UncServerPart(), kind_);
    return xAppPath(ParentFolderText(), kind_);
}

bool xAppPath::IsFixedDrive() const {
    if (!IsLocalKind(kind_) || IsVirtual()) return false;
    const auto mounts = plat::ListMounts();
    const plat::Mount* m = plat::DeepestMount(mounts, path_);
    // RAM disks count as fixed; a path with no mount does not.
    return m != nullptr && (m->drive == plat::DriveType::Fixed || m->drive == plat::DriveType::RamDisk);
}

xAppPath xAppPath::DefaultRoot() {
    const auto mounts = plat::ListMounts();
    char buffer[4096];
    // getcwd fails when the folder has been removed or its path exceeds the buffer; the first
    // mount is then used, or "/" when there are no mounts.
    if (getcwd(buffer, sizeof buffer) != nullptr)
        if (const plat::Mount* m = plat::DeepestMount(mounts, buffer)) return xAppPath(m->root, kThisComputer);
    return xAppPath(mounts.empty() ? std::string("/") : mounts.front().root, kThisComputer);
}

} // namespace fm
