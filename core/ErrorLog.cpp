#include "core/ErrorLog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/TextCopy.h"
#include "platform/base/File.h"

namespace {
// The program's title, as the string table would give it.
constexpr const char* kProgramTitle = "Koravant";
constexpr const char* kDashes = "----------------------------------------------------------------------";
static_assert(std::char_traits<char>::length(kDashes) == 70);
}

// Asked anew each time: tests point the configuration folder elsewhere.
std::string CrashLogPath() { return plat::ConfigFolder() + "Crash.log"; }

namespace {
// Appends to the log at the path found last. Where no log stands there, the line goes through
// the whole look-up, which makes the folder again as every line did before the path was kept
// (a log that is there and still refuses the line refused it then too).
void AppendToLog(const std::string& entry) {
    static std::mutex lock;
    static std::string naming, path;
    std::lock_guard<std::mutex> guard(lock);
    std::string now = plat::ConfigFolderNaming();
    if (!path.empty() && now == naming &&
        (plat::AppendToFile(path.c_str(), entry.data(), entry.size()) || plat::FileExists(path.c_str())))
        return;
    naming = std::move(now);
    path = CrashLogPath();
    plat::AppendToFile(path.c_str(), entry.data(), entry.size());
}
}  // namespace

void WriteErrorLog(const char* text, int32_t header) {
    char head[320] = "";
    if (header) {
        const plat::LocalTime t = plat::GetLocalTime();
        // As "\r\n\r\n%s\r\n%s   %02d.%02d.%d  %02d:%02d\r\n%s\r\n" formats it: each line is
        // logged, and the format machinery cost more than the rest of a line.
        char day[24], month[24], year[24], hour[24], minute[24];
        JoinTexts(head, sizeof head,
                  {"\r\n\r\n", kDashes, "\r\n", kProgramTitle, "   ", DecimalText(day, t.day, 2), ".",
                   DecimalText(month, t.month, 2), ".", DecimalText(year, t.year), "  ", DecimalText(hour, t.hour, 2), ":",
                   DecimalText(minute, t.minute, 2), "\r\n", kDashes, "\r\n"});
    }
    // Sized once: the entry is one allocation.
    const size_t headBytes = std::strlen(head), textBytes = text ? std::strlen(text) : 0;
    std::string out;
    out.reserve(headBytes + textBytes + 2);
    out.append(head, headBytes);
    if (text) out.append(text, textBytes);
    out += "\r\n";
    AppendToLog(out);
}
