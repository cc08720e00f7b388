#include "view/SessionFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "controls/services/AnalyzerService.h"
#include "controls/services/AppService.h"
#include "controls/services/DialogsUiService.h"
#include "controls/services/MediaUiService.h"
#include "controls/services/VipViewService.h"
#include "controls/services/WorkspaceService.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "view/OpenFiles.h"
#include "platform/base/Untraced.h"


namespace {

// Positions and sizes far beyond any screen are damage, not placements.
constexpr long kCoordLimit = 1000000;

struct SessionFileLine {
    std::string text;
    bool tooLong = false;
};

// Up to ten integers; stops at the first text that is not one. Values keep the previous
// record where the line has none. False when a number is out of range.
bool ParseNumbers(const char* s, int32_t* values) {
    for (int32_t i = 0; i < 10; ++i) {
        while (*s == ' ' || *s == '\t') ++s;
        if (!*s) return true;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(s, &end, 10);
        if (end == s) return true;
        if (errno == ERANGE || v < -kCoordLimit || v > kCoordLimit) return false;
        values[i] = int32_t(v);
        s = end;
    }
    return true;
}

void Note(SessionReadReport* report, std::string text) {
    if (report) report->sr_Problems.push_back(std::move(text));
}

ProjektInfo* OpenListed(const char* path) { return SessionCalls.OpenFile(path); }

bool VipWorkspace() { return svc::workspaces::IsVIPWorkspaceActive() != 0; }
bool Compressed(ProjektInfo* pi) { return svc::mediaui::IsCompressedProject(pi) != 0; }

void TellProblems(const SessionReadReport& report) {
    if (report.sr_Problems.empty()) return;
    std::string text = "The session could not be restored completely:\n";
    const size_t shown = std::min<size_t>(report.sr_Problems.size(), 10);
    for (size_t i = 0; i < shown; ++i) text += "\n" + report.sr_Problems[i];
    if (report.sr_Problems.size() > shown)
        text += "\n(" + std::to_string(report.sr_Problems.size() - shown) + " more)";
    ShowMessage(text.c_str(), 0);
}

// The tool windows' rectangle keys, by window.
const char* const kRectKeys[3][4] = {{"TransportLeft", "TransportRight", "TransportTop", "TransportBottom"},
                                     {"MixerLeft", "MixerRight", "MixerTop", "MixerBottom"},
                                     {"TimeLeft", "TimeRight", "TimeTop", "TimeBottom"}};

void ReadRect(const plat::IniSection& factors, int32_t which) {
    RECT r = svc::app::GetToolWindowRect(which);
    const char* const* keys = kRectKeys[which];
    auto bounded = [](int32_t v) { return int32_t(std::clamp<long>(v, -kCoordLimit, kCoordLimit)); };
    r.left = bounded(factors.GetInt(keys[0], r.left));
    r.right = bounded(factors.GetInt(keys[1], r.right));
    r.top = bounded(factors.GetInt(keys[2], r.top));
    r.bottom = bounded(factors.GetInt(keys[3], r.bottom));
    svc::app::SetToolWindowRect(which, r);
}

// Untraced, out of line (inlined into a traced caller it would be traced after all): byte by
// byte work whose compares tell a fuzzer nothing. The writer's lines are the text of values the
// program holds; the reader's parse of them stays traced.

// A number in decimal, as printf's %d and %ld write it; the end.
KOR_UNTRACED char* PutNumber(char* p, long v) {
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    if (v < 0) *p++ = '-';
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    while (n) *p++ = digits[--n];
    return p;
}

// A window's line: its name, in quotes when it holds a blank or a quote, is empty or starts
// with '[', then the record's ten numbers.
[[gnu::noinline]] KOR_UNTRACED void AddWindowLine(std::string* text, const std::string& name, const SessionWindow& r) {
    const bool bare = name.find_first_of(" \t\"") == std::string::npos && !name.empty() && name[0] != '[';
    if (bare) {
        text->append(name);
    } else {
        text->push_back('"');
        text->append(name);
        text->push_back('"');
    }
    char numbers[10 * 24];
    char* p = numbers;
    for (const int32_t v : {r.sw_MinX, r.sw_MinY, r.sw_MaxX, r.sw_MaxY, r.sw_Left, r.sw_Right, r.sw_Top, r.sw_Bottom,
                            r.sw_Flags, r.sw_ShowCmd}) {
        *p++ = ' ';
        p = PutNumber(p, v);
    }
    *p++ = '\n';
    text->append(numbers, size_t(p - numbers));
}

// "name=value" and its line break.
[[gnu::noinline]] KOR_UNTRACED void AddKeyLine(std::string* text, const char* name, long value) {
    char line[64];
    const size_t n = std::strlen(name);
    char* p = line;
    if (n + 26 <= sizeof line) {
        std::memcpy(p, name, n);
        p += n;
    } else {
        text->append(name, n);
    }
    *p++ = '=';
    p = PutNumber(p, value);
    *p++ = '\n';
    text->append(line, size_t(p - line));
}

// find_first_of(" \t", from) (blank) or find_first_not_of(" \t", from) (!blank) of a line the
// reader took, untraced: a compare or two a byte of each name, which tell a fuzzer nothing
// that a byte changed does not find at once (where the name ends stays traced in the caller).
[[gnu::noinline]] KOR_UNTRACED size_t FindBlank(const std::string& s, size_t from, bool blank) {
    for (size_t i = from; i < s.size(); ++i)
        if ((s[i] == ' ' || s[i] == '\t') == blank) return i;
    return std::string::npos;
}

bool IsOpen(int32_t which) { return svc::app::IsToolWindowOpen(which) != 0; }
void Open(int32_t which, int32_t open) { svc::app::OpenToolWindow(which, open); }

}  // namespace

