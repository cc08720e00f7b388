// The settings-file code as it was before its parse became an indexed in-memory form, kept
// only so the tests can run both on the same operations and compare what they read and write.
#include "IniReference.h"

#include "platform/base/MemoryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace plat::iniref {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Names compared without case, found without a lower-case copy of the caller's name.
struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
        uint64_t h = 1469598103934665603ull;
        for (char c : s) h = (h ^ uint8_t(Lower(c))) * 1099511628211ull;
        return size_t(h);
    }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// A file as its lines (without '\n'; a trailing '\r' kept so untouched lines are written back
// byte for byte), with what identifies the version on disk. The lines are spans of one text,
// so reading a file costs two allocations, not one per line.
struct IniFile {
    std::string text;
    std::vector<std::pair<size_t, size_t>> spans;  // start and length of each line in text
    bool crlf = false;
    bool exists = false;
    bool unreadable = false;  // there but not readable: must not be replaced by a write
    bool dirty = false;       // held: changed since the hold began
    int holds = 0;            // held: holds not yet ended (a writer inside another's hold)
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    // The first section of each name (as first written, compared without case): its header line, its end (the next header
    // or the end of the file) and where its keys are. Made at the first look-up of these lines,
    // so reading or writing every key of a file is not a scan per key.
    struct SectionLines {
        size_t header = 0, end = 0;
        std::unordered_map<std::string, size_t, NoCaseHash, NoCaseEqual> keys;
    };
    using KeyLines = std::unordered_map<std::string, SectionLines, NoCaseHash, NoCaseEqual>;
    mutable std::shared_ptr<KeyLines> keyLines;
    size_t Count() const { return spans.size(); }
    std::string_view Line(size_t i) const { return std::string_view(text).substr(spans[i].first, spans[i].second); }
};

// Replaces the lines (which may be views of the file's own text).
void SetLines(IniFile& f, const std::vector<std::string_view>& lines) {
    size_t bytes = 0;
    for (std::string_view l : lines) bytes += l.size() + 1;
    std::string text;
    text.reserve(bytes);
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(lines.size());
    for (std::string_view l : lines) {
        spans.emplace_back(text.size(), l.size());
        text += l;
        text += '\n';
    }
    f.text = std::move(text);
    f.spans = std::move(spans);
    f.keyLines.reset();
}

// Found by the caller's path as it stands: a look-up per key builds no string.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FileMap = std::unordered_map<std::string, IniFile, NameHash, std::equal_to<>>;

std::mutex g_mutex;
FileMap g_cache;
// Files whose writes are collected in memory until IniHoldWrites(file, false).
FileMap g_held;
constexpr size_t kMaxCached = 64;

