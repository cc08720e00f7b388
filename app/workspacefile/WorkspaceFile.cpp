/*
 * Keeps the workspace list and the tool-bar layouts as ini text and picks the workspace that suits
 * what is shown. Reading checks that the file is text, then takes the count, one numbered section
 * per workspace and the remembered ids; damage to the text, the count or a section gives up the
 * whole list for the default one. Writing puts the same keys back. Remembered ids may name no
 * entry, so the choosing code looks each one up before relying on its flags. Layouts are a count
 * followed by that many button ids, with one strict check and one lenient parser.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/frame/ToolBars.h"
#include "app/frame/Workspaces.h"
#include "core/ErrorLog.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

// The workspace list and the tool-bar layouts as the "_TB.ini" file keeps them; no window here.

namespace {

// Wave files keep opening in their own windows with the default workspace, as they did
// before there were workspaces.
constexpr uint32_t kDefaultFlags = kWsWave | kWsFixed | kWsVip | kWsWavePlain;
// Stands in for the last wave workspace when the stored id names no entry with the wave flag; an
// entry of this id need not exist.
constexpr int32_t kFirstWaveWorkspace = 11;
constexpr long kMaxLayoutButtons = 256;

}  // namespace

void SetWorkspaceName(WorkspaceEntry* e, const char* name) {
    const char* src = name ? name : "";
    // The name array needs room for kWorkspaceNameChars bytes plus the terminator. If the limit
    // falls on the second byte of a two-byte character, n steps back one, so its lead byte is
    // dropped too.
    size_t n = std::min(std::strlen(src), size_t(kWorkspaceNameChars));
    // A cut never splits a character.
    if (src[n] != 0)
        while (n > 0 && (uint8_t(src[n]) & 0xC0) == 0x80) --n;
    // The cast matters: as signed char, UTF-8 bytes from 0x80 up would be negative and turn into
    // spaces.
    for (size_t i = 0; i < n; ++i) e->name[i] = uint8_t(src[i]) < 0x20 ? ' ' : src[i];
    e->name[n] = 0;
}

namespace {

WorkspaceList DefaultList() {
    WorkspaceList l;
    WorkspaceEntry e;
    e.id = 0;
    e.flags = kDefaultFlags;
    SetWorkspaceName(&e, "Power User");
    l.entries.push_back(e);
    l.lastWave = kFirstWaveWorkspace;
    return l;
}

// A stored decimal value: absent gives the default; present but no number in range: false.
bool ReadNumber(const char* file, const char* section, const char* key, long long def, long long lo, long long hi,
                long long* out) {
    char text[64] = {};
    const char kAbsent[] = "\x01";
    // The marker separates a missing key from an empty value: only the missing key takes the
    // default, while empty text goes on to the parse and fails there.
    plat::IniGetString(file, section, key, kAbsent, text, sizeof text);
    if (std::strcmp(text, kAbsent) == 0) {
        *out = def;
        return true;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    // Text left after the number fails, so "12 " is taken and "12x" is not. On failure *out stays
    // untouched, which ReadWorkspaceList relies on for its remembered ids.
    if (end == p || !end || *end || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A file that is not there counts as text; one with NUL bytes or unreadable does not.
bool TextFile(const char* file) {
    plat::RawFile f;
    if (!plat::FileExists(file)) return true;
    if (!f.Open(file, plat::RawFile::kRead)) return false;
    char buffer[4096];
    for (int64_t n; (n = f.Read(buffer, sizeof buffer)) != 0;) {
        // A negative count must be caught first, since as size_t it would send memchr far past the
        // buffer.
        if (n < 0 || std::memchr(buffer, 0, size_t(n))) return false;
    }
    return true;
}

void Damaged(const char* file, const char* why) {
    const std::string line = std::string("Workspaces: \"") + file + "\" " + why + "; the default workspace is used.";
    WriteErrorLog(line.c_str(), 0);
}

}  // namespace

// The result points into list.entries, so adding or removing entries can invalidate it.
const WorkspaceEntry* FindWorkspace(const WorkspaceList& list, int32_t id) {
    for (const WorkspaceEntry& e : list.entries)
        if (e.id == id) return &e;
    return nullptr;
}

int32_t HighestWorkspaceId(const WorkspaceList& list) {
    int32_t high = 0;
    for (const WorkspaceEntry& e : list.entries) high = std::max(high, e.id);
    return high;
}

// One above the last entry's id, unless a higher id exists: ids 0, 5, 3 give after = 4 and high =
// 5, so 6. The 64-bit sums keep the + 1 from overflowing.
int32_t NextWorkspaceId(const WorkspaceList& list) {
    if (list.entries.empty()) return 1;
    const int64_t after = int64_t(list.entries.back().id) + 1;
    const int64_t high = HighestWorkspaceId(list);
    const int64_t id = high >= after ? high + 1 : after;
    return int32_t(std::min<int64_t>(id, INT32_MAX));
}

// Stays with the active workspace as long as it suits, then tries the last one used of the needed
// kind, then the first suitable entry, then 0. The result is an id that may have no entry.
int32_t ChooseWorkspace(const WorkspaceList& list, ShownProject shown, bool waveListShown) {
    const int32_t active = list.active;
    const WorkspaceEntry* p = FindWorkspace(list, active);
    if (!p) return active;
    if (shown == ShownProject::kNone && waveListShown && (p->flags & kWsWave)) return active;
    if (shown == ShownProject::kWave || shown == ShownProject::kWaveView) {
        if (p->flags & kWsWave) return active;
        const WorkspaceEntry* q = FindWorkspace(list, list.lastWave);
        if (!q) return list.lastWave;
        const bool plain = shown == ShownProject::kWave;
        // A plain wave rejects a workspace flagged for views, and a wave view rejects one flagged
        // plain; a wave workspace with neither flag suits both.
        const bool mismatch = !(q->flags & kWsWave) || (plain && (q->flags & kWsWaveAsView)) ||
                              (!plain && (q->flags & kWsWavePlain));
        if (!mismatch) return list.lastWave;
        const uint32_t view = plain ? kWsWavePlain : kWsWaveAsView;
        for (const WorkspaceEntry& e : list.entries)
            if ((e.flags & kWsWave) && (e.flags & view)) return e.id;
        return 0;
    }
    if (p->flags & kWsVip) return active;
    // The remembered entry may have lost its flag since, so it is checked again.
    if (const WorkspaceEntry* v = FindWorkspace(list, list.lastVip); v && (v->flags & kWsVip)) return v->id;
    for (const WorkspaceEntry& e : list.entries)
        if (!(e.flags & kWsWave)) return e.id;
    return 0;
}

WorkspaceList ReadWorkspaceList(const char* tbFile) {
    WorkspaceList l;
    if (!tbFile || !*tbFile) return DefaultList();
    if (!TextFile(tbFile)) {
        Damaged(tbFile, "is no text file");
        return DefaultList();
    }
    // Up to three keys a workspace and four of the setup: the file found and parsed once.
    const plat::IniHold hold(tbFile);
    long long count = 0;
    if (!ReadNumber(tbFile, "WorkspaceSetup", "Count", 0, INT32_MIN, kMaxWorkspaces, &count)) {
        Damaged(tbFile, "holds no workspace count the program takes");
        return DefaultList();
    }
    // A missing, zero or negative count means no workspaces and is not logged, unlike a count that
    // is malformed or above kMaxWorkspaces.
    if (count < 1) return DefaultList();
    for (int32_t i = 0; i < int32_t(count); ++i) {
        const std::string section = "Workspace" + std::to_string(i);
        WorkspaceEntry e;
        char name[256] = {};
        plat::IniGetString(tbFile, section.c_str(), "Name", "Unknown", name, sizeof name);
        SetWorkspaceName(&e, name);
        long long id = 0, flags = 0;
        // Flags may be stored signed or unsigned: -1 and 4294967295 both become 0xFFFFFFFF.
        // WriteWorkspaceSections writes the signed form.
        if (!ReadNumber(tbFile, section.c_str(), "WorkspaceID", 0, INT32_MIN, INT32_MAX, &id) ||
            !ReadNumber(tbFile, section.c_str(), "Flags", 0, INT32_MIN, UINT32_MAX, &flags)) {
            Damaged(tbFile, ("has a damaged section " + section).c_str());
            return DefaultList();
        }
        e.id = int32_t(id);
        e.flags = uint32_t(flags);
        // Ids are the keys of everything else: a second entry of an id is never reached.
        if (FindWorkspace(l, e.id)) continue;
        l.entries.push_back(e);
    }
    long long lastVip = 0, lastWave = kFirstWaveWorkspace, active = 0;
    // The results are ignored on purpose: a damaged value leaves the default set above, and the
    // list is still used.
    ReadNumber(tbFile, "WorkspaceSetup", "LastVIPWorkspaceID", 0, INT32_MIN, INT32_MAX, &lastVip);
    ReadNumber(tbFile, "WorkspaceSetup", "LastWaveWorkspaceID", kFirstWaveWorkspace, INT32_MIN, INT32_MAX, &lastWave);
    ReadNumber(tbFile, "WorkspaceSetup", "ActiveWorkspaceID", 0, INT32_MIN, INT32_MAX, &active);
    l.lastVip = int32_t(lastVip);
    const WorkspaceEntry* wave = FindWorkspace(l, int32_t(lastWave));
    l.lastWave = wave && (wave->flags & kWsWave) ? wave->id : kFirstWaveWorkspace;
    l.active = int32_t(active);
    return l;
}

// An empty list leaves the file as it is. Sections are numbered by position, not by id; after the
// list shrinks, higher sections stay behind, but reading stops at Count.
void WriteWorkspaceSections(const WorkspaceList& list, const char* tbFile) {
    if (!tbFile || !*tbFile || list.entries.empty()) return;
    auto num = [tbFile](const char* section, const char* key, long long v) {
        plat::IniWriteString(tbFile, section, key, std::to_string(v).c_str());
    };
    num("WorkspaceSetup", "LastVIPWorkspaceID", list.lastVip);
    num("WorkspaceSetup", "LastWaveWorkspaceID", list.lastWave);
    num("WorkspaceSetup", "ActiveWorkspaceID", list.active);
    num("WorkspaceSetup", "Count", int64_t(list.entries.size()));
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const std::string section = "Workspace" + std::to_string(i);
        plat::IniWriteString(tbFile, section.c_str(), "Name", list.entries[i].name);
        num(section.c_str(), "WorkspaceID", list.entries[i].id);
        // Flags as the signed 32-bit value "%ld" gives.
        num(section.c_str(), "Flags", int32_t(list.entries[i].flags));
    }
}

// Bar 100 gives "100_3" for workspace 3, and plain "100" for workspace 0 or below.
std::string ToolBarLayoutSection(UINT barId, int32_t workspace) {
    char s[32];
    if (workspace > 0) std::snprintf(s, sizeof s, "%u_%d", barId, workspace);
    else std::snprintf(s, sizeof s, "%u", barId);
    return s;
}

// The 1 is appended as text, so bar 100 gives "1001".
std::string ToolBarLayoutKey(UINT barId) { return std::to_string(barId) + "1"; }

// Never fails: the result has as many ids as the leading count says, held to 0 to 256, with 0 for
// what is missing or unusable. "3,10,,20" gives 10, 0, 0, because the empty field ends the parse.
std::vector<UINT> ParseToolBarLayout(const char* value) {
    std::vector<UINT> ids;
    if (!value || !*value) return ids;
    const char* p = value;
    auto next = [&p]() -> long {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) {
            p = p + std::strlen(p);
            return 0;
        }
        p = *end == ',' ? end + 1 : end;
        return v;
    };
    long n = next();
    if (n < 0) n = 0;
    if (n > kMaxLayoutButtons) n = kMaxLayoutButtons;
    for (long i = 0; i < n; ++i) {
        const long v = *p ? next() : 0;
        // A bad id becomes 0 rather than being skipped, so later buttons keep their positions.
        ids.push_back(v > 0 && v <= 0xFFFF ? UINT(v) : 0);
    }
    return ids;
}

// Refuses what ParseToolBarLayout would mend. "2,10,20," passes; "2,10" lacks an id and
// "2,10,20,30" has one left over, so both fail.
bool ToolBarLayoutValid(const char* value) {
    if (!value) return false;
    const char* p = value;
    auto number = [&p](long* out) {
        while (*p == ' ' || *p == '\t') ++p;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE) return false;
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == ',') ++p;
        else if (*p && *p != '\r') return false;
        *out = v;
        return true;
    };
    long n = 0;
    if (!number(&n) || n < 0 || n > kMaxLayoutButtons) return false;
    for (long i = 0; i < n; ++i) {
        long id = 0;
        if (!number(&id) || id < 0 || id > 0xFFFF) return false;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == 0;
}

// Every number gets a comma, the last too: 10 and 20 give "2,10,20,", and no buttons give "0,".
std::string FormatToolBarLayout(const std::vector<UINT>& ids) {
    std::string s = std::to_string(ids.size()) + ",";
    for (UINT id : ids) s += std::to_string(id) + ",";
    return s;
}