ui::WINDOWPLACEMENT PlacementOfRecord(const SessionWindow& r) {
    ui::WINDOWPLACEMENT p{};
    p.showCmd = r.sw_ShowCmd;
    p.ptMinPosition = POINT{r.sw_MinX, r.sw_MinY};
    p.ptMaxPosition = POINT{r.sw_MaxX, r.sw_MaxY};
    p.rcNormalPosition = RECT{r.sw_Left, r.sw_Top, r.sw_Right, r.sw_Bottom};
    return p;
}

SessionWindow RecordOfPlacement(const ui::WINDOWPLACEMENT& p, int32_t flags) {
    SessionWindow r{};
    r.sw_MinX = p.ptMinPosition.x;
    r.sw_MinY = p.ptMinPosition.y;
    r.sw_MaxX = p.ptMaxPosition.x;
    r.sw_MaxY = p.ptMaxPosition.y;
    r.sw_Left = p.rcNormalPosition.left;
    r.sw_Right = p.rcNormalPosition.right;
    r.sw_Top = p.rcNormalPosition.top;
    r.sw_Bottom = p.rcNormalPosition.bottom;
    r.sw_Flags = flags;
    r.sw_ShowCmd = p.showCmd;
    return r;
}

int32_t ReadSessionWindows(plat::MmioHandle file, int32_t openFiles, int32_t placeMainWindow,
                           SessionReadReport* report) {
    if (!file) return -1;
    SessionReadReport local;
    if (!report) report = &local;
    const size_t problemsBefore = report->sr_Problems.size();
    int32_t values[10] = {};
    int32_t lineNumber = 0;
    int32_t result = 0;
    SessionFileLine line, current;  // taken in turn, so each keeps its room from line to line
    // Taken a block at a time; the file is left just past the last byte used, as reading byte
    // by byte left it. A failed block is read again byte by byte, to fail where that did.
    char block[512];
    int32_t have = 0, used = 0;
    const auto next = [&](char* c) -> int32_t {
        if (used == have) {
            int32_t got = plat::MmioRead(file, block, int32_t(sizeof block));
            if (got < 0) got = plat::MmioRead(file, block, 1);
            if (got <= 0) return got;
            have = got, used = 0;
        }
        *c = block[used++];
        return 1;
    };
    for (;;) {
        if (used == have) {
            char c = 0;
            const int32_t got = next(&c);
            if (got != 1) {
                result = got;  // a last line without LF is not processed
                break;
            }
            --used;  // c is taken below with the rest of the block
        }
        // The block's bytes up to the line's end at once; CRs are dropped wherever they are.
        const char* at = block + used;
        const char* const end = block + have;
        const char* const lf = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        const char* const stop = lf ? lf : end;
        while (at < stop) {
            const char* const cr = static_cast<const char*>(std::memchr(at, '\r', size_t(stop - at)));
            const char* const run = cr ? cr : stop;
            const size_t room = size_t(kSessionLineMax) - std::min(line.text.size(), size_t(kSessionLineMax));
            const size_t n = size_t(run - at);
            line.text.append(at, std::min(n, room));
            if (n > room) line.tooLong = true;
            at = cr ? cr + 1 : stop;
        }
        used = int32_t((lf ? lf + 1 : end) - block);
        if (!lf) continue;
        ++lineNumber;
        std::swap(current, line);
        line.text.clear();
        line.tooLong = false;
        if (current.tooLong) {
            Note(report, "line " + std::to_string(lineNumber) + ": too long");
            continue;
        }
        const std::string& s = current.text;
        std::string name;
        const char* rest;
        if (!s.empty() && s[0] == '"') {
            const size_t close = s.find('"', 1);
            if (close == std::string::npos) {
                Note(report, "line " + std::to_string(lineNumber) + ": a quoted name is not closed");
                continue;
            }
            name = s.substr(1, close - 1);
            rest = s.c_str() + std::min(s.size(), close + 2);
        } else {
            const size_t start = FindBlank(s, 0, false);
            if (start == std::string::npos) continue;
            const size_t end = FindBlank(s, start, true);
            name = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
            rest = s.c_str() + (end == std::string::npos ? s.size() : end);
        }
        if (int32_t(name.size()) > kSessionNameMax) {
            Note(report, "line " + std::to_string(lineNumber) + ": name too long");
            continue;
        }
        if (name == "end" || name == "[End]") {
            result = 0;
            break;
        }
        if (!name.empty() && name[0] == '[') {
            result = 1;
            break;
        }
        int32_t parsed[10];
        std::memcpy(parsed, values, sizeof parsed);
        if (!ParseNumbers(rest, parsed)) {
            Note(report, "line " + std::to_string(lineNumber) + ": window position out of range");
            continue;
        }
        std::memcpy(values, parsed, sizeof values);
        SessionWindow record;
        std::memcpy(&record, values, sizeof record);
        if (strcasecmp(name.c_str(), "MainWindow") == 0) {
            if (placeMainWindow) SessionCalls.PlaceMainWindow(PlacementOfRecord(record), record.sw_Flags);
            continue;
        }
        if (!openFiles || name.empty()) continue;
        ProjektInfo* pi = OpenListed(name.c_str());
        if (!pi) {
            Note(report, name + ": could not be opened");
            continue;
        }
        if (pi->pi_Kind == kProjektWave && (record.sw_ShowCmd == 1 || record.sw_ShowCmd == 3)) {
            if (VipWorkspace() && !Compressed(pi)) {
                ShowProjektWindow(pi, 5);
            } else if (ProjektInfo* vip = svc::vipviews::CreateVIPForWaveProjekt(pi)) {
                pi = vip;
            }
        }
        if (SessionCalls.HasChildFrame(pi)) SessionCalls.PlaceProjectWindow(pi, PlacementOfRecord(record));
    }
    if (have > used) plat::MmioSeek(file, used - have, 1);
    if (openFiles && report == &local && report->sr_Problems.size() > problemsBefore) TellProblems(*report);
    return result;
}