std::string_view Body(std::string_view line) {
    std::string_view s(line);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// The section name when the line is a section header.
std::optional<std::string_view> SectionOf(std::string_view line) {
    std::string_view s = Trim(Body(line));
    if (s.empty() || s.front() != '[') return std::nullopt;
    s.remove_prefix(1);
    size_t close = s.find(']');
    if (close != std::string_view::npos) s = s.substr(0, close);
    return Trim(s);
}

// Key and value when the line is a key line.
bool SplitKey(std::string_view line, std::string_view* key, std::string_view* value) {
    std::string_view s = Body(line);
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(s.substr(0, eq));
    *value = s.substr(eq + 1);
    return true;
}

bool SameIdentity(const IniFile& f, bool exists, const struct stat& st) {
    if (f.exists != exists) return false;
    if (!exists) return true;
    return f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size &&
           f.mtime.tv_sec == st.st_mtim.tv_sec && f.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void SetIdentity(IniFile& f, bool exists, const struct stat& st) {
    f.exists = exists;
    if (!exists) return;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
}

// stat, or for a memory file its identity in the same fields.
int StatPath(const char* path, struct stat* st) {
    if (!memfs::IsMemoryPath(path)) return stat(path, st);
    memfs::Info info;
    if (!memfs::Stat(path, &info)) return -1;
    *st = {};
    st->st_mode = info.directory ? S_IFDIR : S_IFREG | 0644;
    st->st_ino = ino_t(info.id);
    st->st_size = off_t(info.size);
    st->st_mtim.tv_sec = time_t(info.version);
    return 0;
}

bool ReadWhole(const char* path, std::string* out) {
    if (memfs::IsMemoryPath(path)) {
        memfs::Node* n = memfs::Open(path, false, false);
        if (!n) return false;
        const int64_t size = memfs::Size(n);
        out->resize(size_t(std::max<int64_t>(0, size)));
        const bool ok = memfs::Read(n, out->data(), int64_t(out->size()), 0) == int64_t(out->size());
        memfs::Release(n);
        return ok;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[16384];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out->append(chunk, size_t(n));
    }
    close(fd);
    return ok;
}

// The cached parse of the file, read again when the file changed on disk. Under g_mutex.
const IniFile& Load(const char* path) {
    if (!g_held.empty()) {
        auto held = g_held.find(std::string_view(path));
        if (held != g_held.end()) return held->second;
    }
    struct stat st;
    bool exists = StatPath(path, &st) == 0 && S_ISREG(st.st_mode);
    auto it = g_cache.find(std::string_view(path));
    if (it != g_cache.end() && SameIdentity(it->second, exists, st)) return it->second;

    IniFile f;
    if (exists && ReadWhole(path, &f.text)) {
        const std::string& text = f.text;
        f.spans.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            f.spans.emplace_back(start, nl - start);
            start = nl + 1;
        }
        f.crlf = f.Count() && !f.Line(0).empty() && f.Line(0).back() == '\r';
        SetIdentity(f, true, st);
    } else {
        SetIdentity(f, false, st);
        f.unreadable = exists;
    }
    if (it != g_cache.end()) {
        it->second = std::move(f);
        return it->second;
    }
    if (g_cache.size() >= kMaxCached) g_cache.clear();
    return g_cache.emplace(std::string(path), std::move(f)).first->second;
}

std::string LowerName(std::string_view v) {
    std::string s(v);
    for (char& c : s) c = Lower(c);
    return s;
}

IniFile::KeyLines& KeyLinesOf(const IniFile& f) {
    if (f.keyLines) return *f.keyLines;
    auto lines = std::make_shared<IniFile::KeyLines>();
    IniFile::SectionLines* current = nullptr;
    for (size_t i = 0; i < f.Count(); ++i) {
        const std::string_view line = f.Line(i);
        if (auto name = SectionOf(line)) {
            if (current) current->end = i;
            // Only the first section of a name counts, as writes go there.
            current = lines->find(*name) == lines->end() ? &(*lines)[std::string(*name)] : nullptr;
            if (current) current->header = i;
            continue;
        }
        std::string_view k, v;
        if (current && SplitKey(line, &k, &v) && current->keys.find(k) == current->keys.end())
            current->keys.emplace(std::string(k), i);
    }
    if (current) current->end = f.Count();
    f.keyLines = std::move(lines);
    return *f.keyLines;
}

// Line i becomes `line`; the spans after it move with the text.
void ReplaceLine(IniFile& f, size_t i, std::string_view line) {
    auto& [start, length] = f.spans[i];
    f.text.replace(start, length, line);
    const std::ptrdiff_t delta = std::ptrdiff_t(line.size()) - std::ptrdiff_t(length);
    length = line.size();
    for (size_t j = i + 1; j < f.spans.size(); ++j) f.spans[j].first = size_t(std::ptrdiff_t(f.spans[j].first) + delta);
}

// `line` is inserted before line `at` (at the end when `at` is the count); the key lines at or
// after it move down by one.
void InsertLine(IniFile& f, size_t at, std::string_view line) {
    if (at == f.Count() && !f.text.empty() && f.text.back() != '\n') f.text += '\n';
    const bool atEnd = at == f.Count();
    const size_t pos = atEnd ? f.text.size() : f.spans[at].first;
    if (atEnd) {
        f.text += line;
        f.text += '\n';
    } else {
        f.text.insert(pos, line.size() + 1, '\n');
        f.text.replace(pos, line.size(), line);
    }
    f.spans.insert(f.spans.begin() + std::ptrdiff_t(at), {pos, line.size()});
    for (size_t j = at + 1; j < f.spans.size(); ++j) f.spans[j].first += line.size() + 1;
    // Nothing indexed lies at or after the end (a file written key by key adds there).
    if (!f.keyLines || atEnd) return;
    // A section ending where the line goes keeps its end (the line is the next section's or
    // its own last; the caller knows which).
    for (auto& [name, sec] : *f.keyLines) {
        if (sec.header >= at) ++sec.header;
        if (sec.end > at) ++sec.end;
        for (auto& [key, index] : sec.keys)
            if (index >= at) ++index;
    }
}

// Sets the key's value in the first section of the name (made at the end when there is none),
// the file changed in place. False when it already held that line.
bool SetKeyLine(IniFile& f, std::string_view sec, std::string_view k, const std::string& newLine,
                const std::string& eol) {
    IniFile::KeyLines& lines = KeyLinesOf(f);
    auto it = lines.find(sec);
    if (it == lines.end()) {
        const size_t at = f.Count();
        InsertLine(f, at, "[" + std::string(sec) + "]" + eol);
        InsertLine(f, at + 1, newLine);
        IniFile::SectionLines& added = lines[std::string(sec)];
        added.header = at;
        added.end = at + 2;
        added.keys.emplace(std::string(k), at + 1);
        return true;
    }
    IniFile::SectionLines& section = it->second;
    if (auto found = section.keys.find(k); found != section.keys.end()) {
        if (f.Line(found->second) == newLine) return false;
        ReplaceLine(f, found->second, newLine);
        return true;
    }
    size_t lastFilled = section.header;
    for (size_t i = section.end; i > section.header + 1; --i)
        if (!Trim(Body(f.Line(i - 1))).empty()) {
            lastFilled = i - 1;
            break;
        }
    const size_t at = lastFilled + 1;
    InsertLine(f, at, newLine);
    if (section.end == at) ++section.end;
    section.keys.emplace(std::string(k), at);
    return true;
}

// Calls use(value) under the lock when the key is there; the view lives only for the call.
template <class Use>
bool WithValue(const char* file, const char* section, const char* key, Use use) {
    if (!file || !section || !key) return false;
    const std::string_view wantKey = Trim(key);
    // Trimmed as the writer trims it, so a write reads back.
    const std::string_view wantSection = Trim(section);
    std::lock_guard<std::mutex> lock(g_mutex);
    const IniFile& f = Load(file);
    const IniFile::KeyLines& lines = KeyLinesOf(f);
    auto sec = lines.find(wantSection);
    if (sec == lines.end()) return false;
    auto at = sec->second.keys.find(wantKey);
    if (at == sec->second.keys.end()) return false;
    std::string_view k, v;
    SplitKey(f.Line(at->second), &k, &v);
    use(v);
    return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Writes the lines to a new file beside the target and renames it over the target, so that
// a crash leaves either the old or the new file.
// Files replaced without waiting for the disk (IniSetFlushToDisk). Under g_mutex.
std::vector<std::string> g_noFlush;

bool SaveReplacing(const std::string& target, const IniFile& f, mode_t keepMode, bool haveMode) {
    std::string text;
    text.reserve(f.text.size() + 1);
    for (size_t i = 0; i < f.Count(); ++i) {
        text += f.Line(i);
        text += '\n';
    }
    if (memfs::IsMemoryPath(target.c_str())) {
        memfs::Node* n = memfs::Open(target.c_str(), true, true);
        const bool ok = n && memfs::Write(n, text.data(), int64_t(text.size()), 0) == int64_t(text.size());
        memfs::Release(n);
        return ok;
    }
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    if (haveMode) fchmod(fd, keepMode);
    const char* p = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    const bool flush = std::find(g_noFlush.begin(), g_noFlush.end(), target) == g_noFlush.end();
    if (ok && flush && fsync(fd) != 0) ok = false;
    if (close(fd) != 0 && errno != EINTR) ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) unlink(temp.c_str());
    return ok;
}

} // namespace

