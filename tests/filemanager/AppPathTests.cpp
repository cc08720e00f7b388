// Item kinds, place addresses and the drives they sit on.
#include "filemanager/xAppPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "filemanager/xNetworkBrowser.h"
#include "platform/base/Mounts.h"
#include "platform/net/Smb.h"

namespace {

using fm::xAppPath;

// Every row checks that Parent() keeps the kind it started from, even for the row whose parent is
// "This Computer".
TEST(AppPath, ParentVirtualAndUncFollowTheirRules) {
    struct Case {
        const char* path;
        int kind;
        const char* parent;
        bool isVirtual;
        bool unc;
        // Narrower than unc: true for a server plus exactly one share. The server alone and a
        // folder inside the share are both UNC, yet neither is a share.
        bool uncShare;
    };
    const Case cases[] = {
        {"\\\\srv\\share", 15, "\\\\srv", false, true, true},
        {"\\\\srv", 15, "\\\\", true, true, false},
        {"\\\\srv\\share\\a", 15, "\\\\srv\\share", false, true, false},
        {"C:\\a\\b", 8, "C:\\a", false, false, false},
        {"C:\\a", 8, "C:\\", false, false, false},
        {"/", 0, "This Computer", false, false, false},
        {"Tcp/ip Link", 8, "Tcp", true, false, false},
        {"Some Domain", 14, "Some Domain", true, false, false},
    };
    for (const Case& c : cases) {
        const xAppPath p(c.path, c.kind);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(p.IsVirtual(), c.isVirtual);
        EXPECT_EQ(p.IsUnc(), c.unc);
        EXPECT_EQ(p.IsUncShare(), c.uncShare);
        // Virtual rows skip the parent's path, so their parent column is not compared; only the
        // kind check below applies to them.
        if (!c.isVirtual) {
            EXPECT_EQ(p.Parent().Path(), c.parent);
        }
        EXPECT_EQ(p.Parent().Kind(), c.kind);
    }
    // A local folder's parent is its folder, the drive's root is below "This Computer".
    const char* home = std::getenv("HOME");
    // Stops here when HOME is unset, since building a std::string from a null pointer below would
    // be undefined.
    ASSERT_NE(home, nullptr);
    // The home folder counts as a drive root, like "/" in the table: its parent is "This Computer"
    // and not the folder above it on disk. One level down, Audio is an ordinary subfolder whose
    // parent is home again.
    EXPECT_TRUE(xAppPath(home, 0).IsDriveRootPath());
    EXPECT_EQ(xAppPath(home, 0).Parent().Path(), "This Computer");
    EXPECT_EQ(xAppPath(std::string(home) + "/Audio", 0).Parent().Path(), home);
    EXPECT_TRUE(xAppPath(std::string(home) + "/Audio", 0).IsSubfolder());
    EXPECT_EQ(xAppPath("\\\\srv\\share\\x", 15).UncServerPart(), "\\\\srv");
    EXPECT_EQ(xAppPath("C:\\a\\Takes", 8).LastComponent(), "Takes");
}

TEST(AppPath, EqualsIgnoresCaseExceptOnPosixPaths) {
    EXPECT_TRUE(xAppPath("C:\\Audio", 8).Equals(xAppPath("c:\\AUDIO", 8)));
    // Same path, different kind: the kind takes part in the comparison, so 8 and 5 make two
    // places.
    EXPECT_FALSE(xAppPath("C:\\Audio", 8).Equals(xAppPath("C:\\Audio", 5)));
    EXPECT_FALSE(xAppPath("/a/Takes", 0).Equals(xAppPath("/a/takes", 0)));
    EXPECT_TRUE(xAppPath("/a/Takes", 0).Equals(xAppPath("/a/Takes", 0)));
    EXPECT_TRUE(xAppPath().IsEmpty());
    EXPECT_EQ(xAppPath().Kind(), fm::kNoKind);
}

TEST(AppPath, KindsNamesAndImages) {
    // Runs from -1 to 22 so that values on both sides of the expected virtual kinds (0 to 18) are
    // checked as well.
    for (int k = -1; k <= 22; ++k) {
        SCOPED_TRACE(k);
        const bool virt = k == 0 || (k >= 4 && k <= 8) || (k >= 12 && k <= 15) || k == 18;
        EXPECT_EQ(fm::IsVirtualKind(k), virt);
        // Holds in one direction only: a listable kind is virtual, but 6 and 18 are virtual
        // without being listable, as checked after the loop.
        if (fm::IsListableKind(k)) {
            EXPECT_TRUE(virt);
        }
        const std::string root = fm::KindRootName(k);
        // The virtual kinds minus 13, 14 and 15, which have no fixed root name.
        EXPECT_EQ(!root.empty(), k == 0 || (k >= 4 && k <= 8) || k == 12 || k == 18);
        if (!root.empty()) {
            EXPECT_TRUE(fm::IsSpecialRootName(root));
        }
    }
    EXPECT_FALSE(fm::IsListableKind(6));
    EXPECT_FALSE(fm::IsListableKind(18));
    EXPECT_FALSE(fm::IsSpecialVirtualPath("C:This Computer"));
    // Root names match by exact case, unlike drive paths in Equals.
    EXPECT_FALSE(fm::IsSpecialRootName("this computer"));

    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kor-kind-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string tool = (dir / "tool").string();
    std::ofstream(tool) << "#!/bin/sh\n";
    // A desktop whose only program opens wave files.
    fs::create_directories(dir / "applications");
    std::ofstream(dir / "applications" / "mimeinfo.cache") << "[MIME Cache]\naudio/x-wav=player.desktop;\n";
    const char* oldDirs = std::getenv("XDG_DATA_DIRS");
    // Copied because setenv may invalidate the string getenv returned; afterwards oldDirs serves
    // only to tell an unset variable from an empty one.
    const std::string keep = oldDirs != nullptr ? oldDirs : "";
    setenv("XDG_DATA_DIRS", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // Has to follow both setenv calls, so that the lookups below work from the one-program desktop
    // and not from the machine's own file types.
    fm::ReloadFileTypes();
    // The execute bit is what earns the tool image 18: "/x/readme" has no extension either and
    // gets 25.
    chmod(tool.c_str(), 0755);
    struct Image {
        int kind;
        std::string path;
        int image;
    };
    // For kind 3 the path decides, ignoring the extension's case: SETUP.EXE gives 18, take.WAV
    // gives 9 and an unknown .xyz gives 25. Kinds 9 and 19 have no image and give -1.
    const Image images[] = {
        {3, "/x/readme", 25}, {3, "/x/notes.xyz", 25}, {3, "/x/SETUP.EXE", 18}, {11, "C:\\run.bat", 18},
        {3, tool, 18},         {3, "/x/take.WAV", 9},    {17, "", 25},          {2, "", 6},
        {15, "", 11},          {13, "", 19},             {9, "", -1},           {19, "", -1},
    };
    for (const Image& i : images) EXPECT_EQ(fm::KindImageIndex(i.kind, i.path), i.image) << i.path;
    unsetenv("XDG_DATA_HOME");
    if (oldDirs != nullptr) {
        setenv("XDG_DATA_DIRS", keep.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_DIRS");
    }
    // Reloaded once the environment is back, so later tests in this process do not keep the types
    // of the folder deleted next.
    fm::ReloadFileTypes();
    fs::remove_all(dir);

    // Only an all-capitals name of 8.3 length is recased; mixed case stays, and so does a
    // 12-letter base name.
    EXPECT_EQ(fm::TidyShortName("README.TXT"), "Readme.txt");
    EXPECT_EQ(fm::TidyShortName("Takes"), "Takes");
    EXPECT_EQ(fm::TidyShortName("LONGERTHAN12.WAV"), "LONGERTHAN12.WAV");
}

TEST(Mounts, MountInfoLinesGiveRealFileSystemsAndTheirTypes) {
    struct Case {
        const char* line;
        bool real;
        const char* root;
        plat::DriveType type;
    };
    // The file system type stands after the lone dash, behind a varying number of optional fields
    // such as master:1, and \040 is an escaped space. The type alone does not decide: tmpfs is
    // accepted at /media/ram but rejected at /dev/shm.
    const Case cases[] = {
        {"36 35 98:0 / /mnt/my\\040disk rw,noatime master:1 - ext4 /dev/loop9 rw", true, "/mnt/my disk",
         plat::DriveType::Fixed},
        {"37 35 0:30 / /media/ram rw - tmpfs tmpfs rw", true, "/media/ram", plat::DriveType::RamDisk},
        {"38 35 11:0 / /media/cd ro - iso9660 /dev/sr0 ro", true, "/media/cd", plat::DriveType::CdRom},
        {"39 35 0:40 / /net/share rw - cifs //srv/share rw", true, "/net/share", plat::DriveType::Remote},
        {"40 35 0:5 / /proc rw - proc proc rw", false, "", plat::DriveType::Unknown},
        {"41 35 0:6 / /dev/shm rw - tmpfs tmpfs rw", false, "", plat::DriveType::Unknown},
        {"42 35 0:7 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw", false, "", plat::DriveType::Unknown},
        {"garbage", false, "", plat::DriveType::Unknown},
    };
    for (const Case& c : cases) {
        plat::Mount m;
        SCOPED_TRACE(c.line);
        ASSERT_EQ(plat::ParseMountInfoLine(c.line, &m), c.real);
        if (!c.real) continue;
        EXPECT_EQ(m.root, c.root);
        EXPECT_EQ(m.drive, c.type);
    }
    const std::vector<plat::Mount> mounts = {{"/", "a", "ext4", plat::DriveType::Fixed},
                                             {"/media/cd", "b", "iso9660", plat::DriveType::CdRom}};
    EXPECT_EQ(plat::DeepestMount(mounts, "/media/cd/x")->root, "/media/cd");
    // Matching goes by whole path components: "/media/cdx" begins with the characters of
    // "/media/cd" but lies outside it, so the root mount wins.
    EXPECT_EQ(plat::DeepestMount(mounts, "/media/cdx")->root, "/");
    EXPECT_EQ(plat::DeepestMount(mounts, "relative"), nullptr);

    const auto listed = plat::ListMounts();
    ASSERT_FALSE(listed.empty());
    // The home folder leads the list, in line with its role as a drive root in the path tests.
    EXPECT_EQ(listed.front().root, std::getenv("HOME"));
}

} // namespace

// Network names as the tree spells them, the layer's addresses of "\\" places, and the servers
// typed in the location bar.
TEST(NetworkNames, TidiedAddressedAndConfiguredServersParsed) {
    namespace fs = std::filesystem;
    // Names all in capitals or all in small letters get one leading capital; mixed case is kept,
    // and an address without letters passes through.
    const std::pair<const char*, const char*> tidy[] = {
        {"\\\\SERVER", "\\\\Server"}, {"WORKGROUP", "Workgroup"}, {"\\\\server", "\\\\Server"},
        {"\\\\MixedCase", "\\\\MixedCase"}, {"Some Provider", "Some Provider"}, {"\\\\", "\\\\"},
        {"\\\\127.0.0.1:445", "\\\\127.0.0.1:445"},
    };
    for (const auto& [in, out] : tidy) EXPECT_EQ(fm::TidyNetworkName(in), out) << in;

    // The trailing backslash is dropped, while the port and the space stay as they are, without
    // percent encoding; the way back therefore yields the path without its last separator.
    EXPECT_EQ(plat::net::SmbUrlOfUnc("\\\\host:4450\\Open\\a b\\c\\"), "smb://host:4450/Open/a b/c");
    EXPECT_EQ(plat::net::UncOfSmbUrl("smb://host:4450/Open/a b/c"), "\\\\host:4450\\Open\\a b\\c");
    // No server can be read from these: too few backslashes, an empty server name, a POSIX path
    // and a drive path.
    for (const char* no : {"", "\\", "\\\\\\x", "/tmp", "C:\\x"}) EXPECT_EQ(plat::net::SmbUrlOfUnc(no), "") << no;

    const fs::path profile = fs::temp_directory_path() / ("kor_network_" + std::to_string(getpid()) + ".ini");
    // A file left by an earlier run with the same process id would bring its own servers into the
    // list.
    fs::remove(profile);
    fm::NetworkBrowser& b = fm::NetworkBrowser::Get();
    b.SetProfile(profile.string());
    // Only the server and its port are kept; the folder part is cut off.
    EXPECT_EQ(b.AddConfiguredServer("\\\\Host:4450\\Open\\folder"), "\\\\Host:4450");
    EXPECT_EQ(b.AddConfiguredServer("\\\\host:4450"), "\\\\Host:4450") << "the same server, kept once";
    for (const char* refused : {"host", "\\\\", "\\\\user@host", "\\\\a b", "\\\\x;y"}) EXPECT_EQ(b.AddConfiguredServer(refused), "") << refused;
    // The trailing blank is trimmed, whereas a blank inside the name was refused above. The small
    // first letter stays, so typed servers do not go through TidyNetworkName.
    EXPECT_EQ(b.AddConfiguredServer("\\\\second "), "\\\\second");
    EXPECT_EQ(b.ConfiguredServers(), (std::vector<std::string>{"\\\\Host:4450", "\\\\second"}));
    // Read while the browser still uses the profile: the entries must already be on disk by now,
    // numbered from 1 in the order they were added.
    std::ifstream in(profile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Server1=\\\\Host:4450"), std::string::npos) << text;
    EXPECT_NE(text.find("Server2=\\\\second"), std::string::npos) << text;
    // Get() hands out a reference to an object that outlives this test, so it is pointed away from
    // the temporary profile before the file goes.
    b.SetProfile(std::string());
    fs::remove(profile);
}
