#include "plugins/VstCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <strings.h>

#include "core/CrashGuard.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "platform/base/File.h"
#include "platform/base/Process.h"
#include "plugins/VstPlugin.h"

namespace fs = std::filesystem;

namespace {

int32_t g_ProbeMillis = 10000;
// The scanner child's own start-up, before its library's limit begins: generous, it only
// catches a program that never gets there.
constexpr int32_t kProbeStartMillis = 120000;
constexpr int32_t kMaxDepth = 32;

std::vector<VstPluginEntry> g_Entries;
std::map<std::string, std::string> g_ByFile;  // lower-case file name -> path
bool g_Loaded = false;
int32_t g_Depth = 2;
std::string g_Scanner;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

std::string FileOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CachePath() { return plat::ConfigFolder() + "VstPlugins.ini"; }

bool Exists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

bool Usable(const VstPluginEntry& e) { return !(e.flags & kVstEntryUnusable); }
bool IsEffect(const VstPluginEntry& e) { return !(e.flags & (kVstEntryUnusable | kVstEntryInstrument)); }
bool IsInstrument(const VstPluginEntry& e) { return (e.flags & kVstEntryInstrument) != 0; }

void WriteCache() {
    if (g_Entries.empty()) return;
    const std::string text = WriteVstPluginCacheText(g_Entries, g_Depth);
    const std::string path = CachePath();
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // On disk before any library runs: a probe that brings the program down leaves its mark.
    std::fflush(f);
    fsync(fileno(f));
    if (std::fclose(f) == 0 && ok) std::rename(temp.c_str(), path.c_str());
    else std::remove(temp.c_str());
}

const char* Quoted(const char* p, std::string* out, size_t limit) {
    // p is just past an opening quote; the text ends at the next quote.
    const char* end = std::strchr(p, '"');
    const size_t n = end ? size_t(end - p) : std::strlen(p);
    out->assign(p, std::min(n, limit));
    return end ? end + 1 : p + n;
}

// What a probe found out, written by the scanner child and read back.
struct ProbeResult {
    bool ok = false;
    bool instrument = false;
    std::string name, vendor;
    int32_t version = 0;
};

ProbeResult ProbeHere(const char* library) {
    ProbeResult r;
    VSTPlugin probe;
    if (probe.TryLoad(library, nullptr) != 0) return r;
    r.ok = true;
    r.instrument = (probe.flags & kVstInstrument) != 0;
    r.name = probe.displayName;
    r.vendor = probe.vendor;
    r.version = probe.version;
    return r;
}

std::string ScannerProgram() { return g_Scanner; }

ProbeResult ProbeInChild(const std::string& library) {
    ProbeResult r;
    const std::string program = ScannerProgram();
    // No scanner program set (a host other than the program, which knows no "--vst-probe"):
    // the library is probed in this process.
    if (program.empty()) return ProbeHere(library.c_str());
    const std::string result = plat::PrivateTempFolder() + "vstprobe-" + std::to_string(getpid()) + ".txt";
    std::remove(result.c_str());
    int64_t pid = 0;
    int32_t ready = -1;
    if (plat::SpawnReportingProcess(program.c_str(), {"--vst-probe", library, result}, &pid, &ready) != 0) return r;
    // The limit is the library's: it starts when the child reaches it, not while the program loads.
    const int32_t code = plat::WaitProcessAfterReady(pid, ready, kProbeStartMillis, g_ProbeMillis);
    std::ifstream in(result);
    std::string line;
    while (code == 0 && std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "ok") r.ok = value == "1";
        else if (key == "instrument") r.instrument = value == "1";
        else if (key == "name") r.name = value.substr(0, 63);
        else if (key == "vendor") r.vendor = value.substr(0, 63);
        else if (key == "version") r.version = std::atoi(value.c_str());
    }
    in.close();
    std::remove(result.c_str());
    if (code != 0) r.ok = false;
    return r;
}

int32_t Probe(VstPluginEntry& e) {
    const ProbeResult r = ProbeInChild(e.path);
    e.flags &= ~kVstEntryProbing;
    if (!r.ok) {
        e.flags |= kVstEntryFailed;
        return 0;
    }
    e.name = r.name;
    char d[160];
    std::snprintf(d, sizeof d, "%s by %s", r.instrument ? "VST2 instrument" : "VST2 effect", r.vendor.c_str());
    e.description = std::string(d).substr(0, 63);
    e.version = std::to_string(r.version) + ".0";
    if (r.instrument) e.flags |= kVstEntryInstrument;
    return 1;
}

