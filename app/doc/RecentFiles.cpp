/*
 * Holds the recent paths in one global list that exists from LoadRecentFileList on; until then the
 * functions here find no list and do nothing or give an empty answer. A path to be added goes from
 * AddRecentFile through the application object, which swaps a side file for its user file, and
 * then to the front slot. The list class changes its slots silently, so the functions around it
 * report the change through RecentFileListChanged. Changes stay in memory until SaveRecentFileList
 * writes them.
 */
#include "app/doc/RecentFiles.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <strings.h>

#include "app/settings/App.h"
#include "app/doc/ProjectWindows.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "platform/base/File.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "view/OpenFiles.h"

void (*RecentFileListChanged)() = nullptr;

namespace {

constexpr const char* kRecentFilesSection = "Recent File List";

std::unique_ptr<CRecentFileList> g_RecentFilesList;
// Path returns a reference, so its empty answer needs a string that outlives the call.
const std::string kEmpty;

void Changed() {
    if (RecentFileListChanged) RecentFileListChanged();
}

std::string RecentFilesKey(int32_t index) { return "File" + std::to_string(index + 1); }

// Project side files go into the list under the name of the file the user opened. Names
// keep their case here, so a sibling that exists in another case of the extension wins.
std::string UserFileOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "/a.b/take" has no extension and stays as
    // it is.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    const std::string ext = path.substr(dot);
    static const struct {
        const char* from;
        const char* to;
    } kMap[] = {{".HDP", ".WAV"}, {".WA0", ".HDP"}, {".WA1", ".HDP"}, {".HMP", ".MP3"},
                {".HAP", ".AIF"}, {".HGP", ".OGG"}, {".HPP", ".MPG"}};
    // One step only: a .WA0 file becomes .HDP and is not mapped on to .WAV. For "/m/song.hdp" the
    // upper-case "/m/song.WAV" is tried first, then "/m/song.wav"; with neither on disk the
    // upper-case name is returned.
    for (const auto& m : kMap) {
        if (strcasecmp(ext.c_str(), m.from) != 0) continue;
        const std::string stem = path.substr(0, dot);
        std::string lower = m.to;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& e : {std::string(m.to), lower})
            if (plat::FileExists((stem + e).c_str())) return stem + e;
        return stem + m.to;
    }
    return path;
}

}  // namespace

// A size of 0 or less still makes one slot, so size() - 1 in Add cannot wrap around.
CRecentFileList::CRecentFileList(int32_t size) : m_Paths(size_t(size > 0 ? size : 1)) {}

const std::string& CRecentFileList::Path(int32_t index) const {
    return index >= 0 && index < GetSize() ? m_Paths[size_t(index)] : kEmpty;
}

void CRecentFileList::Add(const char* path) {
    if (!path || !*path) return;
    // Copied first, so the shift below cannot change the text if path points into a slot.
    const std::string p = path;
    // A new path shifts the whole list and drops the last slot; a known one shifts just the slots
    // before it. From A, B, C, adding B gives B, A, C, and adding D gives D, A, B.
    size_t at = m_Paths.size() - 1;
    for (size_t i = 0; i < m_Paths.size(); ++i)
        if (m_Paths[i] == p) {
            at = i;
            break;
        }
    for (size_t i = at; i > 0; --i) m_Paths[i] = m_Paths[i - 1];
    m_Paths[0] = p;
}

void CRecentFileList::Remove(int32_t index) {
    if (index < 0 || index >= GetSize()) return;
    m_Paths.erase(m_Paths.begin() + index);
    // An empty slot at the end keeps the number of slots fixed.
    m_Paths.emplace_back();
}

std::string CRecentFileList::DisplayName(int32_t index) const {
    const std::string& p = Path(index);
    if (p.empty() || m_DisplayLength <= 0 || int32_t(p.size()) <= m_DisplayLength) return p;
    const size_t slash = p.rfind('/');
    const std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
    // Whole trailing folders while they fit after the ".../" mark.
    std::string tail = file;
    // With length 30, "/home/u/music/album/take/song.wav" (33 characters) takes in "take/",
    // "album/" and "music/", reaching 25 + 4 = 29; "u/" would make 31, so the result is
    // ".../music/album/take/song.wav".
    for (size_t end = slash; end != std::string::npos && end > 0;) {
        const size_t start = p.rfind('/', end - 1);
        if (start == std::string::npos) break;
        const std::string longer = p.substr(start + 1, end - start) + tail;
        if (int32_t(longer.size()) + 4 > m_DisplayLength) break;
        tail = longer;
        end = start;
    }
    if (int32_t(tail.size()) + 4 > m_DisplayLength) return file;
    return ".../" + tail;
}

