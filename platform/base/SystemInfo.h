#pragma once
// Facts about the machine the diagnostics print.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Free RAM plus free swap in bytes; -1 when unknown.
int64_t FreeVirtualMemoryBytes();
// Installed RAM in bytes; -1 when unknown.
int64_t PhysicalMemoryBytes();
// "Linux <release> (<machine>)" for reports.
std::string SystemDescription();

// Available RAM (what programs can still get) plus free swap in bytes; -1 when unknown.
int64_t AvailableMemoryBytes();
// The processor's own name ("model name" of the kernel's cpuinfo); empty when unknown.
std::string CpuModelName();
// The distribution's name and the kernel release ("Debian GNU/Linux 13 (trixie), kernel 6.1.0").
std::string OsVersionText();

// Mounted file systems a user stores files on (pseudo, kernel and read-only ones left out
// except optical discs), with their free space; the mount point first, each once.
struct MountedDrive {
    std::string md_Path;
    int64_t md_FreeBytes;
    bool md_Optical;
};
std::vector<MountedDrive> MountedDrives();
// The same from a mounts table in the kernel's form (tests).
std::vector<MountedDrive> ParseMountedDrives(const std::string& mounts, int64_t (*freeBytes)(const char* path));

// Zero-filled pages straight from the system: no page costs time or memory until it is first
// touched. null on failure. Free with the same byte count.
void* AllocZeroedPages(size_t bytes);
void FreePages(void* block, size_t bytes);

} // namespace plat