bool IsLibraryName(const std::string& file) {
    return file.size() > 3 && strcasecmp(file.c_str() + file.size() - 3, ".so") == 0;
}

int32_t ScanFolder(const std::string& folder, int32_t depth, const std::string& group, std::set<std::string>* seen,
                   int32_t level) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    // A folder reached twice (a link loop or a link to a folder scanned already) is passed by.
    if (ec || !seen->insert(canonical.string()).second || level > kMaxDepth) return 0;
    std::vector<fs::path> folders, files;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2)) folders.push_back(it->path());
        else if (IsLibraryName(it->path().filename().string())) files.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    int32_t probed = 0;
    if (depth != 0)
        for (const fs::path& sub : folders)
            probed += ScanFolder(sub.string(), depth - 1, group.empty() ? sub.filename().string() : group, seen, level + 1);
    for (const fs::path& file : files) {
        const std::string path = file.string(), key = Lower(file.filename().string());
        auto known = g_ByFile.find(key);
        if (known != g_ByFile.end()) {
            for (VstPluginEntry& e : g_Entries)
                if (e.path == path) e.group = group.substr(0, 511);
            continue;
        }
        VstPluginEntry e;
        e.path = path;
        e.group = group.substr(0, 511);
        e.flags = kVstEntryProbing;
        g_ByFile[key] = path;
        g_Entries.push_back(e);
        WriteCache();
        probed += Probe(g_Entries.back());
    }
    return probed;
}

std::string SortKey(const VstPluginEntry& e) {
    if (IsInstrument(e) || e.group.empty()) return e.name;
    return e.group;
}