namespace {
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// The reading of ParseIniInt on a text that need not end in a zero.
bool ParseIntView(std::string_view text, int32_t* value) {
    size_t p = 0;
    auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    while (IsBlank(at(p))) ++p;
    const bool negative = at(p) == '-';
    if (at(p) == '-' || at(p) == '+') ++p;
    if (at(p) < '0' || at(p) > '9') return false;
    // "0x" numbers are flag words: their 32 bits as written, the top bit the sign.
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') && IsHexDigit(at(p + 2))) {
        uint64_t n = 0;
        for (p += 2; IsHexDigit(at(p)); ++p) {
            const char c = at(p);
            const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            if (n <= 0xFFFFFFFFull) n = n * 16 + uint64_t(digit);
        }
        const uint32_t bits = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
        *value = int32_t(negative ? 0u - bits : bits);
        return true;
    }
    int64_t n = 0;
    for (; at(p) >= '0' && at(p) <= '9'; ++p)
        if (n <= int64_t(INT32_MAX) + 1) n = n * 10 + (at(p) - '0');  // saturates below
    if (negative) n = -n;
    *value = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n);
    return true;
}
}  // namespace

bool ParseIniInt(const char* text, int32_t* value) {
    return text && ParseIntView(std::string_view(text), value);
}

int32_t IniGetInt(const char* file, const char* section, const char* key, int32_t defaultValue) {
    int32_t n = defaultValue;
    WithValue(file, section, key, [&](std::string_view v) {
        if (!ParseIntView(v, &n)) n = defaultValue;
    });
    return n;
}

