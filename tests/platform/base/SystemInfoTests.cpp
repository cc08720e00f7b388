// Machine facts for the information windows: the mounts table read as a user sees drives.
#include "platform/base/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int64_t FakeFree(const char* path) {
    if (std::strcmp(path, "/mnt/gone") == 0) return -1;  // cannot be asked: left out
    return std::strlen(path) * int64_t(1000);
}

TEST(SystemInfo, DrivesAreTheMountedFileSystemsAUserStoresOn) {
    const char* mounts =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw,nosuid 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /run tmpfs rw,nosuid 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sdb1 /media/my\\040disk vfat rw 0 0\n"
        "/dev/sda2 /boot ext4 ro,relatime 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "/dev/sdc1 /mnt/gone ext4 rw 0 0\n"
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "broken line\n";
    const auto drives = plat::ParseMountedDrives(mounts, FakeFree);
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].md_Path, "/");
    EXPECT_EQ(drives[1].md_Path, "/tmp");
    EXPECT_EQ(drives[2].md_Path, "/media/my disk");
    EXPECT_EQ(drives[2].md_FreeBytes, 14000);
    EXPECT_FALSE(drives[2].md_Optical);
    EXPECT_EQ(drives[3].md_Path, "/media/cdrom");
    EXPECT_TRUE(drives[3].md_Optical);
}

TEST(SystemInfo, ThisMachineDescribesItself) {
    EXPECT_GT(plat::AvailableMemoryBytes(), 0);
    EXPECT_NE(plat::OsVersionText().find("Linux"), std::string::npos) << plat::OsVersionText();
    EXPECT_FALSE(plat::MountedDrives().empty());
}

}  // namespace