void CRecentFileList::ReadList(CKor4App* app) {
    if (!app) return;
    for (int32_t i = 0; i < GetSize(); ++i) {
        char value[kMaxPath] = {};
        app->IniGetText(kRecentFilesSection, RecentFilesKey(i).c_str(), "", value, sizeof value);
        m_Paths[size_t(i)] = value;
    }
    // Empty slots between used ones close up.
    std::vector<std::string> used;
    for (const std::string& s : m_Paths)
        if (!s.empty()) used.push_back(s);
    // Pads with empty slots back to the old count. Used slots therefore come first, which
    // RecentFileMenuTexts relies on.
    used.resize(m_Paths.size());
    m_Paths = used;
}

void CRecentFileList::WriteList(CKor4App* app) const {
    if (!app) return;
    for (int32_t i = 0; i < GetSize(); ++i)
        app->IniWriteString(kRecentFilesSection, RecentFilesKey(i).c_str(), m_Paths[size_t(i)].empty() ? nullptr : m_Paths[size_t(i)].c_str());
}

CRecentFileList* GetRecentFileList() { return g_RecentFilesList.get(); }

void LoadRecentFileList(CKor4App* app, int32_t entries) {
    // A second load destroys the earlier list, so a pointer from GetRecentFileList must not be
    // kept across it.
    g_RecentFilesList = std::make_unique<CRecentFileList>(entries);
    g_RecentFilesList->ReadList(app);
    Changed();
}

void SaveRecentFileList(CKor4App* app) {
    if (g_RecentFilesList) g_RecentFilesList->WriteList(app);
}

void CKor4App::AddToRecentFileList(const char* path) {
    if (!path || !*path || !g_RecentFilesList) return;
    g_RecentFilesList->Add(UserFileOf(path).c_str());
    Changed();
}

std::vector<std::string> RecentFileMenuTexts() {
    std::vector<std::string> out;
    if (!g_RecentFilesList) return out;
    for (int32_t i = 0; i < g_RecentFilesList->GetSize() && i <= int32_t(kCmdLastRecentFile - kCmdFirstRecentFile); ++i) {
        const std::string name = g_RecentFilesList->DisplayName(i);
        // Stopping at the first empty slot keeps text i in step with command kCmdFirstRecentFile +
        // i.
        if (name.empty()) break;
        // The tenth entry gets the digit 0, and the eleventh starts again at 1.
        out.push_back(std::string("&") + std::to_string((i + 1) % 10) + " " + name);
    }
    return out;
}

bool OnRecentFileCommand(UINT id, int code, void* extra) {
    if (id < kCmdFirstRecentFile || id > kCmdLastRecentFile) return false;
    const int32_t index = int32_t(id - kCmdFirstRecentFile);
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(g_RecentFilesList && !g_RecentFilesList->Path(index).empty());
        return true;
    }
    if (code != 0 && code != 1) return false;
    // An empty slot counts as handled, so the command goes no further.
    if (!g_RecentFilesList || g_RecentFilesList->Path(index).empty()) return true;
    // A copy, because Path gives a reference into the list and adding a file moves the slots.
    const std::string path = g_RecentFilesList->Path(index);
    int32_t opened = 0;
    if (ProjektInfo* pi = OpenFileByPath(path.c_str(), 1, 1, nullptr, &opened, 1)) {
        AddRecentFile(GetProjektFilePath(pi));
    } else if (opened) {
        AddRecentFile(path.c_str());  // a session or EDL file: taken, without a project of its own
    } else {
        g_RecentFilesList->Remove(index);
        Changed();
    }
    return true;
}

int32_t GetRecentFileForDialog(int32_t slot, int32_t maxChars, char* display, char* path, int32_t size) {
    CRecentFileList* list = GetRecentFileList();
    if (!list || slot < 0 || slot >= list->GetSize()) return 0;
    const int32_t keep = list->m_DisplayLength;
    // DisplayName takes its limit from this field, so it is lent maxChars for one call and then
    // put back; the menu texts keep their own length.
    list->m_DisplayLength = maxChars;
    const std::string name = list->DisplayName(slot);
    list->m_DisplayLength = keep;
    if (display && size > 0) std::snprintf(display, size_t(size), "%s", name.c_str());
    if (path && size > 0) std::snprintf(path, size_t(size), "%s", list->Path(slot).c_str());
    return 1;
}

void RemoveRecentFile(int32_t slot) {
    if (CRecentFileList* list = GetRecentFileList()) {
        list->Remove(slot);
        Changed();
    }
}

void AddRecentFile(const char* path) {
    if (CKor4App* app = TheApp()) app->AddToRecentFileList(path);
}
