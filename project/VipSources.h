#pragma once
// The list of sample files a virtual project file names, read without loading the project:
// for the dialogs that show or remove a project's files. Every "LIST" "phys" of the form
// "TOLM" gives its "file" records; the walk stays inside each chunk and the file, and the
// number of records read is bounded.
//
// thread: any (no program state). Not real-time safe (file input).
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kMaxVipSourceRecords = 20000;

struct VipSourceRecord {
    std::string vs_Folder;    // bytes 0-129
    std::string vs_Name;      // bytes 130-259
    std::string vs_FullPath;  // bytes 260-519, may be empty
};

// 1 when the file is a project file (its records, possibly none, in *out, in file order);
// 0 when it cannot be opened or holds no form "TOLM". A record the file cuts short is left out.
int32_t ReadVipSourceList(const char* path, std::vector<VipSourceRecord>* out);