int IniGetString(const char* file, const char* section, const char* key, const char* defaultValue,
                 char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    size_t n = 0;
    auto copy = [&](std::string_view s) {
        n = std::min(s.size(), size_t(size - 1));
        std::memmove(buffer, s.data(), n);
        buffer[n] = 0;
    };
    if (!WithValue(file, section, key, copy)) copy(defaultValue ? defaultValue : "");
    return int(n);
}

namespace {
// Writes the changed lines over the file (its link's target) and caches them. Under g_mutex.
bool SaveFile(const char* file, const std::string& target, IniFile f) {
    struct stat st;
    bool existed = StatPath(target.c_str(), &st) == 0;
    if (!SaveReplacing(target, f, existed ? (st.st_mode & 07777) : 0, existed)) return false;
    if (StatPath(file, &st) == 0) {
        SetIdentity(f, true, st);
        g_cache[file] = std::move(f);
    } else {
        g_cache.erase(file);
    }
    return true;
}
}  // namespace

bool IniWriteString(const char* file, const char* section, const char* key, const char* value) {
    if (!file || !*file || !section) return false;
    std::string_view sec = Trim(section);
    // Line breaks or brackets in names, or line breaks in values, would write other lines
    // than the caller asked for.
    if (HasLineBreak(sec) || sec.find(']') != std::string_view::npos) return false;
    std::string_view k = key ? Trim(key) : std::string_view();
    if (key && (HasLineBreak(k) || k.find('=') != std::string_view::npos || (!k.empty() && k[0] == '[')))
        return false;
    if (value && HasLineBreak(value)) return false;

    std::string target = file;
    struct stat lst;
    if (!memfs::IsMemoryPath(file) && lstat(file, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // Write through a link rather than replace it.
        if (char* real = realpath(file, nullptr)) {
            target = real;
            free(real);
        }
    }

    std::lock_guard<std::mutex> lock(g_mutex);
    if (key && value) {
        const IniFile& loaded = Load(file);
        const std::string eol = loaded.crlf ? "\r" : "";
        const std::string newLine = std::string(k) + "=" + value + eol;
        // Held writes change the held lines in place (their key lines are theirs alone).
        if (auto held = g_held.find(file); held != g_held.end()) {
            IniFile& h = held->second;
            if (h.unreadable) return false;
            if (h.keyLines && h.keyLines.use_count() > 1) h.keyLines.reset();
            if (SetKeyLine(h, sec, k, newLine, eol)) h.dirty = true;
            return true;
        }
        // The cached lines change in place with their key index (a copy would index the whole
        // file again per key); a failed replace drops them, the file on disk being the old one.
        IniFile& f = const_cast<IniFile&>(loaded);
        if (f.unreadable) return false;
        if (f.keyLines && f.keyLines.use_count() > 1) f.keyLines.reset();  // a hold's too
        if (!SetKeyLine(f, sec, k, newLine, eol)) return true;
        struct stat st;
        const bool existed = StatPath(target.c_str(), &st) == 0;
        if (!SaveReplacing(target, f, existed ? (st.st_mode & 07777) : 0, existed)) {
            g_cache.erase(g_cache.find(std::string_view(file)));
            return false;
        }
        if (StatPath(file, &st) == 0) SetIdentity(f, true, st);
        else g_cache.erase(g_cache.find(std::string_view(file)));
        return true;
    }
    IniFile f = Load(file);
    if (f.unreadable) return false;
    const size_t count = f.Count();
    // Span of each section of this name: header index and end (next header or end of file).
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < count; ++i) {
        auto name = SectionOf(f.Line(i));
        if (!name) continue;
        if (!spans.empty() && spans.back().second == count) spans.back().second = i;
        if (SameName(*name, sec)) spans.emplace_back(i, count);
    }

    // Views of the old lines and of the new ones below, which live until SetLines.
    std::vector<std::string_view> out;
    if (!key) {
        // Delete every section of the name.
        if (spans.empty()) return true;
        size_t s = 0;
        for (size_t i = 0; i < count; ++i) {
            while (s < spans.size() && i >= spans[s].second) ++s;
            if (s < spans.size() && i >= spans[s].first) continue;
            out.push_back(f.Line(i));
        }
    } else if (!value) {
        // Delete the key wherever a section of the name holds it.
        bool changed = false;
        size_t s = 0;
        for (size_t i = 0; i < count; ++i) {
            while (s < spans.size() && i >= spans[s].second) ++s;
            std::string_view lk, lv;
            if (s < spans.size() && i > spans[s].first && SplitKey(f.Line(i), &lk, &lv) && SameName(lk, k)) {
                changed = true;
                continue;
            }
            out.push_back(f.Line(i));
        }
        if (!changed) return true;
    }
    SetLines(f, out);
    if (auto held = g_held.find(file); held != g_held.end()) {
        held->second.text = std::move(f.text);
        held->second.spans = std::move(f.spans);
        held->second.keyLines.reset();
        held->second.dirty = true;
        return true;
    }
    return SaveFile(file, target, std::move(f));
}