int32_t ReadSessionFile(const char* path, int32_t openFiles, int32_t placeMainWindow) {
    plat::MmioHandle f = path ? plat::MmioOpen(path, plat::kMmioRead) : nullptr;
    if (!f) return 0;
    ReadSessionWindows(f, openFiles, placeMainWindow);
    plat::MmioClose(f);
    return 1;
}

void LoadSessionCommand(const char* given) {
    char path[kMaxPath] = "";
    if (given) {
        std::snprintf(path, sizeof path, "%s", given);
    } else {
        const char* folder = svc::app::SessionFolder();
        if (!svc::dialogsui::AskSessionPath(path, sizeof path, LoadResString(21355, "Load Session..."),
                                          LoadResString(21354, "Sessions (*.kor)|*.kor|All Files (*.*)|*.*||"), folder))
            return;
    }
    if (plat::MmioHandle f = plat::MmioOpen(path, plat::kMmioRead)) {
        ReadSessionWindows(f, 1, 1);
        svc::app::AddToRecentFileList(path);
        plat::MmioClose(f);
    }
    // The settings part read in one hold: the file and its section found once for all keys.
    const plat::IniHold hold(path);
    const plat::IniSection factors(path, "Factors");
    // Analyzer windows.
    svc::analyzers::CloseAnalyzerWindows();
    svc::analyzers::ReadAnalyzerSettings(path);
    if (factors.GetInt("VisualisationEnabled", 1)) svc::analyzers::RestoreAnalyzerWindowSet(0);
    // Transport console.
    svc::app::SetSettingsFlags(svc::app::GetSettingsFlags() & ~0x100000u);
    if (IsOpen(kSessionTransport)) Open(kSessionTransport, 0);
    ReadRect(factors, kSessionTransport);
    if (factors.GetInt("TransportEnabled", 1)) {
        svc::app::SetSettingsFlags(svc::app::GetSettingsFlags() | 0x100000u);
        Open(kSessionTransport, 1);
    }
    // Mixer.
    if (IsOpen(kSessionMixer)) Open(kSessionMixer, 0);
    ReadRect(factors, kSessionMixer);
    if (factors.GetInt("MixerEnabled", 0)) Open(kSessionMixer, 1);
    // Floating time display.
    Open(kSessionTime, 0);
    ReadRect(factors, kSessionTime);
    if (factors.GetInt("TimeEnabled", 0)) {
        svc::app::ReadTimeDisplayRows(path);
        Open(kSessionTime, 1);
    }
}

