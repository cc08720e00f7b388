#include "core/ErrorLog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/File.h"

namespace {
// The program's title, as the string table would give it.
constexpr const char* kProgramTitle = "Koravant";
}

// Asked anew each time: tests point the configuration folder elsewhere.
std::string CrashLogPath() { return plat::ConfigFolder() + "Crash.log"; }

void WriteErrorLog(const char* text, int32_t header) {
    std::string out;
    if (header) {
        const plat::LocalTime t = plat::GetLocalTime();
        char head[320];
        const std::string dashes(70, '-');
        std::snprintf(head, sizeof head, "\r\n\r\n%s\r\n%s   %02d.%02d.%d  %02d:%02d\r\n%s\r\n", dashes.c_str(),
                      kProgramTitle, t.day, t.month, t.year, t.hour, t.minute, dashes.c_str());
        out += head;
    }
    if (text) out += text;
    out += "\r\n";
    plat::AppendToFile(CrashLogPath().c_str(), out.data(), out.size());
}