void SortEntries() {
    std::stable_sort(g_Entries.begin(), g_Entries.end(), [](const VstPluginEntry& a, const VstPluginEntry& b) {
        const int c = strcasecmp(SortKey(a).c_str(), SortKey(b).c_str());
        if (c != 0) return c < 0;
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
}

template <typename Pred>
VstPluginEntry* NthWhere(int32_t n, Pred pred) {
    if (n < 0) return nullptr;
    for (VstPluginEntry& e : g_Entries)
        if (pred(e) && n-- == 0) return &e;
    return nullptr;
}

template <typename T>
VSTPlugin* Create(VstPluginEntry* e, const char* failText) {
    if (!e) return nullptr;
    auto* p = new T();
    if (p->TryLoad(e->path.c_str(), nullptr) != 0) {
        delete p;
        char text[400];
        std::snprintf(text, sizeof text, failText, e->name.c_str());
        ShowMessage(text, kMbOk);
        return nullptr;
    }
    if (!e->name.empty()) std::snprintf(p->displayName, sizeof p->displayName, "%s", e->name.c_str());
    p->Start();
    return p;
}

// Libraries that brought the program down while they ran (noted by the crash guard): failed from
// now on, and the user is told once.
void TakeFaultNotes() {
    const std::string notes = CrashOutsideNotePath();
    std::ifstream in(notes);
    if (!in) return;
    std::string line, names;
    std::set<std::string> done;
    while (std::getline(in, line)) {
        if (line.empty() || !done.insert(line).second) continue;
        bool known = false;
        for (VstPluginEntry& e : g_Entries)
            if (e.path == line) {
                e.flags = (e.flags & kVstEntryInstrument) | kVstEntryFailed;
                known = true;
            }
        if (!known) {
            VstPluginEntry e;
            e.path = line;
            e.flags = kVstEntryFailed;
            g_ByFile.emplace(Lower(FileOf(line)), line);
            g_Entries.push_back(e);
        }
        names += "\n" + line;
    }
    in.close();
    std::remove(notes.c_str());
    if (names.empty()) return;
    WriteCache();
    const std::string text = "These VST plug-ins faulted while they ran and are no longer loaded:\n" + names +
                             "\n\nTake their lines out of \"VstPlugins.ini\" to try them again.";
    ShowMessage(text.c_str(), kMbOk);
}

}  // namespace

// ---- the file ----------------------------------------------------------------------------------

std::string WriteVstPluginCacheText(const std::vector<VstPluginEntry>& entries, int32_t depth) {
    std::string out = "DirectoryRecursionDepth=" + std::to_string(depth) + "\n";
    for (const VstPluginEntry& e : entries) {
        out += "\"" + e.path + "\"," + std::to_string(e.flags);
        if (!(e.flags & kVstEntryUnusable)) {
            out += ",\"" + e.name + "\"";
            if (!e.group.empty()) out += ",\"" + e.group + "\"";
        }
        out += "\n";
        bool plain = e.genericView == 0;
        for (int32_t i = 0; i < 8; ++i) plain = plain && e.strip[i] == i;
        if (!plain) {
            out += ":Parameter " + std::to_string(e.genericView);
            for (int32_t i = 0; i < 8; ++i) out += " " + std::to_string(e.strip[i] + 1);
            out += "\n";
        }
    }
    return out;
}

void ReadVstPluginCacheText(const std::string& text, std::vector<VstPluginEntry>* entries, int32_t* depth,
                            bool (*exists)(const char*)) {
    std::istringstream in(text);
    std::string line;
    bool lastKept = false;
    while (std::getline(in, line)) {
        if (line.size() > 1023) line.resize(1023);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("DirectoryRecursionDepth=", 0) == 0) {
            *depth = std::clamp(std::atoi(line.c_str() + 24), -1, kMaxDepth);
            continue;
        }
        if (!line.empty() && line[0] == '"') {
            VstPluginEntry e;
            const char* p = Quoted(line.c_str() + 1, &e.path, 4095);
            if (*p == ',') e.flags = int32_t(std::clamp(std::strtol(p + 1, const_cast<char**>(&p), 10), 0L, 0x7FFFFFFFL));
            if (*p == ',' && p[1] == '"') p = Quoted(p + 2, &e.name, 63);
            if (*p == ',' && p[1] == '"') p = Quoted(p + 2, &e.group, 511);
            lastKept = !e.path.empty() && (!exists || exists(e.path.c_str()));
            if (lastKept) entries->push_back(e);
            continue;
        }
        if (!line.empty() && line[0] == ':' && line.find(":Parameter") != std::string::npos && lastKept) {
            int v[9];
            if (std::sscanf(line.c_str(), ":Parameter %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                            &v[6], &v[7], &v[8]) == 9) {
                VstPluginEntry& e = entries->back();
                e.genericView = v[0] != 0 ? 1 : 0;
                for (int32_t i = 0; i < 8; ++i) e.strip[i] = std::clamp(v[i + 1], 0, 1 << 20) - 1;
            }
        }
    }
}

// ---- the cache ---------------------------------------------------------------------------------

std::vector<std::string> VstPluginFolders() {
    char setting[4096] = "";
    svc::settings::IniGetString("Paths", "VSTPluginsDirectory", "", setting, int32_t(sizeof setting));
    std::string list = setting;
    if (list.empty() || list == "./VstPlugins") {
        const char* home = std::getenv("HOME");
        list = std::string(home ? home : "") + "/.vst:/usr/local/lib/vst:/usr/lib/vst";
    }
    std::vector<std::string> folders;
    std::stringstream s(list);
    std::string f;
    while (std::getline(s, f, ':'))
        if (!f.empty()) folders.push_back(f);
    return folders;
}

int32_t LoadVstPluginList(const char* libraryPath) {
    int32_t probed = 0;
    if (!g_Loaded) {
        g_Loaded = true;
        g_Entries.clear();
        g_ByFile.clear();
        g_Depth = 2;
        std::ifstream in(CachePath(), std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            ReadVstPluginCacheText(text.str(), &g_Entries, &g_Depth, Exists);
            for (const VstPluginEntry& e : g_Entries) g_ByFile.emplace(Lower(FileOf(e.path)), e.path);
        }
        TakeFaultNotes();
        std::set<std::string> seen;
        for (const std::string& folder : VstPluginFolders()) probed += ScanFolder(folder, g_Depth, "", &seen, 0);
    }
    if (libraryPath && *libraryPath) {
        VstPluginEntry e;
        e.path = libraryPath;
        e.flags = kVstEntryProbing;
        g_ByFile.emplace(Lower(FileOf(e.path)), e.path);
        g_Entries.push_back(e);
        WriteCache();
        probed = Probe(g_Entries.back());
    }
    if (!g_Entries.empty()) {
        SortEntries();
        WriteCache();
    }
    return probed;
}

void FreeVstPluginCache() {
    if (g_Loaded) WriteCache();
    g_Entries.clear();
    g_ByFile.clear();
    g_Loaded = false;
}

const std::vector<VstPluginEntry>& VstPluginEntries() { return g_Entries; }

int32_t GetVstPluginCount() {
    LoadVstPluginList();
    return int32_t(std::count_if(g_Entries.begin(), g_Entries.end(), Usable));
}

int32_t GetVstInstrumentCount(int32_t loadFirst) {
    if (loadFirst) LoadVstPluginList();
    return int32_t(std::count_if(g_Entries.begin(), g_Entries.end(),
                                 [](const VstPluginEntry& e) { return Usable(e) && IsInstrument(e); }));
}

int32_t GetVstEffectCount() {
    LoadVstPluginList();
    return int32_t(std::count_if(g_Entries.begin(), g_Entries.end(), IsEffect));
}

const char* GetVstEffectInfo(int32_t n, char* name, int32_t length) {
    VstPluginEntry* e = NthWhere(n, IsEffect);
    if (!e) return nullptr;
    if (name && length > 0) std::snprintf(name, size_t(length), "%s", e->name.c_str());
    return e->group.c_str();
}

const char* GetVstInstrumentInfo(int32_t n, char* name, int32_t length) {
    VstPluginEntry* e = NthWhere(n, [](const VstPluginEntry& x) { return Usable(x) && IsInstrument(x); });
    if (!e) return nullptr;
    if (name && length > 0) std::snprintf(name, size_t(length), "%s", e->name.c_str());
    return e->group.c_str();
}

int32_t HideVstEffect(int32_t n) {
    VstPluginEntry* e = NthWhere(n, IsEffect);
    if (!e) return int32_t(g_Entries.size());
    e->flags |= kVstEntryHidden;
    return int32_t(e - g_Entries.data());
}

const VstPluginEntry* FindVstPluginEntry(const VSTPlugin* p) {
    if (!p) return nullptr;
    for (const VstPluginEntry& e : g_Entries)
        if (Usable(e) && e.path == p->path) return &e;
    return nullptr;
}

bool UpdateVstPluginEntry(const VSTPlugin* p, const int32_t* strip, int32_t genericView) {
    VstPluginEntry* e = const_cast<VstPluginEntry*>(FindVstPluginEntry(p));
    if (!e) return false;
    if (strip) std::copy(strip, strip + 8, e->strip);
    if (genericView >= 0) e->genericView = genericView ? 1 : 0;
    WriteCache();
    return true;
}

VSTPlugin* CreateVstEffect(int32_t n) {
    LoadVstPluginList();
    return Create<VSTFX>(NthWhere(n, IsEffect), "Failed to create VST effect:\n\n%s");
}

VSTPlugin* CreateVstInstrument(int32_t n) {
    LoadVstPluginList();
    return Create<VSTInstrument>(NthWhere(n, [](const VstPluginEntry& x) { return Usable(x) && IsInstrument(x); }),
                                 "Failed to create VST instrument:\n\n%s");
}

VSTPlugin* LoadVstPluginFromRecord(const uint8_t* data, size_t size) {
    if (!data || size < 516) return nullptr;
    LoadVstPluginList();
    char file[257] = {}, display[65] = {};
    std::memcpy(file, data, 256);
    std::memcpy(display, data + 256, 64);
    int32_t effects = 0, instruments = 0;
    for (VstPluginEntry& e : g_Entries) {
        if (!Usable(e)) continue;
        const bool instrument = IsInstrument(e);
        const int32_t index = instrument ? instruments++ : effects++;
        if (FileOf(e.path).substr(0, 255) != file) continue;
        VSTPlugin* p = instrument ? CreateVstInstrument(index) : CreateVstEffect(index);
        if (!p) return nullptr;
        std::string error;
        if (!p->LoadBankOrProgram(data, size, false, true, &error)) {
            char text[400];
            std::snprintf(text, sizeof text, "The stored state of %s could not be applied:\n\n%s", p->GetName(), error.c_str());
            ShowMessage(text, kMbOk);
        }
        return p;
    }
    char text[200];
    std::snprintf(text, sizeof text, "Failed to load VST plugin:\n\n%s", display);
    ShowMessage(text, kMbOk);
    return nullptr;
}

void SetVstScannerProgram(const std::string& program) { g_Scanner = program; }
void SetVstProbeTimeout(int32_t ms) { g_ProbeMillis = ms > 0 ? ms : 10000; }

int32_t RunVstProbe(const char* library, const char* resultFile) {
    plat::ReportChildReady();
    const ProbeResult r = ProbeHere(library);
    FILE* f = std::fopen(resultFile, "wb");
    if (!f) return 2;
    std::fprintf(f, "ok=%d\ninstrument=%d\nname=%s\nvendor=%s\nversion=%d\n", r.ok ? 1 : 0, r.instrument ? 1 : 0,
                 r.name.c_str(), r.vendor.c_str(), r.version);
    std::fclose(f);
    return r.ok ? 0 : 1;
}