int32_t WriteSessionFile(const char* path) {
    if (!path || !*path) return 0;
    std::string text;
    text.reserve(1024);
    auto add = [&](const std::string& name, const ui::WINDOWPLACEMENT& p) { AddWindowLine(&text, name, RecordOfPlacement(p, 0)); };
    ui::WINDOWPLACEMENT main{};
    if (!SessionCalls.GetMainPlacement(&main)) main.showCmd = 1;
    add("MainWindow", main);
    std::string file;
    ui::WINDOWPLACEMENT p{};
    for (int32_t i = 0; SessionCalls.GetProjectWindow(i, &file, &p); ++i) {
        // A name the reader cannot take back is left out rather than written damaged.
        if (file.empty() || int32_t(file.size()) > kSessionNameMax || file.find('"') != std::string::npos ||
            file.find('\n') != std::string::npos)
            continue;
        add(file, p);
    }
    text += "[End]\n\n[Factors]\n";
    auto key = [&](const char* name, long value) { AddKeyLine(&text, name, value); };
    key("VisualisationEnabled", 1);
    const char* const enabled[] = {"TransportEnabled", "MixerEnabled", "TimeEnabled"};
    for (int32_t w = 0; w < 3; ++w) {
        const RECT r = svc::app::GetToolWindowRect(w);
        key(kRectKeys[w][0], r.left);
        key(kRectKeys[w][1], r.right);
        key(kRectKeys[w][2], r.top);
        key(kRectKeys[w][3], r.bottom);
        key(enabled[w], IsOpen(w) ? 1 : 0);
    }
    // Written beside the old file and renamed over it only when complete.
    const std::string temp = std::string(path) + ".tmp";
    plat::MmioHandle f = plat::MmioOpen(temp.c_str(), plat::kMmioWrite | plat::kMmioCreate);
    if (!f) return 0;
    const bool written = plat::MmioWrite(f, text.data(), int32_t(text.size())) == int32_t(text.size());
    const bool closed = plat::MmioClose(f) == 0;
    if (!written || !closed || !plat::RenameFile(temp.c_str(), path)) {
        plat::DeleteFile(temp.c_str());
        return 0;
    }
    svc::app::WriteOwnerSections(path);
    return 1;
}