namespace {
// What a reader can see of a file: the first section of each name with the first value of
// each key, names compared without case.
using IniMeaning = std::map<std::string, std::map<std::string, std::string>>;
IniMeaning MeaningOf(const IniFile& f) {
    IniMeaning m;
    std::map<std::string, std::string>* current = nullptr;
    auto lower = [](std::string_view v) { return LowerName(v); };
    for (size_t i = 0; i < f.Count(); ++i) {
        const std::string_view line = f.Line(i);
        if (auto name = SectionOf(line)) {
            auto [it, fresh] = m.try_emplace(lower(*name));
            current = fresh ? &it->second : nullptr;
            continue;
        }
        std::string_view k, v;
        if (current && SplitKey(line, &k, &v)) current->try_emplace(lower(k), std::string(v));
    }
    return m;
}
}  // namespace

bool IniHoldWrites(const char* file, bool hold) {
    if (!file || !*file) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_held.find(file);
    if (hold) {
        if (it == g_held.end()) {
            IniFile f = Load(file);
            f.dirty = false;
            f.holds = 0;
            it = g_held.emplace(file, std::move(f)).first;
        }
        ++it->second.holds;
        return true;
    }
    if (it == g_held.end()) return true;
    if (--it->second.holds > 0) return true;
    IniFile f = std::move(it->second);
    g_held.erase(it);
    if (!f.dirty) return true;
    // Sections rewritten with the same keys leave the file as it is.
    if (f.exists && !f.unreadable) {
        const IniFile& disk = Load(file);
        if (disk.exists && MeaningOf(disk) == MeaningOf(f)) return true;
    }
    std::string target = file;
    struct stat lst;
    if (!memfs::IsMemoryPath(file) && lstat(file, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = realpath(file, nullptr)) {
            target = real;
            free(real);
        }
    }
    struct stat st;
    const bool existed = StatPath(target.c_str(), &st) == 0;
    const bool ok = SaveReplacing(target, f, existed ? (st.st_mode & 07777) : 0, existed);
    g_cache.erase(file);
    return ok;
}

void IniSetFlushToDisk(const char* file, bool flush) {
    if (!file || !*file) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = std::find(g_noFlush.begin(), g_noFlush.end(), std::string(file));
    if (!flush && it == g_noFlush.end()) g_noFlush.emplace_back(file);
    if (flush && it != g_noFlush.end()) g_noFlush.erase(it);
}

bool IniWriteInt(const char* file, const char* section, const char* key, int32_t value) {
    return IniWriteString(file, section, key, std::to_string(value).c_str());
}

} // namespace plat::iniref
