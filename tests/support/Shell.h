#pragma once
// The outside tools the tests check files with (sox, soxi, ffprobe, ...), through the shell.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kortest {

// True when the command exits 0; what it writes is dropped.
inline bool Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// What the command writes, its errors included, without trailing new lines and blanks.
inline std::string Out(const std::string& command, const char* errors = " 2>&1") {
    std::string out;
    if (FILE* p = popen((command + errors).c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}
// The same without its errors.
inline std::string QuietOut(const std::string& command) { return Out(command, " 2>/dev/null"); }

}  // namespace kortest
